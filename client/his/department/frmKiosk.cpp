#include "frmKiosk.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/LogRoutines.h"
#include "client/core/ResultPrint.h"
#include "platform/shell/Shell.h"
#include "platform/ui/PromptService.h"
#include "platform/ui/FontMap.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QWindow>

#include <exception>

namespace tavren::client {

namespace {

KioskReportCall& reportCall() {
  static KioskReportCall call;
  return call;
}

void printKioskResult(const QString& StudyUID, const clsExam& Exam) {
  std::int16_t copies = 1;
  PrintResult(StudyUID, QString(), QString(), Exam, 1, QString(), QString(), copies, true);
}

// Runs one handler's work to its end; what fails goes to the log file, never on the public
// screen, and the kiosk goes on.
template <class Work>
void kioskStep(Work&& work) {
  try {
    work();
  } catch (const std::exception& e) {
    LogToFile(QStringLiteral("Kiosk: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    LogToFile(QStringLiteral("Kiosk: unexpected failure."));
  }
}

// The twips measures of the design.
constexpr int kReadyTop = 2520;
constexpr int kReadyBottomMargin = 400;

}  // namespace

void SetKioskReportCall(KioskReportCall call) { reportCall() = std::move(call); }

frmKiosk::frmKiosk(QWidget* parent) : ClientForm(QStringLiteral("frmKiosk"), parent) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#frmKiosk { background: #2C2C2C; }"));

  Label1 = new QLabel(QStringLiteral("Results Ready for:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont heading = ui::FormFont(QStringLiteral("Calibri"), 0);
  heading.setPointSizeF(27.75);
  Label1->setFont(heading);
  Label1->setStyleSheet(QStringLiteral("color: white;"));
  PlaceTwips(Label1, 240, 1560, 6405, 735);

  txtIdNum = new QLineEdit(this);
  txtIdNum->setObjectName(QStringLiteral("txtIdNum"));
  txtIdNum->setEchoMode(QLineEdit::Password);
  txtIdNum->setAlignment(Qt::AlignCenter);
  const QFont entry = ui::FormFont(QStringLiteral("Arial"), 24, true);
  txtIdNum->setFont(entry);
  // 64 is "@".
  txtIdNum->setStyleSheet(
      QStringLiteral("QLineEdit { color: white; background: #2C2C2C; lineedit-password-character: 64; }"));
  PlaceTwips(txtIdNum, 240, 840, 6405, 615);
  connect(txtIdNum, &QLineEdit::returnPressed, this, [this] { txtIdNum_KeyPress(13); });

  grdReady = new FlexGrid(this);
  grdReady->setObjectName(QStringLiteral("grdReady"));
  grdReady->setCols(1);
  grdReady->horizontalHeader()->hide();
  grdReady->verticalHeader()->hide();
  grdReady->horizontalHeader()->setStretchLastSection(true);
  grdReady->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdReady->setFocusPolicy(Qt::NoFocus);
  const QFont list = ui::FormFont(QStringLiteral("Arial"), 20, true);
  grdReady->setFont(list);
  grdReady->setStyleSheet(QStringLiteral("QTableWidget { color: white; background: #2C2C2C; gridline-color: #505050; }"));
  PlaceTwips(grdReady, 240, kReadyTop, 5655, 6000);

  lblEmptyList = new QLabel(this);
  lblEmptyList->setObjectName(QStringLiteral("lblEmptyList"));
  lblEmptyList->setTextFormat(Qt::PlainText);
  lblEmptyList->setWordWrap(true);
  lblEmptyList->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblEmptyList->setFont(ui::FormFont(QStringLiteral("Arial"), 11));
  lblEmptyList->setStyleSheet(QStringLiteral("color: #A0A0A0; background: transparent;"));
  PlaceTwips(lblEmptyList, 360, kReadyTop + 120, 5415, 2400);

  fgridPacs = new FlexGrid(this);
  fgridPacs->setObjectName(QStringLiteral("fgridPacs"));
  fgridPacs->setCols(5);
  fgridPacs->hide();

  cmdExit = new QPushButton(QStringLiteral("Exit"), this);
  cmdExit->setObjectName(QStringLiteral("cmdExit"));
  cmdExit->setStyleSheet(QStringLiteral("QPushButton { background: #C0C0C0; color: black; }"));
  cmdExit->setFocusPolicy(Qt::NoFocus);
  PlaceTwips(cmdExit, 6960, 9720, 1215, 495);
  connect(cmdExit, &QPushButton::clicked, this, &frmKiosk::cmdExit_Click);

  TimerFocus = new ClientTimer(1000, this);
  TimerFocus->setObjectName(QStringLiteral("TimerFocus"));
  TimerReady = new ClientTimer(30000, this);
  TimerReady->setObjectName(QStringLiteral("TimerReady"));
  TimerRefresh = new ClientTimer(60000, this);
  TimerRefresh->setObjectName(QStringLiteral("TimerRefresh"));
  connect(TimerFocus, &ClientTimer::Timer, this, &frmKiosk::TimerFocus_Timer);
  connect(TimerReady, &ClientTimer::Timer, this, &frmKiosk::TimerReady_Timer);
  connect(TimerRefresh, &ClientTimer::Timer, this, &frmKiosk::TimerRefresh_Timer);
  TimerFocus->setEnabled(true);
  TimerReady->setEnabled(true);
  TimerRefresh->setEnabled(true);

  showEmptyReason();
  // Shown by whoever opens it, always over the whole screen.
  setWindowState(Qt::WindowFullScreen);
}

QString frmKiosk::GetRefNum(const QString& prefix, const QString& examTable, const QString& requestNum) {
  return client::GetRefNum(prefix, examTable, requestNum);
}

void frmKiosk::TimerFocus_Timer() {
  if (txtIdNum->isVisible()) txtIdNum->setFocus();
}

void frmKiosk::TimerReady_Timer() {
  if (refreshing_) return;
  kioskStep([&] {
    model_.UpdateReady();
    showReady();
    showEmptyReason();
  });
}

void frmKiosk::TimerRefresh_Timer() {
  if (refreshing_) return;
  refreshing_ = true;
  kioskStep([&] {
    model_.RefreshResults([&](const QString& modality) {
      if (messageOpen_) return;
      messageOpen_ = true;
      ui::prompts().message((QStringLiteral("Modality ") + modality + QStringLiteral(" not compatible.")).toStdString(),
                            {}, ui::MsgIcon::None, this);
      messageOpen_ = false;
    });
    showResults();
    showEmptyReason();
  });
  messageOpen_ = false;
  refreshing_ = false;
}

void frmKiosk::txtIdNum_KeyPress(int KeyAscii) {
  if (KeyAscii != 13) return;
  kioskStep([&] {
    // The rows are taken first: the timers go on while a report is open.
    const QVector<KioskResult> rows = model_.Matching(txtIdNum->text());
    // The screen faces the next patient: a number that opened a report does not stay in the box,
    // neither while the report is open nor after it closed.
    if (!rows.isEmpty()) txtIdNum->clear();
    const auto cleared = qScopeGuard([&] {
      if (!rows.isEmpty()) txtIdNum->clear();
    });
    for (const KioskResult& row : rows) {
      KioskExam.HMO.clear();
      KioskExam.RegNum.clear();
      // The report reads the exam's modality; the original put it only where the report never looks.
      KioskExam.RevenueID = row.Modality;
      KioskExam.Modality = row.Modality;
      kioskStep([&] {
        if (reportCall())
          reportCall()(row.StudUID, KioskExam);
        else
          printKioskResult(row.StudUID, KioskExam);
      });
    }
  });
}

void frmKiosk::cmdExit_Click() {
  kioskStep([&] {
    // A public screen must not hand the user's session to whoever stands at it. Without a
    // session (nobody logged in, or a user without an employee code to ask the password of)
    // there is none to hand, and the kiosk, over the whole screen, must still be left.
    shell::CurrentUser* user = Client().CurrentUser;
    const QString code = user ? user->EmployeeCode() : QString();
    if (!code.isEmpty() && user->ValidateUserID(code, true).compare(code, Qt::CaseInsensitive) != 0) {
      ui::prompts().message(kKioskWrongPassword, {}, ui::MsgIcon::None, this);
      return;
    }
    UnloadForm(this);
  });
}

void frmKiosk::closeEvent(QCloseEvent* event) {
  // Alt+F4 and the window manager's close would hand the session to whoever stands at the
  // screen: only "Exit", with the password, unloads the kiosk.
  event->ignore();
}

void frmKiosk::Form_Resize() {
  grdReady->resize(grdReady->width(), std::max(0, height() - TwipsToPixels(kReadyTop + kReadyBottomMargin)));
}

void frmKiosk::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

void frmKiosk::showEvent(QShowEvent* event) {
  ClientForm::showEvent(event);
  if (QWindow* window = windowHandle(); window && !coverWatched_) {
    coverWatched_ = true;
    connect(window, &QWindow::screenChanged, this, [this](QScreen* screen) {
      CoverScreen();
      if (screen) connect(screen, &QScreen::geometryChanged, this, &frmKiosk::CoverScreen, Qt::UniqueConnection);
    });
    if (QScreen* screen = window->screen())
      connect(screen, &QScreen::geometryChanged, this, &frmKiosk::CoverScreen, Qt::UniqueConnection);
  }
  CoverScreen();
}

void frmKiosk::CoverScreen() {
  // Full screen is a request a window manager may ignore, or there may be none: the patients'
  // names in the windows beside the kiosk would stay in view. The kiosk takes the whole screen
  // it is on by its own geometry and stays in front.
  QScreen* on = screen();
  if (!on || !isVisible()) return;
  if (geometry() != on->geometry()) setGeometry(on->geometry());
  if (!isFullScreen()) setWindowState(windowState() | Qt::WindowFullScreen);
  raise();
}

void frmKiosk::showResults() {
  const QVector<KioskResult>& rows = model_.Results();
  fgridPacs->setRows(static_cast<int>(rows.size()) + 1);
  for (int i = 0; i < rows.size(); ++i) {
    const KioskResult& r = rows[i];
    const QString cells[] = {r.StudUID, r.Modality, r.AccessionNumber, r.ResultStatus, r.RefNum};
    for (int col = 0; col < 5; ++col) fgridPacs->setTextMatrix(i + 1, col, cells[col]);
  }
}

void frmKiosk::showReady() {
  const QStringList& ready = model_.Ready();
  const int shown = grdReady->Rows() - 1;
  if (ready.size() == shown) return;
  grdReady->setRows(static_cast<int>(ready.size()) + 1);
  for (int i = shown; i < ready.size(); ++i) grdReady->setTextMatrix(i + 1, 0, ready[i]);
}

void frmKiosk::showEmptyReason() {
  const QString why = model_.EmptyReason();
  lblEmptyList->setText(why);
  lblEmptyList->setVisible(!why.isEmpty());
  lblEmptyList->raise();
}

QJsonObject frmKiosk::scriptState() const {
  QJsonArray ready;
  for (const QString& n : model_.Ready()) ready.append(n);
  const auto rect = [](const QRect& r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; };
  return {{QStringLiteral("fullScreen"), isFullScreen()},
          {QStringLiteral("ready"), ready},
          {QStringLiteral("geometry"), rect(geometry())},
          {QStringLiteral("screen"), screen() ? rect(screen()->geometry()) : QJsonArray()}};
}

void RegisterKioskForms() {
  RegisterFormType(QStringLiteral("frmKiosk"), [] { return new frmKiosk; });
}

}  // namespace tavren::client
