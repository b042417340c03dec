#pragma once
// The owner-drawn button of the tone dialogs (the chart 1059, the histogram pictures 1002 and
// 1183): its dialog draws it, and mouse events go to the dialog's handlers where it has them.

#include "viewer/processing/dialogs/HistogramPicture.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <functional>

namespace tavren::processing {

class MCChartButton : public QPushButton {
public:
    MCChartButton(QWidget* parent, int id, QSize size) : QPushButton(parent) {
        setObjectName(QString::number(id));
        setAutoDefault(false);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(size);
    }
    std::function<void(QPainter&)> draw;
    std::function<void(QMouseEvent*)> mousePress, mouseMove, mouseRelease, mouseDoubleClick;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (draw) draw(painter);
    }
    void mousePressEvent(QMouseEvent* e) override { mousePress ? mousePress(e) : QPushButton::mousePressEvent(e); }
    void mouseMoveEvent(QMouseEvent* e) override { mouseMove ? mouseMove(e) : QPushButton::mouseMoveEvent(e); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        mouseRelease ? mouseRelease(e) : QPushButton::mouseReleaseEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        mouseDoubleClick ? mouseDoubleClick(e) : QPushButton::mouseDoubleClickEvent(e);
    }
};

inline constexpr QSize kHistogramPictureSize(260, 144);

// The histogram picture stretched to the control's client rectangle.
inline void DrawHistogramPicture(QPainter& painter, const QWidget& control, const QImage& picture) {
    painter.drawImage(QRect(QPoint(0, 0), control.size()), picture);
}

// The tone-curve chart's drawing as the dialogs do it: off-screen at the client size less 10,
// copied to (5, 5). `curves` draws the dialog's curves over the chart; returns the plot rectangle.
inline QRect PaintToneChart(QPainter& painter, QSize client, const QString& title,
                            const std::function<void(QPainter&, const QRect&)>& curves) {
    QImage off(client - QSize(10, 10), QImage::Format_RGB32);
    QRect plot;
    {
        QPainter p(&off);
        p.setRenderHint(QPainter::Antialiasing, false);
        plot = DrawToneChart(p, off.size(), title);
        if (curves) curves(p, plot);
    }
    painter.drawImage(5, 5, off);
    return plot;
}

}  // namespace tavren::processing
