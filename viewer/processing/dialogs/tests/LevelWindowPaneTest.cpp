// The level-window pane on the viewer program offscreen: binding, sliders, spins, presets, the
// VOI LUT switch and closing documents.
#include "viewer/processing/dialogs/tests/PanesFixture.h"

#include "platform/ui/InputSimulation.h"

#include "viewer/app/CZeltoDICOMView.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>

namespace tavren::processing {
namespace {

// A copy of `in` whose data set carries a VOI LUT.
std::filesystem::path WithVoiLut(const std::filesystem::path& in) {
  // The script saves over argv[1], so the file itself gains the LUT and the path returned is the
  // one passed in; an empty path tells the caller that Python failed. The descriptor announces 256
  // entries of 16 bits starting at value 0, and range(0, 4096, 16) supplies them: 0, 16, up to
  // 4080.
  const int status = test::RunProgram(
      {TAVREN_TEST_PYTHON, "-c",
       "import pydicom,sys\n"
       "from pydicom.dataset import Dataset\n"
       "d=pydicom.dcmread(sys.argv[1]); it=Dataset()\n"
       "it.add_new(0x00283002,'US',[256,0,16]); it.add_new(0x00283006,'US',list(range(0,4096,16)))\n"
       "d.VOILUTSequence=[it]; d.save_as(sys.argv[1])\n",
       in.string()});
  return status == 0 ? in : std::filesystem::path();
}

using LevelPane = PanesTest;

TEST_F(LevelPane, AColourFrameClearsThePaneAndAGreyOneBindsItWithTheFramesRanges) {
  const auto ct = MakeCt("ct.dcm");
  REQUIRE_IMAGE(ct);
  const std::filesystem::path rgb = "/usr/lib/python3/dist-packages/pydicom/data/test_files/SC_rgb_small_odd.dcm";
  if (!std::filesystem::exists(rgb)) TAVREN_MISSING_TOOL() << "pydicom's RGB sample is missing";
  Start({rgb});
  MCDlgLevelWindow* p = Pane();
  EXPECT_EQ(p->GetDocument(), Doc());
  EXPECT_FALSE(p->IsBound());
  for (QWidget* w : std::initializer_list<QWidget*>{p->m_sliderCenter, p->m_sliderWidth, p->m_editCenter,
                                                    p->m_editWidth, p->m_spinCenter, p->m_spinWidth, p->m_chkVoiLut})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_EQ(p->m_sliderCenter->maximum(), 0);
  // Cleared to 0, though the colour frame is drawn through a window of its own; a window set on it
  // leaves the pane as it is.
  EXPECT_NE(Doc()->GetWindowWidth(), 0);
  Doc()->SetWindowLevel(100, 200);
  EXPECT_EQ(p->m_editCenter->text(), "0");
  EXPECT_EQ(p->m_editWidth->text(), "0");
  EXPECT_EQ(p->m_nCenter, 0);
  EXPECT_EQ(p->m_nWidth, 0);
  EXPECT_FALSE(p->m_editCenter->isEnabled());

  ASSERT_NE(app_->OpenDocumentFile(ct.string()), nullptr);
  QApplication::processEvents();
  viewer::CZeltoDICOMDoc* d = Doc();
  ASSERT_TRUE(p->IsBound());
  EXPECT_EQ(p->m_sliderCenter->minimum(), d->GetMinValue());
  EXPECT_EQ(p->m_sliderCenter->maximum(), d->GetMaxValue());
  EXPECT_EQ(p->m_sliderWidth->minimum(), d->GetMinWindowWidth());
  EXPECT_EQ(p->m_sliderWidth->maximum(), d->GetMaxWindowWidth());
  EXPECT_EQ(p->m_nCenter, d->GetWindowCenter());
  EXPECT_EQ(p->m_editWidth->text().toInt(), d->GetWindowWidth());
  EXPECT_LT(d->GetMinValue(), 0) << "modality units";
  EXPECT_FALSE(p->m_chkVoiLut->isEnabled()) << "no VOI LUT in the file";
}

TEST_F(LevelPane, DraggingChangesTheNumbersAndOnlyTheReleaseChangesTheImage) {
  const auto ct = MakeCt("ct.dcm");
  REQUIRE_IMAGE(ct);
  Start({ct});
  MCDlgLevelWindow* p = Pane();
  const std::int32_t centre = Doc()->GetWindowCenter();
  const std::int32_t target = centre + 300;
  // setSliderDown and setSliderPosition put the slider through the states of a handle drag without
  // mouse coordinates. Two positions are set, and an application at either would show in the
  // document's centre.
  p->m_sliderCenter->setSliderDown(true);
  p->m_sliderCenter->setSliderPosition(centre + 100);
  p->m_sliderCenter->setSliderPosition(target);
  EXPECT_EQ(p->m_editCenter->text().toInt(), target);
  EXPECT_EQ(Doc()->GetWindowCenter(), centre) << "not applied while dragging";
  // Letting go emits sliderReleased; by then the pane has to have applied the window and left an
  // undo step.
  p->m_sliderCenter->setSliderDown(false);
  EXPECT_EQ(Doc()->GetWindowCenter(), target);
  EXPECT_TRUE(Doc()->CanUndoWindowLevel());
  // The width slider likewise.
  const std::int32_t width = Doc()->GetWindowWidth() / 2;
  p->m_sliderWidth->setSliderDown(true);
  p->m_sliderWidth->setSliderPosition(width);
  EXPECT_NE(Doc()->GetWindowWidth(), width);
  p->m_sliderWidth->setSliderDown(false);
  EXPECT_EQ(Doc()->GetWindowWidth(), width);
  // Applying the width leaves the centre set before it as it was.
  EXPECT_EQ(Doc()->GetWindowCenter(), target);
}

// A click beside the handle pages the slider with no handle drag: its release applies the window
// all the same, and the window history takes it back.
TEST_F(LevelPane, AClickBesideTheHandleAppliesTheWindowAndCanBeUndone) {
  const auto ct = MakeCt("ct.dcm");
  REQUIRE_IMAGE(ct);
  Start({ct});
  MCDlgLevelWindow* p = Pane();
  // The offscreen screen is small: the pane gets the width it has on a common screen, so its
  // sliders have a groove beside the handle.
  Frame()->resizeDocks({Frame()->Pane(viewer::ID_PANE_LEVEL_WINDOW)}, {360}, Qt::Horizontal);
  // The dock's new size reaches the sliders only once the layout events have run; the width check
  // below relies on it.
  QApplication::processEvents();
  const std::int32_t centre = Doc()->GetWindowCenter();
  // No undo step exists at the start, so the two undos at the end answer to the two clicks.
  ASSERT_FALSE(Doc()->CanUndoWindowLevel());
  for (QSlider* s : {p->m_sliderCenter, p->m_sliderWidth}) {
    ASSERT_GT(s->width(), 40) << "the pane is not laid out";
    const int before = s->value();
    // Four pixels from the right end lies beyond the handle, so the slider pages upwards; a click
    // on the handle would start a drag and leave the value.
    ui::SendClick(s, Qt::LeftButton, QPoint(s->width() - 4, s->height() / 2));
    EXPECT_GT(s->value(), before) << s->objectName().toStdString();
    EXPECT_EQ(s == p->m_sliderCenter ? Doc()->GetWindowCenter() : Doc()->GetWindowWidth(), s->value());
  }
  ASSERT_TRUE(Doc()->CanUndoWindowLevel());
  // The centre was changed first and the width second: the first undo takes back the width, the
  // second the centre.
  Doc()->OnUndoWindow();
  Doc()->OnUndoWindow();
  EXPECT_EQ(Doc()->GetWindowCenter(), centre);
}

TEST_F(LevelPane, SpinsStopAtTheEndsAndApplyATypedNumber) {
  const auto ct = MakeCt("ct.dcm");
  REQUIRE_IMAGE(ct);
  Start({ct});
  MCDlgLevelWindow* p = Pane();
  viewer::CZeltoDICOMDoc* d = Doc();
  // A typed number takes effect at the next step, not before.
  p->m_editCenter->setText("100");
  EXPECT_NE(d->GetWindowCenter(), 100);
  // The step starts from the text, not from the pane's last centre: 100 + 1 = 101.
  p->m_spinCenter->stepUp();
  EXPECT_EQ(d->GetWindowCenter(), 101);
  EXPECT_EQ(p->m_sliderCenter->value(), 101);
  p->m_spinCenter->stepDown();
  EXPECT_EQ(d->GetWindowCenter(), 100);
  // At an end a step outwards changes nothing, and a number typed 500 past the maximum is brought
  // back to it. Typing the value first puts each case at its end whatever the case before left.
  struct Case {
    QLineEdit* edit;
    MCSpinArrows* spin;
    bool up;
    std::int32_t typed, expected;
    const char* what;
  } cases[] = {
      {p->m_editCenter, p->m_spinCenter, true, d->GetMaxValue(), d->GetMaxValue(), "centre at its maximum"},
      {p->m_editCenter, p->m_spinCenter, false, d->GetMinValue(), d->GetMinValue(), "centre at its minimum"},
      {p->m_editCenter, p->m_spinCenter, true, d->GetMaxValue() + 500, d->GetMaxValue(), "typed past the maximum"},
      {p->m_editWidth, p->m_spinWidth, true, d->GetMaxWindowWidth(), d->GetMaxWindowWidth(), "width at its maximum"},
      {p->m_editWidth, p->m_spinWidth, false, d->GetMinWindowWidth(), d->GetMinWindowWidth(), "width at its minimum"},
  };
  for (const Case& c : cases) {
    c.edit->setText(QString::number(c.typed));
    if (c.up) c.spin->stepUp();
    else c.spin->stepDown();
    EXPECT_EQ(c.edit->text().toInt(), c.expected) << c.what;
    EXPECT_EQ(c.edit == p->m_editCenter ? d->GetWindowCenter() : d->GetWindowWidth(), c.expected) << c.what;
  }
}

TEST_F(LevelPane, APresetWiderThanTheFrameShowsTheMaximumWidth) {
  const auto ct = MakeCt("ct.dcm");
  REQUIRE_IMAGE(ct);
  Start({ct});
  // The preset list is replaced, so the first preset command finds this one: centre 40, width
  // 40000.
  WindowPresets() = {{"Too wide", 40, 40000}};
  // The case means nothing unless the preset is wider than the frame allows.
  ASSERT_LT(Doc()->GetMaxWindowWidth(), 40000);
  ASSERT_TRUE(app_->Router().execute(kFirstPresetCommand));
  EXPECT_EQ(Pane()->m_nWidth, Doc()->GetMaxWindowWidth());
  EXPECT_EQ(Pane()->m_editWidth->text().toInt(), Doc()->GetMaxWindowWidth());
  EXPECT_EQ(Pane()->m_sliderWidth->value(), Doc()->GetMaxWindowWidth());
  // Only the width is limited; the centre stays as the preset gives it.
  EXPECT_EQ(Pane()->m_nCenter, 40);
}

TEST_F(LevelPane, TheVoiLutBoxNeedsAVoiLutOnEveryFrame) {
  const auto ct = WithVoiLut(MakeCt("voi.dcm"));
  REQUIRE_IMAGE(ct);
  Start({ct});
  MCDlgLevelWindow* p = Pane();
  viewer::CZeltoDICOMDoc* d = Doc();
  ASSERT_TRUE(d->m_ImageList.AllFramesHaveVoiLut());
  EXPECT_TRUE(p->m_chkVoiLut->isEnabled());
  EXPECT_FALSE(p->m_chkVoiLut->isChecked());
  EXPECT_EQ(p->m_chkVoiLut->text(), "Enable VOI LUT");
  p->m_chkVoiLut->click();
  EXPECT_TRUE(d->m_ImageList.useVoiLut);
  // The flag has to arrive in the frame's layer as well as in the list, since the layer holds the
  // display bitmap.
  EXPECT_TRUE(d->GetCurrentFrameItem()->GetLayer()->useVoiLut);
  EXPECT_EQ(p->m_chkVoiLut->text(), "Disable VOI LUT");
  p->m_chkVoiLut->click();
  EXPECT_FALSE(d->m_ImageList.useVoiLut);
  EXPECT_EQ(p->m_chkVoiLut->text(), "Enable VOI LUT");
  // One frame without one disables the box.
  d->m_ImageList.items[1]->EditAsLoaded()->RemoveTag(0x0028, 0x3010);
  p->SetDocument(d);
  EXPECT_FALSE(p->m_chkVoiLut->isEnabled());
  // Fetching the bitmap makes the layer hold one; otherwise the isNull check at the end could pass
  // without EnableVoiLut having dropped anything.
  ASSERT_NE(d->GetCurrentGdiplusBitmap(), nullptr);
  d->EnableVoiLut(true);
  EXPECT_FALSE(d->m_ImageList.useVoiLut) << "switching on needs every frame";
  for (const auto& item : d->m_ImageList.items) EXPECT_FALSE(item->GetLayer()->useVoiLut);
  EXPECT_TRUE(d->GetCurrentFrameItem()->GetLayer()->displayBitmap.isNull()) << "the frames are converted again all the same";
}

TEST_F(LevelPane, ClosingTheLastDocumentClearsThePane) {
  const auto ct = MakeCt("ct.dcm");
  // An 8-bit ramp from 0 to 255, so the slider's range tells the two documents apart: its maximum
  // is 255, while the CT's minimum is negative.
  const auto second = MakeCt("second.dcm", {"--ramp", "0,255", "--bits", "8"});
  REQUIRE_IMAGE(ct);
  REQUIRE_IMAGE(second);
  Start({ct});
  ASSERT_NE(app_->OpenDocumentFile(second.string()), nullptr);
  QApplication::processEvents();
  EXPECT_EQ(Pane()->GetDocument(), Doc());
  EXPECT_EQ(Pane()->m_sliderCenter->maximum(), 255);
  // Closing the current document makes the CT current, and the pane has to bind to it again rather
  // than clear.
  ASSERT_TRUE(app_->Router().execute(viewer::ID_FILE_CLOSE));
  QApplication::processEvents();
  EXPECT_EQ(Pane()->GetDocument(), Doc());
  EXPECT_TRUE(Pane()->IsBound());
  EXPECT_LT(Pane()->m_sliderCenter->minimum(), 0) << "the CT document again";
  // Now no document is left: the pane must let go of its pointer, which would dangle otherwise,
  // and show the same cleared state as for a colour frame.
  ASSERT_TRUE(app_->Router().execute(viewer::ID_FILE_CLOSE));
  QApplication::processEvents();
  EXPECT_EQ(Doc(), nullptr);
  EXPECT_EQ(Pane()->GetDocument(), nullptr);
  EXPECT_FALSE(Pane()->IsBound());
  EXPECT_EQ(Pane()->m_sliderWidth->maximum(), 0);
  EXPECT_EQ(Pane()->m_editWidth->text(), "0");
  EXPECT_FALSE(Pane()->m_chkVoiLut->isEnabled());
}

}  // namespace
}  // namespace tavren::processing
