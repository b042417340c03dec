#pragma once
// What the application object holds for every view and document: the current mouse tool, the
// zoom tool mode, the cine play mode, the zoom policy, the display switches, the command-line
// switches, the data folder and the custom palettes.

#include "viewer/imaging/MCColorMaps.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavren::viewer {

// Tool numbers.
enum MCTool : std::int32_t {
  kToolPanHand = 1,
  kToolLevelWindow = 2,
  kToolSelRectangle = 3,
  kToolSelPolygon = 4,
  kToolSelCircle = 5,
  kToolSelEllipse = 6,
  kToolSelFreeHand = 7,
  kToolSelMagicWand = 8,
  kToolSelEyeDropper = 9,
  kToolCrop = 10,
  kToolColorPicker = 11,
  kToolMeasureDistance = 13,
  kToolMeasureAngle = 14,
  kToolCine = 15,
  kToolAnnotationText = 16,
  kToolAnnotationArrow = 17,
  kToolMoveAnnotation = 18,
  kToolEraseAnnotation = 19,
  kToolZoom = 20,
};

struct MCAppState {
  std::int32_t zoomPolicy = 2;
  std::int32_t currentTool = kToolPanHand;
  std::int32_t zoomToolMode = 0;
  std::int32_t cinePlayMode = 0;
  // Show annotations, texts and arrows, measurements, selections, regions of interest, overlays.
  bool showAnnotations = true;
  bool showTextsAndArrows = true;
  bool showMeasurements = true;
  bool showSelections = true;
  bool showRois = true;
  bool showOverlays = true;
  // The probe's sampling area (the colours pane's size and kind; 0: one pixel).
  std::int32_t probeSampleSize = 0;
  std::int32_t probeSampleKind = 0;
  // The selection tools' fixed sizes, set by their property pages; off and zero at start, not kept
  // between runs.
  bool fixedRectangle = false;  // the rectangle and the ellipse share it
  std::int32_t fixedWidth = 0, fixedHeight = 0;
  bool fixedCircle = false;
  std::int32_t fixedRadius = 0;
  // The crop tool's fixed size (GetFixedSelectionSize): off at start.
  bool cropFixedSize = false;
  std::int32_t cropFixedWidth = 0, cropFixedHeight = 0;
  double keptZoom = 1.0;  // the main frame's zoom for the Keep Zoom policy
  std::vector<std::string> switches;
  std::string programFolder;  // with a trailing slash
  std::string dataFolder;     // with a trailing slash
  // The custom palettes, numbered 12 + their index: loaded by the main frame from the palettes
  // folder and only ever appended to while the program runs.
  std::vector<imaging::MCCustomPalette> customPalettes;
};

MCAppState& AppState();

}  // namespace tavren::viewer
