// The exam viewer's status line (the stored result, the HIS view of the patient) and its actions
// on the study.

#include "client/exam-viewer/frmDicomViewerAdv.h"

namespace tavren::client {

void frmDicomViewerAdv::ShowInterpretation() {}

void frmDicomViewerAdv::CheckHISPatient() {}

}  // namespace tavren::client
