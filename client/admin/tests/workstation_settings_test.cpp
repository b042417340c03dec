// The transfer syntax choice and the split-screen calibration: what each stores, in which keys,
// and how the Settings window reads the calibration back.
#include "client/admin/AdminForms.h"
#include "client/admin/frmCalibrateSplit.h"
#include "client/admin/frmTransferQuality.h"

#include "client/core/FlexGrid.h"
#include "client/core/tests/ClientTestSupport.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace tavren;
using namespace tavren::client;

namespace {

// Exercises two small settings windows without a database and checks what they leave in the
// settings store. The fixture gives each test scripted prompts, a reset client state and temporary
// folders, then registers the forms that the tests open by name. The transfer syntax test opens
// its window again for every step, so each round starts from what the last one stored. The
// calibration test saves a window position, clears the client state and loads the options anew,
// which shows that the values travel through the store and not through memory.
class WorkstationSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    test::scriptedPrompts();
    test::ClientTest::resetClient();
    RegisterCoreForms();
    RegisterAdminForms();
  }
  void TearDown() override { test::ClientTest::resetClient(); }
  // A missing key gives an empty optional, which does not equal "", so comparing with "" proves
  // that the key was written.
  static std::optional<std::string> stored(const char* section, const char* key) {
    return QuerySetting("PACS", section, key);
  }
  frmTransferQuality* openTransfer() {
    auto* w = qobject_cast<frmTransferQuality*>(NewForm(QStringLiteral("frmTransferQuality")));
    if (w) w->show();
    return w;
  }
  static void screenshot(QWidget* w, const char* name) {
    // Without the variable nothing is saved, and the checks do not depend on the picture.
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
      w->grab().save(QString::fromLocal8Bit(dir) + "/" + QLatin1String(name) + ".png");
  }
  test::TempSuiteFolders folders_;
};

TEST_F(WorkstationSettings, TransferQualityStoresTheChosenRowOnOkOnly) {
  frmTransferQuality* w = openTransfer();
  ASSERT_TRUE(w);
  ASSERT_EQ(w->Grid1->Rows(), 12);
  // Grid row n shows entry n - 1 of TransferSyntaxRows(): row 8 here is entry 7 in the lookup at
  // the end of this test.
  EXPECT_EQ(w->Grid1->TextMatrix(8, 0), " 2.4 JPEG 2000 (lossless)");
  EXPECT_EQ(w->txtTransferSyntaxDesc->text(), "");
  screenshot(w, "frmTransferQuality");

  // "&Ok" without a click stores what was shown: nothing stored yet gives two empty texts.
  w->cmdOK->click();
  EXPECT_EQ(stored("Viewer", "TransferSyntaxDesc"), "");
  EXPECT_EQ(stored("Viewer", "TransferSyntax"), "");

  w = openTransfer();
  emit w->Grid1->cellClicked(7, 0);  // the eighth syntax
  EXPECT_EQ(w->txtTransferSyntax->text(), "1.2.840.10008.1.2.4.90");
  w->cmdCancel->click();
  // The click had already filled the window's box, so the store staying empty shows that only OK
  // writes.
  EXPECT_EQ(stored("Viewer", "TransferSyntax"), "");

  w = openTransfer();
  w->Grid1_Click(3);
  w->cmdOK->click();
  EXPECT_EQ(stored("Viewer", "TransferSyntaxDesc"), " 1.2 Explicit VR Little-endian");
  EXPECT_EQ(stored("Viewer", "TransferSyntax"), "1.2.840.10008.1.2.1");

  w = openTransfer();
  EXPECT_EQ(w->txtTransferSyntaxDesc->text(), " 1.2 Explicit VR Little-endian");
  w->cmdOK->click();
  // OK without a new click writes back the loaded choice and does not blank it.
  EXPECT_EQ(stored("Viewer", "TransferSyntax"), "1.2.840.10008.1.2.1");

  w = openTransfer();
  // The default row has a description but no UID, so the UID stored before has to be replaced by
  // an empty text.
  w->Grid1_Click(1);
  w->cmdOK->click();
  EXPECT_EQ(stored("Viewer", "TransferSyntaxDesc"), " Default");
  EXPECT_EQ(stored("Viewer", "TransferSyntax"), "");

  // The lookup works without the leading blank of the stored text but needs the full description;
  // the shortened one finds nothing.
  EXPECT_EQ(FindTransferSyntaxRow("2.4 JPEG 2000 (lossless)"), &TransferSyntaxRows()[7]);
  EXPECT_EQ(FindTransferSyntaxRow(" 2.4 JPEG 2000"), nullptr);
}

TEST_F(WorkstationSettings, CalibrationShowsAndStoresTheWindowInTwips) {
  auto* w = qobject_cast<frmCalibrateSplit*>(DefaultForm(QStringLiteral("frmCalibrateSplit")));
  ASSERT_TRUE(w);
  w->show();
  EXPECT_EQ(w->Label1->text(), "size");
  EXPECT_TRUE(w->isMaximized());
  // Position and size are in twips, 15 to a pixel. As 8000 is no multiple of 15, going through
  // whole pixels would give 533 * 15 = 7995, so the label has to show the size as it was set.
  w->Move(1200, 300, 8000, 6000);
  // The label changes only when the window's timer fires, so events are processed until the
  // starting text "size" is gone, for at most 5 seconds.
  ASSERT_TRUE(test::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return w->Label1->text() != "size";
      },
      5000));
  EXPECT_EQ(w->Label1->text(), "X:1200 Y:300W:8000 H:6000");
  screenshot(w, "frmCalibrateSplit");

  w->cmdSave->click();
  OptionsModel& options = Client().Options;
  EXPECT_EQ(options.text("txtSplitWidth"), "8000");
  EXPECT_EQ(options.text("txtSplitHeight"), "6000");
  EXPECT_EQ(options.text("txtSplitTop"), "300");
  EXPECT_EQ(options.text("txtSplitLeft"), "1200");
  // The store is asked with the spellings txtSplittop and txtSplitleft, while the options use
  // txtSplitTop and txtSplitLeft; both have to lead to the same values.
  EXPECT_EQ(QuerySetting("PACS", "Main", "txtSplittop"), "300");
  EXPECT_EQ(QuerySetting("PACS", "Main", "txtSplitleft"), "1200");
  EXPECT_TRUE(w->isVisible());

  // The Settings window reads them back under its own spellings.
  ResetClientState();
  Client().SystemDrive = QString::fromStdString(folders_.data().string());
  Client().Options.LoadSettings();
  for (const auto& [box, value] : {std::pair{"txtSplitWidth", "8000"}, std::pair{"txtSplitHeight", "6000"},
                                   std::pair{"txtSplitTop", "300"}, std::pair{"txtSplitLeft", "1200"}})
    EXPECT_EQ(Client().Options.text(box), value) << box;

  // Moved by the user, the window reads its outer edges' pixels again.
  w->setGeometry(20, 10, 400, 300);
  w->Timer1_Timer();
  const QRect frame = w->frameGeometry();
  EXPECT_EQ(w->Label1->text(), QString("X:%1 Y:%2W:%3 H:%4")
                                   .arg(frame.x() * 15)
                                   .arg(frame.y() * 15)
                                   .arg(frame.width() * 15)
                                   .arg(frame.height() * 15));
  w->close();
  // A timer left running would go on reading the position of a closed window.
  EXPECT_FALSE(w->Timer1->isActive());
}

}  // namespace
