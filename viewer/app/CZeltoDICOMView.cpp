/*
 * Arranges a document's frames in tiles, zooms and scrolls the tiles, and converts points between
 * widget and image. The display mode picks one of three layout slots and the layout index a grid
 * in it; GetTileList and GetTile do these lookups and give null for what does not exist.
 * RefreshLayout is the full pass: it sizes the all-frames grid, has Layout place the tiles, then
 * settles units and zoom. Tile rectangles count from the right edge of the frame scroll bar, so
 * widget points pass through ToClient first. Frame scrolling reaches the document through
 * GoToFrame or leaves as a command signal.
 */
#include "viewer/app/CZeltoDICOMView.h"

#include "viewer/app/AnnotationCommands.h"
#include "viewer/app/MCAnnotationViewCommands.h"

#include "viewer/app/FrameRendering.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/MCFolderFrame.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tavren::viewer {

CZeltoDICOMView::CZeltoDICOMView(CZeltoDICOMDoc* doc, QWidget* parent)
    : QWidget(parent), m_pDocument(doc) {
  setObjectName("view");
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Single image: one 1 x 1 layout. Tile display: one tile, the grid, and all frames.
  m_layoutSlots[0].layouts.resize(1);
  m_layoutSlots[1].AddThreeLayouts();
  m_layoutSlots[2].layouts.resize(1);
  // Indexed by layout number within slot 1: layout 1 starts as 2 x 2 until SetTileGrid or
  // SetTileArrangement changes it, and layout 2 stays 1 x 1 until SizeAllFramesLayout has a frame
  // count to work from.
  const GridShape tileShapes[3] = {{1, 1, 1}, {2, 2, 1}, {1, 1, 1}};
  for (int s = 0; s < 3; ++s) {
    for (std::size_t l = 0; l < m_layoutSlots[s].layouts.size(); ++l) {
      TileLayout& layout = m_layoutSlots[s].layouts[l];
      layout.Reset();
      if (s == 1) {
        layout.Grid()->nRows = tileShapes[l].rows;
        layout.Grid()->nColumns = tileShapes[l].columns;
      }
      layout.Grid()->BuildTiles();
    }
  }
  m_pFrameBar = new QScrollBar(Qt::Vertical, this);
  m_pFrameBar->setObjectName("frameScrollBar");
  m_pFrameBar->setRange(0, 0);
  m_pFrameBar->setPageStep(4);
  m_pFrameBar->hide();
  connect(m_pFrameBar, &QAbstractSlider::actionTriggered, this, [this](int action) {
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: OnVScroll(ScrollCode::LineUp, 0); break;
      case QAbstractSlider::SliderSingleStepAdd: OnVScroll(ScrollCode::LineDown, 0); break;
      case QAbstractSlider::SliderPageStepSub: OnVScroll(ScrollCode::PageUp, 0); break;
      case QAbstractSlider::SliderPageStepAdd: OnVScroll(ScrollCode::PageDown, 0); break;
      case QAbstractSlider::SliderToMinimum: OnVScroll(ScrollCode::Top, 0); break;
      case QAbstractSlider::SliderToMaximum: OnVScroll(ScrollCode::Bottom, 0); break;
      // While actionTriggered is being emitted the bar's value is still the old one; only
      // sliderPosition already holds the place the thumb was dragged to.
      case QAbstractSlider::SliderMove: OnVScroll(ScrollCode::ThumbTrack, m_pFrameBar->sliderPosition()); break;
      default: break;
    }
  });
  if (m_pDocument) m_pDocument->SetView(this);
  commands_.onCommand(ID_VIEW_RESET, [this] { OnResetView(); });
  commands_.onCommand(ID_ZOOM_ACTUAL_SIZE, [this] { OnActualSize(); });
  commands_.onCommand(ID_ZOOM_IN, [this] { OnZoomIn(); });
  commands_.onCommand(ID_ZOOM_OUT, [this] { OnZoomOut(); });
  commands_.onCommand(ID_ZOOM_FIT, [this] { OnFitOnScreen(); });
  commands_.onCommand(ID_ZOOM_FIT_WIDTH, [this] { OnFitWidth(); });
  commands_.onCommand(ID_ZOOM_FIT_HEIGHT, [this] { OnFitHeight(); });
  // These commands are enabled only while there is a current bitmap. The reset command gets no
  // such update handler here.
  for (int id : {ID_ZOOM_ACTUAL_SIZE, ID_ZOOM_IN, ID_ZOOM_OUT, ID_ZOOM_FIT, ID_ZOOM_FIT_WIDTH, ID_ZOOM_FIT_HEIGHT})
    commands_.onUpdate(id, [this](ui::CommandUI& ui) { ui.Enable(HasBitmap()); });
  if (m_pDocument) AddAnnotationViewCommands(commands_, m_pDocument);
  AddViewCommands();
  AddPrintCommands();
  m_fontProbe = QFont("Courier");
  m_fontProbe.setStyleHint(QFont::TypeWriter);
  m_fontProbe.setPixelSize(12);
  m_bandTimer.setInterval(50);
  connect(&m_bandTimer, &QTimer::timeout, this, [this] { OnTimer(31100); });
}

CZeltoDICOMView::~CZeltoDICOMView() {
  // Another view may have registered with the document since; clearing the link then would detach
  // that view, so only the view still registered clears it.
  if (m_pDocument && m_pDocument->GetView() == this) {
    m_pDocument->SetView(nullptr);
    // Playback shows frames in this view; it ends with it.
    m_pDocument->AbandonCine();
  }
}

bool CZeltoDICOMView::HasBitmap() const { return m_pDocument && m_pDocument->GetCurrentBitmap(); }

// ---- Layouts and tiles

const TileGrid* CZeltoDICOMView::GetTileList(std::int32_t layout) const {
  // SetDisplayMode stores its argument unchecked, so the clamp is what keeps the index inside the
  // three slots: a mode of 5 reads slot 2.
  const TileLayout* l = m_layoutSlots[std::clamp(m_nDisplayMode, 0, 2)].Layout(layout);
  return l ? l->Grid() : nullptr;
}

TileGrid* CZeltoDICOMView::Grid(std::int32_t layout) { return const_cast<TileGrid*>(GetTileList(layout)); }

// Index -1, which GetFrameTileIndex returns for a frame that is not shown, comes back as null
// here. Callers can therefore pass a current tile index on without testing it, as long as they
// test the pointer.
const TileRecord* CZeltoDICOMView::GetTile(std::int32_t layout, std::int32_t n) const {
  const TileGrid* g = GetTileList(layout);
  if (!g || n < 0 || static_cast<std::size_t>(n) >= g->tiles.size()) return nullptr;
  return &g->tiles[static_cast<std::size_t>(n)];
}

TileRecord* CZeltoDICOMView::MutableTile(std::int32_t layout, std::int32_t n) {
  return const_cast<TileRecord*>(GetTile(layout, n));
}

std::int32_t CZeltoDICOMView::GetLayoutTileCount(std::int32_t layout) const {
  const TileGrid* g = GetTileList(layout);
  return g ? static_cast<std::int32_t>(g->tiles.size()) : 0;
}

std::int32_t CZeltoDICOMView::GetFirstTileFrame() const {
  const TileGrid* g = GetTileList(GetLayoutIndex());
  return g ? g->nFirstFrame : 0;
}

void CZeltoDICOMView::SetFirstTileFrame(std::int32_t position) {
  TileGrid* g = Grid(GetLayoutIndex());
  if (!g) return;
  g->nFirstFrame = position;
  if (!m_pDocument) return;
  // Paging brings other frames into the tiles; an enhanced image's frames may each have Pixel
  // Measures of their own, so each tile takes the shape of the frame it now shows.
  bool reshaped = false;
  for (std::size_t i = 0; i < g->tiles.size(); ++i) {
    TileRecord& t = g->tiles[i];
    const double aspect = TileFrameAspect(*g, i);
    if (aspect == t.pixelAspect) continue;
    t.pixelAspect = aspect;
    // The zoom keeps its value but is set again, after the new aspect is stored, so that whatever
    // SetZoom derives from the two follows the new pixel shape.
    t.SetZoom(t.GetZoom());
    reshaped = true;
  }
  if (reshaped) UpdateRulerGeometry();
}

// Reads m_pDocument without a test; SetFirstTileFrame and Layout both return before calling it
// when there is no document.
double CZeltoDICOMView::TileFrameAspect(const TileGrid& g, std::size_t tile) const {
  // With 10 frames and a first frame of 8, tile 1 shows frame 9 and uses its aspect, while tiles 2
  // and 3 would be frames 10 and 11 and ask for -1 instead.
  const auto frame = g.nFirstFrame + static_cast<std::int32_t>(tile);
  // A tile past the last frame shows nothing; the current frame's shape keeps it as the others.
  return m_pDocument->GetPixelAspect(frame < m_pDocument->GetFrameCount() ? frame : -1);
}

// Though const, this can change the document's current frame, because a hidden one is replaced
// before its index is read. Everything that asks for the current tile, GetZoom included, shares
// that effect. With a first frame of 8 and four tiles, current frame 10 gives tile 2 and current
// frame 12 gives -1.
std::int32_t CZeltoDICOMView::GetFrameTileIndex(std::int32_t layout) const {
  const TileGrid* g = GetTileList(layout);
  if (!m_pDocument || !g) return -1;
  MakeCurrentFrameVisible();
  const std::int32_t t = m_pDocument->GetCurrentFrameIndex() - g->nFirstFrame;
  return t >= 0 && t < static_cast<std::int32_t>(g->tiles.size()) ? t : -1;
}

void CZeltoDICOMView::MakeCurrentFrameVisible() const {
  // A hidden current frame gives way to the first visible one.
  MCImageList& list = m_pDocument->m_ImageList;
  // The size test comes first so that an empty list, or a current frame past its end, is never
  // indexed.
  if (list.currentFrame < list.order.size() && !list.order[list.currentFrame].visible) list.GoToFirstVisibleFrame();
}

// The result is not proof that a tile exists: in an empty grid it is still 0, and GetTile then
// returns null.
std::int32_t CZeltoDICOMView::CurrentOrFirstTile() const {
  const std::int32_t t = GetCurrentTileIndex();
  return t < 0 ? 0 : t;
}

std::int32_t CZeltoDICOMView::GetTileIndexAt(QPoint p) const {
  const TileGrid* g = GetTileList(GetLayoutIndex());
  if (!g) return -1;
  for (std::size_t i = 0; i < g->tiles.size(); ++i) {
    const MCRect& r = g->tiles[i].rcTile;
    // Strict on all four sides, so a point on an edge shared by two tiles belongs to neither. For
    // a tile from 0 to 100, x = 1 to 99 hits and 0 and 100 miss.
    if (p.x() > r.left && p.x() < r.right && p.y() > r.top && p.y() < r.bottom) return static_cast<std::int32_t>(i);
  }
  return -1;
}

QRect CZeltoDICOMView::TileArea() const {
  // isHidden gives the bar's own show or hide state. isVisible would also be false while the view
  // itself is not on screen, and the tiles would then be laid out over the bar's strip.
  const int bar = m_pFrameBar->isHidden() ? 0 : m_pFrameBar->sizeHint().width();
  return QRect(0, 0, std::max(width() - bar, 0), height());
}

QRect CZeltoDICOMView::ShownImageRect() const {
  const TileRecord* tile = CurrentTile();
  if (!tile || !isVisible()) return {};
  const MCRect& d = tile->rcDest;
  // The destination rectangle is cut to the tile area while both are in client pixels; the bar's
  // width is added only afterwards, for the mapping to the screen. An image wholly outside the
  // area gives an empty rectangle.
  const QRect client = QRect(d.left, d.top, d.Width(), d.Height()) & TileArea();
  if (client.isEmpty()) return {};
  return QRect(mapToGlobal(client.topLeft() + QPoint(width() - TileArea().width(), 0)), client.size());
}

// The offset is the width the bar takes at the left edge: with a 500 pixel view and a 16 pixel
// bar, widget point (100, 40) becomes client point (84, 40). ImageToClientPoint adds the same
// offset back.
QPoint CZeltoDICOMView::ToClient(QPoint widget) const { return widget - QPoint(width() - TileArea().width(), 0); }

MCPoint CZeltoDICOMView::ClientToImagePoint(QPoint p) const { return TileImagePoint(ToClient(p)); }

// Takes a client point, not a widget point. One that hits no tile is measured against the current
// tile, or the first, and the result is (0, 0) by default construction of MCPoint only if MCPoint
// starts that way; callers get a default point when no tile exists.
MCPoint CZeltoDICOMView::TileImagePoint(QPoint c) const {
  std::int32_t t = GetTileIndexAt(c);
  if (t < 0) t = CurrentOrFirstTile();
  const TileRecord* tile = GetTile(GetLayoutIndex(), t);
  return tile ? viewer::ClientToImage(*tile, {c.x(), c.y()}) : MCPoint{};
}

QPoint CZeltoDICOMView::ImageToClientPoint(MCPoint p) const {
  const TileRecord* tile = CurrentTile();
  const MCPoint c = tile ? viewer::ImageToClient(*tile, p) : p;
  return {c.x + width() - TileArea().width(), c.y};
}

// No layout pass is run here: Layout places the tiles of all three slots, so the slot switched to
// already holds the rectangles of the last pass.
void CZeltoDICOMView::SetDisplayMode(std::int32_t mode) {
  m_nDisplayMode = mode;
  Repaint();
  ShowZoom();
  if (m_pDocument) m_pDocument->OnFrameChanged();
}

void CZeltoDICOMView::SetTileMode(std::int32_t layout) {
  // Outside tile display the requested layout is dropped, yet the repaint and the document's
  // notification still follow.
  if (m_nDisplayMode == 1) m_nTileLayout = layout;
  Repaint();
  ShowZoom();
  if (m_pDocument) m_pDocument->OnFrameChanged();
}

// Changes layout 1 of the tile slot whatever the display mode is, so a grid can be set before it
// is shown. BuildTiles has to run before Relayout, which writes sizes into the tile records.
void CZeltoDICOMView::SetTileGrid(std::int32_t rows, std::int32_t columns, std::int32_t span) {
  TileLayout* l = m_layoutSlots[1].Layout(1);
  if (!l || !l->Grid()) return;
  TileGrid& g = *l->Grid();
  g.nRows = rows;
  g.nColumns = columns;
  // The span may not exceed the shorter side of the grid: a span of 3 in 2 rows by 4 columns
  // becomes 2.
  g.nFirstSpan = std::min({span, rows, columns});
  g.nArrangement = 0;
  g.BuildTiles();
  Relayout(true);
  Repaint();
  if (m_pDocument) m_pDocument->OnFrameChanged();
}

void CZeltoDICOMView::SetTileArrangement(std::int32_t arrangement) {
  TileLayout* l = m_layoutSlots[1].Layout(1);
  if (!l || !l->Grid()) return;
  TileGrid& g = *l->Grid();
  g.nArrangement = arrangement;
  // A grid is described either by rows, columns and span with arrangement 0, or by an arrangement
  // with those three at 0. Each setter clears the other description before building the tiles.
  g.nRows = g.nColumns = g.nFirstSpan = 0;
  g.BuildTiles();
  Relayout(true);
  Repaint();
  if (m_pDocument) m_pDocument->OnFrameChanged();
}

// Only builds the tiles and gives them no rectangles; a layout pass must follow, as RefreshLayout
// does.
void CZeltoDICOMView::SizeAllFramesLayout() {
  TileLayout* l = m_layoutSlots[1].Layout(2);
  if (!l || !l->Grid() || !m_pDocument) return;
  const GridShape shape = AllFramesGrid(m_pDocument->GetFrameCount(), m_pDocument->m_ImageList.framesOnDemand);
  TileGrid& g = *l->Grid();
  g.nRows = shape.rows;
  g.nColumns = shape.columns;
  g.nFirstSpan = 1;
  g.nArrangement = 0;
  g.BuildTiles();
}

// Each tile takes the size of the current bitmap, 0 x 0 without one, but the pixel aspect of its
// own frame. Both are stored before ComputeTileRects is called, and the rulers are updated after
// it because they read the finished tile.
void CZeltoDICOMView::Layout(bool fit, bool redraw) {
  if (!m_pDocument) return;
  const MCBitmap* b = m_pDocument->GetCurrentBitmap();
  const std::uint32_t w = b ? static_cast<std::uint32_t>(b->GetWidth()) : 0;
  const std::uint32_t h = b ? static_cast<std::uint32_t>(b->GetHeight()) : 0;
  const QRect area = TileArea();
  for (TileLayoutSlot& slot : m_layoutSlots) {
    for (TileLayout& layout : slot.layouts) {
      TileGrid* g = layout.Grid();
      if (!g) continue;
      for (std::size_t i = 0; i < g->tiles.size(); ++i) {
        TileRecord& t = g->tiles[i];
        t.nImageWidth = w;
        t.nImageHeight = h;
        t.pixelAspect = TileFrameAspect(*g, i);
      }
      g->rcArea = {0, 0, area.width(), area.height()};
      g->ComputeTileRects(fit);
    }
  }
  UpdateRulerGeometry();
  if (redraw) Repaint();
}

void CZeltoDICOMView::RefreshLayout(bool fit) {
  if (!m_pDocument) {
    Repaint();
    UpdateFrameScrollBar();
    return;
  }
  // With a folder frame its setting overrides the mode stored by SetDisplayMode, and only modes 0
  // and 1 can result.
  if (m_pFolderFrame) m_nDisplayMode = m_pFolderFrame->ChildTileMode() ? 1 : 0;
  if (m_nDisplayMode != 1) m_nTileLayout = 0;
  // The mode and layout above are already updated when this returns early; the remaining steps
  // wait until the view is larger than 8 pixels each way.
  if (width() <= 8 || height() <= 8) {
    m_bRefreshPending = true;
    return;
  }
  m_bRefreshPending = false;
  // The all-frames grid is rebuilt before the layout pass, which then places the new tiles as
  // well.
  SizeAllFramesLayout();
  if (fit) RelayoutFit(true);
  else Relayout(true);
  for (TileLayoutSlot& slot : m_layoutSlots) slot.SetFrameCount(m_pDocument->GetFrameCount());
  OnResetView();
  UpdateFrameScrollBar();
  const MCDicomFile* file = m_pDocument->GetCurrentFile();
  // Being ultrasound implies that file is not null, which is why the region test below can
  // dereference it after the && without a check of its own.
  const bool ultrasound = file && file->IsUltrasound();
  const std::int32_t units = UnitsOnRefresh(m_nUnits, ultrasound, ultrasound && !file->usRegions.empty());
  if (units != m_nUnits) SetMeasurementUnits(units);
  // The zoom comes last because the fitting policies compute it from the tiles just laid out, and
  // it replaces whatever zoom the reset left.
  switch (AppState().zoomPolicy) {
    case 1: SetZoomFactor(false, AppState().keptZoom); break;
    case 2: OnFitOnScreen(); break;
    case 3: ZoomToFitIfLarger(); break;
    case 4: ZoomToFitIfSmaller(); break;
    default: SetZoomFactor(false, 1.0); break;
  }
}

void CZeltoDICOMView::SetMeasurementUnits(std::int32_t units) {
  m_nUnits = units;
  if (m_pFolderFrame) m_pFolderFrame->update();
  Repaint();
}

// ---- Zoom

double CZeltoDICOMView::GetZoom() const {
  if (!m_pDocument) return 1.0;
  const TileRecord* t = CurrentTile();
  return t ? t->GetZoom() : 1.0;
}

double CZeltoDICOMView::GetLayoutTileZoom(std::int32_t layout, std::int32_t n) const {
  const TileRecord* t = GetTile(layout, n);
  return t ? t->GetZoom() : 1.0;
}

void CZeltoDICOMView::ShowZoom() {
  CZeltoDICOMDoc::FrameLink* frame = CZeltoDICOMDoc::GetFrameLink();
  // Only the active document may report, so a view in the background does not overwrite the zoom
  // shown for another.
  if (frame && frame->IsActiveDocument(m_pDocument)) frame->ShowZoom(GetZoom());
}

bool CZeltoDICOMView::GetTileClientRect(std::int32_t n, MCRect& rect) const {
  const TileRecord* t = GetTile(GetLayoutIndex(), n);
  if (!t) return false;
  rect = {0, 0, t->rcTile.Width(), t->rcTile.Height()};
  return true;
}

bool CZeltoDICOMView::GetTileImageRect(MCRect& rect, std::int32_t n) const {
  const TileRecord* t = GetTile(GetLayoutIndex(), n);
  if (!t) return false;
  // Adding 0.5 before the cast rounds to the nearest pixel: 513 pixels at zoom 0.5 give 256.5 and
  // so 257. The two axes have separate zooms, and the size is not cut to the tile.
  rect = {0, 0, static_cast<std::int32_t>(t->zoomX * t->nImageWidth + 0.5),
          static_cast<std::int32_t>(t->zoomY * t->nImageHeight + 0.5)};
  return true;
}

// Both rectangles are fetched into locals first, so no output changes when the tile does not
// exist. Without a document, scroll keeps the caller's value.
bool CZeltoDICOMView::GetTileFigures(std::int32_t n, QRect& client, QRect& image, QPoint& scroll,
                                     double& zoom) const {
  MCRect c, i;
  if (!GetTileClientRect(n, c) || !GetTileImageRect(i, n)) return false;
  client = QRect(0, 0, c.Width(), c.Height());
  image = QRect(0, 0, i.Width(), i.Height());
  if (m_pDocument) {
    const MCPoint s = GetTileScroll(n, GetLayoutIndex());
    scroll = QPoint(s.x, s.y);
  }
  zoom = GetTileZoom(n);
  return true;
}

// ShowZoom reports the current tile's zoom, which need not be the zoom of tile n just set.
void CZeltoDICOMView::SetTileZoom(bool repaint, double zoom, std::int32_t layout, std::int32_t n) {
  TileRecord* t = MutableTile(layout, n);
  if (!t) return;
  t->SetZoom(zoom);
  ShowZoom();
  if (m_nDisplayMode == 0) UpdateRulerGeometry();
  if (repaint) Repaint();
}

// Gives one and the same zoom to every tile of the layout in use when the document applies zoom to
// all. Otherwise only the current tile changes, and nothing does when its index is -1.
void CZeltoDICOMView::SetZoomFactor(bool repaint, double zoom) {
  const std::int32_t layout = GetLayoutIndex();
  if (m_pDocument && m_pDocument->m_bApplyZoomToAll) {
    for (std::int32_t i = 0; i < GetLayoutTileCount(layout); ++i) SetTileZoom(repaint, zoom, layout, i);
  } else {
    SetTileZoom(repaint, zoom, layout, GetCurrentTileIndex());
  }
  if (repaint) Repaint();
}

double CZeltoDICOMView::GetFitZoom(std::int32_t n, std::int32_t layout) const {
  const TileRecord* t = GetTile(layout, n);
  return t ? viewer::GetFitZoom(*t) : 1.0;
}

double CZeltoDICOMView::GetFitWidthZoom(std::int32_t n, std::int32_t layout) const {
  const TileRecord* t = GetTile(layout, n);
  return t ? viewer::GetFitWidthZoom(*t) : 1.0;
}

double CZeltoDICOMView::GetFitHeightZoom(std::int32_t n, std::int32_t layout) const {
  const TileRecord* t = GetTile(layout, n);
  return t ? viewer::GetFitHeightZoom(*t) : 1.0;
}

void CZeltoDICOMView::ZoomToFitIfLarger() {
  const double z = GetFitZoom(GetCurrentTileIndex(), GetLayoutIndex());
  if (z > 1) SetTileZoom(true, z, GetLayoutIndex(), GetCurrentTileIndex());
}

// The counterpart for fit zooms below 1, which shrinks only; a fit zoom of exactly 1 triggers
// neither method.
void CZeltoDICOMView::ZoomToFitIfSmaller() {
  const double z = GetFitZoom(GetCurrentTileIndex(), GetLayoutIndex());
  if (z < 1) SetTileZoom(true, z, GetLayoutIndex(), GetCurrentTileIndex());
}

MCPoint CZeltoDICOMView::GetTileScroll(std::int32_t n, std::int32_t layout) const {
  MCPoint out;
  const TileRecord* t = GetTile(layout, n);
  if (!m_pDocument || m_pDocument->GetFrameCount() == 0 || !t) return out;
  // An axis on which the image fits its tile reports 0 whatever the source rectangle holds. With a
  // fit-width zoom of 0.5, a fit-height zoom of 0.8 and a zoom of 0.6, x is the source's left and
  // y is 0.
  if (t->GetZoom() > viewer::GetFitWidthZoom(*t)) out.x = t->rcSource.left;
  if (t->GetZoom() > viewer::GetFitHeightZoom(*t)) out.y = t->rcSource.top;
  return out;
}

void CZeltoDICOMView::ScrollTileTo(std::int32_t n, std::int32_t layout, std::int32_t dx, std::int32_t dy) {
  TileRecord* t = MutableTile(layout, n);
  if (!t || !HasBitmap()) return;
  ScrollTile(*t, dx, dy);
  UpdateRulerGeometry();
  Repaint();
}

void CZeltoDICOMView::UpdateRulerGeometry() {
  if (!m_pFolderFrame) return;
  // Uses the plain current index, not the first-tile fallback, so the rulers keep their last
  // geometry while the current frame is in no tile.
  const TileRecord* t = GetTile(GetLayoutIndex(), GetCurrentTileIndex());
  if (!t) return;
  const MCBitmap* b = m_pDocument ? m_pDocument->GetCurrentBitmap() : nullptr;
  const RulerGeometry g = RulerGeometryFor(*t, b ? static_cast<std::uint32_t>(b->GetWidth()) : 0,
                                           b ? static_cast<std::uint32_t>(b->GetHeight()) : 0,
                                           m_pFolderFrame->LeftRulerRect().right,
                                           m_pFolderFrame->TopRulerRect().bottom);
  m_pFolderFrame->ApplyRulerGeometry(g);
}

void CZeltoDICOMView::UpdateFrameScrollBar() {
  // OnVScroll sets this flag during a thumb drag; an update arriving then must not move the bar
  // under the user's hand.
  if (m_bNoFrameScrollBar) return;
  const std::int32_t n = m_pDocument ? m_pDocument->GetFrameCount() : 0;
  const bool shown = m_nDisplayMode == 1 && n > 0;
  {
    // Keeps the bar from signalling while it merely follows the document. For 12 frames the range
    // becomes 0 to 11, matching the zero-based frame index.
    const QSignalBlocker block(m_pFrameBar);
    m_pFrameBar->setRange(0, shown ? n - 1 : 0);
    if (shown) m_pFrameBar->setValue(m_pDocument->GetCurrentFrameIndex());
  }
  // An empty range hides the bar; its coming or going changes the area of the tiles.
  if (shown == m_pFrameBar->isHidden()) {
    m_pFrameBar->setVisible(shown);
    PlaceFrameScrollBar();
    Relayout(true);
  }
}

void CZeltoDICOMView::PlaceFrameScrollBar() {
  // The bar must stay at the left edge, since ToClient, ImageToClientPoint and ShownImageRect
  // shift by its width on that side.
  m_pFrameBar->setGeometry(0, 0, m_pFrameBar->sizeHint().width(), height());
}

void CZeltoDICOMView::OnVScroll(ScrollCode code, std::int32_t position) {
  // A frame scroll drops a shown crop rectangle, as every other scroll does: it was drawn over
  // the frame that leaves.
  const bool cropShown = m_bCropShown || m_bCropDragging || m_bCropMoving || m_bCropRightDrag;
  m_bCropShown = m_bCropDragging = m_bCropMoving = m_bCropRightDrag = false;
  m_nCropHit = 0;
  m_nCropTile = -1;
  if (cropShown) Repaint();
  m_bLeftDown = m_bMiddleDown = m_bRightDown = false;
  // Qt's mouse grab is released only if this view holds it; the button flags above are cleared in
  // any case, so no drag continues on the new frame.
  if (QWidget::mouseGrabber() == this) releaseMouse();
  if (!m_pDocument) return;
  const auto action = FrameScrollActionFor(code, m_pDocument->GetCurrentFrameIndex(), m_pDocument->GetFrameCount(),
                                           position);
  if (!action) return;
  // A non-zero command is left to the frame through the signal. Otherwise goTo is dereferenced in
  // the branches below, so an action without a command must carry a frame.
  if (action->command) {
    emit commandRequested(action->command);
  } else if (code == ScrollCode::ThumbTrack || code == ScrollCode::ThumbPosition) {
    // While the flag is set, UpdateFrameScrollBar returns at once even if GoToFrame leads to it.
    // The bar is then put at the dragged position by hand, and the flag must be cleared again or
    // the bar would stop following the document.
    m_bNoFrameScrollBar = true;
    m_pDocument->GoToFrame(*action->goTo);
    m_pFrameBar->setValue(position);
    m_bNoFrameScrollBar = false;
  } else {
    m_pDocument->GoToFrame(*action->goTo);
  }
}

void CZeltoDICOMView::OnActualSize() {
  if (m_pDocument) SetZoomFactor(true, 1.0);
}
void CZeltoDICOMView::OnZoomIn() {
  // The step is added to the current tile's zoom, 1.0 becoming 1.2 before clamping. When zoom
  // applies to all, the other tiles take that same result rather than stepping from their own
  // zoom.
  if (m_pDocument) SetZoomFactor(true, ClampZoom(GetTileZoom(GetCurrentTileIndex()) + 0.2));
}
void CZeltoDICOMView::OnZoomOut() {
  if (m_pDocument) SetZoomFactor(true, ClampZoom(GetTileZoom(GetCurrentTileIndex()) - 0.2));
}

namespace {
// Every tile of the layout when the zoom applies to all, else the current one, each at its own
// zoom of a kind.
template <typename ZoomOf>
void EachTileOwnZoom(CZeltoDICOMView& v, ZoomOf zoomOf) {
  CZeltoDICOMDoc* d = v.GetDocument();
  if (!d) return;
  const std::int32_t layout = v.GetLayoutIndex();
  if (d->m_bApplyZoomToAll) {
    // The zoom is worked out anew for each tile, unlike in SetZoomFactor: tiles whose fit zooms
    // are 0.5 and 0.8 end at 0.5 and 0.8.
    for (std::int32_t i = 0; i < v.GetLayoutTileCount(layout); ++i) v.SetTileZoom(true, zoomOf(i, layout), layout, i);
  } else {
    const std::int32_t t = v.GetCurrentTileIndex();
    v.SetTileZoom(true, zoomOf(t, layout), layout, t);
  }
}
}  // namespace

void CZeltoDICOMView::OnFitOnScreen() {
  EachTileOwnZoom(*this, [this](std::int32_t n, std::int32_t l) { return GetFitZoom(n, l); });
}
void CZeltoDICOMView::OnFitWidth() {
  EachTileOwnZoom(*this, [this](std::int32_t n, std::int32_t l) { return GetFitWidthZoom(n, l); });
}
void CZeltoDICOMView::OnFitHeight() {
  EachTileOwnZoom(*this, [this](std::int32_t n, std::int32_t l) { return GetFitHeightZoom(n, l); });
}

}  // namespace tavren::viewer
