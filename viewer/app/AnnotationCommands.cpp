#include "viewer/app/AnnotationCommands.h"

#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAnnotationViewCommands.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/ui/annotations/MCColorDialog.h"
#include "viewer/ui/annotations/MCDlgAddAnnotation.h"
#include "viewer/ui/annotations/MCDlgFont.h"

#include <QFont>
#include <QFontMetrics>
#include <QPointer>

namespace tavren::viewer {

namespace {
QPointer<MCDlgFont>& Pane() {
  static QPointer<MCDlgFont> pane;
  return pane;
}
}  // namespace

MCDlgFont* FontPane() { return Pane().data(); }

const std::vector<ui::CommandRow>& AnnotationCommandRows() {
  static const std::vector<ui::CommandRow> rows = {
      {ID_ANNOTATION_COLOR, "Color", "", "Color of the annotation", false},
      {ID_ANNOTATION_BOLD, "Bold", "", "Bold", true},
      {ID_ANNOTATION_ITALIC, "Italic", "", "Italic", true},
      {ID_ANNOTATION_UNDERLINE, "Underline", "", "Underline", true},
      {ID_EDIT_ANNOTATION, "&Edit...", "", "Edit current annotation", false},
      {ID_DELETE_TEXT_ANNOTATION, "&Delete", "", "Delete current annotation", false},
      {ID_ADD_TEXT_ANNOTATION_TO_ALL, "&Add to all frames", "", "Add current annotation to all frames", false},
      {ID_ARROW_COLOR, "&Color...", "", "", false},
      {ID_DELETE_ARROW, "&Delete", "", "", false},
      {ID_ADD_ARROW_TO_ALL, "&Add to all frames", "", "", false},
      {ID_MEASUREMENT_COLOR, "&Color...", "", "Change the color of the current measurement", false},
      {ID_MEASUREMENT_FONT, "&Font...", "", "Change the font of the current measurement", false},
      {ID_DELETE_MEASUREMENT, "&Delete", "", "Dlete current measurement", false},
      {ID_ADD_MEASUREMENT_TO_ALL, "&Add to all frames", "", "Add current measurement to all frames", false},
      {ID_ANNOTATION_APPLY_TO_ALL, "&Annotation Actions", "", "Apply annotation actions to all frames", true},
      {ID_ANNOTATION_UNDO, "Undo", "", "Undo the last action", false},
      {ID_ANNOTATION_REDO, "Redo", "", "Redo the previously undone action", false},
  };
  return rows;
}

const std::vector<int>& AnnotationContextMenu(int menuId) {
  static const std::vector<int> text = {ID_EDIT_ANNOTATION, ID_DELETE_TEXT_ANNOTATION, ID_ADD_TEXT_ANNOTATION_TO_ALL};
  static const std::vector<int> arrow = {ID_ARROW_COLOR, ID_DELETE_ARROW, ID_ADD_ARROW_TO_ALL};
  static const std::vector<int> measurement = {ID_MEASUREMENT_FONT, ID_MEASUREMENT_COLOR, ID_DELETE_MEASUREMENT,
                                               ID_ADD_MEASUREMENT_TO_ALL};
  static const std::vector<int> none;
  switch (menuId) {
    case IDR_TEXT_ANNOTATION_MENU: return text;
    case IDR_ARROW_MENU: return arrow;
    case IDR_MEASUREMENT_MENU: return measurement;
    default: return none;
  }
}

void AddAnnotationDocumentCommands(ui::CommandTarget& t, CZeltoDICOMDoc* d) {
  t.onCommand(ID_ANNOTATION_APPLY_TO_ALL, [d] { d->OnApplyAnnotationsToAll(); });
  t.onUpdate(ID_ANNOTATION_APPLY_TO_ALL, [d](ui::CommandUI& ui) {
    ui.Enable(d->GetFrameCount() > 1);
    ui.SetCheck(d->m_bApplyAnnotationsToAll);
  });
  t.onCommand(ID_ANNOTATION_COLOR, [d] { d->OnAnnotationColor(); });
  t.onUpdate(ID_ANNOTATION_COLOR, [](ui::CommandUI& ui) { ui.Enable(true); });
  t.onCommand(ID_ANNOTATION_BOLD, [d] { d->OnAnnotationBold(); });
  t.onCommand(ID_ANNOTATION_ITALIC, [d] { d->OnAnnotationItalic(); });
  t.onCommand(ID_ANNOTATION_UNDERLINE, [d] { d->OnAnnotationUnderline(); });
  for (int which = 0; which < 3; ++which)
    t.onUpdate(ID_ANNOTATION_BOLD + which, [d, which](ui::CommandUI& ui) {
      ui.Enable(true);
      if (const auto checked = d->OnUpdateAnnotationStyle(which)) ui.SetCheck(*checked);
    });
  t.onCommand(ID_ANNOTATION_UNDO, [d] { d->OnAnnotationUndo(); });
  t.onUpdate(ID_ANNOTATION_UNDO, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateAnnotationUndo()); });
  t.onCommand(ID_ANNOTATION_REDO, [d] { d->OnAnnotationRedo(); });
  t.onUpdate(ID_ANNOTATION_REDO, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateAnnotationRedo()); });
}

void AddAnnotationViewCommands(ui::CommandTarget& t, CZeltoDICOMDoc* d) {
  using C = MCAnnotationViewCommands;
  struct Row {
    int id;
    void (C::*run)();
    bool (C::*enabled)() const;
  };
  static const Row rows[] = {
      {ID_EDIT_ANNOTATION, &C::OnEditAnnotation, &C::OnUpdateTextAnnotationCommand},
      {ID_DELETE_TEXT_ANNOTATION, &C::OnDeleteTextAnnotation, &C::OnUpdateTextAnnotationCommand},
      {ID_ADD_TEXT_ANNOTATION_TO_ALL, &C::OnAddTextAnnotationToAll, &C::OnUpdateAddTextAnnotationToAll},
      {ID_ARROW_COLOR, &C::OnArrowColor, &C::OnUpdateArrowCommand},
      {ID_DELETE_ARROW, &C::OnDeleteArrow, &C::OnUpdateArrowCommand},
      {ID_ADD_ARROW_TO_ALL, &C::OnAddArrowToAll, &C::OnUpdateAddArrowToAll},
      {ID_MEASUREMENT_COLOR, &C::OnMeasurementColor, &C::OnUpdateMeasurementCommand},
      {ID_MEASUREMENT_FONT, &C::OnMeasurementFont, &C::OnUpdateMeasurementCommand},
      {ID_DELETE_MEASUREMENT, &C::OnDeleteMeasurement, &C::OnUpdateMeasurementCommand},
      {ID_ADD_MEASUREMENT_TO_ALL, &C::OnAddMeasurementToAll, &C::OnUpdateAddMeasurementToAll},
  };
  for (const Row& r : rows) {
    t.onCommand(r.id, [d, run = r.run] { (C(d).*run)(); });
    t.onUpdate(r.id, [d, enabled = r.enabled](ui::CommandUI& ui) { ui.Enable((C(d).*enabled)()); });
  }
}

void InstallAnnotationUi(CZeltoDICOMApp& app) {
  ui::CommandRouter* router = &app.Router();
  CMainFrame::RegisterPaneFactory(ID_PANE_ANNOTATIONS, [router](CMainFrame* frame) -> QWidget* {
    auto* pane = new MCDlgFont(router, frame);
    Pane() = pane;
    return pane;
  });
  MCAnnotationUi& ui = AnnotationUi();
  ui.activeDocument = [&app]() -> CZeltoDICOMDoc* {
    return app.MainFrame() ? app.MainFrame()->ActiveDocument() : nullptr;
  };
  ui.chooseColor = [&app](std::uint32_t& colour) { return ChooseColor(app.MainFrame(), colour); };
  ui.chooseFont = [&app](MCFontChoice& font) { return ChooseFont(app.MainFrame(), font); };
  ui.editText = [&app](CZeltoDICOMDoc& doc, view::MCAnnotation& record, bool& applyAll, const std::string& caption) {
    MCDlgAddAnnotation dialog(app.MainFrame(), &doc);
    dialog.Record().Assign(record);
    dialog.Record().m_nSerial = record.m_nSerial;
    dialog.Record().m_nUSRegion = record.m_nUSRegion;
    dialog.SetCaption(caption);
    if (dialog.DoModal() != QDialog::Accepted) return false;
    record.Assign(dialog.Record());
    applyAll = dialog.ApplyToAll();
    return true;
  };
  ui.reloadFontPane = [] {
    if (MCDlgFont* pane = FontPane()) pane->LoadToolFont();
  };
  ui.refreshPanes = [&app] {
    if (CMainFrame* frame = app.MainFrame()) frame->RefreshFrameControls();
    if (MCDlgFont* pane = FontPane()) pane->LoadToolFont();
  };
  view::SetAnnotationTextMeasurer([](const std::string& text, const view::MCAnnotationFont& font, std::int32_t size) {
    QFont f(QString::fromStdString(font.m_szFace));
    f.setPixelSize(std::max(size, 1));
    f.setWeight(static_cast<QFont::Weight>(std::clamp(font.m_nWeight, 1, 1000)));
    f.setItalic(font.m_bItalic);
    f.setUnderline(font.m_bUnderline);
    const QFontMetrics metrics(f);
    return view::MCTextSize{metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
  });
}

void UninstallAnnotationUi() {
  CMainFrame::RegisterPaneFactory(ID_PANE_ANNOTATIONS, nullptr);
  AnnotationUi() = {};
  view::SetAnnotationTextMeasurer(nullptr);
}

}  // namespace tavren::viewer
