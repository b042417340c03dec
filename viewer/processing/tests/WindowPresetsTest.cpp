// The window presets file: files written by a script read back as the viewer reads them, and
// what the viewer writes.
#include "viewer/processing/WindowPresets.h"

#include "platform/testing/TestSupport.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavren::processing {
namespace {

namespace fs = std::filesystem;

// Runs the Python script that writes a presets file independently of the C++ writer, and reports
// success only for exit code 0. Options follow the output path in the order given.
bool MakePresetFile(const fs::path& out, std::vector<std::string> options) {
  std::vector<std::string> args = {TAVREN_TEST_PYTHON,
                                   std::string(TAVREN_SOURCE_DIR) + "/viewer/processing/tests/make_custwin.py",
                                   out.string()};
  args.insert(args.end(), options.begin(), options.end());
  return test::RunProgram(args) == 0;
}

// Binary mode keeps line-end translation from altering the bytes being compared.
std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const WindowPresetList& list) {
  std::vector<std::string> names;
  for (const auto& p : list) names.push_back(p.Name());
  return names;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own dir_ and no
// presets file carries over from another.
class WindowPresetsFile : public ::testing::Test {
 protected:
  test::TempDir dir_;
  fs::path File() const { return dir_.path() / "custwin.dat"; }
};

TEST_F(WindowPresetsFile, HeadersAndCountsDecideBetweenTheFileAndTheDefaults) {
  const std::vector<std::string> two = {"--record", "Mine", "10", "20", "--record", "Yours", "-30", "40"};
  const std::vector<std::string> defaults = Names(DefaultWindowPresets());
  // A wrong magic, another version or a count of zero gives the defaults, while letter case in the
  // magic does not matter. A positive count is only an upper bound: 5 with two records stops at
  // the end of the file, and 1 leaves the second record unread.
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> names;
  } cases[] = {
      {"lower-case first magic", {"--magic1", "quarnetix"}, {"Mine", "Yours"}},
      {"lower-case second magic", {"--magic2", "custwin"}, {"Mine", "Yours"}},
      {"foreign magic", {"--magic1", "QUARNETIY"}, defaults},
      {"version 1", {"--version", "1"}, defaults},
      {"N = 0", {"--count", "0"}, defaults},
      // A negative count reads no record and adds no defaults.
      {"N = -1", {"--count", "-1"}, {}},
      {"N = -2147483648", {"--count", "-2147483648"}, {}},
      {"N = 5 with two records", {"--count", "5"}, {"Mine", "Yours"}},
      {"N = 1 with two records", {"--count", "1"}, {"Mine"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = c.options;
    options.insert(options.end(), two.begin(), two.end());
    ASSERT_TRUE(MakePresetFile(File(), options)) << c.what;
    const WindowPresetList list = ReadWindowPresets(File().string());
    EXPECT_EQ(Names(list), c.names) << c.what;
    // Centre and width are checked only when the names came from the file: an empty list has no
    // element 0, and the defaults hold other numbers.
    if (!c.names.empty() && c.names != defaults) {
      EXPECT_EQ(list[0].centre, 10) << c.what;
      EXPECT_EQ(list[0].width, 20) << c.what;
    }
  }
  EXPECT_EQ(ReadWindowPresets((dir_.path() / "missing.dat").string()).size(), 9u);
}

TEST_F(WindowPresetsFile, ShortFilesAndHalfRecordsReadNothingBeyondTheEnd) {
  // The header takes 24 bytes and a record 264, so the first cut leaves 200 bytes of the second
  // record. A cut record is dropped and the whole ones before it are kept; a cut header brings
  // back the nine defaults.
  ASSERT_TRUE(MakePresetFile(File(), {"--count", "3", "--record", "Whole", "1", "2", "--record", "Cut", "3", "4"}));
  // The second record loses its width: only the whole first one is read.
  fs::resize_file(File(), 24 + 264 + 200);
  EXPECT_EQ(Names(ReadWindowPresets(File().string())), std::vector<std::string>{"Whole"});
  fs::resize_file(File(), 20);  // not even the count
  EXPECT_EQ(ReadWindowPresets(File().string()).size(), 9u);
}

TEST_F(WindowPresetsFile, TheOldMisspeltLungNameIsMendedOnlyInItsOwnLetterCase) {
  // The mending compares case-sensitively, so the lower-case name counts as the user's own and
  // stays.
  ASSERT_TRUE(MakePresetFile(File(), {"--record", "CT - Lang", "-500", "1500", "--record", "ct - lang", "1", "2"}));
  EXPECT_EQ(Names(ReadWindowPresets(File().string())), (std::vector<std::string>{"CT - Lung", "ct - lang"}));
}

TEST_F(WindowPresetsFile, DefaultsAreTheNineNamedWindows) {
  const WindowPresetList& d = DefaultWindowPresets();
  // Asserted, not expected, because the lines below index up to 8.
  ASSERT_EQ(d.size(), 9u);
  EXPECT_EQ(d[1].Name(), "CT - Lung");
  EXPECT_EQ(d[1].centre, -500);
  EXPECT_EQ(d[1].width, 1500);
  EXPECT_EQ(d[8].Name(), "US - Low Contrast");
}

TEST_F(WindowPresetsFile, WritingGivesTheScriptsBytesAndReplacesAReadOnlyFile) {
  const std::string longName(300, 'A');
  // The three names test different things: a percent sign must be written literally, 300 letters
  // must be cut to 255, and \xe9 is a single byte in memory and in the file, though the script is
  // given the same letter as the UTF-8 pair C3 A9.
  WindowPresetList list = {{"Wide % window", -500, 40000}, {longName, 1, 2}, {"Caf\xe9", 3, 4}};
  ASSERT_TRUE(MakePresetFile(File(), {"--record", "Old", "0", "0"}));
  // The old file is made read-only so that the write has to replace it; the check on owner_write
  // below makes sure the new file can be written again.
  fs::permissions(File(), fs::perms::owner_read, fs::perm_options::replace);
  ASSERT_TRUE(WriteWindowPresets(File().string(), list));
  const fs::path expected = dir_.path() / "expected.dat";
  ASSERT_TRUE(MakePresetFile(expected, {"--record", "Wide % window", "-500", "40000", "--record", longName, "1",
                                        "2", "--record", "Caf\xc3\xa9", "3", "4"}));
  // 24 + 264 * 3 = 816 bytes, so nothing of the old record remains.
  EXPECT_EQ(fs::file_size(File()), 24u + 264u * 3);
  EXPECT_EQ(Bytes(File()), Bytes(expected));
  EXPECT_NE(fs::status(File()).permissions() & fs::perms::owner_write, fs::perms::none);
  const WindowPresetList back = ReadWindowPresets(File().string());
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].Name(), std::string(255, 'A'));
  EXPECT_EQ(back[0].centre, -500);
  EXPECT_EQ(back[0].width, 40000);
}

TEST_F(WindowPresetsFile, AFolderThatCannotBeWrittenFailsAndLeavesNothingBehind) {
  // The parent folder does not exist. The writer has to report failure and must not create the
  // folder on the way.
  EXPECT_FALSE(WriteWindowPresets((dir_.path() / "gone" / "custwin.dat").string(), DefaultWindowPresets()));
  EXPECT_FALSE(fs::exists(dir_.path() / "gone"));
}

}  // namespace
}  // namespace tavren::processing
