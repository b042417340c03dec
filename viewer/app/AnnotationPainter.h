#pragma once
// The one painter of a frame's marks (texts, arrows, distances with their labels, angles) for the
// screen and for every frame that leaves the program. Records are in image pixels; a parameter
// set maps them to the device and sizes the marks: the export set draws them at picture scale,
// the screen set at a tile's zoom with the edit handles of the current placing tool.

#include "viewer/view/MCAnnotation.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPainter;

namespace tavren::imaging {
class MCDicomFile;
}

namespace tavren::viewer {

class CZeltoDICOMDoc;

struct AnnotationPaintStyle {
  int arrowShaftWidth = 4;
  int arrowHeadLength = 14;
  int arrowHeadHalfWidth = 8;
  // The outline on a measurement's end point: the rectangle (x - handleOffset, y - handleOffset,
  // handleSpan, handleSpan) of a one-pixel pen, which covers handleSpan + 1 pixels.
  int handleOffset = 3;
  int handleSpan = 7;
  int labelGap = 4;        // a distance line opens for its label when label + gap < length
  int angleArcRadius = 30;  // device pixels
  double zoom = 1.0;        // character heights are the records' sizes times this, truncated
  bool recordLineWidth = false;  // distance and angle lines in the record's own width (else 1)
  // Selected records of this kind carry the yellow edit handles (0: none).
  std::int32_t editKind = 0;
  // Image pixels to device pixels; none keeps them.
  std::function<view::MCPoint(view::MCPoint)> toDevice;
};
// The set of pictures rendered at image size.
AnnotationPaintStyle ExportAnnotationStyle();
// The set of a view tile at `zoom`: the arrow head grows with the zoom (15 long and 8 wide at 1),
// 6-pixel frames on the end points, lines in the records' widths, edit handles on the selected
// records of `editKind`.
AnnotationPaintStyle ScreenAnnotationStyle(double zoom, std::int32_t editKind);

// What the labels and switches depend on, read when the marks are drawn.
struct AnnotationPaintContext {
  bool showTextsAndArrows = true;
  bool showMeasurements = true;
  std::int32_t units = 0;  // 0 mm, 1 cm, 2 pixels, 3 ultrasound region units
  bool ultrasound = false;
  const imaging::MCDicomFile* file = nullptr;  // the current file (regions of ultrasound labels)
  double spacingX = 1.0, spacingY = 1.0;
  // False where the pixels are of no known size: lengths are then given in pixels in every unit.
  bool spacingKnown = true;
  // A pixel's height over its width by the file's Pixel Aspect Ratio: lengths in pixels are
  // counted in pixel widths of that ratio, and an angle of pixels of no known size is read as drawn.
  double pixelAspect = 1.0;
};

// Draws `text` with its top-left corner at `origin` in the painter's pen, a solid brush.
void DrawPlainText(QPainter& painter, QPointF origin, const QString& text);

// Add 0.5 and drop the fraction toward zero.
std::int32_t Nearest(double x);
// A record's font at a character height of `pixelSize` (the default sans when the face is
// missing; bold for any weight but 400).
QFont AnnotationFont(const view::MCAnnotationFont* font, std::int32_t pixelSize);
QFont AnnotationFont(const view::MCAnnotation& record);
// The extent of a text drawn in that font: the program measures every annotation text with it.
view::MCTextSize MeasureAnnotationFontText(const std::string& text, const view::MCAnnotationFont& font,
                                           std::int32_t pixelSize);
// What the labels of frame `position` depend on, with the view's measurement `units`.
AnnotationPaintContext FrameAnnotationContext(CZeltoDICOMDoc& doc, std::int32_t position, std::int32_t units);
// The label texts of a distance from a to b: none, one or two (horizontal part, vertical part).
std::vector<std::string> DistanceLabels(view::MCPoint a, view::MCPoint b, std::int32_t usRegion,
                                        const AnnotationPaintContext& context);
// The label of an angle with its vertex at v and arms toward a and b: its degrees where the
// pixels stand, each axis scaled by its own spacing (a pixel twice as tall as wide opens an angle
// that its picture shows narrower), or by the pixels' drawn shape where no spacing is known,
// "%.2f°".
std::string AngleLabel(view::MCPoint v, view::MCPoint a, view::MCPoint b, const AnnotationPaintContext& context);

// Where a distance's line and labels go, for labels of the given widths and heights (one entry
// per label line; the line's gap is left for the widest).
struct DistanceLayout {
  view::MCPoint a, b;      // end points, swapped so the labels read from left to right
  double angle = 0;        // degrees
  std::int32_t length = 0; // in pixels
  std::vector<std::pair<view::MCPoint, view::MCPoint>> segments;
  std::vector<view::MCPoint> origins;  // one per label
};
struct LabelExtent {
  std::int32_t width = 0, height = 0;
};
DistanceLayout ComputeDistanceLayout(view::MCPoint a, view::MCPoint b, const std::vector<LabelExtent>& labels,
                                     const AnnotationPaintStyle& style);
// The origin of the label of an angle with its vertex at v and arms toward a and b, for a text
// of `size`: beside the vertex, 3 pixels clear, on the side away from the opening of the angle.
view::MCPoint AngleLabelPosition(view::MCPoint v, view::MCPoint a, view::MCPoint b, view::MCTextSize size);
// The arc of an angle mark as a start and sweep in clockwise degrees; false when the arms
// coincide at the arc's radius.
bool ComputeAngleArc(view::MCPoint v, view::MCPoint e1, view::MCPoint e2, const AnnotationPaintStyle& style,
                     double& start, double& sweep);

// Draws the records in the order texts, arrows, distances, angles.
void PaintAnnotations(QPainter& painter, const std::vector<const view::MCAnnotation*>& records,
                      const AnnotationPaintContext& context, const AnnotationPaintStyle& style);

}  // namespace tavren::viewer
