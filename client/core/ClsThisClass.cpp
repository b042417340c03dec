/*
 * Turns the shell's calls into changes of the shared ClientState and into windows opened by name.
 * Constructing an instance registers the forms and runs Class_Initialize, which loads the
 * settings; SetTavrenUser then supplies the user, and Start stores its command and starts by
 * viewer type. The image entries hand a study or patient to the viewer or search window, and
 * GetPACS needs an open database connection for that. The module side builds tables, list views
 * and options through the host program, which must be set beforehand.
 */
#include "ClsThisClass.h"

#include "ClientError.h"
#include "ClientState.h"
#include "DbRoutines.h"
#include "Forms.h"
#include "FrmMain.h"
#include "LogRoutines.h"
#include "StartUp.h"

#include "platform/db/DicomSchema.h"
#include "platform/files/Folders.h"
#include "platform/files/SafeWrite.h"
#include "platform/settings/Settings.h"
#include "platform/ui/PromptService.h"

#include <QDir>
#include <QJsonArray>

#include "platform/ui/ScriptRunner.h"
#include <QTableWidget>

namespace tavren::client {

namespace {

std::function<void()>& customDBClassStart() {
  static std::function<void()> step;
  return step;
}

// A QPointer turns null when its object is destroyed, so ThisClass() gives null rather than a
// dangling pointer once the last initialised instance is gone.
QPointer<ClsThisClass>& lastInstance() {
  static QPointer<ClsThisClass> instance;
  return instance;
}

// Gives null both when no program is set and when the program has no database; callers return
// false on null, so error is filled here for them.
shell::HostDatabase* hostDb(shell::HostProgram* program, QString* error) {
  shell::HostDatabase* d = program ? program->DB() : nullptr;
  if (!d && error) *error = QStringLiteral("The host program is not set.");
  return d;
}

QWidget* searchWindow() {
  QWidget* w = DefaultForm(QStringLiteral("frmSearchExamAdv"));
  if (!w) throw ClientError(QStringLiteral("Window not available: frmSearchExamAdv"));
  return w;
}

}  // namespace

ClsThisClass* ThisClass() { return lastInstance(); }

void SetCustomDBClassStart(std::function<void()> step) { customDBClassStart() = std::move(step); }

ClsThisClass::ClsThisClass(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("clsThisClass"));
  RegisterCoreForms();
  Class_Initialize();
}

QString ClsThisClass::EXEPath() const { return Client().EXEPath; }
void ClsThisClass::setEXEPath(const QString& path) { Client().EXEPath = path; }
void ClsThisClass::setViewerType(const QString& role) {
  Client().ViewerType = role;
  // A launcher loaded before (a log line loads it hidden) follows the role: its Reports rule too.
  if (auto* main = qobject_cast<frmMain*>(LoadedDefaultForm(QStringLiteral("frmMain")))) main->ShowUser();
}
QString ClsThisClass::viewerType() const { return Client().ViewerType; }

// Runs from the constructor and can be called again by name; each run makes this instance the
// current one and reloads the settings. LoadSettings comes before the block below because the site
// name is read from the loaded options.
void ClsThisClass::Class_Initialize() {
  // A save killed while it wrote a file in place (the INI file, a result, a DICOMDIR) is settled
  // before the client reads anything, whichever host starts it; the log window says what was.
  for (const std::string& note : files::recoverJournaledSaves()) LogMessage(QString::fromStdString(note));
  ClientState& s = Client();
  lastInstance() = this;
  s.ThisClassInstance = this;
  InitModule();
  // The data folder stands where the Windows drive stood.
  s.SystemDrive = QString::fromStdString(files::dataDir().string());
  s.Options.LoadSettings();
  // The mode lives in the shared state, not in the instance, so a 1 left by ShowOptions,
  // OpenRequest or AuxInit can still be in force when a later instance starts.
  if (s.NoDatabaseMode == 1) {
    s.SiteName = s.Options.text(QStringLiteral("RemoteAE"));
    SelectCacheFolder();
  }
  const auto ticked = [](const char* key) { return GetSetting("PACS", "Main", key, "0") == "1"; };
  if ((ticked("chkHOMIS") || ticked("chkCaldmoor")) && customDBClassStart()) customDBClassStart()();
}

void ClsThisClass::SetTavrenUser(QObject* passedTavrenUser) {
  ClientState& s = Client();
  // The deleter does nothing, so this pointer neither frees the object nor prolongs its life; the
  // shell has to keep the user alive while the client uses it.
  s.CurrentUserObject = std::shared_ptr<QObject>(passedTavrenUser, [](QObject*) {});  // the shell owns it
  // Null when the passed object is null or lacks the CurrentUser interface. It is set before
  // InitDB and LoadUserInfo because neither is handed the user as an argument.
  s.CurrentUser = qobject_cast<shell::CurrentUser*>(passedTavrenUser);
  s.NoDatabaseMode = 0;
  InitDB();
  LoadUserInfo();
}

void ClsThisClass::Start(const QString& CMD) {
  Client().StartCMD = CMD;
  StartByViewerType();
}

void ClsThisClass::ShowOptions() {
  Client().NoDatabaseMode = 1;
  if (!ShowForm(QStringLiteral("OptionsBox"))) throw ClientError(QStringLiteral("Window not available: OptionsBox"));
}

void ClsThisClass::OpenRequest() {
  Client().NoDatabaseMode = 1;
  Client().CurrentModality = Modality;
}

// Works on the PatientID property, which has to be set first. It switches all three mode flags on,
// so GetPACS has to set its own values after this call.
void ClsThisClass::OpenImage() {
  ClientState& s = Client();
  s.CustomDBType = 0;
  s.ViewOnlyMode = s.HideOutputMode = s.QAOnlyMode = true;
  QWidget* search = searchWindow();
  QMetaObject::invokeMethod(search, "SearchByHospNum", Q_ARG(QString, PatientID), Q_ARG(bool, false));
  auto* grid = search->findChild<QTableWidget*>(QStringLiteral("fgridPacs"));
  // The grid's rows count its heading as the original's did: one study is two rows.
  if (grid && grid->rowCount() + 1 == 2) {
    // OpenExam is not told which row to open, so the only study is made the current one first.
    // With none or several, the list is left for the user.
    grid->setCurrentCell(0, 0);
    QMetaObject::invokeMethod(search, "OpenExam", Q_ARG(bool, false));
  }
}

// Looks for a study by accession number and series modality, narrowed by patient when HospNum is
// given, and loads the first match in the viewer. Without a match it offers a patient search, but
// only if the patient has some study. The Modality parameter hides the property of that name,
// which stays unchanged. An empty RequestNum or Modality ends the call silently.
void ClsThisClass::GetPACS(const QString& RequestNum, const QString& Modality, const QString& HospNum) {
  ClientState& s = Client();
  if (Modality.isEmpty() || RequestNum.isEmpty()) return;
  db::Connection* c = s.DBConnection;
  if (!c) throw ClientError(QStringLiteral("The database connection is not open."));
  const auto& d = c->dialect();
  // The join gives one row for each matching series, so a study with three CT series comes back
  // three times; only the first row is read. Values are bound to the question marks, and only
  // table names go into the text.
  db::Statement find(QStringLiteral("SELECT ST.StudyUID, ST.PatientID_FKey FROM %1 ST INNER JOIN %2 SE "
                                    "ON ST.StudyUID = SE.StudyUID_FKey WHERE ST.AccessionNumber = ? AND SE.Modality = ?")
                         .arg(d.table(QStringLiteral("DICOM"), QStringLiteral("StudyTable")),
                              d.table(QStringLiteral("DICOM"), QStringLiteral("SeriesTable"))),
                     {RequestNum, Modality});
  if (!HospNum.isEmpty()) {
    // Kept in the property because the prompt, the patient query and OpenImage read it from there.
    // Without HospNum the property keeps its earlier value.
    PatientID = HospNum;
    find.sql += QStringLiteral(" AND ST.PatientID_FKey = ?");
    find.bind(PatientID);
  }
  auto found = c->exec(find);
  if (!found.ok()) throw ClientError(found.error());
  if (found.next()) {
    StudyUID = found.text(QStringLiteral("StudyUID"));
    PatientID = found.text(QStringLiteral("PatientID_FKey"));
    if (!StudyUID.isEmpty()) {
      s.HideOutputMode = false;
      s.ViewOnlyMode = true;
      s.QAOnlyMode = false;
      QWidget* viewer = DefaultForm(QStringLiteral("frmDicomViewerAdv"));
      if (!viewer) throw ClientError(QStringLiteral("Window not available: frmDicomViewerAdv"));
      QMetaObject::invokeMethod(viewer, "LoadData", Q_ARG(QString, StudyUID));
    }
    return;
  }
  const QString prompt = QStringLiteral("Image not found for accessionnumber ") + RequestNum +
                         QStringLiteral(". and Patient ") + PatientID;
  auto any = c->exec(db::Statement(QStringLiteral("SELECT StudyUID, PatientID_FKey FROM %1 WHERE PatientID_FKey = ?")
                                       .arg(d.table(QStringLiteral("DICOM"), QStringLiteral("StudyTable"))),
                                   {PatientID}));
  if (!any.ok()) throw ClientError(any.error());
  if (!any.next()) {
    ui::prompts().message(prompt.toStdString());
    return;
  }
  const auto answer = ui::prompts().messageBox(
      {(prompt + QStringLiteral(". Search by Patient ID?")).toStdString(), std::string(), ui::MsgButtons::YesNo});
  if (answer != ui::MsgResult::Yes) return;
  // Reached when HospNum was not passed but the PatientID left from earlier has studies: the
  // offered search needs a number given with this call.
  if (HospNum.isEmpty()) {
    ui::prompts().message("No Pat. ID");
    return;
  }
  OpenImage();
  // These must follow OpenImage, which sets HideOutputMode and QAOnlyMode to true; set earlier,
  // they would be overwritten.
  s.HideOutputMode = false;
  s.ViewOnlyMode = true;
  s.QAOnlyMode = false;
}

void ClsThisClass::OpenStudyUID(const QString& myStudyUID) {
  if (myStudyUID.isEmpty()) return;
  StudyUID = myStudyUID;
  QWidget* viewer = DefaultForm(QStringLiteral("frmDicomViewerAdv"));
  if (!viewer) throw ClientError(QStringLiteral("Window not available: frmDicomViewerAdv"));
  QMetaObject::invokeMethod(viewer, "LoadData", Q_ARG(QString, StudyUID));
}

void ClsThisClass::AuxInit(const QString& IPADD) {
  ClientState& s = Client();
  s.HideOutputMode = false;
  s.ViewOnlyMode = true;
  s.QAOnlyMode = false;
  s.NoDatabaseMode = 1;
  s.ViewerType = QStringLiteral("Aux");
  s.Options.setValue(QStringLiteral("chkUseDicomRetrieve"), 1);
  if (s.Options.text(QStringLiteral("RemotePort")).isEmpty()) s.Options.setText(QStringLiteral("RemotePort"), QStringLiteral("104"));
  // No built-in archive address: without one the configured node stays.
  if (!IPADD.isEmpty()) s.Options.setText(QStringLiteral("RemoteNode"), IPADD);
}

void ClsThisClass::DICOMSearch() { searchWindow()->show(); }

// Steps run in order, and a failure in one of the host's steps returns false at once. The column
// migration differs: it uses the client's own connection, and its failures go to the log without
// ending the conversion.
bool ClsThisClass::DBConvert(QString* error) {
  shell::HostDatabase* d = hostDb(program_, error);
  if (!d) return false;
  if (!d->addfield(ModuleName() + QStringLiteral(".dbo.Subscriber"), QStringLiteral("InfoSent"), QStringLiteral("String(1)"), error))
    return false;
  if (!MakeTable(QStringLiteral("tbCoFindings"), error)) return false;
  dbVersionDetected_ = 8;
  // The two gender keyword columns: a change found present says so, any other failure is logged.
  if (db::Connection* c = Client().DBConnection) {
    auto r = db::migrateDicomDatabase(*c);
    if (!r.ok) {
      LogMessage(r.error);
    } else if (r.fromVersion == r.toVersion) {
      LogMessage(QStringLiteral("Update already done."));
      LogMessage(QStringLiteral("Update already done."));
    } else {
      for (const QString& line : r.log)
        if (line.startsWith(QStringLiteral("Added column"))) LogMessage(QStringLiteral("Updated."));
        else if (line.startsWith(QStringLiteral("Column"))) LogMessage(QStringLiteral("Update already done."));
    }
  } else {
    LogMessage(QStringLiteral("The database connection is not open."));
  }
  dbVersionDetected_ = 9;
  // The host gets the module itself and can read the detected version through it, so the version
  // is set before this call.
  if (!d->SaveModuleSettings(*this, error)) return false;
  program_->AddLog(QStringLiteral("Conversion complete."));
  return true;
}

bool ClsThisClass::MakeTable(const QString& tableName, QString* error) {
  QString extra;
  if (tableName == QStringLiteral("EmailContacts"))
    extra = QStringLiteral(",EmailAdd           string(50)") + QStringLiteral(",CellPhone          string(50)");
  shell::HostDatabase* d = hostDb(program_, error);
  return d && d->MakeTable(ModuleName(), tableName, extra, error);
}

bool ClsThisClass::MakeDB(QString* error) {
  return MakeTable(QStringLiteral("EmailContacts"), error) && MakeTable(QStringLiteral("tbCoFindings"), error);
}

void ClsThisClass::MakeRecords(const QString&) {}

// Adds the rows whose table name equals the argument; an empty argument or ALL takes all five.
// Build_File..tbCoDoctor stands in two rows, so that name adds two records.
void ClsThisClass::DefaultListViews(const QString& table) {
  struct Row {
    const char *tableName, *viewName, *fieldList, *fieldSizes;
  };
  static const Row rows[] = {
      {"PACS..EmailContacts", "EmailContacts", "ID,Name,EmailAdd,CellPhone", "1000,1500,1500,2000"},
      {"Build_File..tbCoDoctor", "EmailContacts", "DoctorID,LastName,FirstName,MiddleName,UserID,EmailAdd,CellPhone",
       "300,1600,1500,1000,500,500,800,800,500"},
      {"Build_File..tbCoDoctor", "AddDoctor",
       "DoctorID,LastName,FirstName,Status,MiddleName,Title,Radiologist,Sonologist,UserID,EmailAdd,CellPhone",
       "500,1600,1500,500,1000,600,500,500,500,800,800,600"},
      {"DICOM..StudyTable", "Main", "PatientID_Fkey,StudyDate,StudyTime,AccessionNumber,StudyDescription",
       "1600,1500,1000,500,2500"},
      {"DICOM..tblExamResultHist", "tblExamResultHist",
       "Modality,StudyID,StudyUID,Radiologist_ID,by_updated,date_updated,exam_result",
       "1000,1000,1000,1000,1500,1500,3500"}};
  if (!program_) return;
  QString why;
  std::unique_ptr<shell::HostRecordset> rs;
  if (shell::HostDatabase* d = program_->DB()) rs = d->opentable(program_->Name() + QStringLiteral("..ListView"), &why);
  else why = QStringLiteral("The host program has no database.");
  // A list that can't be opened doesn't end the routine: the loop runs with rs null, adds nothing
  // and still writes its log line.
  if (!rs) program_->AddLog(why);
  bool first = true;
  for (const Row& row : rows) {
    const QString name = QString::fromLatin1(row.tableName);
    if (table == name || table == QStringLiteral("ALL") || table.isEmpty()) {
      if (rs) {
        rs->AddNew();
        rs->setField(QStringLiteral("TableName"), name);
        rs->setField(QStringLiteral("ModuleTPX"), ModuleName());
        rs->setField(QStringLiteral("ViewName"), QString::fromLatin1(row.viewName));
        rs->setField(QStringLiteral("FieldList"), QString::fromLatin1(row.fieldList));
        rs->setField(QStringLiteral("FieldSizes"), QString::fromLatin1(row.fieldSizes));
        // The flag marks the first entry of rows, not the first record added. Called with
        // DICOM..StudyTable, it is already false at the fourth entry, so that record gets both
        // clauses set to empty.
        if (!first) {
          rs->setField(QStringLiteral("JoinClause"), QString());
          rs->setField(QStringLiteral("FilterClause"), QString());
        }
        if (!rs->Update(&why)) program_->AddLog(why);
      }
    }
    if (first) {
      shell::HostProgram* host = Client().HostProgram ? Client().HostProgram : program_;
      host->AddLog(QStringLiteral("View Created - EmailContacts"));
    }
    first = false;
  }
  program_->AddLog(QStringLiteral("Done default list."));
}

bool ClsThisClass::DefaultOptions(QString* error) {
  shell::HostDatabase* d = hostDb(program_, error);
  return d && d->SaveValue(ModuleName() + QStringLiteral("Options"), QStringLiteral("SaveReultTextFile"), QStringLiteral("0"), error);
}

QJsonObject ClsThisClass::ScriptState() const {
  const ClientState& s = Client();
  QJsonObject modes{{QStringLiteral("NoDatabaseMode"), s.NoDatabaseMode},
                    {QStringLiteral("ViewOnlyMode"), s.ViewOnlyMode},
                    {QStringLiteral("HideOutputMode"), s.HideOutputMode},
                    {QStringLiteral("QAOnlyMode"), s.QAOnlyMode},
                    {QStringLiteral("RemoteSiteMode"), s.RemoteSiteMode},
                    {QStringLiteral("DicomStudyListing"), s.DicomStudyListing},
                    {QStringLiteral("CustomDBType"), s.CustomDBType},
                    {QStringLiteral("FocusSearchOnStart"), s.FocusSearchOnStart},
                    {QStringLiteral("ViewerType"), s.ViewerType},
                    {QStringLiteral("StartCMD"), s.StartCMD}};
  QJsonObject user{{QStringLiteral("Connected"), s.DBConnection != nullptr && s.DBConnection->isOpen()},
                   {QStringLiteral("UserID"), s.User.UserID},
                   {QStringLiteral("UserGroup"), s.User.UserGroup},
                   {QStringLiteral("EmployeeName"), s.EmployeeName},
                   {QStringLiteral("DoctorName"), s.DoctorName},
                   {QStringLiteral("DoctorID"), s.DoctorID},
                   {QStringLiteral("SiteName"), s.SiteName},
                   {QStringLiteral("RightCode"), s.RightCode}};
  QJsonArray windows;
  for (QWidget* f : LoadedForms()) {
    QJsonObject w{{QStringLiteral("name"), FormName(f)}, {QStringLiteral("visible"), f->isVisible()}};
    if (auto* d = dynamic_cast<ui::ScriptDumpable*>(f)) w[QStringLiteral("state")] = d->scriptState();
    windows.append(w);
  }
  // Empty parts are dropped, so a text ending in a newline gives no blank last entry, and a blank
  // line between two others disappears.
  const auto lines = [](const QString& text) { return QJsonArray::fromStringList(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)); };
  return {{QStringLiteral("modes"), modes},
          {QStringLiteral("user"), user},
          {QStringLiteral("windows"), windows},
          {QStringLiteral("log"), lines(LogWindowText())},
          {QStringLiteral("launcherLog"), lines(LauncherLogText())}};
}

void ClsThisClass::CloseAllWindows() {
  // The list is held in a local copy because unloading can change what is loaded; walking it
  // backwards unloads the last listed window first.
  const QList<QWidget*> forms = LoadedForms();
  for (qsizetype i = forms.size() - 1; i >= 0; --i) UnloadForm(forms[i]);
}

}  // namespace tavren::client
