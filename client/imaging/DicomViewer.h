#pragma once
// The client's image viewer widget: its images in a grid of tiles (rows and columns, the first
// shown image in the top-left tile), each tile painted from its image's display state with the
// image's labels and frame; the viewer's own labels over the tiles; outlines drawn in inverting
// mode; a scale bar from Pixel Spacing; cine playback of multi-frame images; and the key, mouse,
// double-click, wheel and frame-changed events as signals. Mouse positions are widget pixels.

#include "client/imaging/DicomImage.h"
#include "client/imaging/DicomLabel.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

namespace tavren::client {

class DicomViewer : public QWidget {
    Q_OBJECT
public:
    explicit DicomViewer(QWidget* parent = nullptr);
    ~DicomViewer() override;

    DicomImages& Images() { return images_; }
    const DicomImages& Images() const { return images_; }

    // The tile grid; at least one row and one column.
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    void SetRows(int rows);
    void SetColumns(int columns);
    // The number (from 1) of the image in the top-left tile.
    int CurrentIndex() const { return first_; }
    void SetCurrentIndex(int index);

    // The number of the image whose tile holds the point (widget pixels), 0 for none.
    int ImageIndex(int x, int y) const;
    // The image pixel under the point, in the image of its tile; false where no image is.
    bool ImagePosition(int x, int y, double& imageX, double& imageY) const;
    // The rectangle of the tile that shows image `index` (empty when it is not shown).
    QRect TileRect(int index) const;

    // Labels of the viewer itself, drawn over the tiles in widget pixels (thousandths of the
    // viewer with cell coordinates on).
    DicomLabels& Labels() { return labels_; }
    // Draws a label's outline in inverting mode over the tile of image `index` (0: the viewer);
    // the same outline drawn again erases it.
    void DrawOutline(const DicomLabel& label, int index = 0);
    // Takes every outline away, as a repaint wipes inverted lines off the screen.
    void ClearOutlines();

    // Labels as they come out on a picture whose longest side is at least `side` pixels (the
    // image's own size where that is larger), shrunk with the picture into the tile: a view of
    // what prints, where labels keep their share of the cell instead of covering a small tile.
    // 0 (the default): labels at their own size in every tile.
    void SetLabelPictureSide(int side);

    // A scale bar in each tile whose image gives Pixel Spacing.
    bool ShowScale() const { return showScale_; }
    void SetShowScale(bool on);
    // The scale bar of a tile: a round length in millimetres no longer than a third of the
    // tile's width, and its length in tile pixels; false without Pixel Spacing.
    static bool ScaleBar(const DicomImage& image, QSize tile, double& millimetres, double& pixels);

    // Repaints now.
    void Refresh();
    // The viewer as it paints, without showing it.
    QImage Render();

    // Cine: every shown image of several frames whose CineMode is 2, 3, 4 or 6 steps at its
    // interval. The clock gives milliseconds; tests set their own and call CineTick.
    void SetCineClock(std::function<qint64()> clock);
    void CineTick();

signals:
    void KeyDown(int KeyCode, int Shift);
    // The character by reference, as the platform's key press hands it: a handler may change it.
    void KeyPress(int& KeyAscii);
    void KeyUp(int KeyCode, int Shift);
    void DblClick();
    void MouseDown(int Button, int Shift, int X, int Y);
    void MouseMove(int Button, int Shift, int X, int Y);
    void MouseUp(int Button, int Shift, int X, int Y);
    // Delta negative towards the user.
    void MouseWheel(int Delta);
    // A playing image moved on: its number and its new frame.
    void FrameChanged(int Index, int Frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct CineState {
        qint64 last = 0;
        bool backward = false;
    };
    void Paint(QPainter& painter);
    void DrawScale(QPainter& painter, const DicomImage& image, const QRect& tile) const;
    void StartCine();

    DicomImages images_;
    DicomLabels labels_;
    std::map<int, DicomOutlines> outlines_;
    int rows_ = 1;
    int columns_ = 1;
    int first_ = 1;
    bool showScale_ = false;
    int labelPictureSide_ = 0;
    QTimer cineTimer_;
    QElapsedTimer elapsed_;
    std::function<qint64()> clock_;
    std::map<const DicomImage*, CineState> cine_;
};

}  // namespace tavren::client
