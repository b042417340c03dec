/*
 * Builds the two windows and reacts to their events; the text, steps and timer switching come from
 * callers that reach the public widgets directly. The log window keeps its text box stretched to
 * the window through one resize routine. The wait window is laid out once at a fixed size. A
 * caller switches its timer on, each tick shows and raises it, each step moves the bar and dots,
 * and Stop or Escape sets a flag in the client state for the working loop to test.
 */
#include "LogForms.h"

#include "ClientState.h"
#include "General.h"
#include "platform/ui/FontMap.h"

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

namespace tavren::client {

frmLog::frmLog(QWidget* parent) : ClientForm(QStringLiteral("frmLog"), parent) {
  setWindowTitle(QStringLiteral("Log"));
  txtLog = new QPlainTextEdit(this);
  txtLog->setObjectName(QStringLiteral("txtLog"));
  txtLog->setFont(QFont(QStringLiteral("Consolas"), 9));
  txtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  resize(640, 400);
  // Qt delivers the resize event of a hidden window only when it is shown, so the box gets its
  // first place here.
  Form_Resize();
}

void frmLog::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

void frmLog::closeEvent(QCloseEvent* event) {
  UnloadForm(this);
  ClientForm::closeEvent(event);
}

// The box starts at 120, 120 twips. Taking 300 off the width therefore leaves 180 free at the
// right, and 777 off the height leaves 657 below.
void frmLog::Form_Resize() {
  // A window smaller than the margins leaves the box as it was.
  const int w = PixelsToTwips(width()) - 300, h = PixelsToTwips(height()) - 777;
  if (w <= 0 || h <= 0) return;
  PlaceTwips(txtLog, 120, 120, w, h);
}

frmPleaseWait::frmPleaseWait(QWidget* parent) : ClientForm(QStringLiteral("frmPleaseWait"), parent) {
  setWindowTitle(QStringLiteral("Loading... Please wait"));
  // A fixed single border without minimise or maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setProperty("BorderStyle", 1);
  // A plain QWidget subclass paints a style sheet background only with this attribute; without it
  // the white labels would stand on the default colour.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#frmPleaseWait { background: #404040; }"));

  const auto label = [](QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  fraLoad = new QFrame(this);
  fraLoad->setObjectName(QStringLiteral("fraLoad"));
  fraLoad->setFrameShape(QFrame::NoFrame);
  fraLoad->setCursor(Qt::WaitCursor);
  const QFont calibri = ui::FormFont(QStringLiteral("Calibri"), 14);
  Label12 = label(fraLoad, "Label12", "Loading Please Wait");
  lblInfo = label(fraLoad, "lblInfo", "...");
  for (QLabel* l : {Label12, lblInfo}) {
    l->setFont(calibri);
    l->setStyleSheet(QStringLiteral("color: white;"));
  }
  lblProg2 = label(fraLoad, "lblProg2", "...");
  QFont courier = ui::FormFont(QStringLiteral("Courier New"), 12);
  courier.setBold(true);
  lblProg2->setFont(courier);
  // &H00EDB728& is blue EDh, green B7h, red 28h.
  lblProg2->setStyleSheet(QStringLiteral("color: #28B7ED;"));
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  cmdCancel = new QPushButton(QStringLiteral("&Stop"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape goes through the button's click, so key and mouse share one path, and a disabled button
  // would block both.
  connect(esc, &QShortcut::activated, cmdCancel, &QPushButton::click);
  TimerShow = new ClientTimer(1500, this);
  TimerShow->setObjectName(QStringLiteral("TimerShow"));

  // Places are in twips. The frame and the bar both run from 120 to 5520, and the button ends
  // there too (4200 + 1320); the window width of 5640 leaves the same 120 at the right.
  PlaceTwips(fraLoad, 120, 120, 5400, 1500);
  PlaceTwips(Label12, 0, 0, 5400, 400);
  PlaceTwips(lblInfo, 0, 480, 5400, 400);
  PlaceTwips(lblProg2, 0, 1000, 5400, 400);
  PlaceTwips(ProgressBar1, 120, 1740, 5400, 300);
  PlaceTwips(cmdCancel, 4200, 2160, 1320, 420);
  setFixedSize(TwipsToPixels(5640), TwipsToPixels(2760));

  connect(TimerShow, &ClientTimer::Timer, this, &frmPleaseWait::TimerShow_Timer);
  connect(cmdCancel, &QPushButton::clicked, this, &frmPleaseWait::cmdCancel_Click);
  // Form_Load.
  SetTopMost(this, true);
}

void frmPleaseWait::UpdateProgressBar() {
  // With a maximum of 3 the steps after 0 show 1, 2, 3, 1, 2 and so on, so work longer than
  // announced still moves the bar.
  if (ProgressBar1->value() < ProgressBar1->maximum()) ProgressBar1->setValue(ProgressBar1->value() + 1);
  else if (ProgressBar1->value() == ProgressBar1->maximum()) ProgressBar1->setValue(1);
  const QString dots = lblProg2->text() + QLatin1Char('.');
  lblProg2->setText(dots == QStringLiteral("..........") ? QStringLiteral(".") : dots);
}

void frmPleaseWait::ShowTime() { TimerShow->setEnabled(true); }

// Raising at each tick brings the window back when another one has covered it. An exception ends
// here because it must not travel through Qt's signal delivery.
void frmPleaseWait::TimerShow_Timer() {
  try {
    show();
    raise();
  } catch (const std::exception&) {
  }
}

void frmPleaseWait::cmdCancel_Click() { Client().StopRequested = true; }

void frmPleaseWait::showEvent(QShowEvent* event) {
  // Centred on the screen the first time it comes up; later the user's place stays.
  if (!placed_) {
    placed_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect r = frameGeometry();
      r.moveCenter(screen->availableGeometry().center());
      move(r.topLeft());
    }
  }
  ClientForm::showEvent(event);
}

}  // namespace tavren::client
