#pragma once

#include "viewer/imaging/FrameSamples.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCUSRegion.h"

#include "MCDicom.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavren::imaging {

using dicom::MCDicom;

// One DICOM file as the viewer holds it: its data set, its path, one slot
// per frame for the decoded bitmaps, the window state and the stored value
// range of the last decoded frame, and the flags that decide whether frames
// are decoded at open or one by one when first asked for.
class MCDicomFile {
public:
    static constexpr std::int32_t kContentNone = 0;
    static constexpr std::int32_t kContentImage = 1;
    static constexpr std::int32_t kContentWaveform = 2;
    static constexpr std::int32_t kContentDirectory = 3;
    static constexpr std::int32_t kContentRaw = 5;

    MCDicomFile() { dicom.joinFrameFragments = true; }
    ~MCDicomFile();
    MCDicomFile(const MCDicomFile&) = delete;
    MCDicomFile& operator=(const MCDicomFile&) = delete;

    // The data set without any pixel data, the window values and flags.
    void CopyConstruct(const MCDicomFile* source);
    // This file as `source` was opened, without reading it again: the data set with its Pixel
    // Data, the decoded frames, the path, the flags and the ultrasound regions. False when it
    // could not all be copied.
    bool CopyOpened(const MCDicomFile& source);

    // ---- Opening and saving ----
    void SetPath(const std::string& path);
    void DetectContentKind();
    bool OpenHeader(const std::string& path);
    bool Open(const std::string& path);
    bool OpenDirect(const std::string& path, bool decode);
    bool OpenOnDemand(const std::string& path, bool keepPixelData);
    bool OpenAndDecode(const std::string& path);
    // For a preview, which shows a file's header and one picture and writes nothing back: the
    // header (OpenHeader), or the elements and frame 0 alone (OpenFirstFrame), each value longer
    // than MCDicom::kLargeValueBytes and every fragment of the Pixel Data left in the file, so that
    // a preview costs the file's elements and one frame, whatever else the file holds. A file read
    // so is never saved.
    bool OpenHeaderLeavingLargeValues(const std::string& path);
    bool OpenFirstFrame(const std::string& path);
    bool OpenRaw(const std::string& path);
    bool SaveAs(const std::string& path);
    // Why the last SaveAs failed ("it is a folder", "No space left on device"...), as the writer
    // gave it after its own words; empty after a save that succeeded or when nothing was said.
    std::string saveFailure;

    // ---- Comparison ----
    // Deep equality of two elements of two files: numbers, VR, length, children, then the value
    // bytes (Pixel Data held as frames: frame by frame). Never reads past either value.
    static bool CompareTags(MCDicomFile* leftFile, const dicom::MCDicomTag* left, MCDicomFile* rightFile,
                            const dicom::MCDicomTag* right);

    // ---- Frames ----
    std::int32_t GetFrameCount() const { return dicom.GetFrameCount(); }
    // Decodes an empty slot first; the file object keeps ownership.
    MCBitmap* GetFrame(std::uint32_t index);
    void ReleaseFrame(std::uint32_t index);
    void DetachFrame(std::uint32_t index);
    void DeleteFrames();

    // ---- Frame decoding ----
    bool DecodeFrame(std::uint32_t index);
    bool DecodeAllFrames();
    std::vector<std::uint8_t> GetNativeFrame8(std::uint32_t index);
    std::vector<std::uint8_t> GetNativeFrame16(std::uint32_t index);
    std::vector<std::uint8_t> ConvertSamples8(const std::uint8_t* data, std::size_t length) const;
    std::vector<std::uint8_t> CopySamples16(const std::uint8_t* data, std::size_t length) const;
    void SwitchToFramesOnDemand();
    bool IsUltrasound() const;
    const MCUSRegion* GetUSRegion(std::int32_t index) const;
    const MCUSRegion* GetCurrentUSRegion() const { return GetUSRegion(currentUSRegion); }
    // The millimetres between the centres of adjacent rows and columns of frame `frame` (from 0)
    // that every measurement uses: MCDicom::GetPixelSpacing, a pair of the functional groups
    // taken on the grid the frames have now. False when the pixels are of no known size.
    bool GetPixelSpacing(std::uint32_t frame, double& rowSpacing, double& columnSpacing) const;
    // The height of a pixel of frame `frame` over its width, as every road that shows, exports or
    // prints the frame draws it: the row spacing over the column spacing where GetPixelSpacing
    // knows them (a calibration's spacing then gives the shape), else the Pixel Aspect Ratio, else 1.
    double GetPixelShape(std::uint32_t frame) const;
    // The row and column cosines of frame `frame` as the frames lie now (MCDicom::GetImageOrientation,
    // a Plane Orientation of the functional groups turned with the grid), and the edge letters of
    // them. False when the file gives none.
    bool GetImageOrientation(std::uint32_t frame, double (&cosines)[6]) const;
    bool GetOrientationLabels(std::uint32_t frame, std::string& left, std::string& right, std::string& top,
                              std::string& bottom) const;
    void SetRgbHeader();
    MCSampleLayout GetSampleLayout() const;
    int GetFrameDepth() const;

    // ---- Frames that are not decoded ----
    // What keeps this file's frames from being decoded at all, read from its attributes: a
    // syntax or a sample layout no decoder here covers ("JPEG-LS Lossless frames are not
    // decoded", "samples of 32 bits are not decoded"). Empty when the decoders cover them;
    // such frames are then not tried, and so never noted as damaged.
    std::string GetUndecodedReason() const;
    // Why frame `index` shows no pixels or only some, for messages: its damage, else the form no
    // decoder covers, else the pixel form as far as the attributes tell; empty when none is known.
    std::string DescribeFrameProblem(std::uint32_t index) const;

    // ---- Damaged frames ----
    // A frame whose stream a codec could read only in part, or not at all, still exists with
    // what was decoded (the rest black), and its reason is kept here, so that whoever shows or
    // writes the frame says so. Empty for a sound frame. Decoding threads note side by side.
    std::string GetFrameDamage(std::uint32_t index) const;
    bool HasDamagedFrames() const;
    void NoteFrameDamage(std::uint32_t index, const std::string& reason);

    // ---- RLE frames ----
    bool ReadRleFrame(std::uint32_t index, std::vector<std::uint8_t>& out);
    bool ReadRleFrameTo(std::uint32_t index, std::uint8_t* out, std::size_t size);
    // Item N + 1 of the Pixel Data (item 0 is the offset table) for frame N, when it holds bytes
    // and is surely frame N's.
    const dicom::MCDicomTag* FrameFragment(std::uint32_t index) const;
    std::uint64_t RleFrameLength() const;
    bool DecodeRleFramesAtOpen();

    // ---- JPEG and JPEG 2000 frames ----
    bool DecodeJpegFrame(std::uint32_t index, std::vector<std::uint8_t>& out);
    // Decodes into `out`, `size` bytes of zeros (a frame's length).
    bool DecodeJpegFrameTo(std::uint32_t index, std::uint8_t* out, std::size_t size);
    bool DecodeJpegFrameAtOpen();
    bool DecodeJpeg2000Frame(std::uint32_t index, std::vector<std::uint8_t>& out);
    bool DecodeJpeg2000FrameTo(std::uint32_t index, std::uint8_t* out, std::size_t size);
    bool DecodeJpeg2000FrameAtOpen();
    // Codes `bitmap` (resampled to Columns x Rows; with `convertToModel` first brought into the
    // data set's photometric model) as a codestream at `rate` (0 = lossless) into fragment
    // index + 1 of `pixels`. The old bytes stay when it fails.
    bool EncodeJpeg2000Fragment(const MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index, float rate,
                                bool convertToModel);

    // ---- Frames back into Pixel Data ----
    // Takes an edited frame: into its slot (the file object owns it from then on), or, when
    // frames are decoded on demand, coded into the Pixel Data at once so the next decode sees
    // the edit (the bitmap is then resized and converted in place and stays the caller's).
    void StoreFrame(std::uint32_t index, MCBitmap* bitmap);
    // The owner of a borrowed frame (a file that does not own its frames) is going away: an
    // edited frame is kept as the file's own copy so the edit still reaches the next save;
    // an unedited one is forgotten and decoded again when asked for.
    void KeepFrameOfLeavingOwner(std::uint32_t index);
    // Codes the edited frames (every frame when the Pixel Data cannot be read back from the
    // file) into the Pixel Data; the rest keep their bytes. False leaves a frame uncoded.
    bool RebuildPixelData();
    // Codes `bitmap` (resampled and converted in place) as frame `index` in the transfer syntax.
    bool EncodeFrameIntoPixelData(std::uint32_t index, MCBitmap& bitmap);
    void SetImageSize(std::int32_t width, std::int32_t height);
    // Red, green and blue palette LUTs from a palette bitmap (8-bit palette or 16-bit colour
    // table), only for PALETTE COLOR data sets. LUTs that already hold the bitmap's colours keep
    // their bytes.
    bool WritePaletteLUTs(const MCBitmap& bitmap);

    // ---- Stored and modality values ----
    void GetPixelRange(const std::uint8_t* samples, std::size_t byteLength, std::int32_t& maximum, std::int32_t& minimum,
                       bool& isSigned);
    void GetPixelRange8(const std::uint8_t* bytes, std::size_t byteLength, std::int32_t& maximum,
                        std::int32_t& minimum, bool& isSigned);
    // `frame` is the frame the window is for: an enhanced image's frames each carry their own.
    void ComputeDefaultWindow(std::int32_t minimum, std::int32_t maximum, std::uint32_t frame = 0);
    // What the range of 16-bit samples leaves out or bounds (padding, the declared smallest and
    // largest values), read once from the data set, so that frames can be scanned side by side.
    struct PixelRangeRule {
        enum Kind { kAll, kSkipPadding, kClamp } kind = kAll;
        bool isSigned = false;
        std::uint16_t padding = 0;
        std::int32_t low = 0, high = 0;
    };
    PixelRangeRule GetPixelRangeRule();
    static void ScanPixelRange(const PixelRangeRule& rule, const std::uint8_t* samples, std::size_t byteLength,
                               std::int32_t& maximum, std::int32_t& minimum);
    // The window ComputeDefaultWindow sets for a stored range, without setting it.
    struct DefaultWindow {
        std::int32_t centre = 0, width = 0, centreMinimum = 0, centreMaximum = 0, widthMaximum = 0;
    };
    DefaultWindow GetDefaultWindow(std::int32_t minimum, std::int32_t maximum, std::uint32_t frame = 0) const;
    void WindowToStored(std::int32_t& width, std::int32_t& centre) const;
    void WindowToModality(std::int32_t& width, std::int32_t& centre) const;
    std::int32_t StoredToModality(std::int32_t value) const;
    // A stored value StoredToModality takes to `value` (the one nearest the exact inverse of the
    // rescale), else that inverse rounded.
    std::int32_t ModalityToStored(std::int32_t value) const;
    // The stored values Bits Stored and Pixel Representation allow; a Bits Stored outside 1 .. 16
    // counts as 16.
    void GetStoredRange(std::int32_t& lowest, std::int32_t& highest) const;
    std::int32_t ScaleToModality(std::int32_t value) const;
    std::int32_t GetDefaultCentreModality() const;
    bool GetPixelPaddingValue(std::int32_t& value) const;
    bool GetSmallestPixelValue(std::int32_t& value);
    bool GetLargestPixelValue(std::int32_t& value) const;

    MCDicom dicom;
    std::int32_t contentKind = kContentNone;
    std::string folder;
    std::string fileName;
    std::string fullPath;
    std::vector<MCBitmap*> frames;  // null: not decoded
    std::vector<std::unique_ptr<MCBitmap>> keptFrames;  // copies taken by KeepFrameOfLeavingOwner
    std::int32_t frameCount = 0;
    bool ownsFrames = true;
    bool windowGiven = false;
    std::int32_t windowCentre = 0;
    std::int32_t defaultWindowCentre = 0;
    std::int32_t centreMinimum = 0;
    std::int32_t centreMaximum = 0;
    std::int32_t windowWidth = 0;
    std::int32_t defaultWindowWidth = 0;
    std::int32_t widthMinimum = 0;
    std::int32_t widthMaximum = 0;
    MCUSRegionList usRegions;
    std::int32_t currentUSRegion = 0;
    bool allRegions = true;
    bool decodeAtOpen = true;
    bool keepPixelData = false;
    bool onDemand = false;
    std::int32_t storedMinimum = 0;
    std::int32_t storedMaximum = 0;
    std::vector<bool> editedFrames;
    // Set once any frame's pixels were changed (an edited frame stored back, also when it was
    // coded at once): a save then writes a derived copy with its own SOP Instance UID.
    bool pixelsChanged = false;
    // Set by a change of what the pixels mean (a calibration): the same pixels are then another
    // object, which a save writes as a derived copy under its own SOP Instance UID too.
    bool meaningChanged = false;
    // Makes the data set a derived instance: a new SOP Instance UID from the configured root (the
    // file meta's copy too) and DERIVED as Image Type's first value. A receiver would otherwise
    // keep one of two different images sent under one UID and drop the other as a duplicate.
    void MarkDerived();

private:
    mutable std::mutex damageMutex;
    std::map<std::uint32_t, std::string> frameDamage;

    bool ReloadPixelData();
    // Where the native Pixel Data value stood in the file as it was read (its first byte and its
    // length; none for encapsulated pixels), so that a frame decoded on demand is read back alone.
    struct NativePixelValue {
        bool known = false;
        bool swapWords = false;
        std::uint64_t offset = 0, length = 0;
    } nativeValue_;
    void NoteNativePixelValue();
    // Frame `index` read back from the file by itself; false when it cannot be.
    bool ReadNativeFrame(std::uint32_t index, std::vector<std::uint8_t>& bytes) const;
    bool EncodeNativeFrame(MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index);
    bool EncodeRleFrame(MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index);
    bool EncodeJpegFrame(MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index, int quality);
    bool EncodeJpegLsFrame(MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index, int nearLossless);
    bool EncodeJpeg2000Frame(MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index);
    // The samples a codec takes for one frame: grey bytes or words, palette indices (their LUTs
    // written back), or three colour bytes a pixel (R, G, B; Y, Cb, Cr when `ybrFull` and the
    // model is YBR_FULL).
    bool CodecSamples(MCBitmap& bitmap, bool ybrFull, std::vector<std::uint8_t>& samples, int& samplesPerPixel,
                      int& bytesPerSample);
    bool ConformOutputModel(bool forSave, bool& switched);
    bool EncodeFrames(bool all);
    // A changed frame of a lossy JPEG file is never coded lossily again, and that syntax carries
    // no lossless stream: the file goes over to Explicit VR Little Endian, every frame written as
    // decoded (frame `index` as `edited`, where given), and keeps its Lossy Image Compression
    // history. True when nothing needed it.
    bool LeaveLossySyntax(std::int64_t index = -1, MCBitmap* edited = nullptr);
    // The sample precision of the lossless JPEG stream of a frame other than `index` that is
    // still as read; 0 without one.
    int OtherFramePrecision(std::uint32_t index);
    void MarkLossy();
    // Resets the file object and runs one of the data set's readers; a reader error is a false result.
    bool ReadThrough(const std::string& path, const std::function<bool()>& read);
    bool BuildFrame(std::uint32_t index, const std::vector<std::uint8_t>& raw, bool fromCodec);
    bool BuildFrame(std::uint32_t index, const std::uint8_t* raw, std::size_t size, bool fromCodec);
    // Notes why frame `index` has no pixels, unless a reason is noted already (a codec's own says
    // more than what follows from it); false, for the caller to return.
    bool RefuseFrame(std::uint32_t index, const std::string& reason);
    void FinishFrame(std::uint32_t index);
    // False, the data set cleared, when its Number of Frames counts frames its pixels do not hold.
    bool FramesWithinPixels();
    bool AllocateSlots();
    void ResetState();
    bool DecodeNative(std::uint32_t index);
    bool DecodeCodecFramesAtOpen(bool (MCDicomFile::*decode)(std::uint32_t, std::uint8_t*, std::size_t));
    // True when every frame decoded into its bitmap at once; false with nothing changed when
    // the frames are not grey 16-bit ones to be bitmaps at open, or one fails.
    bool DecodeIntoBitmapsAtOpen(bool (MCDicomFile::*decode)(std::uint32_t, std::uint8_t*, std::size_t),
                                 std::size_t total, std::size_t length);
    dicom::MCFrameDataTag* FindPixelData() const;
    // Calls `use` with the bytes of a fragment of the Pixel Data, wherever they are held; false
    // when they cannot be read, else what `use` returns.
    bool WithFragmentBytes(const dicom::MCDicomTag* item,
                           const std::function<bool(const std::uint8_t*, std::size_t)>& use) const;
    // Ends a read that left the fragments in the file: they are read in while the Pixel Data
    // stays, forgotten once it is gone. False when they cannot be read.
    bool FinishDeferredFragments();
    double EffectiveSlope() const;
};

}  // namespace tavren::imaging
