// The adjust panel's steps, cuts, "Apply" and image changes.
#include "client/output/print/tests/PrintFixture.h"

namespace tavren::client::test {
namespace {

class PrintAdjustTest : public PrintTest {
protected:
    // Each pair is width and height, and the images are numbered from 1. The fixture owns the
    // layout, so the returned reference holds until the next call or the end of the test.
    PrintLayout& Fed(const std::vector<std::pair<int, int>>& sizes)
    {
        layout_ = std::make_unique<PrintLayout>(&caller);
        layout_->Load();
        // With this off, a step changes only the current image; a test that wants every image
        // stepped turns it on itself.
        layout_->chkChangeAll = false;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            layout_->AddImage(Image(sizes[i].first, sizes[i].second, static_cast<int>(i) + 1));
        layout_->RefreshDisp();
        layout_->RebuildAdjustView();
        return *layout_;
    }
    std::unique_ptr<PrintLayout> layout_;
};

TEST_F(PrintAdjustTest, CropStepIsAFortiethRoundedHalfToEvenAndCutsBothEdges)
{
    PrintLayout& l = Fed({{2048, 2500}});
    l.StepByHeight(l.Adjustments.cropTopBottom, 1);
    // 2500 / 40 = 62.5, which goes to the even 62 and not to 63. Taken off both top and bottom,
    // that leaves 2500 - 124 = 2376. Index 1 belongs to the first image.
    EXPECT_EQ(l.Adjustments.cropTopBottom[1], 62);
    ASSERT_EQ(l.AdjustImages().Count(), 1);
    EXPECT_EQ(l.AdjustImages().Item(1)->Width(), 2048);
    EXPECT_EQ(l.AdjustImages().Item(1)->Height(), 2376);
    // The layout itself keeps its image until "Apply".
    EXPECT_EQ(l.Images().Item(1)->Height(), 2500);
}

TEST_F(PrintAdjustTest, AnImageWhoseCutFailsKeepsItsPlaceAndIsPrintedUncut)
{
    PrintLayout& l = Fed({{16, 16}, {16, 16}, {16, 16}});
    // Writing the value directly gets past the refusal that a step would meet, which is how an
    // impossible cut can be set up here.
    l.Adjustments.cropSides[1] = 100;  // no area left to cut
    l.Adjustments.cropTopBottom[2] = 2;
    // The steps refresh the adjust images themselves, but values written directly show only after
    // this call.
    l.RebuildAdjustView();
    ASSERT_EQ(l.AdjustImages().Count(), 3);
    // This compares the objects, not their sizes: the image that could not be cut is the layout's
    // own.
    EXPECT_EQ(l.AdjustImages().Item(1), l.Images().Item(1));
    EXPECT_EQ(l.AdjustImages().Item(2)->Height(), 12);
    l.ApplyAdjustments();
    ASSERT_EQ(l.Images().Count(), 3);
    EXPECT_EQ(l.Images().Item(1)->Width(), 16);
    EXPECT_EQ(l.Images().Item(2)->Height(), 12);
}

TEST_F(PrintAdjustTest, ZoomStepsAreTenthsAroundOne)
{
    PrintLayout& l = Fed({{20, 20}, {20, 20}});
    l.StepZoom(l.Adjustments.zoom, 1);
    l.StepZoom(l.Adjustments.zoom, 1);
    EXPECT_EQ(l.AdjustImages().Item(1)->Width(), 24);  // 1.2
    // The current image starts at 0, where steps act on image 1. The first call therefore moves to
    // 1 and the second to 2.
    l.NextImage();
    l.NextImage();
    ASSERT_EQ(l.lblcurrImg, "2");
    l.StepZoom(l.Adjustments.zoom, -1);
    // The zoom is kept as a signed count of tenths around 1, so -1 means 0.9 and 20 becomes 18.
    // Image 1 keeps its own two steps.
    EXPECT_EQ(l.Adjustments.zoom[2], -1);
    EXPECT_EQ(l.AdjustImages().Item(2)->Width(), 18);  // 0.9
    EXPECT_EQ(l.AdjustImages().Item(1)->Width(), 24);
}

TEST_F(PrintAdjustTest, ChangeAllStepsEachImageByItsOwnSizeAndRefusesAnEmptyCut)
{
    PrintLayout& l = Fed({{80, 16}, {120, 16}});
    l.chkChangeAll = true;
    l.StepByWidth(l.Adjustments.cropSides, 1);
    // A fortieth of each image's own width: 80 / 40 = 2 and 120 / 40 = 3. Cut from both sides, the
    // second image becomes 120 - 6 = 114 wide.
    EXPECT_EQ(l.Adjustments.cropSides[1], 2);
    EXPECT_EQ(l.Adjustments.cropSides[2], 3);
    EXPECT_EQ(l.AdjustImages().Item(2)->Width(), 114);
    // Crop until nothing would be left: the last step that still leaves an area stays.
    for (int i = 0; i < 40; ++i)
        l.StepByWidth(l.Adjustments.cropSides, 1);
    // In steps of 2 and 3, the twentieth step would take 2 x 40 = 80 and 2 x 60 = 120, the whole
    // width of each image. The loop goes well beyond that point.
    EXPECT_LT(2 * l.Adjustments.cropSides[1], 80);
    EXPECT_LT(2 * l.Adjustments.cropSides[2], 120);
    EXPECT_EQ(l.AdjustImages().Count(), 2);
    // A shift past the edge is refused as well.
    l.chkChangeAll = false;
    // With the side crop cleared the cut is as wide as the image, so a step to the left would
    // leave the picture and the shift stays at 0.
    l.Adjustments.cropSides[1] = 0;
    l.StepByWidth(l.Adjustments.left, -1);
    EXPECT_EQ(l.Adjustments.left[1], 0);
}

TEST_F(PrintAdjustTest, ApplyPutsTheCutImagesInTheLayoutAndALaterAddKeepsThem)
{
    PrintLayout& l = Fed({{80, 80}, {40, 40}});
    l.StepByHeight(l.Adjustments.cropTopBottom, 1);
    l.ApplyAdjustments();
    ASSERT_EQ(l.Images().Count(), 2);
    // One step is 80 / 40 = 2 from each edge, which leaves 76. The second image is untouched
    // because only the current one was stepped.
    EXPECT_EQ(l.Images().Item(1)->Height(), 76);
    EXPECT_EQ(l.Images().Item(2)->Height(), 40);
    // The applied values go back to 0; otherwise the next rebuild would cut the already cut image
    // again.
    EXPECT_EQ(l.Adjustments.cropTopBottom[1], 0);

    l.StepByWidth(l.Adjustments.cropSides, 1);  // pending, never applied
    caller.current = Image(16, 16, 3);
    l.AddCurrImage();
    ASSERT_EQ(l.Images().Count(), 3);
    EXPECT_EQ(l.Images().Item(1)->Height(), 76);
    // The full width shows that the pending side crop was dropped, while the applied height of 76
    // stayed.
    EXPECT_EQ(l.Images().Item(1)->Width(), 80);
    // Three images give four zeros, because slot 0 exists beside the slots numbered from 1.
    for (const auto* values : {&l.Adjustments.cropSides, &l.Adjustments.cropTopBottom})
        EXPECT_EQ(std::count(values->begin(), values->end(), 0), 4);
}

TEST_F(PrintAdjustTest, ChangeImageStaysWithinTheImages)
{
    PrintLayout& l = Fed({{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}});
    // A number past the end picks the last image, here 5, and stepping back from the first stays
    // at 1.
    l.ChangeImage(99, 0);
    EXPECT_EQ(l.lblcurrImg, "5");
    l.ChangeImage(1, 0);
    l.PreviousImage();
    EXPECT_EQ(l.lblcurrImg, "1");
    EXPECT_EQ(l.CurrentAdjustImage(), 1);
}

}  // namespace
}  // namespace tavren::client::test

#include "client/imaging/DicomViewer.h"
#include "client/output/print/frmDicomViewerPrinting.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tavren::client::test {
namespace {

// The panel through the window's buttons: steps show in the hidden boxes, "Apply" hands the cut
// images to the grid and hides the panel; the film frame's settings follow their button.
TEST_F(PrintAdjustTest, WindowPanelAndFilmSettingsFrame)
{
    Feed(2, 80, 80);
    auto* window = new frmDicomViewerPrinting(&caller);
    window->show();
    window->AddAllImages();
    window->DoneInitialAdd();
    window->chkAdjust->click();
    EXPECT_TRUE(window->fraAdjust->isVisible());
    ASSERT_EQ(window->PrintViewerA->Images().Count(), 2);
    window->cmdCropTopPlus[0]->click();
    // The box shows the step for an image 80 high: 80 / 40 = 2.
    EXPECT_EQ(window->txtCropTop->text(), "2");
    window->cmdNext->click();  // the panel's current image starts at 0 under the caption "1"
    window->cmdNext->click();
    EXPECT_EQ(window->lblcurrImg->text(), "2");
    EXPECT_EQ(window->txtCropTop->text(), "0");
    // Text that names no image becomes "1", which picks image 1 as a typed "1" would.
    window->txtImgIndex->setText("x");
    window->txtImgIndex_Change();
    EXPECT_EQ(window->txtImgIndex->text(), "1");
    EXPECT_EQ(window->lblcurrImg->text(), "1");
    EXPECT_EQ(window->txtCropTop->text(), "2");
    // Moving to image 2 first makes the typed "1" a real change, so it can be compared with the
    // result of the "x" above.
    window->NextImage();
    EXPECT_EQ(window->lblcurrImg->text(), "2");
    window->txtImgIndex->setText("1");
    window->txtImgIndex_Change();
    EXPECT_EQ(window->lblcurrImg->text(), "1");
    EXPECT_EQ(window->txtCropTop->text(), "2");
    window->cmdDone->click();
    EXPECT_FALSE(window->fraAdjust->isVisible());
    EXPECT_FALSE(window->chkAdjust->isChecked());
    ASSERT_EQ(window->PrintViewer->Images().Count(), 2);
    // The 2 shown in the box came off both top and bottom, 80 - 4 = 76. Image 2 had no steps and
    // keeps its 80.
    EXPECT_EQ(window->PrintViewer->Images().Item(1)->Height(), 76);
    EXPECT_EQ(window->PrintViewer->Images().Item(2)->Height(), 80);

    // isHidden reports the frame's own state, whereas isVisible would also depend on its parents
    // being shown.
    EXPECT_TRUE(window->fraSettings->isHidden());
    window->chkFilmPrinterSettings->click();
    EXPECT_FALSE(window->fraSettings->isHidden());
    window->chkFilmPrinterSettings->click();
    EXPECT_TRUE(window->fraSettings->isHidden());
    window->close();
    delete window;
}

// "Apply" on an empty adjust viewer stops after clearing the layout: the box stays pressed and the
// panel shown.
TEST_F(PrintAdjustTest, ApplyOnAnEmptyAdjustViewerLeavesTheBoxAndPanel)
{
    auto* window = new frmDicomViewerPrinting(&caller);
    window->show();
    window->DoneInitialAdd();
    window->chkAdjust->click();
    ASSERT_TRUE(window->fraAdjust->isVisible());
    // Nothing was fed, so the adjust viewer is empty when "Apply" is pressed, which is the case
    // under test.
    ASSERT_EQ(window->PrintViewerA->Images().Count(), 0);
    window->cmdDone->click();
    EXPECT_TRUE(window->chkAdjust->isChecked());
    EXPECT_TRUE(window->fraAdjust->isVisible());
    EXPECT_EQ(window->PrintViewer->Images().Count(), 0);
    window->close();
    delete window;
}

}  // namespace
}  // namespace tavren::client::test
