/*
 * Checks the order of the transfer syntax table and the way a choice travels: saving sets the
 * program-wide values and the stored texts, and loading fills the values from the store.
 */
#include <gtest/gtest.h>

#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/settings/TransferSyntaxSettings.h"

using namespace tavren;
using namespace tavren::server;

namespace {

TEST(TransferSyntaxSettingsTest, RowsSaveAndProgramWideValues) {
  test::TempSuiteFolders folders;
  const auto& rows = transferSyntaxRows();
  EXPECT_EQ(rows.front().description, " Default");
  EXPECT_EQ(rows.front().uid, "");
  // A fixed index pins the position of the row, not only its presence.
  EXPECT_EQ(rows[4].uid, "1.2.840.10008.1.2.4.57");
  EXPECT_EQ(rows.back().description, " JPIP-Deflate");

  LoadTransferSyntaxSettings();
  EXPECT_EQ(OutgoingTransferSyntax(), "");
  EXPECT_EQ(AdditionalContexts(), "");

  ASSERT_TRUE(SaveTransferSyntaxSettings(" 2.3 RLE Lossless", "1.2.840.10008.1.2.5",
                                         "1.2.840.10008.5.1.4.1.1.7,1.2.840.10008.5.1.4.1.1.2"));
  EXPECT_EQ(OutgoingTransferSyntax(), "1.2.840.10008.1.2.5");
  EXPECT_EQ(AdditionalContexts(), "1.2.840.10008.5.1.4.1.1.7,1.2.840.10008.5.1.4.1.1.2");
  EXPECT_EQ(GetSetting("PACS", "SERVER", "TransferSyntaxDesc"), " 2.3 RLE Lossless");

  // A start-up reads the store again; "Default" saves an empty UID.
  ASSERT_TRUE(SaveSetting("pacs", "server", "TRANSFERSYNTAX", ""));
  // The additional contexts were not written again, so they must come through this load unchanged
  // while the outgoing syntax returns to empty.
  LoadTransferSyntaxSettings();
  EXPECT_EQ(OutgoingTransferSyntax(), "");
  EXPECT_EQ(AdditionalContexts(), "1.2.840.10008.5.1.4.1.1.7,1.2.840.10008.5.1.4.1.1.2");
}

}  // namespace
