#pragma once
// The fixture of tests that start the whole viewer offscreen: one widget application, scripted
// prompts, the application state as at start, and the program in temporary folders.

#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/tests/AppFixtures.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

namespace tavren::viewer {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "viewer_program_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
    ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
    ui::installDialogAnswerer(true);
    AppState() = MCAppState{};
  }
  void TearDown() override {
    app_.reset();
    ui::removeDialogAnswerer();
    AppState() = MCAppState{};
  }

  // Starts the program on the files; the app stays alive for the test.
  void Start(std::vector<std::string> files = {}) {
    std::vector<std::string> args = {"ZeltoViewer"};
    args.insert(args.end(), files.begin(), files.end());
    app_ = std::make_unique<CZeltoDICOMApp>();
    ASSERT_TRUE(app_->InitInstance(args));
    QApplication::processEvents();
  }

  test::TempSuiteFolders folders_;
  std::unique_ptr<CZeltoDICOMApp> app_;
};

}  // namespace tavren::viewer
