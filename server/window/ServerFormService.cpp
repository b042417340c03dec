// The service controls of the maintenance screen: the two verification tests, the error
// window's "Clear", the Events tab, "Outbox", and the image commands "Send Image" and "Open
// Containing Folder". The work lives in admin (ServiceControls) and the core; this file lays
// out the controls and shows the outcomes.
#include "FormHelpers.h"
#include "ServerForm.h"
#include "frmFolderTransmit.h"
#include "platform/files/DriveMap.h"
#include "server/admin/ServiceControls.h"
#include "server/core/ServerCore.h"
#include "server/host/HostFramework.h"
#include "server/host/clsThisClass.h"
#include "server/service/ServerRelease.h"
#include "server/settings/ServerSettings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace tavren::server {

namespace {

using forms::named;

// The button comes back without a parent, so it belongs to nobody until a layout or another widget
// takes it. A null tip leaves it without a tooltip. Caption and tip are read as Latin-1, so other
// characters must not be put in these literals.
QPushButton* serviceButton(const char* caption, const char* name, const char* tip = nullptr) {
  auto* b = named(new QPushButton(QString::fromLatin1(caption)), name);
  if (tip) b->setToolTip(QString::fromLatin1(tip));
  return b;
}

// The setting is read when the caller asks, so a button handler gets its value at the moment of
// the click.
QString settingText(Setting s) { return QString::fromStdString(serverSettings().text(s)); }

}  // namespace

// These four buttons are only created and connected here, not laid out, so this has to run before
// any code that places them.
void ServerForm::createServiceControls() {
  cmdEcho = serviceButton("Test Echo", "cmdEcho", "see Transmit tab for more info");
  cmdOutBox = serviceButton("Outbox", "cmdOutBox", "see Transmit tab for more info");
  cmdSendImage = serviceButton("Send Image", "cmdSendImage");
  cmdOpenContainingFolder = serviceButton("Open Containing Folder", "cmdOpenContainingFolder");
  connect(cmdEcho, &QPushButton::clicked, this, &ServerForm::cmdEcho_Click);
  connect(cmdOutBox, &QPushButton::clicked, this, &ServerForm::cmdOutBox_Click);
  connect(cmdSendImage, &QPushButton::clicked, this, &ServerForm::cmdSendImage_Click);
  connect(cmdOpenContainingFolder, &QPushButton::clicked, this, &ServerForm::cmdOpenContainingFolder_Click);
  // Opening a folder goes through a replaceable function, which cmdOpenContainingFolder_Click
  // tests for being set. fromLocalFile turns the plain path into a file URL; a raw drive path
  // would be parsed as a URL whose scheme is the drive letter.
  openFolder = [](const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
}

// The starting words are real text, not placeholders: a click on "Echo" without editing passes
// "echo IP" and "port" to the test as they stand.
QWidget* ServerForm::echoFrame() {
  auto* frame = named(new QGroupBox(QStringLiteral("Echo")), "fraEcho");
  txtECHOIP = forms::lineBox("txtECHOIP");
  txtECHOIP->setText(QStringLiteral("echo IP"));
  txtEchoPort = forms::lineBox("txtEchoPort");
  txtEchoPort->setText(QStringLiteral("port"));
  txtechoCallinAEName = forms::lineBox("txtechoCallinAEName");
  txtechoCallinAEName->setText(QStringLiteral("CallingAEName"));
  txtCalledAEName = forms::lineBox("txtCalledAEName");
  txtCalledAEName->setText(QStringLiteral("CalledAEName"));
  cmdEchoTest = serviceButton("Echo", "cmdEchoTest");
  auto* l = new QHBoxLayout(frame);
  // The list type is spelled out because the line boxes and the button are different classes, from
  // which the compiler could not deduce one element type. Adding each widget to the frame's layout
  // also makes the frame its parent.
  for (QWidget* w : std::initializer_list<QWidget*>{txtECHOIP, txtEchoPort, txtechoCallinAEName, txtCalledAEName,
                                                    cmdEchoTest})
    l->addWidget(w);
  connect(cmdEchoTest, &QPushButton::clicked, this, &ServerForm::cmdEchoTest_Click);
  return frame;
}

// Builds the tab with an empty grid; rows arrive only through cmdRefreshEvents_Click, which may
// also change the columns set up here.
QWidget* ServerForm::eventsTab() {
  auto* tab = new QWidget;
  auto* e = new QVBoxLayout(tab);
  txtEventDate = named(new QLineEdit, "txtEventDate");
  txtEventDate->setToolTip(QStringLiteral("mm/dd/yyyy"));
  txtEventDate->setMaximumWidth(160);
  // The box is hidden rather than left out, because cmdRefreshEvents_Click reads its text and
  // needs the object to exist in every release.
  if (!Release().eventDateBox) txtEventDate->hide();
  cmdRefreshEvents = serviceButton("Refresh", "cmdRefreshEvents");
  cmdClearEvents = serviceButton("Delete Events", "cmdClearEvents");
  cmdStopEvents = serviceButton("Stop", "cmdStopEvents");
  auto* row = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{txtEventDate, cmdRefreshEvents, cmdClearEvents, cmdStopEvents})
    row->addWidget(w);
  row->addStretch();
  e->addLayout(row);
  grdEvents = named(new QTableWidget(0, 6), "grdEvents");
  grdEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdEvents->verticalHeader()->hide();
  grdEvents->setWordWrap(false);
  grdEvents->setHorizontalHeaderLabels({QString(), QStringLiteral("EventID"), QStringLiteral("DateTime"),
                                        QStringLiteral("Severity"), QStringLiteral("PatientID"),
                                        QStringLiteral("Description")});
  // Column 0 has no heading and stays out of sight, so the event values start at column 1. The
  // fill in cmdRefreshEvents_Click relies on that offset.
  grdEvents->setColumnHidden(0, true);
  e->addWidget(grdEvents, 1);
  connect(cmdRefreshEvents, &QPushButton::clicked, this, &ServerForm::cmdRefreshEvents_Click);
  connect(cmdClearEvents, &QPushButton::clicked, this, &ServerForm::cmdClearEvents_Click);
  connect(cmdStopEvents, &QPushButton::clicked, this, &ServerForm::cmdStop_Click);
  return tab;
}

QWidget* ServerForm::updateTab() {
  auto* tab = new QWidget;
  auto* l = new QVBoxLayout(tab);
  cmdCopyFolder = serviceButton("Move Folder", "cmdCopyFolder");
  l->addWidget(cmdCopyFolder, 0, Qt::AlignLeft);
  l->addStretch();
  connect(cmdCopyFolder, &QPushButton::clicked, this, &ServerForm::cmdCopyFolder_Click);
  return tab;
}

// Each folder window opens once, without blocking; an open one comes forward.
void ServerForm::cmdFolderTransmit_Click() {
  if (!frmFolderTransmit_) frmFolderTransmit_ = new frmFolderTransmit(core_.log(), this);
  // show() does nothing for a window that is already visible, so raise() and activateWindow() are
  // what bring it to the front and ask for the keyboard focus.
  frmFolderTransmit_->show();
  frmFolderTransmit_->raise();
  frmFolderTransmit_->activateWindow();
}

void ServerForm::cmdCopyFolder_Click() {
  if (!frmCopyFolder_) frmCopyFolder_ = new frmCopyFolder(core_.log(), this);
  frmCopyFolder_->show();
  frmCopyFolder_->raise();
  frmCopyFolder_->activateWindow();
}

// Gate for the handlers that need the host. On false the operator has already been told, if tell
// is set, so callers just return without a second message.
bool ServerForm::hostReady() {
  if (Utilities::InitHostFramework(core_.database(), core_.log())) return true;
  // The server goes on without the host; the reason is in the log already.
  if (tell) tell(QStringLiteral("The host framework is not available."));
  return false;
}

// Shared path of the three lookup buttons. The properties are a list of pairs, not a map, so they
// are applied in the order written and a name may occur more than once, the last value standing.
void ServerForm::hostLookup(const std::vector<std::pair<const char*, QVariant>>& properties) {
  try {
    // Override cursors stack, so each one set needs exactly one restore. The early return, the
    // normal end and the catch each do it once; a new way out must do the same or the wait cursor
    // stays on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!hostReady()) {
      QApplication::restoreOverrideCursor();
      return;
    }
    shell::HostProgram* program = Utilities::HostProgram();
    // The second host object is optional and is skipped when null.
    if (shell::HostFramework* second = Utilities::HostCore()) second->setStaffAllowEdit(true);
    program->setStaffAllowDelete(true);
    QObject* browse = program->Browse();
    if (browse) {
      // Init is called by name through Qt's meta-object system, and before the properties, so that
      // they are set on an object that has already been initialised.
      QMetaObject::invokeMethod(browse, "Init");
      // Property names are case sensitive. setProperty does not fail loudly on an undeclared name
      // but stores it as a dynamic property, so a misspelt name goes unnoticed here.
      for (const auto& [name, value] : properties) browse->setProperty(name, value);
      // The browse is started only once every property is in place.
      program->newbrowse();
    }
    QApplication::restoreOverrideCursor();
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    core_.log().LogError(QString::fromLocal8Bit(e.what()), 0);
  }
}

namespace {
// The cast fixes the type held in the variant as QObject*, whichever widget class is passed in.
QVariant owner(QWidget* w) { return QVariant::fromValue(static_cast<QObject*>(w)); }
}  // namespace

// Looks up by one field, LastName, and unlike the two patient lookups does not set
// PropFindBeforeListing.
void ServerForm::cmdDoctors_Click() {
  hostLookup({{"PropTable", QStringLiteral("tbCoDoctor")},
              {"PropDatabaseName", QStringLiteral("Build_File")},
              {"PropOperation", QStringLiteral("FAED")},
              {"PropFindField1", QStringLiteral("LastName")},
              {"PropFindLabel1", QStringLiteral("LastName")},
              {"PropParentWindow", owner(this)},
              {"propviewtoload", QStringLiteral("AddDoctor")},
              {"PropFieldNameID", QStringLiteral("DoctorID")},
              {"PropFormUseOnlyBrowseFields", true},
              {"PropFieldNameDesc", QStringLiteral("LastName")},
              {"PropUseAuditStamps", false},
              {"PropFieldNameID", QStringLiteral("DoctorID")},
              {"PropAutoFillField3", QStringLiteral("A")}});
}

// Offers two find fields, PatientID and Name_Last, the second under the label "LastName": the
// field names must match the table, while the labels are free.
void ServerForm::cmdPatients_Click() {
  hostLookup({{"PropTable", QStringLiteral("PatientTable")},
              {"PropDatabaseName", QStringLiteral("DICOM")},
              {"PropOperation", QStringLiteral("FAED")},
              {"PropFindField1", QStringLiteral("PatientID")},
              {"PropFindLabel1", QStringLiteral("PatientID")},
              {"PropFindField2", QStringLiteral("Name_Last")},
              {"PropFindLabel2", QStringLiteral("LastName")},
              {"PropParentWindow", owner(this)},
              {"propviewtoload", QStringLiteral("PACSPatientList")},
              {"PropFieldNameID", QStringLiteral("PatientID")},
              {"PropFormUseOnlyBrowseFields", true},
              {"PropFieldNameDesc", QStringLiteral("Name_Last")},
              {"PropUseAuditStamps", false},
              {"PropFieldNameID", QStringLiteral("PatientID")},
              {"PropFindBeforeListing", true}});
}

// Differs from cmdPatients_Click in its table, database and view, and in passing "F" alone as the
// operation. The staff switches in hostLookup are turned on for this lookup as well.
void ServerForm::cmdHISPatients_Click() {
  hostLookup({{"PropTable", QStringLiteral("tbMaster")},
              {"PropDatabaseName", QStringLiteral("Patient_Data")},
              {"PropOperation", QStringLiteral("F")},
              {"PropFindField1", QStringLiteral("HospNum")},
              {"PropFindLabel1", QStringLiteral("HospNum")},
              {"PropFindField2", QStringLiteral("LastName")},
              {"PropFindLabel2", QStringLiteral("LastName")},
              {"PropParentWindow", owner(this)},
              {"propviewtoload", QStringLiteral("HISPatients")},
              {"PropFieldNameID", QStringLiteral("HospNum")},
              {"PropFormUseOnlyBrowseFields", true},
              {"PropFieldNameDesc", QStringLiteral("LastName")},
              {"PropUseAuditStamps", false},
              {"PropFieldNameID", QStringLiteral("HospNum")},
              {"PropFindBeforeListing", true}});
}

void ServerForm::cmdDefaultListViews_Click() {
  if (!hostReady()) return;
  ThisClass()->DefaultListViews(QString());
}

void ServerForm::cmdInitTvrn_Click() {
  if (!hostReady()) return;
  clsThisClass* module = ThisClass();
  shell::HostProgram* program = module->Program();
  // Either the program or its database may be missing; both cases end in a null db and the click
  // does nothing more.
  shell::HostDatabase* db = program ? program->DB() : nullptr;
  if (!db) return;
  // A module object the host hands back is the server's from then on: each new clsThisClass
  // takes that place itself.
  shell::ShellModule* handed = module;
  QString why;
  db->ShowDBUtils(handed, &why);
}

void ServerForm::cmdClearErrors_Click() {
  core_.log().ClearErrors();
  // The screen is refreshed after the clearing, so that it does not go on showing the old errors.
  refresh();
}

// All four values come from the boxes as typed, the port included, which is passed on as text. The
// cursor is restored before the outcome is told, so the message does not appear under a wait
// cursor.
void ServerForm::cmdEchoTest_Click() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QString shown =
      admin::EchoTest(txtECHOIP->text(), txtEchoPort->text(), txtechoCallinAEName->text(), txtCalledAEName->text());
  QApplication::restoreOverrideCursor();
  if (tell) tell(shown);
}

// Unlike cmdEchoTest_Click, only the address is taken from the screen, from txtSendTO; the port
// and both AE names come from the settings.
void ServerForm::cmdEcho_Click() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QString shown = admin::StorageEchoTest(txtSendTO->text(), settingText(Setting::StoragePort),
                                               settingText(Setting::AEName), settingText(Setting::StorageAE));
  QApplication::restoreOverrideCursor();
  if (tell) tell(shown);
}

void ServerForm::cmdOutBox_Click() { core_.ShowOutbox(); }

// The send queue takes its node from "transmit to" alone; with none it would ask for a
// destination again and again without a word to the operator, so nothing is queued.
bool ServerForm::sendToSet() {
  // An address of blanks alone counts as none. The check reads the core's SendTO, not the text
  // box.
  if (!core_.SendTO.trimmed().isEmpty()) return true;
  if (tell)
    tell(QStringLiteral("Nothing was sent: type the storage node's address into \"transmit to\" on the \"Log\" tab "
                        "first."));
  return false;
}

void ServerForm::cmdSendImage_Click() {
  if (sendToSet()) core_.SendImage(txtInstanceUID->text());
}

void ServerForm::cmdOpenContainingFolder_Click() {
  readMaintenance();
  const admin::Grid& images = maintenance_->GridImages;
  // Data rows count from 1, so a Row of 0 or less means no image is chosen and the click is
  // ignored.
  if (images.Row < 1 || !images.hasDataRow()) return;
  const QString stored = images.cell(images.Row, 3);
  // Keeps everything up to and including the last backslash. For "D:\images\4\a.dcm" cut is 11 and
  // left(12) gives "D:\images\4\". A value without a backslash names no folder and is ignored.
  const int cut = stored.lastIndexOf(QLatin1Char('\\'));
  if (cut < 0) return;
  // The stored folder reaches the disk only through the drive map and under its root.
  const auto folder = files::logicalToFile(stored.left(cut + 1).toStdString());
  if (!folder) {
    core_.log().AddLog(QStringLiteral("Open Containing Folder: not under an image root: ") + stored);
    return;
  }
  if (openFolder) openFolder(QString::fromStdString(folder->string()));
}

// The events are loaded completely before the grid is touched, so after a failed load the rows
// already shown stay. A release that fills row by row passes an empty date instead of the box's
// text.
void ServerForm::cmdRefreshEvents_Click() {
  QString why;
  const bool rowByRow = Release().eventsRowByRow;
  if (!admin::LoadEvents(core_.database(), rowByRow ? QString() : txtEventDate->text(), events_, &why)) {
    core_.log().LogError(why, 0);
    // An unreadable date is the operator's slip: told, as well as logged.
    QDate unused;
    // The date is parsed again only to tell a typing slip from other failures, such as one of the
    // database; those go to the log alone.
    if (tell && !admin::ReadEventDate(txtEventDate->text(), &unused)) tell(why);
    return;
  }
  // Loading is also the loop's condition below: once it is cleared, the fill ends after the
  // current row and leaves a partial list.
  maintenance_->Loading = true;
  // Keeps the grid's own signals silent until this method returns, so handlers do not react to
  // each change during the fill.
  const QSignalBlocker block(grdEvents);
  // The earlier list fills its five columns from the first one (its fixed column shows the
  // EventID); the current one keeps its first column empty and hidden.
  const int first = rowByRow ? 0 : 1;
  // The tab is built with six columns, so this conversion runs on the first refresh and is skipped
  // later, when the count is already 5.
  if (rowByRow && grdEvents->columnCount() != 5) {
    grdEvents->setColumnCount(5);
    grdEvents->setColumnHidden(0, false);
    grdEvents->setHorizontalHeaderLabels({QStringLiteral("EventID"), QStringLiteral("DateTime"),
                                          QStringLiteral("Severity"), QStringLiteral("PatientID"),
                                          QStringLiteral("Description")});
    // One entry per column, in the order of the headings above, so the two lists must be changed
    // together.
    eventWidths_ = {-1, 2500, -1, -1, 7500};
  }
  grdEvents->setRowCount(0);
  // The rows must exist before setItem can fill them: here all are made at once, while the row by
  // row release adds each one inside the loop.
  if (!rowByRow) grdEvents->setRowCount(static_cast<int>(events_.rows.size()));
  for (int r = 0; r < static_cast<int>(events_.rows.size()) && maintenance_->Loading; ++r) {
    const QStringList& row = events_.rows[static_cast<std::size_t>(r)];
    if (rowByRow) grdEvents->setRowCount(r + 1);
    // Stops at the end of the values or of the grid, whichever comes first. With first at 1 and
    // six columns, values 0 to 4 land in columns 1 to 5 and a sixth value would be dropped. The
    // grid takes ownership of each item.
    for (int c = 0; c < row.size() && first + c < grdEvents->columnCount(); ++c)
      grdEvents->setItem(r, first + c, new QTableWidgetItem(row[c]));
    // The earlier list lets "Stop" and the rest of the window run between its rows.
    if (rowByRow) QCoreApplication::processEvents();
  }
  forms::fitColumns(grdEvents, eventWidths_);
}

void ServerForm::cmdClearEvents_Click() {
  if (!confirm(QStringLiteral("Delete all events?"))) return;
  admin::DeleteEvents(core_.database());
  // The list is read again from the database rather than just emptied, so it shows what is really
  // left after the deletion.
  cmdRefreshEvents_Click();
}

}  // namespace tavren::server
