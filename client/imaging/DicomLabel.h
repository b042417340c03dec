#pragma once
// Labels drawn over an image: text, outlines, lines, markers, arrows, bars and reference lines,
// with the measurements of the shape they outline.

#include "platform/ui/PackedColour.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class QTransform;

namespace tavren::client {

class DicomImage;

// A colour given as &H00BBGGRR.
inline QColor ColourOf(std::uint32_t bgr)
{
    return ui::ColourOfPacked(bgr);
}

class DicomLabel {
public:
    enum Kind : int {
        Text = 0,
        Ellipse = 1,
        Rectangle = 2,
        Line = 3,
        Polyline = 4,
        Polygon = 5,
        Marker = 7,
        Arrow = 10,
        Bar = 11,
        ReferenceLine = 12,
    };
    static bool IsKnownKind(int kind);

    // Position and size: image pixels for a label tied to its image, tile pixels otherwise;
    // thousandths of the tile when cell coordinates are on.
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
    int LabelType = Text;
    QString LabelText;
    // A family, optionally followed by " Bold" and " Italic" ("Arial Bold Italic").
    QString FontName = QStringLiteral("Arial");
    double FontSize = 10;
    // Across: 0 left, 1 centre, 2 right; plus down: 0 top, 4 middle, 8 bottom (9: centred at the bottom).
    int Alignment = 0;
    std::uint32_t ForeColour = 0xFFFFFF;  // &H00BBGGRR
    std::uint32_t BackColour = 0;
    bool Transparent = true;
    int LineWidth = 1;
    bool ScaleWithCell = false;  // tied to the image
    bool CellCoordinates = false;
    bool Outline = false;  // only the shape's outline: text as its box, no fill
    // The routine that put the label on, so it can take its own labels off again; empty for the
    // labels a user draws.
    QString Maker;

    void AddPoint(double x, double y) { points_.emplace_back(x, y); }
    const std::vector<QPointF>& Points() const { return points_; }
    void ClearPoints() { points_.clear(); }

    void Bind(const std::shared_ptr<DicomImage>& image) { image_ = image; }
    std::shared_ptr<DicomImage> Image() const { return image_.lock(); }

    // Measured on the bound image's frame shown, in millimetres where the image gives Pixel
    // Spacing and in pixels otherwise. A line's length is its own; a region's is its outline.
    double Length() const;
    double Area() const;
    // Mean modality value of the pixels inside a region, or along a line.
    double Mean() const;
    // "mm" for lines and "mm²" for regions where Pixel Spacing is given, else "Pixels".
    QString Units() const;

    // The outline as points in image pixels (one point for text, the corners of a region).
    std::vector<QPointF> ShapeInImage() const;
    bool IsRegion() const;

    // Draws the label; `imageToTile` places image pixels, `tile` is the tile's size. Inverting
    // draws the outline by inverting what lies beneath it.
    void Draw(QPainter& painter, const QTransform& imageToTile, const QSizeF& tile, bool inverting = false) const;
    // Same kind, place, size, points and coordinate mode.
    bool SameGeometry(const DicomLabel& other) const;

private:
    std::vector<QPointF> ShapeIn(const QTransform& toTarget, const QSizeF& tile) const;

    std::vector<QPointF> points_;
    std::weak_ptr<DicomImage> image_;
};

// The labels of an image or of a viewer, counted from 1.
class DicomLabels {
public:
    int Count() const { return static_cast<int>(labels_.size()); }
    std::shared_ptr<DicomLabel> Item(int index) const;
    void Add(std::shared_ptr<DicomLabel> label);
    // A new label added at the end and returned.
    std::shared_ptr<DicomLabel> AddNew();
    bool Remove(int index);
    void Clear() { labels_.clear(); }
    const std::vector<std::shared_ptr<DicomLabel>>& All() const { return labels_; }

private:
    std::vector<std::shared_ptr<DicomLabel>> labels_;
};

// The outlines a viewer draws in inverting mode while a label is dragged: drawing one twice with
// the same geometry leaves nothing, as inverting twice does. Drawn above the images.
class DicomOutlines {
public:
    void Toggle(const DicomLabel& label);
    int Count() const { return static_cast<int>(outlines_.size()); }
    void Clear() { outlines_.clear(); }
    void Draw(QPainter& painter, const QTransform& imageToTile, const QSizeF& tile) const;

private:
    std::vector<DicomLabel> outlines_;
};

// The font a label's font name stands for: the family with the weight and slant that trailing
// words " Bold" and " Italic" name, at the size in points (10 when not above 0).
QFont LabelFont(const QString& fontName, double size);

// The letters of a marker's side word (LEFT, TOP, RIGHT, BOTTOM in any case) for an image in
// the given rotation (clockwise quarter turns) and flip (bit 1 across, bit 2 up and down); the
// text itself for any other word; empty for a side word when the orientation is unknown.
QString MarkerText(const QString& text, const QString& left, const QString& right, const QString& top,
                   const QString& bottom, bool orientationKnown, int rotation, int flip);

}  // namespace tavren::client
