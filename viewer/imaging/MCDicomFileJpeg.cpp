// JPEG and JPEG 2000 frames of an image file object: each fragment of the Pixel Data decoded
// into a raw frame buffer that the frame builder then converts like native data.
#include "viewer/imaging/MCDicomFile.h"

#include "viewer/imaging/codecs/Jpeg2000Codec.h"
#include "viewer/imaging/codecs/JpegCodec.h"
#include "ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <new>

namespace tavren::imaging {

namespace {

// The largest frame accepted: a pixel block must stay below INT32_MAX.
constexpr std::uint64_t kMaxJpegFrameBytes = INT32_MAX - 4096;

// Bytes of one decoded frame: Rows x Columns x samples x Bits Allocated / 8, three samples
// when one is given for a model that is neither grey nor palette. 0 when out of range.
std::uint64_t CodecFrameLength(const MCDicom& dicom)
{
    if (dicom.rows <= 0 || dicom.columns <= 0 || dicom.bitsAllocated <= 0)
        return 0;
    std::uint64_t length = static_cast<std::uint64_t>(dicom.rows) * static_cast<std::uint64_t>(dicom.columns) *
                           static_cast<std::uint64_t>(dicom.GetSamplesPerPixel()) *
                           static_cast<std::uint64_t>(dicom.bitsAllocated) / 8;
    if (dicom.samplesPerPixel <= 1 && !dicom.IsMonochrome() && !dicom.IsPaletteColor())
        length *= 3;
    return length <= kMaxJpegFrameBytes ? length : 0;
}

// The depth a JPEG frame is delivered in: bytes for 8-bit frames, 16-bit words for wider ones.
// The library build itself follows the stream's own precision.
int JpegOutputBits(const MCDicom& dicom)
{
    if (dicom.bitsAllocated == 8)
        return 8;
    if (dicom.bitsAllocated > 8 && dicom.bitsAllocated <= 16)
        return 16;
    return 0;
}

// Finds frame `index`'s fragment and gives `out` the frame's size, zero-filled.
bool PrepareFrame(const dicom::MCDicomTag* item, const MCDicom& dicom, std::vector<std::uint8_t>& out)
{
    out.clear();
    const std::uint64_t length = CodecFrameLength(dicom);
    if (!item || length == 0)
        return false;
    try {
        out.assign(static_cast<std::size_t>(length), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

bool MCDicomFile::DecodeJpegFrame(std::uint32_t index, std::vector<std::uint8_t>& out)
{
    return PrepareFrame(FrameFragment(index), dicom, out) && DecodeJpegFrameTo(index, out.data(), out.size());
}

bool MCDicomFile::DecodeJpegFrameTo(std::uint32_t index, std::uint8_t* out, std::size_t size)
{
    const dicom::MCDicomTag* item = FrameFragment(index);
    if (!item || !out || size == 0)
        return false;
    // A stream that fails part way keeps the rows decoded before; one refused outright leaves
    // the frame black. Either way the frame exists, noted as damaged.
    return WithFragmentBytes(item, [&](const std::uint8_t* data, std::size_t length) {
        std::string error;
        const bool labelledYbr = dicom.IsYBRFull() || dicom.IsYBRFull422() || dicom.IsYBRPartial422();
        if (!JpegDecodeMemory(data, length, JpegOutputBits(dicom), out, size, &error, labelledYbr))
            NoteFrameDamage(index, error);
        return true;
    });
}

bool MCDicomFile::DecodeJpeg2000Frame(std::uint32_t index, std::vector<std::uint8_t>& out)
{
    if (!PrepareFrame(FrameFragment(index), dicom, out))
        return false;
    if (!DecodeJpeg2000FrameTo(index, out.data(), out.size())) {
        out.clear();
        return false;
    }
    return true;
}

bool MCDicomFile::DecodeJpeg2000FrameTo(std::uint32_t index, std::uint8_t* out, std::size_t size)
{
    const dicom::MCDicomTag* item = FrameFragment(index);
    // The wavelet decoder gives all or nothing: a stream that does not decode leaves no frame,
    // and the reason is kept for the pane to show.
    return item && out && size > 0 && WithFragmentBytes(item, [&](const std::uint8_t* data, std::size_t length) {
               std::string error;
               if (Jpeg2000DecodeMemory(data, length, dicom.GetSamplesPerPixel(), dicom.bitsAllocated, out, size,
                                        dicom.pixelRepresentation, &error))
                   return true;
               NoteFrameDamage(index, error);
               return false;
           });
}

bool MCDicomFile::WithFragmentBytes(const dicom::MCDicomTag* item,
                                    const std::function<bool(const std::uint8_t*, std::size_t)>& use) const
{
    // A fragment still in the file is read into this thread's buffer, which the next frame
    // decoded on the thread reuses unless it is large.
    constexpr std::size_t kKeptBufferBytes = std::size_t(4) << 20;
    thread_local std::vector<std::uint8_t> buffer;
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    if (!dicom.FragmentBytes(item, buffer, data, length))
        return false;
    const bool result = use(data, length);
    if (buffer.capacity() > kKeptBufferBytes)
        std::vector<std::uint8_t>().swap(buffer);
    return result;
}

bool MCDicomFile::EncodeJpeg2000Fragment(const MCBitmap& source, dicom::MCFrameDataTag* pixels, std::uint32_t index,
                                         float rate, bool convertToModel)
{
    if (!pixels || !source.GetBlock() || dicom.rows <= 0 || dicom.columns <= 0 ||
        index >= static_cast<std::uint32_t>(INT_MAX - 1) || static_cast<int>(index) + 1 >= pixels->GetChildCount())
        return false;
    dicom::MCDicomTag* item = pixels->GetChild(static_cast<int>(index) + 1);
    if (!item)
        return false;
    MCBitmap bitmap(source);
    if (bitmap.GetWidth() != dicom.columns || bitmap.GetHeight() != dicom.rows)
        if (!bitmap.Resize(dicom.columns, dicom.rows, 1))
            return false;
    const bool grey = dicom.IsMonochrome();
    if (convertToModel) {
        if (grey && bitmap.GetHeader().bitsPerPixel == 8)
            bitmap.ConvertToGray();
        else if (grey)
            bitmap.ConvertTo16Bit();
        else if (dicom.IsRGB())
            bitmap.ConvertTo24Bit();
        // Planar Configuration does not apply: the codestream keeps each colour in its own component.
    }
    const int depth = bitmap.GetHeader().bitsPerPixel;
    // Grey frames are one component, everything else R, G, B; 32-bit and palette bitmaps have no
    // layout in the codestream.
    if (depth == 32 || (depth == 8 && !grey) || (depth == 24 && grey))
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(dicom.columns) * static_cast<std::size_t>(depth / 8);
    std::vector<std::uint8_t> samples;
    samples.reserve(rowBytes * static_cast<std::size_t>(dicom.rows));
    for (std::int32_t y = 0; y < dicom.rows; ++y) {
        const std::uint8_t* row = bitmap.GetBits() + static_cast<std::size_t>(y) * bitmap.GetRowBytes();
        samples.insert(samples.end(), row, row + rowBytes);
    }
    std::vector<std::uint8_t> stream;
    if (!Jpeg2000EncodeMemory(samples.data(), dicom.columns, dicom.rows, depth, dicom.pixelRepresentation > 0, rate,
                              stream, dicom.bitsStored))
        return false;
    // Items keep an even length.
    if (stream.size() % 2)
        stream.push_back(0);
    // The item's length goes with its bytes, or the writer would cut the new stream at the old length.
    item->SetValueBytes(stream.data(), static_cast<std::uint32_t>(stream.size()));
    return true;
}

bool MCDicomFile::DecodeJpegFrameAtOpen() { return DecodeCodecFramesAtOpen(&MCDicomFile::DecodeJpegFrameTo); }

bool MCDicomFile::DecodeJpeg2000FrameAtOpen() { return DecodeCodecFramesAtOpen(&MCDicomFile::DecodeJpeg2000FrameTo); }

bool MCDicomFile::DecodeCodecFramesAtOpen(bool (MCDicomFile::*decode)(std::uint32_t, std::uint8_t*, std::size_t))
{
    dicom::MCFrameDataTag* pixels = FindPixelData();
    if (!pixels || pixels->GetChildCount() == 0)
        return false;
    pixels->RemoveAllFrames();
    // One frame when the file is read frame by frame, else every frame, decoded side by side.
    const std::int32_t count = dicom.framesOnDemand ? std::min(dicom.frameCount, 1) : dicom.frameCount;
    if (count <= 0)
        return true;
    const std::size_t total = static_cast<std::size_t>(count);
    const std::size_t length = static_cast<std::size_t>(CodecFrameLength(dicom));
    if (length == 0)
        return false;
    if (DecodeIntoBitmapsAtOpen(decode, total, length))
        return true;
    // Other frames each get their own buffer, which becomes the frame: nothing is held twice.
    std::vector<std::vector<std::uint8_t>> raws(total);
    std::atomic<std::size_t> firstFailure{total};
    threads::ParallelFor(total, [&](std::size_t i) {
        if (i > firstFailure.load())
            return;
        bool decoded = false;
        try {
            raws[i].assign(length, 0);
            decoded = (this->*decode)(static_cast<std::uint32_t>(i), raws[i].data(), length);
        } catch (const std::bad_alloc&) {
        }
        if (!decoded) {
            std::vector<std::uint8_t>().swap(raws[i]);
            for (std::size_t f = firstFailure.load(); i < f && !firstFailure.compare_exchange_weak(f, i);) {
            }
        }
    });
    // The frames before a failure stay.
    for (std::size_t i = 0; i < firstFailure.load(); ++i)
        pixels->AddFrame(std::move(raws[i]));
    return firstFailure.load() == total;
}

bool MCDicomFile::DecodeIntoBitmapsAtOpen(bool (MCDicomFile::*decode)(std::uint32_t, std::uint8_t*, std::size_t),
                                          std::size_t total, std::size_t length)
{
    // Grey 16-bit frames that are to become bitmaps at once are decoded straight into their
    // bitmaps' blocks, side by side, which then only get their ranges and windows here.
    dicom::MCFrameDataTag* pixels = FindPixelData();
    if (!pixels || !decodeAtOpen || GetFrameDepth() != 16 || dicom.bitsAllocated != 16 || dicom.samplesPerPixel > 1 ||
        dicom.IsPaletteColor() || dicom.rows <= 0 || dicom.columns <= 0 ||
        length != static_cast<std::size_t>(dicom.rows) * static_cast<std::size_t>(dicom.columns) * 2 ||
        length * 2 > kMaxJpegFrameBytes || total > frames.size())
        return false;
    // Each frame's range and window come from its own samples and the data set's rules alone,
    // so they are found beside the decode; the file object's own window state is then set frame
    // by frame in order, as decoding one frame after another would leave it.
    const PixelRangeRule rule = GetPixelRangeRule();
    struct Decoded {
        MCBitmap bitmap;
        std::int32_t maximum = 0, minimum = 0;
    };
    std::vector<Decoded> decoded(total);
    std::vector<MCPixelBlock> blocks = MCBitmap::NewPixels16Series(dicom.columns, dicom.rows, total);
    if (blocks.size() != total)
        return false;
    std::atomic<bool> failed{false};
    threads::ParallelFor(total, [&](std::size_t i) {
        if (failed)
            return;
        MCPixelBlock block = std::move(blocks[i]);
        std::uint8_t* samples = MCBitmap::PixelsOf16(block);
        if (!block || !(this->*decode)(static_cast<std::uint32_t>(i), samples, length)) {
            failed = true;
            return;
        }
        Decoded& d = decoded[i];
        ScanPixelRange(rule, samples, length, d.maximum, d.minimum);
        const DefaultWindow window = GetDefaultWindow(d.minimum, d.maximum, static_cast<std::uint32_t>(i));
        d.bitmap = MCBitmap::CreateOverPixels16(std::move(block), dicom.columns, dicom.rows, rule.isSigned,
                                                window.centre, window.width);
        if (!d.bitmap.GetBlock())
            failed = true;
    });
    // A frame that fails leaves it to the frame-by-frame path, with nothing changed.
    if (failed)
        return false;
    for (std::size_t i = 0; i < total; ++i) {
        storedMinimum = decoded[i].minimum;
        storedMaximum = decoded[i].maximum;
        ComputeDefaultWindow(decoded[i].minimum, decoded[i].maximum, static_cast<std::uint32_t>(i));
        delete frames[i];
        frames[i] = new MCBitmap(std::move(decoded[i].bitmap));
        FinishFrame(static_cast<std::uint32_t>(i));
        // The fragment stays for decoding the frame again; the decoded frame is not kept.
        pixels->AddFrame({});
    }
    return true;
}

}  // namespace tavren::imaging
