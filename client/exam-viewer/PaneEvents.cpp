/*
 * Decides how the exam viewer answers events on its panes, without touching a widget.
 * SliceLineImages has ReferenceLineLabel build one line per image and swaps it for the earlier
 * one, recognised by its maker. The other functions turn plain values into an answer, and the
 * window carries it out.
 */
#include "client/exam-viewer/PaneEvents.h"

#include "client/viewer-control/ViewerFunctions.h"

#include <cmath>
#include <exception>

namespace tavren::client::paneevents {

bool IsPartnerPane(const PaneFacts& pane, int index, int selected) {
  return pane.HasData && !pane.Is3DImage && pane.Used && index != selected;
}

std::shared_ptr<DicomLabel> ReferenceLineLabel(const std::shared_ptr<DicomImage>& target, const DicomImage& source) {
  if (!target) return nullptr;
  const std::optional<QLineF> line = target->ReferenceLine(source);
  if (!line) return nullptr;
  auto label = std::make_shared<DicomLabel>();
  label->LabelType = DicomLabel::ReferenceLine;
  // The line runs between pixel centres; a label tied to its image counts from the pixel's corner.
  label->Left = line->x1() + 0.5;
  label->Top = line->y1() + 0.5;
  // Width and height are signed and keep the line's direction: from (100, 10) to (20, 50) they are
  // -80 and 40.
  label->Width = line->dx();
  label->Height = line->dy();
  label->ScaleWithCell = true;
  label->LineWidth = kSliceLineWidth;
  label->ForeColour = kSliceLineColour;
  label->Maker = kSliceLineMaker;
  label->Bind(target);
  return label;
}

void SliceLineImages(const DicomImages& images, const DicomImage* source) {
  // Items are numbered from 1, so the loop includes Count itself.
  for (int k = 1; k <= images.Count(); ++k) {
    const std::shared_ptr<DicomImage> image = images.Item(k);
    if (!image) continue;
    std::shared_ptr<DicomLabel> line;
    try {
      if (source) line = ReferenceLineLabel(image, *source);
    } catch (const std::exception&) {
      // No line for this image: it still loses the one drawn before.
    }
    // Removal comes after the attempt and outside the try, so a failure on one image neither
    // leaves an outdated line nor stops the rest.
    RemoveLabelsMadeBy(*image, kSliceLineMaker);
    if (line) image->Labels().Add(line);
  }
}

PaneKeyAction KeyAction(int KeyAscii) {
  switch (KeyAscii) {
    case 'm': return {PaneKey::MouseFunction, 22};
    case 'w': return {PaneKey::MouseFunction, 2};
    case 'g': return {PaneKey::MouseFunction, 13};
    case 'p': return {PaneKey::MouseFunction, 3};
    case 'S': case 's': return {PaneKey::SliceAll, 0};
    case 't': return {PaneKey::StretchToFit, 0};
    case 'r': case 'R': return {PaneKey::Result, 0};
    case 'E': case 'e': return {PaneKey::ExamInfoFocusClose, 0};
    case 'i': return {PaneKey::ExamInfo, 0};
    case '2': return {PaneKey::NewViewer, 0};
    default: return {};
  }
}

QPoint ContextPanelPlace(const ContextPlacement& p) {
  const double l = std::trunc(p.paneLeft + p.X - 200);
  const double t = std::trunc(p.paneTop + p.Y - 100);
  double left = l < 0 ? -10 : l;
  // Tests the unclamped l and comes last, so it overrides the -10. With l at 900, a panel of 300
  // and an area of 1000, left becomes 760.
  if (l + p.panelWidth > p.scaleWidth) left = p.scaleWidth - p.panelWidth + 60;
  double top = t;
  if (t + p.panelHeight > p.scaleHeight) top = p.scaleHeight - p.panelHeight + 20;
  return {static_cast<int>(left), static_cast<int>(top)};
}

}  // namespace tavren::client::paneevents
