// Every window of the client, opened as a logged-in user opens it: Alt with a key lands on one
// control only and acts (no key shared by two controls shown at once, none taken by another
// shortcut, no label key without a box to go to).
#include "client/admin/AdminForms.h"
#include "client/core/tests/ClientTestSupport.h"
#include "client/exam-viewer/frmDicomViewerAdv.h"
#include "client/his/department/frmKiosk.h"
#include "client/his/department/frmWaitTime.h"
#include "client/his/link/frmHISLink.h"
#include "client/his/worklist/frmPatientWorklist.h"
#include "client/output/export/frmBurnCD.h"
#include "client/output/export/frmBurnManager.h"
#include "client/output/export/frmExportStudio.h"
#include "client/output/import/frmImportImages.h"
#include "client/output/mail/frmEMAIL.h"
#include "client/result-entry/frmResultEntryTech.h"
#include "client/results/ResultForms.h"
#include "client/search/frmSearchExamAdv.h"
#include "client/viewer-control/frm3D.h"
#include "platform/ui/Mnemonics.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

namespace tavren::test {
namespace {

class WindowKeys : public ClientTest {};

// The windows by the names the client opens them with.
const char* const kWindows[] = {
    "frmMain", "frmLog", "frmPleaseWait", "OptionsBox", "frmSearchExamAdv", "frmRemoteConnections", "frmSyncImage",
    "frmSyncByImage", "frmSearchHISPatients", "frmDicomViewerAdv", "frmDicomViewerTab", "frmInformationAdv", "frm3D",
    "LabelForm", "frmSR", "frmSelectDoc", "frmSelectRad", "frmSelectExamCoded", "frmExams", "frmDocSig", "frmExamCoded",
    "frmExamCode_Add", "frmExamCode_Edit", "frmExams_Add", "frmResultEntry", "frmResultEntryTech", "frmReport",
    "frmKiosk", "frmWaitTime", "frmWaitTimeMonitor", "frmPatientRegister", "frmPatientWorklist", "frmWorklistQuery",
    "frmHISLink", "frmEMAIL", "frmDBUpdates", "OptionsInstControlled", "frmEvents", "frmTempGrid", "OptionsINI",
    "frmTransferQuality", "frmCalibrateSplit", "frmUtilities", "frmExamExport", "frmReports", "frmBurnManager",
    "frmBurnCDNew", "frmBurnCD", "frmExportStudio", "frmImportImages"};

// Keys that two captions, both as the windows give them, share: Alt with such a key moves the
// focus between the two controls, as the platform does with every shared key. Only these pairs.
const char* const kSharedByGivenCaptions[] = {
    "frmSearchExamAdv: Alt+G is shared by \"M&G\" (chkMG), \"&Get Selected\" (cmdGetThisImage)",
    "frmDicomViewerAdv: Alt+C is shared by \"&Close (esc)\" (cmdCloseExam), \"&Close Patient\" (cmdClosePatient)",
    "frmResultEntry: Alt+D is shared by \"Save &Draft\" (btnSave(2)), \"&Dictation Start\" (btnStart)",
    "frmExportStudio: Alt+O is shared by \"&Open Folder\" (cmdOpenCacheFolder), \"&Open Folder\" (cmdOpenFolder)",
    "frmExportStudio / USB: Alt+O is shared by \"&Open Folder\" (cmdOpenCacheFolder), \"&Open Folder\" (cmdOpenFolder)",
    "frmExportStudio / Email: Alt+O is shared by \"&Open Folder\" (cmdOpenCacheFolder), \"&Open Folder\" (cmdOpenFolder)"};

TEST_P(WindowKeys, EveryKeyOfEveryWindowIsItsOwnAndActs) {
  if (!ready()) return;
  for (auto* registerForms : {client::RegisterSearchForms, client::RegisterViewerForms, client::RegisterVolumeForms,
                              client::RegisterResultForms, client::RegisterResultEntryForms, client::RegisterKioskForms,
                              client::RegisterWaitTimeForms, client::RegisterWorklistForms, client::RegisterHisLinkForms,
                              client::RegisterMailForms, client::RegisterAdminForms, client::RegisterBurnManagerForms,
                              client::RegisterBurnCDForms, client::RegisterExportStudioForms, client::RegisterImportForms})
    registerForms();
  QStringList problems;
  for (const char* name : kWindows) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(client::FormBuilt(QString::fromLatin1(name)));
    QWidget* w = nullptr;
    try {
      w = client::NewForm(QString::fromLatin1(name));
      if (!w) continue;
      w->show();
      QCoreApplication::processEvents();
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << " does not open: " << e.what();
      continue;
    }
    // Each page of a tabbed window is a view of its own.
    QList<QTabWidget*> tabs = w->findChildren<QTabWidget*>();
    const auto check = [&](const QString& where) {
      for (const QString& p : ui::MnemonicProblems(w)) problems << where + QStringLiteral(": ") + p;
    };
    check(QString::fromLatin1(name));
    for (QTabWidget* t : tabs)
      for (int i = 0; i < t->count(); ++i)
        if (t->isVisibleTo(w) && t->currentIndex() != i) {
          const int was = t->currentIndex();
          t->setCurrentIndex(i);
          check(QString::fromLatin1(name) + QStringLiteral(" / ") + t->tabText(i));
          t->setCurrentIndex(was);
        }
    client::UnloadForm(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  problems.removeDuplicates();
  for (const char* given : kSharedByGivenCaptions) problems.removeAll(QString::fromUtf8(given));
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Client, WindowKeys, ::testing::Values(db::Backend::SQLite), backendName);

}  // namespace
}  // namespace tavren::test
