#pragma once
// A numeric edit with a drop-down button in its frame. The button (or Ctrl and the period key)
// opens a small popup with a 100-step track; dragging its thumb changes the value, and every
// change and the closing are reported to the owner. The control never writes its own text: the
// owner does that on ValueChanged.

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

namespace tavren::ui {

class MCSliderPopup;

class MCSliderButton : public QLineEdit {
    Q_OBJECT
public:
    enum ButtonState { Normal = 0, Pushed = 1, Inactive = 2 };
    enum Validity { Valid = 0, OutOfRange = 1, NotInteger = 2, LoneSign = 3 };

    // `buttonLeft` puts the drop-down button at the left edge.
    explicit MCSliderButton(QWidget* parent = nullptr, int id = 0, bool buttonLeft = false);
    ~MCSliderButton() override;

    int Validate() const;
    void OpenPopup();

    // The value the popup starts from: the text's leading integer (0 without one) clamped.
    int PopupStartValue() const;
    static int ThumbPosition(int value, int minimum, int maximum);

    int ControlId() const { return id_; }
    QRect ButtonRect() const { return buttonRect_; }
    ButtonState State() const { return state_; }
    MCSliderPopup* Popup() const { return popup_; }

    int m_nValue = 0;
    int m_nMin = 0;
    int m_nMax = 100;

signals:
    // Value and control id, for every change in the popup.
    void ValueChanged(int value, int id);
    // Value and control id, once when the popup closes.
    void PopupClosed(int value, int id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    friend class MCSliderPopup;
    void RecalcFrame();
    void DrawButton(ButtonState state);
    void OnPopupValue(int value);
    void OnPopupClosed(int value);

    int id_;
    bool buttonLeft_;
    bool pressed_ = false;
    ButtonState state_ = Normal;
    QRect buttonRect_;
    QPointer<MCSliderPopup> popup_;
};

class MCSliderPopup : public QWidget {
    Q_OBJECT
public:
    // Creates and shows the popup at `topLeft` (screen); it deletes itself when it closes.
    static MCSliderPopup* Open(int value, int minimum, int maximum, const QPoint& topLeft,
                               MCSliderButton* owner);

    int Value() const { return value_; }
    int ThumbPos() const { return thumb_; }
    int KeyStep() const { return step_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    MCSliderPopup(int value, int minimum, int maximum, MCSliderButton* owner);
    void Finish();

    QPointer<MCSliderButton> owner_;
    int value_;
    int thumb_;
    int min_;
    int max_;
    int step_;
    bool finished_ = false;
};

}  // namespace tavren::ui
