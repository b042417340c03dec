// The 2012 release's window offscreen: its two tabs and controls, the boxes stored on a click,
// "Test" in the log box, and the resizing that leaves a control as it was when it cannot fit.
// A picture of each tab goes to TAVREN_SCREENSHOT_DIR when it is set.

#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/core/tests/ServerTestSupport.h"
#include "worklist/core/WorklistFixtures.h"
#include "worklist/release2012/window/MWLServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>

using namespace tavren;

namespace {

// QApplication keeps references to argc and argv, so they are static and live as long as it does.
// Both tests share the one object, since Qt allows only one at a time, and it is not deleted.
QApplication& app() {
  static int argc = 1;
  static char name[] = "worklist_release2012_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

TEST(Release2012Window, TabsBoxesTestAndResizing) {
  app();
  test::TempSuiteFolders folders;
  const QString data = QString::fromStdString((folders.data() / "orders").string());
  QString error;
  {
    // c is released at the end of this block, before the core is built.
    auto c = worklist::openFixtureFolder(data, &error);
    ASSERT_TRUE(c) << error.toStdString();
    ASSERT_TRUE(worklist::writeOrderFixtures(*c, 3, QDate(2024, 1, 5), &error)) << error.toStdString();
  }
  ASSERT_TRUE(worklist::writeFixtureConnectionFiles(data, QString::fromStdString(folders.config().string()), &error));
  // Built in order of dependence: each object is given the one before it, so destruction in
  // reverse order takes the window down first.
  worklist::MWLServer core;
  worklist::release2012::MWLServer server(core);
  worklist::release2012::window::MWLServer form(server);
  ASSERT_TRUE(form.Form_Load(test::freePort()));
  form.show();
  EXPECT_TRUE(form.windowTitle().startsWith(QStringLiteral("Tavren Modality Worklist Server v.")));
  EXPECT_TRUE(form.windowTitle().contains(QStringLiteral("2012"))) << form.windowTitle().toStdString();
  ASSERT_EQ(form.SSTab1->count(), 2);
  EXPECT_EQ(form.SSTab1->tabText(0), QStringLiteral("Log"));
  EXPECT_EQ(form.SSTab1->tabText(1), QStringLiteral("Options"));
  EXPECT_EQ(form.SSTab1->currentIndex(), 0);
  EXPECT_EQ(form.Logger->toPlainText(), QStringLiteral("started..."));
  EXPECT_EQ(form.cmdDoneExams->text(), QStringLiteral("Exams Done..."));
  EXPECT_TRUE(form.lblListener->text().contains(QString::number(core.listenPort())));

  form.cmdTest->click();
  // The tool may still be running when click() returns. qWaitFor keeps the event loop turning
  // meanwhile, and the scaled limit ends a hang.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.toolRunning(); }, test::scaledLimitMs(30000)));
  form.refresh();
  // One log row is expected for each of the 3 orders written above.
  EXPECT_EQ(form.Logger->toPlainText().count(QStringLiteral(" , TAVREN , ")), 3) << form.Logger->toPlainText().toStdString();
  const auto shoot = [&](const char* name) {
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
      EXPECT_TRUE(form.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name))));
  };
  shoot("MWLServer2012_Log.png");

  form.SSTab1->setCurrentIndex(1);
  form.chkCaldmoor->click();
  EXPECT_EQ(GetSetting("PACS", "Main", "chkCaldmoor"), "1");
  EXPECT_TRUE(server.BaseSQL.empty()) << "the base statement follows the box only at the next start";
  shoot("MWLServer2012_Options.png");

  // Wider: the log and the frame follow; too narrow: the log keeps its last width.
  form.resize(1000, 600);
  // The log starts 539 pixels wide, which is 8085 / 15. At 1000 pixels Form_Resize gives it 1000 -
  // 26 - 8 - 26 - 105 = 835.
  const int wide = form.Logger->width();
  EXPECT_GT(wide, 539);
  EXPECT_EQ(form.fraCommand->x() + form.fraCommand->width(), form.SSTab1->width() - 200 / 15);
  form.resize(60, 200);
  // The tab control shrinks to 60 - 26 = 34 pixels, so the log's width would be 34 - 8 - 26 - 105
  // = -105 and that step is skipped.
  EXPECT_EQ(form.Logger->width(), wide);
  core.Shutdown();
}

// The developer tool shows this window when the setting names the release.
TEST(Release2012Window, WltoolGrabsTheTwoTabWindow) {
  app();
  test::TempSuiteFolders folders;
  // Saved before the tool starts, so that the new process finds it when it reads the setting.
  SaveSetting("Modality Worklist", "Setting", "Release", "2012");
  const QString out = QString::fromStdString((folders.root() / "options.png").string());
  QProcess p;
  // Error output joins standard output, so that readAll() below shows both when the exit code is
  // wrong.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/wltool"),
          {QStringLiteral("window"), QStringLiteral("--tab"), QStringLiteral("1"), QStringLiteral("--grab"), out});
  ASSERT_TRUE(p.waitForFinished(test::scaledLimitMs(60000)));
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
  const QImage picture(out);
  // 716 by 477 pixels, the size the window's constructor sets, so a window of another size fails
  // here.
  EXPECT_EQ(picture.size(), QSize(10740 / 15, 7155 / 15));
}

}  // namespace
