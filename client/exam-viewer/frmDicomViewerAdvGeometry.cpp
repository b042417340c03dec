// The exam viewer applies the pane arrangement: layouts, resizing, a maximised pane, the exam
// list's size and its drag bars. The rules are PaneArrangement's; this reads the controls and
// puts its results back.
#include "frmDicomViewerAdv.h"

#include "client/core/LogRoutines.h"
#include "client/exam-viewer/PaneArrangement.h"

#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace tavren::client {

namespace {

// Collects the exam list's widgets for the arrangement functions. The values are matched by
// position, so their order must follow the members of ExamListWidgets.
panes::ExamListWidgets ExamListOf(const frmDicomViewerAdv& w) {
  return {w.fraSeries, w.Picture3, w.picResizeTop, w.TreeView1, w.ViewerThumb, w.cmdCloseExamList};
}

// Pane numbers start at 1 here, while the arrangement's arrays start at 0: pane 3 is entry 2.
panes::PaneWidgets PanesOf(const frmDicomViewerAdv& w) {
  return {w.ViewerH[1], w.ViewerH[2], w.ViewerH[3], w.ViewerH[4], w.ViewerH[5]};
}

// The button value of a mouse event as the window's handlers take it: 1 left, 2 right, 4 middle.
int ButtonValue(Qt::MouseButtons buttons) {
  // Buttons held together add up, so left and right give 3, and a move with no button held gives
  // 0.
  return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) | (buttons & Qt::MiddleButton ? 4 : 0);
}

}  // namespace

// Takes a snapshot of the window, panes and exam list, lets the arrangement rules work out the new
// places, and applies them in one go. Anything that changes the layout, the panes in use or the
// command bar's height must be followed by this call.
void frmDicomViewerAdv::ArrangePanes() {
  panes::ArrangeInput in;
  in.windowWidth = panes::WindowWidthTwips(this);
  in.windowHeight = panes::WindowHeightTwips(this);
  in.paneLeft = paneLeft_;
  in.paneTop = paneTop_;
  in.layoutIndex = LayoutMode;
  in.fullScreen = chkFullScreen() == 1;
  const panes::PaneWidgets widgets = PanesOf(*this);
  for (int i = 1; i <= 5; ++i) in.used[static_cast<std::size_t>(i - 1)] = ViewerH[i]->Used;
  in.panes = panes::ReadPanes(widgets);
  in.examList = panes::ReadExamList(ExamListOf(*this));
  panes::ApplyArrangement(panes::ArrangePanes(in), widgets, ExamListOf(*this));
}

void frmDicomViewerAdv::Form_Resize() {
  panes::ResizeInput in;
  in.delayResize = DelayResize;
  in.minimised = isMinimized();
  in.width = panes::WindowWidthTwips(this);
  in.height = panes::WindowHeightTwips(this);
  in.lastWidth = lastWidth_;
  in.lastHeight = lastHeight_;
  const panes::ResizeResult r = panes::FormResize(in);
  if (!r.arrange) {
    // The same size, but a command shown or hidden since may change the rows the bar needs.
    if (!in.delayResize && !in.minimised && FitCommandBar(fraCommand->width())) ArrangePanes();
    return;
  }
  // Stored before the window is resized below, because that resize raises resizeEvent and enters
  // this method again. The nested call must already find the new size as the last one.
  lastWidth_ = r.lastWidth;
  lastHeight_ = r.lastHeight;
  if (r.resized) panes::ResizeWindowTwips(this, r.width, r.height);
  // The bar wraps within what the window shows; the panes start below however many rows it has.
  FitCommandBar(std::min(panes::ToPixels(r.commandWidth), width()));
  // Runs after the command bar has been fitted, since the bar's height decides where the panes
  // begin.
  ArrangePanes();
  fraToolsb->resize(panes::ToPixels(r.commandWidth), fraToolsb->height());
  // The log box's width is optional in the result. Without a value the box keeps its width, and
  // its height is left alone either way.
  if (r.logWidth) txtLog->resize(panes::ToPixels(*r.logWidth), txtLog->height());
}

// Runs for resizes made by the user and by code alike. The base class handles the event first.
void frmDicomViewerAdv::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

void frmDicomViewerAdv::ViewerH_MaxMin(int Index, int max) {
  (void)Index;  // the pane raising it was selected first
  try {
    DViewer* pane = CurrentViewerH();
    // The rules work from the pane's present geometry and the window's size. The result is applied
    // to the pane first, and the whole arrangement follows only if the result asks for it.
    const panes::MaxMinResult r =
        panes::MaxMin(max, panes::ReadGeometry(pane), panes::WindowWidthTwips(this), panes::WindowHeightTwips(this));
    panes::ApplyMaxMin(r, pane);
    if (r.arrange) ArrangePanes();
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("ViewerH_MaxMin ") + ErrorDescription(e));
  }
}

// Like the three methods after it, this reads the list's present geometry, lets the rule of the
// same name compute a new one and writes it back, so no copy of the geometry is kept between
// calls.
void frmDicomViewerAdv::SetExamListWidth(int Width) {
  const panes::ExamListWidgets list = ExamListOf(*this);
  panes::ApplyExamList(panes::SetExamListWidth(panes::ReadExamList(list), Width, panes::InnerWidthTwips(this)), list);
}

void frmDicomViewerAdv::SetExamListTop(int Top) {
  const panes::ExamListWidgets list = ExamListOf(*this);
  panes::ApplyExamList(panes::SetExamListTop(panes::ReadExamList(list), Top, panes::WindowHeightTwips(this)), list);
}

void frmDicomViewerAdv::FitTreeWidth() {
  const panes::ExamListWidgets list = ExamListOf(*this);
  panes::ApplyExamList(panes::FitTreeWidth(panes::ReadExamList(list)), list);
}

void frmDicomViewerAdv::PlaceExamList() {
  const panes::ExamListWidgets list = ExamListOf(*this);
  panes::ApplyExamList(panes::PlaceExamList(panes::ReadExamList(list), panes::WindowHeightTwips(this)), list);
}

// Passes one flag per tree node, true when its parent is collapsed, together with the height of
// one row, from which the rule works out the list's height. Top-level nodes have no parent and get
// false.
long frmDicomViewerAdv::ExamListHeight() const {
  std::vector<bool> parentCollapsed;
  int rowHeight = 0;
  for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
    const QTreeWidgetItem* parent = (*it)->parent();
    parentCollapsed.push_back(parent && !parent->isExpanded());
    // Asked again for each node until one reports a height, as a node that is not on show has an
    // empty rectangle.
    if (rowHeight == 0) rowHeight = TreeView1->visualItemRect(*it).height();
  }
  // A tree not yet laid out reports no rows; one line of its font stands in.
  if (rowHeight <= 0) rowHeight = TreeView1->fontMetrics().height() + 2;
  return panes::ExamListHeight(rowHeight, parentCollapsed);
}

void frmDicomViewerAdv::HideToolMenus() {
  fraToolsb->hide();
  fraContextA->hide();
  fraTools[1]->hide();
  fraTools[3]->hide();
}

// Turns mouse events of the two drag bars into calls of the handlers below. Events of other
// widgets go to the base class. The bars' own events return false, so the bars still receive them.
bool frmDicomViewerAdv::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Picture3 && watched != picResizeTop) return ClientForm::eventFilter(watched, event);
  // Null for events that are not mouse events, such as paint or resize, which pass through
  // untouched.
  const auto* mouse = dynamic_cast<QMouseEvent*>(event);
  if (!mouse) return false;
  if (event->type() == QEvent::MouseMove) {
    // The position is relative to the bar, not to the window, and is converted to twips for the
    // drag rule.
    if (watched == Picture3) Picture3_MouseMove(ButtonValue(mouse->buttons()), mouse->position().x() * panes::kTwipsPerPixel);
    else picResizeTop_MouseMove(ButtonValue(mouse->buttons()), mouse->position().y() * panes::kTwipsPerPixel);
  } else if (event->type() == QEvent::MouseButtonRelease && watched == Picture3) {
    Picture3_MouseUp();
  }
  return false;
}

// DragBarMove gives either a new width, which is applied at once, or a pointer position to
// remember. The remembered position is the point from which the next drag is measured.
void frmDicomViewerAdv::Picture3_MouseMove(int Button, double X) {
  const panes::DragStep d = panes::DragBarMove(Button, X, splitterLastX_, panes::ReadGeometry(Picture3).left);
  if (d.value) SetExamListWidth(*d.value);
  else splitterLastX_ = d.splitterLast;
}

void frmDicomViewerAdv::picResizeTop_MouseMove(int Button, double Y) {
  const panes::DragStep d = panes::DragBarMove(Button, Y, splitterLastY_, panes::ReadGeometry(Picture3).top);
  if (d.value) SetExamListTop(*d.value);
  else splitterLastY_ = d.splitterLast;
}

// Ends the drag of the vertical divider: the final geometry is applied and its width saved. A
// failed save is logged, and the list keeps its new width for this window.
void frmDicomViewerAdv::Picture3_MouseUp() {
  const panes::ExamListWidgets list = ExamListOf(*this);
  const panes::ExamListGeometry g = panes::DividerReleased(panes::ReadExamList(list));
  panes::ApplyExamList(g, list);
  std::string why;
  // Saves the computed width rather than one read back from the frame, which would have been
  // through the conversion to pixels.
  if (!panes::SaveExamListWidth(g.fraSeries.width, &why)) LogMessage(QString::fromStdString(why));
}

}  // namespace tavren::client
