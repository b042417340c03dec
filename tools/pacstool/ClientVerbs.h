#pragma once
// pacstool's verbs over the client core's settings and shared routines, run without windows:
//   settings                      the settings record after a reload, then CacheFolderUsed
//   node-setting KEY DEFAULT      a DICOM node setting (store, then tavrenpacs.ini, then DEFAULT)
//   split-name TEXT               a patient name cut into Title, First, Middle and Last
//   angle X1 Y1 X2 Y2 X3 Y3 X4 Y4 the angle between two lines
//   passwd admin|supervisor|admission
//                                 sets the Settings window's administrator password, the supervisor
//                                 password or the admission override (new password on standard input)
//   exam UID [--dicom]            an exam's members, series, tree nodes and folders as JSON; the
//                                 series from the database, or by C-FIND to the archive node
//   key-images SERIESUID [TEXT]   a series' key-image text, stored first when TEXT is given

#include "platform/db/Connection.h"

#include <memory>
#include <string>
#include <vector>

namespace tavren::client {
class clsExam;
}

namespace tavren::pacstool {

// Runs the verb when args name one of these; false (rc untouched) otherwise.
// The client as a workstation starts it, without windows: the shell's connection as the user's,
// settings loaded. Nothing (the reason on standard error) without a database.
std::unique_ptr<db::Connection> startClientWithSettings();
// startClientWithSettings, then the settings a login brings in force (the institution's Custom
// DB Type among them), for a verb that reads the HIS as its window does after a login.
std::unique_ptr<db::Connection> startClientAsAfterLogIn();

bool runClientVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

// What a verb that changes stored data asks of its user: what the window making the same change
// asks. Every window of the client opens in a logged-in session; the administrator tabs of the
// Settings window (and the windows their buttons open) also ask its administrator password.
enum class ChangeRight { LoggedIn, Administrator };

// Takes a leading "--user CODE" off args: the code, empty without one.
QString takeUserOption(std::vector<std::string>& args);

// A verb that changes stored data does it for a logged-in user, as a window would: the user of
// --user logs in as the workstation shell logs in (the password one line of standard input), and
// the client takes that user's name, doctor row and rights; for the Administrator right the next
// line of standard input must be the Settings window's administrator password. Without --user
// (empty code), with a wrong password or without the right it is false with the reason; `what`
// names the change refused. Verbs that change a result check the doctor's right after it.
bool logInForChange(const QString& code, const QString& what, QString* why,
                    ChangeRight right = ChangeRight::LoggedIn);
// Why `what` is refused without --user.
QString needsLogIn(const QString& what);

// --modality of a verb over one exam of a study (a study of a CT and an MR series holds two): the
// exam, read as its study's first series has it, takes the modality given where the study has
// series of it; false with the reason, naming the study's modalities, otherwise. Empty keeps it.
bool takeExamModality(client::clsExam& exam, const QString& modality, QString* why);

// Declared right after a verb's QApplication, so it ends just before it. Qt's font database
// reads the whole system font configuration on its way out (when no text was drawn, only to free
// it again), which costs a short verb a sizeable part of its run; an empty configuration put in
// its place ends the same way without being read.
struct FontConfigurationRelease {
  FontConfigurationRelease() = default;
  FontConfigurationRelease(const FontConfigurationRelease&) = delete;
  FontConfigurationRelease& operator=(const FontConfigurationRelease&) = delete;
  ~FontConfigurationRelease();
};

}  // namespace tavren::pacstool
