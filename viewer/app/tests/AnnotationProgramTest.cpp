// The annotations in the running program: the "Annotations" pane, the routed commands and the
// developer tool's annotate step.
#include "platform/ui/PromptService.h"
#include "viewer/app/AnnotationCommands.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/AppFixtures.h"
#include "viewer/ui/annotations/MCDlgFont.h"
#include "viewer/view/MCAnnotationList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavren::viewer {
namespace {

// Runs one story on a two-frame image: a distance is added, made bold, copied to the other frame,
// deleted and brought back. Each check relies on the state the commands before it left, so their
// order matters.
TEST(AnnotationProgram, PaneAndRoutedCommands) {
  // A process can have only one QApplication, so one made by an earlier test is used again. It
  // keeps references to argc and argv, which is why these are static.
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "viewer_app_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  // The application state is shared by the whole process; a fresh one keeps settings of earlier
  // tests out of this one.
  AppState() = MCAppState{};
  // Declared before the application, so the folder is removed only after the application that
  // opened the file is gone.
  test::TempSuiteFolders folders;
  const auto file = test::MakeImage(folders.root() / "a.dcm", {"--frames", "2", "--rows", "64", "--cols", "64"});
  REQUIRE_IMAGE(file);
  CZeltoDICOMApp app;
  ASSERT_TRUE(app.InitInstance({"ZeltoViewer", file.string()}));
  QApplication::processEvents();

  QDockWidget* dock = app.MainFrame()->ShowPane(ID_PANE_ANNOTATIONS);
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(app.MainFrame()->dockWidgetArea(dock), Qt::RightDockWidgetArea);
  EXPECT_EQ(dock->windowTitle(), "Annotations");
  ASSERT_EQ(FontPane(), dock->widget());
  // The picture is written only when the variable names a folder; unset or empty, the test skips
  // it.
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
    dock->grab().save(QString::fromLocal8Bit(dir) + "/AnnotationsPane.png");

  CZeltoDICOMDoc* doc = app.MainFrame()->ActiveDocument();
  // The record is built by hand, without tool or mouse, so its label is set here too: from x 5 to
  // x 40 is 35 pixels.
  auto record = NewStyledAnnotation(view::kAnnotationDistance);
  record->m_pPoints = {{5, 5}, {40, 5}};
  record->SetText("35.00");
  doc->AddDistanceMeasurement(*record);
  ui::CommandRouter& router = app.Router();
  // Which commands are open depends on the kind of annotation: for a distance the measurement can
  // be copied to all frames, the arrow command stays disabled.
  EXPECT_TRUE(router.state(ID_ANNOTATION_APPLY_TO_ALL).enabled());
  EXPECT_TRUE(router.state(ID_ADD_MEASUREMENT_TO_ALL).enabled());
  EXPECT_FALSE(router.state(ID_ADD_ARROW_TO_ALL).enabled());
  EXPECT_TRUE(router.execute(ID_ANNOTATION_BOLD));
  EXPECT_EQ(doc->GetCurrentFrameItem()->annotations.GetAt(0)->m_pFont->m_nWeight, 800);
  EXPECT_TRUE(router.state(ID_ANNOTATION_BOLD).checked());
  // Frame index 1 is the second frame, which gets its copy through this command.
  EXPECT_TRUE(router.execute(ID_ADD_MEASUREMENT_TO_ALL));
  EXPECT_EQ(doc->GetFrameAnnotationCount(1), 1);
  // The undo after this takes back the deletion alone, so the count goes from 1 to 0 and back to
  // 1.
  EXPECT_TRUE(router.execute(ID_DELETE_MEASUREMENT));
  EXPECT_EQ(doc->GetCurrentAnnotationCount(), 0);
  EXPECT_TRUE(router.execute(ID_ANNOTATION_UNDO));
  EXPECT_EQ(doc->GetCurrentAnnotationCount(), 1);
  app.ExitInstance();
}

TEST(AnnotationProgram, ZvtoolAnnotateBoldAndUndo) {
  test::TempSuiteFolders folders;
  const auto file = test::MakeImage(folders.root() / "ct50.dcm", {"--rows", "128", "--cols", "128"});
  REQUIRE_IMAGE(file);
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  // Each call starts the tool as a new process with its own measurement, so runs do not affect
  // each other. The given steps go between the annotation and "--state", so the dump shows their
  // effect.
  auto run = [&](std::vector<std::string> steps) {
    std::vector<std::string> args = {zvtool, "run", file.string(), "--annotate", "distance", "10,10,110,10"};
    args.insert(args.end(), steps.begin(), steps.end());
    args.push_back("--state");
    std::string out;
    EXPECT_EQ(test::RunProgram(args, &out), 0);
    return QJsonDocument::fromJson(QByteArray::fromStdString(out))
        .object()["documents"].toArray().at(0).toObject()["annotations"].toArray();
  };
  const QJsonArray bold = run({"--cmd", "33005"});
  ASSERT_EQ(bold.size(), 1);
  const QJsonObject a = bold.at(0).toObject();
  EXPECT_EQ(a["kind"].toInt(), 3);
  // The points run from x 10 to x 110 on one row, hence 100 pixels.
  EXPECT_EQ(a["text"].toString(), "100.00");
  EXPECT_EQ(a["weight"].toInt(), 800);
  EXPECT_TRUE(a["selected"].toBool());
  EXPECT_EQ(a["points"].toArray().at(1).toArray().at(0).toInt(), 110);
  // Bold made no history state: one undo takes the measurement away.
  EXPECT_TRUE(run({"--cmd", "33005", "--cmd", "33247"}).isEmpty());

  // An angle given a single point is refused, and the tool ends with status 1.
  std::string out;
  EXPECT_EQ(test::RunProgram({zvtool, "run", file.string(), "--annotate", "angle", "1,1"}, &out), 1);
}

}  // namespace
}  // namespace tavren::viewer
