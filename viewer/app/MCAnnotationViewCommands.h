#pragma once
// The view's commands of the three annotation context menus (text 199, arrow 206, measurement
// 146), on the first selected annotation of the document's current frame. They link no windows:
// their dialogs come through AnnotationUi().

#include "viewer/app/CZeltoDICOMDoc.h"

#include <cstdint>
#include <initializer_list>

namespace tavren::viewer {

class MCAnnotationViewCommands {
 public:
  explicit MCAnnotationViewCommands(CZeltoDICOMDoc* doc) : m_pDocument(doc) {}

  // The first selected annotation of the current frame, or none.
  view::MCAnnotation* GetSelectedAnnotation() const;
  // The selected annotation when it is of one of `kinds`.
  view::MCAnnotation* SelectedOfKind(std::initializer_list<std::int32_t> kinds) const;

  void OnEditAnnotation();           // 33232
  void OnDeleteTextAnnotation();     // 33233
  void OnAddTextAnnotationToAll();   // 33234
  void OnArrowColor();               // 33235
  void OnDeleteArrow();              // 33236
  void OnAddArrowToAll();            // 33237
  void OnMeasurementColor();         // 33238
  void OnMeasurementFont();          // 33239
  void OnDeleteMeasurement();        // 33240
  void OnAddMeasurementToAll();      // 33241

  bool OnUpdateTextAnnotationCommand() const;
  bool OnUpdateAddTextAnnotationToAll() const;
  bool OnUpdateArrowCommand() const;
  bool OnUpdateAddArrowToAll() const;
  bool OnUpdateMeasurementCommand() const;
  bool OnUpdateAddMeasurementToAll() const;

 private:
  void AddSelectedToAll(std::initializer_list<std::int32_t> kinds);
  void ColorOfSelected(std::initializer_list<std::int32_t> kinds);
  void DeleteSelected(std::initializer_list<std::int32_t> kinds);
  void Repaint();

  CZeltoDICOMDoc* m_pDocument;
};

// The annotation kind command 31101 selects for the current tool (13 distance, 14 angle, 16
// text, 17 arrow), 0 for the other tools.
std::int32_t AnnotationKindForTool(std::int32_t tool);

}  // namespace tavren::viewer
