// The key images of a series: the KEY label marks and unmarks, a double click empties the list,
// each change is stored at once, and the k key jumps through the list of the series on show.
#include "client/viewer-control/tests/DViewerFixture.h"

#include <QLabel>
#include <QTest>

using namespace tavren;
using namespace tavren::client;
using tavren::test::DViewerTest;

namespace {

// The list as the database holds it for a series.
QString storedKeys(const char* series) {
  clsExam exam;
  exam.SeriesUID = series;
  exam.LoadKeyImages();
  return exam.KeyImages;
}

void storeKeys(const char* series, const char* keys) {
  clsExam exam;
  exam.SeriesUID = series;
  exam.KeyImages = keys;
  exam.SaveKeyImages();
}

bool keyShownMarked(const DViewer& pane) { return pane.scriptState()["keyMarked"].toBool(); }

}  // namespace

TEST_F(DViewerTest, MarksKeyImagesByTheLabelAndStoresEachChange) {
  storeKeys("1.2.46.1", "");
  load("1.2.46.1", "1.2.46", "1", "CT");
  const auto clickKey = [&](int image) {
    pane->ChangeImage(image, 0, true);
    QTest::mouseClick(pane->lblKey, Qt::LeftButton);
  };
  clickKey(5);
  clickKey(2);
  clickKey(9);
  EXPECT_EQ(storedKeys("1.2.46.1"), "|5||2||9|");
  EXPECT_TRUE(keyShownMarked(*pane));
  clickKey(2);
  EXPECT_EQ(pane->MyobjExam->KeyImages, "|5||9|");
  EXPECT_EQ(storedKeys("1.2.46.1"), "|5||9|");
  EXPECT_FALSE(keyShownMarked(*pane));
  EXPECT_EQ(pane->lblKey->toolTip(), "key images: |5||9| (press 'k' to jump to images) ");

  // The bars belong to the searched text: 12 is no mark of 2.
  pane->MyobjExam->KeyImages = "|12|";
  pane->ChangeImage(2, 0, true);
  EXPECT_FALSE(keyShownMarked(*pane));
  pane->ChangeImage(12, 0, true);
  EXPECT_TRUE(keyShownMarked(*pane));

  // A double click is a click (12 unmarked) and then the question; Yes empties the stored list.
  ui::prompts().queueAnswer("yes");
  QTest::mouseClick(pane->lblKey, Qt::LeftButton);
  QTest::mouseDClick(pane->lblKey, Qt::LeftButton);
  EXPECT_EQ(tavren::test::prompted().filter("Reset key images?").size(), 1);
  EXPECT_EQ(pane->MyobjExam->KeyImages, "");
  EXPECT_EQ(storedKeys("1.2.46.1"), "");
  // The next image shows the emptied list, so the next click marks.
  pane->ChangeImage(3, 0, true);
  EXPECT_FALSE(keyShownMarked(*pane));
}

// Two workstations mark key images of one series: a click marks or unmarks its image in the list
// as stored now, so the other's marks made after this viewer read the list stay.
TEST_F(DViewerTest, AKeyClickKeepsTheMarksAnotherWorkstationSetSince) {
  storeKeys("1.2.46.1", "|2|");
  load("1.2.46.1", "1.2.46", "1", "CT");
  storeKeys("1.2.46.1", "|2||7|");
  pane->ChangeImage(5, 0, true);
  QTest::mouseClick(pane->lblKey, Qt::LeftButton);
  EXPECT_EQ(storedKeys("1.2.46.1"), "|2||7||5|");
  EXPECT_EQ(pane->MyobjExam->KeyImages, "|2||7||5|");
  storeKeys("1.2.46.1", "|7||5||9|");
  pane->ChangeImage(5, 0, true);
  QTest::mouseClick(pane->lblKey, Qt::LeftButton);
  EXPECT_EQ(storedKeys("1.2.46.1"), "|7||9|");
  EXPECT_FALSE(keyShownMarked(*pane));
  storeKeys("1.2.46.1", "");
}

TEST_F(DViewerTest, TheKeyLabelWithoutAnImageMarksNothing) {
  pane->lblKey_Click();
  EXPECT_TRUE(pane->MyobjExam->KeyImages.isEmpty());
  EXPECT_FALSE(keyShownMarked(*pane));
}

TEST_F(DViewerTest, TheKKeyVisitsWhatIsLeftOfTheLastListBeforeTheNewSeriesList) {
  storeKeys("1.2.46.1", "|4||8|");
  storeKeys("1.2.46.2", "|3|");
  load("1.2.46.1", "1.2.46", "1", "CT");
  QWidget* v = pane->MyViewerM;
  QList<int> visited;
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(v, Qt::Key_K);
    visited << pane->IntImg;
  }
  EXPECT_EQ(visited, (QList<int>{4, 8, 4}));
  // Image 8 is left of the first list: it is visited first (the last image of a shorter series),
  // then the new series' own list.
  load("1.2.46.2", "1.2.46", "2", "CR");
  QTest::keyClick(v, Qt::Key_K);
  EXPECT_EQ(pane->IntImg, std::min(8, pane->MyViewerM->Images().Count()));
  QTest::keyClick(v, Qt::Key_K);
  EXPECT_EQ(pane->IntImg, 3);
  EXPECT_EQ(pane->scriptState()["KeyJumpList"].toString(), "");
  storeKeys("1.2.46.1", "");
  storeKeys("1.2.46.2", "");
}
