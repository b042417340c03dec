/*
 * Checks how an opened document keeps each frame's window, undo history, pixel values and current
 * position, on small images generated for the purpose. Each test opens its own image through the
 * fixture, drives the document's setters and command handlers, then reads the result back through
 * getters or straight from the frame list. The Ctrl key state is a static callback shared by all
 * documents, so it is reset after every test.
 */
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/tests/DocumentFixture.h"

#include <gtest/gtest.h>

namespace tavren::viewer {
namespace {

class DocumentTest : public ::testing::Test {
 protected:
  // Opens a generated image; an empty document when pydicom is missing.
  std::unique_ptr<CZeltoDICOMDoc> Open(std::vector<std::string> options) {
    // The counter gives each opening its own file name, so a test that opens several images in a
    // loop never overwrites an earlier one.
    return test::OpenGeneratedDocument(dir_ / ("img" + std::to_string(count_++) + ".dcm"), std::move(options));
  }
  // The callback is static and a test's lambda may capture a local by reference; left set, it
  // would outlive that local and be there for the next test.
  void TearDown() override { CZeltoDICOMDoc::SetCtrlKeyState(nullptr); }

  test::TempDir dir_;
  int count_ = 0;
};

TEST_F(DocumentTest, WindowInModalityUnitsIsStoredInStoredUnits) {
  OPEN_OR_SKIP(doc, {"--intercept", "-1024"});
  doc->SetWindowLevel(40, 400);
  // Stored centre = 40 - (-1024) = 1064. An intercept only shifts values, so the width stays 400,
  // and the getters take the shift off again to give 40.
  EXPECT_EQ(doc->GetCurrentFrameItem()->window[0], 1064);
  EXPECT_EQ(doc->GetCurrentFrameItem()->window[4], 400);
  EXPECT_EQ(doc->GetWindowCenter(), 40);
  EXPECT_EQ(doc->GetWindowWidth(), 400);
  EXPECT_EQ(doc->GetCurrentBitmap()->GetHeader().windowCenter, 1064);
}

TEST_F(DocumentTest, ApplyToAllUnlessCtrlAndLiveChangesTouchOneFrame) {
  OPEN_OR_SKIP(doc, {"--frames", "5"});
  bool ctrl = false;
  CZeltoDICOMDoc::SetCtrlKeyState([&] { return ctrl; });
  doc->GoToFrame(2);
  const std::int32_t before = doc->GetFrameWindowWidth(0);
  doc->SetCurrentFrameWindowLevel(1000, 900);  // a drag in progress
  EXPECT_EQ(doc->GetFrameWindowWidth(2), 900);
  EXPECT_EQ(doc->GetFrameWindowWidth(0), before);
  doc->SetWindowLevel(1000, 900);  // released
  for (int p = 0; p < 5; ++p) EXPECT_EQ(doc->GetFrameWindowWidth(p), 900) << p;
  // With Ctrl down the same call reaches only the current frame, 2, so frame 0 keeps the 900 set
  // before.
  ctrl = true;
  doc->SetWindowLevel(1100, 700);
  EXPECT_EQ(doc->GetFrameWindowWidth(2), 700);
  EXPECT_EQ(doc->GetFrameWindowWidth(0), 900);
  ctrl = false;
  doc->m_bApplyWindowToAll = false;
  doc->SetWindowLevel(1100, 600);
  EXPECT_EQ(doc->GetFrameWindowWidth(1), 900);
}

TEST_F(DocumentTest, ThreeUndosReturnToTheStartAndAFourthIsDisabled) {
  OPEN_OR_SKIP(doc, {});
  const std::int32_t centre = doc->GetWindowCenter(), width = doc->GetWindowWidth();
  EXPECT_FALSE(doc->OnUpdateApplyDefaultWindow());
  EXPECT_FALSE(doc->CanUndoWindowLevel());
  // Each call is one undo step: three undos walk back through 500 and 300 to the opening window,
  // and one redo then gives 300, the first change.
  for (int w : {300, 500, 700}) doc->SetWindowLevel(1000, w);
  EXPECT_TRUE(doc->OnUpdateApplyDefaultWindow());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(doc->CanUndoWindowLevel()) << i;
    doc->OnUndoWindow();
  }
  EXPECT_FALSE(doc->CanUndoWindowLevel());
  EXPECT_EQ(doc->GetWindowCenter(), centre);
  EXPECT_EQ(doc->GetWindowWidth(), width);
  EXPECT_TRUE(doc->CanRedoWindowLevel());
  doc->OnRedoWindow();
  EXPECT_EQ(doc->GetWindowWidth(), 300);
  doc->OnApplyDefaultWindow();
  EXPECT_EQ(doc->GetWindowWidth(), width);
  EXPECT_FALSE(doc->OnUpdateApplyDefaultWindow());
}

TEST_F(DocumentTest, HiddenCurrentFrameMovesToTheFirstVisible) {
  OPEN_OR_SKIP(doc, {"--frames", "3"});
  doc->m_ImageList.order[0].visible = false;
  EXPECT_EQ(doc->m_ImageList.currentFrame, 0u);
  // Hiding a frame does not move the current index by itself; it is this read of the window that
  // moves it from 0 to 1, so a getter can change state here.
  doc->GetWindowCenter();
  EXPECT_EQ(doc->m_ImageList.currentFrame, 1u);
}

TEST_F(DocumentTest, PixelValueForms) {
  struct Case {
    std::vector<std::string> options;
    std::int32_t atOrigin, frameMax;
  };
  // The expected values are stored value * slope + intercept with the fraction dropped: 4095 -
  // 1024 = 3071, 3 * 0.5 = 1.5 gives 1, and 4095 * 0.5 = 2047.5 gives 2047. The sum 30000 + 4095 =
  // 34095 would turn negative in a signed 16-bit result.
  const Case cases[] = {
      {{"--intercept", "-1024"}, -1024, 3071},
      {{"--intercept", "0", "--slope", "0.5", "--ramp", "3,4095"}, 1, 2047},
      // Beyond 16 bits a probed value keeps its sign and size.
      {{"--intercept", "30000", "--ramp", "4095,4095"}, 34095, 34095},
      // An 8-bit frame's header spans the whole byte range.
      {{"--ramp", "3,250", "--bits", "8"}, 3, 255},
  };
  for (const Case& c : cases) {
    auto doc = Open(c.options);
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    std::int32_t v = 0;
    std::uint8_t r, g, b;
    EXPECT_TRUE(doc->GetFramePixelValue(0, 0, 0, v, r, g, b));
    EXPECT_EQ(v, c.atOrigin);
    EXPECT_EQ(doc->GetFrameMaxPixelValue(0), c.frameMax);
    // A position outside the image or a frame index past the last is refused with false; frames
    // count from 0, so index 1 is already too far for a single frame.
    EXPECT_FALSE(doc->GetFramePixelValue(0, 16, 0, v, r, g, b));
    EXPECT_FALSE(doc->GetFramePixelValue(1, 0, 0, v, r, g, b));
  }
}

TEST_F(DocumentTest, GreyColoursAndPictureGeometry) {
  // The background is the darkest value shown, or Pixel Padding Value; the foreground the brightest.
  struct Case {
    std::vector<std::string> more;
    std::int32_t foreground, background;
  };
  // MONOCHROME1 shows low values bright, so the two ends of the ramp swap; a padding value of 7
  // replaces only the background.
  for (const Case& c : {Case{{}, 4000, 300}, Case{{"--set", "0028,0004,CS,MONOCHROME1"}, 300, 4000},
                        Case{{"--set", "0028,0120,US,7"}, 4000, 7}}) {
    std::vector<std::string> options = {"--ramp", "300,4000"};
    options.insert(options.end(), c.more.begin(), c.more.end());
    auto doc = Open(options);
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    EXPECT_EQ(doc->GetForegroundColor(), c.foreground) << c.background;
    EXPECT_EQ(doc->GetBackgroundColor(), c.background) << c.background;
  }
  // With no image opened the getters return false yet still overwrite the zeros with defaults, 1.0
  // for spacing and 0.5 for thickness.
  CZeltoDICOMDoc picture;
  double x = 0, y = 0, t = 0;
  EXPECT_FALSE(picture.GetPixelSpacing(x, y));
  EXPECT_EQ(x, 1.0);
  EXPECT_FALSE(picture.GetSliceThickness(t));
  EXPECT_EQ(t, 0.5);
}

TEST_F(DocumentTest, FrameSteppingClampsAndUpdatesEnable) {
  OPEN_OR_SKIP(doc, {"--frames", "10"});
  EXPECT_EQ(doc->m_nWandTolerance, 100);
  EXPECT_FALSE(doc->OnUpdateFirstPreviousFrame());
  EXPECT_TRUE(doc->OnUpdateNextLastFrame());
  doc->OnNextFrame();
  doc->OnNextFrame();
  EXPECT_EQ(doc->GetCurrentFrameIndex(), 2);
  // Out-of-range targets are clamped to the ends, 0 and 9, rather than ignored, and stepping on
  // from the last frame stays there.
  doc->GoToFrame(-5);
  EXPECT_EQ(doc->GetCurrentFrameIndex(), 0);
  doc->GoToFrame(1000);
  EXPECT_EQ(doc->GetCurrentFrameIndex(), 9);
  EXPECT_FALSE(doc->OnUpdateNextLastFrame());
  doc->OnNextFrame();
  EXPECT_EQ(doc->GetCurrentFrameIndex(), 9);
  doc->OnPreviousFrame();
  EXPECT_EQ(doc->GetCurrentFrameIndex(), 8);
  // Next and Last stay enabled only while a later position is visible.
  doc->m_ImageList.order[9].visible = false;
  EXPECT_FALSE(doc->OnUpdateNextLastFrame());
  doc->OnFirstFrame();
  EXPECT_EQ(doc->GetCurrentFrameIndex(), 0);
}

}  // namespace
}  // namespace tavren::viewer
