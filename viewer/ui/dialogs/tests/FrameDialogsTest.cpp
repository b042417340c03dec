// The frame visibility and order dialogs on a ten-frame document, and the program's frame
// commands answered through them as a script answers them.
#include "viewer/app/tests/DocumentFixture.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/ui/controls/MCDragDropListCtrl.h"
#include "viewer/ui/controls/MCEditTag.h"
#include "viewer/ui/dialogs/MCDlgFrames.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>

namespace tavren::ui {
namespace {

using viewer::MCFrameOrderEntry;

// Does nothing unless the variable names a directory. The picture is named after the widget's
// object name, so two dialogs with the same name would overwrite each other's file.
void ShootFrameDialog(QWidget* w) {
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + w->objectName() + ".png");
}

// Compares the whole text, trailing blanks included, against every prompt recorded so far.
bool Prompted(const std::string& text) {
  for (const PromptRecord& r : prompts().transcript())
    if (r.text == text) return true;
  return false;
}

class FrameDialogs : public viewer::ProgramTest {
 protected:
  std::unique_ptr<viewer::CZeltoDICOMDoc> Open() {
    return test::OpenGeneratedDocument(folders_.root() / "frames.dcm",
                                       {"--frames", "10", "--rows", "12", "--cols", "16", "--bits", "8"});
  }
  // Lists the frame index held at each position, so {2, 0, 1} means that the third frame is shown
  // first.
  static std::vector<std::int32_t> Indices(const viewer::MCImageList& l) {
    std::vector<std::int32_t> out;
    for (const MCFrameOrderEntry& e : l.order) out.push_back(e.index);
    return out;
  }
  static std::vector<std::int32_t> Natural(int n) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(i);
    return out;
  }
};

TEST_F(FrameDialogs, WithoutDocumentOrTableBothEndAtOnce) {
  viewer::MCImageList empty;
  // exec() gives -1 here, which differs from both QDialog::Rejected (0) and QDialog::Accepted (1),
  // so a dialog that could not open is not mistaken for a cancelled one.
  EXPECT_EQ(MCDlgShowFrames(nullptr, &empty).exec(), -1);
  EXPECT_EQ(MCDlgSortFrames(nullptr, &empty).exec(), -1);
}

TEST_F(FrameDialogs, ShowHideRefusesHidingEveryFrameAndReplacesAnInvisibleCurrentFrame) {
  OPEN_OR_SKIP(doc, );
  viewer::MCImageList& l = doc->m_ImageList;
  ASSERT_EQ(l.order.size(), 10u);
  // Position 0 is hidden as well as the current position 4, so the replacement has to search past
  // the start and lands on 1.
  l.order[0].visible = l.order[4].visible = false;
  l.currentFrame = 4;
  MCDlgShowFrames dialog(doc.get(), &l);
  // The current frame was hidden: the first visible one takes its place before the list shows.
  EXPECT_EQ(l.currentFrame, 1u);
  EXPECT_EQ(dialog.m_wndList->currentRow(), 1);
  EXPECT_EQ(dialog.m_wndList->item(9)->text(), "Frame: 0010");
  // Answer controls are named by row from 0, while the labels count from 1: "1159.4" belongs to
  // "Frame: 0005".
  EXPECT_EQ(dialog.findChild<MCPropertyRowAnswer*>("1159.4")->Value(), "Invisible");
  dialog.show();
  // The clicked row's choice box is what the user picks with.
  dialog.m_wndList->ClickRow(4);
  ASSERT_NE(dialog.m_wndList->m_wndCombo, nullptr);
  EXPECT_EQ(dialog.m_wndList->m_wndCombo->currentText(), "Invisible");
  ShootFrameDialog(&dialog);

  std::string error;
  // Hides every row through its answer control. These are only the grid's values: the refused OK
  // leaves the table as it was, so position 2 is still visible.
  for (int row = 0; row < 10; ++row)
    ASSERT_TRUE(SetControlValues(&dialog, QStringLiteral("1159.%1=Invisible").arg(row).toStdString(), &error)) << error;
  dialog.accept();
  EXPECT_TRUE(Prompted("At least one frame must be visible    "));
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(l.order[2].visible);

  MCDlgShowFrames again(doc.get(), &l);
  again.m_wndList->ClickRow(0);
  again.m_wndList->m_wndCombo->setCurrentIndex(1);
  // Qt emits activated only when a user picks an item, not on setCurrentIndex, so the signal is
  // sent by hand to make the grid take the new choice.
  emit again.m_wndList->m_wndCombo->activated(1);
  EXPECT_TRUE(SetControlValues(&again, "1159.7=Invisible", &error)) << error;
  again.accept();
  EXPECT_EQ(again.result(), QDialog::Accepted);
  std::vector<bool> visible;
  for (const MCFrameOrderEntry& e : l.order) visible.push_back(e.visible);
  // Position 0 was made visible through the choice box and 7 hidden through its answer control; 4
  // is still hidden from the setup at the start.
  EXPECT_EQ(visible, (std::vector<bool>{true, true, true, true, false, true, true, false, true, true}));
}

TEST_F(FrameDialogs, SortMovesAFrameToTheTopAndInvisiblePositionsStayInvisible) {
  OPEN_OR_SKIP(doc, );
  viewer::MCImageList& l = doc->m_ImageList;
  // Visibility belongs to the position, not to the frame: after OK frame 2 stands at position 0
  // and is hidden there, while position 2 stays visible.
  l.order[0].visible = false;
  MCDlgSortFrames dialog(doc.get(), &l);
  dialog.show();
  ShootFrameDialog(&dialog);
  dialog.m_wndList->setCurrentItem(dialog.m_wndList->topLevelItem(2));
  dialog.OnClickList();  // the clicked row's frame becomes current and is previewed
  EXPECT_EQ(l.currentFrame, 2u);
  dialog.OnMoveCommand(ID_MOVE_FIRST);
  EXPECT_EQ(dialog.m_wndList->topLevelItem(0)->text(0), "Frame: 0003");
  EXPECT_EQ(Indices(l), Natural(10)) << "only the rows move until OK";
  dialog.accept();
  // Taking index 2 out and putting it first pushes 0 and 1 down by one; everything from 3 on keeps
  // its place.
  EXPECT_EQ(Indices(l), (std::vector<std::int32_t>{2, 0, 1, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(l.order[0].visible);
  EXPECT_TRUE(l.order[2].visible);
  EXPECT_EQ(l.currentFrame, 0u) << "the current position is the selected row";
}

// A click beside the rows is a click on the list too: it leaves no row selected, so the current
// position's row is selected again, and OK keeps that position.
TEST_F(FrameDialogs, SortClickBesideTheRowsSelectsTheCurrentRowAgain) {
  OPEN_OR_SKIP(doc, );
  viewer::MCImageList& l = doc->m_ImageList;
  MCDlgSortFrames dialog(doc.get(), &l);
  // Makes the list taller than its ten rows, so that there is empty space below them to click. The
  // ASSERT_LT further down checks that this space exists.
  dialog.m_wndList->setMinimumHeight(600);
  dialog.show();
  // Lets the layout settle before the row rectangles are read; otherwise the clicks could miss
  // their rows.
  QApplication::processEvents();
  QWidget* rows = dialog.m_wndList->viewport();
  const QRect fourth = dialog.m_wndList->visualItemRect(dialog.m_wndList->topLevelItem(3));
  QTest::mouseClick(rows, Qt::LeftButton, {}, fourth.center());
  EXPECT_EQ(l.currentFrame, 3u);
  const QRect last = dialog.m_wndList->visualItemRect(dialog.m_wndList->topLevelItem(9));
  ASSERT_LT(last.bottom() + 20, rows->height());
  QTest::mouseClick(rows, Qt::LeftButton, {}, QPoint(10, rows->height() - 5));
  const QList<QTreeWidgetItem*> selected = dialog.m_wndList->selectedItems();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(dialog.m_wndList->indexOfTopLevelItem(selected.front()), 3);
  dialog.accept();
  EXPECT_EQ(l.currentFrame, 3u);
}

TEST_F(FrameDialogs, SortResetWritesTheNaturalOrderThatCancelKeeps) {
  OPEN_OR_SKIP(doc, );
  viewer::MCImageList& l = doc->m_ImageList;
  // Reverses the order, position 0 holding index 9, so that the reset has something to change.
  for (std::size_t i = 0; i < l.order.size(); ++i) l.order[i].index = static_cast<std::int32_t>(9 - i);
  MCDlgSortFrames dialog(doc.get(), &l);
  EXPECT_EQ(dialog.m_wndList->topLevelItem(0)->text(0), "Frame: 0010");
  dialog.OnReset();
  EXPECT_EQ(dialog.m_wndList->topLevelItem(0)->text(0), "Frame: 0001");
  // The reset has already written to the table, so Cancel does not bring the reversed order back.
  dialog.reject();
  EXPECT_EQ(Indices(l), Natural(10));
}

// The program's commands open the dialogs (not input boxes); Cancel changes nothing, and a script
// answers the visibility rows by row.
TEST_F(FrameDialogs, ToolOpensBothDialogsFromTheirCommands) {
  const auto file = test::MakeImage(folders_.root() / "ten.dcm", {"--frames", "10", "--rows", "8", "--cols", "8"});
  if (file.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  QProcess tool;
  // Each answer stands before the command whose dialog takes it: 32842 opens the visibility dialog
  // and 32840 the sort dialog. The third answer hides row 3 and has no cancel, so that change is
  // kept.
  tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/zvtool"),
             {"run", QString::fromStdString(file.string()), "--answer", "cancel", "--cmd", "32842", "--answer",
              "cancel", "--cmd", "32840", "--answer", "1159.3=Invisible", "--cmd", "32842", "--state"});
  ASSERT_TRUE(tool.waitForFinished(120000));
  const std::string out = tool.readAllStandardOutput().toStdString();
  const std::string err = tool.readAllStandardError().toStdString();
  ASSERT_EQ(tool.exitCode(), 0) << err;
  // The tool reports the prompts it answered on standard error and writes the state as JSON on
  // standard output, so the two are checked separately.
  EXPECT_NE(err.find("prompt \"Show - Hide Frames\" answered cancel"), std::string::npos) << err;
  EXPECT_NE(err.find("prompt \"Sort Frames\" answered cancel"), std::string::npos) << err;
  EXPECT_NE(err.find("prompt \"Show - Hide Frames\" answered 1159.3=Invisible"), std::string::npos) << err;
  const QJsonArray order = QJsonDocument::fromJson(QByteArray::fromStdString(out))
                               .object()["documents"].toArray().at(0).toObject()["frameOrder"].toArray();
  ASSERT_EQ(order.size(), 10);
  // Both cancelled dialogs must leave no trace: each position still holds its own frame, and only
  // position 3 is hidden.
  for (int p = 0; p < 10; ++p) {
    EXPECT_EQ(order.at(p).toObject()["frame"].toInt(), p);
    EXPECT_EQ(order.at(p).toObject()["visible"].toBool(), p != 3) << p;
  }
}

}  // namespace
}  // namespace tavren::ui
