#pragma once
// What the canvas size and image size dialogs share: the rounding of their derived counts and the
// size limit OK checks.

#include "viewer/ui/controls/SpinButton.h"

#include <QString>

class QLineEdit;
class QWidget;

#include <cstdint>
#include <optional>

namespace tavren::processing {

using ui::NumberText;
using ui::ReadInteger;
using ui::ReadNumber;
using ui::SpinButton;

// Every derived count is rounded half up: add 0.5 and truncate.
std::int32_t RoundHalfUp(double value);
// The percentage `pixels` is of `initial`; 0 while `initial` is 0.
std::int32_t PercentOf(std::int32_t pixels, std::int32_t initial);
// The pixels `percent` of `initial` make.
std::int32_t PixelsOfPercent(std::int32_t percent, std::int32_t initial);

// The framework's message for a box whose text is not a number, with the box's text selected and
// focused for the correction.
void RefuseBox(QWidget* dialog, const char* message, const char* caption, QLineEdit* box);

// Whether a frame of `width` x `height` pixels fits the image core; otherwise the message that
// says why (shown by the caller, whose dialog stays open).
bool SizeAllowed(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel, QString* why);

}  // namespace tavren::processing
