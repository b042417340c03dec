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

  // Starts the program on the files; the app stays alive for the test. A standalone program
  // runs beside any running viewer instead of handing its files over.
  bool StartProgram(std::vector<std::string> files, bool standalone = false) {
    std::vector<std::string> args = {"ZeltoViewer"};
    args.insert(args.end(), files.begin(), files.end());
    app_ = std::make_unique<CZeltoDICOMApp>();
    if (standalone) app_->RunStandalone();
    const bool ok = app_->InitInstance(args);
    QApplication::processEvents();
    return ok;
  }
  void Start(std::vector<std::string> files = {}) { ASSERT_TRUE(StartProgram(std::move(files))); }

  test::TempSuiteFolders folders_;
  std::unique_ptr<CZeltoDICOMApp> app_;
};

}  // namespace tavren::viewer
