// Components by programmatic identifier: registered factories and plug-ins of the program's folder.
#include "platform/com/Components.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

using namespace tavren;

namespace {

// QCoreApplication keeps references to argc and argv, so they are static like the application
// itself, which is built on the first call.
QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "platform_com_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication a(argc, argv);
  return a;
}

// Calls the member by name, because the object's class is known only inside the plug-in; the
// answer stays empty if the call fails.
QString echo(QObject* o, const QString& text) {
  QString answer;
  QMetaObject::invokeMethod(o, "echo", Q_RETURN_ARG(QString, answer), Q_ARG(QString, text));
  return answer;
}

}  // namespace

TEST(Components, RegisteredFactoriesAnswerTheirIdentifierInAnySpelling) {
  int made = 0;
  // The lambda holds a reference to the local counter while the registry outlives this test, so
  // the factory must be removed before the test returns.
  com::registerFactory("TavrenWebCam.ClsTavRenWebCam", [&] {
    ++made;
    return std::make_shared<QObject>();
  });
  for (const char* id : {"TavrenWebCam.ClsTavRenWebCam", "tavrenwebcam.clstavrenwebcam", " TAVRENWEBCAM.CLSTAVRENWEBCAM"})
    EXPECT_TRUE(com::createObject(id)) << id;
  EXPECT_EQ(made, 3);
  // An empty factory erases the entry, so the next request falls through to the folder scan and
  // ends with the "not installed" text.
  com::registerFactory("TavrenWebCam.ClsTavRenWebCam", {});
  QString why;
  EXPECT_FALSE(com::createObject("TavrenWebCam.ClsTavRenWebCam", &why));
  EXPECT_TRUE(why.contains("not installed")) << why.toStdString();
}

TEST(Components, PluginsComeFromTheProgramsFolderOnly) {
  app();
  // The test plug-in is built beside this program.
  auto o = com::createObject("tavrentest.echo");
  ASSERT_TRUE(o);
  EXPECT_EQ(echo(o.get(), "x"), "x");

  // Another folder holding a copy of it is not looked at unless it is the library folder.
  test::TempDir other;
  ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/libTavrenComTestPlugin.so",
                          QString::fromStdString((other / "libTavrenComTestPlugin.so").string())));
  // The "none" subfolder is not created, so the scan finds no library there although a copy lies
  // in its parent.
  com::setLibraryFolder(QString::fromStdString((other / "none").string()));
  QString why;
  EXPECT_FALSE(com::createObject("TavrenTest.Echo", &why));
  com::setLibraryFolder(QString::fromStdString(other.path().string()));
  EXPECT_TRUE(com::createObject("TavrenTest.Echo", &why)) << why.toStdString();
  // Clearing the override returns the process-wide setting to the program's folder, where no
  // library lists the last identifier.
  com::setLibraryFolder({});
  EXPECT_FALSE(com::createObject("TavrenTest.Nothing", &why));
}
