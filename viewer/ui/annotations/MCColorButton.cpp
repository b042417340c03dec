/*
 * Paints the button as a plain swatch of its stored colour; SetColor stores the value and
 * schedules the repaint.
 */
#include "viewer/ui/annotations/MCColorButton.h"

#include "viewer/ui/annotations/MCColorDialog.h"

#include <QPainter>

namespace tavren::viewer {

MCColorButton::MCColorButton(QWidget* parent) : QPushButton(parent) {}

void MCColorButton::SetColor(std::uint32_t colorRef) {
  m_color = colorRef;
  update();
}

void MCColorButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor c = ColorFromRef(m_color);
  painter.setPen(QPen(c, 1));
  painter.setBrush(c);
  // A 1-pixel outline reaches one pixel past the rectangle's size, hence the -1.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace tavren::viewer
