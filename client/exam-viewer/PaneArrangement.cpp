/*
 * Works out in twips where the image panes, the key strip and the exam list go, and carries the
 * result to Qt widgets. ArrangeWidgets runs the whole path: it reads the widgets into an
 * ArrangeInput, ArrangePanes works on copies of that geometry, and ApplyArrangement rounds to
 * pixels, orders and shows the widgets. The present geometry has to be read first, because a
 * refused size falls back on it. Nothing is remembered here between calls: the last window size
 * and the last pointer position come in as arguments and go back in the result.
 */
#include "PaneArrangement.h"

#include "client/viewer-control/DViewer.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tavren::client::panes {

namespace {

// A control takes any position but refuses a negative size and keeps the one it had.
void SetWidth(TwipRect& r, double width) {
  // A NaN fails this comparison too, so it is refused like a negative size.
  if (width >= 0) r.width = width;
}
void SetHeight(TwipRect& r, double height) {
  if (height >= 0) r.height = height;
}
// Width and height are separate properties: one may be refused and the other taken.
void Resize(TwipRect& r, double width, double height) {
  SetWidth(r, width);
  SetHeight(r, height);
}
// A move sets all four or, with a negative size, none.
void MoveTo(TwipRect& r, double left, double top, double width, double height) {
  if (width < 0 || height < 0) return;
  r = {left, top, width, height};
}

// Pane numbers start at 1, and the index is not checked: a number outside 1 to 5 would reach
// beyond the array.
TwipRect& Pane(PaneRects& panes, int pane) { return panes[static_cast<std::size_t>(pane - 1)]; }

}  // namespace

bool SetLayout(int index, int& layoutIndex, PaneFlags& used) {
  if (index == layoutIndex) return false;
  layoutIndex = index;
  // An index outside 1 to 4 is still stored and reported as a change, while the flags stay as the
  // previous layout left them.
  if (index < 1 || index > 4) return true;
  used[0] = true;
  used[1] = index >= 2;
  used[2] = index == 4;
  used[3] = index == 4;
  return true;
}

Arrangement ArrangePanes(const ArrangeInput& in) {
  Arrangement a;
  a.panes = in.panes;
  a.examList = in.examList;
  auto& p = a.panes;

  // A window 12000 high with its panes at 1000 leaves 12000 - 1000 - 450 = 10550, or 8350 once a
  // key strip has taken its 2200.
  long h = static_cast<long>(in.windowHeight) - in.paneTop - (in.fullScreen ? 100 : 450);
  const bool strip = in.used[kKeyStrip - 1];
  if (strip) {
    SetHeight(Pane(p, kKeyStrip), kKeyStripHeight);
    h -= static_cast<long>(Pane(p, kKeyStrip).height);
  }
  const long w = static_cast<long>(in.windowWidth) - in.paneLeft - 100;
  // The halving below is done in double: a W of 10001 gives panes of 5000.5, where whole-number
  // division would drop the half.
  const double H = static_cast<double>(h), W = static_cast<double>(w);

  TwipRect& p1 = Pane(p, 1);
  p1.top = in.paneTop;
  p1.left = in.paneLeft;
  // Docking depends on the window height alone, so it runs for every layout, even when no pane is
  // sized.
  a.examList = PlaceExamList(a.examList, in.windowHeight);

  TwipRect& p2 = Pane(p, 2);
  TwipRect& p3 = Pane(p, 3);
  TwipRect& p4 = Pane(p, 4);
  switch (in.layoutIndex) {
    case 1:
      Resize(p1, W, H);
      // The steps are carried out in this order: pane 1 is raised first, then the panes the layout
      // leaves out are lowered. The key strip has no step in any layout.
      a.zOrder = {{1, true}, {2, false}, {3, false}, {4, false}};
      break;
    case 2:
      Resize(p1, W / 2, H);
      p2.top = in.paneTop;
      // Based on the width pane 1 really has. If a negative W / 2 was refused, pane 2 still starts
      // one twip beyond the width pane 1 kept, and is given that same width below.
      p2.left = p1.left + p1.width + 1;
      Resize(p2, p1.width, H);
      a.zOrder = {{1, true}, {2, true}, {3, false}, {4, false}};
      break;
    case 3:
      Resize(p1, W, H / 2);
      p2.top = p1.height + in.paneTop + 1;
      p2.left = in.paneLeft;
      Resize(p2, W, H / 2);
      a.zOrder = {{1, true}, {2, true}, {3, false}, {4, false}};
      break;
    case 4:
      Resize(p1, W / 2, H / 2);
      p2.top = p1.top;
      p2.left = p1.left + p1.width + 1;
      Resize(p2, W / 2, H / 2);
      p3.top = p1.top + p1.height + 1;
      p3.left = in.paneLeft;
      Resize(p3, W / 2, H / 2);
      p4.top = p3.top;
      p4.left = p1.left + p1.width + 1;
      Resize(p4, W / 2, H / 2);
      // Each raise puts its pane above the ones before, so pane 4 ends on top of the other three.
      a.zOrder = {{1, true}, {2, true}, {3, true}, {4, true}};
      break;
    // The list of z-order steps stays empty as well, so the panes keep their stacking, while pane
    // 1 has already been moved to the pane origin.
    default:
      break;  // no layout: no pane is sized
  }

  a.visible = in.used;
  if (strip) {
    TwipRect& k = Pane(p, kKeyStrip);
    // The strip's height was set to 2200 above, so in a window 12000 high its top is 12000 - 2200
    // - 500 = 9300.
    k.top = in.windowHeight - k.height - 500;
    k.left = 0;
    SetWidth(k, in.windowWidth);
  }
  return a;
}

MaxMinResult MaxMin(int state, const TwipRect& pane, int windowWidth, int windowHeight) {
  MaxMinResult r;
  r.rect = pane;
  if (state != 0) {
    r.front = true;
    r.rect.left = 0;
    r.rect.top = 1200;
    // In a window 12000 high the pane becomes 10350 high and ends at 11550, which leaves the same
    // 450 below it as ArrangePanes does outside full screen. A negative size leaves that side as
    // it was.
    Resize(r.rect, static_cast<double>(windowWidth) - 100, static_cast<double>(windowHeight) - 1650);
  } else {
    // The rectangle is handed back as it came in; the size that fits the layout comes from the
    // arrangement requested here.
    r.front = false;
    r.arrange = true;
  }
  return r;
}

ResizeResult FormResize(const ResizeInput& in) {
  ResizeResult r;
  r.lastWidth = in.lastWidth;
  r.lastHeight = in.lastHeight;
  r.width = in.width;
  r.height = in.height;
  if (in.delayResize || in.minimised) return r;
  if (in.width == in.lastWidth && in.height == in.lastHeight) return r;
  // Each side is tested by itself: 3000 x 8000 becomes 4500 x 8000, and a side of exactly 4000 is
  // left alone.
  if (r.width < 4000) r.width = 4500;
  if (r.height < 4000) r.height = 4500;
  r.resized = r.width != in.width || r.height != in.height;
  // The minimum resize comes back to this routine with the new size, which it remembers then.
  r.lastWidth = r.width;
  r.lastHeight = r.height;
  r.arrange = true;
  r.commandWidth = r.width;
  // At exactly 20500 the log gets width 0; below that no width is given at all.
  if (r.width - 20500 >= 0) r.logWidth = r.width - 20500;
  return r;
}

bool CommandBarVisible(int autoHide) { return autoHide != 1; }

int ComputePaneTop(int autoHide, int commandBarHeight) {
  return autoHide == 1 ? 0 : commandBarHeight + 1;
}

ExamListGeometry PlaceExamList(ExamListGeometry g, int windowHeight) {
  // The frame's top has to come first, since both bars are placed from it. With a window of 12000
  // and a frame of 4000 the top is 7450 and the horizontal bar goes to 7195.
  g.fraSeries.top = windowHeight - g.fraSeries.height - 550;
  g.picResizeTop.top = g.fraSeries.top - 255;
  g.Picture3.top = g.fraSeries.top;
  SetHeight(g.Picture3, g.fraSeries.height);
  // The tree's top counts from the frame, so the difference is the room left beneath it. When the
  // frame is shorter than that top, the tree keeps its height.
  SetHeight(g.TreeView1, g.fraSeries.height - g.TreeView1.top);
  SetHeight(g.ViewerThumb, g.fraSeries.height - g.ViewerThumb.top);
  return g;
}

ExamListGeometry SetExamListWidth(ExamListGeometry g, int width, int innerWidth) {
  // Both bounds are exclusive: with an inner width of 15000 and a bar of 100, 14899 is the largest
  // width taken. Any other value returns the geometry untouched.
  if (!(width > 0 && width < innerWidth - g.Picture3.width)) return g;
  SetWidth(g.fraSeries, width);
  // The frame's width serves as the bar's left, which is the frame's right edge as long as the
  // frame stands at left 0.
  MoveTo(g.Picture3, g.fraSeries.width, g.fraSeries.top, g.Picture3.width, g.fraSeries.height);
  MoveTo(g.picResizeTop, 0, g.fraSeries.top - g.picResizeTop.height, g.fraSeries.width + 255,
         g.picResizeTop.height);
  g = FitTreeWidth(g);
  g.cmdCloseExamList.left = g.fraSeries.width - g.cmdCloseExamList.width;
  return g;
}

ExamListGeometry SetExamListTop(ExamListGeometry g, int top, int windowHeight) {
  // A top so low that the height would be negative leaves the old height, and the steps below then
  // work with that.
  SetHeight(g.fraSeries, static_cast<double>(windowHeight) - top - 2 * g.picResizeTop.height);
  // The top set here lasts only until PlaceExamList puts the bar 255 above the docked frame; the
  // left of 0 and the width remain.
  MoveTo(g.picResizeTop, 0, g.fraSeries.top - g.picResizeTop.height, g.fraSeries.width + 255,
         g.picResizeTop.height);
  return PlaceExamList(g, windowHeight);
}

ExamListGeometry FitTreeWidth(ExamListGeometry g) {
  const double width = g.fraSeries.width - g.TreeView1.left;
  // Assigned directly because the value is at least 1 and so can't be refused.
  g.TreeView1.width = width >= 1 ? width : 1;
  return g;
}

long ExamListHeight(int itemHeightPixels, const std::vector<bool>& parentCollapsed) {
  long rows = static_cast<long>(parentCollapsed.size());
  // Starts at the second node, so the first counts whatever its flag says. An item height of 20
  // with flags false, false, true, true, false gives 3 rows and 60 pixels; an empty list gives 0.
  for (std::size_t i = 1; i < parentCollapsed.size(); ++i)
    if (parentCollapsed[i]) --rows;
  return static_cast<long>(itemHeightPixels) * rows;
}

double ExamListFrameHeight(long examListHeightPixels, int windowHeight) {
  const double height = static_cast<double>(examListHeightPixels + 100) * kTwipsPerPixel;
  // 500 pixels make (500 + 100) * 15 = 9000 twips; a window of 8000 cuts that to 6400. A height of
  // 7900 would stay, since only one above the full window height is reduced.
  return height > windowHeight ? 0.8 * windowHeight : height;
}

DragStep DragBarMove(int button, double pointer, double splitterLast, double barOrigin) {
  DragStep s;
  s.splitterLast = splitterLast;
  // Any other button state, including none, just records the pointer, so a drag starts from the
  // last position before the press. That position then stays fixed: pointer 130, last 100 and
  // origin 2500 give 2530.
  if (button == 1) {
    const double value = vb::BankersRound(pointer - splitterLast + barOrigin);
    // The routines take a 16-bit whole number; a drag beyond it is no width or top at all.
    if (value >= -32768 && value <= 32767) s.value = static_cast<int>(value);
  } else {
    s.splitterLast = pointer;
  }
  return s;
}

ExamListGeometry DividerReleased(ExamListGeometry g) {
  // The frame is widened before the tree is fitted, because FitTreeWidth measures from the frame's
  // width.
  if (g.fraSeries.width < 1) g.fraSeries.width = 1;
  return FitTreeWidth(g);
}

bool SaveExamListWidth(double width, std::string* error) {
  return SaveSetting("PACS", "Main", "txtDividerX", vb::NumberText(vb::BankersRound(width)), error);
}

int StoredExamListWidth() {
  int width = kExamListWidthDefault;
  try {
    if (const auto text = QuerySetting("PACS", "Main", "txtDividerX")) width = vb::CInt(*text);
  } catch (const vb::VbError&) {
    // A value that is no 16-bit number would stop the window from opening; the default serves.
    width = kExamListWidthDefault;
  }
  // The floor applies to negative values too: a stored -5 or 40 comes back as 100.
  return width < kExamListWidthLeast ? kExamListWidthLeast : width;
}

// ---- Qt ----

int ToTwips(int pixels) { return PixelsToTwips(pixels); }
int ToPixels(double twips) { return TwipsToPixels(twips); }

// Each value is converted by itself, unlike in ApplyGeometry, which rounds the edges. The widget
// must not be null.
void PlaceInTwips(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(ToPixels(left), ToPixels(top), ToPixels(width), ToPixels(height));
}

int WindowWidthTwips(const QWidget* window) { return ToTwips(window->frameGeometry().width()); }
int WindowHeightTwips(const QWidget* window) { return ToTwips(window->frameGeometry().height()); }
int InnerWidthTwips(const QWidget* window) { return ToTwips(window->width()); }

void ResizeWindowTwips(QWidget* window, int width, int height) {
  // The outer size holds the frame; the client area is what a widget resizes.
  const int frameW = window->frameGeometry().width() - window->width();
  const int frameH = window->frameGeometry().height() - window->height();
  // At least one pixel is kept, even when the frame alone is larger than the size asked for.
  window->resize(std::max(ToPixels(width) - frameW, 1), std::max(ToPixels(height) - frameH, 1));
}

TwipRect ReadGeometry(const QWidget* widget) {
  // A missing widget reads as an all-zero rectangle, which ApplyGeometry later ignores because the
  // widget is null there too.
  if (!widget) return {};
  const QRect g = widget->geometry();
  return {static_cast<double>(ToTwips(g.x())), static_cast<double>(ToTwips(g.y())),
          static_cast<double>(ToTwips(g.width())), static_cast<double>(ToTwips(g.height()))};
}

void ApplyGeometry(QWidget* widget, const TwipRect& rect) {
  if (!widget || rect.width < 0 || rect.height < 0) return;
  const int left = ToPixels(rect.left), top = ToPixels(rect.top);
  // Right and bottom edges are rounded, not the sizes, so that panes one twip apart stay
  // edge to edge in pixels instead of overlapping or opening a gap.
  const int right = ToPixels(rect.left + rect.width), bottom = ToPixels(rect.top + rect.height);
  // With a W of 10001 from left 0, pane 1 ends at 5000.5 twips and pane 2 starts at 5001.5; both
  // fall on pixel 333, so the panes meet.
  widget->setGeometry(left, top, right - left, bottom - top);
}

PaneRects ReadPanes(const PaneWidgets& panes) {
  PaneRects rects{};
  for (std::size_t i = 0; i < panes.size(); ++i) rects[i] = ReadGeometry(panes[i]);
  return rects;
}

PaneFlags ReadUsed(const PaneWidgets& panes) {
  PaneFlags used{};
  for (std::size_t i = 0; i < panes.size(); ++i)
    if (const auto* viewer = qobject_cast<const DViewer*>(panes[i])) used[i] = viewer->Used;
  return used;
}

ExamListGeometry ReadExamList(const ExamListWidgets& list) {
  // The values are matched by position, so they must follow the order in which ExamListGeometry
  // declares its members.
  return {ReadGeometry(list.fraSeries),  ReadGeometry(list.Picture3),    ReadGeometry(list.picResizeTop),
          ReadGeometry(list.TreeView1),  ReadGeometry(list.ViewerThumb), ReadGeometry(list.cmdCloseExamList)};
}

void ApplyExamList(const ExamListGeometry& g, const ExamListWidgets& list) {
  ApplyGeometry(list.fraSeries, g.fraSeries);
  ApplyGeometry(list.Picture3, g.Picture3);
  ApplyGeometry(list.picResizeTop, g.picResizeTop);
  ApplyGeometry(list.TreeView1, g.TreeView1);
  ApplyGeometry(list.ViewerThumb, g.ViewerThumb);
  ApplyGeometry(list.cmdCloseExamList, g.cmdCloseExamList);
}

void ApplyArrangement(const Arrangement& a, const PaneWidgets& panes, const ExamListWidgets& list) {
  for (QWidget* pane : panes)
    if (auto* viewer = qobject_cast<DViewer*>(pane)) viewer->SetShowFrame(true);
  ApplyExamList(a.examList, list);
  for (std::size_t i = 0; i < panes.size(); ++i) ApplyGeometry(panes[i], a.panes[i]);
  for (const ZOrderStep& step : a.zOrder) {
    QWidget* pane = panes[static_cast<std::size_t>(step.pane - 1)];
    if (!pane) continue;
    if (step.front)
      pane->raise();
    else
      pane->lower();
  }
  // Shown only after the geometry is set, so a pane that becomes visible already stands in its new
  // place.
  for (std::size_t i = 0; i < panes.size(); ++i)
    if (panes[i]) panes[i]->setVisible(a.visible[i]);
  // Has to follow the z-order steps, since a pane raised later would cover the list.
  for (QWidget* w : {list.fraSeries, list.Picture3, list.picResizeTop})
    if (w) w->raise();
}

Arrangement ArrangeWidgets(int windowWidth, int windowHeight, int paneLeft, int paneTop, int layoutIndex,
                           bool fullScreen, const PaneWidgets& panes, const ExamListWidgets& list) {
  ArrangeInput in;
  in.windowWidth = windowWidth;
  in.windowHeight = windowHeight;
  in.paneLeft = paneLeft;
  in.paneTop = paneTop;
  in.layoutIndex = layoutIndex;
  in.fullScreen = fullScreen;
  in.used = ReadUsed(panes);
  in.panes = ReadPanes(panes);
  in.examList = ReadExamList(list);
  // The returned arrangement keeps the fractional twips, while the widgets hold whole pixels.
  Arrangement a = ArrangePanes(in);
  ApplyArrangement(a, panes, list);
  return a;
}

void ApplyMaxMin(const MaxMinResult& r, QWidget* pane) {
  if (!pane) return;
  if (r.front) {
    pane->raise();
    ApplyGeometry(pane, r.rect);
  } else {
    // The rectangle is not applied on restore, because the arrangement that follows sets the
    // pane's size.
    pane->lower();
  }
}

}  // namespace tavren::client::panes
