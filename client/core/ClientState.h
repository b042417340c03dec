#pragma once
// The client's process-wide state: the modes, the logged-in user's values, the settings in
// force and the shared flags that every part of the client reads. It outlives every public
// class object (a later one starts with what an earlier one left) and lives on the client's
// one logic thread. The names are those the rest of the client reads them by; the flags that
// other parts spell differently are the same values (gStopLoading is StopRequested,
// gCacheFolderInUse is CacheFolderUsed, gConnection is DBConnection, gSearchWindowOpen is
// FocusSearchOnStart, gStartCommand is StartCMD, gViewerType is ViewerType).

#include "OptionsModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>

#include <map>
#include <memory>

namespace tavren::db {
class Connection;
}
namespace tavren::shell {
class CurrentUser;
class HostProgram;
class HostFramework;
}  // namespace tavren::shell

namespace tavren::client {

// The settings in force, with their defaults until the settings load fills them.
struct ClientSettings {
  double MagMode = 0;
  int MinMode = 0;
  QString Server_Name, txtCacheFolder, txtLocalFolder, txtLocalCacheFolder;
  int UsePacsDBExamCodes = 0, chkAutoSMS = 0, chkDisablePasteResultEntry = 0, AutoHide = 0, chkAutoSearchPast = 0,
      ShowAnat = 1, ZoomHeight = 0, ZoomWidth = 0, chkAutoSelWL = 0, ViewLabels = 0, ViewLabelsAdd1 = 1, chkVOILUT = 1;
  int chkAutoGet = 0, chkGetUseCache = 0, chkAutoSync = 0, chkPortraitMonitor = 0, chkBigLandscape = 0, chkAutoMPR = 0,
      chkTraceMode = 0;
  // Absent text keys of the INI file read as empty here: no print node or heading line is "0".
  QString PrintNode, PrintPort, PrintAE, PrintCallingAE, ISONum;
  int RequireTechnologist = 0;
  double WLSensCT = 1, WLSensCR = 1, WLSensMR = 1;
  int OnlySameUserCanEdit = 0, ShowTechnologist = 0, DisallowDeptPast = 0;
  int chkPasswordSaveResult = 0, chkShowFindingsConclusion = 0, chkShowPatientPhoto = 0, txtDatabaseType = 0;
  int RetrieveMode = 1;
};

// clsUser: the logged-in user's record.
struct ClsUser {
  QString Name_First, Name_Middle, Name_Last, name_init, UserID, UserGroup, Server_Name, Server_Folder;
};

// One row of the window presets (columns 1 to 6 of WLPresets).
struct WLPreset {
  QVariant ID, Description, Modality, Width, Level, SortOrder;
};

struct ClientState {
  // Modes.
  int NoDatabaseMode = 0;
  bool ViewOnlyMode = false, HideOutputMode = false, QAOnlyMode = false, RemoteSiteMode = false;
  int DicomStudyListing = 0;
  int CustomDBType = 0;  // also ActiveCustomDBType
  bool FocusSearchOnStart = false;
  QString ViewerType, StartCMD;

  // Objects and values of the logged-in client.
  QPointer<QObject> ThisClassInstance;
  QString EXEPath, SystemDrive;
  std::shared_ptr<QObject> CurrentUserObject;   // keeps the current-user object alive
  shell::CurrentUser* CurrentUser = nullptr;    // its interface; null when nobody is given
  db::Connection* DBConnection = nullptr;       // the current user's connection
  std::shared_ptr<QObject> HostProgramObject, HostTVrnObject;
  shell::HostProgram* HostProgram = nullptr;
  shell::HostFramework* HostTVrn = nullptr;
  bool HostAvailable = false;
  QString DatabaseName, ApplicationName;
  std::map<QString, QString> CompanyTexts;      // by their key in tavrenpacscomp.ini
  QString TempFolder, AttachFolder;
  QString SiteName, EmployeeName, DoctorName, DoctorID, DoctorTitle, RightCode;
  QStringList FindingsList;
  QString HomeCompanyName, HomeEmployeeCode, HomePassword, HomeServerName, HomeServerPassword;
  QVector<QPair<QString, QString>> RadiologistList;  // DoctorID, full name
  QVector<QPair<QString, QString>> InstitutionList;  // id, Name
  QString CacheFolderUsed, CurrentModality;

  // The archive connection in force (the settings window's default connection, or a remote
  // site); RemoteSiteMode is OnRemoteSite and CustomDBType ActiveCustomDBType.
  QString ActiveRemoteNode, ActiveRemotePort, ActiveCallingAE, ActiveRemoteAE, ActiveCompanyName;
  int ActiveDicomRetrieve = 0, ActiveDicomStudyList = 0;
  ClsUser User;

  // Log, progress and window routines.
  int DebugStepCount = 0;
  bool ProgressShown = false;
  bool StopRequested = false;
  // A study-list load runs; a second one is refused.
  bool SearchBusy = false;
  // The study list waits while it loads or while the shared progress window's task runs: a
  // reload in the middle of that task would change the rows it works on.
  bool SearchMustWait() const { return SearchBusy || ProgressShown; }
  // A viewer control is loading a series: grid changes and thumbnail loads wait (every control).
  bool SeriesLoading = false;
  // An exam area was added through "Add Area"; the dialog never clears it.
  bool ExamAreaAdded = false;
  std::shared_ptr<QObject> WebCam;
  bool WebCamCreated = false;

  // The exam viewer's linked windows: a past-exam ("OTHER EXAM") window and a "SECONDARY VIEW"
  // window have a study loaded; the one history search window; the exams in the exam tree.
  bool PastExamViewerOpen = false;
  bool SecondaryViewerOpen = false;
  QPointer<QObject> HistorySearchWindow;
  std::int16_t ExamCount = 1;

  // Window presets.
  QVector<WLPreset> WLPresets;
  int WLPresetCount = 0;

  ClientSettings Settings;
  // The settings window's values, read by the windows that read its controls.
  OptionsModel Options;
};

ClientState& Client();
// A fresh state, as when the library is loaded (tests).
void ResetClientState();

}  // namespace tavren::client
