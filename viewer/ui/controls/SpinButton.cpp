#include "viewer/ui/controls/SpinButton.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tavren::ui {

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
    connect(b, &QToolButton::clicked, this, [this, b, delta] {
      // A step that says something in a box of its own waits there while the arrow is still held
      // (its release goes to the box): the arrow's repeat must not step again behind it, box on
      // box, nor go on once the box is closed.
      // A repeat while the mouse is no longer held (its release went to a box the last step
      // showed) ends the press.
      if (stepping_ || (b->isDown() && !(QGuiApplication::mouseButtons() & Qt::LeftButton))) {
        b->setDown(false);
        return;
      }
      stepping_ = true;
      emit stepped(delta);
      stepping_ = false;
    });
  }
}

}  // namespace tavren::ui
