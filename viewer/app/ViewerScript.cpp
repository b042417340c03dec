/*
 * Turns script steps into input on the active view or commands through the router, and reads the
 * outcome back as JSON. RegisterViewerSteps gives the runner a closure for each verb: it checks
 * the arguments, converts a point to view pixels where the verb takes one, and returns false with
 * a text in `error` when the step cannot run. ViewerState walks the child frames and gathers the
 * values of document, view and panes for the dump. The closures that need the application hold it
 * by reference, so it must outlive the runner's use of them.
 */
#include "viewer/app/ViewerScript.h"

#include "platform/ui/InputSimulation.h"
#include "viewer/app/AnnotationScript.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/MCAppState.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

namespace tavren::viewer {

namespace {

// "c:X,Y" in view pixels, else "X,Y" in image pixels of the current tile.
bool ViewPoint(CZeltoDICOMView* view, const std::string& text, QPoint* out) {
  // View pixels need no conversion: "c:30,40" loses its first two characters and gives (30, 40)
  // whatever the zoom or scroll position.
  if (text.rfind("c:", 0) == 0) return ui::ParsePoint(text.substr(2), out);
  QPoint image;
  // Parsed into a local first, so a malformed image point leaves `*out` as it was.
  if (!ui::ParsePoint(text, &image)) return false;
  *out = view->ImageToClientPoint({image.x(), image.y()});
  return true;
}

// A hand presses only where the view shows: inside it and not on its frame scroll bar. A press
// sent anywhere else would reach the view all the same and take image pixels nobody can point
// at (clamped, or of another tile), so the step says so instead.
bool PressableAt(CZeltoDICOMView* view, QPoint p, const std::string& text, std::string& error) {
  if (view->visibleRegion().contains(p) && !view->childAt(p)) return true;
  error = "the point " + text + " is not on the view (view pixels " + std::to_string(p.x()) + "," +
          std::to_string(p.y()) + ")";
  return false;
}

// Null when there is no main frame or no active view. `error` is then already filled in, so
// callers just return false.
CZeltoDICOMView* ActiveView(CZeltoDICOMApp& app, std::string& error) {
  CZeltoDICOMView* v = app.MainFrame() ? app.MainFrame()->ActiveView() : nullptr;
  if (!v) error = "no document is open";
  return v;
}

// `at` is the index of the optional modifiers argument. When it is absent the step goes on and
// `*mods` keeps its default of no modifiers; only a text that does not parse is an error.
bool Modifiers(const ui::ScriptStep& s, size_t at, Qt::KeyboardModifiers* mods, std::string& error) {
  if (s.args.size() <= at) return true;
  // The comma expression sets the message and yields false, so one return does both. The verbs
  // below use the same form.
  if (!ui::ParseModifiers(s.args[at], mods)) return error = "unknown modifiers " + s.args[at], false;
  return true;
}

// The current frame's selection: its selected pixels (0 without a selection), outline points and
// bounding box.
QJsonObject SelectionState(CZeltoDICOMDoc& d) {
  const MCImageItem* item = d.GetCurrentFrameItem();
  if (!item) return {};
  const view::MCSelection& s = item->selection;
  const view::MCRect& b = s.m_rcBounds;
  // m_nSelected counts only while there is a mask. The points, box and history entries are written
  // with or without one.
  return QJsonObject{{"count", s.HasMask() ? s.m_nSelected : 0},
                     {"points", s.PointCount()},
                     {"box", QJsonArray{b.left, b.top, b.right, b.bottom}},
                     {"history", s.HistoryCount()}};
}

}  // namespace

void RegisterViewerSteps(ui::ScriptRunner& runner, CZeltoDICOMApp& app) {
  runner.addVerb("cmd", [&app](const ui::ScriptStep& s, std::string& error) {
    bool ok = false;
    // `ok` stays false unless there is exactly one argument and all of it is a number, so both
    // "cmd" and "cmd 12x" end in the message below.
    const int id = s.args.size() == 1 ? QString::fromStdString(s.args[0]).toInt(&ok) : 0;
    if (!ok) return error = "cmd needs a command number", false;
    if (!app.Router().execute(id)) return error = "command " + s.args[0] + " is disabled", false;
    return true;
  });
  runner.addVerb("drag", [&app](const ui::ScriptStep& s, std::string& error) {
    CZeltoDICOMView* v = ActiveView(app, error);
    if (!v) return false;
    QPoint p0, p1;
    Qt::KeyboardModifiers mods;
    // Too few arguments give NoButton, and the next condition tests that first: s.args[1] and
    // s.args[2] are read only when they exist.
    const Qt::MouseButton b = s.args.size() >= 3 ? ui::ParseMouseButton(s.args[0]) : Qt::NoButton;
    if (b == Qt::NoButton || !ViewPoint(v, s.args[1], &p0) || !ViewPoint(v, s.args[2], &p1))
      return error = "drag needs BUTTON X0,Y0 X1,Y1", false;
    // Only the starting point must be pressable. The drag may end outside the view, as a hand can
    // pull the mouse there with the button held.
    if (!Modifiers(s, 3, &mods, error) || !PressableAt(v, p0, s.args[1], error)) return false;
    ui::SendDrag(v, b, p0, p1, mods);
    return true;
  });
  runner.addVerb("click", [&app](const ui::ScriptStep& s, std::string& error) {
    CZeltoDICOMView* v = ActiveView(app, error);
    if (!v) return false;
    QPoint p;
    Qt::KeyboardModifiers mods;
    // As in drag, a short argument list becomes NoButton and stops the condition before s.args[1]
    // is read.
    const Qt::MouseButton b = s.args.size() >= 2 ? ui::ParseMouseButton(s.args[0]) : Qt::NoButton;
    if (b == Qt::NoButton || !ViewPoint(v, s.args[1], &p)) return error = "click needs BUTTON X,Y", false;
    if (!Modifiers(s, 2, &mods, error) || !PressableAt(v, p, s.args[1], error)) return false;
    // The mouse comes to the point before it clicks there, as a hand moves it.
    ui::SendMouseMove(v, Qt::NoButton, p, mods);
    ui::SendClick(v, b, p, mods);
    return true;
  });
  runner.addVerb("wheel", [&app](const ui::ScriptStep& s, std::string& error) {
    CZeltoDICOMView* v = ActiveView(app, error);
    if (!v) return false;
    QPoint p;
    bool ok = false;
    // The delta may be negative. With fewer than two arguments `ok` stays false, which keeps the
    // next line from reading a missing point.
    const int delta = s.args.size() >= 2 ? QString::fromStdString(s.args[0]).toInt(&ok) : 0;
    if (!ok || !ViewPoint(v, s.args[1], &p)) return error = "wheel needs DELTA X,Y", false;
    Qt::KeyboardModifiers mods;
    if (!Modifiers(s, 2, &mods, error)) return false;
    ui::SendWheel(v, p, delta, mods);
    return true;
  });
  runner.addVerb("key", [&app](const ui::ScriptStep& s, std::string& error) {
    CZeltoDICOMView* v = ActiveView(app, error);
    if (!v) return false;
    // All keys come in a single argument; a wrong number of arguments and a name SendKeys does not
    // accept give the same message.
    if (s.args.size() != 1 || !ui::SendKeys(v, s.args[0])) return error = "unknown key", false;
    return true;
  });
  runner.addVerb("wait", [](const ui::ScriptStep& s, std::string& error) {
    bool ok = false;
    const int ms = s.args.size() == 1 ? QString::fromStdString(s.args[0]).toInt(&ok) : 0;
    if (!ok || ms < 0) return error = "wait needs milliseconds", false;
    // The program runs on meanwhile: timers fire, playback steps.
    QEventLoop loop;
    // exec() returns only once this timer calls quit. With 0 it fires as soon as the loop runs, so
    // "wait 0" still gives the event loop a turn.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
  });
  RegisterAnnotationSteps(runner, app);
  // The state is built when the dump is asked for, so it shows what the steps before it did.
  runner.setStateDump([&app] { return ViewerState(app); });
}

QJsonObject ViewerState(CZeltoDICOMApp& app) {
  QJsonObject state;
  state["tool"] = AppState().currentTool;
  QJsonArray documents;
  int active = -1;
  if (CMainFrame* frame = app.MainFrame()) {
    const auto children = frame->Children();
    for (int i = 0; i < children.size(); ++i) {
      CChildFrame* c = children[i];
      CZeltoDICOMDoc* d = c->GetDocument();
      // Each child adds exactly one entry to `documents`, so its position among the children is
      // also its index there.
      if (c == frame->ActiveChild()) active = i;
      QJsonObject doc;
      doc["title"] = QString::fromStdString(d->GetTitle());
      doc["path"] = QString::fromStdString(d->GetPathName());
      doc["series"] = d->m_ImageList.isSeries;
      // Where a series document stands in the patients, studies and series it was loaded from.
      if (d->m_ImageList.isSeries) {
        const MCImageList& l = d->m_ImageList;
        doc["model"] = QJsonObject{{"patient", static_cast<int>(l.selectedPatient)},
                                   {"study", static_cast<int>(l.selectedStudy)},
                                   {"series", static_cast<int>(l.selectedSeries)},
                                   {"patients", static_cast<int>(l.StudyList().patients.size())}};
      }
      doc["framesOnDemand"] = d->m_ImageList.framesOnDemand;
      doc["frames"] = d->GetFrameCount();
      doc["position"] = d->GetCurrentFrameIndex();
      QJsonArray order;
      // Entries that are not visible are written too, with their flag, so the list shows the whole
      // order and not just what can be seen.
      for (const MCFrameOrderEntry& e : d->m_ImageList.order)
        order.append(QJsonObject{{"frame", e.index}, {"visible", e.visible}});
      doc["frameOrder"] = order;
      doc["windowCenter"] = d->GetWindowCenter();
      doc["windowWidth"] = d->GetWindowWidth();
      CZeltoDICOMView* v = c->GetView();
      doc["zoom"] = v->GetZoom();
      // The tiles of the layout in use: the frame each shows, its rectangle and its zoom.
      QJsonArray tiles;
      // Without a tile list for this layout "tiles" is an empty array, not a missing key.
      if (const TileGrid* g = v->GetTileList(v->GetLayoutIndex())) {
        for (std::size_t t = 0; t < g->tiles.size(); ++t) {
          const TileRecord& r = g->tiles[t];
          // Tiles show consecutive frames from the grid's first one: with nFirstFrame 4 the tile
          // at index 2 is reported as frame 6.
          tiles.append(QJsonObject{{"frame", g->nFirstFrame + static_cast<int>(t)},
                                   {"rect", QJsonArray{r.rcTile.left, r.rcTile.top, r.rcTile.right, r.rcTile.bottom}},
                                   {"zoom", r.GetZoom()}});
        }
      }
      doc["tiles"] = tiles;
      doc["currentTile"] = v->GetCurrentTileIndex();
      doc["annotations"] = AnnotationState(*d, v->GetMeasurementUnits());
      doc["selection"] = SelectionState(*d);
      doc["keptSelections"] = d->GetRoiCount();
      doc["units"] = v->GetMeasurementUnits();
      // The image history of the current frame: the entry shown and the number of entries.
      const MCImageItem* item = d->GetCurrentFrameItem();
      // A document may have no current bitmap or frame item. The dump then says -1 for the palette
      // and history index and 0 for the history count, so the keys are there in either case.
      const MCBitmap* shown = d->GetCurrentBitmap();
      doc["palette"] = shown ? shown->GetColorMap() : -1;
      doc["history"] = QJsonObject{{"index", item ? item->GetHistoryIndex() : -1},
                                   {"count", item ? item->GetHistoryCount() : 0}};
      const QJsonObject panes = frame->PaneState(c);
      // The pane values go straight into the document's object, not into one of their own. A pane
      // key equal to one set above would replace that value, so the names must stay distinct.
      for (auto it = panes.begin(); it != panes.end(); ++it) doc[it.key()] = it.value();
      documents.append(doc);
    }
  }
  state["active"] = active;
  state["documents"] = documents;
  // Without a main frame the "panes" and "toolbars" keys are left out altogether, while
  // "documents" is an empty array and "active" is -1.
  if (CMainFrame* frame = app.MainFrame()) {
    state["panes"] = frame->PanesShown();
    state["toolbars"] = frame->ToolBarsShown();
  }
  return state;
}

}  // namespace tavren::viewer
