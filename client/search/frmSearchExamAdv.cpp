/*
 * Builds and runs the exam search window: search criteria across the top, a result grid below and
 * a column of command buttons. Loading is separate from construction, so a caller can set the
 * start options first; the first show or first search then loads the window once. A search passes
 * through LoadData, which brackets the work with BeginBusy and EndBusy and fills the grid either
 * from a DICOM query or from the database model. Grid row 0 holds the headers, so data rows begin
 * at 1. Progress and stopping are shared with the client through the SearchBusy and StopRequested
 * flags in ClientState, and events are processed during a search, so handlers may run in the
 * middle of one.
 */
#include "frmSearchExamAdv.h"

#include "LastNameBox.h"
#include "MouseWheel.h"
#include "SyncSiteForm.h"
#include "frmRemoteConnections.h"
#include "frmSearchHISPatients.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/Exam.h"
#include "client/core/FlexGrid.h"
#include "client/core/General.h"
#include "client/core/HisLinkWindow.h"
#include "client/core/LogRoutines.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PackedColour.h"
#include "platform/ui/PromptService.h"
#include "webcam/WebCam.h"
#include "platform/ui/FontMap.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::client {

using namespace search;

namespace {

constexpr const char* kCaption = "Search Patient Exam";

using ui::named;

QString setting(const char* app, const char* section, const char* key, const char* def = "") {
  return QString::fromStdString(GetSetting(app, section, key, def));
}

// Turns a failed write into a ClientError, so a caller that is a slot has to catch it; the callers
// here show the text or log it.
void save(const char* app, const char* section, const QString& key, const QString& value) {
  std::string error;
  if (!SaveSetting(app, section, key.toStdString(), value.toStdString(), &error))
    throw ClientError(QString::fromStdString(error));
}

// The default is empty text and the cast drops any fraction; Form_Load only asks whether the
// result is nonzero.
int settingNumber(const char* app, const char* section, const char* key) {
  return static_cast<int>(vb::Val(GetSetting(app, section, key, "")));
}

long bgr(const QColor& c) { return long(ui::PackedOfColour(c)); }

void message(const QString& text, QWidget* parent) { ui::prompts().message(text.toStdString(), std::string(), ui::MsgIcon::None, parent); }

bool mouseWheelDisabled() { return Client().Options.value(QStringLiteral("chkDisableMouseWheel")) == 1; }

}  // namespace

// Only creates the controls. Form_Load runs later, which leaves time to set PastExam,
// DontAutoSearch or BurnCDMode between construction and the first show.
frmSearchExamAdv::frmSearchExamAdv(QWidget* parent) : ClientForm(QStringLiteral("frmSearchExamAdv"), parent) {
  buildControls();
}

// A window let go without closing (UnloadForm) unloads here.
frmSearchExamAdv::~frmSearchExamAdv() { unloading(); }

// Creates the controls first, then the layouts, then the signal connections. The order matters,
// because the layouts and connections use the control pointers set before them.
void frmSearchExamAdv::buildControls() {
  setWindowTitle(QString::fromLatin1(kCaption));
  // Sizes here are written in twips, fifteen to a pixel: 19500 by 13080 gives a window of 1300 by
  // 872 pixels.
  resize(19500 / 15, 13080 / 15);
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
  setPalette(pal);

  lblCompanyName = named(new QLabel(QStringLiteral("Institution"), this), "lblCompanyName");
  lblCompanyName->setFont(ui::FormFont(QStringLiteral("Calibri"), 12, true));
  cboInst = named(new QComboBox(this), "cboInst");
  cboRadiologist = named(new QComboBox(this), "cboRadiologist");
  chkOtherSearch = named(new QPushButton(QStringLiteral("..."), this), "chkOtherSearch");
  chkOtherSearch->setCheckable(true);
  chkOtherSearch->setToolTip(QStringLiteral("other search options"));
  cmdListPending = named(new QPushButton(QStringLiteral("List Pending"), this), "cmdListPending");
  cmdListPending->setToolTip(QStringLiteral("list studies without verified results"));

  const auto box = [this](const char* name, const char* text, const char* tip) {
    auto* b = named(new QCheckBox(QString::fromLatin1(text), this), name);
    b->setToolTip(QString::fromLatin1(tip));
    b->setFont(QFont(QStringLiteral("Segoe UI"), 8));
    return b;
  };
  chkCR = box("chkCR", "&CR", "Radiology/X-Ray");
  chkMG = box("chkMG", "M&G", "Mammogram");
  chkCT = box("chkCT", "CT", "Cat-Scan");
  chkMR = box("chkMR", "&MR", "MRI");
  chkUS = box("chkUS", "&US", "UltraSound");
  chkNM = box("chkNM", "&NM", "Nuclear Medicine");
  chkXC = box("chkXC", "&XC", "Fundus Camera");
  chkRF = box("chkRF", "&RF", "Radio Flouroscopy");
  chkEN = box("chkEN", "EN", "Endoscopy");
  chkMOIVUS = box("chkMOIVUS", "IVUS", "Endoscopy");

  // An empty tip is skipped, so the name boxes made with "" carry no tooltip.
  const auto text = [this](const char* name, const char* tip) {
    auto* t = named(new QLineEdit(this), name);
    if (*tip) t->setToolTip(QString::fromLatin1(tip));
    return t;
  };
  txtLastname = text("txtLastname", "use * for wildcard");
  txtAccessionNumber = text("txtAccessionNumber", "or Request Num");
  txtFileNum = text("txtFileNum", "or Request Num");
  txtHospNum = text("txtHospNum", "or Request Num");
  txtFirstName = text("txtFirstName", "");
  txtMiddleName = text("txtMiddleName", "");
  fraOther = named(new QGroupBox(this), "fraOther");
  txtStudyDesc = named(new QLineEdit(fraOther), "txtStudyDesc");
  txtStudyDesc->setToolTip(QStringLiteral("or Request Num"));
  auto* otherLayout = new QHBoxLayout(fraOther);
  otherLayout->addWidget(new QLabel(QStringLiteral("Study Desc "), fraOther));
  otherLayout->addWidget(txtStudyDesc);
  fraOther->hide();

  fraDate = named(new QGroupBox(QStringLiteral("Study Date"), this), "fraDate");
  chkForm = named(new QCheckBox(QStringLiteral("Fr&om"), fraDate), "chkForm");
  chkForm->setChecked(true);
  chkRange = named(new QCheckBox(QStringLiteral("&To"), fraDate), "chkRange");
  dtPickerStart = named(new QDateEdit(fraDate), "dtPickerStart");
  dtPicker = named(new QDateEdit(fraDate), "dtPicker");
  for (QDateEdit* d : {dtPickerStart, dtPicker}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("M/d/yyyy"));
  }
  // Matches the unticked To box; from then on chkRange_Click keeps the date enabled only while the
  // box is ticked.
  dtPicker->setEnabled(false);
  cmdToday = named(new QPushButton(QStringLiteral("Today"), fraDate), "cmdToday");
  cmdYesterDay = named(new QPushButton(QStringLiteral("Yesterday"), fraDate), "cmdYesterDay");
  auto* dateLayout = new QGridLayout(fraDate);
  dateLayout->addWidget(chkForm, 0, 0);
  dateLayout->addWidget(dtPickerStart, 0, 1);
  dateLayout->addWidget(cmdToday, 0, 2);
  dateLayout->addWidget(chkRange, 1, 0);
  dateLayout->addWidget(dtPicker, 1, 1);
  dateLayout->addWidget(cmdYesterDay, 1, 2);

  chkSortByDate = named(new QCheckBox(QStringLiteral("Sort by Date"), this), "chkSortByDate");
  chkPendingResult = named(new QCheckBox(QStringLiteral("Pending Result"), this), "chkPendingResult");
  chkAutoRefresh = named(new QCheckBox(QStringLiteral("Auto-Refresh"), this), "chkAutoRefresh");
  chkAutoRefresh->setToolTip(QStringLiteral("Reload list every minute"));
  lblClearEntries = named(new QLabel(QStringLiteral("<u>Reset Entries</u>"), this), "lblClearEntries");
  lblClearEntries->setTextFormat(Qt::RichText);
  lblClearEntries->setStyleSheet(QStringLiteral("color: #0000C0"));
  lblClearEntries->installEventFilter(this);
  picPhoto = named(new QLabel(this), "picPhoto");
  // 1215 twips are 81 pixels, so the photo is scaled into a fixed square of 81 by 81.
  picPhoto->setFixedSize(1215 / 15, 1215 / 15);
  picPhoto->setScaledContents(true);

  lblCount = named(new QLabel(QStringLiteral("0"), this), "lblCount");
  lblCount->setToolTip(QStringLiteral("list count"));
  ProgressBar1 = named(new QProgressBar(this), "ProgressBar1");
  // An empty range makes Qt show a moving busy bar instead of a percentage, since the number of
  // results is not known beforehand.
  ProgressBar1->setRange(0, 0);
  ProgressBar1->hide();
  btnFilter = named(new QPushButton(QStringLiteral("&Search"), this), "btnFilter");
  btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
  cmdStop = named(new QPushButton(QStringLiteral("Stop"), this), "cmdStop");
  cmdStop->hide();
  cmdOpen = named(new QPushButton(QStringLiteral("Open"), this), "cmdOpen");
  cmdOpen->setToolTip(QStringLiteral("Hold Shift and click rows to highlight and open multiple"));
  cmdExport = named(new QPushButton(QStringLiteral("Ex&port Studio"), this), "cmdExport");
  cmdConnectRemote = named(new QPushButton(QStringLiteral("Remote Connect"), this), "cmdConnectRemote");
  cmdUpdateRequestNum = named(new QPushButton(QStringLiteral("Update Request #"), this), "cmdUpdateRequestNum");
  cmdUpdateRequestNum->hide();
  cmdCheckRequestNum = named(new QPushButton(QStringLiteral("Check Request #"), this), "cmdCheckRequestNum");
  cmdCheckRequestNum->hide();
  chkTools = named(new QPushButton(QStringLiteral("Other Tools"), this), "chkTools");
  chkTools->setCheckable(true);
  fraTools = named(new QGroupBox(QStringLiteral("tools"), this), "fraTools");
  cmdWaitTime = named(new QPushButton(QStringLiteral("Wait Time"), fraTools), "cmdWaitTime");
  cmdWaitTimeMonitor = named(new QPushButton(QStringLiteral("Wait Time Monitor"), fraTools), "cmdWaitTimeMonitor");
  cmdSaveWinSettings = named(new QPushButton(QStringLiteral("Remember Window Settings"), fraTools), "cmdSaveWinSettings");
  cmdSaveWinSettings->setToolTip(QStringLiteral("(set at Options)"));
  cmdOpenNextPatient = named(new QPushButton(QStringLiteral("Open Next Patient"), fraTools), "cmdOpenNextPatient");
  cmdOpenNextPatient->hide();
  cmdRegetSelected = named(new QPushButton(QStringLiteral("Reget Selected"), fraTools), "cmdRegetSelected");
  auto* toolsLayout = new QVBoxLayout(fraTools);
  for (QPushButton* b : {cmdWaitTime, cmdWaitTimeMonitor, cmdSaveWinSettings, cmdOpenNextPatient, cmdRegetSelected})
    toolsLayout->addWidget(b);
  fraTools->hide();
  cmdSettings = named(new QPushButton(this), "cmdSettings");
  cmdSettings->setToolTip(QStringLiteral("settings"));
  cmdSettings->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));

  fraLegend = named(new QGroupBox(QStringLiteral("Legend"), this), "fraLegend");
  fraLegend->setFont(QFont(QStringLiteral("Segoe UI"), 8));
  auto* legendLayout = new QVBoxLayout(fraLegend);
  const struct {
    const char* text;
    const char* colour;
  } legend[] = {{"R=Read", "#C0C000"}, {"O=Reported", "#FF80FF"}, {"P=Printed", "#008000"}, {"V=Verified", "#4E45F3"}};
  for (const auto& l : legend) {
    auto* item = new QLabel(QString::fromLatin1(l.text), fraLegend);
    item->setStyleSheet(QStringLiteral("color: %1; font-weight: bold").arg(QLatin1String(l.colour)));
    legendLayout->addWidget(item);
  }
  fraLegend->hide();

  SSTab1 = named(new QTabWidget(this), "SSTab1");
  fgridPacs = named(new FlexGrid(SSTab1), "fgridPacs");
  SSTab1->addTab(fgridPacs, QStringLiteral("Exams"));
  fgridPacs->setSelectionBehavior(QAbstractItemView::SelectRows);
  fgridPacs->installEventFilter(this);
  // The table receives the keys but its viewport receives the mouse presses, so both need the
  // filter; eventFilter tells them apart by the watched object.
  fgridPacs->viewport()->installEventFilter(this);
  StatusBar1 = named(new QStatusBar(this), "StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  StatusPanel1 = named(new QLabel(StatusBar1), "StatusPanel1");
  StatusPanel1->setFixedWidth(5500 / 15);
  StatusPanel2 = named(new QLabel(StatusBar1), "StatusPanel2");
  StatusBar1->addWidget(StatusPanel1);
  StatusBar1->addWidget(StatusPanel2, 1);
  Timer1 = named(new QTimer(this), "Timer1");
  // One minute in milliseconds. The timer runs whether or not Auto-Refresh is ticked; Timer1_Timer
  // checks the box at each tick.
  Timer1->setInterval(60000);
  mOptions = named(new QMenu(QStringLiteral("Options"), this), "mOptions");
  QAction* remember = mOptions->addAction(QStringLiteral("Remember Window Settings"));
  remember->setObjectName(QStringLiteral("mRememberWinSettings"));
  QAction* resetWidths = mOptions->addAction(QStringLiteral("Reset Column Widths"));
  resetWidths->setObjectName(QStringLiteral("mResetColWidth"));

  // Has to come before the lines below, which place cmdGetImages, chkOverWrite, cmdOpenMultiple,
  // fraCDMode and other controls that nothing above has created.
  buildRowControls();
  toolsLayout->addWidget(cmdGetImages);
  toolsLayout->addWidget(chkOverWrite);

  // Layout: filters across the top, the button column at the right, the grid below.
  auto* firstLine = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{cboInst, cboRadiologist, chkOtherSearch, cmdListPending}) firstLine->addWidget(w);
  firstLine->addStretch();
  auto* boxes = new QHBoxLayout;
  for (QCheckBox* b : modalityBoxes()) boxes->addWidget(b);
  boxes->addStretch();
  auto* texts = new QGridLayout;
  const struct {
    const char* label;
    QLineEdit* edit;
  } labelled[] = {{"&Last Name ", txtLastname},     {"Accession / Re&q # ", txtAccessionNumber},
                  {"&File / Study Num ", txtFileNum}, {"&Hosp Num/Pat.ID ", txtHospNum},
                  {"First N&ame ", txtFirstName},   {"M&iddle Name ", txtMiddleName}};
  int i = 0;
  for (const auto& l : labelled) {
    auto* label = new QLabel(QString::fromLatin1(l.label), this);
    // The buddy makes the letter after the ampersand in the label move the focus to its edit box.
    label->setBuddy(l.edit);
    if (l.edit == txtLastname) label->setObjectName(QStringLiteral("lblLastname"));
    if (l.edit == txtFirstName) label->setObjectName(QStringLiteral("lblFirstName"));
    // Fills three rows downwards, then moves two columns right. First Name has i = 4, so its label
    // goes to row 1, column 2 and its box to row 1, column 3.
    texts->addWidget(label, i % 3, (i / 3) * 2);
    texts->addWidget(l.edit, i % 3, (i / 3) * 2 + 1);
    // Room for a name at the window's smaller sizes; the band's other parts give way first.
    l.edit->setMinimumWidth(60);
    ++i;
  }
  auto* options = new QVBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{chkSortByDate, chkPendingResult, chkAutoRefresh, lblClearEntries}) options->addWidget(w);
  auto* filterBand = new QHBoxLayout;
  filterBand->addLayout(texts);
  filterBand->addWidget(fraDate);
  filterBand->addLayout(options);
  filterBand->addWidget(picPhoto);
  filterBand->addWidget(fraLegend);
  auto* left = new QVBoxLayout;
  left->addWidget(lblCompanyName);
  left->addLayout(firstLine);
  left->addLayout(boxes);
  left->addLayout(filterBand);
  left->addWidget(fraOther);
  auto* buttons = new QVBoxLayout;
  for (QWidget* w :
       std::initializer_list<QWidget*>{lblCount, ProgressBar1, btnFilter, btnCancel, cmdStop, cmdOpen, cmdOpenMultiple,
                                       cmdGetThisImage, cmdCache, cmdCheckCache, cmdExport, cmdConnectRemote,
                                       cmdUpdateRequestNum, cmdCheckRequestNum, chkTools, fraTools, cmdBurnCD})
    buttons->addWidget(w);
  buttons->addStretch();
  buttons->addWidget(cmdSettings);
  auto* top = new QHBoxLayout;
  top->addLayout(left, 1);
  top->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  auto* listBand = new QHBoxLayout;
  listBand->addWidget(fraCDMode);
  listBand->addWidget(SSTab1, 1);
  layout->addLayout(listBand, 1);
  layout->addWidget(StatusBar1);

  // Buttons that show other windows wait for those windows.
  const struct {
    QPushButton* button;
    const char* form;
  } openers[] = {{cmdExport, "frmExportStudio"},      {cmdConnectRemote, "frmRemoteConnections"},
                 {cmdWaitTime, "frmWaitTime"},         {cmdWaitTimeMonitor, "frmWaitTimeMonitor"},
                 {cmdSettings, "OptionsBox"},          {cmdUpdateRequestNum, "frmHISLink"}};
  for (const auto& o : openers) {
    // Asked once, while the window is built: a button whose form is not available at this moment
    // stays disabled for the life of the window unless other code enables it.
    o.button->setEnabled(FormBuilt(QString::fromLatin1(o.form)));
    // The request number button is left out because its own slot must hand the selected exam to
    // the window before showing it; a plain showWindow would open it without one.
    if (o.button != cmdUpdateRequestNum) {
      // The pointer is copied for the lambda, which outlives the openers array. It stays valid
      // because it points to a string literal.
      const char* form = o.form;
      connect(o.button, &QPushButton::clicked, this, [this, form] { showWindow(form); });
    }
  }

  connect(btnFilter, &QPushButton::clicked, this, &frmSearchExamAdv::btnFilter_Click);
  connect(btnCancel, &QPushButton::clicked, this, &frmSearchExamAdv::btnCancel_Click);
  connect(cmdStop, &QPushButton::clicked, this, &frmSearchExamAdv::cmdStop_Click);
  // The clicked signal comes from the user and not from setChecked. Code that ticks From or To
  // itself must therefore call chkForm_Click or chkRange_Click afterwards, or the date box keeps
  // its old enabled state.
  connect(chkForm, &QCheckBox::clicked, this, &frmSearchExamAdv::chkForm_Click);
  connect(chkRange, &QCheckBox::clicked, this, &frmSearchExamAdv::chkRange_Click);
  connect(chkSortByDate, &QCheckBox::clicked, this, &frmSearchExamAdv::chkSortByDate_Click);
  connect(chkOtherSearch, &QPushButton::clicked, this, &frmSearchExamAdv::chkOtherSearch_Click);
  connect(chkTools, &QPushButton::clicked, this, &frmSearchExamAdv::chkTools_Click);
  connect(chkAutoRefresh, &QCheckBox::clicked, this, &frmSearchExamAdv::chkAutoRefresh_Click);
  connect(Timer1, &QTimer::timeout, this, &frmSearchExamAdv::Timer1_Timer);
  connect(cmdToday, &QPushButton::clicked, this, &frmSearchExamAdv::cmdToday_Click);
  connect(cmdYesterDay, &QPushButton::clicked, this, &frmSearchExamAdv::cmdYesterDay_Click);
  connect(cmdListPending, &QPushButton::clicked, this, &frmSearchExamAdv::cmdListPending_Click);
  connect(cmdSaveWinSettings, &QPushButton::clicked, this, &frmSearchExamAdv::cmdSaveWinSettings_Click);
  connect(remember, &QAction::triggered, this, &frmSearchExamAdv::cmdSaveWinSettings_Click);
  connect(resetWidths, &QAction::triggered, this, &frmSearchExamAdv::mResetColWidth_Click);
  connect(cmdOpen, &QPushButton::clicked, this, &frmSearchExamAdv::fgridPacs_DblClick);
  connect(cmdOpenNextPatient, &QPushButton::clicked, this, &frmSearchExamAdv::cmdOpenNextPatient_Click);
  connect(cmdRegetSelected, &QPushButton::clicked, this, &frmSearchExamAdv::cmdRegetSelected_Click);
  connect(cmdUpdateRequestNum, &QPushButton::clicked, this, &frmSearchExamAdv::cmdUpdateRequestNum_Click);
  connect(cmdCheckRequestNum, &QPushButton::clicked, this, &frmSearchExamAdv::cmdCheckRequestNum_Click);
  // The column is stored before the call because fgridPacs_Click takes no argument and reads
  // mouseCol_.
  connect(fgridPacs->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) {
    mouseCol_ = col;
    fgridPacs_Click();
  });
  connect(fgridPacs, &QTableWidget::cellDoubleClicked, this, &frmSearchExamAdv::fgridPacs_DblClick);
  // Qt counts table rows from 0 without the header, while FlexGrid counts the header as row 0,
  // hence the added 1. When there was no previous row Qt passes -1, which arrives as 0.
  connect(fgridPacs, &QTableWidget::currentCellChanged, this,
          [this](int, int, int previousRow, int) { fgridPacs_RowColChange(previousRow + 1); });
  txtLastname->installEventFilter(this);
  dtPicker->installEventFilter(this);
  // The designed size is taller and wider than a 1024 x 768 screen; the list gives way.
  FitOnScreen();
}

// The position in this list is the link to SearchFilters::modality and to the settings table
// ModalityBoxes(), both read with the same index. Moving an entry here without the other two would
// filter by, or save, the wrong modality. The order differs from that on construction: chkMG is
// seventh here.
QList<QCheckBox*> frmSearchExamAdv::modalityBoxes() const {
  // In the order of the modality list of the query.
  return {chkCR, chkCT, chkMR, chkUS, chkNM, chkXC, chkMG, chkRF, chkEN, chkMOIVUS};
}

QString frmSearchExamAdv::caption() const {
  return QString::fromLatin1(kCaption) + (PastExam ? QStringLiteral(" - Past Exams") : QString());
}

// ---- load and unload ----

void frmSearchExamAdv::Form_Load() {
  // Besides showEvent, LoadData, Search_Exam and SearchByHospNum call this when the window is not
  // loaded yet, so the body must run once only.
  if (loaded_) return;
  // Set before the work starts, because show() further down triggers showEvent, which would
  // otherwise enter this method again.
  loaded_ = true;
  ClientState& s = Client();
  SSTab1->setCurrentIndex(0);
  dtPickerStart->setDate(QDate::currentDate());
  dtPicker->setDate(QDate::currentDate());
  // Assumes the window opens with the pending list; a past exam window, CD burning mode or a user
  // without a DoctorID each turn this off, and the ordinary search runs instead.
  pendingAtStart_ = true;
  if (PastExam) {
    setWindowTitle(caption());
    DontAutoSearch = true;
    pendingAtStart_ = false;
  }
  RestoreFormSize(this);
  // Read before InitGridColumns, because the headers written there come from the same model.
  model.sortKey = setting("TAVRENPACS", "Searching", "OrderByField");
  InitGridColumns();
  if (!mouseWheelDisabled()) HookMouseWheel(this);
  if (BurnCDMode) {
    fraCDMode->show();
    pendingAtStart_ = false;
  }
  for (QAction* item : {mStatRead, mStatP, mStatReported}) item->setVisible(!s.DoctorID.isEmpty());
  // The photo's place is kept only where a photo can show; the criteria need the room.
  picPhoto->setVisible(s.Settings.chkShowPatientPhoto == 1 && s.NoDatabaseMode != 1 && !s.RemoteSiteMode);
  if (s.DoctorID.isEmpty()) pendingAtStart_ = false;
  // Both request number buttons are hidden when built and appear only for CustomDBType 1 with a
  // database in use.
  cmdUpdateRequestNum->setVisible(s.CustomDBType == 1 && s.NoDatabaseMode == 0);
  cmdCheckRequestNum->setVisible(s.CustomDBType == 1 && s.NoDatabaseMode == 0);
  RefreshRadio();
  StatusPanel1->setText(s.EmployeeName);
  // SearchByHospNum sets DontAutoSearch, as it fills in the criteria itself and starts its own
  // search; running one here would list exams nobody asked for.
  if (!DontAutoSearch) {
    fgridPacs->setRows(1);
    const auto& boxes = ModalityBoxes();
    for (int i = 0; i < kModalityBoxes; ++i)
      modalityBoxes()[i]->setChecked(settingNumber("PACS", "Main", boxes[i].readKey) != 0);
    chkAutoRefresh->setChecked(settingNumber("PACS", "Main", "chkAutoRefresh") != 0);
    dtPickerStart->setDate(QDate::currentDate());
    dtPicker->setDate(QDate::currentDate());
    // Shown before the first search, so the user sees the rows arrive and can press Stop. The
    // showEvent this causes finds loaded_ already set.
    show();
    // Without a database the window opens with an empty list and waits for the user to start the
    // query.
    if (s.NoDatabaseMode == 0) {
      if (pendingAtStart_) cmdListPending_Click();
      else btnFilter_Click();
    }
    txtLastname->setFocus();
  }
  // The pending list searches with To ticked, so the box is cleared again here for the next
  // search. The list already found and the From day stay as they are.
  chkRange->setChecked(false);
  chkRange_Click();
  if (!PastExam && vb::Val(GetSetting("TAVRENPACS", "Sync", "AutoOpenSync", "0")) == 1) showWindow("frmSyncImage");
  // EndBusy also starts this timer, but a window that opens without a search does not pass through
  // it.
  Timer1->start();
  tmrSyncToday->start();
}

void frmSearchExamAdv::showEvent(QShowEvent* event) {
  ClientForm::showEvent(event);
  if (!loaded_) Form_Load();
}

// Reached from both closeEvent and the destructor; the flag makes the second call do nothing, so
// the wheel hook is not released twice. Setting StopRequested asks a search still in progress to
// end.
void frmSearchExamAdv::unloading() {
  if (unloaded_) return;
  unloaded_ = true;
  ClientState& s = Client();
  s.StopRequested = true;
  tmrSyncToday->stop();
  if (!mouseWheelDisabled()) UnhookMouseWheel(this);
  s.FocusSearchOnStart = false;
}

// The shared state is released first and UnloadForm comes last, after the base class has handled
// the event, because it gives up the window itself.
void frmSearchExamAdv::closeEvent(QCloseEvent* event) {
  unloading();
  ClientForm::closeEvent(event);
  UnloadForm(this);
}

void frmSearchExamAdv::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) mOptions->popup(event->globalPosition().toPoint());
  ClientForm::mousePressEvent(event);
}

// Handles keys and mouse presses for the controls this window watches. Returning true withholds
// the event from the control; whatever is not consumed goes on to the base class.
bool frmSearchExamAdv::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtLastname) {
    // The last name box gets the search and the cancel action as callbacks, so its key handling
    // needs to know nothing of this window.
    if (LastNameBoxEvent(txtLastname, event, [this] { Search_Exam(); }, [this] { btnCancel_Click(); })) return true;
  } else if (watched == dtPicker && event->type() == QEvent::KeyPress) {
    const int k = static_cast<QKeyEvent*>(event)->key();
    // Enter in the To date moves to the Search button without starting the search, so a second key
    // press confirms it.
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
      btnFilter->setFocus();
      return true;
    }
  } else if (watched == lblClearEntries && event->type() == QEvent::MouseButtonRelease) {
    lblClearEntries_Click();
  } else if (watched == fgridPacs && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    if (event->type() == QEvent::KeyRelease) {
      shiftHeld_ = ctrlHeld_ = false;
    } else {
      auto* key = static_cast<QKeyEvent*>(event);
      const auto mods = key->modifiers();
      // While Shift is held LoadPatientPhoto returns at once, so extending a selection by keyboard
      // does not fetch a photo for each row passed.
      shiftHeld_ = mods & Qt::ShiftModifier;
      ctrlHeld_ = mods & Qt::ControlModifier;
      clickModifiers_ = mods;
      // The key is consumed after opening the exam, which keeps the table from also acting on
      // Enter or Space.
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
        OpenExam(false);
        return true;
      }
      if (key->key() == Qt::Key_Escape) {
        btnCancel_Click();
        return true;
      }
    }
  } else if (watched == fgridPacs->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // A true result keeps the press from the grid; otherwise the table goes on to its normal row
    // selection.
    if (fgridPacs_MouseDown(mouse->button(), mouse->modifiers(), mouse->position().toPoint(),
                            mouse->globalPosition().toPoint()))
      return true;
  }
  return ClientForm::eventFilter(watched, event);
}

// ---- grid columns ----

void frmSearchExamAdv::InitGridColumns() {
  // Columns must exist before widths and captions can be set on them.
  fgridPacs->setCols(kColumns);
  // Row 0 is the header row and must exist to be written to; a grid of one row is therefore an
  // empty list.
  if (fgridPacs->Rows() < 1) fgridPacs->setRows(1);
  LoadColumnWidths();
  WriteGridHeaders();
}

void frmSearchExamAdv::WriteGridHeaders() {
  const Cells headers = model.HeaderCells();
  for (int i = 0; i < kColumns; ++i) fgridPacs->setTextMatrix(0, i, headers[i]);
}

// Uses the stored widths if there are any, otherwise the defaults widened to fit their captions.
// Widths are in twips, while Qt measures in pixels, hence the factor 15.
void frmSearchExamAdv::LoadColumnWidths() {
  try {
    const QString stored = setting("PACS", "WindowSize", "ColWidthSearchExam");
    if (!stored.isEmpty()) {
      const auto widths = ParseColumnWidths(stored);
      for (int col = 0; col < kColumns; ++col) fgridPacs->setColWidth(col, widths[col]);
    } else {
      // The given widths were made for a narrower font: a shown column is at least as wide as
      // its caption, so no header is cut ("ccession Nu").
      const Cells headers = model.HeaderCells();
      const QFontMetrics metrics(fgridPacs->horizontalHeader()->font());
      for (int col = 0; col < kColumns; ++col) {
        // A negative default means the table's own section size: 100 pixels become 1500 twips.
        int width = DefaultColumnWidths()[col] >= 0 ? DefaultColumnWidths()[col]
                                                    : fgridPacs->horizontalHeader()->defaultSectionSize() * 15;
        // The 16 pixels leave room around the caption. A caption 70 pixels wide needs (70 + 16) *
        // 15 = 1290, so a default of 900 grows to 1290 and one of 2000 stays. Width 0 is skipped,
        // because widening it would reveal a hidden column.
        if (width > 0) width = std::max(width, (metrics.horizontalAdvance(headers[col].trimmed()) + 16) * 15);
        fgridPacs->setColWidth(col, width);
      }
    }
  } catch (const std::exception& e) {
    message(ErrorDescription(e), this);
  }
}

void frmSearchExamAdv::SaveColumnWidths() {
  try {
    std::array<int, kColumns> widths{};
    for (int col = 0; col < kColumns; ++col) widths[col] = fgridPacs->ColWidth(col);
    save("PACS", "WindowSize", QStringLiteral("ColWidthSearchExam"), FormatColumnWidths(widths));
  } catch (const std::exception& e) {
    message(ErrorDescription(e), this);
  }
}

void frmSearchExamAdv::mResetColWidth_Click() {
  try {
    // Storing empty text sends LoadColumnWidths down its default branch. The reload below runs
    // even when this write fails.
    save("PACS", "WindowSize", QStringLiteral("ColWidthSearchExam"), QString());
  } catch (const std::exception& e) {
    message(ErrorDescription(e), this);
  }
  LoadColumnWidths();
}

// ---- the load cycle ----

SearchFilters frmSearchExamAdv::Filters() const {
  SearchFilters f;
  const auto boxes = modalityBoxes();
  for (int i = 0; i < kModalityBoxes; ++i) f.modality[i] = boxes[i]->isChecked();
  const ClientState& s = Client();
  const int radiologist = cboRadiologist->currentIndex(), institution = cboInst->currentIndex();
  // Entry 0 of the box is "All Radiologists", so the list is one behind: choice 3 reads
  // RadiologistList[2]. The upper bound guards against a list that is shorter than when
  // RefreshRadio filled the box.
  if (radiologist > 0 && radiologist <= s.RadiologistList.size()) f.radiologistId = s.RadiologistList[radiologist - 1].first;
  // Institutions are passed on by their shown text, unlike radiologists, which go by identifier.
  // Entry 0 means no restriction.
  if (institution > 0) f.institution = cboInst->currentText();
  f.pendingResult = chkPendingResult->isChecked();
  f.hospNum = txtHospNum->text();
  f.lastName = txtLastname->text();
  f.firstName = txtFirstName->text();
  f.middleName = txtMiddleName->text();
  f.accession = txtAccessionNumber->text();
  f.studyNo = txtFileNum->text();
  f.studyDesc = txtStudyDesc->text();
  f.from = chkForm->isChecked();
  f.to = chkRange->isChecked();
  // Both dates are copied even when their boxes are unticked; f.from and f.to say whether they
  // count.
  f.fromDate = dtPickerStart->date();
  f.toDate = dtPicker->date();
  f.sortByDate = chkSortByDate->isChecked();
  return f;
}

// Puts saved criteria back into the controls without starting a search. The radiologist and
// institution boxes are left as they stand.
void frmSearchExamAdv::SetFilters(const SearchFilters& f) {
  const auto boxes = modalityBoxes();
  for (int i = 0; i < kModalityBoxes; ++i) boxes[i]->setChecked(f.modality[i]);
  chkPendingResult->setChecked(f.pendingResult);
  txtHospNum->setText(f.hospNum);
  txtLastname->setText(f.lastName);
  txtFirstName->setText(f.firstName);
  txtMiddleName->setText(f.middleName);
  txtAccessionNumber->setText(f.accession);
  txtFileNum->setText(f.studyNo);
  txtStudyDesc->setText(f.studyDesc);
  chkForm->setChecked(f.from);
  chkRange->setChecked(f.to);
  chkForm_Click();
  chkRange_Click();
  if (f.fromDate.isValid()) dtPickerStart->setDate(f.fromDate);
  // The To date is restored only when it was in use; otherwise the picker keeps its present day.
  if (f.to && f.toDate.isValid()) dtPicker->setDate(f.toDate);
  chkSortByDate->setChecked(f.sortByDate);
}

Cells frmSearchExamAdv::RowCells(int row) const {
  Cells cells;
  for (int col = 0; col < kColumns; ++col) cells[col] = fgridPacs->TextMatrix(row, col);
  return cells;
}

// Opens a busy section and must be matched by exactly one EndBusy on each way out. Qt stacks
// override cursors, so a missing partner would leave the wait cursor on, the buttons disabled and
// the grid undrawn.
void frmSearchExamAdv::BeginBusy() {
  ClientState& s = Client();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  lblCompanyName->setText(s.ActiveCompanyName.isEmpty() ? QStringLiteral("No Insitution Name.") : s.ActiveCompanyName);
  lblCompanyName->setStyleSheet(s.RemoteSiteMode ? QStringLiteral("color: #0000FF") : QStringLiteral("color: #404040"));
  s.SearchBusy = true;
  s.StopRequested = false;
  cmdStop->show();
  // Search and Cancel are disabled, and Timer1 stopped, before the events are processed below;
  // otherwise a waiting click or tick could start a search or close the window inside this one.
  btnFilter->setEnabled(false);
  btnCancel->setEnabled(false);
  Timer1->stop();
  ProgressBar1->show();
  // Row changes made while the list fills must not fetch photos; LoadPatientPhoto checks this
  // flag.
  gridBusy_ = true;
  fgridPacs->setRedraw(false);
  QCoreApplication::processEvents();
}

void frmSearchExamAdv::EndBusy() {
  ClientState& s = Client();
  cmdStop->hide();
  btnFilter->setEnabled(true);
  btnCancel->setEnabled(true);
  // An empty list, with only the header row left, disables the grid.
  fgridPacs->setEnabled(fgridPacs->Rows() > 1);
  // Starting again here makes the next automatic refresh wait a full minute from the end of this
  // search, however long it took.
  Timer1->start();
  ProgressBar1->hide();
  s.SearchBusy = false;
  // The flag is true while nothing runs. LoadData therefore has to read it before calling this
  // method, or each empty result would look like a stopped search.
  s.StopRequested = true;
  gridBusy_ = false;
  fgridPacs->setRedraw(true);
  QApplication::restoreOverrideCursor();
  QCoreApplication::processEvents();
}

// Runs one complete search: clears the list, fills it from the archive or the database, then
// reports the count and a status text. Database failures appear in the status panel; exceptions
// are shown in a prompt.
void frmSearchExamAdv::LoadData() {
  if (!loaded_) Form_Load();
  ClientState& s = Client();
  // Returns before anything is touched, so the present list stays on screen.
  if (s.SearchMustWait()) return;
  // Records whether EndBusy is still owed, for the exception handler below.
  bool busy = false;
  searchFailed_ = false;
  QString failed;
  try {
    BeginBusy();
    busy = true;
    emit LoadStarted();
    // Keeps the header row and drops the data rows.
    fgridPacs->setRows(1);
    marks.Clear();
    WriteGridHeaders();
    QCoreApplication::processEvents();
    SetupDICOMRetrieve();
    // Without a database the DICOM query is the only source; with one, ActiveDicomStudyList still
    // selects the archive's list.
    if (s.ActiveDicomStudyList == 1 || s.NoDatabaseMode == 1) {
      if (!DicomRetrieve(txtHospNum->text(), txtLastname->text(), QString(), QString(),
                         dtPickerStart->date().toString(Qt::ISODate), QString(), txtAccessionNumber->text(), QString())) {
        // A query that returns false ends the busy state here, leaving the count and status text
        // unset by this method.
        EndBusy();
        return;
      }
    } else if (QString why; !SearchDatabase(&why)) {
      // Only the first line of the error fits the panel: "timeout", a line break and details
      // become "Cannot search timeout".
      failed = QStringLiteral("Cannot search ") + why.section(QLatin1Char('\n'), 0, 0).trimmed();
    }
    // The header is not a result: a grid of 5 rows holds 4 studies.
    const int found = fgridPacs->Rows() - 1;
    lblCount->setText(QString::number(found));
    SearchFilters searched = Filters();
    // The study list of the archive asks for the From day alone, whatever To says.
    if (s.ActiveDicomStudyList == 1 || s.NoDatabaseMode == 1) searched.to = false;
    // A list that could not be read says so, never that there is nothing; the user's name stays.
    StatusPanel2->setText(!failed.isEmpty()                   ? failed
                          : found > 0 || s.StopRequested ? QString()
                                                         : NoStudiesText(searched));
    searchFailed_ = !failed.isEmpty();
    // Cleared first, so that an exception out of EndBusy does not make the handler run it again
    // and restore the cursor twice.
    busy = false;
    EndBusy();
  } catch (const std::exception& e) {
    if (busy) EndBusy();
    message(ErrorDescription(e), this);
  }
}

// The model calls the lambda for each result, and the row is shown at once instead of after the
// whole query. False means failure, with the reason in error.
bool frmSearchExamAdv::SearchDatabase(QString* error) {
  model.filters = Filters();
  return model.SearchDatabase([this](const Cells& cells, const QVariant& code) {
    QStringList row;
    for (const QString& c : cells) row << c;
    // The cells are joined by tabs in column order, the form in which the grid takes a new row.
    fgridPacs->AddItem(row.join(QLatin1Char('\t')));
    const int r = fgridPacs->Rows() - 1;
    if (!cells[colStatus].isEmpty()) ShowRowStatus(r, code);
    emit RowAdded(r);
    // Lets a press on Stop be handled between two rows and redraws the window; without it the flag
    // could not change until the query ended.
    QCoreApplication::processEvents();
  }, error);
}

// Replaces the cell text by the wording for the raw status code, then colours the cell. A status
// without a colour passes 0, the value PaintRowStatus also uses for an uncoloured cell.
void frmSearchExamAdv::ShowRowStatus(int row, const QVariant& code) {
  const StatusCell cell = StatusCellOf(code);
  fgridPacs->setTextMatrix(row, colStatus, cell.text);
  PaintRowStatus(row, cell.painted ? bgr(cell.colour) : 0, false);
}

// The grid colours its current cell, so this method moves the current row and column and then puts
// them back. While it does so rowPainting_ stops the row changes from loading photos.
void frmSearchExamAdv::PaintRowStatus(int row, long colour, bool nameCells) {
  rowPainting_ = true;
  const int keepRow = fgridPacs->Row(), keepCol = fgridPacs->Col();
  try {
    fgridPacs->setRow(row);
    if (!nameCells) {
      fgridPacs->setCol(colStatus);
      fgridPacs->setCellBackColor(colour);
    } else {
      fgridPacs->setCol(colLastName);
      // Colouring the names works as a switch: if the last name already has a colour, 0 replaces
      // the requested one and all three cells are cleared.
      if (fgridPacs->CellBackColor() != 0) colour = 0;
      for (int col : {colLastName, colFirstName, colMiddleName}) {
        fgridPacs->setCol(col);
        fgridPacs->setCellBackColor(colour);
      }
    }
  } catch (const std::exception&) {
  }
  // Reached after an exception too, so position and flag are restored either way. The limit covers
  // a remembered row that no longer exists: row 5 in a grid of 4 rows becomes row 3.
  fgridPacs->setRow(std::min(keepRow, fgridPacs->Rows() - 1));
  fgridPacs->setCol(keepCol);
  rowPainting_ = false;
}

void frmSearchExamAdv::Search_Exam() {
  if (!loaded_) Form_Load();
  LoadData();
  // SearchByHospNum searches before it shows the window, so the focus moves only when the grid can
  // be seen.
  if (isVisible() && SSTab1->isVisible()) fgridPacs->setFocus();
}

// Keeps the selection by row number, not by study: after new results arrive, row 4 may hold
// another exam. If the list has become too short, no row is selected again.
void frmSearchExamAdv::RefreshData() {
  const int row = fgridPacs->Row();
  LoadData();
  if (row > 0 && row < fgridPacs->Rows()) SelectGridRow(row);
}

// Takes a grid row counted from 1, while setCurrentCell counts from 0, so row 1 becomes 0. Setting
// RowSel to the same row reduces a selected range to that one row.
void frmSearchExamAdv::SelectGridRow(int row) {
  fgridPacs->setCurrentCell(row - 1, 0);
  fgridPacs->setRow(row);
  fgridPacs->setRowSel(row);
}

// ---- buttons ----

void frmSearchExamAdv::btnFilter_Click() {
  // Nests with the cursor set in BeginBusy; each level restores its own, so the wait cursor stays
  // until the last line here.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  SSTab1->setCurrentIndex(0);
  Client().StopRequested = false;
  Search_Exam();
  QApplication::restoreOverrideCursor();
}

void frmSearchExamAdv::btnCancel_Click() {
  valOk_ = false;
  Client().StopRequested = true;
  close();
}

// Only raises the flag. The search notices it when it next checks, so the rows already listed
// remain.
void frmSearchExamAdv::cmdStop_Click() { Client().StopRequested = true; }

void frmSearchExamAdv::chkForm_Click() { dtPickerStart->setEnabled(chkForm->isChecked()); }
void frmSearchExamAdv::chkRange_Click() { dtPicker->setEnabled(chkRange->isChecked()); }

// Sorting by date and sorting by a clicked column exclude each other, so ticking the box drops the
// column's sort key. Unticking does not bring it back.
void frmSearchExamAdv::chkSortByDate_Click() {
  if (chkSortByDate->isChecked()) model.sortKey.clear();
}

void frmSearchExamAdv::chkOtherSearch_Click() { fraOther->setVisible(chkOtherSearch->isChecked()); }
void frmSearchExamAdv::chkTools_Click() { fraTools->setVisible(chkTools->isChecked()); }

void frmSearchExamAdv::chkAutoRefresh_Click() {
  try {
    save("PACS", "Main", QStringLiteral("chkAutoRefresh"), chkAutoRefresh->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
  } catch (const std::exception& e) {
    LogMessage(ErrorDescription(e));
  }
}

// RefreshData is used instead of a plain search, so the user's row stays selected across the
// refresh.
void frmSearchExamAdv::Timer1_Timer() {
  if (!chkAutoRefresh->isChecked()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  RefreshData();
  QApplication::restoreOverrideCursor();
}

void frmSearchExamAdv::cmdToday_Click() {
  chkForm->setChecked(true);
  chkRange->setChecked(false);
  chkForm_Click();
  chkRange_Click();
  dtPickerStart->setDate(QDate::currentDate());
  btnFilter_Click();
}

// Searches from yesterday to today: on 10 March the dates are 9 March and 10 March.
void frmSearchExamAdv::cmdYesterDay_Click() {
  chkForm->setChecked(true);
  chkRange->setChecked(true);
  chkForm_Click();
  chkRange_Click();
  dtPickerStart->setDate(QDate::currentDate().addDays(-1));
  dtPicker->setDate(QDate::currentDate());
  btnFilter_Click();
}

// Lists the last week's studies with pending results for every radiologist and institution,
// clearing the name, number and modality criteria first. The study description is left alone.
void frmSearchExamAdv::cmdListPending_Click() {
  const bool pending = chkPendingResult->isChecked(), byDate = chkSortByDate->isChecked();
  for (QCheckBox* b : modalityBoxes()) b->setChecked(false);
  for (QLineEdit* t : {txtLastname, txtAccessionNumber, txtFileNum, txtHospNum, txtFirstName, txtMiddleName}) t->clear();
  chkPendingResult->setChecked(true);
  // The handler is called by hand because setChecked does not trigger it; it clears the column
  // sort key, which would otherwise compete with the date order.
  if (!chkSortByDate->isChecked()) {
    chkSortByDate->setChecked(true);
    chkSortByDate_Click();
  }
  chkForm->setChecked(true);
  chkRange->setChecked(true);
  chkForm_Click();
  chkRange_Click();
  // On 15 March this searches from 8 March to 15 March.
  dtPickerStart->setDate(QDate::currentDate().addDays(-7));
  dtPicker->setDate(QDate::currentDate());
  // RefreshRadio leaves the boxes empty without a database, and then -1, no choice, is the only
  // valid index.
  cboRadiologist->setCurrentIndex(cboRadiologist->count() > 0 ? 0 : -1);
  cboInst->setCurrentIndex(cboInst->count() > 0 ? 0 : -1);
  btnFilter_Click();
  // The search has finished by now, so the user's own settings for these two boxes return without
  // changing the list.
  chkPendingResult->setChecked(pending);
  chkSortByDate->setChecked(byDate);
}

// Clears the texts, the pending filter and the sort key, then searches today's studies at once
// through cmdToday_Click. Modality, radiologist and institution choices are kept.
void frmSearchExamAdv::lblClearEntries_Click() {
  for (QLineEdit* t : {txtLastname, txtAccessionNumber, txtFileNum, txtHospNum, txtFirstName, txtMiddleName}) t->clear();
  chkPendingResult->setChecked(false);
  model.sortKey.clear();
  cmdToday_Click();
}

// Appends without clearing, so it may run only once for a window; the guard in Form_Load sees to
// that. Filters relies on the "All" entry being at index 0.
void frmSearchExamAdv::RefreshRadio() {
  const ClientState& s = Client();
  if (s.NoDatabaseMode == 1) return;
  cboRadiologist->addItem(QStringLiteral("All Radiologists"));
  for (const auto& r : s.RadiologistList) cboRadiologist->addItem(r.second);
  cboInst->addItem(QStringLiteral("All Institutions"));
  for (const auto& i : s.InstitutionList) cboInst->addItem(i.second);
}

// Lists one patient's exams over all dates and modalities, with the number and last name locked
// against editing.
void frmSearchExamAdv::SearchByHospNum(const QString& HospNum, bool IsPastExam) {
  // Both flags are set before Form_Load, which reads them to skip its own search and choose the
  // caption. On a window that is already loaded they no longer affect loading.
  DontAutoSearch = true;
  PastExam = IsPastExam;
  if (!loaded_) Form_Load();
  txtHospNum->setText(HospNum);
  txtHospNum->setReadOnly(true);
  txtLastname->setReadOnly(true);
  for (QLineEdit* t : {txtLastname, txtFirstName, txtHospNum}) t->setStyleSheet(QStringLiteral("background: #E0E0E0"));
  for (QCheckBox* b : modalityBoxes()) b->setChecked(true);
  chkForm->setChecked(false);
  chkRange->setChecked(false);
  chkForm_Click();
  chkRange_Click();
  Search_Exam();
  show();
}

// Moves down from the current row to the next one with an empty colAllStatus and opens it. With 6
// grid rows and row 3 current it tries rows 4 and 5; if neither qualifies, the last row stays
// selected and a message appears.
void frmSearchExamAdv::cmdOpenNextPatient_Click() {
  while (fgridPacs->Row() < fgridPacs->Rows() - 1) {
    SelectGridRow(fgridPacs->Row() + 1);
    if (fgridPacs->TextMatrix(fgridPacs->Row(), colAllStatus).isEmpty()) {
      fgridPacs_DblClick();
      return;
    }
  }
  message(QStringLiteral("End of patient list reached."), this);
}

void frmSearchExamAdv::cmdRegetSelected_Click() {
  const int current = fgridPacs->Row();
  if (current < 1) return;
  // The other end of the selected range, which may lie above or below the current row. With Row 7
  // and RowSel 4 the loop covers rows 4 to 7.
  const int other = fgridPacs->RowSel();
  BeginBusy();
  clsExam exam;
  for (int row = std::min(current, other); row <= std::max(current, other); ++row) {
    // Each row has its own handler, so a study that cannot be fetched is logged and the rest still
    // follow.
    try {
      FillExamFromRow(exam, row);
      Fetcher().GetStudy(exam, true);
    } catch (const std::exception& e) {
      LogMessage(ErrorDescription(e));
    }
  }
  EndBusy();
}

void frmSearchExamAdv::cmdUpdateRequestNum_Click() {
  QWidget* w = NewForm(QStringLiteral("frmHISLink"));
  // The cast also gives null when NewForm returned null, so one test covers both a missing window
  // and one of another type.
  auto* link = dynamic_cast<HisLinkWindow*>(w);
  if (!link) {
    LogMessage(QStringLiteral("Window not available: frmHISLink"));
    return;
  }
  // Shared ownership lets the link window keep the exam after this method has returned.
  auto exam = std::make_shared<clsExam>();
  FillExamFromRow(*exam, fgridPacs->Row());
  link->SetMyobjExam(std::move(exam));
  w->show();
}

void frmSearchExamAdv::cmdSaveWinSettings_Click() {
  try {
    setWindowTitle(caption());
    SaveModalityBoxes();
    SaveFormSize(this);
    SaveSortOrder();
  } catch (const std::exception& e) {
    message(ErrorDescription(e), this);
  }
  // Outside the try block, with its own error handling, so the widths are saved even when one of
  // the steps above fails.
  SaveColumnWidths();
}

void frmSearchExamAdv::SaveModalityBoxes() {
  // A past exam search ticks every modality box by itself; saving that state would overwrite the
  // user's usual choice.
  if (PastExam) return;
  const auto boxes = modalityBoxes();
  for (int i = 0; i < kModalityBoxes; ++i)
    save("PACS", "Main", QString::fromLatin1(ModalityBoxes()[i].writeKey), boxes[i]->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmSearchExamAdv::SaveSortOrder() { save("TAVRENPACS", "Searching", QStringLiteral("OrderByField"), model.sortKey); }

void frmSearchExamAdv::showWindow(const char* name) {
  // The Export Studio and the settings window are one shared window each: a second press brings
  // it to the front.
  const bool shared = qstrcmp(name, "frmExportStudio") == 0 || qstrcmp(name, "OptionsBox") == 0;
  QWidget* w = shared ? DefaultForm(QString::fromLatin1(name)) : NewForm(QString::fromLatin1(name));
  if (!w) {
    LogMessage(QStringLiteral("Window not available: ") + QString::fromLatin1(name));
    return;
  }
  w->show();
  if (shared) {
    w->raise();
    w->activateWindow();
  }
}

// ---- the grid ----

void frmSearchExamAdv::fgridPacs_Click() {
  // Only a column within the grid can be sorted; any other value would index past the header
  // texts.
  if (mouseCol_ >= 0 && mouseCol_ < kColumns) ChangeSortOrder();
}

// Moves the sort marker to the clicked column and orders the list again, by sorting the grid in
// place without a database or by repeating the search with one.
void frmSearchExamAdv::ChangeSortOrder() {
  const int col = mouseCol_;
  const QString clicked = fgridPacs->TextMatrix(0, col);
  // The first character of a caption is its sort marker, a blank when the column is not sorted. It
  // is read here because the captions are rewritten below.
  const QChar oldMarker = clicked.isEmpty() ? QChar() : clicked.at(0);
  const QString shown = model.ClickHeader(clicked);
  // Every caption returns to a leading blank before the clicked one is written, so at most one
  // column shows a marker.
  for (int i = 0; i < kColumns; ++i) fgridPacs->setTextMatrix(0, i, QLatin1Char(' ') + ColumnHeaders()[i]);
  if (fgridPacs->Rows() > 1) fgridPacs->setCol(col);
  fgridPacs->setTextMatrix(0, col, shown);
  const ClientState& s = Client();
  if (s.NoDatabaseMode == 1) {
    // The list sorts itself by the grid's sort codes: the new "<" is the generic descending sort,
    // ">" and the blank of the third click the generic ascending one. A marker outside the three
    // is left alone, and so is the order.
    const bool known = oldMarker == QLatin1Char(' ') || oldMarker == QLatin1Char('<') || oldMarker == QLatin1Char('>');
    // More than 2 grid rows means at least two results, the fewest that can be put in order.
    if (known && fgridPacs->Rows() > 2) fgridPacs->SortGeneric(col, !shown.startsWith(QLatin1Char('<')));
  } else if (s.ActiveDicomStudyList != 1) {
    // ClickHeader has already run on the model, so the repeated search can use the new order; the
    // rows in the grid are not rearranged here.
    Search_Exam();
  }
}

void frmSearchExamAdv::fgridPacs_DblClick() { OpenExam(false); }

void frmSearchExamAdv::FillExamFromRow(clsExam& exam, int row) const {
  // The header or no selection leaves the exam as the caller passed it.
  if (row < 1) return;
  FillExamFromCells(exam, RowCells(row));
}

// Shows the selected patient's photo if the option is on and the client works with its own
// database. It also stays idle while rows are painted or loaded, when the current row moves
// without the user.
void frmSearchExamAdv::LoadPatientPhoto() {
  ClientState& s = Client();
  if (rowPainting_ || gridBusy_ || shiftHeld_ || s.Settings.chkShowPatientPhoto != 1 || s.NoDatabaseMode == 1 ||
      s.RemoteSiteMode)
    return;
  // Cleared before the lookup, so a patient without a photo is not shown beside the previous
  // patient's picture.
  picPhoto->clear();
  const int row = fgridPacs->Row();
  if (row < 1) return;
  try {
    InitWebCam();
    // The cast gives null when no webcam object of this type exists, and the photo is then left
    // out without a message.
    auto* cam = qobject_cast<webcam::_clsTavRenWebCam*>(s.WebCam.get());
    if (!cam) return;
    cam->setIDNumber(fgridPacs->TextMatrix(row, colPatientID));
    QImage photo;
    QString why;
    if (cam->GetPhoto(&photo, &why) && !photo.isNull()) picPhoto->setPixmap(QPixmap::fromImage(photo));
  } catch (const std::exception&) {
    // No webcam library, no photo: the row change goes on.
  }
  QCoreApplication::processEvents();
}

bool frmSearchExamAdv::MouseWheel(int MouseKeys, int Rotation, int Xpos, int Ypos) {
  return FormMouseWheel(this, MouseKeys, Rotation, Xpos, Ypos);
}

// Describes the list as JSON for scripts. The count is the label's text, so 12 results read "12";
// LoadData writes it after the rows are in, so during a search the rows array can run ahead of it.
QJsonObject frmSearchExamAdv::scriptState() const {
  QJsonArray rows;
  for (int r = 1; r < fgridPacs->Rows(); ++r)
    rows.append(QJsonObject{{QStringLiteral("PatientID"), fgridPacs->TextMatrix(r, colPatientID)},
                            {QStringLiteral("StudyUID"), fgridPacs->TextMatrix(r, colStudyUID)},
                            {QStringLiteral("Accession"), fgridPacs->TextMatrix(r, colAccession)},
                            {QStringLiteral("Status"), fgridPacs->TextMatrix(r, colStatus)}});
  return {{QStringLiteral("rows"), rows}, {QStringLiteral("sortKey"), model.sortKey}, {QStringLiteral("count"), lblCount->text()}};
}

// Has to run before a search window is built, because buildControls asks only once which forms
// exist when it enables the buttons that open them.
void RegisterSearchForms() {
  RegisterFormType(QStringLiteral("frmSearchExamAdv"), [] { return new frmSearchExamAdv; });
  RegisterRemoteConnectionForms();
  RegisterSyncForms();
  RegisterHisSearchForm();
}

}  // namespace tavren::client
