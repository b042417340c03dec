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

  test::TempSuiteFolders folders_;
  std::unique_ptr<CZeltoDICOMApp> app_;
};

}  // namespace tavren::viewer
