#pragma once
// modMain's start-up: the library start, the login, the loading of the user's lists, the cache
// folder and the dispatch by workstation role.

#include <QString>

class QWidget;

namespace tavren::client {

void InitModule();
void CreateHostObjects();
// EXEPath when set, else the library's folder "TavrenPacs" in the configuration folder (where
// the INI files live).
QString ProgramFolder();
void StartByViewerType();
bool CreateCurrentUser();
bool LoginCurrentUser();
// What InitDB logs when the site's hospital name (the user's company) is not set.
inline constexpr const char* kNoCompanyNameNote = "No company name.";
void InitDB();
// The logged-in user's doctor row (User.UserID against the doctor table's userid): DoctorName,
// DoctorID and DoctorTitle; left as they are when the user is no doctor. Throws ClientError.
void LoadUserDoctor();
void GetRights();
// Throws ClientError on a failure (its callers report it).
void LoadUserInfo();
void LoadRadiologists();
void LoadInstitutions();
void SelectCacheFolder();
// The settings window's gender keywords from DICOM.Configuration.
void LoadDICOMConfiguration();
// Shows a window by name through the window factory; logs one that is not built.
QWidget* ShowForm(const QString& name, bool newInstance = false);

}  // namespace tavren::client
