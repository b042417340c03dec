/*
 * Converts between pixel counts and whole percentages and tests a proposed frame size before a
 * dialog accepts it. Both conversions end in RoundHalfUp and so share its rounding and its
 * clamping. SizeAllowed only hands its text back to the caller, while RefuseBox shows its message
 * itself.
 */
#include "viewer/processing/dialogs/SizeDialogSupport.h"

#include "platform/ui/PromptService.h"
#include "viewer/imaging/MCBitmap.h"

#include <QLineEdit>

#include <cmath>
#include <limits>

namespace tavren::processing {

// Using floor keeps halves going upwards below zero too: 2.5 gives 3, -2.5 gives -2. NaN and
// infinities become 0, and finite values beyond the 32-bit range are clamped, because casting them
// would be undefined.
std::int32_t RoundHalfUp(double value) {
  const double v = std::floor(value + 0.5);
  if (!std::isfinite(v)) return 0;
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::int32_t PercentOf(std::int32_t pixels, std::int32_t initial) {
  // Multiplied first, so that a half (201 of 200) stays exact and rounds up.
  return initial ? RoundHalfUp(static_cast<double>(pixels) * 100.0 / initial) : 0;
}

// Not an exact inverse of PercentOf: 201 of 200 becomes 101 percent, which comes back as 202.
std::int32_t PixelsOfPercent(std::int32_t percent, std::int32_t initial) {
  return RoundHalfUp(static_cast<double>(percent) * initial / 100.0);
}

void RefuseBox(QWidget* dialog, const char* message, const char* caption, QLineEdit* box) {
  ui::prompts().message(message, caption, ui::MsgIcon::Exclamation, dialog);
  if (box) {
    box->setFocus();
    box->selectAll();
  }
}

bool SizeAllowed(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel, QString* why) {
  if (width < 1 || height < 1) {
    if (why) *why = QStringLiteral("The width and the height must be at least 1 pixel.");
    return false;
  }
  // Depths up to 8 bits are sized with a 256-entry palette included; a negative block size means
  // the frame cannot be held.
  if (imaging::MCBitmap::BlockSizeFor(bitsPerPixel, width, height, bitsPerPixel <= 8 ? 256 : 0) < 0) {
    if (why)
      *why = QStringLiteral("The new size is too large: an image may hold at most %1 bytes.")
                 .arg(std::numeric_limits<std::int32_t>::max());
    return false;
  }
  return true;
}

}  // namespace tavren::processing
