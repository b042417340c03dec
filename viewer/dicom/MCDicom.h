#pragma once
// The viewer's DICOM data set: sorted elements, read and write state, cached image attributes.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "MCDicomTag.h"
#include "MCFrameDataTag.h"
#include "VRPadding.h"

namespace tavren::dicom {

// A palette extracted from a PALETTE COLOR data set.
struct MCCustomPalette {
    std::string name;  // at most 255 bytes
    uint8_t red[256] = {};
    uint8_t green[256] = {};
    uint8_t blue[256] = {};
};

// Where the writer puts its bytes.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const void* data, std::size_t size) = 0;
};

class MemorySink : public ByteSink {
public:
    bool Write(const void* data, std::size_t size) override;
    std::vector<uint8_t> bytes;
};

// The spacing, in millimetres, a pixel can have: a value outside counts as none.
inline constexpr double kSmallestSpacing = 0.00001;
inline constexpr double kLargestSpacing = 10000.0;

class MCDicom {
public:
    using MCError = MCDicomError;
    // The writer's failure, followed by ": " and the reason in the MCError that SaveFile raises.
    static constexpr const char* kCannotOpenFile = "I cann't open file";
    static constexpr const char* kCannotWriteFile = "I cann't write file";
    using TagList = std::vector<std::unique_ptr<MCDicomTag>>;

    MCDicom();
    ~MCDicom();
    MCDicom(const MCDicom&) = delete;
    MCDicom& operator=(const MCDicom&) = delete;

    // Copies everything but the read buffer and a top-level Pixel Data element.
    void CopyConstruct(const MCDicom* other);
    void Clear();

    // ---- Tag store ----
    // Elements are kept in (group, element) order; change an element's numbers only through
    // RemoveTag and SetTag, since look-ups rely on the order.
    int GetTagCount() const { return static_cast<int>(tags_.size()); }
    MCDicomTag* GetTagAt(int index) const;
    const TagList& Tags() const { return tags_; }
    MCDicomTag* FindTag(uint16_t group, uint16_t element) const;
    bool GetTagCopy(uint16_t group, uint16_t element, MCDicomTag& out) const;
    std::unique_ptr<MCDicomTag> CloneTag(uint16_t group, uint16_t element) const;
    bool SetTag(const MCDicomTag* element);
    bool AttachTag(std::unique_ptr<MCDicomTag> element);
    bool AddTag(const MCDicomTag* element);
    bool RemoveTagAt(int index);
    bool RemoveTag(uint16_t group, uint16_t element);
    // Takes the element out of the data set, for another to hold without a copy.
    std::unique_ptr<MCDicomTag> DetachTag(uint16_t group, uint16_t element);
    // Appends at the end in file order (the reader's path); takes ownership.
    bool AppendTag(std::unique_ptr<MCDicomTag> element);

    // ---- Image attributes ----
    void UpdateImageAttributes();
    void UpdateAttributeFromTag(const MCDicomTag* element);
    // False, with why in words that follow "cannot open FILE: ", for a palette that does not hold
    // what its descriptors claim.
    bool LoadPaletteLUTs(std::string* why = nullptr);
    bool IsUncompressed() const;
    bool IsRLE() const;
    bool IsJPEGLossy() const;
    bool IsJPEGLossless() const;
    bool IsJPEGLSLossy() const;
    bool IsJPEGLSLossless() const;
    bool IsJPEG2000Lossy() const;
    bool IsJPEG2000Lossless() const;
    bool IsRGB() const;
    bool IsHSV() const;
    bool IsCMYK() const;
    bool IsARGB() const;
    bool IsRGBA() const;
    bool IsYBRFull() const;
    bool IsYBRFull422() const;
    bool IsYBRPartial422() const;
    bool IsYBRICT() const;
    bool IsYBRRCT() const;
    bool IsPaletteColor() const;
    bool IsMonochrome1() const;
    bool IsMonochrome2() const;
    bool IsMonochrome() const { return IsMonochrome1() || IsMonochrome2(); }
    int32_t GetFrameCount() const;
    int32_t GetSamplesPerPixel() const { return samplesPerPixel == 0 ? 1 : samplesPerPixel; }
    bool SetPlanarConfiguration(uint16_t value);
    std::vector<uint8_t> GetRedLUT() const;
    std::vector<uint8_t> GetGreenLUT() const;
    std::vector<uint8_t> GetBlueLUT() const;
    // The stored value that entry 0 of a palette LUT (0 red, 1 green, 2 blue) maps: its
    // descriptor's second value, signed where the pixels are; 0 without a descriptor.
    int32_t GetLUTFirstMapped(int colour) const;
    bool GetPalette(MCCustomPalette& palette) const;
    // Compression name of a transfer syntax value ("NONE", "JPEG", ... "UNKNOWN").
    static std::string CompressionNameFor(std::string_view transferSyntax);

    // ---- Reader ----
    bool OpenHeader(const std::string& path);
    bool Open(const std::string& path);
    bool OpenDirect(const std::string& path);
    bool OpenLazy(const std::string& path);
    bool OpenRaw(const std::string& path);
    bool ReadHeaderFromFile(std::FILE* file);
    bool ReadFromMemory(std::FILE* file);
    bool ReadFromFileDirect(std::FILE* file);
    bool ReadFromFileLazy(std::FILE* file);
    bool ReadRawHeader(std::FILE* file);
    bool ApplyTransferSyntax();
    void LearnPadding();
    bool ReadPixelAspectRatio(double& ratio) const;
    // How a native Pixel Data value of `valueLength` bytes splits into frames: `count` blocks of
    // `block` bytes from its start, the last one followed by `surplus` bytes it keeps (only the
    // first block with `firstOnly`, which keeps them only when it is the last).
    struct NativeFrames {
        uint64_t block = 0, count = 0, surplus = 0;
    };
    NativeFrames NativeFrameLayout(uint64_t valueLength, bool firstOnly) const;

    // ---- Writer ----
    // Writes the data set to `path` through the suite's safe save (a temporary file renamed over
    // the target, or the file written in place where a rename would take it from its owner or its
    // other links); raises MCError on failure ("I cann't open file: why" when no file could be
    // made to write into, "I cann't write file: why" when the writing failed) and leaves an
    // existing file as it was.
    bool SaveFile(const std::string& path);
    bool WriteToFile(std::FILE* file);  // closes the file in every case
    bool WriteToSink(ByteSink& sink);
    bool WriteMetaHeader(ByteSink& sink);
    bool WriteTag(ByteSink& sink, MCDicomTag* element);
    bool WriteValue(MCDicomTag* element, ByteSink& sink);
    bool WriteEncapsulatedPixelData(MCDicomTag* element, ByteSink& sink);
    bool WriteSequence(MCDicomTag* element, ByteSink& sink);
    bool WriteTagNumber(MCDicomTag* element, ByteSink& sink);
    bool WriteVRAndLength(MCDicomTag* element, ByteSink& sink);
    bool WriteSequenceDelimiter(ByteSink& sink);
    bool WriteItemDelimiter(ByteSink& sink);
    bool WriteUInt16(ByteSink& sink, uint16_t value);
    bool WriteUInt32(ByteSink& sink, uint32_t value);
    void PrepareForSave();
    void WriteMetaInformation(const std::string& transferSyntax, const std::string& sopClass,
                              const std::string& sopInstance);
    void PadTagValue(MCDicomTag* element);
    // This program's identity in the meta header of a file it writes, in place of the source's.
    static constexpr const char* kImplementationClassUID = "1.2.276.0.7230010.3.0.3.5.4";
    static constexpr const char* kImplementationVersionName = "QUARNETIX_200803";
    void StampImplementation();
    // Test hook: the writer fails once this many bytes were written (negative: never).
    static void SetWriteFailureAfterForTesting(long long bytes);

    // ---- Encoded lengths and group lengths ----
    int64_t GetEncodedLength(MCDicomTag* element);
    int64_t GetItemLength(MCDicomTag* item);
    int64_t GetItemsLength(MCDicomTag* element);
    void UpdateGroupLength(uint16_t group);
    void UpdateSequenceGroupLength(MCDicomTag* sequence, uint16_t group);
    void SetKeepGroupLengths(bool keep);
    void AddSequenceGroupLengths(MCDicomTag* sequence);
    void UpdateGroupLengthsExplicit(TagList& elements);
    void UpdateGroupLengthsImplicit(TagList& elements);

    // ---- Directory record offsets ----
    void UpdateDirectoryOffsets();

    // ---- Character sets ----
    std::string GetSpecificCharacterSet() const;
    void ChangeCharacterSet(const std::string& oldSet, const std::string& newSet);
    void ChangeCharacterSetInSequence(MCDicomTag* sequence, const std::string& oldSet, const std::string& newSet);
    void RefreshEnclosingLengths(MCDicomTag* element);

    // ---- Common attribute getters ----
    std::string GetPatientName() const;
    std::string GetPatientID() const;
    std::string GetPatientSex() const;
    std::string GetPatientBirthDate() const;
    std::string GetAccessionNumber() const;
    std::string GetModality() const;
    std::string GetStudyDate() const;
    std::string GetStudyID() const;
    std::string GetStudyInstanceUID() const;
    std::string GetStudyDescription() const;
    void GetStudyDescriptionText(std::string& out) const { out = GetStudyDescription(); }
    std::string GetSeriesInstanceUID() const;
    std::string GetSeriesDescription() const;
    void GetSeriesDescriptionText(std::string& out) const { out = GetSeriesDescription(); }
    std::string GetSeriesNumber() const;
    std::string GetFrameOfReferenceUID() const;
    std::string GetImageType() const;
    std::string GetAcquisitionDate() const;
    std::string GetAcquisitionTime() const;
    // Where a spacing pair was read.
    enum class SpacingSource { None, PixelSpacing, PixelMeasures, ImagerPixelSpacing };
    // The spacing in millimetres between the centres of adjacent rows, then of adjacent columns,
    // of frame `frame` (from 0), read where the data set holds it: Pixel Spacing (0028,0030), the
    // spacing in the patient; else the Pixel Measures of the frame's own functional group item or
    // of the shared one (an enhanced image); else Imager Pixel Spacing (0018,1164), which only
    // projection images carry. A value outside 0.00001 .. 10000 counts as none. False, the outputs
    // untouched, when no place holds a usable pair: the image's pixels are of no known size.
    bool GetPixelSpacing(double& rowSpacing, double& columnSpacing, uint32_t frame = 0,
                         SpacingSource* source = nullptr) const;
    // Imager Pixel Spacing (0018,1164) alone, by the same rule; for a reader that measures at the
    // detector whatever else the data set holds.
    bool GetImagerPixelSpacing(double& rowSpacing, double& columnSpacing) const;
    bool GetSliceThickness(double& thickness) const;
    // Slice Thickness (0018,0050) of frame `frame`, where the data set holds it: at its top level,
    // else in the Pixel Measures of the frame's own functional group item or of the shared one.
    bool GetFrameSliceThickness(double& thickness, uint32_t frame) const;
    // Image Orientation (Patient) (0020,0037): at the top level, else in the Plane Orientation of
    // frame `frame`'s own functional group item, else in the shared one (`fromGroups` says which).
    // The groups are as read: a geometry command since then is not in them (MCDicomFile follows it).
    bool GetImageOrientation(double& rowX, double& rowY, double& rowZ, double& colX, double& colY,
                             double& colZ, uint32_t frame = 0, bool* fromGroups = nullptr) const;
    bool GetOrientationLabels(std::string& left, std::string& right, std::string& top, std::string& bottom,
                              uint32_t frame = 0) const;
    // The letters of the patient's directions along a row and a column of the given cosines ("L",
    // "PH"...), as the edges of the image show them.
    static void OrientationLabelsOf(const double (&cosines)[6], std::string& left, std::string& right,
                                    std::string& top, std::string& bottom);
    // Window Center and Width of the Frame VOI LUT (0028,9132) in frame `frame`'s own functional
    // group item, else in the shared one; false when neither gives both.
    bool GetFrameVoiWindow(int32_t& centre, int32_t& width, uint32_t frame = 0) const;
    bool IsModalityUS() const;

    // ---- VOI LUT ----
    bool HasVoiLut() const;
    bool GetVoiLut(std::vector<int32_t>& table, int& firstMapped) const;

    // ---- Fragments left in the file ----
    // Set before OpenDirect: the bytes of the Pixel Data's fragments stay in the file, which
    // stays open, until FragmentBytes reads one for a caller or LoadDeferredFragments reads them
    // all into their items. For a reader that decodes every frame at once and then keeps only
    // the decoded frames: no fragment is held in memory it would only free again.
    bool deferFragments = false;
    // Set before a read for a reader of frames: where the Pixel Data splits its frames over
    // several fragments, each frame's fragments are read and joined into one item, so that item
    // N + 1 is frame N (as in a file of one fragment a frame). The frames' starts come from the
    // Basic Offset Table, else (one frame) all fragments are one, else each frame starts with its
    // codestream's start marker. Left as read where none of that tells the frames apart.
    bool joinFrameFragments = false;
    bool HasDeferredFragments() const { return deferredFile_ >= 0; }
    // True when `item` is a fragment whose bytes are still in the file.
    bool IsDeferredFragment(const MCDicomTag* item) const;
    // The bytes of a fragment: its value, or, while they are still in the file, read into
    // `scratch` (the item stays as it is). False when they cannot be read. Threads may ask at once.
    bool FragmentBytes(const MCDicomTag* item, std::vector<uint8_t>& scratch, const uint8_t*& data,
                       std::size_t& length) const;
    // Reads the fragments still in the file into their items and closes it; false when one
    // cannot be read.
    bool LoadDeferredFragments();
    // Forgets the fragments still in the file (their element is gone) and closes it.
    void DropDeferredFragments();

    // ---- Long values left in the file ----
    // Set before OpenDirect by a reader that shows where elements lie and what their short values
    // hold, and writes nothing back (the header tools): a value longer than kLargeValueBytes (the
    // Pixel Data's frames or fragments among them) stays in the file, which stays open, and bytes
    // after the last element are passed by, so that a file of any size costs its elements, not
    // its bytes. ValueBytes reads such a value where it lies. A data set read so is never written.
    bool leaveLargeValues = false;
    static constexpr uint32_t kLargeValueBytes = uint32_t(1) << 20;
    // Whether the value of `element` was left in the file.
    bool IsValueInFile(const MCDicomTag* element) const { return IsDeferredFragment(element); }
    // Copies `n` bytes of `element`'s value from byte `at` of it, held or left in the file; false
    // past the value's end or where the file cannot be read.
    bool ValueBytes(const MCDicomTag* element, uint64_t at, uint8_t* out, std::size_t n) const;

    // ---- State ----
    // Raw bytes that followed Pixel Data and could not be read as elements; written back unchanged.
    std::vector<uint8_t> trailingBytes;
    uint64_t fileSize = 0;
    uint8_t preamble[128] = {};
    char magic[4] = {};
    bool headerOnly = false;
    bool framesOnDemand = false;
    bool part10 = false;
    bool explicitVR = true;
    bool littleEndian = true;
    bool keepGroupLengths = true;  // the reader sets it when the file holds group lengths
    int32_t encodingQuality = 96;
    MCVRPadding padding;
    // How the frames' pixel grid now lies on the grid as read, kept by the frame geometry
    // commands for the functional groups of an enhanced image, which follow it when the data set
    // is saved (viewer/imaging/MCGeometryUpdates.h); empty while nothing changed the grid.
    std::vector<double> pixelGridSinceRead;

    // Cached image attributes
    int32_t frameCount = 0;
    int32_t instanceNumber = 0;
    int32_t rows = 0;
    int32_t columns = 0;
    double frameTime = 0.0;
    int16_t bitsAllocated = 0;
    int16_t bitsStored = 0;
    int16_t highBit = 0;
    int16_t samplesPerPixel = 0;
    double pixelAspectRatio = 1.0;
    std::string compressionName = "NONE";
    uint8_t planarConfiguration = 0;
    uint8_t pixelRepresentation = 0;
    int32_t redLUTEntries = 0, greenLUTEntries = 0, blueLUTEntries = 0;
    int16_t redLUTBits = 0, greenLUTBits = 0, blueLUTBits = 0;
    std::vector<uint8_t> redLUTData, greenLUTData, blueLUTData;
    bool windowGiven = false;
    int32_t windowCenter = 0;
    int32_t windowWidth = 0;
    bool rescaleGiven = false;
    double rescaleIntercept = 0.0;
    double rescaleSlope = 1.0;
    int64_t memoryEstimate = 0;
    // Why the last read refused a file whose elements read whole: its palette does not hold what
    // its descriptors claim (LoadPaletteLUTs); empty otherwise.
    std::string paletteRefusal;
    // Why the last whole-file read (Open, a DICOMDIR's) refused a file whose elements and items the
    // memory available cannot hold, in words that follow "cannot open FILE: "; empty otherwise.
    std::string memoryRefusal;

private:
    class Reader;
    friend class Reader;
    class Writer;

    void ResetAttributes();
    void ResetState();
    int FindIndex(uint16_t group, uint16_t element) const;
    std::unique_ptr<MCDicomTag> TakeTagAt(int index);
    std::size_t InsertPosition(uint16_t group, uint16_t element) const;
    void AfterInsert(uint16_t group, uint16_t element, const std::string& oldCharset);
    void ApplyAttributeRule(const MCDicomTag* el, bool fullPass);
    bool TransferSyntaxIs(std::initializer_list<const char*> uids) const;
    bool PhotometricIs(const char* name) const;
    std::vector<uint8_t> GetLUT(const std::vector<uint8_t>& data, int32_t entries, int16_t bits) const;
    bool ReadWith(std::FILE* file, bool headerOnlyMode, bool lazy, int bufferMode);
    bool FinishRead();
    bool InsertCopy(const MCDicomTag* element, bool keepAttributes);
    void ReencodeElement(MCDicomTag* el, const std::string& from, const std::string& to);
    std::string TextOf(uint16_t group, uint16_t element) const;
    std::string TextOfElement(uint16_t group, uint16_t element) const;

    TagList tags_;
    bool sorted_ = true;
    struct DeferredFragment {
        MCDicomTag* item;
        uint64_t offset;
        uint32_t length;
    };
    int deferredFile_ = -1;
    std::unordered_map<const MCDicomTag*, DeferredFragment> deferred_;
    // Some of the file was left out of the data set (leaveLargeValues): writing it would lose it.
    bool partlyInFile_ = false;
    static bool FillFragments(int fd, const std::vector<DeferredFragment>& fragments);
};

// Shared helpers of the reader and its callers.
void SwapBytes16(void* p);
void SwapBytes32(void* p);
void SwapBytesFloat(void* p);
void SwapBytes64(void* p);
std::string GetCurrentFolder();
std::string GetFolderOfPath(const std::string& path);
std::string GetFileNameOfPath(const std::string& path);
// UTF-8 text in the system code page (Windows-1252), for the few files written in it.
std::string ToNarrow(const std::string& text);

}  // namespace tavren::dicom
