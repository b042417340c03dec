#include "viewer/imaging/MCGeometryUpdates.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "viewer/imaging/MCBitmap.h"

#include <algorithm>
#include <cmath>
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
bool PairOf(const MCDicomTag* el, double& first, double& second)
{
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

bool ReadPair(const MCDicom& ds, std::uint16_t group, std::uint16_t element, double& first, double& second)
{
    return PairOf(ds.FindTag(group, element), first, second);
}

void WritePair(MCDicom& ds, std::uint16_t group, std::uint16_t element, double first, double second)
{
    const std::string f = NumberFormat(ds, group, element);
    WriteDecimalText(ds, group, element,
                     dicom::FormatDecimalString(first, f.c_str()) + "\\" + dicom::FormatDecimalString(second, f.c_str()));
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
void RotateOverlaysByAngle(MCDicom& ds, std::int32_t direction, double angle)
{
    WalkOverlays(ds, [=](MCBitmap& b) { return b.RotateByAngle(direction, 0, 0, angle); }, false, false);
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
    WriteDecimalText(ds, 0x0018, 0x0050, dicom::FormatDecimalString(thickness, NumberFormat(ds, 0x0018, 0x0050).c_str()));
}

PixelGridChange PixelGridChange::Crop(std::int32_t columns, std::int32_t rows, std::int32_t left, std::int32_t top,
                                      std::int32_t newColumns, std::int32_t newRows)
{
    return {columns, rows, newColumns, newRows, static_cast<double>(left), static_cast<double>(top), 1, 0, 0, 1};
}

PixelGridChange PixelGridChange::Canvas(std::int32_t columns, std::int32_t rows, std::int32_t newColumns,
                                        std::int32_t newRows, std::int32_t anchor)
{
    // As the bitmap's canvas change places the old pixels.
    const auto shift = [](std::int32_t where, std::int32_t oldSize, std::int32_t newSize) {
        const std::int32_t d = newSize - oldSize;
        return where == 0 ? 0 : where == 1 ? d / 2 : d;
    };
    if (anchor < 0 || anchor > 8)
        return Crop(columns, rows, 0, 0, newColumns, newRows);
    return Crop(columns, rows, -shift(anchor % 3, columns, newColumns), -shift(anchor / 3, rows, newRows), newColumns,
                newRows);
}

PixelGridChange PixelGridChange::TurnLeft(std::int32_t columns, std::int32_t rows)
{
    return {columns, rows, rows, columns, columns - 1.0, 0, 0, 1, -1, 0};
}

PixelGridChange PixelGridChange::TurnRight(std::int32_t columns, std::int32_t rows)
{
    return {columns, rows, rows, columns, 0, rows - 1.0, 0, -1, 1, 0};
}

PixelGridChange PixelGridChange::TurnHalf(std::int32_t columns, std::int32_t rows)
{
    return {columns, rows, columns, rows, columns - 1.0, rows - 1.0, -1, 0, 0, -1};
}

PixelGridChange PixelGridChange::FlipHorizontal(std::int32_t columns, std::int32_t rows)
{
    return {columns, rows, columns, rows, columns - 1.0, 0, -1, 0, 0, 1};
}

PixelGridChange PixelGridChange::FlipVertical(std::int32_t columns, std::int32_t rows)
{
    return {columns, rows, columns, rows, 0, rows - 1.0, 1, 0, 0, -1};
}

PixelGridChange PixelGridChange::Resample(std::int32_t columns, std::int32_t rows, std::int32_t newColumns,
                                          std::int32_t newRows)
{
    if (columns <= 0 || rows <= 0 || newColumns <= 0 || newRows <= 0)
        return Crop(columns, rows, 0, 0, newColumns, newRows);
    const double sx = static_cast<double>(columns) / newColumns, sy = static_cast<double>(rows) / newRows;
    return {columns, rows, newColumns, newRows, 0, 0, sx, 0, 0, sy};
}

PixelGridChange PixelGridChange::Rotate(std::int32_t columns, std::int32_t rows, std::int32_t direction, double angle,
                                        std::int32_t method)
{
    if (!(angle > 0) || angle > 90)
        return Crop(columns, rows, 0, 0, columns, rows);
    if (angle == 90)
        return direction == 0 ? TurnRight(columns, rows) : TurnLeft(columns, rows);
    const MCBitmap::RotationPlacement p = MCBitmap::PlaceRotation(columns, rows, direction == 0 ? 0 : 1, angle);
    const double smooth = method == 1 || method == 2 ? 0.5 : 0.0;
    return {columns,
            rows,
            p.newWidth,
            p.newHeight,
            p.cosine * p.u - p.sine * p.v + smooth,
            p.sine * p.u + p.cosine * p.v + smooth,
            p.cosine,
            p.sine,
            -p.sine,
            p.cosine};
}

PixelGridChange PixelGridChange::Then(const PixelGridChange& next) const
{
    PixelGridChange both = *this;
    both.newColumns = next.newColumns;
    both.newRows = next.newRows;
    both.originX = originX + next.originX * columnStepX + next.originY * rowStepX;
    both.originY = originY + next.originX * columnStepY + next.originY * rowStepY;
    both.columnStepX = next.columnStepX * columnStepX + next.columnStepY * rowStepX;
    both.columnStepY = next.columnStepX * columnStepY + next.columnStepY * rowStepY;
    both.rowStepX = next.rowStepX * columnStepX + next.rowStepY * rowStepX;
    both.rowStepY = next.rowStepX * columnStepY + next.rowStepY * rowStepY;
    return both;
}

PixelGridChange PixelGridChange::Inverse() const
{
    PixelGridChange back{newColumns, newRows, columns, rows};
    const double det = columnStepX * rowStepY - rowStepX * columnStepY;
    if (det == 0 || !ToNew(0, 0, back.originX, back.originY))
        return *this;
    // The inverse of the steps' matrix, so that a step that is 0 stays exactly 0.
    back.columnStepX = rowStepY / det;
    back.columnStepY = -columnStepY / det;
    back.rowStepX = -rowStepX / det;
    back.rowStepY = columnStepX / det;
    return back;
}

PixelGridChange PixelGridChange::SquarePixels(std::int32_t columns, std::int32_t rows, double rowSpacing,
                                              double columnSpacing)
{
    if (!(rowSpacing > 0) || !(columnSpacing > 0))
        return Crop(columns, rows, 0, 0, columns, rows);
    const double side = std::min(rowSpacing, columnSpacing);
    const auto count = [side](std::int32_t n, double spacing) {
        return static_cast<std::int32_t>(std::clamp(std::round(n * spacing / side), 1.0, 2147483647.0));
    };
    const std::int32_t newColumns = count(columns, columnSpacing), newRows = count(rows, rowSpacing);
    return {columns,
            rows,
            newColumns,
            newRows,
            0,
            0,
            static_cast<double>(columns) / newColumns,
            0,
            0,
            static_cast<double>(rows) / newRows};
}

bool PixelGridChange::ToNew(double x, double y, double& column, double& row) const
{
    const double det = columnStepX * rowStepY - rowStepX * columnStepY;
    if (det == 0)
        return false;
    const double dx = x - originX, dy = y - originY;
    column = (dx * rowStepY - dy * rowStepX) / det;
    row = (dy * columnStepX - dx * columnStepY) / det;
    return true;
}

void PixelGridChange::ToOld(double column, double row, double& x, double& y) const
{
    x = originX + column * columnStepX + row * rowStepX;
    y = originY + column * columnStepY + row * rowStepY;
}

namespace {

// The turns and flips that make up a change's orientation, in order; false for a change whose
// axes do not lie along the old grid's (none of the changes above).
bool OrientationTurns(const PixelGridChange& c, std::vector<Turn>& turns)
{
    const auto sign = [](double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    const int cx = sign(c.columnStepX), cy = sign(c.columnStepY), rx = sign(c.rowStepX), ry = sign(c.rowStepY);
    turns.clear();
    if (cy == 0 && rx == 0 && cx != 0 && ry != 0) {
        if (cx < 0 && ry < 0)
            turns = {Turn::Half};
        else if (cx < 0)
            turns = {Turn::FlipH};
        else if (ry < 0)
            turns = {Turn::FlipV};
        return true;
    }
    if (cx == 0 && ry == 0 && cy != 0 && rx != 0) {
        if (cy > 0 && rx < 0)
            turns = {Turn::Left};
        else if (cy < 0 && rx > 0)
            turns = {Turn::Right};
        else if (cy > 0)
            turns = {Turn::Right, Turn::FlipH};
        else
            turns = {Turn::Left, Turn::FlipH};
        return true;
    }
    return false;
}

// Decimal String values written with up to ten significant digits, a point before the decimals.
void WriteDecimals(MCDicom& ds, std::uint16_t group, std::uint16_t element, const double* values, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "\\" : "") + CFormat("%.10g", values[i] == 0 ? 0.0 : values[i]);
    WriteDecimalText(ds, group, element, text);
}

bool ReadDecimals(const MCDicom& ds, std::uint16_t group, std::uint16_t element, double* values, int count)
{
    const MCDicomTag* el = ds.FindTag(group, element);
    if (!el)
        return false;
    std::string text(el->value.begin(), el->value.end());
    int n = 0;
    std::size_t start = 0;
    while (n < count) {
        const auto sep = text.find('\\', start);
        const std::string piece = text.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        if (piece.find_first_not_of(" \0", 0, 2) == std::string::npos)
            return false;
        values[n++] = dicom::ParseDecimalString(piece.c_str());
        if (sep == std::string::npos)
            break;
        start = sep + 1;
    }
    return n == count;
}

// The old grid's point of a new pixel position, and the new position of an old point.
void OldPoint(const PixelGridChange& c, double i, double j, double& x, double& y) { c.ToOld(i, j, x, y); }

bool NewPoint(const PixelGridChange& c, double x, double y, double& i, double& j) { return c.ToNew(x, y, i, j); }

// Image Position (Patient) of the new first pixel's centre; Image Orientation (Patient) and Patient
// Orientation after the turns.
void FollowPatientGeometry(MCDicom& ds, const PixelGridChange& change, const std::vector<Turn>& turns)
{
    double position[3], orientation[6], rowSpacing = 0, columnSpacing = 0;
    if (ReadDecimals(ds, 0x0020, 0x0032, position, 3) && ReadDecimals(ds, 0x0020, 0x0037, orientation, 6) &&
        ReadPair(ds, 0x0028, 0x0030, rowSpacing, columnSpacing) &&
        (change.originX != 0 || change.originY != 0)) {
        // The first triple runs along a row (the column index grows), the second down a column.
        double moved[3];
        for (int k = 0; k < 3; ++k)
            moved[k] = position[k] + change.originX * columnSpacing * orientation[k] +
                       change.originY * rowSpacing * orientation[3 + k];
        WriteDecimals(ds, 0x0020, 0x0032, moved, 3);
    }
    for (const Turn turn : turns) {
        MCDicomTag *patient = nullptr, *image = nullptr;
        TurnOrientation(ds, turn, patient, image);
    }
}

// An element of a region's item; binary numbers written back in the size the element had.
MCDicomTag* ItemElement(MCDicomTag& item, std::uint16_t element)
{
    for (const auto& c : item.children)
        if (c && c->group == 0x0018 && c->element == element)
            return c.get();
    return nullptr;
}

void PutInteger(MCDicomTag* el, std::int64_t v)
{
    if (!el)
        return;
    const std::size_t n = el->GetDataLength() == 2 ? 2 : 4;
    std::uint8_t bytes[4];
    for (std::size_t b = 0; b < n; ++b)
        bytes[b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * b));
    el->SetValueBytes(bytes, static_cast<std::uint32_t>(n));
}

void PutFloat(MCDicomTag* el, double v)
{
    if (!el)
        return;
    if (el->GetDataLength() == 4) {
        const float f = static_cast<float>(v);
        el->SetValueBytes(&f, 4);
    } else {
        el->SetValueBytes(&v, 8);
    }
}

// One region moved onto the new grid; false when nothing of it is left there (or it cannot be
// read).
bool FollowRegion(MCDicomTag& item, const PixelGridChange& change)
{
    MCDicomTag* bound[4] = {ItemElement(item, 0x6018), ItemElement(item, 0x601A), ItemElement(item, 0x601C),
                            ItemElement(item, 0x601E)};
    for (MCDicomTag* el : bound)
        if (!el || (el->GetDataLength() != 2 && el->GetDataLength() != 4))
            return false;
    const auto unsignedOf = [](const MCDicomTag* el) {
        return el->GetDataLength() == 4 ? static_cast<double>(static_cast<std::uint32_t>(el->GetInteger()))
                                        : static_cast<double>(el->GetUnsigned());
    };
    const double minX = unsignedOf(bound[0]), minY = unsignedOf(bound[1]);
    const double maxX = unsignedOf(bound[2]), maxY = unsignedOf(bound[3]);
    if (maxX < minX || maxY < minY)
        return false;
    // The new pixels whose centres lie on the region's pixels (a centre on its edge counts),
    // within the new grid.
    double i0, j0, i1, j1;
    if (!NewPoint(change, minX - 0.5, minY - 0.5, i0, j0) || !NewPoint(change, maxX + 0.5, maxY + 0.5, i1, j1))
        return false;
    constexpr double kEdge = 1e-6;
    const double left = std::max(std::ceil(std::min(i0, i1) - kEdge), 0.0);
    const double top = std::max(std::ceil(std::min(j0, j1) - kEdge), 0.0);
    const double right = std::min(std::floor(std::max(i0, i1) + kEdge), change.newColumns - 1.0);
    const double bottom = std::min(std::floor(std::max(j0, j1) + kEdge), change.newRows - 1.0);
    if (right < left || bottom < top)
        return false;

    // Points given from the region's corner: each moves to the nearest new pixel.
    const auto movePoint = [&](std::uint16_t xElement, std::uint16_t yElement) {
        MCDicomTag *ex = ItemElement(item, xElement), *ey = ItemElement(item, yElement);
        if (!ex || !ey)
            return;
        double i, j;
        NewPoint(change, minX + ex->GetInteger(), minY + ey->GetInteger(), i, j);
        PutInteger(ex, std::llround(i) - static_cast<std::int64_t>(left));
        PutInteger(ey, std::llround(j) - static_cast<std::int64_t>(top));
    };
    // The calibration: the physical value along each axis is linear in the pixel position. A new
    // axis lies along one old axis; its unit, delta and reference value go with it, the value
    // taken at the new reference pixel so that nothing rounds. (A region may give no reference
    // pixel: its units and deltas follow all the same.)
    MCDicomTag *refX = ItemElement(item, 0x6020), *refY = ItemElement(item, 0x6022);
    const bool referenced = refX && refY;
    double newRefI = 0, newRefJ = 0;
    struct Axis {
        MCDicomTag *units, *value, *delta;
        double unitsNumber = 0, valueNumber = 0, deltaNumber = 0, offset = 0;
    };
    Axis old[2] = {{ItemElement(item, 0x6024), ItemElement(item, 0x6028), ItemElement(item, 0x602C)},
                   {ItemElement(item, 0x6026), ItemElement(item, 0x602A), ItemElement(item, 0x602E)}};
    if (referenced) {
        const double oldRefX = minX + refX->GetInteger(), oldRefY = minY + refY->GetInteger();
        double i, j;
        NewPoint(change, oldRefX, oldRefY, i, j);
        newRefI = std::round(i);
        newRefJ = std::round(j);
        double atX, atY;
        OldPoint(change, newRefI, newRefJ, atX, atY);
        old[0].offset = atX - oldRefX;
        old[1].offset = atY - oldRefY;
    }
    for (Axis& a : old) {
        a.unitsNumber = a.units ? a.units->GetInteger() : 0;
        a.valueNumber = a.value ? a.value->GetFloat() : 0;
        a.deltaNumber = a.delta ? a.delta->GetFloat() : 0;
    }
    // New x runs along old x when a column step moves x; else along old y (a quarter turn).
    const bool swapped = change.columnStepX == 0;
    const double step[2] = {swapped ? change.columnStepY : change.columnStepX,
                            swapped ? change.rowStepX : change.rowStepY};
    for (int axis = 0; axis < 2; ++axis) {
        const Axis& from = old[swapped ? 1 - axis : axis];
        const Axis& to = old[axis];
        if (to.units && from.units)
            PutInteger(to.units, static_cast<std::int64_t>(from.unitsNumber));
        if (to.value)
            PutFloat(to.value, from.valueNumber + from.offset * from.deltaNumber);
        if (to.delta)
            PutFloat(to.delta, from.deltaNumber * step[axis]);
    }
    if (referenced) {
        PutInteger(refX, static_cast<std::int64_t>(newRefI - left));
        PutInteger(refY, static_cast<std::int64_t>(newRefJ - top));
    }
    movePoint(0x6039, 0x603B);  // Doppler sample volume
    movePoint(0x603D, 0x603F);  // TM-line, both ends
    movePoint(0x6041, 0x6043);
    PutInteger(bound[0], static_cast<std::int64_t>(left));
    PutInteger(bound[1], static_cast<std::int64_t>(top));
    PutInteger(bound[2], static_cast<std::int64_t>(right));
    PutInteger(bound[3], static_cast<std::int64_t>(bottom));
    return true;
}

// The letters of a patient direction, the axis it runs along most first; axes it hardly moves
// along are left out.
std::string DirectionLetters(const double* v)
{
    static const char kLetters[3][2] = {{'L', 'R'}, {'P', 'A'}, {'H', 'F'}};
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [v](int a, int b) { return std::abs(v[a]) > std::abs(v[b]); });
    std::string letters;
    for (const int axis : order)
        if (std::abs(v[axis]) >= 0.001)
            letters += kLetters[axis][v[axis] > 0 ? 0 : 1];
    return letters;
}

// The sides of a new pixel measured with a spacing pair (rows first), along the new row and down
// the new column; false when they do not stand at right angles in the patient, within half a pixel
// over the whole new image (pixels squared to whole pixel counts are square only so far).
bool NewPixelSides(const PixelGridChange& change, double rowSpacing, double columnSpacing, double& acrossSide,
                   double& downSide)
{
    const double ax = change.columnStepX * columnSpacing, ay = change.columnStepY * rowSpacing;
    const double dx = change.rowStepX * columnSpacing, dy = change.rowStepY * rowSpacing;
    acrossSide = std::hypot(ax, ay);
    downSide = std::hypot(dx, dy);
    if (!(acrossSide > 0) || !(downSide > 0))
        return false;
    const double shear = std::abs(ax * dx + ay * dy) / (acrossSide * downSide);
    return shear * std::max(change.newColumns, change.newRows) <= 0.5;
}

// A turn by an angle, alone or after a resample that made the pixels square: the new axes are the
// new grid's steps in the patient, the new spacing their lengths. Patient Orientation is then named
// from the new orientation. Without an orientation to turn, Patient Orientation takes the letters
// of the nearest quarter turn.
void FollowObliqueTurn(MCDicom& ds, const PixelGridChange& change)
{
    double position[3], orientation[6], rowSpacing = 0, columnSpacing = 0, across = 0, down = 0;
    const bool oriented = ReadDecimals(ds, 0x0020, 0x0037, orientation, 6);
    if (oriented && ReadPair(ds, 0x0028, 0x0030, rowSpacing, columnSpacing) &&
        NewPixelSides(change, rowSpacing, columnSpacing, across, down)) {
        // The first triple runs along a row (the column index grows), the second down a column.
        double turned[6];
        for (int k = 0; k < 3; ++k) {
            turned[k] = change.columnStepX * columnSpacing * orientation[k] +
                        change.columnStepY * rowSpacing * orientation[3 + k];
            turned[3 + k] = change.rowStepX * columnSpacing * orientation[k] +
                            change.rowStepY * rowSpacing * orientation[3 + k];
        }
        // Unit vectors, the second made exactly perpendicular to the first.
        double dot = 0;
        for (int k = 0; k < 3; ++k)
            turned[k] /= across;
        for (int k = 0; k < 3; ++k)
            dot += turned[k] * turned[3 + k];
        double length = 0;
        for (int k = 0; k < 3; ++k) {
            turned[3 + k] -= dot * turned[k];
            length += turned[3 + k] * turned[3 + k];
        }
        length = std::sqrt(length);
        for (int k = 0; k < 3; ++k)
            turned[3 + k] /= length;
        // (An enhanced image's shared orientation turns without a position beside it.)
        if (ReadDecimals(ds, 0x0020, 0x0032, position, 3)) {
            double moved[3];
            for (int k = 0; k < 3; ++k)
                moved[k] = position[k] + change.originX * columnSpacing * orientation[k] +
                           change.originY * rowSpacing * orientation[3 + k];
            WriteDecimals(ds, 0x0020, 0x0032, moved, 3);
        }
        WriteDecimals(ds, 0x0020, 0x0037, turned, 6);
        if (ds.FindTag(0x0020, 0x0020))
            WriteDecimalText(ds, 0x0020, 0x0020, DirectionLetters(turned) + "\\" + DirectionLetters(turned + 3));
    } else if (!oriented) {
        // The new column axis in old pixels: a quarter turn left runs it down the old columns.
        const double along = change.columnStepX, acrossOld = change.columnStepY;
        MCDicomTag* po = ds.FindTag(0x0020, 0x0020);
        if (po && !po->value.empty() && std::abs(acrossOld) > std::abs(along))
            TurnPatientOrientation(*po, acrossOld > 0 ? Turn::Left : Turn::Right);
    }
    // Each spacing pair the new pixels' sides, where it describes them; a pair the change keeps
    // (a turn of square pixels) keeps its text.
    for (const auto& tag : kSpacingPairs) {
        double row = 0, column = 0;
        if (!ReadPair(ds, tag[0], tag[1], row, column) || !NewPixelSides(change, row, column, across, down))
            continue;
        if (std::abs(down - row) > 1e-6 * row || std::abs(across - column) > 1e-6 * column)
            WritePair(ds, tag[0], tag[1], down, across);
    }
}

// The smallest whole numbers p, q (each at most `limit`) whose quotient is nearest `value`.
void NearestFraction(double value, std::int64_t limit, std::int64_t& p, std::int64_t& q)
{
    // Continued fraction convergents, stopped before a term passes the limit.
    std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double x = value;
    for (int i = 0; i < 40; ++i) {
        const double whole = std::floor(x);
        if (whole > static_cast<double>(limit))
            break;
        const auto a = static_cast<std::int64_t>(whole);
        const std::int64_t p2 = a * p1 + p0, q2 = a * q1 + q0;
        if (p2 > limit || q2 > limit)
            break;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        if (x - whole < 1e-12)
            break;
        x = 1 / (x - whole);
    }
    p = std::max<std::int64_t>(p1, 1);
    q = std::max<std::int64_t>(q1, 1);
}

// Pixel Aspect Ratio (a pixel's height to its width, as whole numbers) follows the new pixels: a
// quarter turn exchanges its two numbers, a resample gives each axis its factor; a change that
// keeps the pixels' shape leaves the element as it was. The data set's cached ratio follows.
void FollowAspectRatio(MCDicom& ds, const PixelGridChange& change)
{
    MCDicomTag* el = ds.FindTag(0x0028, 0x0034);
    double vertical = 0, horizontal = 0, across = 0, down = 0;
    if (!el || !PairOf(el, vertical, horizontal) || !NewPixelSides(change, vertical, horizontal, across, down))
        return;
    std::string text;
    const bool quarterTurn = change.columnStepX == 0 && change.rowStepY == 0;
    if (quarterTurn && std::abs(change.columnStepY) == 1 && std::abs(change.rowStepX) == 1) {
        text = std::string(el->value.begin(), el->value.end());
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
            text.pop_back();
        const auto sep = text.find('\\');
        if (sep == std::string::npos)
            return;
        text = text.substr(sep + 1) + "\\" + text.substr(0, sep);
    } else {
        if (std::abs(down / across - vertical / horizontal) <= 1e-9 * (vertical / horizontal))
            return;
        std::int64_t p = 1, q = 1;
        NearestFraction(down / across, 10000, p, q);
        text = std::to_string(p) + "\\" + std::to_string(q);
    }
    MCDicomTag copy;
    copy.CopyFrom(*el);
    copy.SetValueBytes(text.data(), static_cast<std::uint32_t>(text.size()));
    copy.PadValue(nullptr, -1, true);
    ds.SetTag(&copy);
    ds.ReadPixelAspectRatio(ds.pixelAspectRatio);
}

void FollowUltrasoundRegions(MCDicom& ds, const PixelGridChange& change)
{
    MCDicomTag* sequence = ds.FindTag(0x0018, 0x6011);
    if (!sequence)
        return;
    auto& items = sequence->children;
    for (auto it = items.begin(); it != items.end();) {
        if (*it && !(*it)->children.empty() && FollowRegion(**it, change))
            ++it;
        else
            it = items.erase(it);
    }
    if (items.empty()) {
        ds.RemoveTag(0x0018, 0x6011);
        return;
    }
    // The items kept their sizes; the sequence may have lost some: it is written delimited.
    sequence->shortLength = 0;
    sequence->longLength = dicom::kUndefinedLength;
}

// Everything but the functional groups, on the elements at the data set's top level.
void FollowGridElements(MCDicom& ds, const PixelGridChange& change)
{
    std::vector<Turn> turns;
    FollowAspectRatio(ds, change);
    if (!OrientationTurns(change, turns)) {
        FollowObliqueTurn(ds, change);
        ds.RemoveTag(0x0018, 0x6011);
        return;
    }
    FollowPatientGeometry(ds, change, turns);
    const bool quarterTurn = change.columnStepX == 0;
    // The sizes of the new pixels in old pixels along each new axis.
    const double columnFactor = std::abs(quarterTurn ? change.columnStepY : change.columnStepX);
    const double rowFactor = std::abs(quarterTurn ? change.rowStepX : change.rowStepY);
    for (const auto& tag : kSpacingPairs) {
        const MCDicomTag* el = ds.FindTag(tag[0], tag[1]);
        if (!el)
            continue;
        if (quarterTurn) {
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
        if ((rowFactor != 1 || columnFactor != 1) && ReadPair(ds, tag[0], tag[1], row, column))
            WritePair(ds, tag[0], tag[1], row * rowFactor, column * columnFactor);
    }
    FollowUltrasoundRegions(ds, change);
}

// The recorded change as the ten numbers of MCDicom::pixelGridSinceRead.
std::vector<double> Recorded(const PixelGridChange& c)
{
    return {static_cast<double>(c.columns), static_cast<double>(c.rows), static_cast<double>(c.newColumns),
            static_cast<double>(c.newRows), c.originX, c.originY, c.columnStepX, c.columnStepY, c.rowStepX, c.rowStepY};
}

bool FromRecord(const std::vector<double>& r, PixelGridChange& c)
{
    if (r.size() != 10)
        return false;
    c = {static_cast<std::int32_t>(r[0]), static_cast<std::int32_t>(r[1]), static_cast<std::int32_t>(r[2]),
         static_cast<std::int32_t>(r[3]), r[4], r[5], r[6], r[7], r[8], r[9]};
    return true;
}

constexpr std::uint16_t kSharedGroups = 0x9229, kPerFrameGroups = 0x9230;

bool HasFunctionalGroups(const MCDicom& ds)
{
    return ds.FindTag(0x5200, kSharedGroups) || ds.FindTag(0x5200, kPerFrameGroups);
}

// The macros of a functional group item whose values describe the pixel grid: the sequence,
// then the element in its first item.
constexpr std::uint16_t kGridMacros[3][4] = {
    {0x0028, 0x9110, 0x0028, 0x0030},  // Pixel Measures: Pixel Spacing
    {0x0020, 0x9113, 0x0020, 0x0032},  // Plane Position (Patient): Image Position (Patient)
    {0x0020, 0x9116, 0x0020, 0x0037},  // Plane Orientation (Patient): Image Orientation (Patient)
};

MCDicomTag* Child(MCDicomTag* parent, std::uint16_t group, std::uint16_t element)
{
    if (parent)
        for (const auto& c : parent->children)
            if (c && c->group == group && c->element == element)
                return c.get();
    return nullptr;
}

MCDicomTag* FirstItem(MCDicomTag* sequence)
{
    return sequence && !sequence->children.empty() ? sequence->children.front().get() : nullptr;
}

MCDicomTag* MacroValue(MCDicomTag* groupItem, const std::uint16_t* macro)
{
    return Child(FirstItem(Child(groupItem, macro[0], macro[1])), macro[2], macro[3]);
}

}  // namespace

void FollowPixelGrid(MCDicom& ds, const PixelGridChange& change)
{
    if (change.columns <= 0 || change.rows <= 0 || change.newColumns <= 0 || change.newRows <= 0)
        return;
    FollowGridElements(ds, change);
    // The functional groups of an enhanced image (a value per frame) follow once, when the data set
    // is written; meanwhile the chain of changes is kept in a few numbers, which an undo snapshot
    // carries.
    if (!HasFunctionalGroups(ds))
        return;
    PixelGridChange before;
    ds.pixelGridSinceRead = Recorded(FromRecord(ds.pixelGridSinceRead, before) ? before.Then(change) : change);
}

void FunctionalGroupsFollowPixelGrid(MCDicom& ds)
{
    PixelGridChange change;
    const bool recorded = FromRecord(ds.pixelGridSinceRead, change);
    ds.pixelGridSinceRead.clear();
    if (!recorded || change.columns <= 0 || change.rows <= 0 || change.newColumns <= 0 || change.newRows <= 0)
        return;
    MCDicomTag* shared = FirstItem(ds.FindTag(0x5200, kSharedGroups));
    // Each item's values with what the shared item gives where the item has none (a frame's
    // position is found with the shared orientation and spacing), as read: the shared item goes last.
    const auto follow = [&](MCDicomTag* item) {
        if (!item)
            return;
        MCDicom values;
        for (const auto& macro : kGridMacros)
            if (MCDicomTag* el = MacroValue(item, macro) ? MacroValue(item, macro) : MacroValue(shared, macro))
                values.SetTag(el);
        FollowGridElements(values, change);
        for (const auto& macro : kGridMacros) {
            MCDicomTag* el = MacroValue(item, macro);
            const MCDicomTag* now = values.FindTag(macro[2], macro[3]);
            if (el && now)
                el->SetValueBytes(now->value.data(), static_cast<std::uint32_t>(now->value.size()));
        }
    };
    if (MCDicomTag* perFrame = ds.FindTag(0x5200, kPerFrameGroups))
        for (const auto& item : perFrame->children)
            follow(item.get());
    follow(shared);
}

void FollowPixelGridSinceRead(const MCDicom& ds, MCDicom& values)
{
    PixelGridChange change;
    if (FromRecord(ds.pixelGridSinceRead, change) && change.columns > 0 && change.rows > 0 && change.newColumns > 0 &&
        change.newRows > 0)
        FollowGridElements(values, change);
}

GridSpacing FindGridSpacing(const MCDicom& ds)
{
    GridSpacing found;
    const auto take = [&found](const MCDicomTag* el) {
        double row = 0, column = 0;
        if (PairOf(el, row, column))
            found = {true, true, row, column};
        return found.given;
    };
    if (take(ds.FindTag(0x0028, 0x0030)))
        return found;
    MCDicomTag* shared = FirstItem(ds.FindTag(0x5200, kSharedGroups));
    if (take(MacroValue(shared, kGridMacros[0])))
        return found;
    if (MCDicomTag* perFrame = ds.FindTag(0x5200, kPerFrameGroups)) {
        for (const auto& item : perFrame->children) {
            double row = 0, column = 0;
            if (!PairOf(MacroValue(item.get(), kGridMacros[0]), row, column))
                continue;
            if (!found.given) {
                found = {true, true, row, column};
            } else if (std::abs(row - found.row) > 1e-9 * found.row ||
                       std::abs(column - found.column) > 1e-9 * found.column) {
                found.uniform = false;
            }
        }
        if (found.given)
            return found;
    }
    if (take(ds.FindTag(0x0018, 0x1164)))
        return found;
    take(ds.FindTag(0x0018, 0x2010));
    return found;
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
    snapshot->pixelGridSinceRead = ds.pixelGridSinceRead;
    copy(0x0020, 0x0020);
    copy(0x0020, 0x0032);
    copy(0x0020, 0x0037);
    for (const auto& tag : kSpacingPairs)
        copy(tag[0], tag[1]);
    copy(0x0028, 0x0034);
    if (const MCDicomTag* regions = ds.FindTag(0x0018, 0x6011)) {
        snapshot->SetTag(regions);
    } else {
        MCDicomTag none(0x0018, 0x6011);
        none.SetOwnVR("SQ");
        none.longLength = dicom::kUndefinedLength;
        snapshot->SetTag(&none);
    }
    return snapshot;
}

void RestoreGeometry(MCDicom& ds, const MCDicom& snapshot)
{
    ds.pixelGridSinceRead = snapshot.pixelGridSinceRead;
    for (const auto& el : snapshot.Tags()) {
        if (!el)
            continue;
        if (el->children.empty() && dicom::VREquals(el->GetVR(), "SQ"))
            ds.RemoveTag(el->group, el->element);
        else
            ds.SetTag(el.get());
    }
    ds.ReadPixelAspectRatio(ds.pixelAspectRatio);
}

}  // namespace tavren::imaging
