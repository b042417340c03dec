// The header and footer flags start from the settings' defaults, not from the user's profile, so a
// script gets the same pages wherever it runs: --header and --footer print their texts in the
// bands, --date puts today's date in the header band, --page-number "- N -" in the footer band.
#include "tools/zvtool/Print.h"

#include "tools/zvtool/Platform.h"
#include "tools/zvtool/WriteFailure.h"

#include "platform/print/Print.h"
#include "platform/print/Printers.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/ui/printing/MCPrintView.h"

#include <QApplication>
#include <QPrinter>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavren::zvtool {

// Reads all options before it starts Qt or opens the file, so bad arguments return 2 with nothing
// begun. An option whose value is absent fails its own test and ends in the last else. A failure
// to open, to get a printer or to print returns 1.
int PrintFile(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string in = argv[2], out = argv[3];
  viewer::MCUserOptions options = viewer::MCUserOptions::Defaults();
  int perPage = 1;
  bool table = true, images = true;
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--per-page" && i + 1 < argc) {
      perPage = std::atoi(argv[++i]);
      // A word that is no number becomes 0 through atoi and is refused here too.
      if (perPage != 1 && perPage != 2 && perPage != 6) return 2;
    } else if (a == "--no-header-table") {
      table = false;
    } else if (a == "--no-images") {
      images = false;
    } else if (a == "--header" && i + 1 < argc) {
      options.printHeader = 1;
      options.header = argv[++i];
    } else if (a == "--footer" && i + 1 < argc) {
      options.printFooter = 1;
      options.footer = argv[++i];
    } else if (a == "--date") {
      options.printHeaderDate = 1;
    } else if (a == "--page-number") {
      options.printFooterPageNum = 1;
    } else {
      return 2;
    }
  }
  ChooseQtPlatform();
  // QApplication keeps references to both, so they must live as long as qt. It sees the program
  // name only, not the options of this verb.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication qt(qtArgc, qtArgv);
  QApplication::setApplicationName("ZeltoViewer");
  viewer::SetUserOptions(&options);
  // The viewer holds a pointer to the local options, and this clears it on each return path. It is
  // declared before doc and view, so they are destroyed first and still find the options in place.
  struct Unset {
    ~Unset() { viewer::SetUserOptions(nullptr); }
  } unset;

  viewer::CZeltoDICOMDoc doc;
  if (!OpenViewerDocument(doc, in)) return 1;
  if (!doc.GetCurrentBitmap()) {
    std::fprintf(stderr, "zvtool: cannot open %s as a document\n", in.c_str());
    return 1;
  }
  // The output path is set before the printer is requested, so that the printer chosen is the one
  // writing to this PDF.
  print::SetPdfOutput(QString::fromStdString(out));
  auto printer = print::ChosenPrinter();
  if (!printer) {
    std::fprintf(stderr, "zvtool: no printer\n");
    return 1;
  }
  viewer::printing::MCPrintView view(&doc);
  view.OnInitialUpdate();
  view.SetPrintFileHeader(table);
  view.SetPrintImages(images);
  view.SetImagesPerPage(perPage);
  view.SelectAllImages();
  QString error;
  if (!view.PrintPages(*printer, &error)) {
    std::fprintf(stderr, "zvtool: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  std::printf("%d pages (%d header, %d image)\n", view.GetPageCount(), view.GetHeaderPages(), view.GetImagePages());
  return 0;
}

}  // namespace tavren::zvtool
