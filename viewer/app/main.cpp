// ZeltoViewer: the standalone DICOM viewer.
#include "viewer/app/CZeltoDICOMApp.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName("ZeltoViewer");
  tavren::viewer::CZeltoDICOMApp app;
  if (!app.InitInstance(std::vector<std::string>(argv, argv + argc))) return app.exitCode();
  const int status = QApplication::exec();
  app.ExitInstance();
  return status;
}
