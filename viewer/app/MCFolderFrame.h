#pragma once
// The window that fills a child frame: the document's view with a horizontal ruler along its top,
// a vertical ruler along its left, two scroll bars and the size box. It lays them out, paints the
// rulers (millimetres, centimetres or pixels, with a marker at the mouse) and turns the bars'
// scrolls into scrolling of the view's current tile. The view hands it the rulers' zoom and
// origin and the bars' ranges.

#include "viewer/view/FolderFrameGeometry.h"

#include <QWidget>

class QScrollBar;

namespace tavren::viewer {

class CChildFrame;
class CZeltoDICOMView;

class MCFolderFrame : public QWidget {
  Q_OBJECT
 public:
  explicit MCFolderFrame(CChildFrame* parent);

  // Takes the view in as its child and shows the bars; false without a view.
  bool Create(CZeltoDICOMView* view);
  CZeltoDICOMView* GetView() const { return m_pView; }

  void RecalcLayout();
  void LayoutChildren(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  MCRect TopRulerRect() const;
  MCRect LeftRulerRect() const;
  void SetScrollPages(std::int32_t horizontal, std::int32_t vertical);
  void SetScrollRanges(std::int32_t horizontalMax, std::int32_t verticalMax);
  // The view's geometry for its current tile: ranges, pages, positions, ruler zoom and origins.
  void ApplyRulerGeometry(const RulerGeometry& g);
  // Whether the child frame that holds the frame shows its tile layout.
  bool ChildTileMode() const;

  void OnHScroll(ScrollCode code, std::int32_t position);
  void OnVScroll(ScrollCode code, std::int32_t position);

  bool m_bTopRuler = true;
  bool m_bLeftRuler = true;
  double m_dRulerZoom = 1.0, m_dVerticalRulerZoom = 1.0;
  std::int32_t m_nHOrigin = 0;
  std::int32_t m_nVOrigin = 0;

  QScrollBar* HorizontalBar() const { return m_pHBar; }
  QScrollBar* VerticalBar() const { return m_pVBar; }
  QWidget* SizeBox() const { return m_pSizeBox; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FolderRulers Rulers() const;
  void PaintRulers(QPainter& p);
  void ScrollBy(QScrollBar* bar, bool horizontal, ScrollCode code, std::int32_t position);

  CChildFrame* m_pParent;
  CZeltoDICOMView* m_pView = nullptr;
  QScrollBar* m_pHBar = nullptr;
  QScrollBar* m_pVBar = nullptr;
  QWidget* m_pSizeBox = nullptr;
  QPoint m_ptMouse{-1, -1};
};

}  // namespace tavren::viewer
