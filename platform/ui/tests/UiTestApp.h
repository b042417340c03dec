#pragma once

#include "platform/ui/PromptService.h"

#include <QApplication>

#include <memory>

namespace tavren::test {

// One QApplication for the whole test program.
inline void ensureApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "platform_ui_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// A fresh scripted prompt service for one test; returns it for queueing and reading.
inline ui::PromptService& scriptedPrompts() {
  ensureApplication();
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  return ui::prompts();
}

}  // namespace tavren::test
