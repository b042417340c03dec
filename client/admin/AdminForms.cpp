#include "AdminForms.h"

#include "DatabaseUpdates.h"
#include "frmEvents.h"
#include "frmTempGrid.h"

namespace tavren::client {

void RegisterAdminForms() {
  RegisterFormType(QStringLiteral("frmEvents"), [] { return new frmEvents; });
  RegisterFormType(QStringLiteral("frmTempGrid"), [] { return new frmTempGrid; });
  RegisterDatabaseUpdateForms();
}

}  // namespace tavren::client
