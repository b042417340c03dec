// ZeltoViewer: the standalone DICOM viewer.
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/MCCommandLineInfo.h"
#include "platform/files/SafeWrite.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>

// The session bus connection the desktop's platform plug-in opens lives until exit (sanitized
// builds only).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdcmdata\nleak:libdbus-1\n"; }

int main(int argc, char** argv) {
  // Asked for its usage, the program opens no window (and needs no display).
  if (tavren::viewer::HasHelpSwitch(std::vector<std::string>(argv, argv + argc))) {
    std::fputs(tavren::viewer::ViewerUsage(), stdout);
    return 0;
  }
  // A save killed while it wrote a file in place is undone whatever this run opens.
  std::vector<std::string> settled = tavren::files::recoverJournaledSaves();
  QApplication qt(argc, argv);
  QApplication::setApplicationName("ZeltoViewer");
  tavren::viewer::CZeltoDICOMApp app;
  app.TellSettledSaves(std::move(settled));
  if (!app.InitInstance(std::vector<std::string>(argv, argv + argc))) return app.exitCode();
  const int status = QApplication::exec();
  app.ExitInstance();
  return status;
}
