/*
 * Starts the client without windows for command-line use, logs users in for verbs that change
 * something, and runs a group of client verbs itself. The entry point picks a handler by verb and
 * exact word count; each handler starts as much of the client as it needs, prints results to
 * standard output and messages to standard error, and returns the exit code. The start and login
 * functions are also used by other verbs. They share the global client state, which refers to the
 * open connection and the logged-in user and is reset before the application object goes.
 */
#include "ClientVerbs.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/Exam.h"
#include "client/core/IniStore.h"
#include "client/core/InstitutionSecret.h"
#include "client/core/LogRoutines.h"
#include "client/core/SettingsLoad.h"
#include "client/core/StartUp.h"
#include "client/core/TextRoutines.h"
#include "platform/files/Folders.h"
#include "platform/shell/StandInUser.h"
#include "platform/shell/workstation/Session.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <memory>

namespace tavren::pacstool {

namespace {

void out(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
// Also serves as the client's log sink, which keeps log lines out of the results on standard
// output.
void err(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// The client's state as the class start leaves it, without windows, on the shell's databases.
std::unique_ptr<db::Connection> startClient(bool needDatabase) {
  // Clears what an earlier start may have left, then sets the sink before the connection is
  // opened, so lines logged from there on reach standard error.
  client::ResetClientState();
  client::SetLogSink(err);
  client::Client().SystemDrive = QString::fromStdString(files::dataDir().string());
  QString why;
  auto c = shell::openShellConnection(&why);
  // Client state gets the bare pointer while ownership goes to the caller. Without a connection
  // the reason is printed only when the caller needs a database; otherwise the caller simply gets
  // null.
  if (c) client::Client().DBConnection = c.get();
  else if (needDatabase) err(why);
  return c;
}

// Runs without a database too, so the connection is not tested. It is still held in a local, which
// keeps the pointer in client state valid while the settings load.
int settings() {
  auto connection = startClient(false);
  client::InitModule();
  client::Client().Options.LoadSettings();
  // As at login: the institution settings switch on what they name.
  client::LoadInstitutionOptions();
  for (const auto& [key, value] : client::SettingsRecordLines()) out(key + QLatin1Char('=') + value);
  return 0;
}

int nodeSetting(const QString& key, const QString& def) {
  startClient(false);
  try {
    // At the class start the company INI file is the current one.
    QDir().mkpath(client::ProgramFolder());
    // CurrentINIFile() gives a reference, so this assignment selects the file and must come before
    // OpenINI().
    client::CurrentINIFile() = QDir(client::ProgramFolder()).filePath(QStringLiteral("tavrenpacscomp.ini"));
    client::OpenINI();
    out(client::GetNodeSetting(key, def));
  } catch (const std::exception& e) {
    err(QString::fromStdString(e.what()));
    return 1;
  }
  return 0;
}

// The split parts come back through the four strings. All four lines are printed whatever the name
// holds, so a part left empty shows as "Middle=".
int splitName(const QString& name) {
  QString title, first, middle, last;
  client::SplitPatientName(name, title, first, middle, last);
  out(QStringLiteral("Title=") + title);
  out(QStringLiteral("First=") + first);
  out(QStringLiteral("Middle=") + middle);
  out(QStringLiteral("Last=") + last);
  return 0;
}

// Expects at least eight entries and does not check; the caller ensures it by requiring nine
// words, the verb and eight coordinates.
int angle(const std::vector<std::string>& numbers) {
  std::array<short, 8> p{};
  for (size_t i = 0; i < 8; ++i) {
    bool ok = false;
    const int v = QString::fromStdString(numbers[i]).toInt(&ok);
    // The range is that of short. Without the test 40000 would wrap to -25536 in the cast and give
    // an angle for a different line.
    if (!ok || v < -32768 || v > 32767) {
      err(QStringLiteral("not a coordinate: ") + QString::fromStdString(numbers[i]));
      return 2;
    }
    p[i] = static_cast<short>(v);
  }
  try {
    std::fprintf(stdout, "%.2f\n", client::AngleBetweenLines(p));
  } catch (const std::exception& e) {
    err(QString::fromStdString(e.what()));
    return 1;
  }
  return 0;
}

// The institution secrets the tool sets, by the word that names them.
struct SecretVerb {
  const char* word;
  const char* name;
  const char* done;
};
// The entry point searches this table for the word after "passwd", so another secret needs only
// another row: the word, the name it is stored under and the message on success.
constexpr SecretVerb kSecretVerbs[] = {
    {"admin", client::kAdminSecretName, "The administrator password of the Settings window is changed."},
    {"supervisor", client::kSupervisorSecretName, "The supervisor password is changed."},
    {"admission", client::kAdmissionSecretName, "The admission override password is changed."}};

// Reads up to three lines of standard input in a fixed order: the user's password, the
// administrator password, then the new secret. The first two are read during login, so the new one
// must not be asked for earlier.
int passwd(const SecretVerb& secret, const QString& user) {
  auto connection = startClient(true);
  if (!connection) return 1;
  // The Settings window's administrator keeps the institution's secrets.
  const QString what = QStringLiteral("passwd ") + QLatin1String(secret.word);
  if (QString why; !logInForChange(user, what, &why, ChangeRight::Administrator)) return err(why), 1;
  const QString password = shell::Session::readPasswordLine();
  if (password.isEmpty()) {
    err(QStringLiteral("An empty password is not allowed."));
    return 1;
  }
  QString error;
  if (!client::SetSecret(*connection, QLatin1String(secret.name), password, &error)) {
    err(error);
    return 1;
  }
  // Even the success message goes to standard error; this verb writes nothing to standard output.
  err(QLatin1String(secret.done));
  return 0;
}

}  // namespace

// The client as a workstation starts it: settings loaded, the archive node in force.
std::unique_ptr<db::Connection> startClientWithSettings() {
  // A null result has already been explained on standard error by startClient, so callers only
  // need to return.
  auto connection = startClient(true);
  if (!connection) return connection;
  client::InitModule();
  client::Client().Options.LoadSettings();
  // Comes after the settings are loaded, so it fills in only a name they left empty.
  if (client::Client().DatabaseName.isEmpty()) client::Client().DatabaseName = QStringLiteral("DICOM");
  return connection;
}

// Logs nobody in: it only loads the further options on top of the settings, the institution's
// last. CurrentUserObject stays unset.
std::unique_ptr<db::Connection> startClientAsAfterLogIn() {
  auto connection = startClientWithSettings();
  if (!connection) return connection;
  client::ReloadSettingsOptions();
  client::LoadInstitutionOptions();
  return connection;
}

QString needsLogIn(const QString& what) {
  return what + QStringLiteral(" needs a logged-in user: give --user CODE and the password on standard input.");
}

// Recognises the option only in first place and only with a word after its value. {"--user",
// "ADMIN", "passwd", "admin"} returns ADMIN and leaves {"passwd", "admin"}; "--user ADMIN" alone
// is left as it is and returns an empty code.
QString takeUserOption(std::vector<std::string>& args) {
  if (args.size() < 3 || args[0] != "--user") return {};
  const QString code = QString::fromStdString(args[1]);
  args.erase(args.begin(), args.begin() + 2);
  return code;
}

// An empty modality is accepted and leaves the exam alone. Otherwise the exam changes only after
// the study is found to have that modality; on failure, a database error included, it stays as it
// was and why is filled.
bool takeExamModality(client::clsExam& exam, const QString& modality, QString* why) {
  if (modality.isEmpty()) return true;
  try {
    const QStringList exams = client::clsExam::StudyModalities(exam.StudyUID);
    if (!exams.contains(modality)) {
      *why = QStringLiteral("The study %1 has no %2 exam (its series are of %3).")
                 .arg(exam.StudyUID, modality,
                      exams.isEmpty() ? QStringLiteral("no modality") : exams.join(QStringLiteral(", ")));
      return false;
    }
  } catch (const std::exception& e) {
    *why = client::ErrorDescription(e);
    return false;
  }
  exam.Modality = modality;
  return true;
}

// Checks the user's password first and, for administrator changes, a second one. When the second
// is wrong, the user is already in client state although the result is false, so the caller must
// reset that state on failure as well.
bool logInForChange(const QString& code, const QString& what, QString* why, ChangeRight right) {
  if (code.isEmpty()) {
    *why = needsLogIn(what);
    return false;
  }
  const QString password = shell::Session::readPasswordLine();
  // The callback hands over the same code and password without asking anyone. It captures them by
  // value because the user object outlives this call.
  auto user = std::make_shared<shell::StandInUser>([code, password](QString& c, QString& p) {
    c = code;
    p = password;
    return true;
  });
  if (!user->LogIn(code, password)) {
    *why = user->lastError();
    return false;
  }
  // CurrentUser is a bare pointer to the same object, so the two have to be set together.
  client::Client().CurrentUserObject = user;
  client::Client().CurrentUser = user.get();
  // The log window's note that the site has no hospital name set is no output of a verb: the
  // tool's lines say what the verb did.
  const auto sink = client::LogSinkInForce();
  // The filter holds a copy of the sink in force and passes on every line but the one note. The
  // original sink is put back once InitDB is done.
  if (sink)
    client::SetLogSink([sink](const QString& line) {
      if (line != QLatin1String(client::kNoCompanyNameNote)) sink(line);
    });
  client::InitDB();
  if (sink) client::SetLogSink(sink);
  // The right is tested first, so the second password line is read from standard input only for
  // administrator changes.
  if (right == ChangeRight::Administrator &&
      !client::AdminPasswordMatches(shell::Session::readPasswordLine())) {
    *why = QStringLiteral("Refused: %1 by %2: the Settings window's administrator password (the next line of "
                          "standard input) is not right.")
               .arg(what, user->EmployeeName());
    return false;
  }
  // A default password is only remarked on; the login still succeeds.
  if (right == ChangeRight::Administrator && client::AdminPasswordIsDefault()) err(shell::adminPasswordDefaultNotice());
  return true;
}

namespace {

int exam(const QString& studyUid, bool byDicom) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // Set after the settings are loaded, so the command line has the last word.
  client::Client().ActiveDicomRetrieve = byDicom ? 1 : 0;
  // Declared before the exam that points to it, so it is destroyed after it.
  client::ExamTreeList tree;
  client::clsExam e;
  e.myTreeView = &tree;
  e.StudyUID = studyUid;
  try {
    // Thrown rather than returned, so an unknown study is reported the same way as an error in the
    // calls below.
    if (!client::clsExam::StudyInArchive(studyUid)) throw client::ClientError(client::clsExam::NoSuchStudy(studyUid));
    // Must come first: the tree calls below use the patient and study fields it fills.
    e.GetExamInfo();
    e.AddPatTree(e.PatientID, e.PatientName());
    e.AddStudyTree(e.StudyUID, e.PatientID, e.ExamName, client::clsExam::DateText(e.StudyDate.date()));
    e.LoadgrdSeries();
  } catch (const std::exception& ex) {
    err(client::ErrorDescription(ex));
    return 1;
  }
  const QJsonObject members{{"StudyUID", e.StudyUID},
                            {"PatientID", e.PatientID},
                            {"PatientName", e.PatientName()},
                            {"Name_Last", e.Name_Last},
                            {"Name_First", e.Name_First},
                            {"Name_Middle", e.Name_Middle},
                            {"Sex", e.Sex},
                            // The exam's member Age holds the date of birth; the tool says what it is.
                            {"DateOfBirth", e.Age},
                            {"StudyDate", e.StudyDate.toString(Qt::ISODate)},
                            {"StudyID", e.StudyID},
                            {"ExamName", e.ExamName},
                            {"AccessionNum", e.AccessionNum},
                            {"Modality", e.Modality},
                            {"Institution", e.Institution},
                            {"ResultStatus", e.ResultStatus},
                            {"SeriesUID", e.SeriesUID},
                            {"SeriesNum", e.SeriesNum}};
  QJsonArray series, nodes;
  // Rows and columns of the series list count from 1.
  for (std::int16_t row = 1; row <= e.SeriesCount(); ++row)
    series.append(QJsonObject{{"SeriesUID", e.SeriesListItem(row, 1)},
                              {"SeriesDescription", e.SeriesListItem(row, 2)},
                              {"SeriesNumber", e.SeriesListItem(row, 3)},
                              {"Modality", e.SeriesListItem(row, 4)}});
  for (const auto& n : tree.nodes()) nodes.append(QJsonObject{{"key", n.key}, {"parent", n.parentKey}, {"text", n.text}});
  const QJsonObject folders{{"GetPatientFolder", e.GetPatientFolder()},     {"GetStudyFolder", e.GetStudyFolder()},
                            {"GetSeriesFolder", e.GetSeriesFolder()},       {"CachePatientFolder", e.CachePatientFolder()},
                            {"CacheStudyFolder", e.CacheStudyFolder()},     {"CacheSeriesFolder", e.CacheSeriesFolder()}};
  const QJsonObject all{{"members", members}, {"series", series}, {"nodes", nodes}, {"folders", folders}};
  // Printed in one piece at the end, so an exam that cannot be loaded leaves standard output
  // empty.
  std::fputs(QJsonDocument(all).toJson().constData(), stdout);
  return 0;
}

// A null text means read only, which needs no login. An empty text is still a write, which is why
// this takes a pointer and not just a string.
int keyImages(const QString& seriesUid, const QString* text, const QString& user) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // The exam viewer marks key images in a logged-in session.
  if (QString why; text && !logInForChange(user, QStringLiteral("key-images ") + seriesUid + QStringLiteral(" TEXT"), &why))
    return err(why), 1;
  client::clsExam e;
  e.SeriesUID = seriesUid;
  if (text) {
    e.KeyImages = *text;
    e.SaveKeyImages();
  }
  // Reads back what is stored, replacing the text just given, so the output and the exit code show
  // whether the save took effect.
  e.LoadKeyImages();
  out(e.KeyImages);
  // The save logs why it failed; what is stored then is not what was given.
  return text && e.KeyImages != *text ? 1 : 0;
}

}  // namespace

// Putting an empty configuration in place makes fontconfig drop its reference to the one used so
// far, so that one can be freed. If the empty one cannot be created, nothing changes.
FontConfigurationRelease::~FontConfigurationRelease() {
  // The current configuration holds its own reference to the empty one.
  if (FcConfig* empty = FcConfigCreate()) {
    FcConfigSetCurrent(empty);
    FcConfigDestroy(empty);
  }
}

// Returns false with rc untouched for a foreign verb and also for one of its own with the wrong
// number of words.
bool runClientVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  std::vector<std::string> args = all;
  const QString user = takeUserOption(args);
  if (args.empty()) return false;
  const std::string& verb = args[0];
  // Foreign verbs are turned away before the QApplication is built, since a process can have only
  // one at a time and another verb's code may need its own.
  if (verb != "settings" && verb != "node-setting" && verb != "split-name" && verb != "angle" && verb != "passwd" &&
      verb != "exam" && verb != "key-images")
    return false;
  // Only the two verbs that can change something take a user; with any other, --user makes the
  // command line not fit.
  if (!user.isEmpty() && verb != "passwd" && verb != "key-images") return false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // Declared after the application, so it is destroyed before it.
  const FontConfigurationRelease fonts;
  // Does no bounds check; each branch below tests the word count before using it.
  const auto arg = [&](size_t i) { return QString::fromStdString(args[i]); };
  if (verb == "settings" && args.size() == 1) rc = settings();
  else if (verb == "node-setting" && args.size() == 3) rc = nodeSetting(arg(1), arg(2));
  else if (verb == "split-name" && args.size() == 2) rc = splitName(arg(1));
  else if (verb == "angle" && args.size() == 9) rc = angle({args.begin() + 1, args.end()});
  else if (verb == "passwd" && args.size() == 2) {
    const SecretVerb* secret = nullptr;
    for (const SecretVerb& s : kSecretVerbs)
      if (args[1] == s.word) secret = &s;
    // An unknown word counts as a command line that does not fit, so no connection is opened and
    // no password read.
    if (!secret) return false;
    rc = passwd(*secret, user);
  }
  else if (verb == "exam" && args.size() == 2) rc = exam(arg(1), false);
  else if (verb == "exam" && args.size() == 3 && args[2] == "--dicom") rc = exam(arg(1), true);
  else if (verb == "key-images" && args.size() == 2) rc = keyImages(arg(1), nullptr, user);
  else if (verb == "key-images" && args.size() == 3) {
    // Held in a named variable because its address is passed on, which marks the call as a write.
    const QString text = arg(2);
    rc = keyImages(arg(1), &text, user);
  }
  else return false;
  std::fflush(stdout);
  // The logged-in user's connection goes while the application is still there.
  client::ResetClientState();
  return true;
}

}  // namespace tavren::pacstool
