#pragma once
// The one painter of a frame's marks (texts, arrows, distances with their labels, angles), in
// image pixels. A parameter set sizes the marks: the export set draws them at picture scale for
// every frame that leaves the program.

#include "viewer/view/MCAnnotation.h"

#include <QFont>
#include <QPoint>

#include <cstdint>
#include <string>
#include <vector>

class QPainter;

namespace tavren::imaging {
class MCDicomFile;
}

namespace tavren::viewer {

struct AnnotationPaintStyle {
  int arrowShaftWidth = 4;
  int arrowHeadLength = 14;
  int arrowHeadHalfWidth = 8;
  int handleSize = 7;      // side of the square outlined on a measurement's end point
  int labelGap = 4;        // a distance line opens for its label when label + gap < length
  int angleArcRadius = 30;
};
// The set of pictures rendered at image size.
AnnotationPaintStyle ExportAnnotationStyle();

// What the labels and switches depend on, read when the marks are drawn.
struct AnnotationPaintContext {
  bool showTextsAndArrows = true;
  bool showMeasurements = true;
  std::int32_t units = 0;  // 0 mm, 1 cm, 2 pixels, 3 ultrasound region units
  bool ultrasound = false;
  const imaging::MCDicomFile* file = nullptr;  // the current file (regions of ultrasound labels)
  double spacingX = 1.0, spacingY = 1.0;
};

// Add 0.5 and drop the fraction toward zero.
std::int32_t Nearest(double x);
// The record's font with its character height in pixels (the default sans when the face is
// missing).
QFont AnnotationFont(const view::MCAnnotation& record);
// The label texts of a distance from a to b: none, one or two (horizontal part, vertical part).
std::vector<std::string> DistanceLabels(view::MCPoint a, view::MCPoint b, std::int32_t usRegion,
                                        const AnnotationPaintContext& context);

// Where a distance's line and labels go, for labels of the largest width W and height H.
struct DistanceLayout {
  view::MCPoint a, b;      // end points, swapped so the labels read from left to right
  double angle = 0;        // degrees
  std::int32_t length = 0; // in pixels
  std::vector<std::pair<view::MCPoint, view::MCPoint>> segments;
  std::vector<view::MCPoint> origins;  // one per label
};
DistanceLayout ComputeDistanceLayout(view::MCPoint a, view::MCPoint b, std::int32_t labelCount, std::int32_t W,
                                     std::int32_t H, const AnnotationPaintStyle& style);
// The arc of an angle mark as a start and sweep in clockwise degrees; false when the arms
// coincide at the arc's radius.
bool ComputeAngleArc(view::MCPoint v, view::MCPoint e1, view::MCPoint e2, const AnnotationPaintStyle& style,
                     double& start, double& sweep);

// Draws the records in the order texts, arrows, distances, angles.
void PaintAnnotations(QPainter& painter, const std::vector<const view::MCAnnotation*>& records,
                      const AnnotationPaintContext& context, const AnnotationPaintStyle& style);

}  // namespace tavren::viewer
