/*
 * Turns this window's own frame into four stored numbers. A timer shows the position and size in
 * twips five times a second, and the save button writes the same four values to the in-memory
 * options and then to the settings store. The label, the save, the accessors and the script dump's
 * numbers all come from twips(), so they agree on one geometry. Move leaves two rectangles behind,
 * the twips asked for and the pixels reached, which twips() consults before it converts anything.
 */
#include "frmCalibrateSplit.h"

#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"

#include "platform/settings/Settings.h"

#include <QCloseEvent>
#include <QFont>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tavren::client {

frmCalibrateSplit::frmCalibrateSplit(QWidget* parent) : ClientForm(QStringLiteral("frmCalibrateSplit"), parent) {
  setWindowTitle(QStringLiteral("Calibrate"));
  auto* layout = new QVBoxLayout(this);
  cmdSave = new QPushButton(QStringLiteral("Save this size"), this);
  cmdSave->setObjectName(QStringLiteral("cmdSave"));
  QFont big = cmdSave->font();
  big.setPointSizeF(18);
  cmdSave->setFont(big);
  Label1 = new QLabel(QStringLiteral("size"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont label = Label1->font();
  label.setPointSizeF(13.5);
  Label1->setFont(label);
  layout->addWidget(cmdSave, 0, Qt::AlignLeft);
  layout->addWidget(Label1);
  layout->addStretch(1);
  connect(cmdSave, &QPushButton::clicked, this, &frmCalibrateSplit::cmdSave_Click);
  Timer1 = new QTimer(this);
  Timer1->setInterval(200);
  connect(Timer1, &QTimer::timeout, this, &frmCalibrateSplit::Timer1_Timer);
  Timer1->start();
  setWindowState(Qt::WindowMaximized);
}

// Converting twips to whole pixels and back loses the remainder, so the remembered twips win while
// the frame still equals placedPixels_. At 15 twips to the pixel, a left of 100 would read back as
// 90 or 105. Once the user drags or sizes the window, the frame differs and is converted afresh.
QRect frmCalibrateSplit::twips() const {
  const QRect pixels = frameGeometry();
  if (pixels == placedPixels_ && !placed_.isNull()) return placed_;
  return {PixelsToTwips(pixels.x()), PixelsToTwips(pixels.y()), PixelsToTwips(pixels.width()),
          PixelsToTwips(pixels.height())};
}

int frmCalibrateSplit::Left() const { return twips().x(); }
int frmCalibrateSplit::Top() const { return twips().y(); }
int frmCalibrateSplit::Width() const { return twips().width(); }
int frmCalibrateSplit::Height() const { return twips().height(); }

void frmCalibrateSplit::Move(int left, int top, int width, int height) {
  // The constructor leaves the window maximized; it must return to the normal state before its
  // frame is measured and placed.
  setWindowState(Qt::WindowNoState);
  const QRect frame = frameGeometry(), inner = geometry();
  // The frame's border and title bar stand outside the client area that setGeometry places.
  const int extraW = frame.width() - inner.width(), extraH = frame.height() - inner.height();
  // With a border of 8 pixels and a title bar of 31, the client area starts 8 to the right of and
  // 31 below the requested corner, which puts the frame's own corner there.
  setGeometry(TwipsToPixels(left) + inner.x() - frame.x(), TwipsToPixels(top) + inner.y() - frame.y(),
              TwipsToPixels(width) - extraW, TwipsToPixels(height) - extraH);
  placed_ = QRect(left, top, width, height);
  placedPixels_ = frameGeometry();
}

void frmCalibrateSplit::Timer1_Timer() {
  Label1->setText(QStringLiteral("X:%1 Y:%2W:%3 H:%4").arg(Left()).arg(Top()).arg(Width()).arg(Height()));
}

void frmCalibrateSplit::cmdSave_Click() {
  const QRect t = twips();
  // The Settings window's boxes, then the keys as this window spells them; the store takes
  // "txtSplittop" and the box's "txtSplitTop" for one key.
  const struct {
    const char* box;
    const char* key;
    int value;
  } sizes[] = {{"txtSplitWidth", "txtSplitWidth", t.width()},
               {"txtSplitHeight", "txtSplitHeight", t.height()},
               {"txtSplitTop", "txtSplittop", t.y()},
               {"txtSplitLeft", "txtSplitleft", t.x()}};
  for (const auto& s : sizes) Client().Options.setText(QLatin1String(s.box), QString::number(s.value));
  for (const auto& s : sizes) {
    // A refused key is logged and the loop goes on, so the remaining sizes are still tried.
    std::string why;
    if (!SaveSetting("PACS", "Main", s.key, std::to_string(s.value), &why)) LogMessage(QString::fromStdString(why));
  }
}

void frmCalibrateSplit::closeEvent(QCloseEvent* event) {
  Timer1->stop();
  UnloadForm(this);
  ClientForm::closeEvent(event);
}

QJsonObject frmCalibrateSplit::scriptState() const {
  return {{QStringLiteral("Left"), Left()},
          {QStringLiteral("Top"), Top()},
          {QStringLiteral("Width"), Width()},
          {QStringLiteral("Height"), Height()},
          {QStringLiteral("Label1"), Label1->text()}};
}

}  // namespace tavren::client
