/*
 * Lists the registrations for the date in txtRegDate and, while the window is open, answers DICOM
 * worklist queries from those same rows. LoadRegistrations fills rows_, which the provider
 * DicomViewer1 reads, and the grid, which the clerk sees, side by side. Registering and deleting
 * go to the database first and then reload the list. The first show runs Form_Load, which prepares
 * the table, loads the list and only then starts listening; closing stops the listener. Loading
 * processes events between rows, so clicks, queries and even a close can arrive halfway through,
 * which is what loading_ and the guarded pointer are for.
 */
#include "frmPatientWorklist.h"

#include "frmPatientRegister.h"
#include "frmWorklistQuery.h"

#include "client/core/ClientState.h"
#include "client/core/ClientTimer.h"
#include "client/core/FlexGrid.h"
#include "client/core/LogRoutines.h"
#include "platform/db/RegistrationSchema.h"
#include "platform/ui/PromptService.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>

#include <exception>

namespace tavren::client {

namespace {

// These sizes are in twips and are shared by the constructor and Form_Resize, which must agree on
// them.
constexpr int kWorklistListTop = 1200;
constexpr int kWorklistLogHeight = 735;
constexpr int kWorklistPanelWidth = 1815;

}  // namespace

// The view's functions are made before the controls they name exist. They read the pointers only
// when called, and listening starts in Form_Load, after the constructor has set them. The rows
// function returns a copy, so an answer in progress keeps its own list if a reload clears rows_.
frmPatientWorklist::frmPatientWorklist(QWidget* parent)
    : ClientForm(QStringLiteral("frmPatientWorklist"), parent),
      DicomViewer1(WorklistProviderView{
          [this] { return rows_; },
          [this](const QString& t) { lblComm->setText(t); },
          [this](const QString& t) { AppendLog(t); },
          [this](const QString& t) { PrependLog(t); },
          [this](const QString& t) { Logger->setPlainText(t); },
          [this] { return chkShowRequests->isChecked(); },
          [this] { return txtProcID->text(); },
          [this] { return txtProcDesc->text(); },
      }) {
  setWindowTitle(QStringLiteral("Patient Worklist"));
  lblComm = new QLabel(QStringLiteral("..."), this);
  lblComm->setObjectName(QStringLiteral("lblComm"));
  QFont bold = lblComm->font();
  bold.setBold(true);
  lblComm->setFont(bold);
  PlaceTwips(lblComm, 120, 120, 5055, 375);
  lblNow = new QLabel(this);
  lblNow->setObjectName(QStringLiteral("lblNow"));
  lblNow->setAlignment(Qt::AlignCenter);
  lblNow->setFrameShape(QFrame::Box);
  lblNow->setStyleSheet(QStringLiteral("#lblNow { background: #C0C0C0; }"));
  PlaceTwips(lblNow, 5400, 120, 3255, 375);
  chkShowRequests = new QCheckBox(QStringLiteral("Requested Elements"), this);
  chkShowRequests->setObjectName(QStringLiteral("chkShowRequests"));
  PlaceTwips(chkShowRequests, 8880, 120, 2295, 375);
  auto* regLabel = new QLabel(QStringLiteral("Re&g. Date:"), this);
  regLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  PlaceTwips(regLabel, 120, 720, 1695, 315);
  txtRegDate = new QLineEdit(this);
  txtRegDate->setObjectName(QStringLiteral("txtRegDate"));
  regLabel->setBuddy(txtRegDate);
  PlaceTwips(txtRegDate, 1920, 720, 1695, 315);

  fgridPacs = new FlexGrid(this);
  fgridPacs->setObjectName(QStringLiteral("fgridPacs"));
  fgridPacs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fgridPacs->setSelectionBehavior(QAbstractItemView::SelectRows);
  PlaceTwips(fgridPacs, 120, kWorklistListTop, 9000, 3375);

  fraRight = new QFrame(this);
  fraRight->setObjectName(QStringLiteral("fraRight"));
  PlaceTwips(fraRight, 9360, kWorklistListTop, kWorklistPanelWidth, 3375);
  const auto button = [this](QPushButton*& b, const char* name, const QString& caption, int top) {
    b = new QPushButton(caption, fraRight);
    b->setObjectName(QString::fromLatin1(name));
    PlaceTwips(b, 60, top, 1695, 375);
  };
  button(cmdRefresh, "cmdRefresh", QStringLiteral("&Refresh"), 0);
  auto* accessionLabel = new QLabel(QStringLiteral("&Accession#:"), fraRight);
  PlaceTwips(accessionLabel, 60, 600, 1695, 255);
  txtAccession = new QLineEdit(fraRight);
  txtAccession->setObjectName(QStringLiteral("txtAccession"));
  accessionLabel->setBuddy(txtAccession);
  PlaceTwips(txtAccession, 60, 870, 1695, 315);
  button(cmdRegisterNew, "cmdRegisterNew", QStringLiteral("Register &New"), 1260);
  button(cmdDelete, "cmdDelete", QStringLiteral("&Delete"), 1860);
  button(cmdCancel, "cmdCancel", QStringLiteral("&Close"), 2700);

  Logger = new QPlainTextEdit(this);
  Logger->setObjectName(QStringLiteral("Logger"));
  Logger->setReadOnly(true);
  Logger->setStyleSheet(QStringLiteral("#Logger { background: #E0E0E0; }"));
  PlaceTwips(Logger, 120, 4800, 6285, kWorklistLogHeight);

  fraProcedure = new QFrame(this);
  fraProcedure->setObjectName(QStringLiteral("fraProcedure"));
  txtProcID = new QLineEdit(fraProcedure);
  txtProcID->setObjectName(QStringLiteral("txtProcID"));
  txtProcID->setToolTip(QStringLiteral("mm/dd/yyyy"));
  txtProcDesc = new QLineEdit(fraProcedure);
  txtProcDesc->setObjectName(QStringLiteral("txtProcDesc"));
  // The frame is hidden, yet its two boxes still matter: the provider reads the procedure ID and
  // description from them.
  fraProcedure->hide();

  Timer1 = new ClientTimer(1000, this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  connect(Timer1, &ClientTimer::Timer, this, &frmPatientWorklist::Timer1_Timer);

  connect(cmdRefresh, &QPushButton::clicked, this, &frmPatientWorklist::cmdRefresh_Click);
  connect(cmdRegisterNew, &QPushButton::clicked, this, &frmPatientWorklist::cmdRegisterNew_Click);
  connect(cmdDelete, &QPushButton::clicked, this, &frmPatientWorklist::cmdDelete_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmPatientWorklist::cmdCancel_Click);
  // Adds the maximized flag to the present state instead of replacing the other flags.
  setWindowState(windowState() | Qt::WindowMaximized);
}

// A window deleted without being closed has not run closeEvent. Stopping here keeps a query from
// reaching the view's functions while the members they read are being destroyed.
frmPatientWorklist::~frmPatientWorklist() { DicomViewer1.Stop(); }

// Qt sends a show event each time the window is shown, but loading and listening belong to the
// first. The flag is set before Form_Load because that call processes events and may show a
// message, during which another show event can arrive.
void frmPatientWorklist::showEvent(QShowEvent* event) {
  ClientForm::showEvent(event);
  if (loaded_) return;
  loaded_ = true;
  Form_Load();
}

void frmPatientWorklist::Form_Load() {
  try {
    // Set first, because LoadRegistrations takes its date from this box.
    txtRegDate->setText(ListDateText(QDate::currentDate()));
    fgridPacs->setCols(10);
    // Row 0 holds the headings, so registrations start at row 1 and rows_[i] is shown in grid row
    // i + 1.
    fgridPacs->setRows(1);
    const char* headings[] = {"", "Reg.Date", "Patient ID", "Last Name", "First Name",
                              "Middle", "Sex", "BirthDate", "Accession#", "Status"};
    // Nine widths for ten columns: the last one, Status, keeps the grid's default, and the loop
    // that sets widths therefore stops at 9.
    const int widths[] = {1000, 2500, 1200, 2000, 2000, 1200, 700, 1300, 1500};
    for (int c = 0; c < 10; ++c) fgridPacs->setTextMatrix(0, c, QString::fromLatin1(headings[c]));
    for (int c = 0; c < 9; ++c) fgridPacs->setColWidth(c, widths[c]);
    Timer1->setEnabled(true);
    // The client keeps its own registrations table; a database without it gets it here.
    if (db::Connection* c = Client().DBConnection) {
      // A failure here is only logged. The load below still runs and reports its own error if the
      // table cannot be read.
      const db::MigrationResult r = db::migrateRegistrationTable(*c);
      if (!r.ok) AppendLog(r.error);
    }
    // Loaded before listening starts, so the first query does not meet a list that has yet to be
    // read.
    LoadRegistrations();
    QString why;
    const int port = WorklistPort;
    // Without the port the window still works for registering and deleting; listeningPort_ is 0
    // whenever nothing listens.
    if (DicomViewer1.Listen(port, this, &why)) {
      listeningPort_ = port;
    } else {
      listeningPort_ = 0;
      // The reason is filled in last, so a percent sign followed by a digit inside it is not
      // mistaken for a place marker.
      const QString text = QStringLiteral("Cannot answer worklist queries on port %1: %2").arg(port).arg(why);
      AppendLog(text);
      LogMessage(text);
      ui::prompts().message(text.toStdString(), "Patient Worklist", ui::MsgIcon::Exclamation, this);
    }
  } catch (const std::exception& e) {
    showWorklistError(QString::fromUtf8(e.what()));
  }
}

// Reads the list again for the date in the box. A call made while a load is running, such as a
// click on Refresh handled between two rows, returns at once; otherwise it would clear and refill
// the list under the outer loop.
void frmPatientWorklist::LoadRegistrations() {
  if (loading_) return;
  loading_ = true;
  try {
    db::Connection* c = Client().DBConnection;
    QString why;
    const auto statement = RegistrationsStatement(txtRegDate->text(), &why);
    // A date that cannot be used leaves the old list standing. Each early return resets loading_
    // itself, because a flag left set would make every later load return at once.
    if (!statement) {
      loading_ = false;
      showWorklistError(why);
      return;
    }
    if (!c) {
      loading_ = false;
      showWorklistError(QStringLiteral("The database connection is not open."));
      return;
    }
    db::Cursor cursor = c->exec(*statement);
    if (!cursor.ok()) {
      loading_ = false;
      showWorklistError(cursor.error());
      return;
    }
    // The old rows go only once the statement has run, so a failed query keeps the last good list.
    // The grid keeps its heading row, and rows_ must be emptied along with it to keep the two in
    // step.
    fgridPacs->setRows(1);
    rows_.clear();
    // The patient search leaves this shared flag set when it ends. Without the reset, the reload
    // after a registration would list nothing.
    Client().StopRequested = false;
    // The window may be closed and deleted while events are processed.
    QPointer<frmPatientWorklist> alive(this);
    while (!Client().StopRequested && cursor.next()) {
      rows_.push_back(ReadRegistration(cursor));
      fgridPacs->AddItem(rows_.back().cells().join(QLatin1Char('\t')));
      // A query may come in meanwhile: it is answered from the rows listed so far.
      QCoreApplication::processEvents();
      // Leaves without resetting loading_, since the member is gone with the window.
      if (!alive) return;
    }
  } catch (const std::exception& e) {
    showWorklistError(QString::fromUtf8(e.what()));
  }
  // Also reached after an exception, so a failed load does not block the next one.
  loading_ = false;
}

void frmPatientWorklist::cmdRefresh_Click() { LoadRegistrations(); }

// The accession number is checked before the patient window opens, so a clerk does not pick a
// patient only to be refused. The list is reloaded whether or not a registration was made, unless
// the number itself was refused or an exception was thrown.
void frmPatientWorklist::cmdRegisterNew_Click() {
  try {
    const QString accession = txtAccession->text();
    if (accession.isEmpty()) {
      ui::prompts().message("Enter the Accession Number.", "Patient Worklist", ui::MsgIcon::Exclamation, this);
      return;
    }
    if (const QString why = AccessionNumberProblem(accession); !why.isEmpty()) {
      ui::prompts().message(why.toStdString(), "Patient Worklist", ui::MsgIcon::Exclamation, this);
      return;
    }
    // Waits until the clerk has finished with the patient window; empty text means no patient was
    // chosen.
    const QString patientId = AskPatientID();
    if (!patientId.isEmpty()) {
      db::Connection* c = Client().DBConnection;
      QString error;
      QDateTime now = QDateTime::currentDateTime();
      // Cuts the time to whole seconds: 10:15:30.250 becomes 10:15:30.000.
      now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
      // Two kinds of refusal are kept apart: why says that this patient cannot be registered,
      // while error says that a database step failed. Either one skips the insert, and error is
      // shown once at the end.
      if (!c) {
        error = QStringLiteral("The database connection is not open.");
      } else if (const QString why = RegistrationPatientProblem(*c, patientId, &error); !why.isEmpty()) {
        ui::prompts().message(why.toStdString(), "Patient Worklist", ui::MsgIcon::Exclamation, this);
      } else if (error.isEmpty()) {
        // Another patient's accession number: the clerk may have typed the wrong one.
        const QStringList others = AccessionOtherPatients(*c, accession, patientId, &error);
        // Three outcomes: other patients found and no error asks the clerk and goes on only with
        // Yes; no others and no error goes on without asking; an error does not go on, whatever
        // was found.
        const bool go = !others.isEmpty() && error.isEmpty()
                            ? ui::prompts().messageBox({(AccessionInUseText(accession, others) +
                                                         QStringLiteral(" Register it for patient %1 too?").arg(patientId))
                                                            .toStdString(),
                                                        "Patient Worklist", ui::MsgButtons::YesNo,
                                                        ui::MsgIcon::Exclamation, 1},
                                                       this) == ui::MsgResult::Yes
                            : error.isEmpty();
        if (go) InsertRegistration(*c, patientId, accession, now, &error);
      }
      if (!error.isEmpty()) showWorklistError(error);
    }
    LoadRegistrations();
  } catch (const std::exception& e) {
    showWorklistError(QString::fromUtf8(e.what()));
  }
}

void frmPatientWorklist::cmdDelete_Click() {
  try {
    const int row = fgridPacs->Row();
    // Row 0 is the heading, so only rows from 1 up can be deleted; with no such row selected
    // nothing happens.
    if (row < 1 || row >= fgridPacs->Rows()) return;
    db::Connection* c = Client().DBConnection;
    QString error;
    if (!c) error = QStringLiteral("The database connection is not open.");
    else DeleteRegistration(*c, fgridPacs->TextMatrix(row, 0), &error);
    if (!error.isEmpty()) showWorklistError(error);
    // Reloads even after a failed delete, so the list shows what the database still holds.
    LoadRegistrations();
  } catch (const std::exception& e) {
    showWorklistError(QString::fromUtf8(e.what()));
  }
}

void frmPatientWorklist::cmdCancel_Click() { close(); }

void frmPatientWorklist::Timer1_Timer() {
  // Upper-case MM is the month and lower-case mm the minute; hh without an AM/PM mark counts 24
  // hours.
  lblNow->setText(QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm:ss")));
}

void frmPatientWorklist::closeEvent(QCloseEvent* event) {
  // Nothing answers worklist queries once the window is gone.
  DicomViewer1.Stop();
  // scriptState reports this as the port, so it has to show that listening has ended.
  listeningPort_ = 0;
  Timer1->setEnabled(false);
  ClientForm::closeEvent(event);
  // Comes last, after the base class has handled the event, because the window is not to be used
  // after it.
  UnloadForm(this);
}

void frmPatientWorklist::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    cmdCancel_Click();
    return;
  }
  ClientForm::keyPressEvent(event);
}

// At 12000 by 8000 twips the list is 12000 - 1815 - 400 = 9785 wide and ends at 9905, 80 short of
// the panel at 9985. It is 8000 - 1200 - 500 - 735 = 5565 high and ends at 6765, just where the
// log begins. At the smallest height the log starts at 1200 + 300 = 1500, still directly below the
// list.
void frmPatientWorklist::Form_Resize() {
  const int width = PixelsToTwips(this->width());
  const int height = PixelsToTwips(this->height());
  // A window made very small keeps its controls at their smallest rather than at negative sizes.
  const int listWidth = std::max(width - kWorklistPanelWidth - 400, 600);
  const int listHeight = std::max(height - kWorklistListTop - 500 - kWorklistLogHeight, 300);
  PlaceTwips(fraRight, std::max(width - kWorklistPanelWidth - 200, 0), kWorklistListTop, kWorklistPanelWidth, 3375);
  PlaceTwips(fgridPacs, 120, kWorklistListTop, listWidth, listHeight);
  PlaceTwips(Logger, 120, std::max(height - kWorklistLogHeight - 500, kWorklistListTop + 300), 6285, kWorklistLogHeight);
}

void frmPatientWorklist::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

// Text goes in at the cursor, which a clerk can move by clicking in the log, so it is moved to the
// end first. The move also drops a selection, which the insert would otherwise replace.
void frmPatientWorklist::AppendLog(const QString& text) {
  Logger->moveCursor(QTextCursor::End);
  Logger->insertPlainText(QStringLiteral("\n") + text);
}

// Moves the cursor to the start for the same reason; the line break follows the text, so the
// newest entry stands on its own line at the top.
void frmPatientWorklist::PrependLog(const QString& text) {
  Logger->moveCursor(QTextCursor::Start);
  Logger->insertPlainText(text + QStringLiteral("\n"));
}

void frmPatientWorklist::showWorklistError(const QString& text) {
  ui::prompts().message(text.toStdString(), "Patient Worklist", ui::MsgIcon::Exclamation, this);
}

// Starts at row 1 to leave out the headings. A port of 0 means that no queries are being answered.
QJsonObject frmPatientWorklist::scriptState() const {
  QJsonArray lines;
  for (int r = 1; r < fgridPacs->Rows(); ++r) {
    QStringList cells;
    for (int c = 0; c < fgridPacs->Cols(); ++c) cells << fgridPacs->TextMatrix(r, c);
    lines.append(cells.join(QLatin1Char('\t')));
  }
  return {{QStringLiteral("lines"), lines}, {QStringLiteral("port"), listeningPort_},
          {QStringLiteral("log"), Logger->toPlainText()}};
}

// Each function makes a new window on every call, so no window is built when the types are
// registered.
void RegisterWorklistForms() {
  RegisterFormType(QStringLiteral("frmPatientRegister"), [] { return new frmPatientRegister; });
  RegisterFormType(QStringLiteral("frmPatientWorklist"), [] { return new frmPatientWorklist; });
  RegisterFormType(QStringLiteral("frmWorklistQuery"), [] { return new frmWorklistQuery; });
}

}  // namespace tavren::client
