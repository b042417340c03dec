#pragma once
// A push button that only shows a picture, for dialogs that preview a file: clicks do nothing
// and it never looks pressed. Its owner sets the picture.

#include <QImage>
#include <QPushButton>

namespace tavren::media {

class MCPreviewButton : public QPushButton {
    Q_OBJECT
public:
    explicit MCPreviewButton(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage picture_;
};

}  // namespace tavren::media
