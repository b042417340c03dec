// The editing side of the maintenance screen: the "Add/Update Data" frames, the edit column and
// "Edit Image Details" of "Study Info", and the path repair of "Tools". The commands live in
// admin::Maintenance; these slots copy the boxes in, run them and tell their messages.
#include "FormHelpers.h"
#include "ServerForm.h"
#include "server/core/ServerCore.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavren::server {

namespace {

using forms::lineBox;
using forms::named;

// The button has no parent yet; the layout it is later added to hands it to that layout's widget,
// which then owns it.
QPushButton* button(const char* caption, const char* name) {
  return named(new QPushButton(QString::fromLatin1(caption)), name);
}

// A frame of labelled boxes with its buttons under them.
QGroupBox* frame(const char* caption, const char* name, std::initializer_list<std::pair<const char*, QWidget*>> rows,
                 std::initializer_list<QPushButton*> buttons) {
  auto* f = named(new QGroupBox(QString::fromLatin1(caption)), name);
  auto* form = new QFormLayout(f);
  // Rows appear in the order given. A null label lets the widget span both columns, which is how
  // the hints, the heading, the check boxes and the status line are placed.
  for (const auto& [label, w] : rows) {
    if (label)
      form->addRow(QString::fromLatin1(label), w);
    else
      form->addRow(w);
  }
  // The stretch comes first, so the buttons sit at the right edge whatever the width of the frame.
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  // A layout added without a label spans both columns, and the form takes ownership of it.
  form->addRow(row);
  return f;
}

// Makes a new label on each call, because a widget can sit in one layout only and two frames need
// the hint. The text refers to the key loaders of txtUpdatePatientID and txtUpdateStudyUID.
QLabel* hint() { return new QLabel(QStringLiteral("press enter key to load data")); }

}  // namespace

// Builds six frames in two rows of three, with a row of list buttons below. The boxes are kept in
// members because mirroredBoxes pairs them with the model's fields; this tab therefore has to
// exist before the first readMaintenance or showMaintenance. Most buttons run a command through
// edit(), but cmdDeleteSeries goes through confirmedDelete and the three list buttons have slots
// of their own.
QWidget* ServerForm::updateDataTab() {
  auto* tab = new QWidget;
  auto* grid = new QGridLayout(tab);

  txtNewStudyUID = lineBox("txtNewStudyUID");
  txtNewStudyPatientID = lineBox("txtNewStudyPatientID");
  txtNewStudyDate = lineBox("txtNewStudyDate");
  txtNewStudyTime = lineBox("txtNewStudyTime");
  txtNewStudyAccessionNum = lineBox("txtNewStudyAccessionNum");
  cmdGenerateStudyUID = button("Generate New StudyUID", "cmdGenerateStudyUID");
  cmdCreateStudyUID = button("Create", "cmdCreateStudyUID");
  // The names given here are object names. The frame has no parent until the grid takes it, and
  // the boxes inside move with it.
  grid->addWidget(frame("New STUDY", "fraNewStudy",
                        {{"new STUDY UID:", txtNewStudyUID},
                         {"Patient ID:", txtNewStudyPatientID},
                         {"Study Date:", txtNewStudyDate},
                         {"Study Time:", txtNewStudyTime},
                         {"Accession #:", txtNewStudyAccessionNum}},
                        {cmdGenerateStudyUID, cmdCreateStudyUID}),
                  0, 0);

  txtNewSeriesUID = lineBox("txtNewSeriesUID");
  txtNewSeriesStudyUID = lineBox("txtNewSeriesStudyUID");
  txtNewSeriesModality = lineBox("txtNewSeriesModality");
  txtNewSeriesSeriesNo = lineBox("txtNewSeriesSeriesNo");
  txtNewSeriesSeriesDesc = lineBox("txtNewSeriesSeriesDesc");
  cmdCreateSeries = button("New/Create", "cmdCreateSeries");
  cmdDeleteSeries = button("Delete", "cmdDeleteSeries");
  grid->addWidget(frame("Series", "fraSeries",
                        {{"Series UID:", txtNewSeriesUID},
                         {"Study UID:", txtNewSeriesStudyUID},
                         {"Modality:", txtNewSeriesModality},
                         {"Series #:", txtNewSeriesSeriesNo},
                         {"Series Desc:", txtNewSeriesSeriesDesc}},
                        {cmdCreateSeries, cmdDeleteSeries}),
                  0, 1);

  txtIDNEW = lineBox("txtIDNEW");
  txtLast = lineBox("txtLast");
  txtFirst = lineBox("txtFirst");
  txtMiddle = lineBox("txtMiddle");
  txtBDATE = lineBox("txtBDATE");
  txtSEX = lineBox("txtSEX");
  cmdNewPat = button("New Patient", "cmdNewPat");
  grid->addWidget(frame("New Patient", "fraNewPatient",
                        {{"New ID:", txtIDNEW},
                         {"Last:", txtLast},
                         {"First:", txtFirst},
                         {"Middle:", txtMiddle},
                         {"BDATE:", txtBDATE},
                         {"SEX:", txtSEX}},
                        {cmdNewPat}),
                  0, 2);

  txtUpdatePatientID = lineBox("txtUpdatePatientID");
  txtUpdateLastName = lineBox("txtUpdateLastName");
  txtUpdateFirstName = lineBox("txtUpdateFirstName");
  txtUpdateMiddleName = lineBox("txtUpdateMiddleName");
  txtUpdateBdate = lineBox("txtUpdateBdate");
  txtUpdateSex = lineBox("txtUpdateSex");
  cmdUpdatePatient = button("Update Patient", "cmdUpdatePatient");
  // The ID box doubles as the key of the loader: Enter in it runs txtUpdatePatientID_KeyDown, and
  // the model's values come back into the boxes below.
  grid->addWidget(frame("Update Patient", "fraUpdatePatient",
                        {{nullptr, hint()},
                         {"ID:", txtUpdatePatientID},
                         {"Last:", txtUpdateLastName},
                         {"First:", txtUpdateFirstName},
                         {"Middle:", txtUpdateMiddleName},
                         {"BDATE:", txtUpdateBdate},
                         {"SEX:", txtUpdateSex}},
                        {cmdUpdatePatient}),
                  1, 0);

  txtUpdateStudyUID = lineBox("txtUpdateStudyUID");
  txtUpdateStudyPatientID = lineBox("txtUpdateStudyPatientID");
  txtUpdateStudyDate = lineBox("txtUpdateStudyDate");
  txtUpdateStudyTime = lineBox("txtUpdateStudyTime");
  txtUpdateStudyAccessionNumber = lineBox("txtUpdateStudyAccessionNumber");
  txtUpdateStudyDesc = lineBox("txtUpdateStudyDesc");
  cmdUpdateStudy2 = button("Update Study", "cmdUpdateStudy2");
  // Works like the patient frame, with txtUpdateStudyUID as the box that answers Enter.
  grid->addWidget(frame("Update Study", "fraUpdateStudy",
                        {{nullptr, hint()},
                         {"STUDY UID:", txtUpdateStudyUID},
                         {"Patient ID:", txtUpdateStudyPatientID},
                         {"Study Date:", txtUpdateStudyDate},
                         {"Study Time:", txtUpdateStudyTime},
                         {"Accession #:", txtUpdateStudyAccessionNumber},
                         {"Study Desc:", txtUpdateStudyDesc}},
                        {cmdUpdateStudy2}),
                  1, 1);

  txtChangeOLDID = lineBox("txtChangeOLDID");
  txtChangeNEWID = lineBox("txtChangeNEWID");
  cmdChangeID = button("Change", "cmdChangeID");
  // With two boxes this frame is shorter than its neighbours. Top alignment keeps its own height
  // instead of stretching it to the height of the row.
  grid->addWidget(frame("Change Patient ID of studies", "fraChangeID",
                        {{"OLD ID:", txtChangeOLDID}, {"New ID:", txtChangeNEWID}}, {cmdChangeID}),
                  1, 2, Qt::AlignTop);
  cmdDoctors = button("Doctors", "cmdDoctors");
  cmdPatients = button("PACS Patients", "cmdPatients");
  cmdHISPatients = button("HIS Patients", "cmdHISPatients");
  // The row spans all three columns. The empty widget takes the first place, ahead of the buttons.
  grid->addWidget(forms::sideBySide({new QWidget, cmdDoctors, cmdPatients, cmdHISPatients}), 2, 0, 1, 3);
  // Row 3 holds nothing and takes all spare height, so the frames stay together at the top when
  // the window grows.
  grid->setRowStretch(3, 1);
  for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
  connect(cmdDoctors, &QPushButton::clicked, this, &ServerForm::cmdDoctors_Click);
  connect(cmdPatients, &QPushButton::clicked, this, &ServerForm::cmdPatients_Click);
  connect(cmdHISPatients, &QPushButton::clicked, this, &ServerForm::cmdHISPatients_Click);

  // The key loaders hang on this filter: eventFilter watches these two boxes for key presses and
  // calls their KeyDown slots. Without it Enter would load nothing, since no signal of the boxes
  // is connected.
  txtUpdatePatientID->installEventFilter(this);
  txtUpdateStudyUID->installEventFilter(this);
  connect(cmdGenerateStudyUID, &QPushButton::clicked, this, &ServerForm::cmdGenerateStudyUID_Click);
  connect(cmdCreateStudyUID, &QPushButton::clicked, this, &ServerForm::cmdCreateStudyUID_Click);
  connect(cmdCreateSeries, &QPushButton::clicked, this, &ServerForm::cmdCreateSeries_Click);
  connect(cmdDeleteSeries, &QPushButton::clicked, this, &ServerForm::cmdDeleteSeries_Click);
  connect(cmdNewPat, &QPushButton::clicked, this, &ServerForm::cmdNewPat_Click);
  connect(cmdUpdatePatient, &QPushButton::clicked, this, &ServerForm::cmdUpdatePatient_Click);
  connect(cmdUpdateStudy2, &QPushButton::clicked, this, &ServerForm::cmdUpdateStudy2_Click);
  connect(cmdChangeID, &QPushButton::clicked, this, &ServerForm::cmdChangeID_Click);
  return tab;
}

// Builds the tools from top to bottom, each at its natural width on the left. The echo frame and
// the forwarding tools come from their own builder methods and are only placed here.
QWidget* ServerForm::toolsTab() {
  auto* tab = new QWidget;
  auto* layout = new QVBoxLayout(tab);
  txtNewDriveLocation = lineBox("txtNewDriveLocation");
  // One backslash after the colon, escaped in the source. readMaintenance carries this default to
  // the model; a showMaintenance before any read would replace it with the model's own value,
  // which is why the slots read first.
  txtNewDriveLocation->setText(QStringLiteral("D:\\"));
  cmdUpdateDriveLoc = button("Update location of Images", "cmdUpdateDriveLoc");
  auto* drive = frame("Update drive location of images", "fraDriveLocation",
                      {{"new drive location:", txtNewDriveLocation}}, {cmdUpdateDriveLoc});
  drive->setMaximumWidth(480);
  layout->addWidget(drive);
  cmdUpdatePath = button("Update Image Path", "cmdUpdatePath");
  cmdUpdatePath->setToolTip(QStringLiteral("Update listed items (under browse data) to "));
  layout->addWidget(cmdUpdatePath, 0, Qt::AlignLeft);
  layout->addWidget(echoFrame(), 0, Qt::AlignLeft);
  layout->addWidget(forwardingTools(), 0, Qt::AlignLeft);
  cmdFolderTransmit = button("Folder Transmit", "cmdFolderTransmit");
  layout->addWidget(cmdFolderTransmit, 0, Qt::AlignLeft);
  connect(cmdFolderTransmit, &QPushButton::clicked, this, &ServerForm::cmdFolderTransmit_Click);
  cmdDefaultListViews = button("Default List Views", "cmdDefaultListViews");
  cmdInitTvrn = button("INIT TVRN", "cmdInitTvrn");
  layout->addWidget(forms::sideBySide({cmdDefaultListViews, cmdInitTvrn}), 0, Qt::AlignLeft);
  connect(cmdDefaultListViews, &QPushButton::clicked, this, &ServerForm::cmdDefaultListViews_Click);
  connect(cmdInitTvrn, &QPushButton::clicked, this, &ServerForm::cmdInitTvrn_Click);
  cmdDLLUpdate = button("Program Update", "cmdDLLUpdate");
  layout->addWidget(cmdDLLUpdate, 0, Qt::AlignLeft);
  fraPlsWait = named(new QFrame, "fraPlsWait");
  fraPlsWait->setFrameShape(QFrame::NoFrame);
  auto* wait = new QHBoxLayout(fraPlsWait);
  wait->addWidget(new QLabel(QStringLiteral("Downloading, please wait...")));
  // Hidden from the start, so it takes no room in the layout until it is shown.
  fraPlsWait->hide();
  layout->addWidget(fraPlsWait, 0, Qt::AlignLeft);
  layout->addStretch();
  connect(cmdUpdateDriveLoc, &QPushButton::clicked, this, &ServerForm::cmdUpdateDriveLoc_Click);
  connect(cmdUpdatePath, &QPushButton::clicked, this, &ServerForm::cmdUpdatePath_Click);
  connect(cmdDLLUpdate, &QPushButton::clicked, this, &ServerForm::cmdDLLUpdate_Click);
  return tab;
}

// Builds the frame that studyInfoTab sets beside the picture. It starts hidden; after that
// showMaintenance sets its visibility from the model's fraImgDetailsVisible, and
// cmdCancelUpdate_Click hides it directly.
QWidget* ServerForm::imageDetailsFrame() {
  txtPatName = lineBox("txtPatName");
  txtPatID = lineBox("txtPatID");
  // QLineEdit applies the limit to text set by code as well as to typed text, so values coming
  // from showMaintenance are held to 50 characters too.
  txtPatID->setMaxLength(50);
  txtPatBdate = lineBox("txtPatBdate");
  txtPatBdate->setMaxLength(50);
  txtStudyDesc = lineBox("txtStudyDesc");
  txtAccessionNum = lineBox("txtAccessionNum");
  txtSexUpdate = lineBox("txtSexUpdate");
  chkUpdateImageDetails = named(new QCheckBox(QStringLiteral("Update Image Details")), "chkUpdateImageDetails");
  chkFixStudyLocation = named(new QCheckBox(QStringLiteral("Fix Study Location")), "chkFixStudyLocation");
  cmdUpdateDetails = button("Update Image", "cmdUpdateDetails");
  cmdUpdatedStudy = button("Update Study", "cmdUpdatedStudy");
  cmdCancelUpdate = button("Close", "cmdCancelUpdate");
  lblStatus = named(new QLabel, "lblStatus");
  // Wrapping lets a long status grow downwards instead of widening the frame and squeezing the
  // picture next to it.
  lblStatus->setWordWrap(true);
  auto* heading = new QLabel(QStringLiteral("Image Details"));
  // A copy of the label's own font is changed and set back, so family and size stay as they were.
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  fraImgDetails = frame("Edit Image Details", "fraImgDetails",
                        {{nullptr, heading},
                         {"Patient Name:", txtPatName},
                         {"Patient ID:", txtPatID},
                         {"Birth Date:", txtPatBdate},
                         {"Study Description:", txtStudyDesc},
                         {"Accession #:", txtAccessionNum},
                         {"Sex:", txtSexUpdate},
                         {nullptr, chkUpdateImageDetails},
                         {nullptr, chkFixStudyLocation},
                         {nullptr, lblStatus}},
                        {cmdUpdateDetails, cmdUpdatedStudy, cmdCancelUpdate});
  fraImgDetails->setMinimumWidth(300);
  fraImgDetails->hide();
  // The frame's cancel button: Esc inside the frame presses it.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), fraImgDetails, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  // The shortcut's context limits Esc to times when the focus is in the frame or one of its
  // children. Going through click() runs the same slot as the mouse does.
  connect(esc, &QShortcut::activated, cmdCancelUpdate, &QPushButton::click);
  connect(cmdUpdateDetails, &QPushButton::clicked, this, &ServerForm::cmdUpdateDetails_Click);
  connect(cmdUpdatedStudy, &QPushButton::clicked, this, &ServerForm::cmdUpdatedStudy_Click);
  connect(cmdCancelUpdate, &QPushButton::clicked, this, &ServerForm::cmdCancelUpdate_Click);
  return fraImgDetails;
}

// The one list of text boxes shared with the model. readMaintenance walks it from box to field and
// showMaintenance from field to box, so a new box needs a single entry here to travel both ways.
// Text typed into txtLast, for example, reaches the model's txtLast before a command runs, and
// whatever the command leaves there returns to the box.
std::vector<std::pair<QLineEdit*, QString admin::Maintenance::*>> ServerForm::mirroredBoxes() const {
  using M = admin::Maintenance;
  // The pointers are read on each call, and both callers use them without a null test, so every
  // tab that creates one of these boxes has to be built first. txtFileLocation2 is left out on
  // purpose: it is display only, and showMaintenance writes it separately.
  return {
      {txtStudyUID, &M::txtStudyUID},
      {txtNewPATIDforSTUDY, &M::txtNewPATIDforSTUDY},
      {txtSeriesUID, &M::txtSeriesUID},
      {txtSeriesUIDtoUpdate, &M::txtSeriesUIDtoUpdate},
      {txtSeriesStudyUID, &M::txtSeriesStudyUID},
      {txtUpdatesSeriesUID, &M::txtUpdatesSeriesUID},
      {txtInstanceUID, &M::txtInstanceUID},
      {txtImageSeriesUID, &M::txtImageSeriesUID},
      {txtFileLocation, &M::txtFileLocation},
      {txtNewStudyUID, &M::txtNewStudyUID},
      {txtNewStudyPatientID, &M::txtNewStudyPatientID},
      {txtNewStudyDate, &M::txtNewStudyDate},
      {txtNewStudyTime, &M::txtNewStudyTime},
      {txtNewStudyAccessionNum, &M::txtNewStudyAccessionNum},
      {txtNewSeriesUID, &M::txtNewSeriesUID},
      {txtNewSeriesStudyUID, &M::txtNewSeriesStudyUID},
      {txtNewSeriesModality, &M::txtNewSeriesModality},
      {txtNewSeriesSeriesNo, &M::txtNewSeriesSeriesNo},
      {txtNewSeriesSeriesDesc, &M::txtNewSeriesSeriesDesc},
      {txtIDNEW, &M::txtIDNEW},
      {txtLast, &M::txtLast},
      {txtFirst, &M::txtFirst},
      {txtMiddle, &M::txtMiddle},
      {txtBDATE, &M::txtBDATE},
      {txtSEX, &M::txtSEX},
      {txtUpdatePatientID, &M::txtUpdatePatientID},
      {txtUpdateLastName, &M::txtUpdateLastName},
      {txtUpdateFirstName, &M::txtUpdateFirstName},
      {txtUpdateMiddleName, &M::txtUpdateMiddleName},
      {txtUpdateBdate, &M::txtUpdateBdate},
      {txtUpdateSex, &M::txtUpdateSex},
      {txtUpdateStudyUID, &M::txtUpdateStudyUID},
      {txtUpdateStudyPatientID, &M::txtUpdateStudyPatientID},
      {txtUpdateStudyDate, &M::txtUpdateStudyDate},
      {txtUpdateStudyTime, &M::txtUpdateStudyTime},
      {txtUpdateStudyAccessionNumber, &M::txtUpdateStudyAccessionNumber},
      {txtUpdateStudyDesc, &M::txtUpdateStudyDesc},
      {txtChangeOLDID, &M::txtChangeOLDID},
      {txtChangeNEWID, &M::txtChangeNEWID},
      {txtNewDriveLocation, &M::txtNewDriveLocation},
      {txtPatName, &M::txtPatName},
      {txtPatID, &M::txtPatID},
      {txtPatBdate, &M::txtPatBdate},
      {txtStudyDesc, &M::txtStudyDesc},
      {txtAccessionNum, &M::txtAccessionNum},
      {txtSexUpdate, &M::txtSexUpdate},
  };
}

// ---------------------------------------------------------------------------------------------
// Record edits

void ServerForm::edit(admin::EditOutcome (admin::Maintenance::*command)()) {
  // The command works on the model's copies, not on the boxes, so they are filled first. The
  // member pointer lets one body serve every command that takes no argument and returns an
  // EditOutcome.
  readMaintenance();
  const admin::EditOutcome r = ((*maintenance_).*command)();
  // The boxes are refreshed before the message, because the message box blocks and the user should
  // see the result behind it.
  showMaintenance();
  // An empty message means there is nothing to say. tell is a replaceable hook and may be unset,
  // so it is tested before the call.
  if (!r.message.isEmpty() && tell) tell(r.message);
}

// The slots from here to cmdUpdateLocation_Click differ only in the command they hand to edit().
// None of them asks a question first.
void ServerForm::cmdGenerateStudyUID_Click() { edit(&admin::Maintenance::cmdGenerateStudyUID_Click); }
void ServerForm::cmdCreateStudyUID_Click() { edit(&admin::Maintenance::cmdCreateStudyUID_Click); }
void ServerForm::cmdCreateSeries_Click() { edit(&admin::Maintenance::cmdCreateSeries_Click); }
void ServerForm::cmdNewPat_Click() { edit(&admin::Maintenance::cmdNewPat_Click); }
void ServerForm::cmdUpdatePatient_Click() { edit(&admin::Maintenance::cmdUpdatePatient_Click); }
void ServerForm::cmdUpdateStudy2_Click() { edit(&admin::Maintenance::cmdUpdateStudy2_Click); }
void ServerForm::cmdChangeID_Click() { edit(&admin::Maintenance::cmdChangeID_Click); }
// From here on the slots belong to the buttons of "Study Info", which studyInfoTab connects.
void ServerForm::cmdUpdateStudy_Click() { edit(&admin::Maintenance::cmdUpdateStudy_Click); }
void ServerForm::cmdUpdateSeries_Click() { edit(&admin::Maintenance::cmdUpdateSeries_Click); }
void ServerForm::cmdUpdateSeriesStudyUID_Click() { edit(&admin::Maintenance::cmdUpdateSeriesStudyUID_Click); }
void ServerForm::cmdUpdateImageSeriesUID_Click() { edit(&admin::Maintenance::cmdUpdateImageSeriesUID_Click); }
void ServerForm::cmdUpdateLocation_Click() { edit(&admin::Maintenance::cmdUpdateLocation_Click); }

// The loaders answer Enter only; other keys go on to the box.
void ServerForm::txtUpdatePatientID_KeyDown(int KeyCode) {
  // eventFilter turns both the main Return key and the keypad Enter into kEnterKey, so one
  // comparison covers both. Returning before the read keeps ordinary typing from copying the whole
  // screen at each key.
  if (KeyCode != admin::Maintenance::kEnterKey) return;
  readMaintenance();
  // Follows the steps of edit(), which cannot be used here because this command takes the key code
  // as an argument.
  const admin::EditOutcome r = maintenance_->txtUpdatePatientID_KeyDown(KeyCode);
  showMaintenance();
  if (!r.message.isEmpty() && tell) tell(r.message);
}

void ServerForm::txtUpdateStudyUID_KeyDown(int KeyCode) {
  // Same rule as for the patient box: anything but Enter leaves the model untouched.
  if (KeyCode != admin::Maintenance::kEnterKey) return;
  readMaintenance();
  const admin::EditOutcome r = maintenance_->txtUpdateStudyUID_KeyDown(KeyCode);
  showMaintenance();
  if (!r.message.isEmpty() && tell) tell(r.message);
}

// ---------------------------------------------------------------------------------------------
// Path repair

void ServerForm::cmdUpdateDriveLoc_Click() {
  // The model's DoEvents hook processes window events during long work, so a second click can
  // arrive while this slot is still on the stack. Either flag turns it away, and the list repair
  // and the study header update test the same pair.
  if (repairRunning_ || passRunning_) return;  // the pass lets clicks through between its chunks
  readMaintenance();
  // The count is taken before anything changes. A negative value means the count failed and the
  // repair stops here; zero is a valid count and still leads to the question.
  const int rows = maintenance_->ImageRowCount();
  if (rows < 0) {
    if (tell) tell(QStringLiteral("The image rows cannot be counted."));
    return;
  }
  // Every stored path changes: asked first, naming how many.
  if (!confirm(QStringLiteral("Change the stored location of %1 images to %2?")
                   .arg(rows)
                   .arg(maintenance_->txtNewDriveLocation)))
    return;
  // Tab 0 is the log, the same tab the model's ShowLogTab hook opens, so it is in front while the
  // paths are changed.
  SSTab1->setCurrentIndex(0);
  core_.chkEnableLog_Click(true);
  // Set before refresh() and cleared before the second one, so each refresh meets the state that
  // applies at that moment.
  repairRunning_ = true;
  // Clears what the last run left in the bar. During the run the model's Progress hook moves it.
  prgRepair->setValue(0);
  prgRepair->show();
  refresh();
  // Runs to its end before returning; the window stays alive only through the events processed
  // inside it.
  const admin::EditOutcome r = maintenance_->cmdUpdateDriveLoc_Click();
  repairRunning_ = false;
  prgRepair->hide();
  refresh();
  if (!r.message.isEmpty() && tell) tell(r.message);
}

// Repairs paths without a question first, under the wait cursor and with passRunning_ set, so
// neither path repair nor the study header update can start inside it.
void ServerForm::cmdUpdatePath_Click() {
  if (repairRunning_ || passRunning_) return;
  readMaintenance();
  // Qt keeps override cursors on a stack, so each set needs exactly one restore.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  passRunning_ = true;
  const admin::EditOutcome r = maintenance_->cmdUpdatePath_Click();
  passRunning_ = false;
  QApplication::restoreOverrideCursor();
  // Index 3 is "Study Info", after the log at 0, "Browse Data" at 1 and "Settings" at 2. With an
  // empty study list the user stays on the current tab.
  if (maintenance_->fgridPacs.hasDataRow()) SSTab1->setCurrentIndex(3);
  showMaintenance();
  if (!r.message.isEmpty() && tell) tell(r.message);
}

// ---------------------------------------------------------------------------------------------
// Header edit

void ServerForm::cmdUpdateImgDetails_Click() {
  // The read passes on the current row of the image grid. showMaintenance then shows or hides the
  // details frame as the model's fraImgDetailsVisible says.
  readMaintenance();
  maintenance_->cmdUpdateImgDetails_Click();
  showMaintenance();
}

// No message box follows; what the command leaves in lblStatus reaches the frame through
// showMaintenance.
void ServerForm::cmdUpdateDetails_Click() {
  readMaintenance();
  maintenance_->cmdUpdateDetails_Click();
  showMaintenance();
}

// Unlike the single image update, this one takes the guard, the flag and the wait cursor, as
// cmdUpdatePath_Click does, and tells its outcome.
void ServerForm::cmdUpdatedStudy_Click() {
  if (repairRunning_ || passRunning_) return;
  readMaintenance();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  passRunning_ = true;
  // The flag and the cursor are put back before the message is told, so the message box appears
  // with a normal pointer.
  const admin::EditOutcome r = maintenance_->cmdUpdatedStudy_Click();
  passRunning_ = false;
  QApplication::restoreOverrideCursor();
  showMaintenance();
  if (!r.message.isEmpty() && tell) tell(r.message);
}

// Does not read the boxes, so text typed since the last read is not copied to the model by this
// click.
void ServerForm::cmdCancelUpdate_Click() {
  maintenance_->cmdCancelUpdate_Click();
  // Hidden here because showMaintenance, which otherwise sets the visibility from the model, does
  // not run in this slot.
  fraImgDetails->hide();
}

}  // namespace tavren::server
