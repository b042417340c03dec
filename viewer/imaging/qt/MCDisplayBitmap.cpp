#include "viewer/imaging/qt/MCDisplayBitmap.h"

#include "viewer/imaging/MCBitmapPixels.h"
#include "viewer/imaging/MCColorMaps.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/MCDisplayWindow.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tavren::imaging {

namespace {

using Header = MCBitmapHeader;

// Every road below ends in a colour per pixel; colours travel as QRgb
// (0xffRRGGBB) and are written in the target's own layout.
struct Rgb888Pixels {
    static constexpr QImage::Format kFormat = QImage::Format_RGB888;
    static void Put(std::uint8_t* row, std::int32_t x, QRgb c)
    {
        std::uint8_t* d = row + 3 * static_cast<std::size_t>(x);
        d[0] = static_cast<std::uint8_t>(c >> 16);
        d[1] = static_cast<std::uint8_t>(c >> 8);
        d[2] = static_cast<std::uint8_t>(c);
    }
};

struct Rgb32Pixels {
    static constexpr QImage::Format kFormat = QImage::Format_RGB32;
    static void Put(std::uint8_t* row, std::int32_t x, QRgb c) { reinterpret_cast<QRgb*>(row)[x] = c; }
};

inline QRgb Pack(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return 0xFF000000u | (static_cast<QRgb>(r) << 16) | (static_cast<QRgb>(g) << 8) | b;
}

// The part of the frame converted: bits at its first pixel, its size, and
// the frame's header for the sample kind and window.
struct Source {
    const std::uint8_t* bits;
    std::int64_t rowBytes;
    std::int32_t width, height;
    Header h;
};

// Sample readers: each gives the sample's place in a table holding a colour
// for every value its kind can hold (lowest value first), so no sample needs
// a range check on its way to the colour.
struct Unsigned16 {
    static constexpr std::int64_t kLowest = 0, kHighest = 65535;
    static std::uint32_t Index(const std::uint8_t* row, std::int32_t x)
    {
        std::uint16_t u;
        std::memcpy(&u, row + 2 * static_cast<std::size_t>(x), 2);
        return u;
    }
};
struct Signed16 {
    static constexpr std::int64_t kLowest = -32768, kHighest = 32767;
    static std::uint32_t Index(const std::uint8_t* row, std::int32_t x)
    {
        return Unsigned16::Index(row, x) ^ 0x8000u;  // two's complement word + 32768
    }
};
struct Unsigned8 {
    static constexpr std::int64_t kLowest = 0, kHighest = 255;
    static std::uint32_t Index(const std::uint8_t* row, std::int32_t x) { return row[x]; }
};

constexpr std::size_t kEntries16 = 65536;

// The target's rows from the place the source's first pixel goes, taken once
// so that bands on other threads never touch the image object itself.
struct Target {
    std::uint8_t* bits;
    std::int64_t rowBytes;
    std::uint8_t* Row(std::int32_t y) const { return bits + y * rowBytes; }
};

// Runs rows(first, end) over all rows of the frame, in bands on the global
// thread pool when the frame is large enough for the hand-over to pay (a
// 2048 x 2048 window drag). The calling thread takes bands too, so a busy
// pool only slows the conversion down; it never waits on a band nobody runs.
template <typename Rows>
void ForRowBands(std::int32_t width, std::int32_t height, const Rows& rows)
{
    // Four bands at most: the painter reads the frame right after, and a frame
    // spread over fewer cores' caches reaches it sooner.
    constexpr std::int64_t kPixelsPerBand = std::int64_t{1} << 19, kMostBands = 4;
    QThreadPool* pool = QThreadPool::globalInstance();
    const std::int64_t wanted = static_cast<std::int64_t>(width) * height / kPixelsPerBand;
    const int bands = static_cast<int>(std::min<std::int64_t>({wanted, kMostBands, height}));
    if (bands <= 1 || pool->maxThreadCount() <= 1 || pool->contains(QThread::currentThread())) {
        rows(0, height);
        return;
    }
    struct Shared {
        std::atomic<int> next{0};
        std::atomic<int> done{0};
        std::mutex m;
        std::condition_variable allDone;
    };
    auto shared = std::make_shared<Shared>();
    // A helper that starts after every band is taken leaves without touching
    // `rows`, which may be gone by then.
    auto take = [shared, bands, height, &rows] {
        for (int b; (b = shared->next.fetch_add(1)) < bands;) {
            rows(static_cast<std::int32_t>(static_cast<std::int64_t>(height) * b / bands),
                 static_cast<std::int32_t>(static_cast<std::int64_t>(height) * (b + 1) / bands));
            if (shared->done.fetch_add(1) + 1 == bands) {
                const std::lock_guard<std::mutex> lock(shared->m);
                shared->allDone.notify_all();
            }
        }
    };
    const int helpers = std::min(bands, pool->maxThreadCount()) - 1;
    try {
        for (int i = 0; i < helpers; ++i)
            pool->start(take);
    } catch (const std::bad_alloc&) {
        // fewer helpers: the bands left are taken here
    }
    take();
    std::unique_lock<std::mutex> lock(shared->m);
    shared->allDone.wait(lock, [&] { return shared->done.load() == bands; });
}

// Every road but 24/32 bits comes down to this loop: a sample selects its
// colour. Four pixels a turn keep the loop's own bookkeeping off the
// critical path of a window drag.
template <typename Out, typename Sample>
void MapSamples(const Target& out, const Source& s, const QRgb* colours)
{
    const std::int32_t w = s.width;
    ForRowBands(w, s.height, [&](std::int32_t firstRow, std::int32_t endRow) {
        for (std::int32_t y = firstRow; y < endRow; ++y) {
            const std::uint8_t* row = s.bits + y * s.rowBytes;
            std::uint8_t* d = out.Row(y);
            std::int32_t x = 0;
            for (; x + 4 <= w; x += 4) {
                const QRgb c0 = colours[Sample::Index(row, x)], c1 = colours[Sample::Index(row, x + 1)];
                const QRgb c2 = colours[Sample::Index(row, x + 2)], c3 = colours[Sample::Index(row, x + 3)];
                Out::Put(d, x, c0);
                Out::Put(d, x + 1, c1);
                Out::Put(d, x + 2, c2);
                Out::Put(d, x + 3, c3);
            }
            for (; x < w; ++x)
                Out::Put(d, x, colours[Sample::Index(row, x)]);
        }
    });
}

// The colour table of the 16-bit roads, one per converting thread: a window
// drag reconverts many times a second. It remembers the flat runs it holds
// either side of the range last filled, which a drag seldom changes, so the
// next fill rewrites only the range itself.
struct Table16 {
    std::vector<QRgb> colours;
    bool flatsKnown = false;
    std::int64_t lowest = 0, from = 0, to = 0;
    QRgb below = 0, above = 0;
};

Table16& ThreadTable16()
{
    thread_local Table16 table;
    table.colours.resize(kEntries16);
    return table;
}

// Fills the table for Sample's kind with colourOf(v limited to [first, last])
// for every value v the kind holds; colourOf is asked only for the values a
// sample can select.
template <typename Sample, typename ColourOf>
void FillLimited(Table16& t, std::int64_t first, std::int64_t last, ColourOf colourOf)
{
    constexpr std::int64_t lowest = Sample::kLowest, highest = Sample::kHighest;
    QRgb* table = t.colours.data();
    const std::int64_t from = std::max(first, lowest), to = std::min(last, highest);
    if (from > to) {
        // The whole range lies beyond what a sample holds: all meet one end.
        std::fill(table, table + (highest - lowest + 1), colourOf(first > highest ? first : last));
        t.flatsKnown = false;
        return;
    }
    const QRgb below = colourOf(first), above = colourOf(last);
    if (!t.flatsKnown || t.lowest != lowest || t.from != from || t.to != to || t.below != below ||
        t.above != above) {
        std::fill(table, table + (from - lowest), below);
        std::fill(table + (to - lowest + 1), table + (highest - lowest + 1), above);
        t.flatsKnown = true;
        t.lowest = lowest;
        t.from = from;
        t.to = to;
        t.below = below;
        t.above = above;
    }
    for (std::int64_t v = from; v <= to; ++v)
        table[v - lowest] = colourOf(v);
}

template <typename Out>
void MapSamples16(const Target& out, const Source& s, const QRgb* table)
{
    if (s.h.isSigned != 0)
        MapSamples<Out, Signed16>(out, s, table);
    else
        MapSamples<Out, Unsigned16>(out, s, table);
}

template <typename ColourOf>
void FillLimited16(Table16& table, bool isSigned, std::int64_t first, std::int64_t last, ColourOf colourOf)
{
    if (isSigned)
        FillLimited<Signed16>(table, first, last, colourOf);
    else
        FillLimited<Unsigned16>(table, first, last, colourOf);
}

// Ramp bytes of [low, high] (inverted when asked) for every v in [first, last].
// At or below the lower end the ramp gives 0 and at or above the upper end
// 255, so only the slope in between needs the division.
void FillRamp(std::uint8_t* table, std::int64_t first, std::int64_t last, const MCDisplayWindow& win, bool invert)
{
    auto at = [&](std::int64_t v) { return invert ? static_cast<std::uint8_t>(255 - win.Ramp(v)) : win.Ramp(v); };
    if (win.low >= win.high) {
        for (std::int64_t v = first; v <= last; ++v)
            table[v - first] = at(v);
        return;
    }
    const std::int64_t slopeFrom = std::max<std::int64_t>(first, win.low + 1);
    const std::int64_t slopeTo = std::min<std::int64_t>(last, win.high - 1);
    const std::int64_t belowTo = std::min<std::int64_t>(last, win.low);
    const std::int64_t aboveFrom = std::max<std::int64_t>(first, win.high);
    if (belowTo >= first)
        std::memset(table, at(win.low), static_cast<std::size_t>(belowTo - first + 1));
    for (std::int64_t v = slopeFrom; v <= slopeTo; ++v)
        table[v - first] = at(v);
    if (aboveFrom <= last)
        std::memset(table + (aboveFrom - first), at(win.high), static_cast<std::size_t>(last - aboveFrom + 1));
}

// 16 bits through the data set's VOI LUT; false when it has none.
template <typename Out>
bool RenderVoiLut(const Target& out, const Source& s, const MCDicomFile& file, bool invert, const QRgb map[256])
{
    std::vector<std::int32_t> lut;
    int firstMapped = 0;
    if (!file.dicom.GetVoiLut(lut, firstMapped) || lut.empty())
        return false;
    const auto [mn, mx] = std::minmax_element(lut.begin(), lut.end());
    const std::int64_t m = *mn, M = *mx;
    // A sample's LUT index is sample - first mapped, limited to the LUT.
    const std::int64_t last = static_cast<std::int64_t>(lut.size()) - 1;
    Table16& table = ThreadTable16();
    FillLimited16(table, s.h.isSigned != 0, firstMapped, firstMapped + last, [&](std::int64_t v) {
        const std::int64_t value = std::clamp<std::int64_t>(lut[static_cast<std::size_t>(v - firstMapped)], m, M);
        const std::uint8_t e = MCDisplayWindow::RampOf(value, m, M);
        return map[invert ? 255 - e : e];
    });
    MapSamples16<Out>(out, s, table.colours.data());
    return true;
}

// Other 16-bit grey: the window ramp over the header's range, the padding
// value black; a sample is limited to the range.
template <typename Out>
void RenderWindow(const Target& out, const Source& s, const MCDicomFile* file, bool invert, const MCDisplayWindow& win,
                  const QRgb map[256])
{
    // Ramp bytes only for the range's values a sample can reach and its two ends.
    const bool isSigned = s.h.isSigned != 0;
    const std::int64_t first = s.h.minimum, last = s.h.maximum;
    const std::int64_t from = std::max<std::int64_t>(first, isSigned ? Signed16::kLowest : Unsigned16::kLowest);
    const std::int64_t to = std::min<std::int64_t>(last, isSigned ? Signed16::kHighest : Unsigned16::kHighest);
    std::vector<std::uint8_t> ramp(from <= to ? static_cast<std::size_t>(to - from + 1) : 0);
    if (from <= to)
        FillRamp(ramp.data(), from, to, win, invert);
    std::int32_t padding;
    const bool padded = file && file->GetPixelPaddingValue(padding) && padding >= first && padding <= last;
    auto rampOf = [&](std::int64_t v) {
        if (padded && v == padding)
            return std::uint8_t{0};
        if (v >= from && v <= to)
            return ramp[static_cast<std::size_t>(v - from)];
        return invert ? static_cast<std::uint8_t>(255 - win.Ramp(v)) : win.Ramp(v);
    };
    Table16& table = ThreadTable16();
    FillLimited16(table, isSigned, first, last, [&](std::int64_t v) { return map[rampOf(v)]; });
    MapSamples16<Out>(out, s, table.colours.data());
}

template <typename Out>
void FillBlack(const Target& t, std::int32_t width, std::int32_t height)
{
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            Out::Put(t.Row(y), x, 0xFF000000u);
}

// Converts the frame's pixels in `part` (inside the frame) to t. Every pixel
// of the part is written.
template <typename Out>
void RenderInto(const Target& t, const MCBitmap& bitmap, const QRect& part, const MCDicomFile* file, bool invert,
                bool useVoiLut, bool windowColour)
{
    const std::uint8_t* block = bitmap.GetBlock();
    const Header h = bitmap.GetHeader();
    if (!bitmap_pixels::IsSupportedDepth(h.bitsPerPixel)) {
        FillBlack<Out>(t, part.width(), part.height());
        return;
    }
    const std::int64_t rowBytes = MCBitmap::GetBlockRowBytes(block);
    const Source s{MCBitmap::GetBlockBits(block) + part.y() * rowBytes +
                       static_cast<std::int64_t>(part.x()) * (h.bitsPerPixel / 8),
                   rowBytes, part.width(), part.height(), h};
    const MCDisplayWindow win = MCDisplayWindow::FromHeader(h);
    std::uint8_t ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = win.Ramp(i);
    std::uint8_t entries[1024];
    MCColorMaps::GetOrGray(bitmap.GetColorMap(), entries);
    QRgb map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = Pack(entries[4 * i], entries[4 * i + 1], entries[4 * i + 2]);
    const std::uint8_t* colors = block + Header::kSize;

    // Colour goes through the window only once the user has set one: the file's own window would
    // only dim it (128/256 turns white into 253).
    std::uint8_t level[256];
    for (int i = 0; i < 256; ++i)
        level[i] = windowColour ? ramp[i] : static_cast<std::uint8_t>(i);
    if (h.bitsPerPixel == 8) {
        // Grey is inverted for MONOCHROME1 as at 16 bits; palette colour never is.
        QRgb colours[256];
        const bool palette = MCBitmap::IsPaletteColorBlock(block);
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t* e = colors + 4 * i;
            colours[i] = palette  ? Pack(level[e[0]], level[e[1]], level[e[2]])
                         : invert ? map[255 - ramp[i]]
                                  : map[ramp[i]];
        }
        MapSamples<Out, Unsigned8>(t, s, colours);
    } else if (h.bitsPerPixel == 16 && useVoiLut && file && RenderVoiLut<Out>(t, s, *file, invert, map)) {
        // drawn through the data set's VOI LUT
    } else if (h.bitsPerPixel == 16 && bitmap_pixels::UsesTable(h)) {
        // Unsigned indices, limited to the colour table.
        Table16& table = ThreadTable16();
        FillLimited<Unsigned16>(table, 0, h.tableCount - 1, [&](std::int64_t i) {
            const std::uint8_t* e = colors + 4 * static_cast<std::size_t>(i);
            return Pack(level[e[0]], level[e[1]], level[e[2]]);
        });
        MapSamples<Out, Unsigned16>(t, s, table.colours.data());
    } else if (h.bitsPerPixel == 16) {
        if (h.maximum < h.minimum) {
            // A range running backwards has no values to show.
            FillBlack<Out>(t, s.width, s.height);
            return;
        }
        RenderWindow<Out>(t, s, file, invert, win, map);
    } else {
        if (invert)
            for (std::uint8_t& v : level)
                v = static_cast<std::uint8_t>(255 - v);
        const int bpp = h.bitsPerPixel / 8;
        ForRowBands(s.width, s.height, [&](std::int32_t firstRow, std::int32_t endRow) {
            for (std::int32_t y = firstRow; y < endRow; ++y) {
                const std::uint8_t* row = s.bits + y * s.rowBytes;
                std::uint8_t* d = t.Row(y);
                for (std::int32_t x = 0; x < s.width; ++x) {
                    const std::uint8_t* p = row + bpp * static_cast<std::size_t>(x);
                    Out::Put(d, x, Pack(level[p[0]], level[p[1]], level[p[2]]));
                }
            }
        });
    }
}

template <typename Out>
QImage Render(const MCBitmap& bitmap, const MCDicomFile* file, bool invert, bool useVoiLut, bool windowColour)
{
    try {
        if (!bitmap.GetBlock())
            return QImage();
        const Header h = bitmap.GetHeader();
        QImage out(h.width, h.height, Out::kFormat);
        if (out.isNull())
            return QImage();
        // Every road writes each pixel of a 32-bit image; the 24-bit one's row
        // padding is cleared too, so equal frames give equal bytes.
        if (Out::kFormat != QImage::Format_RGB32)
            out.fill(Qt::black);
        RenderInto<Out>(Target{out.bits(), out.bytesPerLine()}, bitmap, out.rect(), file, invert, useVoiLut,
                        windowColour);
        return out;
    } catch (const std::bad_alloc&) {
        return QImage();
    }
}

}  // namespace

QImage MCBitmapToGdiplusBitmap(const MCBitmap& bitmap, const MCDicomFile* file, bool invert, bool useVoiLut,
                               bool windowColour)
{
    return Render<Rgb888Pixels>(bitmap, file, invert, useVoiLut, windowColour);
}

QSize ShownSizeWithPixelAspect(QSize stored, double aspect)
{
    if (!(aspect > 0) || aspect == 1.0 || stored.isEmpty())
        return stored;
    const double w = stored.width(), h = stored.height();
    const int width = aspect > 1 ? stored.width() : static_cast<int>(w / aspect + 0.5);
    const int height = aspect > 1 ? static_cast<int>(h * aspect + 0.5) : stored.height();
    return {std::max(width, 1), std::max(height, 1)};
}

QImage ShownWithPixelAspect(const QImage& image, double aspect)
{
    const QSize shown = ShownSizeWithPixelAspect(image.size(), aspect);
    if (image.isNull() || shown == image.size())
        return image;
    return image.scaled(shown, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage MCBitmapToScreenImage(const MCBitmap& bitmap, const MCDicomFile* file, bool invert, bool useVoiLut,
                             bool windowColour)
{
    return Render<Rgb32Pixels>(bitmap, file, invert, useVoiLut, windowColour);
}

bool PaintScreenImage(QPainter& painter, QPoint at, const QRect& source, const MCBitmap& bitmap,
                      const MCDicomFile* file, bool invert, bool useVoiLut, bool windowColour)
{
    if (!bitmap.GetBlock() || !painter.isActive())
        return false;
    const QRect frame(0, 0, bitmap.GetWidth(), bitmap.GetHeight());
    QPaintEngine* engine = painter.paintEngine();
    if (source.isEmpty() || !frame.contains(source) || !engine || engine->type() != QPaintEngine::Raster)
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(device);
    // Formats whose pixels are the screen image's own words once the image is opaque.
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Opaque pixels drawn 1:1 at whole-pixel places replace what lies under them.
    const QTransform toDevice = painter.deviceTransform();
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (toDevice.type() > QTransform::TxTranslate || toDevice.dx() != std::trunc(toDevice.dx()) ||
        toDevice.dy() != std::trunc(toDevice.dy()) || painter.opacity() != 1.0 || image->devicePixelRatio() != 1.0 ||
        (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source))
        return false;

    const QPoint offset(static_cast<int>(toDevice.dx()), static_cast<int>(toDevice.dy()));
    const QRect place(at + offset, source.size());  // device pixels
    QRegion paintable = QRegion(place) & QRegion(image->rect());
    if (painter.hasClipping())
        paintable &= toDevice.map(painter.clipRegion());
    const QRegion system = engine->systemClip();
    if (!system.isEmpty())
        paintable &= system;
    try {
        // The painter writes through the same bits without detaching them; so does this.
        auto* bits = const_cast<std::uint8_t*>(std::as_const(*image).constBits());
        const qsizetype rowBytes = image->bytesPerLine();
        for (const QRect& r : paintable) {
            const QRect part = r.translated(source.topLeft() - place.topLeft());
            RenderInto<Rgb32Pixels>(Target{bits + r.y() * rowBytes + 4 * static_cast<qsizetype>(r.x()), rowBytes},
                                    bitmap, part, file, invert, useVoiLut, windowColour);
        }
    } catch (const std::bad_alloc&) {
        return false;  // no colour table: the caller's own road reports it
    }
    return true;
}

}  // namespace tavren::imaging
