#include "viewer/processing/dialogs/SizeDialogSupport.h"

#include "viewer/imaging/MCBitmap.h"

#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace tavren::processing {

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

std::int32_t PixelsOfPercent(std::int32_t percent, std::int32_t initial) {
  return RoundHalfUp(static_cast<double>(percent) * initial / 100.0);
}

std::optional<double> ReadNumber(const QLineEdit* edit) {
  bool ok = false;
  const double v = QLocale::c().toDouble(edit->text().trimmed(), &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int32_t> ReadInteger(const QLineEdit* edit) {
  bool ok = false;
  const int v = QLocale::c().toInt(edit->text().trimmed(), &ok);
  if (!ok) return std::nullopt;
  return v;
}

QString NumberText(double value) { return QLocale::c().toString(value, 'g', 15); }

bool SizeAllowed(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel, QString* why) {
  if (width < 1 || height < 1) {
    if (why) *why = QStringLiteral("The width and the height must be at least 1 pixel.");
    return false;
  }
  if (imaging::MCBitmap::BlockSizeFor(bitsPerPixel, width, height, bitsPerPixel <= 8 ? 256 : 0) < 0) {
    if (why)
      *why = QStringLiteral("The new size is too large: an image may hold at most %1 bytes.")
                 .arg(std::numeric_limits<std::int32_t>::max());
    return false;
  }
  return true;
}

SpinButton::SpinButton(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int delta : {1, -1}) {
    auto* b = new QToolButton(this);
    b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
    b->setAutoRepeat(true);
    b->setFixedSize(16, 11);
    layout->addWidget(b);
    connect(b, &QToolButton::clicked, this, [this, delta] { emit stepped(delta); });
  }
}

}  // namespace tavren::processing
