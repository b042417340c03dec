// The ultrasound region commands and the kept selections of the document.
#include "viewer/app/tests/ImageCommandFixture.h"
#include "viewer/view/MCSelection.h"


namespace tavren::viewer {
namespace {

// The view's part in keeping: Deselect (32935) reaches the document as the view's command does.
class DeselectingView : public CZeltoDICOMDoc::ViewLink {
 public:
  // The view signs on with the document for its own lifetime and signs off in the destructor, so
  // it must be declared after the document and go before it.
  explicit DeselectingView(CZeltoDICOMDoc& d) : doc(d) { doc.SetView(this); }
  ~DeselectingView() override { doc.SetView(nullptr); }
  void OnResetView() override {}
  void Repaint() override { ++repaints; }
  std::int32_t GetFirstTileFrame() const override { return 0; }
  void SetFirstTileFrame(std::int32_t) override {}
  std::int32_t GetTileCount() const override { return 1; }
  void UpdateFrameScrollBar() override {}
  std::int32_t GetLayoutIndex() const override { return 0; }
  void SetTileMode(std::int32_t) override {}
  void SendCommand(int id) override {
    commands.push_back(id);
    // Keeping a selection clears the live one by sending this command to the view. Without the
    // answer here the selection would stay, and the checks for zero selected pixels after keeping
    // would fail.
    if (id == kDeselectCommand) doc.Deselect();
  }

  CZeltoDICOMDoc& doc;
  std::vector<int> commands;
  int repaints = 0;
};

class DocumentRegions : public ImageCommandTest {
 protected:
  // The region enablings: First/Previous, Next/Last, Details.
  static std::array<bool, 3> Enabled(CZeltoDICOMDoc& d) {
    return {d.OnUpdateFirstPreviousUSRegion(), d.OnUpdateNextLastUSRegion(), d.OnUpdateUSRegionDetails()};
  }
  // Builds the options for a 32 x 32 ultrasound image with n equal regions, each from 0,0 to 31,31
  // and so over the whole image. The two 3s after the corners come back in the details text as the
  // units of X and Y.
  static std::vector<std::string> Regions(int n) {
    std::vector<std::string> options = {"--modality", "US", "--bits", "8", "--rows", "32", "--cols", "32"};
    for (int k = 0; k < n; ++k) options.insert(options.end(), {"--us-region", "0,0,31,31,3,3,0.01,0.02"});
    return options;
  }
  static std::int32_t Current(CZeltoDICOMDoc& d) { return d.GetCurrentFile()->currentUSRegion; }
  // Counts as nothing selected when the mask is missing or the point list is empty, whatever
  // m_nSelected still says.
  static std::int32_t Selected(CZeltoDICOMDoc& d, int p) {
    const view::MCSelection& s = d.GetFrameItem(p)->selection;
    return s.HasMask() && !s.m_pPoints.empty() ? s.m_nSelected : 0;
  }
};

TEST_F(DocumentRegions, OneRegionOnlyShowsDetailsAndStepsStopAtTheEnds) {
  OPEN_OR_SKIP(one, Regions(1));
  ASSERT_TRUE(one->IsUltrasound());
  // With a single region there is nowhere to step to, yet its details can still be shown.
  EXPECT_EQ(Enabled(*one), (std::array<bool, 3>{false, false, true}));
  one->OnUSRegionDetails();
  // The details number the regions from one, while currentUSRegion counts from zero.
  EXPECT_NE(dialogs_.regionDetails.find("1 (current): spatial format 1, physical units X 3, Y 3"), std::string::npos)
      << dialogs_.regionDetails;

  OPEN_OR_SKIP(three, Regions(3));
  DeselectingView view(*three);
  // The middle one of three regions is the place from which both directions are open.
  three->GetCurrentFile()->currentUSRegion = 1;
  EXPECT_EQ(Enabled(*three), (std::array<bool, 3>{true, true, true}));
  three->OnPreviousUSRegion();
  EXPECT_EQ(Current(*three), 0);
  EXPECT_EQ(Enabled(*three), (std::array<bool, 3>{false, true, true}));
  // A step back from the first region stays there and does not wrap round to the last.
  three->OnPreviousUSRegion();
  EXPECT_EQ(Current(*three), 0);
  three->GetCurrentFile()->currentUSRegion = 1;
  three->OnNextUSRegion();
  EXPECT_EQ(Current(*three), 2);
  three->OnNextUSRegion();
  EXPECT_EQ(Current(*three), 2);
  EXPECT_EQ(Enabled(*three), (std::array<bool, 3>{true, false, true}));
  three->OnFirstUSRegion();
  EXPECT_EQ(Current(*three), 0);
  three->OnLastUSRegion();
  EXPECT_EQ(Current(*three), 2);
  // Every step redraws the view, also the one that changed nothing.
  EXPECT_GE(view.repaints, 6);
}

TEST_F(DocumentRegions, UltrasoundIsTheModalityInAnyCaseNeverAPicture) {
  OPEN_OR_SKIP(lower, {"--modality", "us"});
  EXPECT_TRUE(lower->IsUltrasound());
  // An ultrasound file without regions: nothing to step or show.
  EXPECT_EQ(Enabled(*lower), (std::array<bool, 3>{false, false, false}));
  // This file does have a region, so it is the modality that turns the commands off. The handler,
  // called past its menu item, leaves the index at 0 too.
  OPEN_OR_SKIP(ct, {"--modality", "CT", "--us-region", "0,0,5,5,3,3,0.1,0.1"});
  EXPECT_FALSE(ct->IsUltrasound());
  EXPECT_EQ(Enabled(*ct), (std::array<bool, 3>{false, false, false}));
  ct->OnNextUSRegion();
  EXPECT_EQ(ct->GetCurrentFile()->currentUSRegion, 0);

  // A picture document (no DICOM flag) never is, whatever it was made from.
  OPEN_OR_SKIP(picture, Regions(2));
  // The files and their two regions stay in place; just the two flags go, and they alone decide
  // here.
  picture->m_ImageList.isDicom = picture->m_ImageList.isSeries = false;
  EXPECT_FALSE(picture->IsUltrasound());
  EXPECT_EQ(Enabled(*picture), (std::array<bool, 3>{false, false, false}));
}

TEST_F(DocumentRegions, KeepingCopiesTheSelectionSeparatingKeepsPartsOfSixteenOrMore) {
  OPEN_OR_SKIP(d, {"--rows", "64", "--cols", "64"});
  DeselectingView view(*d);
  MCImageItem* item = d->GetCurrentFrameItem();
  d->SelectRectangle(0, 0, 4, 1);
  // Both corners count: columns 0 to 4 and rows 0 to 1 make 5 x 2 = 10 pixels.
  ASSERT_EQ(Selected(*d, 0), 10);
  EXPECT_TRUE(d->OnUpdateKeepSelection());
  d->OnKeepSelection();
  ASSERT_EQ(d->GetRoiCount(), 1);
  EXPECT_EQ(item->GetKeptSelection(0)->m_nSelected, 10);
  EXPECT_EQ(Selected(*d, 0), 0);
  EXPECT_FALSE(d->OnUpdateKeepSelection());
  // The deselection goes through the view exactly once for a kept selection.
  EXPECT_EQ(view.commands, (std::vector<int>{CZeltoDICOMDoc::ViewLink::kDeselectCommand}));

  // Ten pixels are too few to keep as a part, but the live selection still goes.
  d->SelectRectangle(0, 0, 4, 1);
  d->OnSeparateAndKeepSelections();
  EXPECT_EQ(d->GetRoiCount(), 1);
  EXPECT_EQ(Selected(*d, 0), 0);
  EXPECT_EQ(frame_.waitCursors, 0);

  // Two blobs of 100 pixels: two parts in consecutive colours of the table.
  d->SelectRectangle(0, 0, 9, 9);
  // The second box, 30 to 39, does not touch the first, 0 to 9, so the mask falls into two parts
  // of 10 x 10 pixels.
  d->AddRectangleToSelection(30, 30, 39, 39);
  d->OnSeparateAndKeepSelections();
  ASSERT_EQ(d->GetRoiCount(), 3);
  const auto& colours = MCImageItem::KeptSelectionColors();
  for (int k = 1; k < 3; ++k) {
    EXPECT_EQ(item->GetKeptSelection(k)->m_nSelected, 100);
    // The colour follows the place in the frame's list. Place 0 went to the selection kept at the
    // start, so the two parts take colours 1 and 2 of the table.
    EXPECT_EQ(item->GetKeptSelection(k)->m_crColor, colours[static_cast<std::size_t>(k)]);
  }
  // Different left edges show that each part was kept once, rather than one of them twice.
  EXPECT_NE(item->GetKeptSelection(1)->m_rcBounds.left, item->GetKeptSelection(2)->m_rcBounds.left);
  EXPECT_EQ(Selected(*d, 0), 0);
}

TEST_F(DocumentRegions, WithProcessingOnEveryFrameKeepsOrSeparatesItsOwn) {
  OPEN_OR_SKIP(d, {"--rows", "32", "--cols", "32", "--frames", "5"});
  DeselectingView view(*d);
  d->m_bApplyProcessingToAll = true;
  d->SelectRectangle(0, 0, 9, 9);
  // One frame without a selection keeps an empty copy all the same.
  d->GetFrameItem(3)->selection.SelectRectangle({0, 0, 0, 0});
  d->KeepSelection();
  for (int p = 0; p < 5; ++p) {
    EXPECT_EQ(d->GetFrameRoiCount(p), 1) << p;
    EXPECT_EQ(Selected(*d, p), 0) << p;
  }
  d->SelectRectangle(0, 0, 9, 9);
  d->AddRectangleToSelection(20, 20, 29, 29);
  d->OnSeparateAndKeepSelections();
  // One kept before and two parts now make three. Frame 3 has them as well, since the new
  // rectangles reached it like the others.
  for (int p = 0; p < 5; ++p) EXPECT_EQ(d->GetFrameRoiCount(p), 3) << p;
}

}  // namespace
}  // namespace tavren::viewer
