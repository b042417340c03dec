#include "viewer/imaging/MCGeometryUpdates.h"

#include "viewer/imaging/MCBitmap.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tavren::imaging {

namespace {

enum class Turn { Left, Right, Half, FlipH, FlipV };

char Invert(char c)
{
    switch (c) {
    case 'A': return 'P';
    case 'P': return 'A';
    case 'L': return 'R';
    case 'R': return 'L';
    case 'H': return 'F';
    case 'F': return 'H';
    default: return c;
    }
}

std::string Inverted(std::string s)
{
    for (char& c : s)
        c = Invert(c);
    return s;
}

// Patient Orientation in place: the letters move, the length stays. A quarter
// turn inverts one value and reverses the whole text character by character,
// so values of several letters come out in reverse letter order (LP\FH turned
// left is HF\AR). The trailing padding stays at the end.
void TurnPatientOrientation(MCDicomTag& el, Turn turn)
{
    std::string text(el.value.begin(), el.value.end());
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0'))
        --end;
    const std::string tail = text.substr(end);
    text.resize(end);
    const std::size_t sep = text.find_first_of("\\/");
    std::string first = text.substr(0, sep), second = sep == std::string::npos ? "" : text.substr(sep + 1);
    const char separator = sep == std::string::npos ? '\\' : text[sep];
    switch (turn) {
    case Turn::Left:
    case Turn::Right:
        if (sep == std::string::npos)
            return;
        if (turn == Turn::Left) {
            text = Inverted(first) + text.substr(first.size());
            std::reverse(text.begin(), text.end());
        } else {
            std::reverse(text.begin(), text.end());
            const std::size_t reversedSep = text.find_first_of("\\/");
            text = Inverted(text.substr(0, reversedSep)) + text.substr(reversedSep);
        }
        break;
    case Turn::Half: text = Inverted(text); break;
    case Turn::FlipH: text = Inverted(first) + text.substr(first.size()); break;
    case Turn::FlipV:
        if (sep != std::string::npos)
            text = first + separator + Inverted(second);
        break;
    }
    text += tail;
    std::copy(text.begin(), text.end(), el.value.begin());
}

void TurnOrientation(MCDicom& ds, Turn turn, MCDicomTag*& patient, MCDicomTag*& image)
{
    patient = nullptr;
    image = nullptr;
    double r[3], c[3];
    if (ds.FindTag(0x0020, 0x0037) && ds.GetImageOrientation(r[0], r[1], r[2], c[0], c[1], c[2])) {
        double nr[3], nc[3];
        for (int i = 0; i < 3; ++i) {
            switch (turn) {
            case Turn::Left: nr[i] = c[i], nc[i] = -r[i]; break;
            case Turn::Right: nr[i] = -c[i], nc[i] = r[i]; break;
            case Turn::Half: nr[i] = -r[i], nc[i] = -c[i]; break;
            case Turn::FlipH: nr[i] = -r[i], nc[i] = c[i]; break;
            case Turn::FlipV: nr[i] = r[i], nc[i] = -c[i]; break;
            }
        }
        char buf[512];
        std::snprintf(buf, sizeof buf, "%f\\%f\\%f\\%f\\%f\\%f", nr[0], nr[1], nr[2], nc[0], nc[1], nc[2]);
        std::string text = buf;
        if (text.size() % 2)
            text += ' ';
        MCDicomTag el(0x0020, 0x0037);
        el.SetValueBytes(text.data(), static_cast<std::uint32_t>(text.size()));
        ds.SetTag(&el);
        image = ds.FindTag(0x0020, 0x0037);
    }
    if (MCDicomTag* po = ds.FindTag(0x0020, 0x0020)) {
        if (!po->value.empty())
            TurnPatientOrientation(*po, turn);
        patient = po;
    }
}

bool IsGraphic(const MCDicomTag* type)
{
    std::string t(type->value.begin(), type->value.end());
    for (char& ch : t)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    while (!t.empty() && t.back() == '\0')
        t.pop_back();
    return t == "G" || t == "G " || t == " G";
}

bool SizeElementOk(const MCDicomTag* el)
{
    return el && (el->GetDataLength() == 2 || el->GetDataLength() == 4);
}

void WriteNumber(MCDicom& ds, const MCDicomTag& original, std::uint16_t element, std::int32_t number)
{
    MCDicomTag copy;
    copy.CopyFrom(original);
    copy.element = element;
    if (original.GetDataLength() == 4) {
        const std::uint32_t v = static_cast<std::uint32_t>(number);
        copy.SetValueBytes(&v, 4);
    } else {
        const std::uint16_t v = static_cast<std::uint16_t>(number);
        copy.SetValueBytes(&v, 2);
    }
    ds.SetTag(&copy);
}

std::vector<std::uint8_t> Pack(const MCBitmap& b, std::size_t bytes)
{
    std::vector<std::uint8_t> out(bytes, 0);
    const std::int32_t w = b.GetWidth(), h = b.GetHeight(), rowBytes = b.GetRowBytes();
    const std::uint8_t* bits = b.GetBits();
    std::size_t bit = 0;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x, ++bit) {
            if (bit / 8 >= bytes)
                return out;
            if (bits[static_cast<std::size_t>(y) * rowBytes + x])
                out[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
        }
    return out;
}

// `transform` changes the plane's bitmap; `inPlace` keeps the Overlay Data length.
void WalkOverlays(MCDicom& ds, const std::function<bool(MCBitmap&)>& transform, bool inPlace, bool quarterTurn)
{
    for (std::uint32_t g = 0x6000; g < 0x6098; g += 2) {
        const std::uint16_t group = static_cast<std::uint16_t>(g);
        const MCDicomTag* type = ds.FindTag(group, 0x0040);
        if (!type)
            return;
        MCDicomTag* rowsEl = ds.FindTag(group, 0x0010);
        MCDicomTag* colsEl = ds.FindTag(group, 0x0011);
        MCDicomTag* data = ds.FindTag(group, 0x3000);
        if (!IsGraphic(type) || !SizeElementOk(rowsEl) || !SizeElementOk(colsEl) || !data)
            continue;
        const std::int64_t rows = rowsEl->GetUnsigned(), cols = colsEl->GetUnsigned();
        if (rows <= 0 || cols <= 0 || rows * cols > INT32_MAX)
            continue;
        // Bits past the end of the Overlay Data count as clear.
        std::vector<std::uint8_t> plane;
        try {
            plane.assign(static_cast<std::size_t>(rows * cols), 0);
        } catch (const std::bad_alloc&) {
            continue;
        }
        const std::size_t have = std::min<std::size_t>(data->value.size() * 8, plane.size());
        for (std::size_t i = 0; i < have; ++i)
            if (data->value[i / 8] & (1u << (i % 8)))
                plane[i] = 255;
        MCBitmap bitmap = MCBitmap::CreateFromPixels(plane.data(), 8, static_cast<std::int32_t>(cols),
                                                     static_cast<std::int32_t>(rows), false, 0, 0);
        if (!bitmap.GetBlock() || !transform(bitmap) || !bitmap.GetBlock())
            continue;
        const std::int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
        if (inPlace) {
            const std::vector<std::uint8_t> packed = Pack(bitmap, data->value.size());
            std::copy(packed.begin(), packed.end(), data->value.begin());
        } else {
            const std::size_t bytes = (static_cast<std::size_t>(w) * h + 7) / 8;
            const std::vector<std::uint8_t> packed = Pack(bitmap, bytes);
            MCDicomTag el(group, 0x3000);
            el.SetValueBytes(packed.data(), static_cast<std::uint32_t>(packed.size()));
            ds.SetTag(&el);
        }
        if (quarterTurn) {
            MCDicomTag rowsCopy, colsCopy;
            rowsCopy.CopyFrom(*rowsEl);
            colsCopy.CopyFrom(*colsEl);
            rowsCopy.element = 0x0011;
            colsCopy.element = 0x0010;
            ds.SetTag(&rowsCopy);
            ds.SetTag(&colsCopy);
        } else if (!inPlace) {
            MCDicomTag rowsCopy, colsCopy;
            rowsCopy.CopyFrom(*rowsEl);
            colsCopy.CopyFrom(*colsEl);
            WriteNumber(ds, rowsCopy, 0x0010, h);
            WriteNumber(ds, colsCopy, 0x0011, w);
        }
    }
}

std::string NumberFormat(const MCDicom& ds, std::uint16_t group, std::uint16_t element)
{
    const MCDicomTag* el = ds.FindTag(group, element);
    const std::string text = el ? std::string(el->value.begin(), el->value.end()) : std::string();
    if (text.find('e') != std::string::npos)
        return "%e";
    if (text.find('E') != std::string::npos)
        return "%E";
    return "%f";
}

void WriteDecimalText(MCDicom& ds, std::uint16_t group, std::uint16_t element, const std::string& text)
{
    MCDicomTag el(group, element);
    el.SetValueBytes(text.data(), static_cast<std::uint32_t>(text.size()));
    el.PadValue(nullptr, -1, true);
    ds.SetTag(&el);
}

// `format` (one or two conversions) of the values with a point before the decimals, whatever
// the user's locale writes.
std::string CFormat(const std::string& format, double a, double b = 0)
{
    char text[256];
    const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t old = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    std::snprintf(text, sizeof text, format.c_str(), a, b);
    if (c) {
        uselocale(old);
        freelocale(c);
    }
    return text;
}

// The two values of a spacing pair (one value stands for both); false without a usable pair.
bool ReadPair(const MCDicom& ds, std::uint16_t group, std::uint16_t element, double& first, double& second)
{
    const MCDicomTag* el = ds.FindTag(group, element);
    if (!el)
        return false;
    std::string text(el->value.begin(), el->value.end());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    const auto sep = text.find('\\');
    first = dicom::ParseDecimalString(text.substr(0, sep).c_str());
    second = dicom::ParseDecimalString(sep == std::string::npos ? text.c_str() : text.substr(sep + 1).c_str());
    return first > 0 && second > 0;
}

void WritePair(MCDicom& ds, std::uint16_t group, std::uint16_t element, double first, double second)
{
    const std::string f = NumberFormat(ds, group, element);
    WriteDecimalText(ds, group, element, CFormat(f + "\\" + f, first, second));
}

// Pixel Spacing, Imager Pixel Spacing, Nominal Scanned Pixel Spacing.
constexpr std::uint16_t kSpacingPairs[3][2] = {{0x0028, 0x0030}, {0x0018, 0x1164}, {0x0018, 0x2010}};

}  // namespace

void RotateOrientationLeft(MCDicom& ds, MCDicomTag*& p, MCDicomTag*& i) { TurnOrientation(ds, Turn::Left, p, i); }
void RotateOrientationRight(MCDicom& ds, MCDicomTag*& p, MCDicomTag*& i) { TurnOrientation(ds, Turn::Right, p, i); }
void RotateOrientation180(MCDicom& ds, MCDicomTag*& p, MCDicomTag*& i) { TurnOrientation(ds, Turn::Half, p, i); }
void FlipOrientationHorizontal(MCDicom& ds, MCDicomTag*& p, MCDicomTag*& i) { TurnOrientation(ds, Turn::FlipH, p, i); }
void FlipOrientationVertical(MCDicom& ds, MCDicomTag*& p, MCDicomTag*& i) { TurnOrientation(ds, Turn::FlipV, p, i); }

void RotateOverlaysLeft(MCDicom& ds)
{
    WalkOverlays(ds, [](MCBitmap& b) { return b.Rotate90(0); }, true, true);
}
void RotateOverlaysRight(MCDicom& ds)
{
    WalkOverlays(ds, [](MCBitmap& b) { return b.Rotate90(1); }, true, true);
}
void RotateOverlays180(MCDicom& ds)
{
    WalkOverlays(ds, [](MCBitmap& b) { return b.Rotate180(); }, true, false);
}
void FlipOverlaysHorizontal(MCDicom& ds)
{
    WalkOverlays(ds, [](MCBitmap& b) { return b.FlipHorizontal(); }, true, false);
}
void FlipOverlaysVertical(MCDicom& ds)
{
    WalkOverlays(ds, [](MCBitmap& b) { return b.FlipVertical(); }, true, false);
}
void ResizeOverlays(MCDicom& ds, std::int32_t width, std::int32_t height)
{
    WalkOverlays(ds, [=](MCBitmap& b) { return b.Resize(width, height, 0); }, false, false);
}
void ResizeOverlayCanvas(MCDicom& ds, std::int32_t width, std::int32_t height, std::int32_t anchor)
{
    WalkOverlays(
        ds, [=](MCBitmap& b) { return b.ResizeCanvas(static_cast<std::uint32_t>(anchor), width, height, 0xFF000000u); },
        false, false);
}
void CropOverlays(MCDicom& ds, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    WalkOverlays(ds, [=](MCBitmap& b) { return b.Crop(left, top, right, bottom); }, false, false);
}

void SetPixelSpacing(MCDicom& ds, double rowSpacing, double columnSpacing)
{
    WritePair(ds, 0x0028, 0x0030, rowSpacing, columnSpacing);
}

void SetSliceThickness(MCDicom& ds, double thickness)
{
    WriteDecimalText(ds, 0x0018, 0x0050, CFormat(NumberFormat(ds, 0x0018, 0x0050), thickness));
}

bool MeasuresWithImagerSpacing(const MCDicom& ds)
{
    std::string modality = ds.GetModality();
    for (char& c : modality)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    modality.erase(0, modality.find_first_not_of(' '));
    modality.erase(modality.find_last_not_of(' ') + 1);
    return (modality == "CR" || modality == "DX" || modality == "MG") && ds.FindTag(0x0018, 0x1164);
}

void FollowPixelGrid(MCDicom& ds, const PixelGridChange& change)
{
    const bool resampled = change.rows > 0 && change.columns > 0 && change.newRows > 0 && change.newColumns > 0 &&
                           (change.rows != change.newRows || change.columns != change.newColumns);
    for (const auto& tag : kSpacingPairs) {
        const MCDicomTag* el = ds.FindTag(tag[0], tag[1]);
        if (!el)
            continue;
        if (change.quarterTurn) {
            // The texts themselves are exchanged: nothing is lost to a conversion.
            std::string text(el->value.begin(), el->value.end());
            while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
                text.pop_back();
            const auto sep = text.find('\\');
            if (sep != std::string::npos) {
                const std::string swapped = text.substr(sep + 1) + "\\" + text.substr(0, sep);
                MCDicomTag copy;
                copy.CopyFrom(*el);
                copy.SetValueBytes(swapped.data(), static_cast<std::uint32_t>(swapped.size()));
                copy.PadValue(nullptr, -1, true);
                ds.SetTag(&copy);
            }
        }
        double row = 0, column = 0;
        if (resampled && ReadPair(ds, tag[0], tag[1], row, column))
            WritePair(ds, tag[0], tag[1], row * change.rows / change.newRows,
                      column * change.columns / change.newColumns);
    }
}

std::unique_ptr<MCDicom> GeometrySnapshot(const MCDicom& ds)
{
    auto snapshot = std::make_unique<MCDicom>();
    auto copy = [&](std::uint16_t group, std::uint16_t element) {
        if (const MCDicomTag* el = ds.FindTag(group, element))
            snapshot->SetTag(el);
    };
    // Every group the overlay walk visits, so Undo puts each plane back.
    for (std::uint32_t g = 0x6000; g < 0x6098; g += 2) {
        const auto group = static_cast<std::uint16_t>(g);
        if (!ds.FindTag(group, 0x0040))
            break;
        copy(group, 0x0010);
        copy(group, 0x0011);
        copy(group, 0x3000);
    }
    copy(0x0020, 0x0020);
    copy(0x0020, 0x0037);
    for (const auto& tag : kSpacingPairs)
        copy(tag[0], tag[1]);
    return snapshot;
}

}  // namespace tavren::imaging
