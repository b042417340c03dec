#pragma once

#include "viewer/imaging/MCBitmapHeader.h"
#include "viewer/imaging/MCRegion.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace tavren::imaging {

// Frees a pixel block: one from the C heap, or one of a series that shares a mapping.
void ReleasePixelBlock(void* block) noexcept;

struct MCFreeDeleter {
    void operator()(void* p) const noexcept { ReleasePixelBlock(p); }
};

// One allocation from the C heap (or one block of a series, see NewPixels16Series): a pixel
// block (header, palette or colour table, pixels) or a selection mask of width x height bytes.
using MCPixelBlock = std::unique_ptr<std::uint8_t, MCFreeDeleter>;

// Cubic B-spline kernel of the bicubic resampling: 2/3 at 0, 0 from |x| = 2 on.
double BSplineWeight(double x);

// The viewer's image: a handle on one pixel block. The block holds an
// MCBitmapHeader, then for 8 bits a 256-entry palette (R, G, B, 0), for 16 bits
// a colour table of `tableCount` entries, then the pixels row by row from the
// top (16-bit little-endian; R, G, B order for colour). A handle is never
// shared: copying a bitmap copies its block.
//
// Block operations are static: they read a source block, never change it, and
// return a new block or none. Handle operations replace the handle's block:
// conversions keep the old block on failure and return the new size or 0;
// geometry and cropping release the old block whatever the outcome and return
// whether a block resulted.
class MCBitmap {
public:
    class MCError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr std::int32_t kGrayColorMap = 7;

    MCBitmap() = default;
    MCBitmap(const MCBitmap& source);
    MCBitmap& operator=(const MCBitmap& source);
    MCBitmap(MCBitmap&& source) noexcept;
    MCBitmap& operator=(MCBitmap&& source) noexcept;
    ~MCBitmap() { ReleaseBlock(); }

    // Empty bitmap when the size is refused or memory runs out. Without pixels
    // the pixels are zero. A window of 0/0 means none: a default follows from
    // the value range.
    static MCBitmap CreateFromPixels(const void* pixels, int bitsPerPixel, std::int32_t width,
                                     std::int32_t height, bool isSigned, std::int32_t windowCenter,
                                     std::int32_t windowWidth);
    // A zero-filled block for a 16-bit bitmap whose pixels are written at PixelsOf16 (decoded
    // straight into it), then made a bitmap by CreateOverPixels16: CreateFromPixels without the
    // copy. None when the size is refused or memory runs out.
    static MCPixelBlock NewPixels16(std::int32_t width, std::int32_t height);
    // `count` such blocks for the frames of one series, side by side in one mapping in large
    // pages; each is released on its own like any other block. None when memory runs out.
    static std::vector<MCPixelBlock> NewPixels16Series(std::int32_t width, std::int32_t height, std::size_t count);
    static std::uint8_t* PixelsOf16(const MCPixelBlock& block);
    static MCBitmap CreateOverPixels16(MCPixelBlock block, std::int32_t width, std::int32_t height, bool isSigned,
                                       std::int32_t windowCenter, std::int32_t windowWidth);
    // 16-bit values; with tableCount > 0 each value indexes the colour table
    // (red[i], green[i], blue[i]).
    static MCBitmap CreateFromValues16(std::int32_t width, std::int32_t height,
                                       std::int32_t tableCount, const std::uint16_t* values,
                                       const std::uint8_t* red, const std::uint8_t* green,
                                       const std::uint8_t* blue);

    // Takes ownership; a block whose header describes no valid block is freed
    // and the bitmap left empty.
    void Attach(MCPixelBlock block);
    void ReleaseBlock();

    std::uint8_t* GetBlock() { return m_pBlock; }
    const std::uint8_t* GetBlock() const { return m_pBlock; }
    std::int32_t GetSize() const { return m_nSize; }
    std::int32_t GetColorMap() const { return m_nColorMap; }
    void SetColorMap(std::int32_t colorMap) { m_nColorMap = colorMap; }
    MCBitmapHeader GetHeader() const { return MCBitmapHeader::Read(m_pBlock); }

    std::uint8_t* GetBits();
    const std::uint8_t* GetBits() const;
    std::int32_t GetTotalSize() const;
    std::int32_t GetWidth() const;
    std::int32_t GetHeight() const;
    std::int32_t GetRowBytes() const;
    bool IsGray() const;
    bool IsPaletteColor() const;

    // Bare blocks
    // Block size rule; -1 when no block of at most INT32_MAX bytes fits the
    // description (negative sizes included).
    static std::int64_t BlockSizeFor(int bitsPerPixel, std::int32_t width, std::int32_t height,
                                     std::int32_t tableCount);
    static std::int32_t GetBlockSize(const std::uint8_t* block);
    static std::int32_t GetBlockHeaderSize(const std::uint8_t* block);
    static const std::uint8_t* GetBlockBits(const std::uint8_t* block);
    static std::uint8_t* GetBlockBits(std::uint8_t* block);
    static std::int32_t GetBlockRowBytes(const std::uint8_t* block);
    static bool IsColor(const std::uint8_t* block);
    static bool IsPaletteColorBlock(const std::uint8_t* block);
    static MCPixelBlock CopyBlock(const std::uint8_t* block);
    static bool GetPalette(const std::uint8_t* block, std::uint8_t palette[1024]);
    static void UpdateMinMax(std::uint8_t* block);
    static MCPixelBlock CropBlock(const std::uint8_t* block, std::int32_t left, std::int32_t top,
                                  std::int32_t width, std::int32_t height);
    static MCPixelBlock NewBlock8(std::int32_t width, std::int32_t height);
    static MCPixelBlock NewBlock16(std::int32_t width, std::int32_t height);
    static MCPixelBlock NewBlock24(std::int32_t width, std::int32_t height);
    static MCPixelBlock NewBlock32(std::int32_t width, std::int32_t height);

    // Inclusive rectangle, cut at the right and bottom edges.
    bool Crop(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

    // Smallest and largest grey value, over the selection when it restricts.
    // 16-bit values below `bitmap`'s header minimum count as that minimum. No
    // pixel inside gives 32767 (minimum) and -32768 (maximum).
    static std::int32_t GetMinInSelection(const std::uint8_t* block, const MCBitmap* bitmap, const MCRegion* selection);
    static std::int32_t GetMaxInSelection(const std::uint8_t* block, const MCBitmap* bitmap, const MCRegion* selection);

    // The process-wide RGB-to-grey table: entry R*65536 + G*256 + B is
    // 0.299 R + 0.587 G + 0.114 B rounded. Built once, then read-only.
    static void BuildGrayTable();
    static const std::uint8_t* GrayTable();

    // Depth and colour conversions. The 16-bit to 8-bit mappings use the
    // window of the block's own header.
    static MCPixelBlock Convert8To16(const std::uint8_t* block);
    static MCPixelBlock Convert24To16(const std::uint8_t* block);
    static MCPixelBlock Convert32To16(const std::uint8_t* block);
    static MCPixelBlock Convert8To24(const std::uint8_t* block);
    static MCPixelBlock Convert16To24(const std::uint8_t* block);
    static MCPixelBlock Convert32To24(const std::uint8_t* block);
    static MCPixelBlock Convert8To32(const std::uint8_t* block);
    static MCPixelBlock Convert16To32(const std::uint8_t* block);
    static MCPixelBlock Convert24To32(const std::uint8_t* block);
    static MCPixelBlock Convert16To8(const std::uint8_t* block);
    static MCPixelBlock ReduceColors(const std::uint8_t* block);
    static MCPixelBlock Grayscale(const std::uint8_t* block);
    static MCPixelBlock Discolor(const std::uint8_t* block, double red, double green, double blue);
    static MCPixelBlock MakeGrayBlock(const std::uint8_t* block);
    static MCPixelBlock ToIndexedBlock(const std::uint8_t* block);
    static MCPixelBlock Convert16ToIndexed(const std::uint8_t* block);
    static MCPixelBlock SetPaletteBlock(const std::uint8_t* block, const std::uint8_t palette[1024]);

    // Pixel layouts of the DICOM writer; `planar` stores one plane per sample.
    static MCPixelBlock MakeRgbPixelData(const std::uint8_t* block, bool planar);
    static MCPixelBlock MakeArgbPixelData(const std::uint8_t* block, bool planar);
    static MCPixelBlock MakeFourChannelPixelData(const std::uint8_t* block, bool planar);
    static MCPixelBlock MakeCmykPixelData(const std::uint8_t* block, bool planar);
    static MCPixelBlock MakeYbrFullPixelData(const std::uint8_t* block, bool planar);
    // 4:2:2 blocks hold pixelDataSize bytes of pixels (Y0 Y1 Cb Cr per pair),
    // fewer than the block-size rule gives; readers take pixelDataSize bytes.
    static MCPixelBlock MakeYbrFull422PixelData(const std::uint8_t* block, bool planar);
    static MCPixelBlock MakeYbrPartial422PixelData(const std::uint8_t* block, bool planar);

    std::int32_t ConvertTo8Bit();
    std::int32_t ConvertTo16Bit();
    std::int32_t ConvertTo24Bit();
    std::int32_t ConvertTo32Bit();
    std::int32_t ConvertToGray();
    std::int32_t ConvertToIndexed();
    bool SetPalette(const std::uint8_t palette[1024]);
    std::int32_t ConvertToRgbPixelData(bool planar);
    std::int32_t ConvertToArgbPixelData(bool planar);
    std::int32_t ConvertToFourChannelPixelData(bool planar);
    std::int32_t ConvertToCmykPixelData(bool planar);
    std::int32_t ConvertToYbrFullPixelData(bool planar);
    std::int32_t ConvertToYbrFull422PixelData(bool planar);
    std::int32_t ConvertToYbrPartial422PixelData(bool planar);

    // Geometry. Resampling methods: 0 nearest neighbour, 1 bilinear, 2 bicubic.
    // Fill value: low byte (8-bit), low 16 bits (16-bit), bytes 0..2 as R, G, B
    // (24-bit) and byte 3 as the fourth byte (32-bit).
    // Canvas anchor: column = anchor % 3, row = anchor / 3 (0 top left, 4 centred).
    // Rotation direction: 0 clockwise, 1 counter-clockwise.
    static MCPixelBlock ResizeNearestBlock(const std::uint8_t* block, std::int32_t width, std::int32_t height);
    static MCPixelBlock ResizeBilinearBlock(const std::uint8_t* block, std::int32_t width, std::int32_t height);
    static MCPixelBlock ResizeBicubicBlock(const std::uint8_t* block, std::int32_t width, std::int32_t height);
    static MCPixelBlock ResizeCanvasBlock(const std::uint8_t* block, std::uint32_t anchor, std::int32_t width,
                                          std::int32_t height, std::uint32_t fill);
    static MCPixelBlock FlipHorizontalBlock(const std::uint8_t* block);
    static MCPixelBlock FlipVerticalBlock(const std::uint8_t* block);
    // clockwise 1: top-left ends top right; anything else turns the other way.
    static MCPixelBlock Rotate90Block(const std::uint8_t* block, int clockwise);
    static MCPixelBlock Rotate180Block(const std::uint8_t* block);
    static MCPixelBlock RotateBlock(const std::uint8_t* block, int direction, int method, std::uint32_t fill,
                                    double angle);
    // Where RotateBlock's turn by 0 < angle < 90 degrees puts a width x height image: the result
    // is newWidth x newHeight, and its pixel (k, r) shows the old image's point
    // (cosine * (k + u) - sine * (r + v), sine * (k + u) + cosine * (r + v)), pixel centres on
    // whole numbers.
    struct RotationPlacement {
        std::int32_t newWidth = 0, newHeight = 0;
        double cosine = 1, sine = 0, u = 0, v = 0;
    };
    static RotationPlacement PlaceRotation(std::int32_t width, std::int32_t height, int direction, double angle);

    bool Resize(std::int32_t width, std::int32_t height, int method);
    bool ResizeCanvas(std::uint32_t anchor, std::int32_t width, std::int32_t height, std::uint32_t fill);
    bool FlipHorizontal();
    bool FlipVertical();
    bool Rotate90(int clockwise);
    bool Rotate180();
    bool RotateByAngle(int direction, int method, std::uint32_t fill, double angle);

    // Statistics, histograms and masks. `bitmap` is the bitmap that owns
    // `block`: it supplies the header minimum and maximum of 16-bit values.
    // Masks are width x height bytes, 255 in the mask and 0 outside.
    static MCPixelBlock MaskSimilarColor(const std::uint8_t* block, std::int32_t x, std::int32_t y,
                                         std::int32_t tolerance);
    static MCPixelBlock MaskSimilarToSelection(const MCBitmap* bitmap, const std::uint8_t* block,
                                               const MCRegion* selection, std::int32_t& startX, std::int32_t& startY);
    static MCPixelBlock MaskSimilarToSelectionSmart(const MCBitmap* bitmap, const std::uint8_t* block,
                                                    const MCRegion* selection, std::int32_t& startX,
                                                    std::int32_t& startY);
    // 256 counters, or for 16 bits one per value from the header minimum to the
    // maximum; values beyond the given counters are not counted.
    static void Histogram(const std::uint8_t* block, const MCBitmap* bitmap, const MCRegion* selection,
                          std::span<std::int32_t> counters);
    static void HistogramRed(const std::uint8_t* block, const MCRegion* selection,
                             std::span<std::int32_t, 256> counters);
    static void HistogramGreen(const std::uint8_t* block, const MCRegion* selection,
                               std::span<std::int32_t, 256> counters);
    static void HistogramBlue(const std::uint8_t* block, const MCRegion* selection,
                              std::span<std::int32_t, 256> counters);
    static double MeanInSelection(const std::uint8_t* block, const MCBitmap* bitmap, const MCRegion* selection);
    static double MeanRed(const std::uint8_t* block, const MCRegion* selection);
    static double MeanGreen(const std::uint8_t* block, const MCRegion* selection);
    static double MeanBlue(const std::uint8_t* block, const MCRegion* selection);
    // Population standard deviations.
    static double StdDevInSelection(const std::uint8_t* block, const MCBitmap* bitmap, const MCRegion* selection);
    static double StdDevRed(const MCBitmap* bitmap, const std::uint8_t* block, const MCRegion* selection);
    static double StdDevGreen(const MCBitmap* bitmap, const std::uint8_t* block, const MCRegion* selection);
    static double StdDevBlue(const MCBitmap* bitmap, const std::uint8_t* block, const MCRegion* selection);
    // Columns left .. right - 1, rows top .. bottom - 1, clipped to the image.
    static double MeanInRect(const std::uint8_t* block, const MCBitmap* bitmap, std::int32_t left,
                             std::int32_t top, std::int32_t right, std::int32_t bottom);
    static double StdDevInRect(const MCBitmap* bitmap, const std::uint8_t* block, std::int32_t left,
                               std::int32_t top, std::int32_t right, std::int32_t bottom);
    // Returns IsColor(block).
    static bool GetPixelValue(const MCBitmap* bitmap, const std::uint8_t* block, std::int32_t x,
                              std::int32_t y, std::int32_t& value, std::uint8_t& red, std::uint8_t& green,
                              std::uint8_t& blue);
    // Statistic: 0 the pixel, 1 smallest, 2 mean, 3 median, 4 largest, over the
    // square of the given radius clipped to the image.
    static bool GetPixelValueAveraged(const MCBitmap* bitmap, const std::uint8_t* block, std::int32_t x,
                                      std::int32_t y, std::int32_t radius, std::int32_t statistic,
                                      std::int32_t& value, std::uint8_t& red, std::uint8_t& green,
                                      std::uint8_t& blue);
    // Colour 0x00BBGGRR of a value under a window (the display's window function; centre 0 with
    // width 0 is the block's value range); the minimum and maximum are not consulted.
    static std::uint32_t GetDisplayColor(const MCBitmap* bitmap, const std::uint8_t* block,
                                         std::int32_t value, std::uint32_t windowCenter,
                                         std::uint32_t windowWidth, std::int32_t minimum, std::int32_t maximum);

private:
    static MCBitmap FinishPixels(MCPixelBlock block, std::int64_t size, int bitsPerPixel, std::int32_t width,
                                 std::int32_t height, bool isSigned, std::int32_t windowCenter,
                                 std::int32_t windowWidth);

    std::int32_t InstallConversion(MCPixelBlock block);
    bool InstallGeometry(MCPixelBlock block);

    std::uint8_t* m_pBlock = nullptr;
    std::int32_t m_nSize = 0;
    std::int32_t m_nColorMap = kGrayColorMap;
};

}  // namespace tavren::imaging
