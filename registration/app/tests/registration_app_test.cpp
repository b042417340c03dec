// TavrenRegistration as a program, offscreen on a loopback port: findscu from a listed AE gets
// the open rows of a list written by hand; another root fails; an unlisted AE is refused.
#include "DicomTestSupport.h"
#include "platform/files/SafeWrite.h"
#include "platform/settings/Settings.h"
#include "platform/testing/HostileIdentifiers.h"
#include "platform/testing/RawDicomPeer.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/WriteFailure.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>
#include <fstream>

using namespace tavren;
namespace dt = tavren::dicom::test;

namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(RegistrationProgram, AnswersWorklistQueriesFromTheListFile) {
  test::TempSuiteFolders folders;
  std::filesystem::create_directories(folders.data());
  std::ofstream(folders.data() / "PatientList.txt", std::ios::binary)
      << "X123^Abc^John^^blank^01/02/1970^5^N^CXR^CHEST XRAY^^^\r\n"
         "X123^Abc^Done^^M^^6^Y^CXR^CHEST XRAY^^^\r\n"
         "Q9^Xabcd^Ann^^F^^7^N^^^^^\r\n"
         "Q10^Short^^^^^8^N^^\r\n"
         "C:\\no carets here\r\n"
         "Q11\r\n"
         "^Abc^No ID^^F^^9^N^^^^^\r\n";
  SaveSetting("TavrenRegistration", "RemoteAETs", "MODALITY", "");
  const int port = dt::freePort();
  const std::string log = (folders.root() / "program.log").string();
  dt::ChildProcess program({TAVREN_BINARY_DIR "/bin/TavrenRegistration", "--port", std::to_string(port)}, log,
                           {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(dt::waitForPort(port, 30000)) << program.output();

  auto find = [&](std::vector<std::string> args, const std::string& ae = "MODALITY") {
    std::vector<std::string> argv{"findscu", "-d", "-aet", ae, "-aec", "TAVREN"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("127.0.0.1");
    argv.push_back(std::to_string(port));
    std::string out;
    dt::runTool(argv, &out);
    return out;
  };
  std::string out = find({"-W", "-k", "0010,0020=X123", "-k", "0010,0010", "-k", "0010,0040"});
  EXPECT_EQ(count(out, "0xff01"), 1u) << out;
  EXPECT_NE(out.find("[Abc^John]"), std::string::npos) << out;
  EXPECT_NE(out.find("0x0000: Success"), std::string::npos) << out;

  out = find({"-W", "-k", "0010,0010=*abc*"});
  EXPECT_EQ(count(out, "0xff01"), 2u) << out;
  EXPECT_NE(out.find("[Xabcd^Ann ]"), std::string::npos) << out;
  // A line of ten fields is an exam.
  out = find({"-W", "-k", "0010,0020=q10", "-k", "0010,0010"});
  EXPECT_EQ(count(out, "0xff01"), 1u) << out;
  EXPECT_NE(out.find("[Short ]"), std::string::npos) << out;
  // So is a Patient ID alone; a whole line without one is never answered.
  out = find({"-W", "-k", "0010,0020=Q11"});
  EXPECT_EQ(count(out, "0xff01"), 1u) << out;
  out = find({"-W", "-k", "0010,0020", "-k", "0010,0010"});
  EXPECT_EQ(count(out, "0xff01"), 4u) << out;
  EXPECT_EQ(out.find("No ID"), std::string::npos) << out;

  out = find({"-S", "-k", "0008,0052=STUDY"});
  EXPECT_NE(out.find("0xc000"), std::string::npos) << out;
  out = find({"-W", "-k", "0010,0010"}, "STRANGER");
  EXPECT_EQ(count(out, "0xff01"), 0u) << out;
  EXPECT_NE(out.find("0xc000"), std::string::npos) << out;
  EXPECT_EQ(dt::runTool({"echoscu", "-aet", "STRANGER", "-aec", "TAVREN", "127.0.0.1", std::to_string(port)}), 0);

  program.kill();
  EXPECT_NE(program.output().find("port " + std::to_string(port) + ", listening"), std::string::npos)
      << program.output();
  // A line that is no exam is told on standard output and in the log file, once however often
  // the list is read.
  const std::string skipped = "PatientList.txt line 5 skipped: it has no field separator \"^\" and is no Patient ID";
  EXPECT_EQ(count(program.output(), skipped), 1u) << program.output();
  std::ifstream logFile(folders.data() / "TavrenRegistration.log");
  const std::string kept((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_EQ(count(kept, skipped), 1u) << kept;
}

// A desk killed while it saved the list in place (a list with a second hard link) left it cut:
// the program started next puts the old content back before it answers, and its log file says
// so.
TEST(RegistrationProgram, AListCutByAKilledSaveIsWholeAgainAtTheNextStart) {
  test::TempSuiteFolders folders;
  std::filesystem::create_directories(folders.data());
  const auto list = folders.data() / "PatientList.txt";
  std::string old, fresh;
  for (int i = 0; i < 200; ++i) old += "P" + std::to_string(i) + "^OLD^^^^^" + std::to_string(i) + "^N^^^^^\r\n";
  for (int i = 0; i < 1000; ++i) fresh += "N" + std::to_string(i) + "^NEW^^^^^^N^^^^^\r\n";
  std::ofstream(list, std::ios::binary) << old;
  std::filesystem::create_hard_link(list, folders.data() / "hl.txt");
  ASSERT_EQ(test::KilledPastFileSize(old.size(),
                                     [&] {
                                       files::replaceFileSafely(
                                           list, [&](int fd) { return test::WritePastFileSizeLimit(fd, fresh); });
                                     }),
            SIGXFSZ);
  SaveSetting("TavrenRegistration", "RemoteAETs", "MODALITY", "");
  const int port = dt::freePort();
  dt::ChildProcess program({TAVREN_BINARY_DIR "/bin/TavrenRegistration", "--port", std::to_string(port)},
                           (folders.root() / "program.log").string(), {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(dt::waitForPort(port, 30000)) << program.output();
  std::string out;
  // The old list's last exams, P19 and P190 to P199.
  dt::runTool({"findscu", "-W", "-d", "-aet", "MODALITY", "-aec", "TAVREN", "-k", "0010,0020=P19*", "127.0.0.1",
               std::to_string(port)},
              &out);
  EXPECT_EQ(count(out, "0xff01"), 11u) << out;
  program.kill();
  std::ifstream in(list, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), old);
  std::ifstream logFile(folders.data() / "TavrenRegistration.log");
  const std::string kept((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_EQ(count(kept, "the old content of " + list.string() + ", kept in "), 1u) << kept;
  EXPECT_EQ(count(kept, "was put back"), 1u) << kept;
}

TEST(RegistrationProgram, HelpNeedsNoDisplayAndDoesNothingElse) {
  // No display and no offscreen platform: help must still answer, and succeed, making no list,
  // log or settings file.
  test::TempSuiteFolders folders;
  const QString program = QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenRegistration");
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  for (const QStringList& args : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"--port", "11105", "--help"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("--port N"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("UTF-8"))) << out.toStdString();
    EXPECT_TRUE(std::filesystem::is_empty(folders.root()));
  }
}

// A query identifier that cannot be read (one element claiming 0x7FFFFFFF bytes), or one nested a
// hundred thousand levels deep, gets a failure status and no entry, where it was answered with
// every row and success; the program goes on answering.
TEST(RegistrationProgram, AnIdentifierThatCannotBeReadGetsAFailureAndNoEntry) {
  test::TempSuiteFolders folders;
  std::filesystem::create_directories(folders.data());
  std::ofstream(folders.data() / "PatientList.txt", std::ios::binary)
      << "X123^Abc^John^^M^01/02/1970^5^N^CXR^CHEST XRAY^^^\r\n"
         "Q9^Xabcd^Ann^^F^^7^N^^^^^\r\n";
  SaveSetting("TavrenRegistration", "RemoteAETs", "MODALITY", "");
  const int port = dt::freePort();
  const std::string log = (folders.root() / "program.log").string();
  dt::ChildProcess program({TAVREN_BINARY_DIR "/bin/TavrenRegistration", "--port", std::to_string(port)}, log,
                           {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(dt::waitForPort(port, 30000)) << program.output();

  test::DataSetBytes keys;
  keys.text(0x0010, 0x0010, "PN", "").text(0x0010, 0x0020, "LO", "");
  test::RawRequest query;
  query.port = port;
  query.callingAe = "MODALITY";
  query.command = test::RawCommand::Find;
  query.abstractSyntax = "1.2.840.10008.5.1.4.31";
  test::expectUnreadableIdentifiersRefused(query, keys);
  query.dataSet = keys.bytes();
  const auto readable = test::sendRawRequest(query);
  EXPECT_EQ(readable.status, 0x0000);
  EXPECT_EQ(readable.pending, 2);
  program.kill();
}

}  // namespace
