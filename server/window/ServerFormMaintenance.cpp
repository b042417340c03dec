// The maintenance screen of the service window: the nine tabs of SSTab1, the study browser
// ("Browse &Data"), "Study Info" and the delete commands. The logic lives in admin::Maintenance;
// this file lays out its controls and copies values between them and the model.
#include "FormHelpers.h"
#include "ServerForm.h"
#include "platform/settings/Settings.h"
#include "server/core/ServerCore.h"
#include "server/service/ServerRelease.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::server {

namespace {

using forms::named;
using forms::sideBySide;

// Gives lineBox a default of editable, so read-only boxes stand out where they are made.
QLineEdit* box(const char* name, bool readOnly = false) { return forms::lineBox(name, readOnly); }

// Makes an empty table with the settings shared by the study, series and image lists. The five
// columns are a start only; showGrid sets the count from the model's captions. A null tip leaves
// the tooltip empty.
QTableWidget* grid(const char* name, const char* tip) {
  auto* g = named(new QTableWidget(0, 5), name);
  if (tip) g->setToolTip(QString::fromLatin1(tip));
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  // Cells cannot be edited in place: changes go through the boxes and their commands, and a double
  // click stays free to open a study.
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->verticalHeader()->hide();
  g->setWordWrap(false);
  return g;
}

// Rows 1.. of the model are the table's rows 0..; the header row is the table's header.
void showGrid(QTableWidget* table, const admin::Grid& g) {
  // Filling the table and moving its current cell would otherwise emit the table's own signals.
  // The internal model's signals are not blocked, so the view still repaints.
  const QSignalBlocker block(table);
  // Records whether anything visible differs, starting with the shape. It decides at the end
  // whether the columns are measured again.
  bool changed = table->columnCount() != g.captions.size() || table->rowCount() != static_cast<int>(g.rows.size());
  table->setColumnCount(static_cast<int>(g.captions.size()));
  for (int c = 0; c < table->columnCount(); ++c) {
    // Compared before setHorizontalHeaderLabels overwrites the old captions.
    if (table->model()->headerData(c, Qt::Horizontal).toString() != g.captions.at(c)) changed = true;
    // A width of 0 hides a column, and a column without a width stays visible. With three captions
    // and widths 0 and 120, column 0 is hidden while columns 1 and 2 show. Hidden columns still
    // carry values, such as keys, for the code.
    table->setColumnHidden(c, c < static_cast<int>(g.widths.size()) && g.widths[static_cast<std::size_t>(c)] == 0);
  }
  table->setHorizontalHeaderLabels(g.captions);
  // Shrinking deletes the surplus items. Added rows start without items, hence the null test in
  // the loop.
  table->setRowCount(static_cast<int>(g.rows.size()));
  for (int r = 0; r < static_cast<int>(g.rows.size()); ++r) {
    const QStringList& row = g.rows[static_cast<std::size_t>(r)];
    for (int c = 0; c < table->columnCount(); ++c) {
      auto* item = table->item(r, c);
      if (!item) table->setItem(r, c, item = new QTableWidgetItem);
      // Existing items are reused and left alone when the text is the same. value(c) gives an
      // empty string when a row is shorter than the captions, so short rows show blank cells.
      if (item->text() == row.value(c)) continue;
      item->setText(row.value(c));
      changed = true;
    }
  }
  // Measuring a full list's cells is slow: the columns are fitted again only when a text changed.
  if (changed) forms::fitColumns(table, g.widths);
  // The model counts from 1, so Row 3 selects table row 2. Row 0, or one past the end, leaves the
  // table's current cell as it is. The current column is kept to avoid a sideways jump; column 0
  // is used when there is none.
  if (g.Row >= 1 && g.Row <= static_cast<int>(g.rows.size())) table->setCurrentCell(g.Row - 1, table->currentColumn() < 0 ? 0 : table->currentColumn());
}

// The reverse of the mapping in showGrid: table row 0 becomes 1, and no current row (-1) becomes
// 0, the model's header row.
int currentRow(QTableWidget* table) { return table->currentRow() < 0 ? 0 : table->currentRow() + 1; }

// QLineEdit::setText moves the cursor to the end and clears the selection and the undo history.
// Skipping equal text spares the boxes a command did not change, since showMaintenance writes all
// of them.
void setText(QLineEdit* b, const QString& t) {
  if (b->text() != t) b->setText(t);
}

QWidget* labelledBox(const QString& caption, QWidget* w) {
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  // Without its own margins the row lines up with plain widgets in the same layout.
  l->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(caption);
  label->setBuddy(w);  // the "&" of the caption gives the box its access key
  l->addWidget(label);
  l->addWidget(w, 1);
  return row;
}

}  // namespace

// Builds the filter boxes, the date row and the study list. It reads maintenance_ for the list's
// captions and places some buttons made elsewhere, so both must exist by now. Nothing typed here
// takes effect until readMaintenance copies it into the model's filter.
QWidget* ServerForm::browseTab() {
  auto* tab = new QWidget;
  auto* layout = new QVBoxLayout(tab);

  // Each entry holds the address of a member pointer, so one loop can create the check box and
  // store it in the form.
  struct Box {
    QCheckBox** box;
    const char* name;
    const char* caption;
    const char* tip;
  } boxes[] = {{&chkCR, "chkCR", "&CR", "Radiology/X-Ray"}, {&chkDX, "chkDX", "&DX", "Mammogram"},
               {&chkCT, "chkCT", "C&T", "Cat-Scan"},        {&chkMR, "chkMR", "&MR", "MRI"},
               {&chkUS, "chkUS", "&US", "UltraSound"},      {&chkNM, "chkNM", "&NM", "Nuclear Medicine"},
               {&chkMG, "chkMG", "M&G", "Mammogram"}};
  auto* modalities = new QHBoxLayout;
  for (const Box& b : boxes) {
    *b.box = named(new QCheckBox(QString::fromLatin1(b.caption)), b.name);
    (*b.box)->setToolTip(QString::fromLatin1(b.tip));
    modalities->addWidget(*b.box);
  }
  txtOtherModality = box("txtOtherModality");
  txtOtherModality->setMaximumWidth(60);
  txtOtherModality->setMinimumWidth(40);
  modalities->addWidget(new QLabel(QStringLiteral("Other")));
  modalities->addWidget(txtOtherModality);
  chkNoResult = named(new QCheckBox(QStringLiteral("Pending Interpretation")), "chkNoResult");
  modalities->addWidget(chkNoResult);
  modalities->addStretch();
  // The legend only explains the letters and colours; no code reads it.
  auto* legend = named(new QGroupBox(QStringLiteral("Status Legend")), "fraLegend");
  auto* legendLayout = new QHBoxLayout(legend);
  for (const auto& [text, colour] : {std::pair{"R=Read", "#1a5fb4"}, std::pair{"O=Reported", "#26a269"},
                                     std::pair{"P=Printed", "#c01c28"}}) {
    auto* l = new QLabel(QString::fromLatin1(text));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(colour)));
    legendLayout->addWidget(l);
  }
  modalities->addWidget(legend);
  layout->addLayout(modalities);

  txtHospNum = box("txtHospNum");
  txtHospNum->setToolTip(QStringLiteral("or Request Num"));
  txtLastname = box("txtLastname");
  txtLastname->setToolTip(QStringLiteral("use * for wildcard"));
  txtFirstName = box("txtFirstName");
  txtAccessionNumber = box("txtAccessionNumber");
  txtAccessionNumber->setToolTip(QStringLiteral("or Request Num"));
  txtFileNum = box("txtFileNum");
  txtFileNum->setToolTip(QStringLiteral("or Request Num"));
  auto* names = new QHBoxLayout;
  names->addWidget(labelledBox(QStringLiteral("&Patient ID"), txtHospNum));
  names->addWidget(labelledBox(QStringLiteral("&Last Name"), txtLastname));
  names->addWidget(labelledBox(QStringLiteral("&First Name"), txtFirstName));
  names->addWidget(labelledBox(QStringLiteral("Accession / &Req #"), txtAccessionNumber));
  names->addWidget(labelledBox(QStringLiteral("&File / Study Num"), txtFileNum));
  layout->addLayout(names);

  // The two radio buttons share a parent and so exclude each other. readMaintenance reads optAll
  // alone, and "Specified Date" is simply its opposite.
  optSpecified = named(new QRadioButton(QStringLiteral("Sp&ecified Date")), "optSpecified");
  optSpecified->setChecked(true);
  optAll = named(new QRadioButton(QStringLiteral("&All Dates")), "optAll");
  dtPickerStart = named(new QDateEdit, "dtPickerStart");
  dtPicker = named(new QDateEdit, "dtPicker");
  for (QDateEdit* d : {dtPickerStart, dtPicker}) {
    d->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    d->setCalendarPopup(true);
  }
  chkRange = named(new QCheckBox(QStringLiteral("Range to:")), "chkRange");
  cmdToday = named(new QPushButton(QStringLiteral("Today")), "cmdToday");
  cmdLastDate = named(new QPushButton(QStringLiteral("LastDate")), "cmdLastDate");
  cmdLastDate->setToolTip(QStringLiteral("select last entered Date"));
  btnFilter = named(new QPushButton(QStringLiteral("&Search")), "btnFilter");
  cmdStop = named(new QPushButton(QStringLiteral("&Stop")), "cmdStop");
  // Stop and the progress bar are hidden until Search_Exam shows them for the length of a search.
  cmdStop->hide();
  lblCount = named(new QLabel(QStringLiteral("0")), "lblCount");
  lblCount->setToolTip(QStringLiteral("list count"));
  ProgressBar1 = named(new QProgressBar, "ProgressBar1");
  ProgressBar1->hide();
  cmdSyncStatusReport = named(new QPushButton(QStringLiteral("Sync Status")), "cmdSyncStatusReport");
  connect(cmdSyncStatusReport, &QPushButton::clicked, this, &ServerForm::cmdSyncStatusReport_Click);
  cmdTransmit = named(new QPushButton(QStringLiteral("Send &Highlighted")), "cmdTransmit");
  cmdMarkListtedAsSent = named(new QPushButton(QStringLiteral("Mark Listed:Sent")), "cmdMarkListtedAsSent");
  connect(cmdTransmit, &QPushButton::clicked, this, &ServerForm::cmdTransmit_Click);
  connect(cmdMarkListtedAsSent, &QPushButton::clicked, this, &ServerForm::cmdMarkListtedAsSent_Click);
  auto* dates = new QHBoxLayout;
  // cmdEcho and cmdOutBox are not created in this method and must exist before the row is put
  // together. The braces fix the order from left to right.
  for (QWidget* w : std::initializer_list<QWidget*>{optSpecified, optAll, dtPickerStart, chkRange, dtPicker, cmdToday,
                                                    cmdLastDate, btnFilter, cmdStop, ProgressBar1, cmdEcho,
                                                    cmdOutBox, cmdTransmit, cmdMarkListtedAsSent, cmdSyncStatusReport})
    dates->addWidget(w);
  dates->addStretch();
  dates->addWidget(lblCount);
  layout->addLayout(dates);

  fgridPacs = grid("fgridPacs", nullptr);
  // "Send &Highlighted" sends a highlighted range of studies.
  fgridPacs->setSelectionMode(QAbstractItemView::ContiguousSelection);
  // Puts the model's captions and column widths into the list before the first search.
  showGrid(fgridPacs, maintenance_->fgridPacs);
  // Disabled while empty; showMaintenance enables it once the model has a data row.
  fgridPacs->setEnabled(false);
  // Brings the Delete key to eventFilter before the table handles it.
  fgridPacs->installEventFilter(this);
  layout->addWidget(fgridPacs, 1);

  connect(btnFilter, &QPushButton::clicked, this, &ServerForm::btnFilter_Click);
  connect(cmdStop, &QPushButton::clicked, this, &ServerForm::cmdStop_Click);
  connect(cmdToday, &QPushButton::clicked, this, &ServerForm::cmdToday_Click);
  connect(cmdLastDate, &QPushButton::clicked, this, &ServerForm::cmdLastDate_Click);
  // editingFinished comes on Enter or when the focus leaves, not when code calls setDate. "Today"
  // and "LastDate" therefore do not save a date by themselves.
  connect(dtPickerStart, &QDateEdit::editingFinished, this, &ServerForm::dtPickerStart_LostFocus);
  // Clicks on a caption sort; the signal passes the column index to the slot. Double clicks on a
  // cell open the study.
  connect(fgridPacs->horizontalHeader(), &QHeaderView::sectionClicked, this, &ServerForm::fgridPacs_Click);
  connect(fgridPacs, &QTableWidget::cellDoubleClicked, this, &ServerForm::fgridPacs_DblClick);
  return tab;
}

// Lays out the path from study to picture: a study UID loads the series list, a series loads the
// image list, and an image fills the picture and the attribute text. The right-hand panel holds
// the keys of the selection and the commands that change or delete them. Like browseTab it needs
// the model and the service buttons to exist.
QWidget* ServerForm::studyInfoTab() {
  auto* tab = new QWidget;
  auto* layout = new QGridLayout(tab);

  txtStudyUID = box("txtStudyUID");
  cmdSearchSeries = named(new QPushButton(QStringLiteral("Load Seires")), "cmdSearchSeries");
  GridSeries = grid("GridSeries", "Series Table");
  showGrid(GridSeries, maintenance_->GridSeries);
  txtSeriesUID = box("txtSeriesUID");
  cmdLoadImages = named(new QPushButton(QStringLiteral("Load Images")), "cmdLoadImages");
  GridImages = grid("GridImages", "ImageTable");
  showGrid(GridImages, maintenance_->GridImages);
  AttributeList = named(new QPlainTextEdit, "AttributeList");
  AttributeList->setReadOnly(true);
  // Each attribute stays on one line and long ones scroll sideways.
  AttributeList->setLineWrapMode(QPlainTextEdit::NoWrap);
  AttributeList->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  DicomViewer1 = named(new QLabel, "DicomViewer1");
  DicomViewer1->setAlignment(Qt::AlignCenter);
  // showMaintenance scales the picture to the label's current size, so the minimum also keeps
  // small windows from shrinking the image below 256 pixels a side.
  DicomViewer1->setMinimumSize(256, 256);
  DicomViewer1->setStyleSheet(QStringLiteral("background: black;"));

  auto* left = new QVBoxLayout;
  auto* studyRow = new QHBoxLayout;
  studyRow->addWidget(labelledBox(QStringLiteral("StudyUID"), txtStudyUID), 1);
  studyRow->addWidget(cmdSearchSeries);
  left->addLayout(studyRow);
  left->addWidget(GridSeries, 1);
  auto* seriesRow = new QHBoxLayout;
  seriesRow->addWidget(labelledBox(QStringLiteral("SeriesUID"), txtSeriesUID), 1);
  seriesRow->addWidget(cmdLoadImages);
  left->addLayout(seriesRow);
  left->addWidget(GridImages, 1);
  auto* pictureRow = new QHBoxLayout;
  pictureRow->addWidget(DicomViewer1, 1);
  // This call creates boxes that mirroredBoxes lists, so it is needed even though the frame starts
  // hidden.
  pictureRow->addWidget(imageDetailsFrame());
  pictureRow->addWidget(AttributeList, 2);
  left->addLayout(pictureRow, 2);
  layout->addLayout(left, 0, 0);

  // The selection boxes and their commands.
  txtNewPATIDforSTUDY = box("txtNewPATIDforSTUDY");
  // Read-only because it holds the key of the chosen series, and cmdDeleteSeries2_Click deletes by
  // it. A new UID is typed into txtUpdatesSeriesUID instead.
  txtSeriesUIDtoUpdate = box("txtSeriesUIDtoUpdate", true);
  txtSeriesStudyUID = box("txtSeriesStudyUID");
  txtUpdatesSeriesUID = box("txtUpdatesSeriesUID");
  // Also a key that is shown but not typed.
  txtInstanceUID = box("txtInstanceUID", true);
  txtImageSeriesUID = box("txtImageSeriesUID");
  txtFileLocation = box("txtFileLocation");
  txtFileLocation2 = box("txtFileLocation2", true);
  // The same words are set twice for two moments: the text shows until the first showMaintenance
  // replaces it, and the placeholder shows afterwards whenever the location is empty.
  txtFileLocation2->setPlaceholderText(QStringLiteral("Archived/Cached location"));
  txtFileLocation2->setText(QStringLiteral("Archived/Cached location"));
  const auto button = [](const char* caption, const char* name) {
    return named(new QPushButton(QString::fromLatin1(caption)), name);
  };
  cmdDeleteStudy = button("Delete Study", "cmdDeleteStudy");
  cmdDeleteSeries2 = button("Delete Series", "cmdDeleteSeries2");
  cmdDeleteImage = button("Delete Image", "cmdDeleteImage");
  cmdDeleteResult = button("Delete Result", "cmdDeleteResult");
  cmdUpdateStudy = button("Update Study", "cmdUpdateStudy");
  cmdUpdateSeries = button("Update Series", "cmdUpdateSeries");
  cmdUpdateSeriesStudyUID = button("Update Series", "cmdUpdateSeriesStudyUID");
  cmdUpdateImageSeriesUID = button("Update Image", "cmdUpdateImageSeriesUID");
  cmdUpdateLocation = button("Update Loc.", "cmdUpdateLocation");
  cmdUpdateImgDetails = button("Update Image Details...", "cmdUpdateImgDetails");
  cmdResetSyncStatus = button("Reset Sync.", "cmdResetSyncStatus");
  auto* panel = new QVBoxLayout;
  panel->setSpacing(4);
  const auto caption = [](const char* text) { return new QLabel(QString::fromLatin1(text)); };
  // The list fills the panel from top to bottom. cmdSendImage and cmdOpenContainingFolder are
  // placed here but created elsewhere, so they must exist already.
  for (QWidget* w : std::initializer_list<QWidget*>{
           caption("New pat ID:"), sideBySide({txtNewPATIDforSTUDY, cmdUpdateStudy}),
           sideBySide({cmdDeleteStudy, cmdDeleteResult}), caption("Series UID:"), txtSeriesUIDtoUpdate,
           caption("Update Series UID:"), sideBySide({txtUpdatesSeriesUID, cmdUpdateSeries}),
           caption("StudyUID_fkey:"), sideBySide({txtSeriesStudyUID, cmdUpdateSeriesStudyUID}), cmdDeleteSeries2,
           caption("Instance UID:"), txtInstanceUID, caption("Series UID: (edit below to change)"),
           sideBySide({txtImageSeriesUID, cmdUpdateImageSeriesUID}), sideBySide({txtFileLocation, cmdUpdateLocation}),
           txtFileLocation2, sideBySide({cmdDeleteImage, cmdUpdateImgDetails}),
           sideBySide({cmdSendImage, cmdOpenContainingFolder}), cmdResetSyncStatus})
    panel->addWidget(w);
  panel->addStretch();
  auto* panelWidget = new QWidget;
  panelWidget->setLayout(panel);
  // Caps the panel so that extra window width goes to the lists and the picture.
  panelWidget->setMaximumWidth(360);
  layout->addWidget(panelWidget, 0, 1);

  connect(cmdSearchSeries, &QPushButton::clicked, this, &ServerForm::cmdSearchSeries_Click);
  connect(cmdLoadImages, &QPushButton::clicked, this, &ServerForm::cmdLoadImages_Click);
  // cellClicked follows the mouse only: moving through the rows with the arrow keys changes the
  // current row but loads nothing. The slots take no arguments, so Qt drops the row and column.
  connect(GridSeries, &QTableWidget::cellClicked, this, &ServerForm::GridSeries_Click);
  connect(GridImages, &QTableWidget::cellClicked, this, &ServerForm::GridImages_Click);
  connect(cmdDeleteStudy, &QPushButton::clicked, this, &ServerForm::cmdDeleteStudy_Click);
  connect(cmdDeleteSeries2, &QPushButton::clicked, this, &ServerForm::cmdDeleteSeries2_Click);
  connect(cmdDeleteImage, &QPushButton::clicked, this, &ServerForm::cmdDeleteImage_Click);
  connect(cmdDeleteResult, &QPushButton::clicked, this, &ServerForm::cmdDeleteResult_Click);
  connect(cmdUpdateStudy, &QPushButton::clicked, this, &ServerForm::cmdUpdateStudy_Click);
  connect(cmdUpdateSeries, &QPushButton::clicked, this, &ServerForm::cmdUpdateSeries_Click);
  connect(cmdUpdateSeriesStudyUID, &QPushButton::clicked, this, &ServerForm::cmdUpdateSeriesStudyUID_Click);
  connect(cmdUpdateImageSeriesUID, &QPushButton::clicked, this, &ServerForm::cmdUpdateImageSeriesUID_Click);
  connect(cmdUpdateLocation, &QPushButton::clicked, this, &ServerForm::cmdUpdateLocation_Click);
  connect(cmdUpdateImgDetails, &QPushButton::clicked, this, &ServerForm::cmdUpdateImgDetails_Click);
  connect(cmdResetSyncStatus, &QPushButton::clicked, this, &ServerForm::cmdResetSyncStatus_Click);
  return tab;
}

// Sets up the screen in a fixed order: the model, its hooks, the dialogs, the service controls and
// then the tabs. The tabs read the model while they are built, and later code addresses them by
// position, so neither order can be changed freely.
void ServerForm::buildMaintenanceTabs() {
  maintenance_ = std::make_unique<admin::Maintenance>(core_.database(), core_.log());
  admin::Maintenance& m = *maintenance_;
  // Lets the window react during long work in the model, which is how a click on Stop gets
  // through. It also lets other clicks in, hence the running flags in the repair slots.
  m.DoEvents = [] { QCoreApplication::processEvents(); };
  m.BeginBrowseRun = [this] { core_.BeginBrowseRun(); };
  m.EndBrowseRun = [this] { core_.EndBrowseRun(); };
  m.ShowLogTab = [this] { SSTab1->setCurrentIndex(0); };
  m.TestMode = [this] { return core_.TestMode; };
  m.ClearLastStoredStudy = [this] { core_.receiver().LastStudyUID.clear(); };
  // tell is looked up when the hook is called, not now, so it may be assigned further down as long
  // as the model sends no message before that.
  m.Tell = [this](const QString& t) { tell(t); };
  // The model gets the address, not a copy, so it sees a stop request made during its work. The
  // core must outlive the model.
  m.StopConnectionFlag = &core_.StopRequested;
  // A total of 0 becomes a maximum of 1, because a QProgressBar with a range of 0 to 0 shows a
  // busy animation. The value is capped since the bar ignores values beyond its maximum: 7 done of
  // 5 shows as 5.
  m.Progress = [this](int done, int total) {
    prgRepair->setMaximum(std::max(total, 1));
    prgRepair->setValue(std::min(done, prgRepair->maximum()));
  };
  // Dialogs go through replaceable hooks so that the slots do not depend on a message box. Closing
  // the question without choosing Yes counts as no.
  ask = [this](const QString& q) {
    return QMessageBox::question(this, windowTitle(), q, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  tell = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
  beep = [] { QApplication::beep(); };
  // Comes before the tabs because they place controls they do not create themselves, such as
  // chkTestMode on "Settings".
  createServiceControls();

  // The log tab already has index 0, so this becomes 1, "Settings" 2 and "Study Info" 3.
  // SSTab1_Click relies on 1, and the double click on a study and the path repair on 3; a tab
  // inserted before these would break them.
  SSTab1->addTab(browseTab(), QStringLiteral("Browse &Data"));

  auto* settings = new QWidget;
  auto* s = new QVBoxLayout(settings);
  chkDeleteMode = named(new QCheckBox(QStringLiteral("Delete Mode, press DEL key to delete study")), "chkDeleteMode");
  s->addWidget(chkTestMode);
  s->addWidget(chkDeleteMode);
  s->addStretch();
  // clicked comes from the user only, so the setChecked(false) inside the slot does not call it
  // again.
  connect(chkDeleteMode, &QCheckBox::clicked, this, &ServerForm::chkDeleteMode_Click);
  SSTab1->addTab(settings, QStringLiteral("Settings"));

  SSTab1->addTab(studyInfoTab(), QStringLiteral("Study Info"));

  SSTab1->addTab(updateDataTab(), QStringLiteral("Add/Update Data"));
  SSTab1->addTab(toolsTab(), QStringLiteral("Tools"));
  SSTab1->addTab(syncStatusTab(), QStringLiteral("Sync Status"));

  SSTab1->addTab(eventsTab(), QStringLiteral("Events"));
  SSTab1->addTab(updateTab(), QStringLiteral("Update"));
}

// ---------------------------------------------------------------------------------------------

void ServerForm::readMaintenance() {
  // Copies the whole screen into the model, whatever the command needs. Slots call it before
  // working, so the model sees what the user sees.
  admin::Maintenance& m = *maintenance_;
  admin::StudyFilter& f = m.filter;
  f.CR = chkCR->isChecked();
  f.DX = chkDX->isChecked();
  f.CT = chkCT->isChecked();
  f.MR = chkMR->isChecked();
  f.US = chkUS->isChecked();
  f.NM = chkNM->isChecked();
  f.MG = chkMG->isChecked();
  f.OtherModality = txtOtherModality->text();
  f.NoResult = chkNoResult->isChecked();
  f.HospNum = txtHospNum->text();
  f.Lastname = txtLastname->text();
  f.FirstName = txtFirstName->text();
  f.AccessionNumber = txtAccessionNumber->text();
  f.FileNum = txtFileNum->text();
  f.AllDates = optAll->isChecked();
  f.Range = chkRange->isChecked();
  // Both dates are copied even when "All Dates" is on or the range is off; the flags go along for
  // the model to judge by.
  f.Start = dtPickerStart->date();
  f.End = dtPicker->date();
  // The rows are passed in the model's count from 1, with 0 for no current row.
  m.fgridPacs.Row = currentRow(fgridPacs);
  m.GridSeries.Row = currentRow(GridSeries);
  m.GridImages.Row = currentRow(GridImages);
  for (const auto& [box, member] : mirroredBoxes()) m.*member = box->text();
  // Check boxes are not text and so not part of mirroredBoxes. They travel one way:
  // showMaintenance does not write them back.
  m.chkUpdateImageDetails = chkUpdateImageDetails->isChecked();
  m.chkFixStudyLocation = chkFixStudyLocation->isChecked();
}

void ServerForm::showMaintenance() {
  // The counterpart of readMaintenance. It writes lists, boxes, status and picture but leaves the
  // search filter alone, so a command cannot change what the user entered there.
  admin::Maintenance& m = *maintenance_;
  lblCount->setText(m.lblCount.isEmpty() ? QStringLiteral("0") : m.lblCount);
  showGrid(fgridPacs, m.fgridPacs);
  fgridPacs->setEnabled(m.fgridPacs.hasDataRow());
  // Runs after showGrid, when the rows it paints are in place.
  paintSendStatus();
  showGrid(GridSeries, m.GridSeries);
  showGrid(GridImages, m.GridImages);
  for (const auto& [box, member] : mirroredBoxes()) setText(box, m.*member);
  // An image found nowhere shows no location rather than the one before it.
  setText(txtFileLocation2, m.txtFileLocation2);
  forms::setIfChanged(AttributeList, m.AttributeList);
  fraImgDetails->setVisible(m.fraImgDetailsVisible);
  lblStatus->setText(m.lblStatus);
  // Without this branch the picture of the previous image would stay beside the new details.
  if (m.Picture.isNull())
    DicomViewer1->clear();
  else
    DicomViewer1->setPixmap(QPixmap::fromImage(m.Picture).scaled(DicomViewer1->size(), Qt::KeepAspectRatio,
                                                                 Qt::SmoothTransformation));
}

// With no ask hook set the answer is no, so a confirmed command does not run unasked.
bool ServerForm::confirm(const QString& question) { return ask && ask(question); }

// An outcome marked nothing means there was no work, and the user hears nothing about it.
void ServerForm::report(const admin::DeleteOutcome& outcome) {
  if (!outcome.nothing && tell) tell(outcome.message);
}

// Runs one search from reading the filter to showing the list. NoFocus is passed to the model and
// also keeps the keyboard focus where it is, for callers that should not pull the user into the
// list.
void ServerForm::Search_Exam(bool NoFocus) {
  try {
    readMaintenance();
    maintenance_->SendStatusColour.clear();  // the report's colours last until the list is filled again
    // Events are processed during the search, so Stop has to be reachable and a second click on
    // Search must be held off.
    cmdStop->show();
    btnFilter->setEnabled(false);
    // Hidden until showMaintenance has filled it, so the user cannot act on rows from the earlier
    // search.
    fgridPacs->hide();
    ProgressBar1->show();
    maintenance_->Search_Exam(NoFocus);
    cmdStop->hide();
    btnFilter->setEnabled(true);
    ProgressBar1->hide();
    showMaintenance();
    fgridPacs->show();
    // Hiding the list dropped its focus, so it is given back here, but not when the window itself
    // is hidden.
    if (!NoFocus && isVisible()) fgridPacs->setFocus();
  } catch (const std::exception& e) {
    // A std::exception ends here as a message, so btnFilter_Click still reaches the line that
    // restores its cursor.
    if (tell) tell(QString::fromLocal8Bit(e.what()));
  }
}

void ServerForm::btnFilter_Click() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The same signal that cmdStop_Click gives, sent before a new search begins. cmdLastDate_Click
  // also starts its search through this slot.
  maintenance_->Loading = false;
  Search_Exam(false);
  QApplication::restoreOverrideCursor();
}

// Only sets the flag and returns. The load is still on the stack beneath this click and ends when
// it next looks at Loading.
void ServerForm::cmdStop_Click() { maintenance_->Loading = false; }

// The highlighted range, top to bottom, whichever way it was dragged; nothing without a current
// study row.
void ServerForm::cmdTransmit_Click() {
  const int current = fgridPacs->currentRow();
  if (current < 0 || current >= fgridPacs->rowCount()) return;
  // Starting from the current row means one study is sent even when nothing is highlighted. With
  // current row 4 and rows 2 to 4 highlighted, first is 2 and last is 4.
  int first = current, last = current;
  for (const QTableWidgetSelectionRange& range : fgridPacs->selectedRanges()) {
    first = std::min(first, range.topRow());
    last = std::max(last, range.bottomRow());
  }
  QStringList uids;
  // Column 3 holds the study UID. The added 1 skips the model's header row, so table rows 2 to 4
  // read model rows 3 to 5.
  for (int r = first; r <= last; ++r) uids << maintenance_->fgridPacs.cell(r + 1, 3);
  // Nothing is sent when sendToSet() returns false.
  if (sendToSet()) core_.TransmitStudies(uids);
}

// Every listed study, highlighted or not.
void ServerForm::cmdMarkListtedAsSent_Click() {
  const admin::Grid& g = maintenance_->fgridPacs;
  const int current = fgridPacs->currentRow();
  // A current row is required here too, although every listed study is then marked.
  if (current < 0 || current >= fgridPacs->rowCount()) return;
  QStringList uids;
  // rowCount includes the header, so the data rows run from 1 to rowCount - 1.
  for (int r = 1; r < g.rowCount(); ++r) uids << g.cell(r, 3);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  core_.MarkStudiesSent(uids);
  QApplication::restoreOverrideCursor();
}

// Changes the start date only and does not search.
void ServerForm::cmdToday_Click() { dtPickerStart->setDate(QDate::currentDate()); }

void ServerForm::cmdLastDate_Click() {
  // Nothing saved yet: the picker keeps its date.
  const QDate saved = QDate::fromString(QString::fromStdString(GetSetting("PACS", "SERVER", "dtPickerStart", "")),
                                        Qt::ISODate);
  // An empty or unreadable setting gives an invalid date. The search below runs either way, then
  // with the date already in the picker.
  if (saved.isValid()) dtPickerStart->setDate(saved);
  btnFilter_Click();
}

void ServerForm::dtPickerStart_LostFocus() {
  // Stored in ISO form, which cmdLastDate_Click parses, so the saved value does not depend on the
  // display format of the picker.
  SaveSetting("PACS", "SERVER", "dtPickerStart", dtPickerStart->date().toString(Qt::ISODate).toStdString());
}

void ServerForm::fgridPacs_Click(int col) {
  readMaintenance();
  maintenance_->SortStudyGridByColumn(col);
  showMaintenance();
}

void ServerForm::fgridPacs_DblClick() {
  readMaintenance();
  // A double click without a current data row leaves the tab and the model's selection as they
  // are.
  if (maintenance_->fgridPacs.Row < 1) return;
  SSTab1->setCurrentIndex(3);
  // Closes the image details first, so an edit begun for the previous study does not stay open
  // over the one now loaded.
  maintenance_->cmdCancelUpdate_Click();
  maintenance_->fgridPacs_DblClick();
  showMaintenance();
}

void ServerForm::fgridPacs_KeyDown(int KeyCode) {
  // No question is asked here, because chkDeleteMode_Click asked when the mode was turned on.
  // Outside that mode the key does nothing.
  if (KeyCode != Qt::Key_Delete || !chkDeleteMode->isChecked()) return;
  readMaintenance();
  const int row = maintenance_->fgridPacs.Row;
  const QString uid = maintenance_->fgridPacs.cell(row, 3);
  if (uid.isEmpty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const admin::DeleteOutcome r = maintenance_->DeleteStudyWithFiles(uid);
  QApplication::restoreOverrideCursor();
  // A deletion can succeed and still have skipped paths; those are told as well. When it fails the
  // row stays in the list, since the study is still there.
  if (!r.ok || !r.skipped.isEmpty()) {
    report(r);
    if (!r.ok) return;
  }
  // Takes out the one row instead of searching again, so the rest of the list stays as it is.
  admin::Maintenance::RemoveGridRow(maintenance_->fgridPacs, row);
  // The header row is not counted: five studies make a rowCount of 6, and after one is removed the
  // label shows 4.
  maintenance_->lblCount = QString::number(maintenance_->fgridPacs.rowCount() - 1);
  showMaintenance();
}

void ServerForm::SSTab1_Click() {
  // Puts the cursor in the last name box when "Browse Data" opens. The pointer is tested in case
  // the tab changes before browseTab has made the box.
  if (SSTab1->currentIndex() == 1 && txtLastname) txtLastname->setFocus();
}

void ServerForm::chkDeleteMode_Click() {
  // Ticking it arms the Delete key for whole studies: asked once.
  if (chkDeleteMode->isChecked() &&
      !confirm(QStringLiteral("The Delete key will delete the selected study and its image files without asking. "
                              "Turn on Delete Mode?")))
    chkDeleteMode->setChecked(false);
}

// Loads the series of the study UID now in the box, so a UID typed by hand works as well as one
// from a double click.
void ServerForm::cmdSearchSeries_Click() {
  readMaintenance();
  maintenance_->LoadSeriesGrid();
  showMaintenance();
}

void ServerForm::cmdLoadImages_Click() {
  readMaintenance();
  maintenance_->LoadImageGrid();
  showMaintenance();
}

// The read comes first because it carries the clicked row to the model as GridSeries.Row.
void ServerForm::GridSeries_Click() {
  readMaintenance();
  maintenance_->GridSeries_Click();
  showMaintenance();
}

void ServerForm::GridImages_Click() {
  readMaintenance();
  maintenance_->ShowSelectedImage();
  showMaintenance();
}

// The common start of the confirmed deletes: nothing for an empty box; the list load stops;
// the question; the work under the hourglass; its outcome told.
void ServerForm::confirmedDelete(const QString& uid, const QString& question,
                                 const std::function<admin::DeleteOutcome()>& work, bool stopListing) {
  if (uid.isEmpty()) return;
  // Stops the listing before the question, so it ends even if the user then answers no.
  if (stopListing) maintenance_->Loading = false;
  // The caller's text ends with a space: "Delete Study " and the UID 1.2.3 give "Delete Study
  // 1.2.3?".
  if (!confirm(question + uid + QLatin1Char('?'))) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const admin::DeleteOutcome r = work();
  QApplication::restoreOverrideCursor();
  report(r);
}

void ServerForm::cmdDeleteStudy_Click() {
  readMaintenance();
  // A copy, so the question and the deletion use the same UID even if the model's field changes
  // meanwhile. The lambda may capture it by reference because confirmedDelete runs the work before
  // it returns.
  const QString uid = maintenance_->txtStudyUID;
  confirmedDelete(
      uid, QStringLiteral("Delete Study "), [&] { return maintenance_->DeleteStudyWithFiles(uid); },
      Release().deleteStudyStopsListing);
}

void ServerForm::cmdDeleteSeries2_Click() {
  readMaintenance();
  const QString uid = maintenance_->txtSeriesUIDtoUpdate;
  confirmedDelete(uid, QStringLiteral("Delete Series "), [&] {
    // The list is reloaded inside the work, so the message told afterwards appears over the new
    // list. The outcome returned is that of the deletion, not of the reload.
    const admin::DeleteOutcome r = maintenance_->DeleteSeriesWithFiles(uid);
    maintenance_->LoadSeriesGrid();
    showMaintenance();
    return r;
  });
}

void ServerForm::cmdDeleteSeries_Click() {
  readMaintenance();
  // Takes the UID from the "Add/Update Data" tab and calls DeleteSeriesRows, where the button on
  // "Study Info" calls DeleteSeriesWithFiles.
  const QString uid = maintenance_->txtNewSeriesUID;
  confirmedDelete(uid, QStringLiteral("Delete Series "), [&] { return maintenance_->DeleteSeriesRows(uid); });
}

void ServerForm::cmdDeleteImage_Click() {
  readMaintenance();
  const admin::DeleteOutcome r = maintenance_->DeleteImage();
  // With nothing to delete there is no beep and the screen is left as it was.
  if (r.nothing) return;
  if (beep) beep();
  showMaintenance();
  // No message after success, as the command has always done; a failure or a refused path is told.
  if (!r.ok || !r.skipped.isEmpty()) report(r);
}

// Works on the study UID shown on "Study Info" and does not refresh the screen afterwards.
void ServerForm::cmdDeleteResult_Click() {
  readMaintenance();
  const QString uid = maintenance_->txtStudyUID;
  confirmedDelete(uid, QStringLiteral("Delete Result for Study "), [&] { return maintenance_->DeleteResult(uid); });
}

// Handles two kinds of watched widget. Keys in the two loader boxes are looked at and then passed
// on, while Delete in the study list is used up here.
bool ServerForm::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == txtUpdatePatientID || watched == txtUpdateStudyUID) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // The main Return key and the keypad Enter have different Qt codes; both become the one code
    // the loaders test for. Other keys go through unchanged and are dropped there.
    const int KeyCode = key == Qt::Key_Return || key == Qt::Key_Enter ? admin::Maintenance::kEnterKey : key;
    if (watched == txtUpdatePatientID)
      txtUpdatePatientID_KeyDown(KeyCode);
    else
      txtUpdateStudyUID_KeyDown(KeyCode);
  }
  if (watched == fgridPacs && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Delete) {
      fgridPacs_KeyDown(key);
      // Returning true keeps the table from seeing the key as well, even when Delete Mode is off
      // and nothing was deleted.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tavren::server
