/*
 * Ties the names of the administration windows to functions that each build a new window when
 * called, so registering creates no window.
 */
#include "AdminForms.h"

#include "DatabaseUpdates.h"
#include "OptionsINI.h"
#include "StudiesReport.h"
#include "TemplateTransfer.h"
#include "frmCalibrateSplit.h"
#include "frmEvents.h"
#include "frmTempGrid.h"
#include "frmTransferQuality.h"
#include "frmUtilities.h"

namespace tavren::client {

void RegisterAdminForms() {
  RegisterFormType(QStringLiteral("frmEvents"), [] { return new frmEvents; });
  RegisterFormType(QStringLiteral("frmTempGrid"), [] { return new frmTempGrid; });
  // Adds frmDBUpdates and OptionsInstControlled, which is why those two names do not appear in
  // this list; they are registered beside their classes.
  RegisterDatabaseUpdateForms();
  RegisterFormType(QStringLiteral("OptionsINI"), [] { return new OptionsINI; });
  RegisterFormType(QStringLiteral("frmTransferQuality"), [] { return new frmTransferQuality; });
  RegisterFormType(QStringLiteral("frmCalibrateSplit"), [] { return new frmCalibrateSplit; });
  RegisterFormType(QStringLiteral("frmUtilities"), [] { return new frmUtilities; });
  RegisterFormType(QStringLiteral("frmExamExport"), [] { return new frmExamExport; });
  RegisterFormType(QStringLiteral("frmReports"), [] { return new frmReports; });
}

}  // namespace tavren::client
