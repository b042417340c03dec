#pragma once
// The exam viewer's geometry: which panes a layout uses, where the four image panes and the key
// image strip go, how one pane is maximised and restored, what a resize of the window does, and
// the exam list frame docked at the bottom left with its two drag bars.
//
// Everything below the first section is a plain function of the window's sizes in twips (15 per
// pixel, the unit the window's controls were designed in). The window reads its controls into
// these structs, calls the function and applies the result (the applier at the end does both for
// Qt widgets). Window width and height are the window's size as it measures itself; the margins
// of 100 to 550 twips were made for the outer size, frame included (WindowWidthTwips). Control
// positions are relative to the client area, children of the exam list frame to the frame.
//
// A control refuses a negative width or height: such a value is not applied and the control
// keeps what it had, and the next step goes on, so a tiny window never stops an arrangement.
// Positions may be negative.
//
// The pure functions live in the namespace `panes` so that the window's own members of the same
// names (`ArrangePanes`, `MaxMin` ...) can call them without one hiding the other.

#include "client/core/Forms.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tavren::client::panes {

using client::kTwipsPerPixel;
// Elements 1 to 4 of the pane array are the image panes, element 5 the key image strip.
constexpr int kPaneCount = 5;
constexpr int kKeyStrip = 5;
constexpr int kKeyStripHeight = 2200;
// The frame width stored under PACS\Main\txtDividerX: default and least value read back.
constexpr int kExamListWidthDefault = 2500;
constexpr int kExamListWidthLeast = 100;

// Halves of the pane area keep their fractions, so geometry is kept as the controls keep it:
// in fractional twips. The applier rounds to pixels.
struct TwipRect {
  double left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const TwipRect&, const TwipRect&) = default;
};

// Index i - 1 holds pane i.
using PaneRects = std::array<TwipRect, kPaneCount>;
using PaneFlags = std::array<bool, kPaneCount>;

// ---- Layouts ----

// The layout buttons' `SetLayout`: when `index` equals `layoutIndex` nothing changes and the result
// is false. Else `layoutIndex` becomes `index` and the `Used` flags of panes 1 to 4 become those of
// the layout (1: pane 1; 2 "2x1" and 3 "1x2": panes 1 and 2; 4: all four); any other index keeps
// the flags. The key strip's flag is never touched.
bool SetLayout(int index, int& layoutIndex, PaneFlags& used);

// ---- Pane arrangement ----

// The exam list frame `fraSeries` with its vertical drag bar `Picture3` (right of the frame), its
// horizontal drag bar `picResizeTop` (above it), and inside the frame the tree `TreeView1`, the
// thumbnails `ViewerThumb` and the close button `cmdCloseExamList`.
struct ExamListGeometry {
  TwipRect fraSeries, Picture3, picResizeTop, TreeView1, ViewerThumb, cmdCloseExamList;
  friend bool operator==(const ExamListGeometry&, const ExamListGeometry&) = default;
};

struct ArrangeInput {
  int windowWidth = 0, windowHeight = 0;  // outer size, twips
  int paneLeft = 0;                       // left edge of pane 1 (0)
  int paneTop = 0;                        // top edge of pane 1: ComputePaneTop
  int layoutIndex = 0;                    // 1 to 4; 0 (no layout) sizes no pane
  bool fullScreen = false;                // `chkFullScreen` is 1: the panes are 350 twips taller
  PaneFlags used{};                       // each pane's `Used`
  PaneRects panes{};                      // the panes' geometry now; refused values keep it
  ExamListGeometry examList{};            // the exam list now (docked again by the arrangement)
};

// One z-order change, applied in the order given: `front` brings pane `pane` (1 to 5) to the
// front, else sends it to the back.
struct ZOrderStep {
  int pane = 0;
  bool front = true;
  friend bool operator==(const ZOrderStep&, const ZOrderStep&) = default;
};

struct Arrangement {
  PaneRects panes{};          // where every pane goes (an unsized pane keeps its geometry)
  PaneFlags visible{};        // pane i is shown exactly when it is `Used`
  std::vector<ZOrderStep> zOrder;
  ExamListGeometry examList;  // docked at the bottom edge (PlaceExamList)
  // Always true: every pane of this window shows its frame, tool bar and series caption (the
  // applier sets `ShowFrame`). After the panes, the exam list frame, `Picture3` and
  // `picResizeTop` come to the front in this order so that the list floats above the panes.
};

// `ArrangePanes`: the pane area is W = window width - pane left - 100 wide and H = window height -
// pane top - 450 (100 in full screen) high, less 2200 for a used key strip; layout 1 gives pane 1
// W x H, 2 puts panes 1 and 2 side by side (W/2 x H), 3 one above the other (W x H/2), 4 two by
// two (W/2 x H/2), each gap one twip. A used key strip is 2200 high and spans the window's width,
// its bottom 500 above the window's bottom edge.
Arrangement ArrangePanes(const ArrangeInput& in);

// ---- Maximise and restore of a pane ----

struct MaxMinResult {
  TwipRect rect;         // the selected pane's new geometry
  bool front = true;     // brought to the front (maximised) or sent to the back (restored)
  bool arrange = false;  // restored: ArrangePanes runs next
};

// The MaxMin event of the selected pane: a state other than 0 brings the pane to the front at
// left 0, top 1200, window width - 100 wide and window height - 1650 high; state 0 sends it to
// the back and asks for ArrangePanes.
MaxMinResult MaxMin(int state, const TwipRect& pane, int windowWidth, int windowHeight);

// ---- Window resize ----

struct ResizeInput {
  bool delayResize = false;  // the window is still loading
  bool minimised = false;
  int width = 0, height = 0;          // outer size now
  long lastWidth = 0, lastHeight = 0;  // size at the last resize that was acted on (0 at load)
};

struct ResizeResult {
  bool arrange = false;              // false: nothing happens (loading, minimised, same size)
  long lastWidth = 0, lastHeight = 0;  // to remember (unchanged when nothing happens)
  // The window's size after the minimums: below 4000 twips a side becomes 4500. The window
  // resizes itself when `resized`, then arranges the panes for this size.
  int width = 0, height = 0;
  bool resized = false;
  int commandWidth = 0;           // `fraToolsb` and `fraCommand`: the window's width
  std::optional<int> logWidth;    // `txtLog`: window width - 20500; none when that is negative
};

// `Form_Resize`. The remembered size is the one the window ends with, so the resize that the
// minimums cause comes back as "same size" and does not arrange a second time.
ResizeResult FormResize(const ResizeInput& in);

// ---- Command bar ----

// `ApplyAutoHide`: the command bar `fraCommand` shows unless PACS\Viewer\AutoHide is 1.
bool CommandBarVisible(int autoHide);
// `SetPaneAreaTop`: the panes start at 0 when AutoHide is 1, else below the command bar plus 1.
int ComputePaneTop(int autoHide, int commandBarHeight);

// ---- Exam list ----

// `PlaceExamList`: docks the frame at the bottom edge (top = window height - frame height - 550),
// the horizontal bar 255 above it, the vertical bar at the frame's top and height, and stretches
// the tree and the thumbnails to the frame's bottom.
ExamListGeometry PlaceExamList(ExamListGeometry g, int windowHeight);

// `SetExamListWidth`: only when 0 < width < inner width - `Picture3` width: the frame gets the
// width, the vertical bar moves to its right edge, the horizontal bar spans frame + 255 above
// it, the tree fits and the close button sits in the frame's top right corner. `innerWidth` is
// the window's client width in twips.
ExamListGeometry SetExamListWidth(ExamListGeometry g, int width, int innerWidth);

// `SetExamListTop`: the frame height becomes window height - top - 2 x the horizontal bar's
// height, the bar moves above the frame, then PlaceExamList docks it again.
ExamListGeometry SetExamListTop(ExamListGeometry g, int top, int windowHeight);

// `FitTreeWidth`: the tree reaches the frame's right edge, at least 1 twip wide.
ExamListGeometry FitTreeWidth(ExamListGeometry g);

// `ExamListHeight`, in pixels: the tree's item height times its visible rows. `parentCollapsed`
// holds, for every node in the tree's order, whether its parent node is collapsed (false for a
// node without parent); the first node always counts.
long ExamListHeight(int itemHeightPixels, const std::vector<bool>& parentCollapsed);

// The frame height after a study load, in twips: `ExamListHeight` + 100 pixels, or 0.8 times the
// window height when that is taller than the window.
double ExamListFrameHeight(long examListHeightPixels, int windowHeight);

// ---- Drag bars ----

struct DragStep {
  std::optional<int> value;  // with the left button alone down: the new top or width
  double splitterLast = 0;   // the pointer position to remember otherwise
};

// A mouse move over a drag bar. `pointer` is Y over `picResizeTop` (the value is the exam list's
// new top, `barOrigin` the top of `Picture3`) or X over `Picture3` (the value is the new width,
// `barOrigin` the left of `Picture3`), in twips. The value is the nearest whole number of
// pointer - splitterLast + barOrigin.
DragStep DragBarMove(int button, double pointer, double splitterLast, double barOrigin);

// Release of the vertical bar: a frame narrower than 1 becomes 1 wide and the tree fits. The
// frame's width then goes to SaveExamListWidth.
ExamListGeometry DividerReleased(ExamListGeometry g);

// The frame width under PACS\Main\txtDividerX, written as a whole number through the settings
// store; false (with the reason) when it cannot be written.
bool SaveExamListWidth(double width, std::string* error = nullptr);
// The stored width read back: 2500 when absent or not a 16-bit whole number, at least 100.
int StoredExamListWidth();

// ---- Applying the geometry to Qt widgets ----

int ToTwips(int pixels);
int ToPixels(double twips);
// Places a control at a place and size given in twips.
void PlaceInTwips(QWidget* w, int left, int top, int width, int height);

// The window's outer size, and its client width, in twips.
int WindowWidthTwips(const QWidget* window);
int WindowHeightTwips(const QWidget* window);
int InnerWidthTwips(const QWidget* window);
// Gives the window the outer size in twips (the resize the minimums ask for).
void ResizeWindowTwips(QWidget* window, int width, int height);

// The pane array `ViewerH`: index i - 1 holds pane i; a missing pane (null) is skipped.
using PaneWidgets = std::array<QWidget*, kPaneCount>;
// The exam list's widgets; any of them may be null and is skipped then.
struct ExamListWidgets {
  QWidget* fraSeries = nullptr;
  QWidget* Picture3 = nullptr;
  QWidget* picResizeTop = nullptr;
  QWidget* TreeView1 = nullptr;
  QWidget* ViewerThumb = nullptr;
  QWidget* cmdCloseExamList = nullptr;
};

TwipRect ReadGeometry(const QWidget* widget);
void ApplyGeometry(QWidget* widget, const TwipRect& rect);
PaneRects ReadPanes(const PaneWidgets& panes);
// Each pane's `Used` (a pane that is no viewer control, or is missing, counts as unused).
PaneFlags ReadUsed(const PaneWidgets& panes);
ExamListGeometry ReadExamList(const ExamListWidgets& list);
void ApplyExamList(const ExamListGeometry& g, const ExamListWidgets& list);

// Places, shows or hides and orders the panes (a viewer control pane also gets its frame shown),
// docks the exam list and brings it to the front.
void ApplyArrangement(const Arrangement& a, const PaneWidgets& panes, const ExamListWidgets& list);
// The whole of `ArrangePanes` on widgets: reads the panes' geometry and `Used` flags and the exam
// list, arranges them for the window's size and applies the result, which it returns.
Arrangement ArrangeWidgets(int windowWidth, int windowHeight, int paneLeft, int paneTop, int layoutIndex,
                           bool fullScreen, const PaneWidgets& panes, const ExamListWidgets& list);
// Places the selected pane and brings it to the front or sends it to the back.
void ApplyMaxMin(const MaxMinResult& r, QWidget* pane);

}  // namespace tavren::client::panes
