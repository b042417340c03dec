/*
 * Puts a five-tab window in front of a worklist core that it holds by reference; the core does the
 * work and keeps the state. showOptions() copies the core's options into the widgets at
 * construction, load and mode change, while refresh() copies the log, status and SQL text and is
 * queued by the core's changed signal. Edits go back into core_.options, and some are saved as
 * settings too. showing_ keeps the window's own filling of boxes from being taken for user input.
 * Long jobs set the wait cursor and their finish signals clear it. Closing the window shuts down
 * the core and ends the program.
 */
#include "MWLServer.h"

#include "platform/com/Components.h"
#include "platform/shell/Shell.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace tavren::worklist::window {

namespace {

using ui::named;

// The position is the link: label f stands beside txtField[f], which holds options.txtField[f].
// Reordering the labels alone would put a value under the wrong name.
constexpr const char* kFieldLabels[11] = {"Request Number", "Request Date", "Patient ID", "Patient Last Name",
                                           "Patient First Name", "Patient Middle Name", "Birthdate", "Gender",
                                           "DocName", "Proc Code", "Proc Description"};

QPlainTextEdit* textBox(const char* name, bool readOnly) {
  auto* box = named(new QPlainTextEdit, name);
  box->setReadOnly(readOnly);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return box;
}

// QLineEdit::setText moves the cursor to the end and clears the undo history, so a box that
// already holds the text is left untouched.
void setText(QLineEdit* box, const QString& text) {
  if (box->text() != text) box->setText(text);
}

// Replacing equal text would move the view to the top at every refresh.
void setText(QPlainTextEdit* box, const QString& text, bool toEnd = false) {
  if (box->toPlainText() == text) return;
  box->setPlainText(text);
  // setPlainText leaves the view at the top, so boxes that grow downwards ask for toEnd to show
  // their newest lines.
  if (toEnd) box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
}

QString today() { return QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")); }

}  // namespace

QString MWLServer::caption() { return QStringLiteral("TavrenWorklistServer v.") + QStringLiteral(TAVREN_VERSION); }

// The core has to outlive the window, because the destructor and the handlers do not check for it.
// Nothing is loaded here; that waits for Form_Load().
MWLServer::MWLServer(worklist::MWLServer& core, QWidget* parent) : QWidget(parent), core_(core) {
  setWindowTitle(caption());
  lblTitle = named(new QLabel(QStringLiteral("TavrenWorklistServer")), "lblTitle");
  QFont banner = lblTitle->font();
  banner.setPointSize(banner.pointSize() + 6);
  banner.setBold(true);
  lblTitle->setFont(banner);
  lblNotice = named(new QLabel(QStringLiteral("Do not close this window.")), "lblNotice");
  lblNotice->setStyleSheet(QStringLiteral("color: #a01010;"));
  lblConnecting = named(new QLabel(core_.lblConnecting), "lblConnecting");
  cmdConnecting = named(new QPushButton(QStringLiteral("Stop Connect")), "cmdConnecting");

  SSTab1 = named(new QTabWidget, "SSTab1");
  // The tab builders also set the member pointers of their widgets, so they have to run before
  // showOptions() and refresh() at the end of the constructor.
  SSTab1->addTab(logTab(), QStringLiteral("&Log"));
  SSTab1->addTab(optionsTab(), QStringLiteral("&Options"));
  SSTab1->addTab(testTab(), QStringLiteral("&Test"));
  SSTab1->addTab(queryTab(), QStringLiteral("DICOM &Query"));
  // The HL7 poll timer lives in the core; the tab shows nothing.
  SSTab1->addTab(new QWidget, QStringLiteral("HL7"));

  auto* top = new QHBoxLayout;
  top->addWidget(lblTitle);
  top->addSpacing(24);
  top->addWidget(lblNotice);
  top->addStretch();
  top->addWidget(lblConnecting);
  top->addWidget(cmdConnecting);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  // The stretch factor of 1 gives the tabs all the extra height, and the title row keeps its own.
  layout->addWidget(SSTab1, 1);

  connect(cmdConnecting, &QPushButton::clicked, this, &MWLServer::cmdConnecting_Click);
  connect(&core_, &worklist::MWLServer::changed, this, &MWLServer::scheduleRefresh);
  // The other half of busy(true) in the test, exams and SQL handlers. It refreshes directly
  // instead of queueing, so the result shows together with the normal cursor.
  connect(&core_, &worklist::MWLServer::toolFinished, this, [this] {
    busy(false);
    refresh();
  });
  // The query client reports here and not through the core, so the text goes straight into the
  // result box and refresh() has no part in it.
  connect(&queryClient_, &WorklistQueryClient::finished, this, [this](const QString& text) {
    txtQueryResult->setPlainText(text);
    busy(false);
  });
  // A first fill from the options as the core holds them now. Form_Load() does both again once the
  // core has loaded.
  showOptions();
  refresh();
}

// The override cursor belongs to the whole application, so a window destroyed during a job would
// leave the wait cursor behind. When no job runs, this does nothing.
MWLServer::~MWLServer() { busy(false); }

// The widgets are made without a parent. They get one when their layout joins the layout of the
// tab page, which then deletes them.
QWidget* MWLServer::logTab() {
  lblComm = named(new QLabel, "lblComm");
  Logger = textBox("Logger", true);
  cmdTest = named(new QPushButton(QStringLiteral("&Test")), "cmdTest");
  cmdDoneExams = named(new QPushButton(QStringLiteral("Exams Done...")), "cmdDoneExams");
  cmdProcessHL7Now = named(new QPushButton(QStringLiteral("Process HL7 Files")), "cmdProcessHL7Now");
  cmdClear = named(new QPushButton(QStringLiteral("Clear Log")), "cmdClear");
  Text1 = textBox("Text1", true);
  Text1->setMaximumHeight(120);
  auto* tab = new QWidget;
  auto* row = new QHBoxLayout(tab);
  auto* left = new QVBoxLayout;
  left->addWidget(lblComm);
  left->addWidget(Logger, 1);
  row->addLayout(left, 1);
  auto* buttons = new QVBoxLayout;
  for (QWidget* w : {static_cast<QWidget*>(cmdTest), static_cast<QWidget*>(cmdDoneExams),
                     static_cast<QWidget*>(cmdProcessHL7Now), static_cast<QWidget*>(cmdClear)})
    buttons->addWidget(w);
  buttons->addWidget(Text1);
  buttons->addStretch();
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("buttonColumn"));
  column->setLayout(buttons);
  // With the button column fixed at 160 pixels, extra width goes to the log beside it.
  column->setFixedWidth(160);
  row->addWidget(column);

  connect(cmdTest, &QPushButton::clicked, this, &MWLServer::cmdTest_Click);
  connect(cmdDoneExams, &QPushButton::clicked, this, &MWLServer::cmdDoneExams_Click);
  connect(cmdProcessHL7Now, &QPushButton::clicked, this, &MWLServer::cmdProcessHL7Now_Click);
  connect(cmdClear, &QPushButton::clicked, this, &MWLServer::cmdClear_Click);
  return tab;
}

QWidget* MWLServer::optionsTab() {
  txtPort = named(new QLineEdit, "txtPort");
  txtResultNumber = named(new QLineEdit, "txtResultNumber");
  chkGenStudyUID = named(new QCheckBox(QStringLiteral("Generate Study UID")), "chkGenStudyUID");
  chkIncludeSupply = named(new QCheckBox(QStringLiteral("Include tagged supply")), "chkIncludeSupply");
  chkEnableSection = named(new QCheckBox(QStringLiteral("By XR-Section build")), "chkEnableSection");
  chkReturnModality = named(new QCheckBox(QStringLiteral("Return Modality")), "chkReturnModality");
  chkReturnProcCode = named(new QCheckBox(QStringLiteral("Return Procedure Code")), "chkReturnProcCode");
  chkShowRequests = named(new QCheckBox(QStringLiteral("Show Requested Elements")), "chkShowRequests");
  chkReplaceEnye = named(new QCheckBox(QString::fromUtf8("Replace \u00f1 with n (alt 164 / 165)")), "chkReplaceEnye");
  optTAVREN = named(new QRadioButton(QStringLiteral("TAVREN")), "optTAVREN");
  optHOMIS = named(new QRadioButton(QStringLiteral("HOMIS")), "optHOMIS");
  optCaldmoor = named(new QRadioButton(QStringLiteral("Caldmoor")), "optCaldmoor");
  optHL7 = named(new QRadioButton(QStringLiteral("HL7")), "optHL7");
  optPalVane = named(new QRadioButton(QStringLiteral("PalVane")), "optPalVane");
  optCustom = named(new QRadioButton(QStringLiteral("Custom")), "optCustom");
  txtHL7Folder = named(new QLineEdit, "txtHL7Folder");
  txtInstName = named(new QLineEdit, "txtInstName");
  txtXRMachCodes = named(new QLineEdit, "txtXRMachCodes");
  txtXRMachCodes->setEnabled(false);  // kept and shown, read by no query
  chkElementsProc[0] = named(new QCheckBox(QStringLiteral("0008,1030  Study Description")), "chkElementsProc_0");
  chkElementsProc[1] =
      named(new QCheckBox(QStringLiteral("0032,1060  Requested Procedure Description")), "chkElementsProc_1");
  cmdDLLUpdate = named(new QPushButton(QStringLiteral("Program Update")), "cmdDLLUpdate");
  cmdCreateDB = named(new QPushButton(QStringLiteral("Drop/Create Orders Table")), "cmdCreateDB");
  txtCustomConstr = named(new QLineEdit, "txtCustomConstr");
  cmdSetMSSQL = named(new QPushButton(QStringLiteral("Set MSSQL")), "cmdSetMSSQL");
  txtCustomSQL = textBox("txtCustomSQL", false);
  cmdSaveCustom = named(new QPushButton(QStringLiteral("Save Custom")), "cmdSaveCustom");

  auto* left = new QVBoxLayout;
  auto* numbers = new QFormLayout;
  numbers->addRow(QStringLiteral("port:"), txtPort);
  numbers->addRow(QStringLiteral("query number:"), txtResultNumber);
  left->addLayout(numbers);
  for (QCheckBox* c : {chkGenStudyUID, chkIncludeSupply, chkEnableSection, chkReturnModality, chkReturnProcCode,
                       chkShowRequests, chkReplaceEnye})
    left->addWidget(c);
  auto* modes = named(new QGroupBox(QStringLiteral("Connection Mode")), "fraConnectionMode");
  auto* modeLayout = new QGridLayout(modes);
  // The group makes the six modes exclusive and reports them through one signal. Its parent is the
  // window, so it lives as long as the buttons are in use.
  auto* group = new QButtonGroup(this);
  int i = 0;
  for (QRadioButton* r : {optTAVREN, optHOMIS, optCaldmoor, optHL7, optPalVane, optCustom}) {
    group->addButton(r);
    // Three buttons to a row: optHL7 is number 3 and lands in row 1, column 0. The six fill rows 0
    // and 1, which is why the form below starts at row 2 and spans 3 columns. A seventh button
    // would run into it.
    modeLayout->addWidget(r, i / 3, i % 3);
    ++i;
  }
  auto* modeBoxes = new QFormLayout;
  modeBoxes->addRow(QStringLiteral("HL7 Folder:"), txtHL7Folder);
  modeBoxes->addRow(QStringLiteral("Inst. Name:"), txtInstName);
  modeBoxes->addRow(QStringLiteral("XR MCodes:"), txtXRMachCodes);
  modeLayout->addLayout(modeBoxes, 2, 0, 1, 3);
  left->addWidget(modes);
  auto* elements = named(new QGroupBox(QStringLiteral("Procedure - ELEMENTS enable")), "fraElements");
  auto* elementLayout = new QVBoxLayout(elements);
  for (QCheckBox* c : chkElementsProc) elementLayout->addWidget(c);
  left->addWidget(elements);
  auto* commands = new QHBoxLayout;
  commands->addWidget(cmdDLLUpdate);
  commands->addWidget(cmdCreateDB);
  commands->addStretch();
  left->addLayout(commands);
  left->addStretch();

  auto* custom = named(new QGroupBox(QStringLiteral("Custom Settings")), "fraCustom");
  auto* customLayout = new QVBoxLayout(custom);
  customLayout->addWidget(new QLabel(QStringLiteral("Connection String")));
  auto* constr = new QHBoxLayout;
  constr->addWidget(txtCustomConstr, 1);
  constr->addWidget(cmdSetMSSQL);
  customLayout->addLayout(constr);
  customLayout->addWidget(new QLabel(QStringLiteral("SQL")));
  customLayout->addWidget(txtCustomSQL, 1);
  auto* fields = named(new QGroupBox(QStringLiteral("Fields")), "fraFields");
  auto* fieldLayout = new QGridLayout(fields);
  for (int f = 0; f < 11; ++f) {
    txtField[f] = named(new QLineEdit, ("txtField_" + std::to_string(f)).c_str());
    // Six fields to a column, each taking a label column and a box column. Field 7 gets row 1 and
    // col 2, so its label is in column 2 and its box in column 3.
    const int row = f % 6, col = (f / 6) * 2;
    fieldLayout->addWidget(new QLabel(QString::fromLatin1(kFieldLabels[f])), row, col);
    fieldLayout->addWidget(txtField[f], row, col + 1);
  }
  customLayout->addWidget(fields);
  auto* save = new QHBoxLayout;
  save->addStretch();
  save->addWidget(cmdSaveCustom);
  customLayout->addLayout(save);

  auto* tab = new QWidget;
  auto* row = new QHBoxLayout(tab);
  // Until now left had no widget above it. Joining the tab's layout makes the tab page the parent
  // of the boxes added to it.
  row->addLayout(left, 2);
  row->addWidget(custom, 3);

  // One change of mode toggles two buttons, the old one off and the new one on, and only the
  // second counts. Unlike clicked, this signal also comes from setChecked, so without the showing_
  // test showOptions() would start a mode change by itself.
  connect(group, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* b, bool on) {
    if (!on || showing_) return;
    if (b == optTAVREN) optTAVREN_Click();
    else if (b == optHOMIS) optHOMIS_Click();
    else if (b == optCaldmoor) optCaldmoor_Click();
    else if (b == optHL7) optHL7_Click();
    else if (b == optPalVane) optPalVane_Click();
    else if (b == optCustom) optCustom_Click();
  });
  // clicked comes from the user or from click(), not from setChecked, so the check box handlers
  // need no showing_ test when showOptions() fills them.
  connect(chkGenStudyUID, &QCheckBox::clicked, this, &MWLServer::chkGenStudyUID_Click);
  connect(chkIncludeSupply, &QCheckBox::clicked, this, &MWLServer::chkIncludeSupply_Click);
  connect(chkEnableSection, &QCheckBox::clicked, this, &MWLServer::chkEnableSection_Click);
  connect(chkReturnModality, &QCheckBox::clicked, this, &MWLServer::chkReturnModality_Click);
  connect(chkReturnProcCode, &QCheckBox::clicked, this, &MWLServer::chkReturnProcCode_Click);
  connect(chkShowRequests, &QCheckBox::clicked, this, &MWLServer::chkShowRequests_Click);
  connect(chkReplaceEnye, &QCheckBox::clicked, this, &MWLServer::chkReplaceEnye_Click);
  // e is captured by value, because the loop variable is gone by the time the box is clicked.
  for (int e = 0; e < 2; ++e)
    connect(chkElementsProc[e], &QCheckBox::clicked, this, [this, e] { chkElementsProc_Click(e); });
  // textChanged also fires when the program sets the text, so the handlers wired to it test
  // showing_ first.
  connect(txtPort, &QLineEdit::textChanged, this, &MWLServer::txtPort_Change);
  // editingFinished waits for Enter or for the focus to leave, so a half-typed path is not stored.
  connect(txtHL7Folder, &QLineEdit::editingFinished, this, &MWLServer::txtHL7Folder_LostFocus);
  connect(txtInstName, &QLineEdit::textChanged, this, &MWLServer::txtInstName_Change);
  // Only Enter stores this box. Text left without Enter stays on screen until the next
  // showOptions() puts the core's value back.
  connect(txtResultNumber, &QLineEdit::returnPressed, this, &MWLServer::txtResultNumber_KeyPress);
  connect(txtXRMachCodes, &QLineEdit::returnPressed, this, &MWLServer::txtXRMachCodes_KeyPress);
  connect(txtCustomConstr, &QLineEdit::textChanged, this, &MWLServer::txtCustomConstr_Change);
  connect(txtCustomSQL, &QPlainTextEdit::textChanged, this, &MWLServer::txtCustomSQL_Change);
  for (int f = 0; f < 11; ++f)
    connect(txtField[f], &QLineEdit::textChanged, this, [this, f] { txtField_Change(f); });
  connect(cmdDLLUpdate, &QPushButton::clicked, this, &MWLServer::cmdDLLUpdate_Click);
  connect(cmdCreateDB, &QPushButton::clicked, this, &MWLServer::cmdCreateDB_Click);
  connect(cmdSetMSSQL, &QPushButton::clicked, this, &MWLServer::cmdSetMSSQL_Click);
  connect(cmdSaveCustom, &QPushButton::clicked, this, &MWLServer::cmdSaveCustom_Click);
  return tab;
}

QWidget* MWLServer::testTab() {
  txtSQLStr = textBox("txtSQLStr", false);
  cmdRunSQL = named(new QPushButton(QStringLiteral("&Test SQL String")), "cmdRunSQL");
  chkReturnThis = named(new QCheckBox(QStringLiteral("Return this Query")), "chkReturnThis");
  txtSQLResult = textBox("txtSQLResult", true);
  // Without wrapping, each result row stays on one line and its columns can be compared; long rows
  // scroll sideways.
  txtSQLResult->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* tab = new QWidget;
  auto* layout = new QVBoxLayout(tab);
  layout->addWidget(new QLabel(QStringLiteral("SQL String:")));
  layout->addWidget(txtSQLStr, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(cmdRunSQL);
  row->addWidget(chkReturnThis);
  row->addStretch();
  layout->addLayout(row);
  layout->addWidget(txtSQLResult, 2);
  connect(txtSQLStr, &QPlainTextEdit::textChanged, this, &MWLServer::txtSQLStr_Change);
  connect(cmdRunSQL, &QPushButton::clicked, this, &MWLServer::cmdRunSQL_Click);
  connect(chkReturnThis, &QCheckBox::clicked, this, &MWLServer::chkReturnThis_Click);
  return tab;
}

QWidget* MWLServer::queryTab() {
  // The boxes start with the values of a fresh key set, so the defaults are kept in one place.
  // RemoteNode starts empty here because showOptions() fills it from the saved options.
  const WorklistQueryKeys defaults;
  RemoteNode = named(new QLineEdit, "RemoteNode");
  RemotePort = named(new QLineEdit(defaults.RemotePort), "RemotePort");
  RemoteAE = named(new QLineEdit(defaults.RemoteAE), "RemoteAE");
  CallingAE = named(new QLineEdit(QString::fromLatin1(kQueryCallingAE)), "CallingAE");
  MoveDestination = named(new QLineEdit(QStringLiteral("TAVREN")), "MoveDestination");
  txtLastname = named(new QLineEdit, "txtLastname");
  txtLastname->setToolTip(QStringLiteral("use * for wildcard"));
  txtAccessionNumber = named(new QLineEdit, "txtAccessionNumber");
  txtAccessionNumber->setToolTip(QStringLiteral("or Request Num"));
  txtHospNum = named(new QLineEdit, "txtHospNum");
  txtRequestDate = named(new QLineEdit, "txtRequestDate");
  txtReqModality = named(new QLineEdit(defaults.txtReqModality), "txtReqModality");
  cmdQuery = named(new QPushButton(QStringLiteral("Query")), "cmdQuery");
  txtQueryResult = textBox("txtQueryResult", true);

  auto* node = new QFormLayout;
  node->addRow(QStringLiteral("Node Name or IP Address"), RemoteNode);
  node->addRow(QStringLiteral("Port Number"), RemotePort);
  node->addRow(QStringLiteral("AE Name"), RemoteAE);
  node->addRow(QStringLiteral("Calling AE Name to Use"), CallingAE);
  node->addRow(QStringLiteral("Move Destination"), MoveDestination);
  auto* keys = new QFormLayout;
  keys->addRow(QStringLiteral("&Last Name:"), txtLastname);
  keys->addRow(QStringLiteral("Accession / &Req #:"), txtAccessionNumber);
  keys->addRow(QStringLiteral("&Hosp Num/Pat.ID:"), txtHospNum);
  keys->addRow(QStringLiteral("Date:"), txtRequestDate);
  keys->addRow(QStringLiteral("Modality:"), txtReqModality);
  keys->addRow(QString(), cmdQuery);
  auto* left = new QVBoxLayout;
  left->addLayout(node);
  left->addSpacing(12);
  left->addLayout(keys);
  left->addStretch();
  auto* tab = new QWidget;
  auto* row = new QHBoxLayout(tab);
  row->addLayout(left, 1);
  row->addWidget(txtQueryResult, 2);
  // Of the boxes on this tab only the node name is stored. What is typed in the others is lost
  // with the window.
  connect(RemoteNode, &QLineEdit::textChanged, this, &MWLServer::RemoteNode_Change);
  connect(cmdQuery, &QPushButton::clicked, this, &MWLServer::cmdQuery_Click);
  return tab;
}

bool MWLServer::Form_Load() {
  SSTab1->setCurrentIndex(0);
  setWindowTitle(caption());
  // The result is kept while the widgets are filled, so a failed load also shows its log and
  // whatever options the core holds.
  const bool loaded = core_.Form_Load();
  showOptions();
  refresh();
  return loaded;
}

// Copies the core's options into the widgets, with showing_ set throughout so that the change
// handlers do not store or log the values again. An early return added here would have to clear
// the flag, or later edits would be ignored.
void MWLServer::showOptions() {
  showing_ = true;
  const WorklistOptions& o = core_.options;
  // The checked button of an exclusive group ignores setChecked(false). The old mode goes off when
  // the new one is set to true, so the order of these six lines does not matter. If all six
  // options were false, the previous button would stay checked.
  optTAVREN->setChecked(o.optTAVREN);
  optHOMIS->setChecked(o.optHOMIS);
  optCaldmoor->setChecked(o.optCaldmoor);
  optHL7->setChecked(o.optHL7);
  optPalVane->setChecked(o.optPalVane);
  optCustom->setChecked(o.optCustom);
  bool numeric = false;
  // A number is shown in its plain form, so a stored " 0104 " appears as 104. Text that is no
  // number is shown as it stands, for the user to correct. The stored option is not changed by
  // this.
  const int port = o.txtPort.trimmed().toInt(&numeric);
  setText(txtPort, numeric ? QString::number(port) : o.txtPort);
  setText(txtHL7Folder, o.txtHL7Folder);
  setText(txtInstName, o.txtInstName);
  // The date is not an option: each call sets it to today, so a date typed on the query tab is
  // replaced after a mode change.
  setText(txtRequestDate, today());
  setText(RemoteNode, o.RemoteNode);
  setText(txtCustomConstr, o.txtCustomConstr);
  setText(txtCustomSQL, o.txtCustomSQL);
  for (int f = 0; f < 11; ++f) setText(txtField[f], o.txtField[f]);
  setText(txtResultNumber, o.txtResultNumber);
  chkGenStudyUID->setChecked(o.chkGenStudyUID);
  chkIncludeSupply->setChecked(o.chkIncludeSupply);
  for (int e = 0; e < 2; ++e) chkElementsProc[e]->setChecked(o.chkElementsProc[e]);
  setText(txtXRMachCodes, o.txtXRMachCodes);
  chkEnableSection->setChecked(o.chkEnableSection);
  chkReturnModality->setChecked(o.chkReturnModality);
  chkReturnProcCode->setChecked(o.chkReturnProcCode);
  chkShowRequests->setChecked(o.chkShowRequests);
  chkReplaceEnye->setChecked(o.chkReplaceEnye);
  chkReturnThis->setChecked(o.chkReturnThis);
  showing_ = false;
}

void MWLServer::scheduleRefresh() {
  // A listing logs row after row: the box is filled once per turn of the event loop.
  if (refreshQueued_) return;
  refreshQueued_ = true;
  // A timer of zero fires once control is back in the event loop, so 500 changes in one turn cost
  // one refresh. With this as its context, the call is dropped if the window is destroyed first.
  QTimer::singleShot(0, this, [this] { refresh(); });
}

void MWLServer::refresh() {
  // Cleared here and not in the timer, so a direct call also allows the next request to queue. A
  // timer still pending then runs once more and finds little to do.
  refreshQueued_ = false;
  showing_ = true;
  const QString& log = core_.Logger();
  // The log is appended to where possible. A new generation or a shorter text means that what is
  // shown is no longer the beginning of the core's log, and only then is the whole box replaced.
  if (core_.logGeneration() != shownGeneration_ || log.size() < shownLength_) {
    Logger->setPlainText(log);
  } else if (log.size() > shownLength_) {
    // A separate cursor adds the new part and leaves the user's selection in place. With 120
    // characters shown and 150 in the log, only the last 30 are inserted.
    QTextCursor end(Logger->document());
    end.movePosition(QTextCursor::End);
    end.insertText(log.mid(shownLength_));
  }
  // Scrolls only when the log has changed, so a status update does not pull a reader back to the
  // end. The test needs the old values and has to stay before the two assignments below.
  if (log.size() != shownLength_ || core_.logGeneration() != shownGeneration_)
    Logger->verticalScrollBar()->setValue(Logger->verticalScrollBar()->maximum());
  shownGeneration_ = core_.logGeneration();
  shownLength_ = log.size();
  lblComm->setText(core_.lblComm);
  lblConnecting->setText(core_.lblConnecting);
  // The label and its stop button appear only while the countdown runs.
  const bool counting = core_.countdownRunning();
  lblConnecting->setVisible(counting);
  cmdConnecting->setVisible(counting);
  cmdProcessHL7Now->setVisible(core_.cmdProcessHL7NowVisible());
  setText(Text1, core_.hl7().Text1, true);
  // This cannot overwrite typing, because txtSQLStr_Change has already passed each edit to the
  // core and the two texts are equal. The box changes only when the core's own text does.
  setText(txtSQLStr, core_.options.txtSQLStr);
  setText(txtSQLResult, core_.txtSQLResult, true);
  showing_ = false;
}

// Qt keeps override cursors on a stack, and each one set has to be restored once. busy_ holds this
// window to one entry: two starts in a row push it once, and a second finish pops nothing.
void MWLServer::busy(bool on) {
  if (on == busy_) return;
  busy_ = on;
  if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

void MWLServer::cmdConnecting_Click() {
  core_.cmdConnecting_Click();
  refresh();
}

void MWLServer::cmdClear_Click() {
  core_.cmdClear_Click();
  refresh();
}

void MWLServer::cmdTest_Click() {
  // Set before the core is called, so that a toolFinished signal arriving during the call would
  // still find a cursor to clear.
  busy(true);
  core_.cmdTest_Click();
  refresh();
}

void MWLServer::cmdDoneExams_Click() {
  busy(true);
  core_.cmdDoneExams_Click();
  refresh();
}

void MWLServer::cmdProcessHL7Now_Click() { core_.cmdProcessHL7Now_Click(); }

void MWLServer::cmdRunSQL_Click() {
  busy(true);
  core_.cmdRunSQL_Click();
  // Shows what the core has so far. The final text arrives with toolFinished, which refreshes
  // again.
  refresh();
}

void MWLServer::cmdQuery_Click() {
  // The old answer goes first, so that it is not taken for the new one while the query runs or if
  // it does not start.
  txtQueryResult->clear();
  WorklistQueryKeys keys;
  keys.RemoteNode = RemoteNode->text();
  keys.RemotePort = RemotePort->text();
  keys.RemoteAE = RemoteAE->text();
  keys.txtLastname = txtLastname->text();
  keys.txtAccessionNumber = txtAccessionNumber->text();
  keys.txtHospNum = txtHospNum->text();
  keys.txtRequestDate = txtRequestDate->text();
  keys.txtReqModality = txtReqModality->text();
  // The wait cursor is set only when cmdQuery returns true, and the client's finished signal
  // clears it. The callback puts the client's messages into the core's log.
  if (queryClient_.cmdQuery(keys, [this](const QString& text) { core_.AppendLog(text); })) busy(true);
}

void MWLServer::cmdDLLUpdate_Click() {
  QString error;
  const auto object = com::createObject(QStringLiteral("TAVREN_User.clsCurrentUser"), &error);
  // user is a plain pointer into object, which has to stay in scope until GetUpdates has returned.
  auto* user = object ? qobject_cast<shell::CurrentUser*>(object.get()) : nullptr;
  // An object of the wrong type sets no error by itself, so one is written here. Otherwise the log
  // would not tell this case from the others.
  if (object && !user) error = QStringLiteral("TAVREN_User.clsCurrentUser is no current-user object.");
  if (user && user->GetUpdates(QCoreApplication::applicationDirPath(), QStringLiteral("PACS\\server"),
                               QStringLiteral("TavrenWorklistServer"), true, &error))
    return;
  // Reached whenever the update did not succeed: no object, the wrong type, or GetUpdates
  // returning false. The reason goes to the log if there is one, and the user gets the same
  // message in each case.
  if (!error.isEmpty()) core_.Log(QStringLiteral("Program Update: ") + error);
  ui::prompts().message("Update TavrenUser.dll first.", caption().toStdString(), ui::MsgIcon::None, this);
}

void MWLServer::cmdCreateDB_Click() {
  // The core words the question and decides when to ask it; the window only supplies the dialog.
  // Any answer other than Yes returns false.
  core_.cmdCreateDB_Click([this](const QString& question) {
    ui::MessageRequest r;
    r.text = question.toStdString();
    r.caption = caption().toStdString();
    r.buttons = ui::MsgButtons::YesNo;
    r.icon = ui::MsgIcon::Question;
    r.defaultButton = 1;
    return ui::prompts().messageBox(r, this) == ui::MsgResult::Yes;
  });
}

// Replaces whatever the box holds. The change signal carries the template into core_.options, but
// it is not saved until "Save Custom" is pressed.
void MWLServer::cmdSetMSSQL_Click() {
  // A template to fill in: no server, user or password is built in.
  txtCustomConstr->setText(
      QStringLiteral("PROVIDER=SQLOLEDB;Server=<server>;uid=<user>;pwd=<password>;database=DATABASE"));
}

void MWLServer::cmdSaveCustom_Click() { core_.cmdSaveCustom_Click(); }

void MWLServer::modeClicked(const QString& mode) {
  // The radio button has already moved by now. If the core does not take the mode, showOptions()
  // below moves it back, and showing_ keeps that from counting as another click.
  core_.ApplyModeChange(mode);
  // The load road has read every setting again (or the click was ignored): show what holds.
  showOptions();
  refresh();
}

// These strings are the mode names ApplyModeChange receives, in capitals throughout. They differ
// from some button labels, such as "Caldmoor" and "PalVane", so changing a label must not change
// them.
void MWLServer::optTAVREN_Click() { modeClicked(QStringLiteral("TAVREN")); }
void MWLServer::optHOMIS_Click() { modeClicked(QStringLiteral("HOMIS")); }
void MWLServer::optCaldmoor_Click() { modeClicked(QStringLiteral("CALDMOOR")); }
void MWLServer::optHL7_Click() { modeClicked(QStringLiteral("HL7")); }
void MWLServer::optPalVane_Click() { modeClicked(QStringLiteral("PALVANE")); }
void MWLServer::optCustom_Click() { modeClicked(QStringLiteral("CUSTOM")); }

void MWLServer::chkGenStudyUID_Click() {
  // Written twice: into the live options for the running core, and as a saved setting for later
  // loads. Leaving out the second would lose the choice at the next load.
  core_.options.chkGenStudyUID = chkGenStudyUID->isChecked();
  WorklistOptions::SaveCheck("EnableStudyUIDGeneration", chkGenStudyUID->isChecked());
}

void MWLServer::chkIncludeSupply_Click() {
  // The saved name differs from the field's name, here and in some of the other handlers. Renaming
  // it would cut off settings already stored.
  core_.options.chkIncludeSupply = chkIncludeSupply->isChecked();
  WorklistOptions::SaveCheck("IncludeItemsHavingTaggingAsSupply", chkIncludeSupply->isChecked());
}

void MWLServer::chkEnableSection_Click() {
  core_.options.chkEnableSection = chkEnableSection->isChecked();
  WorklistOptions::SaveCheck("XRSECTIONBUILD", chkEnableSection->isChecked());
}

void MWLServer::chkReturnModality_Click() {
  core_.options.chkReturnModality = chkReturnModality->isChecked();
  WorklistOptions::SaveCheck("chkReturnModality", chkReturnModality->isChecked());
}

void MWLServer::chkReturnProcCode_Click() {
  core_.options.chkReturnProcCode = chkReturnProcCode->isChecked();
  WorklistOptions::SaveCheck("chkReturnProcCode", chkReturnProcCode->isChecked());
}

// The flags follow at the next load.
void MWLServer::chkElementsProc_Click(int index) {
  core_.options.chkElementsProc[index] = chkElementsProc[index]->isChecked();
  // Only indexes 0 and 1 are wired to this handler, and every index but 0 goes to the second name.
  // A third box would need a name of its own.
  WorklistOptions::SaveCheck(index == 0 ? "ProcedureNameElementEnable0" : "ProcedureNameElementEnable1",
                             chkElementsProc[index]->isChecked());
}

// This box and the next two change only the live options. Nothing is saved here, so the choice
// lasts no longer than those options do.
void MWLServer::chkShowRequests_Click() { core_.options.chkShowRequests = chkShowRequests->isChecked(); }
void MWLServer::chkReplaceEnye_Click() { core_.options.chkReplaceEnye = chkReplaceEnye->isChecked(); }
void MWLServer::chkReturnThis_Click() { core_.options.chkReturnThis = chkReturnThis->isChecked(); }

void MWLServer::txtPort_Change() {
  if (showing_) return;
  // A port the next start cannot listen on is not stored: that start would end at once.
  bool numeric = false;
  const QString text = txtPort->text().trimmed();
  const int port = text.toInt(&numeric);
  // Runs at each change, so typing 104 stores 1, 10 and 104 in turn. An empty box is no number and
  // is refused as well, as are 0 and 65536; each refusal adds a line to the log and leaves the
  // last accepted port in place.
  if (!numeric || port < 1 || port > 65535) {
    core_.Log(QStringLiteral("port: \"%1\" is not saved: the port is a number from 1 to 65535").arg(txtPort->text()));
    return;
  }
  // The text is stored as typed, blanks included. Only the range test above and showOptions() trim
  // it.
  core_.options.txtPort = txtPort->text();
  WorklistOptions::SavePort(txtPort->text());
}

void MWLServer::txtHL7Folder_LostFocus() {
  // No showing_ test is needed: setting the text from the program does not emit editingFinished.
  core_.options.txtHL7Folder = txtHL7Folder->text();
  WorklistOptions::SaveHL7Folder(txtHL7Folder->text());
}

void MWLServer::txtInstName_Change() {
  // Without this, filling the box in showOptions() would write the setting back each time.
  if (showing_) return;
  core_.options.txtInstName = txtInstName->text();
  WorklistOptions::SaveInstName(txtInstName->text());
}

void MWLServer::RemoteNode_Change() {
  if (showing_) return;
  // Stored at each keystroke, so the node name is kept even if no query is sent.
  core_.options.RemoteNode = RemoteNode->text();
  WorklistOptions::SaveRemoteNode(RemoteNode->text());
}

void MWLServer::txtResultNumber_KeyPress() {
  // The live option gets the trimmed text, so " 50 " becomes "50", while SaveResultNumber is
  // handed the text as typed.
  core_.options.txtResultNumber = txtResultNumber->text().trimmed();
  WorklistOptions::SaveResultNumber(txtResultNumber->text());
}

void MWLServer::txtXRMachCodes_KeyPress() {
  core_.options.txtXRMachCodes = txtXRMachCodes->text();
  WorklistOptions::SaveXRMachCodes(txtXRMachCodes->text());
}

// The custom boxes reach the settings only with "Save Custom".
void MWLServer::txtCustomConstr_Change() {
  if (!showing_) core_.options.txtCustomConstr = txtCustomConstr->text();
}

void MWLServer::txtCustomSQL_Change() {
  // Kept in the core at once, so that a later showOptions() finds the same text and leaves the
  // cursor where it is.
  if (!showing_) core_.options.txtCustomSQL = txtCustomSQL->toPlainText();
}

void MWLServer::txtField_Change(int index) {
  // index is the f captured when the box was connected, from 0 to 10, and it is not checked again
  // here.
  if (!showing_) core_.options.txtField[index] = txtField[index]->text();
}

void MWLServer::txtSQLStr_Change() {
  // refresh() relies on this copy. If an edit were not passed on, the next refresh would put the
  // core's older text back over it.
  if (!showing_) core_.options.txtSQLStr = txtSQLStr->toPlainText();
}

void MWLServer::closeEvent(QCloseEvent* event) {
  // Nothing else runs in the program: closing the window ends it.
  core_.Shutdown();
  event->accept();
  // This only asks the event loop to end; the handler still returns normally, after the core has
  // been shut down.
  QCoreApplication::quit();
}

}  // namespace tavren::worklist::window
