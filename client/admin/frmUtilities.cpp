/*
 * Gives an administrator direct edits of the archive's patient, study, series and image records,
 * plus the host's browse grids and a staff import. The record commands share one path: read the
 * boxes, look records up through UtilitiesStore, refuse with a message where the facts do not fit,
 * then make one changing call and tell its error or "DONE.". found() keeps a failed lookup apart
 * from a missing record. Edits that may leave a note for the archive server finish in done(), and
 * the two deletes ask for confirmation right before the change.
 */
#include "frmUtilities.h"

#include "HomisImport.h"
#include "UtilitiesStore.h"
#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/IdentityFiles.h"
#include "client/core/LogRoutines.h"
#include "platform/dicom/IdentityRewrite.h"
#include "platform/shell/Shell.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QDate>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTime>
#include <QVBoxLayout>

#include <optional>

namespace tavren::client {

namespace {

// Returns void, which lets the handlers write "return tell(...)" to report and leave in one
// statement.
void tell(QWidget* parent, const QString& text) {
  ui::prompts().message(text.toStdString(), std::string(), ui::MsgIcon::None, parent);
}

// A change made: what it left for the archive server first, where it left anything, then "DONE.".
void done(QWidget* parent, const QString& note) {
  if (!note.isEmpty()) tell(parent, note);
  tell(parent, QStringLiteral("DONE."));
}

bool askSure(QWidget* parent) {
  // Only a Yes goes ahead; every other result counts as a refusal.
  return ui::prompts().messageBox({"Are you sure?", std::string(), ui::MsgButtons::YesNo, ui::MsgIcon::Question},
                                  parent) == ui::MsgResult::Yes;
}

// Whether the lookup found a row; nothing (after telling the error) when it failed.
std::optional<bool> found(QWidget* parent, const UtilitiesLookup& lookup) {
  // Callers test two levels: an empty optional means the lookup failed and the user has been told,
  // so they just return, while a false inside it means there is no such row and the caller words
  // that message itself.
  if (!lookup.ok) {
    tell(parent, lookup.error);
    return std::nullopt;
  }
  return lookup.found;
}

// A date box: month/day/year; empty is no date. Text that is not one refuses the command.
bool readDate(QWidget* parent, const QString& label, const QString& text, QVariant& out) {
  // The value is null but still typed as a date, so the store receives "no date" rather than an
  // untyped value. The comma operator sets out and then yields true.
  if (text.trimmed().isEmpty()) return out = QVariant(QMetaType(QMetaType::QDate)), true;
  // Whatever follows the first blank is dropped, so "3/7/2024 10:15" is read as "3/7/2024". The
  // month comes first, which makes that March 7.
  const QString day = text.trimmed().section(QLatin1Char(' '), 0, 0);
  for (const char* format : {"M/d/yyyy", "yyyy-MM-dd"}) {
    const QDate d = QDate::fromString(day, QString::fromLatin1(format));
    if (d.isValid()) return out = d, true;
  }
  tell(parent, QStringLiteral("%1 \"%2\" is not a date.").arg(label, text));
  return false;
}

// Works as readDate does, for a time of day, but keeps the whole text because a blank may stand
// before AM or PM. The text is put in upper case and the first format that fits wins: "2:30 pm"
// fails both 24-hour forms and becomes 14:30 by the third, while "143000" fits only the last.
bool readTime(QWidget* parent, const QString& label, const QString& text, QVariant& out) {
  if (text.trimmed().isEmpty()) return out = QVariant(QMetaType(QMetaType::QTime)), true;
  for (const char* format : {"H:mm", "H:mm:ss", "h:mm AP", "h:mm:ss AP", "HHmmss"}) {
    const QTime t = QTime::fromString(text.trimmed().toUpper(), QString::fromLatin1(format));
    if (t.isValid()) return out = t, true;
  }
  tell(parent, QStringLiteral("%1 \"%2\" is not a time.").arg(label, text));
  return false;
}

// The parent widget owns the new box and deletes it; the window's members are plain pointers to
// it. button() works the same way.
QLineEdit* box(QWidget* parent, QFormLayout* form, const char* name, const char* label) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  form->addRow(QString::fromLatin1(label), e);
  return e;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromLatin1(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

}  // namespace

frmUtilities::frmUtilities(QWidget* parent) : ClientForm(QStringLiteral("frmUtilities"), parent) {
  // An identity edit this window (or another program) left half done is finished or undone
  // before this one makes any.
  if (const QString left = FinishWorkstationEdits(); !left.isEmpty()) LogToFile(left);
  setWindowTitle(QStringLiteral("Database Utilities"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  auto* outer = new QVBoxLayout(this);
  auto* caution = new QLabel(QStringLiteral("use with caution"), this);
  QFont bold = caution->font();
  bold.setBold(true);
  caution->setFont(bold);
  outer->addWidget(caution);
  SSTab1 = new QTabWidget(this);
  SSTab1->setObjectName(QStringLiteral("SSTab1"));
  // The window's width follows its four tabs: none hides behind scroll arrows.
  SSTab1->setUsesScrollButtons(false);
  outer->addWidget(SSTab1);

  // The page is created without a parent because addTab below hands it to the tab widget, which
  // then owns it. The other three pages are made the same way.
  auto* patient = new QWidget;
  auto* pf = new QFormLayout(patient);
  // Three commands read this box: delete patient, update ID and update name.
  txtPatIDOld = box(patient, pf, "txtPatIDOld", "Patient ID to update:");
  cmdDeletePatient = button(patient, "cmdDeletePatient", "DELETE PATIENT");
  pf->addRow(QString(), cmdDeletePatient);
  txtNewPatID = box(patient, pf, "txtNewPatID", "New ID:");
  cmdUpdate = button(patient, "cmdUpdate", "Update ID");
  pf->addRow(QString(), cmdUpdate);
  // The three name boxes serve both "Update Name", with the ID from txtPatIDOld, and "New
  // Patient", with the ID from txtIDNEW.
  txtLast = box(patient, pf, "txtLast", "Last:");
  txtFirst = box(patient, pf, "txtFirst", "First:");
  txtMiddle = box(patient, pf, "txtMiddle", "Middle:");
  cmdUpdateName = button(patient, "cmdUpdateName", "Update Name");
  pf->addRow(QString(), cmdUpdateName);
  txtIDNEW = box(patient, pf, "txtIDNEW", "New ID:");
  txtBDATE = box(patient, pf, "txtBDATE", "BDATE:");
  txtSEX = box(patient, pf, "txtSEX", "SEX:");
  cmdNewPat = button(patient, "cmdNewPat", "New Patient");
  pf->addRow(QString(), cmdNewPat);
  SSTab1->addTab(patient, QStringLiteral("Patient"));

  auto* study = new QWidget;
  auto* sl = new QVBoxLayout(study);
  // Adds a titled group to the Study page and returns it with its form layout: the group is the
  // parent for the boxes and buttons, the layout takes their rows.
  const auto frame = [&](const char* caption) {
    auto* g = new QGroupBox(QString::fromLatin1(caption), study);
    sl->addWidget(g);
    return std::pair{g, new QFormLayout(g)};
  };
  auto [fStudy, ff] = frame("STUDY TABLE");
  // Both "Delete" and "Update Study" act on the study named here.
  txtStudyUID = box(fStudy, ff, "txtStudyUID", "STUDY UID:");
  cmdDeleteSTUDYTABLE = button(fStudy, "cmdDeleteSTUDYTABLE", "Delete");
  ff->addRow(QString(), cmdDeleteSTUDYTABLE);
  txtNewPATIDforSTUDY = box(fStudy, ff, "txtNewPATIDforSTUDY", "New pat ID:");
  cmdUpdateStudy = button(fStudy, "cmdUpdateStudy", "Update Study");
  ff->addRow(QString(), cmdUpdateStudy);
  auto [fRename, fr] = frame("Rename Blank STUDYUID to");
  txtUpdateStudyUIDto = box(fRename, fr, "txtUpdateStudyUIDto", "new STUDY UID:");
  cmdUpdateStudyUIDto = button(fRename, "cmdUpdateStudyUIDto", "Update");
  fr->addRow(QString(), cmdUpdateStudyUIDto);
  auto [fNew, fn] = frame("New STUDY");
  txtNewStudyUID = box(fNew, fn, "txtNewStudyUID", "new STUDY UID:");
  txtNewStudyPatientID = box(fNew, fn, "txtNewStudyPatientID", "Patient ID:");
  txtNewStudyDate = box(fNew, fn, "txtNewStudyDate", "Study Date:");
  txtNewStudyTime = box(fNew, fn, "txtNewStudyTime", "Study Time:");
  txtNewStudyAccessionNum = box(fNew, fn, "txtNewStudyAccessionNum", "Accession #:");
  cmdCreateStudyUID = button(fNew, "cmdCreateStudyUID", "Create");
  fn->addRow(QString(), cmdCreateStudyUID);
  auto [fSeries, fs] = frame("New Series");
  txtNewSeriesUID = box(fSeries, fs, "txtNewSeriesUID", "new Series UID:");
  txtNewSeriesStudyUID = box(fSeries, fs, "txtNewSeriesStudyUID", "Study UID:");
  txtNewSeriesModality = box(fSeries, fs, "txtNewSeriesModality", "Modality:");
  txtNewSeriesSeriesNo = box(fSeries, fs, "txtNewSeriesSeriesNo", "Series #:");
  txtNewSeriesSeriesDesc = box(fSeries, fs, "txtNewSeriesSeriesDesc", "Series Desc:");
  cmdCreateSeries = button(fSeries, "cmdCreateSeries", "Create");
  fs->addRow(QString(), cmdCreateSeries);
  auto* lists = new QHBoxLayout;
  cmdStudy = button(study, "cmdStudy", "Study List");
  cmdPatient = button(study, "cmdPatient", "Patient List");
  lists->addWidget(cmdStudy);
  lists->addWidget(cmdPatient);
  sl->addLayout(lists);
  SSTab1->addTab(study, QStringLiteral("Study"));

  auto* importTab = new QWidget;
  auto* il = new QVBoxLayout(importTab);
  auto* homis = new QGroupBox(QStringLiteral("HOMIS"), importTab);
  auto* hl = new QVBoxLayout(homis);
  cmdImportHOMISDoctors = button(homis, "cmdImportHOMISDoctors", "Import Employees/ Doctors");
  hl->addWidget(cmdImportHOMISDoctors);
  txtLog = new QPlainTextEdit(homis);
  txtLog->setObjectName(QStringLiteral("txtLog"));
  txtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  hl->addWidget(txtLog);
  il->addWidget(homis);
  SSTab1->addTab(importTab, QStringLiteral("Import / Export"));

  auto* images = new QWidget;
  auto* gl = new QVBoxLayout(images);
  auto* fImage = new QGroupBox(QStringLiteral("Update Image"), images);
  auto* fi = new QFormLayout(fImage);
  txtUpdateImageUID = box(fImage, fi, "txtUpdateImageUID", "Image UID:");
  txtUpdateImageNewSeriesUID = box(fImage, fi, "txtUpdateImageNewSeriesUID", "New Series #:");
  cmdUpdateImage = button(fImage, "cmdUpdateImage", "Update");
  fi->addRow(QString(), cmdUpdateImage);
  gl->addWidget(fImage);
  gl->addStretch();
  SSTab1->addTab(images, QStringLiteral("Images"));
  // The layout holds the window at its own size hint, so the user cannot resize it and it follows
  // its contents.
  outer->setSizeConstraint(QLayout::SetFixedSize);

  connect(cmdDeletePatient, &QPushButton::clicked, this, &frmUtilities::cmdDeletePatient_Click);
  connect(cmdUpdate, &QPushButton::clicked, this, &frmUtilities::cmdUpdate_Click);
  connect(cmdUpdateName, &QPushButton::clicked, this, &frmUtilities::cmdUpdateName_Click);
  connect(cmdNewPat, &QPushButton::clicked, this, &frmUtilities::cmdNewPat_Click);
  connect(cmdDeleteSTUDYTABLE, &QPushButton::clicked, this, &frmUtilities::cmdDeleteSTUDYTABLE_Click);
  connect(cmdUpdateStudy, &QPushButton::clicked, this, &frmUtilities::cmdUpdateStudy_Click);
  connect(cmdUpdateStudyUIDto, &QPushButton::clicked, this, &frmUtilities::cmdUpdateStudyUIDto_Click);
  connect(cmdCreateStudyUID, &QPushButton::clicked, this, &frmUtilities::cmdCreateStudyUID_Click);
  connect(cmdCreateSeries, &QPushButton::clicked, this, &frmUtilities::cmdCreateSeries_Click);
  connect(cmdUpdateImage, &QPushButton::clicked, this, &frmUtilities::cmdUpdateImage_Click);
  connect(cmdPatient, &QPushButton::clicked, this, &frmUtilities::cmdPatient_Click);
  connect(cmdStudy, &QPushButton::clicked, this, &frmUtilities::cmdStudy_Click);
  connect(cmdImportHOMISDoctors, &QPushButton::clicked, this, &frmUtilities::cmdImportHOMISDoctors_Click);
}

void frmUtilities::cmdDeletePatient_Click() {
  const QString id = txtPatIDOld->text();
  if (id.isEmpty()) return;
  // The checks run from existence to remaining studies to the question, so the user is asked to
  // confirm only a delete that has passed them.
  const auto known = found(this, UtilitiesStore::FindPatient(id));
  if (!known) return;
  if (!*known) return tell(this, QStringLiteral("Patient not Found"));
  // Studies left without their patient row drop out of every query.
  const auto studies = found(this, UtilitiesStore::FindStudyOfPatient(id));
  if (!studies) return;
  if (*studies)
    return tell(
        this,
        QStringLiteral("Patient %1 still has studies: delete them or move them to another patient first.").arg(id) +
            dicom::kNothingChanged);
  if (!askSure(this)) return;
  // The changing calls of UtilitiesStore answer with a text: empty means success, anything else is
  // the reason to show.
  const QString error = UtilitiesStore::DeletePatient(id);
  tell(this, error.isEmpty() ? QStringLiteral("DONE.") : error);
}

void frmUtilities::cmdUpdate_Click() {
  const QString oldId = txtPatIDOld->text(), newId = txtNewPatID->text();
  if (oldId.isEmpty() || newId.isEmpty()) return;
  // The old ID is looked up through its studies, not through the patient row, so a patient who has
  // no study gets "Patient not Found" here. This lookup is tested by hand instead of through
  // found() because its value is needed below.
  const UtilitiesLookup study = UtilitiesStore::FindStudyOfPatient(oldId);
  if (!study.ok) return tell(this, study.error + QLatin1Char(' '));
  if (!study.found) return tell(this, QStringLiteral("Patient not Found"));
  // Kept from before the change, to be added behind the error text should ChangePatientId fail.
  const QString kept = study.value.toString();
  // An ID already in use is refused before its form is checked, so that message wins when both
  // apply.
  const auto inUse = found(this, UtilitiesStore::FindPatientIdInUse(newId));
  if (!inUse) return;
  if (*inUse) return tell(this, QStringLiteral("PATIENT ID in use."));
  if (const QString problem = dicom::PatientIdProblem(newId); !problem.isEmpty()) return tell(this, problem);
  QString note;
  const QString error = UtilitiesStore::ChangePatientId(oldId, newId, &note);
  if (!error.isEmpty()) return tell(this, error + QLatin1Char(' ') + kept);
  done(this, note);
}

void frmUtilities::cmdUpdateName_Click() {
  const QString id = txtPatIDOld->text();
  if (id.isEmpty()) return;
  const auto known = found(this, UtilitiesStore::FindPatient(id));
  if (!known) return;
  if (!*known) return tell(this, QStringLiteral("Patient not Found"));
  // Empty boxes would blank the name the archive holds for every study of the patient.
  if (txtLast->text().trimmed().isEmpty() && txtFirst->text().trimmed().isEmpty() &&
      txtMiddle->text().trimmed().isEmpty())
    return tell(this, QStringLiteral("The name boxes are empty: type the patient's new name. Nothing was changed."));
  QString note;
  // The store takes first, middle, last, while the window lists the last name first. All three are
  // strings, so a swapped order would still compile. One filled box is enough to get here; the
  // empty ones are passed on as they are.
  const QString error = UtilitiesStore::RenamePatient(id, txtFirst->text(), txtMiddle->text(), txtLast->text(), &note);
  error.isEmpty() ? done(this, note) : tell(this, error);
}

void frmUtilities::cmdNewPat_Click() {
  const QString id = txtIDNEW->text();
  if (id.isEmpty()) return;
  QVariant birth;
  // The date is read before the archive is asked, so a mistyped one ends the command without a
  // query.
  if (!readDate(this, QStringLiteral("BDATE:"), txtBDATE->text(), birth)) return;
  const auto known = found(this, UtilitiesStore::FindPatient(id));
  if (!known) return;
  // The test is the reverse of the one in the update commands: here a row that exists is the
  // reason to refuse.
  if (*known) return tell(this, QStringLiteral("Patient exists already."));
  if (const QString problem = dicom::PatientIdProblem(id); !problem.isEmpty()) return tell(this, problem);
  const QString error =
      UtilitiesStore::AddPatient(id, txtFirst->text(), txtMiddle->text(), txtLast->text(), birth, txtSEX->text());
  tell(this, error.isEmpty() ? QStringLiteral("DONE.") : error);
}

void frmUtilities::cmdDeleteSTUDYTABLE_Click() {
  const QString uid = txtStudyUID->text();
  if (uid.isEmpty()) return;
  const auto known = found(this, UtilitiesStore::FindStudy(uid));
  if (!known) return;
  // An unknown UID is reported before the question, so nobody confirms the delete of a study that
  // is not there.
  if (!*known) return tell(this, QStringLiteral("Study UID not Found"));
  if (!askSure(this)) return;
  const QString error = UtilitiesStore::DeleteStudy(uid);
  tell(this, error.isEmpty() ? QStringLiteral("DONE.") : error);
}

void frmUtilities::cmdUpdateStudy_Click() {
  const QString uid = txtStudyUID->text();
  if (uid.isEmpty()) return;
  const auto known = found(this, UtilitiesStore::FindStudy(uid));
  if (!known) return;
  if (!*known) return tell(this, QStringLiteral("Study UID not Found"));
  // Checks the patient who is to receive the study. PatientProblem answers as the other checks do,
  // with an empty text when it has no objection; an empty box is passed to it like any other text.
  if (const QString problem = UtilitiesStore::PatientProblem(txtNewPATIDforSTUDY->text()); !problem.isEmpty())
    return tell(this, problem);
  QString note;
  const QString error = UtilitiesStore::MoveStudy(uid, txtNewPATIDforSTUDY->text(), &note);
  error.isEmpty() ? done(this, note) : tell(this, error);
}

void frmUtilities::cmdUpdateStudyUIDto_Click() {
  const QString uid = txtUpdateStudyUIDto->text();
  if (uid.isEmpty()) return;
  // The new UID must not belong to a study yet, so finding one is a refusal here.
  const auto taken = found(this, UtilitiesStore::FindStudy(uid));
  if (!taken) return;
  if (*taken) return tell(this, QStringLiteral("Already Exists"));
  if (const QString problem = dicom::UidProblem(QStringLiteral("Study UID"), uid); !problem.isEmpty())
    return tell(this, problem);
  // NameBlankStudy is given only the new UID and cannot be told which blank study is meant, and
  // one UID cannot name two studies. So exactly one blank is required: 0 gives "Study UID not
  // Found", 1 goes ahead, and 3 gives "3 studies have a blank Study UID; none was renamed."
  const UtilitiesLookup count = UtilitiesStore::CountBlankStudyUids();
  if (!count.ok) return tell(this, count.error);
  // A lookup that worked but returned no row counts as no blank studies.
  const int blanks = count.found ? count.value.toInt() : 0;
  if (blanks == 0) return tell(this, QStringLiteral("Study UID not Found"));
  if (blanks > 1)
    return tell(this, QStringLiteral("%1 studies have a blank Study UID; none was renamed.").arg(blanks));
  QString note;
  const QString error = UtilitiesStore::NameBlankStudy(uid, &note);
  error.isEmpty() ? done(this, note) : tell(this, error);
}

void frmUtilities::cmdCreateStudyUID_Click() {
  const QString uid = txtNewStudyUID->text();
  QVariant date, time;
  // The || stops at the first bad box, so a wrong date is told alone and the time is not read
  // until the date is right. Either box may be empty, which leaves its value null.
  if (!readDate(this, QStringLiteral("Study Date:"), txtNewStudyDate->text(), date) ||
      !readTime(this, QStringLiteral("Study Time:"), txtNewStudyTime->text(), time))
    return;
  // An empty UID does not end this command silently, as it does in the update commands above; it
  // goes through the lookup and then UidProblem like any other text.
  const auto known = found(this, UtilitiesStore::FindStudy(uid));
  if (!known) return;
  if (*known) return tell(this, QStringLiteral("Already Exists"));
  if (const QString problem = dicom::UidProblem(QStringLiteral("Study UID"), uid); !problem.isEmpty())
    return tell(this, problem);
  // The patient is checked before the study is added, so that the new row does not go in under an
  // ID that PatientProblem rejects.
  if (const QString problem = UtilitiesStore::PatientProblem(txtNewStudyPatientID->text()); !problem.isEmpty())
    return tell(this, problem);
  const QString error =
      UtilitiesStore::AddStudy(uid, txtNewStudyPatientID->text(), date, time, txtNewStudyAccessionNum->text());
  tell(this, error.isEmpty() ? QStringLiteral("DONE.") : error);
}

void frmUtilities::cmdCreateSeries_Click() {
  const QString uid = txtNewSeriesUID->text();
  const auto known = found(this, UtilitiesStore::FindSeries(uid));
  if (!known) return;
  if (*known) return tell(this, QStringLiteral("Already Exists"));
  if (const QString problem = dicom::UidProblem(QStringLiteral("Series UID"), uid); !problem.isEmpty())
    return tell(this, problem);
  // The same order as for a new study: first the UID must be free and well formed, then the study
  // it is to belong to is checked.
  if (const QString problem = UtilitiesStore::StudyProblem(txtNewSeriesStudyUID->text()); !problem.isEmpty())
    return tell(this, problem);
  // The series number goes to the store as the text typed; it is not converted or checked here.
  const QString error = UtilitiesStore::AddSeries(uid, txtNewSeriesStudyUID->text(), txtNewSeriesModality->text(),
                                                  txtNewSeriesSeriesNo->text(), txtNewSeriesSeriesDesc->text());
  tell(this, error.isEmpty() ? QStringLiteral("DONE.") : error);
}

void frmUtilities::cmdUpdateImage_Click() {
  const QString uid = txtUpdateImageUID->text();
  const auto known = found(this, UtilitiesStore::FindImage(uid));
  if (!known) return;
  if (!*known) return tell(this, QStringLiteral("Does not exist."));
  // The image has been found by now; this checks the series it is to move to, before anything
  // changes.
  if (const QString problem = UtilitiesStore::SeriesProblem(txtUpdateImageNewSeriesUID->text()); !problem.isEmpty())
    return tell(this, problem);
  QString note;
  const QString error = UtilitiesStore::MoveImage(uid, txtUpdateImageNewSeriesUID->text(), &note);
  error.isEmpty() ? done(this, note) : tell(this, error);
}

namespace {

// The host's browse grid on one DICOM table.
void browseTable(QWidget* window, bool study) {
  ClientState& s = Client();
  // Both refusals throw before the wait cursor is set, so there is no cursor to put back; the two
  // calling slots catch them and show the text.
  if (!s.HostAvailable || !s.HostProgram) throw ClientError(QStringLiteral("The host program is not available."));
  QObject* browse = s.HostProgram->Browse();
  if (!browse) throw ClientError(QStringLiteral("The host has no browse grid."));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  s.HostProgram->setStaffAllowDelete(true);
  // The browse grid is known here only as a QObject, so its method and properties are reached by
  // name at run time. Init comes before the first property is set, and newbrowse after the last.
  QMetaObject::invokeMethod(browse, "Init");
  if (study) browse->setProperty("PropFieldNameID", QStringLiteral("PatientID_Fkey"));
  // One column name serves as both the field to search and its label: StudyDate for studies, Name
  // for patients.
  const char* find = study ? "StudyDate" : "Name";
  const std::pair<const char*, QVariant> properties[] = {
      {"PropTable", study ? QStringLiteral("StudyTable") : QStringLiteral("PatientTable")},
      {"PropDatabaseName", QStringLiteral("DICOM")},
      {"PropOperation", QStringLiteral("ESF")},
      {"PropControlNameToUpdate", QString()},
      {"PropFindField1", QString::fromLatin1(find)},
      {"PropFindLabel1", QString::fromLatin1(find)},
      {"PropParentWindow", QVariant::fromValue(static_cast<QObject*>(window))},
      {"PropShowViews", true},
      {"propviewtoload", study ? QStringLiteral("MAIN") : QStringLiteral("EmailContacts")}};
  // setProperty does not fail on a name the object lacks but creates a dynamic property, so a
  // misspelled name in the list above would go unnoticed by the compiler and by this loop.
  for (const auto& [name, value] : properties) browse->setProperty(name, value);
  // Only the study grid is set up for editing here; for patients these settings stay as they were.
  if (study) {
    browse->setProperty("PropUseAuditStamps", false);
    s.HostProgram->setStaffAllowEdit(true);
    browse->setProperty("PropFormUseOnlyBrowseFields", true);
  }
  s.HostProgram->newbrowse();
  QApplication::restoreOverrideCursor();
}

}  // namespace

void frmUtilities::cmdPatient_Click() {
  // An exception must not escape from a slot into Qt's event loop, so it ends here as a message.
  try {
    browseTable(this, false);
  } catch (const std::exception& e) {
    tell(this, ErrorDescription(e));
  }
}

void frmUtilities::cmdStudy_Click() {
  try {
    browseTable(this, true);
  } catch (const std::exception& e) {
    tell(this, ErrorDescription(e));
  }
}

void frmUtilities::cmdImportHOMISDoctors_Click() {
  // Each line follows a line break, as the box has always been written.
  QString why;
  // This local hides the helper function done() for the rest of the method. The importer calls the
  // lambda with each line for the box; only a false result is told in a message, with the reason
  // from why.
  const bool done = ImportHomisDoctors(
      [this](const QString& line) {
        txtLog->setPlainText(txtLog->toPlainText() + QLatin1Char('\n') + line);
        // setPlainText puts the cursor back at the start, so it is moved to the end each time to
        // keep the newest line in view.
        txtLog->moveCursor(QTextCursor::End);
      },
      &why);
  if (!done) tell(this, why);
}

}  // namespace tavren::client
