// The shell stand-in as a program, with the client library it loads, against a headless archive
// server on the same folders.
#include "platform/db/Connection.h"
#include "platform/settings/Settings.h"
#include "platform/shell/StandInUser.h"
#include "platform/testing/TestSupport.h"
#include "client/core/tests/SampleArchive.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <fstream>

using namespace tavren;

namespace {

// Ends with a slash, so a program name can be appended directly.
const QString kBin = QStringLiteral(TAVREN_BINARY_DIR "/bin/");

// What a finished program left behind: its exit code and its two output streams as text.
// workstation() and the pacstool helpers below fill it.
struct ProgramRun {
  int exitCode = -1;
  QString out, err;
};

// Runs the workstation program to its end on the given folders and collects the result. The input
// text stands for what a user would type, such as a password line, and env lets a test take the
// display away.
ProgramRun workstation(const test::TempSuiteFolders& folders, QStringList args, const QString& input,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProgram(kBin + "TavrenWorkstation");
  // args is a by-value copy, so appending the configuration folder does not touch the caller's
  // list.
  args << "--config" << QString::fromStdString(folders.config().string());
  p.setArguments(args);
  p.start();
  p.write(input.toUtf8());
  // Closing the channel gives the program an end of input. A run that wants a further line, such
  // as an administrator password that was not supplied, then gets an answer instead of waiting for
  // one.
  p.closeWriteChannel();
  p.waitForFinished(120000);
  // The exit code means nothing after a crash, so -1 is reported in that case and cannot be taken
  // for the 0 or 1 the tests expect.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

// Gives an empty object when the file cannot be opened, is not JSON or holds something other than
// an object at its top level. Lookups in it then yield empty values rather than errors.
QJsonObject readJson(const std::filesystem::path& file) {
  QFile f(QString::fromStdString(file.string()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}


// The first start on the embedded database registers the workstation's titles and port with the
// archive beside it and keeps in the settings those it took from defaults, so that the client
// (which reads an absent node key as "0") calls with the title the archive knows.
TEST(Workstation, FirstStartKeepsTheRegisteredTitlesAndPortInTheSettings) {
  test::app();
  // In the fresh case both titles fall back to the same name, so one row is registered. With
  // CallingAE set to WS9 the two titles differ, and each gets a row with the configured port.
  const struct {
    const char* name;
    // Settings saved before the first connection is opened, as key and value in the MAIN section.
    std::vector<std::pair<const char*, const char*>> preset;
    const char *callingAe, *aeName, *port;
    // Expected peer rows as "title|port", in the order of the titles.
    QStringList registered;
  } cases[] = {{"fresh", {}, "TAVREN", "TAVREN", "104", {"TAVREN|104"}},
               {"calling AE and port set", {{"CallingAE", "WS9"}, {"Port", "11112"}}, "WS9", "TAVREN", "11112",
                {"TAVREN|11112", "WS9|11112"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New folders for each case, since a case has to be a first start to mean anything.
    test::TempSuiteFolders folders;
    for (const auto& [key, value] : c.preset) ASSERT_TRUE(SaveSetting("TAVRENPACS", "MAIN", key, value));
    QString why;
    // Opening the connection is the step that registers the titles and writes the defaults back,
    // so the settings are read after it and not before.
    auto connection = shell::openShellConnection(&why);
    ASSERT_TRUE(connection) << why.toStdString();
    EXPECT_EQ(GetSetting("TAVRENPACS", "MAIN", "CallingAE"), c.callingAe);
    EXPECT_EQ(GetSetting("TAVRENPACS", "MAIN", "AEName"), c.aeName);
    EXPECT_EQ(GetSetting("TAVRENPACS", "MAIN", "Port"), c.port);
    // Ordered by title so that the list can be compared as a whole: TAVREN comes before WS9.
    db::Cursor rows = connection->exec(db::Statement("SELECT RemoteAET, Port FROM DICOM.RemoteAETs ORDER BY RemoteAET"));
    QStringList registered;
    while (rows.next()) registered << rows.value(0).toString() + "|" + rows.value(1).toString();
    EXPECT_EQ(registered, c.registered);
  }
}

// Adding a user is a command-line action: no display, and the doctor link is an option, so the
// README's path ends with a user who may sign a result.
TEST(Workstation, AddsADoctorWithoutADisplayAndSaysWhatItsOptionsTake) {
  test::app();
  test::TempSuiteFolders folders;
  // Help needs no input and no user, and has to end with 0.
  ProgramRun help = workstation(folders, {"--help"}, "");
  EXPECT_EQ(help.exitCode, 0);
  for (const char* text : {"--role ROLE", "RadTech", "byLoc", "Aux", "CacheMode", "--start CMD", "--script FILE", "--doctor ID"})
    EXPECT_TRUE(help.out.contains(text)) << text << "\n" << help.out.toStdString();

  // With these three variables gone Qt is told of no display to connect to, so the run below
  // succeeds only if adding a user needs none. The later script run uses the normal environment
  // again.
  QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) headless.remove(name);
  ProgramRun added =
      workstation(folders, {"--add-user", "RAD1", "--name", "HOUSE^GREG^M", "--doctor", "D7"}, "Tiger-Lily-9\n", headless);
  ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
  EXPECT_TRUE(added.out.contains("User RAD1 added as doctor D7.")) << added.out.toStdString();

  // The script is one command, which writes the client's state to a JSON file. It has no quit, and
  // the run is still expected to end with 0.
  std::ofstream(folders.root() / "s.txt") << "dump state " << (folders.root() / "state.json").string() << "\n";
  ProgramRun run = workstation(folders, {"--user", "RAD1", "--script", QString::fromStdString((folders.root() / "s.txt").string())},
                               "Tiger-Lily-9\n");
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QJsonObject user = readJson(folders.root() / "state.json")["user"].toObject();
  // The doctor ID given as an option comes back through the login, and the name in caret form,
  // HOUSE^GREG^M, comes back as "HOUSE, GREG M".
  EXPECT_EQ(user["DoctorID"].toString(), "D7");
  EXPECT_EQ(user["DoctorName"].toString(), "HOUSE, GREG M");
}

// Both host calls of the Settings window's "Database" tab open the host's database utilities on
// their module, and the workstation that made them ends whole when the script quits.
TEST(Workstation, QuitsWholeAfterEitherHostDatabaseUtilitiesCall) {
  test::app();
  test::TempSuiteFolders folders;
  ProgramRun added = workstation(folders, {"--add-user", "RAD1", "--name", "HOUSE^GREG^"}, "pw\n");
  ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
  // Each button is paired with the module name that the utilities window must carry as its title.
  for (const auto& [button, module] : {std::pair{"cmdDBUtils", "PACS"}, std::pair{"cmdInitTvrn", "TVRN"}}) {
    // One dump file per button, so the second pass cannot read the window written by the first.
    const auto utilities = folders.root() / (std::string(button) + ".json");
    // Opening the file again empties it, so each pass runs its own script. The order of commands
    // matters: the click on cmdOptions comes first because the button clicked next is in
    // OptionsBox.
    std::ofstream(folders.root() / "s.txt") << "click frmMain.cmdOptions\n"
                                            << "click OptionsBox." << button << "\n"
                                            << "dump frmDBUtils " << utilities.string() << "\n"
                                            << "quit\n";
    ProgramRun run = workstation(folders, {"--user", "RAD1", "--script", QString::fromStdString((folders.root() / "s.txt").string())},
                                 "pw\n");
    // A crash while the program shuts down reports -1 here, even if the dump had been written
    // correctly by then.
    EXPECT_EQ(run.exitCode, 0) << button << "\n" << run.err.toStdString();
    const QJsonObject window = readJson(utilities);
    EXPECT_EQ(window["name"].toString(), "frmDBUtils") << button;
    EXPECT_EQ(window["title"].toString(), module) << button << " " << QJsonDocument(window).toJson().toStdString();
  }
}

// The developer tool says what each verb takes (not "see a header file") and refuses a date that
// is none rather than listing nothing.
TEST(Workstation, PacstoolSaysWhatItsVerbsTakeAndRefusesADateThatIsNone) {
  test::app();
  test::TempSuiteFolders folders;
  ASSERT_EQ(workstation(folders, {"--add-user", "RAD1", "--name", "HOUSE^GREG^"}, "pw\n").exitCode, 0);
  // Puts the configuration folder before the verb and closes the input, so a verb that read from
  // it would see its end at once.
  const auto pacstool = [&](const QStringList& args) {
    QProcess p;
    p.start(kBin + "pacstool", QStringList{"--config", QString::fromStdString(folders.config().string())} + args);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return ProgramRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  };
  const ProgramRun help = pacstool({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // A pointer to a header in brackets, such as "(see x.h)", would contain this text.
  EXPECT_FALSE(help.out.contains(".h)")) << help.out.toStdString();
  EXPECT_TRUE(help.out.contains("pacstool VERB --help")) << help.out.toStdString();
  // One telling piece of text per verb: an option with the name of its value, or the order of the
  // plain arguments.
  const struct {
    QStringList args;
    const char* says;
  } verbs[] = {{{"search", "--help"}, "--from DATE"},
               {{"print-result", "--help"}, "--get-code T"},
               {{"result-entry", "--help"}, "--second-opinion TEXT"},
               {{"render", "--help"}, "--window CENTRE,WIDTH"},
               {{"measure", "--help"}, "pacstool measure FILE KIND:X,Y,X,Y"},
               {{"export", "--help"}, "pacstool export FILE OUT.dcm"},
               {{"refline", "--help"}, "pacstool refline SOURCE TARGET"},
               {{"rtf", "--help"}, "rtf table COLS ROWS"}};
  for (const auto& v : verbs) {
    const ProgramRun run = pacstool(v.args);
    EXPECT_EQ(run.exitCode, 0) << v.args.join(' ').toStdString();
    EXPECT_TRUE(run.out.contains(v.says)) << run.out.toStdString();
  }
  // Three ways of being no date: a month 13, a well-formed day that February 2004 did not have, as
  // it ended on the 29th, and a word.
  for (const char* date : {"2004-13-45", "2004-02-30", "yesterday"}) {
    const ProgramRun run = pacstool({"search", "--from", date});
    // The exit code 2 and the message keep a mistyped date apart from a search that ran and found
    // nothing.
    EXPECT_EQ(run.exitCode, 2) << date;
    EXPECT_TRUE(run.err.contains("not a date")) << run.err.toStdString();
  }
}

// The RTF reader, writer and table builder on the command line: what a result's text reads as,
// the same text after a write and a read, and a table with its cells escaped.
TEST(Workstation, PacstoolReadsWritesAndBuildsRtf) {
  test::app();
  test::TempSuiteFolders folders;
  // No configuration folder is passed here, as these verbs are given the files and values they
  // work on directly.
  const auto pacstool = [&](const QStringList& args) {
    QProcess p;
    p.start(kBin + "pacstool", args);
    p.waitForFinished(60000);
    return ProgramRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  };
  const QString in = QString::fromStdString((folders.root() / "in.rtf").string()),
                again = QString::fromStdString((folders.root() / "again.rtf").string());
  std::ofstream(in.toStdString()) << "{\\rtf1\\ansi The patient\\rquote s \\b lungs\\b0  are clear.\\par Caf\\'e9 \\u8364?\\par}";
  // The first \par is the line break in the middle. The last one falls at the end, where trimmed()
  // removes it, so the expected text has no closing line break.
  const QString text = QString::fromUtf8("The patient\u2019s lungs are clear.\nCaf\u00e9 \u20ac");
  const ProgramRun read = pacstool({"rtf", "text", in});
  ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
  EXPECT_EQ(read.out.trimmed(), text);
  const ProgramRun written = pacstool({"rtf", "roundtrip", in});
  ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
  EXPECT_TRUE(written.out.startsWith("{\\rtf1")) << written.out.toStdString();
  // The written RTF is saved and read again instead of being compared with the input, since a
  // writer may word the same text differently. What must stay the same is the text that is read
  // out.
  std::ofstream(again.toStdString()) << written.out.toStdString();
  EXPECT_EQ(pacstool({"rtf", "text", again}).out.trimmed(), text);

  // In a cell argument the first two numbers are the position and everything after the second
  // comma is the text, so the comma inside "A, b" belongs to the cell.
  const ProgramRun table = pacstool({"rtf", "table", "2", "2", "--width", "2000", "--cell", "1,1,A, b", "--cell", "2,2,{x}"});
  ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
  EXPECT_EQ(table.out.count("\\row"), 2);
  // The cell edges are 2000 apart, as the width asks, and start from an offset of 36: 36 + 2000 =
  // 2036 and 36 + 4000 = 4036.
  EXPECT_TRUE(table.out.contains("\\cellx2036\\cellx4036")) << table.out.toStdString();
  // Braces open and close groups in RTF, so a literal one has to be written with a backslash or it
  // would upset the structure of the table.
  EXPECT_TRUE(table.out.contains("A, b\\cell") && table.out.contains("\\{x\\}\\cell")) << table.out.toStdString();
  // A table with no columns, a cell outside the 2 by 2 table and a missing file name are all usage
  // errors and end with 2.
  for (const QStringList& wrong : {QStringList{"rtf", "table", "0", "2"}, QStringList{"rtf", "table", "2", "2", "--cell", "3,1,x"},
                                   QStringList{"rtf", "text"}})
    EXPECT_EQ(pacstool(wrong).exitCode, 2) << wrong.join(' ').toStdString();
}

// Once a user exists, a new user, a new password or a doctor link is the administrator's to give:
// without the Settings window's administrator password (the line after the user's password)
// nothing changes, and no one takes over another user's doctor row even with it.
TEST(Workstation, AddingUsersOnceOneExistsTakesTheAdministratorPassword) {
  test::app();
  test::TempSuiteFolders folders;
  // The first user is added with one line of input: as long as no user exists, no administrator
  // password is asked for.
  ProgramRun run = workstation(folders, {"--add-user", "RAD1", "--name", "HOUSE^GREG^", "--doctor", "D201"}, "pw-rad\n");
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  // Opens a connection of its own on each call, so it reads what the workstation process stored.
  // When that fails the reason is returned in place of the rows and shows up in the failed
  // comparison.
  const auto doctorRows = [] {
    QString why;
    auto c = shell::openShellConnection(&why);
    if (!c) return why;
    db::Cursor rows = c->exec(db::Statement("SELECT DoctorID, UserID, LastName FROM build_file.tbCoDoctor ORDER BY DoctorID"));
    QStringList all;
    while (rows.next()) all << rows.text("DoctorID") + '|' + rows.text("UserID") + '|' + rows.text("LastName");
    return all.join(';');
  };
  // Uses a new user object each time, so an earlier successful login cannot colour the answer.
  const auto logsIn = [](const char* code, const char* password) {
    shell::StandInUser user;
    return user.LogIn(code, password);
  };
  // The first two runs supply no administrator password, one for a new user and one for a new
  // password of RAD1. The third supplies a wrong one. The last supplies the right one and is still
  // refused, because doctor D201 is already linked to RAD1.
  const struct {
    QStringList args;
    const char* input;
    const char* says;
  } refused[] = {
      {{"--add-user", "TECH1", "--name", "TECH^TINA", "--doctor", "D201"}, "pw-tech\n", "administrator password"},
      {{"--add-user", "RAD1", "--name", "TECH^TINA"}, "pw-tech\n", "administrator password"},
      {{"--add-user", "TECH1", "--name", "TECH^TINA"}, "pw-tech\n999\n", "the administrator password is wrong"},
      {{"--add-user", "TECH1", "--name", "TECH^TINA", "--doctor", "D201"}, "pw-tech\n864\n", "belongs to user RAD1"},
  };
  for (const auto& r : refused) {
    run = workstation(folders, r.args, r.input);
    EXPECT_EQ(run.exitCode, 1) << r.args.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains(r.says)) << run.err.toStdString();
    // The doctor row is compared in full after each refusal, so a partial change, such as a new
    // name under the old user, would be noticed.
    EXPECT_EQ(doctorRows(), "D201|RAD1|HOUSE");
    EXPECT_FALSE(logsIn("TECH1", "pw-tech"));
  }
  // One refused run tried to give RAD1 a new password, so the old one must still work.
  EXPECT_TRUE(logsIn("RAD1", "pw-rad"));

  // With it the user is added, and the built-in administrator password says it is still in force.
  run = workstation(folders, {"--add-user", "TECH1", "--name", "TECH^TINA"}, "pw-tech\n864\n");
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains("User TECH1 added.")) << run.out.toStdString();
  // A successful addition also reminds the administrator that the password has not been changed
  // yet.
  EXPECT_TRUE(run.out.contains("The administrator password is still the built-in one")) << run.out.toStdString();
  EXPECT_TRUE(logsIn("TECH1", "pw-tech"));
}

TEST(Workstation, AddsUsersAndLogsInOnlyWithTheRightPassword) {
  test::app();
  test::TempSuiteFolders folders;
  // With no user in the database a start cannot lead to a login, so the program ends with 1 and
  // names the option that adds one.
  ProgramRun first = workstation(folders, {"--role", "Radiologist"}, "");
  EXPECT_EQ(first.exitCode, 1);
  EXPECT_TRUE(first.err.contains("--add-user CODE --name")) << first.err.toStdString();

  ProgramRun added = workstation(folders, {"--add-user", "RAD1", "--name", "HOUSE^GREG^M"}, "Tiger-Lily-9\n");
  ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
  EXPECT_TRUE(added.out.contains("User RAD1 added."));

  std::ofstream(folders.root() / "s.txt") << "dump state " << (folders.root() / "state.json").string() << "\n";
  // This differs from the right password in upper and lower case alone, so the comparison must
  // respect case.
  ProgramRun wrong = workstation(folders, {"--user", "RAD1", "--script", QString::fromStdString((folders.root() / "s.txt").string())},
                          "tiger-lily-9\n");
  // A failed login does not fail the run: the script is still carried out, and its dump is what
  // shows that nobody is connected.
  ASSERT_EQ(wrong.exitCode, 0) << wrong.err.toStdString();
  QJsonObject state = readJson(folders.root() / "state.json");
  EXPECT_FALSE(state["user"].toObject()["Connected"].toBool());
  QStringList loaded;
  for (const auto& w : state["windows"].toArray()) loaded << w.toObject()["name"].toString();
  // Without a login the launcher is the one window loaded; no search or viewer window came up
  // beside it.
  EXPECT_EQ(loaded, QStringList{"frmMain"});

  ProgramRun right = workstation(folders, {"--user", "RAD1", "--script", QString::fromStdString((folders.root() / "s.txt").string())},
                          "Tiger-Lily-9\n");
  ASSERT_EQ(right.exitCode, 0) << right.err.toStdString();
  // The second run wrote to the same file name, so the state has to be read again to see the
  // successful login.
  state = readJson(folders.root() / "state.json");
  EXPECT_TRUE(state["user"].toObject()["Connected"].toBool());
  EXPECT_EQ(state["user"].toObject()["EmployeeName"].toString(), "HOUSE, GREG M");

  // No file under the folders holds the clear password.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folders.root())) {
    // The walk also yields folders, which cannot be opened and read as files.
    if (!e.is_regular_file()) continue;
    QFile f(QString::fromStdString(e.path().string()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The raw bytes are searched, so the password would be found inside a binary database file as
    // well as in a text file.
    EXPECT_FALSE(f.readAll().contains("Tiger-Lily-9")) << e.path();
  }
}

TEST(Workstation, FindsAndShowsWhatTheArchiveReceived) {
  test::app();
  if (const std::string missing = test::sampleArchiveMissing(); !missing.empty()) TAVREN_MISSING_TOOL() << missing;
  test::TempSuiteFolders folders;
  QStringList images;
  // A failed ASSERT inside the helper returns from the helper alone; this wrapper stops the test
  // too, before images is used.
  ASSERT_NO_FATAL_FAILURE(test::storeSampleArchive(folders, &images));

  ASSERT_EQ(workstation(folders, {"--add-user", "RAD1", "--name", "HOUSE^GREG^"}, "pw\n").exitCode, 0);
  const auto at = [&](const char* name) { return (folders.root() / name).string(); };
  // The script runs in three parts. A filter with quotes in its value is dumped first, then the
  // patient is found and the first row opened in the viewer, which is grabbed and dumped. Last
  // come the two GetPACS calls, one that finds its study and one that does not. The answer to a
  // prompt is queued before the call that raises it.
  std::ofstream(at("s.txt")) << "set frmSearchExamAdv.chkForm 0\n"
                             << "set frmSearchExamAdv.txtHospNum \"x' OR '1'='1\"\n"
                             << "click frmSearchExamAdv.btnFilter\n"
                             << "dump frmSearchExamAdv " << at("injected.json") << "\n"
                             << "set frmSearchExamAdv.txtHospNum 1ct1\n"
                             << "click frmSearchExamAdv.btnFilter\n"
                             << "invoke frmSearchExamAdv.fgridPacs.selectRow 0\n"
                             << "invoke frmSearchExamAdv.OpenExam false\n"
                             << "grab frmDicomViewerAdv " << at("grab.png") << "\n"
                             << "dump state " << at("opened.json") << "\n"
                             << "call GetPACS ACC-MR1 MR\n"
                             << "answer no\n"
                             << "call GetPACS NOPE CT 1CT1\n"
                             << "dump state " << at("after.json") << "\n"
                             << "quit\n";
  ProgramRun run = workstation(folders, {"--user", "RAD1", "--script", QString::fromStdString(at("s.txt"))}, "pw\n");
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

  // The quotes are part of the value searched for, and no patient has such a number, so the grid
  // stays empty.
  EXPECT_TRUE(readJson(at("injected.json"))["rows"].toArray().isEmpty());
  // Finds the viewer among the dumped windows. Without one it returns an empty object, so the
  // StudyUID checks fail with an empty value.
  const auto viewerState = [](const QJsonObject& state) {
    for (const auto& w : state["windows"].toArray())
      if (w.toObject()["name"] == "frmDicomViewerAdv") return w.toObject()["state"].toObject();
    return QJsonObject();
  };
  const QJsonObject opened = viewerState(readJson(at("opened.json")));
  EXPECT_EQ(opened["StudyUID"].toString(), "1.3.6.1.4.1.5962.1.2.1.20040119072730.12322");

  // The window shows what the viewer's own renderer makes of the file.
  ASSERT_EQ(test::runTool(kBin + "zvtool", {"render", images[0], QString::fromStdString(at("render.png"))}).exitCode, 0);
  // Both pictures show the same file: the grab as the window drew it, the render as the separate
  // tool drew it at the image's own size.
  const QImage grab(QString::fromStdString(at("grab.png"))), render(QString::fromStdString(at("render.png")));
  // A picture that failed to load has no pixels to read, so both are checked before the probes.
  ASSERT_FALSE(grab.isNull());
  ASSERT_FALSE(render.isNull());
  // The pane shows the image enlarged to its tile: each image pixel is probed at its middle.
  const QJsonObject pane = opened["ViewerH1"].toObject();
  EXPECT_EQ(pane["images"].toInt(), 1);
  EXPECT_EQ(pane["IntImg"].toInt(), 1);
  const double zoom = pane["zoom"].toDouble();
  // Above 1 each image pixel covers more than one window pixel, so its middle can be hit reliably
  // despite rounding.
  ASSERT_GT(zoom, 1);
  // The last point has different x and y, so a picture with its axes swapped would be unlikely to
  // match.
  for (const QPoint probe : {QPoint(10, 10), QPoint(64, 64), QPoint(100, 37)}) {
    // Adding 0.5 aims at the middle of the pixel. With an image origin of 20 and a zoom of 4,
    // column 10 lies at 20 + 10.5 * 4 = 62.
    const QPointF inWindow(pane["imageX"].toDouble() + (probe.x() + 0.5) * zoom, pane["imageY"].toDouble() + (probe.y() + 0.5) * zoom);
    // The pane's figures are in window units while the grab is in device pixels. At a ratio of 2
    // the position 62 becomes 124.
    const QPoint inGrab = (inWindow * grab.devicePixelRatio()).toPoint();
    EXPECT_EQ(grab.pixel(inGrab), render.pixel(probe)) << probe.x() << "," << probe.y();
  }

  const QJsonObject after = readJson(at("after.json"));
  // The study opened by the first GetPACS call is still there: answering No to the second call's
  // question changes nothing in the viewer.
  EXPECT_EQ(viewerState(after)["StudyUID"].toString(), "1.3.6.1.4.1.5962.1.2.4.20040826185059.5457");
  QStringList prompts;
  for (const auto& p : after["prompts"].toArray()) prompts << p.toString();
  EXPECT_TRUE(prompts.contains("Image not found for accessionnumber NOPE. and Patient 1CT1. Search by Patient ID?"))
      << prompts.join(" | ").toStdString();
}

// pacstool's exam verb against a headless archive on the same folders: the exam from the
// database, the series by C-FIND, and the refusal while the workstation is no known peer.
TEST(Workstation, ExamToolListsTheArchivedStudyFromTheDatabaseAndByQuery) {
  test::app();
  if (!test::haveTool("storescu")) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  test::TempSuiteFolders folders;
  const auto at = [&](const char* name) { return folders.root() / name; };
  const QJsonObject cityStudy{{"PatientName", "DOE^JOHN^A"}, {"PatientID", "12345"}, {"StudyInstanceUID", "1.2.42.1"},
                              {"StudyDate", "20160307"}, {"InstitutionName", "CITY HOSPITAL"}};
  // Both series share the tags of one study. Their numbers are 9 and 10 because text order would
  // put 10 first, so the lists below show whether they are sorted as numbers.
  QJsonObject nine = cityStudy, ten = cityStudy;
  nine["SeriesInstanceUID"] = "1.2.42.1.9", nine["SeriesNumber"] = "9", nine["SeriesDescription"] = "SCOUT";
  ten["SeriesInstanceUID"] = "1.2.42.1.10", ten["SeriesNumber"] = "10", ten["SeriesDescription"] = "AXIAL";
  // This patient has an apostrophe in her name and no middle name, which tests both the stored
  // values and the way the name is put together.
  const QJsonObject mary{{"PatientName", "O'NEIL^MARY"}, {"PatientID", "777"}, {"StudyInstanceUID", "1.2.42.2"},
                         {"SeriesInstanceUID", "1.2.42.2.1"}, {"Modality", "MR"}};
  // The third field of an entry names tags the image must not have. The last image thus lacks an
  // institution and a birth date, which the checks on its members depend on.
  if (!test::makeImages({{at("9.dcm"), nine, {}}, {at("10.dcm"), ten, {}},
                         {at("m.dcm"), mary, {"InstitutionName", "PatientBirthDate"}}},
                        folders.root()))
    TAVREN_MISSING_TOOL() << "pydicom is not available";
  const int port = test::freePort();
  // The server's port and the client's remote port must be the same number, and they are saved
  // before either program starts.
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  for (const auto& [key, value] : {std::pair{"RemoteNode", std::string("127.0.0.1")}, {"RemotePort", std::to_string(port)},
                                   {"RemoteAE", std::string("TAVREN")}, {"CallingAE", std::string("WS1")}})
    SaveSetting("TAVRENPACS", "MAIN", key, value);

  QProcess server;
  server.start(kBin + "TavrenServer", {"--headless", "--config", QString::fromStdString(folders.config().string())});
  QString out;
  // Waits for the server's own word that it is listening; sending images earlier could meet a
  // closed port.
  ASSERT_TRUE(test::waitForOutput(server, out, "listening", 60000)) << out.toStdString();
  // Series 10 is sent before series 9, so the order of arrival cannot produce the expected list
  // either.
  const auto store = test::storeFiles(port, {QString::fromStdString(at("10.dcm").string()),
                                             QString::fromStdString(at("9.dcm").string()),
                                             QString::fromStdString(at("m.dcm").string())});
  EXPECT_EQ(store.exitCode, 0) << store.output.toStdString();

  // Runs the exam verb and returns its JSON along with its error text. Output that is not a JSON
  // object becomes an empty object.
  const auto exam = [&](QStringList args) {
    args.prepend("exam");
    args << "--config" << QString::fromStdString(folders.config().string());
    QProcess p;
    p.start(kBin + "pacstool", args);
    p.waitForFinished(120000);
    return std::pair{QJsonDocument::fromJson(p.readAllStandardOutput()).object(), QString::fromUtf8(p.readAllStandardError())};
  };
  // Keeps the series in the order the tool printed them, because that order is part of what is
  // checked.
  const auto seriesOf = [](const QJsonObject& e) {
    QStringList numbers;
    for (const auto& s : e["series"].toArray()) numbers << s.toObject()["SeriesNumber"].toString();
    return numbers;
  };
  const auto [city, cityErr] = exam({"1.2.42.1"});
  EXPECT_EQ(city["members"].toObject()["PatientName"].toString(), "DOE, JOHN A") << cityErr.toStdString();
  EXPECT_EQ(seriesOf(city), (QStringList{"9", "10"}));
  EXPECT_FALSE(city["members"].toObject()["DateOfBirth"].toString().isEmpty());
  QStringList nodes;
  // Each tree node is reduced to "key|text", so levels, order and labels are compared in one list.
  for (const auto& n : city["nodes"].toArray()) nodes << n.toObject()["key"].toString() + "|" + n.toObject()["text"].toString();
  EXPECT_EQ(nodes, (QStringList{"PAT 12345|DOE, JOHN A 12345", "STU 1.2.42.1|3/7/2016 HEAD",
                                "SER 1.2.42.1.9|CT SERIES 9 SCOUT", "SER 1.2.42.1.10|CT SERIES 10 AXIAL"}));
  EXPECT_TRUE(city["folders"].toObject()["CacheStudyFolder"].toString().endsWith("/IMAGES/2016/CITY_HOSPITAL/CT/3_7_2016/12345/1_2_42_1"));

  // A study the archive does not hold has no members to show.
  const auto [none, noneErr] = exam({"9.9.9"});
  EXPECT_TRUE(none.isEmpty());
  EXPECT_TRUE(noneErr.endsWith("No such study in the archive: 9.9.9\n")) << noneErr.toStdString();

  const QJsonObject m = exam({"1.2.42.2"}).first["members"].toObject();
  // The space at the end is expected: it stands before the middle name, which is empty here.
  // DOE^JOHN^A fills that place and gives "DOE, JOHN A".
  EXPECT_EQ(m["PatientName"].toString(), "O'NEIL, MARY ");
  EXPECT_EQ(m["DateOfBirth"].toString(), "");
  // With no birth date there is no age to work out, and the key is left out altogether rather than
  // shown empty.
  EXPECT_FALSE(m.contains("Age"));
  // An image without an institution gets this default name in its place.
  EXPECT_EQ(m["Institution"].toString(), "DefInstitution");

  // The first start registered the workstation as a known peer: the query lists the same series.
  const auto [queried, queriedErr] = exam({"1.2.42.1", "--dicom"});
  // The same study is now asked for over DICOM under the title WS1, and the series must come in
  // the same order as from the database.
  EXPECT_EQ(seriesOf(queried), (QStringList{"9", "10"})) << queriedErr.toStdString();

  // Without its row the archive refuses, and the client logs why.
  {
    // The row is deleted while the server is running, and the next query must already be refused.
    // The braces close this connection before that query is sent.
    auto c = db::Connection::open(db::ConnectionSettings::embeddedDefault());
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec(db::Statement("DELETE FROM RemoteAETs WHERE RemoteAET = ?", {"WS1"})).ok());
  }
  const auto [refused, refusedErr] = exam({"1.2.42.1", "--dicom"});
  EXPECT_TRUE(seriesOf(refused).isEmpty());
  // The server's reason names the calling title and reaches the error output, so the user is told
  // why the list is empty.
  EXPECT_TRUE(refusedErr.contains("Queries not allowed for WS1")) << refusedErr.toStdString();
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  // Gives the server up to ten seconds to end by itself after SIGTERM. A QProcess destroyed while
  // its program still runs would kill it.
  server.waitForFinished(10000);
}

}  // namespace
