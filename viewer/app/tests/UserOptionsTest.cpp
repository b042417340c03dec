/*
 * Checks how the user options travel between the settings profile and an MCUserOptions object.
 * Constructing the object reads the stored strings, fills in defaults and applies the limits, and
 * Save writes the values back as text. The tests put raw strings in, construct, save and compare
 * the raw strings that come out. The temporary folders must be created before the options, because
 * the constructor already reads the profile.
 */
#include "viewer/app/MCUserOptions.h"

#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace tavren::viewer {
namespace {

void Put(const std::string& key, const std::string& value) {
  ASSERT_TRUE(SaveSetting(kProfileApp, kUserOptionsSection, key, value));
}
std::string Stored(const std::string& key) {
  // The marker tells a missing key from one stored as an empty string, as "Header" is.
  return GetSetting(kProfileApp, kUserOptionsSection, key, "<absent>");
}

TEST(UserOptions, EmptyProfileGivesDefaultsAndSavesAll84Keys) {
  test::TempSuiteFolders folders;
  MCUserOptions o;
  EXPECT_EQ(o.annoColor, 65535u);
  EXPECT_EQ(o.docBgColor, 5263440u);
  EXPECT_EQ(o.annoFont.faceName, "Verdana");
  EXPECT_EQ(o.measFont.height, 12);
  EXPECT_EQ(o.rightTool[0], 4);
  EXPECT_EQ(o.middleTool[1], 0);
  EXPECT_EQ(o.singleInstance, 1);
  EXPECT_EQ(o.zoomPolicy, 2);
  EXPECT_EQ(o.mouseSensitivity, 50);
  ASSERT_TRUE(o.Save());
  const auto all = GetAllSettings(kProfileApp, kUserOptionsSection);
  EXPECT_EQ(all.size(), 84u);
  const std::pair<const char*, const char*> spots[] = {
      {"DAnnoColor", "65535"}, {"Style", "blue"},       {"AnnoCharFont", "Verdana"},
      {"MeasWeight", "400"},   {"ExtraWin3 Type", "3"}, {"Apply Window To All", "1"},
      {"Header", ""},          {"Paraxial Length", "100"}, {"Net Folder", ""}};
  for (const auto& [key, value] : spots) EXPECT_EQ(Stored(key), value) << key;
}

TEST(UserOptions, RangeFlagAndByteRules) {
  struct Case {
    const char* key;
    const char* stored;
    const char* savedBack;
  };
  // A value out of range falls back to the default instead of the nearest limit: 49 gives 40, not
  // 48. 257 comes back as 1, its low byte.
  const Case cases[] = {
      {"FontSizeType", "2", "1"},     {"FontSizeType", "-1", "1"},    {"FontSizeType", "0", "0"},
      {"FontSizeFactor", "11", "40"}, {"FontSizeFactor", "49", "40"}, {"FontSizeFactor", "12", "12"},
      {"FontSizeFactor", "48", "48"}, {"SingleInstance", "7", "1"},   {"AnnoItalic", "257", "1"},
      {"Video Driver", "42", "42"},   {"DAnnoColor", "255", "255"},   {"Zoom Policy", "junk", "2"},
      {"Use Asynchronous CMove", "0", "0"},
  };
  for (const Case& c : cases) {
    // Fresh folders for each row keep one row's key out of the next.
    test::TempSuiteFolders folders;
    Put(c.key, c.stored);
    MCUserOptions o;
    ASSERT_TRUE(o.Save());
    EXPECT_EQ(Stored(c.key), c.savedBack) << c.key << "=" << c.stored;
  }
}

TEST(UserOptions, LongFaceIsCutAndChangesReachTheProfileOnlyOnSave) {
  test::TempSuiteFolders folders;
  Put("AnnoCharFont", std::string(40, 'F'));
  MCUserOptions o;
  EXPECT_EQ(o.annoFont.faceName, std::string(31, 'F'));
  o.zoomPolicy = 4;
  EXPECT_EQ(Stored("Zoom Policy"), "<absent>");
  ASSERT_TRUE(o.Save());
  // A new object reads the profile again, so this proves the round trip.
  EXPECT_EQ(MCUserOptions().zoomPolicy, 4);
}

}  // namespace
}  // namespace tavren::viewer
