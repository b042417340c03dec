#pragma once

#include <QApplication>

namespace tavren::test {

// One QApplication for the whole test program.
inline void ensureApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "server_forms_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace tavren::test
