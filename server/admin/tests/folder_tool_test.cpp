// The folder tools: the pattern test, the folder box, the verbs, and files they must name and pass by.
#include "platform/testing/HostileDataSets.h"
#include "platform/testing/TestSupport.h"
#include "server/admin/FolderTransmit.h"
#include "server/core/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <fstream>

#include <sys/resource.h>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

TEST(FolderTool, MatchSpecIgnoresCaseAndTakesShellWildcards) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"a.dcm", "*.dcm", true},        {"B.DCM", "*.dcm", true},         {"x.dcm.bak", "*.dcm", false},
      {"IM0001", "IM????", true},      {"IM001", "IM????", false},       {"noext", "*.*", true},
      {"a.txt", "*.dcm;*.TXT", true},  {"a.dcm", "", false},             {"[a].dcm", "[a].dcm", true},
      {"a.dcm", "a", false},           {"abcabd", "*ab?", true},         {"", "*", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(admin::MatchSpec(QString::fromLatin1(c.name), QString::fromLatin1(c.pattern)), c.matches)
        << c.name << " / " << c.pattern;
}

TEST(FolderTool, FolderBoxTakesDrivePathsUnderTheirRootAndLinuxPaths) {
  test::TempSuiteFolders folders;
  const auto temp = admin::FolderOnDisk(QStringLiteral("c:\\temp"));
  ASSERT_TRUE(temp.has_value());
  EXPECT_EQ(fs::weakly_canonical(*temp), fs::weakly_canonical(folders.data() / "drives" / "C" / "temp"));
  EXPECT_FALSE(admin::FolderOnDisk(QStringLiteral("c:\\..\\..\\etc")).has_value());
  EXPECT_EQ(admin::FolderOnDisk(QStringLiteral("/srv/in")), fs::path("/srv/in"));
  EXPECT_FALSE(admin::FolderOnDisk(QStringLiteral("relative/dir")).has_value());
  EXPECT_FALSE(admin::FolderOnDisk(QString()).has_value());
}

// The tool's verbs: the verification's error text and reason, the folder tools' --test and the
// delete that needs --yes.
TEST(FolderTool, SrvtoolEchoAndFolderVerbs) {
  test::app();
  test::TempSuiteFolders folders;
  const QString tool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");
  if (!QFileInfo::exists(tool)) TAVREN_MISSING_TOOL() << "srvtool is not built";
  const fs::path sample = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
  if (!fs::exists(sample)) TAVREN_MISSING_TOOL() << "the sample images are missing";
  const fs::path tree = folders.root() / "tree";
  fs::create_directories(tree);
  fs::copy_file(sample, tree / "a.dcm");
  {
    QFile junk(QString::fromStdString((tree / "b.DCM").string()));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no image");
  }
  const QString folder = QString::fromStdString(tree.string());

  auto r = test::runTool(tool, {"echo", "127.0.0.1", "port", "A", "B"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.output.contains("Type mismatch")) << r.output.toStdString();

  r = test::runTool(tool, {"folder-transmit", folder, "--test"});
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains("files 2, matches 2")) << r.output.toStdString();

  // Failures before any file is handled: each a reason and a status that is not 0.
  const struct {
    const char* name;
    QStringList args;
    const char* reason;
  } failures[] = {
      {"no storage node set", {"folder-transmit", folder}, "no storage node to send to"},
      {"a folder that is not there", {"move-folder", folder + "/missing"}, "no folder"},
      {"an echo to a closed port", {"echo", "127.0.0.1", QString::number(test::freePort()), "A", "B"},
       "Connection refused"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    r = test::runTool(tool, f.args);
    EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QString::fromLatin1(f.reason))) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains("Type mismatch")) << r.output.toStdString();
  }

  r = test::runTool(tool, {"move-folder", folder, "--delete"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(fs::exists(tree / "a.dcm"));
  r = test::runTool(tool, {"move-folder", folder, "--delete", "--yes"});
  EXPECT_EQ(r.exitCode, 1);  // the unreadable file failed
  EXPECT_FALSE(fs::exists(tree / "a.dcm"));
  EXPECT_TRUE(fs::exists(tree / "b.DCM"));
  EXPECT_TRUE(r.output.contains(QStringLiteral("failed\t") + folder + QStringLiteral("/b.DCM")))
      << r.output.toStdString();
}

// A file nested far deeper than any real data set, a small deflated one that would inflate to a
// gigabyte, or one whose Pixel Data (or a fragment of it) claims more than the file holds, is
// named with its reason and left; the files before and after it are moved, and the operator reads
// no warning of the toolkit's.
TEST(FolderTool, MoveFolderNamesAHostileFileAndGoesOnToTheOthers) {
  test::app();
  test::TempSuiteFolders folders;
  const QString tool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");
  if (!QFileInfo::exists(tool)) TAVREN_MISSING_TOOL() << "srvtool is not built";
  const fs::path sample = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
  if (!fs::exists(sample)) TAVREN_MISSING_TOOL() << "the sample images are missing";
  const fs::path tree = folders.root() / "tree";
  fs::create_directories(tree);
  fs::copy_file(sample, tree / "a.dcm");
  fs::copy_file(sample, tree / "z.dcm");
  ASSERT_TRUE(test::writeBytes(
      (tree / "m-deep.dcm").string(),
      test::part10File(test::DataSetBytes()
                           .imageIdentity("1.2.3.1")
                           .raw(test::nestedSequences(100000, test::Nesting::ExplicitUndefined))
                           .bytes(),
                       "1.2.840.10008.1.2.1", "1.2.3.1")));
  ASSERT_TRUE(test::writeBytes((tree / "n-bomb.dcm").string(),
                               test::part10File(test::deflatedZeros("1.2.3.2", uint64_t(1) << 30),
                                                test::kDeflatedSyntax, "1.2.3.2")));
  const struct {
    const char* name;
    test::DataSetBytes pixels;
    const char* syntax;
  } cut[] = {
      {"p-cut.dcm", test::DataSetBytes().header(0x7FE0, 0x0010, "OW", 8192).raw(std::string(3000, '\1')),
       "1.2.840.10008.1.2.1"},
      {"q-claim.dcm", test::DataSetBytes().header(0x7FE0, 0x0010, "OW", 0xFFFFFFF0u).raw(std::string(8192, '\1')),
       "1.2.840.10008.1.2.1"},
      {"r-fragment.dcm",
       test::DataSetBytes().header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).item(0).item(8192).raw(std::string(3000, '\1')),
       "1.2.840.10008.1.2.4.70"},
  };
  for (const auto& c : cut)
    ASSERT_TRUE(test::writeBytes((tree / c.name).string(),
                                 test::part10File(test::DataSetBytes().imageIdentity("1.2.3.3").raw(c.pixels.bytes()).bytes(),
                                                  c.syntax, "1.2.3.3")));
  const QString folder = QString::fromStdString(tree.string());
  const auto r = test::runTool(tool, {"move-folder", folder, "--delete", "--yes"});
  EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
  EXPECT_FALSE(fs::exists(tree / "a.dcm"));
  EXPECT_FALSE(fs::exists(tree / "z.dcm"));
  for (const char* kept : {"m-deep.dcm", "n-bomb.dcm", "p-cut.dcm", "q-claim.dcm", "r-fragment.dcm"}) {
    EXPECT_TRUE(fs::exists(tree / kept)) << kept;
    EXPECT_TRUE(r.output.contains(QStringLiteral("failed\t") + folder + QLatin1Char('/') + QLatin1String(kept)))
        << kept << r.output.toStdString();
  }
  EXPECT_FALSE(r.output.contains(QStringLiteral("DcmItem"))) << r.output.toStdString();
  for (const char* reason : {"m-deep.dcm: its sequences are nested deeper than 64 levels",
                             "n-bomb.dcm: it is deflated and inflates to more than 512 MB"})
    EXPECT_TRUE(r.output.contains(QString::fromLatin1(reason))) << r.output.toStdString();
}

// "Delete After Transmit" of a move deletes a file only once its pixels were read: a JPEG
// image whose compressed frame is damaged is listed as failed and kept, the whole one beside it
// is deleted.
TEST(FolderTool, MoveFolderKeepsAFileWhosePixelsCannotBeRead) {
  test::app();
  test::TempSuiteFolders folders;
  const QString tool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");
  if (!QFileInfo::exists(tool)) TAVREN_MISSING_TOOL() << "srvtool is not built";
  if (!test::haveTool(QStringLiteral("dcmcjpeg"))) TAVREN_MISSING_TOOL() << "dcmcjpeg is not installed";
  const fs::path sample = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
  if (!fs::exists(sample)) TAVREN_MISSING_TOOL() << "the sample images are missing";
  const fs::path tree = folders.root() / "tree";
  fs::create_directories(tree);
  const fs::path whole = tree / "whole.dcm", damaged = tree / "damaged.dcm";
  const auto made = test::runTool(QStringLiteral("dcmcjpeg"), {QString::fromStdString(sample.string()),
                                                               QString::fromStdString(whole.string())});
  ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
  fs::copy_file(whole, damaged);
  {
    // The frame's JPEG stream without its start: no decoder reads it.
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    const auto soi = bytes.find(std::string("\xFF\xD8\xFF", 3), 132);
    ASSERT_NE(soi, std::string::npos);
    f.seekp(static_cast<std::streamoff>(soi));
    f.write(std::string(64, '\0').data(), 64);
  }
  const QString folder = QString::fromStdString(tree.string());
  const auto r = test::runTool(tool, {"move-folder", folder, "--delete", "--yes"});
  EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
  EXPECT_FALSE(fs::exists(whole)) << r.output.toStdString();
  EXPECT_TRUE(fs::exists(damaged)) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QStringLiteral("failed\t") + folder + QStringLiteral("/damaged.dcm"))) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QStringLiteral("pixel data cannot be read"))) << r.output.toStdString();
}

// A move needs only to know each file is a readable image. A small image whose Pixel Data holds
// a gigabyte (a sparse file: no disc is used) is moved without its pixels being read: the tool
// stays far below the gigabyte it would take to hold them.
TEST(FolderTool, MoveFolderReadsNoPixelData) {
  test::app();
  test::TempSuiteFolders folders;
  const QString tool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");
  if (!QFileInfo::exists(tool)) TAVREN_MISSING_TOOL() << "srvtool is not built";
  const fs::path tree = folders.root() / "tree";
  fs::create_directories(tree);
  constexpr uint32_t kPixelBytes = uint32_t(1) << 30;
  test::DataSetBytes header;
  header.imageIdentity("1.2.3.4").header(0x7FE0, 0x0010, "OB", kPixelBytes);
  const fs::path big = tree / "big.dcm";
  ASSERT_TRUE(test::writeBytes(big.string(), test::part10File(header.bytes(), "1.2.840.10008.1.2.1", "1.2.3.4")));
  fs::resize_file(big, fs::file_size(big) + kPixelBytes);

  const auto r = test::runTool(tool, {"move-folder", QString::fromStdString(tree.string()), "--delete", "--yes"});
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_FALSE(fs::exists(big)) << r.output.toStdString();
  // The tool is the only child this test waited for.
  rusage usage{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 256L * 1024) << "kilobytes at the tool's peak";
}
