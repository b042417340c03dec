/*
 * Shows a grid of images as tiles, plays those with several frames and passes keyboard and mouse
 * input on as signals in the platform's codes. The grid is filled row by row from first_; TileRect
 * goes from an image's index to its place and ImageIndex from a place to an index. Paint does all
 * the drawing, for the screen and for Render alike. Outlines are kept by image index, with 0 for
 * the viewer itself. Painting, refreshing or showing the widget starts the cine timer when a
 * visible image plays, and CineTick stops it when none does.
 */
#include "client/imaging/DicomViewer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tavren::client {

namespace {

// The platform's shift mask: 1 Shift, 2 Ctrl, 4 Alt.
int ShiftOf(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// The platform's button numbers: 1 left, 2 right, 4 middle.
int ButtonOf(Qt::MouseButtons b)
{
    // Presses and releases pass the one button that changed; moves pass all that are held, so left
    // and right together give 3.
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

// The platform's key codes: letters and digits as their upper-case character, the rest by table;
// digits of the numeric pad (Num Lock on) as the pad's own codes, its decimal key as 110 (a
// full stop or a comma by the keyboard's language) and never as the full stop of the main keys.
int KeyCodeOf(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad has to be tested before the plain digits, which share its key values: 5 on the
    // pad gives 101, 5 on the main keys 53.
    if ((modifiers & Qt::KeypadModifier) && key >= Qt::Key_0 && key <= Qt::Key_9)
        return 96 + (key - Qt::Key_0);
    if ((modifiers & Qt::KeypadModifier) && (key == Qt::Key_Period || key == Qt::Key_Comma))
        return 110;
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Plus: return 107;
    case Qt::Key_Minus: return 109;
    case Qt::Key_Comma: return 188;
    case Qt::Key_Period: return 190;
    default: return key & 0xFFFF;
    }
}

bool Plays(const DicomImage& image)
{
    // CineTick steps the modes let in here: 2 runs backward, 4 back and forth, 3 and 6 forward.
    // With a single frame there is nothing to step, so no timer is kept running for it.
    const int m = image.CineMode;
    return (m == 2 || m == 3 || m == 4 || m == 6) && image.FrameCount() > 1;
}

}  // namespace

DicomViewer::DicomViewer(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    // Qt no longer clears the background with this set, so Paint must cover the whole widget; it
    // starts by filling it black.
    setAttribute(Qt::WA_OpaquePaintEvent);
    elapsed_.start();
    clock_ = [this] { return elapsed_.elapsed(); };
    // This is only how often the clock is looked at; the pace of the frames comes from each
    // image's CineInterval.
    cineTimer_.setInterval(10);
    connect(&cineTimer_, &QTimer::timeout, this, &DicomViewer::CineTick);
}

DicomViewer::~DicomViewer() = default;

void DicomViewer::SetRows(int rows)
{
    // At least one row and one column are kept, since TileRect divides by both.
    rows_ = std::max(1, rows);
    update();
}

void DicomViewer::SetColumns(int columns)
{
    columns_ = std::max(1, columns);
    update();
}

void DicomViewer::SetLabelPictureSide(int side)
{
    // 0 switches the scaling of labels off in Paint.
    labelPictureSide_ = std::max(0, side);
    update();
}

void DicomViewer::SetCurrentIndex(int index)
{
    // Only the lower end is held. With an index past the last image, TileRect gives an empty
    // rectangle for every image.
    first_ = std::max(1, index);
    update();
}

QRect DicomViewer::TileRect(int index) const
{
    const int slot = index - first_;
    if (index < 1 || index > images_.Count() || slot < 0 || slot >= rows_ * columns_)
        return {};
    const int row = slot / columns_, column = slot % columns_;
    // Each tile ends where the next one begins, so no gap appears and the remainder is spread: 100
    // pixels in 3 columns split at 33 and 66 into widths of 33, 33 and 34.
    const int left = column * width() / columns_, right = (column + 1) * width() / columns_;
    const int top = row * height() / rows_, bottom = (row + 1) * height() / rows_;
    return QRect(left, top, right - left, bottom - top);
}

int DicomViewer::ImageIndex(int x, int y) const
{
    // 0 can stand for "no image" because images count from 1; a slot behind the last image gives
    // it too.
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    const int column = std::min(columns_ - 1, x * columns_ / std::max(1, width()));
    const int row = std::min(rows_ - 1, y * rows_ / std::max(1, height()));
    // With first_ at 5 and two columns, the second tile of the second row is 5 + 2 + 1 = 8.
    const int index = first_ + row * columns_ + column;
    return index <= images_.Count() ? index : 0;
}

bool DicomViewer::ImagePosition(int x, int y, double& imageX, double& imageY) const
{
    const int index = ImageIndex(x, y);
    // On every failure imageX and imageY keep what the caller had in them.
    if (index == 0)
        return false;
    const QRect tile = TileRect(index);
    bool invertible = false;
    const QTransform toImage = images_.Item(index)->ImageToTile(tile.size()).inverted(&invertible);
    if (!invertible)
        return false;
    // The position is made relative to the tile first, as the transform knows only the tile's
    // size. The result is fractional and not held to the image's bounds.
    const QPointF p = toImage.map(QPointF(x - tile.left(), y - tile.top()));
    imageX = p.x();
    imageY = p.y();
    return true;
}

void DicomViewer::DrawOutline(const DicomLabel& label, int index)
{
    // Creates the entry on first use. Toggling an outline off can leave an empty entry behind,
    // hence the count test in Paint.
    outlines_[index].Toggle(label);
    update();
}

void DicomViewer::ClearOutlines()
{
    outlines_.clear();
    update();
}

void DicomViewer::SetShowScale(bool on)
{
    showScale_ = on;
    update();
}

bool DicomViewer::ScaleBar(const DicomImage& image, QSize tile, double& millimetres, double& pixels)
{
    double rowSpacing = 0, columnSpacing = 0;
    if (!image.PixelSpacing(rowSpacing, columnSpacing) || tile.isEmpty())
        return false;
    // Tile pixels per millimetre across the tile, where the bar lies: along the image's rows, or
    // its columns after a quarter turn, each with its own spacing.
    bool invertible = false;
    const QTransform toImage = image.ImageToTile(tile).inverted(&invertible);
    if (!invertible)
        return false;
    // Maps a step of one tile pixel to the right into the image. At double size it covers half a
    // column, so a column spacing of 0.4 gives 0.2 mm a pixel.
    const QLineF step = toImage.map(QLineF(0, 0, 1, 0));
    const double millimetresPerPixel = std::hypot(step.dx() * columnSpacing, step.dy() * rowSpacing);
    // Written this way round, the test also turns away a result that is not a number.
    if (!(millimetresPerPixel > 0))
        return false;
    const double perMillimetre = 1.0 / millimetresPerPixel;
    // The bar takes at most a third of the tile: 600 pixels at 0.2 mm allow 40 mm, so the loop
    // picks 20 mm, drawn 100 pixels long.
    const double longest = tile.width() / 3.0 / perMillimetre;
    // The longest of 1, 2 and 5 times a power of ten that fits.
    double best = 0;
    // The lengths tried only grow, so the last one that fits is the longest. If even 0.01 mm is
    // too long, best stays 0 and no bar is drawn.
    for (double decade = 0.01; decade <= 1e6; decade *= 10)
        for (double step : {1.0, 2.0, 5.0})
            if (step * decade <= longest)
                best = step * decade;
    if (best <= 0)
        return false;
    millimetres = best;
    pixels = best * perMillimetre;
    return true;
}

void DicomViewer::DrawScale(QPainter& painter, const DicomImage& image, const QRect& tile) const
{
    double mm = 0, px = 0;
    if (!ScaleBar(image, tile.size(), mm, px))
        return;
    const double x0 = tile.left() + 10, y = tile.bottom() - 10;
    painter.setPen(QPen(Qt::yellow, 1));
    painter.drawLine(QPointF(x0, y), QPointF(x0 + px, y));
    painter.drawLine(QPointF(x0, y - 4), QPointF(x0, y));
    painter.drawLine(QPointF(x0 + px, y - 4), QPointF(x0 + px, y));
    // From 10 mm up the text is in centimetres, so 20 reads "2 cm".
    const QString text = mm >= 10 ? QStringLiteral("%1 cm").arg(mm / 10) : QStringLiteral("%1 mm").arg(mm);
    painter.drawText(QPointF(x0, y - 6), text);
}

void DicomViewer::Paint(QPainter& painter)
{
    painter.fillRect(rect(), Qt::black);
    for (int slot = 0; slot < rows_ * columns_; ++slot) {
        const int index = first_ + slot;
        const std::shared_ptr<DicomImage> image = images_.Item(index);
        // Images fill the slots in order, so the first empty slot ends the grid.
        if (!image)
            break;
        const QRect tile = TileRect(index);
        double labelScale = 1;
        if (labelPictureSide_ > 0) {
            // The reference side is never smaller than the image's own longer side. With a setting
            // of 1024 and a 512-pixel image, a 256-pixel tile gives 0.25; the scale never exceeds
            // 1.
            const int side = std::max({labelPictureSide_, image->Width(), image->Height()});
            labelScale = std::min(1.0, double(std::max(tile.width(), tile.height())) / side);
        }
        painter.drawImage(tile.topLeft(), image->RenderTile(tile.size(), labelScale));
        // The tile of a frame that cannot be shown whole stays black and says why.
        if (const auto problem = image->FrameProblemOf())
            imaging::DrawFrameNote(painter, imaging::FrameProblemNote(*problem, image->Frame() - 1), tile);
        if (showScale_)
            DrawScale(painter, *image, tile);
        if (auto it = outlines_.find(index); it != outlines_.end() && it->second.Count() > 0) {
            // Outlines are placed relative to their tile, hence the shift; the clip keeps them
            // from inverting pixels of a neighbour. Restoring undoes both before the next tile.
            painter.save();
            painter.translate(tile.topLeft());
            painter.setClipRect(QRect(QPoint(0, 0), tile.size()));
            it->second.Draw(painter, image->ImageToTile(tile.size()), QSizeF(tile.size()));
            painter.restore();
        }
    }
    // The viewer's own labels come after all the tiles and so lie over them. For these the whole
    // widget is the tile.
    for (const auto& label : labels_.All())
        if (label)
            label->Draw(painter, QTransform(), QSizeF(size()));
    // Drawn last, so these outlines also invert the labels beneath them.
    if (auto it = outlines_.find(0); it != outlines_.end())
        it->second.Draw(painter, QTransform(), QSizeF(size()));
}

void DicomViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint(painter);
    // An image that began to play or came into view is noticed at the next painting; with the
    // timer already running the call does nothing.
    StartCine();
}

void DicomViewer::Refresh()
{
    // Unlike update(), this paints before it returns.
    repaint();
    StartCine();
}

QImage DicomViewer::Render()
{
    // A new QImage has undefined contents; the black fill at the start of Paint covers all of it.
    QImage out(size(), QImage::Format_RGB888);
    QPainter painter(&out);
    Paint(painter);
    return out;
}

void DicomViewer::SetCineClock(std::function<qint64()> clock)
{
    clock_ = std::move(clock);
    // Times taken from the old clock mean nothing to the new one, so the states go and each image
    // starts counting afresh.
    cineTimer_.stop();
    cine_.clear();
}

void DicomViewer::StartCine()
{
    if (cineTimer_.isActive() || !isVisible() || !clock_)
        return;
    // One playing image is enough, since a single timer serves them all.
    for (int slot = 0; slot < rows_ * columns_; ++slot)
        if (const auto image = images_.Item(first_ + slot); image && Plays(*image)) {
            cineTimer_.start();
            return;
        }
}

void DicomViewer::CineTick()
{
    const qint64 now = clock_ ? clock_() : 0;
    // Built anew at each tick from the images that are visible and playing; any other loses its
    // state and later starts over. The pointers serve only as keys and are not followed.
    std::map<const DicomImage*, CineState> playing;
    bool changed = false;
    for (int slot = 0; slot < rows_ * columns_; ++slot) {
        const int index = first_ + slot;
        const std::shared_ptr<DicomImage> image = images_.Item(index);
        if (!image)
            break;
        if (!Plays(*image))
            continue;
        auto known = cine_.find(image.get());
        if (known == cine_.end()) {
            playing[image.get()] = {now, false};  // starts counting now
            continue;
        }
        CineState state = known->second;
        // The lower limit of 1 ms also prevents a division by zero.
        const double interval = std::max(1.0, image->CineInterval());
        const auto steps = static_cast<qint64>(std::floor((now - state.last) / interval));
        if (steps > 0) {
            // Moves on by the steps taken, not to now, so the rest is not lost: at 40 ms a frame,
            // 100 ms make two steps and leave 20 ms towards the next.
            state.last += static_cast<qint64>(std::llround(steps * interval));
            const int count = image->FrameCount();
            int frame = image->Frame();
            for (qint64 k = 0; k < steps; ++k) {
                switch (image->CineMode) {
                case 2:
                    frame = frame <= 1 ? count : frame - 1;
                    break;
                case 4:
                    // The direction turns before the step, so an end frame is not shown twice:
                    // three frames run 1, 2, 3, 2, 1, 2.
                    if (!state.backward && frame >= count)
                        state.backward = true;
                    else if (state.backward && frame <= 1)
                        state.backward = false;
                    frame += state.backward ? -1 : 1;
                    break;
                default:  // 3 and 6
                    frame = frame >= count ? 1 : frame + 1;
                    break;
                }
            }
            // Only the last frame reached is set and signalled; after a late tick those in between
            // are passed over.
            image->SetFrame(frame);
            changed = true;
            emit FrameChanged(index, frame);
        }
        // Stored even when no step was due, so the waiting time keeps adding up.
        playing[image.get()] = state;
    }
    cine_ = std::move(playing);
    if (changed)
        update();
    if (cine_.empty())
        cineTimer_.stop();
}

void DicomViewer::keyPressEvent(QKeyEvent* event)
{
    emit KeyDown(KeyCodeOf(event->key(), event->modifiers()), ShiftOf(event->modifiers()));
    const QString text = event->text();
    // Keys such as the arrows give no text and raise KeyDown alone.
    if (!text.isEmpty() && text.at(0).unicode() < 256) {
        int keyAscii = text.at(0).unicode();
        emit KeyPress(keyAscii);
    }
}

void DicomViewer::keyReleaseEvent(QKeyEvent* event)
{
    // Qt sends releases while a held key repeats; dropping them leaves one KeyUp per hold, though
    // KeyDown repeats.
    if (!event->isAutoRepeat())
        emit KeyUp(KeyCodeOf(event->key(), event->modifiers()), ShiftOf(event->modifiers()));
}

// Qt delivers this in place of the second press, so a double click raises MouseDown only once.
void DicomViewer::mouseDoubleClickEvent(QMouseEvent*) { emit DblClick(); }

void DicomViewer::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit MouseDown(ButtonOf(event->button()), ShiftOf(event->modifiers()), p.x(), p.y());
}

void DicomViewer::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // A move has no button that caused it, so the held ones are reported.
    emit MouseMove(ButtonOf(event->buttons()), ShiftOf(event->modifiers()), p.x(), p.y());
}

void DicomViewer::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit MouseUp(ButtonOf(event->button()), ShiftOf(event->modifiers()), p.x(), p.y());
}

void DicomViewer::wheelEvent(QWheelEvent* event)
{
    // Qt's delta, like the platform's, is positive away from the user.
    const int delta = event->angleDelta().y();
    // Sideways scrolling has no vertical part and raises no signal, but the event is accepted all
    // the same and does not go on to the parent.
    if (delta != 0)
        emit MouseWheel(delta);
    event->accept();
}

void DicomViewer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    StartCine();
}

void DicomViewer::hideEvent(QHideEvent* event)
{
    // The states in cine_ stay, so once shown again the frames move on by the time spent hidden.
    cineTimer_.stop();
    QWidget::hideEvent(event);
}

}  // namespace tavren::client
