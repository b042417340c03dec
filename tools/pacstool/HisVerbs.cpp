/*
 * Reads a HIS request, saves a result text to one, or prepares a fixture database, all from the
 * command line. runHisVerb picks the verb, parses or delegates its options and keeps the
 * application object alive while it runs. Reading and saving share one pattern: start the client,
 * create a link object, give it an exam and the request's keys, then let it load the request; a
 * save goes on to put the text into the same object and send it back. Saving and fixture runs must
 * first pass logInForChange, and the client state is reset after them.
 */
#include "HisVerbs.h"

#include "ClientVerbs.h"
#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "client/core/ResultStatus.h"
#include "client/core/SettingsLoad.h"
#include "client/result-entry/CustomDBLink.h"
#include "platform/db/ConnectionSettings.h"
#include "platform/files/Folders.h"
#include "platform/shell/HisFixtures.h"
#include "platform/shell/StandInUser.h"
#include "platform/ui/PromptService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace tavren::pacstool {

namespace {

void hisOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void hisErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

constexpr const char* kHisReadUsage = "usage: pacstool his-read --request R --patient P --modality M [--check]";

// CUSTOMDB.txt naming the system's fixture database on the suite's own database server.
bool writeCustomDbFile(const QString& system, QString* why) {
  const QString dir = QString::fromStdString(files::configDir().string());
  // Opening a file does not create its folder, so the folder is made first.
  QDir().mkpath(dir);
  QString line;
  QFile server(dir + QStringLiteral("/DBServer.txt"));
  if (server.open(QIODevice::ReadOnly | QIODevice::Text)) line = QString::fromUtf8(server.readLine()).trimmed();
  else line = QStringLiteral("Provider=SQLite;Data Source=") + db::ConnectionSettings::embeddedDefault().directory;
  // With no readable DBServer.txt, system homis gives Provider=SQLite;Data Source=DIR;Default
  // Database=HOMIS, where DIR is the embedded default's directory. Otherwise the same ending is
  // added to that file's first line.
  line += QStringLiteral(";Default Database=") + system.toUpper();
  // Permissions are narrowed while the truncated file is still empty, so the connection text is
  // written only once they are in force.
  QFile file(dir + QStringLiteral("/CUSTOMDB.txt"));
  // It may hold the server's password: readable by its owner alone.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write((line + "\n").toUtf8()) < 0) {
    *why = QStringLiteral("Cannot write ") + file.fileName() + QStringLiteral(": ") + file.errorString();
    return false;
  }
  return true;
}

int hisFixture(bool demo, const QString& custom, const QString& user) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  // The steps below run in order and stop at the first that fails, whose reason is printed from
  // here. The check for an empty target has to come before the demo rows, which would fill it.
  QString why;
  // The fixture writes doctors, patients, a result and the HIS link's CUSTOMDB.txt: a settings
  // change of the administrator's, and for a test database only.
  if (!logInForChange(user, QStringLiteral("his-fixture"), &why, ChangeRight::Administrator) ||
      !shell::hisFixtureTargetIsEmpty(*connection, &why) || (demo && !shell::addHisDemo(*connection, &why)) ||
      (!custom.isEmpty() && (!shell::addCustomHisDemo(*connection, custom, &why) || !writeCustomDbFile(custom, &why)))) {
    hisErr(why);
    return 1;
  }
  hisErr(demo ? QStringLiteral("HIS fixtures and demo rows ready.") : QStringLiteral("HIS fixtures ready."));
  return 0;
}

// A minimal RTF of plain text, as the result box would give it.
QString plainRtf(const QString& text) {
  QString body;
  for (const QChar c : text) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}')) body += QLatin1Char('\\') + c;
    else if (c == QLatin1Char('\n')) body += QStringLiteral("\\par ");
    else if (c.unicode() > 127) body += QStringLiteral("\\u%1?").arg(static_cast<qint16>(c.unicode()));
    else body += c;
  }
  return QStringLiteral("{\\rtf1\\ansi ") + body + QStringLiteral("\\par }");
}

// The parsed options of one his-save. A type of -1 keeps the Custom DB Type of the settings, and
// an empty verify skips the comparison with the logged-in user.
struct HisSaveRun {
  QString request, patient, modality, text, verify, user;
  bool detailsOnly = false;
  int type = -1;
};

int hisSave(const HisSaveRun& run) {
  // The link's message boxes are printed, not shown.
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  client::SetLogSink(hisErr);
  // The result goes to the HIS as a save of result entry would send it: for a logged-in doctor,
  // verified in the name of that doctor alone.
  const QString what = QStringLiteral("his-save of request ") + run.request;
  if (QString why; !logInForChange(run.user, what, &why)) return hisErr(why), 1;
  // Being logged in is not enough: the user must also have the right to change results, and this
  // is settled before the HIS is read or written.
  if (!client::MayChangeResult(what)) return 1;
  if (!run.verify.isEmpty() && run.verify != client::Client().User.UserID)
    return hisErr(QStringLiteral("--verify names the logged-in user: a result is verified only in the name of whoever "
                                 "verifies it.")),
           1;
  client::ReloadSettingsOptions();
  client::LoadInstitutionOptions();
  // Set after the options are loaded, so that --type has the last word, and before the type is
  // used to open the connection.
  if (run.type >= 0) client::Client().CustomDBType = static_cast<short>(run.type);
  // As the library's class start does for the HOMIS and Caldmoor boxes.
  const int type = client::Client().CustomDBType;
  if (type == 2 || type == 3) client::resultentry::CustomDB().OpenCustomDBConnection();
  auto link = client::resultentry::CustomDB().create();
  link->MyobjExam = std::make_shared<client::clsExam>();
  link->RequestNum = run.request;
  link->PatientID = run.patient;
  link->Modality = run.modality;
  try {
    // The request is read before the save, and a read that throws returns here, so nothing is
    // saved.
    link->GetCustomDBResult();
  } catch (const std::exception& e) {
    hisErr(client::ErrorDescription(e));
    return 1;
  }
  // Filled in only after the read, because the reader sets InterpretationPureText as well and
  // could replace the new text.
  link->InterpretationPureText = run.text;
  link->Interpretation = plainRtf(run.text);
  link->VerifyUser = run.verify;
  // With AP in the pattern h counts to 12, and M, d and h have no leading zero.
  link->VerifyDate = QDateTime::currentDateTime().toString(QStringLiteral("M/d/yyyy h:mm:ss AP"));
  link->SaveDetailsOnly = run.detailsOnly;
  link->SaveCustomDBResult();
  hisOut(QStringLiteral("CustomDBType=") + QString::number(type));
  hisOut(QStringLiteral("RequestWarnings=") + link->RequestWarnings);
  // The save gives back no result here, so a message box is taken as failure. The transcript
  // starts at the top of this function, so messages from the read count too.
  bool failed = false;
  for (const auto& r : ui::prompts().transcript()) {
    if (r.kind != ui::PromptKind::Message) continue;
    hisOut(QStringLiteral("Message: ") + QString::fromStdString(r.text));
    failed = true;
  }
  return failed ? 1 : 0;
}

constexpr const char* kHisSaveUsage =
    "usage: pacstool --user CODE his-save --request R --patient P --modality M --text TEXT [--verify CODE] "
    "[--details-only] [--type 1|2|3]   (password on standard input)";

int runHisSave(const std::vector<std::string>& args, const QString& user) {
  HisSaveRun run;
  run.user = user;
  // These record that an option was present, not that it had content: an empty --text is accepted,
  // a missing one is not.
  bool given = false, texted = false, wrong = false;
  for (size_t i = 1; i < args.size() && !wrong; ++i) {
    const std::string& a = args[i];
    // Handled before the check for a following argument, since this flag takes no value and may
    // stand last.
    if (a == "--details-only") {
      run.detailsOnly = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      wrong = true;
      break;
    }
    const QString value = QString::fromStdString(args[++i]);
    if (a == "--request") {
      run.request = value;
      given = true;
    } else if (a == "--patient") {
      run.patient = value;
    } else if (a == "--modality") {
      run.modality = value;
    } else if (a == "--text") {
      run.text = value;
      texted = true;
    } else if (a == "--verify") {
      run.verify = value;
    } else if (a == "--type" && (value == "1" || value == "2" || value == "3")) {
      // Only 1, 2 and 3 get here; --type 4 falls through to the last branch and ends in the usage
      // text.
      run.type = value.toInt();
    } else {
      wrong = true;
    }
  }
  if (wrong || !given || !texted) {
    hisErr(QLatin1String(kHisSaveUsage));
    return 2;
  }
  const int rc = hisSave(run);
  std::fflush(stdout);
  return rc;
}

int hisRead(const QString& request, const QString& patient, const QString& modality, bool check) {
  // The Custom DB Type in force, as after a login.
  auto connection = startClientAsAfterLogIn();
  if (!connection) return 1;
  client::SetLogSink(hisErr);
  auto link = client::resultentry::CustomDB().create();
  // The link needs an exam object of its own: HMO is printed from it at the end of this function.
  link->MyobjExam = std::make_shared<client::clsExam>();
  link->RequestNum = request;
  link->PatientID = patient;
  link->Modality = modality;
  try {
    if (check) link->CheckRequest();
    else link->GetCustomDBResult();
  } catch (const std::exception& e) {
    hisErr(client::ErrorDescription(e));
    return 1;
  }
  const auto show = [](const char* name, const QString& value) { hisOut(QLatin1String(name) + QLatin1Char('=') + value); };
  show("CustomDBType", QString::number(client::Client().CustomDBType));
  const client::resultentry::clsCustomDB& h = *link;
  if (check) {
    // Only the first entry names std::pair. It fixes the element type of the list, and the plain
    // braces after it convert to that type.
    for (const auto& [name, value] :
         {std::pair{"RequestWarnings", h.RequestWarnings}, {"INOUTPatType", h.INOUTPatType}, {"TransDate", h.TransDate},
          {"IDNum", h.IDNum}, {"Regdate", h.Regdate}, {"ProcessDate", h.ProcessDate}, {"ResultDate", h.ResultDate},
          {"PayDate", h.PayDate}, {"Radiologist", h.Radiologist}, {"Technologist", h.Technologist}, {"ItemCode", h.ItemCode}})
      show(name, value);
    return 0;
  }
  for (const auto& [name, value] :
       {std::pair{"RevenueID", h.RevenueID}, {"HospNum", h.HospNum}, {"AdmissionNum", h.AdmissionNum},
        {"RequestWarnings", h.RequestWarnings}, {"ImagingReason", h.ImagingReason}, {"Room", h.Room},
        {"SWFIN", h.SWFIN}, {"ItemCode", h.ItemCode}, {"ExamTaken", h.ExamTaken},
        {"RequestDoctorCode", h.RequestDoctorCode}, {"RadCode", h.RadCode}, {"Technologist", h.Technologist},
        {"VerifyUser", h.VerifyUser}, {"CustomDBResult", h.CustomDBResult},
        {"InterpretationPureText", h.InterpretationPureText}, {"HMO", h.MyobjExam->HMO}})
    show(name, value);
  hisOut(QStringLiteral("Details:"));
  // Works on a copy because replace changes the string in place and h is const. The text is
  // printed with LF line ends and no newline added.
  std::fputs(QString(h.Details).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8().constData(), stdout);
  return 0;
}

}  // namespace

bool runHisVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  std::vector<std::string> args = all;
  const QString user = takeUserOption(args);
  if (args.empty() || (args[0] != "his-fixture" && args[0] != "his-read" && args[0] != "his-save")) return false;
  // A read takes no login, so a line that gives --user is not accepted as his-read and rc stays
  // untouched.
  if (!user.isEmpty() && args[0] == "his-read") return false;
  // Built only after the verb is recognised: a process can hold one application object at a time,
  // and runHisLinkVerb creates its own.
  QCoreApplication app(argc, argv);
  if (args[0] == "his-save") {
    rc = runHisSave(args, user);
    // The logged-in user's connection goes while the application is still there.
    client::ResetClientState();
    return true;
  }
  if (args[0] == "his-fixture") {
    const bool demo = args.size() >= 2 && args[1] == "--demo";
    const bool custom = demo && args.size() == 4 && args[2] == "--custom" && (args[3] == "homis" || args[3] == "caldmoor");
    // Three forms pass: no options, --demo alone, and --demo --custom with a known system. With
    // --demo --custom and no system there are 3 arguments, which fits none of them.
    if (args.size() > 1 && !(demo && args.size() == 2) && !custom) {
      hisErr(QStringLiteral("usage: pacstool --user CODE his-fixture [--demo [--custom homis|caldmoor]]"));
      rc = 2;
      return true;
    }
    rc = hisFixture(demo, custom ? QString::fromStdString(args[3]) : QString(), user);
    // The logged-in user's connection goes while the application is still there.
    client::ResetClientState();
    return true;
  }
  QString request, patient, modality;
  bool check = false, given = false;
  for (size_t i = 1; i < args.size(); ++i) {
    // False on the last argument, so a trailing --patient with nothing after it matches no branch
    // and prints the usage.
    const bool value = i + 1 < args.size();
    if (args[i] == "--request" && value) request = QString::fromStdString(args[++i]), given = true;
    else if (args[i] == "--patient" && value) patient = QString::fromStdString(args[++i]);
    else if (args[i] == "--modality" && value) modality = QString::fromStdString(args[++i]);
    else if (args[i] == "--check") check = true;
    else {
      hisErr(QLatin1String(kHisReadUsage));
      rc = 2;
      return true;
    }
  }
  // Only the request is required; patient and modality stay empty when they are not given.
  if (!given) {
    hisErr(QLatin1String(kHisReadUsage));
    rc = 2;
    return true;
  }
  rc = hisRead(request, patient, modality, check);
  std::fflush(stdout);
  return true;
}

}  // namespace tavren::pacstool
