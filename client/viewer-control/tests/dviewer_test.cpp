// The viewer control over series the archive stored: loading, the current image and its grid,
// the grid by image count and modality, paging and the double click, the settings a modality
// brings, the starting mouse tools, the result-entry hand-off and the keyboard.
#include "client/viewer-control/tests/DViewerFixture.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace tavren;
using namespace tavren::client;
using tavren::test::DViewerTest;

namespace {

// Sends one vertical wheel turn to the middle of the widget. sendEvent delivers it before
// returning, so the caller can check the result on the next line. The tests below use 120 for one
// notch, positive for turning away from the user.
void wheel(QWidget* w, int delta) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

// A double click as the platform sends it: a click, then the second press as a double click.
void doubleClick(QWidget* w, Qt::MouseButton button, QPoint at) {
  // Both calls are needed: the pane's selection on the first press and its reaction to the double
  // click are separate events, and the tests below expect both.
  QTest::mouseClick(w, button, {}, at);
  QTest::mouseDClick(w, button, {}, at);
}

// A key as the platform sends it, with the character it types (control characters with Ctrl).
void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text) {
  QTest::sendKeyEvent(QTest::Press, w, key, text, mods);
  QTest::sendKeyEvent(QTest::Release, w, key, text, mods);
}

}  // namespace

// Follows the current image from load through direct moves, a scrolled grid and the limits at both
// ends. Recording starts before the load, so the empty event list shows that loading selects image
// 1 without raising ImageChanged.
TEST_F(DViewerTest, LoadsASeriesAndMovesTheCurrentImageThroughItsGrid) {
  watchEvents();
  load("1.2.46.1", "1.2.46", "1", "CT");
  EXPECT_TRUE(events.isEmpty()) << events.join('|').toStdString();
  ASSERT_EQ(pane->MyViewerM->Images().Count(), 24) << log.join('|').toStdString();
  EXPECT_EQ(pane->IntImg, 1);
  // SeriesLoading is client-wide state, not the pane's own, so a load has to clear it and show the
  // viewer again before it returns.
  EXPECT_FALSE(Client().SeriesLoading);
  EXPECT_FALSE(pane->MyViewerM->isHidden());
  EXPECT_EQ(pane->lblSeriesDesc->text(), "DOE_JOHN CHEST AXIAL 5MM CHEST ROUTINE CHEST 20220307");
  EXPECT_EQ(pane->lblSeriesDesc->toolTip(), pane->lblSeriesDesc->text());
  EXPECT_EQ(pane->BorderColor, 0x0000FFu);  // sex F
  EXPECT_EQ(pane->MyobjExam->SeriesDesc, "AXIAL 5MM");
  EXPECT_EQ(pane->CurrentImage()->FrameColour, 0x0000FFu);
  EXPECT_EQ(pane->CurrentImage()->FrameWidth, 2);
  // Direction 0 takes the first argument as the image to go to. The last argument decides the
  // event: false raises ImageChanged when the image changes, true moves silently, which the tests
  // use to set a starting point.
  pane->ChangeImage(3, 0, false);
  EXPECT_EQ(pane->lblImgCount->text(), "3/24");
  // A counter that grows takes the room it needs in the header, the caption staying left of it.
  pane->ChangeImage(24, 0, false);
  EXPECT_GE(pane->lblImgCount->width(), pane->lblImgCount->sizeHint().width());
  EXPECT_LE(pane->lblSeriesDesc->geometry().right(), pane->fraTool->geometry().left());
  // Back to image 3, because the two checks below expect it as the only image on show and image 1
  // without a frame.
  pane->ChangeImage(3, 0, false);
  EXPECT_EQ(pane->MyViewerM->CurrentIndex(), 3);  // one tile shows the current image
  EXPECT_EQ(pane->MyViewerM->Images().Item(1)->FrameWidth, 0);

  // A 2 x 2 grid from image 1: moving to 5 scrolls so that it is the last tile, back to 1 the first.
  pane->Tile(2, 2);
  // CurrentIndex is the image in the first tile. From image 1 the four tiles hold 1 to 4; image 5
  // lies just outside, so the grid moves by one and holds 2 to 5, giving index 2. It does not jump
  // by a whole page.
  pane->ChangeImage(1, 0, true);
  pane->ChangeImage(5, 0, false);
  EXPECT_EQ(pane->MyViewerM->CurrentIndex(), 2);
  pane->ChangeImage(1, 0, false);
  EXPECT_EQ(pane->MyViewerM->CurrentIndex(), 1);

  // Stepping and clamping on the CR series of 8.
  load("1.2.46.2", "1.2.46", "2", "CR");
  ASSERT_EQ(pane->MyViewerM->Images().Count(), 8);
  events.clear();
  // One move: the image it starts from, the two arguments passed to ChangeImage, the image it must
  // land on and whether an event is due.
  struct Step {
    int from, newImg, direction, to;
    bool event;
  };
  // With a direction the image argument is ignored: from 7, argument 5 and direction 1 lead to 8.
  // The same step from 8 stays there and raises nothing. Without a direction the argument is
  // clamped to the series, 0 to image 1 and 99 to image 8.
  for (const Step& s : {Step{7, 5, 1, 8, true}, {8, 5, 1, 8, false}, {5, 0, 0, 1, true}, {5, 99, 0, 8, true}}) {
    // The trace number packs start and argument together, so 705 means from image 7 with argument
    // 5.
    SCOPED_TRACE(s.from * 100 + s.newImg);
    // The starting move is silent and the list is cleared as well, so what is compared below comes
    // from the tested call alone.
    pane->ChangeImage(s.from, 0, true);
    events.clear();
    pane->ChangeImage(s.newImg, s.direction, false);
    EXPECT_EQ(pane->IntImg, s.to);
    // The event carries the image reached after clamping, not the one asked for: argument 99
    // reports image 8.
    EXPECT_EQ(events, s.event ? QStringList{QStringLiteral("ImageChanged %1 %2").arg(s.to).arg(s.direction)} : QStringList{});
  }
}

// Runs AdjustGrid over image count, monitor setting and modality. One loaded series supplies the
// images for all the counts, which avoids a load per combination.
TEST_F(DViewerTest, ChoosesTheGridByImageCountMonitorAndModality) {
  load("1.2.46.1", "1.2.46", "1", "CT");
  // These shared pointers keep the 24 images alive while the viewer's own list is cleared and
  // refilled in the loop.
  std::vector<std::shared_ptr<DicomImage>> all;
  for (int i = 1; i <= 24; ++i) all.push_back(pane->MyViewerM->Images().Item(i));
  // Rows and columns on a portrait monitor; a landscape monitor exchanges them.
  const std::map<int, std::pair<int, int>> portrait{{1, {1, 1}},  {2, {2, 1}},  {3, {3, 1}},  {4, {2, 2}},  {5, {3, 2}},
                                                    {6, {3, 2}},  {7, {3, 3}},  {8, {3, 3}},  {9, {3, 3}},  {10, {4, 3}},
                                                    {11, {4, 3}}, {12, {4, 3}}, {13, {4, 4}}, {16, {4, 4}}, {17, {4, 5}},
                                                    {20, {4, 5}}};
  for (const auto& [n, grid] : portrait)
    for (const int portraitMonitor : {0, 1})
      for (const char* modality : {"CR", "CT", "MR"}) {
        SCOPED_TRACE(std::to_string(n) + " images, portrait " + std::to_string(portraitMonitor) + " " + modality);
        pane->MyViewerM->Images().Clear();
        for (int i = 0; i < n; ++i) pane->MyViewerM->Images().Add(all[static_cast<size_t>(i)]);
        // The modality is written straight to the exam because no load takes place here;
        // AdjustGrid has to find it there, together with the monitor setting and the number of
        // images.
        pane->MyobjExam->Modality = modality;
        Client().Settings.chkPortraitMonitor = portraitMonitor;
        // Moving to the last image first gives the checks on IntImg and CurrentIndex something to
        // prove: AdjustGrid must return to image 1 from wherever the pane was.
        pane->ChangeImage(n, 0, true);
        pane->AdjustGrid();
        // Only CR spreads over several tiles; CT and MR keep one tile whatever the count. Five CR
        // images take 3 rows by 2 columns on a portrait monitor and 2 by 3 after the swap, which
        // leaves the single tile as it is.
        auto [rows, cols] = QString(modality) == "CR" ? grid : std::pair{1, 1};
        if (portraitMonitor == 0) std::swap(rows, cols);
        EXPECT_EQ(pane->MyViewerM->Rows(), rows);
        EXPECT_EQ(pane->MyViewerM->Columns(), cols);
        EXPECT_EQ(pane->IntImg, 1);
        EXPECT_EQ(pane->MyViewerM->CurrentIndex(), 1);
      }
}

TEST_F(DViewerTest, PagesTogglesOneTileAndRaisesTheSelectionEvents) {
  load("1.2.46.1", "1.2.46", "1", "CT");
  watchEvents();
  pane->cmnuTile2x2->click();
  EXPECT_EQ(pane->MyViewerM->Rows(), 2);
  EXPECT_EQ(pane->MyViewerM->Columns(), 2);
  // Starting from image 2 rather than 1 shows that a page keeps the place within the grid: four
  // tiles lead from 2 to 6 and back to 2. After a page the current image stands in the first tile.
  pane->ChangeImage(2, 0, true);
  pane->cmdNextPage->click();
  EXPECT_EQ(pane->IntImg, 6);
  EXPECT_EQ(pane->MyViewerM->CurrentIndex(), 6);
  pane->cmdPrevpage->click();
  EXPECT_EQ(pane->IntImg, 2);
  EXPECT_EQ(pane->MyViewerM->CurrentIndex(), 2);
  // Just the two page moves appear here: neither choosing the 2 x 2 grid nor the silent move to
  // image 2 raises an event.
  EXPECT_EQ(events, (QStringList{"ImageChanged 6 0", "ImageChanged 2 0"}));

  // Left double click on image 7 of a 3 x 3 grid: image 7 alone, then 3 x 3 again from image 1.
  pane->Tile(3, 3);
  pane->ChangeImage(7, 0, true);
  // The point is taken before the double click, since the tile's rectangle belongs to the 3 x 3
  // grid and changes once a single tile is shown.
  const QPoint seven = pane->MyViewerM->TileRect(7).center();
  events.clear();
  doubleClick(pane->MyViewerM, Qt::LeftButton, seven);
  EXPECT_EQ(pane->MyViewerM->Rows() * pane->MyViewerM->Columns(), 1);
  EXPECT_EQ(pane->MyViewerM->CurrentIndex(), 7);
  // The list is searched rather than compared whole, because the click and the double click that
  // follows it can both add events.
  EXPECT_TRUE(events.contains("ViewerSelected"));
  // With one tile on show this point lies on image 7. Once the 3 x 3 grid is back it lies in the
  // first tile, yet image 7 stays current and keeps its frame: the grid's first image and the
  // current image are separate things.
  doubleClick(pane->MyViewerM, Qt::LeftButton, QPoint(20, 20));
  EXPECT_EQ(pane->MyViewerM->Rows(), 3);
  EXPECT_EQ(pane->MyViewerM->Columns(), 3);
  EXPECT_EQ(pane->MyViewerM->CurrentIndex(), 1);
  EXPECT_EQ(pane->IntImg, 7);
  EXPECT_EQ(pane->CurrentImage()->FrameWidth, 2);
  EXPECT_EQ(pane->MyViewerM->Images().Item(1)->FrameWidth, 0);

  // A right double click asks for the context menu at the mouse-down point; the grid stays.
  events.clear();
  doubleClick(pane->MyViewerM, Qt::RightButton, QPoint(40, 30));
  EXPECT_TRUE(events.contains("ShowContext 40 30")) << events.join('|').toStdString();
  EXPECT_EQ(pane->MyViewerM->Rows(), 3);

  // The spin boxes run against the grid: 8 gives 3 rows and 9 gives 2 columns, which fits 11 minus
  // the spin value. Raising the spin value therefore lowers the number of tiles.
  pane->RowSpin->setValue(8);
  EXPECT_EQ(pane->txtRows->text(), "3");
  pane->ColSpin->setValue(9);
  EXPECT_EQ(pane->MyViewerM->Columns(), 2);

  events.clear();
  // The maximise box selects the pane before it reports MaxMin, so a container handling MaxMin
  // already knows which pane is meant. A click on the title selects the pane and does nothing
  // more.
  pane->chkMax->click();
  QTest::mouseClick(pane->lblSeriesDesc, Qt::LeftButton);
  EXPECT_EQ(events, (QStringList{"ViewerSelected", "MaxMin 1", "ViewerSelected"}));
}

TEST_F(DViewerTest, EachModalityBringsItsSensitivityWheelAndButtons) {
  // A reference into the client-wide settings, so the loads below read these values.
  ClientSettings& s = Client().Settings;
  s.WLSensCR = 2.5;
  s.WLSensCT = 1.00025;  // kept to four decimals, the half to even
  s.WLSensMR = 3;
  // The series to load, the modality passed to the load, and what the pane must hold afterwards;
  // option is the wheel choice the pane must set on its host before making other calls.
  struct Case {
    const char *series, *study, *modality;
    double modi;
    int changeAll, wheel;
    bool buttons3D;
    const char* option;
  };
  const Case cases[] = {
      {"1.2.46.2", "1.2.46", "CR", 2.5, 0, 0, false, "optWheelZoom"},
      {"1.2.46.2", "1.2.46", "", 2.5, 0, 0, false, "optWheelZoom"},
      {"1.2.46.1", "1.2.46", "CT", 1.0002, 1, 1, true, "optWheelNextImage"},
      {"1.2.46.3", "1.2.46", "CT", 1.0002, 1, 1, false, "optWheelNextImage"},  // one image: no 3D
      {"1.2.47.1", "1.2.47", "MR", 3, 1, 1, true, "optWheelNextImage"},
      {"1.2.46.2", "1.2.46", "US", 1, 1, 1, false, "optWheelNextImage"},
      {"1.2.46.2", "1.2.46", "CR", 2.5, 0, 0, false, "optWheelZoom"},
      {"1.2.46.2", "1.2.46", "OT", 1, 0, 1, false, "optWheelNextImage"},  // ChangeAll as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.series) + " " + c.modality);
    host->calls.clear();
    load(c.series, c.study, "1", c.modality);
    EXPECT_DOUBLE_EQ(static_cast<double>(pane->Modi), c.modi);
    EXPECT_EQ(pane->ChangeAll, c.changeAll);
    EXPECT_EQ(pane->MouseWheelFunction, c.wheel);
    // isHidden reports the widget's own hidden flag, so the check does not depend on whether the
    // surrounding windows are on screen.
    EXPECT_EQ(!pane->cmdMPR->isHidden(), c.buttons3D);
    EXPECT_EQ(!pane->cmd3D[1]->isHidden(), c.buttons3D);
    // Stops the test before first() is called on an empty list.
    ASSERT_FALSE(host->calls.isEmpty());
    EXPECT_EQ(host->calls.first(), c.option);
  }

  // The wheel zooms the current CR image, never below 0.08; on CT it steps images.
  load("1.2.46.2", "1.2.46", "2", "CR");
  // Far more notches than needed, to press against the lower limit. A positive turn makes the
  // image smaller and a negative one larger: the single notch back adds 0.012 and gives 0.092.
  for (int notch = 0; notch < 1000; ++notch) wheel(pane->MyViewerM, 120);
  EXPECT_DOUBLE_EQ(pane->CurrentImage()->Zoom, 0.08);
  // A zoom of its own ends the fitting for the current image, while image 2 stays fitted, since CR
  // sets ChangeAll to 0.
  EXPECT_FALSE(pane->CurrentImage()->StretchToFit);
  EXPECT_TRUE(pane->MyViewerM->Images().Item(2)->StretchToFit);
  wheel(pane->MyViewerM, -120);
  EXPECT_NEAR(pane->CurrentImage()->Zoom, 0.092, 1e-9);
  load("1.2.46.1", "1.2.46", "1", "CT");
  wheel(pane->MyViewerM, -120);
  EXPECT_EQ(pane->IntImg, 2);
  wheel(pane->MyViewerM, 120);
  EXPECT_EQ(pane->IntImg, 1);
}

// A preset applies when its name occurs in the exam name, whatever the case of the letters:
// "ABDOMEN" is found in "CT Abdomen Pelvis" and "KNEE" is not. Window 400 and level 40 then
// replace the image's own values.
TEST_F(DViewerTest, AppliesThePresetOfTheExamNameToCtSeriesButScoutsAndReports) {
  ClientState& c = Client();
  c.Settings.chkAutoSelWL = 1;
  // The row's modality is not consulted: the MR row matches a CT exam.
  c.WLPresets = {{1, "KNEE", "CT", 100, 10, 1}, {2, "ABDOMEN", "MR", 400, 40, 1}};
  // The number of presets is held apart from the list and has to be set along with it.
  c.WLPresetCount = 2;
  load("1.2.46.2", "1.2.46", "2", "CR");
  // The name is set on the exam after a first load and must survive the loads in the loop, which
  // works because they stay within the same study.
  pane->MyobjExam->ExamName = "CT Abdomen Pelvis";
  for (const auto& [series, applied] : {std::pair{"1.2.46.3", false}, {"1.2.46.4", true}, {"1.2.46.5", false}, {"1.2.46.2", false}}) {
    SCOPED_TRACE(series);
    load(series, "1.2.46", "3", QString(series) == "1.2.46.2" ? "CR" : "CT");
    const auto image = pane->MyViewerM->Images().Item(1);
    EXPECT_EQ(image->WindowLevel() == 40 && image->WindowWidth() == 400, applied);
  }
  // With the setting off, the series that took the preset above is loaded again and shows its own
  // window, so nothing of the earlier preset carries over.
  c.Settings.chkAutoSelWL = 0;
  load("1.2.46.4", "1.2.46", "4", "CT");
  EXPECT_NE(pane->CurrentImage()->WindowWidth(), 400);
}

TEST_F(DViewerTest, FramesBySexAndCaptions) {
  load("1.2.47.1", "1.2.47", "1", "MR");
  EXPECT_EQ(pane->BorderColor, 0xFF0000u);
  EXPECT_EQ(pane->MyobjExam->Sex, "M");
  load("1.2.48.1", "1.2.48", "1", "CR");
  EXPECT_EQ(pane->BorderColor, 0x808080u);
  EXPECT_EQ(pane->lblSeriesDesc->text(), "POE_PAT CHEST HAND CHEST ROUTINE CHEST 20220307");
  // The title is set by hand to show that AddCaption appends to whatever stands there, with one
  // space between, and brings the tooltip into line.
  pane->lblSeriesDesc->setText("DOE_JOHN CHEST");
  pane->AddCaption("(Past Exam)");
  EXPECT_EQ(pane->lblSeriesDesc->text(), "DOE_JOHN CHEST (Past Exam)");
  EXPECT_EQ(pane->lblSeriesDesc->toolTip(), "DOE_JOHN CHEST (Past Exam)");
  // An empty control: no image, no caption, grey.
  pane->Init();
  EXPECT_FALSE(pane->HasData());
  EXPECT_EQ(pane->IntImg, 0);
  EXPECT_EQ(pane->lblSeriesDesc->text(), "");
  // Its current image is an empty image object, which answers without attributes; none is on show.
  const auto empty = pane->CurrentImage();
  // CurrentImage gives an object even when the pane is empty, so callers can read its name or
  // labels without a null check. Whether an image is really on show is told by ShownImage, which
  // returns null here.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_FALSE(empty->HasPixels());
  EXPECT_EQ(empty->PatientName(), "");
  EXPECT_EQ(empty->Labels().Count(), 0);
  EXPECT_EQ(pane->ShownImage(), nullptr);
}

// The series title holds names and descriptions from the files: markup in them shows as written.
TEST_F(DViewerTest, TheSeriesTitleShowsMarkupAsWritten) {
  load("1.2.48.1", "1.2.48", "1", "CR");
  const QString title = pane->lblSeriesDesc->text();
  const QString markup = QStringLiteral("O'Hara^\"Bob\" <b>bold</b> & <script>x</script> <i>desc</i>");
  pane->AddCaption(markup);
  // Qt may put off styling a widget until it is first shown; doing it now means the format is read
  // after styling.
  pane->lblSeriesDesc->ensurePolished();
  // A QLabel left on its default format guesses from the text whether it is rich text and would
  // draw the tags as formatting.
  EXPECT_EQ(pane->lblSeriesDesc->textFormat(), Qt::PlainText);
  EXPECT_EQ(pane->lblSeriesDesc->text(), title + QLatin1Char(' ') + markup);
}

TEST_F(DViewerTest, StartsTheStoredOrTheModalitysMouseTools) {
  // left and right are the stored tool numbers, or null for none stored; tools lists the ones the
  // host is told to start, in order, and cine tells whether the cine bar is on show.
  struct Case {
    const char *series, *study, *modality, *left, *right;
    QList<int> tools;
    bool cine;
  };
  const Case cases[] = {
      {"1.2.46.1", "1.2.46", "CT", "17", "23", {17, 23}, false},
      {"1.2.46.1", "1.2.46", "CT", nullptr, nullptr, {0, 2}, false},
      {"1.2.46.6", "1.2.46", "CT", nullptr, nullptr, {51}, true},
      {"1.2.46.2", "1.2.46", "CR", nullptr, nullptr, {3, 23}, false},
      {"1.2.47.1", "1.2.47", "MR", "16", nullptr, {16, 0, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.series) + " " + c.modality);
    // Clears the whole section between rows. Otherwise the 17 and 23 stored by the first CT row
    // would still answer for the second, which tests the defaults.
    DeleteSetting("PACS", "VIEWER");
    // The key is made of the side, the modality and the user's name, for example "MouseFunctionL
    // CT RAD ONE", so tools are remembered per user and modality.
    if (c.left) SaveSetting("PACS", "VIEWER", std::string("MouseFunctionL ") + c.modality + " RAD ONE", c.left);
    if (c.right) SaveSetting("PACS", "VIEWER", std::string("MouseFunctionR ") + c.modality + " RAD ONE", c.right);
    host->calls.clear();
    load(c.series, c.study, "1", c.modality);
    EXPECT_EQ(host->tools(), c.tools);
    EXPECT_EQ(!pane->fraCINE->isHidden(), c.cine);
  }
  // A host without the members still gets its viewer back, and the loads of other panes go on.
  client::DViewerHost bare;
  pane->SetHost(&bare);
  load("1.2.46.2", "1.2.46", "2", "CR");
  EXPECT_EQ(pane->IntImg, 1);
  EXPECT_FALSE(Client().SeriesLoading);
  EXPECT_FALSE(pane->MyViewerM->isHidden());
}

TEST_F(DViewerTest, AFailedLoadGivesTheOtherPanesTheirGridBack) {
  // Without a connection the load throws. The flag and the hidden viewer must be put right on that
  // way out as well, since no later step of the load will run.
  Client().DBConnection = nullptr;
  bool failed = false;
  try {
    load("9.9.1", "9.9", "1", "CT");
  } catch (const std::exception&) {
    failed = true;
  }
  EXPECT_TRUE(failed);
  EXPECT_FALSE(Client().SeriesLoading);
  EXPECT_FALSE(pane->MyViewerM->isHidden());
}

// Files that cannot be read leave no black pane without a word: the pane says which and why.
TEST_F(DViewerTest, SaysInThePaneWhichImagesCouldNotBeRead) {
  db::Connection& c = *test::viewerArchive().connection;
  const QString garbage = QString::fromStdString((test::viewerArchive().folders->root() / "garbage.dcm").string());
  {
    // The inner block closes the file, so its content is on disk before the load reads it.
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a DICOM file");
  }
  // ASSERT_TRUE leaves only this lambda: a statement that fails is reported, and the test carries
  // on with the next one.
  const auto run = [&](const QString& sql, const QVariantList& values) {
    auto r = c.exec(db::Statement(sql, values));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
  };
  // Rows of an earlier run go first so that they cannot clash with the inserts or add to the
  // count. Images are deleted before their series and the series before its study, and the inserts
  // run the other way, because the lower rows refer to the upper ones.
  run("DELETE FROM DICOM.ImageTable WHERE SeriesUID_FKey = '9.7.1'", {});
  run("DELETE FROM DICOM.SeriesTable WHERE SeriesUID = '9.7.1'", {});
  run("DELETE FROM DICOM.StudyTable WHERE StudyUID = '9.7'", {});
  run("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey) VALUES ('9.7', 'DOE')", {});
  run("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES ('9.7.1', '9.7', 'CT', '1')", {});
  const QString insert = "INSERT INTO DICOM.ImageTable (InstanceUID, SeriesUID_FKey, Filename, InstanceNumber) VALUES (?, '9.7.1', ?, ?)";
  // Two ways to fail: this file exists but is not DICOM, the next one does not exist at all. Both
  // must be counted and named.
  run(insert, {"9.7.1.1", garbage, "1"});
  run(insert, {"9.7.1.2", garbage + ".gone", "2"});
  load("9.7.1", "9.7", "1", "CT");
  EXPECT_EQ(pane->MyViewerM->Images().Count(), 0);
  const QString note = pane->scriptState()["loadProblems"].toString();
  EXPECT_TRUE(note.startsWith("2 images could not be read:")) << note.toStdString();
  EXPECT_TRUE(note.contains("garbage.dcm:")) << note.toStdString();
  EXPECT_TRUE(note.contains("garbage.dcm.gone:")) << note.toStdString();
  // The second path begins with the first, so one mention of each gives 2. A reader's message that
  // repeated the path would raise the count.
  EXPECT_EQ(note.count(garbage), 2) << note.toStdString();  // each path once
  EXPECT_TRUE(pane->lblLoadProblems->isVisible());
  EXPECT_TRUE(pane->MyViewerM->geometry().contains(pane->lblLoadProblems->geometry().topLeft()));

  // The next series that reads well takes the note away.
  load("1.2.47.1", "1.2.47", "1", "MR");
  EXPECT_EQ(pane->MyViewerM->Images().Count(), 3);
  EXPECT_FALSE(pane->lblLoadProblems->isVisible());
  QFile::remove(garbage);
}

// A series whose folder cannot be reached is said once, with the folder, the setting that maps it
// and the count, not path by path; a file that fails on its own is named once in its line.
TEST_F(DViewerTest, SaysOnceThatTheSeriesFolderIsMissingAndHowManyImagesItHeld) {
  db::Connection& c = *test::viewerArchive().connection;
  const QString root = QString::fromStdString((test::viewerArchive().folders->root() / "driveD").string());
  // Only IMAGES is created. The rows below point to IMAGES\2022\9.8, so two levels are missing and
  // the note must name the upper one, 2022, where the path breaks off.
  ASSERT_TRUE(QDir().mkpath(root + "/IMAGES"));
  // Drive D is mapped to this folder, so D:\IMAGES\junk.dcm is read from driveD/IMAGES/junk.dcm
  // under the archive's root.
  SaveSetting("PACS", "Drives", "D", root.toStdString());
  const auto run = [&](const QString& sql, const QVariantList& values) {
    auto r = c.exec(db::Statement(sql, values));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
  };
  run("DELETE FROM DICOM.ImageTable WHERE SeriesUID_FKey = '9.8.1'", {});
  run("DELETE FROM DICOM.SeriesTable WHERE SeriesUID = '9.8.1'", {});
  run("DELETE FROM DICOM.StudyTable WHERE StudyUID = '9.8'", {});
  run("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey) VALUES ('9.8', 'DOE')", {});
  run("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) "
      "VALUES ('9.8.1', '9.8', 'CT', '1')",
      {});
  const QString insert =
      "INSERT INTO DICOM.ImageTable (InstanceUID, SeriesUID_FKey, Filename, InstanceNumber) VALUES (?, '9.8.1', ?, ?)";
  for (int n = 1; n <= 30; ++n)
    run(insert, {QStringLiteral("9.8.1.%1").arg(n), QStringLiteral("D:\\IMAGES\\2022\\9.8\\%1.dcm").arg(n), n});
  {
    QFile junk(root + "/IMAGES/junk.dcm");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a DICOM file");
  }
  // This file lies in a folder that exists, so its failure is its own and gets its own line, while
  // the 30 above are covered by the folder's line.
  run(insert, {"9.8.1.31", "D:\\IMAGES\\junk.dcm", 31});
  load("9.8.1", "9.8", "1", "CT");
  // The mapping is removed straight after the load, before the checks, so that it does not reach
  // other tests.
  DeleteSetting("PACS", "Drives");
  EXPECT_EQ(pane->MyViewerM->Images().Count(), 0);
  const QString note = pane->scriptState()["loadProblems"].toString();
  // The count of 31 takes in the 30 images of the missing folder as well as the junk file; only
  // the junk file is listed by path.
  EXPECT_TRUE(note.startsWith("The folder " + root + "/IMAGES/2022 is missing (drive D: is mapped to " + root +
                              " by the setting PACS / Drives / D).\n31 images could not be read:\n" + root +
                              "/IMAGES/junk.dcm: "))
      << note.toStdString();
  EXPECT_EQ(note.count(root + "/IMAGES/junk.dcm"), 1) << note.toStdString();
  // The log follows the same rule as the note: one entry about the missing folder, not one per
  // image.
  EXPECT_EQ(log.filter("2022").size(), 1) << log.join('|').toStdString();
}

TEST_F(DViewerTest, HandsItsExamToOneResultEntryWindowPerExam) {
  // The pane opens its entry windows by form name, so registering these names puts fakes in their
  // place. The counter of windows made is static and must start from 0 here.
  RegisterFormType("frmResultEntry", [] { return new test::FakeEntry; });
  RegisterFormType("frmResultEntryTech", [] { return new test::FakeEntry; });
  test::FakeEntry::made = 0;
  const auto entry = [](QWidget* w) { return dynamic_cast<test::FakeEntry*>(w); };

  // On an empty pane both calls only prompt. The exam must not be marked as having a window, or a
  // later call could take one to be open.
  pane->ShowResultEntry("77");
  pane->ShowTechEntry("77");
  EXPECT_EQ(test::prompted(), (QStringList{"No Images.", "No Images."}));
  EXPECT_FALSE(pane->MyobjExam->MyfrmResultEntryDisplayed);
  EXPECT_FALSE(pane->MyobjExam->MyfrmTechEntryDisplayed);
  EXPECT_EQ(test::FakeEntry::made, 0);

  load("1.2.46.1", "1.2.46", "1", "CT");
  // Image 3 is chosen so that the check on SelectedImage can tell the current image from the first
  // one.
  pane->ChangeImage(3, 0, true);
  pane->ShowResultEntry("77");
  QWidget* window = pane->MyfrmResultEntry;
  ASSERT_TRUE(entry(window));
  // Minimised on purpose: the second call must find this window and bring it back instead of
  // making another.
  window->showMinimized();
  pane->ShowResultEntry("78");
  EXPECT_EQ(test::FakeEntry::made, 1);
  EXPECT_EQ(pane->MyfrmResultEntry, window);
  EXPECT_FALSE(window->isMinimized());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(entry(window)->MyobjExam(), pane->MyobjExam);
  EXPECT_EQ(entry(window)->SelectedImage(), pane->MyViewerM->Images().Item(3));
  // Still 77 although the second call passed 78: a window already open keeps the source it was
  // opened with.
  EXPECT_EQ(entry(window)->SourceHWND(), "77");
  EXPECT_TRUE(pane->MyobjExam->MyfrmResultEntryDisplayed);
  pane->ShowTechEntry("77");
  pane->ShowTechEntry("77");
  EXPECT_EQ(test::FakeEntry::made, 2);
  // The tech window is looked up by the exam's address, so panes and callers holding the same exam
  // find the same window.
  QWidget* tech = DViewer::TechEntryWindow(pane->MyobjExam.get());
  ASSERT_TRUE(tech);

  // Another study in the pane: the open windows keep theirs, the new exam has no marks.
  const ExamPtr first = pane->MyobjExam;
  load("1.2.47.1", "1.2.47", "1", "MR");
  // The variable first keeps the old exam alive, so this compares two living objects and the old
  // address cannot be taken again by the new exam.
  EXPECT_NE(pane->MyobjExam, first);
  EXPECT_EQ(entry(window)->MyobjExam()->StudyUID, "1.2.46");
  EXPECT_TRUE(first->MyfrmResultEntryDisplayed);
  EXPECT_FALSE(pane->MyobjExam->MyfrmResultEntryDisplayed);
  pane->ShowTechEntry("77");
  // The new exam has no tech window yet, so a third window is made, and the old one stays with its
  // own exam.
  EXPECT_EQ(test::FakeEntry::made, 3);
  EXPECT_NE(DViewer::TechEntryWindow(pane->MyobjExam.get()), tech);
  EXPECT_EQ(entry(tech)->MyobjExam(), first);

  // View-only roles and the MPR view open nothing.
  load("1.2.48.1", "1.2.48", "1", "CR");
  // This mode is client-wide, so it is switched off again before the 3D check; otherwise that
  // check would pass because of the mode.
  Client().ViewOnlyMode = true;
  pane->ShowResultEntry("77");
  pane->ShowTechEntry("77");
  Client().ViewOnlyMode = false;
  pane->Is3DImage = true;
  pane->ShowResultEntry("77");
  EXPECT_EQ(test::FakeEntry::made, 3);
  EXPECT_FALSE(pane->MyobjExam->MyfrmResultEntryDisplayed);
  for (QWidget* w : {window, tech}) delete w;
}

TEST_F(DViewerTest, AnswersItsKeys) {
  watchEvents();
  QWidget* v = pane->MyViewerM;
  // Empty: nothing but the end of a scroll.
  QTest::keyClick(v, Qt::Key_Right);
  QTest::keyClick(v, Qt::Key_P);
  EXPECT_EQ(events, QStringList{"DoneFunction Scroll"});
  EXPECT_TRUE(host->calls.isEmpty());

  load("1.2.46.1", "1.2.46", "1", "CT");
  host->calls.clear();
  // A key with its modifiers and typed text, then the image, pane events and host calls expected
  // after it.
  struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString text;
    int image;
    QStringList events;
    QStringList calls;
  };
  // The rows run in order on one pane, each starting from the image the last one left, so a new
  // row can shift those after it. Pad 1 goes to image 24, where Right finds no next image and only
  // ends the scroll. Keys without text raise no ViewerKeypressed. Ctrl+Shift+Z types the same
  // character 26 as Ctrl+Z but calls nothing, so the modifiers must match exactly.
  const Press presses[] = {
      {Qt::Key_Right, {}, "", 2, {"ImageChanged 2 1", "DoneFunction Scroll"}, {}},
      {Qt::Key_Left, {}, "", 1, {"ImageChanged 1 -1", "DoneFunction Scroll"}, {}},
      {Qt::Key_Period, {}, ".", 2, {"ImageChanged 2 1", "ViewerKeypressed 46", "DoneFunction Scroll"}, {}},
      {Qt::Key_Comma, {}, ",", 1, {"ImageChanged 1 -1", "ViewerKeypressed 44", "DoneFunction Scroll"}, {}},
      {Qt::Key_Space, {}, " ", 2, {"ImageChanged 2 1", "ViewerKeypressed 32"}, {}},
      {Qt::Key_1, Qt::KeypadModifier, "1", 24, {"ImageChanged 24 0", "ViewerKeypressed 49"}, {}},
      {Qt::Key_Right, {}, "", 24, {"DoneFunction Scroll"}, {}},
      {Qt::Key_7, Qt::KeypadModifier, "7", 1, {"ImageChanged 1 0", "ViewerKeypressed 55"}, {}},
      {Qt::Key_7, Qt::KeypadModifier, "7", 1, {"ViewerKeypressed 55"}, {}},
      // The pad's decimal key steps nothing, unlike the full stop; its character still goes on.
      {Qt::Key_Period, Qt::KeypadModifier, ".", 1, {"ViewerKeypressed 46"}, {}},
      {Qt::Key_D, Qt::ControlModifier, "\x04", 1, {"ViewerKeypressed 4"}, {"cmdQuickPrint_Click"}},
      {Qt::Key_I, Qt::ControlModifier, "\t", 1, {"ViewerKeypressed 9"}, {"cmdImageData_Click"}},
      {Qt::Key_Z, Qt::ControlModifier, "\x1a", 1, {"ViewerKeypressed 26"}, {"cmdUndo_Click"}},
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "\x1a", 1, {"ViewerKeypressed 26"}, {}},
      {Qt::Key_P, Qt::ShiftModifier, "P", 1, {"ViewerKeypressed 80"}, {"cmdPrintMain_Click"}},
      {Qt::Key_F11, {}, "", 1, {}, {"chkFullScreen 1"}},
      {Qt::Key_F11, {}, "", 1, {}, {"chkFullScreen 0"}},
      {Qt::Key_F2, {}, "", 1, {}, {"cmdOpenExam_Click"}},
  };
  for (const Press& p : presses) {
    SCOPED_TRACE(QKeySequence(p.key | p.mods).toString().toStdString());
    events.clear();
    host->calls.clear();
    press(v, p.key, p.mods, p.text);
    EXPECT_EQ(pane->IntImg, p.image);
    EXPECT_EQ(events, p.events);
    EXPECT_EQ(host->calls, p.calls);
  }

  // "z" keeps what a stretched image shows as its own zoom; "k" visits the key images in turn.
  const auto image = pane->CurrentImage();
  // The placement that fitting yields is read before the key, because afterwards the image no
  // longer fits itself and holds these numbers as its own.
  const auto shown = image->ActualPlacement(pane->MyViewerM->TileRect(1).size());
  QTest::keyClick(v, Qt::Key_Z);
  EXPECT_FALSE(image->StretchToFit);
  EXPECT_DOUBLE_EQ(image->Zoom, shown.zoom);
  EXPECT_DOUBLE_EQ(image->OffsetX, shown.offsetX);
  // Key images are written as numbers between bars. From image 1 the key goes to 4, then 8, and
  // after the last one starts again at 4.
  pane->MyobjExam->KeyImages = "|4||8|";
  QList<int> visited;
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(v, Qt::Key_K);
    visited << pane->IntImg;
  }
  EXPECT_EQ(visited, (QList<int>{4, 8, 4}));

  // The container's handler gets the inner viewer's own character: its change goes back there.
  QList<int> reached;
  QObject::connect(pane, &DViewer::ViewerKeypressed, pane, [](int& KeyAscii) { KeyAscii = 0; });
  // Qt calls slots in the order they were connected, so this late one records the character as
  // earlier handlers left it: 0 instead of the code of "m".
  QObject::connect(pane->MyViewerM, &DicomViewer::KeyPress, pane, [&reached](int KeyAscii) { reached << KeyAscii; });
  QTest::keyClick(v, Qt::Key_M);
  EXPECT_EQ(reached, QList<int>{0});

  // A host without the members: the failure is logged, the program goes on.
  client::DViewerHost bare;
  pane->SetHost(&bare);
  // Cleared so that the message found below can only come from the F2 key.
  log.clear();
  QTest::keyClick(v, Qt::Key_F2);
  EXPECT_TRUE(log.join('|').contains("MyViewerM_KeyDown Object doesn't support this property or method")) << log.join('|').toStdString();
}

// Runs the real programs as child processes against the test archive: one adds a user, the other
// drives the exam viewer by script and writes its state to a file, which is then checked.
TEST_F(DViewerTest, AScriptStepsThePaneOfTheExamViewer) {
  const auto config = QString::fromStdString(test::viewerArchive().folders->config().string());
  const auto at = [&](const char* name) { return QString::fromStdString((test::viewerArchive().folders->root() / name).string()); };
  const auto run = [&](const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start(test::kViewerBin + program, QStringList(args) << "--config" << config);
    p.write(input);
    // Closing the input gives the program an end of file, so it does not wait for more once the
    // lines written above are used up.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    // What the program said, without a sanitizer's report after it.
    return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
  };
  // The user must exist before the script runs, because pacstool signs in with this name and with
  // the first input line given here.
  auto [rc, err] = run("TavrenWorkstation", {"--add-user", "RAD46", "--name", "HOUSE^GREG^"}, "pw46\n864\n");
  ASSERT_EQ(rc, 0) << err.toStdString();
  QFile script(at("pane.txt"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(("call OpenStudyUID 1.2.46\n"
                "key frmDicomViewerAdv.ViewerH(1).MyViewerM Right\n"
                "dump frmDicomViewerAdv " + at("pane.json") + "\n"
                "grab frmDicomViewerAdv " + at("pane.png") + "\n"
                "quit\n").toUtf8());
  // Closing writes the script out before the other process opens it.
  script.close();
  // Stored before the viewer starts, as the labels checked at the end depend on what it reads at
  // that time.
  SaveSetting("PACS", "Viewer", "ViewLabels", "1");
  std::tie(rc, err) = run("pacstool", {"--user", "RAD46", "run", script.fileName()}, "pw46\n");
  ASSERT_EQ(rc, 0) << err.toStdString();
  QFile dump(at("pane.json"));
  ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
  const QJsonObject pane = QJsonDocument::fromJson(dump.readAll()).object()["state"].toObject()["ViewerH1"].toObject();
  // The study opens on image 1 and the scripted Right key moves to image 2, which the counter 2/24
  // confirms.
  EXPECT_EQ(pane["IntImg"].toInt(), 2) << err.toStdString();
  EXPECT_EQ(pane["images"].toInt(), 24);
  EXPECT_EQ(pane["counter"].toString(), "2/24");
  EXPECT_EQ(pane["caption"].toString(), "DOE_JOHN CHEST AXIAL 5MM CHEST ROUTINE CHEST 20220307");
  EXPECT_EQ(pane["MouseWheelFunction"].toInt(), 1);
  EXPECT_EQ(pane["BorderColor"].toInteger(), 0x0000FF);
  EXPECT_TRUE(pane["buttons3D"].toBool());
  // The current image's labels: the information text and the empty two, eight markers, two bars.
  const QJsonArray labels = pane["labels"].toArray();
  // Asserted, not just expected, since fixed positions are read below: 1 + 2 + 8 + 2 makes 13,
  // with the first marker at index 3 and the second bar at 12.
  ASSERT_EQ(labels.size(), 13);
  EXPECT_TRUE(labels[0]["text"].toString().contains("DOE JOHN\r\n Pat.ID: DOE"));
  EXPECT_EQ(labels[3]["maker"].toString(), "UpdateMarkers");
  EXPECT_EQ(labels[12]["kind"].toInt(), 11);
  EXPECT_FALSE(QImage(at("pane.png")).isNull());
}
