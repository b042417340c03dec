#include "viewer/imaging/qt/MCDisplayBitmap.h"

#include "viewer/imaging/MCBitmapPixels.h"
#include "viewer/imaging/MCColorMaps.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/MCDisplayWindow.h"

#include <algorithm>
#include <vector>

namespace tavren::imaging {

namespace {

using Header = MCBitmapHeader;

// Output pixels of Format_RGB888 are red, green, blue.
inline void Put(std::uint8_t* d, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    d[0] = r;
    d[1] = g;
    d[2] = b;
}

struct Source {
    const std::uint8_t* bits;
    std::int64_t rowBytes;
    Header h;
};

// Writes every pixel through `pixel(row pointer, x, out)`.
template <typename F>
void ForEachPixel(QImage& out, const Source& s, F pixel)
{
    for (std::int32_t y = 0; y < s.h.height; ++y) {
        const std::uint8_t* row = s.bits + y * s.rowBytes;
        std::uint8_t* d = out.scanLine(y);
        for (std::int32_t x = 0; x < s.h.width; ++x, d += 3)
            pixel(row, x, d);
    }
}

// 16-bit grey values mapped through a value table that ends in a colour map.
template <typename Table>
void MapThroughColorMap(QImage& out, const Source& s, const std::uint8_t map[1024], Table entryOf)
{
    ForEachPixel(out, s, [&](const std::uint8_t* row, std::int32_t x, std::uint8_t* d) {
        const std::uint8_t* e = map + 4 * entryOf(bitmap_pixels::Read16(row + 2 * x, s.h.isSigned != 0));
        Put(d, e[0], e[1], e[2]);
    });
}

bool RenderVoiLut(QImage& out, const Source& s, const MCDicomFile& file, bool invert, const std::uint8_t map[1024])
{
    std::vector<std::int32_t> lut;
    int firstMapped = 0;
    if (!file.dicom.GetVoiLut(lut, firstMapped) || lut.empty())
        return false;
    const auto [mn, mx] = std::minmax_element(lut.begin(), lut.end());
    const std::int64_t m = *mn, M = *mx;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(M - m + 1));
    for (std::int64_t v = m; v <= M; ++v) {
        const std::uint8_t e = MCDisplayWindow::RampOf(v, m, M);
        table[static_cast<std::size_t>(v - m)] = invert ? static_cast<std::uint8_t>(255 - e) : e;
    }
    const std::int64_t last = static_cast<std::int64_t>(lut.size()) - 1;
    MapThroughColorMap(out, s, map, [&](std::int32_t v) {
        const std::int64_t index = std::clamp<std::int64_t>(static_cast<std::int64_t>(v) - firstMapped, 0, last);
        const std::int64_t value = std::clamp<std::int64_t>(lut[static_cast<std::size_t>(index)], m, M);
        return table[static_cast<std::size_t>(value - m)];
    });
    return true;
}

}  // namespace

QImage MCBitmapToGdiplusBitmap(const MCBitmap& bitmap, const MCDicomFile* file, bool invert, bool useVoiLut)
{
    try {
        const std::uint8_t* block = bitmap.GetBlock();
        if (!block)
            return QImage();
        const Header h = bitmap.GetHeader();
        QImage out(h.width, h.height, QImage::Format_RGB888);
        if (out.isNull())
            return QImage();
        out.fill(Qt::black);
        if (!bitmap_pixels::IsSupportedDepth(h.bitsPerPixel))
            return out;

        const Source s{MCBitmap::GetBlockBits(block), MCBitmap::GetBlockRowBytes(block), h};
        const MCDisplayWindow win = MCDisplayWindow::ForScreen(h);
        std::uint8_t ramp[256];
        for (int i = 0; i < 256; ++i)
            ramp[i] = win.Ramp(i);
        std::uint8_t map[1024];
        MCColorMaps::GetOrGray(bitmap.GetColorMap(), map);
        const std::uint8_t* colors = block + Header::kSize;

        if (h.bitsPerPixel == 8) {
            const bool palette = MCBitmap::IsPaletteColorBlock(block);
            ForEachPixel(out, s, [&](const std::uint8_t* row, std::int32_t x, std::uint8_t* d) {
                if (palette) {
                    const std::uint8_t* e = colors + 4 * row[x];
                    Put(d, ramp[e[0]], ramp[e[1]], ramp[e[2]]);
                } else {
                    const std::uint8_t* e = map + 4 * ramp[row[x]];
                    Put(d, e[0], e[1], e[2]);
                }
            });
        } else if (h.bitsPerPixel == 16 && useVoiLut && file && RenderVoiLut(out, s, *file, invert, map)) {
            // drawn through the data set's VOI LUT
        } else if (h.bitsPerPixel == 16 && bitmap_pixels::UsesTable(h)) {
            ForEachPixel(out, s, [&](const std::uint8_t* row, std::int32_t x, std::uint8_t* d) {
                const std::uint8_t* e =
                    bitmap_pixels::TableEntry(colors, h.tableCount, bitmap_pixels::Read16(row + 2 * x, false));
                Put(d, ramp[e[0]], ramp[e[1]], ramp[e[2]]);
            });
        } else if (h.bitsPerPixel == 16) {
            // A range running backwards has no values to show: the frame stays black.
            if (h.maximum < h.minimum)
                return out;
            const std::int64_t first = h.minimum, last = h.maximum;
            std::vector<std::uint8_t> table(static_cast<std::size_t>(last - first + 1));
            for (std::int64_t v = first; v <= last; ++v) {
                const std::uint8_t e = win.Ramp(v);
                table[static_cast<std::size_t>(v - first)] = invert ? static_cast<std::uint8_t>(255 - e) : e;
            }
            std::int32_t padding;
            if (file && file->GetPixelPaddingValue(padding) && padding >= first && padding <= last)
                table[static_cast<std::size_t>(padding - first)] = 0;
            MapThroughColorMap(out, s, map, [&](std::int32_t v) {
                return table[static_cast<std::size_t>(std::clamp<std::int64_t>(v, first, last) - first)];
            });
        } else {
            std::uint8_t t[256];
            for (int i = 0; i < 256; ++i)
                t[i] = invert ? static_cast<std::uint8_t>(255 - ramp[i]) : ramp[i];
            const int bpp = h.bitsPerPixel / 8;
            ForEachPixel(out, s, [&](const std::uint8_t* row, std::int32_t x, std::uint8_t* d) {
                const std::uint8_t* p = row + bpp * x;
                Put(d, t[p[0]], t[p[1]], t[p[2]]);
            });
        }
        return out;
    } catch (const std::bad_alloc&) {
        return QImage();
    }
}

}  // namespace tavren::imaging
