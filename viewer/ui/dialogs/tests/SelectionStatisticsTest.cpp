// The selection statistics dialogs and their ultrasound variants on documents of the viewer, and
// the program's commands that open them as a script runs them.
#include "viewer/app/tests/DocumentFixture.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/app/tests/ViewFixture.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/ui/annotations/MCColorDialog.h"
#include "viewer/ui/dialogs/MCDlgROIInfo.h"
#include "viewer/ui/dialogs/MCDlgUSRegions.h"
#include "viewer/view/MCSelection.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTableWidget>

#include <cstdlib>

namespace tavren::ui {
namespace {

// Opens the selection statistics dialogs, plain and ultrasound, on generated images and checks the
// figures they list and what their buttons do to the document. A typical test opens a document,
// stores regions with Keep and only then builds the dialog, whose list is already filled after
// construction. The fixture counts the requests to redraw the view and refresh the tools, while
// CountingView counts the repaints a document asks for. Column, Row and Entries turn widgets into
// string vectors, so that whole tables are compared at once. One test uses the program's own view,
// and the last runs the tool as a separate process.
void ShootStatistics(QWidget* w) {
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir) {
    w->show();
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + w->objectName() + ".png");
  }
}

// Column `c` of every row, top to bottom.
std::vector<std::string> Column(const QTableWidget* list, int c) {
  std::vector<std::string> out;
  // QTableWidget returns null for a cell that was never given an item, so this works only on lists
  // that fill every cell of the column.
  for (int r = 0; r < list->rowCount(); ++r) out.push_back(list->item(r, c)->text().toStdString());
  return out;
}

// Needs an item in every cell of the row, as Column does for its column.
std::vector<std::string> Row(const QTableWidget* list, int r) {
  std::vector<std::string> out;
  for (int c = 0; c < list->columnCount(); ++c) out.push_back(list->item(r, c)->text().toStdString());
  return out;
}

std::vector<std::string> Entries(const QComboBox* combo) {
  std::vector<std::string> out;
  for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
  return out;
}

// Counts the document's repaints of its view.
class CountingView : public viewer::CZeltoDICOMDoc::ViewLink {
 public:
  // Registers itself with the document and unregisters in the destructor, so the document is not
  // left with a pointer to a dead view. It must therefore be declared after the document, to be
  // destroyed before it.
  explicit CountingView(viewer::CZeltoDICOMDoc& d) : doc(d) { doc.SetView(this); }
  ~CountingView() override { doc.SetView(nullptr); }
  void OnResetView() override {}
  void Repaint() override { ++repaints; }
  // The remaining answers are fixed and describe a view of a single tile that starts at frame 0.
  std::int32_t GetFirstTileFrame() const override { return 0; }
  void SetFirstTileFrame(std::int32_t) override {}
  std::int32_t GetTileCount() const override { return 1; }
  void UpdateFrameScrollBar() override {}
  std::int32_t GetLayoutIndex() const override { return 0; }
  void SetTileMode(std::int32_t) override {}
  viewer::CZeltoDICOMDoc& doc;
  int repaints = 0;
};

class SelectionStatistics : public viewer::ProgramTest {
 protected:
  // The two hooks are set for the whole program, not for one dialog, so each test starts with its
  // own counters behind them.
  void SetUp() override {
    ProgramTest::SetUp();
    SetRedrawActiveView([this] { ++redraws; });
    SetRefreshToolState([this] { ++toolRefreshes; });
  }
  // The hooks hold a pointer to this fixture and have to be cleared before it is destroyed.
  void TearDown() override {
    SetRedrawActiveView(nullptr);
    SetRefreshToolState(nullptr);
    ProgramTest::TearDown();
  }
  std::unique_ptr<viewer::CZeltoDICOMDoc> Open(std::vector<std::string> options, const char* name = "img.dcm") {
    return test::OpenGeneratedDocument(folders_.root() / name, std::move(options));
  }
  // Selects a rectangle, stores it as a region of the frame and drops the live selection, so that
  // the stored regions are all that remains. The corners are inclusive: 4 to 13 covers 10 pixels.
  static void Keep(viewer::CZeltoDICOMDoc& d, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    d.SelectRectangle(l, t, r, b);
    d.KeepSelection();
    d.Deselect();
  }
  // Qt tracks the current cell and the selected rows separately, so both are set.
  static void SelectRow(QTableWidget* list, int row) {
    list->setCurrentCell(row, 0);
    list->selectRow(row);
  }
  // Counted from 0 in each test, because gtest builds a new fixture object for every one.
  int redraws = 0, toolRefreshes = 0;
};

// On a 64 x 64 frame whose value at (x, y) is 64 y + x.
TEST_F(SelectionStatistics, KeptSelectionsShowInOrderAndRemovalRenumbersThem) {
  OPEN_OR_SKIP(doc, {"--rows", "64", "--cols", "64", "--ramp", "0,4095"});
  Keep(*doc, 4, 4, 13, 13);    // values 260 .. 845
  Keep(*doc, 20, 20, 29, 24);  // 1300 .. 1565
  Keep(*doc, 40, 40, 41, 41);  // 2600 .. 2665
  MCDlgROIInfo dialog(doc.get());
  const QTableWidget* list = dialog.m_wndList;
  ASSERT_EQ(list->columnCount(), 6);
  EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "ROI");
  EXPECT_EQ(list->horizontalHeaderItem(5)->text(), "Std Deviation");
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"1", "2", "3"}));
  // The inclusive corners give 10 x 10 = 100, 10 x 5 = 50 and 2 x 2 = 4 pixels.
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"100", "50", "4"}));
  // Points at a region held by the document and is used only before the first removal.
  const view::MCSelection* first = doc->GetFrameRoi(0, 0);
  // The corners hold 64 * 4 + 4 = 260 and 64 * 13 + 13 = 845. The values rise evenly, so the mean
  // lies halfway at 552.50. The deviation is compared with the document's own figure, formatted to
  // two decimals.
  EXPECT_EQ(Row(list, 0),
            (std::vector<std::string>{"1", "100", "260.00", "845.00", "552.50",
                                      QString::number(doc->GetFrameSelectionStdDev(0, first), 'f', 2).toStdString()}));
  EXPECT_EQ(Row(list, 2)[2], "2600.00");
  EXPECT_EQ(Row(list, 2)[3], "2665.00");
  // Row 0 is selected at the start, so every button is on.
  EXPECT_EQ(MCSelectionStatisticsList::SelectedRow(list), 0);
  EXPECT_TRUE(dialog.m_btnRemove->isEnabled());
  ShootStatistics(&dialog);

  // Removing the middle row shows the renumbering: the region of 4 pixels was number 3 and becomes
  // number 2.
  SelectRow(dialog.m_wndList, 1);
  dialog.m_btnRemove->click();
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"100", "4"}));
  EXPECT_EQ(doc->GetRoiCount(), 2);
  // One removal asks for one redraw, however many rows are refilled; "Remove All" below adds one
  // more, not one for each region.
  EXPECT_EQ(redraws, 1);
  // Nothing is selected afterwards: only "Remove All" stays on.
  EXPECT_EQ(MCSelectionStatisticsList::SelectedRow(list), -1);
  EXPECT_FALSE(dialog.m_btnRemove->isEnabled());
  EXPECT_FALSE(dialog.m_btnSetSelection->isEnabled());
  EXPECT_FALSE(dialog.m_btnChangeColor->isEnabled());
  ASSERT_TRUE(dialog.m_btnRemoveAll->isEnabled());

  dialog.m_btnRemoveAll->click();
  EXPECT_EQ(list->rowCount(), 0);
  EXPECT_EQ(doc->GetRoiCount(), 0);
  EXPECT_FALSE(dialog.m_btnRemoveAll->isEnabled());
  EXPECT_EQ(redraws, 2);
}

TEST_F(SelectionStatistics, SetAsSelectionMovesARegionAndATinyOneEmptiesTheSelection) {
  OPEN_OR_SKIP(doc, {"--rows", "64", "--cols", "64", "--ramp", "0,4095"});
  CountingView view(*doc);
  Keep(*doc, 4, 4, 13, 13);
  Keep(*doc, 40, 40, 41, 41);
  MCDlgROIInfo dialog(doc.get());
  // A reference to the selection of the current frame, so the checks after each click see its
  // present state.
  const view::MCSelection& live = doc->GetCurrentFrameItem()->selection;

  SelectRow(dialog.m_wndList, 0);
  dialog.m_btnSetSelection->click();
  // The region is moved, not copied: its row goes and the one of 4 pixels moves up to row 0.
  EXPECT_EQ(Column(dialog.m_wndList, 1), (std::vector<std::string>{"4"}));
  EXPECT_EQ(live.m_nSelected, 100);
  EXPECT_EQ(live.m_rcBounds, (view::MCRect{4, 4, 13, 13}));
  EXPECT_EQ(doc->GetRoiCount(), 1);

  // Four pixels are not copied into the selection, which is left empty; the region goes all the
  // same.
  SelectRow(dialog.m_wndList, 0);
  dialog.m_btnSetSelection->click();
  EXPECT_EQ(dialog.m_wndList->rowCount(), 0);
  EXPECT_TRUE(live.m_pPoints.empty());
  EXPECT_EQ(live.m_nSelected, 0);
  EXPECT_EQ(doc->GetRoiCount(), 0);
  // One refresh for each click, including the one that left the selection empty.
  EXPECT_EQ(toolRefreshes, 2);
}

TEST_F(SelectionStatistics, CancellingTheColourDialogLeavesTheColour) {
  OPEN_OR_SKIP(doc, {"--rows", "32", "--cols", "32"});
  Keep(*doc, 2, 2, 9, 9);
  const std::uint32_t before = doc->GetFrameRoi(0, 0)->m_crColor;
  viewer::MCColorDialog::ForgetCustomColors();
  MCDlgROIInfo dialog(doc.get());
  prompts().queueAnswer("cancel");
  // No row has to be picked first, because row 0 is selected when the dialog opens.
  dialog.m_btnChangeColor->click();
  EXPECT_EQ(prompts().transcript().back().answer, "cancel");
  EXPECT_EQ(doc->GetFrameRoi(0, 0)->m_crColor, before);
  // A cancelled dialog changes nothing, so no redraw may be asked for either.
  EXPECT_EQ(redraws, 0);
  // A colour set on the document shows on the swatch of the selected row.
  doc->SetRoiColor(0, 0x0000FF);
  // The dialog is not shown here, so the button is given a known size; the pixel read next is its
  // centre.
  dialog.m_btnColor->resize(40, 22);
  // Red is the lowest byte of the stored colour, so 0x0000FF appears as pure red.
  EXPECT_EQ(dialog.m_btnColor->grab().toImage().pixelColor(20, 11), QColor(255, 0, 0));
}

TEST_F(SelectionStatistics, FiguresAreInModalityValues) {
  // Raw values 24 .. 1048 over the whole 41 x 25 frame, intercept -1024.
  OPEN_OR_SKIP(doc, {"--rows", "25", "--cols", "41", "--ramp", "24,1048", "--intercept", "-1024", "--slope", "1"});
  // The frame has 41 * 25 = 1025 pixels for the 1025 values from 24 to 1048, one each. With the
  // intercept the smallest is 24 - 1024 = -1000, the largest 1048 - 1024 = 24, and the mean (-1000
  // + 24) / 2 = -488.
  Keep(*doc, 0, 0, 40, 24);
  MCDlgROIInfo dialog(doc.get());
  ASSERT_EQ(dialog.m_wndList->rowCount(), 1);
  EXPECT_EQ(Row(dialog.m_wndList, 0)[2], "-1000.00");
  EXPECT_EQ(Row(dialog.m_wndList, 0)[3], "24.00");
  EXPECT_EQ(Row(dialog.m_wndList, 0)[4], "-488.00");
}

TEST_F(SelectionStatistics, SelectionInfoListsTheFramesWithASelection) {
  OPEN_OR_SKIP(doc, {"--frames", "10", "--rows", "12", "--cols", "16", "--bits", "8"});
  // Positions count from 0 and the list from 1, so 1 and 6 appear as frames 2 and 7. The
  // selections stay live and are not kept as regions, because this dialog reads the selection of
  // each frame. Each has 4 x 3 = 12 pixels.
  for (std::int32_t position : {1, 6}) {
    doc->GoToFrame(position);
    doc->SelectRectangle(2, 2, 5, 4);
  }
  MCDlgSelectionInfo dialog(doc.get());
  EXPECT_EQ(dialog.m_wndList->horizontalHeaderItem(0)->text(), "Frame");
  EXPECT_EQ(Column(dialog.m_wndList, 0), (std::vector<std::string>{"2", "7"}));
  EXPECT_EQ(Column(dialog.m_wndList, 1), (std::vector<std::string>{"12", "12"}));
  ShootStatistics(&dialog);
}

// In the program the view takes the region back as its selection, its outline moving again.
class StatisticsProgram : public viewer::ViewTest {};

TEST_F(StatisticsProgram, SetAsSelectionRefreshesTheView) {
  Start({"--rows", "64", "--cols", "64"});
  Doc()->SelectRectangle(4, 4, 13, 13);
  ASSERT_TRUE(app_->Router().execute(viewer::ID_KEEP_SELECTION));
  // Checked before the click, so that the animation found afterwards can only come from the
  // button.
  ASSERT_FALSE(View()->m_bAnimateSelection);
  // The view is passed along here, unlike in the tests above, because its outline is what has to
  // start moving again.
  MCDlgROIInfo dialog(Doc(), View());
  dialog.m_btnSetSelection->click();
  EXPECT_EQ(Doc()->GetRoiCount(), 0);
  EXPECT_EQ(Doc()->GetCurrentFrameItem()->selection.m_nSelected, 100);
  EXPECT_TRUE(View()->m_bAnimateSelection);
}

// ---- Ultrasound

TEST(USRegionLabels, TablesAndValuesOutsideThem) {
  EXPECT_EQ(USDataTypeLabel(3), "PW Spectral Doppler");
  EXPECT_EQ(USDataTypeLabel(18), "Other Physiological (Amplitude vs. Time) input");
  // 18 still has a label, while 19 and the -1 below lie outside the tables and come back as plain
  // numbers.
  EXPECT_EQ(USDataTypeLabel(19), "19");
  EXPECT_EQ(USSpatialFormatLabel(5), "Graphics");
  EXPECT_EQ(USSpatialFormatLabel(-1), "-1");
  EXPECT_EQ(USPhysicalUnitsLabel(8), QString::fromUtf8("cm\u00B2"));
  EXPECT_EQ(USPhysicalUnitsLabel(11), QString::fromUtf8("cm\u00B3/sec"));
  EXPECT_EQ(USPhysicalUnitsLabel(12), QString::fromUtf8("\u00B0"));
  EXPECT_EQ(USPhysicalUnitsLabel(13), "13");
}

class USStatistics : public SelectionStatistics {
 protected:
  // Two regions: tissue in cm with deltas 0.0123 and 0.02, PW Doppler in cm/sec by sec.
  static std::vector<std::string> TwoRegions(std::vector<std::string> more = {}) {
    // A region string gives the rectangle, the units along x and y, the two deltas and the data
    // type. In the second one 4 and 7 read back as sec and cm/sec, 0.5 and 1.25 are the deltas,
    // and 3 is PW Spectral Doppler.
    std::vector<std::string> options = {"--modality",  "US",
                                        "--bits",      "8",
                                        "--rows",      "32",
                                        "--cols",      "32",
                                        "--us-region", "0,0,31,15,3,3,0.0123,0.02,1",
                                        "--us-region", "0,16,31,31,4,7,0.5,1.25,3"};
    options.insert(options.end(), more.begin(), more.end());
    return options;
  }
};

TEST_F(USStatistics, DetailsListTheRegionsAndTheChosenOneBecomesCurrent) {
  OPEN_OR_SKIP(doc, TwoRegions());
  ASSERT_TRUE(doc->IsUltrasound());
  CountingView view(*doc);
  MCDlgUSRegionDetails dialog(doc.get());
  EXPECT_EQ(Entries(dialog.m_cmbRegion), (std::vector<std::string>{"1: Tissue", "2: PW Spectral Doppler"}));
  EXPECT_EQ(dialog.m_cmbRegion->currentIndex(), 0);
  EXPECT_EQ(dialog.m_txtSpatialFormat->text(), "2D(tissue or flow)");
  EXPECT_EQ(dialog.m_txtUnitsX->text(), "cm");
  // This dialog prints the deltas with six decimals, whereas the region choice of the ROI dialog
  // shows the same number as 0.0123.
  EXPECT_EQ(dialog.m_txtDeltaX->text(), "0.012300");
  EXPECT_EQ(dialog.m_txtDeltaY->text(), "0.020000");
  ShootStatistics(&dialog);

  dialog.m_cmbRegion->setCurrentIndex(1);
  // The file counts its regions from 0, the entries shown from 1, so "2: PW Spectral Doppler" is
  // stored as 1.
  EXPECT_EQ(doc->GetCurrentFile()->currentUSRegion, 1);
  EXPECT_EQ(dialog.m_txtUnitsX->text(), "sec");
  EXPECT_EQ(dialog.m_txtUnitsY->text(), "cm/sec");
  // The view draws again: its measurement read-out takes the new region's calibration.
  EXPECT_GE(view.repaints, 1);

  // Without a frame the dialog ends at once.
  viewer::CZeltoDICOMDoc empty;
  // The return without waiting matters: no answer is queued that could close the dialog.
  EXPECT_EQ(MCDlgUSRegionDetails(&empty).exec(), -1);
}

TEST_F(USStatistics, RegionChoiceShowsItsDeltasAndNoneShowsZeros) {
  OPEN_OR_SKIP(doc, TwoRegions());
  Keep(*doc, 2, 2, 9, 9);
  Keep(*doc, 12, 12, 20, 20);
  MCDlgUSROIInfo dialog(doc.get());
  EXPECT_EQ(dialog.windowTitle(), "ROI Info");
  QComboBox* regions = dialog.m_pRegion->m_cmbRegion;
  EXPECT_EQ(Entries(regions), (std::vector<std::string>{"None", "1: Tissue", "2: PW Spectral Doppler"}));
  // The first region is chosen at the start.
  EXPECT_EQ(regions->currentIndex(), 1);
  EXPECT_EQ(dialog.m_pRegion->m_editDeltaX->text(), "0.0123");
  EXPECT_EQ(dialog.m_pRegion->m_editDeltaY->text(), "0.02");
  EXPECT_EQ(dialog.m_wndList->columnWidth(1), 100);
  const std::vector<std::string> rows = Column(dialog.m_wndList, 1);
  // 2 to 9 gives 8 x 8 = 64 and 12 to 20 gives 9 x 9 = 81. The second selection crosses from one
  // ultrasound region into the other at row 16 and is still counted in full.
  EXPECT_EQ(rows, (std::vector<std::string>{"64", "81"}));
  ShootStatistics(&dialog);

  regions->setCurrentIndex(0);
  EXPECT_EQ(dialog.m_pRegion->m_editDeltaX->text(), "0");
  EXPECT_EQ(dialog.m_pRegion->m_editDeltaY->text(), "0");
  // Pixel counts do not depend on the region chosen, but choosing one refills the list and selects
  // its first row.
  EXPECT_EQ(Column(dialog.m_wndList, 1), rows);
  EXPECT_EQ(MCSelectionStatisticsList::SelectedRow(dialog.m_wndList), 0);
  regions->setCurrentIndex(2);
  EXPECT_EQ(dialog.m_pRegion->m_editDeltaX->text(), "0.5");
  EXPECT_EQ(dialog.m_pRegion->m_editDeltaY->text(), "1.25");
  // The statistics dialogs leave the file's current region alone.
  EXPECT_EQ(doc->GetCurrentFile()->currentUSRegion, 0);
  // Closing the list up on the region shown runs the choice again: the list is refilled with
  // its first row selected.
  SelectRow(dialog.m_wndList, 1);
  // Choosing the index already shown changes nothing in the box, so activated is emitted by hand,
  // as Qt does when a user picks the same entry again.
  emit regions->activated(2);
  EXPECT_EQ(MCSelectionStatisticsList::SelectedRow(dialog.m_wndList), 0);
  // The shared actions work the same.
  SelectRow(dialog.m_wndList, 0);
  dialog.m_btnRemove->click();
  EXPECT_EQ(Column(dialog.m_wndList, 1), (std::vector<std::string>{"81"}));
}

TEST_F(USStatistics, SelectionVariantListsEveryFrameOfAClipButOnlyTheCurrentOneOfASeries) {
  OPEN_OR_SKIP(clip, TwoRegions({"--frames", "3"}));
  // The middle frame is left without a selection, so it must be missing from the list.
  for (std::int32_t position : {0, 2}) {
    clip->GoToFrame(position);
    clip->SelectRectangle(1, 1, 4, 4);
  }
  MCDlgUSSelectionInfo onClip(clip.get());
  EXPECT_EQ(onClip.windowTitle(), "Selection Info");
  EXPECT_EQ(Column(onClip.m_wndList, 0), (std::vector<std::string>{"1", "3"}));
  ShootStatistics(&onClip);

  // Three single-frame files of one series.
  const std::filesystem::path folder = folders_.root() / "series";
  std::filesystem::create_directories(folder);
  for (int n = 1; n <= 3; ++n) {
    // Shared study and series numbers make the three files one series, and the instance number
    // tells them apart.
    std::vector<std::string> options = TwoRegions(
        {"--set", "0020,000D,UI,1.2.3.4", "--set", "0020,000E,UI,1.2.3.4.1", "--instance", std::to_string(n)});
    ASSERT_FALSE(test::MakeImage(folder / ("US" + std::to_string(n) + ".dcm"), options).empty());
  }
  media::MCStudyList list;
  list.LoadFolder(folder.string(), false, std::string());
  viewer::CZeltoDICOMDoc series;
  ASSERT_TRUE(viewer::OpenSeriesInDocument(nullptr, &series, list, 0, 0, 0, true));
  // Three files, not three frames of one file: this is the difference that the variant of the
  // dialog reacts to.
  ASSERT_EQ(series.m_ImageList.files.size(), 3u);
  for (std::int32_t position : {0, 2}) {
    series.GoToFrame(position);
    series.SelectRectangle(1, 1, 4, 4);
  }
  series.GoToFrame(0);
  // Frame 3 has a selection too but is left out, because only the current file counts. The
  // temporary dialog lives to the end of the statement, long enough to read its list.
  EXPECT_EQ(Column(MCDlgUSSelectionInfo(&series).m_wndList, 0), (std::vector<std::string>{"1"}));
  series.GoToFrame(1);
  // On the middle file the list is empty, although both of its neighbours have selections.
  EXPECT_EQ(MCDlgUSSelectionInfo(&series).m_wndList->rowCount(), 0);
}

// The view's commands open the dialogs by their captions, the figures no longer in message boxes.
TEST(ZvtoolSelectionStatistics, TheCommandsOpenTheDialogs) {
  test::TempSuiteFolders folders;
  const auto ct = test::MakeImage(folders.root() / "ct.dcm", {"--rows", "64", "--cols", "64"});
  // An empty path means that the image could not be written, and without it the tool has nothing
  // to open.
  if (ct.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  QProcess tool;
  // The order of the arguments matters: the drags provide the selections the later commands work
  // on, and each "ok" stands ahead of the command whose dialog takes it.
  tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/zvtool"), {"run",      QString::fromStdString(ct.string()),
                                                               "--cmd",    "32959",
                                                               "--drag",   "left",
                                                               "10,10",    "30,30",
                                                               "--cmd",    "32942",
                                                               "--drag",   "left",
                                                               "5,5",      "8,8",
                                                               "--answer", "ok",
                                                               "--cmd",    "32943",
                                                               "--answer", "ok",
                                                               "--cmd",    "33277"});
  ASSERT_TRUE(tool.waitForFinished(120000));
  // The tool's record of answered prompts is read from its error stream, not from its normal
  // output.
  const std::string out = tool.readAllStandardError().toStdString();
  EXPECT_EQ(tool.exitCode(), 0) << out;
  EXPECT_NE(out.find("prompt \"ROI Info\" answered ok"), std::string::npos) << out;
  EXPECT_NE(out.find("prompt \"Selection Info\" answered ok"), std::string::npos) << out;
  EXPECT_EQ(out.find("Pixels:"), std::string::npos) << out;
}

}  // namespace
}  // namespace tavren::ui
