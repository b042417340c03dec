/*
 * Takes one DICOM file from its path to decoded bitmaps and back to disk. The open methods record
 * the path, drop earlier frames, run one of the data set's readers and, on success, settle the
 * content kind; an MCError from the reader becomes a false result. They differ in when pixels are
 * decoded: during the open, slot by slot through GetFrame, or not as part of the open.
 * decodeAtOpen, onDemand and keepPixelData record that choice and later steer SaveAs, ReleaseFrame
 * and DetachFrame. The slots hold raw pointers that DeleteFrames deletes only while ownsFrames is
 * true, so it has to run before ResetState sets that flag again.
 */
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/MCGeometryUpdates.h"

#include "platform/text/TextCodec.h"
#include "OpenFailure.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unistd.h>

namespace tavren::imaging {

namespace {

// An element that is present but empty counts as absent, so an empty sequence does not decide the
// content kind.
bool PresentWithLength(const MCDicom& ds, std::uint16_t group, std::uint16_t element)
{
    const dicom::MCDicomTag* el = ds.FindTag(group, element);
    return el && el->GetLength() != 0;
}

// Elements of group 0028: the three palette LUT descriptors, the palette UID and the three LUT
// data elements. SaveAs takes them out around the write of a non-palette image.
constexpr std::uint16_t kPaletteElements[7] = {0x1101, 0x1102, 0x1103, 0x1199, 0x1201, 0x1202, 0x1203};

}  // namespace

// The caller's variables are written only at the end, so they keep their values when the result is
// false. Only a pair from the functional groups is adjusted; a spacing from another source is
// returned as the data set gives it.
bool MCDicomFile::GetPixelSpacing(std::uint32_t frame, double& rowSpacing, double& columnSpacing) const
{
    double row = 0, column = 0;
    MCDicom::SpacingSource source = MCDicom::SpacingSource::None;
    if (!dicom.GetPixelSpacing(row, column, frame, &source))
        return false;
    if (source == MCDicom::SpacingSource::PixelMeasures && !dicom.pixelGridSinceRead.empty()) {
        // The functional groups follow a geometry command only when the data set is written;
        // until then their pair describes the frames as they were read.
        char text[64];
        // The row may use 30 characters at most, which leaves room for the backslash and the
        // column in the 64 bytes. The text has no terminating zero, so its length is passed on as
        // end - text: 0.5 and 0.25 give 8 characters.
        char* end = std::to_chars(text, text + 30, row).ptr;
        *end++ = '\\';
        end = std::to_chars(end, text + sizeof text, column).ptr;
        // A scratch data set holds just this pair, so the pixel grid changes are applied to it and
        // read back without touching the file's own elements.
        MCDicom values;
        dicom::MCDicomTag pair;
        if (!pair.ConstructWithValue(0x0028, 0x0030, static_cast<std::uint32_t>(end - text), text))
            return false;
        pair.SetOwnVR("DS");
        values.SetTag(&pair);
        FollowPixelGridSinceRead(dicom, values);
        if (!values.GetPixelSpacing(row, column))
            return false;
    }
    rowSpacing = row;
    columnSpacing = column;
    return true;
}

// A row spacing of 0.5 over a column spacing of 0.25 gives 2, a pixel twice as high as wide. The
// checks for values above zero keep the division defined and send unusable spacings on to the
// aspect ratio.
double MCDicomFile::GetPixelShape(std::uint32_t frame) const
{
    if (double row = 0, column = 0; GetPixelSpacing(frame, row, column) && row > 0 && column > 0)
        return row / column;
    return dicom.pixelAspectRatio > 0 ? dicom.pixelAspectRatio : 1.0;
}

// Works directly in the caller's array, unlike GetPixelSpacing, so the cosines count only when the
// result is true.
bool MCDicomFile::GetImageOrientation(std::uint32_t frame, double (&c)[6]) const
{
    bool fromGroups = false;
    if (!dicom.GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5], frame, &fromGroups))
        return false;
    if (!fromGroups || dicom.pixelGridSinceRead.empty())
        return true;
    // As with the spacing: the groups describe the frames as they were read.
    char text[256];
    const int n = std::snprintf(text, sizeof text, "%.10g\\%.10g\\%.10g\\%.10g\\%.10g\\%.10g", c[0], c[1], c[2], c[3],
                                c[4], c[5]);
    // snprintf returns the length the full text needs, so a value of 256 or more means the text
    // was cut and must not be parsed.
    if (n <= 0 || n >= static_cast<int>(sizeof text))
        return false;
    MCDicom values;
    dicom::MCDicomTag cosines;
    if (!cosines.ConstructWithValue(0x0020, 0x0037, static_cast<std::uint32_t>(n), text))
        return false;
    cosines.SetOwnVR("DS");
    values.SetTag(&cosines);
    FollowPixelGridSinceRead(dicom, values);
    return values.GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5]);
}

bool MCDicomFile::GetOrientationLabels(std::uint32_t frame, std::string& left, std::string& right, std::string& top,
                                       std::string& bottom) const
{
    double c[6];
    if (GetImageOrientation(frame, c)) {
        MCDicom::OrientationLabelsOf(c, left, right, top, bottom);
        return true;
    }
    // Patient Orientation's letters, where no cosines are given.
    return dicom.GetOrientationLabels(left, right, top, bottom, frame);
}

MCDicomFile::~MCDicomFile()
{
    DeleteFrames();
    DestroyUSRegions(usRegions);
}

// DeleteFrames comes before ResetState because the latter sets ownsFrames to true; the other way
// round, bitmaps borrowed from another owner would be deleted here. A null source leaves the
// object reset. The path, content kind and frames are not copied; CopyOpened adds them.
void MCDicomFile::CopyConstruct(const MCDicomFile* source)
{
    DeleteFrames();
    ResetState();
    dicom.CopyConstruct(source ? &source->dicom : nullptr);
    if (!source)
        return;
    // No pixel data of any kind goes into the copy.
    for (int i = dicom.GetTagCount() - 1; i >= 0; --i)
        if (dicom.GetTagAt(i)->group == 0x7FE0)
            dicom.RemoveTagAt(i);
    // Runs after group 7FE0 is gone, so that what is derived from the elements matches the copy
    // rather than the source.
    dicom.UpdateImageAttributes();
    dicom.ApplyTransferSyntax();
    windowGiven = source->windowGiven;
    windowCentre = source->windowCentre;
    defaultWindowCentre = source->defaultWindowCentre;
    centreMinimum = source->centreMinimum;
    centreMaximum = source->centreMaximum;
    windowWidth = source->windowWidth;
    defaultWindowWidth = source->defaultWindowWidth;
    widthMinimum = source->widthMinimum;
    widthMaximum = source->widthMaximum;
    decodeAtOpen = source->decodeAtOpen;
    onDemand = source->onDemand;
    storedMinimum = source->storedMinimum;
    storedMaximum = source->storedMaximum;
}

// The source must be another object, since CopyConstruct empties this one before anything is
// copied. A false result can leave a partly filled data set behind.
bool MCDicomFile::CopyOpened(const MCDicomFile& source)
{
    try {
        CopyConstruct(&source);
        // CopyConstruct has just removed the pixel group, so the Pixel Data is put back here. A
        // source without Pixel Data, as after a decode at open, is no failure.
        if (const dicom::MCFrameDataTag* pixels = source.FindPixelData(); pixels && !dicom.SetTag(pixels))
            return false;
        SetPath(source.fullPath);
        contentKind = source.contentKind;
        keepPixelData = source.keepPixelData;
        nativeValue_ = source.nativeValue_;
        frameCount = source.frameCount;
        // All slots start as null, so if a bitmap allocation throws halfway, DeleteFrames meets
        // only null slots and bitmaps this object owns.
        frames.assign(source.frames.size(), nullptr);
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (source.frames[i])
                frames[i] = new MCBitmap(*source.frames[i]);
        {
            // Locks both mutexes together without risk of deadlock, even when two files are copied
            // into each other at the same time.
            std::scoped_lock lock(damageMutex, source.damageMutex);
            frameDamage = source.frameDamage;
        }
        // The regions are built anew from this object's data set, so the two files do not share
        // region objects.
        if (!source.usRegions.empty())
            BuildUSRegions(usRegions, &dicom);
        currentUSRegion = source.currentUSRegion;
        return true;
    } catch (const std::bad_alloc&) {
        DeleteFrames();
        return false;
    }
}

// Leaves the frame slots alone; the caller has to release them first, while ownsFrames still tells
// whose they are.
void MCDicomFile::ResetState()
{
    contentKind = kContentNone;
    folder.clear();
    fileName.clear();
    fullPath.clear();
    ownsFrames = true;
    windowGiven = false;
    windowCentre = defaultWindowCentre = centreMinimum = centreMaximum = 0;
    windowWidth = defaultWindowWidth = widthMinimum = widthMaximum = 0;
    DestroyUSRegions(usRegions);
    currentUSRegion = 0;
    allRegions = true;
    decodeAtOpen = true;
    keepPixelData = false;
    onDemand = false;
    storedMinimum = storedMaximum = 0;
    nativeValue_ = {};
    std::lock_guard<std::mutex> lock(damageMutex);
    frameDamage.clear();
}

void MCDicomFile::SetPath(const std::string& path)
{
    if (path.empty()) {
        folder.clear();
        fileName.clear();
        fullPath.clear();
        return;
    }
    folder = dicom::GetFolderOfPath(path);
    if (!folder.empty()) {
        fileName = dicom::GetFileNameOfPath(path);
        fullPath = path;
        return;
    }
    // A bare name lives in the current folder.
    char buffer[4096];
    folder = (::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string()) + "/";
    fileName = path;
    fullPath = folder + "/" + fileName;
}

// Needs SetPath to have run, because the file name is tested before any element. A waveform
// sequence wins over directory records, and whatever has neither counts as an image, even without
// pixels. Raw files do not come through here; OpenRaw sets their kind itself.
void MCDicomFile::DetectContentKind()
{
    if (dicom::EqualsNoCase(fileName, "DICOMDIR") || dicom::EqualsNoCase(fileName, "DICOMDIR.OLD"))
        contentKind = kContentDirectory;
    else if (PresentWithLength(dicom, 0x5400, 0x0100))
        contentKind = kContentWaveform;
    else if (PresentWithLength(dicom, 0x0004, 0x1220))
        contentKind = kContentDirectory;
    else
        contentKind = kContentImage;
}

// The path is set before the read, so after a failed open it names the file that was tried.
bool MCDicomFile::ReadThrough(const std::string& path, const std::function<bool()>& read)
{
    SetPath(path);
    DeleteFrames();
    try {
        if (!read())
            return false;
    } catch (const MCDicom::MCError&) {
        DeleteFrames();
        return false;
    }
    return true;
}

bool MCDicomFile::OpenHeader(const std::string& path)
{
    if (!ReadThrough(path, [&] { return dicom.OpenHeader(path); }))
        return false;
    DetectContentKind();
    return true;
}

bool MCDicomFile::Open(const std::string& path)
{
    if (!ReadThrough(path, [&] { return dicom.Open(path); }))
        return false;
    DetectContentKind();
    return true;
}

// Without `decode` this only reads the data set: the frame count is not checked against the
// pixels, and no ultrasound regions are built.
bool MCDicomFile::OpenDirect(const std::string& path, bool decode)
{
    SetPath(path);
    DeleteFrames();
    try {
        // Frames decoded at open are read from the file by the threads that decode them; the
        // fragments themselves are read in only if the Pixel Data is kept after all.
        dicom.deferFragments = decode;
        const bool read = dicom.OpenDirect(path);
        dicom.deferFragments = false;
        decodeAtOpen = decode;
        NoteNativePixelValue();
        if (!read || (decode && !FramesWithinPixels()))
            return false;
        if (decode) {
            const bool decoded = DecodeAllFrames();
            // The deferred fragments are settled before the decoding result is looked at, so a
            // failed decode does not leave them pending.
            if (!FinishDeferredFragments() || !decoded)
                return false;
            if (dicom.IsModalityUS())
                BuildUSRegions(usRegions, &dicom);
        }
    } catch (const MCDicom::MCError&) {
        dicom.deferFragments = false;
        FinishDeferredFragments();
        DeleteFrames();
        return false;
    }
    DetectContentKind();
    return true;
}

// Returns at once when nothing was deferred, so OpenDirect can call it on its normal path and
// after an exception alike.
bool MCDicomFile::FinishDeferredFragments()
{
    if (!dicom.HasDeferredFragments())
        return true;
    if (FindPixelData())
        return dicom.LoadDeferredFragments();
    dicom.DropDeferredFragments();
    return true;
}

bool MCDicomFile::OpenOnDemand(const std::string& path, bool keep)
{
    SetPath(path);
    DeleteFrames();
    try {
        const bool read = dicom.OpenDirect(path);
        decodeAtOpen = false;
        onDemand = true;
        // The position of the native pixels has to be noted while the Pixel Data is still there,
        // since the element may be removed below.
        NoteNativePixelValue();
        if (!read || !FramesWithinPixels())
            return false;
        frameCount = GetFrameCount();
        if (!AllocateSlots())
            return false;
        if (dicom.IsModalityUS())
            BuildUSRegions(usRegions, &dicom);
        // A single uncompressed frame can be read back from the file through the noted position,
        // so its bytes need not stay in memory. Files with several frames or with compressed
        // pixels keep their Pixel Data even when `keep` is false.
        if (!keep && frameCount == 1 && dicom::EqualsNoCase(dicom.compressionName, "NONE"))
            dicom.RemoveTag(0x7FE0, 0x0010);
    } catch (const MCDicom::MCError&) {
        DeleteFrames();
        return false;
    }
    keepPixelData = keep;
    DetectContentKind();
    return true;
}

bool MCDicomFile::OpenAndDecode(const std::string& path)
{
    SetPath(path);
    DeleteFrames();
    try {
        // The order matters: the frame count is checked against the pixels before any frame is
        // decoded.
        if (!dicom.OpenLazy(path) || !FramesWithinPixels() || !DecodeAllFrames())
            return false;
    } catch (const MCDicom::MCError&) {
        return false;
    }
    DetectContentKind();
    return true;
}

bool MCDicomFile::OpenHeaderLeavingLargeValues(const std::string& path)
{
    dicom.leaveLargeValues = true;
    const bool read = OpenHeader(path);
    // A reader's MCError has already become a false result inside OpenHeader, so the flag is
    // cleared after a failed read too.
    dicom.leaveLargeValues = false;
    return read;
}

bool MCDicomFile::OpenFirstFrame(const std::string& path)
{
    SetPath(path);
    DeleteFrames();
    // Both flags belong to the data set and outlast the call, so they are switched on for this one
    // read and off again, also in the catch block.
    const auto leave = [this](bool on) { dicom.leaveLargeValues = dicom.deferFragments = on; };
    try {
        leave(true);
        const bool read = dicom.OpenLazy(path);
        leave(false);
        NoteNativePixelValue();
        if (!read || !FramesWithinPixels())
            return false;
        decodeAtOpen = false;
        onDemand = keepPixelData = true;
        frameCount = GetFrameCount();
        if (frameCount <= 0 || !AllocateSlots())
            return false;
        // Native pixels left in the file give frame 0's bytes alone; fragments are read one at a
        // time by the decoders.
        const dicom::MCFrameDataTag* pixels = FindPixelData();
        if (pixels && dicom.IsValueInFile(pixels)) {
            std::vector<std::uint8_t> bytes;
            // Builds the bitmap straight from the bytes of frame 0, so the rest of a long native
            // value is never loaded.
            if (!ReadNativeFrame(0, bytes) || !BuildFrame(0, bytes, GetSampleLayout().codecOutput))
                return false;
        } else if (!GetFrame(0)) {
            return false;
        }
    } catch (const MCDicom::MCError&) {
        leave(false);
        DeleteFrames();
        return false;
    }
    DetectContentKind();
    return true;
}

bool MCDicomFile::OpenRaw(const std::string& path)
{
    if (!ReadThrough(path, [&] { return dicom.OpenRaw(path); }))
        return false;
    contentKind = kContentRaw;
    return true;
}

// Shapes the data set for the file, writes it, then puts back what memory should keep. The frames
// are coded first, since the later steps work on the finished Pixel Data.
bool MCDicomFile::SaveAs(const std::string& path)
{
    saveFailure.clear();
    try {
        // Palette descriptors of a non-palette image are left out of the file
        // but kept in memory.
        std::vector<std::unique_ptr<dicom::MCDicomTag>> kept;
        // Edited frames go back into the Pixel Data first; a file decoded at open gets its
        // Pixel Data back from disk rather than being written without it.
        bool derived = pixelsChanged || meaningChanged;
        // The edit marks are read before RebuildPixelData runs, so the decision to mark a derived
        // copy does not depend on what the rebuild does to them.
        for (bool edited : editedFrames)
            derived = derived || edited;
        if (contentKind == kContentImage && GetFrameCount() > 0 && !RebuildPixelData())
            return false;
        // Unchanged pixels keep the instance they came from.
        if (derived && contentKind == kContentImage)
            MarkDerived();
        const bool palette = dicom.IsPaletteColor();
        if (!palette)
            for (std::uint16_t e : kPaletteElements) {
                // The clone is null for an element the data set lacks; the loop that restores them
                // skips those.
                kept.push_back(dicom.CloneTag(0x0028, e));
                dicom.RemoveTag(0x0028, e);
            }
        // An enhanced image's functional groups are written as the pixels now lie; in memory they
        // stay as read, with the chain of changes that undo steps go back along.
        const std::vector<double> grid = dicom.pixelGridSinceRead;
        std::vector<std::unique_ptr<dicom::MCDicomTag>> groups;
        // Clones the shared and per-frame functional groups, and only when the grid has changed
        // since the read.
        if (!grid.empty())
            for (std::uint16_t e : {std::uint16_t{0x9229}, std::uint16_t{0x9230}})
                if (auto el = dicom.CloneTag(0x5200, e))
                    groups.push_back(std::move(el));
        FunctionalGroupsFollowPixelGrid(dicom);
        if (dicom.part10)
            dicom.StampImplementation();
        // The result is held back until the elements below are restored, so a write that returns
        // false restores them as well.
        const bool saved = dicom.SaveFile(path);
        dicom.pixelGridSinceRead = grid;
        for (const auto& el : groups)
            dicom.SetTag(el.get());
        // Coded Pixel Data stays: the file behind this object still holds the frames as they were.
        if (decodeAtOpen && !keepPixelData)
            dicom.RemoveTag(0x7FE0, 0x0010);
        if (!dicom.IsPaletteColor())
            for (const auto& el : kept)
                if (el)
                    dicom.SetTag(el.get());
        return saved;
    } catch (const MCDicom::MCError& e) {
        saveFailure = e.what();
        // Strips the writer's own words from the front: a message made of those words, a colon, a
        // space and "it is a folder" leaves "it is a folder". A message that starts with neither
        // phrase stays whole.
        for (const char* words : {MCDicom::kCannotOpenFile, MCDicom::kCannotWriteFile})
            if (const std::string head = std::string(words) + ": "; saveFailure.rfind(head, 0) == 0) {
                saveFailure.erase(0, head.size());
                break;
            }
        return false;
    }
}

// Has to run after the read and before slots are allocated or frames decoded, because both trust
// the frame count.
bool MCDicomFile::FramesWithinPixels()
{
    if (dicom::DescribeFramesPastPixels(dicom).empty())
        return true;
    // Nothing is reserved for frames the file does not hold: the open is refused, and its reason
    // is named where the failure is described.
    dicom.Clear();
    return false;
}

// frameCount must be set first; a negative one gives no slots. Old pointers are overwritten
// without being deleted, so DeleteFrames has to come before.
bool MCDicomFile::AllocateSlots()
{
    try {
        frames.assign(static_cast<std::size_t>(std::max(frameCount, 0)), nullptr);
    } catch (const std::bad_alloc&) {
        frameCount = 0;
        return false;
    }
    return true;
}

MCBitmap* MCDicomFile::GetFrame(std::uint32_t index)
{
    // The data set's count and the number of slots can differ, so the index must lie within both.
    // Raising a negative count to 0 matters because -1 cast to unsigned would let every index pass
    // that test.
    if (frames.empty() || index >= static_cast<std::uint32_t>(std::max(GetFrameCount(), 0)) || index >= frames.size())
        return nullptr;
    // The result of the decode is not looked at; a slot that is still null afterwards makes the
    // method return null.
    if (!frames[index])
        DecodeFrame(index);
    return frames[index];
}

// Works only for frames decoded on demand, where the next GetFrame fills the slot again. Pointers
// handed out earlier for this frame are invalid afterwards.
void MCDicomFile::ReleaseFrame(std::uint32_t index)
{
    if (!onDemand || frames.empty() || index >= static_cast<std::uint32_t>(std::max(GetFrameCount(), 0)) ||
        index >= frames.size())
        return;
    delete frames[index];
    frames[index] = nullptr;
}

// Empties the slot without deleting the bitmap, so whoever holds the pointer must delete it. A
// later GetFrame decodes a fresh one.
void MCDicomFile::DetachFrame(std::uint32_t index)
{
    if (!onDemand || frames.empty() || index >= static_cast<std::uint32_t>(std::max(GetFrameCount(), 0)) ||
        index >= frames.size())
        return;
    frames[index] = nullptr;
}

// Borrowed bitmaps are only forgotten, while the file's own copies in keptFrames are freed in
// either case. The edit marks go too, since they are tied to slot numbers that no longer exist.
void MCDicomFile::DeleteFrames()
{
    if (ownsFrames)
        for (MCBitmap*& frame : frames) {
            delete frame;
            frame = nullptr;
        }
    frames.clear();
    keptFrames.clear();
    frameCount = 0;
    editedFrames.clear();
}

}  // namespace tavren::imaging
