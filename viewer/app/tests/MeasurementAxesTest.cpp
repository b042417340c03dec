// Measurements on images whose pixels are not square. Pixel Spacing and Imager Pixel Spacing give
// the spacing between rows (the vertical one) first, then the spacing between columns: distances,
// angles and rulers take each axis' own, and a quarter turn, a resize and a calibration keep the
// pairs in that order. The spacing is read where the file holds it; pixels of no known size are
// measured in pixels.
#include "viewer/app/AnnotationPainter.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/PixelSpacingCommand.h"
#include "viewer/app/tests/ImageCommandFixture.h"
#include "viewer/view/MCAnnotationList.h"

#include <QImage>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavren::viewer {
namespace {

using Geometry = MCDocumentDialogs;

class MeasurementAxes : public ImageCommandTest {
 protected:
  // The labels of a distance drawn on frame 0 in `units` (0 mm, 3 region units), as painted.
  static std::string Distance(CZeltoDICOMDoc& doc, view::MCPoint a, view::MCPoint b, std::int32_t units = 0) {
    std::string all;
    for (const std::string& l : DistanceLabels(a, b, units == 3 ? 1 : 0, FrameAnnotationContext(doc, 0, units)))
      all += l;
    return all;
  }
  // The label of an angle of 45 degrees between the pixels: vertex (100, 100), arms along the
  // rows and along the diagonal.
  static std::string Angle(CZeltoDICOMDoc& doc) {
    return AngleLabel({100, 100}, {200, 100}, {200, 200}, FrameAnnotationContext(doc, 0, 0));
  }
};

TEST_F(MeasurementAxes, EachAxisTakesItsOwnSpacing) {
  struct Reads {
    const char *across, *down, *diagonal, *angle;
  };
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::int32_t units;
    double horizontal, vertical;
    Reads reads;
  };
  // 299 pixels across are 299 x 0.25 mm, down 299 x 0.5; (0,0) to (400,300) is 100 by 150 mm.
  const Reads anisotropic = {" 74.75mm ", " 149.50mm ", " 180.28mm ", "63.43\u00B0"};
  const std::vector<std::string> ct = {"--rows", "512", "--cols", "512", "--set", "0028,0030,DS,0.5\\0.25"};
  // A DX without Pixel Spacing is measured by its Imager Pixel Spacing.
  const std::vector<std::string> dx = {"--modality", "DX", "--set", "0018,1164,DS,0.5\\0.25"};
  const std::vector<std::string> cr = {"--modality", "CR", "--set", "0018,1164,DS,0.2\\0.1"};
  const std::vector<std::string> mr = {"--modality", "MR", "--set", "0028,0030,DS,0.5\\0.5"};
  // Ultrasound regions carry a delta per axis of their own: X across, Y down (centimetres).
  const std::vector<std::string> us = {"--modality", "US", "--rows",      "64",
                                       "--cols",     "64", "--us-region", "0,0,63,63,3,3,0.01,0.02"};
  const Case cases[] = {
      {"CT 0.5\\0.25", ct, 0, 0.25, 0.5, anisotropic},
      {"DX imager 0.5\\0.25", dx, 0, 0.25, 0.5, anisotropic},
      {"CR imager 0.2\\0.1", cr, 0, 0.1, 0.2, {" 29.90mm ", " 59.80mm ", " 72.11mm ", "63.43\u00B0"}},
      {"MR square 0.5", mr, 0, 0.5, 0.5, {" 149.50mm ", " 149.50mm ", " 250.00mm ", "45.00\u00B0"}},
      {"US region 0.01 x 0.02 cm", us, 3, 1, 1, {" 2.99cm ", " 5.98cm ", " 7.21cm ", "45.00\u00B0"}},
      // Pixels of no known size, twice as high as wide: measured as they are drawn, in pixel widths.
      {"aspect ratio 2\\1", {"--modality", "OT", "--set", "0028,0034,IS,2\\1"}, 0, 1, 1,
       {" 299px ", " 598px ", " 721px ", "63.43\u00B0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = Open(c.options);
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    double h = 0, v = 0;
    doc->GetPixelSpacing(h, v);
    EXPECT_DOUBLE_EQ(h, c.horizontal);
    EXPECT_DOUBLE_EQ(v, c.vertical);
    EXPECT_EQ(Distance(*doc, {0, 0}, {299, 0}, c.units), c.reads.across);
    EXPECT_EQ(Distance(*doc, {10, 0}, {10, 299}, c.units), c.reads.down);
    EXPECT_EQ(Distance(*doc, {0, 0}, {400, 300}, c.units), c.reads.diagonal);
    EXPECT_EQ(Angle(*doc), c.reads.angle);
  }
}

TEST_F(MeasurementAxes, AnAngleMarkReadsItsCalibratedDegreesWhenPlacedAndMoved) {
  OPEN_OR_SKIP(doc, {"--rows", "256", "--cols", "256", "--set", "0028,0030,DS,0.5\\0.25"});
  auto record = NewStyledAnnotation(view::kAnnotationAngle);
  record->SetImageRect({0, 0, 256, 256});
  record->m_pPoints = {{100, 100}, {200, 100}, {200, 200}};
  record->SetPoint(0, 100, 100);
  doc->AddAngleMeasurement(*record);
  const auto& marks = doc->GetCurrentFrameItem()->annotations.Current();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]->Text(), "63.43\u00B0");
  // A square angle between the pixels, 0 to 100 across and 0 to 50 down: 25 mm each way.
  doc->MoveSelectedAngle(100, 100, 200, 100, 100, 200);
  ASSERT_EQ(doc->GetCurrentFrameItem()->annotations.Current().size(), 1u);
  EXPECT_EQ(doc->GetCurrentFrameItem()->annotations.Current()[0]->Text(), "90.00\u00B0");
}

// The record's own text (what a script reads, and the size of the label's box) is the angle as
// measured, through every geometry command, its Undo and a calibration.
TEST_F(MeasurementAxes, AnAngleRecordKeepsItsMeasureThroughGeometryAndCalibration) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"CT 0.5\\0.25", {"--rows", "256", "--cols", "256", "--set", "0028,0030,DS,0.5\\0.25"}},
      {"aspect ratio 2\\1", {"--modality", "OT", "--rows", "256", "--cols", "256", "--set", "0028,0034,IS,2\\1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = Open(c.options);
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    auto record = NewStyledAnnotation(view::kAnnotationAngle);
    record->SetImageRect({0, 0, 256, 256});
    record->m_pPoints = {{100, 100}, {200, 100}, {200, 200}};
    record->SetPoint(0, 100, 100);
    doc->AddAngleMeasurement(*record);
    const auto text = [&doc] {
      const auto& marks = doc->GetCurrentFrameItem()->annotations.Current();
      return marks.size() == 1 ? marks[0]->Text() : std::string("(none)");
    };
    EXPECT_EQ(text(), "63.43\u00B0");
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"flip", [&] { doc->OnFlipHorizontal(); }}, {"turn", [&] { doc->OnRotateLeft(); }},
        {"undo", [&] { doc->OnEditUndo(); }},       {"redo", [&] { doc->OnEditRedo(); }}};
    for (const auto& [name, step] : steps) {
      step();
      EXPECT_EQ(text(), "63.43\u00B0") << name;
    }
    // Square pixels now: the arms are 100 across and 100 down, at 45 degrees.
    ApplyPixelSpacing(doc.get(), 0.25, 0.25, std::nullopt);
    EXPECT_EQ(text(), "45.00\u00B0");
    EXPECT_DOUBLE_EQ(doc->GetPixelAspect(), 1.0);
  }
}

TEST_F(MeasurementAxes, TurnsResizesAndTheCalibrationKeepTheStandardsOrder) {
  // 8 rows of 16 columns. The DX is measured by its Pixel Spacing, rows 0.4 mm apart and columns
  // 0.2; its Imager Pixel Spacing pair follows the pixels too.
  const std::vector<std::string> dx = {
      "--modality",           "DX", "--rows", "8", "--cols", "16", "--set", "0018,1164,DS,0.5\\0.25", "--set",
      "0028,0030,DS,0.4\\0.2"};
  const std::vector<std::string> ct = {"--rows", "8", "--cols", "16", "--set", "0028,0030,DS,0.5\\0.25"};
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::function<void(CZeltoDICOMDoc&)> act;
    const char *pixelSpacing, *imagerSpacing;
    const char* across;  // 10 pixels along a row afterwards
  };
  const Case cases[] = {
      // A quarter turn makes the rows columns: the two values change places.
      {"DX turned left", dx, [](CZeltoDICOMDoc& d) { d.OnRotateLeft(); }, "0.2\\0.4", "0.25\\0.5", " 4.00mm "},
      {"CT turned right", ct, [](CZeltoDICOMDoc& d) { d.OnRotateRight(); }, "0.25\\0.5", "(none)", " 5.00mm "},
      {"CT turned half", ct, [](CZeltoDICOMDoc& d) { d.OnRotate180(); }, "0.5\\0.25", "(none)", " 2.50mm "},
      // To 32 x 4: twice the columns, half the rows.
      {"DX resized", dx,
       [this](CZeltoDICOMDoc& d) {
         dialogs_.imageSize = Geometry::ImageSizeValues{32, 4, 0};
         d.OnImageSize();
       },
       "0.800000\\0.100000", "1.000000\\0.125000", " 1.00mm "},
      // The dialog's horizontal 0.3 and vertical 0.6 are written vertical first into Pixel
      // Spacing, which measurements read first; the detector's pair stays.
      {"DX calibrated", dx, [](CZeltoDICOMDoc& d) { ApplyPixelSpacing(&d, 0.3, 0.6, 2); }, "0.600000\\0.300000",
       "0.5\\0.25", " 3.00mm "},
      // An imager pair alone is measured until a calibration writes Pixel Spacing.
      {"XA calibrated", {"--modality", "XA", "--rows", "8", "--cols", "16", "--set", "0018,1164,DS,0.15\\0.15"},
       [](CZeltoDICOMDoc& d) { ApplyPixelSpacing(&d, 0.3, 0.6, 2); }, "0.600000\\0.300000", "0.15\\0.15",
       " 3.00mm "},
      {"CT calibrated", ct, [](CZeltoDICOMDoc& d) { ApplyPixelSpacing(&d, 0.3, 0.6, 2); }, "0.600000\\0.300000",
       "(none)", " 3.00mm "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = Open(c.options);
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    c.act(*doc);
    for (const dicom::MCDicom* ds : Sets(*doc)) {
      EXPECT_EQ(Text(*ds, 0x0028, 0x0030), c.pixelSpacing);
      EXPECT_EQ(Text(*ds, 0x0018, 0x1164), c.imagerSpacing);
    }
    EXPECT_EQ(Distance(*doc, {0, 0}, {10, 0}), c.across);
  }
}

// 400 pixels along a row, in each unit, on the frame at `position`.
TEST_F(MeasurementAxes, DistancesReadTheSpacingWhereTheFileHoldsIt) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::int32_t position;
    bool known;
    const char *millimetres, *centimetres;
  };
  const std::vector<std::string> enhanced = {"--modality",       "MR", "--frames", "2", "--pixel-measures",
                                             "shared,0.4\\0.4", "--pixel-measures",  "2,0.3\\0.2"};
  const Case cases[] = {
      {"enhanced MR, shared Pixel Measures", enhanced, 0, true, " 160.00mm ", " 16.00cm "},
      {"enhanced MR, a frame's own Pixel Measures", enhanced, 1, true, " 80.00mm ", " 8.00cm "},
      {"XA with Imager Pixel Spacing only", {"--modality", "XA", "--set", "0018,1164,DS,0.15\\0.15"}, 0, true,
       " 60.00mm ", " 6.00cm "},
      {"calibrated DX",
       {"--modality", "DX", "--set", "0018,1164,DS,0.5\\0.25", "--set", "0028,0030,DS,0.4\\0.2", "--set",
        "0028,0A02,CS,GEOMETRY"},
       0, true, " 80.00mm ", " 8.00cm "},
      {"secondary capture without spacing", {"--modality", "OT"}, 0, false, " 400px ", " 400px "},
      {"MR of no known spacing", {"--modality", "MR", "--set", "0028,0030,DS,0\\0"}, 0, false, " 400px ",
       " 400px "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = Open(c.options);
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    double h = 0, v = 0;
    EXPECT_EQ(doc->GetFramePixelSpacing(c.position, h, v), c.known);
    const auto at = [&](std::int32_t units) {
      std::string all;
      for (const std::string& l : DistanceLabels({0, 0}, {400, 0}, 0, FrameAnnotationContext(*doc, c.position, units)))
        all += l;
      return all;
    };
    EXPECT_EQ(at(0), c.millimetres);
    EXPECT_EQ(at(1), c.centimetres);
    EXPECT_EQ(at(2), " 400px ");
  }
}

// An enhanced image's functional groups are rewritten only when it is saved: measurements in
// between read them on the grid the frames have now, and the saved file measures the same.
TEST_F(MeasurementAxes, AnEnhancedImageMeasuresTrueAfterAGeometryCommandAndInTheSavedFile) {
  const std::vector<std::string> enhanced = {"--modality", "MR", "--rows", "8", "--cols", "16", "--frames", "2",
                                             "--pixel-measures", "shared,0.4\\0.2"};
  struct Case {
    const char* what;
    std::function<void(CZeltoDICOMDoc&)> act;
    const char *across, *down;  // 10 pixels each way
  };
  const Case cases[] = {
      {"as read", [](CZeltoDICOMDoc&) {}, " 2.00mm ", " 4.00mm "},
      {"resized to 32 x 4",
       [this](CZeltoDICOMDoc& d) {
         dialogs_.imageSize = Geometry::ImageSizeValues{32, 4, 0};
         d.OnImageSize();
       },
       " 1.00mm ", " 8.00mm "},
      {"turned left", [](CZeltoDICOMDoc& d) { d.OnRotateLeft(); }, " 4.00mm ", " 2.00mm "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = Open(enhanced);
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    c.act(*doc);
    for (std::int32_t position : {0, 1}) {
      EXPECT_EQ(DistanceLabels({0, 0}, {10, 0}, 0, FrameAnnotationContext(*doc, position, 0))[0], c.across);
      EXPECT_EQ(DistanceLabels({0, 0}, {0, 10}, 0, FrameAnnotationContext(*doc, position, 0))[0], c.down);
    }
    double h = 0, v = 0;
    ASSERT_TRUE(doc->GetPixelSpacing(h, v));
    const std::string saved = (dir_ / ("saved" + std::to_string(count_++) + ".dcm")).string();
    ASSERT_TRUE(doc->m_ImageList.SaveFile(saved));
    imaging::MCDicomFile file;
    ASSERT_TRUE(file.dicom.Open(saved));
    for (std::uint32_t frame : {0u, 1u}) {
      double row = 0, column = 0;
      ASSERT_TRUE(file.GetPixelSpacing(frame, row, column));
      EXPECT_DOUBLE_EQ(column, h);
      EXPECT_DOUBLE_EQ(row, v);
    }
  }
}

// The calibration goes where the file keeps its spacing: an enhanced image's Pixel Measures (the
// current frame's own, else the shared), never a top-level Pixel Spacing that only this viewer
// would read; a thickness only where the file holds one or the user gave one.
TEST_F(MeasurementAxes, TheCalibrationGoesWhereTheFileKeepsItsSpacing) {
  const std::vector<std::string> shared = {"--rows", "8", "--cols", "16", "--frames", "3", "--pixel-measures",
                                           "shared,0.4\\0.4,2"};
  const std::vector<std::string> perFrame = {"--rows", "8", "--cols", "16", "--frames", "3", "--pixel-measures",
                                             "1,0.4\\0.4", "--pixel-measures", "2,0.5\\0.5",
                                             "--pixel-measures", "3,0.6\\0.3"};
  const std::vector<std::string> xa = {"--modality", "XA", "--rows", "8", "--cols", "16", "--set",
                                       "0018,1164,DS,0.15\\0.15"};
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::int32_t frame;  // the current frame
    std::optional<double> thickness;
    const char* pixelSpacing;     // top-level
    const char* sliceThickness;   // top-level
    std::vector<const char*> measures;  // Pixel Spacing, Slice Thickness of the shared item, then each frame's
  };
  const Case cases[] = {
      {"shared", shared, 0, std::nullopt, "(none)", "(none)",
       {"0.600000\\0.300000", "2", "-", "-", "-", "-", "-", "-"}},
      {"shared, thickness given", shared, 0, 3.0, "(none)", "(none)",
       {"0.600000\\0.300000", "3.000000", "-", "-", "-", "-", "-", "-"}},
      {"per frame, the second current", perFrame, 1, std::nullopt, "(none)", "(none)",
       {"-", "-", "0.4\\0.4", "(none)", "0.600000\\0.300000", "(none)", "0.6\\0.3", "(none)"}},
      {"imager spacing only", xa, 0, std::nullopt, "0.600000\\0.300000", "(none)", {}},
      {"imager spacing only, thickness given", xa, 0, 3.0, "0.600000\\0.300000", "3.000000", {}},
  };
  const auto measures = [](const dicom::MCDicom& ds, std::uint16_t sequence, std::size_t index, std::uint16_t group,
                           std::uint16_t element) -> std::string {
    const dicom::MCDicomTag* groups = ds.FindTag(0x5200, sequence);
    if (!groups || index >= groups->children.size()) return "-";
    const dicom::MCDicomTag* pm = nullptr;
    for (const auto& el : groups->children[index]->children)
      if (el->group == 0x0028 && el->element == 0x9110) pm = el.get();
    if (!pm || pm->children.empty()) return "-";
    for (const auto& el : pm->children.front()->children)
      if (el->group == group && el->element == element) {
        std::string t(el->value.begin(), el->value.end());
        while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
        return t;
      }
    return "(none)";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = Open(c.options);
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    doc->GoToFrame(c.frame);
    ApplyPixelSpacing(doc.get(), 0.3, 0.6, c.thickness);
    for (const dicom::MCDicom* ds : Sets(*doc)) {
      EXPECT_EQ(Text(*ds, 0x0028, 0x0030), c.pixelSpacing);
      EXPECT_EQ(Text(*ds, 0x0018, 0x0050), c.sliceThickness);
      if (c.measures.empty()) continue;
      std::vector<std::string> found = {measures(*ds, 0x9229, 0, 0x0028, 0x0030),
                                        measures(*ds, 0x9229, 0, 0x0018, 0x0050)};
      for (std::size_t f = 0; f < 3; ++f) {
        found.push_back(measures(*ds, 0x9230, f, 0x0028, 0x0030));
        found.push_back(measures(*ds, 0x9230, f, 0x0018, 0x0050));
      }
      EXPECT_EQ(found, std::vector<std::string>(c.measures.begin(), c.measures.end()));
    }
    // The current frame measures by the calibration.
    double h = 0, v = 0;
    ASSERT_TRUE(doc->GetPixelSpacing(h, v));
    EXPECT_DOUBLE_EQ(h, 0.3);
    EXPECT_DOUBLE_EQ(v, 0.6);
  }
}

// The dialog offers the thickness an enhanced image holds in its Pixel Measures; a calibration
// after a quarter turn is what the turned frames measure, and stays so through the next turn.
TEST_F(MeasurementAxes, TheCalibrationOfAnEnhancedImageFollowsItsTurns) {
  OPEN_OR_SKIP(doc, {"--rows", "8", "--cols", "16", "--frames", "2", "--pixel-measures", "shared,0.5\\0.25,2"});
  double t = 0;
  EXPECT_TRUE(doc->GetSliceThickness(t));
  EXPECT_DOUBLE_EQ(t, 2.0);
  doc->OnRotateLeft();
  ApplyPixelSpacing(doc.get(), 0.3, 0.6, std::nullopt);
  double h = 0, v = 0;
  ASSERT_TRUE(doc->GetPixelSpacing(h, v));
  EXPECT_DOUBLE_EQ(h, 0.3);
  EXPECT_DOUBLE_EQ(v, 0.6);
  doc->OnRotateLeft();
  ASSERT_TRUE(doc->GetPixelSpacing(h, v));
  EXPECT_NEAR(h, 0.6, 1e-6);
  EXPECT_NEAR(v, 0.3, 1e-6);
}

// An enhanced image's calibration lies in its Pixel Measures, which no undo step holds: a turn made
// before it, undone and redone, measures the calibration on the pixels it shows.
TEST_F(MeasurementAxes, ATurnBeforeTheCalibrationOfAnEnhancedImageUndoesOnTheNewSpacing) {
  OPEN_OR_SKIP(doc, {"--rows", "16", "--cols", "16", "--frames", "2", "--pixel-measures", "shared,0.5\\0.25"});
  doc->OnFlipHorizontal();
  doc->OnRotateLeft();
  ApplyPixelSpacing(doc.get(), 0.3, 0.6, std::nullopt);
  const struct {
    const char* step;
    std::function<void()> act;
    double horizontal, vertical;
  } steps[] = {{"undo the turn", [&] { doc->OnEditUndo(); }, 0.6, 0.3},
               {"undo the flip", [&] { doc->OnEditUndo(); }, 0.6, 0.3},
               {"redo both", [&] { doc->OnEditRedo(); doc->OnEditRedo(); }, 0.3, 0.6}};
  for (const auto& s : steps) {
    ASSERT_TRUE(doc->OnUpdateEditUndo() || doc->OnUpdateEditRedo()) << s.step;
    s.act();
    double h = 0, v = 0;
    ASSERT_TRUE(doc->GetPixelSpacing(h, v)) << s.step;
    EXPECT_NEAR(h, s.horizontal, 1e-6) << s.step;
    EXPECT_NEAR(v, s.vertical, 1e-6) << s.step;
  }
  EXPECT_FALSE(doc->OnUpdateEditRedo());
}

// Through the dialog: its starting thickness (0.5, where the file holds none) is not written;
// one the user typed is.
TEST(ZvtoolCalibration, OnlyAThicknessTheUserGaveIsWritten) {
  test::TempDir dir;
  const auto xa = test::MakeImage(dir / "xa.dcm", {"--modality", "XA", "--rows", "8", "--cols", "16", "--set",
                                                    "0018,1164,DS,0.15\\0.15"});
  if (xa.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  for (const auto& [answers, thickness] : {std::pair{"1184=0.3;1186=0.6", "(none)"},
                                           std::pair{"1184=0.3;1186=0.6;1187=3", "3.000000"}}) {
    const std::string out = (dir / "out.dcm").string();
    ASSERT_EQ(test::RunProgram({zvtool, "run", xa.string(), "--answer", answers, "--cmd", "32810", "--save", out}), 0);
    dicom::MCDicom ds;
    ASSERT_TRUE(ds.OpenDirect(out));
    const auto text = [&ds](std::uint16_t g, std::uint16_t e) {
      const dicom::MCDicomTag* el = ds.FindTag(g, e);
      if (!el) return std::string("(none)");
      std::string t(el->value.begin(), el->value.end());
      while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
      return t;
    };
    EXPECT_EQ(text(0x0028, 0x0030), "0.600000\\0.300000") << answers;
    EXPECT_EQ(text(0x0018, 0x0050), thickness) << answers;
  }
}

// OK without a change writes nothing, and an edit writes the set the file holds with what was
// changed: no spacing the file never had, none copied from the detector's. A spacing written gives the pixels' shape and replaces the calibration it was: the
// Pixel Aspect Ratio and the calibration type and description go.
TEST(ZvtoolCalibration, OnlyWhatTheUserChangedIsWrittenAndASpacingReplacesTheShapeAndCalibrationItHad) {
  test::TempDir dir;
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  const std::vector<std::string> plain = {"--modality", "OT"};
  const std::vector<std::string> aspect = {"--modality", "OT", "--set", "0028,0034,IS,2\\1"};
  const std::vector<std::string> nominal = {"--modality", "OT", "--set", "0018,2010,DS,0.3\\0.3"};
  const std::vector<std::string> xa = {"--modality", "XA", "--set", "0018,1164,DS,0.15\\0.15"};
  const std::vector<std::string> dx = {"--modality", "DX", "--set", "0018,1164,DS,0.5\\0.25", "--set",
                                       "0028,0030,DS,0.4\\0.2", "--set", "0028,0A02,CS,GEOMETRY", "--set",
                                       "0028,0A04,LO,ruler"};
  struct Case {
    const char* what;
    const std::vector<std::string>& options;
    const char* answers;
    // Pixel Spacing, Slice Thickness, Pixel Aspect Ratio, Pixel Spacing Calibration Type and Description
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"no spacing, OK", plain, "ok", {"(none)", "(none)", "(none)", "(none)", "(none)"}},
      {"aspect ratio, OK", aspect, "ok", {"(none)", "(none)", "2\\1", "(none)", "(none)"}},
      {"nominal spacing, OK", nominal, "ok", {"(none)", "(none)", "(none)", "(none)", "(none)"}},
      {"imager spacing, OK", xa, "ok", {"(none)", "(none)", "(none)", "(none)", "(none)"}},
      {"imager spacing, a thickness", xa, "1187=3", {"(none)", "3.000000", "(none)", "(none)", "(none)"}},
      {"calibrated, OK", dx, "ok", {"0.4\\0.2", "(none)", "(none)", "GEOMETRY", "ruler"}},
      {"aspect ratio, a spacing", aspect, "1184=0.3;1186=0.3",
       {"0.300000\\0.300000", "(none)", "(none)", "(none)", "(none)"}},
      {"calibrated, a new spacing", dx, "1184=0.3", {"0.400000\\0.300000", "(none)", "(none)", "(none)", "(none)"}},
      // An edit writes the whole set: the spacing held goes with a new thickness.
      {"calibrated, a thickness", dx, "1187=3", {"0.400000\\0.200000", "3.000000", "(none)", "(none)", "(none)"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto in = test::MakeImage(dir / ("in" + std::to_string(n) + ".dcm"), c.options);
    if (in.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    const std::string out = (dir / ("out" + std::to_string(n++) + ".dcm")).string();
    ASSERT_EQ(test::RunProgram({zvtool, "run", in.string(), "--answer", c.answers, "--cmd", "32810", "--save", out}), 0);
    dicom::MCDicom ds;
    ASSERT_TRUE(ds.OpenDirect(out));
    std::vector<std::string> found;
    for (const auto& [g, e] : {std::pair<std::uint16_t, std::uint16_t>{0x0028, 0x0030}, {0x0018, 0x0050},
                               {0x0028, 0x0034}, {0x0028, 0x0A02}, {0x0028, 0x0A04}}) {
      const dicom::MCDicomTag* el = ds.FindTag(g, e);
      std::string t = el ? std::string(el->value.begin(), el->value.end()) : std::string("(none)");
      while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
      found.push_back(t);
    }
    EXPECT_EQ(found, c.written);
  }
}

// A calibration keeps the steps made before it: Undo takes each edit back, and every step back or
// forth keeps the new spacing as it lies on that step's pixels (a turn exchanges the pair, a resize
// scales each axis); the Pixel Aspect Ratio and calibration type it replaced stay gone.
TEST_F(MeasurementAxes, StepsBeforeACalibrationUndoAndKeepTheNewSpacing) {
  // 8 rows of 16 columns, rows 0.5 mm apart and columns 0.25.
  const std::vector<std::string> ct = {"--rows", "8", "--cols", "16", "--set", "0028,0030,DS,0.5\\0.25", "--set",
                                       "0028,0034,IS,2\\1", "--set", "0028,0A02,CS,GEOMETRY"};
  struct Case {
    const char* what;
    std::function<void(CZeltoDICOMDoc&)> before;  // the edits made before the calibration
    std::function<void(CZeltoDICOMDoc&)> after;   // the steps through the history after it
    bool asRead;                                  // the pixels shown are those read
    std::int32_t width, height;
    const char* spacing;  // rows first; the calibration gives rows 0.1 mm apart, columns 0.3
  };
  const auto undo = [](CZeltoDICOMDoc& d) { d.OnEditUndo(); };
  const Case cases[] = {
      {"a flip undone", [](CZeltoDICOMDoc& d) { d.OnFlipHorizontal(); }, undo, true, 16, 8, "0.100000\\0.300000"},
      {"an inversion undone", [](CZeltoDICOMDoc& d) { d.OnInvert(); }, undo, true, 16, 8, "0.100000\\0.300000"},
      {"a turn undone", [](CZeltoDICOMDoc& d) { d.OnRotateLeft(); }, undo, true, 16, 8, "0.300000\\0.100000"},
      {"a turn undone and redone", [](CZeltoDICOMDoc& d) { d.OnRotateLeft(); },
       [](CZeltoDICOMDoc& d) {
         d.OnEditUndo();
         d.OnEditRedo();
       },
       false, 8, 16, "0.100000\\0.300000"},
      // To 32 x 4: back on the 16 x 8 pixels, rows are half as far apart and columns twice.
      {"a resize undone",
       [this](CZeltoDICOMDoc& d) {
         dialogs_.imageSize = Geometry::ImageSizeValues{32, 4, 0};
         d.OnImageSize();
       },
       undo, true, 16, 8, "0.050000\\0.600000"},
      // Calibrated where nothing was undone yet: the step the inversion leaves behind is filled
      // with the calibration, not with the spacing the file was read with.
      {"an inversion undone, then a turn undone",
       [](CZeltoDICOMDoc& d) { d.OnInvert(); },
       [](CZeltoDICOMDoc& d) {
         d.OnEditUndo();
         d.OnRotateLeft();
         d.OnEditUndo();
       },
       true, 16, 8, "0.100000\\0.300000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = Open(ct);
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    const MCBitmap read(*doc->GetCurrentBitmap());
    c.before(*doc);
    ApplyPixelSpacing(doc.get(), 0.3, 0.1, std::nullopt);
    ASSERT_TRUE(doc->OnUpdateEditUndo()) << "the steps before the calibration are kept";
    c.after(*doc);
    const MCBitmap* shown = doc->GetCurrentBitmap();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->GetWidth(), c.width);
    ASSERT_EQ(shown->GetHeight(), c.height);
    const bool asRead =
        std::equal(read.GetBits(), read.GetBits() + read.GetRowBytes() * read.GetHeight(), shown->GetBits());
    EXPECT_EQ(asRead, c.asRead);
    const dicom::MCDicom& ds = doc->m_ImageList.files[0]->dicom;
    EXPECT_EQ(Text(ds, 0x0028, 0x0030), c.spacing);
    EXPECT_EQ(Text(ds, 0x0028, 0x0034), "(none)");
    EXPECT_EQ(Text(ds, 0x0028, 0x0A02), "(none)");
  }
}

// Undo holds no step for a calibration: a geometry command after it, undone or redone, keeps the
// calibrated spacing, and a step before it, undone, keeps it too, on the pixels it brings back.
TEST(ZvtoolCalibration, UndoAndRedoKeepACalibration) {
  test::TempDir dir;
  const auto ct = test::MakeImage(dir / "ct.dcm", {"--modality", "CT", "--rows", "8", "--cols", "16", "--set",
                                                    "0028,0030,DS,0.5\\0.25"});
  if (ct.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  const struct {
    std::vector<std::string> commands;
    int exit;
    const char* spacing;
  } cases[] = {{{"32810", "32859", "57643"}, 0, "0.100000\\0.300000"},
               {{"32810", "32855", "57643"}, 0, "0.100000\\0.300000"},
               {{"32810", "32855", "57643", "57644"}, 0, "0.300000\\0.100000"},
               // Calibrated on the turned pixels: turned back, the two values change places.
               {{"32855", "32810", "57643"}, 0, "0.300000\\0.100000"}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string out = (dir / ("out" + std::to_string(n++) + ".dcm")).string();
    std::vector<std::string> args = {zvtool, "run", ct.string(), "--answer", "1184=0.3;1186=0.1"};
    for (const std::string& id : c.commands) args.insert(args.end(), {"--cmd", id});
    args.insert(args.end(), {"--save", out});
    ASSERT_EQ(test::RunProgram(args), c.exit) << n;
    if (!c.spacing) continue;
    dicom::MCDicom ds;
    ASSERT_TRUE(ds.OpenDirect(out));
    const dicom::MCDicomTag* el = ds.FindTag(0x0028, 0x0030);
    ASSERT_TRUE(el) << n;
    std::string t(el->value.begin(), el->value.end());
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    EXPECT_EQ(t, c.spacing) << n;
  }
}

// A picture has no size of its own until the user calibrates it.
TEST_F(MeasurementAxes, APictureMeasuresInPixelsUntilCalibrated) {
  test::EnsureGuiApplication();
  QImage picture(16, 8, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  const auto path = dir_ / "picture.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(path.string())));
  CZeltoDICOMDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path.string()));
  const auto label = [&] { return DistanceLabels({0, 0}, {10, 0}, 0, FrameAnnotationContext(doc, 0, 0))[0]; };
  EXPECT_EQ(label(), " 10px ");
  ApplyPixelSpacing(&doc, 0.3, 0.6, 2);
  EXPECT_EQ(label(), " 3.00mm ");
}

TEST_F(MeasurementAxes, UndoOfAResizePutsBothPairsBack) {
  // After a flip as well: each step of the history holds the pairs it had, or stepping back to
  // the flipped image kept the resized image's spacing.
  const std::function<void(CZeltoDICOMDoc&)> before[] = {[](CZeltoDICOMDoc&) {},
                                                         [](CZeltoDICOMDoc& d) { d.OnFlipHorizontal(); }};
  for (const auto& first : before) {
    OPEN_OR_SKIP(doc, {"--modality", "CR", "--rows", "8", "--cols", "16", "--set", "0018,1164,DS,0.5\\0.25"});
    first(*doc);
    dialogs_.imageSize = Geometry::ImageSizeValues{32, 4, 0};
    doc->OnImageSize();
    ASSERT_EQ(Text(doc->m_ImageList.workDataset->dicom, 0x0018, 0x1164), "1.000000\\0.125000");
    doc->OnEditUndo();
    for (const dicom::MCDicom* ds : Sets(*doc)) EXPECT_EQ(Text(*ds, 0x0018, 0x1164), "0.5\\0.25");
    doc->OnEditRedo();
    for (const dicom::MCDicom* ds : Sets(*doc)) EXPECT_EQ(Text(*ds, 0x0018, 0x1164), "1.000000\\0.125000");
  }
}

// A calibration makes another object of the same pixels: saved, it has a new SOP Instance UID (the
// file meta's too), as the results of the geometry commands have; a file saved unchanged keeps its.
TEST_F(MeasurementAxes, ACalibratedImageIsSavedUnderANewInstanceUid) {
  const auto uidOf = [](const std::string& path, std::uint16_t group, std::uint16_t element) {
    imaging::MCDicomFile file;
    EXPECT_TRUE(file.dicom.Open(path));
    const dicom::MCDicomTag* t = file.dicom.FindTag(group, element);
    std::string v = t ? t->GetValueString() : std::string();
    while (!v.empty() && (v.back() == '\0' || v.back() == ' ')) v.pop_back();
    return v;
  };
  for (const bool calibrate : {false, true}) {
    SCOPED_TRACE(calibrate ? "calibrated" : "unchanged");
    auto doc = Open({"--modality", "CT", "--rows", "8", "--cols", "16"});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    const std::string source = doc->GetPathName();
    if (calibrate) ApplyPixelSpacing(doc.get(), 0.3, 0.6, std::nullopt);
    const std::string saved = (dir_ / ("calibrated" + std::to_string(calibrate) + ".dcm")).string();
    ASSERT_TRUE(doc->m_ImageList.SaveFile(saved));
    const std::string before = uidOf(source, 0x0008, 0x0018), after = uidOf(saved, 0x0008, 0x0018);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(after != before, calibrate);
    EXPECT_EQ(uidOf(saved, 0x0002, 0x0003), after);
  }
}

}  // namespace
}  // namespace tavren::viewer
