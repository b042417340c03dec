/*
 * Draws a scrollable hex and character view of a byte model and turns Qt mouse, key and scroll
 * events into calls on that model. The model answers through four callbacks, which emit the
 * signals, repaint the window or bring the scroll bar in line. ComputeLayout measures the font and
 * gives the model its cell sizes and the height left for lines; painting and hit testing then both
 * depend on the model's columns. Points are passed to the model relative to the top of the line
 * area, below the header.
 */
#include "viewer/ui/controls/MCWndHexEditor.h"

#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace tavren::ui {

namespace {

const QColor kGrey(224, 224, 224);
const QColor kLineHighlight(224, 224, 64);
const QColor kSelectionDark(0, 0, 224);
const QColor kSelectionLight(164, 255, 255);
const QColor kBand(238, 216, 128);

// Latin-1 maps each byte to one character, and passing the size keeps zero bytes inside the text.
QString Q(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

MCWndHexEditor::MCWndHexEditor(bool editable, QWidget* parent)
    : QWidget(parent), model_(editable) {
    font_ = QFont(QStringLiteral("MS Sans Serif"));
    font_.setPointSize(8);
    font_.setStyleHint(QFont::SansSerif);
    setFont(font_);
    setCursor(Qt::IBeamCursor);
    setAutoFillBackground(false);
    // Qt does not erase the background with this attribute, so the header and line painting must
    // fill their whole areas themselves.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(editable ? Qt::ClickFocus : Qt::NoFocus);
    setObjectName(QStringLiteral("MyHexEditor"));

    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setSingleStep(1);
    scrollBar_->setPageStep(10);
    scrollBar_->setEnabled(false);
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    // A move of the bar goes to the model, whose onScrollChanged leads to SyncScrollBar; the
    // signal blocker there stops the round trip.
    connect(scrollBar_, &QScrollBar::valueChanged, this,
            [this](int value) { model_.SetScrollPosition(value); });

    dragTimer_ = new QTimer(this);
    dragTimer_->setInterval(100);
    connect(dragTimer_, &QTimer::timeout, this, &MCWndHexEditor::OnDragTimer);

    model_.onValueChanged = [this] { emit HexValueChanged(); };
    model_.onEditChanged = [this] { emit HexEditChanged(); };
    model_.onRepaint = [this] { update(); };
    model_.onScrollChanged = [this] { SyncScrollBar(); };
    ComputeLayout();
}

MCWndHexEditor::~MCWndHexEditor() {
    // The model's callbacks point back at this window.
    model_.onValueChanged = model_.onEditChanged = model_.onRepaint = model_.onScrollChanged = nullptr;
}

// Runs again on each resize and whenever the offset column needs another number of digits. The
// order matters: HeaderHeight reads the line height from the metrics just handed to the model, and
// LineArea reads the scroll bar's width, so the client height can be set only after both are in
// place. With a font height of 13 the lines are 17 high and the header 20, so a window 300 high
// leaves 280 for lines.
void MCWndHexEditor::ComputeLayout() {
    const QFontMetrics fm(font_);
    MCHexEditorModel::Metrics m;
    // In a proportional font the digits are wider than the letters: eight of the widest hex
    // digit hold every offset.
    int digit = 0;
    for (QChar c : QStringLiteral("0123456789ABCDEF"))
        digit = std::max(digit, fm.horizontalAdvance(c));
    m.offsetWidth = OffsetDigits() * digit + fm.horizontalAdvance(QStringLiteral("H: "));
    // The three heights must stay equal: PaintLines places offsets and highlights by lineHeight
    // but steps the cells by the larger of hexHeight and charHeight, and the two would drift apart
    // down the window.
    m.lineHeight = fm.height() + 4;
    m.hexWidth = fm.horizontalAdvance(QStringLiteral(" 00 "));
    m.hexHeight = fm.height() + 4;
    m.charWidth = fm.horizontalAdvance(QLatin1Char('0')) + 2;
    m.charHeight = fm.height() + 4;
    model_.ComputeLayout(m);

    const int h = HeaderHeight();
    const int sw = scrollBar_->sizeHint().width();
    scrollBar_->setGeometry(width() - sw, h, sw, std::max(0, height() - h));
    model_.SetClientHeight(LineArea().height());
}

int MCWndHexEditor::HeaderHeight() const { return model_.metrics().lineHeight + 3; }

QRect MCWndHexEditor::LineArea() const {
    const int h = HeaderHeight();
    return QRect(0, h, std::max(0, width() - scrollBar_->width()), std::max(0, height() - h));
}

void MCWndHexEditor::SyncScrollBar() {
    // Without the blocker, setRange and setValue could emit valueChanged and send a half-updated
    // position back to the model.
    const QSignalBlocker block(scrollBar_);
    scrollBar_->setRange(0, static_cast<int>(model_.ScrollMaximum()));
    scrollBar_->setValue(model_.ScrollPosition());
    scrollBar_->setEnabled(model_.ScrollMaximum() > 0);
    update();
}

int MCWndHexEditor::OffsetDigits() const {
    // Eight digits, as the column always had, and one more for each place the last line's offset
    // needs past them (a file past 4 GiB).
    const std::uint64_t last = model_.LineCount() > 0 ? (model_.LineCount() - 1) * 16 : 0;
    // A last line at 0x123456780 leaves 1 after a shift by 32 bits and 0 after 36, so it gets 9
    // digits. The limit of 16 also keeps the shift at 60 bits or less, within the 64-bit type.
    int digits = 8;
    while (digits < 16 && (last >> (4 * digits)) != 0) ++digits;
    return digits;
}

void MCWndHexEditor::SetData(const std::uint8_t* bytes, std::uint64_t length) {
    model_.SetData(bytes, length);
    AfterDataSet();
}

void MCWndHexEditor::SetSource(std::shared_ptr<const MCHexSource> source) {
    model_.SetSource(std::move(source));
    AfterDataSet();
}

void MCWndHexEditor::AfterDataSet() {
    // The layout is redone only when the digit count differs from that of the previous data, so
    // the column also narrows again when shorter data follows.
    if (OffsetDigits() != offsetDigits_) {
        offsetDigits_ = OffsetDigits();
        ComputeLayout();
    }
}
void MCWndHexEditor::Reload() { model_.Reload(); }
void MCWndHexEditor::DeleteBytes() { model_.DeleteBytes(); }
void MCWndHexEditor::SelectRange(std::int64_t first, std::int64_t last) { model_.SelectRange(first, last); }

QString MCWndHexEditor::ValueAsChar() const { return Q(model_.ValueAsChar()); }
QString MCWndHexEditor::ValueAsSignedByte() const { return Q(model_.ValueAsSignedByte()); }
QString MCWndHexEditor::ValueAsUnsignedByte() const { return Q(model_.ValueAsUnsignedByte()); }
QString MCWndHexEditor::ValueAsSignedShort() const { return Q(model_.ValueAsSignedShort()); }
QString MCWndHexEditor::ValueAsUnsignedShort() const { return Q(model_.ValueAsUnsignedShort()); }
QString MCWndHexEditor::ValueAsLong() const { return Q(model_.ValueAsLong()); }
QString MCWndHexEditor::ValueAsUnsignedLong() const { return Q(model_.ValueAsUnsignedLong()); }
QString MCWndHexEditor::ValueAsFloat() const { return Q(model_.ValueAsFloat()); }
QString MCWndHexEditor::ValueAsDouble() const { return Q(model_.ValueAsDouble()); }
QString MCWndHexEditor::ValueAsString() const { return Q(model_.ValueAsString()); }
QString MCWndHexEditor::CaretPositionText() const { return Q(model_.CaretPositionText()); }

QPoint MCWndHexEditor::CellCenter(std::uint64_t offset, bool characterPane) const {
    const std::int64_t line = static_cast<std::int64_t>(offset / 16);
    const std::int64_t row = line - model_.FirstLine();
    if (row < 0 || row >= model_.VisibleLines()) return {};
    const auto& c = model_.Column((characterPane ? 17 : 1) + static_cast<int>(offset % 16));
    const int lh = model_.metrics().lineHeight;
    return QPoint((c.left + c.right) / 2, HeaderHeight() + static_cast<int>(row) * lh + lh / 2);
}

void MCWndHexEditor::resizeEvent(QResizeEvent*) { ComputeLayout(); }
void MCWndHexEditor::moveEvent(QMoveEvent*) { ComputeLayout(); }

void MCWndHexEditor::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The model counts y from the first shown line, so the header's height comes off; a press on
    // the header gives a negative y.
    const QPoint p = event->position().toPoint() - QPoint(0, HeaderHeight());
    model_.ButtonDown(p.x(), p.y());
    if (model_.Editable()) {
        setFocus(Qt::MouseFocusReason);
        // DragSelecting is asked after ButtonDown because the press is what may start a drag.
        if (model_.DragSelecting()) dragTimer_->start();
    }
}

void MCWndHexEditor::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint() - QPoint(0, HeaderHeight());
    model_.MouseMove(p.x(), p.y());
}

void MCWndHexEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    dragTimer_->stop();
    const QPoint p = event->position().toPoint() - QPoint(0, HeaderHeight());
    model_.ButtonUp(p.x(), p.y());
}

void MCWndHexEditor::OnDragTimer() {
    // The timer also ends itself here, in case the model stopped dragging without a button release
    // arriving.
    if (!model_.DragSelecting()) {
        dragTimer_->stop();
        return;
    }
    // The pointer is polled because a mouse held still sends no move events; this way the model
    // hears its position every 100 ms, even outside the window.
    const QPoint p = mapFromGlobal(QCursor::pos()) - QPoint(0, HeaderHeight());
    model_.DragTimer(p.x(), p.y());
}

void MCWndHexEditor::keyPressEvent(QKeyEvent* event) {
    using Key = MCHexEditorModel::Key;
    Key key = Key::Other;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up: key = Key::Up; break;
    case Qt::Key_Down: key = Key::Down; break;
    case Qt::Key_Left: key = Key::Left; break;
    case Qt::Key_Right: key = Key::Right; break;
    case Qt::Key_PageUp: key = Key::PageUp; break;
    case Qt::Key_PageDown: key = Key::PageDown; break;
    case Qt::Key_Home: key = Key::Home; break;
    case Qt::Key_End: key = Key::End; break;
    // Without Ctrl the key stays Other, so a plain A reaches Char below as typed text.
    case Qt::Key_A: if (ctrl) key = Key::CtrlA; break;
    default: break;
    }
    // A key the model refuses is next offered as a character, and what that refuses too goes to
    // QWidget, which leaves it for the parent. Ctrl combinations skip the character step so that
    // they are not typed into the data.
    if (key != Key::Other && model_.KeyDown(key)) return;
    const QString text = event->text();
    if (!ctrl && text.size() == 1 && model_.Char(text.at(0).unicode())) return;
    QWidget::keyPressEvent(event);
}

void MCWndHexEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font_);
    PaintHeader(p);
    p.save();
    const QRect area = LineArea();
    p.setClipRect(area);
    // After the shift, y 0 is the top of the first line, the same origin the model uses for mouse
    // points. The clip keeps a partly visible last line inside the area.
    p.translate(area.topLeft());
    PaintLines(p);
    p.restore();
}

void MCWndHexEditor::PaintHeader(QPainter& p) const {
    const int lh = model_.metrics().lineHeight;
    const int w = width();
    p.fillRect(QRect(0, 0, w, lh + 3), kBand);
    p.setPen(QColor(255, 245, 164));
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, 0, 0, lh + 2);
    p.setPen(QColor(214, 194, 115));
    p.drawLine(1, lh, w - 1, lh);
    p.setPen(QColor(190, 172, 102));
    p.drawLine(1, lh + 1, w - 1, lh + 1);
    p.setPen(QColor(142, 129, 76));
    p.drawLine(1, lh + 2, w - 1, lh + 2);
    p.setPen(Qt::black);
    for (int k = 0; k < 16; ++k) {
        const QString digit = QString::number(k, 16).toUpper();
        // Each digit heads two columns, one in the hex pane and one in the character pane, with a
        // short tick below it at the column's middle.
        for (int index : {1 + k, 17 + k}) {
            const auto& c = model_.Column(index);
            p.drawText(QRect(c.left, 2, c.right - c.left, lh - 2), Qt::AlignCenter, digit);
            const int mid = (c.left + c.right) / 2;
            p.drawLine(mid, lh - 2, mid, lh);
        }
    }
}

// Paints in layers, and the order counts: pane backgrounds and separators, offsets, the caret line
// or selection bands, and the cells last. Cells start 2 pixels below the top of their line, so the
// band painted earlier stays visible in that gap.
void MCWndHexEditor::PaintLines(QPainter& p) const {
    const auto& m = model_.metrics();
    const QRect area(0, 0, LineArea().width(), LineArea().height());
    const int w0 = m.offsetWidth;
    const int lh = m.lineHeight;
    const int lastRight = model_.Column(32).right;
    p.fillRect(area, Qt::white);
    p.fillRect(QRect(0, 0, w0, area.height()), kGrey);
    p.fillRect(QRect(lastRight, 0, std::max(0, area.width() - lastRight), area.height()), kGrey);
    p.setPen(kGrey);
    // The separators follow bytes 3, 7 and 11, which splits the hex pane into groups of four.
    for (int k : {3, 7, 11}) {
        const int x = model_.Column(1 + k).right;
        p.drawLine(x, 0, x, area.height());
    }
    for (int d = 0; d < 4; ++d) {
        const int x = model_.Column(16).right + d;
        p.drawLine(x, 0, x, area.height());
    }

    const std::int64_t f = model_.FirstLine();
    const std::int64_t v = model_.VisibleLines();
    const std::int64_t lines = static_cast<std::int64_t>(model_.LineCount());
    p.setPen(Qt::black);
    for (std::int64_t i = f; i < f + v; ++i) {
        const int y = static_cast<int>(i - f) * lh;
        p.drawText(QRect(0, y + 2, w0, lh - 2), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("%1H:").arg(static_cast<qulonglong>(i * 16), 8, 16, QLatin1Char('0')).toUpper());
    }

    const std::int64_t caret = model_.CaretOffset();
    const std::int64_t caretLine = model_.CaretLine();
    const bool selection = model_.HasSelection();
    const std::int64_t selStart = model_.SelectionStart();
    const std::int64_t selEnd = model_.SelectionEnd();
    const bool charPane = model_.CharPaneActive();

    if (!selection && caretLine >= f && caretLine < f + v) {
        const int y = static_cast<int>(caretLine - f) * lh;
        p.fillRect(QRect(w0, y, lastRight - w0, lh), kLineHighlight);
    }
    const std::int64_t lend = std::min(f + v, lines);
    if (selection) {
        const std::int64_t from = std::max(selStart, f * 16);
        const std::int64_t to = std::min(selEnd, lend * 16 - 1);
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass takes the active pane in the dark colour, the second the other pane
            // in the light one: with the hex pane active, pass 0 gives false here and so paints
            // hex.
            const bool paneIsChar = (pass == 0) == charPane;
            const QColor colour = pass == 0 ? kSelectionDark : kSelectionLight;
            for (std::int64_t k = from; k <= to; ++k) {
                const int y = static_cast<int>(k / 16 - f) * lh;
                const auto& c = model_.Column((paneIsChar ? 17 : 1) + static_cast<int>(k % 16));
                p.fillRect(QRect(c.left, y, c.right - c.left, paneIsChar ? m.charHeight : m.hexHeight), colour);
            }
        }
    }

    // Only the lines shown are read.
    const std::int64_t length = static_cast<std::int64_t>(model_.Length());
    std::vector<std::uint8_t> shown(static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(v * 16, length - f * 16))));
    if (!shown.empty()) model_.Bytes().Read(static_cast<std::uint64_t>(f * 16), shown.data(), shown.size());
    int y = 0;
    for (std::int64_t j = f; j < f + v; ++j) {
        for (int col = 0; col < 16; ++col) {
            const std::int64_t k = j * 16 + col;
            // Bytes are painted in rising order, so the first one past the end finishes the whole
            // painting; it also keeps the index into shown within its size.
            if (k >= length) return;
            const std::uint8_t byte = shown[static_cast<std::size_t>(k - f * 16)];
            const bool inSel = model_.InSelection(k);
            for (const bool cellIsChar : {false, true}) {
                QColor bg = Qt::white;
                QColor fg = k == caret ? QColor(255, 0, 0) : QColor(Qt::black);
                // The caret's byte is red in both panes, and its cell in the inactive pane turns
                // grey, with or without a selection. This test comes first so that the line
                // highlight and selection colours do not cover that mark.
                if (k == caret && charPane != cellIsChar) {
                    bg = kGrey;
                } else if (!selection) {
                    bg = j == caretLine ? kLineHighlight : QColor(Qt::white);
                } else if (inSel) {
                    const bool dark = charPane == cellIsChar;
                    bg = dark ? kSelectionDark : kSelectionLight;
                    // White text is needed on the dark background, but the caret's byte keeps its
                    // red so that it can still be found inside a selection.
                    if (dark && k != caret) fg = Qt::white;
                }
                const auto& c = model_.Column((cellIsChar ? 17 : 1) + col);
                const int ch = cellIsChar ? m.charHeight : m.hexHeight;
                const QRect r(c.left, y + 2, c.right - c.left, ch - 2);
                p.fillRect(r, bg);
                p.setPen(fg);
                const QString text = cellIsChar
                    ? QString(QLatin1Char(MCHexEditorModel::ShownChar(byte)))
                    : QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
                p.drawText(r, Qt::AlignCenter, text);
            }
        }
        y += std::max(m.hexHeight, m.charHeight);
    }
}

}  // namespace tavren::ui
