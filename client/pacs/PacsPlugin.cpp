// libTavrenPacs.so: the client library as the shell finds it, making "PACS.clsThisClass".
#include "client/admin/AdminForms.h"
#include "client/core/ClsThisClass.h"
#include "client/his/department/frmKiosk.h"
#include "client/his/department/frmWaitTime.h"
#include "client/his/worklist/frmPatientWorklist.h"
#include "client/his/link/frmHISLink.h"
#include "client/output/mail/frmEMAIL.h"
#include "client/output/export/frmBurnCD.h"
#include "client/output/export/frmBurnManager.h"
#include "client/output/export/frmExportStudio.h"
#include "client/output/import/frmImportImages.h"
#include "client/result-entry/frmResultEntryTech.h"
#include "client/results/ResultForms.h"
#include "client/search/frmSearchExamAdv.h"
#include "client/exam-viewer/frmDicomViewerAdv.h"
#include "client/viewer-control/frm3D.h"
#include "platform/com/Components.h"

#include <QObject>

// Qt plugin object that turns a ProgID into the client's root object. Registering the windows is
// tied to that request, not to loading the library.
class PacsPlugin : public QObject, public tavren::com::ComponentPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID TAVREN_COMPONENT_PLUGIN_IID FILE "pacs.json")
  Q_INTERFACES(tavren::com::ComponentPlugin)
 public:
  // The ProgID is compared without regard to case; any other one gives null before a form is
  // registered. The Register calls come before the object is built, so its constructor and later
  // callers can open forms by name. They run again on each matching request, and each request gets
  // a new ClsThisClass. A new form module needs its Register call here; the window key test keeps
  // its own list of the same routines.
  std::shared_ptr<QObject> create(const QString& progId) override {
    if (progId.compare(QStringLiteral("PACS.clsThisClass"), Qt::CaseInsensitive) != 0) return nullptr;
    tavren::client::RegisterSearchForms();
    tavren::client::RegisterViewerForms();
    tavren::client::RegisterVolumeForms();
    tavren::client::RegisterResultForms();
    tavren::client::RegisterResultEntryForms();
    tavren::client::RegisterKioskForms();
    tavren::client::RegisterWaitTimeForms();
    tavren::client::RegisterWorklistForms();
    tavren::client::RegisterHisLinkForms();
    tavren::client::RegisterMailForms();
    tavren::client::RegisterAdminForms();
    tavren::client::RegisterBurnManagerForms();
    tavren::client::RegisterBurnCDForms();
    tavren::client::RegisterExportStudioForms();
    tavren::client::RegisterImportForms();
    return std::make_shared<tavren::client::ClsThisClass>();
  }
};

#include "PacsPlugin.moc"
