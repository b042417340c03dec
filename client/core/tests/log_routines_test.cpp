// The log, the wait window and the other shared window routines.
#include "client/core/ClientError.h"
#include "client/core/LogForms.h"
#include "client/core/tests/ClientTestSupport.h"
#include "platform/com/Components.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace tavren;
using namespace tavren::client;

namespace {

// A stand-in of the webcam library's object.
class Cam : public QObject {
  Q_OBJECT
 public:
  QObject** user = nullptr;
  Q_INVOKABLE void SetTavrenUser(QObject* u) { *user = u; }
};

class LogRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    test::scriptedPrompts();
    test::ClientTest::resetClient();
    RegisterCoreForms();
  }
  void TearDown() override { test::ClientTest::resetClient(); }
};

TEST_F(LogRoutines, EntriesKeepTheirOrderInBothBoxes) {
  LogMessage("first");
  EXPECT_TRUE(LoadedDefaultForm("frmLog")->isVisible());  // a hidden log window comes up
  EXPECT_FALSE(LoadedDefaultForm("frmMain")->isVisible());  // the launcher is only loaded
  LogMessage("second");
  LogMessage("third", true);
  EXPECT_EQ(LogWindowText(), "second\nfirst\n\nthird");
  EXPECT_EQ(LauncherLogText(), "third\nsecond\nfirst\n");
  // Closed, the log window lets its text go; the next line starts a new one.
  LoadedDefaultForm("frmLog")->close();
  EXPECT_EQ(LogWindowText(), "");
  LogMessage("fourth");
  EXPECT_EQ(LogWindowText(), "fourth\n");
  EXPECT_EQ(LauncherLogText(), "fourth\nthird\nsecond\nfirst\n");
}

TEST_F(LogRoutines, WaitWindowShowsOnlyForLongWorkAndItsStopButtonStops) {
  FakeClock clock;
  for (const auto& [ms, shown] : {std::pair{1400, false}, {1600, true}}) {
    ShowProgress(10);
    auto* wait = qobject_cast<frmPleaseWait*>(LoadedDefaultForm("frmPleaseWait"));
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->ProgressBar1->maximum(), 11);
    EXPECT_EQ(wait->lblInfo->text(), "Starting...");
    EXPECT_TRUE(Client().ProgressShown);
    clock.advance(ms);
    EXPECT_EQ(wait->isVisible(), shown) << ms;
    HideProgress();
    EXPECT_FALSE(wait->isVisible());
    EXPECT_FALSE(Client().ProgressShown);
  }
  auto* wait = qobject_cast<frmPleaseWait*>(LoadedDefaultForm("frmPleaseWait"));
  EXPECT_TRUE(wait->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(wait->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // While the timer runs, every tick shows the window again (the user may have hidden it).
  wait->ShowTime();
  clock.advance(1500);
  EXPECT_TRUE(wait->isVisible());
  wait->hide();
  clock.advance(1500);
  EXPECT_TRUE(wait->isVisible());
  HideProgress();

  ShowProgress(2);
  for (int i = 0; i < 3; ++i) StepProgress();
  EXPECT_EQ(wait->ProgressBar1->value(), 3);  // Max
  StepProgress();
  EXPECT_EQ(wait->ProgressBar1->value(), 1);  // from Max it starts again at 1
  // From one dot, the ninth step shows one dot again: ten dots are never seen.
  wait->lblProg2->setText(".");
  for (int step = 1; step <= 9; ++step) {
    wait->UpdateProgressBar();
    EXPECT_EQ(wait->lblProg2->text(), step < 9 ? QString(step + 1, '.') : QString(".")) << step;
  }
  EXPECT_FALSE(Client().StopRequested);
  clock.advance(1500);
  ASSERT_TRUE(wait->isVisible());
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR"))
    wait->grab().save(QString::fromLocal8Bit(shot) + "/frmPleaseWait.png");
  wait->cmdCancel->click();
  EXPECT_TRUE(Client().StopRequested);
  EXPECT_TRUE(wait->isVisible());  // it stays until the work hides it
  Client().StopRequested = false;
  QTest::keyClick(wait, Qt::Key_Escape);
  EXPECT_TRUE(Client().StopRequested);
  HideProgress();
  EXPECT_FALSE(wait->isVisible());
  ShowProgress(1);
  EXPECT_FALSE(Client().StopRequested);
  HideProgress();
}

TEST_F(LogRoutines, SmallRoutines) {
  const std::pair<short, short> keys[] = {{'7', '7'}, {8, 8}, {13, 13}, {'a', 0}, {'-', 0}};
  for (auto [in, out] : keys) {
    short k = in;
    DigitsOnlyKey(k);
    EXPECT_EQ(k, out) << in;
  }
  EXPECT_TRUE(IsFilled("  ", "Required"));
  EXPECT_TRUE(ui::prompts().transcript().empty());
  EXPECT_FALSE(IsFilled("", "Required"));
  ASSERT_EQ(ui::prompts().transcript().size(), 1u);
  EXPECT_EQ(ui::prompts().transcript()[0].text, "Required");

  QWidget* log = DefaultForm("frmLog");
  QWidget* main = DefaultForm("frmMain");
  UnloadFormByHandle(FormHandle(log), FormHandle(log));
  EXPECT_TRUE(LoadedForms().contains(log));
  UnloadFormByHandle(FormHandle(log), FormHandle(main));
  EXPECT_FALSE(LoadedForms().contains(log));
  DefaultForm("frmLog");
  UnloadOtherForms(main);
  EXPECT_EQ(LoadedForms(), QList<QWidget*>{main});
  UnloadAllFormsExcept(nullptr);
  EXPECT_TRUE(LoadedForms().isEmpty());
}

TEST_F(LogRoutines, WebCamObjectIsMadeOnce) {
  // An installation folder without the webcam library.
  test::TempDir installation;
  com::setLibraryFolder(QString::fromStdString(installation.path().string()));
  EXPECT_THROW(InitWebCam(), ClientError);  // not installed: tried again next time
  EXPECT_FALSE(Client().WebCamCreated);
  int made = 0;
  QObject* givenUser = nullptr;
  com::registerFactory("TavrenWebCam.ClsTavRenWebCam", [&] {
    ++made;
    auto cam = std::make_shared<Cam>();
    cam->user = &givenUser;
    return cam;
  });
  QObject user;
  Client().CurrentUserObject = std::shared_ptr<QObject>(&user, [](QObject*) {});
  InitWebCam();
  InitWebCam();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(givenUser, &user);
  EXPECT_TRUE(Client().WebCam->property("SaveToDatabase").toBool());
  com::registerFactory("TavrenWebCam.ClsTavRenWebCam", {});
  com::setLibraryFolder({});
}

}  // namespace

#include "log_routines_test.moc"
