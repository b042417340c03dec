/*
 * Exercises the secret store through its public calls, then looks at the disk to confirm what they
 * did. Each test first creates a TempSuiteFolders, and the file it inspects lies under that
 * object's config() folder. Covered are the round trip with its fallback value, the narrowing of
 * file permissions, and the refusal of unsuitable names.
 */
#include "platform/settings/Secrets.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace tavren;

namespace {

// Masks off the file type bits so the result compares directly with 0600. A failed stat gives 0,
// so a missing file fails that comparison too.
unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

std::string allOf(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(SecretsTest, KeptInTheirOwnPrivateFileAndNeverInTheIni) {
  test::TempSuiteFolders folders;
  EXPECT_EQ(GetSecret("UpdatePassword", "built-in"), "built-in");
  EXPECT_FALSE(ReadSecret("UpdatePassword").has_value());

  ASSERT_TRUE(SaveSecret("UpdatePassword", "s3cr=t; x"));
  const auto file = folders.config() / "UpdatePassword.secret";
  EXPECT_EQ(SecretFile("UpdatePassword"), file);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(allOf(file), "s3cr=t; x");
  EXPECT_EQ(GetSecret("UpdatePassword", "built-in"), "s3cr=t; x");
  // Replacing it leaves no temporary file beside it.
  ASSERT_TRUE(SaveSecret("UpdatePassword", ""));
  EXPECT_EQ(ReadSecret("UpdatePassword"), std::optional<std::string>(""));
  // Each regular file adds 1, so a leftover temporary file would make this 2.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folders.config())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  EXPECT_FALSE(std::filesystem::exists(SettingsFile("PACS")));

  ASSERT_TRUE(DeleteSecret("UpdatePassword"));
  EXPECT_EQ(GetSecret("UpdatePassword", "built-in"), "built-in");
}

TEST(SecretsTest, AHandWrittenFileIsNarrowedAndLosesItsLineEnd) {
  test::TempSuiteFolders folders;
  std::filesystem::create_directories(folders.config());
  const auto file = folders.config() / "SmtpPassword.secret";
  // The unnamed stream closes at the end of this statement, so the text is on disk before the
  // secret is read.
  std::ofstream(file) << "pw\r\n";
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(GetSecret("SmtpPassword", ""), "pw");
  EXPECT_EQ(modeOf(file), 0600u);
}

TEST(SecretsTest, NamesThatCouldLeaveTheFolderAreRefused) {
  test::TempSuiteFolders folders;
  for (const char* name : {"", "../PACS", "a/b", ".hidden", "x.", "a b"}) {
    std::string error;
    EXPECT_TRUE(SecretFile(name).empty()) << name;
    EXPECT_FALSE(SaveSecret(name, "v", &error)) << name;
    EXPECT_FALSE(error.empty());
  }
}
