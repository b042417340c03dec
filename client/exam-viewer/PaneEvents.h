#pragma once
// The exam viewer's answers to its panes' events that need no widget: which panes follow the
// selected one, the reference lines it draws on them, what a key typed on a pane asks for, and
// where the mouse-function panel goes.

#include "client/imaging/DicomImage.h"
#include "client/imaging/DicomLabel.h"

#include <QPoint>
#include <QString>

#include <memory>

namespace tavren::client::paneevents {

// What decides whether a pane follows the selected one.
struct PaneFacts {
  bool HasData = false;
  bool Is3DImage = false;
  bool Used = false;
};

// Pane `index` follows pane `selected`: it holds images, no 3D image, is in the layout and is
// another pane.
bool IsPartnerPane(const PaneFacts& pane, int index, int selected);

// The reference lines the window draws carry this maker, so the next change replaces them and
// leaves the measurements and information labels of the image alone.
inline const QString kSliceLineMaker = QStringLiteral("SliceLine");
constexpr int kSliceLineWidth = 3;
constexpr std::uint32_t kSliceLineColour = 0xFFFFFF;  // white

// The line where the plane of `source` cuts `target`, as a white reference-line label three wide,
// tied to `target`; null when the planes do not cut inside the image or either lacks its plane.
std::shared_ptr<DicomLabel> ReferenceLineLabel(const std::shared_ptr<DicomImage>& target, const DicomImage& source);

// Every image of `images` gets the reference line of `source` in place of the one drawn before;
// an image the plane misses, or every image when `source` is null, keeps none. The caller
// repaints.
void SliceLineImages(const DicomImages& images, const DicomImage* source);

// What a character typed on a pane asks of the window. Letters compare case-sensitively.
enum class PaneKey { None, MouseFunction, SliceAll, StretchToFit, Result, ExamInfoFocusClose, ExamInfo, NewViewer };
struct PaneKeyAction {
  PaneKey key = PaneKey::None;
  int tool = 0;  // the mouse tool for MouseFunction
};
PaneKeyAction KeyAction(int KeyAscii);

// Where the mouse-function panel goes, all in pixels of the window's client area: the point
// (X, Y) of the selected pane at (paneLeft, paneTop), the panel's size and the area's size.
struct ContextPlacement {
  double paneLeft = 0, paneTop = 0;
  int X = 0, Y = 0;
  int panelWidth = 0, panelHeight = 0;
  int scaleWidth = 0, scaleHeight = 0;
};
QPoint ContextPanelPlace(const ContextPlacement& p);

}  // namespace tavren::client::paneevents
