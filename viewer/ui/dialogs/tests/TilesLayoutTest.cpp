// The tiles layout pane: its first state, the spins' bounds and the presets it hands the main
// window, each stored at once.
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/ui/controls/SpinButton.h"
#include "viewer/ui/dialogs/MCDlgTilesLayout.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>

#include <array>
#include <cstdlib>
#include <vector>

namespace tavren::ui {
namespace {

using viewer::GetProfileInt;
using Grid = std::array<std::int32_t, 3>;

class TilesLayout : public viewer::ProgramTest {
 protected:
  // Stands in for the main window: the callbacks record each grid and count the requests for all
  // images. They capture the fixture, so a pane must not outlive it; the tests keep theirs as
  // locals.
  std::unique_ptr<MCDlgTilesLayout> Make() {
    MCDlgTilesLayout::Frame frame;
    frame.setTilesLayout = [this](std::int32_t r, std::int32_t c, std::int32_t s) { grids.push_back({r, c, s}); };
    frame.switchToTilesLayout = [this] { ++allImages; };
    return std::make_unique<MCDlgTilesLayout>(std::move(frame));
  }
  std::vector<Grid> grids;
  int allImages = 0;
};

TEST_F(TilesLayout, FirstOpeningShowsTwoByTwoWithTheUserGridFourFourThree) {
  // The checked preset and the user grid are separate: 2x2 is selected while the boxes already
  // offer 4, 4 and 3.
  auto pane = Make();
  EXPECT_EQ(pane->m_group->checkedId(), 3);
  EXPECT_EQ(pane->findChild<QAbstractButton*>("1524")->toolTip(), "2x2");
  EXPECT_EQ(pane->m_editRows->text(), "4");
  EXPECT_EQ(pane->m_editColumns->text(), "4");
  EXPECT_EQ(pane->m_editSize->text(), "3");
  pane->resize(pane->sizeHint());
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
    pane->grab().save(QString::fromLocal8Bit(dir) + "/MCDlgTilesLayout.png");
}

TEST_F(TilesLayout, EachButtonHandsItsGridToTheMainWindowAndStoresItsIndex) {
  auto pane = Make();
  const auto& presets = MCDlgTilesLayout::Presets();
  // The loop ends before kAllImages because that button reports through switchToTilesLayout and
  // hands over no grid.
  for (int i = 0; i < MCDlgTilesLayout::kAllImages; ++i) {
    SCOPED_TRACE(i);
    // Cleared for each button, so the size check proves that one click makes exactly one call.
    grids.clear();
    pane->findChild<QAbstractButton*>(QString::number(presets[i].control))->click();
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(grids[0], (Grid{presets[i].rows, presets[i].columns, presets[i].size}));
    EXPECT_EQ(GetProfileInt("Tiles Layout", "Layout", -1), i);
  }
  // "5x5x3" sits before "5x5" in the group.
  pane->findChild<QAbstractButton*>("1534")->click();
  EXPECT_EQ(grids.back(), (Grid{5, 5, 3}));
  EXPECT_EQ(GetProfileInt("Tiles Layout", "Layout", -1), 11);
  pane->findChild<QAbstractButton*>("1543")->click();
  EXPECT_EQ(allImages, 1);
  EXPECT_EQ(GetProfileInt("Tiles Layout", "Layout", -1), 15);
  // Cleared before the edit, so the text change and the click together may report only once, with
  // the typed 6 columns and the untouched 4 rows and size 3.
  grids.clear();
  pane->m_editColumns->setText("6");
  pane->findChild<QAbstractButton*>("1536")->click();
  EXPECT_EQ(grids, (std::vector<Grid>{{4, 6, 3}}));
  EXPECT_EQ(GetProfileInt("Tiles Layout", "Columns", -1), 6);
  // The next opening starts where this one ended.
  auto again = Make();
  EXPECT_EQ(again->m_group->checkedId(), 16);
  EXPECT_EQ(again->m_editColumns->text(), "6");
}

TEST_F(TilesLayout, SpinsStopAtOneAndEightAndCutTheSizeAtOnce) {
  auto pane = Make();
  struct Case {
    std::uint32_t rows, columns, size;
    SpinButton* spin;
    int step;
    Grid expected;
  };
  // The size may not exceed the smaller of rows and columns. From {4, 3, 3} a step down leaves 2
  // columns, which cuts the size to 2; from {2, 4, 3} a step up gives 3 rows first, so size 3
  // stays.
  const Case cases[] = {
      {1, 4, 1, pane->m_spinRows, -1, {1, 4, 1}},
      {8, 4, 3, pane->m_spinRows, +1, {8, 4, 3}},
      {2, 4, 3, pane->m_spinRows, 0, {2, 4, 2}},  // rows 2 with size 3: the size follows at once
      {2, 4, 3, pane->m_spinRows, +1, {3, 4, 3}},
      {4, 8, 3, pane->m_spinColumns, +1, {4, 8, 3}},
      {4, 3, 3, pane->m_spinColumns, -1, {4, 2, 2}},
      {4, 4, 1, pane->m_spinSize, -1, {4, 4, 1}},
      {4, 2, 2, pane->m_spinSize, +1, {4, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected[0] * 100 + c.expected[1] * 10 + c.expected[2]);
    // The fields are written directly, past the boxes, which allows a start such as 2 rows with
    // size 3. The boxes are stale until the handler runs.
    pane->m_nRows = c.rows;
    pane->m_nColumns = c.columns;
    pane->m_nSize = c.size;
    grids.clear();
    // A step of 0 calls the handler itself with no movement, which shows that the cut does not
    // depend on the row count changing.
    if (c.step) c.spin->Step(c.step);
    else pane->OnDeltaPosRows(0);
    // A step blocked at a bound still reports its grid once, as from 1 row down to {1, 4, 1}.
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(grids[0], c.expected);
    EXPECT_EQ(pane->m_editSize->text().toInt(), c.expected[2]);
    EXPECT_EQ(pane->m_group->checkedId(), 16);
    EXPECT_EQ(GetProfileInt("Tiles Layout", "Size", -1), c.expected[2]);
  }
}

// The developer tool shows the pane, answered by control id, and keeps its picture.
TEST_F(TilesLayout, ToolShowsThePaneWithItsControls) {
  const auto file = test::MakeImage(folders_.root() / "img.dcm", {"--rows", "8", "--cols", "8"});
  if (file.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  test::TempDir shots;
  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Set only in the child's copy of the environment, so its pictures go to the temporary directory
  // even when the test run names another one.
  env.insert("TAVREN_SCREENSHOT_DIR", QString::fromStdString(shots.path().string()));
  tool.setProcessEnvironment(env);
  tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/zvtool"),
             {"run", QString::fromStdString(file.string()), "--answer", "1540=2", "--dialog", "tiles", "--state"});
  ASSERT_TRUE(tool.waitForFinished(120000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  // The whole standard output has to be one JSON document. Anything else parses to an empty
  // object, and the checks below fail on missing values.
  const QJsonObject controls =
      QJsonDocument::fromJson(tool.readAllStandardOutput()).object()["dialog"].toObject()["controls"].toObject();
  EXPECT_EQ(controls["1540"].toObject()["value"].toString(), "2");
  // The answer given to 1540 leaves the 2x2 button checked.
  EXPECT_TRUE(controls["1524"].toObject()["value"].toBool());
  EXPECT_TRUE(std::filesystem::exists(shots.path() / "tiles.png"));
}

}  // namespace
}  // namespace tavren::ui
