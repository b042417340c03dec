/*
 * Runs the two prefetch windows from the command line by setting their check boxes, clicking a
 * button and printing what they then hold. runSyncVerb parses the options, starts the Qt
 * application and calls prefetch or prefetchImages; each opens the client connection, registers
 * the forms, and only then fetches its window. Results go to standard output as tagged lines,
 * problems and the client log to standard error. A site that could not be checked, or a study or
 * image that did not arrive, makes the exit code 1.
 */
#include "SyncVerbs.h"

#include "ClientVerbs.h"

#include "client/core/FlexGrid.h"
#include "client/core/Forms.h"
#include "client/core/FrmMain.h"
#include "client/core/LogRoutines.h"
#include "client/search/frmSearchExamAdv.h"
#include "client/search/frmSyncByImage.h"
#include "client/search/frmSyncImage.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace tavren::pacstool {

namespace {

void syncOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void syncErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// Row 0 is the header, so grid row 1 prints as "Site 0". Both cell texts go into one arg call, so
// a "%3" inside the first is not taken for a placeholder.
void printSyncSites(client::SyncSiteForm* w) {
  for (int r = 1; r < w->Grid1->Rows(); ++r)
    syncOut(QStringLiteral("Site %1\t%2\t%3").arg(r - 1).arg(w->Grid1->TextMatrix(r, 0), w->Grid1->TextMatrix(r, 1)));
}

void printSyncLog(client::SyncSiteForm* w) {
  for (const QString& line : w->LogText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    syncOut(QStringLiteral("Log\t") + line);
}

// The sites the run could not list: false after saying each.
bool everySiteChecked(const client::SyncSiteForm* w) {
  // Printing is part of the check, so a caller must not let a short-circuit skip this call.
  for (const QString& line : w->SitesNotChecked) syncErr(QStringLiteral("Not checked: ") + line);
  return w->SitesNotChecked.isEmpty();
}

// Does nothing unless the variable is set; name comes without its extension.
void saveSyncScreenshot(QWidget* w, const char* name) {
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
    w->grab().save(
        QDir(QString::fromLocal8Bit(dir)).absoluteFilePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

int prefetch(bool cache, bool reget) {
  // The connection is held in this local until the function returns, so it outlasts all use of the
  // window below.
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  client::SetLogSink(syncErr);
  client::RegisterCoreForms();
  client::RegisterSearchForms();
  auto* w = client::DefaultFormAs<client::frmSyncImage>(QStringLiteral("frmSyncImage"));
  if (!w) return syncErr(QStringLiteral("Window not available: frmSyncImage")), 1;
  w->chkCacheMode->setChecked(cache);
  w->show();
  w->chkReGet->setChecked(reget);
  // The click does the run, so both boxes must be set by now and the lists below are read only
  // afterwards.
  w->cmdCheckPending_Click();
  printSyncSites(w);
  for (const QString& entry : w->PendingList()) syncOut(QStringLiteral("Pending\t") + entry);
  printSyncLog(w);
  saveSyncScreenshot(w, "frmSyncImage");
  // A study the run was to cache and did not cache whole is no success.
  for (const QString& line : w->NotCached) syncErr(QStringLiteral("Not cached: ") + line);
  return everySiteChecked(w) && w->NotCached.isEmpty() ? 0 : 1;
}

int prefetchImages(bool cacheNow) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  client::SetLogSink(syncErr);
  client::RegisterCoreForms();
  client::RegisterSearchForms();
  auto* w = client::DefaultFormAs<client::frmSyncByImage>(QStringLiteral("frmSyncByImage"));
  if (!w) return syncErr(QStringLiteral("Window not available: frmSyncByImage")), 1;
  // Set before either button is clicked, so the counts for each image are printed during the run,
  // ahead of the site list.
  w->ImageRetrieved = [](const QString& uid, const dicom::DicomSubOperationCounts& counts) {
    syncOut(QStringLiteral("%1 completed=%2 failed=%3").arg(uid).arg(counts.completed).arg(counts.failed));
  };
  w->show();
  if (cacheNow)
    w->cmdCacheNow_Click();
  else
    w->cmdCheckPending_Click();
  printSyncSites(w);
  // Unlike the site list, this starts at row 0, so the grid's first row is printed too.
  for (int r = 0; r < w->Grid2->Rows(); ++r) {
    QStringList cells;
    for (int c = 0; c < w->Grid2->Cols(); ++c) cells << w->Grid2->TextMatrix(r, c);
    syncOut(QStringLiteral("Image\t") + cells.join(QLatin1Char('\t')));
  }
  printSyncLog(w);
  saveSyncScreenshot(w, "frmSyncByImage");
  // Called once and kept, so unchecked sites are named even when missing images already decide the
  // result.
  const bool checked = everySiteChecked(w);
  // Without cacheNow nothing was to arrive, so only the sites count. With it, 5 of 5 images still
  // needs every site checked, while 3 of 5 goes on to the report and fails.
  if (!cacheNow || w->ImagesArrived >= w->ImagesListed) return checked ? 0 : 1;
  // Fewer images than listed: how many of how many, and each one that did not arrive.
  syncErr(QStringLiteral("Not whole: %1 of %2 images arrived.").arg(w->ImagesArrived).arg(w->ImagesListed));
  for (const QString& line : w->NotArrived) syncErr(QStringLiteral("Not arrived: ") + line);
  return 1;
}

}  // namespace

bool runSyncVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc) {
  if (args.empty() || (args[0] != "prefetch" && args[0] != "prefetch-images")) return false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // Declared after app and therefore destroyed before it.
  const FontConfigurationRelease fonts;
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  bool cache = false, reget = false, cacheNow = false, ok = true;
  for (size_t i = 1; i < args.size(); ++i) {
    // A flag counts only with its own verb: "prefetch --cache-now" is a usage error.
    if (args[0] == "prefetch" && args[i] == "--cache")
      cache = true;
    else if (args[0] == "prefetch" && args[i] == "--reget")
      reget = true;
    else if (args[0] == "prefetch-images" && args[i] == "--cache-now")
      cacheNow = true;
    else
      ok = false;
  }
  if (!ok) {
    syncErr(
        QStringLiteral("usage: pacstool [--config DIR] prefetch [--cache] [--reget] | prefetch-images [--cache-now]"));
    rc = 2;
    // The verb was recognised, so bad options still return true, with the failure in rc.
    return true;
  }
  rc = args[0] == "prefetch" ? prefetch(cache, reget) : prefetchImages(cacheNow);
  // Takes away the sink that the verb installed, once its window work is over.
  client::SetLogSink({});
  std::fflush(stdout);
  return true;
}

}  // namespace tavren::pacstool
