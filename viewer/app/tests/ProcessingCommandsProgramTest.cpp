// The direct adjustments in the running program: Invert as one history entry that Undo takes
// back, and over every frame of a saved multi-frame file once processing applies to all.
#include "platform/testing/TestSupport.h"
#include "viewer/app/tests/ProgramFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace tavren::viewer {
namespace {

const char* const kCompare =
    "import sys, numpy as np, pydicom\n"
    "a = pydicom.dcmread(sys.argv[1]).pixel_array.astype(np.int64)\n"
    "b = pydicom.dcmread(sys.argv[2]).pixel_array.astype(np.int64)\n"
    "a = a.reshape((-1,) + a.shape[-2:]); b = b.reshape((-1,) + b.shape[-2:])\n"
    "same = [bool((a[i] == b[i]).all()) for i in range(len(a))]\n"
    "want = sys.argv[3] == 'same'\n"
    "assert all(s == want for s in same), same\n";

TEST(ZvtoolProcessing, InvertAddsOneEntryUndoRestoresAndAllFramesChangeInTheSavedFile) {
  test::TempDir dir;
  // Processing Actions is switched on below; the program keeps the switch in its own settings.
  const test::ScopedEnv config("TAVREN_CONFIG_DIR", (dir / "config").string());
  const auto single = test::MakeImage(dir / "ct.dcm", {"--rows", "16", "--cols", "16"});
  const auto multi = test::MakeImage(dir / "multi.dcm", {"--frames", "10", "--rows", "8", "--cols", "8"});
  if (single.empty() || multi.empty()) GTEST_SKIP() << "pydicom cannot write the test image";
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  const std::string inverted = (dir / "inv.dcm").string(), undone = (dir / "undo.dcm").string(),
                    all = (dir / "all.dcm").string();
  std::string out;
  ASSERT_EQ(test::RunProgram({zvtool, "run", single.string(), "--cmd", "33037", "--save", inverted, "--state"}, &out),
            0)
      << out;
  EXPECT_NE(out.find("\"count\": 2"), std::string::npos) << out;
  ASSERT_EQ(test::RunProgram({zvtool, "run", single.string(), "--cmd", "33037", "--cmd", "57643", "--save", undone}),
            0);
  ASSERT_EQ(test::RunProgram({zvtool, "run", multi.string(), "--cmd", "33365", "--cmd", "33037", "--save", all}, &out),
            0)
      << out;
  const struct {
    std::string source, result, expect;
  } checks[] = {{single.string(), inverted, "differ"}, {single.string(), undone, "same"}, {multi.string(), all, "differ"}};
  for (const auto& c : checks) {
    std::string py;
    EXPECT_EQ(test::RunProgram({"/usr/bin/python3", "-c", kCompare, c.source, c.result, c.expect}, &py), 0)
        << c.result << "\n" << py;
  }
}

}  // namespace
}  // namespace tavren::viewer
