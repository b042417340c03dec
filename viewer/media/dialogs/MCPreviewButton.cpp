/*
 * Paints the stored picture centred on the window colour and swallows mouse and key events before
 * QPushButton can act on them.
 */
#include "viewer/media/dialogs/MCPreviewButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tavren::media {

MCPreviewButton::MCPreviewButton(QWidget* parent) : QPushButton(parent) { setFocusPolicy(Qt::NoFocus); }

void MCPreviewButton::SetPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void MCPreviewButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The base paintEvent is not called, so no button frame or pressed state is drawn.
    p.fillRect(rect(), palette().window());
    if (picture_.isNull()) return;
    QSize size = picture_.size();
    // Pictures are only ever shrunk: 400 x 200 in a 100 x 100 button becomes 100 x 50, drawn 25
    // pixels down.
    if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.drawImage(target, picture_);
}

void MCPreviewButton::mousePressEvent(QMouseEvent* event) { event->accept(); }
void MCPreviewButton::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void MCPreviewButton::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void MCPreviewButton::keyPressEvent(QKeyEvent* event) { event->accept(); }

}  // namespace tavren::media
