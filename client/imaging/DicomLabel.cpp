/*
 * Places, draws and measures the shapes laid over an image. Drawing and measuring both start from
 * ShapeIn, which turns a label's stored position into points: Draw asks for tile pixels, while
 * Length, Area and Mean go through ShapeInImage for image pixels and then apply the bound image's
 * spacing or pixel values. A label holds its image weakly, so each measurement locks it first and
 * falls back when it is gone. DicomOutlines keeps labels by value and draws them inverting,
 * whereas DicomLabels shares them with its callers. The free functions at the end supply the font
 * and marker letters that Draw needs for text.
 */
#include "client/imaging/DicomLabel.h"

#include "client/imaging/DicomImage.h"
#include "client/imaging/LineClip.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace tavren::client {

namespace {

struct Spacing {
    double x = 1;  // millimetres between columns
    double y = 1;  // between rows
    bool given = false;
};

// Without a spacing, lengths are counted in pixel widths of the pixels as drawn: a row then lies
// the pixels' shape (a Pixel Aspect Ratio's) of a width below the one above it.
Spacing SpacingOf(const DicomImage* image)
{
    Spacing s;
    double row = 0, column = 0;
    // PixelSpacing gives the row spacing first; it scales y, and the column spacing scales x. A
    // zero or negative value in either counts as no spacing, and without an image both factors
    // stay 1.
    if (image && image->PixelSpacing(row, column) && row > 0 && column > 0) {
        s.y = row;
        s.x = column;
        s.given = true;
    } else if (image) {
        s.y = image->PixelShape();
    }
    return s;
}

// Each axis is scaled before the hypotenuse is taken, so unequal spacings measure correctly: with
// x = 0.5 and y = 1, (0,0) to (6,4) is hypot(3, 4) = 5.
double Distance(QPointF a, QPointF b, const Spacing& s) { return std::hypot((b.x() - a.x()) * s.x, (b.y() - a.y()) * s.y); }

double PathLength(const std::vector<QPointF>& p, bool closed, const Spacing& s)
{
    double sum = 0;
    for (std::size_t i = 1; i < p.size(); ++i)
        sum += Distance(p[i - 1], p[i], s);
    // The closing side counts only from three points on; with two it would add the same segment a
    // second time.
    if (closed && p.size() > 2)
        sum += Distance(p.back(), p.front(), s);
    return sum;
}

}  // namespace

bool DicomLabel::IsKnownKind(int kind)
{
    // The kind numbers have gaps (6, 8 and 9 are not kinds), so a range test would not do.
    switch (kind) {
    case Text: case Ellipse: case Rectangle: case Line: case Polyline: case Polygon: case Marker: case Arrow:
    case Bar: case ReferenceLine:
        return true;
    default:
        return false;
    }
}

bool DicomLabel::IsRegion() const
{
    return LabelType == Ellipse || LabelType == Rectangle || LabelType == Polygon;
}

std::vector<QPointF> DicomLabel::ShapeIn(const QTransform& toTarget, const QSizeF& tile) const
{
    std::vector<QPointF> shape;
    // A polyline or polygon without points falls back to the two corners of its box, so the result
    // holds at least one point. Just one stored point gives a single-point shape, which is why
    // callers check the size before they use p[1].
    if ((LabelType == Polyline || LabelType == Polygon) && !points_.empty())
        shape = points_;
    else
        shape = {QPointF(Left, Top), QPointF(Left + Width, Top + Height)};
    for (QPointF& p : shape) {
        // Cell coordinates win when both flags are set: x = 500 on a tile 400 wide lands at 200.
        // With neither flag the point is already in tile pixels and passes through unchanged.
        if (CellCoordinates)
            p = QPointF(p.x() * tile.width() / 1000.0, p.y() * tile.height() / 1000.0);
        else if (ScaleWithCell)
            p = toTarget.map(p);
    }
    return shape;
}

std::vector<QPointF> DicomLabel::ShapeInImage() const
{
    const std::shared_ptr<DicomImage> image = Image();
    if (!image || (ScaleWithCell && !CellCoordinates))
        return ShapeIn(QTransform(), QSizeF());
    // A label placed on the tile is measured where it lies on the picture shown at 1:1.
    const QTransform toImage = image->ImageToPicture().inverted();
    // The bounds of the whole image, mapped to the picture, stand in for the tile whose
    // thousandths the cell coordinates count.
    const QSizeF picture = image->ImageToPicture().mapRect(QRectF(0, 0, image->Width(), image->Height())).size();
    std::vector<QPointF> shape = ShapeIn(QTransform(), picture);
    for (QPointF& p : shape)
        p = toImage.map(p);
    return shape;
}

double DicomLabel::Length() const
{
    const std::shared_ptr<DicomImage> image = Image();
    const Spacing s = SpacingOf(image.get());
    const std::vector<QPointF> p = ShapeInImage();
    // A single point has no length, and the cases below read p[1].
    if (p.size() < 2)
        return 0;
    switch (LabelType) {
    case Polyline:
        return PathLength(p, false, s);
    case Polygon:
        return PathLength(p, true, s);
    case Rectangle:
    case Bar:
        // The absolute values allow for a negative Width or Height. A box of 10 by 5 pixels at 0.5
        // mm gives 2 * (5 + 2.5) = 15 mm.
        return 2 * (std::abs(p[1].x() - p[0].x()) * s.x + std::abs(p[1].y() - p[0].y()) * s.y);
    case Ellipse: {
        // Ramanujan's approximation of the circumference.
        const double a = std::abs(p[1].x() - p[0].x()) * s.x / 2, b = std::abs(p[1].y() - p[0].y()) * s.y / 2;
        // Here a and b are the half axes, already scaled. For a circle of radius r the root is 4r,
        // leaving pi * (6r - 4r), the exact 2 * pi * r.
        return std::numbers::pi * (3 * (a + b) - std::sqrt((3 * a + b) * (a + 3 * b)));
    }
    default:
        // The remaining kinds measure straight from the first point to the second; for a text's
        // box that is the diagonal.
        return Distance(p[0], p[1], s);
    }
}

double DicomLabel::Area() const
{
    const Spacing s = SpacingOf(Image().get());
    const std::vector<QPointF> p = ShapeInImage();
    if (p.size() < 2)
        return 0;
    const double w = std::abs(p[1].x() - p[0].x()) * s.x, h = std::abs(p[1].y() - p[0].y()) * s.y;
    switch (LabelType) {
    case Rectangle:
        return w * h;
    case Ellipse:
        return std::numbers::pi * w * h / 4;
    case Polygon: {
        // The cross products of neighbouring corners add up to twice the signed area, and the
        // modulo closes the ring. A 4 by 3 rectangle from the origin sums to 0 + 12 + 12 + 0 = 24,
        // so 12. The sign tells only the direction of drawing and is dropped at the end.
        double twice = 0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const QPointF& a = p[i];
            const QPointF& b = p[(i + 1) % p.size()];
            twice += a.x() * s.x * b.y() * s.y - b.x() * s.x * a.y() * s.y;
        }
        return std::abs(twice) / 2;
    }
    default:
        return 0;
    }
}

double DicomLabel::Mean() const
{
    const std::shared_ptr<DicomImage> image = Image();
    const std::vector<QPointF> p = ShapeInImage();
    if (!image || p.empty())
        return 0;
    double sum = 0;
    long long count = 0;
    // Both branches below collect through this. A pixel that ModalityValue refuses enters neither
    // the sum nor the count, so it does not pull the mean towards 0.
    auto take = [&](int x, int y) {
        double v;
        if (image->ModalityValue(x, y, v)) {
            sum += v;
            ++count;
        }
    };
    if (IsRegion()) {
        QPolygonF polygon;
        for (const QPointF& q : p)
            polygon << q;
        // The two corners may come in any order; normalizing gives a box of positive size for the
        // tests below. A polygon takes its bounds from all its points instead.
        const QRectF box = QRectF(p[0], p.size() > 1 ? p[1] : p[0]).normalized();
        const QRectF bounds = LabelType == Polygon ? polygon.boundingRect() : box;
        // Holding the bounds to the image keeps the loops short. A region wholly outside leaves
        // the first index above the last, so nothing is visited and the mean is 0.
        const int x0 = std::max(0, static_cast<int>(std::floor(bounds.left())));
        const int y0 = std::max(0, static_cast<int>(std::floor(bounds.top())));
        const int x1 = std::min(image->Width() - 1, static_cast<int>(std::ceil(bounds.right())));
        const int y1 = std::min(image->Height() - 1, static_cast<int>(std::ceil(bounds.bottom())));
        const QPointF centre = box.center();
        const double rx = box.width() / 2, ry = box.height() / 2;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // A pixel belongs to the region when its centre does.
                const QPointF c(x + 0.5, y + 0.5);
                // A rectangle that ends at x = 3.4 leaves out column 3, whose centre is at 3.5. An
                // ellipse with a zero half axis holds no pixel, and testing that first avoids
                // dividing by zero.
                bool inside = false;
                if (LabelType == Rectangle)
                    inside = box.contains(c);
                else if (LabelType == Ellipse)
                    inside = rx > 0 && ry > 0 &&
                             std::pow((c.x() - centre.x()) / rx, 2) + std::pow((c.y() - centre.y()) / ry, 2) <= 1.0;
                else
                    inside = polygon.containsPoint(c, Qt::OddEvenFill);
                if (inside)
                    take(x, y);
            }
    } else {
        // Along the line: one sample a pixel step, each pixel once. Only the stretch of a
        // segment over the image has pixels, so the steps beyond it are not walked: a line
        // reaching far off the image costs no more than one across it.
        std::set<std::pair<int, int>> seen;
        const double width = image->Width(), height = image->Height();
        // The lower limit of 2 lets a single point pass once as a segment from itself to itself,
        // so its one pixel is still sampled.
        for (std::size_t i = 0; i + 1 < std::max<std::size_t>(p.size(), 2); ++i) {
            const QPointF a = p[i], b = p.size() > 1 ? p[i + 1] : p[i];
            const double dx = b.x() - a.x(), dy = b.y() - a.y();
            double t0 = 0, t1 = 1;
            // The box reaches one pixel beyond the image on every side, so the samples at its
            // edges are not lost. Positions in that margin go to take like the others. t0 and t1
            // are fractions of the segment's length.
            if (!ClipLineToBox(a.x(), a.y(), dx, dy, -1, -1, width + 1, height + 1, t0, t1))
                continue;
            // Counting along the longer axis moves neither coordinate by more than a pixel a step:
            // (0,0) to (10,4) takes 10 steps of 1 and 0.4. The minimum of 1 keeps the division
            // below valid for a zero-length segment.
            const long long steps =
                std::max(1LL, static_cast<long long>(std::ceil(std::max(std::abs(dx), std::abs(dy)))));
            // The stretch is widened to whole steps and held within the segment: of 10 steps, 0.25
            // to 0.75 becomes 2 to 8.
            const long long first = std::max(0LL, static_cast<long long>(std::floor(t0 * steps)));
            const long long last = std::min(steps, static_cast<long long>(std::ceil(t1 * steps)));
            for (long long k = first; k <= last; ++k) {
                const QPointF q = a + (b - a) * (static_cast<double>(k) / steps);
                // Rounding down matters left of and above the image: a plain cast would turn -0.5
                // into pixel 0 instead of -1.
                const std::pair<int, int> px{static_cast<int>(std::floor(q.x())), static_cast<int>(std::floor(q.y()))};
                // The set is shared by all segments, so the corner where two of them meet counts
                // once.
                if (seen.insert(px).second)
                    take(px.first, px.second);
            }
        }
    }
    // With no pixel counted the result is 0, which a caller cannot tell from a true mean of 0.
    return count ? sum / static_cast<double>(count) : 0;
}

QString DicomLabel::Units() const
{
    // Uses the same test as the measurements, so the unit agrees with the factors they applied.
    // For a region it names the unit of Area; Length of a region is still in plain millimetres.
    if (!SpacingOf(Image().get()).given)
        return QStringLiteral("Pixels");
    return IsRegion() ? QStringLiteral("mm²") : QStringLiteral("mm");
}

bool DicomLabel::SameGeometry(const DicomLabel& other) const
{
    // The numbers are compared exactly, which suits an outline toggled again with unchanged
    // values. Colour, text and line width play no part.
    return LabelType == other.LabelType && Left == other.Left && Top == other.Top && Width == other.Width &&
           Height == other.Height && points_ == other.points_ && ScaleWithCell == other.ScaleWithCell &&
           CellCoordinates == other.CellCoordinates;
}

void DicomLabel::Draw(QPainter& painter, const QTransform& imageToTile, const QSizeF& tile, bool inverting) const
{
    const std::vector<QPointF> p = ShapeIn(imageToTile, tile);
    if (p.empty())
        return;
    painter.save();
    // Inverting is exact only without antialiasing: every pixel is flipped once.
    painter.setRenderHint(QPainter::Antialiasing, !inverting);
    // White sets every colour bit, so the XOR below flips each bit beneath the line: 0x30 becomes
    // 0xCF, and a second pass brings 0x30 back.
    QPen pen(inverting ? QColor(Qt::white) : ColourOf(ForeColour));
    pen.setWidthF(std::max(1, LineWidth));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (inverting)
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const QRectF box = QRectF(p[0], p.size() > 1 ? p[1] : p[0]).normalized();
    int kind = LabelType;
    // The switch below goes by this local kind, so a label can be drawn as its box while LabelType
    // stays as it was set.
    if (Outline || inverting) {
        if (kind == Text || kind == Marker || kind == Bar)
            kind = Rectangle;
        else if (kind == Polygon && inverting)
            kind = Polyline;
    }
    switch (kind) {
    case Ellipse:
        painter.drawEllipse(box);
        break;
    case Rectangle:
        painter.drawRect(box);
        break;
    case Bar: {
        // A small line along the longer side of its box, through the box's middle.
        const QPointF c = box.center();
        if (box.width() >= box.height())
            painter.drawLine(QPointF(box.left(), c.y()), QPointF(box.right(), c.y()));
        else
            painter.drawLine(QPointF(c.x(), box.top()), QPointF(c.x(), box.bottom()));
        break;
    }
    case Line:
    case ReferenceLine:
        // Two points are certain here, since only polylines and polygons take their shape from
        // stored points.
        painter.drawLine(p[0], p[1]);
        break;
    case Polyline:
    case Polygon: {
        QPolygonF polygon;
        for (const QPointF& q : p)
            polygon << q;
        if (LabelType == Polygon)
            painter.drawPolygon(polygon);
        else
            painter.drawPolyline(polygon);
        break;
    }
    case Arrow: {
        // The head points at where the arrow was started.
        painter.drawLine(p[1], p[0]);
        const QLineF shaft(p[0], p[1]);
        // An arrow without length has no direction, so it gets no head.
        if (shaft.length() > 0) {
            const double size = 6.0 + 2.0 * LineWidth;
            QLineF side1 = QLineF::fromPolar(size, shaft.angle() + 25).translated(p[0]);
            QLineF side2 = QLineF::fromPolar(size, shaft.angle() - 25).translated(p[0]);
            painter.drawLine(side1);
            painter.drawLine(side2);
        }
        break;
    }
    case Text:
    case Marker: {
        QString text = LabelText;
        // The letters are worked out at each drawing, so a marker follows the image's rotation and
        // flip. If the image is gone, a side word gives empty text and nothing is drawn.
        if (LabelType == Marker) {
            QString l, r, t, b;
            const std::shared_ptr<DicomImage> image = Image();
            const bool known = image && image->EdgeLetters(l, r, t, b);
            text = MarkerText(LabelText, l, r, t, b, known, image ? image->Rotation() : 0, image ? image->Flip() : 0);
        }
        if (text.isEmpty())
            break;
        painter.setFont(LabelFont(FontName, FontSize));
        // The low two bits hold the place across, the next two the place down: 9 splits into 1
        // (centre) and 8 (bottom). The unlisted values 3 and 12 fall back to left and top.
        const int across = Alignment & 3, down = Alignment & 12;
        const int align = across == 1 ? Qt::AlignHCenter : across == 2 ? Qt::AlignRight : Qt::AlignLeft;
        const int vertical = down == 8 ? Qt::AlignBottom : down == 4 ? Qt::AlignVCenter : Qt::AlignTop;
        QRectF area = box;
        if (area.width() < 1 || area.height() < 1)
            area = painter.fontMetrics().boundingRect(QRect(0, 0, 4000, 4000), align, text).translated(box.topLeft().toPoint());
        // A word placed on the tile keeps a few pixels clear of its edges, where the tile's frame
        // is drawn: the side letters at the left and right edges show whole.
        if (CellCoordinates && tile.width() > 8 && tile.height() > 8) {
            const QRectF inside = QRectF(QPointF(0, 0), tile).adjusted(3, 3, -3, -3);
            const QRectF kept = area.intersected(inside);
            // A word lying almost wholly outside the margin keeps its own area rather than being
            // squeezed into a sliver.
            if (kept.width() >= 1 && kept.height() >= 1)
                area = kept;
        }
        if (!Transparent)
            painter.fillRect(area, ColourOf(BackColour));
        // Text longer than its box runs on past it rather than being cut off.
        painter.drawText(area, align | vertical | Qt::TextDontClip, text);
        break;
    }
    default:
        break;
    }
    painter.restore();
}

void DicomOutlines::Toggle(const DicomLabel& label)
{
    // The first match is removed and the loop left at once, as erasing invalidates the iterator.
    // Adding only when nothing matches means no two entries share a geometry. The entry is a copy,
    // so later changes to the caller's label do not move the outline.
    for (auto it = outlines_.begin(); it != outlines_.end(); ++it)
        if (it->SameGeometry(label)) {
            outlines_.erase(it);
            return;
        }
    outlines_.push_back(label);
}

void DicomOutlines::Draw(QPainter& painter, const QTransform& imageToTile, const QSizeF& tile) const
{
    for (const DicomLabel& outline : outlines_)
        outline.Draw(painter, imageToTile, tile, true);
}

std::shared_ptr<DicomLabel> DicomLabels::Item(int index) const
{
    // Index 1 is the first element; 0, negative and too large indexes give null.
    return index >= 1 && index <= Count() ? labels_[static_cast<std::size_t>(index - 1)] : nullptr;
}

void DicomLabels::Add(std::shared_ptr<DicomLabel> label)
{
    if (label)
        labels_.push_back(std::move(label));
}

std::shared_ptr<DicomLabel> DicomLabels::AddNew()
{
    // The list and the caller share the label, so settings made through the returned pointer show
    // in the list. It has no image until Bind is called.
    labels_.push_back(std::make_shared<DicomLabel>());
    return labels_.back();
}

bool DicomLabels::Remove(int index)
{
    if (index < 1 || index > Count())
        return false;
    // Later labels move down by one, so removing several by index has to go from the highest to
    // the lowest.
    labels_.erase(labels_.begin() + (index - 1));
    return true;
}

QFont LabelFont(const QString& fontName, double size)
{
    QString family = fontName.trimmed();
    bool bold = false, italic = false;
    // The words come off the end in either order: "Arial Bold Italic", "Arial Italic".
    for (bool more = true; more;) {
        more = false;
        // "Arial Bold Italic" loses " Italic" in the first pass and " Bold" in the second; the
        // third finds nothing and ends the loop. The leading space in each word keeps a family
        // such as "Semibold" whole.
        for (const auto& [word, flag] : {std::pair{QLatin1String(" Bold"), &bold}, {QLatin1String(" Italic"), &italic}})
            if (family.endsWith(word, Qt::CaseInsensitive) && family.size() > word.size()) {
                family.chop(word.size());
                family = family.trimmed();
                *flag = more = true;
            }
    }
    QFont font(family);
    font.setPointSizeF(size > 0 ? size : 10);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

QString MarkerText(const QString& text, const QString& left, const QString& right, const QString& top,
                   const QString& bottom, bool orientationKnown, int rotation, int flip)
{
    const QString word = text.trimmed().toUpper();
    // The numbers match the order of the edges array below, which the turn arithmetic depends on.
    const int side = word == QLatin1String("LEFT")    ? 0
                     : word == QLatin1String("TOP")   ? 1
                     : word == QLatin1String("RIGHT") ? 2
                     : word == QLatin1String("BOTTOM") ? 3
                                                        : -1;
    if (side < 0)
        return text;
    if (!orientationKnown)
        return QString();
    // Edges in the order left, top, right, bottom; a flip swaps opposite edges, a clockwise
    // quarter turn brings the left edge to the top.
    QString edges[4] = {left, top, right, bottom};
    // Flips come before the turn; after an odd number of turns the same swap would exchange the
    // other pair of edges.
    if (flip & 1)
        std::swap(edges[0], edges[2]);
    if (flip & 2)
        std::swap(edges[1], edges[3]);
    // Brings any rotation into 0 to 3, negative ones too: -1 becomes 3.
    const int turns = ((rotation % 4) + 4) % 4;
    // After one clockwise turn, TOP (1) reads edge 0, the former left, and LEFT (0) reads edge 3,
    // the former bottom.
    return edges[(side - turns + 4) % 4];
}

}  // namespace tavren::client
