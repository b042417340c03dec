/*
 * Builds the launcher window and turns its button clicks into windows opened by name through the
 * form factory. The constructor lays out the controls, applies the stored settings and the shared
 * ClientState, and starts a timer that fires once to bring the search or kiosk window forward.
 * Logging off unloads the other windows, empties the user's part of that state, runs the start-up
 * again and refreshes the launcher. Wherever both run, enableBuiltButtons must come before
 * ShowUser, because only ShowUser applies the role rule to the Reports button. RegisterCoreForms
 * has to run before the core windows can be opened by name.
 */
#include "FrmMain.h"

#include "ClientError.h"
#include "ClientState.h"
#include "ClsThisClass.h"
#include "General.h"
#include "LogForms.h"
#include "OptionsBox.h"
#include "LogRoutines.h"
#include "ResultPrint.h"
#include "StartUp.h"

#include "platform/db/Connection.h"
#include "platform/settings/Settings.h"
#include "platform/shell/Shell.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/PromptService.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tavren::client {

namespace {

// The windows each launcher button opens.
const std::pair<const char*, const char*> kButtonWindows[] = {
    {"sbtnView", "frmSearchExamAdv"}, {"cmdWorklist", "frmPatientWorklist"}, {"cmdQuery", "frmWorklistQuery"},
    {"cmdOpenFile", "frmDicomViewerAdv"}, {"cmdBurnCD", "frmBurnManager"},   {"cmdReports", "frmReports"},
    {"cmdSync", "frmSyncImage"},          {"cmdSyncByImage", "frmSyncByImage"}, {"cmdEvents", "frmEvents"},
    {"cmdOptions", "OptionsBox"}};

// Runs a step whose failure must not stop the caller. An exception skips the rest of that step
// only, so work that has to happen regardless belongs outside it. Only exceptions derived from
// std::exception are swallowed; others pass through.
void ignoringFailure(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

}  // namespace

frmMain::frmMain(QWidget* parent) : ClientForm(QStringLiteral("frmMain"), parent) {
  setWindowTitle(QStringLiteral("TAVREN PACS"));
  setStyleSheet(QStringLiteral("#frmMain { background: black; } QLabel, QCheckBox { color: white; }"));
  setAttribute(Qt::WA_StyledBackground);
  auto* grid = new QGridLayout(this);
  // The pointer is taken by reference, so the lambda fills the member itself.
  const auto label = [&](QLabel*& l, const char* name, const QString& text) {
    l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
  };
  label(Label1, "Label1", QStringLiteral("Picture Archiving and Communication System"));
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  label(lblCompanyName, "lblCompanyName", QString());
  label(lblVer, "lblVer", QString());
  grid->addWidget(Label1, 0, 0, 1, 8);
  grid->addWidget(lblCompanyName, 0, 8, 1, 3);
  grid->addWidget(lblVer, 0, 11, 1, 2);
  // The button lambda captures this by reference and reads it at each call, so every ++column
  // below moves the next button one column to the right. Two calls without a step between them
  // share a column, in rows 1 and 2.
  int column = 0;
  const auto button = [&](QPushButton*& b, const char* name, const QString& caption, const QString& tip, int row,
                          auto slot) {
    b = new QPushButton(caption, this);
    // The object name is what enableBuiltButtons searches for, so it must match the entry in
    // kButtonWindows; a mismatch leaves the button out of the enabling rule without an error.
    b->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty()) b->setToolTip(tip);
    grid->addWidget(b, row, column);
    connect(b, &QPushButton::clicked, this, slot);
  };
  button(sbtnView, "sbtnView", QStringLiteral("&Search"), QStringLiteral("Open Exam"), 1, &frmMain::sbtnView_Click);
  ++column;
  button(cmdWorklist, "cmdWorklist", QStringLiteral("&Worklist"), QString(), 1, &frmMain::cmdWorklist_Click);
  button(cmdQuery, "cmdQuery", QStringLiteral("&Query"), QString(), 2, &frmMain::cmdQuery_Click);
  ++column;
  button(cmdOpenFile, "cmdOpenFile", QStringLiteral("Open &DICOM File"), QString(), 1, &frmMain::cmdOpenFile_Click);
  ++column;
  button(cmdBurnCD, "cmdBurnCD", QStringLiteral("&BurnCD"), QString(), 1, &frmMain::cmdBurnCD_Click);
  ++column;
  button(cmdReports, "cmdReports", QStringLiteral("Reports"), QStringLiteral("Reports"), 1, &frmMain::cmdReports_Click);
  cmdWaitTime = new QPushButton(QStringLiteral("Wait Time"), this);
  cmdWaitTime->setObjectName(QStringLiteral("cmdWaitTime"));
  cmdWaitTime->setEnabled(false);  // nothing enables it
  grid->addWidget(cmdWaitTime, 2, column);
  ++column;
  button(cmdSync, "cmdSync", QStringLiteral("&Auto Cache"), QStringLiteral("Open Exam"), 1, &frmMain::cmdSync_Click);
  button(cmdSyncByImage, "cmdSyncByImage", QStringLiteral("Sync by Image"), QStringLiteral("Open Exam"), 2,
         &frmMain::cmdSyncByImage_Click);
  ++column;
  button(cmdEvents, "cmdEvents", QStringLiteral("&Events"), QStringLiteral("Open Exam"), 1, &frmMain::cmdEvents_Click);
  ++column;
  button(cmdOptions, "cmdOptions", QStringLiteral("&Options"), QStringLiteral("Options"), 1, &frmMain::cmdOptions_Click);
  ++column;
  button(sbtnLogoff, "sbtnLogoff", QStringLiteral("&Log-out"), QString(), 1, &frmMain::sbtnLogoff_Click);
  ++column;
  button(sbtnExit, "sbtnExit", QStringLiteral("&Close"), QString(), 1, &frmMain::sbtnExit_Click);
  // This brings column to 10, so the check box below starts in column 8 and spans columns 8 and 9.
  ++column;
  chkKioskMode = new QCheckBox(QStringLiteral("Kiosk Mode"), this);
  chkKioskMode->setObjectName(QStringLiteral("chkKioskMode"));
  // Under "&Log-out" and "&Close": beside them the row of buttons is wider than a 1024-pixel screen.
  grid->addWidget(chkKioskMode, 2, column - 2, 1, 2);
  const auto box = [&](QPlainTextEdit*& t, const char* name, int row) {
    t = new QPlainTextEdit(this);
    t->setObjectName(QString::fromLatin1(name));
    t->setReadOnly(true);
    t->setFrameShape(QFrame::NoFrame);
    t->setStyleSheet(QStringLiteral("background: #404040; color: white;"));
    // Thirteen columns match the top row, whose labels span 8, 3 and 2.
    grid->addWidget(t, row, 0, 1, 13);
  };
  box(txtWelcome, "txtWelcome", 3);
  txtWelcome->setPlainText(QStringLiteral("Welcome..."));
  box(txtLog, "txtLog", 4);
  // Only the log box's row stretches, so extra window height goes to the log.
  grid->setRowStretch(4, 1);
  Timer1 = new ClientTimer(2000, this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  connect(Timer1, &ClientTimer::Timer, this, &frmMain::Timer1_Timer);

  // Form_Load.
  lblVer->setText(QStringLiteral("v") + QStringLiteral(TAVREN_VERSION));
  lblCompanyName->setText(Client().SiteName);
  // This enables Reports for any role as long as its window is built; ShowUser on the next line
  // then narrows it to radiologists.
  enableBuiltButtons(true);
  ShowUser();
  if (vb::Val(GetSetting("TAVRENPACS", "MAIN", "chkAutoShowEvents", "0")) == 1) ShowForm(QStringLiteral("frmEvents"));
  // setChecked does not emit clicked, so a stored kiosk mode needs the direct call on the next
  // line to open the kiosk window. That call also writes the same value back to the settings.
  chkKioskMode->setChecked(vb::Val(GetSetting("PACS", "Viewer", "KioskMode", "0")) == 1);
  if (chkKioskMode->isChecked()) chkKioskMode_Click();
  connect(chkKioskMode, &QCheckBox::clicked, this, &frmMain::chkKioskMode_Click);
  Timer1->setEnabled(true);
  // The size is set before FitOnScreen, which then shrinks and moves the window if the screen is
  // too small for it.
  resize(1064, 667);
  // The buttons' row is narrower than the designed width: the launcher fits a 1024-pixel screen.
  FitOnScreen();
}

// Passing true enables a button only when its window has a registered creator; passing false
// disables all the listed ones. The Wait Time, Log-out and Close buttons are not in the table and
// keep their state.
void frmMain::enableBuiltButtons(bool on) {
  for (const auto& [button, window] : kButtonWindows)
    if (auto* b = findChild<QPushButton*>(QString::fromLatin1(button)))
      b->setEnabled(on && FormBuilt(QString::fromLatin1(window)));
}

void frmMain::ShowUser() {
  const ClientState& s = Client();
  // The comparison is exact, so a role spelled in another case leaves Reports disabled.
  cmdReports->setEnabled(s.ViewerType == QStringLiteral("Radiologist") && FormBuilt(QStringLiteral("frmReports")));
  txtWelcome->setPlainText(QStringLiteral("Welcome ") + s.EmployeeName + QStringLiteral("\nViewer Type: ") + s.ViewerType +
                           QStringLiteral("\nDoctor: ") + s.DoctorName + QStringLiteral(" (") + s.DoctorID +
                           QLatin1Char(')'));
}

void frmMain::resizeEvent(QResizeEvent* event) {
  // The limits below are 4000 / 15 = 266.67, rounded to 267, and 3000 / 15 = 200. A window dragged
  // to 250 x 500 becomes 267 x 500. The resize call there leads to another resize event, which
  // stops because both limits are then met.
  ClientForm::resizeEvent(event);
  // 4000 x 3000 twips at 15 twips a pixel.
  if (width() < 267 || height() < 200) resize(std::max(width(), 267), std::max(height(), 200));
}

void frmMain::showEvent(QShowEvent* event) {
  // The launcher may have been loaded hidden by a log line before the login filled the user's
  // names; it names the user it is shown for.
  ShowUser();
  lblCompanyName->setText(Client().SiteName);
  ClientForm::showEvent(event);
}

// Closing a widget need not destroy it, so the size is saved here as well as in the destructor.
void frmMain::closeEvent(QCloseEvent* event) {
  ignoringFailure([&] { SaveFormSize(this); });
  ClientForm::closeEvent(event);
}

frmMain::~frmMain() {
  // SaveFormSize throws when a write fails, and an exception leaving a destructor would end the
  // program.
  ignoringFailure([&] { SaveFormSize(this); });
}

// The viewer is opened first because the exam search needs a pointer to it. A user of type Doctor
// gets the patient search instead and returns early, without that link. A search window that has
// no creator is logged and nothing more is opened.
void frmMain::sbtnView_Click() {
  QWidget* viewer = ShowForm(QStringLiteral("frmDicomViewerAdv"));
  if (Client().ViewerType == QStringLiteral("Doctor")) {
    QWidget* his = DefaultForm(QStringLiteral("frmSearchHISPatients"));
    if (!his) {
      LogMessage(QStringLiteral("Window not available: frmSearchHISPatients"));
      return;
    }
    his->show();
    return;
  }
  QWidget* search = DefaultForm(QStringLiteral("frmSearchExamAdv"));
  if (!search) {
    LogMessage(QStringLiteral("Window not available: frmSearchExamAdv"));
    return;
  }
  // The pointer is stored as a plain QObject*, so whoever reads the property must ask for that
  // type. It is set before show() so that the search window already has its viewer when it
  // appears, and it holds null when no viewer could be opened.
  search->setProperty("MyDicomViewer", QVariant::fromValue(static_cast<QObject*>(viewer)));
  // show() alone would leave a minimised window minimised.
  if (search->isMinimized()) search->showMaximized();
  search->show();
}

void frmMain::cmdWorklist_Click() { ShowForm(QStringLiteral("frmPatientWorklist")); }
void frmMain::cmdQuery_Click() { ShowForm(QStringLiteral("frmWorklistQuery")); }
void frmMain::cmdReports_Click() { ShowForm(QStringLiteral("frmReports")); }
void frmMain::cmdSync_Click() { ShowForm(QStringLiteral("frmSyncImage")); }
void frmMain::cmdSyncByImage_Click() { ShowForm(QStringLiteral("frmSyncByImage")); }
void frmMain::cmdEvents_Click() { ShowForm(QStringLiteral("frmEvents")); }
void frmMain::cmdOptions_Click() { ShowForm(QStringLiteral("OptionsBox")); }

void frmMain::cmdBurnCD_Click() {
  // The option is reached by object name and property, so the burn window's class need not be
  // known here; if no such child exists, the window simply opens as it is.
  if (QWidget* w = ShowForm(QStringLiteral("frmBurnManager")))
    if (QObject* option = w->findChild<QObject*>(QStringLiteral("optMultiPatient"))) option->setProperty("checked", true);
}

void frmMain::cmdOpenFile_Click() {
  ui::FileRequest request;
  request.filter = "DICOM Images (*.dcm *.dic *.);;All files (*)";
  if (auto chosen = ui::prompts().openFileName(request, this)) fileName_ = QString::fromStdString(*chosen);
  // OpenDICOMFile is called by name through Qt's meta-object system, so the viewer must declare it
  // as a slot or invokable method taking one QString. A mismatch is not caught at compile time.
  if (QWidget* viewer = ShowForm(QStringLiteral("frmDicomViewerAdv"), true))
    QMetaObject::invokeMethod(viewer, "OpenDICOMFile", Q_ARG(QString, fileName_));
}

// Both states are saved, but only switching on opens a window; switching off leaves an open kiosk
// window alone.
void frmMain::chkKioskMode_Click() {
  const int value = chkKioskMode->isChecked() ? 1 : 0;
  SaveSetting("PACS", "Viewer", "KioskMode", std::to_string(value));
  if (value == 1) ShowForm(QStringLiteral("frmKiosk"));
}

// Brings one already loaded window to the front: the kiosk window in kiosk mode, otherwise the
// search window if the focus option is set and there is no start command. LoadedDefaultForm is
// used so that the timer does not load a window merely to activate it.
void frmMain::Timer1_Timer() {
  const ClientState& s = Client();
  ignoringFailure([&] {
    if (!chkKioskMode->isChecked() && s.FocusSearchOnStart && s.StartCMD.isEmpty())
      if (QWidget* search = LoadedDefaultForm(QStringLiteral("frmSearchExamAdv"))) search->activateWindow();
    if (chkKioskMode->isChecked())
      if (QWidget* kiosk = LoadedDefaultForm(QStringLiteral("frmKiosk"))) kiosk->activateWindow();
  });
  // Standing outside the guarded step, this makes the timer fire once even when the activation
  // fails.
  Timer1->setEnabled(false);
}

void frmMain::sbtnLogoff_Click() {
  // The other windows go first, while the connection and the user they may be using still exist.
  UnloadOtherForms(this);
  for (QPushButton* b : {sbtnView, cmdWorklist, cmdBurnCD, cmdReports, cmdSync}) b->setEnabled(false);
  ClientState& s = Client();
  ignoringFailure([&] {
    if (s.DBConnection) s.DBConnection->close();
    s.DBConnection = nullptr;
    // The user is marked as disconnected before the pointer is dropped, since it cannot be reached
    // afterwards.
    if (s.CurrentUser) s.CurrentUser->setConnected(false);
    s.CurrentUser = nullptr;
    s.CurrentUserObject.reset();
    s.EmployeeName.clear();
    s.DoctorName.clear();
    s.DoctorID.clear();
    s.DoctorTitle.clear();
    txtLog->clear();
  });
  // The old user's fields must be empty by now, and ShowUser must follow, so that the welcome
  // shows what the new login filled in.
  ignoringFailure(StartByViewerType);
  ignoringFailure([] {
    if (ClsThisClass* module = ThisClass()) module->Class_Initialize();
  });
  enableBuiltButtons(true);
  // A new user gets his own welcome and the Reports rule of his role.
  ShowUser();
}

// With no window excepted, the launcher goes too, unlike Log-out, which keeps it.
void frmMain::sbtnExit_Click() { UnloadAllFormsExcept(nullptr); }

// Only creators are stored here; each window is built when it is first asked for. Until this has
// run, DefaultForm and NewForm return null for these names.
void RegisterCoreForms() {
  RegisterFormType(QStringLiteral("frmMain"), [] { return new frmMain; });
  RegisterFormType(QStringLiteral("frmLog"), [] { return new frmLog; });
  RegisterFormType(QStringLiteral("frmPleaseWait"), [] { return new frmPleaseWait; });
  RegisterReportForm();
  RegisterOptionsForms();
}

}  // namespace tavren::client
