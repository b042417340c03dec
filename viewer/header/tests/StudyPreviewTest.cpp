/*
 * Drives the image preview dialog offscreen from its three sources: a series, an opened DICOM file
 * and a document. In each case the dialog is built on the source, OnInitDialog loads the first
 * image, and paging calls then move the index that the frame combo, the four navigation buttons,
 * the picture and the header list follow. One test goes through a DICOMDIR whose names differ from
 * those on disc, and a plain test outside the fixture checks the arithmetic that places the image.
 * The sample files come from the system's pydicom package, which has to be installed.
 */
#include "viewer/header/MCDlgStudyPreview.h"

#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/media/DicomdirWriter.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>

namespace tavren::header {
namespace {

const std::string kPreviewFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

// The order is first, previous, next, last, so the start of a series reads {false, false, true,
// true} and its end {true, true, false, false}.
std::vector<bool> Enabled(const MCDlgStudyPreview& dlg) {
    return {dlg.Tool(33021)->isEnabled(), dlg.Tool(33020)->isEnabled(), dlg.Tool(33019)->isEnabled(),
            dlg.Tool(33022)->isEnabled()};
}

// Column 0 holds the tag as text and column 4 the value. A tag that isn't listed gives an empty
// string, and of repeated tags the first row wins.
QString FirstValue(QTreeWidget* list, const char* tag) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == QLatin1String(tag)) return list->topLevelItem(i)->text(4);
    return {};
}

// A new scripted prompt service goes in before each test, so a message raised by the dialog meets
// a script and not a waiting window.
class StudyPreview : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::app();
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
    }
    tavren::test::TempSuiteFolders folders_;
};

TEST_F(StudyPreview, PagesThroughASeries) {
    media::MCSeriesEntry series(nullptr);
    const char* files[] = {"CT_small.dcm", "MR_small.dcm", "liver_1frame.dcm"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        dicom::MCDicom header;
        ASSERT_TRUE(header.OpenHeader(kPreviewFiles + files[i]));
        // The number passed here runs from 1 to 3, while the dialog's Index counts the same files
        // from 0.
        series.AddFileEntry(&header, kPreviewFiles + files[i], i + 1);
    }
    ASSERT_EQ(series.GetFileCount(), 3u);
    MCDlgStudyPreview dlg(&series);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    EXPECT_EQ(dlg.Count(), 3);
    EXPECT_EQ(dlg.FrameCombo()->count(), 3);
    EXPECT_EQ(Enabled(dlg), (std::vector<bool>{false, false, true, true}));
    EXPECT_FALSE(dlg.Display().isNull());
    // Kept to show further down that paging refills the header list as well as the picture.
    const QString firstName = FirstValue(dlg.HeaderList(), "0010, 0010");
    EXPECT_EQ(firstName.trimmed(), QStringLiteral("CompressedSamples^CT1"));
    ui::test::SaveScreenshot(dlg, "MCDlgStudyPreview");
    dlg.OnNext();
    EXPECT_EQ(dlg.Index(), 1);
    EXPECT_EQ(dlg.FrameCombo()->currentIndex(), 1);
    EXPECT_EQ(Enabled(dlg), (std::vector<bool>{true, true, true, true}));
    EXPECT_NE(FirstValue(dlg.HeaderList(), "0010, 0010"), firstName);
    dlg.OnLast();
    EXPECT_EQ(dlg.Index(), 2);
    EXPECT_EQ(Enabled(dlg), (std::vector<bool>{true, true, false, false}));
    // Next on the last image stays put: no wrap to 0 and no index of 3.
    dlg.OnNext();
    EXPECT_EQ(dlg.Index(), 2);
    dlg.OnFrameChosen(0);
    EXPECT_EQ(dlg.Index(), 0);
    dlg.Tabs()->setCurrentIndex(1);
    // Qt reports a child as visible only when its window is shown, so this relies on the show()
    // above as well as on the tab change.
    EXPECT_TRUE(dlg.HeaderList()->isVisible());
}

// A disc whose DICOMDIR names IMAGES\IM0001 while Linux shows images/im0001;1: a series of two
// files and a series of one both show their image.
TEST_F(StudyPreview, ShowsTheSeriesOfADiscMountedInLowerCase) {
    namespace fs = std::filesystem;
    const fs::path disc = folders_.root() / "disc";
    fs::create_directories(disc / "IMAGES");
    const std::pair<const char*, const char*> files[] = {
        {"IM0001", "CT_small.dcm"}, {"IM0002", "CT_small.dcm"}, {"IM0003", "MR_small.dcm"}};
    for (const auto& [name, source] : files) fs::copy_file(kPreviewFiles + source, disc / "IMAGES" / name);
    // The index has to be written before the renames below, since it records the names found at
    // that moment.
    ASSERT_TRUE(media::WriteFolderDicomdir(disc.string(), "DISC"));
    fs::rename(disc / "IMAGES", disc / "images");
    for (const auto& [name, source] : files)
        fs::rename(disc / "images" / name, disc / "images" / (QString::fromLatin1(name).toLower().toStdString() + ";1"));

    media::MCStudyList list;
    list.LoadDicomdir("DICOMDIR", disc.string());
    // IM0001 and IM0002 are copies of one CT file and so share a patient and a series; IM0003
    // brings the second patient.
    ASSERT_EQ(list.GetPatientCount(), 2u);
    for (const int index : {0, 1}) {
        media::MCSeriesEntry* series = list.GetSeriesAt(index);
        ASSERT_NE(series, nullptr);
        MCDlgStudyPreview dlg(series);
        ASSERT_TRUE(dlg.OnInitDialog()) << index;
        EXPECT_FALSE(dlg.Display().isNull()) << index;
    }
}

TEST_F(StudyPreview, FileFramesOneImageAndADocument) {
    imaging::MCDicomFile multi;
    ASSERT_TRUE(multi.OpenDirect(kPreviewFiles + "SC_rgb_rle_2frame.dcm", true));
    MCDlgStudyPreview frames(&multi, nullptr);
    ASSERT_TRUE(frames.OnInitDialog());
    EXPECT_EQ(frames.Count(), 2);
    EXPECT_EQ(frames.windowTitle(), QStringLiteral("SC_rgb_rle_2frame.dcm"));
    // Two frames of one file page just like two files of a series.
    EXPECT_EQ(Enabled(frames), (std::vector<bool>{false, false, true, true}));
    // Tooltips are the strings' part after the newline; the part before is the status prompt.
    const std::pair<int, const char*> tips[] = {
        {33021, "View First"}, {33020, "View Previous"}, {33019, "View Next"}, {33022, "View Last frame"}};
    for (const auto& [command, tip] : tips)
        EXPECT_EQ(frames.Tool(command)->toolTip(), QString::fromLatin1(tip)) << command;
    EXPECT_EQ(frames.Tool(33021)->statusTip(), QStringLiteral("View the first frame"));
    EXPECT_EQ(frames.FrameCombo()->toolTip(), QStringLiteral("Frame Combo Box"));
    frames.OnNext();
    EXPECT_EQ(Enabled(frames), (std::vector<bool>{true, true, false, false}));
    EXPECT_FALSE(frames.Display().isNull());

    imaging::MCDicomFile one;
    ASSERT_TRUE(one.OpenDirect(kPreviewFiles + "nested_priv_SQ.dcm", true));
    MCDlgStudyPreview single(&one, nullptr);
    ASSERT_TRUE(single.OnInitDialog());
    // With a single image there is nowhere to go, so all four buttons are off.
    EXPECT_EQ(Enabled(single), (std::vector<bool>{false, false, false, false}));
    // FFFFFFFF in the length column is DICOM's mark for an undefined length, which the list shows
    // as it stands and does not replace with a computed size.
    bool undefined = false;
    for (int i = 0; i < single.HeaderList()->topLevelItemCount(); ++i)
        undefined = undefined || single.HeaderList()->topLevelItem(i)->text(3) == QStringLiteral("FFFFFFFF");
    EXPECT_TRUE(undefined);

    viewer::CZeltoDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(kPreviewFiles + "SC_rgb_rle_2frame.dcm"));
    MCDlgStudyPreview document(&doc, nullptr);
    ASSERT_TRUE(document.OnInitDialog());
    EXPECT_EQ(document.Count(), 2);
    EXPECT_FALSE(document.Display().isNull());
    document.OnLast();
    EXPECT_EQ(document.Index(), 1);
    EXPECT_GT(document.HeaderList()->topLevelItemCount(), 10);

    // The cast selects the series constructor for a null pointer. With nothing to show, exec
    // returns -1 at once, a value apart from Rejected (0) and Accepted (1); a dialog that did open
    // would block the test here.
    MCDlgStudyPreview nothing(static_cast<media::MCSeriesEntry*>(nullptr));
    EXPECT_EQ(nothing.exec(), -1);
}

TEST(StudyPreviewLayout, ImageKeepsItsShapeAndAMargin) {
    // A margin of 1 on each side leaves 98 x 98 of the 100 x 100 area. The 50 x 100 image scales
    // by 0.98 to 49 x 98, and (100 - 49) / 2 rounds down to x = 25.
    EXPECT_EQ(MCDlgStudyPreview::ImageRect({100, 100}, {50, 100}), QRect(25, 1, 49, 98));
    // Here the height limits the scale: 98 x 98 fits, centred at (200 - 98) / 2 = 51.
    EXPECT_EQ(MCDlgStudyPreview::ImageRect({200, 100}, {100, 100}), QRect(51, 1, 98, 98));
    // An image without width yields an empty rectangle, so the scale is not worked out from a zero
    // side.
    EXPECT_TRUE(MCDlgStudyPreview::ImageRect({100, 100}, {0, 10}).isEmpty());
}

}  // namespace
}  // namespace tavren::header
