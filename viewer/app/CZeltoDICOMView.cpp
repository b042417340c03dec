#include "viewer/app/CZeltoDICOMView.h"

#include "viewer/app/AnnotationCommands.h"
#include "viewer/app/MCAnnotationViewCommands.h"

#include "viewer/app/FrameRendering.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerCommands.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>

namespace tavren::viewer {

namespace {
QColor FromColorRef(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

int ButtonIndex(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 0;
    case Qt::MiddleButton: return 1;
    case Qt::RightButton: return 2;
    default: return -1;
  }
}
}  // namespace

CZeltoDICOMView::CZeltoDICOMView(CZeltoDICOMDoc* doc, QWidget* parent)
    : QWidget(parent), m_pDocument(doc) {
  setObjectName("view");
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (m_pDocument) m_pDocument->SetView(this);
  commands_.onCommand(ID_VIEW_RESET, [this] { OnResetView(); });
  commands_.onCommand(ID_ZOOM_ACTUAL_SIZE, [this] { OnActualSize(); });
  commands_.onCommand(ID_ZOOM_IN, [this] { OnZoomIn(); });
  commands_.onCommand(ID_ZOOM_OUT, [this] { OnZoomOut(); });
  commands_.onCommand(ID_ZOOM_FIT, [this] { OnFitOnScreen(); });
  commands_.onCommand(ID_ZOOM_FIT_WIDTH, [this] { OnFitWidth(); });
  commands_.onCommand(ID_ZOOM_FIT_HEIGHT, [this] { OnFitHeight(); });
  for (int id : {ID_ZOOM_ACTUAL_SIZE, ID_ZOOM_IN, ID_ZOOM_OUT, ID_ZOOM_FIT, ID_ZOOM_FIT_WIDTH, ID_ZOOM_FIT_HEIGHT})
    commands_.onUpdate(id, [this](ui::CommandUI& ui) { ui.Enable(HasBitmap()); });
  if (m_pDocument) AddAnnotationViewCommands(commands_, m_pDocument);
}

CZeltoDICOMView::~CZeltoDICOMView() {
  if (m_pDocument && m_pDocument->GetView() == this) m_pDocument->SetView(nullptr);
}

bool CZeltoDICOMView::HasBitmap() const { return m_pDocument && m_pDocument->GetCurrentBitmap(); }

// ---- Geometry

void CZeltoDICOMView::Layout(bool fit, bool redraw) {
  if (!m_pDocument) return;
  const MCBitmap* b = m_pDocument->GetCurrentBitmap();
  m_tile.nImageWidth = b ? static_cast<std::uint32_t>(b->GetWidth()) : 0;
  m_tile.nImageHeight = b ? static_cast<std::uint32_t>(b->GetHeight()) : 0;
  PlaceSingleTile(m_tile, {0, 0, width(), height()}, fit);
  if (redraw) Repaint();
}

void CZeltoDICOMView::SetTileZoom(bool repaint, double zoom) {
  m_tile.SetZoom(zoom);
  if (repaint) Repaint();
}

void CZeltoDICOMView::SetZoomFactor(bool repaint, double zoom) { SetTileZoom(repaint, zoom); }

void CZeltoDICOMView::RefreshLayout(bool fit) {
  if (!m_pDocument) {
    Repaint();
    return;
  }
  if (width() <= 8 || height() <= 8) {
    m_bRefreshPending = true;
    return;
  }
  m_bRefreshPending = false;
  if (fit) RelayoutFit(true);
  else Relayout(true);
  OnResetView();
  switch (AppState().zoomPolicy) {
    case 1: SetZoomFactor(false, AppState().keptZoom); break;
    case 2: OnFitOnScreen(); break;
    case 3:
      if (GetFitZoom(m_tile) > 1) SetTileZoom(true, GetFitZoom(m_tile));
      break;
    case 4:
      if (GetFitZoom(m_tile) < 1) SetTileZoom(true, GetFitZoom(m_tile));
      break;
    default: SetZoomFactor(false, 1.0); break;
  }
}

std::int32_t CZeltoDICOMView::GetTileIndexAt(QPoint p) const {
  const MCRect& r = m_tile.rcTile;
  return p.x() > r.left && p.x() < r.right && p.y() > r.top && p.y() < r.bottom ? 0 : -1;
}

std::int32_t CZeltoDICOMView::GetCurrentTileIndex() const {
  if (!m_pDocument) return -1;
  const std::int32_t t = m_pDocument->GetCurrentFrameIndex() - m_nFirstFrame;
  return t >= 0 && t < GetTileCount() ? t : -1;
}

void CZeltoDICOMView::OnActualSize() { SetZoomFactor(true, 1.0); }
void CZeltoDICOMView::OnZoomIn() { SetZoomFactor(true, ClampZoom(GetZoom() + 0.2)); }
void CZeltoDICOMView::OnZoomOut() { SetZoomFactor(true, ClampZoom(GetZoom() - 0.2)); }
void CZeltoDICOMView::OnFitOnScreen() { SetTileZoom(true, GetFitZoom(m_tile)); }
void CZeltoDICOMView::OnFitWidth() { SetTileZoom(true, GetFitWidthZoom(m_tile)); }
void CZeltoDICOMView::OnFitHeight() { SetTileZoom(true, GetFitHeightZoom(m_tile)); }

void CZeltoDICOMView::OnResetView() {
  m_bLeftDown = m_bMiddleDown = m_bRightDown = false;
  m_bPanning = m_bLevelWindowDrag = m_bZoomWindowDrag = m_bDynamicZoomDrag = false;
  m_rcZoomWindow = QRect();
  if (const std::int32_t kind = AnnotationKindForTool(AppState().currentTool); kind && m_pDocument)
    m_pDocument->SelectFirstAnnotationOfKind(kind);
  Repaint();
}

void CZeltoDICOMView::OnTimer(int) {
  // The selection outline's animation comes with the selections.
}

// ---- Drawing

void CZeltoDICOMView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawLayout(painter);
}

void CZeltoDICOMView::DrawLayout(QPainter& painter) {
  painter.fillRect(rect(), FromColorRef(CurrentOptions().docBgColor));
  if (!m_pDocument) return;
  const std::int32_t f = m_nFirstFrame;
  if (f >= m_pDocument->GetFrameCount()) return;
  MCImageItem* item = m_pDocument->GetFrameItem(f);
  imaging::MCLayer* layer = item ? item->GetLayer() : nullptr;
  if (!layer) return;
  const MCRect& t = m_tile.rcTile;
  painter.save();
  painter.setClipRect(QRect(t.left, t.top, t.Width(), t.Height()));
  if (layer->displayBitmap.isNull() && layer->GetDisplayBitmap())
    item->DrawOverlayPlanes(item->frameIndex, AppState().showOverlays);
  if (!layer->displayBitmap.isNull()) {
    const MCRect& d = m_tile.rcDest;
    const MCRect& s = m_tile.rcSource;
    const double zoom = std::min(m_tile.GetZoom(), GetFitZoom(m_tile));
    DrawGdiplusBitmap(&painter, f, m_pDocument->GetFrameWindowCenter(f),
                      m_pDocument->GetFrameWindowWidth(f), QRect(d.left, d.top, d.Width(), d.Height()),
                      QRect(s.left, s.top, s.Width(), s.Height()), layer->displayBitmap,
                      AppState().showAnnotations, zoom,
                      m_pDocument->m_ImageList.FileOfFrame(static_cast<std::uint32_t>(f)));
  }
  painter.restore();
}

void CZeltoDICOMView::resizeEvent(QResizeEvent*) {
  if (m_bRefreshPending) RefreshLayout(true);
  else Relayout(true);
}

// ---- Mouse

bool CZeltoDICOMView::MapButton(Qt::MouseButton button, std::int32_t& tool,
                                std::int32_t& subMode) const {
  const std::int32_t current = AppState().currentTool;
  subMode = current == kToolZoom ? AppState().zoomToolMode : 0;
  tool = current;
  if (button == Qt::LeftButton) return true;
  const int set = current == kToolPanHand ? 0 : current == kToolLevelWindow ? 1 : current == kToolZoom ? 2 : -1;
  if (set < 0) return false;
  const MCUserOptions& o = CurrentOptions();
  const std::int32_t action = button == Qt::RightButton ? o.rightTool[set] : o.middleTool[set];
  if (action < 0) return false;
  static const std::int32_t tools[5] = {kToolPanHand, kToolLevelWindow, kToolZoom, kToolZoom, kToolZoom};
  static const std::int32_t modes[5] = {0, 0, 0, 1, 2};
  if (action > 4) {
    tool = action;
    subMode = 0;
  } else {
    tool = tools[action];
    subMode = modes[action];
  }
  return true;
}

bool CZeltoDICOMView::PressPrologue(QPoint p) {
  if (!HasBitmap()) return false;
  const std::int32_t t = GetTileIndexAt(p);
  if (t != -1 && t != GetCurrentTileIndex()) {
    m_pDocument->GoToFrame(m_nFirstFrame + t);
    return false;
  }
  m_pDocument->SetPickPoint(false, 0, 0, 0);
  return true;
}

void CZeltoDICOMView::mousePressEvent(QMouseEvent* e) {
  const int b = ButtonIndex(e->button());
  if (b < 0 || !PressPrologue(e->position().toPoint())) return;
  std::int32_t tool = 0, sub = 0;
  if (!MapButton(e->button(), tool, sub)) return;
  (b == 0 ? m_bLeftDown : b == 1 ? m_bMiddleDown : m_bRightDown) = true;
  m_nButtonTool[b] = tool;
  m_nButtonSubMode[b] = sub;
  ToolDown(tool, sub, e->modifiers(), e->position().toPoint());
}

void CZeltoDICOMView::mouseReleaseEvent(QMouseEvent* e) {
  const int b = ButtonIndex(e->button());
  if (b < 0) return;
  bool& down = b == 0 ? m_bLeftDown : b == 1 ? m_bMiddleDown : m_bRightDown;
  if (!down) return;
  down = false;
  ToolUp(m_nButtonTool[b], m_nButtonSubMode[b], e->position().toPoint());
}

void CZeltoDICOMView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (!m_pDocument) return;
  if (m_bPanning) {
    const double z = m_tile.GetZoom();
    const QPoint d = p - m_ptLast;
    m_ptLast = p;
    ScrollTile(m_tile, static_cast<std::int32_t>(d.x() / z), static_cast<std::int32_t>(d.y() / z));
    Repaint();
  } else if (m_bLevelWindowDrag) {
    LevelWindowTool(1, p);
  } else if (m_bZoomWindowDrag) {
    const MCRect& d = m_tile.rcDest;
    m_rcZoomWindow = QRect(m_ptLast, p).normalized().intersected(QRect(d.left, d.top, d.Width(), d.Height()));
    Repaint();
  } else if (m_bDynamicZoomDrag) {
    SetTileZoom(false, ClampZoom(m_tile.GetZoom() + (m_ptLast.y() - p.y()) * 0.02));
    CentreTileOn(m_tile, m_ptMeasure);
    m_ptLast = p;
    Repaint();
  }
}

void CZeltoDICOMView::ToolDown(std::int32_t tool, std::int32_t subMode, Qt::KeyboardModifiers mods,
                               QPoint p) {
  switch (tool) {
    case kToolPanHand:
      m_bPanning = true;
      m_ptLast = p;
      break;
    case kToolLevelWindow: LevelWindowTool(0, p); break;
    case kToolCine: AppState().currentTool = kToolPanHand; break;
    case kToolZoom:
      if (subMode == 0) {
        ZoomClickTool(mods, p);
      } else if (GetTileIndexAt(p) != -1) {
        m_ptLast = p;
        if (subMode == 1) {
          m_rcZoomWindow = QRect(p, p);
          m_bZoomWindowDrag = true;
        } else {
          m_ptMeasure = ClientToImagePoint(p);
          m_bDynamicZoomDrag = true;
        }
      }
      break;
    default: break;
  }
}

void CZeltoDICOMView::ToolUp(std::int32_t tool, std::int32_t subMode, QPoint p) {
  if (m_bPanning) {
    m_bPanning = false;
    Repaint();
    return;
  }
  if (m_bLevelWindowDrag) {
    LevelWindowTool(2, p);
    return;
  }
  if (tool == kToolZoom && subMode == 1 && m_bZoomWindowDrag) {
    m_bZoomWindowDrag = false;
    ApplyZoomWindow();
  } else if (tool == kToolZoom && subMode == 2 && m_bDynamicZoomDrag) {
    m_bDynamicZoomDrag = false;
    Repaint();
  }
}

void CZeltoDICOMView::LevelWindowTool(int phase, QPoint p) {
  if (!m_pDocument) return;
  if (phase == 0) {
    m_ptLast = p;
    m_bLevelWindowDrag = true;
    m_nLevelWindowStart = {m_pDocument->GetWindowCenter(), m_pDocument->GetWindowWidth()};
    return;
  }
  if (phase == 2) m_bLevelWindowDrag = false;
  if (!m_pDocument->GetCurrentFrameItem()) return;
  const WindowLevel w = LevelWindowDrag(m_nLevelWindowStart, p.x() - m_ptLast.x(), p.y() - m_ptLast.y(),
                                        m_pDocument->GetMaxWindowWidth(), CurrentOptions().mouseSensitivity,
                                        m_pDocument->GetMinValue(), m_pDocument->GetMaxValue());
  if (phase == 1) {
    m_pDocument->SetCurrentFrameWindowLevel(w.centre, w.width);
    repaint();
  } else {
    m_pDocument->SetWindowLevel(w.centre, w.width);
  }
}

void CZeltoDICOMView::ZoomClickTool(Qt::KeyboardModifiers mods, QPoint p) {
  if (GetTileIndexAt(p) == -1) return;
  const MCPoint image = ClientToImagePoint(p);
  const double z = m_tile.GetZoom() + ((mods & Qt::ControlModifier) ? -0.2 : 0.2);
  SetTileZoom(false, ClampZoom(z));
  CentreTileOn(m_tile, image);
  Repaint();
}

void CZeltoDICOMView::ApplyZoomWindow() {
  const QRect band = m_rcZoomWindow;
  m_rcZoomWindow = QRect();
  if (band.width() == 0 || band.height() == 0) {
    Repaint();
    return;
  }
  const QPoint c(static_cast<int>(band.left() + band.width() * 0.5),
                 static_cast<int>(band.top() + band.height() * 0.5));
  const bool inside = GetTileIndexAt(c) != -1;
  const MCPoint image = ClientToImagePoint(c);
  const double z = std::min(double(m_tile.rcDest.Height()) / band.height(),
                            double(m_tile.rcDest.Width()) / band.width()) * m_tile.GetZoom();
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", z - 0.005);
  SetTileZoom(false, ClampZoom(std::strtof(text, nullptr)));
  if (inside) CentreTileOn(m_tile, image);
  Repaint();
}

void CZeltoDICOMView::wheelEvent(QWheelEvent* e) {
  if (!m_pDocument) return;
  const std::int32_t tool = AppState().currentTool;
  const MCUserOptions& o = CurrentOptions();
  const int set = tool == kToolPanHand ? 0 : tool == kToolLevelWindow ? 1 : tool == kToolZoom ? 2 : -1;
  const std::int32_t action = set < 0 ? o.middleScroll : o.middleScrollSet[set];
  const int delta = e->angleDelta().y();
  if (action == 2) {
    if (m_pDocument->GetFrameCount() > 0) emit commandRequested(delta > 0 ? ID_PREVIOUS_FRAME : ID_NEXT_FRAME);
  } else if (action == 1) {
    const QPoint p = e->position().toPoint();
    if (GetTileIndexAt(p) == -1) return;
    const MCPoint image = ClientToImagePoint(p);
    SetTileZoom(false, ClampZoom(m_tile.GetZoom() + (delta > 0 ? -0.2 : 0.2)));
    CentreTileOn(m_tile, image);
    Repaint();
  }
}

}  // namespace tavren::viewer
