#pragma once
// The administration windows in the client's window factory.

namespace tavren::client {

// Registers frmEvents, frmTempGrid, OptionsINI, frmTransferQuality, frmCalibrateSplit, frmDBUpdates,
// OptionsInstControlled, frmUtilities, frmExamExport and frmReports (the library does it at class
// creation).
void RegisterAdminForms();

}  // namespace tavren::client
