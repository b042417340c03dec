#pragma once
// The service window over a headless core on a free port, loaded and shown at 1300 x 800: the
// start of every window test of this folder.
#include "platform/testing/TestSupport.h"
#include "server/core/ServerCore.h"
#include "server/core/tests/ServerTestSupport.h"
#include "server/settings/ServerSettings.h"
#include "server/window/ServerForm.h"

#include <QApplication>

#include <string>

namespace tavren::server::windowtest {

inline QApplication& windowTestApp() {
  static int argc = 1;
  static char name[] = "server_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = QApplication::instance() ? static_cast<QApplication*>(QApplication::instance())
                                                    : new QApplication(argc, argv);
  return *a;
}

struct ShownServerForm {
  static ServerCore::Options headless() {
    ServerCore::Options o;
    o.headless = true;
    return o;
  }
  bool started = [] {
    windowTestApp();
    return true;
  }();
  test::TempSuiteFolders folders;
  bool configured = [] {
    serverSettings().load();
    serverSettings().changeText(Setting::Port, std::to_string(test::freePort()));
    return true;
  }();
  ServerCore core{headless()};
  ServerForm form{core};
  ShownServerForm() {
    form.Form_Load();
    form.resize(1300, 800);
    form.show();
  }
};

}  // namespace tavren::server::windowtest
