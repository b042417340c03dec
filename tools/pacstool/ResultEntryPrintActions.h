#pragma once
// The result entry window's print and second-opinion actions of `pacstool result-entry`:
//   --second-opinion TEXT  ticks "Second Opinion", types TEXT into its box, clicks "Save Second Opinion"
//   --reprint              clicks "R&e-Print Saved Data"
// A button the window hides or disables is not clicked: the run stops there with an error.

#include <QString>

#include <string>

namespace tavren::client {
class frmResultEntry;
}

namespace tavren::pacstool {

// True for the options above; takesValue tells whether a value follows.
bool isResultEntryPrintOption(const std::string& key, bool& takesValue);
// Called once the client has started, for --pdf FILE wherever it stands: every print goes into
// FILE, printed directly as "Direct Print (no preview)" does.
void prepareResultEntryPrint(const QString& pdf);
// One action on the loaded window; false (with the reason on stderr) when it cannot run.
bool runResultEntryPrintAction(client::frmResultEntry& window, const std::string& key, const QString& value);

}  // namespace tavren::pacstool
