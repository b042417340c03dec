#pragma once
// The image view of a document: the document's frames in tiles (the single-image layout, a grid of
// tiles, or every frame at once), each tile at its own zoom and scroll position, the information
// overlay and the marks drawn over it (regions of interest, ultrasound regions, the probe readout,
// the grid, selection outlines, the crop rectangle), the mouse dispatch to the current tool with
// its cursor, the hit tests, the zoom commands, and in tile display the frame scroll bar.

#include "platform/ui/CommandRouter.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/view/FolderFrameGeometry.h"
#include "viewer/view/MCAnnotation.h"
#include "viewer/view/MCSelection.h"
#include "viewer/view/TileLayout.h"
#include "viewer/view/ViewDrawing.h"

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPainter;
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
  void Repaint() override;
  std::int32_t GetFirstTileFrame() const override;
  void SetFirstTileFrame(std::int32_t position) override;
  std::int32_t GetTileCount() const override { return GetLayoutTileCount(GetLayoutIndex()); }
  void UpdateFrameScrollBar() override;

  // ---- Layouts
  std::int32_t GetDisplayMode() const { return m_nDisplayMode; }
  std::int32_t GetTileMode() const { return m_nTileLayout; }
  std::int32_t GetLayoutIndex() const override { return m_nDisplayMode == 1 ? m_nTileLayout : 0; }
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
  void SetTileMode(std::int32_t layout) override;
  void SetTileGrid(std::int32_t rows, std::int32_t columns, std::int32_t span);
  void SetTileArrangement(std::int32_t arrangement);
  void SizeAllFramesLayout();
  void Relayout(bool redraw) override { Layout(false, redraw); }
  void SendCommand(int id) override { commands_.dispatch(id); }
  void RelayoutFit(bool redraw) { Layout(true, redraw); }
  // After a document or frame change: layouts, reset, units and the zoom policy.
  void RefreshLayout(bool fit);

  // ---- Tiles and zoom
  std::int32_t GetFrameTileIndex(std::int32_t layout) const;
  std::int32_t GetCurrentTileIndex() const { return GetFrameTileIndex(GetLayoutIndex()); }
  // The tile under a client point, -1 for none (edges excluded).
  std::int32_t GetTileIndexAt(QPoint p) const;
  // The 1-based tile whose image area holds a client point (edges included), 0 for none.
  virtual std::int32_t GetTileAt(QPoint p) const;
  virtual std::int32_t GetTileUnderCursor() const { return GetTileAt(m_ptCursor); }
  // Client point to clamped image pixels of tile n; false when the tile does not exist.
  bool ClientToImage(QPoint client, std::int32_t n, MCPoint& image) const;
  QPoint ImageToClient(MCPoint image, std::int32_t n) const;
  double GetZoom() const override;
  // Tile n of the layout in use: (0, 0, width, height) of its client area, and the image's size
  // at its zoom; false (the rectangle unchanged) when there is no tile n.
  bool GetTileClientRect(std::int32_t n, MCRect& rect) const;
  bool GetTileImageRect(MCRect& rect, std::int32_t n) const;
  bool GetTileFigures(std::int32_t n, QRect& client, QRect& image, QPoint& scroll, double& zoom) const override;
  double GetTileZoom(std::int32_t n) const { return GetLayoutTileZoom(GetLayoutIndex(), n); }
  double GetLayoutTileZoom(std::int32_t layout, std::int32_t n) const;
  void SetTileZoom(bool repaint, double zoom, std::int32_t layout, std::int32_t n);
  void SetTileZoom(bool repaint, double zoom) { SetTileZoom(repaint, zoom, GetLayoutIndex(), CurrentOrFirstTile()); }
  void SetZoomFactor(bool repaint, double zoom) override;
  double GetFitZoom(std::int32_t n, std::int32_t layout) const;
  double GetFitWidthZoom(std::int32_t n, std::int32_t layout) const;
  double GetFitHeightZoom(std::int32_t n, std::int32_t layout) const;
  void ZoomToFitIfLarger();
  void ZoomToFitIfSmaller();
  MCPoint GetTileScroll(std::int32_t n, std::int32_t layout) const;
  MCPoint GetCurrentTileScroll() const { return GetTileScroll(GetCurrentTileIndex(), GetLayoutIndex()); }
  void ScrollTileTo(std::int32_t n, std::int32_t layout, std::int32_t dx, std::int32_t dy);
  void ScrollCurrentTile(std::int32_t dx, std::int32_t dy) override {
    ScrollTileTo(GetCurrentTileIndex(), GetLayoutIndex(), dx, dy);
  }
  // The scroll bars and rulers of the folder frame for the current tile.
  void UpdateRulerGeometry();
  // The frame scroll bar of the tile display.
  void OnVScroll(ScrollCode code, std::int32_t position);
  QScrollBar* FrameScrollBar() const { return m_pFrameBar; }
  // The area the tiles divide: the client minus the frame scroll bar when it shows.
  QRect TileArea() const;
  QRect ShownImageRect() const override;

  // Image pixels of the tile under a widget point (else of the current tile), and back.
  MCPoint ClientToImagePoint(QPoint p) const;
  QPoint ImageToClientPoint(MCPoint p) const;

  // Measurement and ruler units: 0 mm, 1 cm, 2 pixels, 3 ultrasound region units.
  std::int32_t GetMeasurementUnits() const { return m_nUnits; }
  void SetMeasurementUnits(std::int32_t units);
  // The grid switch of the child frame (drawn by the view's grid).
  void SetShowGrid(bool on) { m_bShowGrid = on; }

  // The timers (CZeltoDICOMViewCommands.cpp): 31101, the main frame's, moves the selection
  // outline; 31100, the view's own during a zoom-window drag, moves the band.
  void OnTimer(int id);
  // Keys (Qt key codes): Ctrl and Space change the cursor and the probe readout, Escape drops
  // what is being drawn or placed.
  void OnKeyDown(int key);
  void OnKeyUp(int key);

  // ---- Selection commands (CZeltoDICOMViewCommands.cpp)
  void OnSelectAll();
  void OnDeselect();
  void OnInvertSelection();
  void OnFeather();
  void OnSimilar();
  void OnSmartSimilar();
  void OnGrow();
  void OnSmartGrow();
  void OnExpand();
  void OnContract();
  void OnTraceContour();
  void OnSurround();
  void OnAddInterior();
  void OnPreviousSelection();
  void OnNextSelection();
  // Window From Selection: the centre of the selection's values and their span times a factor.
  void OnWindowFromSelection() { WindowFromSelection(1.0); }
  void OnWindowFromSelectionX15() { WindowFromSelection(1.5); }
  void OnWindowFromSelectionX2() { WindowFromSelection(2.0); }
  void OnWindowFromSelectionCustom();
  void WindowFromSelection(double factor);
  void OnSelectionInfo();
  void OnCurrentSelectionInfo();
  // Measurement units; the metric ones are refused on ultrasound, the region ones elsewhere.
  void OnUnitsMillimeters();
  void OnUnitsCentimeters();
  void OnUnitsPixels();
  void OnUnitsRegion();

  // ---- Drawing
  void DrawLayout(QPainter& painter, std::int32_t layout);
  // Frame f's image in a tile, at the tile's zoom; `zoom` sizes the information overlay.
  void DrawTileImage(QPainter& painter, std::int32_t f, const TileRecord& tile, double zoom);
  void DrawFrameRois(std::int32_t tile, QPainter& painter, std::int32_t f);
  void DrawRegionFrames(QPainter& painter, std::int32_t tile);
  void DrawProbeReadout(QPainter& painter, std::int32_t tile, std::int32_t f);
  void DrawFrameDamageNote(QPainter& painter, std::int32_t f, const QRect& tile);
  void DrawSelectionOutlines(QPainter& painter);
  static void DrawMarchingRect(QPainter& painter, std::int32_t phase, std::int32_t l, std::int32_t t,
                               std::int32_t r, std::int32_t b);
  void DrawCropRectangle(QPainter& painter);
  void DrawGrid(QPainter& painter, QRect area);
  // The annotation and measurement marks of frame f in a tile (the record being placed or moved
  // first, in the tile of the current frame), and the same for every tile of the layout in use.
  virtual void DrawTextAnnotations(QPainter& painter, std::int32_t f, std::int32_t tile);
  virtual void DrawArrows(QPainter& painter, std::int32_t f, std::int32_t tile);
  virtual void DrawDistances(QPainter& painter, std::int32_t f, std::int32_t tile);
  virtual void DrawAngles(QPainter& painter, std::int32_t f, std::int32_t tile);
  void DrawAllTextAnnotations(QPainter& painter);
  void DrawAllArrows(QPainter& painter);
  void DrawAllDistances(QPainter& painter);
  void DrawAllAngles(QPainter& painter);
  void UpdateSelectionAnimation();
  // The probe readout's two lines for tile n showing frame f at the cursor (the second empty
  // without pixels); none when the tile shows no readout.
  std::optional<std::pair<QString, QString>> ProbeReadout(std::int32_t n, std::int32_t f);
  // The probe readout's texts as drawn, in order: where, what and in which colour.
  struct DrawnText {
    QRect rect;
    QString text;
    QColor colour;
  };
  std::vector<DrawnText> ProbeReadoutTexts(std::int32_t n, std::int32_t f);
  // The note shown over a frame that decoded only in part or not at all (and logged once).
  std::optional<QString> FrameDamageNote(std::int32_t f) const;

  // ---- Mouse
  void ToolDown(std::int32_t tool, std::int32_t subMode, Qt::KeyboardModifiers mods, QPoint p);
  void ToolUp(std::int32_t subMode, Qt::KeyboardModifiers mods, std::int32_t tool, QPoint p);
  virtual bool SetToolCursor();
  // The number of the cursor last set (resource number, or kCursorArrow / kCursorCross).
  std::int32_t GetCursorId() const { return m_nCursorId; }
  void SetSpaceDown(bool down);
  std::int32_t HitTestCrop(QPoint client) const;
  bool IsInCurrentRegion(std::int32_t x, std::int32_t y);
  bool IsCursorInCurrentRegion();
  virtual bool IsTextAt(std::int32_t x, std::int32_t y) { return AnnotationKindAt(x, y) == 1; }
  virtual bool IsTextUnderCursor() { return UnderCursor(&CZeltoDICOMView::IsTextAt); }
  virtual bool IsDistanceAt(std::int32_t x, std::int32_t y) { return AnnotationKindAt(x, y) == 3; }
  virtual bool IsDistanceUnderCursor() { return UnderCursor(&CZeltoDICOMView::IsDistanceAt); }
  virtual bool IsAngleAt(std::int32_t x, std::int32_t y) { return AnnotationKindAt(x, y) == 4; }
  virtual bool IsAngleUnderCursor() { return UnderCursor(&CZeltoDICOMView::IsAngleAt); }
  virtual bool IsArrowAt(std::int32_t x, std::int32_t y) { return AnnotationKindAt(x, y) == 2; }
  virtual bool IsArrowUnderCursor() { return UnderCursor(&CZeltoDICOMView::IsArrowAt); }
  virtual bool IsArrowPointAt(QPoint client) { return AnnotationPointAt(client, 2); }
  virtual bool IsArrowPointUnderCursor() { return IsArrowPointAt(m_ptCursor); }
  virtual bool IsDistancePointAt(QPoint client) { return AnnotationPointAt(client, 3); }
  virtual bool IsDistancePointUnderCursor() { return IsDistancePointAt(m_ptCursor); }
  virtual bool IsAnglePointAt(QPoint client) { return AnnotationPointAt(client, 4); }
  virtual bool IsAnglePointUnderCursor() { return IsAnglePointAt(m_ptCursor); }
  void CentreTileOn(std::int32_t x, std::int32_t y);

  // The tool routines. Pan, level-window, zoom and probe are here; the selection, crop and
  // annotation tools follow, each in its own source file.
  void LevelWindowTool(int phase, QPoint p);
  void ZoomClickTool(Qt::KeyboardModifiers mods, QPoint p);
  void ZoomWindowTool(int phase, QPoint p);
  void DynamicZoomTool(int phase, QPoint p);
  void ProbeTool(int phase, QPoint p);
  void ProbeToolRight(int phase, QPoint p);
  // The selection tools (CZeltoDICOMViewSelection.cpp): the keys held at the press that starts a
  // shape choose how it combines with the selection.
  void RectangleSelectionTool(int phase, Qt::KeyboardModifiers mods, QPoint p);
  void PolygonSelectionTool(int phase, Qt::KeyboardModifiers mods, QPoint p);
  void ClosePolygonSelection();
  void CircleSelectionTool(int phase, Qt::KeyboardModifiers mods, QPoint p);
  void EllipseSelectionTool(int phase, Qt::KeyboardModifiers mods, QPoint p);
  void HandDrawnSelectionTool(int phase, Qt::KeyboardModifiers mods, QPoint p);
  void MagicWandTool(int phase, Qt::KeyboardModifiers mods, QPoint p);
  void EyeDropperTool(int phase, Qt::KeyboardModifiers mods, QPoint p);
  // The band, circle, ellipse, polygon line or free-hand trace being drawn.
  void DrawSelectionFeedback(QPainter& painter);
  // The crop tool (CZeltoDICOMViewCrop.cpp): the left button draws, resizes and applies the
  // crop rectangle, the right button moves it.
  virtual void CropTool(int phase, Qt::KeyboardModifiers mods, QPoint p);
  virtual void CropMoveTool(int phase, QPoint p);
  // Command 33033: applies the crop rectangle shown.
  void OnCrop();
  virtual void DistanceTool(int phase, QPoint p);
  virtual void RegionDistanceTool(int phase, QPoint p);
  virtual void AngleTool(int phase, QPoint p);
  virtual void TextAnnotationTool(int phase, QPoint p);
  virtual void ArrowAnnotationTool(int phase, QPoint p);
  virtual void MoveAnnotationTool(int phase, QPoint p);
  virtual void EraseAnnotationTool(int phase, QPoint p);
  virtual bool DragArrowPoint(int phase, QPoint p);
  virtual bool DragDistancePoint(int phase, QPoint p);
  virtual bool DragAnglePoint(int phase, QPoint p);
  virtual void ShowAnnotationMenu(QPoint p);

  // ---- Annotation services of the tools (image pixels unless said otherwise)
  virtual view::MCAnnotation* GetAnnotationAt(std::int32_t x, std::int32_t y);
  virtual view::MCAnnotation* GetAnnotationUnderCursor();
  void SelectAnnotationAt(std::int32_t x, std::int32_t y);
  view::MCAnnotation* GetSelectedAnnotation() const;
  MCImageItem* GetCurrentFrameItem() const;
  // New records styled by the record's constructor, bounded by the current bitmap; none without one.
  std::unique_ptr<view::MCAnnotation> CreateArrowRecord(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                                        std::int32_t y2);
  std::unique_ptr<view::MCAnnotation> CreateDistanceRecord(std::int32_t region, std::int32_t x1, std::int32_t y1,
                                                           std::int32_t x2, std::int32_t y2);
  std::unique_ptr<view::MCAnnotation> CreateAngleRecord(std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                                        std::int32_t y1, std::int32_t x2, std::int32_t y2);
  // Moves `end` along the line from `fixed` into the current bitmap; false without one.
  bool ClipLineEndToImage(view::MCPoint& end, view::MCPoint fixed);
  // Client point to image pixels of tile n without clamping; false when the tile does not exist.
  bool ClientToImageUnclamped(std::int32_t n, QPoint client, MCPoint& image) const;
  // Through the tile under the point; false (the point kept) when there is none.
  bool ClientToImageAtPoint(QPoint client, MCPoint& image) const;
  // Into the current ultrasound region of the current file: true only when the region exists
  // and the point needed no clamping.
  bool ClientToRegionPoint(QPoint client, std::int32_t n, MCPoint& image);

  // Interaction state the tools share.
  bool m_bLeftDown = false, m_bMiddleDown = false, m_bRightDown = false;
  bool m_bPanning = false, m_bLevelWindowDrag = false, m_bZoomWindowDrag = false;
  bool m_bDynamicZoomDrag = false;
  bool m_bRectSelDrag = false, m_bCircleSelDrag = false, m_bEllipseSelDrag = false, m_bHandDrawnSelDrag = false;
  bool m_bPolygonSel = false;
  bool m_bProbeDrag = false, m_bProbeRightDrag = false;
  bool m_bCropDragging = false, m_bCropShown = false, m_bCropMoving = false, m_bCropRightDrag = false;
  bool m_bMovingAnnotation = false, m_bArrowDrag = false;
  bool m_bMeasuringDistance = false, m_bMeasuringAngle = false;
  bool m_bSuppressHover = false, m_bSpaceDown = false;
  bool m_bDragArrowPoint = false, m_bDragDistancePoint = false, m_bDragAnglePoint = false;
  bool m_bAnimateSelection = false;
  std::int32_t m_nDragPoint = -1;
  std::int32_t m_nAnimationPhase = 0;
  std::int32_t m_nSelectionCombine = 0;
  std::int32_t m_nMeasurePoints = 0;
  std::int32_t m_nCropHit = 0;
  std::int32_t m_nCropTile = -1;
  MCRect m_rcCrop;  // image pixels of tile m_nCropTile
  // The rectangle at the press of a resize or move (image pixels); (-1, -1, -1, -1) otherwise.
  MCRect m_rcCropStart{-1, -1, -1, -1};
  MCPoint m_ptCropPress;  // the image point where a new rectangle was started
  MCRect m_rcLastDrawn{-1, -1, -1, -1};
  view::MCSelection m_selDraw;  // the polygon or free-hand points being drawn, client pixels
  MCRect m_rcRubberBand{-1, -1, -1, -1};
  std::int32_t m_nShapeRadius = 0, m_nShapeRadiusY = 0;  // image pixels of the last circle or ellipse
  // The record being placed (owned by m_pPlacedAnnotation) or moved (a record of the current list).
  view::MCAnnotation* m_pEditAnnotation = nullptr;
  std::unique_ptr<view::MCAnnotation> m_pPlacedAnnotation;
  view::MCPoint m_ptDragFrom[3];  // a point drag: the other and the dragged point, or an angle's three
  std::string m_strDragText;      // a dragged distance's text at the press
  view::MCPoint m_ptMovedFrom;
  QPoint m_ptAngleArm;  // the angle's second click, client pixels
  Qt::KeyboardModifiers m_mouseModifiers;  // of the last mouse event
  QPoint m_ptLast, m_ptAnchor;
  QPoint m_ptCursor{-1, -1};  // the last mouse position, client pixels
  MCPoint m_ptMeasure;
  QRect m_rcZoomWindow;
  WindowLevel m_nLevelWindowStart;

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
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  TileGrid* Grid(std::int32_t layout);
  // The shape of the pixels of the frame tile `tile` of `g` shows (GetPixelAspect of that frame).
  double TileFrameAspect(const TileGrid& g, std::size_t tile) const;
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
  // The view's commands beside zoom (CZeltoDICOMViewCommands.cpp).
  void AddViewCommands();
  // Print, Print Direct and Print Preview (CZeltoDICOMViewPrint.cpp).
  void AddPrintCommands();
  void OnFilePrint();
  void OnFilePrintPreview();
  // The current file is ultrasound with at least one region (a visible frame made current first).
  bool HasUltrasoundRegions();
  // The pixel-picking tools give way to Pan Hand before an information dialog opens.
  void LeavePickingTool();
  void Layout(bool fit, bool redraw);
  void PlaceFrameScrollBar();
  // The tool a button gives for the current tool (1, 2 and 20 map through the settings).
  bool MapButton(Qt::MouseButton button, std::int32_t& tool, std::int32_t& subMode) const;
  bool PressPrologue(QPoint p, bool& down);
  void ZoomAt(QPoint p, double step);
  void ApplyZoomWindow();
  bool HasBitmap() const;
  void SetCursorId(std::int32_t id);
  // The probe's sample at a client point in a tile becomes the background (left button) or the
  // foreground colour (right button).
  void SampleProbe(QPoint p, bool foreground);
  std::int32_t AnnotationKindAt(std::int32_t x, std::int32_t y);
  bool AnnotationPointAt(QPoint client, std::int32_t kind);
  bool UnderCursor(bool (CZeltoDICOMView::*at)(std::int32_t, std::int32_t));
  // The combine mode from the keys, the point list emptied and the animation off.
  void BeginSelectionShape(Qt::KeyboardModifiers mods);
  // The main frame's tool state (with the outline animation) and a repaint.
  void RefreshAfterSelection();
  // The wand and the dropper: the press point through the tile that contains it, and the document
  // operation of the combine mode (new, add, intersect, subtract).
  using SeedOperation = void (CZeltoDICOMDoc::*)(std::int32_t, std::int32_t);
  void SeedSelectionTool(Qt::KeyboardModifiers mods, QPoint p, std::int32_t tool, const SeedOperation (&ops)[4]);
  // The image point of a client point through the tile under it, the point itself without one.
  MCPoint ThroughTileUnder(QPoint client) const;
  void PaintTileAnnotations(QPainter& painter, std::int32_t f, std::int32_t tile, std::int32_t kind);
  void DrawAllAnnotations(QPainter& painter);
  void ApplyMeasurementStyle(view::MCAnnotation& record, bool angle) const;
  // The first click of a distance (region 0 for the plain tool); false when nothing started.
  bool StartDistance(QPoint p, std::int32_t region);
  void SetDistancePoints(view::MCPoint a, view::MCPoint b);
  // Ends placing: the temporary record goes, the counts and flags clear.
  void EndPlacing();
  // The record of `kind` whose point lies within 3 pixels of a press (`at` its image point).
  view::MCAnnotation* PointPressRecord(QPoint p, std::int32_t kind, MCPoint& at);
  bool BeginPointDrag(view::MCAnnotation* r, QPoint p, bool& dragging);
  bool DragLinePoint(int phase, QPoint p, std::int32_t kind, bool& dragging);
  bool NoViewingDrag() const { return !m_bPanning && !m_bZoomWindowDrag && !m_bDynamicZoomDrag && !m_bLevelWindowDrag; }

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
  // The tool and sub-mode each held button started, so its release goes to the same tool.
  std::int32_t m_nButtonTool[3] = {0, 0, 0}, m_nButtonSubMode[3] = {0, 0, 0};
  PanAccumulator m_pan;
  QFont m_fontProbe;
  QTimer m_bandTimer;  // 31100: the zoom-window band
  std::int32_t m_nCursorId = 0;
};

// Cursor numbers beside the resource numbers: the system arrow and cross.
inline constexpr std::int32_t kCursorArrow = -1;
inline constexpr std::int32_t kCursorCross = -2;
// The view's cursor of a resource number (the system arrow for an unknown one).
QCursor ResourceCursor(std::int32_t id);

}  // namespace tavren::viewer
