// The exam viewer answering its panes' events on a CT made for the test: two axial series of 20
// images one millimetre apart (A and B) and a coronal series of 5 images crossing them, 16 x 16
// pixels each, read into the panes from their files.
#include "client/core/ClientState.h"
#include "client/core/Forms.h"
#include "client/core/LogRoutines.h"
#include "client/exam-viewer/PaneEvents.h"
#include "client/exam-viewer/frmDicomViewerAdv.h"
#include "client/viewer-control/ViewerFunctions.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/tests/UiTestApp.h"
#include "server/core/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QJsonArray>
#include <QRadioButton>

#include <cmath>
#include <memory>

using namespace tavren;
using namespace tavren::client;

namespace {

// Test images shared by the whole suite. The folder object is kept here so that the files outlive
// the single tests, and a non-empty missing text tells SetUp that the images could not be made.
struct EventSeries {
  std::unique_ptr<test::TempSuiteFolders> folders;
  QStringList axialA, axialB, coronal;
  std::string missing;
};

EventSeries& eventSeries() {
  static EventSeries s;
  return s;
}

// Axial image i (from 0) lies at z = i - 5; the coronal images at y = -4, -2, 0, 2, 4 run from
// z = 16 down by 1.5 a row, so axial plane z cuts coronal row (16 - z) / 1.5.
void makeEventSeries() {
  EventSeries& s = eventSeries();
  // Either field being set means an earlier call has done the work; running on would append the
  // same files to the lists a second time.
  if (s.folders || !s.missing.empty()) return;
  s.folders = std::make_unique<test::TempSuiteFolders>();
  std::vector<test::ImageRecipe> recipes;
  // Queues one image and notes its path. Nothing is written until makeImages gets the whole list,
  // and i counts from 0 while InstanceNumber is i + 1, which matches the panes' image numbers.
  const auto add = [&](QStringList& files, const char* series, int number, int i, const QJsonArray& orientation,
                       const QJsonArray& position, double spacing) {
    const QString file = QString::fromStdString((s.folders->root() / QStringLiteral("%1_%2.dcm").arg(series).arg(i).toStdString()).string());
    files << file;
    recipes.push_back({file.toStdString(),
                       QJsonObject{{"StudyInstanceUID", "1.2.48"}, {"SeriesInstanceUID", series},
                                   {"SeriesNumber", QString::number(number)}, {"InstanceNumber", QString::number(i + 1)},
                                   {"ImageOrientationPatient", orientation}, {"ImagePositionPatient", position},
                                   {"PixelSpacing", QJsonArray{spacing, spacing}}},
                       {}});
  };
  // The first three numbers give the direction along a row, the last three the direction down a
  // column. Both orientations share the x direction, so their planes cut in a line parallel to the
  // image rows, which is why the tests expect a line height of 0.
  const QJsonArray axial{1, 0, 0, 0, 1, 0}, coronal{1, 0, 0, 0, 0, -1};
  for (int i = 0; i < 20; ++i) add(s.axialA, "1.2.48.1", 1, i, axial, QJsonArray{-8, -8, i - 5}, 1);
  for (int i = 0; i < 20; ++i) add(s.axialB, "1.2.48.2", 2, i, axial, QJsonArray{-8, -8, i - 5}, 1);
  // Sixteen rows of 1.5 reach from z = 16 down to -6.5, so every axial plane, from z = -5 to 14,
  // crosses the coronal images.
  for (int i = 0; i < 5; ++i) add(s.coronal, "1.2.48.3", 3, i, coronal, QJsonArray{-8, -4 + 2 * i, 16}, 1.5);
  if (!test::makeImages(recipes, s.folders->root())) s.missing = "pydicom is not available";
}

// A window that records what the key handler asks of the mouse tools and keeps a magnifier flag.
class RecordingViewer : public frmDicomViewerAdv {
 public:
  // Only notes the tool number and starts nothing, so the key test can compare the list of
  // requests.
  void StartMouseFunction(std::int16_t Index) override { tools << Index; }
  bool IsMagnifyingImage() const override { return magnifying; }
  void SetIsMagnifyingImage(bool on) override { magnifying = on; }
  QList<int> tools;
  // Starts as true so that a test can see the magnify event clear it.
  bool magnifying = true;
};

class PaneEventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensureApplication();
    makeEventSeries();
  }

  // Builds a fresh window for each test on the shared files. The client state is reset before the
  // window exists, so settings changed by one test do not reach the next.
  void SetUp() override {
    if (!eventSeries().missing.empty()) TAVREN_MISSING_TOOL() << eventSeries().missing;
    test::scriptedPrompts();
    ResetClientState();
    Client().NoDatabaseMode = 1;
    // The sink writes into this fixture, so TearDown has to remove it before the fixture goes
    // away.
    SetLogSink([this](const QString& line) { log << line; });
    w = std::make_unique<RecordingViewer>();
    w->show();
    // 2x2: A in pane 1 (selected), B in pane 2 (synced), the coronal series in pane 3; pane 4
    // holds a 3D image and the key strip 5 (not in the layout) the coronal series again.
    w->SetLayout(4);
    load(1, eventSeries().axialA);
    load(2, eventSeries().axialB);
    load(3, eventSeries().coronal);
    load(4, eventSeries().coronal);
    load(5, eventSeries().coronal);
    w->ViewerH[4]->Is3DImage = true;
    w->ViewerH[2]->chkSync->setChecked(true);
    // The tests rely on pane 1 leading, so a different selection stops them here.
    ASSERT_EQ(w->ViewerMSel, 1);
  }

  // Detaching the sink first keeps lines logged while the window closes out of the fixture. If
  // SetUp ended early, w is still null and the reset does nothing.
  void TearDown() override {
    SetLogSink(nullptr);
    w.reset();
  }

  void load(int pane, const QStringList& files) {
    DViewer* p = w->ViewerH[pane];
    for (const QString& f : files) ASSERT_TRUE(p->ViewerM()->Images().ReadFile(f.toStdString()));
    // Images are numbered from 1, and the current number is set before sNewImg runs.
    p->IntImg = 1;
    p->sNewImg();
  }

  DicomImage& image(int pane, int n) { return *w->ViewerH[pane]->ViewerM()->Images().Item(n); }

  // Hands out the shared pointers themselves, so a test can check that a label is still the same
  // object and not an equal copy.
  static QList<std::shared_ptr<DicomLabel>> ofKind(const DicomImage& im, int kind) {
    QList<std::shared_ptr<DicomLabel>> found;
    for (const auto& l : im.Labels().All())
      if (l->LabelType == kind) found << l;
    return found;
  }

  std::unique_ptr<RecordingViewer> w;
  QStringList log;
};

TEST_F(PaneEventsTest, SyncedPartnerFollowsByStepOrNumberAndTheCoronalPaneGetsTheReferenceLines) {
  // Starting pane 2 at 5 tells the two rules apart: a step of +1 leads to 6, a copied number would
  // lead to 2.
  w->ViewerH[2]->ChangeImage(5, 0, true);
  w->ViewerH[1]->NextImage();  // step +1 to image 2
  EXPECT_EQ(w->ViewerH[2]->IntImg, 6) << "a synced partner moves by the same step";
  EXPECT_EQ(w->ViewerH[3]->IntImg, 1) << "an unsynced partner keeps its image";

  // Pane 1 jumps from 2 to 15, a distance of 13. Pane 2 stands at 6, so adding the distance would
  // give 19 and only taking the number gives 15.
  w->ViewerH[1]->ChangeImage(15, 0, false);  // a jump: z = 9
  EXPECT_EQ(w->ViewerH[2]->IntImg, 15) << "and a jump to the same number";
  for (int n = 1; n <= 5; ++n) {
    const auto lines = ofKind(image(3, n), DicomLabel::ReferenceLine);
    ASSERT_EQ(lines.size(), 1) << "every coronal image, not only the one shown: " << n;
    // Row (16 - 9) / 1.5 = 4.67, plus 0.5 because the label counts from the pixel's edge to its
    // centre, gives 5.17.
    EXPECT_DOUBLE_EQ(lines[0]->Top, (16 - 9) / 1.5 + 0.5);
    EXPECT_DOUBLE_EQ(lines[0]->Height, 0);
    // From the first to the last of 16 pixel centres is 15. The sign depends on which end the line
    // starts from, so either direction passes.
    EXPECT_DOUBLE_EQ(std::abs(lines[0]->Width), 15);
    EXPECT_EQ(lines[0]->LineWidth, 3);
    EXPECT_EQ(lines[0]->ForeColour, 0xFFFFFFu);
  }
  EXPECT_TRUE(ofKind(image(2, 15), DicomLabel::ReferenceLine).isEmpty()) << "parallel planes do not cut";
  // The 3D pane and the pane outside the layout are left alone.
  for (int pane : {4, 5}) {
    EXPECT_EQ(w->ViewerH[pane]->IntImg, 1);
    EXPECT_EQ(image(pane, 1).Labels().Count(), 0) << pane;
  }

  // The coronal pane leads: the axial panes get the line of its plane (y = 0, row 8), and the
  // axial pane 2, now synced to pane 3's step, moves by it within its own count.
  w->ViewerH_ViewerSelected(3);
  w->ViewerH[3]->ChangeImage(3, 0, false);
  EXPECT_EQ(w->ViewerH[1]->IntImg, 15);
  // Pane 2 stood at 15; the distance from 1 to 3 would have made it 17, so 3 shows that the number
  // was taken.
  EXPECT_EQ(w->ViewerH[2]->IntImg, 3);
  for (int pane : {1, 2}) {
    // Neither axial pane shows image 7 now, so finding the line there proves that hidden images
    // get it too. Rows start at y = -8 with spacing 1, so y = 0 is row 8.
    const auto lines = ofKind(image(pane, 7), DicomLabel::ReferenceLine);
    ASSERT_EQ(lines.size(), 1) << pane;
    EXPECT_DOUBLE_EQ(lines[0]->Top, 8.5);
    EXPECT_DOUBLE_EQ(std::abs(lines[0]->Width), 15);
  }
  EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString();
  // Optional picture, saved only when the variable names a folder. It comes after the checks
  // because it resizes the window and changes the images' stretching.
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR")) {
    w->resize(900, 700);
    w->ArrangePanes();
    for (int pane = 1; pane <= 3; ++pane)
      for (int n = 1; n <= w->ViewerH[pane]->ViewerM()->Images().Count(); ++n) image(pane, n).StretchToFit = true;
    w->grab().save(QString::fromLocal8Bit(dir) + "/frmDicomViewerAdv-referencelines.png");
  }
}

// Pane 2 still holds its images and its ticked sync box; leaving the layout alone is enough to
// stop it from following.
TEST_F(PaneEventsTest, OnePaneInUseMovesNothingElse) {
  w->SetLayout(1);
  w->ViewerH[1]->ChangeImage(10, 0, false);
  EXPECT_EQ(w->ViewerH[2]->IntImg, 1);
  for (int pane = 2; pane <= 5; ++pane) EXPECT_EQ(image(pane, 1).Labels().Count(), 0) << pane;
}

TEST_F(PaneEventsTest, AMeasurementAndTheInformationOnAPartnerSurviveTenImageChanges) {
  Client().Settings.ViewLabels = 1;
  w->ViewerH[3]->Labels_RefreshAll();
  // The baseline is counted before the measurement is added, so the later totals of + 2 and + 1
  // can be read directly.
  const int refreshed = image(3, 1).Labels().Count();
  ASSERT_GT(refreshed, 0);
  auto measure = image(3, 1).Labels().AddNew();
  measure->LabelType = DicomLabel::Line;
  measure->Width = 5;
  // Ten steps lead from image 1 to 11, at z = 5. Each step redraws the line, so a missing removal
  // would leave ten of them instead of one.
  for (int i = 0; i < 10; ++i) w->ViewerH[1]->NextImage();
  EXPECT_EQ(w->ViewerH[1]->IntImg, 11);
  const DicomImage& im = image(3, 1);
  EXPECT_EQ(im.Labels().Count(), refreshed + 2) << "the information, the measurement and one reference line";
  // Compares pointers: the measurement must be the very object added above, not one rebuilt during
  // the redraws.
  EXPECT_EQ(ofKind(im, DicomLabel::Line), QList<std::shared_ptr<DicomLabel>>{measure});
  ASSERT_EQ(ofKind(im, DicomLabel::ReferenceLine).size(), 1);
  EXPECT_DOUBLE_EQ(ofKind(im, DicomLabel::ReferenceLine)[0]->Top, (16 - 5) / 1.5 + 0.5);

  // Without a source image the old line still goes and the rest stays.
  w->SliceLine(w->ViewerH[3]->ViewerM(), nullptr);
  EXPECT_TRUE(ofKind(im, DicomLabel::ReferenceLine).isEmpty());
  EXPECT_EQ(im.Labels().Count(), refreshed + 1);

  // The form's dump shows each pane's current labels by kind and text.
  w->ViewerH[1]->NextImage();
  const QJsonArray labels = w->scriptState()["ViewerH3"].toObject()["labels"].toArray();
  int lines = 0;
  for (const auto& l : labels) lines += l.toObject()["kind"].toInt() == DicomLabel::ReferenceLine;
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(labels[0].toObject().contains("text"));
}

TEST_F(PaneEventsTest, ScrollRefreshesThePartnersLabelsAndMagnifyHidesTheMagnifier) {
  Client().Settings.ViewLabels = 1;
  emit w->ViewerH[1]->DoneFunction("Scroll");
  // Counts by maker, so reference lines and measurements on the same image do not disturb the
  // number.
  const auto info = [&](int pane) {
    int n = 0;
    for (const auto& l : image(pane, 1).Labels().All()) n += l->Maker == kInfoLabelMaker;
    return n;
  };
  EXPECT_EQ(info(1), 0) << "the selected pane is not its own partner";
  EXPECT_EQ(info(2), 3);
  EXPECT_EQ(info(3), 3);
  EXPECT_EQ(info(4), 0);
  EXPECT_EQ(info(5), 0);
  emit w->ViewerH[1]->DoneFunction("Scroll");
  EXPECT_EQ(info(2), 3) << "a refresh replaces, never piles up";

  w->ViewerMagnify()->show();
  // Pan serves as the counter-check: the magnifier is visible and its flag set, and both must stay
  // that way until Magnify arrives.
  emit w->ViewerH[2]->DoneFunction("Pan");
  EXPECT_TRUE(w->magnifying);
  EXPECT_FALSE(w->ViewerMagnify()->isHidden());
  emit w->ViewerH[2]->DoneFunction("Magnify");
  EXPECT_FALSE(w->magnifying);
  EXPECT_TRUE(w->ViewerMagnify()->isHidden());
}

TEST_F(PaneEventsTest, SelectingAPaneMovesTheMarkAndShowsItsWheelAndChangeAll) {
  const auto marked = [&](int pane) { return w->ViewerH[pane]->fraSel->palette().color(QPalette::Window) != QColor(Qt::black); };
  QCheckBox* optAllChange = w->optAllChange;
  w->ViewerH_ViewerSelected(1);  // already selected: nothing changes
  // Taking the mark off by hand makes a repeated selection visible: had the call done its work
  // again, pane 1 would be marked once more.
  w->ViewerH[1]->SetFormSelected(false);
  w->ViewerH_ViewerSelected(1);
  EXPECT_FALSE(marked(1));

  // Both values are set before the pane is selected, because selecting is what carries them over
  // to the window's controls. A wheel function of 1 shows as next image, 0 as zoom.
  w->ViewerH[3]->ChangeAll = 1;
  w->ViewerH[3]->MouseWheelFunction = 1;
  w->ViewerH[1]->SetFormSelected(true);
  w->ViewerH_ViewerSelected(3);
  EXPECT_EQ(w->ViewerMSel, 3);
  EXPECT_FALSE(marked(1));
  EXPECT_TRUE(marked(3));
  EXPECT_TRUE(optAllChange->isChecked());
  EXPECT_TRUE(w->optWheelNextImage_->isChecked());

  w->ViewerH[2]->MouseWheelFunction = 0;
  w->ViewerH_ViewerSelected(2);
  EXPECT_FALSE(optAllChange->isChecked());
  EXPECT_TRUE(w->optWheelZoom_->isChecked());
  w->ViewerH[4]->MouseWheelFunction = 7;  // leaves both options as they are
  w->ViewerH_ViewerSelected(4);
  EXPECT_TRUE(w->optWheelZoom_->isChecked());
}

TEST_F(PaneEventsTest, KeysRunTheirCommandsAndTheContextPanelFollowsTheSelectedPane) {
  // The pane hands over its inner viewer's own character, by reference.
  const auto pressKey = [&](int pane, int KeyAscii) { emit w->ViewerH[pane]->ViewerKeypressed(KeyAscii); };
  // Pane 2 is not the selected one, yet its keys still reach the window. The last six characters
  // must add nothing to the list.
  for (int key : {'m', 'w', 'g', 'p', 'M', 'W', 'G', 'P', 'I', 'x'}) pressKey(2, key);
  EXPECT_EQ(w->tools, (QList<int>{22, 2, 13, 3}));
  EXPECT_TRUE(w->fraImgInfo->isHidden()) << "\"I\" is not \"i\"";
  pressKey(1, 'i');
  EXPECT_TRUE(w->fraImgInfo->isVisible());
  EXPECT_NE(w->focusWidget(), static_cast<QWidget*>(w->cmdImgInfoClose));
  // Hidden again so that E has to open the panel itself; unlike i, it also moves the focus to the
  // close button.
  w->fraImgInfo->hide();
  pressKey(1, 'E');
  EXPECT_TRUE(w->fraImgInfo->isVisible());
  EXPECT_EQ(w->focusWidget(), static_cast<QWidget*>(w->cmdImgInfoClose));

  w->ViewerH[1]->ChangeAll = 0;
  pressKey(1, 't');
  EXPECT_TRUE(image(1, 1).StretchToFit);
  EXPECT_FALSE(image(1, 2).StretchToFit) << "without ChangeAll only the current image";
  w->ViewerH[1]->ChangeAll = 1;
  pressKey(1, 't');
  EXPECT_TRUE(image(1, 20).StretchToFit);
  EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString();
  pressKey(1, '2');
  ASSERT_TRUE(w->SecondaryViewer);
  EXPECT_EQ(w->SecondaryViewer->ViewerType, "SECONDARY VIEW");

  // A right click far right in pane 2 places the panel by the selected pane 1.
  w->resize(1000, 800);
  w->fraContextA->resize(300, 200);
  // Same numbers as in the widget-free placement test: 100 + 400 - 200 = 300 and 50 + 300 - 100 =
  // 250. The click comes from pane 2, so using that pane's own position would give another place.
  w->ViewerH[1]->move(100, 50);
  emit w->ViewerH[2]->ShowContext(400, 300);
  EXPECT_EQ(w->fraContextA->pos(), QPoint(300, 250));
  EXPECT_TRUE(w->fraContextA->isVisible());
  emit w->ViewerH[2]->ShowContext(5000, 5000);
  EXPECT_EQ(w->fraContextA->pos(), QPoint(w->width() - 300 + 60, w->height() - 200 + 20));
}

TEST_F(PaneEventsTest, TheMainWindowMovesItsPastExamWindowAndThatNeverMovesIt) {
  RegisterViewerForms();
  auto* past = qobject_cast<frmDicomViewerAdv*>(w->PastDicomViewer()->Window());
  ASSERT_TRUE(past);
  past->ViewerType = "OTHER EXAM";
  past->show();
  past->SetLayout(4);
  for (int pane : {1, 2}) {
    for (const QString& f : eventSeries().axialB) past->ViewerH[pane]->ViewerM()->Images().ReadFile(f.toStdString());
    past->ViewerH[pane]->IntImg = 1;
  }
  past->ViewerH[2]->chkSync->setChecked(true);

  // The main pane goes to 2 here and to 3 on the next call. The past pane then goes from 1 to 2,
  // which shows that it takes the step and not the number.
  w->ViewerH[1]->NextImage();
  EXPECT_EQ(past->ViewerH[1]->IntImg, 1) << "only while the past exam is marked open";
  Client().PastExamViewerOpen = true;
  w->ViewerH[1]->NextImage();
  EXPECT_EQ(past->ViewerH[1]->IntImg, 2) << "the past window's selected pane takes the step";
  EXPECT_EQ(past->ViewerH[2]->IntImg, 2) << "and moves its own synced partner";
  w->ViewerH[1]->ChangeImage(12, 0, false);
  EXPECT_EQ(past->ViewerH[1]->IntImg, 12) << "or the number after a jump";

  past->ViewerH[1]->ChangeImage(4, 0, false);
  EXPECT_EQ(past->ViewerH[2]->IntImg, 4);
  EXPECT_EQ(w->ViewerH[1]->IntImg, 12) << "the past window never moves the main one";
  UnloadForm(past);
}

TEST_F(PaneEventsTest, TheSecondaryViewFollowsAndShowsTheMainWindowsPlane) {
  auto secondary = std::make_unique<frmDicomViewerAdv>();
  secondary->ViewerType = "SECONDARY VIEW";
  secondary->show();
  secondary->SetLayout(1);
  for (const QString& f : eventSeries().coronal) secondary->ViewerH[1]->ViewerM()->Images().ReadFile(f.toStdString());
  secondary->ViewerH[1]->IntImg = 1;
  w->SecondaryViewer = secondary.get();
  Client().SecondaryViewerOpen = true;

  // The secondary pane follows without its sync box being ticked here. Image 3 has z = 2 - 5 = -3,
  // and (16 + 3) / 1.5 + 0.5 gives a line at 13.17 on all five images.
  w->ViewerH[1]->ChangeImage(3, 0, false);  // z = -3: coronal row 12.67
  EXPECT_EQ(secondary->ViewerH[1]->IntImg, 3);
  for (int n = 1; n <= 5; ++n) {
    const auto lines = ofKind(*secondary->ViewerH[1]->ViewerM()->Images().Item(n), DicomLabel::ReferenceLine);
    ASSERT_EQ(lines.size(), 1) << n;
    EXPECT_DOUBLE_EQ(lines[0]->Top, (16 + 3) / 1.5 + 0.5);
  }
  secondary->ViewerH[1]->ChangeImage(5, 0, false);
  EXPECT_EQ(w->ViewerH[1]->IntImg, 3) << "the secondary view never moves the main one";
}

}  // namespace
