#pragma once
// What the canvas size and image size dialogs share: the rounding of their derived counts, the
// numbers shown and read with a decimal point whatever the locale, the little up-down buttons
// beside their boxes and the size limit OK checks.

#include <QWidget>

#include <cstdint>
#include <optional>

class QLineEdit;

namespace tavren::processing {

// Every derived count is rounded half up: add 0.5 and truncate.
std::int32_t RoundHalfUp(double value);
// The percentage `pixels` is of `initial`; 0 while `initial` is 0.
std::int32_t PercentOf(std::int32_t pixels, std::int32_t initial);
// The pixels `percent` of `initial` make.
std::int32_t PixelsOfPercent(std::int32_t percent, std::int32_t initial);

// A box's number in the C locale; none when the text is not one.
std::optional<double> ReadNumber(const QLineEdit* edit);
std::optional<std::int32_t> ReadInteger(const QLineEdit* edit);
// Shows a number as the dialogs do: no trailing zeros, a decimal point.
QString NumberText(double value);

// Whether a frame of `width` x `height` pixels fits the image core; otherwise the message that
// says why (shown by the caller, whose dialog stays open).
bool SizeAllowed(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel, QString* why);

// Two stacked arrows; each press reports +1 (up) or -1 (down).
class SpinButton : public QWidget {
  Q_OBJECT
 public:
  explicit SpinButton(QWidget* parent = nullptr);
  // Presses the arrow as the mouse would (tests and scripts).
  void Step(int delta) { emit stepped(delta); }

 signals:
  void stepped(int delta);
};

}  // namespace tavren::processing
