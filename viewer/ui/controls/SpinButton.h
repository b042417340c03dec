#pragma once
// The little up-down button beside a dialog's number box, and the numbers such boxes show and
// read: with a decimal point whatever the user's locale.

#include <QWidget>

#include <cstdint>
#include <optional>

class QLineEdit;

namespace tavren::ui {

// A box's number in the C locale; none when the text is not one.
std::optional<double> ReadNumber(const QLineEdit* edit);
std::optional<std::int32_t> ReadInteger(const QLineEdit* edit);
// A number as the dialogs show it: no trailing zeros, a decimal point.
QString NumberText(double value);

// Two stacked arrows; each press reports +1 (up) or -1 (down).
class SpinButton : public QWidget {
  Q_OBJECT
 public:
  explicit SpinButton(QWidget* parent = nullptr);
  // Presses an arrow as the mouse would (tests and scripts).
  void Step(int delta) { emit stepped(delta); }

 signals:
  void stepped(int delta);

 private:
  bool stepping_ = false;
};

}  // namespace tavren::ui
