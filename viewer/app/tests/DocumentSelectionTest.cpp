#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/app/tests/DocumentFixture.h"
#include "viewer/app/tests/ImageCommandFixture.h"
#include "viewer/view/MCSelection.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavren::viewer {
namespace {

// Records the progress window the document asks the main frame for.
class ProgressRecorder : public CZeltoDICOMDoc::FrameLink {
 public:
  bool IsActiveDocument(const CZeltoDICOMDoc*) const override { return true; }
  void ShowWindowLevel(std::int32_t, std::int32_t) override {}
  void RefreshFrameControls() override {}
  void UpdateFrameSlider(const CZeltoDICOMDoc*) override {}
  void BeginProgress(std::int32_t lower, std::int32_t upper) override { ranges.push_back({lower, upper}); }
  void SetProgress(std::int32_t position) override { positions.push_back(position); }
  void EndProgress() override { ++ended; }

  std::vector<std::pair<int, int>> ranges;
  std::vector<int> positions;
  int ended = 0;
};

class DocumentSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    CZeltoDICOMDoc::SetFrameLink(&progress_);
    // The box's texts and limits are ignored, and answer_ is read at the time of the call, so a
    // test can change the answer between two commands. An empty answer stands for a cancelled box.
    SetNumberBoxRoute([this](const std::string&, const std::string&, int, int, int) { return answer_; });
  }
  void TearDown() override {
    // The link points at progress_ and the number box route captures this, so both have to go
    // before the fixture does.
    CZeltoDICOMDoc::SetFrameLink(nullptr);
    SetNumberBoxRoute(nullptr);
  }
  std::unique_ptr<CZeltoDICOMDoc> Open(std::vector<std::string> options) {
    // The running number gives each document a file of its own, which matters where a test opens
    // two and compares them.
    return test::OpenGeneratedDocument(dir_ / ("img" + std::to_string(count_++) + ".dcm"), std::move(options));
  }
  static const view::MCSelection& Sel(CZeltoDICOMDoc& d, int p) { return d.GetFrameItem(p)->selection; }

  ProgressRecorder progress_;
  std::optional<int> answer_ = 2;
  test::TempDir dir_;
  int count_ = 0;
};

TEST_F(DocumentSelection, EveryOperationReachesEveryFrameWithOneStateEach) {
  OPEN_OR_SKIP(doc, {"--frames", "5", "--rows", "32", "--cols", "32"});
  doc->m_bApplyProcessingToAll = true;
  doc->m_ImageList.order[2].visible = false;
  doc->GoToFrame(1);
  view::MCPointList square;
  // Draws the outline of a square from 4,4 to 20,20: 17 points each along the top and bottom, then
  // 15 along each side. The sides run from 5 to 19, so no corner is entered twice, 64 points in
  // all.
  for (int x = 4; x <= 20; ++x) square.m_pPoints.insert(square.m_pPoints.end(), {{x, 4}, {x, 20}});
  for (int y = 5; y < 20; ++y) square.m_pPoints.insert(square.m_pPoints.end(), {{4, y}, {20, y}});
  struct Case {
    const char* name;
    std::function<void(CZeltoDICOMDoc&)> run;
    // The number of history states the command adds to each frame, and below it whether it shows
    // progress while it goes through the frames.
    int states;
    bool progress;
  };
  // The commands run in this order on one document, each starting from the selection the last one
  // left, so moving a line changes what the later ones work on. Those that look at pixel values
  // show progress; those that work on shapes or the mask alone do not. Tracing the contour is the
  // one that adds two states.
  const Case cases[] = {
      {"rectangle", [](CZeltoDICOMDoc& d) { d.SelectRectangle(2, 2, 25, 25); }, 1, false},
      {"add circle", [](CZeltoDICOMDoc& d) { d.AddCircleToSelection(20, 20, 6); }, 1, false},
      {"intersect ellipse", [](CZeltoDICOMDoc& d) { d.IntersectSelectionWithEllipse(14, 14, 12, 9); }, 1, false},
      {"subtract polygon", [&](CZeltoDICOMDoc& d) { d.SubtractPolygonFromSelection(square); }, 1, false},
      {"add polygon", [&](CZeltoDICOMDoc& d) { d.AddPolygonToSelection(square); }, 1, false},
      {"magic wand", [](CZeltoDICOMDoc& d) { d.AddMagicWandToSelection(8, 8); }, 1, true},
      {"same colour", [](CZeltoDICOMDoc& d) { d.IntersectSelectionWithSameColor(8, 8); }, 1, true},
      {"new wand", [](CZeltoDICOMDoc& d) { d.SelectMagicWand(8, 8); }, 1, true},
      {"similar", [](CZeltoDICOMDoc& d) { d.SelectSimilar(); }, 1, true},
      {"grow", [](CZeltoDICOMDoc& d) { d.GrowSelection(); }, 1, true},
      {"smart similar", [](CZeltoDICOMDoc& d) { d.SelectSmartSimilar(); }, 1, true},
      {"smart grow", [](CZeltoDICOMDoc& d) { d.SmartGrowSelection(); }, 1, true},
      {"contract", [](CZeltoDICOMDoc& d) { d.ContractSelection(); }, 1, false},
      {"expand", [](CZeltoDICOMDoc& d) { d.ExpandSelection(); }, 1, false},
      {"trace contour", [](CZeltoDICOMDoc& d) { d.TraceContour(); }, 2, false},
      {"add interior", [](CZeltoDICOMDoc& d) { d.AddInteriorToSelection(); }, 1, false},
      {"invert", [](CZeltoDICOMDoc& d) { d.InvertSelection(); }, 1, false},
      {"feather", [](CZeltoDICOMDoc& d) { d.FeatherSelection(); }, 1, false},
      {"deselect", [](CZeltoDICOMDoc& d) { d.Deselect(); }, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> before;
    for (int p = 0; p < 5; ++p) before.push_back(Sel(*doc, p).HistoryCount());
    // Emptied before each command, so that ranges left by an earlier one cannot pass for its own.
    progress_.ranges.clear();
    progress_.positions.clear();
    c.run(*doc);
    for (int p = 0; p < 5; ++p) {
      EXPECT_EQ(Sel(*doc, p).HistoryCount(), before[p] + c.states) << "frame " << p;
      // The index must rest on the newest state: with 3 states before and 2 added, the count is 5
      // and the index 4.
      EXPECT_EQ(Sel(*doc, p).m_nHistoryIndex, before[p] + c.states - 1) << "frame " << p;
    }
    if (c.progress) {
      // One window with the range 1 to 5, stepped once for each frame counted from one. The hidden
      // frame at position 2 is among them.
      EXPECT_EQ(progress_.ranges, (std::vector<std::pair<int, int>>{{1, 5}}));
      EXPECT_EQ(progress_.positions, (std::vector<int>{1, 2, 3, 4, 5}));
    } else {
      EXPECT_TRUE(progress_.ranges.empty());
    }
  }
  // Previous and Next step every frame that can.
  ASSERT_TRUE(doc->CanUndoSelection());
  EXPECT_TRUE(doc->UndoSelection());
  for (int p = 0; p < 5; ++p) EXPECT_EQ(Sel(*doc, p).m_nHistoryIndex, Sel(*doc, p).HistoryCount() - 2);
  EXPECT_TRUE(doc->RedoSelection());
  for (int p = 0; p < 5; ++p) EXPECT_EQ(Sel(*doc, p).m_nHistoryIndex, Sel(*doc, p).HistoryCount() - 1);
  // Every frame is back on its newest state, so there is nothing left to redo and the call says
  // so.
  EXPECT_FALSE(doc->RedoSelection());
}

TEST_F(DocumentSelection, PixelAmountsComeFromThePixelsDialogWithTheirCommandsHelpTopic) {
  OPEN_OR_SKIP(doc, {"--rows", "32", "--cols", "32"});
  ScriptedDialogs dialogs;
  SetDocumentDialogs(&dialogs);
  doc->SelectRectangle(4, 4, 20, 20);
  const auto states = Sel(*doc, 0).HistoryCount();
  doc->ExpandSelection();  // cancelled
  EXPECT_EQ(Sel(*doc, 0).HistoryCount(), states);
  dialogs.pixels = 2;
  doc->ExpandSelection();
  doc->ContractSelection();
  doc->TraceContour();
  SetDocumentDialogs(nullptr);
  // Expanding and contracting add one state each, so more than two shows that the contour added
  // something as well.
  EXPECT_GT(Sel(*doc, 0).HistoryCount(), states + 2);
  // Four questions for four commands: the expansion that was cancelled had asked too, which is why
  // its pair stands here twice.
  const std::vector<std::pair<std::int32_t, std::int32_t>> asked = {{1, 98482}, {1, 98482}, {1, 98483}, {5, 98962}};
  EXPECT_EQ(dialogs.pixelsAsked, asked);
}

// The feather dialog's radius is taken as typed: its spin stops at 100, a typed number does not.
TEST_F(DocumentSelection, FeatherTakesTheDialogsRadiusUnlimited) {
  OPEN_OR_SKIP(doc, {"--rows", "260", "--cols", "260"});
  OPEN_OR_SKIP(expected, {"--rows", "260", "--cols", "260"});
  ScriptedDialogs dialogs;
  SetDocumentDialogs(&dialogs);
  // The box from 2 to 257 is 256 pixels wide, more than twice the radius of 120, so the feathered
  // selection does not shrink to nothing.
  for (CZeltoDICOMDoc* d : {doc.get(), expected.get()}) d->SelectRectangle(2, 2, 257, 257);
  dialogs.feather = 120;
  doc->FeatherSelection();
  SetDocumentDialogs(nullptr);
  // Gives the same radius straight to the frame, past the dialog, as the result to compare with.
  // Had the document cut the typed 120 down to 100, the masks would differ.
  expected->FeatherSelectionOnFrame(0, 120);
  // Without this, two selections with no mask would count as equal.
  ASSERT_TRUE(Sel(*doc, 0).HasMask() && Sel(*expected, 0).HasMask());
  EXPECT_EQ(Sel(*doc, 0).m_pMask, Sel(*expected, 0).m_pMask);
  EXPECT_EQ(Sel(*doc, 0).m_nSelected, Sel(*expected, 0).m_nSelected);
}

TEST_F(DocumentSelection, SmartFormsAddTwoStatesToAnEmptyHistoryAndOneOtherwise) {
  OPEN_OR_SKIP(doc, {"--rows", "32", "--cols", "32"});
  for (auto smart : {&CZeltoDICOMDoc::SelectSmartSimilar, &CZeltoDICOMDoc::SmartGrowSelection}) {
    // Each form starts from an empty history; otherwise the second one would find the states of
    // the first and add just one.
    doc->GetCurrentFrameItem()->selection.Reset(32, 32);
    ((*doc).*smart)();
    EXPECT_EQ(doc->GetCurrentFrameItem()->selection.HistoryCount(), 2);
    ((*doc).*smart)();
    EXPECT_EQ(doc->GetCurrentFrameItem()->selection.HistoryCount(), 3);
  }
}

TEST_F(DocumentSelection, AmountsOfNothingDeselectAndInvert) {
  OPEN_OR_SKIP(doc, {"--frames", "3", "--rows", "32", "--cols", "32"});
  doc->SelectRectangle(4, 4, 12, 12);
  const auto states = Sel(*doc, 0).HistoryCount();
  for (std::optional<int> amount : {std::optional<int>(0), std::optional<int>()}) {
    answer_ = amount;  // zero, and a cancelled box
    doc->ExpandSelection();
    doc->FeatherSelection();
    doc->TraceContour();
    // Neither answer may leave a state behind, not even one with an unchanged mask.
    EXPECT_EQ(Sel(*doc, 0).HistoryCount(), states);
  }
  EXPECT_EQ(Sel(*doc, 1).HistoryCount(), 0);  // processing reaches the current frame only

  doc->SetPickPoint(true, 3, 3, 8);
  ASSERT_TRUE(doc->m_bPickPoint);
  // Deselecting drops the picked point along with the selection and sets its position back to 0.
  doc->Deselect();
  EXPECT_FALSE(doc->m_bPickPoint);
  EXPECT_EQ(doc->m_nPickX, 0);
  EXPECT_FALSE(doc->HasSelection());

  // Frames without a mask are not inverted.
  doc->m_bApplyProcessingToAll = true;
  doc->GoToFrame(1);
  doc->SelectRectangle(4, 4, 12, 12);
  // Has to come after the rectangle, which reaches all three frames and would give this one a mask
  // again.
  doc->GetFrameItem(2)->selection.Reset(32, 32);
  doc->InvertSelection();
  // The box from 4 to 12 holds 9 x 9 = 81 pixels, so 1024 - 81 = 943 are selected after inverting.
  // Frame 0 is checked although frame 1 is the current one.
  EXPECT_EQ(Sel(*doc, 0).m_nSelected, 32 * 32 - 81);
  EXPECT_EQ(Sel(*doc, 2).HistoryCount(), 0);
  EXPECT_FALSE(Sel(*doc, 2).HasMask());
}

}  // namespace
}  // namespace tavren::viewer
