/*
 * Hosts the document view between two painted rulers and two scroll bars, and keeps the three in
 * step. A bar action becomes a ScrollCode, ScrollBy() moves the view's current tile by the
 * matching amount, and the bar is then set to the offset the view reports. In the other direction
 * ApplyRulerGeometry() takes ranges, positions, zooms and origins and sets the bars without
 * signalling. Layout and scrolling do nothing until Create() has supplied the view. The rulers are
 * drawn by the frame itself, so changes to their state end in update().
 */
#include "viewer/app/MCFolderFrame.h"

#include "viewer/app/CChildFrame.h"
#include "viewer/app/CZeltoDICOMView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace tavren::viewer {

namespace {
// The rulers' labels: "Lucida" 10 pixels high, a sans face where it is not installed.
QFont RulerFont() {
  QFont f;
  f.setFamilies({QStringLiteral("Lucida"), QStringLiteral("Sans Serif")});
  f.setPixelSize(10);
  f.setWeight(QFont::Normal);
  return f;
}

// Both rulers share this depth: a font height of 12 gives 16 pixels. Layout and painting must use
// the same font for the labels to fit.
std::int32_t RulerThickness() { return QFontMetrics(RulerFont()).height() + 4; }

// Callers must test `known` first: the EndScroll returned with false is only a filler for slider
// actions that have no code here.
ScrollCode CodeOf(int action, bool* known) {
  *known = true;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return ScrollCode::LineUp;
    case QAbstractSlider::SliderSingleStepAdd: return ScrollCode::LineDown;
    case QAbstractSlider::SliderPageStepSub: return ScrollCode::PageUp;
    case QAbstractSlider::SliderPageStepAdd: return ScrollCode::PageDown;
    case QAbstractSlider::SliderMove: return ScrollCode::ThumbTrack;
    default: *known = false; return ScrollCode::EndScroll;
  }
}
}  // namespace

MCFolderFrame::MCFolderFrame(CChildFrame* parent) : QWidget(parent), m_pParent(parent) {
  setObjectName("folderFrame");
  m_pHBar = new QScrollBar(Qt::Horizontal, this);
  m_pHBar->setObjectName("hScrollBar");
  m_pVBar = new QScrollBar(Qt::Vertical, this);
  m_pVBar->setObjectName("vScrollBar");
  m_pSizeBox = new QWidget(this);
  m_pSizeBox->setObjectName("sizeBox");
  m_pSizeBox->setAutoFillBackground(true);
  m_pHBar->setEnabled(false);
  m_pVBar->setEnabled(false);
  // Qt emits actionTriggered after moving sliderPosition but before the value follows. The handler
  // thus sees the requested position and can still replace it, which ScrollBy() relies on.
  connect(m_pHBar, &QAbstractSlider::actionTriggered, this, [this](int action) {
    bool known = false;
    const ScrollCode code = CodeOf(action, &known);
    if (known) OnHScroll(code, m_pHBar->sliderPosition());
  });
  connect(m_pVBar, &QAbstractSlider::actionTriggered, this, [this](int action) {
    bool known = false;
    const ScrollCode code = CodeOf(action, &known);
    if (known) OnVScroll(code, m_pVBar->sliderPosition());
  });
  // The rulers' marker follows the mouse over the frame as over the view.
  setMouseTracking(true);
  // The frame filters its own events as well, so eventFilter() handles mouse moves from the frame
  // and from the view in one place.
  installEventFilter(this);
}

bool MCFolderFrame::Create(CZeltoDICOMView* view) {
  if (!view) return false;
  m_pView = view;
  // Reparenting hides a widget, hence the show() below, and makes the frame the view's owner.
  // m_pView must be set before RecalcLayout(), which otherwise returns without placing anything.
  view->setParent(this);
  view->SetFolderFrame(this);
  view->installEventFilter(this);
  view->show();
  m_pHBar->show();
  m_pVBar->show();
  m_pSizeBox->show();
  RecalcLayout();
  return true;
}

bool MCFolderFrame::ChildTileMode() const { return m_pParent && m_pParent->GetLayoutMode() == 1; }

FolderRulers MCFolderFrame::Rulers() const {
  const std::int32_t t = RulerThickness();
  return {m_bTopRuler, m_bLeftRuler, t, t};
}

// The viewer:: prefix is needed here and below, as the member of the same name hides the free
// function.
MCRect MCFolderFrame::TopRulerRect() const { return viewer::TopRulerRect({0, 0, width(), height()}, Rulers()); }
MCRect MCFolderFrame::LeftRulerRect() const { return viewer::LeftRulerRect({0, 0, width(), height()}, Rulers()); }

void MCFolderFrame::RecalcLayout() { LayoutChildren(0, 0, width(), height()); }

void MCFolderFrame::LayoutChildren(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  if (!m_pView) return;
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const FolderLayout l = LayoutFolderChildren({left, top, right, bottom}, Rulers(), ChildTileMode(), extent, extent);
  auto place = [](QWidget* w, const MCRect& r, bool shown) {
    // A size below zero is raised to 0, so -6 becomes 0, when the window is too small for its
    // parts.
    w->setGeometry(r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0));
    w->setVisible(shown);
  };
  m_pView->setGeometry(l.view.left, l.view.top, std::max(l.view.Width(), 0), std::max(l.view.Height(), 0));
  place(m_pVBar, l.vBar, l.vBarShown);
  place(m_pHBar, l.hBar, l.hBarShown);
  place(m_pSizeBox, l.sizeBox, l.sizeBoxShown);
  update();
}

void MCFolderFrame::SetScrollPages(std::int32_t horizontal, std::int32_t vertical) {
  m_pHBar->setPageStep(horizontal);
  m_pVBar->setPageStep(vertical);
}

void MCFolderFrame::SetScrollRanges(std::int32_t horizontalMax, std::int32_t verticalMax) {
  // A smaller range can clamp a bar's value; the blockers keep that change from being signalled.
  const QSignalBlocker bh(m_pHBar), bv(m_pVBar);
  m_pHBar->setRange(0, horizontalMax);
  m_pVBar->setRange(0, verticalMax);
  // A maximum of 0 means there is nothing to scroll, so the bar is disabled. ApplyRulerGeometry()
  // later reads this enabled state to decide whether to set a position.
  m_pHBar->setEnabled(horizontalMax != 0);
  m_pVBar->setEnabled(verticalMax != 0);
}

void MCFolderFrame::ApplyRulerGeometry(const RulerGeometry& g) {
  SetScrollRanges(g.hMax, g.vMax);
  if (g.hMax || g.vMax) SetScrollPages(g.hPage, g.vPage);
  // Unblocked, setSliderPosition() would trigger a slider action and scroll the view that is being
  // followed. Ranges come first because the position is clamped to them: 300 set under an old
  // maximum of 100 would end as 100.
  const QSignalBlocker bh(m_pHBar), bv(m_pVBar);
  if (m_pHBar->isEnabled()) m_pHBar->setSliderPosition(g.hPos);
  if (m_pVBar->isEnabled()) m_pVBar->setSliderPosition(g.vPos);
  m_dRulerZoom = g.zoom;
  m_dVerticalRulerZoom = g.verticalZoom;
  m_nHOrigin = g.hOrigin;
  m_nVOrigin = g.vOrigin;
  update();
}

void MCFolderFrame::ScrollBy(QScrollBar* bar, bool horizontal, ScrollCode code, std::int32_t position) {
  if (!m_pView) return;
  const MCPoint offset = m_pView->GetCurrentTileScroll();
  // No amount means the code asks for no movement, so view and bar are left alone. After a scroll
  // the offset is read again instead of added up, so the bar shows where the view really stopped.
  const auto amount = FolderScrollAmount(code, horizontal ? offset.x : offset.y, position);
  if (!amount) return;
  if (horizontal) m_pView->ScrollCurrentTile(*amount, 0);
  else m_pView->ScrollCurrentTile(0, *amount);
  // The bar finishes its action at the position the view scrolled to.
  const MCPoint now = m_pView->GetCurrentTileScroll();
  bar->setSliderPosition(horizontal ? now.x : now.y);
}

void MCFolderFrame::OnHScroll(ScrollCode code, std::int32_t position) { ScrollBy(m_pHBar, true, code, position); }
void MCFolderFrame::OnVScroll(ScrollCode code, std::int32_t position) { ScrollBy(m_pVBar, false, code, position); }

void MCFolderFrame::resizeEvent(QResizeEvent*) { RecalcLayout(); }

bool MCFolderFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove && (m_bTopRuler || m_bLeftRuler)) {
    auto* w = static_cast<QWidget*>(watched);
    m_ptMouse = w->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
    update();
  }
  // The move is only observed; the base class lets it pass on to the widget it was meant for.
  return QWidget::eventFilter(watched, event);
}

void MCFolderFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintRulers(p);
}

void MCFolderFrame::PaintRulers(QPainter& p) {
  const QPalette& pal = palette();
  const QColor outline = pal.color(QPalette::Button), background = pal.color(QPalette::Button);
  const QColor text = pal.color(QPalette::ButtonText), negative(255, 0, 0), shadow = pal.color(QPalette::Dark);
  // Units 0 and 1 need the document's pixel spacing; 2 counts pixels and is also the choice
  // without a view.
  std::int32_t units = m_pView ? m_pView->GetMeasurementUnits() : 2;
  double sx = 1.0, sy = 1.0;
  if ((units == 0 || units == 1) && m_pView && m_pView->GetDocument()) {
    // Pixels of no known size are counted as pixels, whatever the units.
    if (!m_pView->GetDocument()->GetPixelSpacing(sx, sy)) units = 2;
    // One unusable value resets both, so 0 and 0.5 become 1 and 1, and the tick calculation gets
    // positive spacings.
    if (sx <= 0 || sy <= 0) sx = sy = 1.0;
  }
  const MCRect top = TopRulerRect(), left = LeftRulerRect();
  const QFont font = RulerFont();
  p.setFont(font);
  const QFontMetrics fm(font);
  auto qrect = [](const MCRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); };
  p.setPen(outline);
  p.setBrush(background);
  // A pen outline reaches one pixel past the rectangle on the right and bottom, so the size is cut
  // by one to keep it inside the ruler.
  if (m_bLeftRuler) p.drawRect(qrect(left).adjusted(0, 0, -1, -1));
  if (m_bTopRuler) p.drawRect(qrect(top).adjusted(0, 0, -1, -1));
  p.setBrush(Qt::NoBrush);

  // One ruler: `across` maps (position along the ruler, depth into it) to frame pixels.
  auto ruler = [&](bool vertical, const MCRect& r, double spacing, std::int32_t origin, std::int32_t start,
                   std::int32_t end, std::int32_t mouseAlong, bool mouseInside) {
    const std::int32_t thick = vertical ? r.Width() : r.Height();
    const std::int32_t inner = vertical ? r.right : r.bottom, outer = vertical ? r.left : r.top;
    // Swaps the coordinates for the vertical ruler, so the ticks, edge and marker below are
    // written once for both directions.
    auto line = [&](std::int32_t along0, std::int32_t depth0, std::int32_t along1, std::int32_t depth1) {
      if (vertical) p.drawLine(depth0, along0, depth1, along1);
      else p.drawLine(along0, depth0, along1, depth1);
    };
    for (const RulerTick& t :
         RulerTicks(vertical ? m_dVerticalRulerZoom : m_dRulerZoom, spacing, units, origin, start, end)) {
      p.setPen(t.negative ? negative : text);
      // Ticks end at the inner edge, next to the view. In a top ruler from 0 to 16, kind 0 starts
      // at 2, kind 1 at 8 and the rest at 12.
      const std::int32_t from = t.kind == 0 ? outer + 2 : inner - (t.kind == 1 ? thick / 2 : thick / 4);
      line(t.pos, from, t.pos, inner - 1);
      if (!t.label) continue;
      const QString s = QString::number(*t.label);
      if (!vertical) {
        p.drawText(t.pos + 2, r.top + fm.ascent(), s);
        continue;
      }
      // Without save and restore, each label's shift and rotation would add to the next one's.
      p.save();
      // Text running upwards, ending 2 pixels below the tick.
      p.translate(0, t.pos + fm.horizontalAdvance(s) + 2);
      // With the tick at 100 and a label 18 wide, the origin is at 120 and the text climbs to 102.
      // After the turn, y runs to the right, so the ascent sets the baseline's distance from the
      // left edge.
      p.rotate(-90);
      p.drawText(0, fm.ascent(), s);
      p.restore();
    }
    p.setPen(shadow);
    line(start, inner - 1, end, inner - 1);
    if (mouseInside) {
      p.setPen(QColor(0, 0, 255));
      line(mouseAlong, 0, mouseAlong, inner);
    }
  };
  // With both rulers on, each starts where the other ends, leaving out the corner. The marker is
  // drawn only while the mouse is past the ruler's inner edge and within its length.
  if (m_bLeftRuler)
    ruler(true, left, sy, m_nVOrigin, m_bTopRuler ? top.bottom : 0, left.bottom, m_ptMouse.y(),
          m_ptMouse.y() >= left.top && m_ptMouse.y() <= left.bottom && m_ptMouse.x() >= left.right);
  if (m_bTopRuler)
    ruler(false, top, sx, m_nHOrigin, m_bLeftRuler ? left.right : 0, top.right, m_ptMouse.x(),
          m_ptMouse.x() >= left.right && m_ptMouse.x() <= top.right && m_ptMouse.y() > top.bottom);
  // Painted last to cover whatever either ruler drew into the square where they meet.
  if (m_bTopRuler && m_bLeftRuler) p.fillRect(QRect(0, 0, left.right + 1, top.bottom + 1), pal.color(QPalette::Button));
}

}  // namespace tavren::viewer
