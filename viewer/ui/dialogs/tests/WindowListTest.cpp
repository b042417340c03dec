// The window list: the rows of the open windows, which buttons work, and activation that leaves
// the list open.
#include "viewer/app/tests/DocumentFixture.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/ui/dialogs/MCDlgWindowList.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>

namespace tavren::ui {
namespace {

// Builds MCDlgWindowList from hand-made pairs of window and document, with a callback standing in
// for real activation, and reads its list and buttons directly. One test opens the dialog with no
// pairs, the other with a generated image beside a document that has only a path. Together they
// fix which button works for which row, and that activating a window does not close the list.
class WindowList : public viewer::ProgramTest {};

TEST_F(WindowList, WithoutImageWindowsOnlyDoneWorks) {
  MCDlgWindowList dialog({}, [](QWidget*) { FAIL() << "nothing to activate"; });
  dialog.show();
  EXPECT_EQ(dialog.m_wndList->topLevelItemCount(), 0);
  EXPECT_FALSE(dialog.m_btnActivate->isEnabled());
  EXPECT_FALSE(dialog.m_btnPreview->isEnabled());
  EXPECT_TRUE(dialog.m_btnDone->isEnabled());
  // accept() must not close the dialog; only the click on Done below does.
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  dialog.m_btnDone->click();
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(WindowList, ADocumentWithoutImagesShowsItsTitleAndActivationKeepsTheListOpen) {
  auto image = test::OpenGeneratedDocument(folders_.root() / "img.dcm", {"--rows", "8", "--cols", "8"});
  if (!image) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  // This document gets a path but no image, so its row can show a title and nothing else.
  viewer::CZeltoDICOMDoc empty;
  empty.SetPathName((folders_.root() / "report.dcm").string());
  QWidget first, second;
  std::vector<QWidget*> activated;
  MCDlgWindowList dialog({{&first, image.get()}, {&second, &empty}}, [&](QWidget* w) { activated.push_back(w); });
  dialog.show();
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
    dialog.grab().save(QString::fromLocal8Bit(dir) + "/MCDlgWindowList.png");
  ASSERT_EQ(dialog.m_wndList->topLevelItemCount(), 2);
  QTreeWidgetItem* row0 = dialog.m_wndList->topLevelItem(0);
  QTreeWidgetItem* row1 = dialog.m_wndList->topLevelItem(1);
  EXPECT_EQ(row0->text(0), "1");
  const dicom::MCDicom& d = image->GetCurrentFile()->dicom;
  EXPECT_EQ(row0->text(2).toStdString(), d.GetPatientID());
  EXPECT_EQ(row0->text(5).toStdString(), d.GetStudyDate());
  EXPECT_EQ(row1->text(1), "report.dcm");
  for (int c = 2; c < 9; ++c) EXPECT_TRUE(row1->text(c).isEmpty()) << c;
  // The first row is selected without any action by the test, so the buttons have a row to work on
  // at once.
  EXPECT_TRUE(row0->isSelected());
  EXPECT_TRUE(dialog.m_btnPreview->isEnabled());

  // Making row 1 current also selects it. Activate needs only a window, while Preview needs a
  // document with an image.
  dialog.m_wndList->setCurrentItem(row1);
  EXPECT_TRUE(dialog.m_btnActivate->isEnabled());
  EXPECT_FALSE(dialog.m_btnPreview->isEnabled());
  dialog.OnPreview();  // refused: nothing opens (an unanswered dialog would be recorded)
  EXPECT_TRUE(prompts().transcript().empty());
  dialog.m_btnActivate->click();
  // Exactly one entry shows that neither the selection change nor the refused preview called the
  // callback.
  EXPECT_EQ(activated, std::vector<QWidget*>{&second});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.m_wndList->topLevelItemCount(), 2);
}

}  // namespace
}  // namespace tavren::ui
