#pragma once
// The administration windows in the client's window factory.

namespace tavren::client {

// Registers frmEvents, frmTempGrid, OptionsINI, frmTransferQuality, frmCalibrateSplit, frmDBUpdates,
// OptionsInstControlled and frmUtilities (the library does it at class creation).
void RegisterAdminForms();

}  // namespace tavren::client
