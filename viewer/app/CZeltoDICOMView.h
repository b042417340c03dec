#pragma once
// The image view of a document: the document's frames in tiles (the single-image layout, a grid of
// tiles, or every frame at once), each tile at its own zoom and scroll position, the information
// overlay, the mouse tools pan, level-window and zoom on the three buttons and the wheel, the zoom
// commands, and in tile display the frame scroll bar at its left.

#include "platform/ui/CommandRouter.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/view/FolderFrameGeometry.h"
#include "viewer/view/TileLayout.h"

#include <QWidget>

class QScrollBar;

namespace tavren::viewer {

class MCFolderFrame;

class CZeltoDICOMView : public QWidget, public CZeltoDICOMDoc::ViewLink {
  Q_OBJECT
 public:
  explicit CZeltoDICOMView(CZeltoDICOMDoc* doc, QWidget* parent = nullptr);
  ~CZeltoDICOMView() override;

  CZeltoDICOMDoc* GetDocument() const { return m_pDocument; }
  const ui::CommandTarget& Commands() const { return commands_; }
  // The folder frame that holds the view (rulers and scroll bars), when there is one.
  void SetFolderFrame(MCFolderFrame* frame) { m_pFolderFrame = frame; }

  // ---- ViewLink
  void OnResetView() override;
  void Repaint() override { update(); }
  std::int32_t GetFirstTileFrame() const override;
  void SetFirstTileFrame(std::int32_t position) override;
  std::int32_t GetTileCount() const override { return GetLayoutTileCount(GetLayoutIndex()); }
  void UpdateFrameScrollBar() override;

  // ---- Layouts
  std::int32_t GetDisplayMode() const { return m_nDisplayMode; }
  std::int32_t GetTileMode() const { return m_nTileLayout; }
  std::int32_t GetLayoutIndex() const { return m_nDisplayMode == 1 ? m_nTileLayout : 0; }
  const TileGrid* GetTileList(std::int32_t layout) const;
  const TileRecord* GetTile(std::int32_t layout, std::int32_t n) const;
  // The current tile (the first when the current frame is not shown; an empty record without).
  const TileRecord& Tile() const {
    static const TileRecord none;
    const TileRecord* t = CurrentTile();
    return t ? *t : none;
  }
  std::int32_t GetLayoutTileCount(std::int32_t layout) const;
  void SetDisplayMode(std::int32_t mode);
  void SetTileMode(std::int32_t layout);
  void SetTileGrid(std::int32_t rows, std::int32_t columns, std::int32_t span);
  void SetTileArrangement(std::int32_t arrangement);
  void SizeAllFramesLayout();
  void Relayout(bool redraw) { Layout(false, redraw); }
  void RelayoutFit(bool redraw) { Layout(true, redraw); }
  // After a document or frame change: layouts, reset, units and the zoom policy.
  void RefreshLayout(bool fit);

  // ---- Tiles and zoom
  std::int32_t GetFrameTileIndex(std::int32_t layout) const;
  std::int32_t GetCurrentTileIndex() const { return GetFrameTileIndex(GetLayoutIndex()); }
  // The tile under a client point, -1 for none (edges excluded).
  std::int32_t GetTileIndexAt(QPoint p) const;
  double GetZoom() const;
  double GetTileZoom(std::int32_t n) const { return GetLayoutTileZoom(GetLayoutIndex(), n); }
  double GetLayoutTileZoom(std::int32_t layout, std::int32_t n) const;
  void SetTileZoom(bool repaint, double zoom, std::int32_t layout, std::int32_t n);
  void SetTileZoom(bool repaint, double zoom) { SetTileZoom(repaint, zoom, GetLayoutIndex(), CurrentOrFirstTile()); }
  void SetZoomFactor(bool repaint, double zoom);
  double GetFitZoom(std::int32_t n, std::int32_t layout) const;
  double GetFitWidthZoom(std::int32_t n, std::int32_t layout) const;
  double GetFitHeightZoom(std::int32_t n, std::int32_t layout) const;
  void ZoomToFitIfLarger();
  void ZoomToFitIfSmaller();
  MCPoint GetTileScroll(std::int32_t n, std::int32_t layout) const;
  MCPoint GetCurrentTileScroll() const { return GetTileScroll(GetCurrentTileIndex(), GetLayoutIndex()); }
  void ScrollTileTo(std::int32_t n, std::int32_t layout, std::int32_t dx, std::int32_t dy);
  void ScrollCurrentTile(std::int32_t dx, std::int32_t dy) {
    ScrollTileTo(GetCurrentTileIndex(), GetLayoutIndex(), dx, dy);
  }
  // The scroll bars and rulers of the folder frame for the current tile.
  void UpdateRulerGeometry();
  // The frame scroll bar of the tile display.
  void OnVScroll(ScrollCode code, std::int32_t position);
  QScrollBar* FrameScrollBar() const { return m_pFrameBar; }
  // The area the tiles divide: the client minus the frame scroll bar when it shows.
  QRect TileArea() const;

  // Image pixels of the tile under a widget point (else of the current tile), and back.
  MCPoint ClientToImagePoint(QPoint p) const;
  QPoint ImageToClientPoint(MCPoint p) const;

  // Measurement and ruler units: 0 mm, 1 cm, 2 pixels, 3 ultrasound region units.
  std::int32_t GetMeasurementUnits() const { return m_nUnits; }
  void SetMeasurementUnits(std::int32_t units);
  // The grid switch of the child frame (drawn by the view's grid).
  void SetShowGrid(bool on) { m_bShowGrid = on; }

  // The frame timer (31101) of the main frame, forwarded to the active view.
  void OnTimer(int id);

  void OnActualSize();
  void OnZoomIn();
  void OnZoomOut();
  void OnFitOnScreen();
  void OnFitWidth();
  void OnFitHeight();

 signals:
  // A command the view sends to its frame (the wheel's and the frame bar's frame steps).
  void commandRequested(int id);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  TileGrid* Grid(std::int32_t layout);
  TileRecord* MutableTile(std::int32_t layout, std::int32_t n);
  TileRecord* CurrentTile() { return MutableTile(GetLayoutIndex(), CurrentOrFirstTile()); }
  const TileRecord* CurrentTile() const { return GetTile(GetLayoutIndex(), CurrentOrFirstTile()); }
  std::int32_t CurrentOrFirstTile() const;
  void MakeCurrentFrameVisible() const;
  // Widget pixels to client pixels (the frame scroll bar's width off), and image pixels of the
  // tile under a client point, else of the current tile.
  QPoint ToClient(QPoint widget) const;
  MCPoint TileImagePoint(QPoint client) const;
  void ShowZoom();
  void Layout(bool fit, bool redraw);
  void PlaceFrameScrollBar();
  void DrawLayout(QPainter& painter, std::int32_t layout);
  // The tool a button gives for the current tool (1, 2 and 20 map through the settings).
  bool MapButton(Qt::MouseButton button, std::int32_t& tool, std::int32_t& subMode) const;
  bool PressPrologue(QPoint p);
  void ToolDown(std::int32_t tool, std::int32_t subMode, Qt::KeyboardModifiers mods, QPoint p);
  void ToolUp(std::int32_t tool, std::int32_t subMode, QPoint p);
  void LevelWindowTool(int phase, QPoint p);
  void ZoomClickTool(Qt::KeyboardModifiers mods, QPoint p);
  void ZoomAt(QPoint p, double step);
  void ApplyZoomWindow();
  bool HasBitmap() const;

  CZeltoDICOMDoc* m_pDocument;
  MCFolderFrame* m_pFolderFrame = nullptr;
  QScrollBar* m_pFrameBar = nullptr;
  ui::CommandTarget commands_;
  TileLayoutSlot m_layoutSlots[3];
  std::int32_t m_nDisplayMode = 0;
  std::int32_t m_nTileLayout = 0;
  std::int32_t m_nUnits = 0;
  bool m_bShowGrid = false;
  bool m_bNoFrameScrollBar = false;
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
