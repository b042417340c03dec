// The HIS result window hand-off: creation through the component registry, members by name in
// the caller's order, then Show.
#include "client/core/HisResultWindow.h"
#include "platform/com/Components.h"
#include "platform/db/testing/TestDatabases.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

using namespace tavren;
using namespace tavren::client;

namespace {

QStringList g_calls;           // members in the order the window received them
db::Connection* g_connection = nullptr;
bool g_showSucceeds = true;

// A stand-in for the outside window: the connection through a setter method, the rest as
// properties, Show reporting success or failure.
class RecordingHisWindow : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString UserID READ none WRITE setUserID)
  Q_PROPERTY(QString UserName READ none WRITE setUserName)
  Q_PROPERTY(QString RevenueID READ none WRITE setRevenueID)
  Q_PROPERTY(QString RequestNum READ none WRITE setRequestNum)

 public:
  Q_INVOKABLE void setInitDLLConnection(tavren::db::Connection* connection) {
    g_connection = connection;
    g_calls << QStringLiteral("InitDLLConnection");
  }
  void setUserID(const QString& v) { g_calls << "UserID=" + v; }
  void setUserName(const QString& v) { g_calls << "UserName=" + v; }
  void setRevenueID(const QString& v) { g_calls << "RevenueID=" + v; }
  void setRequestNum(const QString& v) { g_calls << "RequestNum=" + v; }
  QString none() const { return {}; }
  Q_INVOKABLE bool Show() {
    g_calls << QStringLiteral("Show");
    return g_showSucceeds;
  }
};

// One without a user name member and with a plain Show.
class OlderHisWindow : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString UserID MEMBER userID_)

 public:
  Q_INVOKABLE void Show() { g_calls << QStringLiteral("Show"); }

 private:
  QString userID_;
};

class HisResultWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_connection = nullptr;
    g_showSucceeds = true;
    com::setLibraryFolder(emptyFolder_.path());  // no plug-in can answer
  }
  void TearDown() override {
    com::registerFactory(QString::fromLatin1(kHisResultProgId), {});
    com::setLibraryFolder({});
  }
  template <class Window>
  void install() {
    com::registerFactory(QString::fromLatin1(kHisResultProgId), [] { return std::make_shared<Window>(); });
  }
  QTemporaryDir emptyFolder_;
};

TEST_F(HisResultWindowTest, MembersAreSetInOrderThenShown) {
  install<RecordingHisWindow>();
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
  EXPECT_EQ(g_calls, (QStringList{"InitDLLConnection", "UserID=E017", "UserName=Dr. Rahel Omondi", "RevenueID=4711",
                                  "RequestNum=RQ-0042", "Show"}));
  EXPECT_EQ(g_connection, connection.get());

  g_calls.clear();
  request.UserName.reset();
  request.RevenueID.clear();
  ASSERT_TRUE(ShowHisResultWindow(request, &error)) << error.toStdString();
  EXPECT_EQ(g_calls, (QStringList{"InitDLLConnection", "UserID=E017", "RevenueID=", "RequestNum=RQ-0042", "Show"}));
}

TEST_F(HisResultWindowTest, AbsentOrFailingWindowGivesOneReason) {
  QString error;
  EXPECT_FALSE(ShowHisResultWindow(HisResultRequest{nullptr, "E017", {}, "1", "2"}, &error));
  EXPECT_TRUE(error.contains("Vendrel.clsSaveResult")) << error.toStdString();
  EXPECT_TRUE(error.contains("not installed")) << error.toStdString();

  install<RecordingHisWindow>();
  g_showSucceeds = false;
  EXPECT_FALSE(ShowHisResultWindow(HisResultRequest{nullptr, "E017", {}, "1", "2"}, &error));
  EXPECT_EQ(g_calls.count("Show"), 1);  // tried once, not again
  EXPECT_TRUE(error.contains("could not be shown")) << error.toStdString();

  // A member the window lacks stops the hand-off before Show.
  g_calls.clear();
  install<OlderHisWindow>();
  EXPECT_FALSE(ShowHisResultWindow({{"UserID", "E017"}, {"UserName", "x"}}, &error));
  EXPECT_TRUE(error.contains("no member UserName")) << error.toStdString();
  EXPECT_TRUE(g_calls.isEmpty());
}

}  // namespace

#include "his_result_window_test.moc"
