/*
 * Drives annotations through documents: adding, selecting, deleting, undoing and restyling them,
 * with the results read from the list of each frame. Dialogs are replaced by callbacks in
 * AnnotationUi(), and menu commands go through an MCAnnotationViewCommands built on the document.
 * Which frames change depends on the m_bApplyAnnotationsToAll flag, on the argument given when a
 * text is added, and on what is selected. The current tool, the callbacks and the default colours
 * are global, so the fixture resets them after each test. A last test covers writing the image
 * size.
 */
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAnnotationViewCommands.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/tests/DocumentFixture.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/view/MCAnnotationList.h"

#include <gtest/gtest.h>

namespace tavren::viewer {
namespace {

using view::MCAnnotation;

class DocumentAnnotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed measure of 6 per byte and a height of 10 makes text rectangles independent of
    // installed fonts: "four" is 24 wide, "new text" 48.
    view::SetAnnotationTextMeasurer([](const std::string& text, const view::MCAnnotationFont&, std::int32_t) {
      return view::MCTextSize{static_cast<std::int32_t>(text.size()) * 6, 10};
    });
  }
  // Besides keeping tests apart, this drops callbacks that hold references to a test's local
  // variables, such as the refresh counter.
  void TearDown() override {
    view::SetAnnotationTextMeasurer(nullptr);
    AnnotationUi() = {};
    AnnotationDefaults() = {};
    AppState().currentTool = kToolPanHand;
  }
  // The counter gives each document its own file name, so a second one in the same test does not
  // overwrite the first.
  std::unique_ptr<CZeltoDICOMDoc> Open(std::vector<std::string> options) {
    return test::OpenGeneratedDocument(dir_ / ("img" + std::to_string(count_++) + ".dcm"), std::move(options));
  }
  static std::unique_ptr<MCAnnotation> Arrow(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    auto a = std::make_unique<MCAnnotation>(view::kAnnotationArrow);
    a->m_pPoints = {{x1, y1}, {x2, y2}};
    return a;
  }
  static std::unique_ptr<MCAnnotation> Text(const std::string& text) {
    auto a = std::make_unique<MCAnnotation>(view::kAnnotationText);
    a->SetText(text);
    return a;
  }
  // The list is const, yet GetAt hands out records that can be changed. Tests use this to set a
  // state directly, without passing through the document.
  static const view::MCAnnotationList& List(CZeltoDICOMDoc& doc, int position) {
    return doc.GetFrameItem(position)->annotations;
  }

  test::TempDir dir_;
  int count_ = 0;
};

TEST_F(DocumentAnnotationTest, AnArrowOnAllFramesSharesOneSerial) {
  OPEN_OR_SKIP(doc, {"--frames", "10"});
  doc->m_bApplyAnnotationsToAll = true;
  doc->GoToFrame(2);
  const auto arrow = Arrow(2, 2, 12, 12);
  doc->AddArrowAnnotation(*arrow);
  for (int p = 0; p < 10; ++p) {
    ASSERT_EQ(doc->GetFrameAnnotationCount(p), 1) << p;
    EXPECT_EQ(List(*doc, p).GetAt(0)->m_nSerial, arrow->m_nSerial);
    EXPECT_EQ(List(*doc, p).GetAt(0)->m_ptBand[0], List(*doc, 2).GetAt(0)->m_ptBand[0]);
  }

  // Selecting it on one frame selects every copy.
  for (int p = 0; p < 10; ++p) List(*doc, p).GetAt(0)->m_bSelected = false;
  doc->SelectAnnotation(doc->GetFrameItem(2), List(*doc, 2).GetAt(0));
  for (int p = 0; p < 10; ++p) EXPECT_TRUE(List(*doc, p).GetAt(0)->m_bSelected) << p;

  // The arrow menu's Delete works on the current frame; the eraser on every frame.
  MCAnnotationViewCommands view(doc.get());
  ASSERT_TRUE(view.OnUpdateArrowCommand());
  view.OnDeleteArrow();
  EXPECT_EQ(doc->GetFrameAnnotationCount(2), 0);
  EXPECT_EQ(doc->GetFrameAnnotationCount(3), 1);
  // Frame 2 has already lost its copy, so deleting by serial must cope with a frame that has no
  // match.
  doc->DeleteAnnotationById(arrow->m_nSerial);
  for (int p = 0; p < 10; ++p) EXPECT_EQ(doc->GetFrameAnnotationCount(p), 0) << p;
}

TEST_F(DocumentAnnotationTest, AddToAllFramesAndDeletingOneOfFour) {
  OPEN_OR_SKIP(doc, {"--frames", "5"});
  for (const char* t : {"one", "two", "three", "four"}) doc->AddTextAnnotation(*Text(t), false);
  EXPECT_EQ(List(*doc, 0).GetAt(3)->m_rcText, (view::MCTextRect{0, 0, 24, 10}));
  // The command copies the selected text, so the first of the four is picked to tell it from the
  // last one added. Frame 0 must stay at four, without a second "one".
  doc->SelectAnnotation(doc->GetCurrentFrameItem(), List(*doc, 0).GetAt(0));
  MCAnnotationViewCommands view(doc.get());
  ASSERT_TRUE(view.OnUpdateAddTextAnnotationToAll());
  view.OnAddTextAnnotationToAll();
  EXPECT_EQ(doc->GetFrameAnnotationCount(0), 4);
  for (int p = 1; p < 5; ++p) {
    ASSERT_EQ(doc->GetFrameAnnotationCount(p), 1);
    EXPECT_EQ(List(*doc, p).GetAt(0)->Text(), "one");
  }

  view.OnDeleteTextAnnotation();
  ASSERT_EQ(doc->GetFrameAnnotationCount(0), 3);
  EXPECT_EQ(List(*doc, 0).GetAt(0)->Text(), "two");
  EXPECT_EQ(doc->GetFrameAnnotationCount(1), 1);  // the flag is off: only this frame

  // With a single frame there is nowhere to copy to: the ordinary text commands stay enabled, but
  // adding to all frames does not.
  OPEN_OR_SKIP(single, {});
  single->AddTextAnnotation(*Text("x"), false);
  MCAnnotationViewCommands singleView(single.get());
  EXPECT_TRUE(singleView.OnUpdateTextAnnotationCommand());
  EXPECT_FALSE(singleView.OnUpdateAddTextAnnotationToAll());
}

TEST_F(DocumentAnnotationTest, BoldTogglesInPlaceWithoutAHistoryState) {
  OPEN_OR_SKIP(doc, {});
  MCAnnotation d(view::kAnnotationDistance);
  d.m_pPoints = {{1, 1}, {9, 1}};
  doc->AddDistanceMeasurement(d);
  MCAnnotation* added = List(*doc, 0).GetAt(0);
  ASSERT_TRUE(added->m_bSelected);
  added->m_pFont->m_nWeight = 700;  // as the measurement Font dialog leaves it
  // Taken after the weight was set by hand, so any later difference could come only from the two
  // toggles.
  const std::int32_t states = List(*doc, 0).SnapshotCount();
  doc->OnAnnotationBold();
  // A weight of 700 already counts as bold, so the first toggle turns it off to 400; turning it on
  // again gives 800, not the earlier 700.
  EXPECT_EQ(added->m_pFont->m_nWeight, 400);
  EXPECT_EQ(doc->OnUpdateAnnotationStyle(0), false);
  doc->OnAnnotationBold();
  EXPECT_EQ(added->m_pFont->m_nWeight, 800);
  EXPECT_EQ(doc->OnUpdateAnnotationStyle(0), true);
  EXPECT_EQ(List(*doc, 0).SnapshotCount(), states);
}

TEST_F(DocumentAnnotationTest, UndoStepsEveryFrameBackOnce) {
  OPEN_OR_SKIP(doc, {"--frames", "3"});
  doc->m_bApplyAnnotationsToAll = true;
  doc->AddArrowAnnotation(*Arrow(1, 1, 8, 8));
  // For a text the second argument decides, not the flag: the flag is on, but false keeps this one
  // on frame 0. The frames now have histories of different length, two steps on frame 0 and one on
  // the others.
  doc->AddTextAnnotation(*Text("only here"), false);
  EXPECT_EQ(doc->GetSelectedAnnotationRecord()->Text(), "only here");
  // One call steps every frame back: frame 0 loses the text and keeps the arrow, while frame 1
  // loses its arrow.
  doc->OnAnnotationUndo();
  EXPECT_EQ(doc->GetFrameAnnotationCount(0), 1);
  EXPECT_EQ(doc->GetFrameAnnotationCount(1), 0);
  // The selection was in the state that went: the lookup finds nothing rather than a stale record.
  EXPECT_EQ(doc->GetSelectedAnnotationRecord(), nullptr);
  doc->OnAnnotationUndo();  // frames already empty stay empty
  EXPECT_EQ(doc->GetFrameAnnotationCount(0), 0);
  EXPECT_FALSE(doc->OnUpdateAnnotationUndo());
  doc->OnAnnotationRedo();
  // The second redo brings back the text on frame 0, from one annotation to two; the other frames
  // have nothing left to redo.
  doc->OnAnnotationRedo();
  EXPECT_EQ(doc->GetFrameAnnotationCount(0), 2);
  EXPECT_EQ(doc->GetFrameAnnotationCount(2), 1);  // at its newest state: unchanged
  EXPECT_FALSE(doc->OnUpdateAnnotationRedo());

  // Toggling the switch drops the redo states of every frame.
  doc->OnAnnotationUndo();
  doc->OnApplyAnnotationsToAll();
  EXPECT_FALSE(doc->m_bApplyAnnotationsToAll);
  EXPECT_FALSE(doc->OnUpdateAnnotationRedo());
}

TEST_F(DocumentAnnotationTest, ColourWithoutAFrameChangesOnlyTheToolDefault) {
  // Three different values show which default is offered to the dialog: the angle tool must pass
  // in 3, and only that default may change.
  AnnotationDefaults().annoColor = 1;
  AnnotationDefaults().distColor = 2;
  AnnotationDefaults().angleColor = 3;
  int refreshed = 0;
  AnnotationUi().chooseColor = [](std::uint32_t& c) {
    EXPECT_EQ(c, 3u);
    c = 0x123456;
    return true;
  };
  AnnotationUi().refreshPanes = [&] { ++refreshed; };
  AppState().currentTool = kToolMeasureAngle;
  // A document that has opened nothing has no frame, so the colour can go only to the tool's
  // default.
  CZeltoDICOMDoc empty;
  empty.OnAnnotationColor();
  EXPECT_EQ(AnnotationDefaults().angleColor, 0x123456u);
  EXPECT_EQ(AnnotationDefaults().distColor, 2u);
  EXPECT_EQ(AnnotationDefaults().annoColor, 1u);
  EXPECT_EQ(refreshed, 1);

  // Other tools show nothing without a frame.
  AppState().currentTool = kToolPanHand;
  // Being called at all fails the test; the false after the comma is what the caller gets back.
  AnnotationUi().chooseColor = [](std::uint32_t&) { return ADD_FAILURE(), false; };
  empty.OnAnnotationColor();
}

TEST_F(DocumentAnnotationTest, ColourOfTheSelectedAnnotationsInPlace) {
  OPEN_OR_SKIP(doc, {});
  AppState().currentTool = kToolAnnotationArrow;
  doc->AddArrowAnnotation(*Arrow(1, 1, 8, 8));
  AnnotationUi().chooseColor = [](std::uint32_t& c) { return c = 0x0000FF, true; };  // red
  const std::int32_t states = List(*doc, 0).SnapshotCount();
  doc->OnAnnotationColor();
  // The byte order differs: the dialog and the default hold red in the low byte, 0x0000FF, while
  // the annotation stores it in the high byte, 0xFF0000.
  EXPECT_EQ(List(*doc, 0).GetAt(0)->m_nColor, 0xFF0000u);
  EXPECT_EQ(AnnotationDefaults().annoColor, 0x0000FFu);
  EXPECT_EQ(List(*doc, 0).SnapshotCount(), states);
}

TEST_F(DocumentAnnotationTest, ResetWithTheTextToolSelectsTheFirstTextOfEveryFrame) {
  OPEN_OR_SKIP(doc, {"--frames", "3"});
  doc->m_bApplyAnnotationsToAll = true;
  doc->AddTextAnnotation(*Text("first"), true);
  doc->AddArrowAnnotation(*Arrow(1, 1, 8, 8));
  doc->AddTextAnnotation(*Text("second"), true);
  // The lists run in the order of adding, text 0, arrow 1, text 2. Just index 0 may end up
  // selected, so any selection left by the later additions must be cleared.
  doc->SelectFirstAnnotationOfKind(AnnotationKindForTool(kToolAnnotationText));
  for (int p = 0; p < 3; ++p) {
    EXPECT_TRUE(List(*doc, p).GetAt(0)->m_bSelected) << p;
    EXPECT_FALSE(List(*doc, p).GetAt(1)->m_bSelected) << p;
    EXPECT_FALSE(List(*doc, p).GetAt(2)->m_bSelected) << p;
  }
  EXPECT_EQ(doc->GetSelectedAnnotationRecord()->Text(), "first");
  // A tool that draws no annotation maps to kind 0.
  EXPECT_EQ(AnnotationKindForTool(kToolPanHand), 0);
}

TEST_F(DocumentAnnotationTest, EditAndFontThroughTheirDialogs) {
  OPEN_OR_SKIP(doc, {"--frames", "2"});
  // Passing true puts the text on both frames although the flag is off.
  doc->AddTextAnnotation(*Text("old"), true);
  doc->m_bApplyAnnotationsToAll = true;  // the copies are selected with it
  doc->SelectAnnotation(doc->GetCurrentFrameItem(), List(*doc, 0).GetAt(0));
  // Switched off again so that only applyAll, set by the edit callback, can turn the flag back on
  // and carry the new text to frame 1.
  doc->m_bApplyAnnotationsToAll = false;
  AnnotationUi().editText = [](CZeltoDICOMDoc&, MCAnnotation& record, bool& applyAll, const std::string& caption) {
    EXPECT_EQ(caption, "Edit Annotation");
    EXPECT_EQ(record.Text(), "old");
    record.SetText("new text");
    applyAll = true;
    return true;
  };
  MCAnnotationViewCommands view(doc.get());
  view.OnEditAnnotation();
  EXPECT_TRUE(doc->m_bApplyAnnotationsToAll);
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(List(*doc, p).GetAt(0)->Text(), "new text");
    // Editing must measure the text again: "old" was 3 * 6 = 18 wide, "new text" is 8 * 6 = 48.
    EXPECT_EQ(List(*doc, p).GetAt(0)->m_rcText.right, 48);
  }

  MCAnnotation m(view::kAnnotationDistance);
  m.m_pPoints = {{1, 1}, {9, 1}};
  doc->m_bApplyAnnotationsToAll = false;
  doc->AddDistanceMeasurement(m);
  AnnotationUi().chooseFont = [](MCFontChoice& f) {
    f.pointSize = 18;
    f.weight = 700;
    f.face = "Other";
    return true;
  };
  view.OnMeasurementFont();
  // The text holds index 0, so the new measurement is at index 1. It is looked up after the
  // change, and it must still be selected.
  const MCAnnotation* changed = List(*doc, 0).GetAt(1);
  EXPECT_EQ(changed->m_nFontSize, 18);
  EXPECT_EQ(changed->m_pFont->m_nWeight, 700);
  EXPECT_EQ(changed->m_pFont->m_szFace, "Other");
  EXPECT_TRUE(changed->m_bSelected);
}

TEST_F(DocumentAnnotationTest, ImageSizeWritesTheFramesOwnSizeWhateverTheAspectRatio) {
  // Stretching the image to the 2\1 pixel aspect ratio would give 20 rows instead of 10, so a
  // displayed size written by mistake would show up in the checks.
  OPEN_OR_SKIP(doc, {"--rows", "10", "--cols", "12", "--set", "0028,0034,IS,2\\1"});
  const MCBitmap* bitmap = doc->GetCurrentBitmap();
  ASSERT_NE(bitmap, nullptr);
  // The frame keeps its stored 12 x 10: that is what Columns and Rows say.
  ASSERT_EQ(bitmap->GetWidth(), 12);
  doc->WriteImageSizeToFiles();
  EXPECT_EQ(doc->m_ImageList.workDataset->dicom.rows, 10);
  EXPECT_EQ(doc->m_ImageList.workDataset->dicom.columns, 12);
  // The first file's own dataset must follow the work dataset, or the two would disagree on the
  // number of rows.
  EXPECT_EQ(doc->m_ImageList.files[0]->dicom.rows, doc->m_ImageList.workDataset->dicom.rows);
}

}  // namespace
}  // namespace tavren::viewer
