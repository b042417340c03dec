// The geometry commands: which histories restart, what the files and the working data set say
// afterwards, and that a failed run changes nothing.
#include "viewer/app/AnnotationPainter.h"
#include "viewer/app/tests/ImageCommandFixture.h"
#include "viewer/view/MCAnnotation.h"

#include <array>
#include <cmath>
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
  // The size limit is the frame's own, at its depth.
  EXPECT_EQ(dialogs_.canvasBits, doc->GetCurrentBitmap()->GetHeader().bitsPerPixel);
  EXPECT_NE(dialogs_.canvasBits, 32);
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

// Pixels twice as high as wide (Pixel Aspect Ratio 2\\1) stay as stored: a flip or a turn is an
// exact reordering of them, and the ratio written describes the new pixels (a quarter turn
// exchanges its numbers, a resample gives each axis its factor, a turn by an angle squares them).
TEST_F(DocumentGeometryTest, PixelsOfAnAspectRatioAreReorderedExactlyAndTheRatioFollows) {
  enum Command { kFlipH, kFlipV, kHalf, kLeft, kRight, kSize, kCustom };
  struct Case {
    Command command;
    int columns, rows;
    const char* ratio;
  };
  const Case cases[] = {
      {kFlipH, 6, 4, "2\\1"}, {kFlipV, 6, 4, "2\\1"}, {kHalf, 6, 4, "2\\1"}, {kLeft, 4, 6, "1\\2"},
      {kRight, 4, 6, "1\\2"}, {kSize, 3, 4, "1\\1"},  {kCustom, 0, 0, "1\\1"},
  };
  dialogs_.imageSize = Geometry::ImageSizeValues{3, 4, 0};
  dialogs_.rotate = Geometry::RotateValues{0, 0, 30.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto doc = Open({"--rows", "4", "--cols", "6", "--ramp", "0,23", "--set", "0028,0034,IS,2\\1"});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    const MCBitmap before = *doc->GetCurrentBitmap();
    ASSERT_EQ(before.GetWidth(), 6);
    ASSERT_EQ(before.GetHeight(), 4);
    EXPECT_DOUBLE_EQ(doc->GetPixelAspect(), 2.0);
    switch (c.command) {
      case kFlipH: doc->OnFlipHorizontal(); break;
      case kFlipV: doc->OnFlipVertical(); break;
      case kHalf: doc->OnRotate180(); break;
      case kLeft: doc->OnRotateLeft(); break;
      case kRight: doc->OnRotateRight(); break;
      case kSize: doc->OnImageSize(); break;
      case kCustom: doc->OnRotateCustom(); break;
    }
    const MCBitmap& after = *doc->GetCurrentBitmap();
    // (A turn by an angle: the size its bitmap turn gives.)
    const int columns = c.columns ? c.columns : after.GetWidth(), rows = c.rows ? c.rows : after.GetHeight();
    ASSERT_EQ(after.GetWidth(), columns);
    ASSERT_EQ(after.GetHeight(), rows);
    const auto value = [](const MCBitmap& b, int x, int y) {
      return reinterpret_cast<const std::uint16_t*>(b.GetBits())[y * b.GetWidth() + x];
    };
    // Where each old pixel lands in an exact reordering.
    for (int y = 0; y < 4 && c.command <= kRight; ++y)
      for (int x = 0; x < 6; ++x) {
        int nx = x, ny = y;
        switch (c.command) {
          case kFlipH: nx = 5 - x; break;
          case kFlipV: ny = 3 - y; break;
          case kHalf: nx = 5 - x, ny = 3 - y; break;
          case kLeft: nx = y, ny = 5 - x; break;
          case kRight: nx = 3 - y, ny = x; break;
          default: break;
        }
        EXPECT_EQ(value(after, nx, ny), value(before, x, y)) << x << "," << y;
      }
    for (const dicom::MCDicom* ds : Sets(*doc)) {
      EXPECT_EQ(Text(*ds, 0x0028, 0x0034), c.ratio);
      EXPECT_EQ(Number(*ds, 0x0028, 0x0011), columns);
      EXPECT_EQ(Number(*ds, 0x0028, 0x0010), rows);
    }
    // Undo brings the ratio back with the pixels.
    doc->OnEditUndo();
    for (const dicom::MCDicom* ds : Sets(*doc)) EXPECT_EQ(Text(*ds, 0x0028, 0x0034), "2\\1");
    EXPECT_DOUBLE_EQ(doc->GetPixelAspect(), 2.0);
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

// The 16-bit value of a frame's pixel; -1 outside it.
int ValueAt(const MCBitmap& b, view::MCPoint p) {
  if (p.x < 0 || p.y < 0 || p.x >= b.GetWidth() || p.y >= b.GetHeight()) return -1;
  return reinterpret_cast<const std::uint16_t*>(b.GetBits())[p.y * b.GetWidth() + p.x];
}

// Where each annotation's points are drawn: a line's points shifted by its position.
std::vector<view::MCPoint> DrawnPoints(const CZeltoDICOMDoc& doc) {
  std::vector<view::MCPoint> points;
  for (const auto& a : doc.GetFrameItem(0)->annotations.Current())
    for (std::int32_t i = 0; i < a->PointCount(); ++i)
      points.push_back({a->Point(i).x + (a->IsLine() ? a->m_ptPos.x : 0), a->Point(i).y + (a->IsLine() ? a->m_ptPos.y : 0)});
  return points;
}

// Each geometry command carries an arrow and a distance with the pixels: every point stands on
// the pixel it stood on (each pixel has its own value), or for a resample or a turn by an angle on
// one of that pixel's neighbours; Undo puts them back as they were, Redo as the command left them.
TEST_F(DocumentGeometryTest, AnnotationsFollowThePixelsOfEveryCommand) {
  enum Command { kFlipH, kFlipV, kLeft, kRight, kHalf, kCanvas, kCrop, kSize, kCustom };
  for (const Command command : {kFlipH, kFlipV, kLeft, kRight, kHalf, kCanvas, kCrop, kSize, kCustom}) {
    auto doc = Open({"--rows", "16", "--cols", "24"});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    view::MCAnnotation arrow(view::kAnnotationArrow), distance(view::kAnnotationDistance);
    arrow.m_pPoints = {{3, 4}, {10, 9}};
    distance.m_pPoints = {{12, 2}, {20, 13}};
    doc->AddArrowAnnotation(arrow);
    doc->AddDistanceMeasurement(distance);
    const MCBitmap before = *doc->GetCurrentBitmap();
    const std::vector<view::MCPoint> was = DrawnPoints(*doc);
    switch (command) {
      case kFlipH: doc->OnFlipHorizontal(); break;
      case kFlipV: doc->OnFlipVertical(); break;
      case kLeft: doc->OnRotateLeft(); break;
      case kRight: doc->OnRotateRight(); break;
      case kHalf: doc->OnRotate180(); break;
      case kCanvas:
        dialogs_.canvas = Geometry::CanvasSizeValues{30, 21, 4};
        doc->OnCanvasSize();
        break;
      case kCrop: doc->CropToRect(2, 1, 21, 14); break;
      case kSize:
        dialogs_.imageSize = Geometry::ImageSizeValues{12, 8, 0};
        doc->OnImageSize();
        break;
      case kCustom:
        dialogs_.rotate = Geometry::RotateValues{0, 0, 30.0};
        doc->OnRotateCustom();
        break;
    }
    const std::vector<view::MCPoint> now = DrawnPoints(*doc);
    ASSERT_EQ(now.size(), was.size()) << command;
    const bool resampled = command == kSize || command == kCustom;
    for (std::size_t i = 0; i < was.size(); ++i) {
      const int value = ValueAt(*doc->GetCurrentBitmap(), now[i]);
      bool found = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if ((resampled || (dx == 0 && dy == 0)) && ValueAt(before, {was[i].x + dx, was[i].y + dy}) == value)
            found = true;
      EXPECT_TRUE(found) << "command " << command << ", point " << i << " moved to (" << now[i].x << ", " << now[i].y
                         << ")";
    }
    EXPECT_EQ(doc->GetFrameItem(0)->annotations.GetAt(1)->Text(),
              view::FormatTwoDecimals(view::PixelDistance(now[2].x, now[2].y, now[3].x, now[3].y)));
    doc->OnEditUndo();
    EXPECT_EQ(DrawnPoints(*doc), was) << command;
    doc->OnEditRedo();
    EXPECT_EQ(DrawnPoints(*doc), now) << command;
    EXPECT_TRUE(errors_.empty()) << command;
  }
}

// Ultrasound regions a command cannot carry (every region across a turn by an angle, one left
// outside a cut) are removed with a word, and Undo brings them back; a region that follows is
// removed silently by none.
TEST_F(DocumentGeometryTest, RegionsACommandCannotCarryAreRemovedWithAWordAndUndoBringsThemBack) {
  enum Command { kCustom, kCrop, kFlip };
  struct Case {
    Command command;
    std::size_t regionsAfter;
  };
  dialogs_.rotate = Geometry::RotateValues{0, 1, 30.0};
  for (const Case& c : {Case{kCustom, 0}, Case{kCrop, 1}, Case{kFlip, 2}}) {
    SCOPED_TRACE(c.command);
    errors_.clear();
    auto doc = Open({"--modality", "US", "--rows", "16", "--cols", "24", "--bits", "8", "--us-region",
                     "0,0,11,15,3,3,0.01,0.01", "--us-region", "12,0,23,15,3,3,0.01,0.01"});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    const auto regions = [&doc] {
      const dicom::MCDicomTag* sequence = doc->m_ImageList.workDataset->dicom.FindTag(0x0018, 0x6011);
      return sequence ? sequence->children.size() : std::size_t{0};
    };
    ASSERT_EQ(regions(), 2u);
    switch (c.command) {
      case kCustom: doc->OnRotateCustom(); break;
      case kCrop: doc->CropToRect(0, 0, 9, 15); break;
      case kFlip: doc->OnFlipHorizontal(); break;
    }
    EXPECT_EQ(regions(), c.regionsAfter);
    EXPECT_EQ(errors_, c.regionsAfter < 2 ? std::vector<std::string>{kRegionsLeftOut} : std::vector<std::string>{});
    doc->OnEditUndo();
    EXPECT_EQ(regions(), 2u);
  }
}

// A crop that leaves an arrow outside says so; Undo brings it back, Redo takes it away again.
TEST_F(DocumentGeometryTest, ACropSaysItRemovesAnnotationsAndUndoBringsThemBack) {
  OPEN_OR_SKIP(doc, {"--rows", "16", "--cols", "24"});
  view::MCAnnotation inside(view::kAnnotationArrow), outside(view::kAnnotationArrow);
  inside.m_pPoints = {{5, 5}, {8, 8}};
  outside.m_pPoints = {{18, 12}, {22, 14}};
  doc->AddArrowAnnotation(inside);
  doc->AddArrowAnnotation(outside);
  doc->CropToRect(2, 2, 15, 11);
  ASSERT_EQ(errors_, std::vector<std::string>{kAnnotationsLeftOut});
  ASSERT_EQ(doc->GetFrameAnnotationCount(0), 1);
  EXPECT_EQ(DrawnPoints(*doc), (std::vector<view::MCPoint>{{3, 3}, {6, 6}}));
  doc->OnEditUndo();
  EXPECT_EQ(DrawnPoints(*doc), (std::vector<view::MCPoint>{{5, 5}, {8, 8}, {18, 12}, {22, 14}}));
  doc->OnEditRedo();
  EXPECT_EQ(doc->GetFrameAnnotationCount(0), 1);
  EXPECT_EQ(errors_.size(), 1u);
}

// The patient point of a pixel by a data set's Image Position, Image Orientation and Pixel Spacing.
std::array<double, 3> PatientPoint(const dicom::MCDicom& ds, double column, double row) {
  double o[6], rowSpacing = 0, columnSpacing = 0;
  std::array<double, 3> p{};
  EXPECT_TRUE(ds.GetImageOrientation(o[0], o[1], o[2], o[3], o[4], o[5]));
  EXPECT_TRUE(ds.GetPixelSpacing(rowSpacing, columnSpacing));
  const dicom::MCDicomTag* position = ds.FindTag(0x0020, 0x0032);
  const std::string text = position ? std::string(position->value.begin(), position->value.end()) : "";
  std::sscanf(text.c_str(), "%lf\\%lf\\%lf", &p[0], &p[1], &p[2]);
  for (int k = 0; k < 3; ++k) p[k] += column * columnSpacing * o[k] + row * rowSpacing * o[3 + k];
  return p;
}

// Rotate Custom on pixels twice as high as wide makes them square first: two marked pixels lie
// where they did and as far apart, by what each data set says, within a new pixel's size.
TEST_F(DocumentGeometryTest, ATurnByAnAngleOfOblongPixelsKeepsThemWhereTheyWere) {
  OPEN_OR_SKIP(doc, {"--rows", "16", "--cols", "24", "--set", "0028,0030,DS,0.5\\0.25", "--set",
                     "0020,0037,DS,1\\0\\0\\0\\1\\0", "--set", "0020,0032,DS,-10\\-20\\5"});
  const MCBitmap before = *doc->GetCurrentBitmap();
  const std::vector<view::MCPoint> marks = {{5, 3}, {18, 12}};
  std::vector<std::array<double, 3>> was;
  for (const view::MCPoint m : marks) was.push_back(PatientPoint(*Sets(*doc)[0], m.x, m.y));
  for (const int direction : {0, 1}) {
    dialogs_.rotate = Geometry::RotateValues{direction, 0, 30.0};
    doc->OnRotateCustom();
    const MCBitmap* after = doc->GetCurrentBitmap();
    for (const dicom::MCDicom* ds : Sets(*doc)) {
      EXPECT_EQ(Text(*ds, 0x0028, 0x0030), "0.250000\\0.250000");
      std::vector<std::array<double, 3>> now;
      for (std::size_t k = 0; k < marks.size(); ++k) {
        // The middle of the pixels holding the mark's value (a pixel made square is two).
        std::array<double, 3> sum{};
        int count = 0;
        for (int y = 0; y < after->GetHeight(); ++y)
          for (int x = 0; x < after->GetWidth(); ++x)
            if (ValueAt(*after, {x, y}) == ValueAt(before, marks[k])) {
              const auto p = PatientPoint(*ds, x, y);
              for (int i = 0; i < 3; ++i) sum[i] += p[i];
              ++count;
            }
        ASSERT_GT(count, 0) << direction;
        now.push_back({sum[0] / count, sum[1] / count, sum[2] / count});
        EXPECT_LE(std::hypot(now[k][0] - was[k][0], now[k][1] - was[k][1], now[k][2] - was[k][2]), 0.25)
            << "direction " << direction << ", mark " << k;
      }
      const auto length = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
      };
      EXPECT_NEAR(length(now[0], now[1]), length(was[0], was[1]), 0.25) << direction;
    }
    doc->OnEditUndo();
    EXPECT_EQ(Text(*Sets(*doc)[0], 0x0028, 0x0030), "0.5\\0.25");
  }
  EXPECT_TRUE(errors_.empty());

  // Pixels so oblong that squaring them would pass the largest Rows a file holds: refused.
  OPEN_OR_SKIP(thin, {"--rows", "16", "--cols", "24", "--set", "0028,0030,DS,1\\0.0001"});
  thin->OnRotateCustom();
  EXPECT_EQ(errors_, std::vector<std::string>{"The turned image would be larger than a DICOM file can hold    "});
  EXPECT_EQ(thin->GetCurrentBitmap()->GetWidth(), 24);
  EXPECT_EQ(thin->GetCurrentFrameItem()->GetHistoryCount(), 1);
}

// A distance measured in an ultrasound region's units reads the same after each command and its
// Undo: the regions the view measures with follow the data set, and the distance keeps to its
// region when a crop leaves another out.
TEST_F(DocumentGeometryTest, ARegionDistanceReadsTheSameAfterEveryCommand) {
  enum Command { kLeft, kFlipV, kCrop, kSize };
  for (const Command command : {kLeft, kFlipV, kCrop, kSize}) {
    // Region 1 on the left, region 2 (centimetres, 0.02 across and 0.04 down) on the right.
    auto doc = Open({"--modality", "US", "--rows", "24", "--cols", "32", "--us-region", "0,0,9,23,3,3,0.01,0.03",
                     "--us-region", "10,0,31,23,3,3,0.02,0.04"});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    view::MCAnnotation distance(view::kAnnotationDistance);
    distance.m_pPoints = {{12, 5}, {20, 5}};
    distance.m_nUSRegion = 2;
    doc->AddDistanceMeasurement(distance);
    const auto label = [&doc] {
      const view::MCAnnotation* a = doc->GetFrameItem(0)->annotations.GetAt(0);
      return DistanceLabels(a->Point(0), a->Point(1), a->m_nUSRegion, FrameAnnotationContext(*doc, 0, 3));
    };
    ASSERT_EQ(label(), std::vector<std::string>{" 0.16cm "});
    switch (command) {
      case kLeft: doc->OnRotateLeft(); break;
      case kFlipV: doc->OnFlipVertical(); break;
      case kCrop: doc->CropToRect(11, 0, 31, 23); break;
      case kSize:
        dialogs_.imageSize = Geometry::ImageSizeValues{16, 12, 0};
        doc->OnImageSize();
        break;
    }
    EXPECT_EQ(label(), std::vector<std::string>{" 0.16cm "}) << command;
    doc->OnEditUndo();
    EXPECT_EQ(label(), std::vector<std::string>{" 0.16cm "}) << command << " undone";
    EXPECT_EQ(doc->GetCurrentFile()->usRegions.size(), 2u) << command;
  }
}

// The pixels Canvas Size and Rotate Custom add hold the stored value of the background the image
// shows, within Bits Stored: the smallest value (the largest of MONOCHROME1), or Pixel Padding
// Value; not the background's modality value cut to 16 bits.
TEST_F(DocumentGeometryTest, NewPixelsHoldTheBackgroundAsStored) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool turn;
    int fill;
  };
  const std::vector<std::string> ct = {"--ramp", "100,4000", "--intercept", "-1024"};
  const auto with = [&ct](std::vector<std::string> more) {
    more.insert(more.begin(), ct.begin(), ct.end());
    return more;
  };
  const Case cases[] = {
      {"CT canvas", with({}), false, 100},
      {"CT turned", with({}), true, 100},
      {"MONOCHROME1", with({"--set", "0028,0004,CS,MONOCHROME1"}), false, 4000},
      {"Pixel Padding Value", with({"--set", "0028,0120,US,0"}), false, 0},
      // (An 8-bit frame's range is 0 .. 255.)
      {"8-bit turned smoothly", {"--bits", "8", "--ramp", "20,200", "--set", "0028,0004,CS,MONOCHROME1"}, true, 255},
  };
  dialogs_.canvas = Geometry::CanvasSizeValues{20, 20, 4};
  dialogs_.rotate = Geometry::RotateValues{0, 1, 30.0};
  for (const Case& c : cases) {
    auto doc = Open(c.options);
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    if (c.turn) doc->OnRotateCustom();
    else doc->OnCanvasSize();
    const MCBitmap* b = doc->GetCurrentBitmap();
    ASSERT_GT(b->GetWidth(), 16) << c.what;
    const bool eight = b->GetHeader().bitsPerPixel == 8;
    const auto at = [&](int i) { return eight ? b->GetBits()[i] : reinterpret_cast<const std::uint16_t*>(b->GetBits())[i]; };
    EXPECT_EQ(at(0), c.fill) << c.what;
    int largest = 0;
    for (int i = 0; i < b->GetWidth() * b->GetHeight(); ++i) largest = std::max<int>(largest, at(i));
    EXPECT_LE(largest, eight ? 255 : 4095) << c.what;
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
