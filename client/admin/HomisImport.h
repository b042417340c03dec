#pragma once
// The import of HOMIS employees and doctors: the suite's doctor list (build_file tbCoDoctor) and
// user list (Password tbPasswordMain) rebuilt from the HOMIS provider records read on the HIS
// link's custom connection. The providers are read and checked first: nothing is deleted unless
// every provider can be imported. Both lists are then replaced in one transaction; the doctor
// '1' and employee '8' rows are spared and updated in place. A user's password is stored as the
// suite's salted hash, so an imported employee logs in with the HOMIS password; no progress line
// shows it.

#include <QString>

#include <functional>

namespace tavren::client {

// Runs the import; each progress line goes to `line`. False with the reason in error (nothing
// changed unless the failure came while writing, when the transaction is rolled back).
bool ImportHomisDoctors(const std::function<void(const QString& line)>& line, QString* error);

}  // namespace tavren::client
