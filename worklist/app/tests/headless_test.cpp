// The headless worklist server as a program: fixtures in a temporary folder, a free loopback
// port, and findscu -W as the modality.
#include "platform/db/DicomSchema.h"
#include "platform/db/testing/TestDatabases.h"
#include "platform/settings/Settings.h"
#include "platform/shell/UserStore.h"
#include "platform/testing/HostileIdentifiers.h"
#include "platform/testing/RawDicomPeer.h"
#include "platform/testing/TestSupport.h"
#include "server/core/tests/ServerTestSupport.h"
#include "worklist/core/WorklistFixtures.h"
#include "worklist/hl7/modHL7.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <QThread>

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <set>

using namespace tavren;

namespace {

// SetUp writes the orders, the known peer and the settings into temporary folders. A test then
// changes settings if it needs to, calls start(), and queries with find(); TearDown stops the
// program. Settings have to be saved before start(), since the program is a separate process that
// reads them from the folder given with --config.
class HeadlessWorklist : public ::testing::Test {
 protected:
  void SetUp() override {
    test::app();
    if (!test::haveTool(QStringLiteral("findscu")) || !test::haveTool(QStringLiteral("dcmdump")))
      TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
    const QString db = QString::fromStdString((folders_.data() / "orders").string());
    QString error;
    auto c = worklist::openFixtureFolder(db, &error);
    ASSERT_TRUE(c) << error.toStdString();
    // The orders lie on 2024-01-05, the day find() asks for, so a plain CR query is expected to
    // return orders() entries, or fewer where the query number cuts the answer.
    ASSERT_TRUE(worklist::writeOrderFixtures(*c, orders(), QDate(2024, 1, 5), &error)) << error.toStdString();
    // MODALITY is the one registered caller. The tests use "STRANGER" and the lower-case
    // "modality" as callers that are to be turned away.
    db::Cursor r = c->exec(db::Statement("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('MODALITY', '', '104')"));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    // Closes the test's own connection before the server process opens the same database.
    c.reset();
    ASSERT_TRUE(worklist::writeFixtureConnectionFiles(db, QString::fromStdString(folders_.config().string()), &error));
    // Stored as a setting rather than passed with --port, so these tests also cover the reading of
    // WorklistPort.
    port_ = test::freePort();
    SaveSetting("PACS", "Main", "WorklistPort", std::to_string(port_));
  }
  void TearDown() override { stop(); }
  // The fixtures' orders of 2024-01-05.
  virtual int orders() const { return 3; }

  // HL7 mode on a fresh order folder, which it returns.
  QString useHl7Folder() {
    const QString hl7 = QString::fromStdString((folders_.root() / "hl7").string());
    QDir().mkpath(hl7);
    // Both switches are written because the order source is the one option that is True while the
    // others are False; turning HL7 on alone would leave two of them on.
    SaveSetting("PACS", "Main", "optTAVREN", "False");
    SaveSetting("PACS", "Main", "optHL7", "True");
    SaveSetting("PACS", "Main", "txtHL7Folder", hl7.toStdString());
    return hl7;
  }

  void start() {
    // Standard error joins standard output, so out_ also holds start-up errors and shows them when
    // a check fails.
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenWorklistServer"),
                  {QStringLiteral("--headless"), QStringLiteral("--config"),
                   QString::fromStdString(folders_.config().string())});
    // The word alone is not enough, as a failed start prints "not listening", which contains it.
    // The next check therefore asks for the full "port N, listening", which also proves that the
    // stored port was used.
    ASSERT_TRUE(test::waitForOutput(server_, out_, QStringLiteral("listening"), 30000)) << out_.toStdString();
    ASSERT_TRUE(out_.contains(QStringLiteral("port %1, listening").arg(port_))) << out_.toStdString();
  }
  // Does nothing when the program was not started or has already ended. Otherwise it takes the
  // SIGTERM path in main, which shuts the listener and exits with 0; in sanitizer builds a leak
  // report would show up here as another exit code.
  void stop() {
    if (server_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(server_.processId()), SIGTERM);
    // Generous: a loaded test machine can take seconds to schedule the shutdown and the
    // sanitizers' exit scan; a hang still fails.
    EXPECT_TRUE(server_.waitForFinished(test::scaledLimitMs(60000))) << "still running a minute after SIGTERM";
    EXPECT_EQ(server_.exitCode(), 0);
  }
  test::ToolRun find(const QString& callingAe, const QString& modality, const QString& folder = QString(),
                     const QString& verbosity = QStringLiteral("-v")) {
    // Keys without a value ask for the attribute to be returned, while the modality and the start
    // date narrow the match. The called title is arbitrary, because the server checks the calling
    // one. With "-d" in place of "-v" findscu also prints the details of a failure status.
    QStringList args = {QStringLiteral("-W"), verbosity, QStringLiteral("-aet"), callingAe,
                        QStringLiteral("-aec"), QStringLiteral("ANYTHING"),
                        QStringLiteral("-k"), QStringLiteral("0010,0010"), QStringLiteral("-k"), QStringLiteral("0010,0020"),
                        QStringLiteral("-k"), QStringLiteral("0008,0050"), QStringLiteral("-k"), QStringLiteral("0010,0030"),
                        QStringLiteral("-k"), QStringLiteral("0010,0040"),
                        QStringLiteral("-k"), QStringLiteral("(0040,0100)[0].Modality=") + modality,
                        QStringLiteral("-k"), QStringLiteral("(0040,0100)[0].ScheduledProcedureStepStartDate=20240105")};
    // With a folder, findscu writes each response to its own rsp*.dcm file there, which the
    // dcmdump helpers then read.
    if (!folder.isEmpty()) args << QStringLiteral("-X") << QStringLiteral("-od") << folder;
    args << QStringLiteral("127.0.0.1") << QString::number(port_);
    return test::runTool(QStringLiteral("findscu"), args);
  }

  test::TempSuiteFolders folders_;
  QProcess server_;
  QString out_;
  int port_ = 0;
};

// The tags at the top level of a response file, from dcmdump.
std::set<std::string> topLevelTags(const QString& file, QString* dump) {
  *dump = test::runTool(QStringLiteral("dcmdump"), {file}).output;
  std::set<std::string> tags;
  // Anchored at the start of a line: dcmdump indents what lies inside a sequence, so "(0010,0010)
  // PN" counts and an indented "(0008,0060)" of the step item does not.
  static const QRegularExpression line(QStringLiteral("^\\((\\w{4}),(\\w{4})\\)"), QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(*dump); it.hasNext();) {
    const auto m = it.next();
    const QString group = m.captured(1).toLower();
    // Leaves out the file's meta header, which findscu adds when saving, and the item and sequence
    // delimiters, which are not attributes of the answer.
    if (group != QStringLiteral("0002") && group != QStringLiteral("fffe"))
      tags.insert((group + QLatin1Char(',') + m.captured(2).toLower()).toStdString());
  }
  return tags;
}

// One running server meets four callers in turn: the registered modality, an unknown title, the
// registered title in another case, and an unknown title that sends a C-ECHO instead of a query.
TEST_F(HeadlessWorklist, AnswersARegisteredModalityWithTheRequestedKeys) {
  start();
  test::TempDir responses;
  const QString folder = QString::fromStdString(responses.path().string());
  const auto run = find(QStringLiteral("MODALITY"), QStringLiteral("CR"), folder);
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  // Every key asked for is answered: FF00, not the warning FF01.
  EXPECT_EQ(run.output.count(QStringLiteral("(Pending)")), 3) << run.output.toStdString();
  // The closing bracket in "(Pending)" above matters: the warning status prints more text before
  // its bracket, so it is not counted among the three.
  EXPECT_EQ(run.output.count(QStringLiteral("WarningUnsupportedOptionalKeys")), 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains(QStringLiteral("Success"))) << run.output.toStdString();
  const QStringList files = QDir(folder).entryList({QStringLiteral("rsp*.dcm")}, QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 3);
  // Compared as whole sets, so an attribute the modality did not ask for fails the test just as an
  // absent one does. 0040,0100 stands for the step sequence with its modality and date.
  const std::set<std::string> asked = {"0008,0050", "0010,0010", "0010,0020", "0010,0030", "0010,0040", "0040,0100"};
  QString all;
  for (const QString& f : files) {
    QString dump;
    EXPECT_EQ(topLevelTags(QDir(folder).filePath(f), &dump), asked) << dump.toStdString();
    all += dump;
  }
  EXPECT_TRUE(all.contains(QStringLiteral("[DOE^JOHN]"))) << all.toStdString();
  // The cash patient's birth date and sex.
  EXPECT_TRUE(all.contains(QStringLiteral("[T00002]"))) << all.toStdString();
  // The dumps of the three files are joined before the search, so it does not matter in which
  // order the server sends its entries.
  EXPECT_TRUE(all.contains(QStringLiteral("[19500207]"))) << all.toStdString();

  const auto refused = find(QStringLiteral("STRANGER"), QStringLiteral("CR"));
  EXPECT_EQ(refused.output.count(QStringLiteral("Pending")), 0) << refused.output.toStdString();
  // The log reaches the test through a pipe and can arrive after findscu has ended, hence the wait
  // rather than a direct look at out_.
  EXPECT_TRUE(test::waitForOutput(server_, out_, QStringLiteral("STRANGER"), 5000)) << out_.toStdString();
  // AE titles compare exactly: the registered MODALITY is not "modality".
  const auto otherCase = find(QStringLiteral("modality"), QStringLiteral("CR"));
  EXPECT_EQ(otherCase.output.count(QStringLiteral("Pending")), 0) << otherCase.output.toStdString();
  EXPECT_TRUE(test::waitForOutput(server_, out_, QStringLiteral("Refused modality"), 5000)) << out_.toStdString();

  // An unregistered title may still verify the connection. The refusal concerns the query, so a
  // technician can test the link before the modality is registered.
  const auto echo = test::runTool(QStringLiteral("echoscu"),
                                  {QStringLiteral("-aet"), QStringLiteral("STRANGER"), QStringLiteral("-aec"),
                                   QStringLiteral("WHATEVER"), QStringLiteral("127.0.0.1"), QString::number(port_)});
  EXPECT_EQ(echo.exitCode, 0) << echo.output.toStdString();
}

// The program on PostgreSQL over TCP, its database restarted under it: a query while the
// database is down gets no orders and the log says why; the first query once it is back gets
// them all, without restarting the program.
class HeadlessWorklistRestart : public HeadlessWorklist {
 protected:
  // Replaces the base SetUp rather than extending it: the orders go to a PostgreSQL cluster of the
  // test's own instead of a folder. start(), find() and TearDown are inherited and need just port_
  // and the configuration folder filled in.
  void SetUp() override {
    test::app();
    if (!test::haveTool(QStringLiteral("findscu"))) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
    // Tells two cases apart: PostgreSQL not being installed is reported as a missing tool, while
    // an installed cluster that does not come up fails the test on the next line.
    if (!cluster_.ready() && cluster_.missing()) TAVREN_MISSING_TOOL() << cluster_.reason();
    ASSERT_TRUE(cluster_.ready()) << cluster_.reason();
    QString error;
    auto c = db::Connection::open(cluster_.settings(), &error, shell::shellDatabases());
    ASSERT_TRUE(c) << error.toStdString();
    ASSERT_TRUE(worklist::writeOrderFixtures(*c, 3, QDate(2024, 1, 5), &error)) << error.toStdString();
    const db::MigrationResult m = db::migrateDicomDatabase(*c);
    ASSERT_TRUE(m.ok) << m.error.toStdString();
    // The table name comes from the dialect because the DICOM tables share one server with the
    // order tables here and have to be addressed in full.
    db::Cursor r = c->exec(db::Statement(QStringLiteral("INSERT INTO %1 (RemoteAET, IPAddress, Port) VALUES ('MODALITY', '', '104')")
                                             .arg(c->dialect().table(QStringLiteral("DICOM"), QStringLiteral("RemoteAETs")))));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    c.reset();
    test::writeConnectionFile(folders_.config(), cluster_.settings());
    port_ = test::freePort();
    SaveSetting("PACS", "Main", "WorklistPort", std::to_string(port_));
  }
  // TearDown stops the program before any member is destroyed, so the cluster outlives the server
  // that uses it.
  test::OwnCluster cluster_;
};

TEST_F(HeadlessWorklistRestart, AnswersTheFirstQueryOnceTheDatabaseIsBack) {
  if (IsSkipped()) return;
  start();
  // Lets the server use the database once while it is up, so the outage meets a program that has
  // already worked with it and not a fresh one.
  const auto before = find(QStringLiteral("MODALITY"), QStringLiteral("CR"));
  ASSERT_EQ(before.output.count(QStringLiteral("(Pending)")), 3) << before.output.toStdString() << out_.toStdString();

  ASSERT_TRUE(cluster_.stop());
  const auto down = find(QStringLiteral("MODALITY"), QStringLiteral("CR"), QString(), QStringLiteral("-d"));
  EXPECT_EQ(down.output.count(QStringLiteral("(Pending)")), 0) << down.output.toStdString();
  // Neither the exit code nor the word decides alone. Both together would mean a successful query
  // that found nothing, and the modality would show an empty list instead of an error.
  EXPECT_FALSE(down.exitCode == 0 && down.output.contains(QStringLiteral("Success"))) << down.output.toStdString();
  // The peer could not be looked up: a failure naming the database, not a refusal of the peer.
  EXPECT_TRUE(down.output.contains(QStringLiteral("The known peers cannot be read from the DICOM database")))
      << down.output.toStdString();
  EXPECT_TRUE(test::waitForOutput(server_, out_, QStringLiteral("Cannot read the known peers from the DICOM database: "),
                                  5000))
      << out_.toStdString();
  // Checked after the wait above, when the log of this query has arrived; an earlier look could
  // pass merely because the text was still on its way.
  EXPECT_FALSE(out_.contains(QStringLiteral("not a known peer"))) << out_.toStdString();

  ASSERT_TRUE(cluster_.start()) << cluster_.reason();
  // Sent once, without a retry loop, because the very first query after the restart has to
  // succeed.
  const auto back = find(QStringLiteral("MODALITY"), QStringLiteral("CR"));
  EXPECT_EQ(back.output.count(QStringLiteral("(Pending)")), 3) << back.output.toStdString() << out_.toStdString();
  EXPECT_TRUE(back.output.contains(QStringLiteral("Success"))) << back.output.toStdString();
}

TEST(WorklistProgram, HelpSaysWherePortModeAndHl7FolderAreSet) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // main answers --help before it makes any application object. Without a display or a chosen Qt
  // platform, help that first opened a window system could not pass on a machine that merely
  // happens to have one.
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenWorklistServer"), {QStringLiteral("--help")});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString out = QString::fromUtf8(p.readAll());
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
  for (const char* piece : {"WorklistPort", "optHL7", "txtHL7Folder", "PACS.ini", "DBServer.txt", "ResultQueryNumber"})
    EXPECT_TRUE(out.contains(QString::fromLatin1(piece))) << piece << "\n" << out.toStdString();
  // The usage text is also printed after an unknown option, so finding the setting names does not
  // by itself show that --help was understood.
  EXPECT_FALSE(out.contains(QStringLiteral("unknown option")));
}

TEST_F(HeadlessWorklist, HomisRefusesCtWithItsReason) {
  SaveSetting("PACS", "Main", "optTAVREN", "False");
  SaveSetting("PACS", "Main", "optHOMIS", "True");
  start();
  // The debug output shows the status's Error Comment.
  const auto run = find(QStringLiteral("MODALITY"), QStringLiteral("CT"), QString(), QStringLiteral("-d"));
  EXPECT_TRUE(run.output.contains(QStringLiteral("0x0063"))) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains(QStringLiteral("HOMIS lists no orders for modality CT"))) << run.output.toStdString();
  // The same caller on the same server now gets its three orders, which shows that the refusal
  // above concerned the modality CT and not the peer.
  const auto cr = find(QStringLiteral("MODALITY"), QStringLiteral("CR"));
  EXPECT_EQ(cr.output.count(QStringLiteral("Pending")), 3) << cr.output.toStdString();
}

// The attributes of each response item, by accession number, from dcmdump (meta header left out).
std::map<std::string, std::string> itemsByAccession(const QString& folder) {
  // The keys keep dcmdump's brackets, as in "[A2]", and callers strip or expect them. Two
  // responses with the same accession number would share one entry, so the map's size counts
  // distinct numbers.
  std::map<std::string, std::string> items;
  for (const QString& f : QDir(folder).entryList({QStringLiteral("rsp*.dcm")}, QDir::Files, QDir::Name)) {
    const QString dump = test::runTool(QStringLiteral("dcmdump"), {QStringLiteral("-q"), QDir(folder).filePath(f)}).output;
    QStringList lines;
    QString accession;
    // Leading blanks are allowed here, so the elements inside the step item are taken too.
    // "(0010,0010) PN [DOE^JOHN] # 8, 1 PatientName" becomes "0010,0010 PN [DOE^JOHN]". A sequence
    // line has no bracketed value and keeps just its tag and type, so two servers may encode
    // sequence lengths differently and still compare equal.
    static const QRegularExpression value(QStringLiteral("^\\s*\\((\\w{4},\\w{4})\\) (\\w\\w) (\\[[^\\]]*\\]|\\(no value available\\))?"));
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
      const auto m = value.match(line);
      if (!m.hasMatch() || m.captured(1).startsWith(QStringLiteral("0002")) || m.captured(1).startsWith(QStringLiteral("fffe")))
        continue;
      QString v = m.captured(3);
      // An empty value is reduced to nothing, so an attribute returned empty still differs from
      // one that is absent: its tag and type stay in the list.
      if (v == QStringLiteral("(no value available)")) v.clear();
      lines << m.captured(1).toLower() + QLatin1Char(' ') + m.captured(2) + QLatin1Char(' ') + v;
      if (m.captured(1) == QStringLiteral("0008,0050")) accession = v;
    }
    items[accession.toStdString()] = lines.join(QLatin1Char('\n')).toStdString();
  }
  return items;
}

class HeadlessWorklistCut : public HeadlessWorklist {
 protected:
  // Reached through the virtual call in the base SetUp, which runs after construction; the rest of
  // the preparation is unchanged.
  int orders() const override { return 320; }
};

// 320 orders and the default query number: the modality gets the 300 latest scheduled, and the
// log says the answer was cut. The fixtures' times come round again after 168 orders, so the 20
// left out are the two orders of each of the ten earliest times.
TEST_F(HeadlessWorklistCut, AnswersTheLatestThreeHundredOrdersAndLogsTheCut) {
  // Caldmoor is chosen because the TAVREN source holds at most 200 orders in an answer, so the
  // default of 300 would not be what cuts it.
  SaveSetting("PACS", "Main", "optTAVREN", "False");
  SaveSetting("PACS", "Main", "optCaldmoor", "True");
  start();
  test::TempDir responses;
  const QString folder = QString::fromStdString(responses.path().string());
  const auto run = find(QStringLiteral("MODALITY"), QStringLiteral("CR"), folder);
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_EQ(run.output.count(QStringLiteral("Pending")), 300) << run.output.left(2000).toStdString();
  EXPECT_TRUE(run.output.contains(QStringLiteral("Success"))) << run.output.toStdString();
  EXPECT_TRUE(test::waitForOutput(
      server_, out_,
      QStringLiteral("Answer cut at 300 orders by the query number (ResultQueryNumber) 300: 20 more matching orders "
                     "left out"),
      5000))
      << out_.toStdString();
  // Starts with all 320 accession numbers, R24010500001 to R24010500320, and strikes out the
  // answered ones; what remains is what the server left out.
  std::set<std::string> missing;
  for (int slot = 1; slot <= 320; ++slot) missing.insert(QStringLiteral("R240105%1").arg(slot, 5, 10, QLatin1Char('0')).toStdString());
  // Strips the brackets: "[R24010500001]" has 14 characters, so 12 are taken from position 1.
  for (const auto& [accession, item] : itemsByAccession(folder)) missing.erase(accession.substr(1, accession.size() - 2));
  std::set<std::string> earliest;
  // Slots 1 to 10 hold the ten earliest times and slots 169 to 178 repeat them, since 1 + 168 =
  // 169. That makes the 20 orders by which 320 exceeds 300.
  for (int slot : {1, 169})
    for (int i = 0; i < 10; ++i) earliest.insert(QStringLiteral("R240105%1").arg(slot + i, 5, 10, QLatin1Char('0')).toStdString());
  EXPECT_EQ(missing, earliest);
}

TEST_F(HeadlessWorklist, AnswersAsWlmscpfsServingTheSameOrders) {
  if (!test::haveTool(QStringLiteral("wlmscpfs")) || !test::haveTool(QStringLiteral("dump2dcm")))
    TAVREN_MISSING_TOOL() << "wlmscpfs is not installed";
  // The fixture's three orders as worklist files.
  test::TempDir wl;
  const auto ae = wl.path() / "WLAE";
  // wlmscpfs picks the folder named like the called AE title and expects a file called lockfile in
  // it, so both exist before it starts.
  std::filesystem::create_directories(ae);
  QFile((QString::fromStdString((ae / "lockfile").string()))).open(QIODevice::WriteOnly);
  // The first three rows have to agree with what writeOrderFixtures put in the database, and the
  // fourth with the rows inserted below. The comparison of the two servers rests on both sides
  // holding the same orders.
  const struct {
    const char *accession, *name, *id, *birth, *sex, *time;
  } orders[] = {{"R24010500001", "DOE^JOHN", "H00001", "19700517", "M", "070000"},
                {"R24010500002", "PATIENT2^FIRST2^M", "T00002", "19500207", "F", "070500"},
                {"R24010500003", "PATIENT3^FIRST3^M", "H00003", "19500316", "M", "071000"},
                {"R24010500009", "DOE^JANE", "H00009", "19800203", "F", "071500"}};
  {
    // A second DOE, of another first name, beside the fixture's three orders.
    QString error;
    // Opens the folder that SetUp filled. The block ends the connection before the server is
    // started.
    auto c = worklist::openFixtureFolder(QString::fromStdString((folders_.data() / "orders").string()), &error);
    ASSERT_TRUE(c) << error.toStdString();
    ASSERT_TRUE(shell::migrateShellDatabases(*c, &error)) << error.toStdString();
    const db::Dialect& d = c->dialect();
    // Two rows make the extra order: the patient and the request, tied by hospital number H00009.
    // The request time 07:15 has to match the 071500 of the worklist file above.
    for (const auto& [sql, values] : std::vector<std::pair<QString, QVariantList>>{
             {QStringLiteral("INSERT INTO %1 (hospnum, lastname, firstname, birthdate, sex) VALUES (?, ?, ?, ?, ?)")
                  .arg(d.table(QStringLiteral("patient_data"), QStringLiteral("tbmaster"))),
              {QStringLiteral("H00009"), QStringLiteral("DOE"), QStringLiteral("JANE"), QDate(1980, 2, 3), QStringLiteral("F")}},
             {QStringLiteral("INSERT INTO %1 (IDNum, Transdate, RequestNum, RoomID, RefNum, HospNum, DoctorName, Code, "
                             "RequestDoctorCode, swfin, RevenueID) VALUES ('I9', ?, 'R24010500009', 'RM1', 'R24010500009', "
                             "'H00009', 'HOUSE, GREGORY', 'X01', 'D01', 'N', 'XR')")
                  .arg(d.table(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest"))),
              {QDateTime(QDate(2024, 1, 5), QTime(7, 15))}}}) {
      db::Cursor r = c->exec(db::Statement(sql, values));
      ASSERT_TRUE(r.ok()) << r.error().toStdString();
    }
  }
  for (const auto& o : orders) {
    const QString dump = QString::fromStdString((wl.path() / (std::string(o.accession) + ".dump")).string());
    QFile f(dump);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One worklist entry in dump2dcm's text form, tags ascending, with the step as an item between
    // its delimiters. The accession number also builds the study UID and the step ID. The
    // multi-argument arg() fills all places in one pass, so a value is not itself searched for
    // place markers.
    f.write(QStringLiteral("(0008,0005) CS [ISO_IR 100]\n(0008,0050) SH [%1]\n(0010,0010) PN [%2]\n(0010,0020) LO [%3]\n"
                           "(0010,0030) DA [%4]\n(0010,0040) CS [%5]\n(0020,000d) UI [1.2.3.%1]\n"
                           "(0032,1060) LO [CHEST PA]\n(0040,1001) SH [X01]\n(0040,0100) SQ\n(fffe,e000) -\n"
                           "(0008,0060) CS [CR]\n(0040,0001) AE [STATION1]\n(0040,0002) DA [20240105]\n"
                           "(0040,0003) TM [%6]\n(0040,0006) PN [HOUSE]\n(0040,0007) LO [CHEST PA]\n"
                           "(0040,0009) SH [S%1]\n(fffe,e00d) -\n(fffe,e0dd) -\n")
                .arg(QString::fromLatin1(o.accession), QString::fromLatin1(o.name), QString::fromLatin1(o.id),
                     QString::fromLatin1(o.birth), QString::fromLatin1(o.sex), QString::fromLatin1(o.time))
                .toUtf8());
    // Closed here so that the text is on disk when dump2dcm, another process, reads it.
    f.close();
    const auto made = test::runTool(QStringLiteral("dump2dcm"),
                                    {dump, QString::fromStdString((ae / (std::string(o.accession) + ".wl")).string())});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
  }
  const int wlPort = test::freePort();
  QProcess wlm;
  wlm.setProcessChannelMode(QProcess::MergedChannels);
  wlm.start(QStringLiteral("wlmscpfs"), {QStringLiteral("-dfp"), QString::fromStdString(wl.path().string()), QString::number(wlPort)});
  ASSERT_TRUE(wlm.waitForStarted(5000));
  // The ASSERTs below can leave the test early. This guard, declared after the process, still ends
  // wlmscpfs on each way out before the QProcess itself is destroyed.
  struct Stop {
    QProcess& p;
    ~Stop() {
      p.kill();
      p.waitForFinished(5000);
    }
  } stopWlm{wlm};
  start();

  // The same request to both: the return keys, the day and an empty start time.
  const auto ask = [&](int port, const QString& calledAe, const QString& folder) {
    // The called title differs by need: wlmscpfs finds its folder by it and gets "WLAE", while the
    // server under test accepts anything. Port and output folder aside, the two requests are
    // identical.
    return test::runTool(QStringLiteral("findscu"),
                         {QStringLiteral("-W"), QStringLiteral("-aet"), QStringLiteral("MODALITY"), QStringLiteral("-aec"), calledAe,
                          QStringLiteral("-k"), QStringLiteral("0008,0050"),
                          QStringLiteral("-k"), QStringLiteral("0010,0010"), QStringLiteral("-k"), QStringLiteral("0010,0020"),
                          QStringLiteral("-k"), QStringLiteral("0010,0030"), QStringLiteral("-k"), QStringLiteral("0010,0040"),
                          QStringLiteral("-k"), QStringLiteral("(0040,0100)[0].ScheduledProcedureStepStartDate=20240105"),
                          QStringLiteral("-k"), QStringLiteral("(0040,0100)[0].ScheduledProcedureStepStartTime"),
                          QStringLiteral("-X"), QStringLiteral("-od"), folder, QStringLiteral("127.0.0.1"), QString::number(port)});
  };
  // Separate folders, because findscu gives the response files the same names on both runs and the
  // second would overwrite the first.
  test::TempDir ours, theirs;
  // wlmscpfs takes a moment to listen.
  test::ToolRun reference;
  test::waitUntil(
      [&] {
        reference = ask(wlPort, QStringLiteral("WLAE"), QString::fromStdString(theirs.path().string()));
        return reference.exitCode == 0;
      },
      5000, 100);
  ASSERT_EQ(reference.exitCode, 0) << reference.output.toStdString();
  const auto run = ask(port_, QStringLiteral("ANY"), QString::fromStdString(ours.path().string()));
  ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
  const auto expected = itemsByAccession(QString::fromStdString(theirs.path().string()));
  // Guards the comparison that follows: two empty maps would be equal as well and prove nothing.
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(itemsByAccession(QString::fromStdString(ours.path().string())), expected);

  // The same key sets to both: names with "*" and "?", dates, modality, ID, no step item.
  const auto matches = [&](int port, const QString& calledAe, const QStringList& keys) {
    // Returns the accession numbers found for one set of keys, read from findscu's verbose output
    // instead of from files.
    QStringList args = {QStringLiteral("-W"), QStringLiteral("-v"), QStringLiteral("-aet"), QStringLiteral("MODALITY"),
                        QStringLiteral("-aec"), calledAe, QStringLiteral("-k"), QStringLiteral("0008,0050")};
    for (const QString& k : keys) args << QStringLiteral("-k") << k;
    args << QStringLiteral("127.0.0.1") << QString::number(port);
    const auto run = test::runTool(QStringLiteral("findscu"), args);
    std::set<std::string> found;
    // Needs a bracketed, non-empty value, so an accession key printed without one adds nothing to
    // the result.
    static const QRegularExpression accession(QStringLiteral("\\(0008,0050\\) SH \\[(\\w+)\\]"));
    for (auto it = accession.globalMatch(run.output); it.hasNext();) found.insert(it.next().captured(1).toStdString());
    // An EXPECT, since the fatal ASSERT form cannot be used in a function that returns a value.
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    return found;
  };
  const QString step = QStringLiteral("(0040,0100)[0].");
  const std::set<std::string> all = {"R24010500001", "R24010500002", "R24010500003", "R24010500009"},
                              does = {"R24010500001", "R24010500009"};
  // Where the server's rule differs from the reference's (a name matched whole there), `ours`
  // says what it answers: the surname against the surname alone, then the forename against the
  // forename, each with its own wildcards and without regard to case.
  const struct {
    const char* name;
    // Many cases end with a Modality key that has no value: it puts a step item into the request
    // without narrowing the match.
    QStringList keys;
    // What wlmscpfs itself is expected to find; it compares a pattern with the whole name.
    // "*FIRST3*" therefore fits "PATIENT3^FIRST3^M" there, but not the surname PATIENT3 alone. The
    // other way round, "DOE" is not the whole of "DOE^JOHN" but does equal the surname.
    std::set<std::string> matched;
    // Left unset by {}, it means the same answer as the reference. An empty set has to be written
    // out as std::set<std::string>{} and means that the server is to find nothing, so the two are
    // not interchangeable.
    std::optional<std::set<std::string>> ours;
  } cases[] = {
      {"a name with a trailing *", {QStringLiteral("0010,0010=DOE*"), step + QStringLiteral("Modality")}, does, {}},
      {"a * on both sides stays within the surname",
       {QStringLiteral("0010,0010=*FIRST3*"), step + QStringLiteral("Modality")}, {"R24010500003"},
       std::set<std::string>{}},
      {"? for one character", {QStringLiteral("0010,0010=PATIENT?^FIRST?^M"), step + QStringLiteral("Modality")},
       {"R24010500002", "R24010500003"}, {}},
      {"? and * together", {QStringLiteral("0010,0010=?OE^JOHN*"), step + QStringLiteral("Modality")},
       {"R24010500001"}, {}},
      {"?, then * for the forename", {QStringLiteral("0010,0010=D?E*"), step + QStringLiteral("Modality")}, does, {}},
      {"the forename's start", {QStringLiteral("0010,0010=DOE^J*"), step + QStringLiteral("Modality")}, does, {}},
      {"another forename's start", {QStringLiteral("0010,0010=DOE^JA*"), step + QStringLiteral("Modality")},
       {"R24010500009"}, {}},
      {"a whole name", {QStringLiteral("0010,0010=PATIENT2^FIRST2^M"), step + QStringLiteral("Modality")},
       {"R24010500002"}, {}},
      {"a surname alone finds every first name", {QStringLiteral("0010,0010=DOE"), step + QStringLiteral("Modality")},
       {}, does},
      {"case aside", {QStringLiteral("0010,0010=doe^jane"), step + QStringLiteral("Modality")}, {},
       std::set<std::string>{"R24010500009"}},
      {"the day", {step + QStringLiteral("ScheduledProcedureStepStartDate=20240105")}, all, {}},
      {"another day", {step + QStringLiteral("ScheduledProcedureStepStartDate=20240106")}, {}, {}},
      {"a date range", {step + QStringLiteral("ScheduledProcedureStepStartDate=20240101-20240105")}, all, {}},
      {"the modality", {step + QStringLiteral("Modality=CR")}, all, {}},
      {"another modality", {step + QStringLiteral("Modality=MR")}, {}, {}},
      {"a patient ID", {QStringLiteral("0010,0020=T00002"), step + QStringLiteral("Modality")}, {"R24010500002"}, {}},
      {"no step item", {QStringLiteral("0010,0010"), QStringLiteral("0010,0020")}, all, {}},
  };
  for (const auto& c : cases) {
    // The same two checks run for each case, so a failure needs the case's name to be traced to
    // its row.
    SCOPED_TRACE(c.name);
    const auto reference = matches(wlPort, QStringLiteral("WLAE"), c.keys);
    EXPECT_EQ(reference, c.matched);
    // Falls back on what wlmscpfs really answered in this run, not on the table, so the two
    // programs are compared directly.
    EXPECT_EQ(matches(port_, QStringLiteral("ANY"), c.keys), c.ours.value_or(reference));
  }
}

TEST_F(HeadlessWorklist, Hl7OrderFilesBecomeWorklistEntries) {
  // Set before start(), because the child process inherits the environment at its launch. It
  // shortens the wait between readings from 60 seconds to 1.
  test::ScopedEnv poll("TAVREN_HL7_POLL_SECONDS", "1");
  const QString hl7 = useHl7Folder();
  const auto drop = [&](const QString& name, const QByteArray& bytes) {
    QFile f(QDir(hl7).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  // One order with a number in ORC, A1, and another in OBR, A2. The answer is later expected under
  // A2, so the OBR number is the accession number when both are present. Segments end with a
  // carriage return, as HL7 has it.
  const QByteArray printed =
      "MSH|^~\\&|HIS|H|PACS|H|20240105080000||ORM^O01|1|P|2.3\rPID|1||P1||DOE^JOHN^Q||19800102|M\r"
      "ORC|NW|A1|||||||20240105083000\rOBR|1|A2||CHEST^Chest PA|||20240105090000\r";
  // Orders of the next day, which a query for the 5th does not list.
  for (int i = 1; i <= 24; ++i)
    drop(QStringLiteral("O%1.HL7").arg(i, 2, 10, QLatin1Char('0')),
         QStringLiteral("MSH|^~\\&|HIS|H|PACS|H|20240105080000||ORM^O01|%1|P|2.3\rPID|1||Q%1||ROE^%1\r"
                        "OBR|1|B%1||C^E|||20240106090000\r")
             .arg(i)
             .toLatin1());
  // With the 24 orders above this makes 25 valid files, and the five below bring the folder to 30,
  // the number the first cycle reports as waiting. They are all in place before the server starts.
  drop(QStringLiteral("PRINTED.HL7"), printed);
  // Files that are no order: never a row, never a blank entry; they wait in the error folder.
  drop(QStringLiteral("NOISE.HL7"), QByteArray("\x01\x9c\xff\x00random", 10));
  // The rejects differ in what they lack: this one has no HL7 header, CUT breaks off inside it,
  // NOORDER has a patient but no order, and NOPATIENT an order but no patient. The noise above
  // passes its length of 10 because it contains a zero byte.
  drop(QStringLiteral("TEXT.HL7"), "a line of plain text\n");
  drop(QStringLiteral("CUT.HL7"), "MSH|^~\\&|HI");
  drop(QStringLiteral("NOORDER.HL7"), "MSH|^~\\&|HIS|H|PACS|H|20240105080000||ORM^O01|1|P|2.3\rPID|1||P9||X^Y\r");
  drop(QStringLiteral("NOPATIENT.HL7"), "MSH|^~\\&|HIS|H|PACS|H|20240105080000||ORM^O01|1|P|2.3\rOBR|1|Z9\r");
  start();

  // Looks at the order folder itself and not below it, so files moved to bak or error no longer
  // count.
  const auto waiting = [&] { return QDir(hl7).entryList({QStringLiteral("*.HL7")}, QDir::Files).size(); };
  // Reads the server's output until `done` holds.
  const auto until = [&](const std::function<bool()>& done) {
    // Keeps reading the server's output while it waits, so conditions on out_ can come true. It
    // gives up after 30 seconds, or at once when the program has ended.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000 && server_.state() != QProcess::NotRunning) {
      server_.waitForReadyRead(100);
      out_ += QString::fromUtf8(server_.readAllStandardOutput());
      if (done()) return true;
    }
    return false;
  };
  // The folder is empty and a cycle has ended since.
  const auto imported = [&] {
    // An empty folder is not enough, because a file is moved before its row is committed. The
    // length of the log is noted when the folder is first seen empty, and a "done" line has to
    // follow that point; such lines from earlier cycles lie before the mark and do not count.
    qsizetype mark = -1;
    return until([&] {
      if (mark < 0 && waiting() == 0) mark = out_.size();
      return mark >= 0 && out_.indexOf(QStringLiteral("done checking hl7 files."), mark) >= 0;
    });
  };
  const QString db = QString::fromStdString((folders_.data() / "orders").string());
  // Opens a new connection for each count and so sees what the running server has committed. It
  // gives -1 when the count cannot be read, which no expected number equals.
  const auto rows = [&] {
    QString error;
    auto c = worklist::openFixtureFolder(db, &error);
    db::Cursor r = c->exec(db::Statement(QStringLiteral("SELECT COUNT(*) AS n FROM DICOM.Orders")));
    return r.next() ? r.value(0).toInt() : -1;
  };
  // Backups are filed under the day of the import, not under the order's own day in 2024.
  const QDir day(worklist::DayFolder(hl7, QDate::currentDate()));

  ASSERT_TRUE(imported()) << out_.toStdString();
  EXPECT_EQ(rows(), 25);
  EXPECT_EQ(day.entryList(QDir::Files).size(), 25);
  EXPECT_EQ(QDir(worklist::ErrorFolder(hl7)).entryList(QDir::Files).size(), 5);
  EXPECT_EQ(out_.count(QStringLiteral(" is no order (")), 5) << out_.toStdString();
  // The first cycle came before the countdown opened the HL7 connection.
  EXPECT_TRUE(out_.contains(QStringLiteral("The HL7 connection is not open; 30 HL7 files wait."))) << out_.toStdString();

  // Of the 25 rows just A2 is scheduled on the 5th; the 24 others are for the 6th, so one entry is
  // expected.
  test::TempDir responses;
  const QString folder = QString::fromStdString(responses.path().string());
  const auto run = find(QStringLiteral("MODALITY"), QStringLiteral("CR"), folder);
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  const auto items = itemsByAccession(folder);
  ASSERT_EQ(items.size(), 1u) << run.output.toStdString();
  EXPECT_EQ(items.begin()->first, "[A2]");
  EXPECT_NE(items.begin()->second.find("[DOE^JOHN^Q]"), std::string::npos) << items.begin()->second;

  // The same name again: a suffixed backup, and the same order of the same patient replaces its
  // row rather than adding a second.
  drop(QStringLiteral("PRINTED.HL7"), printed);
  // The second copy goes through the whole import again: the row count stays at 25 while the day
  // folder gains a file.
  ASSERT_TRUE(imported()) << out_.toStdString();
  EXPECT_EQ(rows(), 25);
  EXPECT_TRUE(day.exists(QStringLiteral("PRINTED_1.HL7")));
  // The log shows what makes two orders the same, the order number together with the patient ID;
  // NW is the control code from the ORC segment.
  EXPECT_TRUE(out_.contains(QStringLiteral("PRINTED.HL7: order A2 of patient P1 (NW) replaces the one held")))
      << out_.toStdString();

  // Where no day folder can be made the file gives no row, cycle after cycle, until it can.
  ASSERT_TRUE(QDir(hl7).rename(QStringLiteral("bak"), QStringLiteral("bak.old")));
  // A plain file now holds the name of the backup folder, so no day folder can be created below
  // it. The earlier backups were renamed out of the way first.
  drop(QStringLiteral("bak"), "not a folder");
  // The new number A3 matters: under A2 a wrongly imported file would replace the held row and the
  // count would not show it.
  drop(QStringLiteral("STUCK.HL7"), QByteArray(printed).replace("|A2|", "|A3|"));
  // Three reports mean that at least three attempts were made, so the unchanged count below covers
  // repeated failures and not just the first.
  ASSERT_TRUE(until([&] { return out_.count(QStringLiteral("STUCK.HL7 not moved")) >= 3; })) << out_.toStdString();
  EXPECT_EQ(rows(), 25);
  EXPECT_EQ(waiting(), 1);
  // Clears the way while the server keeps running. A later cycle then makes the day folder anew,
  // moves the file and adds its row: 25 + 1 = 26.
  ASSERT_TRUE(QFile::remove(QDir(hl7).filePath(QStringLiteral("bak"))));
  ASSERT_TRUE(imported()) << out_.toStdString();
  EXPECT_EQ(rows(), 26);
  EXPECT_TRUE(day.exists(QStringLiteral("STUCK.HL7")));
}

// An HL7 escape that decodes to a DICOM delimiter never splits what findscu gets: the name is one
// value whose family name holds "O" and "BRIEN", and the other values are one value each.
TEST_F(HeadlessWorklist, Hl7EscapesNeverSplitAnAnsweredValue) {
  test::ScopedEnv poll("TAVREN_HL7_POLL_SECONDS", "1");
  const QString hl7 = useHl7Folder();
  {
    QFile f(QDir(hl7).filePath(QStringLiteral("ESCAPES.HL7")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("MSH|^~\\&|HIS|H|PACS|H|20240105080000||ORM^O01|1|P|2.3\r"
            "PID|1||P\\E\\1||O\\S\\BRIEN\\F\\X^ANN\\T\\E\\E\\\\R\\Z||19800102|\\X5C\\\r"
            "ORC|NW|A\\E\\9|||||||20240105083000\rOBR|1|A\\E\\9||CHEST^Chest PA|||20240105090000\r");
  }
  start();
  QElapsedTimer t;
  t.start();
  // Ends when the file has left the folder or after 30 seconds. waitForReadyRead makes each round
  // pause for up to 100 ms instead of spinning.
  while (t.elapsed() < 30000 && !QDir(hl7).entryList({QStringLiteral("*.HL7")}, QDir::Files).isEmpty())
    server_.waitForReadyRead(100);
  test::TempDir responses;
  const QString folder = QString::fromStdString(responses.path().string());
  test::ToolRun run;
  // The row is committed once the file has moved; the first query may still come before it.
  ASSERT_TRUE(test::waitUntil(
      [&] {
        // Repeats the query until a first response comes, as the file's move can be seen before
        // its row can.
        run = find(QStringLiteral("MODALITY"), QStringLiteral("CR"), folder);
        return run.output.contains(QStringLiteral("Received Find Response 1 "));
      },
      10000, 200))
      << run.output.toStdString();
  const QStringList files = QDir(folder).entryList({QStringLiteral("rsp*.dcm")}, QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 1) << run.output.toStdString();
  // The raw dump is used because the number before each attribute's name, its count of values, is
  // what this test is about; itemsByAccession drops it.
  const QString dump = test::runTool(QStringLiteral("dcmdump"), {QDir(folder).filePath(files[0])}).output;
  // A backslash separates values in DICOM and ^ separates the parts of a name, so decoded ones
  // come back as spaces: P\1 as "P 1", O^BRIEN as "O BRIEN". The signs |, & and ~ stay. The sex
  // was a lone backslash and may come back empty or as one value, but not as two.
  for (const char* expected : {R"(\(0010,0010\) PN \[O BRIEN\|X\^ANN&E ~Z\] +# +\d+, 1 PatientName)",
                               R"(\(0010,0020\) LO \[P 1\] +# +\d+, 1 PatientID)",
                               R"(\(0008,0050\) SH \[A 9\] +# +\d+, 1 AccessionNumber)",
                               R"(\(0010,0040\) CS [^\n]*# +\d+, [01] PatientSex)"})
    EXPECT_TRUE(dump.contains(QRegularExpression(QString::fromLatin1(expected)))) << expected << "\n" << dump.toStdString();
}

// A query identifier that cannot be read (one element claiming 0x7FFFFFFF bytes), or one nested a
// hundred thousand levels deep, gets a failure status and no entry; the server names it in its
// log and goes on answering the same keys readable.
TEST_F(HeadlessWorklist, AnIdentifierThatCannotBeReadGetsAFailureAndNoEntry) {
  start();
  test::DataSetBytes keys;
  // The data set is put together byte by byte, with tags in ascending order, so that damaged
  // variants can later be made from the same keys.
  keys.text(0x0008, 0x0050, "SH", "").text(0x0010, 0x0010, "PN", "").text(0x0010, 0x0020, "LO", "");
  // The length 0xFFFFFFFF means undefined, so the sequence runs until its delimiter and needs the
  // itemEnd() and sequenceEnd() calls that close it.
  keys.header(0x0040, 0x0100, "SQ", 0xFFFFFFFFu).item().text(0x0008, 0x0060, "CS", "CR");
  keys.text(0x0040, 0x0002, "DA", "20240105").itemEnd().sequenceEnd();
  test::RawRequest query;
  query.port = port_;
  query.callingAe = "MODALITY";
  query.calledAe = "ANYTHING";
  query.command = test::RawCommand::Find;
  // The standard identifier of the modality worklist C-FIND, the service that findscu -W asks for.
  query.abstractSyntax = "1.2.840.10008.5.1.4.31";
  query.dataSet = keys.bytes();
  // A control run: the hand-built request is answered with success and three orders, so the
  // failures that follow come from the damaged identifiers and not from the way the request is
  // made.
  const auto readable = test::sendRawRequest(query);
  EXPECT_EQ(readable.status, 0x0000);
  EXPECT_EQ(readable.pending, 3);

  test::expectUnreadableIdentifiersRefused(query, keys);
  // A normal client on a new connection gets the three orders, so the refused requests have
  // neither stopped the server nor changed what it answers.
  const auto again = find(QStringLiteral("MODALITY"), QStringLiteral("CR"));
  EXPECT_EQ(again.output.count(QStringLiteral("(Pending)")), 3) << again.output.toStdString();
  // The byte count in the log is 0x7FFFFFFF in decimal, 2147483647: the message repeats the length
  // the element claimed, not what was received.
  EXPECT_TRUE(test::waitForOutput(server_, out_, QStringLiteral("refused: the identifier cannot be read: element "
                                                                "(0010,4000) claims 2147483647 bytes"),
                                  5000))
      << out_.toStdString();
}

}  // namespace
