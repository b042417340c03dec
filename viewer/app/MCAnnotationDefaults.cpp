/*
 * Keeps one program-wide set of annotation styles and the dialog hooks, each in a function-local
 * static that is built on first use and shared by all callers. CopyFontsToApp fills the styles
 * from the user options and passes the same settings on to the view layer. SetToolFontFace later
 * changes faces in that set, and NewStyledAnnotation reads it whenever a record is made, so a
 * change reaches later records.
 */
#include "viewer/app/MCAnnotationDefaults.h"

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCUserOptions.h"

#include <cmath>

namespace tavren::viewer {

MCAnnotationDefaults& AnnotationDefaults() {
  static MCAnnotationDefaults defaults;
  return defaults;
}

std::string GetAnnotationFontFace() { return AnnotationDefaults().annotation.face; }
std::string GetMeasurementFontFace() { return AnnotationDefaults().measurement.face; }
void SetMeasurementFontFace(const std::string& face) { AnnotationDefaults().measurement.face = face; }

// The pointer leads into the shared defaults, so writing through it changes what later records
// get; callers must be ready for null.
MCAnnotationStyle* ToolStyle(std::int32_t tool) {
  if (tool == kToolMeasureDistance || tool == kToolMeasureAngle) return &AnnotationDefaults().measurement;
  if (tool == kToolAnnotationText || tool == kToolAnnotationArrow) return &AnnotationDefaults().annotation;
  return nullptr;
}

void SetToolFontFace(const std::string& face) {
  const std::int32_t tool = AppState().currentTool;
  CZeltoDICOMDoc* doc = AnnotationUi().activeDocument ? AnnotationUi().activeDocument() : nullptr;
  MCAnnotationDefaults& d = AnnotationDefaults();
  // The arrow tool is not in this test, so it takes the path below and changes both faces,
  // although ToolStyle gives it the annotation set.
  if (doc && (tool == kToolMeasureDistance || tool == kToolMeasureAngle || tool == kToolAnnotationText)) {
    (tool == kToolAnnotationText ? d.annotation : d.measurement).face = face;
    doc->SetSelectedAnnotationFontFace(face);
    return;
  }
  d.annotation.face = face;
  d.measurement.face = face;
}

std::unique_ptr<view::MCAnnotation> NewStyledAnnotation(std::int32_t kind) {
  auto record = std::make_unique<view::MCAnnotation>(kind);
  const MCAnnotationDefaults& d = AnnotationDefaults();
  const bool measurement = kind == view::kAnnotationDistance || kind == view::kAnnotationAngle;
  const MCAnnotationStyle& s = measurement ? d.measurement : d.annotation;
  // Distances and angles share one font style but have a colour each.
  const std::uint32_t colour = kind == view::kAnnotationDistance ? d.distColor
                               : kind == view::kAnnotationAngle  ? d.angleColor
                                                                 : d.annoColor;
  // The defaults hold 0x00BBGGRR and the record holds red and blue the other way round: 0x000000FF
  // is stored as 0x00FF0000.
  record->m_nColor = view::SwapRedBlue(colour);
  if (record->m_pFont) {
    record->m_pFont->m_szFace = s.face;
    record->m_pFont->m_nWeight = s.bold ? 800 : 400;
    record->m_pFont->m_bItalic = s.italic;
    record->m_pFont->m_bUnderline = s.underline;
    record->m_nFontSize = s.size;
  }
  return record;
}

// Log font heights are negative when they mean character height: 12 points at 96 dpi give 12 * 96
// / 72 = 16, returned as -16, and LogHeightToPoints turns -16 back into 12.
std::int32_t PointsToLogHeight(std::int32_t points, double dpi) {
  return -static_cast<std::int32_t>(std::lround(points * dpi / 72.0));
}

std::int32_t LogHeightToPoints(std::int32_t height, double dpi) {
  return -static_cast<std::int32_t>(std::lround(height * 72.0 / dpi));
}

MCAnnotationUi& AnnotationUi() {
  static MCAnnotationUi ui;
  return ui;
}

void MCUserOptions::CopyFontsToApp() const {
  MCAnnotationDefaults& d = AnnotationDefaults();
  auto copy = [](const MCFontSettings& f, MCAnnotationStyle& s) {
    s.face = f.faceName;
    s.size = f.height;
    // Only a yes or no survives here: a weight of 500 counts as bold, and NewStyledAnnotation then
    // writes it as 800.
    s.bold = f.weight > 400;
    s.italic = f.italic != 0;
    s.underline = f.underline != 0;
  };
  copy(annoFont, d.annotation);
  copy(measFont, d.measurement);
  d.annoColor = annoColor;
  d.distColor = distColor;
  d.angleColor = angleColor;
  // New records read their faces, colours and sizes from the settings too.
  view::MCAnnotationFontSettings s;
  s.fontSizeType = fontSizeType;
  s.fontSizeFactor = fontSizeFactor;
  s.annoHeight = annoFont.height;
  s.annoCharFont = annoFont.faceName;
  s.measCharFont = measFont.faceName;
  s.annoColor = annoColor;
  s.distColor = distColor;
  s.angleColor = angleColor;
  s.lineWidth = lineWidth;
  view::SetAnnotationFontSettings(s);
}

}  // namespace tavren::viewer
