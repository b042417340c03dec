#pragma once
// The styles new annotations take and the font pane shows: one set for texts and arrows, one for
// distance and angle measurements. Filled from the settings at start-up (CopyFontsToApp), written
// by the font pane, the colour command and by selecting an annotation. Also the hooks through
// which the document's annotation commands reach their dialogs and panes; the program installs
// the real dialogs, tests install scripted ones.

#include "viewer/view/MCAnnotation.h"

#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavren::viewer {

class CZeltoDICOMDoc;

struct MCAnnotationStyle {
  std::string face;
  std::int32_t size = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  // The log font's character set; the dialog hands back the one it was given.
  std::uint8_t charSet = 0;
};

struct MCAnnotationDefaults {
  MCAnnotationStyle annotation;
  std::uint32_t annoColor = 0;  // 0x00BBGGRR
  MCAnnotationStyle measurement;
  std::uint32_t distColor = 0;
  std::uint32_t angleColor = 0;
};

MCAnnotationDefaults& AnnotationDefaults();
std::string GetAnnotationFontFace();
std::string GetMeasurementFontFace();
void SetMeasurementFontFace(const std::string& face);

// The style set a tool works with: the measurement set for 13 and 14, the annotation set for 16
// and 17, none for the others.
MCAnnotationStyle* ToolStyle(std::int32_t tool);

// A new record of `kind` styled with the defaults of its kind (face, size, colour, bold, italic,
// underline), as the placing tools make them.
std::unique_ptr<view::MCAnnotation> NewStyledAnnotation(std::int32_t kind);

// Stores the face for the current tool and applies it to the active document's selected
// annotations (measurement tools and the text tool); other tools, or no document, set both
// faces and apply nothing.
void SetToolFontFace(const std::string& face);

// A font as the font dialogs exchange it: the size in points.
struct MCFontChoice {
  std::string face;
  std::int32_t pointSize = 0;
  std::int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  // The log font's character set; the dialog hands back the one it was given.
  std::uint8_t charSet = 0;
};

// A log font height for a point size and back, to the nearest integer, at `dpi` dots per inch.
std::int32_t PointsToLogHeight(std::int32_t points, double dpi);
std::int32_t LogHeightToPoints(std::int32_t height, double dpi);

struct MCAnnotationUi {
  // The colour dialog owned by the main window, opened in full on `colorRef` (0x00BBGGRR).
  std::function<bool(std::uint32_t& colorRef)> chooseColor;
  // The font dialog (screen fonts, no effects box).
  std::function<bool(MCFontChoice& font)> chooseFont;
  // The Add Annotation dialog on `record` with `caption`; the record and the "Apply to all
  // frames" state come back on OK.
  std::function<bool(CZeltoDICOMDoc& doc, view::MCAnnotation& record, bool& applyAll, const std::string& caption)>
      editText;
  // Window command 31113: the frame combos and the font pane follow the new style.
  std::function<void()> refreshPanes;
  // The font pane reloads the current tool's style.
  std::function<void()> reloadFontPane;
  // The active document, or none.
  std::function<CZeltoDICOMDoc*()> activeDocument;
  // A context menu of the command table's `items` at a screen point; its command runs by the
  // normal command route.
  std::function<void(int menuId, const std::vector<int>& items, QPoint screen)> trackMenu;
};

MCAnnotationUi& AnnotationUi();

}  // namespace tavren::viewer
