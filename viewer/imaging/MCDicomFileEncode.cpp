// Edited frames back into Pixel Data, in the data set's own transfer syntax and photometric
// model. Only frames that were edited are coded again: every other frame keeps the bytes it was
// read with, so a lossy stream is not degraded by a save that did not touch it.
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/DataSetValues.h"
#include "platform/dicomcore/Uid.h"

#include "platform/rle/RleCodec.h"
#include "viewer/imaging/codecs/Jpeg2000Codec.h"
#include "viewer/imaging/codecs/JpegCodec.h"
#include "viewer/imaging/codecs/JpegLsCodec.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace tavren::imaging {

namespace {

// The pixel rows of a bitmap without any row padding, `bytesPerPixel` bytes a pixel.
std::vector<std::uint8_t> RowBytes(const MCBitmap& bitmap, int bytesPerPixel)
{
    std::vector<std::uint8_t> out;
    const std::size_t row = static_cast<std::size_t>(bitmap.GetWidth()) * static_cast<std::size_t>(bytesPerPixel);
    const std::size_t stride = static_cast<std::size_t>(bitmap.GetRowBytes());
    if (!bitmap.GetBits() || stride < row)
        return out;
    out.reserve(row * static_cast<std::size_t>(bitmap.GetHeight()));
    for (std::int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const std::uint8_t* p = bitmap.GetBits() + static_cast<std::size_t>(y) * stride;
        out.insert(out.end(), p, p + row);
    }
    return out;
}

// The bytes a pixel-data layout conversion left in the block.
std::vector<std::uint8_t> LayoutBytes(const MCBitmap& bitmap)
{
    const std::int32_t size = bitmap.GetHeader().pixelDataSize;
    if (!bitmap.GetBits() || size <= 0)
        return {};
    return std::vector<std::uint8_t>(bitmap.GetBits(), bitmap.GetBits() + size);
}

// Every pair of 16-bit samples a, b as three bytes: a low, a high nibble | b low nibble << 4, b >> 4.
std::vector<std::uint8_t> Pack12(const std::vector<std::uint8_t>& words)
{
    std::vector<std::uint8_t> out;
    const std::size_t n = words.size() / 2;
    out.reserve((n * 3 + 1) / 2);
    for (std::size_t i = 0; i < n; i += 2) {
        const unsigned a = words[2 * i] | (words[2 * i + 1] << 8);
        // An odd last sample is paired with 0.
        const unsigned b = i + 1 < n ? (words[2 * i + 2] | (words[2 * i + 3] << 8)) : 0;
        out.push_back(static_cast<std::uint8_t>(a & 0xFF));
        out.push_back(static_cast<std::uint8_t>(((a >> 8) & 0x0F) | ((b << 4) & 0xF0)));
        if (i + 1 < n)
            out.push_back(static_cast<std::uint8_t>(b >> 4));
    }
    return out;
}

// 1-bit grey pixels packed eight to a byte, the first in the lowest bit: any value but 0 is set.
std::vector<std::uint8_t> PackPixelBits(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> out((bytes.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i])
            out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (1u << (i % 8)));
    return out;
}

// A grey frame as the codecs take it: bytes when the data set allocates 8 bits, little-endian
// words otherwise.
std::vector<std::uint8_t> GreySamples(MCBitmap& bitmap, int bitsAllocated, int& bytes)
{
    if (bitsAllocated == 8) {
        bitmap.ConvertTo8Bit();
        bitmap.ConvertToGray();
        bytes = 1;
        return RowBytes(bitmap, 1);
    }
    bitmap.ConvertTo16Bit();
    bytes = 2;
    return RowBytes(bitmap, 2);
}

// Indices of a palette bitmap as stored: one byte or one little-endian word a pixel.
std::vector<std::uint8_t> IndexSamples(MCBitmap& bitmap, int bitsAllocated)
{
    bitmap.ConvertToIndexed();
    const int depth = bitmap.GetHeader().bitsPerPixel;
    if (depth != 8 && depth != 16)
        return {};
    std::vector<std::uint8_t> bytes = RowBytes(bitmap, depth / 8);
    if (depth == 8 && bitsAllocated == 16) {
        std::vector<std::uint8_t> words(bytes.size() * 2, 0);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            words[2 * i] = bytes[i];
        return words;
    }
    if (depth == 16 && bitsAllocated == 8)
        return {};  // a table of more than 256 entries does not fit byte indices
    return bytes;
}

// The text of Photometric Interpretation without its padding.
std::string PhotometricText(const MCDicom& ds)
{
    const dicom::MCDicomTag* tag = ds.FindTag(0x0028, 0x0004);
    std::string text = tag ? const_cast<dicom::MCDicomTag*>(tag)->GetValueString() : std::string();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// The image attributes a frame is coded under.
struct OutputModel {
    std::string photometric;
    int samples = 1;
    int planar = 0;
    int bitsAllocated = 0;
    int bitsStored = 0;
    int highBit = 0;
    bool operator==(const OutputModel&) const = default;
};

OutputModel CurrentModel(const MCDicom& ds)
{
    OutputModel m;
    m.photometric = PhotometricText(ds);
    m.samples = ds.GetSamplesPerPixel();
    m.planar = m.samples > 1 ? ds.planarConfiguration : 0;
    m.bitsAllocated = ds.bitsAllocated;
    m.bitsStored = ds.bitsStored;
    m.highBit = ds.highBit;
    return m;
}

void EightBitColour(OutputModel& m, const char* photometric, int planar)
{
    m.photometric = photometric;
    m.samples = 3;
    m.planar = planar;
    m.bitsAllocated = 8;
    m.bitsStored = 8;
    m.highBit = 7;
}

// What the transfer syntax writes: frames come back as bitmaps of at most 8 bits a colour
// sample, so colour is always written as 8-bit samples in a model each syntax carries.
OutputModel TargetModel(const MCDicom& ds, bool forSave)
{
    OutputModel m = CurrentModel(ds);
    const bool palette = ds.IsPaletteColor();
    if (ds.IsUncompressed()) {
        // Saving writes native colour as RGB (three samples) or ARGB (four, CMYK included);
        // a frame coded on its own keeps the data set's model, which the other frames share.
        if (!forSave)
            return m;
        if (m.samples <= 2)
            m.photometric = palette ? "PALETTE COLOR" : ds.IsMonochrome1() ? "MONOCHROME1" : "MONOCHROME2";
        else if (m.samples == 3)
            EightBitColour(m, "RGB", m.planar);
        else if (m.samples == 4) {
            EightBitColour(m, "ARGB", m.planar);
            m.samples = 4;
        }
        return m;
    }
    if (ds.IsRLE()) {
        // RLE keeps each sample in its own segments: colour is labelled plane by plane.
        if (m.samples > 2)
            EightBitColour(m, ds.IsRGB() ? "RGB" : "YBR_FULL", 1);
        return m;
    }
    if (ds.IsJPEGLossy() || ds.IsJPEGLossless()) {
        const bool lossless = ds.IsJPEGLossless();
        if (palette && m.samples <= 1)
            m.samples = 3;
        if (m.samples > 2) {
            EightBitColour(m, lossless ? "RGB" : "YBR_FULL_422", 0);
        } else if (m.bitsAllocated > 8) {
            // The 12-bit build codes data of up to 12 bits (lossy or lossless), the 16-bit build
            // anything wider, losslessly; 10-bit data saved losslessly goes through the 16-bit build.
            const int depth = m.bitsStored > 12 || (lossless && m.bitsStored == 10) ? 16 : 12;
            m.bitsStored = depth;
            m.highBit = depth - 1;
        }
        return m;
    }
    if (ds.IsJPEG2000Lossy() || ds.IsJPEG2000Lossless()) {
        if (palette && m.samples <= 1)
            m.samples = 3;
        if (m.samples > 2) {
            // The codestream carries the reversible colour transform, lossy or not.
            EightBitColour(m, "YBR_RCT", 0);
        } else if (m.bitsAllocated == 12 || m.bitsStored == 10) {
            m.bitsStored = 16;
            m.highBit = 15;
        }
        return m;
    }
    if (ds.IsJPEGLSLossy() || ds.IsJPEGLSLossless()) {
        if (m.samples > 2)
            EightBitColour(m, "RGB", 0);
        return m;
    }
    return m;
}

// The cached image attributes read again; a reread drops the cached palette LUTs, so a palette
// image loads them again (later frames are coloured from them).
void RefreshAttributes(MCDicom& ds)
{
    ds.UpdateImageAttributes();
    if (ds.IsPaletteColor())
        ds.LoadPaletteLUTs();
}

void ApplyModel(MCDicom& ds, const OutputModel& from, const OutputModel& to)
{
    if (to.photometric != from.photometric)
        SetTextValue(ds, 0x0028, 0x0004, to.photometric.c_str());
    if (to.samples != from.samples)
        SetUSValue(ds, 0x0028, 0x0002, static_cast<std::uint16_t>(to.samples));
    if (to.samples > 1 && (to.planar != from.planar || !ds.FindTag(0x0028, 0x0006)))
        ds.SetPlanarConfiguration(static_cast<std::uint16_t>(to.planar));
    if (to.bitsAllocated != from.bitsAllocated)
        SetUSValue(ds, 0x0028, 0x0100, static_cast<std::uint16_t>(to.bitsAllocated));
    if (to.bitsStored != from.bitsStored)
        SetUSValue(ds, 0x0028, 0x0101, static_cast<std::uint16_t>(to.bitsStored));
    if (to.highBit != from.highBit)
        SetUSValue(ds, 0x0028, 0x0102, static_cast<std::uint16_t>(to.highBit));
    RefreshAttributes(ds);
}

// A palette LUT descriptor: entries, first mapped value, bits per entry.
void SetDescriptor(MCDicom& ds, std::uint16_t element, const std::uint16_t words[3])
{
    std::uint8_t bytes[6];
    for (int i = 0; i < 3; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    dicom::MCDicomTag tag(0x0028, element);
    tag.SetOwnVR("US");
    tag.SetValueBytes(bytes, 6);
    ds.SetTag(&tag);
}

// Native frame bytes of a colour model, or empty for a model that has no layout here.
std::vector<std::uint8_t> ColourLayout(const MCDicom& ds, MCBitmap& bitmap, std::uint64_t pixels)
{
    const bool planar = ds.planarConfiguration == 1;
    const bool ybr422 = ds.IsYBRFull422() || ds.IsYBRPartial422();
    if (ds.IsARGB() || ds.IsRGBA()) {
        bitmap.ConvertTo32Bit();
        if (ds.IsARGB())
            bitmap.ConvertToArgbPixelData(planar);
        else
            bitmap.ConvertToFourChannelPixelData(planar);
        return LayoutBytes(bitmap);
    }
    bitmap.ConvertTo24Bit();
    if (ds.IsRGB())
        bitmap.ConvertToRgbPixelData(planar);
    else if (ds.IsCMYK())
        bitmap.ConvertToCmykPixelData(planar);
    else if (ds.IsYBRFull() || ds.IsYBRICT())
        bitmap.ConvertToYbrFullPixelData(planar);
    else if (ds.IsYBRFull422())
        bitmap.ConvertToYbrFull422PixelData(false);
    else if (ds.IsYBRPartial422())
        bitmap.ConvertToYbrPartial422PixelData(false);
    else
        return {};
    std::vector<std::uint8_t> bytes = LayoutBytes(bitmap);
    // A 4:2:2 frame is two bytes a pixel in the file; the layout may round its chroma count up.
    if (ybr422)
        bytes.resize(static_cast<std::size_t>(2 * pixels), 0);
    return bytes;
}

// Frame N's fragment item, created with any missing items before it.
dicom::MCDicomTag* FragmentItem(dicom::MCFrameDataTag* pixels, std::uint32_t index)
{
    if (pixels->GetChildCount() == 0) {
        auto table = std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000);
        pixels->AddItem(std::move(table));
    }
    while (static_cast<std::uint32_t>(pixels->GetChildCount()) < index + 2)
        pixels->AddItem(std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000));
    return pixels->GetChild(static_cast<int>(index) + 1);
}

// Little-endian words as the codecs take them, in host order.
void ToHostWords(std::vector<std::uint8_t>& samples)
{
    std::vector<std::uint16_t> words(samples.size() / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(samples[2 * i] | (samples[2 * i + 1] << 8));
    std::memcpy(samples.data(), words.data(), words.size() * 2);
}

void SetFragment(dicom::MCDicomTag* item, std::vector<std::uint8_t> bytes)
{
    if (bytes.size() % 2)
        bytes.push_back(0);
    item->SetValueBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace

void MCDicomFile::SetImageSize(std::int32_t width, std::int32_t height)
{
    SetUSValue(dicom, 0x0028, 0x0011, static_cast<std::uint16_t>(width));
    SetUSValue(dicom, 0x0028, 0x0010, static_cast<std::uint16_t>(height));
    RefreshAttributes(dicom);
}

void MCDicomFile::StoreFrame(std::uint32_t index, MCBitmap* bitmap)
{
    if (!bitmap || static_cast<std::int64_t>(index) >= GetFrameCount())
        return;
    if (editedFrames.size() <= index)
        editedFrames.resize(index + 1, false);
    editedFrames[index] = true;
    pixelsChanged = true;
    if (onDemand) {
        // The edit lives in the Pixel Data from now on, so it must not be dropped after a decode.
        if (!FindPixelData())
            ReloadPixelData();
        keepPixelData = true;
        if (dicom.IsJPEGLossy()) {
            if (LeaveLossySyntax(index, bitmap))
                editedFrames[index] = false;
            return;
        }
        bool switched = false;
        if (!ConformOutputModel(false, switched))
            return;
        // The other frames were read back under the attributes they were stored with and go
        // into the new model too.
        if (switched && !EncodeFrames(true))
            return;
        // Once coded the frame is in the Pixel Data: a save need not code it again.
        if (EncodeFrameIntoPixelData(index, *bitmap))
            editedFrames[index] = false;
        return;
    }
    if (frames.size() <= index)
        frames.resize(index + 1, nullptr);
    if (frames[index] != bitmap) {
        if (ownsFrames)
            delete frames[index];
        frames[index] = bitmap;
    }
}

void MCDicomFile::KeepFrameOfLeavingOwner(std::uint32_t index)
{
    if (ownsFrames || index >= frames.size() || !frames[index])
        return;
    const bool edited = index < editedFrames.size() && editedFrames[index];
    MCBitmap* borrowed = frames[index];
    frames[index] = nullptr;
    if (!edited)
        return;
    try {
        keptFrames.push_back(std::make_unique<MCBitmap>(*borrowed));
        frames[index] = keptFrames.back().get();
    } catch (const std::bad_alloc&) {
        // No copy: the frame is decoded from the file again; the pointer must not dangle.
    }
}

bool MCDicomFile::ReloadPixelData()
{
    if (fullPath.empty())
        return false;
    MCDicomFile again;
    if (!again.OpenDirect(fullPath, false) || !again.FindPixelData())
        return false;
    // Taken over as read: a second copy would hold the file's pixels twice for a moment.
    return dicom.AttachTag(again.dicom.DetachTag(0x7FE0, 0x0010));
}

bool MCDicomFile::ConformOutputModel(bool forSave, bool& switched)
{
    switched = false;
    const OutputModel current = CurrentModel(dicom);
    const OutputModel target = TargetModel(dicom, forSave);
    if (target == current)
        return true;
    // Every frame is read while the attributes still describe the bytes it is stored in.
    const std::int32_t count = GetFrameCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        const bool edited = index < editedFrames.size() && editedFrames[index];
        const bool held = index < frames.size() && frames[index];
        if (!(edited && held) && !GetFrame(index))
            return false;
    }
    ApplyModel(dicom, current, target);
    switched = true;
    return true;
}

bool MCDicomFile::EncodeFrames(bool all)
{
    const std::int32_t count = GetFrameCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        const bool edited = index < editedFrames.size() && editedFrames[index];
        if (!all && !edited)
            continue;
        MCBitmap* source = index < frames.size() ? frames[index] : nullptr;
        if (!source)
            source = GetFrame(index);
        if (!source)
            return false;
        MCBitmap copy(*source);
        // From here on the Pixel Data in memory is the only one with the edits (and the
        // attributes may no longer describe the file's own), so it is not read back again.
        keepPixelData = true;
        if (!EncodeFrameIntoPixelData(index, copy))
            return false;
        if (index < editedFrames.size())
            editedFrames[index] = false;
    }
    return true;
}

bool MCDicomFile::RebuildPixelData()
{
    bool anyEdited = false;
    for (bool edited : editedFrames)
        anyEdited = anyEdited || edited;
    // Unedited frames come back from the file as they were read.
    bool all = false;
    if (!FindPixelData())
        all = !ReloadPixelData();
    if (!anyEdited && !all)
        return true;
    if (dicom.IsJPEGLossy())
        return LeaveLossySyntax();
    // When the syntax writes other attributes than the frames were stored with, no frame may be
    // left in the old form.
    bool switched = false;
    if (!ConformOutputModel(true, switched))
        return false;
    all = all || switched;
    if (all) {
        auto fresh = std::make_unique<dicom::MCFrameDataTag>(0x7FE0, 0x0010);
        fresh->SetOwnVR(dicom.bitsAllocated > 8 ? "OW" : "OB");
        if (!dicom.IsUncompressed()) {
            fresh->SetOwnVR("OB");
            fresh->longLength = dicom::kUndefinedLength;
            const std::uint8_t zero[4] = {0, 0, 0, 0};
            auto table = std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000);
            table->SetValueBytes(zero, 4);
            fresh->AddItem(std::move(table));
        }
        dicom.AttachTag(std::move(fresh));
    }
    return EncodeFrames(all);
}

bool MCDicomFile::LeaveLossySyntax(std::int64_t index, MCBitmap* edited)
{
    if (!dicom.IsJPEGLossy())
        return true;
    // Every frame is read while the attributes and the syntax still describe its bytes.
    const std::int32_t count = GetFrameCount();
    std::vector<MCBitmap> decoded;
    try {
        decoded.reserve(static_cast<std::size_t>(std::max(count, 0)));
        for (std::int32_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::uint32_t>(i);
            MCBitmap* source = i == index && edited ? edited : at < frames.size() && frames[at] ? frames[at] : GetFrame(at);
            if (!source)
                return false;
            decoded.emplace_back(*source);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    SetTextValue(dicom, 0x0002, 0x0010, "1.2.840.10008.1.2.1");
    dicom.ApplyTransferSyntax();
    ApplyModel(dicom, CurrentModel(dicom), TargetModel(dicom, true));
    auto fresh = std::make_unique<dicom::MCFrameDataTag>(0x7FE0, 0x0010);
    fresh->SetOwnVR(dicom.bitsAllocated > 8 ? "OW" : "OB");
    dicom.AttachTag(std::move(fresh));
    keepPixelData = true;
    // The pixels went through a lossy compression once; the ratio and method of that one stay.
    MarkLossy();
    for (std::int32_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::uint32_t>(i);
        if (!EncodeFrameIntoPixelData(at, decoded[static_cast<std::size_t>(i)]))
            return false;
        if (at < editedFrames.size())
            editedFrames[at] = false;
    }
    return true;
}

bool MCDicomFile::EncodeFrameIntoPixelData(std::uint32_t index, MCBitmap& bitmap)
{
    dicom::MCFrameDataTag* pixels = FindPixelData();
    if (!pixels || static_cast<std::int64_t>(index) >= GetFrameCount() || !bitmap.GetBlock() || dicom.rows <= 0 ||
        dicom.columns <= 0 || index >= static_cast<std::uint32_t>(INT_MAX - 2))
        return false;
    if (!dicom.IsUncompressed())
        pixels->longLength = dicom::kUndefinedLength;
    const int method = dicom.IsPaletteColor() ? 0 : 1;
    if (bitmap.GetWidth() != dicom.columns || bitmap.GetHeight() != dicom.rows)
        if (!bitmap.Resize(dicom.columns, dicom.rows, method))
            return false;
    try {
        if (dicom.IsRLE())
            return EncodeRleFrame(bitmap, pixels, index);
        if (dicom.IsJPEGLossy() || dicom.IsJPEGLossless())
            return EncodeJpegFrame(bitmap, pixels, index, dicom.IsJPEGLossy() ? dicom.encodingQuality : 0);
        // A changed frame is never coded with a further loss: the lossy JPEG 2000 and
        // near-lossless JPEG-LS syntaxes carry a reversible stream too, so it is coded so.
        if (dicom.IsJPEG2000Lossy() || dicom.IsJPEG2000Lossless())
            return EncodeJpeg2000Frame(bitmap, pixels, index);
        if (dicom.IsJPEGLSLossy() || dicom.IsJPEGLSLossless())
            return EncodeJpegLsFrame(bitmap, pixels, index, 0);
        if (!dicom.IsUncompressed())
            return false;  // unknown syntaxes are not written
        return EncodeNativeFrame(bitmap, pixels, index);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool MCDicomFile::EncodeNativeFrame(MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index)
{
    const std::uint64_t count = static_cast<std::uint64_t>(dicom.rows) * static_cast<std::uint64_t>(dicom.columns);
    std::uint64_t expected = count * static_cast<std::uint64_t>(dicom.GetSamplesPerPixel()) *
                             static_cast<std::uint64_t>(dicom.bitsAllocated) / 8;
    std::vector<std::uint8_t> bytes;
    if (dicom.IsMonochrome()) {
        int width = 1;
        const bool bits = dicom.bitsAllocated == 1;
        bytes = GreySamples(bitmap, bits ? 8 : dicom.bitsAllocated, width);
        if (bits) {
            bytes = PackPixelBits(bytes);
            expected = (count + 7) / 8;
        } else if (dicom.bitsAllocated == 12)
            bytes = Pack12(bytes);
        else if (dicom.bitsAllocated != 8 && dicom.bitsAllocated != 16)
            return false;
        // Two 12-bit samples fill three bytes; an odd last sample takes two.
        if (dicom.bitsAllocated == 12)
            expected = (count * 3 + 1) / 2;
    } else if (dicom.IsPaletteColor()) {
        bytes = IndexSamples(bitmap, dicom.bitsAllocated);
        WritePaletteLUTs(bitmap);
    } else {
        if (dicom.bitsAllocated != 8)
            return false;
        bytes = ColourLayout(dicom, bitmap, count);
        if (dicom.IsYBRFull422() || dicom.IsYBRPartial422())
            expected = 2 * count;
    }
    if (bytes.size() != expected)
        return false;
    pixels->SetFrame(index, std::move(bytes));
    return true;
}

bool MCDicomFile::CodecSamples(MCBitmap& bitmap, bool ybrFull, std::vector<std::uint8_t>& samples,
                               int& samplesPerPixel, int& bytesPerSample)
{
    samples.clear();
    samplesPerPixel = 1;
    bytesPerSample = 1;
    if (dicom.IsMonochrome()) {
        samples = GreySamples(bitmap, dicom.bitsAllocated, bytesPerSample);
    } else if (dicom.IsPaletteColor()) {
        samples = IndexSamples(bitmap, dicom.bitsAllocated);
        bytesPerSample = dicom.bitsAllocated == 16 ? 2 : 1;
        WritePaletteLUTs(bitmap);
    } else if (dicom.GetSamplesPerPixel() == 3 && dicom.bitsAllocated == 8) {
        bitmap.ConvertTo24Bit();
        if (ybrFull && dicom.IsYBRFull()) {
            bitmap.ConvertToYbrFullPixelData(false);
            samples = LayoutBytes(bitmap);
        } else {
            samples = RowBytes(bitmap, 3);
        }
        samplesPerPixel = 3;
    }
    return !samples.empty();
}

bool MCDicomFile::EncodeRleFrame(MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index)
{
    // One segment per byte of each sample: R, G, B or Y, Cb, Cr.
    std::vector<std::uint8_t> samples;
    int samplesPerPixel = 1, bytesPerSample = 1;
    if (!CodecSamples(bitmap, true, samples, samplesPerPixel, bytesPerSample))
        return false;
    dicom::MCDicomTag* item = FragmentItem(pixels, index);
    SetFragment(item, rle::RleEncodeFrame(samples.data(), dicom.columns, dicom.rows, samplesPerPixel, bytesPerSample, false));
    return true;
}

bool MCDicomFile::EncodeJpegFrame(MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index, int quality)
{
    std::vector<std::uint8_t> samples;
    int samplesPerPixel = 1, bytes = 1;
    if (dicom.IsPaletteColor() || !CodecSamples(bitmap, false, samples, samplesPerPixel, bytes))
        return false;
    int depth = samplesPerPixel == 3 ? 24 : 8;
    if (bytes == 2) {
        // The 16-bit build is lossless only. A JPEG stream has no sign: signed samples are coded
        // with all their 16 bits, so that their sign bits come back with them (as other writers do).
        depth = dicom.bitsStored > 12 || (quality == 0 && dicom.pixelRepresentation > 0) ? 16 : 12;
        // A lossless frame takes the precision the file's other frames were coded with: readers
        // (DCMTK's) choose their decoder once, by the first frame, for every frame.
        if (quality == 0)
            if (const int other = OtherFramePrecision(index); other == 12 || other == 16)
                depth = other;
        if (depth == 16)
            quality = 0;
        ToHostWords(samples);
    }
    dicom::MCDicomTag* item = FragmentItem(pixels, index);
    std::vector<std::uint8_t> stream;
    if (!JpegEncodeMemory(samples.data(), dicom.columns, dicom.rows, depth, quality, stream))
        return false;
    SetFragment(item, std::move(stream));
    if (quality > 0)
        MarkLossy();
    return true;
}

int MCDicomFile::OtherFramePrecision(std::uint32_t index)
{
    const dicom::MCFrameDataTag* pixels = FindPixelData();
    const std::int32_t count = GetFrameCount();
    for (std::int32_t i = 0; pixels && i < count; ++i) {
        const auto at = static_cast<std::uint32_t>(i);
        if (at == index || (at < editedFrames.size() && editedFrames[at]) || at + 1 >= std::uint32_t(pixels->GetChildCount()))
            continue;
        const dicom::MCDicomTag* item = pixels->GetChild(i + 1);
        int precision = 0;
        if (item && (!item->value.empty() || dicom.IsDeferredFragment(item)))
            WithFragmentBytes(item, [&](const std::uint8_t* data, std::size_t length) {
                JpegStreamInfo info;
                if (ReadJpegStreamInfo(data, length, info) && info.lossless)
                    precision = info.precision;
                return true;
            });
        if (precision > 0)
            return precision;
    }
    return 0;
}

bool MCDicomFile::EncodeJpeg2000Frame(MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index)
{
    FragmentItem(pixels, index);
    // Grey samples as wide as the data set allocates; colour as R, G, B.
    if (!dicom.IsMonochrome())
        bitmap.ConvertTo24Bit();
    else if (dicom.bitsAllocated > 8)
        bitmap.ConvertTo16Bit();
    else
        bitmap.ConvertTo8Bit();
    // Reversible, whatever the syntax allows.
    return EncodeJpeg2000Fragment(bitmap, pixels, index, 0.0f, true);
}

bool MCDicomFile::EncodeJpegLsFrame(MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index,
                                    int nearLossless)
{
    std::vector<std::uint8_t> samples;
    int samplesPerPixel = 1, bytes = 1;
    if (!CodecSamples(bitmap, false, samples, samplesPerPixel, bytes) || (samplesPerPixel == 3 && !dicom.IsRGB()))
        return false;
    // Indices are kept exact: an index off by one is another colour.
    if (dicom.IsPaletteColor())
        nearLossless = 0;
    if (bytes == 2)
        ToHostWords(samples);
    const int bitsStored = std::clamp(static_cast<int>(dicom.bitsStored), 2, bytes * 8);
    std::vector<std::uint8_t> stream;
    if (!JpegLsEncodeMemory(samples.data(), dicom.columns, dicom.rows, samplesPerPixel, bytes * 8, bitsStored,
                            nearLossless, stream))
        return false;
    SetFragment(FragmentItem(pixels, index), std::move(stream));
    if (nearLossless > 0)
        MarkLossy();
    return true;
}

bool MCDicomFile::WritePaletteLUTs(const MCBitmap& bitmap)
{
    if (!dicom.IsPaletteColor() || !bitmap.GetBlock())
        return false;
    const MCBitmapHeader header = bitmap.GetHeader();
    const std::uint8_t* table = bitmap.GetBlock() + MCBitmapHeader::kSize;
    std::int64_t entries = 0;
    if (header.bitsPerPixel == 8)
        entries = 256;
    else if (header.bitsPerPixel == 16 && header.HasColorTable())
        entries = header.tableCount;
    else
        return false;
    if (dicom.bitsAllocated != 16 && (entries & 0xFFFF) == 0)
        entries = 256;
    // LUTs that already give these colours keep their bytes (a rewrite would keep only the high
    // byte of each 16-bit entry).
    dicom.LoadPaletteLUTs();
    const std::vector<std::uint8_t> current[3] = {dicom.GetRedLUT(), dicom.GetGreenLUT(), dicom.GetBlueLUT()};
    // Table entry t is the colour of the stored value whose bit pattern is t (see the decoding);
    // LUT entry i maps the value first + i, so a LUT that starts above 0 keeps its start.
    const bool isSigned = dicom.pixelRepresentation != 0;
    const std::int64_t mask = header.bitsPerPixel == 8 ? 0xFF : 0xFFFF;
    std::int64_t first[3], count[3];
    for (int c = 0; c < 3; ++c) {
        first[c] = dicom.GetLUTFirstMapped(c);
        if (isSigned)
            count[c] = current[c].empty() ? entries : static_cast<std::int64_t>(current[c].size());
        else
            count[c] = first[c] == 0 ? entries : std::max<std::int64_t>(entries - first[c], 1);
    }
    const auto colourOf = [&](int c, std::int64_t i) {
        const std::int64_t value = first[c] + i;
        const std::int64_t at = isSigned ? (value & mask) : value;
        return table[4 * std::clamp<std::int64_t>(at, 0, entries - 1) + c];
    };
    bool same = true;
    for (int c = 0; c < 3 && same; ++c) {
        if (current[c].empty() ||
            (header.bitsPerPixel == 16 && static_cast<std::int64_t>(current[c].size()) != count[c]))
            same = false;
        for (std::int64_t i = 0; same && i < count[c]; ++i) {
            const std::size_t at = std::min(static_cast<std::size_t>(i), current[c].size() - 1);
            same = colourOf(c, i) == current[c][at];
        }
    }
    if (same)
        return true;
    // The palette's UID named the colours being replaced.
    dicom.RemoveTag(0x0028, 0x1199);
    for (int c = 0; c < 3; ++c) {
        const auto e = static_cast<std::uint16_t>(0x1101 + c);
        dicom::MCDicomTag* descriptor = dicom.FindTag(0x0028, e);
        int bits = 16;
        std::int64_t n = count[c];
        if (descriptor && descriptor->GetDataLength() == 6 && descriptor->value.size() >= 6) {
            bits = descriptor->value[4] | (descriptor->value[5] << 8);
            if ((n & 0xFFFF) == 0 && dicom.bitsAllocated == 16)
                n = 65536;
            // The entry count follows the LUT written below.
            std::uint16_t words[3] = {static_cast<std::uint16_t>(n & 0xFFFF),
                                      static_cast<std::uint16_t>(descriptor->value[2] | (descriptor->value[3] << 8)),
                                      static_cast<std::uint16_t>(bits)};
            if (words[0] != (descriptor->value[0] | (descriptor->value[1] << 8)))
                SetDescriptor(dicom, e, words);
        } else if (!descriptor || descriptor->GetDataLength() == 0) {
            const std::uint16_t words[3] = {static_cast<std::uint16_t>(n & 0xFFFF), 0, 16};
            SetDescriptor(dicom, e, words);
        }
        if (bits != 8)
            bits = 16;
        std::vector<std::uint8_t> data(static_cast<std::size_t>(n) * static_cast<std::size_t>(bits / 8), 0);
        for (std::int64_t i = 0; i < n; ++i) {
            const std::uint8_t value = colourOf(c, std::min(i, count[c] - 1));
            if (bits == 8)
                data[static_cast<std::size_t>(i)] = value;
            else
                data[static_cast<std::size_t>(2 * i + 1)] = value;  // the colour byte x 256, little endian
        }
        if (data.size() % 2)
            data.push_back(0);
        dicom::MCDicomTag lut(0x0028, static_cast<std::uint16_t>(0x1201 + c));
        lut.SetOwnVR(bits == 8 ? "OB" : "OW");
        lut.SetValueBytes(data.data(), static_cast<std::uint32_t>(data.size()));
        dicom.SetTag(&lut);
    }
    dicom.LoadPaletteLUTs();
    return true;
}

void MCDicomFile::MarkLossy() { SetTextValue(dicom, 0x0028, 0x2110, "01"); }

void MCDicomFile::MarkDerived()
{
    const std::string uid = dicom::GenerateUID();
    SetTextValue(dicom, 0x0008, 0x0018, uid.c_str());
    if (dicom.FindTag(0x0002, 0x0003))
        SetTextValue(dicom, 0x0002, 0x0003, uid.c_str());
    dicom::MCDicomTag* type = dicom.FindTag(0x0008, 0x0008);
    if (!type)
        return;
    std::string value = type->GetValueString();
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
        value.pop_back();
    const auto slash = value.find('\\');
    value = "DERIVED" + (slash == std::string::npos ? std::string() : value.substr(slash));
    dicom::MCDicomTag el;
    el.ConstructFromText(0x0008, 0x0008, value, "", true);
    dicom.SetTag(&el);
}

}  // namespace tavren::imaging
