// The geometry commands: which histories restart, what the files and the working data set say
// afterwards, and that a failed run changes nothing.
#include "viewer/app/tests/ImageCommandFixture.h"
#include "viewer/view/MCAnnotation.h"

#include <cstdio>
#include <stdexcept>

namespace tavren::viewer {
namespace {

using Geometry = MCDocumentDialogs;

class DocumentGeometryTest : public ImageCommandTest {};

TEST_F(DocumentGeometryTest, HistoriesRestartAsEachCommandSays) {
  enum Command { kLeft, kHalf, kFlipV, kCustomZero };
  struct Case {
    Command command;
    int frames, rows, cols;
    int entries;  // after a flip and then the command; 2 when the command restarted the history
  };
  const Case cases[] = {
      {kLeft, 3, 16, 16, 3},      {kLeft, 3, 8, 16, 2},       {kHalf, 3, 16, 16, 2}, {kFlipV, 3, 8, 16, 3},
      {kCustomZero, 3, 16, 16, 2}, {kCustomZero, 1, 16, 16, 3}, {kLeft, 1, 8, 16, 3},
  };
  dialogs_.rotate = Geometry::RotateValues{0, 1, 0.0};
  for (const Case& c : cases) {
    auto doc = Open({"--frames", std::to_string(c.frames), "--rows", std::to_string(c.rows), "--cols",
                     std::to_string(c.cols)});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    doc->OnFlipHorizontal();
    const MCBitmap before = *doc->GetCurrentBitmap();
    switch (c.command) {
      case kLeft: doc->OnRotateLeft(); break;
      case kHalf: doc->OnRotate180(); break;
      case kFlipV: doc->OnFlipVertical(); break;
      case kCustomZero: doc->OnRotateCustom(); break;
    }
    for (int p = 0; p < c.frames; ++p) {
      const MCImageItem* item = doc->GetFrameItem(p);
      EXPECT_EQ(item->GetHistoryCount(), c.entries) << c.command << " frames " << c.frames << " position " << p;
      EXPECT_EQ(item->GetHistoryIndex(), c.entries - 1);
    }
    if (c.command == kCustomZero) {
      const MCBitmap* after = doc->GetCurrentBitmap();
      ASSERT_EQ(after->GetWidth(), before.GetWidth());
      EXPECT_TRUE(std::equal(before.GetBits(), before.GetBits() + before.GetRowBytes() * before.GetHeight(),
                             after->GetBits()));
    }
    EXPECT_EQ(frame_.progressMade, c.frames > 1 ? c.frames : 0);
    frame_.progressMade = 0;
    EXPECT_EQ(doc->m_bApplyProcessingToAll, c.frames > 1);
  }
  EXPECT_EQ(frame_.waitCursors, 0);
  EXPECT_EQ(frame_.progressWindows, 0);
}

TEST_F(DocumentGeometryTest, UndoAfterTwoRestartingTurnsRestoresTheFirstTurnsElements) {
  OPEN_OR_SKIP(doc, {"--frames", "2", "--rows", "8", "--cols", "16", "--set", "0020,0020,CS,L\\P"});
  doc->OnRotateLeft();
  doc->OnRotateLeft();
  ASSERT_EQ(doc->GetCurrentFrameItem()->GetHistoryCount(), 2);
  for (const dicom::MCDicom* ds : Sets(*doc)) EXPECT_EQ(Text(*ds, 0x0020, 0x0020), "R\\A");
  doc->OnEditUndo();
  for (const dicom::MCDicom* ds : Sets(*doc)) EXPECT_EQ(Text(*ds, 0x0020, 0x0020), "P\\R");
}

TEST_F(DocumentGeometryTest, ImageSizeToTheSameSizeChangesNothingCanvasSizeAddsAnEntry) {
  OPEN_OR_SKIP(doc, {"--rows", "16", "--cols", "16"});
  const MCImageItem* item = doc->GetCurrentFrameItem();
  dialogs_.imageSize = Geometry::ImageSizeValues{16, 16, 0};
  doc->OnImageSize();
  EXPECT_EQ(item->GetHistoryCount(), 1);
  dialogs_.canvas = Geometry::CanvasSizeValues{16, 16, 4};
  doc->OnCanvasSize();
  EXPECT_EQ(item->GetHistoryCount(), 2);
  EXPECT_EQ(doc->GetCurrentBitmap()->GetWidth(), 16);
}

TEST_F(DocumentGeometryTest, HalfImageSizeResizesGraphicOverlaysAndDoublesSpacingUntilUndone) {
  // 6000 a graphic plane of its own size, 6002 a region plane, 6006 past the gap at 6004.
  OPEN_OR_SKIP(doc, {"--rows", "16", "--cols", "16", "--set", "0028,0030,DS,0.5\\0.25", "--overlay",
                     "6000,12,12,G", "--overlay", "6002,16,16,R", "--overlay", "6006,16,16,G"});
  dialogs_.imageSize = Geometry::ImageSizeValues{8, 8, 0};
  doc->OnImageSize();
  for (const dicom::MCDicom* ds : Sets(*doc)) {
    EXPECT_EQ(Number(*ds, 0x0028, 0x0010), 8);
    EXPECT_EQ(Number(*ds, 0x0028, 0x0011), 8);
    EXPECT_EQ(Number(*ds, 0x6000, 0x0010), 8);
    EXPECT_EQ(Number(*ds, 0x6000, 0x0011), 8);
    EXPECT_EQ(Number(*ds, 0x6002, 0x0010), 16);
    EXPECT_EQ(Number(*ds, 0x6006, 0x0011), 16);
    double first = 0, second = 0;
    ASSERT_TRUE(ds->GetPixelSpacing(first, second));
    EXPECT_DOUBLE_EQ(first, 1.0);
    EXPECT_DOUBLE_EQ(second, 0.5);
  }
  // The first value is the spacing between rows: the vertical one.
  double h = 0, v = 0;
  doc->GetPixelSpacing(h, v);
  EXPECT_DOUBLE_EQ(h, 0.5);
  EXPECT_DOUBLE_EQ(v, 1.0);
  doc->OnEditUndo();
  for (const dicom::MCDicom* ds : Sets(*doc)) {
    EXPECT_EQ(Number(*ds, 0x0028, 0x0011), 16);
    EXPECT_EQ(Number(*ds, 0x6000, 0x0010), 12);
    EXPECT_EQ(Text(*ds, 0x0028, 0x0030), "0.5\\0.25");
  }
}

// The geometry turns every plane up to 6096 while Undo kept only 6000 to 601E: a plane above
// came back turned.
TEST_F(DocumentGeometryTest, UndoPutsBackOverlaysAboveTheSixteenthGroup) {
  std::vector<std::string> options = {"--rows", "16", "--cols", "16"};
  for (int g = 0x6000; g <= 0x6022; g += 2) {
    char plane[32];
    std::snprintf(plane, sizeof plane, "%04X,4,8,G", g);
    options.insert(options.end(), {"--overlay", plane});
  }
  OPEN_OR_SKIP(doc, options);
  doc->OnRotateLeft();
  for (const dicom::MCDicom* ds : Sets(*doc)) EXPECT_EQ(Number(*ds, 0x6022, 0x0010), 8);
  doc->OnEditUndo();
  for (const dicom::MCDicom* ds : Sets(*doc)) {
    EXPECT_EQ(Number(*ds, 0x6020, 0x0010), 4);
    EXPECT_EQ(Number(*ds, 0x6022, 0x0010), 4);
    EXPECT_EQ(Number(*ds, 0x6022, 0x0011), 8);
  }
}

TEST_F(DocumentGeometryTest, ColumnsAndRowsFollowThePixelAspectRatio) {
  // Opening doubles the width of frames whose pixels are twice as high as wide.
  OPEN_OR_SKIP(doc, {"--rows", "1024", "--cols", "256", "--bits", "8", "--set", "0028,0034,IS,2\\1"});
  ASSERT_EQ(doc->GetCurrentBitmap()->GetWidth(), 512);
  ASSERT_EQ(doc->GetCurrentBitmap()->GetHeight(), 1024);
  doc->OnFlipHorizontal();
  // Columns undo the widening of opening; Rows are the frame's own height: the file's 256 x 1024.
  for (const dicom::MCDicom* ds : Sets(*doc)) {
    EXPECT_EQ(Number(*ds, 0x0028, 0x0011), 256);
    EXPECT_EQ(Number(*ds, 0x0028, 0x0010), 1024);
  }
}

TEST_F(DocumentGeometryTest, AnObliqueOrientationTurnsLeftIntoReversedLetters) {
  OPEN_OR_SKIP(doc, {"--set", "0020,0020,CS,LP\\FH"});
  doc->OnRotateLeft();
  for (const dicom::MCDicom* ds : Sets(*doc)) {
    EXPECT_EQ(Text(*ds, 0x0020, 0x0020), "HF\\AR");
    EXPECT_EQ(Text(*ds, 0x0020, 0x0037), "(none)");  // none is made
  }
}

TEST_F(DocumentGeometryTest, AnnotationsGoOnlyWhenASideShrinks) {
  struct Case {
    bool turnLeft;
    int rows, cols;
    int annotations;
  };
  for (const Case& c : {Case{true, 256, 512, 0}, Case{false, 256, 512, 1}, Case{true, 16, 16, 1}}) {
    auto doc = Open({"--rows", std::to_string(c.rows), "--cols", std::to_string(c.cols), "--bits", "8"});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    view::MCAnnotation arrow(view::kAnnotationArrow);
    arrow.m_pPoints = {{2, 2}, {12, 12}};
    doc->AddArrowAnnotation(arrow);
    ASSERT_EQ(doc->GetFrameAnnotationCount(0), 1);
    if (c.turnLeft) doc->OnRotateLeft();
    else doc->OnFlipHorizontal();
    EXPECT_EQ(doc->GetFrameAnnotationCount(0), c.annotations) << c.rows << "x" << c.cols;
  }
}

TEST_F(DocumentGeometryTest, ACropPastTheEdgeIsCutAndCropsTheOverlays) {
  OPEN_OR_SKIP(doc, {"--rows", "16", "--cols", "16", "--overlay", "6000,16,16,G"});
  doc->CropToRect(4, 6, 100, 100);
  EXPECT_EQ(doc->GetCurrentBitmap()->GetWidth(), 12);
  EXPECT_EQ(doc->GetCurrentBitmap()->GetHeight(), 10);
  for (const dicom::MCDicom* ds : Sets(*doc)) {
    EXPECT_EQ(Number(*ds, 0x6000, 0x0011), 12);
    EXPECT_EQ(Number(*ds, 0x6000, 0x0010), 10);
    EXPECT_EQ(Number(*ds, 0x0028, 0x0010), 10);
  }
}

TEST_F(DocumentGeometryTest, FramesDecodedOnDemandRefuseAndKeepUndoDisabled) {
  SetAvailableMemorySource([] { return 0.0; });
  OPEN_OR_SKIP(doc, {"--frames", "3", "--rows", "8", "--cols", "16"});
  ASSERT_TRUE(doc->m_ImageList.framesOnDemand);
  EXPECT_FALSE(doc->OnUpdateGeometry());
  dialogs_.imageSize = Geometry::ImageSizeValues{4, 4, 0};
  doc->OnRotateLeft();
  doc->OnImageSize();
  doc->CropToRect(0, 0, 3, 3);
  EXPECT_EQ(doc->GetCurrentBitmap()->GetWidth(), 16);
  EXPECT_FALSE(doc->OnUpdateEditUndo());
  EXPECT_FALSE(doc->OnUpdateEditRedo());
  EXPECT_EQ(frame_.waitCursors, 0);
}

TEST_F(DocumentGeometryTest, AFailedOperationLeavesFilesAndFramesAsTheyWere) {
  OPEN_OR_SKIP(doc, {"--frames", "3", "--rows", "8", "--cols", "16", "--set", "0020,0020,CS,L\\P", "--overlay",
                     "6000,8,16,G"});
  std::vector<const MCBitmap*> bitmaps;
  for (int p = 0; p < 3; ++p) bitmaps.push_back(doc->GetFrameBitmap(p));
  CZeltoDICOMDoc::SetGeometryFrameCheck([](std::int32_t p) {
    if (p == 1) throw std::runtime_error("Memory allocation error");
  });
  doc->OnRotateLeft();
  ASSERT_EQ(errors_, std::vector<std::string>{"Memory allocation error"});
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(doc->GetFrameBitmap(p), bitmaps[p]);
    EXPECT_EQ(doc->GetFrameItem(p)->GetHistoryCount(), 1);
  }
  for (const dicom::MCDicom* ds : Sets(*doc)) {
    EXPECT_EQ(Number(*ds, 0x0028, 0x0011), 16);
    EXPECT_EQ(Number(*ds, 0x6000, 0x0011), 16);
    EXPECT_EQ(Text(*ds, 0x0020, 0x0020), "L\\P");
  }
  EXPECT_EQ(frame_.progressMade, 3);
  EXPECT_EQ(frame_.progressWindows, 0);
  EXPECT_EQ(frame_.waitCursors, 0);
}

}  // namespace
}  // namespace tavren::viewer
