#pragma once
// The viewer program offscreen on a grey CT fixture, with the window presets of a test and the
// level-window pane shown.

#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/processing/WindowPresets.h"
#include "viewer/processing/dialogs/MCDlgLevelWindow.h"

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavren::processing {

class PanesTest : public viewer::ProgramTest {
 protected:
  // Starts the program on the given files (none: no document) and shows the level pane.
  void Start(const std::vector<std::filesystem::path>& files) {
    app_ = std::make_unique<viewer::CZeltoDICOMApp>();
    std::vector<std::string> args = {"ZeltoViewer"};
    for (const auto& f : files) args.push_back(f.string());
    ASSERT_TRUE(app_->InitInstance(args));
    QApplication::processEvents();
    Frame()->ShowPane(viewer::ID_PANE_LEVEL_WINDOW);
    ASSERT_NE(Pane(), nullptr);
  }
  // A 64 x 64 16-bit CT image of values -1024 to 3071 (3 frames), or of the given ramp options.
  std::filesystem::path MakeCt(const std::string& name, std::vector<std::string> options = {}) {
    if (options.empty()) options = {"--ramp", "0,4095", "--intercept", "-1024", "--slope", "1"};
    options.insert(options.begin(), {"--rows", "64", "--cols", "64", "--frames", "3"});
    return test::MakeImage(folders_.root() / name, options);
  }
  viewer::CMainFrame* Frame() const { return app_->MainFrame(); }
  viewer::CZeltoDICOMDoc* Doc() const { return Frame()->ActiveDocument(); }
  MCDlgLevelWindow* Pane() const { return Frame()->LevelWindowPane(); }
  std::string DataFolder() const { return viewer::AppState().dataFolder; }
  static std::string Bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static bool MakePresetFile(const std::filesystem::path& out, std::vector<std::string> options) {
    std::vector<std::string> args = {TAVREN_TEST_PYTHON,
                                     std::string(TAVREN_SOURCE_DIR) + "/viewer/processing/tests/make_custwin.py",
                                     out.string()};
    args.insert(args.end(), options.begin(), options.end());
    return test::RunProgram(args) == 0;
  }
};

}  // namespace tavren::processing
