/*
 * Takes the client from process start to a usable session. InitModule prepares the host objects,
 * company texts and working folders; StartByViewerType then uses the viewer type to decide on
 * database use, log-in and the first window. A log-in runs CreateCurrentUser, LoginCurrentUser and
 * InitDB in that order, each relying on what the one before put into the shared ClientState. Most
 * loaders throw when a query fails, and InitDB or the step guard in StartByViewerType logs it, so
 * a failed load does not end the program.
 */
#include "StartUp.h"

#include "ClientError.h"
#include "ClientState.h"
#include "DbRoutines.h"
#include "General.h"
#include "IdentityFiles.h"
#include "SettingsLoad.h"
#include "Forms.h"
#include "FrmMain.h"
#include "IniStore.h"
#include "LogRoutines.h"

#include "platform/com/Components.h"
#include "platform/files/Folders.h"
#include "platform/shell/Shell.h"
#include "platform/ui/PromptService.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QWidget>

#include <sys/stat.h>

namespace tavren::client {

namespace {

// Working folders hold patient data: only the user may enter them.
void makePrivateFolder(const QString& path) {
  // mkpath also succeeds for a folder that already exists, so the mode below is applied to an old
  // folder as well as to a new one.
  if (!QDir().mkpath(path)) throw ClientError(QStringLiteral("Cannot create ") + path);
  ::chmod(QFile::encodeName(path).constData(), 0700);
}

// Accepts either kind of slash and removes a single one: "/data/cache/" becomes "/data/cache", and
// "a//" becomes "a/".
QString cutOneSlash(QString folder) {
  if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) folder.chop(1);
  return folder;
}

void clickSearch() {
  // Without a start command the launcher is shown; with one it is loaded hidden for this.
  if (QWidget* main = DefaultForm(QStringLiteral("frmMain")))
    QMetaObject::invokeMethod(main, "sbtnView_Click");
}

// Looks only at a launcher that is already loaded and does not load one just to read the box; with
// no launcher the answer is false.
bool kioskTicked() {
  QWidget* main = LoadedDefaultForm(QStringLiteral("frmMain"));
  auto* box = main ? main->findChild<QCheckBox*>(QStringLiteral("chkKioskMode")) : nullptr;
  return box && box->isChecked();
}

}  // namespace

QString ProgramFolder() {
  const QString exe = Client().EXEPath;
  if (!exe.isEmpty()) return exe;
  // The library's own folder under the configuration folder: there "tavrenpacs.ini" cannot be
  // taken for the settings store's file of the application "TAVRENPACS", which lives beside it
  // and is found without regard to case.
  return QString::fromStdString((files::configDir() / "TavrenPacs").string());
}

void CreateHostObjects() {
  ClientState& s = Client();
  // Cleared first and set again as the last step, so the flag is true only when both objects were
  // created and have the expected types. One without the other counts as no host.
  s.HostAvailable = false;
  auto program = com::createObject(QStringLiteral("prjTVrnMain.clsProgram"));
  auto framework = com::createObject(QStringLiteral("prjTVrn.clsTVrn"));
  auto* p = qobject_cast<shell::HostProgram*>(program.get());
  auto* f = qobject_cast<shell::HostFramework*>(framework.get());
  if (!p || !f) return;
  // The stored objects keep the host alive, while HostProgram and HostTVrn are plain pointers into
  // them. Replace each pair together.
  s.HostProgramObject = program;
  s.HostTVrnObject = framework;
  s.HostProgram = p;
  s.HostTVrn = f;
  s.HostAvailable = true;
}

// All steps share one try block: the first exception skips the rest, shows the message and still
// returns normally to the caller.
void InitModule() {
  ClientState& s = Client();
  try {
    CreateHostObjects();
    s.DatabaseName = QStringLiteral("DICOM");
    s.ApplicationName = QStringLiteral("PACS");
    QDir().mkpath(ProgramFolder());
    // This file holds the company texts and is separate from the tavrenpacs.ini that
    // ReloadSettingsOptions makes current. ReadINIText depends on the current file, so the keys
    // have to be read before anything else changes it.
    CurrentINIFile() = QDir(ProgramFolder()).filePath(QStringLiteral("tavrenpacscomp.ini"));
    OpenINI();
    // Each name is both the INI key and the key in CompanyTexts, so the spelling has to match on
    // both sides.
    for (const char* key : {"CompanyName", "CompanyName2", "CompanyNameSMS", "CopmanyInfo1", "CopmanyInfo2",
                            "CopmanyInfo3", "CopmanyInfoMotto", "CompanyInfoServices"})
      s.CompanyTexts[QString::fromLatin1(key)] = ReadINIText(QString::fromLatin1(key));
    // The working folders stay under the cache folder; the program folder is never written.
    const QString cache = QString::fromStdString(files::cacheDir().string());
    // A folder already chosen, for example by ReloadSettingsOptions, is kept; only a blank one
    // gets the default.
    if (s.TempFolder.trimmed().isEmpty()) s.TempFolder = QDir(cache).filePath(QStringLiteral("pacstemp"));
    makePrivateFolder(s.TempFolder);
    s.AttachFolder = QDir(cache).filePath(QStringLiteral("TempAttach"));
    makePrivateFolder(s.AttachFolder);
  } catch (const std::exception& e) {
    ui::prompts().message(("Cannot Init. " + ErrorDescription(e)).toStdString());
  }
}

bool CreateCurrentUser() {
  ClientState& s = Client();
  auto user = com::createObject(QStringLiteral("TAVREN_User.clsCurrentUser"));
  auto* u = qobject_cast<shell::CurrentUser*>(user.get());
  if (!u) {
    ui::prompts().message("Current user needed for DB connection.");
    return false;
  }
  // CurrentUserObject holds the object and CurrentUser is the typed pointer into it, so the two
  // are set together, and only after the type check has passed.
  s.CurrentUserObject = user;
  s.CurrentUser = u;
  u->setPasswordDeptCode(QStringLiteral("IMG"));
  return true;
}

bool LoginCurrentUser() {
  shell::CurrentUser* u = Client().CurrentUser;
  if (!u) return false;
  // Connected is asked only after ShowMain has returned, so the log-in has to be finished by then.
  u->ShowMain();
  if (!u->Connected()) return false;
  InitDB();
  // True means that the user is connected. InitDB logs its own errors and reports nothing back, so
  // some of its data may still be absent.
  return true;
}

// Needs User.UserID and the connection to be set already. A user without a doctor row is no error:
// the doctor fields simply keep what they held.
void LoadUserDoctor() {
  ClientState& s = Client();
  auto c = RunOnClient(db::Statement(
      QStringLiteral("SELECT doctorid, lastname, firstname, middlename, Title FROM %1 WHERE userid = ?").arg(ClientTable("build_file", "tbcodoctor")),
      {s.User.UserID}));
  if (!c.ok()) throw ClientError(c.error());
  if (c.next()) {
    s.DoctorName = JoinName(c.text(QStringLiteral("lastname")), c.text(QStringLiteral("firstname")),
                            c.text(QStringLiteral("middlename")));
    s.DoctorID = c.text(QStringLiteral("doctorid"));
    s.DoctorTitle = c.text(QStringLiteral("Title"));
  }
}

void InitDB() {
  ClientState& s = Client();
  try {
    shell::CurrentUser* u = s.CurrentUser;
    if (!u) throw ClientError(QStringLiteral("No current user."));
    s.SiteName = u->CompanyName();
    // Has to come before the first query, since the loaders called below work on this connection.
    s.DBConnection = u->SqlConnection();
    if (s.SiteName.isEmpty()) LogMessage(QLatin1String(kNoCompanyNameNote));
    s.User.UserID = u->EmployeeCode();
    s.EmployeeName = u->EmployeeName();
    LoadUserDoctor();
    s.User.UserGroup = u->PasswordDeptCode();
    if (s.HostAvailable && s.HostProgram && s.HostProgram->DB()) {
      shell::HostDatabase* hostDb = s.HostProgram->DB();
      // The host gets the logon data before Connect, and the program object is handed to the
      // framework and the shell module only after it, so a Connect that throws keeps them from
      // receiving it.
      hostDb->setLogon(u->ServerName(), u->UserID(), u->ServerPassword(), 1, u->driverconnection());
      hostDb->Connect();
      s.HostTVrn->setProgram(s.HostProgram);
      if (auto* module = qobject_cast<shell::ShellModule*>(s.ThisClassInstance.data())) module->setProgram(s.HostProgram);
    }
    GetRights();
    SelectCacheFolder();
    // An identity edit this workstation (or another program) was killed in the middle of.
    FinishEditsAtLogIn();
    // Repeated here because an earlier settings load may have run without a connection, when this
    // does nothing. It also has to precede the test below, as the institution can switch the
    // findings list on.
    LoadInstitutionOptions();
    if (s.Settings.chkShowFindingsConclusion == 1) {
      // Emptied before filling, so that a second log-in does not list each finding twice.
      s.FindingsList.clear();
      auto f = RunOnClient(db::Statement(QStringLiteral("SELECT Name FROM %1").arg(ClientTable("pacs", "tbcofindings"))));
      if (!f.ok()) throw ClientError(f.error());
      while (f.next()) s.FindingsList << f.text(QStringLiteral("Name"));
    }
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("INITDB error .") + ErrorDescription(e));
  }
}

void GetRights() {
  ClientState& s = Client();
  // Rights are kept per employee and department. "IMG" is the same code that CreateCurrentUser
  // gives the user object, so change both together.
  auto c = RunOnClient(db::Statement(QStringLiteral("SELECT right_code1 FROM %1 WHERE employeeid = ? AND departmentid = ?")
                                 .arg(ClientTable("password", "tbpasswordmain")),
                             {s.CurrentUser ? s.CurrentUser->EmployeeCode() : QString(), QStringLiteral("IMG")}));
  if (!c.ok()) {
    LogMessage(QStringLiteral("GetRights ") + c.error());
    return;
  }
  if (c.next()) s.RightCode = c.text(QStringLiteral("right_code1"));
}

void LoadUserInfo() {
  ClientState& s = Client();
  // Without a database there is no user to ask: the site name comes from the RemoteAE option, and
  // the return comes before the check that demands a current user.
  if (s.NoDatabaseMode == 1) {
    s.DicomStudyListing = 1;
    s.SiteName = s.Options.text(QStringLiteral("RemoteAE"));
    return;
  }
  shell::CurrentUser* u = s.CurrentUser;
  if (!u) throw ClientError(QStringLiteral("Current user needed for DB connection."));
  s.HomeCompanyName = u->CompanyName();
  s.ActiveCompanyName = s.HomeCompanyName;
  s.HomeEmployeeCode = u->EmployeeCode();
  s.HomePassword = u->TavrenPassword();
  s.HomeServerName = u->ServerName();
  s.HomeServerPassword = u->ServerPassword();
  // These run in sequence without a guard of their own, so an exception from one skips those after
  // it.
  LoadPredefWL();
  LoadInstitutions();
  LoadRadiologists();
}

void LoadRadiologists() {
  ClientState& s = Client();
  if (s.NoDatabaseMode == 1) return;
  // Active doctors who read images or ultrasound.
  auto c = RunOnClient(db::Statement(
      QStringLiteral("SELECT doc.LastName, doc.FirstName, doc.MiddleName, doc.DoctorID, doc.Sonologist, spec.Specialization "
                     "FROM %1 doc LEFT OUTER JOIN %2 spec ON doc.SpecializationID = spec.SpecializationID "
                     "WHERE doc.Status = ? AND (doc.Radiologist = ? OR doc.Sonologist = ?)")
          .arg(ClientTable("BUILD_FILE", "tbCoDoctor"), ClientTable("build_file", "tbcospecialization")),
      {QStringLiteral("A"), QStringLiteral("Y"), QStringLiteral("Y")}));
  // The check comes before the clear, so a failed query leaves the earlier list in place.
  // LoadInstitutions does the same.
  if (!c.ok()) throw ClientError(c.error());
  s.RadiologistList.clear();
  while (c.next())
    s.RadiologistList << qMakePair(c.text(QStringLiteral("DoctorID")),
                                   JoinName(c.text(QStringLiteral("LastName")), c.text(QStringLiteral("FirstName")),
                                            c.text(QStringLiteral("MiddleName"))));
  // Sorted by the joined name without regard to case. The stable sort leaves doctors whose names
  // compare equal in the order the query gave them.
  std::stable_sort(s.RadiologistList.begin(), s.RadiologistList.end(),
                   [](const auto& a, const auto& b) { return a.second.compare(b.second, Qt::CaseInsensitive) < 0; });
}

void LoadInstitutions() {
  ClientState& s = Client();
  if (s.NoDatabaseMode == 1) return;
  auto c = RunOnClient(db::Statement(QStringLiteral("SELECT * FROM %1").arg(ClientTable("DICOM", "InstitutionTable"))));
  if (!c.ok()) throw ClientError(c.error());
  s.InstitutionList.clear();
  while (c.next()) s.InstitutionList << qMakePair(c.text(QStringLiteral("id")), c.text(QStringLiteral("Name")));
}

void SelectCacheFolder() {
  ClientState& s = Client();
  // Copies the choice rather than following the settings, so this has to be called again whenever
  // RemoteSiteMode or either folder changes.
  s.CacheFolderUsed = cutOneSlash(s.RemoteSiteMode ? s.Settings.txtCacheFolder : s.Settings.txtLocalCacheFolder);
  if (s.Settings.chkTraceMode == 1) LogMessage(QStringLiteral("CacheFolderUsed ") + s.CacheFolderUsed);
}

void LoadDICOMConfiguration() {
  ClientState& s = Client();
  auto c = RunOnClient(db::Statement(QStringLiteral("SELECT * FROM %1").arg(ClientTable("DICOM", "Configuration"))));
  if (!c.ok()) {
    LogMessage(c.error() + QStringLiteral("     LoadDICOMConfiguration, update your database."));
    return;
  }
  // Only the first row is used, and an empty table leaves the keyword options as they were.
  if (!c.next()) return;
  s.Options.setText(QStringLiteral("txtKeywordsMale"), c.text(QStringLiteral("GenderKeywordsMale")));
  s.Options.setText(QStringLiteral("txtKeywordsFemale"), c.text(QStringLiteral("GenderKeywordsFemale")));
  s.Options.MaleKeywordsAtLoad = c.text(QStringLiteral("GenderKeywordsMale"));
  s.Options.FemaleKeywordsAtLoad = c.text(QStringLiteral("GenderKeywordsFemale"));
  // Element 0 stays empty; an empty keyword (",," or a trailing comma) would match every result.
  const auto split = [](QString rest) {
    // "M,,MALE," gives the list "", "M", "MALE", so the keywords start at index 1. The loop ends
    // because NextToken takes each word off rest.
    QStringList words{QString()};
    while (!rest.isEmpty())
      if (const QString word = NextToken(rest, QStringLiteral(",")); !word.isEmpty()) words << word;
    return words;
  };
  s.Options.MaleKeywords = split(s.Options.text(QStringLiteral("txtKeywordsMale")));
  s.Options.FemaleKeywords = split(s.Options.text(QStringLiteral("txtKeywordsFemale")));
}

// With newInstance each call makes a window of its own; otherwise the shared default window is
// shown again. Null means that the window could not be had, which is already logged.
QWidget* ShowForm(const QString& name, bool newInstance) {
  QWidget* w = newInstance ? NewForm(name) : DefaultForm(name);
  if (!w) {
    LogMessage(QStringLiteral("Window not available: ") + name);
    return nullptr;
  }
  w->show();
  return w;
}

void StartByViewerType() {
  ClientState& s = Client();
  // Lets the start go on after a failed step: the error is logged and the next step runs.
  const auto step = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      LogMessage(ErrorDescription(e));
    }
  };
  s.NoDatabaseMode = 0;
  const QString role = s.ViewerType;
  if (role == QStringLiteral("byLoc") || role == QStringLiteral("Department")) {
    s.ViewOnlyMode = true;
  } else if (role == QStringLiteral("Aux")) {
    s.ViewOnlyMode = true;
    s.NoDatabaseMode = 1;
    s.RemoteSiteMode = true;
    // In this role the start command is a file name. The viewer is reached by slot name, so
    // OpenDICOMFile must remain a slot taking one QString.
    if (!s.StartCMD.isEmpty())
      step([&] {
        if (QWidget* viewer = ShowForm(QStringLiteral("frmDicomViewerAdv"), true))
          QMetaObject::invokeMethod(viewer, "OpenDICOMFile", Q_ARG(QString, s.StartCMD));
      });
  } else if (role == QStringLiteral("CacheMode")) {
    step([&] {
      QWidget* sync = DefaultForm(QStringLiteral("frmSyncImage"));
      if (!sync) throw ClientError(QStringLiteral("Window not available: frmSyncImage"));
      if (auto* box = sync->findChild<QCheckBox*>(QStringLiteral("chkCacheMode"))) box->setChecked(true);
      sync->show();
    });
    // This role ends here, before any log-in, configuration or launcher.
    return;
  }
  // "Department" and roles not named above log in; "byLoc" does not, although its database mode
  // stays on, and "Aux" is excluded by its NoDatabaseMode of 1.
  if (s.NoDatabaseMode == 0 && role != QStringLiteral("byLoc")) {
    if (!CreateCurrentUser()) return;
    if (!LoginCurrentUser()) {
      UnloadOtherForms(DefaultForm(QStringLiteral("frmMain")));
      return;
    }
  }
  if (s.NoDatabaseMode == 0) step(LoadDICOMConfiguration);
  step(LoadUserInfo);
  // A launcher loaded hidden earlier (by a log line) names this user and his role's rules.
  if (auto* main = qobject_cast<frmMain*>(LoadedDefaultForm(QStringLiteral("frmMain")))) main->ShowUser();
  if (s.StartCMD.isEmpty()) step([] { ShowForm(QStringLiteral("frmMain")); });
  s.FocusSearchOnStart = true;
  // Comes after the launcher step because the kiosk box can only be read from a loaded launcher.
  // If none is loaded the box counts as unticked, and clickSearch then loads the launcher itself.
  if (!kioskTicked() && s.NoDatabaseMode == 0) step(clickSearch);
}

}  // namespace tavren::client
