// Edited frames back into Pixel Data, in the data set's own transfer syntax and photometric
// model. Only frames that were edited are coded again: every other frame keeps the bytes it was
// read with, so a lossy stream is not degraded by a save that did not touch it.
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/DataSetValues.h"

#include "viewer/imaging/RleCodec.h"
#include "viewer/imaging/codecs/Jpeg2000Codec.h"
#include "viewer/imaging/codecs/JpegCodec.h"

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

bool IsColourModel(const MCDicom& ds) { return !ds.IsMonochrome() && !ds.IsPaletteColor(); }

// A grey frame as the codecs take it: bytes for 8-bit bitmaps, little-endian words otherwise.
std::vector<std::uint8_t> GreySamples(MCBitmap& bitmap, int& bytes)
{
    if (bitmap.GetHeader().bitsPerPixel == 8 && !bitmap.IsPaletteColor()) {
        bitmap.ConvertToGray();
        bytes = 1;
        return RowBytes(bitmap, 1);
    }
    if (bitmap.GetHeader().bitsPerPixel != 16)
        bitmap.ConvertTo16Bit();
    bytes = 2;
    return RowBytes(bitmap, 2);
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
    dicom.UpdateImageAttributes();
}

void MCDicomFile::StoreFrame(std::uint32_t index, MCBitmap* bitmap)
{
    if (!bitmap || static_cast<std::int64_t>(index) >= GetFrameCount())
        return;
    if (editedFrames.size() <= index)
        editedFrames.resize(index + 1, false);
    editedFrames[index] = true;
    if (onDemand) {
        // The edit lives in the Pixel Data from now on, so it must not be dropped after a decode.
        if (!FindPixelData())
            ReloadPixelData();
        keepPixelData = true;
        EncodeFrameIntoPixelData(index, *bitmap);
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

bool MCDicomFile::ReloadPixelData()
{
    if (fullPath.empty())
        return false;
    MCDicomFile again;
    if (!again.OpenDirect(fullPath, false))
        return false;
    dicom::MCFrameDataTag* pixels = again.FindPixelData();
    if (!pixels)
        return false;
    auto copy = std::make_unique<dicom::MCFrameDataTag>(0x7FE0, 0x0010);
    copy->CopyFrames(*pixels);
    dicom.AttachTag(std::move(copy));
    return true;
}

bool MCDicomFile::RebuildPixelData()
{
    bool anyEdited = false;
    for (bool edited : editedFrames)
        anyEdited = anyEdited || edited;
    const std::int32_t count = GetFrameCount();
    // Unedited frames come back from the file as they were read.
    bool all = false;
    if (!FindPixelData())
        all = !ReloadPixelData();
    if (!anyEdited && !all)
        return true;
    // Native colour is always written as RGB: a frame in any other model would not match
    // the value rewritten for the whole data set.
    if (dicom.IsUncompressed() && dicom.GetSamplesPerPixel() == 3 && !dicom.IsRGB()) {
        SetTextValue(dicom, 0x0028, 0x0004, "RGB");
        dicom.UpdateImageAttributes();
        all = true;
    }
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
        if (!EncodeFrameIntoPixelData(index, copy))
            return false;
    }
    editedFrames.assign(editedFrames.size(), false);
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
        if (dicom.IsJPEG2000Lossy() || dicom.IsJPEG2000Lossless()) {
            const float rate = dicom.IsJPEG2000Lossy() ? Jpeg2000RateForQuality(dicom.encodingQuality) : 0.0f;
            FragmentItem(pixels, index);
            if (IsColourModel(dicom)) {
                // The codestream carries the reversible colour transform.
                SetTextValue(dicom, 0x0028, 0x0004, "YBR_RCT");
                dicom.SetPlanarConfiguration(0);
                dicom.UpdateImageAttributes();
            }
            if (!EncodeJpeg2000Fragment(bitmap, pixels, index, rate, true))
                return false;
            if (rate > 0)
                MarkLossy();
            return true;
        }
        if (!dicom.IsUncompressed())
            return false;  // JPEG-LS and unknown syntaxes are not written
        return EncodeNativeFrame(bitmap, pixels, index);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool MCDicomFile::EncodeNativeFrame(MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index)
{
    const bool planar = dicom.planarConfiguration == 1;
    std::vector<std::uint8_t> bytes;
    if (dicom.IsMonochrome()) {
        if (dicom.bitsAllocated == 8) {
            bitmap.ConvertTo8Bit();
            bitmap.ConvertToGray();
            bytes = RowBytes(bitmap, 1);
        } else {
            bitmap.ConvertTo16Bit();
            bytes = RowBytes(bitmap, 2);
            if (dicom.bitsAllocated == 12)
                bytes = Pack12(bytes);
            else if (dicom.bitsAllocated != 16)
                return false;
        }
    } else if (dicom.IsPaletteColor()) {
        bitmap.ConvertToIndexed();
        bytes = RowBytes(bitmap, bitmap.GetHeader().bitsPerPixel / 8);
    } else if (dicom.IsARGB()) {
        bitmap.ConvertTo32Bit();
        bitmap.ConvertToArgbPixelData(planar);
        bytes = LayoutBytes(bitmap);
    } else if (dicom.IsRGB()) {
        bitmap.ConvertTo24Bit();
        bitmap.ConvertToRgbPixelData(planar);
        bytes = LayoutBytes(bitmap);
    } else {
        return false;
    }
    const std::uint64_t expected = static_cast<std::uint64_t>(dicom.rows) * static_cast<std::uint64_t>(dicom.columns) *
                                   static_cast<std::uint64_t>(dicom.GetSamplesPerPixel()) *
                                   static_cast<std::uint64_t>(dicom.bitsAllocated) / 8;
    if (bytes.size() != expected)
        return false;
    pixels->SetFrame(index, std::move(bytes));
    return true;
}

bool MCDicomFile::EncodeRleFrame(MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index)
{
    std::vector<std::uint8_t> samples;
    int samplesPerPixel = 1;
    int bytesPerSample = 1;
    if (dicom.IsMonochrome()) {
        samples = GreySamples(bitmap, bytesPerSample);
        if ((bytesPerSample == 1) != (dicom.bitsAllocated == 8))
            return false;
    } else if (dicom.IsPaletteColor()) {
        bitmap.ConvertToIndexed();
        bytesPerSample = bitmap.GetHeader().bitsPerPixel / 8;
        samples = RowBytes(bitmap, bytesPerSample);
    } else {
        // RGB samples; a YBR model read from RLE is written back as RGB.
        bitmap.ConvertTo24Bit();
        samples = RowBytes(bitmap, 3);
        samplesPerPixel = 3;
        if (!dicom.IsRGB()) {
            SetTextValue(dicom, 0x0028, 0x0004, "RGB");
            dicom.UpdateImageAttributes();
        }
    }
    if (samples.empty())
        return false;
    dicom::MCDicomTag* item = FragmentItem(pixels, index);
    SetFragment(item, RleEncodeFrame(samples.data(), dicom.columns, dicom.rows, samplesPerPixel, bytesPerSample, false));
    return true;
}

bool MCDicomFile::EncodeJpegFrame(MCBitmap& bitmap, dicom::MCFrameDataTag* pixels, std::uint32_t index, int quality)
{
    std::vector<std::uint8_t> samples;
    int depth = 0;
    if (dicom.IsMonochrome()) {
        int bytes = 1;
        samples = GreySamples(bitmap, bytes);
        if (bytes == 1) {
            depth = 8;
        } else {
            // The 16-bit build is lossless only; other precisions go to the nearest build.
            if (dicom.bitsStored > 12 || quality == 0)
                quality = 0, depth = 16;
            else
                depth = 12;
            if (dicom.bitsStored != depth) {
                SetUSValue(dicom, 0x0028, 0x0101, static_cast<std::uint16_t>(depth));
                SetUSValue(dicom, 0x0028, 0x0102, static_cast<std::uint16_t>(depth - 1));
                dicom.UpdateImageAttributes();
            }
            // Words in host order for the codec.
            std::vector<std::uint16_t> words(samples.size() / 2);
            for (std::size_t i = 0; i < words.size(); ++i)
                words[i] = static_cast<std::uint16_t>(samples[2 * i] | (samples[2 * i + 1] << 8));
            samples.assign(reinterpret_cast<const std::uint8_t*>(words.data()),
                           reinterpret_cast<const std::uint8_t*>(words.data()) + words.size() * 2);
        }
    } else {
        bitmap.ConvertTo24Bit();
        samples = RowBytes(bitmap, 3);
        depth = 24;
        SetTextValue(dicom, 0x0028, 0x0004, quality == 0 ? "RGB" : "YBR_FULL_422");
        dicom.SetPlanarConfiguration(0);
        dicom.UpdateImageAttributes();
    }
    dicom::MCDicomTag* item = FragmentItem(pixels, index);
    std::vector<std::uint8_t> stream;
    if (samples.empty() || !JpegEncodeMemory(samples.data(), dicom.columns, dicom.rows, depth, quality, stream))
        return false;
    SetFragment(item, std::move(stream));
    if (quality > 0)
        MarkLossy();
    return true;
}

void MCDicomFile::MarkLossy() { SetTextValue(dicom, 0x0028, 0x2110, "01"); }

}  // namespace tavren::imaging
