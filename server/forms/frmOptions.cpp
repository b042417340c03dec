/*
 * Builds a fixed-size dialog of text boxes, checks and radio buttons, each tied to one Setting
 * key, and passes user input to the shared ServerSettings object. The constructor fills the maps
 * from key to widget and then connects each control to its named slot. Typed text reaches the
 * settings at each edit, but is range-checked only when its box is left, through eventFilter, the
 * save button or hiding. refresh() runs the other way and copies the settings into the controls,
 * so the settings object, not the widgets, holds the state. Two buttons open the host framework's
 * browse window, and another installs a service unit.
 */
#include "frmOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "CommandButton.h"
#include "platform/files/Folders.h"
#include "server/settings/ServiceUnit.h"

namespace tavren::server {

using S = Setting;

namespace {

// Passes the length along because a string_view need not end in a NUL.
QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Gives the numbers the settings keep for a check: 0 clear, 1 checked, 2 grey. Qt's own enum has
// grey as 1 and checked as 2, so a plain cast would swap them; refresh() does the reverse mapping.
int checkValueOf(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Checked:
      return 1;
    case Qt::PartiallyChecked:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

// Creates the controls first, then wires them, then loads the values. The wiring looks widgets up
// in boxes_, checks_ and options_, so it has to follow every addBox, addCheck and addOption call.
// The default service command is the TavrenServer program beside this application, given the
// current configuration folder; setServiceCommand replaces both parts.
frmOptions::frmOptions(ServerSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      settings_(settings),
      serviceProgram_(QApplication::applicationDirPath().toStdString() + "/TavrenServer"),
      serviceArguments_{kHeadlessOption, "--config", files::configDir().string()} {
  setObjectName("frmOptions");
  setWindowTitle("Options");

  // "Options": the receive and association checks, with the same-ID choice inside.
  auto* fraOptions = new QGroupBox("Options");
  auto* optionsLayout = new QVBoxLayout(fraOptions);
  // A new check needs a row here, a slot, and a row in the handlers table below. Without the last
  // it would be drawn, but clicks on it would never reach the settings.
  for (auto [s, caption] : std::initializer_list<std::pair<Setting, const char*>>{
           {S::chkDisregardDuplicates, "Disregard Duplicate Images"},
           {S::chkCheckRequestNum, "Check Accession Number/Req Num"},
           {S::chkCheckGender, "Check Gender"},
           {S::chkSavetoDBbeforeSaveImage, "Save image data to DB before saving image."},
           {S::chkUseCallingRemoteIP, "Use Calling Remote IP instead of saved IP in Remote AETs"},
           {S::chkHospNumExist, "Verify TAVREN HospNum exists"},
           {S::chkCreateNewStudyUID, "Create new StudyUID if blank"},
           {S::chkAcceptTS, "Show/Accept Context Transfer Syntax"},
           {S::chkDisregardDifferentName, "Check existing ID with different name"}})
    optionsLayout->addWidget(addCheck(s, caption));
  // Must come after the loop: operator[] on a key not yet added would insert a null pointer.
  checks_[S::chkAcceptTS]->setToolTip("(default=unchecked)");
  // Kept in a member because refresh() enables or greys the whole frame from fraSameIDEnabled().
  fraSameID_ = new QGroupBox("Same ID but different Name");
  fraSameID_->setObjectName("fraSameID");
  auto* sameIdLayout = new QVBoxLayout(fraSameID_);
  sameIdLayout->addWidget(addOption(S::optDisregard, "Disregard"));
  sameIdLayout->addWidget(addOption(S::optCreateTempID, "Create _temp ID"));
  optionsLayout->addWidget(fraSameID_);
  optionsLayout->addStretch();

  auto* fraCustom = new QGroupBox("CustomDB");
  fraCustom->setObjectName("fraCustom");
  auto* customLayout = new QGridLayout(fraCustom);
  customLayout->addWidget(addOption(S::optHOMIS, "HOMIS"), 0, 0);
  customLayout->addWidget(addOption(S::optQuillWell, "QuillWell"), 0, 1);
  customLayout->addWidget(addOption(S::optPalVane, "Palvane"), 0, 2);
  customLayout->addWidget(addOption(S::optCaldmoor, "Caldmoor"), 1, 0);
  customLayout->addWidget(addOption(S::optNone, "None"), 1, 1);

  auto* left = new QVBoxLayout;
  left->addWidget(fraOptions);
  left->addWidget(fraCustom);

  // Lays out one row: label in column 0, box in column 1, and a note in column 2 when one is
  // given. addBox also registers the box under its key, so a call here is enough for refresh() to
  // fill it.
  auto labelled = [this](QGridLayout* grid, int row, const QString& label, Setting s,
                         const QString& note = {}) {
    grid->addWidget(new QLabel(label), row, 0);
    grid->addWidget(addBox(s), row, 1);
    if (!note.isEmpty()) grid->addWidget(new QLabel(note), row, 2);
  };

  auto* fraEntity = new QGroupBox("This Entity");
  auto* entity = new QGridLayout(fraEntity);
  labelled(entity, 0, "This Application Entity Title:", S::AEName);
  labelled(entity, 1, "Port to Listen On:", S::Port);

  auto* fraRemote = new QGroupBox("Remote SCP Storage");
  auto* remote = new QGridLayout(fraRemote);
  labelled(remote, 0, "Node Name or IP Address:", S::StorageNode);
  labelled(remote, 1, "Port Number:", S::StoragePort);
  labelled(remote, 2, "AE Name:", S::StorageAE);

  auto* fraSync = new QGroupBox("Synchronize");
  auto* sync = new QVBoxLayout(fraSync);
  sync->addWidget(addCheck(S::chkAuotEcho, "Auto Echo Image when received"));

  auto* fraStorage = new QGroupBox("Storage  (default: 'D:\\')");
  auto* storage = new QGridLayout(fraStorage);
  // Spans row 0 over all three columns, which is why the labelled rows of this grid start at 1.
  storage->addWidget(addCheck(S::chkStorebyInst, "Store Images by Institution Name"), 0, 0, 1, 3);
  labelled(storage, 1, "Drive:", S::txtDrive);
  labelled(storage, 2, "JPEG Quality:", S::txtJPEGQuality, "(1 to 100) 1=highest, 0=no JPEG");

  auto* fraLocations = new QGroupBox("Other Image Locations (e.g. 'F:\\ARCHIVE\\', 'P\\CACHE\\')");
  auto* locations = new QGridLayout(fraLocations);
  labelled(locations, 0, "Archive:", S::txtArchive, "studies more than 2 years old ");
  labelled(locations, 1, "Latest Cache:", S::txtCache, "studies this year");

  auto* middle = new QVBoxLayout;
  for (auto* frame : {fraEntity, fraRemote, fraSync, fraStorage, fraLocations})
    middle->addWidget(frame);
  middle->addStretch();

  auto* buttons = new QVBoxLayout;

  addCommandButton(buttons, this, "cmdOk", "&Close", &frmOptions::cmdOk_Click);
  addCommandButton(buttons, this, "cmdSaveSettings", "&Save/Close",
                   &frmOptions::cmdSaveSettings_Click);
  addCommandButton(buttons, this, "cmdRemoteAET", "Remote AETs", &frmOptions::cmdRemoteAET_Click);
  addCommandButton(buttons, this, "cmdInstallAsService", "Install as Service",
                   &frmOptions::cmdInstallAsService_Click);
  addCommandButton(buttons, this, "cmdDICOMConfiguration", "Configuration",
                   &frmOptions::cmdDICOMConfiguration_Click);
  buttons->addStretch();

  // The frames were made without a parent. Adding the column layouts to this one, which belongs to
  // the dialog, makes the dialog their parent and so the owner that deletes them.
  auto* top = new QHBoxLayout(this);
  top->addLayout(left);
  top->addLayout(middle);
  top->addLayout(buttons);

  // Named handlers for the controls whose events the rest of the server knows by name.
  connect(boxes_[S::Port], &QLineEdit::textEdited, this, &frmOptions::Port_Change);
  connect(boxes_[S::AEName], &QLineEdit::textEdited, this, &frmOptions::AEName_Change);
  // One row for each control created above. The loop finds out from the three maps which kind of
  // control a key has, so a key that was never added would fall through to options_ and yield a
  // null button.
  const std::pair<Setting, void (frmOptions::*)()> handlers[] = {
      {S::Port, &frmOptions::Port_LostFocus},
      {S::AEName, &frmOptions::AEName_LostFocus},
      {S::StorageNode, &frmOptions::StorageNode_LostFocus},
      {S::StoragePort, &frmOptions::StoragePort_LostFocus},
      {S::StorageAE, &frmOptions::StorageAE_LostFocus},
      {S::txtDrive, &frmOptions::txtDrive_LostFocus},
      {S::txtJPEGQuality, &frmOptions::txtJPEGQuality_LostFocus},
      {S::txtArchive, &frmOptions::txtArchive_LostFocus},
      {S::txtCache, &frmOptions::txtCache_LostFocus},
      {S::chkAuotEcho, &frmOptions::chkAuotEcho_Click},
      {S::chkStorebyInst, &frmOptions::chkStorebyInst_Click},
      {S::chkDisregardDuplicates, &frmOptions::chkDisregardDuplicates_Click},
      {S::chkCheckRequestNum, &frmOptions::chkCheckRequestNum_Click},
      {S::chkCheckGender, &frmOptions::chkCheckGender_Click},
      {S::chkSavetoDBbeforeSaveImage, &frmOptions::chkSavetoDBbeforeSaveImage_Click},
      {S::chkUseCallingRemoteIP, &frmOptions::chkUseCallingRemoteIP_Click},
      {S::chkDisregardDifferentName, &frmOptions::chkDisregardDifferentName_Click},
      {S::chkHospNumExist, &frmOptions::chkHospNumExist_Click},
      {S::chkCreateNewStudyUID, &frmOptions::chkCreateNewStudyUID_Click},
      {S::chkAcceptTS, &frmOptions::chkAcceptTS_Click},
      {S::optDisregard, &frmOptions::optDisregard_Click},
      {S::optCreateTempID, &frmOptions::optCreateTempID_Click},
      {S::optHOMIS, &frmOptions::optHOMIS_Click},
      {S::optQuillWell, &frmOptions::optQuillWell_Click},
      {S::optPalVane, &frmOptions::optPalVane_Click},
      {S::optNone, &frmOptions::optNone_Click},
      {S::optCaldmoor, &frmOptions::optCaldmoor_Click}};
  for (auto [s, slot] : handlers) {
    // count() is asked before operator[], since a lookup of a missing key would leave a null entry
    // in boxes_ that refresh() would then dereference. The init-capture copies s because a
    // structured binding cannot be captured by name before C++20.
    if (QLineEdit* box = boxes_.count(s) ? boxes_[s] : nullptr) {
      // These boxes are stored when left; meanwhile the typed text is already in force.
      connect(box, &QLineEdit::textEdited, this,
              [this, s = s](const QString& t) { textEdited(s, t); });
      // Qt sends line edits' focus loss as an event rather than a signal that carries the reason,
      // so eventFilter catches it and finds the slot in lostFocus_.
      box->installEventFilter(this);
      lostFocus_[box] = slot;
    } else if (checks_.count(s)) {
      // clicked fires for user clicks but not for setChecked or setCheckState, so refresh() can
      // set the buttons without running these slots again.
      connect(checks_[s], &QAbstractButton::clicked, this, slot);
    } else {
      connect(options_[s], &QAbstractButton::clicked, this, slot);
    }
  }

  refresh();
  setFixedSize(sizeHint());
}

// The map only refers to the box; the layout it is put into gives it an owner. The object name
// comes from the setting's control name, so a widget can be found by that name.
QLineEdit* frmOptions::addBox(Setting s) {
  auto* box = new QLineEdit;
  box->setObjectName(qs(settingKey(s).control));
  boxes_[s] = box;
  return box;
}

QCheckBox* frmOptions::addCheck(Setting s, const QString& caption) {
  auto* box = new QCheckBox(caption);
  box->setObjectName(qs(settingKey(s).control));
  checks_[s] = box;
  return box;
}

QRadioButton* frmOptions::addOption(Setting s, const QString& caption) {
  auto* option = new QRadioButton(caption);
  option->setObjectName(qs(settingKey(s).control));
  // The settings keep one option of a frame at most, and allow none.
  option->setAutoExclusive(false);
  // With exclusivity off, Qt no longer clears the neighbours of a clicked option. selectOption
  // relies on refresh() for that.
  options_[s] = option;
  return option;
}

void frmOptions::setHostFramework(std::function<shell::HostProgram*()> init) {
  hostFramework_ = std::move(init);
}

// Affects later presses of "Install as Service" only; a unit already written is not touched.
void frmOptions::setServiceCommand(std::filesystem::path program,
                                   std::vector<std::string> arguments) {
  serviceProgram_ = std::move(program);
  serviceArguments_ = std::move(arguments);
}

// An empty function brings back the standard message box, as message() tests for one.
void frmOptions::setMessageBox(std::function<void(QWidget*, const QString&)> show) {
  messageBox_ = std::move(show);
}

void frmOptions::message(const QString& text) {
  if (messageBox_)
    messageBox_(this, text);
  else
    QMessageBox::information(this, QApplication::applicationName(), text);
}

// Overwrites every control with the settings' values. It can run at any time without feeding back,
// because the slots listen to textEdited and clicked, which programmatic changes do not emit.
void frmOptions::refresh() {
  for (auto& [s, box] : boxes_) {
    const QString t = QString::fromStdString(settings_.text(s));
    // Skips equal text, since setText would move the cursor to the end and drop the undo history.
    if (box->text() != t) box->setText(t);
  }
  for (auto& [s, box] : checks_) {
    // Any value other than 0 and 2 shows as checked. A stored 2 shows grey with three states
    // allowed; one click moves it to checked and passes on 1, and once 1 is stored the third state
    // is switched off, so clicking cannot bring grey back.
    const int v = settings_.value(s);
    box->setTristate(v == 2);  // grey only when the stored value says so
    box->setCheckState(v == 2 ? Qt::PartiallyChecked : v ? Qt::Checked : Qt::Unchecked);
  }
  for (auto& [s, option] : options_) option->setChecked(settings_.selected(s));
  fraSameID_->setEnabled(settings_.fraSameIDEnabled());
}

// Marks the box as typed into, which is what leaveFocusedBox looks for, and hands the text over
// unchecked; the range check waits for leaveBox.
void frmOptions::textEdited(Setting s, const QString& text) {
  edited_[s] = true;
  settings_.changeText(s, text.toStdString());
}

// Ends the editing of one box: checks the text, lets the settings accept or replace it, shows the
// outcome and reports any warning. The mark in edited_ is cleared first, so a later
// leaveFocusedBox, for instance from hideEvent, does not leave the same box twice.
bool frmOptions::leaveBox(Setting s) {
  edited_[s] = false;
  // Has to be asked before leaveText, which may replace the refused text; afterwards the value in
  // force would be tested instead.
  const bool refused = !ServerSettings::RangeProblem(s, settings_.text(s)).empty();
  const std::string warning = settings_.leaveText(s);
  // A refused value gives way to the one in force.
  const QString inForce = QString::fromStdString(settings_.text(s));
  if (QLineEdit* box = boxes_.count(s) ? boxes_[s] : nullptr; box && box->text() != inForce) box->setText(inForce);
  // Comes last, so the box already shows the value in force while the message is open. The warning
  // and the result are separate: the return value depends on the range check alone.
  if (!warning.empty()) message(QString::fromStdString(warning));
  return !refused;
}

// Covers the case where the focus is still in the box, so no focus loss has stored it, as when a
// button is triggered by its shortcut. Returns true when the focused widget is not a box or has
// not been typed into.
bool frmOptions::leaveFocusedBox() {
  for (auto& [s, box] : boxes_)
    if (box == focusWidget() && edited_[s] && lostFocus_.count(box)) {
      // Tested before the slot runs, because the slot returns nothing and leaves the accepted
      // value behind, which would look valid.
      const bool refused = !ServerSettings::RangeProblem(s, settings_.text(s)).empty();
      (this->*lostFocus_[box])();
      return !refused;
    }
  return true;
}

// Qt has already changed the box when clicked arrives, so its state is the new value. refresh()
// then shows what the settings made of it, including whether the same-ID frame is enabled.
void frmOptions::clickCheck(Setting s) {
  settings_.click(s, checkValueOf(checks_[s]));
  refresh();
}

// With "HOMIS" selected, a click on "QuillWell" leaves both buttons set until refresh() sets each
// one from selected().
void frmOptions::selectOption(Setting s) {
  settings_.select(s);
  refresh();  // a click on the selected option must not clear it
}

void frmOptions::Port_LostFocus() { leaveBox(S::Port); }
void frmOptions::AEName_LostFocus() { leaveBox(S::AEName); }

// Passes on the box's current text without marking it in edited_; the textEdited connection made
// in the constructor's loop does the marking.
void frmOptions::Port_Change() {
  settings_.changeText(S::Port, boxes_[S::Port]->text().toStdString());
}
void frmOptions::AEName_Change() {
  settings_.changeText(S::AEName, boxes_[S::AEName]->text().toStdString());
}
void frmOptions::StorageNode_LostFocus() { leaveBox(S::StorageNode); }
void frmOptions::StoragePort_LostFocus() { leaveBox(S::StoragePort); }
void frmOptions::StorageAE_LostFocus() { leaveBox(S::StorageAE); }
void frmOptions::txtDrive_LostFocus() { leaveBox(S::txtDrive); }
void frmOptions::txtJPEGQuality_LostFocus() { leaveBox(S::txtJPEGQuality); }
void frmOptions::txtArchive_LostFocus() { leaveBox(S::txtArchive); }
void frmOptions::txtCache_LostFocus() { leaveBox(S::txtCache); }

void frmOptions::chkAuotEcho_Click() { clickCheck(S::chkAuotEcho); }
void frmOptions::chkStorebyInst_Click() { clickCheck(S::chkStorebyInst); }
void frmOptions::chkDisregardDuplicates_Click() { clickCheck(S::chkDisregardDuplicates); }
void frmOptions::chkCheckRequestNum_Click() { clickCheck(S::chkCheckRequestNum); }
void frmOptions::chkCheckGender_Click() { clickCheck(S::chkCheckGender); }
void frmOptions::chkSavetoDBbeforeSaveImage_Click() { clickCheck(S::chkSavetoDBbeforeSaveImage); }
void frmOptions::chkUseCallingRemoteIP_Click() { clickCheck(S::chkUseCallingRemoteIP); }
void frmOptions::chkDisregardDifferentName_Click() { clickCheck(S::chkDisregardDifferentName); }
void frmOptions::chkHospNumExist_Click() { clickCheck(S::chkHospNumExist); }
void frmOptions::chkCreateNewStudyUID_Click() { clickCheck(S::chkCreateNewStudyUID); }
void frmOptions::chkAcceptTS_Click() { clickCheck(S::chkAcceptTS); }

void frmOptions::optDisregard_Click() { selectOption(S::optDisregard); }
void frmOptions::optCreateTempID_Click() { selectOption(S::optCreateTempID); }
void frmOptions::optHOMIS_Click() { selectOption(S::optHOMIS); }
void frmOptions::optQuillWell_Click() { selectOption(S::optQuillWell); }
void frmOptions::optPalVane_Click() { selectOption(S::optPalVane); }
void frmOptions::optNone_Click() { selectOption(S::optNone); }
void frmOptions::optCaldmoor_Click() { selectOption(S::optCaldmoor); }

// Skips ExportSettings, but hideEvent still checks a box being typed into. A refused value there
// is reported and replaced, and the window closes all the same.
void frmOptions::cmdOk_Click() { hide(); }

// A value refused on the way keeps the window open, so the operator sees what is in force.
void frmOptions::cmdSaveSettings_Click() {
  // Goes before the export so that the exported settings hold a checked value. The hide below
  // calls leaveFocusedBox again, which then finds nothing marked.
  if (!leaveFocusedBox()) return;
  settings_.ExportSettings();
  hide();
}

void frmOptions::cmdRemoteAET_Click() { browseTable(false); }
void frmOptions::cmdDICOMConfiguration_Click() { browseTable(true); }

// The host framework's browse window on the remote AE list or the DICOM configuration.
void frmOptions::browseTable(bool configuration) {
  // Asked for at each call, so a framework that becomes available later is picked up. Without a
  // function, a program or a browse object, the user gets the message and nothing is changed.
  shell::HostProgram* program = hostFramework_ ? hostFramework_() : nullptr;
  QObject* browse = program ? program->Browse() : nullptr;
  if (!browse) {
    message("The host framework is not available.");
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Adding is switched on for the configuration table only; for the remote AE list this flag is
  // left as it stands.
  if (configuration) program->setStaffAllowadd(true);
  program->setStaffAllowEdit(true);
  program->setStaffAllowDelete(true);
  // Init, the properties and newbrowse are run in that order. Method and property names are
  // matched as text at run time, so a misspelled one still compiles.
  QMetaObject::invokeMethod(browse, "Init");
  const std::pair<const char*, QVariant> properties[] = {
      {"PropTable", configuration ? QStringLiteral("Configuration") : QStringLiteral("REMOTEAETs")},
      {"PropDatabaseName", QStringLiteral("DICOM")},
      {"PropOperation", QStringLiteral("AED")},
      {"PropFindField1", QString()},
      {"PropFindLabel1", QString()},
      {"PropParentWindow", QVariant::fromValue(static_cast<QObject*>(this))},
      {"PropFieldNameID", configuration ? QStringLiteral("ImplementationUID") : QStringLiteral("RemoteAET")},
      {"PropFieldNameDesc", configuration ? QStringLiteral("ImplementationName") : QStringLiteral("IPAddress")}};
  // The cast to QObject* in the table decides the type stored in the variant, so the browse object
  // reads the parent window back as a QObject*.
  for (const auto& [name, value] : properties) browse->setProperty(name, value);
  if (!configuration) browse->setProperty("propviewtoload", QStringLiteral("REMOTEAETS"));
  browse->setProperty("PropUseAuditStamps", false);
  program->newbrowse();
  // Pairs with setOverrideCursor above. Qt stacks these cursors, so an early return added between
  // the two would leave the wait cursor on.
  QApplication::restoreOverrideCursor();
}

void frmOptions::cmdInstallAsService_Click() {
  std::string error;
  auto unit = installServiceUnit(serviceProgram_, serviceArguments_, &error);
  if (!unit) {
    message(QString::fromStdString(error));
    return;
  }
  // Both values go into one arg() call, which fills the markers together. With chained calls, a
  // path containing "%2" would have the unit name put into it.
  message(QString("Service unit written to %1.\nStart it with: systemctl --user enable --now %2")
              .arg(QString::fromStdString(unit->string()), kServiceUnitName));
}

// Runs the slot for any focus loss that counts, typed into or not. Other watched objects cast to
// null and are not found in the map. The event is then passed on, so the box still handles its own
// focus change.
bool frmOptions::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    // Switching to another window or a popup does not leave the box.
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    auto it = lostFocus_.find(qobject_cast<QLineEdit*>(watched));
    if (it != lostFocus_.end() && reason != Qt::ActiveWindowFocusReason &&
        reason != Qt::PopupFocusReason)
      (this->*it->second)();
  }
  return QDialog::eventFilter(watched, event);
}

// Reloads before display, as the settings may have changed while the window was hidden.
void frmOptions::showEvent(QShowEvent* event) {
  refresh();
  QDialog::showEvent(event);
}

// The result is ignored, because hiding cannot be stopped from here; callers that want to stay
// open must test leaveFocusedBox before they hide, as cmdSaveSettings_Click does.
void frmOptions::hideEvent(QHideEvent* event) {
  // Closing the window leaves the box being typed into.
  leaveFocusedBox();
  QDialog::hideEvent(event);
}

}  // namespace tavren::server
