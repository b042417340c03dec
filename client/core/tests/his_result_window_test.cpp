// The HIS result window hand-off: creation through the component registry, members by name in
// the caller's order, then Show.
#include "client/core/HisResultWindow.h"
#include "client/core/tests/RecordingHisWindow.h"
#include "platform/com/Components.h"
#include "platform/db/Connection.h"
#include "platform/db/testing/TestDatabases.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

using namespace tavren;
using namespace tavren::client;
using test::RecordingHisWindow;

namespace {

// One without a user name member and with a plain Show.
class OlderHisWindow : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString UserID MEMBER userID_)

 public:
  Q_INVOKABLE void Show() { RecordingHisWindow::calls << QStringLiteral("Show"); }

 private:
  QString userID_;
};

class HisResultWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingHisWindow::calls.clear();
    com::setLibraryFolder(emptyFolder_.path());  // no plug-in can answer
  }
  void TearDown() override {
    RecordingHisWindow::uninstall();
    com::setLibraryFolder({});
  }
  QTemporaryDir emptyFolder_;
};

TEST_F(HisResultWindowTest, MembersAreSetInOrderThenShown) {
  RecordingHisWindow::install();
  QTemporaryDir scratch;
  std::string skip;
  auto settings = test::freshDatabase(db::Backend::SQLite, scratch.path().toStdString(), &skip);
  ASSERT_TRUE(settings) << skip;
  auto connection = db::Connection::open(*settings);
  ASSERT_TRUE(connection);

  // The exam viewer passes the user's name; the result entry window does not.
  HisResultRequest request{connection.get(), "E017", QStringLiteral("Dr. Rahel Omondi"), "4711", "RQ-0042"};
  QString error;
  ASSERT_TRUE(ShowHisResultWindow(request, &error)) << error.toStdString();
  EXPECT_EQ(RecordingHisWindow::calls, (QStringList{"InitDLLConnection", "UserID=E017", "UserName=Dr. Rahel Omondi",
                                                    "RevenueID=4711", "RequestNum=RQ-0042", "Show"}));
  EXPECT_EQ(RecordingHisWindow::connection, connection.get());

  RecordingHisWindow::calls.clear();
  request.UserName.reset();
  request.RevenueID.clear();
  ASSERT_TRUE(ShowHisResultWindow(request, &error)) << error.toStdString();
  EXPECT_EQ(RecordingHisWindow::calls,
            (QStringList{"InitDLLConnection", "UserID=E017", "RevenueID=", "RequestNum=RQ-0042", "Show"}));
}

TEST_F(HisResultWindowTest, AbsentOrFailingWindowGivesOneReason) {
  QString error;
  EXPECT_FALSE(ShowHisResultWindow(HisResultRequest{nullptr, "E017", {}, "1", "2"}, &error));
  EXPECT_TRUE(error.contains("Vendrel.clsSaveResult")) << error.toStdString();
  EXPECT_TRUE(error.contains("not installed")) << error.toStdString();

  RecordingHisWindow::install();
  RecordingHisWindow::showSucceeds = false;
  EXPECT_FALSE(ShowHisResultWindow(HisResultRequest{nullptr, "E017", {}, "1", "2"}, &error));
  EXPECT_EQ(RecordingHisWindow::calls.count("Show"), 1);  // tried once, not again
  EXPECT_TRUE(error.contains("could not be shown")) << error.toStdString();

  // A member the window lacks stops the hand-off before Show.
  RecordingHisWindow::calls.clear();
  com::registerFactory(QString::fromLatin1(kHisResultProgId), [] { return std::make_shared<OlderHisWindow>(); });
  EXPECT_FALSE(ShowHisResultWindow({{"UserID", "E017"}, {"UserName", "x"}}, &error));
  EXPECT_TRUE(error.contains("no member UserName")) << error.toStdString();
  EXPECT_TRUE(RecordingHisWindow::calls.isEmpty());
}

}  // namespace

#include "his_result_window_test.moc"
