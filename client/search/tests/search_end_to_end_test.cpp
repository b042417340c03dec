// The archive server receives two images; pacstool's search lists them from its database.
#include "client/core/tests/SampleArchive.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

using namespace tavren;

namespace {

// Runs the built programs as separate processes and checks what they print. The first test stores
// the sample images, adds a user through TavrenWorkstation, and then has pacstool search, check
// requests and run the HIS search on the same database. The second describes the archive as a
// remote site in the settings, starts TavrenServer and compares the studies pacstool lists with
// those findscu finds. In both, storing the sample archive comes first, because the programs are
// given the configuration folder it fills. Rows are read by position, as tab-separated cells under
// a title row.
const QString kBin = test::kTestBin;

struct ProgramRun {
  int exitCode = -1;
  QString out, err;
};

// Starts the program, sends `input` and closes its standard input, so that a program reading to
// the end does not hang, then waits up to two minutes. A crash is reported as -1, which fails the
// checks for exit code 0. The name is appended to kBin as it is, so kBin has to end in its own
// separator.
ProgramRun program(const QString& name, QStringList args, const QString& input) {
  QProcess p;
  p.start(kBin + name, args);
  p.write(input.toUtf8());
  p.closeWriteChannel();
  p.waitForFinished(120000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

TEST(SearchEndToEnd, PacstoolListsWhatTheArchiveStored) {
  test::app();
  if (const std::string missing = test::sampleArchiveMissing(); !missing.empty()) TAVREN_MISSING_TOOL() << missing;
  test::TempSuiteFolders folders;
  QStringList images;
  // An ASSERT inside a helper leaves just the helper. The wrapper ends the test as well, instead
  // of searching an archive that was not filled.
  ASSERT_NO_FATAL_FAILURE(test::storeSampleArchive(folders, &images));
  const QString config = QString::fromStdString(folders.config().string());
  // The user must exist before the searches below, which log in as RAD1 with the same password
  // line on standard input.
  ASSERT_EQ(program("TavrenWorkstation", {"--add-user", "RAD1", "--name", "HOUSE^GREG^", "--config", config}, "pw\n").exitCode, 0);

  const QString grab = QString::fromStdString((folders.root() / "search.png").string());
  // Returns the title row as row 0, so n studies give n + 1 rows. Empty lines are dropped but
  // empty cells are kept, otherwise the column numbers used below would shift.
  const auto search = [&](QStringList filters) {
    QStringList args{"--config", config, "--user", "RAD1", "search"};
    args << filters;
    ProgramRun r = program("pacstool", args, "pw\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QList<QStringList> rows;
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) rows << line.split('\t');
    return rows;
  };
  // The picture written by --grab is examined at the end of the test.
  auto rows = search({"--no-date", "--grab", grab});
  ASSERT_EQ(rows.size(), 3);  // header and two studies
  EXPECT_EQ(rows[0][3], " Study UID");
  EXPECT_EQ(rows[0][8], " Last Name");
  QStringList accessions{rows[1][4], rows[2][4]};
  // Sorted because the order of the two studies is not what is checked here.
  accessions.sort();
  EXPECT_EQ(accessions, (QStringList{"ACC-CT1", "ACC-MR1"}));

  // The name is typed in lower case and as a prefix; together with the modality it leaves one
  // study, hence two rows.
  rows = search({"--no-date", "--mod", "CT", "--last", "compressed"});
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[1][3], "1.3.6.1.4.1.5962.1.2.1.20040119072730.12322");
  EXPECT_EQ(rows[1][5], "1CT1");
  EXPECT_EQ(rows[1][13], "CT");
  const QDate studyDate = QDate::fromString(rows[1][6], "M/d/yyyy");
  // The date filters below are built from this day, so an unreadable cell has to end the test
  // here.
  ASSERT_TRUE(studyDate.isValid()) << rows[1][6].toStdString();
  EXPECT_TRUE(rows[1][7].startsWith(rows[1][6] + " ")) << rows[1][7].toStdString();
  EXPECT_EQ(search({"--no-date", "--mod", "MG"}).size(), 1);  // header only
  // The patient ID is stored as 1CT1 and still found in lower case, combined with the study's own
  // day.
  EXPECT_EQ(search({"--from", studyDate.toString(Qt::ISODate), "--hosp", "1ct1"}).size(), 2);
  // --from alone is that day: the day after finds nothing and says which day it searched.
  const ProgramRun none = program(
      "pacstool",
      {"--config", config, "--user", "RAD1", "search", "--from", studyDate.addDays(1).toString(Qt::ISODate)}, "pw\n");
  EXPECT_EQ(none.out.count('\n'), 1) << none.out.toStdString();  // the header alone
  EXPECT_TRUE(none.err.contains("No studies found on " + studyDate.addDays(1).toString("M/d/yyyy") + "."))
      << none.err.toStdString();

  // The request check with the HIS link off: every row with a request number is confirmed, with
  // empty HIS fields in its report row.
  {
    const ProgramRun r =
        program("pacstool", {"--config", config, "--user", "RAD1", "search", "--no-date", "--check-requests"}, "pw\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains("Request 1\tblue")) << r.out.toStdString();
    EXPECT_TRUE(lines.contains("Request 2\tblue")) << r.out.toStdString();
    const qsizetype report = lines.indexOf("Report");
    ASSERT_GE(report, 0) << r.out.toStdString();
    // Counted from the "Report" line itself: that line, the titles and two studies make 4. The
    // indexes below are relative to it for the same reason, as the request lines come before it.
    ASSERT_EQ(lines.size() - report, 4);  // the title row and two studies
    EXPECT_EQ(lines[report + 1].split('\t').value(2), " Patient");
    EXPECT_EQ(lines[report + 2].split('\t').value(3), "");  // no HIS, no in- or out-patient
  }

  // The doctors' HIS search lists the same studies in its own 18 columns.
  const auto his = [&](QStringList filters) {
    // Runs without --user and with empty input, unlike the search above.
    QStringList args{"--config", config, "his-search"};
    args << filters;
    const ProgramRun r = program("pacstool", args, {});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QList<QStringList> out;
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) out << line.split('\t');
    return out;
  };
  rows = his({"--all-dates"});
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].size(), 18);
  EXPECT_EQ(rows[0][4], " AccessionNumber");
  accessions = QStringList{rows[1][4], rows[2][4]};
  accessions.sort();
  EXPECT_EQ(accessions, (QStringList{"ACC-CT1", "ACC-MR1"}));
  // The accession number does narrow this list, down to one study and its title row.
  rows = his({"--all-dates", "--acc", "ACC-CT1"});
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[1][3], "1.3.6.1.4.1.5962.1.2.1.20040119072730.12322");
  EXPECT_EQ(rows[1][5], "1CT1");
  EXPECT_EQ(rows[1][15], "CT");
  // Column 14 holds date and time, and its beginning must be the very text of column 13.
  EXPECT_EQ(rows[1][14].left(rows[1][13].size()), rows[1][13]);
  EXPECT_EQ(his({"--date", studyDate.toString(Qt::ISODate), "--hosp", "1ct1"}).size(), 2);
  EXPECT_EQ(his({"--date", studyDate.addDays(1).toString(Qt::ISODate), "--hosp", "1ct1"}).size(), 1);
  // The sort key is given as a marked title, and the title row shows it back with < in place of
  // the leading blank.
  EXPECT_EQ(his({"--all-dates", "--sort", "<Exam Date Time"})[0][14], "<Exam Date Time");

  const QImage png(grab);
  ASSERT_FALSE(png.isNull());
  // Looks at every seventh pixel in both directions and stops at the first that differs from the
  // corner. A picture in a single colour, as from a window that was not drawn, fails.
  const QRgb first = png.pixel(0, 0);
  bool varied = false;
  for (int y = 0; y < png.height() && !varied; y += 7)
    for (int x = 0; x < png.width() && !varied; x += 7) varied = png.pixel(x, y) != first;
  EXPECT_TRUE(varied);
}

// A site without a database: pacstool connects it and lists by query what findscu lists.
TEST(SearchEndToEnd, SiteWithoutDatabaseListsAsFindscu) {
  test::app();
  if (const std::string missing = test::sampleArchiveMissing(); !missing.empty()) TAVREN_MISSING_TOOL() << missing;
  if (!test::haveTool("findscu")) TAVREN_MISSING_TOOL() << "findscu is not installed";
  test::TempSuiteFolders folders;
  QStringList images;
  ASSERT_NO_FATAL_FAILURE(test::storeSampleArchive(folders, &images));
  const QString config = QString::fromStdString(folders.config().string());
  // Read once the sample archive is stored, then used for the site's settings and for findscu, so
  // that both ask the same server.
  const QString port = QString::fromStdString(GetSetting("PACS", "SERVER", "PORT"));
  // The trailing 1 in the keys makes this site 1, the one chosen with --site 1 below.
  // chkDicomStudyList1 switches it to listing by DICOM query.
  for (const auto& [key, value] : {std::pair{"txtRemoteNode1", "127.0.0.1"}, {"txtRemoteAE1", "TAVREN"}, {"chkDicomStudyList1", "1"},
                                   {"txtCompany1", "FAR"}})
    SaveSetting("TAVRENPACS", "Searching", key, value);
  SaveSetting("TAVRENPACS", "Searching", "txtRemotePort1", port.toStdString());
  // The workstation's own calling title, one the archive knows: unset it would read 0.
  SaveSetting("TAVRENPACS", "MAIN", "CallingAE", "TAVREN");

  QProcess server;
  server.start(kBin + "TavrenServer", {"--headless", "--config", config});
  QString out;
  // The server needs time to start; a query sent before it reports "listening" would fail to
  // connect.
  ASSERT_TRUE(test::waitForOutput(server, out, "listening", 60000)) << out.toStdString();
  // Collects the Study UIDs from column 3 after dropping the title row. A line starting with
  // "Message: " is a message box in text form and counts as a failure, not as a study.
  const auto listed = [&](QStringList filters) {
    QStringList args{"--config", config, "--site", "1", "search", "--no-date"};
    args << filters;
    const ProgramRun r = program("pacstool", args, {});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList uids;
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts).mid(1))
      if (!line.startsWith("Message: ")) uids << line.split('\t').value(3);
      else ADD_FAILURE() << line.toStdString();
    uids.sort();
    return uids;
  };
  // Asks the same server with findscu at study level and picks the UIDs out of its verbose output.
  // Both this and listed() sort their result, so the comparison does not depend on the order of
  // the answers.
  const auto found = [&](const QString& name) {
    QStringList args{"-v", "-S", "-k", "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID", "-k", "PatientName=" + name,
                     "-aet", "TAVREN", "-aec", "TAVREN", "127.0.0.1", port};
    const test::ToolRun r = test::runTool("findscu", args);
    QStringList uids;
    // Needs at least one digit or dot inside the brackets, so a Study Instance UID key printed
    // without a value adds nothing.
    static const QRegularExpression uid(R"(\(0020,000d\) UI \[([0-9.]+))");
    for (auto it = uid.globalMatch(r.output); it.hasNext();) uids << it.next().captured(1);
    uids.sort();
    return uids;
  };
  const QStringList all = listed({});
  EXPECT_EQ(all.size(), 2);
  // An empty PatientName key matches any name, so this is findscu's counterpart to a search
  // without filters.
  EXPECT_EQ(all, found("")) << all.join(' ').toStdString() << " / " << found("").join(' ').toStdString();
  // The asterisk goes to the archive as a DICOM wildcard in both programs.
  EXPECT_EQ(listed({"--last", "COMPRESSED*"}), found("COMPRESSED*")) << found("COMPRESSED*").join(' ').toStdString();
  EXPECT_EQ(listed({"--last", "NOBODY*"}), QStringList{});
  // The accession box narrows nothing.
  EXPECT_EQ(listed({"--acc", "ACC-CT1"}), all);
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  // Gives the server ten seconds to end after SIGTERM; QProcess would kill it on destruction if it
  // were still running.
  server.waitForFinished(10000);
}

}  // namespace
