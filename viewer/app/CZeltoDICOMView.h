#pragma once
// The image view of a document: its tile with the current frame and the information overlay, the
// mouse tools pan, level-window and zoom on the three buttons and the wheel, and the zoom
// commands. This first cut shows the single-image display (one tile).

#include "platform/ui/CommandRouter.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/TileGeometry.h"

#include <QWidget>

namespace tavren::viewer {

class CZeltoDICOMView : public QWidget, public CZeltoDICOMDoc::ViewLink {
  Q_OBJECT
 public:
  explicit CZeltoDICOMView(CZeltoDICOMDoc* doc, QWidget* parent = nullptr);
  ~CZeltoDICOMView() override;

  CZeltoDICOMDoc* GetDocument() const { return m_pDocument; }
  const ui::CommandTarget& Commands() const { return commands_; }

  // ---- ViewLink
  void OnResetView() override;
  void Repaint() override { update(); }
  std::int32_t GetFirstTileFrame() const override { return m_nFirstFrame; }
  void SetFirstTileFrame(std::int32_t position) override { m_nFirstFrame = position; }
  std::int32_t GetTileCount() const override { return 1; }
  void UpdateFrameScrollBar() override {}

  // ---- Geometry
  double GetZoom() const { return m_tile.GetZoom(); }
  void SetTileZoom(bool repaint, double zoom);
  void SetZoomFactor(bool repaint, double zoom);
  void Relayout(bool redraw) { Layout(false, redraw); }
  void RelayoutFit(bool redraw) { Layout(true, redraw); }
  // After a document or frame change: layout, reset, and the zoom policy.
  void RefreshLayout(bool fit);
  const TileRecord& Tile() const { return m_tile; }
  // -1 outside the tile (edges excluded), else 0.
  std::int32_t GetTileIndexAt(QPoint p) const;
  std::int32_t GetCurrentTileIndex() const;
  MCPoint ClientToImagePoint(QPoint p) const { return ClientToImage(m_tile, {p.x(), p.y()}); }
  QPoint ImageToClientPoint(MCPoint p) const {
    const MCPoint c = ImageToClient(m_tile, p);
    return {c.x, c.y};
  }
  // The frame timer (31101) of the main frame, forwarded to the active view.
  void OnTimer(int id);

  void OnActualSize();
  void OnZoomIn();
  void OnZoomOut();
  void OnFitOnScreen();
  void OnFitWidth();
  void OnFitHeight();

 signals:
  // A command the view sends to its frame (the wheel's frame steps).
  void commandRequested(int id);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void Layout(bool fit, bool redraw);
  void DrawLayout(QPainter& painter);
  // The tool a button gives for the current tool (1, 2 and 20 map through the settings).
  bool MapButton(Qt::MouseButton button, std::int32_t& tool, std::int32_t& subMode) const;
  bool PressPrologue(QPoint p);
  void ToolDown(std::int32_t tool, std::int32_t subMode, Qt::KeyboardModifiers mods, QPoint p);
  void ToolUp(std::int32_t tool, std::int32_t subMode, QPoint p);
  void LevelWindowTool(int phase, QPoint p);
  void ZoomClickTool(Qt::KeyboardModifiers mods, QPoint p);
  void ApplyZoomWindow();
  bool HasBitmap() const;

  CZeltoDICOMDoc* m_pDocument;
  ui::CommandTarget commands_;
  TileRecord m_tile;
  std::int32_t m_nFirstFrame = 0;
  // A refresh that came before the view had a size is finished by the first real size.
  bool m_bRefreshPending = false;
  bool m_bLeftDown = false, m_bMiddleDown = false, m_bRightDown = false;
  bool m_bPanning = false, m_bLevelWindowDrag = false, m_bZoomWindowDrag = false;
  bool m_bDynamicZoomDrag = false;
  // The tool and sub-mode each held button started, so its release goes to the same tool.
  std::int32_t m_nButtonTool[3] = {0, 0, 0}, m_nButtonSubMode[3] = {0, 0, 0};
  QPoint m_ptLast;
  MCPoint m_ptMeasure;
  QRect m_rcZoomWindow;
  WindowLevel m_nLevelWindowStart;
};

}  // namespace tavren::viewer
