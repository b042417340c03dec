/*
 * Shows a document's text line beside a slider that picks its current frame. SetDocument carries
 * state from the document to the bar with the slider's signals blocked, while OnHScroll carries a
 * slider move back to the document. The bar sets its own height: a new text or a new width leads
 * to FitHeight, which wraps the text as HeightForWidth measures it. Painting then lays the same
 * text out again line by line.
 */
#include "viewer/ui/panes/MCInfoBar.h"

#include "viewer/app/CZeltoDICOMDoc.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextLayout>

#include <algorithm>

namespace tavren::ui {

namespace {
constexpr int kInsetX = 6, kInsetY = 4;
constexpr int kSliderWidth = 150;
}  // namespace

MCInfoBar::MCInfoBar(QWidget* parent) : QFrame(parent) {
  setObjectName("MCInfoBar");
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  m_font.setPixelSize(16);
  m_font.setWeight(QFont::Normal);
  m_sliderFrame = new QSlider(Qt::Horizontal, this);
  m_sliderFrame->setObjectName("1261");
  m_sliderFrame->setTickPosition(QSlider::NoTicks);
  m_sliderFrame->setRange(0, 1);
  m_sliderFrame->setEnabled(false);
  QPalette p = m_sliderFrame->palette();
  p.setColor(QPalette::Window, palette().color(QPalette::Dark));
  m_sliderFrame->setPalette(p);
  m_sliderFrame->setAutoFillBackground(true);
  connect(m_sliderFrame, &QSlider::valueChanged, this, &MCInfoBar::OnHScroll);
  // A provisional height for a width of 400; resizeEvent fits it once the real width is known.
  setFixedHeight(HeightForWidth(400));
}

void MCInfoBar::SetDocument(viewer::CZeltoDICOMDoc* doc) {
  m_pDocument = doc;
  const std::int32_t frames = doc ? doc->GetFrameCount() : 0;
  int position = 0;
  {
    // Both setRange and setValue can change the value, and an unblocked signal would reach
    // OnHScroll and change the document's frame while it is only being read.
    const QSignalBlocker block(m_sliderFrame);
    if (doc && frames > 1) {
      m_sliderFrame->setEnabled(true);
      m_sliderFrame->setRange(0, frames - 1);
      viewer::MCImageList& list = doc->m_ImageList;
      // A current frame that is hidden is left for the first visible one before the slider takes
      // its position, so this call can change the document's list.
      if (list.currentFrame < list.order.size() && !list.order[list.currentFrame].visible)
        list.GoToFirstVisibleFrame();
      position = static_cast<int>(list.currentFrame);
    } else {
      m_sliderFrame->setEnabled(false);
      m_sliderFrame->setRange(0, 1);
    }
    m_sliderFrame->setValue(position);
  }
  const dicom::MCDicom* dataset =
      doc && doc->m_ImageList.workDataset ? &doc->m_ImageList.workDataset->dicom : nullptr;
  SetText(QString::fromStdString(BuildInfoText(dataset, frames)));
}

void MCInfoBar::SetText(const QString& text) {
  if (text == m_strText) return;
  m_strText = text;
  FitHeight();
  update();
}

void MCInfoBar::OnHScroll(int position) {
  viewer::CZeltoDICOMDoc* doc = m_pDocument;
  if (!doc) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::int32_t frames = doc->GetFrameCount();
  // With no frames the position becomes 0, the test below fails and the list stays untouched;
  // OnFrameChanged still runs.
  position = std::clamp(position, 0, std::max(frames - 1, 0));
  if (position < frames) {
    doc->m_ImageList.currentFrame = static_cast<std::uint32_t>(position);
    doc->m_ImageList.UpdateCurrentFile();
  }
  doc->OnFrameChanged();
  // Override cursors are stacked, so each one set needs this matching restore.
  QApplication::restoreOverrideCursor();
}

QRect MCInfoBar::TextRect() const {
  // The slider keeps the right of the bar; the text stays left of it.
  return contentsRect().adjusted(kInsetX, kInsetY, -kInsetX - kSliderWidth, -kInsetY);
}

// Must take off the same insets and slider width as TextRect, or the bar would be sized for other
// line breaks than it paints. An empty text still gets the height of one line.
int MCInfoBar::HeightForWidth(int width) const {
  const int textWidth = std::max(width - 2 * kInsetX - kSliderWidth - 2 * frameWidth(), 1);
  const QFontMetrics fm(m_font);
  const QRect r = fm.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, m_strText);
  return std::max(r.height(), fm.height()) + 2 * kInsetY + 2 * frameWidth();
}

void MCInfoBar::FitHeight() {
  const int h = HeightForWidth(width());
  // This also ends the recursion: setFixedHeight causes a resizeEvent, which calls back here, and
  // at an unchanged width the height now matches.
  if (h == height()) return;
  setFixedHeight(h);
  // The window below takes its new size now, so its view lays out for what it will show.
  if (parentWidget() && parentWidget()->layout()) parentWidget()->layout()->activate();
}

void MCInfoBar::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  const QRect c = contentsRect();
  if (c.width() > 0 || c.height() > 0)
    m_sliderFrame->setGeometry(c.right() - kSliderWidth + 1, c.top() + kInsetY, kSliderWidth,
                               std::max(c.height() - kInsetY, 1));
  FitHeight();
}

void MCInfoBar::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Dark));
  p.setFont(m_font);
  p.setPen(palette().color(QPalette::ButtonText));
  const QRect r = TextRect();
  // Word-wrapped, centred vertically; the last line that fits ends with an ellipsis when more
  // text follows.
  QTextLayout layout(m_strText, m_font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  const QFontMetrics fm(m_font);
  std::vector<std::pair<int, int>> lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(r.width(), 1));
    lines.emplace_back(line.textStart(), line.textLength());
  }
  layout.endLayout();
  // A height of 60 with lines of 20 has room for 3. At least one line is tried even in a bar that
  // is too low, and shown then limits this to the lines that exist.
  const int fitting = std::max(1, std::min(static_cast<int>(lines.size()), r.height() / std::max(fm.height(), 1)));
  const int shown = std::min(fitting, static_cast<int>(lines.size()));
  int y = r.top() + (r.height() - shown * fm.height()) / 2;
  for (int i = 0; i < shown; ++i, y += fm.height()) {
    QString text = m_strText.mid(lines[static_cast<std::size_t>(i)].first,
                                 i + 1 == shown ? -1 : lines[static_cast<std::size_t>(i)].second);
    if (i + 1 == shown) text = fm.elidedText(text.trimmed(), Qt::ElideRight, r.width());
    p.drawText(QRect(r.left(), y, r.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, text.trimmed());
  }
  // Comes last because the fill above covers the whole widget, the border included.
  QFrame::paintEvent(e);
}

}  // namespace tavren::ui
