#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "FormsTestApp.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/forms/frmTransferSyntax.h"
#include "server/settings/TransferSyntaxSettings.h"

using namespace tavren;
using namespace tavren::server;

namespace {

TEST(FrmTransferSyntaxTest, AGridClickIsInForceAtOnceAndOnlyOkStoresIt) {
  test::ensureApplication();
  test::TempSuiteFolders folders;
  ASSERT_TRUE(SaveSetting("PACS", "Server", "TransferSyntax", "1.2.840.10008.1.2.1"));
  ASSERT_TRUE(
      SaveSetting("PACS", "Server", "TransferSyntaxDesc", " 1.2 Explicit VR Little-endian"));
  LoadTransferSyntaxSettings();
  int newOutgoing = 0;

  {
    frmTransferSyntax w([&] { ++newOutgoing; });
    w.show();
    auto* grid = w.findChild<QTableWidget*>("Grid1");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 16);
    EXPECT_TRUE(grid->isColumnHidden(1));
    EXPECT_EQ(w.findChild<QLineEdit*>("txtTransferSyntax")->text(), "1.2.840.10008.1.2.1");

    w.Grid1_Click(6, 0);
    EXPECT_EQ(w.findChild<QLineEdit*>("txtTransferSyntaxDesc")->text(), " 2.3 RLE Lossless");
    EXPECT_EQ(w.findChild<QLineEdit*>("txtTransferSyntax")->text(), "1.2.840.10008.1.2.5");
    EXPECT_EQ(OutgoingTransferSyntax(), "1.2.840.10008.1.2.5");
    QTest::mouseClick(w.findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
  }
  // Cancelled: the clicked syntax stays in force until the next load, the store keeps its own.
  EXPECT_EQ(OutgoingTransferSyntax(), "1.2.840.10008.1.2.5");
  EXPECT_EQ(GetSetting("PACS", "SERVER", "TransferSyntax"), "1.2.840.10008.1.2.1");
  EXPECT_EQ(newOutgoing, 0);
  LoadTransferSyntaxSettings();
  EXPECT_EQ(OutgoingTransferSyntax(), "1.2.840.10008.1.2.1");

  {
    frmTransferSyntax w([&] { ++newOutgoing; });
    w.show();
    w.Grid1_Click(0, 0);  // " Default"
    auto* uid = w.findChild<QLineEdit*>("txtTransferSyntax");
    EXPECT_EQ(uid->text(), "");
    QTest::keyClicks(uid, "1.2.840.10008.1.2.4.70");  // typed by hand
    QTest::keyClicks(w.findChild<QLineEdit*>("txtAdditionalTransfer"), "1.2.840.10008.5.1.4.1.1.7");
    QTest::mouseClick(w.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
  }
  EXPECT_EQ(newOutgoing, 1);
  EXPECT_EQ(OutgoingTransferSyntax(), "1.2.840.10008.1.2.4.70");
  EXPECT_EQ(AdditionalContexts(), "1.2.840.10008.5.1.4.1.1.7");
  EXPECT_EQ(GetSetting("PACS", "SERVER", "TransferSyntaxDesc"), " Default");
}

}  // namespace
