/*
 * Binds the annotation command ids to their handlers and supplies the hooks through which
 * annotation code reaches a dialog, a menu or a pane. Three functions fill a CommandTarget with
 * run and update handlers for the document, the view and the tools, many of which keep the
 * document or application by address. InstallAnnotationUi fills the global AnnotationUi() record,
 * registers the pane factory and sets the text measurer; UninstallAnnotationUi takes these back
 * and belongs before the end of the application they refer to. The factory and FontPane() share
 * one static pointer to the font pane.
 */
#include "viewer/app/AnnotationCommands.h"

#include "platform/ui/PromptService.h"
#include "viewer/app/AnnotationPainter.h"

#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAnnotationViewCommands.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/ui/annotations/MCColorDialog.h"
#include "viewer/ui/annotations/MCDlgAddAnnotation.h"
#include "viewer/ui/annotations/MCDlgFont.h"

#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace tavren::viewer {

namespace {
// A QPointer turns null by itself when the widget is destroyed, so FontPane() gives no dangling
// pointer after the pane is gone and nobody has to reset this one.
QPointer<MCDlgFont>& Pane() {
  static QPointer<MCDlgFont> pane;
  return pane;
}
}  // namespace

MCDlgFont* FontPane() { return Pane().data(); }

// The last field is true for the rows whose update handlers in this file set a check mark, such as
// the styles and the tools; a new toggling command needs it as well as its SetCheck call.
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
      {ID_US_REGION_FIRST, "Enable &First Region", "", "Enable First Region", false},
      {ID_US_REGION_PREVIOUS, "Enable &Previous Region", "", "Enable Previous Region", false},
      {ID_US_REGION_NEXT, "Enable &Next Region", "", "Enable Next Region", false},
      {ID_US_REGION_LAST, "Enable &Last Region", "", "Enable Last Region", false},
      {ID_US_REGION_DETAILS, "&View US Region Details...", "", "View US Region Details", false},
      {ID_TOOL_MEASURE_DISTANCE, "Measure Distance Tool", "", "Measure Distance Tool", true},
      {ID_TOOL_MEASURE_ANGLE, "Measure Angle Tool", "", "Measure Angle Tool", true},
      {ID_TOOL_ANNOTATION_TEXT, "Annotation &Text", "", "Annotation Text", true},
      {ID_TOOL_ANNOTATION_ARROW, "Annotation &Arrow", "", "Annotation Arrow", true},
      {ID_TOOL_MOVE_ANNOTATION, "&Move Annotation", "", "Move Annotation", true},
      {ID_TOOL_ERASE_ANNOTATION, "&Erase Annotation", "", "Erase Annotation", true},
  };
  return rows;
}

// The lists are static, so the returned reference stays valid; an id without a menu gets the empty
// list rather than an error. The order of the ids is the order of the menu items.
const std::vector<int>& AnnotationContextMenu(int menuId) {
  static const std::vector<int> text = {ID_EDIT_ANNOTATION, ID_DELETE_TEXT_ANNOTATION, ID_ADD_TEXT_ANNOTATION_TO_ALL};
  static const std::vector<int> arrow = {ID_ARROW_COLOR, ID_DELETE_ARROW, ID_ADD_ARROW_TO_ALL};
  static const std::vector<int> measurement = {ID_MEASUREMENT_FONT, ID_MEASUREMENT_COLOR, ID_DELETE_MEASUREMENT,
                                               ID_ADD_MEASUREMENT_TO_ALL};
  static const std::vector<int> regions = {ID_US_REGION_FIRST, ID_US_REGION_PREVIOUS, ID_US_REGION_NEXT,
                                           ID_US_REGION_LAST, ID_US_REGION_DETAILS};
  static const std::vector<int> none;
  switch (menuId) {
    case IDR_TEXT_ANNOTATION_MENU: return text;
    case IDR_ARROW_MENU: return arrow;
    case IDR_MEASUREMENT_MENU: return measurement;
    case IDR_US_REGIONS_MENU: return regions;
    default: return none;
  }
}

// The handlers keep the bare pointer d, so the document has to live as long as the target can
// still run or update them.
void AddAnnotationDocumentCommands(ui::CommandTarget& t, CZeltoDICOMDoc* d) {
  t.onCommand(ID_ANNOTATION_APPLY_TO_ALL, [d] { d->OnApplyAnnotationsToAll(); });
  // With a single frame there is nothing to spread to, so the command is greyed out, yet its check
  // still shows the stored flag.
  t.onUpdate(ID_ANNOTATION_APPLY_TO_ALL, [d](ui::CommandUI& ui) {
    ui.Enable(d->GetFrameCount() > 1);
    ui.SetCheck(d->m_bApplyAnnotationsToAll);
  });
  t.onCommand(ID_ANNOTATION_COLOR, [d] { d->OnAnnotationColor(); });
  t.onUpdate(ID_ANNOTATION_COLOR, [](ui::CommandUI& ui) { ui.Enable(true); });
  t.onCommand(ID_ANNOTATION_BOLD, [d] { d->OnAnnotationBold(); });
  t.onCommand(ID_ANNOTATION_ITALIC, [d] { d->OnAnnotationItalic(); });
  t.onCommand(ID_ANNOTATION_UNDERLINE, [d] { d->OnAnnotationUnderline(); });
  // Counts on bold, italic and underline having consecutive ids in that order: which = 2 gives
  // 33005 + 2 = 33007, underline. Renumbering one of them would attach the handler to another
  // command.
  for (int which = 0; which < 3; ++which)
    t.onUpdate(ID_ANNOTATION_BOLD + which, [d, which](ui::CommandUI& ui) {
      ui.Enable(true);
      // Without a value from the document, SetCheck is not called at all, which is different from
      // clearing the check.
      if (const auto checked = d->OnUpdateAnnotationStyle(which)) ui.SetCheck(*checked);
    });
  t.onCommand(ID_ANNOTATION_UNDO, [d] { d->OnAnnotationUndo(); });
  t.onUpdate(ID_ANNOTATION_UNDO, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateAnnotationUndo()); });
  t.onCommand(ID_ANNOTATION_REDO, [d] { d->OnAnnotationRedo(); });
  t.onUpdate(ID_ANNOTATION_REDO, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateAnnotationRedo()); });
}

// Each run or update builds a short-lived MCAnnotationViewCommands around the document and calls
// the member named in the table, so nothing kept in that object survives from one command to the
// next.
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

void AddAnnotationToolCommands(ui::CommandTarget& t, CZeltoDICOMApp& app) {
  struct Tool {
    int id;
    std::int32_t number;
    bool MCAppState::*shows;  // the display switch the tool turns on, or none
  };
  static const Tool tools[] = {
      {ID_TOOL_MEASURE_DISTANCE, kToolMeasureDistance, &MCAppState::showMeasurements},
      {ID_TOOL_MEASURE_ANGLE, kToolMeasureAngle, &MCAppState::showMeasurements},
      {ID_TOOL_ANNOTATION_TEXT, kToolAnnotationText, &MCAppState::showTextsAndArrows},
      {ID_TOOL_ANNOTATION_ARROW, kToolAnnotationArrow, &MCAppState::showTextsAndArrows},
      {ID_TOOL_MOVE_ANNOTATION, 18, nullptr},
      {ID_TOOL_ERASE_ANNOTATION, 19, nullptr},
  };
  for (const Tool& tool : tools) {
    t.onCommand(tool.id, [&app, tool] {
      // Turns on the display of the tool's own kind before selecting it, or the user would draw
      // annotations that stay hidden. Tools with a null member, moving and erasing, leave the
      // switches as they are.
      if (tool.shows) AppState().*tool.shows = true;
      app.SetTool(tool.number);
    });
    t.onUpdate(tool.id, [number = tool.number](ui::CommandUI& ui) { ui.SetCheck(AppState().currentTool == number); });
  }
  // A switch stays on while a tool of its kind is in use.
  auto locked = [&t](int id, bool MCAppState::*flag, std::int32_t first, std::int32_t second) {
    t.onUpdate(id, [flag, first, second](ui::CommandUI& ui) {
      const std::int32_t tool = AppState().currentTool;
      // Greyed out while either tool is current, so the user can't hide what is being drawn. With
      // the distance tool active, for example, ID_VIEW_MEASUREMENTS is disabled but still shows
      // its check.
      ui.Enable(tool != first && tool != second);
      ui.SetCheck(AppState().*flag);
    });
  };
  locked(ID_VIEW_TEXTS_ARROWS, &MCAppState::showTextsAndArrows, kToolAnnotationText, kToolAnnotationArrow);
  locked(ID_VIEW_MEASUREMENTS, &MCAppState::showMeasurements, kToolMeasureDistance, kToolMeasureAngle);
}

void InstallAnnotationUi(CZeltoDICOMApp& app) {
  ui::CommandRouter* router = &app.Router();
  CMainFrame::RegisterPaneFactory(ID_PANE_ANNOTATIONS, [router](CMainFrame* frame) -> QWidget* {
    auto* pane = new MCDlgFont(router, frame);
    Pane() = pane;
    return pane;
  });
  MCAnnotationUi& ui = AnnotationUi();
  // Looked up anew on each call, as the active document changes; null while there is no main
  // frame.
  ui.activeDocument = [&app]() -> CZeltoDICOMDoc* {
    return app.MainFrame() ? app.MainFrame()->ActiveDocument() : nullptr;
  };
  ui.chooseColor = [&app](std::uint32_t& colour) { return ChooseColor(app.MainFrame(), colour); };
  ui.chooseFont = [&app](MCFontChoice& font) { return ChooseFont(app.MainFrame(), font); };
  // The dialog edits its own copy. The caller's record and applyAll are written only after it was
  // accepted, so a cancelled dialog leaves both untouched and returns false.
  ui.editText = [&app](CZeltoDICOMDoc& doc, view::MCAnnotation& record, bool& applyAll, const std::string& caption) {
    MCDlgAddAnnotation dialog(app.MainFrame(), &doc);
    dialog.Record().Assign(record);
    // Serial and region are handed over one by one next to Assign, so the dialog's copy has them
    // whatever Assign covers.
    dialog.Record().m_nSerial = record.m_nSerial;
    dialog.Record().m_nUSRegion = record.m_nUSRegion;
    dialog.SetCaption(caption);
    if (dialog.DoModal() != QDialog::Accepted) return false;
    record.Assign(dialog.Record());
    applyAll = dialog.ApplyToAll();
    return true;
  };
  ui.trackMenu = [&app](int menuId, const std::vector<int>& items, QPoint screen) {
    ui::PromptService& service = ui::prompts();
    const std::string name = "Menu " + std::to_string(menuId);
    // A script picks an item by its command number; unanswered, a headless run shows nothing.
    if (const auto answer = service.takeAnswer()) {
      // Text that is no number becomes 0, which is in none of the menus here, so such an answer is
      // recorded but runs nothing.
      const int id = QString::fromStdString(*answer).toInt();
      const bool offered = std::find(items.begin(), items.end(), id) != items.end();
      // Recorded before the command runs, so the menu comes ahead of any prompt that the command
      // itself records.
      service.record({ui::PromptKind::Dialog, name, "", *answer, true});
      if (offered) app.Router().execute(id);
      return;
    }
    // A scripted run has nobody to close a menu, and exec() below would wait for ever; it is noted
    // as cancelled instead.
    if (service.scripted()) {
      service.record({ui::PromptKind::Dialog, name, "", "cancel", false});
      return;
    }
    QMenu menu(app.MainFrame());
    for (int id : items) menu.addAction(app.Router().action(id));
    // Brings the enabled and checked states up to date before the menu appears. The actions come
    // from the router and addAction does not take ownership of them, so they are not deleted with
    // this local menu.
    app.Router().refresh();
    menu.exec(screen);
  };
  ui.reloadFontPane = [] {
    // The pane may not have been made yet, or may be closed already; then there is nothing to
    // reload.
    if (MCDlgFont* pane = FontPane()) pane->LoadToolFont();
  };
  ui.refreshPanes = [&app] { app.Router().execute(ID_REFRESH_PANES); };
  // The records measure their texts in the very font the painter draws them with.
  view::SetAnnotationTextMeasurer(MeasureAnnotationFontText);
}

// Drops the callbacks that hold a reference to the application or a pointer to its router, so that
// none of them can be called once it is gone.
void UninstallAnnotationUi() {
  CMainFrame::RegisterPaneFactory(ID_PANE_ANNOTATIONS, nullptr);
  AnnotationUi() = {};
  view::SetAnnotationTextMeasurer(nullptr);
}

}  // namespace tavren::viewer
