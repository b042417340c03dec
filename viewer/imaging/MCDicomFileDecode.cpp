#include "viewer/imaging/MCDicomFile.h"

#include "viewer/dicom/ReadMonitor.h"

#include "ParallelFor.h"

#include "OpenFailure.h"

#include "platform/rle/RleCodec.h"
#include "platform/text/TextCodec.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "platform/files/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace tavren::imaging {

namespace {

// The colours of one LUT by stored value, in `count` entries: entry u is the colour of the value
// whose `bits`-bit pattern is u (the bitmap reads its samples unsigned). A value takes LUT entry
// value - `first`; values below the first mapped take entry 0, those past the last the last.
std::vector<std::uint8_t> ByStoredValue(const std::vector<std::uint8_t>& lut, std::int32_t first, bool isSigned,
                                        int bits, std::size_t count)
{
    std::vector<std::uint8_t> out(count, lut.empty() ? 0 : lut.front());
    if (lut.empty())
        return out;
    const auto last = static_cast<std::int64_t>(lut.size()) - 1;
    for (std::size_t u = 0; u < count; ++u) {
        std::int64_t value = static_cast<std::int64_t>(u);
        if (isSigned)
            value = bits == 8 ? static_cast<std::int8_t>(u) : static_cast<std::int16_t>(u);
        out[u] = lut[static_cast<std::size_t>(std::clamp<std::int64_t>(value - first, 0, last))];
    }
    return out;
}

// The largest frame this reader accepts: a block must stay below INT32_MAX.
constexpr std::uint64_t kMaxFrameBytes = INT32_MAX - 4096;

}  // namespace

MCSampleLayout MCDicomFile::GetSampleLayout() const
{
    MCSampleLayout layout;
    layout.rows = dicom.rows;
    layout.columns = dicom.columns;
    layout.bitsAllocated = dicom.bitsAllocated;
    layout.bitsStored = dicom.bitsStored;
    layout.planarConfiguration = dicom.planarConfiguration;
    layout.codecOutput = dicom.IsJPEGLossy() || dicom.IsJPEGLossless() || dicom.IsJPEG2000Lossy() ||
                         dicom.IsJPEG2000Lossless();
    if (dicom.IsRGB())
        layout.photometric = MCPhotometric::Rgb;
    else if (dicom.IsARGB())
        layout.photometric = MCPhotometric::Argb;
    else if (dicom.IsYBRFull())
        layout.photometric = MCPhotometric::YbrFull;
    else if (dicom.IsYBRFull422())
        layout.photometric = MCPhotometric::YbrFull422;
    else if (dicom.IsYBRPartial422())
        layout.photometric = MCPhotometric::YbrPartial422;
    else if (dicom.IsYBRICT())
        layout.photometric = MCPhotometric::YbrIct;
    else if (dicom.IsCMYK())
        layout.photometric = MCPhotometric::Cmyk;
    else if (dicom.IsMonochrome1())
        layout.photometric = MCPhotometric::Monochrome1;
    else if (dicom.IsMonochrome2())
        layout.photometric = MCPhotometric::Monochrome2;
    else if (dicom.IsPaletteColor())
        layout.photometric = MCPhotometric::PaletteColor;
    else
        layout.photometric = MCPhotometric::Other;
    return layout;
}

int MCDicomFile::GetFrameDepth() const { return FrameDepth(dicom.bitsAllocated, GetSampleLayout().photometric); }

std::vector<std::uint8_t> MCDicomFile::ConvertSamples8(const std::uint8_t* data, std::size_t length) const
{
    return imaging::ConvertSamples8(data, length, GetSampleLayout());
}

std::vector<std::uint8_t> MCDicomFile::CopySamples16(const std::uint8_t* data, std::size_t length) const
{
    return imaging::CopySamples16(data, length, GetSampleLayout());
}

dicom::MCFrameDataTag* MCDicomFile::FindPixelData() const
{
    for (const auto& tag : dicom.Tags())
        if (tag->group == 0x7FE0 && tag->element == 0x0010)
            return tag->IsFrameData() ? static_cast<dicom::MCFrameDataTag*>(tag.get()) : nullptr;
    return nullptr;
}

std::vector<std::uint8_t> MCDicomFile::GetNativeFrame8(std::uint32_t index)
{
    const dicom::MCFrameDataTag* pixels = FindPixelData();
    if (!pixels || dicom.bitsAllocated != 8 || index >= pixels->GetFrameCount())
        return {};
    return ConvertSamples8(pixels->GetFrame(index), pixels->GetFrameLength(index));
}

std::vector<std::uint8_t> MCDicomFile::GetNativeFrame16(std::uint32_t index)
{
    const dicom::MCFrameDataTag* pixels = FindPixelData();
    if (!pixels || index >= pixels->GetFrameCount())
        return {};
    return CopySamples16(pixels->GetFrame(index), pixels->GetFrameLength(index));
}

bool MCDicomFile::BuildFrame(std::uint32_t index, const std::vector<std::uint8_t>& raw, bool fromCodec)
{
    return BuildFrame(index, raw.data(), raw.size(), fromCodec);
}

bool MCDicomFile::RefuseFrame(std::uint32_t index, const std::string& reason)
{
    if (GetFrameDamage(index).empty())
        NoteFrameDamage(index, reason);
    return false;
}

bool MCDicomFile::BuildFrame(std::uint32_t index, const std::uint8_t* raw, std::size_t size, bool fromCodec)
{
    // No bytes at all is no attempt: a frame already made into its bitmap keeps none.
    if (index >= frames.size() || size == 0)
        return false;
    if (dicom.rows <= 0 || dicom.columns <= 0)
        return RefuseFrame(index, "Rows or Columns is 0");
    const int depth = GetFrameDepth();
    const std::size_t pixels = static_cast<std::size_t>(dicom.rows) * static_cast<std::size_t>(dicom.columns);
    const int samplesPerPixel = std::max<int>(dicom.samplesPerPixel, 1);
    const std::string shortData =
        "its pixel data (" + std::to_string(size) + " bytes) is shorter than " + std::to_string(dicom.rows) +
        " rows of " + std::to_string(dicom.columns) + " pixels" +
        (samplesPerPixel > 1 ? " of " + std::to_string(samplesPerPixel) + " samples" : std::string()) + " need";
    if (pixels * 4 > kMaxFrameBytes)
        return RefuseFrame(index, "an image of " + std::to_string(dicom.rows) + " rows of " +
                                      std::to_string(dicom.columns) + " pixels is too large to show");
    // Native samples that stop short still make a frame, the rest black; it is noted, so that
    // nobody takes the black rows for the patient's.
    if (!fromCodec) {
        std::uint64_t needed = std::uint64_t(pixels) * std::uint64_t(std::max<int>(dicom.bitsAllocated, 0)) *
                               std::uint64_t(samplesPerPixel) / 8;
        if (dicom.IsYBRFull422())
            needed = 2 * needed / 3;
        if (size < needed && GetFrameDamage(index).empty())
            NoteFrameDamage(index, shortData);
    }
    MCSampleLayout layout = GetSampleLayout();
    layout.codecOutput = fromCodec;
    MCBitmap bitmap;
    // Whole grey samples of the bitmap's own width are taken where they stand; a copy of the
    // frame beside its bitmap is made only where its samples change form or stop short.
    const bool grey = layout.photometric == MCPhotometric::Monochrome1 ||
                      layout.photometric == MCPhotometric::Monochrome2 ||
                      layout.photometric == MCPhotometric::PaletteColor;
    std::vector<std::uint8_t> converted;
    if (depth == 8 || depth == 24 || depth == 32) {
        const std::uint8_t* bytes = raw;
        std::size_t length = pixels;
        if (!(depth == 8 && grey && !layout.codecOutput && layout.bitsAllocated == 8 && size >= pixels)) {
            converted = imaging::ConvertSamples8(raw, size, layout);
            bytes = converted.data();
            length = converted.size();
        }
        if (length < pixels * static_cast<std::size_t>(depth / 8))
            return RefuseFrame(index, shortData);
        std::int32_t maximum, minimum;
        bool isSigned;
        GetPixelRange8(bytes, length, maximum, minimum, isSigned);
        ComputeDefaultWindow(minimum, maximum, index);
        bitmap = MCBitmap::CreateFromPixels(bytes, depth, dicom.columns, dicom.rows, isSigned, windowCentre,
                                            windowWidth);
    } else {
        // Only one sample per pixel fits a 16-bit bitmap; reading the first
        // third of 16-bit colour samples as grey would show noise.
        if (dicom.samplesPerPixel > 1)
            return RefuseFrame(index, "Samples per Pixel is " + std::to_string(dicom.samplesPerPixel) +
                                          ", where a grey or palette image has one");
        const std::uint8_t* samples = raw;
        if (layout.bitsAllocated != 16 || size < 2 * pixels) {
            converted = imaging::CopySamples16(raw, size, layout);
            if (converted.size() < 2 * pixels)
                return RefuseFrame(index, shortData);
            samples = converted.data();
        }
        const std::vector<std::uint8_t> red = dicom.GetRedLUT();
        if (layout.photometric == MCPhotometric::PaletteColor && !red.empty()) {
            ComputeDefaultWindow(0, 255);
            // The table holds a colour for every value up to the last one mapped (all 65536
            // patterns for signed values), so that a sample is its own index.
            const bool isSigned = dicom.pixelRepresentation != 0;
            const std::int32_t first = dicom.GetLUTFirstMapped(0);
            const std::size_t n =
                isSigned ? 65536
                         : static_cast<std::size_t>(std::clamp<std::int64_t>(
                               std::int64_t{first} + static_cast<std::int64_t>(red.size()), 1, 65536));
            const auto r = ByStoredValue(red, first, isSigned, 16, n);
            const auto g = ByStoredValue(dicom.GetGreenLUT(), dicom.GetLUTFirstMapped(1), isSigned, 16, n);
            const auto b = ByStoredValue(dicom.GetBlueLUT(), dicom.GetLUTFirstMapped(2), isSigned, 16, n);
            std::vector<std::uint16_t> values(pixels);
            std::memcpy(values.data(), samples, 2 * pixels);
            bitmap = MCBitmap::CreateFromValues16(dicom.columns, dicom.rows, static_cast<std::int32_t>(n), values.data(),
                                                  r.data(), g.data(), b.data());
        } else {
            std::int32_t maximum, minimum;
            bool isSigned;
            GetPixelRange(samples, 2 * pixels, maximum, minimum, isSigned);
            ComputeDefaultWindow(minimum, maximum, index);
            bitmap = MCBitmap::CreateFromPixels(samples, 16, dicom.columns, dicom.rows, isSigned, windowCentre,
                                                windowWidth);
        }
    }
    if (!bitmap.GetBlock())
        return RefuseFrame(index, "there is not enough memory for it");
    delete frames[index];
    frames[index] = new MCBitmap(std::move(bitmap));
    FinishFrame(index);
    return true;
}

void MCDicomFile::FinishFrame(std::uint32_t index)
{
    MCBitmap* bitmap = frames[index];
    bitmap->GetBlock()[MCBitmapHeader::kOffsetInverted] = dicom.IsMonochrome1() ? 1 : 0;
    if (bitmap->GetHeader().bitsPerPixel == 8 && dicom.IsPaletteColor()) {
        const bool isSigned = dicom.pixelRepresentation != 0;
        const auto lut = [&](const std::vector<std::uint8_t>& given, int colour) {
            return ByStoredValue(given, dicom.GetLUTFirstMapped(colour), isSigned, 8, 256);
        };
        const auto red = lut(dicom.GetRedLUT(), 0), green = lut(dicom.GetGreenLUT(), 1),
                   blue = lut(dicom.GetBlueLUT(), 2);
        std::uint8_t palette[1024];
        for (int i = 0; i < 256; ++i) {
            palette[4 * i] = red[i];
            palette[4 * i + 1] = green[i];
            palette[4 * i + 2] = blue[i];
            palette[4 * i + 3] = 0;
        }
        bitmap->SetPalette(palette);
        bitmap->SetColorMap(-1);
    }
}

void MCDicomFile::NoteNativePixelValue()
{
    nativeValue_ = {};
    const dicom::MCFrameDataTag* pixels = FindPixelData();
    if (!pixels || pixels->IsUndefinedLength() || pixels->GetChildCount() > 0 || !dicom.IsUncompressed())
        return;
    nativeValue_.known = true;
    nativeValue_.swapWords = !dicom.littleEndian && dicom::VREquals(pixels->GetVR(), "OW");
    nativeValue_.offset = pixels->valueOffset;
    nativeValue_.length = pixels->GetDataLength();
}

bool MCDicomFile::ReadNativeFrame(std::uint32_t index, std::vector<std::uint8_t>& bytes) const
{
    if (!nativeValue_.known || fullPath.empty())
        return false;
    const MCDicom::NativeFrames layout = dicom.NativeFrameLayout(nativeValue_.length, false);
    if (index >= layout.count)
        return false;
    const std::uint64_t at = nativeValue_.offset + index * layout.block;
    const std::uint64_t length = layout.block + (index + 1 == layout.count ? layout.surplus : 0);
    const int fd = files::openRegularFile(fullPath);
    if (fd < 0)
        return false;
    dicom::ReportFileOpened(fullPath);
    bool read = true;
    try {
        bytes.resize(static_cast<std::size_t>(length));
        for (std::size_t done = 0; read && done < bytes.size();) {
            const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
            if (got < 0 && errno == EINTR)
                continue;
            read = got > 0;
            done += read ? static_cast<std::size_t>(got) : 0;
        }
    } catch (const std::bad_alloc&) {
        read = false;
    }
    ::close(fd);
    if (read && nativeValue_.swapWords)
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    return read;
}

bool MCDicomFile::DecodeNative(std::uint32_t index)
{
    const dicom::MCFrameDataTag* pixels = FindPixelData();
    if (!pixels || index >= pixels->GetFrameCount())
        return false;
    const std::uint8_t* frame = pixels->GetFrame(index);
    // Frames a JPEG or JPEG 2000 codec decoded at open hold the codec's layout.
    return BuildFrame(index, frame, pixels->GetFrameLength(index), GetSampleLayout().codecOutput);
}

std::string MCDicomFile::GetUndecodedReason() const
{
    const std::string& name = dicom.compressionName;
    if (dicom::EqualsNoCase(name, "JPEG-LS Lossless") || dicom::EqualsNoCase(name, "JPEG-LS Lossy"))
        return name + " frames are not decoded";
    const int bits = dicom.bitsAllocated;
    const int samples = dicom.GetSamplesPerPixel();
    const MCPhotometric model = GetSampleLayout().photometric;
    const bool monochrome = model == MCPhotometric::Monochrome1 || model == MCPhotometric::Monochrome2;
    // Named as the file gives it (an unsigned 16-bit value): 65535, not the -1 it is held as.
    if (bits != 1 && bits != 8 && bits != 12 && bits != 16)
        return "samples of " + std::to_string(static_cast<std::uint16_t>(bits)) + " bits are not decoded";
    if (bits == 1 && (!monochrome || samples > 1))
        return "1-bit samples other than grey are not decoded";
    // The frames of 1-bit data follow one another bit by bit; one that does not start on a byte
    // has no place of its own in the frame blocks.
    if (bits == 1 && dicom.GetFrameCount() > 1 &&
        static_cast<std::int64_t>(dicom.rows) * static_cast<std::int64_t>(dicom.columns) % 8 != 0)
        return "1-bit frames that do not start on a byte are not decoded";
    if (bits == 12 && samples > 1)
        return "12-bit colour samples are not decoded";
    const bool wavelet = dicom::EqualsNoCase(name, "JPEG2000 Lossless") || dicom::EqualsNoCase(name, "JPEG2000 Lossy");
    if (wavelet && samples > 1 && bits != 8)
        return "JPEG 2000 colour of more than 8 bits is not decoded";
    // The codecs hand colour over as R, G, B whatever the label; native and RLE samples must be
    // in a model the conversion knows.
    const bool codec = wavelet || dicom::EqualsNoCase(name, "JPEG") || dicom::EqualsNoCase(name, "JPEG Lossless");
    if (model == MCPhotometric::Other && !codec) {
        const dicom::MCDicomTag* tag = dicom.FindTag(0x0028, 0x0004);
        std::string label = tag ? tag->GetValueString() : std::string();
        while (!label.empty() && (label.back() == ' ' || label.back() == '\0'))
            label.pop_back();
        return "the photometric interpretation " + (label.empty() ? std::string("(none)") : label) + " is not decoded";
    }
    // An unknown syntax is read as native data unless its Pixel Data is encapsulated.
    const dicom::MCFrameDataTag* pixels = FindPixelData();
    if (dicom::EqualsNoCase(name, "UNKNOWN") && pixels &&
        (pixels->IsUndefinedLength() || pixels->GetChildCount() > 0)) {
        const dicom::MCDicomTag* syntax = dicom.FindTag(0x0002, 0x0010);
        std::string uid = syntax ? syntax->GetValueString() : std::string();
        while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0'))
            uid.pop_back();
        return "transfer syntax " + (uid.empty() ? std::string("(none)") : uid) + " is not decoded";
    }
    return {};
}

std::string MCDicomFile::DescribeFrameProblem(std::uint32_t index) const
{
    std::string why = GetFrameDamage(index);
    if (why.empty())
        why = GetUndecodedReason();
    return why.empty() ? dicom::DescribePixelForm(dicom) : why;
}

bool MCDicomFile::DecodeFrame(std::uint32_t index)
{
    frameCount = GetFrameCount();
    if (frames.empty() || frameCount <= 0 || index >= static_cast<std::uint32_t>(frameCount) || index >= frames.size())
        return false;
    if (!GetUndecodedReason().empty())
        return false;
    const std::string& name = dicom.compressionName;
    if (dicom::EqualsNoCase(name, "NONE") || dicom::EqualsNoCase(name, "UNKNOWN")) {
        // Without kept pixel data the frame is read from the file again, by itself: the file's
        // other frames are not read for it.
        const bool reread = onDemand && !keepPixelData;
        if (reread && !FindPixelData() && nativeValue_.known) {
            std::vector<std::uint8_t> bytes;
            if (ReadNativeFrame(index, bytes) && BuildFrame(index, bytes, GetSampleLayout().codecOutput))
                return true;
            return RefuseFrame(index, "its pixel data cannot be read");
        }
        if (reread && !FindPixelData()) {
            MCDicomFile again;
            if (again.OpenDirect(fullPath, false))
                if (const dicom::MCFrameDataTag* pixels = again.FindPixelData())
                    dicom.SetTag(pixels);
        }
        const bool decoded = DecodeNative(index);
        // Whoever shows or writes the frame says why it has no pixels.
        if (!decoded) {
            const dicom::MCFrameDataTag* pixels = FindPixelData();
            if (!pixels)
                RefuseFrame(index, "the file holds no Pixel Data");
            else if (index >= pixels->GetFrameCount())
                RefuseFrame(index, "its Pixel Data holds " + std::to_string(pixels->GetFrameCount()) + " frames");
            else
                RefuseFrame(index, "its pixel data cannot be read");
        }
        if (reread)
            dicom.RemoveTag(0x7FE0, 0x0010);
        return decoded;
    }
    std::vector<std::uint8_t> raw;
    bool decoded = false;
    if (dicom::EqualsNoCase(name, "RLE"))
        decoded = ReadRleFrame(index, raw) && BuildFrame(index, raw, false);
    else if (dicom::EqualsNoCase(name, "JPEG") || dicom::EqualsNoCase(name, "JPEG Lossless"))
        decoded = DecodeJpegFrame(index, raw) && BuildFrame(index, raw, true);
    else if (dicom::EqualsNoCase(name, "JPEG2000 Lossless") || dicom::EqualsNoCase(name, "JPEG2000 Lossy"))
        decoded = DecodeJpeg2000Frame(index, raw) && BuildFrame(index, raw, true);
    else
        return false;
    if (!decoded)
        RefuseFrame(index, "its " + name + " data is missing or cannot be read");
    return decoded;
}

std::string MCDicomFile::GetFrameDamage(std::uint32_t index) const
{
    std::lock_guard<std::mutex> lock(damageMutex);
    const auto found = frameDamage.find(index);
    return found == frameDamage.end() ? std::string() : found->second;
}

bool MCDicomFile::HasDamagedFrames() const
{
    std::lock_guard<std::mutex> lock(damageMutex);
    return !frameDamage.empty();
}

void MCDicomFile::NoteFrameDamage(std::uint32_t index, const std::string& reason)
{
    std::lock_guard<std::mutex> lock(damageMutex);
    frameDamage[index] = reason.empty() ? std::string("the frame cannot be decoded") : reason;
}

bool MCDicomFile::DecodeAllFrames()
{
    DeleteFrames();
    {
        std::lock_guard<std::mutex> lock(damageMutex);
        frameDamage.clear();
    }
    frameCount = GetFrameCount();
    if (!AllocateSlots())
        return true;
    const std::string& name = dicom.compressionName;
    bool ready = dicom::EqualsNoCase(name, "NONE") || dicom::EqualsNoCase(name, "UNKNOWN");
    if (!GetUndecodedReason().empty())
        ready = false;
    else if (dicom::EqualsNoCase(name, "RLE"))
        ready = DecodeRleFramesAtOpen();
    else if (dicom::EqualsNoCase(name, "JPEG") || dicom::EqualsNoCase(name, "JPEG Lossless"))
        ready = DecodeJpegFrameAtOpen();
    else if (dicom::EqualsNoCase(name, "JPEG2000 Lossless") || dicom::EqualsNoCase(name, "JPEG2000 Lossy"))
        ready = DecodeJpeg2000FrameAtOpen();
    // Native frames whose bytes went back as their bitmaps were made: the Pixel Data no longer
    // holds them.
    bool nativeDropped = false;
    // A read of the first frame alone (a preview) decodes that frame and has no others to check.
    const std::int32_t count = dicom.framesOnDemand ? std::min(frameCount, 1) : frameCount;
    if (ready) {
        // A frame's bytes go once its bitmap is made, when the bitmaps are to be the only copy:
        // the file's pixels are held once, not as read and as decoded side by side (a
        // compressed file keeps its fragments for decoding the frame again).
        const bool compressed = !dicom::EqualsNoCase(name, "NONE") && !dicom::EqualsNoCase(name, "UNKNOWN");
        dicom::MCFrameDataTag* pixels = decodeAtOpen ? FindPixelData() : nullptr;
        for (std::int32_t i = 0; i < count; ++i) {
            // A long decode of many frames is stopped with the read it belongs to.
            if (!dicom::ReadGoesOn(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(count)))
                return false;
            DecodeNative(static_cast<std::uint32_t>(i));
            const MCBitmap* built = frames[static_cast<std::size_t>(i)];
            if (pixels && built && built->GetBlock() && static_cast<std::uint32_t>(i) < pixels->GetFrameCount()) {
                pixels->SetFrame(static_cast<std::uint32_t>(i), {});
                nativeDropped = nativeDropped || !compressed;
            }
        }
        // Frames of a Pixel Aspect Ratio other than 1 stay as stored: the views draw them to their
        // shape, and every edit works on the stored grid (a flip or a turn then stays exact).
    }
    if (!decodeAtOpen)
        return true;
    if (frameCount == 0) {
        dicom.RemoveTag(0x7FE0, 0x0010);
        return true;
    }
    // The bitmaps become the only copy once every frame decoded soundly: a damaged frame keeps
    // the Pixel Data, so that a save writes its stream as it came rather than what was made of it.
    const bool damaged = HasDamagedFrames();
    for (std::int32_t i = 0; i < count; ++i) {
        MCBitmap* frame = GetFrame(static_cast<std::uint32_t>(i));
        if (!frame || !frame->GetBlock() || damaged) {
            SwitchToFramesOnDemand();
            decodeAtOpen = false;
            // The frames given back come from the file again, now that no bitmap holds them.
            if (nativeDropped) {
                dicom.RemoveTag(0x7FE0, 0x0010);
                ReloadPixelData();
            }
            return true;
        }
    }
    dicom.RemoveTag(0x7FE0, 0x0010);
    return true;
}

void MCDicomFile::SwitchToFramesOnDemand()
{
    decodeAtOpen = false;
    keepPixelData = true;
    onDemand = true;
    for (std::int32_t i = 0; i < dicom.GetFrameCount(); ++i)
        ReleaseFrame(static_cast<std::uint32_t>(i));
}

const MCUSRegion* MCDicomFile::GetUSRegion(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= usRegions.size())
        return nullptr;
    return usRegions[static_cast<std::size_t>(index)].get();
}

bool MCDicomFile::IsUltrasound() const { return dicom.IsModalityUS(); }

void MCDicomFile::SetRgbHeader()
{
    auto setUS = [&](std::uint16_t element, std::uint16_t v) {
        dicom::MCDicomTag el(0x0028, element);
        el.SetUInt16Value(&v);
        dicom.SetTag(&el);
    };
    setUS(0x0002, 3);
    dicom::MCDicomTag photometric(0x0028, 0x0004);
    photometric.ConstructWithValue(0x0028, 0x0004, 4, "RGB ");
    dicom.SetTag(&photometric);
    setUS(0x0100, 8);
    setUS(0x0101, 8);
    setUS(0x0102, 7);
    for (std::uint16_t e : {0x1101, 0x1102, 0x1103, 0x1199, 0x1201, 0x1202, 0x1203})
        dicom.RemoveTag(0x0028, e);
    // Three samples need their arrangement said; the frames are kept pixel by pixel.
    if (!dicom.FindTag(0x0028, 0x0006))
        dicom.SetPlanarConfiguration(0);
}

bool MCDicomFile::ReadRleFrame(std::uint32_t index, std::vector<std::uint8_t>& out)
{
    const std::uint64_t length = RleFrameLength();
    if (length == 0 || !FrameFragment(index))
        return false;
    try {
        out.assign(static_cast<std::size_t>(length), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return ReadRleFrameTo(index, out.data(), out.size());
}

bool MCDicomFile::ReadRleFrameTo(std::uint32_t index, std::uint8_t* out, std::size_t size)
{
    const dicom::MCDicomTag* item = FrameFragment(index);
    if (!item || !out || size != RleFrameLength())
        return false;
    const int samples = std::max<int>(dicom.samplesPerPixel, 1);
    const int bytes = std::max<int>(dicom.bitsAllocated / 8, 1);
    // A damaged stream keeps what it decoded, the rest black, and the frame is noted as damaged;
    // a header that does not fit its fragment decodes nothing and leaves no frame.
    return WithFragmentBytes(item, [&](const std::uint8_t* data, std::size_t length) {
        std::string error;
        if (rle::RleDecodeFrame(data, length, samples, bytes, dicom.planarConfiguration == 1, out, size, &error))
            return true;
        NoteFrameDamage(index, error);
        return rle::RleSegmentCount(data, length) > 0;
    });
}

const dicom::MCDicomTag* MCDicomFile::FrameFragment(std::uint32_t index) const
{
    const dicom::MCFrameDataTag* pixels = FindPixelData();
    if (!pixels || index >= static_cast<std::uint32_t>(INT_MAX - 1) ||
        static_cast<int>(index) + 1 >= pixels->GetChildCount())
        return nullptr;
    // Frames of one fragment each with fragments missing: which one is gone cannot be told, and
    // a frame shown from its neighbour's fragment would be another picture under its number.
    if (dicom.frameCount > 1 && pixels->GetChildCount() - 1 < dicom.frameCount)
        return nullptr;
    const dicom::MCDicomTag* item = pixels->GetChild(static_cast<int>(index) + 1);
    return item && (!item->value.empty() || dicom.IsDeferredFragment(item)) ? item : nullptr;
}

// Bytes of one RLE frame, 0 when out of range.
std::uint64_t MCDicomFile::RleFrameLength() const
{
    if (dicom.rows <= 0 || dicom.columns <= 0)
        return 0;
    const int samples = std::max<int>(dicom.samplesPerPixel, 1);
    const int bytes = std::max<int>(dicom.bitsAllocated / 8, 1);
    const std::uint64_t length =
        static_cast<std::uint64_t>(dicom.rows) * static_cast<std::uint64_t>(dicom.columns) * samples * bytes;
    return length > kMaxFrameBytes ? 0 : length;
}

bool MCDicomFile::DecodeRleFramesAtOpen()
{
    dicom::MCFrameDataTag* pixels = FindPixelData();
    if (!pixels)
        return false;
    pixels->RemoveAllFrames();
    const std::int32_t count = dicom.framesOnDemand ? std::min(dicom.frameCount, 1) : dicom.frameCount;
    // Frames without a fragment end the list; the others are decoded side by side.
    const std::int32_t present = std::max(0, std::min(count, pixels->GetChildCount() - 1));
    if (present > 0 && present == count &&
        DecodeIntoBitmapsAtOpen(&MCDicomFile::ReadRleFrameTo, static_cast<std::size_t>(present),
                                static_cast<std::size_t>(RleFrameLength())))
        return true;
    std::vector<std::vector<std::uint8_t>> raws(static_cast<std::size_t>(present));
    threads::ParallelFor(raws.size(), [&](std::size_t i) {
        // A fragment that cannot be read keeps its frame's place, empty.
        if (!ReadRleFrame(static_cast<std::uint32_t>(i), raws[i]))
            std::vector<std::uint8_t>().swap(raws[i]);
    });
    for (std::vector<std::uint8_t>& raw : raws)
        pixels->AddFrame(std::move(raw));
    return present == count;
}

}  // namespace tavren::imaging
