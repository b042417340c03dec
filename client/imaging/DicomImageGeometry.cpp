// Where the plane of one image cuts another's: the reference line.
#include "client/imaging/DicomImage.h"
#include "client/imaging/LineClip.h"

#include "MCDicom.h"
#include "viewer/imaging/MCDicomFile.h"

#include <array>
#include <cmath>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

using Vec = std::array<double, 3>;

Vec Cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Norm(const Vec& a) { return std::sqrt(Dot(a, a)); }
Vec Scale(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec Add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

struct Plane {
    Vec origin{};  // centre of the first pixel
    Vec row{};     // direction of increasing column
    Vec column{};  // direction of increasing row
    Vec normal{};
    double rowSpacing = 1;
    double columnSpacing = 1;
};

bool PlaneOf(const DicomImage& image, Plane& plane)
{
    const QVariant position = image.Attributes().Item(tags::ImagePositionPatient).Value();
    const QVariantList p = position.toList();
    double c[6];
    if (p.size() != 3 ||
        !image.File().dicom.GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5]))
        return false;
    plane.origin = {p[0].toDouble(), p[1].toDouble(), p[2].toDouble()};
    plane.row = {c[0], c[1], c[2]};
    plane.column = {c[3], c[4], c[5]};
    const double rn = Norm(plane.row), cn = Norm(plane.column);
    if (rn < 1e-9 || cn < 1e-9)
        return false;
    plane.row = Scale(plane.row, 1 / rn);
    plane.column = Scale(plane.column, 1 / cn);
    plane.normal = Cross(plane.row, plane.column);
    const double nn = Norm(plane.normal);
    if (nn < 1e-9)
        return false;
    plane.normal = Scale(plane.normal, 1 / nn);
    double rs = 0, cs = 0;
    if (image.PixelSpacing(rs, cs)) {
        plane.rowSpacing = rs;
        plane.columnSpacing = cs;
    }
    return true;
}

}  // namespace

std::optional<QLineF> DicomImage::ReferenceLine(const DicomImage& other) const
{
    Plane target, source;
    if (!PlaneOf(*this, target) || !PlaneOf(other, source))
        return std::nullopt;
    const Vec direction = Cross(source.normal, target.normal);
    const double sine = Norm(direction);
    if (sine < 1e-6)
        return std::nullopt;  // parallel planes never cut
    // A point on both planes: a combination of the two normals.
    const double h1 = Dot(source.normal, source.origin), h2 = Dot(target.normal, target.origin);
    const double cosine = Dot(source.normal, target.normal);
    const double d = 1 - cosine * cosine;
    const Vec point = Add(Scale(source.normal, (h1 - h2 * cosine) / d), Scale(target.normal, (h2 - h1 * cosine) / d));

    // The line in target pixels: x along the columns, y along the rows.
    const Vec rel = Sub(point, target.origin);
    const double x0 = Dot(rel, target.row) / target.columnSpacing, y0 = Dot(rel, target.column) / target.rowSpacing;
    const double dx = Dot(direction, target.row) / target.columnSpacing;
    const double dy = Dot(direction, target.column) / target.rowSpacing;
    // Clipped to the pixel centres of the target (Liang-Barsky on an unbounded line).
    double t0 = -1e300, t1 = 1e300;
    if (!ClipLineToBox(x0, y0, dx, dy, 0, 0, Width() - 1, Height() - 1, t0, t1))
        return std::nullopt;
    return QLineF(x0 + t0 * dx, y0 + t0 * dy, x0 + t1 * dx, y0 + t1 * dy);
}

}  // namespace tavren::client
