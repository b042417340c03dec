// The contract of the parameter dialogs, driven through the radius dialog on an open document:
// what Cancel puts back, what a preview is made from, what OK and the opening command enter into
// the histories of the current and the other frames, and what a failing operation leaves.
#include "platform/ui/HelpService.h"
#include "viewer/processing/dialogs/MCDlgHistogram.h"
#include "viewer/processing/dialogs/MCDlgRadius.h"
#include "viewer/processing/dialogs/tests/DialogFixture.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QTimer>

namespace tavren::processing {
namespace {

// A dialog whose operation the test gives.
class OperationDialog : public MCDlgPreview {
 public:
  // Only the button column is built, since the tests need no more than the preview button, OK and
  // Cancel. Creating the layout with this as its parent installs it on the dialog.
  OperationDialog() : MCDlgPreview(244, nullptr) { (new QHBoxLayout(this))->addLayout(AddButtons(1228)); }
  // Passes the call on to the test's function, which must be set before a preview or OK: calling
  // an empty std::function throws.
  std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override { return operation(proc); }
  // There is nothing to read, and true lets the operation go ahead.
  bool ReadControls() override { return true; }
  void ShowValues() override {}
  std::function<std::unique_ptr<MCBitmap>(const MCImageProc&)> operation;
};

// A dialog with the "Auto"/"Manual" pair and one trio, moving as the pattern says.
class ModeDialog : public MCDlgPreview {
 public:
  // The trio is kept in m_trio because reading, showing and moving all go through it; 1001 is its
  // slider, the control the tests drag.
  ModeDialog() : MCDlgPreview(357, nullptr) {
    auto* outer = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    m_trio = AddTrio(grid, 0, "Gamma", 1001, 1002, 1003);
    outer->addLayout(grid);
    QVBoxLayout* buttons = AddButtons(1228);
    buttons->addWidget(AddModePair());
    outer->addLayout(buttons);
  }
  // Works from m_nValue alone, so the value must have been taken from the controls before this is
  // called.
  std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override {
    return proc.BrightnessContrast({}, m_nValue, 0);
  }
  // A text that is no number returns false and leaves the last good value in place.
  bool ReadControls() override {
    const auto v = ReadInt(m_trio.box);
    if (v) m_nValue = *v;
    return v.has_value();
  }
  void ShowValues() override { m_trio.box->setText(QString::number(m_nValue)); }
  void OnInitDialog() override { SetSlider(m_trio, 0, 50, m_nValue); }
  // The value and its box are brought up to date before AutoPreview, so the preview is made from
  // the new position and the box agrees with it.
  void OnSliderMoved(int) override {
    m_nValue = SliderPosition(m_trio);
    ShowValues();
    AutoPreview();
  }
  int m_nValue = 0;
  MCParameterTrio m_trio;
};

class PreviewPattern : public DialogTest {
 protected:
  // Small 8-bit frames with a full ramp. The result is null when the image cannot be written, so
  // each test checks it before use.
  std::unique_ptr<CZeltoDICOMDoc> OpenFrames(int frames) {
    return Open({"--frames", std::to_string(frames), "--rows", "20", "--cols", "24", "--bits", "8", "--ramp", "0,255"});
  }
};

TEST_F(PreviewPattern, CancelPutsBackTheVeryBitmapTheFrameShowed) {
  auto doc = OpenFrames(3);
  if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  MCImageItem* item = doc->GetCurrentFrameItem();
  // The pointer shows that the same bitmap object comes back, and the copy below shows that its
  // pixels were not changed meanwhile.
  MCBitmap* source = doc->GetCurrentBitmap();
  const MCBitmap before = *source;
  const int entries = item->GetHistoryCount();
  {
    MCDlgRadius dialog(0);
    dialog.SetDocument(doc.get());
    Show(dialog);
    Click(dialog, 2);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(doc->GetCurrentBitmap(), source);
    EXPECT_EQ(item->GetHistoryCount(), entries);
  }
  {
    MCDlgRadius dialog(0);
    dialog.SetDocument(doc.get());
    Show(dialog);
    // Several previews in a row, because putting back merely the previous bitmap would leave an
    // earlier preview in the frame instead of the source.
    for (const char* radius : {"1", "2", "3"}) {
      Type(dialog, 1088, radius);
      Click(dialog, 1228);
      EXPECT_NE(doc->GetCurrentBitmap(), source) << radius;
      EXPECT_EQ(doc->GetCurrentBitmap(), dialog.PreviewResult());
    }
    // Escape works as Cancel does.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Cancel also drops the dialog's own result, so nothing is left that could be taken for an
    // accepted image.
    EXPECT_EQ(dialog.PreviewResult(), nullptr);
  }
  EXPECT_EQ(doc->GetCurrentBitmap(), source);
  EXPECT_TRUE(SamePixels(*source, before));
  EXPECT_EQ(item->GetHistoryCount(), entries);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PreviewPattern, EveryPreviewStartsFromTheSource) {
  auto doc = OpenFrames(1);
  if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  MCBitmap* source = doc->GetCurrentBitmap();
  doc->SelectRectangle(3, 3, 15, 12);
  MCDlgRadius dialog(0);
  dialog.m_nOperation = 2;  // Max Mask: a second run over the first result would differ
  dialog.SetDocument(doc.get());
  Show(dialog);
  Type(dialog, 1088, "3");
  Click(dialog, 1228);
  Type(dialog, 1088, "1");
  Click(dialog, 1228);
  // The expected image is made from the source pointer, which still holds the original while the
  // preview is shown, and within the same selection the dialog uses.
  const auto expected = MCImageProc(source, &doc->GetCurrentFrameItem()->selection).MaxFilter(1);
  EXPECT_TRUE(SamePixels(*doc->GetCurrentBitmap(), *expected));
  Click(dialog, 2);
}

TEST_F(PreviewPattern, OkWithoutPreviewEntersOneResultAndUndoBringsTheSourceBack) {
  for (bool allFrames : {false, true}) {
    SCOPED_TRACE(allFrames);
    auto doc = OpenFrames(1);
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    // With processing applied to all, a single frame is still processed once, without progress.
    doc->m_bApplyProcessingToAll = allFrames;
    MCImageItem* item = doc->GetCurrentFrameItem();
    // A copy is needed because OK replaces the current bitmap; both the expected median and the
    // check after undo start from it.
    const MCBitmap before = *doc->GetCurrentBitmap();
    const int entries = item->GetHistoryCount();
    MCDlgRadius dialog(0);
    dialog.m_nOperation = 3;
    // The answer sets the radius and no preview is asked for, so OK itself has to make the result.
    ui::prompts().queueAnswer("1088=2");
    EXPECT_TRUE(RunPreviewDialog(doc.get(), dialog));
    // Exactly one entry is added, so a single undo is enough to return to the source.
    EXPECT_EQ(item->GetHistoryCount(), entries + 1);
    EXPECT_EQ(doc->GetCurrentBitmap(), dialog.PreviewResult());
    EXPECT_TRUE(SamePixels(*doc->GetCurrentBitmap(), *MCImageProc(&before).MedianFilter(2)));
    EXPECT_EQ(frame_.progressMade, 0);
    EXPECT_TRUE(doc->IsModified());
    doc->OnEditUndo();
    EXPECT_TRUE(SamePixels(*doc->GetCurrentBitmap(), before));
  }
}

TEST_F(PreviewPattern, OtherFramesGetTheFinalValuesWithinTheirOwnSelections) {
  auto doc = OpenFrames(3);
  if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  // The selection is made on the second frame only, and the test then goes back to the first,
  // which is the one the dialog previews.
  doc->GoToFrame(1);
  doc->SelectRectangle(2, 2, 10, 9);
  doc->GoToFrame(0);
  doc->m_bApplyProcessingToAll = true;
  std::vector<MCBitmap> before;
  std::vector<int> entries;
  for (int p = 0; p < 3; ++p) {
    before.push_back(*doc->GetFrameBitmap(p));
    entries.push_back(doc->GetFrameItem(p)->GetHistoryCount());
  }
  MCDlgRadius dialog(0);
  // The user previews radius 1, then moves the slider to 3 and presses OK: the frame keeps its
  // preview, the other frames get 3.
  ui::removeDialogAnswerer();
  // Queued before the call below, which does not return until the dialog closes; the clicks run
  // once its event loop turns.
  QTimer::singleShot(0, &dialog, [&] {
    Type(dialog, 1088, "1");
    Click(dialog, 1228);
    // Moving the slider after the preview leaves the preview at radius 1 and changes only the
    // value that the other frames will get.
    Drag(dialog, 1090, 3);
    EXPECT_EQ(Text(dialog, 1088), "3");
    Click(dialog, 1);
  });
  EXPECT_TRUE(RunPreviewDialog(doc.get(), dialog));
  EXPECT_TRUE(SamePixels(*doc->GetFrameBitmap(0), *MCImageProc(&before[0]).Blur(1)));
  const MCImageItem* second = doc->GetFrameItem(1);
  EXPECT_TRUE(SamePixels(*doc->GetFrameBitmap(1), *MCImageProc(&before[1], &second->selection).Blur(3)));
  // A blur of the whole frame must differ, or the check above would also pass with the selection
  // ignored.
  EXPECT_FALSE(SamePixels(*doc->GetFrameBitmap(1), *MCImageProc(&before[1]).Blur(3)));
  EXPECT_TRUE(SamePixels(*doc->GetFrameBitmap(2), *MCImageProc(&before[2]).Blur(3)));
  // Each frame gains one entry, the first one too, although its image came from an earlier
  // preview.
  for (int p = 0; p < 3; ++p) EXPECT_EQ(doc->GetFrameItem(p)->GetHistoryCount(), entries[p] + 1) << p;
  EXPECT_EQ(frame_.progressMade, 3);
  EXPECT_EQ(frame_.progressWindows, 0);
  EXPECT_EQ(frame_.waitCursors, 0);
}

TEST_F(PreviewPattern, FramesDecodedOnDemandMakeTheCommandDoNothing) {
  // Reporting no free memory makes the document decode its frames on demand. It has to be set
  // before the file is opened, and the assertion below confirms that it took effect.
  viewer::SetAvailableMemorySource([] { return 0.0; });
  auto doc = OpenFrames(3);
  if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  ASSERT_TRUE(doc->m_ImageList.framesOnDemand);
  MCDlgRadius dialog(0);
  ui::prompts().queueAnswer("ok");
  EXPECT_FALSE(RunPreviewDialog(doc.get(), dialog));
  // The dialog was never given the document, and the queued answer is still there, so it was not
  // run at all.
  EXPECT_EQ(dialog.Document(), nullptr);
  EXPECT_TRUE(ui::prompts().hasAnswer());
  // The unused answer is removed so that it cannot reach a later prompt.
  ui::prompts().clearAnswers();
}

TEST_F(PreviewPattern, AFailingOperationIsReportedAndLeavesItsFrameAsItWas) {
  auto doc = OpenFrames(3);
  if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  MCBitmap* source = doc->GetCurrentBitmap();
  const int entries = doc->GetCurrentFrameItem()->GetHistoryCount();
  {
    OperationDialog dialog;
    // The return type is spelled out because a body that only throws would otherwise be taken as
    // returning void.
    dialog.operation = [](const MCImageProc&) -> std::unique_ptr<MCBitmap> {
      throw MCImageProc::MCError("The frame cannot be processed");
    };
    dialog.SetDocument(doc.get());
    Show(dialog);
    Click(dialog, 1228);
    // The exception's own text is what gets reported, and the frame goes on showing its source.
    EXPECT_EQ(errors_, std::vector<std::string>{"The frame cannot be processed"});
    EXPECT_EQ(doc->GetCurrentBitmap(), source);
    // OK tries once more, fails again and closes without a result: nothing is entered.
    dialog.hide();
    ui::prompts().queueAnswer("ok");
    EXPECT_FALSE(RunPreviewDialog(doc.get(), dialog));
    EXPECT_EQ(doc->GetCurrentBitmap(), source);
    EXPECT_EQ(doc->GetCurrentFrameItem()->GetHistoryCount(), entries);
  }
  // In the loop over the frames, the frame that fails keeps its bitmap and history.
  errors_.clear();
  doc->m_bApplyProcessingToAll = true;
  // The failing frame is recognised by its bitmap's address, which works because the operation is
  // handed the frame's own bitmap as its source.
  MCBitmap* failing = doc->GetFrameBitmap(2);
  OperationDialog dialog;
  dialog.operation = [failing](const MCImageProc& proc) {
    // Returning null stands for an image the operation cannot handle, as opposed to the exception
    // used above.
    return proc.Source() == failing ? nullptr : proc.Invert();
  };
  ui::prompts().queueAnswer("ok");
  // The command still counts as done, since the current frame got its result; one failing frame
  // does not stop the others.
  EXPECT_TRUE(RunPreviewDialog(doc.get(), dialog));
  EXPECT_EQ(doc->GetFrameBitmap(2), failing);
  // The count was taken from the first frame, but it serves for all three: they were opened alike
  // and the failed attempts above entered nothing.
  EXPECT_EQ(doc->GetFrameItem(2)->GetHistoryCount(), entries);
  EXPECT_EQ(doc->GetFrameItem(1)->GetHistoryCount(), entries + 1);
  EXPECT_EQ(doc->GetFrameItem(0)->GetHistoryCount(), entries + 1);
  // It made no image without running out of memory: the frame is named as one it does not work on.
  EXPECT_EQ(errors_, std::vector<std::string>{
                         "Frame 3 is of a kind of image this operation does not work on: it stayed as it was."});
}

TEST_F(PreviewPattern, AutoPreviewsEveryChangeAndManualWaitsForPreview) {
  OPEN_OR_SKIP(doc, {"--rows", "16", "--cols", "16", "--bits", "8", "--ramp", "0,200"});
  MCBitmap* source = doc->GetCurrentBitmap();
  ModeDialog dialog;
  dialog.SetDocument(doc.get());
  Show(dialog);
  // While "Auto" is on, every move previews by itself, so the preview button is disabled.
  EXPECT_FALSE(Child<QPushButton>(dialog, 1228)->isEnabled());
  auto move = [&](int value) { Drag(dialog, 1001, value); };
  move(20);
  ASSERT_NE(dialog.PreviewResult(), nullptr);
  EXPECT_TRUE(SamePixels(*doc->GetCurrentBitmap(), *MCImageProc(source).BrightnessContrast({}, 20, 0)));
  // This switches to "Manual", which is mode 1 and enables the preview button.
  Click(dialog, 1149);
  EXPECT_EQ(dialog.m_nPreviewMode, 1);
  EXPECT_TRUE(Child<QPushButton>(dialog, 1228)->isEnabled());
  MCBitmap* shown = doc->GetCurrentBitmap();
  move(40);
  // The same address means that moving the slider made no new bitmap; the picture for 40 appears
  // only after the click below.
  EXPECT_EQ(doc->GetCurrentBitmap(), shown);
  Click(dialog, 1228);
  // Made from the source and not from the preview at 20, so the two values do not add up.
  EXPECT_TRUE(SamePixels(*doc->GetCurrentBitmap(), *MCImageProc(source).BrightnessContrast({}, 40, 0)));
  Click(dialog, 2);
  EXPECT_EQ(doc->GetCurrentBitmap(), source);
}

// A slider spans its parameter's whole range, however wide: a drag reaches both ends and lands
// near any value between, the arrow keys step to each value, the page keys a fifth of the range.
// Every move sets the parameter and its box and, in a dialog with "Auto", previews the value.
TEST_F(PreviewPattern, TheSliderReachesEveryValueOfItsRange) {
  struct Case {
    const char* name;
    std::vector<std::string> image;
    std::function<std::unique_ptr<MCDlgPreview>()> make;
    // The numbers of the slider and its box, the ends of the range, and a value inside it that a
    // drag alone may miss.
    int slider, box, minimum, maximum, between;
    // Reads the dialog's member through a cast to its real class, so this function and make must
    // name the same class in each case.
    std::function<std::int32_t(const MCDlgPreview&)> parameter;
    // What an "Auto" preview of a value shows; none where only "Preview" previews.
    std::function<std::unique_ptr<MCBitmap>(const MCImageProc&, int)> previewed;
  };
  const Case cases[] = {
      {"threshold",
       {"--rows", "16", "--cols", "16", "--bits", "16", "--ramp", "0,4095", "--intercept", "-1024"},
       [] { return std::unique_ptr<MCDlgPreview>(std::make_unique<MCDlgRadiusThreshold>(0)); },
       1177, 1105, 0, 4095, 1234,
       [](const MCDlgPreview& d) { return static_cast<const MCDlgRadiusThreshold&>(d).m_nThreshold; },
       {}},
      {"hue",
       {"--rows", "12", "--cols", "12", "--bits", "8", "--colour", "rgb"},
       [] { return std::unique_ptr<MCDlgPreview>(std::make_unique<MCDlgHSV>()); },
       1151, 1152, -180, 180, 37,
       [](const MCDlgPreview& d) { return static_cast<const MCDlgHSV&>(d).m_nHue; },
       [](const MCImageProc& proc, int hue) { return proc.HueSaturationValue(hue, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = Open(c.image);
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    MCBitmap* source = doc->GetCurrentBitmap();
    auto dialog = c.make();
    dialog->SetDocument(doc.get());
    Show(*dialog);
    QSlider* slider = Slider(*dialog, c.slider);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum(), c.minimum);
    EXPECT_EQ(slider->maximum(), c.maximum);
    // Checks that slider, member and box agree on the value. Without an "Auto" preview there must
    // be no result at all; with one, the document must show exactly the image for this value, made
    // from the source.
    const auto shows = [&](int value, const char* how) {
      SCOPED_TRACE(how);
      EXPECT_EQ(slider->value(), value);
      EXPECT_EQ(c.parameter(*dialog), value);
      EXPECT_EQ(Text(*dialog, c.box), QString::number(value));
      if (!c.previewed) {
        EXPECT_EQ(dialog->PreviewResult(), nullptr);
        return;
      }
      ASSERT_NE(dialog->PreviewResult(), nullptr);
      EXPECT_EQ(doc->GetCurrentBitmap(), dialog->PreviewResult());
      EXPECT_TRUE(SamePixels(*doc->GetCurrentBitmap(), *c.previewed(MCImageProc(source), value)));
    };
    Drag(*dialog, c.slider, c.maximum);
    shows(c.maximum, "dragged to the end");
    Drag(*dialog, c.slider, c.minimum);
    shows(c.minimum, "dragged to the start");
    Drag(*dialog, c.slider, c.between);
    // One pixel of the slider stands for range / width values, and the 1 covers rounding: with
    // 4095 values over 200 pixels the drag may miss by up to 21.
    EXPECT_LE(std::abs(slider->value() - c.between), (c.maximum - c.minimum) / slider->width() + 1);
    // The limit of 100 keys ends the loop if the arrows do not move the slider; the check below
    // then fails instead of the test hanging.
    for (int step = 0; step < 100 && slider->value() != c.between; ++step)
      QTest::keyClick(slider, slider->value() < c.between ? Qt::Key_Right : Qt::Key_Left);
    shows(c.between, "dragged near, then the arrow keys");
    QTest::keyClick(slider, Qt::Key_End);
    shows(c.maximum, "End");
    QTest::keyClick(slider, Qt::Key_Home);
    // A page is a fifth of the range above the start: 4095 / 5 = 819 for the threshold, and -180 +
    // 360 / 5 = -108 for the hue.
    QTest::keyClick(slider, Qt::Key_PageUp);
    shows(c.minimum + (c.maximum - c.minimum) / 5, "Home, then a page");
    Click(*dialog, 2);
    EXPECT_EQ(doc->GetCurrentBitmap(), source);
  }
}

TEST_F(PreviewPattern, HelpOpensTheContextsPageAndIsHiddenForNone) {
  test::TempDir pages;
  std::vector<std::filesystem::path> opened;
  ui::help().setFolder(pages.path());
  // Records the page instead of opening it, so no outside program is started; returning true tells
  // the service that it worked.
  ui::help().setOpener([&](const std::filesystem::path& page) {
    opened.push_back(page);
    return true;
  });
  for (const char* page : {"98609.html", "131423.html"}) std::ofstream(pages.path() / page) << "help";
  // The context 65536 + 33073 = 98609 names the page, 98609.html; the second file is there so that
  // a wrong choice could show.
  MCDlgRadius radius(0x10000 + 33073);
  Show(radius);
  Click(radius, 1367);
  ModeDialog none;
  // Context 0 means that there is no page, and the help button is hidden.
  none.SetHelpContext(0);
  Show(none);
  EXPECT_FALSE(Child<QPushButton>(none, 1367)->isVisible());
  ui::help().setFolder({});
  // The service outlives this test and the opener refers to a local vector, so it is reset before
  // the assertion below, which could leave the function early.
  ui::help().setOpener(nullptr);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].filename(), "98609.html");
  Click(radius, 2);
}

}  // namespace
}  // namespace tavren::processing
