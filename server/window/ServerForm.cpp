/*
 * Builds the service window and keeps it in step with the server core. The constructor creates the
 * controls, connects them to slots and hands the core and its log callbacks that reach back into
 * the window. Form_Load() then shows the tabs and runs the core's start-up. Most switch slots only
 * pass the new state to the core; its changed signal leads to refresh(), which copies the core's
 * state back into the controls. The database, settings and transfer syntax windows are made on
 * first use with this form as parent, and closing the form shuts the core down and ends the
 * program.
 */
#include "ServerForm.h"

#include "FormHelpers.h"
#include "server/host/HostFramework.h"
#include "frmDB.h"
#include "server/core/ServerCore.h"
#include "server/forms/frmOptions.h"
#include "server/forms/frmTransferSyntax.h"
#include "server/service/ServerRelease.h"
#include "server/settings/ServerSettings.h"
#include "server/settings/ServiceUnit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tavren::server {

namespace {

using forms::named;
using forms::setIfChanged;

// A line longer than its box wraps, at a blank where it has one and else anywhere, rather than
// run out of sight on the right: the log's lines name paths, UIDs and statements.
QPlainTextEdit* logBox(const char* name) {
  auto* box = named(new QPlainTextEdit, name);
  box->setReadOnly(true);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return box;
}

// Adding the caption and the box to the layout makes the returned widget their parent, so the
// caller only has to place that one widget.
QWidget* labelled(const QString& caption, QWidget* box) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(new QLabel(caption));
  l->addWidget(box);
  return w;
}

}  // namespace

ServerForm::ServerForm(ServerCore& core, QWidget* parent) : QWidget(parent), core_(core) {
  setWindowTitle(core_.Caption);

  lblCompany = named(new QLabel(core_.CompanyCaption), "lblCompany");
  lblCompany->hide();
  lblTavren = named(new QLabel(QStringLiteral("TAVREN PACS SERVER")), "lblTavren");
  QFont banner = lblTavren->font();
  banner.setPointSize(banner.pointSize() + 6);
  banner.setBold(true);
  lblTavren->setFont(banner);
  lblCompany->setFont(banner);
  lblActive = named(new QLabel(QStringLiteral("ACTIVE")), "lblActive");
  lblActive->setStyleSheet(QStringLiteral("color: #1a8f2a; font-weight: bold;"));
  lblActive->hide();
  lblRec = named(new QLabel(QStringLiteral(".")), "lblRec");
  // refresh() replaces the dots, and the reserved width keeps a short run of them from shifting
  // its neighbours in the row.
  lblRec->setMinimumWidth(120);
  txtWarning = named(new QLineEdit(QStringLiteral("(do not close this window)")), "txtWarning");
  txtWarning->setReadOnly(true);
  {
    // The box is never narrower than its warning, however small the window gets.
    QStyleOptionFrame frame;
    // initFrom() copies only what widgets have in common, such as state, font metrics and palette;
    // the frame width has to be filled in separately for the style to count it.
    frame.initFrom(txtWarning);
    frame.lineWidth = txtWarning->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, txtWarning);
    const QMargins m = txtWarning->textMargins();
    // The contents are the text's width plus the margins plus 8, and the style then adds its
    // frame. A 200 pixel text with no margins asks for 208 before the frame.
    const QSize text(txtWarning->fontMetrics().horizontalAdvance(txtWarning->text()) + m.left() + m.right() + 8,
                     txtWarning->sizeHint().height());
    txtWarning->setMinimumWidth(
        txtWarning->style()->sizeFromContents(QStyle::CT_LineEdit, &frame, text, txtWarning).width());
  }

  txtLog = logBox("txtLog");
  txtInBox = logBox("txtInBox");
  txtErrors = logBox("txtErrors");
  cmdClearLog = named(new QPushButton(QStringLiteral("Clear ")), "cmdClearLog");
  chkListenServer = named(new QCheckBox(QStringLiteral("Listen Server")), "chkListenServer");
  // This tick lasts only until refresh() runs at the end of the constructor and takes the state
  // from the core.
  chkListenServer->setChecked(true);
  chkSendEveryMin = named(new QCheckBox(QStringLiteral("Echo Server")), "chkSendEveryMin");
  chkSendEveryMin->setToolTip(QStringLiteral("Enter command parameters=1  in shortcut to enable"));
  chkEnableLog = named(new QCheckBox(QStringLiteral("Enable Log")), "chkEnableLog");
  chkEnableLog->setChecked(true);
  chkLogEvents = named(new QCheckBox(QStringLiteral("Log Events")), "chkLogEvents");
  chkUpdateImageData = named(new QCheckBox(QStringLiteral("Auto-update Study and Patient data")), "chkUpdateImageData");
  chkUpdateImageData->setToolTip(QStringLiteral("Update database when changes in Image are detected. "));
  chkTraceMode = named(new QCheckBox(QStringLiteral("Trace Mode")), "chkTraceMode");
  chkTestMode = named(new QCheckBox(QStringLiteral("Test Mode")), "chkTestMode");
  txtSendTO = named(new QLineEdit, "txtSendTO");
  txtSendTO->setToolTip(QStringLiteral("Send to IP"));
  cmdStopConnection = named(new QPushButton(QStringLiteral("Stop Connection")), "cmdStopConnection");
  cmdStopConnection->hide();
  prgRepair = named(new QProgressBar, "prgRepair");
  prgRepair->hide();
  // The flag decides both the caption and the action: with it the button runs the update directly,
  // without it the button opens the database window, hence the trailing dots.
  const bool dbButtons = Release().dbButtonsOnServiceWindow;
  cmdUpdateDatabase = named(new QPushButton(dbButtons ? QStringLiteral("DB Update") : QStringLiteral("DB Update...")),
                            "cmdUpdateDatabase");
  cmdUpdateFields = named(new QPushButton(QStringLiteral("UpdateFields table")), "cmdUpdateFields");
  cmdUpdateFields->setVisible(dbButtons);
  cmdBMPtoDCM = named(new QPushButton(QStringLiteral("BMP to DCM")), "cmdBMPtoDCM");
  cmdSettings = named(new QPushButton(QStringLiteral("Settings")), "cmdSettings");
  cmdTransferSyntax = named(new QPushButton(QStringLiteral("Transfer Syntax")), "cmdTransferSyntax");

  // Service tab.
  auto* service = new QWidget;
  auto* grid = new QGridLayout(service);
  auto* boxes = new QHBoxLayout;
  // The stretch factors are 3, 2 and 2: of 700 pixels the log gets about 300 and each of the other
  // two boxes about 200, as far as their minimum sizes allow.
  boxes->addWidget(labelled(QStringLiteral("LOG"), txtLog), 3);
  boxes->addWidget(labelled(QStringLiteral("Received"), txtInBox), 2);
  cmdClearErrors = named(new QPushButton(QStringLiteral("Clear")), "cmdClearErrors");
  {
    auto* errors = new QWidget;
    auto* l = new QVBoxLayout(errors);
    l->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("Error LOG")));
    head->addStretch();
    head->addWidget(cmdClearErrors);
    l->addLayout(head);
    l->addWidget(txtErrors);
    boxes->addWidget(errors, 2);
  }
  grid->addLayout(boxes, 0, 0, 1, 2);
  auto* switches = new QVBoxLayout;
  for (QWidget* w : {static_cast<QWidget*>(chkListenServer), static_cast<QWidget*>(chkSendEveryMin),
                     static_cast<QWidget*>(chkEnableLog), static_cast<QWidget*>(chkLogEvents),
                     static_cast<QWidget*>(chkUpdateImageData), static_cast<QWidget*>(chkTraceMode)})
    switches->addWidget(w);
  auto* sendTo = new QHBoxLayout;
  sendTo->addWidget(new QLabel(QStringLiteral("transmit to")));
  sendTo->addWidget(txtSendTO);
  switches->addLayout(sendTo);
  grid->addLayout(switches, 1, 0);
  auto* buttons = new QVBoxLayout;
  // The casts give the braced list a single element type, which a mix of buttons and a progress
  // bar could not deduce. Hidden widgets take no room in the layout, so the column closes up
  // around them.
  for (QWidget* w : {static_cast<QWidget*>(cmdClearLog), static_cast<QWidget*>(cmdStopConnection),
                     static_cast<QWidget*>(prgRepair),
                     static_cast<QWidget*>(cmdUpdateDatabase), static_cast<QWidget*>(cmdUpdateFields),
                     static_cast<QWidget*>(cmdBMPtoDCM),
                     static_cast<QWidget*>(cmdSettings), static_cast<QWidget*>(cmdTransferSyntax)})
    buttons->addWidget(w);
  buttons->addStretch();
  grid->addLayout(buttons, 1, 1);
  // Extra height goes to the text boxes; the switches and buttons below keep their natural size.
  grid->setRowStretch(0, 1);

  SSTab1 = named(new QTabWidget, "SSTab1");
  // This tab has to stay first, since Form_Load() and the log's show-tab callback both select
  // index 0.
  SSTab1->addTab(service, QStringLiteral("&Log"));
  // Has to run before the connections below: chkRange is not created in the constructor's own
  // body, and connecting it needs an existing widget.
  buildMaintenanceTabs();
  // Stays hidden until Form_Load() shows it.
  SSTab1->hide();

  auto* top = new QHBoxLayout;
  top->addWidget(lblTavren);
  top->addWidget(lblCompany);
  top->addStretch();
  top->addWidget(lblActive);
  top->addWidget(lblRec);
  top->addWidget(txtWarning);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(SSTab1, 1);

  connect(cmdClearLog, &QPushButton::clicked, this, &ServerForm::cmdClearLog_Click);
  connect(cmdClearErrors, &QPushButton::clicked, this, &ServerForm::cmdClearErrors_Click);
  connect(cmdStopConnection, &QPushButton::clicked, this, &ServerForm::cmdStopConnection_Click);
  connect(cmdUpdateDatabase, &QPushButton::clicked, this, &ServerForm::cmdUpdateDatabase_Click);
  connect(cmdUpdateFields, &QPushButton::clicked, this, &ServerForm::cmdUpdateFields_Click);
  connect(cmdBMPtoDCM, &QPushButton::clicked, this, &ServerForm::cmdBMPtoDCM_Click);
  connect(cmdSettings, &QPushButton::clicked, this, &ServerForm::cmdSettings_Click);
  connect(cmdTransferSyntax, &QPushButton::clicked, this, &ServerForm::cmdTransferSyntax_Click);
  // The check boxes use clicked, which only the operator's action emits. With toggled, every
  // setChecked() in refresh() that changes a box would be sent back to the core as a command.
  connect(chkTestMode, &QCheckBox::clicked, this, &ServerForm::chkTestMode_Click);
  connect(chkListenServer, &QCheckBox::clicked, this, &ServerForm::chkListenServer_Click);
  connect(chkSendEveryMin, &QCheckBox::clicked, this, &ServerForm::chkSendEveryMin_Click);
  connect(chkEnableLog, &QCheckBox::clicked, this, &ServerForm::chkEnableLog_Click);
  connect(chkLogEvents, &QCheckBox::clicked, this, &ServerForm::chkLogEvents_Click);
  connect(chkUpdateImageData, &QCheckBox::clicked, this, &ServerForm::chkUpdateImageData_Click);
  connect(chkTraceMode, &QCheckBox::clicked, this, &ServerForm::chkTraceMode_Click);
  connect(chkRange, &QCheckBox::clicked, this, &ServerForm::chkRange_Click);
  // textEdited is not emitted by setText(), so refresh() can fill the box without calling the core
  // again.
  connect(txtSendTO, &QLineEdit::textEdited, this, &ServerForm::txtSendTO_Change);
  connect(&core_, &ServerCore::changed, this, &ServerForm::refresh);
  // Connected after the tabs are in place, because adding the first tab already emits
  // currentChanged.
  connect(SSTab1, &QTabWidget::currentChanged, this, &ServerForm::SSTab1_Click);
  // The log may hold this callback longer than the form lives. QPointer turns null when the form
  // is destroyed, and the call then does nothing.
  core_.log().setOnShowLogTab([form = QPointer<ServerForm>(this)] {
    if (form) form->SSTab1->setCurrentIndex(0);
  });

  core_.openDatabaseWindow = [this](bool runUpgrade) {
    if (!frmDB_) frmDB_ = new frmDB(core_, this);
    // When the service window carries the database buttons, the database window is made only to do
    // the work and is not shown here.
    if (!Release().dbButtonsOnServiceWindow) frmDB_->show();
    if (runUpgrade) frmDB_->cmdUpdateDatabase_Click();
  };
  // Brings the new controls to the core's present state before the first change signal arrives.
  refresh();
}

void ServerForm::Form_Load() {
  SSTab1->setCurrentIndex(0);
  SSTab1->show();
  if (Release().showsWindowWhileLoading) {
    show();
    // show() only schedules the painting. Handling the pending events lets the window appear
    // before the core's start-up occupies this thread.
    QCoreApplication::processEvents();
  }
  core_.Form_Load();
  const QDate today = QDate::currentDate();
  dtPickerStart->setDate(today);
  dtPicker->setDate(today);
  // Called directly because no click has happened yet; it brings dtPicker's enabled state in line
  // with chkRange.
  chkRange_Click();
  if (Release().eventDateBox) {
    // Widths are in twips, one entry per column: 2500 becomes 166 pixels and 800 becomes 53, while
    // 0 and -1 both fall back to the header's default. fitColumns() may still widen a column to
    // its text.
    eventWidths_ = {0, 800, 2500, 200, 200, 10000};
    txtEventDate->setText(today.toString(QStringLiteral("MM/dd/yyyy")));
  } else {
    eventWidths_ = {-1, 2500, -1, -1, 7500};
  }
  forms::fitColumns(grdEvents, eventWidths_);
  refresh();
}

void ServerForm::refresh() {
  // Stays true for the whole copy from the core to the controls, so it marks changes made by code
  // and not by the operator.
  refreshing_ = true;
  setWindowTitle(core_.Caption);
  lblCompany->setText(core_.CompanyCaption);
  // Without a hospital name the company caption is the product banner itself; it is shown once.
  const QString company = core_.CompanyCaption.trimmed();
  // Blanks at the ends and letter case do not count: "Tavren PACS Server " matches the banner and
  // stays hidden, as does a caption made of blanks only.
  lblCompany->setVisible(core_.CompanyVisible && !company.isEmpty() &&
                         company.compare(lblTavren->text(), Qt::CaseInsensitive) != 0);
  // "ACTIVE" and "Listen Server" say whether the listener really listens: a second server whose
  // port is taken shows neither.
  const bool listening = core_.isListening();
  lblActive->setVisible(core_.ActiveVisible && listening);
  lblRec->setText(core_.ReceiveDots);
  // repairRunning_ belongs to this form and not to the core, so the button has to follow both: a
  // drive-location pass can need stopping while the core itself has nothing to stop.
  cmdStopConnection->setVisible(core_.StopConnectionVisible || repairRunning_);
  setIfChanged(txtLog, core_.log().logText());
  setIfChanged(txtErrors, core_.log().errorText());
  setIfChanged(txtInBox, core_.ReceivedText);
  chkListenServer->setChecked(core_.ListenServer && listening);
  chkSendEveryMin->setChecked(core_.SendEveryMin);
  chkEnableLog->setChecked(core_.EnableLog);
  chkLogEvents->setChecked(core_.LogEvents);
  chkUpdateImageData->setChecked(core_.UpdateImageData);
  chkTraceMode->setChecked(core_.TraceMode);
  chkTestMode->setChecked(core_.TestMode);
  // setText() moves the cursor to the end, so a refresh while the operator is typing mid-address
  // must leave equal text alone.
  if (txtSendTO->text() != core_.SendTO) txtSendTO->setText(core_.SendTO);
  refreshing_ = false;
}

void ServerForm::cmdClearLog_Click() { core_.cmdClearLog_Click(); }
void ServerForm::cmdStopConnection_Click() { core_.cmdStopConnection_Click(); }

void ServerForm::cmdUpdateDatabase_Click() {
  // Made once and then kept; the form is its parent and deletes it. The same check stands wherever
  // the window is needed, since each path may be the first to use it.
  if (!frmDB_) frmDB_ = new frmDB(core_, this);
  // The 2016 window runs the update from its own button, asking first as ever.
  if (Release().dbButtonsOnServiceWindow) return frmDB_->cmdUpdateDatabase_Click();
  frmDB_->show();
}

void ServerForm::cmdUpdateFields_Click() {
  // The command lives in the database window, so that window is made if need be, though this slot
  // does not show it.
  if (!frmDB_) frmDB_ = new frmDB(core_, this);
  frmDB_->cmdUpdateFields_Click();
}

// The settings window is the one settings object's face; it stays loaded once shown.
void ServerForm::cmdSettings_Click() {
  if (!frmOptions_) {
    frmOptions_ = new frmOptions(serverSettings(), this);
    // Asks for a top-level window while the form remains the owner. Changing the flag of a visible
    // widget hides it, so this is done before show().
    frmOptions_->setWindowFlag(Qt::Window);
    // The service command is the running program's own file plus the headless option, so it
    // follows wherever this copy was started from.
    frmOptions_->setServiceCommand(QCoreApplication::applicationFilePath().toStdString(), {kHeadlessOption});
    // The host framework is initialised only when the settings window calls this, not when the
    // window is made. A failed initialisation gives null.
    frmOptions_->setHostFramework([this]() -> shell::HostProgram* {
      return Utilities::InitHostFramework(core_.database(), core_.log()) ? Utilities::HostProgram() : nullptr;
    });
  }
  frmOptions_->show();
  frmOptions_->raise();
}

void ServerForm::cmdTransferSyntax_Click() {
  // A closed window is loaded again, with the saved texts, when it is next opened.
  if (frmTransferSyntax_ && !frmTransferSyntax_->isVisible()) {
    // Only a hidden window is replaced; one still open is kept with whatever has been typed and
    // merely raised. The pointer is cleared so that the next test builds a new window.
    delete frmTransferSyntax_;
    frmTransferSyntax_ = nullptr;
  }
  if (!frmTransferSyntax_) {
    // The callback looks up core_.newOutgoing at the moment it is called, so a handler set later
    // is still found and an empty one is skipped.
    frmTransferSyntax_ = new frmTransferSyntax(
        [this] {
          if (core_.newOutgoing) core_.newOutgoing();
        },
        this);
    frmTransferSyntax_->setWindowFlag(Qt::Window);
  }
  // The service window must stay usable while this one is open.
  frmTransferSyntax_->setModal(false);
  frmTransferSyntax_->show();
  frmTransferSyntax_->raise();
}

// Not stored: the server always starts out of Test Mode.
void ServerForm::chkTestMode_Click() {
  // This field is written directly and not through a core method, so the form emits the core's
  // signal itself to let refresh() and other listeners see the new value.
  core_.TestMode = chkTestMode->isChecked();
  emit core_.changed();
}

// The box has already flipped when clicked arrives, so isChecked() is the wanted state. It is a
// request only: refresh() ticks the box again from what the listener really does, so a start that
// fails leaves it clear.
void ServerForm::chkListenServer_Click() { core_.chkListenServer_Click(chkListenServer->isChecked()); }
void ServerForm::chkSendEveryMin_Click() { core_.chkSendEveryMin_Click(chkSendEveryMin->isChecked()); }
void ServerForm::chkEnableLog_Click() { core_.chkEnableLog_Click(chkEnableLog->isChecked()); }
void ServerForm::chkLogEvents_Click() { core_.chkLogEvents_Click(chkLogEvents->isChecked()); }
void ServerForm::chkUpdateImageData_Click() { core_.chkUpdateImageData_Click(chkUpdateImageData->isChecked()); }
void ServerForm::chkTraceMode_Click() { core_.chkTraceMode_Click(chkTraceMode->isChecked()); }
// Purely a matter of this window, with no call to the core: dtPicker can be used only while
// chkRange is ticked.
void ServerForm::chkRange_Click() { dtPicker->setEnabled(chkRange->isChecked()); }
void ServerForm::txtSendTO_Change() { core_.setSendTo(txtSendTO->text()); }

void ServerForm::closeEvent(QCloseEvent* event) {
  // Closing the service window ends the server.
  core_.Shutdown();
  event->accept();
  // Ends the event loop even if other top-level windows are still open.
  QCoreApplication::quit();
}

}  // namespace tavren::server
