// The worklist query's listing (pacstool mwl-query, the window's own routines) against the
// suite's other worklist providers: the registration program and the headless worklist server.
#include "platform/dicom/tests/DicomTestSupport.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "worklist/core/WorklistFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <fstream>
#include <memory>

using namespace tavren;
namespace dt = tavren::dicom::test;

namespace {

// Runs pacstool to its end and returns its standard output, or its standard error when the exit
// code is not 0, so that a failed check prints the reason. The arguments in more follow the fixed
// ones.
QString mwlQuery(int port, const QStringList& more, int* rc) {
  QProcess p;
  p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
          QStringList{"mwl-query", "--node", "127.0.0.1", "--port", QString::number(port), "--aet", "ANY"} + more);
  p.waitForFinished(120000);
  *rc = p.exitCode();
  const QString err = QString::fromUtf8(p.readAllStandardError());
  if (*rc != 0) return err;
  return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(WorklistProviders, TheRegistrationProgramsStepsAreListed) {
  test::TempSuiteFolders folders;
  std::filesystem::create_directories(folders.data());
  // The eighth field differs: the line with N is expected in the listing, the one with Y is not.
  // The file is in place before the program starts.
  std::ofstream(folders.data() / "PatientList.txt", std::ios::binary)
      << "X123^Abc^John^^M^01/02/1970^5^N^CXR^CHEST XRAY^^^\r\n"
         "X124^Done^Ann^^F^^6^Y^CXR^CHEST XRAY^^^\r\n";
  // The listing's query calls as "TAVREN" (kWorklistQueryCallingAE), so that is the AE title
  // entered here.
  SaveSetting("TavrenRegistration", "RemoteAETs", "TAVREN", "");
  const int port = dt::freePort();
  dt::ChildProcess program({TAVREN_BINARY_DIR "/bin/TavrenRegistration", "--port", std::to_string(port)},
                           (folders.root() / "program.log").string(), {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(dt::waitForPort(port, 30000)) << program.output();
  int rc = 0;
  const QString listing = mwlQuery(port, {}, &rc);
  EXPECT_EQ(rc, 0) << listing.toStdString();
  // The whole text is compared, which also proves that X124 is absent. The birth date 01/02/1970
  // comes back in DICOM form as 19700102, and the modality is empty.
  EXPECT_EQ(listing.toStdString(), "Name=Abc^John\nID=X123\nAccession num=5\nDOB=19700102\nModality=\n-----\n");
}

TEST(WorklistProviders, TheHeadlessWorklistServersStepsAreListed) {
  // QCoreApplication keeps references to argc and argv, so both must outlive it; hence static.
  static int argc = 1;
  static char name[] = "worklist_providers_test";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  // Only one application object may exist in a process, so one made by an earlier test is used as
  // it is.
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  test::TempSuiteFolders folders;
  const QString db = QString::fromStdString((folders.data() / "orders").string());
  QString error;
  auto c = worklist::openFixtureFolder(db, &error);
  ASSERT_TRUE(c) << error.toStdString();
  // Taken once, so the fixtures, the date key and the expected accession number agree even when
  // the run passes midnight. For 15 December 2026 that number is R26121500001.
  const QDate day = QDate::currentDate();
  ASSERT_TRUE(worklist::writeOrderFixtures(*c, 2, day, &error)) << error.toStdString();
  ASSERT_TRUE(c->exec(db::Statement("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('TAVREN', '', '104')")).ok());
  // Lets go of the test's connection before the server process opens the same folder.
  c.reset();
  ASSERT_TRUE(worklist::writeFixtureConnectionFiles(db, QString::fromStdString(folders.config().string()), &error));
  const int port = dt::freePort();
  // The server gets no port on its command line; it has to find it in the settings, so this is
  // saved before the start.
  SaveSetting("PACS", "Main", "WorklistPort", std::to_string(port));
  dt::ChildProcess server({TAVREN_BINARY_DIR "/bin/TavrenWorklistServer", "--headless", "--config", folders.config().string()},
                          (folders.root() / "server.log").string());
  ASSERT_TRUE(dt::waitForPort(port, 60000)) << server.output();
  int rc = 0;
  const QString listing = mwlQuery(port, {"--date", day.toString("yyyyMMdd")}, &rc);
  EXPECT_EQ(rc, 0) << listing.toStdString();
  // Each block ends with one separator, so two separators mean that exactly the two fixture orders
  // were listed.
  EXPECT_EQ(listing.count("-----\n"), 2) << listing.toStdString();
  EXPECT_TRUE(listing.contains(QString("Name=DOE^JOHN\nID=H00001\nAccession num=R%1\nDOB=19700517\n")
                                .arg(day.toString("yyMMdd") + "00001")))
      << listing.toStdString();
  EXPECT_TRUE(listing.contains("Name=PATIENT2^FIRST2^M\nID=T00002\n")) << listing.toStdString();
  ::kill(server.pid(), SIGTERM);
  // SIGTERM must lead to an orderly end with exit code 0, not to a death by the signal.
  EXPECT_EQ(server.wait(60000), 0) << server.output();
}

}  // namespace
