// The pattern test and the folder box of the folder tools.
#include "platform/testing/TestSupport.h"
#include "server/admin/FolderTransmit.h"

#include <gtest/gtest.h>

#include <filesystem>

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
