/*
 * Ties the names of the result windows to functions that create them, so other code can open a
 * window by its name without including its class. The strings have to match the ones callers use:
 * TemplateEditor, for example, asks for "frmExams", "frmSelectRad" and "frmExams_Add". A window is
 * built when its function is called, not while registering.
 */
#include "ResultForms.h"

#include "TemplateEditor.h"
#include "frmDocSig.h"
#include "frmExamCoded.h"
#include "frmExams.h"
#include "frmExams_Add.h"
#include "frmSelectDoc.h"
#include "frmSelectExamCoded.h"
#include "frmSelectRad.h"

#include "client/core/Forms.h"

namespace tavren::client {

void RegisterResultForms() {
  RegisterFormType(QStringLiteral("frmSelectDoc"), [] { return new frmSelectDoc; });
  RegisterFormType(QStringLiteral("frmSelectRad"), [] { return new frmSelectRad; });
  RegisterFormType(QStringLiteral("frmSelectExamCoded"), [] { return new frmSelectExamCoded; });
  RegisterFormType(QStringLiteral("frmExams"), [] { return new frmExams; });
  RegisterFormType(QStringLiteral("frmDocSig"), [] { return new frmDocSig; });
  RegisterFormType(QStringLiteral("frmExamCoded"), [] { return new frmExamCoded; });
  RegisterFormType(QStringLiteral("frmExamCode_Add"), [] { return new frmExamCode_Add; });
  RegisterFormType(QStringLiteral("frmExamCode_Edit"), [] { return new frmExamCode_Edit; });
  RegisterFormType(QStringLiteral("frmExams_Add"), [] { return new frmExams_Add; });
}

}  // namespace tavren::client
