#pragma once
// The navigator control of the navigation pane: a thumbnail of the active document's current
// frame with a frame round the part the view's tile shows. Dragging that frame pans the view.
// Its geometry is plain arithmetic on the tile's figures (ComputeRects), so it is tested
// without a window.

#include "viewer/view/TileGeometry.h"

#include <QWidget>

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::ui {

class MCBtnNavigator : public QWidget {
  Q_OBJECT
 public:
  struct Rects {
    viewer::MCRect image;  // where the whole frame is drawn
    viewer::MCRect view;   // the part the tile shows
    bool operator==(const Rects&) const = default;
  };
  // The rectangles in a client area of `clientWidth` x `clientHeight` for a tile's client
  // rectangle, its zoomed image rectangle, its scroll offset (image pixels) and zoom.
  static Rects ComputeRects(const viewer::MCRect& tile, const viewer::MCRect& image, viewer::MCPoint scroll,
                            double zoom, std::int32_t clientWidth, std::int32_t clientHeight);
  // True when the view frame is narrower or lower than the image.
  static bool IsPannable(const Rects& r);

  explicit MCBtnNavigator(QWidget* parent = nullptr);

  void SetDocument(viewer::CZeltoDICOMDoc* doc) { m_pDocument = doc; }
  viewer::CZeltoDICOMDoc* GetDocument() const { return m_pDocument; }
  // The rectangles for the attached document now (all zero without one); also kept.
  Rects ComputeRects();
  const Rects& LastRects() const { return m_rects; }
  bool IsDragging() const { return m_bDragging; }
  void Paint(QPainter& painter);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void UpdateCursor();

  Rects m_rects;
  viewer::CZeltoDICOMDoc* m_pDocument = nullptr;
  bool m_bDragging = false;
  QPoint m_ptLast;
};

}  // namespace tavren::ui
