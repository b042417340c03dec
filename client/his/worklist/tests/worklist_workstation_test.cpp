// The front-desk worklist as programs run it: the launcher's "&Worklist" and "&Query" in the
// shell stand-in (the query window asking the open worklist window), and pacstool's register,
// worklist-serve and mwl-query with findscu as the modality.
#include "platform/dicom/tests/DicomTestSupport.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <cstdlib>
#include <fstream>

using namespace tavren;

namespace {

// Runs one of the built programs with input on its standard input and returns its exit code, or -1
// when it crashed. out and err may be null when the caller has no use for that stream.
int run(const QString& program, QStringList args, const QString& input, QString* out, QString* err) {
  QProcess p;
  p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/") + program, args);
  p.write(input.toUtf8());
  // Closing the channel gives the program an end of file after the input, so one that reads on
  // past the password does not wait for more.
  p.closeWriteChannel();
  p.waitForFinished(120000);
  if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
  if (err) *err = QString::fromUtf8(p.readAllStandardError());
  // An exit code means something only after a normal exit. The -1 differs from the 0 and 1 that
  // the tests expect by value.
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A file that is missing or holds no JSON object gives an empty object. Lookups in it then yield
// false, 0 or an empty string, so the caller's expectations fail on a dump that was never written.
QJsonObject readJson(const std::string& file) {
  QFile f(QString::fromStdString(file));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// Each test gets its own fixture object, and SetUp leaves it with the user RAD1, the patients P1
// and P2 and one registration, A1 for P1. The tests count on that: the next registration gets
// number 2.
class WorklistPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt allows one application object at a time, and app_ goes away with each fixture, so the
    // next test makes a new one. QCoreApplication keeps referring to argc and argv, which is why
    // they are static.
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "worklist_workstation_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    QString err;
    ASSERT_EQ(run("TavrenWorkstation", {"--add-user", "RAD1", "--name", "HOUSE^GREG^"}, "pw\n", nullptr, &err), 0)
        << err.toStdString();
    // The launcher gets no port on its command line; the worklist window is expected to show this
    // one, and the query window is pointed at it.
    SaveSetting("PACS", "Worklist", "Port", std::to_string(port_));
    QString out;
    // The registered patients, with the names a registration is answered with.
    for (const char* id : {"P1", "P2"})
      ASSERT_EQ(run("pacstool", {"--user", "RAD1", "dbutil", "new-patient", "--IDNEW", id, "--Last", "DOE", "--First", id},
                    "pw\n864\n", &out, &err),
                0)
          << out.toStdString() << err.toStdString();
    // A registration is made by a logged-in user.
    EXPECT_EQ(run("pacstool", {"register", "--accession", "A0", "--patient", "P1"}, {}, &out, &err), 1);
    EXPECT_TRUE(err.contains("needs a logged-in user")) << err.toStdString();
    EXPECT_EQ(out, "");
    ASSERT_EQ(run("pacstool", {"--user", "RAD1", "register", "--accession", "A1", "--patient", "P1"}, "pw\n", &out, &err), 0)
        << err.toStdString();
    EXPECT_TRUE(out.contains("\t P1\t")) << out.toStdString();
    // The log-in's note that the site has no hospital name is no output of a verb.
    EXPECT_FALSE(err.contains("No company name.")) << err.toStdString();
    // This run names no user either, yet the missing Accession Number must be reported.
    EXPECT_NE(run("pacstool", {"register", "--patient", "P1"}, {}, nullptr, &err), 0);
    EXPECT_TRUE(err.contains("Enter the Accession Number.")) << err.toStdString();
  }
  std::string at(const char* name) const { return (folders_.root() / name).string(); }

  std::unique_ptr<QCoreApplication> app_;
  test::TempSuiteFolders folders_;
  // Picked once per fixture, so that the saved setting, worklist-serve and the queries all use the
  // same port.
  int port_ = dicom::test::freePort();
};

TEST_F(WorklistPrograms, LauncherOpensTheWorklistThatTheQueryWindowAsks) {
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the
  // script is complete before the launcher reads it. The steps query once with the worklist open,
  // close it, then query again for OTHER, an ID that no registration has, so an unchanged listing
  // cannot be a fresh answer.
  std::ofstream(at("s.txt")) << "click frmMain.cmdWorklist\n"
                             << "dump frmPatientWorklist " << at("worklist.json") << "\n"
                             << "click frmMain.cmdQuery\n"
                             << "set frmWorklistQuery.RemoteNode 127.0.0.1\n"
                             << "set frmWorklistQuery.RemotePort " << port_ << "\n"
                             << "click frmWorklistQuery.RunMWL\n"
                             << "dump frmWorklistQuery " << at("query.json") << "\n"
                             << "grab frmPatientWorklist " << at("frmPatientWorklist.png") << "\n"
                             << "grab frmWorklistQuery " << at("frmWorklistQuery.png") << "\n"
                             << "click frmPatientWorklist.cmdCancel\n"
                             << "set frmWorklistQuery.PatientID OTHER\n"
                             << "click frmWorklistQuery.RunMWL\n"
                             << "dump frmWorklistQuery " << at("closed.json") << "\n"
                             << "dump state " << at("state.json") << "\n"
                             << "quit\n";
  QString err;
  ASSERT_EQ(run("TavrenWorkstation", {"--user", "RAD1", "--script", QString::fromStdString(at("s.txt"))}, "pw\n", nullptr, &err), 0)
      << err.toStdString();
  for (const char* grab : {"frmPatientWorklist.png", "frmWorklistQuery.png"}) {
    // The image is null when the file is missing or cannot be decoded, so this covers both the
    // grab and its format.
    const QImage image(QString::fromStdString(at(grab)));
    EXPECT_FALSE(image.isNull()) << grab;
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR")) image.save(QString(dir) + "/" + grab);
  }
  const QJsonObject worklist = readJson(at("worklist.json"));
  EXPECT_TRUE(worklist["visible"].toBool());
  EXPECT_EQ(worklist["state"].toObject()["port"].toInt(), port_) << QJsonDocument(worklist).toJson().toStdString();
  // SetUp gave P1 the last name DOE and the first name P1, hence DOE^P1. It gave no birth date or
  // modality, so those lines stay empty.
  EXPECT_EQ(readJson(at("query.json"))["state"].toObject()["text"].toString(), "Name=DOE^P1\nID=P1\nAccession num=A1\nDOB=\nModality=\n-----\n");
  // Closed, the worklist answers no more: the query window says why and keeps its listing.
  EXPECT_EQ(readJson(at("closed.json"))["state"].toObject()["text"].toString(), "Name=DOE^P1\nID=P1\nAccession num=A1\nDOB=\nModality=\n-----\n");
  EXPECT_FALSE(readJson(at("state.json"))["prompts"].toArray().isEmpty());
}

// What the worklist would never answer is refused with its reason, and nothing is registered.
TEST_F(WorklistPrograms, RegisterRefusesWhatTheWorklistNeverAnswers) {
  // Each row has a single fault: P1 exists but 22 bytes exceed 16, while A9 fits but its patient
  // does not exist. So the text in said can only come from the check meant.
  const struct {
    QString accession, patient, said;
  } refused[] = {
      {QString(22, 'A'), "P1", "its Accession Number \"AAAAAAAAAAAAAAAAAAAAAA\" takes 22 bytes, more than the 16"},
      {"A9", "NOSUCH", "No patient has the ID NOSUCH"},
  };
  for (const auto& c : refused) {
    QString out, err;
    EXPECT_EQ(run("pacstool", {"--user", "RAD1", "register", "--accession", c.accession, "--patient", c.patient}, "pw\n",
                  &out, &err),
              1)
        << out.toStdString();
    EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
    EXPECT_EQ(out, "");
  }
  QString out, err;
  ASSERT_EQ(run("pacstool", {"--user", "RAD1", "register", "--accession", "A3", "--patient", "P2"}, "pw\n", &out, &err), 0)
      << err.toStdString();
  // The first registration of SetUp, then this one: the refused ones took no number.
  EXPECT_TRUE(out.startsWith("2\t")) << out.toStdString();
}

TEST_F(WorklistPrograms, WorklistServeAnswersFindscuUntilStopped) {
  QString registered, why;
  ASSERT_EQ(run("pacstool", {"--user", "RAD1", "register", "--accession", "A2", "--patient", "P2"}, "pw\n", &registered,
                &why),
            0)
      << why.toStdString();
  QProcess serve;
  // Started directly because run waits for the program to end, and this one has to keep serving
  // while the queries run.
  serve.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), {"worklist-serve", "--port", QString::number(port_)});
  QString out;
  // Output may arrive in pieces, so it is gathered until the word appears. A server that ends
  // early also stops the wait, and the next check then fails with its output instead of after a
  // minute.
  ASSERT_TRUE(test::waitUntil([&] {
    serve.waitForReadyRead(100);
    out += QString::fromUtf8(serve.readAllStandardOutput());
    return out.contains("listening") || serve.state() == QProcess::NotRunning;
  }, 60000));
  // The two are A1 from SetUp and A2 from above.
  ASSERT_TRUE(out.contains(QString("2 registrations listed; port %1, listening").arg(port_))) << out.toStdString();

  // The shell stand-in registered the client's own AE title as a known peer. An empty Patient ID
  // gets every registration; P1 only P1's.
  std::string found;
  // A key without a value matches everything and asks for the attribute to be returned; findscu
  // prints returned values in brackets.
  EXPECT_EQ(dicom::test::runTool({"findscu", "-W", "-v", "-aet", "TAVREN", "-k", "0010,0020", "-k", "0008,0050",
                                  "-k", "(0040,0100)[0].Modality", "127.0.0.1", std::to_string(port_)}, &found), 0);
  EXPECT_NE(found.find("(0010,0020) LO [P1]"), std::string::npos) << found;
  EXPECT_NE(found.find("(0008,0050) SH [A1]"), std::string::npos) << found;
  EXPECT_NE(found.find("(0010,0020) LO [P2]"), std::string::npos) << found;
  // Emptied so that P2 from the first answer cannot reach the check that it is absent from the
  // second.
  found.clear();
  EXPECT_EQ(dicom::test::runTool({"findscu", "-W", "-v", "-aet", "TAVREN", "-k", "0010,0020=P1", "-k", "0008,0050",
                                  "-k", "(0040,0100)[0].Modality", "127.0.0.1", std::to_string(port_)},
                                 &found),
            0);
  EXPECT_NE(found.find("(0008,0050) SH [A1]"), std::string::npos) << found;
  EXPECT_EQ(found.find("P2"), std::string::npos) << found;
  QString listing, err;
  EXPECT_EQ(run("pacstool",
                {"mwl-query", "--node", "127.0.0.1", "--port", QString::number(port_), "--aet", "ANY", "--id", "P1"},
                {}, &listing, &err),
            0)
      << err.toStdString();
  // The same text as the query window shows for this registration in the launcher test.
  EXPECT_EQ(listing, "Name=DOE^P1\nID=P1\nAccession num=A1\nDOB=\nModality=\n-----\n");

  ::kill(static_cast<pid_t>(serve.processId()), SIGTERM);
  ASSERT_TRUE(serve.waitForFinished(60000));
  // SIGTERM by default kills a process without an exit code, so 0 means that the server caught it
  // and ended by itself.
  EXPECT_EQ(serve.exitCode(), 0) << serve.readAllStandardError().toStdString();
  // With the server gone nothing listens on the port, and the query has to report failure. This
  // relies on the wait above.
  EXPECT_NE(run("pacstool", {"mwl-query", "--node", "127.0.0.1", "--port", QString::number(port_), "--aet", "ANY"}, {},
                &listing, &err), 0);
}

}  // namespace
