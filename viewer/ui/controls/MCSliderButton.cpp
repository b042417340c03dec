/*
 * Implements a line edit for an integer with a button strip at one side that opens a small slider
 * popup. A press and release on the strip, or Ctrl+Period, leads to OpenPopup, which starts the
 * slider from the number in the text. The popup reports each drag or key step to OnPopupValue and
 * its end to OnPopupClosed, and the button passes both on as signals with its id. Nothing here
 * writes the slider's value into the text; that is left to whoever receives the signals. Typed
 * text is checked after each key against m_nMin and m_nMax.
 */
#include "viewer/ui/controls/MCSliderButton.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace tavren::ui {

namespace {

constexpr int kTrackLeft = 12;
// One step is one pixel of the track, so the thumb runs from 0 to 100 and the popup's width of 124
// leaves 12 pixels on each side.
constexpr int kTrackSteps = 100;

// Green and blue rise by a tenth of the new red: a face of 200, 200, 200 gives 220, 222, 222. Each
// channel stops at 255.
QColor LightenedButtonFace(const QColor& face) {
    const int r = std::min(255, face.red() + face.red() / 10);
    const int g = std::min(255, face.green() + r / 10);
    const int b = std::min(255, face.blue() + r / 10);
    return QColor(r, g, b);
}

}  // namespace

MCSliderButton::MCSliderButton(QWidget* parent, int id, bool buttonLeft)
    : QLineEdit(parent), id_(id), buttonLeft_(buttonLeft) {
    QPalette p = palette();
    p.setColor(QPalette::Base, LightenedButtonFace(p.color(QPalette::Button)));
    setPalette(p);
    setCursor(Qt::ArrowCursor);
    if (parent) setFont(parent->font());
    RecalcFrame();
}

MCSliderButton::~MCSliderButton() {
    // Closed while the button is still whole, because the popup's closeEvent calls back into
    // OnPopupClosed.
    if (popup_) popup_->close();
}

int MCSliderButton::Validate() const {
    const std::string t = text().toStdString();
    std::size_t i = 0;
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    const std::size_t signAt = i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // A sign alone has its own result, so keyPressEvent leaves it and the digits can follow. With
    // spaces around it, it is NotInteger.
    if (t == "+" || t == "-") return LoneSign;
    const std::size_t digitsAt = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == digitsAt) return NotInteger;
    const std::size_t end = i;
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    if (i != t.size()) return NotInteger;
    // strtoll stops at its limits on too many digits, so such a number comes out as OutOfRange and
    // does not wrap into the range.
    const long long v = std::strtoll(t.substr(signAt, end - signAt).c_str(), nullptr, 10);
    return v >= m_nMin && v <= m_nMax ? Valid : OutOfRange;
}

void MCSliderButton::RecalcFrame() {
    // The strip is 80% as wide as the edit is high, 16 pixels at a height of 20. The text margin
    // below matches it, so text does not run under the button.
    const int strip = height() * 8 / 10;
    buttonRect_ = buttonLeft_ ? QRect(0, 0, strip, height()) : QRect(width() - strip, 0, strip, height());
    buttonRect_ = buttonRect_.normalized();
    setTextMargins(buttonLeft_ ? strip : 0, 0, buttonLeft_ ? 0 : strip, 0);
}

void MCSliderButton::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    RecalcFrame();
}

void MCSliderButton::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    opt.rect = buttonRect_.adjusted(1, 1, -1, -1);
    // A disabled button is drawn inactive whatever state_ says.
    const ButtonState shown = isEnabled() ? state_ : Inactive;
    opt.state = shown == Inactive ? QStyle::State_None : QStyle::State_Enabled;
    if (shown == Pushed) opt.state |= QStyle::State_Sunken;
    p.fillRect(opt.rect, palette().color(QPalette::Button));
    style()->drawPrimitive(shown == Pushed ? QStyle::PE_PanelButtonCommand : QStyle::PE_PanelButtonBevel,
                           &opt, &p, this);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &opt, &p, this);
}

void MCSliderButton::DrawButton(ButtonState state) {
    state_ = state;
    update(buttonRect_);
}

void MCSliderButton::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) DrawButton(isEnabled() ? Normal : Inactive);
}

// The edit shows no caret of its own when it gains the focus.
void MCSliderButton::focusInEvent(QFocusEvent* event) { QWidget::focusInEvent(event); }

void MCSliderButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && buttonRect_.contains(event->position().toPoint())) {
        pressed_ = true;
        // The press does not reach QLineEdit, so the focus is set here.
        setFocus(Qt::MouseFocusReason);
        DrawButton(Pushed);
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void MCSliderButton::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_) {
        // While the button is held, the strip pops up when the pointer leaves and sinks again when
        // it returns. Only a release inside opens the popup.
        const ButtonState s = buttonRect_.contains(event->position().toPoint()) ? Pushed : Normal;
        if (s != state_) DrawButton(s);
        return;
    }
    QLineEdit::mouseMoveEvent(event);
}

void MCSliderButton::mouseReleaseEvent(QMouseEvent* event) {
    if (pressed_ && event->button() == Qt::LeftButton) {
        pressed_ = false;
        if (state_ == Pushed) DrawButton(Normal);
        if (buttonRect_.contains(event->position().toPoint())) OpenPopup();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void MCSliderButton::keyPressEvent(QKeyEvent* event) {
    if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_Period) {
        OpenPopup();
        return;
    }
    const QString typed = event->text();
    if (typed == QLatin1String(" ")) return;
    QLineEdit::keyPressEvent(event);
    // Every character is checked after the edit took it, Backspace and control characters too.
    if (typed.isEmpty()) return;
    // The text already holds the new character. With a maximum of 100, typing 101 selects
    // everything, so the next digit replaces it.
    const int v = Validate();
    if (v == OutOfRange || v == NotInteger) {
        selectAll();
        // What was typed ahead went in after a wrong text; drop it so the next key starts over.
        QCoreApplication::removePostedEvents(this, QEvent::KeyPress);
    }
}

int MCSliderButton::PopupStartValue() const {
    const std::string t = text().toStdString();
    // Takes the number the text starts with: "12abc" gives 12 and an empty text 0, then moved into
    // the range.
    const int leading = static_cast<int>(std::strtol(t.c_str(), nullptr, 10));
    // std::clamp needs its lower bound first, so the two limits are sorted in case they are
    // reversed.
    return std::clamp(leading, std::min(m_nMin, m_nMax), std::max(m_nMin, m_nMax));
}

int MCSliderButton::ThumbPosition(int value, int minimum, int maximum) {
    // Equal limits would divide by zero below. Otherwise 30 in a range of 10 to 50 gives 20 * 100
    // / 40 = 50.
    if (minimum == maximum) return 0;
    return static_cast<int>(static_cast<long long>(value - minimum) * kTrackSteps /
                            std::llabs(static_cast<long long>(maximum) - minimum));
}

void MCSliderButton::OpenPopup() {
    // One popup at a time; OnPopupClosed clears the pointer.
    if (popup_) return;
    m_nValue = PopupStartValue();
    const int pos = ThumbPosition(m_nValue, m_nMin, m_nMax);
    // Subtracting pos keeps the thumb at one place on the screen whatever the value. Its tip is at
    // pos + 12 in the popup and 8 is added below, so it lands at left + 20 - width / 2, the middle
    // of a strip 20 wide.
    const QPoint client(buttonRect_.left() - pos - buttonRect_.width() / 2, buttonRect_.bottom() + 1);
    const QPoint screen = mapToGlobal(client);
    DrawButton(isEnabled() ? Pushed : Inactive);
    popup_ = MCSliderPopup::Open(m_nValue, m_nMin, m_nMax, screen + QPoint(8, 0), this);
}

void MCSliderButton::OnPopupValue(int value) {
    // A value outside the limits is not stored, but the signal still carries it.
    if (value >= m_nMin && value <= m_nMax) m_nValue = value;
    emit ValueChanged(value, id_);
}

void MCSliderButton::OnPopupClosed(int value) {
    // Cleared before the signal, so OpenPopup works again by the time the slots run. The popup
    // deletes itself on close and must not be used after this.
    popup_ = nullptr;
    DrawButton(isEnabled() ? Normal : Inactive);
    emit PopupClosed(value, id_);
}

// thumb_ is computed from value_, so value_ has to be declared first in the class. A range of 0 to
// 1000 gives a key step of 10; one of 0 to 30 would give 0 and is raised to 1.
MCSliderPopup::MCSliderPopup(int value, int minimum, int maximum, MCSliderButton* owner)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint),
      owner_(owner),
      value_(std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum))),
      thumb_(MCSliderButton::ThumbPosition(value_, minimum, maximum)),
      min_(minimum),
      max_(maximum),
      // One thumb step: the keys move the value as far as the smallest drag would.
      step_(std::max(1, static_cast<int>(std::llabs(static_cast<long long>(maximum) - minimum) / kTrackSteps))) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Holds because paintEvent fills the whole rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(124, 20);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
}

MCSliderPopup* MCSliderPopup::Open(int value, int minimum, int maximum, const QPoint& topLeft,
                                   MCSliderButton* owner) {
    auto* popup = new MCSliderPopup(value, minimum, maximum, owner);
    popup->move(topLeft);
    popup->show();
    popup->setFocus(Qt::PopupFocusReason);
    // Lets a drag go on outside the small window; closeEvent releases the mouse.
    popup->grabMouse();
    return popup;
}

void MCSliderPopup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(Qt::black);
    p.drawLine(kTrackLeft, 7, kTrackLeft + kTrackSteps, 7);
    p.setPen(QColor(102, 102, 102));
    p.drawLine(kTrackLeft, 6, kTrackLeft + kTrackSteps, 6);
    const int x = thumb_;
    // The thumb's tip is at x + 12, which is kTrackLeft plus the thumb position, so it points at
    // its place on the track.
    p.drawLine(x + 8, 15, x + 18, 15);
    p.drawLine(x + 18, 15, x + 13, 9);
    p.setPen(Qt::black);
    const QPoint outline[] = {{x + 7, 14}, {x + 17, 14}, {x + 12, 8}, {x + 7, 14}};
    p.drawPolyline(outline, 4);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.state |= QStyle::State_Raised;
    frame.lineWidth = 1;
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &p, this);
}

void MCSliderPopup::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // A drag beyond either end of the track holds the thumb at that end.
    const int t = std::clamp(static_cast<int>(event->position().x()) - kTrackLeft, 0, kTrackSteps);
    thumb_ = t;
    const long long span = std::llabs(static_cast<long long>(max_) - min_);
    // The reverse of ThumbPosition: in a range of 10 to 50, step 50 gives 40 * 50 / 100 + 10 = 30.
    const int value = static_cast<int>(span * t / kTrackSteps + min_);
    // In a small range several thumb steps share a value, so the thumb moves but the owner is not
    // told again.
    if (value == value_) {
        update();
        return;
    }
    value_ = value;
    update();
    if (owner_) owner_->OnPopupValue(value_);
}

void MCSliderPopup::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Finish();
}

void MCSliderPopup::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        // The last step is cut short at the limit. A key pressed at the limit still reports the
        // unchanged value below.
        if (value_ > min_) value_ = std::max(min_, value_ - step_);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        if (value_ < max_) value_ = std::min(max_, value_ + step_);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Escape ends like Enter: the value reached is kept, not put back.
    case Qt::Key_Escape:
    case Qt::Key_Space:
        Finish();
        return;
    default:
        return QWidget::keyPressEvent(event);
    }
    // The thumb follows the value here, while in a drag the value follows the thumb.
    thumb_ = MCSliderButton::ThumbPosition(value_, min_, max_);
    update();
    if (owner_) owner_->OnPopupValue(value_);
}

// Clicking outside, losing activation and Finish all come through here.
void MCSliderPopup::closeEvent(QCloseEvent* event) {
    // Guards against a second close event, so that the owner hears of the end once.
    if (!finished_) {
        finished_ = true;
        releaseMouse();
        if (owner_) owner_->OnPopupClosed(value_);
    }
    event->accept();
}

void MCSliderPopup::Finish() { close(); }

}  // namespace tavren::ui
