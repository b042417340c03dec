#pragma once
// The viewer's application object: the start-up road (settings, folders, dictionary, main frame,
// command line), opening documents, the tool, display-switch and zoom-policy commands with their
// check marks, and the settings written back at exit.

#include "platform/ui/CommandRouter.h"
#include "viewer/app/MCCommandLineInfo.h"
#include "viewer/app/MCUserOptions.h"

#include <QObject>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavren::media {
class MCStudyList;
class MCVolumeSource;
struct MCDocumentOpener;
}

namespace tavren::header {
struct MCSearchServices;
}

namespace tavren::viewer {

class CMainFrame;
class CZeltoDICOMDoc;
class MCSeriesProgress;
class MCSingleInstance;

class CZeltoDICOMApp : public QObject {
  Q_OBJECT
 public:
  CZeltoDICOMApp();
  ~CZeltoDICOMApp() override;

  // Runs the start-up road over the program's arguments. False when the program must end; then
  // `exitCode` says with which status (a file that opens as no document: 1).
  bool InitInstance(const std::vector<std::string>& args, bool showWindow = true);
  // Writes the settings back (once).
  void ExitInstance();
  // Opens a file as a new document in its own child window; none when it does not open.
  // A file that cannot be opened says why in an error box; files of the command line say it on
  // standard error instead, since the program then ends.
  // A folder or a DICOMDIR opens every series it holds, each as its own document, or its first
  // series alone where they would not all fit in memory (OpenAllSeries); the result is then the
  // active document afterwards. A DICOMDIR larger than the memory holds is refused, saying so.
  CZeltoDICOMDoc* OpenDocumentFile(const std::string& path);
  // Every series of the list, each in a new document whose list is the whole list, under the
  // "Open DICOMDIR contents" window (its Cancel stops before the next series); where opening them
  // all would take more than half the memory available, the first series that opens alone (the
  // DICOMDIR pane opens the others), said on the status line and in the log. The last document
  // opened, or none.
  CZeltoDICOMDoc* OpenAllSeries(const media::MCStudyList& list);
  // Opens the folder's DICOMDIR or, when asked and it has none, every file set found in its
  // subfolders (FindFileSetDicomdirs: one per patient folder of a multi-patient disc) as one list,
  // by its series (OpenAllSeries); true when a document is active afterwards.
  bool FindAndOpenDicomdir(const std::string& folder, bool searchSubfolders);
  // A new document with series (patient, study, series) of the list; none when it loads nothing.
  CZeltoDICOMDoc* OpenSeriesDocument(const media::MCStudyList& list, std::uint32_t patient, std::uint32_t study,
                                     std::uint32_t series, MCSeriesProgress* progress, bool wholeModel);

  // Shows the DICOMDIR browser (the newer one for several series at once) for a DICOMDIR file;
  // anything else gives "Invalid DICOMDIR file.      ".
  void OpenDicomdirFile(const std::string& path, bool newerBrowser);
  // How the media dialogs open documents: through this application.
  media::MCDocumentOpener DocumentOpener();
  // Where Open DICOM CD-Rom looks for discs (the mounted volumes when none is set).
  void SetVolumeSource(const media::MCVolumeSource* volumes);

  // A program driving the viewer (scripts, tools) runs as a viewer of its own: it neither hands
  // over to nor answers the user's viewer. Call before InitInstance.
  void RunStandalone() { standalone_ = true; }
  // What the start settled of saves killed part-way (files::recoverJournaledSaves), said in a
  // message once the main window is up. Call before InitInstance.
  void TellSettledSaves(std::vector<std::string> notes) { settledSaves_ = std::move(notes); }

  int exitCode() const { return exitCode_; }
  // The files of the command line that did not open (each named on standard error).
  const std::vector<std::string>& UnopenedFiles() const { return unopenedFiles_; }
  CMainFrame* MainFrame() const { return mainFrame_.get(); }
  ui::CommandRouter& Router() { return router_; }
  MCUserOptions* Options() const { return options_.get(); }

  void SetTool(std::int32_t tool, std::int32_t zoomMode = -1);
  // The idle step (run each time the event loop is about to wait): ends the cine play mode once
  // another tool is chosen. Returns whether more idle passes are wanted (never).
  bool OnIdle(long count);
  // "Create Dicom Dictionary": an empty dictionary file in the editor; false when nothing was
  // created (cancelled, or "...    \nFile is not created!").
  bool CreateDictionaryFile();
  // The dictionary editor on the file, modally; the running dictionary is not reloaded.
  void EditDictionaryFile(const std::string& path);
  // Cine playing (mode not 0) or back to Pan Hand (0).
  void SetCineTool(std::int32_t playMode);

 protected:
  // Files and folders dropped on the main window open as documents.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A later start hands its request to the instance already running: true when this process
  // must end (the running one took over, or a stop request was handled).
  bool ActivateRunningInstance(const std::vector<std::string>& args);
  // Lets later starts reach this instance once its main window exists.
  void ListenForLaterStarts();
  // A later start's file, opened without a box of its own: what went wrong is kept for the one
  // message of the files handed over together.
  bool OpenHandedOverFile(const std::string& path);
  void InitFolders();
  void PrepareFolders();
  void BuildCommands();
  void BuildOpenCommands();
  // The recent files, Print Setup, crop and overlay switches, utilities, option dialogs,
  // dictionary files and contact commands (CZeltoDICOMAppCommands.cpp).
  void BuildApplicationCommands();
  void WatchIdle();
  void OnOpenRecentFile(int index);
  void OnFilePrintSetup();
  header::MCSearchServices SearchServices();
  bool CalculatorRuns() const;
  std::string DictionaryFolder() const;
  // The dictionary file dialog started in the dictionary folder; empty on Cancel.
  std::string AskDictionaryFile(bool open, const char* title, const std::string& defaultExtension);
  void OnFileOpen();
  // The first path chosen in the DICOMDIR file dialog, started in the last folder; empty on Cancel.
  std::string AskDicomdirFile();
  // OpenDocumentFile without its own reason box: the caller says what failed.
  CZeltoDICOMDoc* OpenDocumentFileQuietly(const std::string& path);
  // Why OpenDocumentFile did not open `path`: as its read worked it out, else worked out now
  // away from the windows (a hostile file is not read again with them standing still).
  std::string OpenFailureOf(const std::string& path);
  std::vector<const ui::CommandTarget*> Route() const;

  std::unique_ptr<MCUserOptions> options_;
  ui::CommandRouter router_;
  std::unique_ptr<CMainFrame> mainFrame_;
  std::unique_ptr<MCSingleInstance> instance_;
  ui::CommandTarget commands_;
  int exitCode_ = 0;
  std::vector<std::string> unopenedFiles_;
  bool saved_ = false;
  bool standalone_ = false;
  std::vector<std::string> settledSaves_;
  bool openingCommandLine_ = false;
  bool quietOpen_ = false;
  // The last OpenDocumentFile was stopped by the user's Cancel (it said so itself).
  bool lastOpenCancelled_ = false;
  // The path the last OpenDocumentFile failed on, with why as its read found (may be empty).
  std::string lastFailedPath_, lastOpenFailure_;
  std::vector<std::string> handOverMessages_;
  const media::MCVolumeSource* volumes_ = nullptr;
  // The calculator this viewer started: its process id and start time.
  bool idleWatched_ = false;
  std::int64_t calculatorPid_ = 0;
  std::string calculatorStart_;
};

// Series `index` of the list counted over patients, studies and series from 0, in a new document;
// none past the last series.
CZeltoDICOMDoc* OpenSeriesByIndex(CZeltoDICOMApp& app, const media::MCStudyList& list, std::int32_t index);

// The last folder used (profile "Settings", "Current Working Directory"; the home folder when
// unset); an empty folder is not written.
std::string GetLastFolder();
void SetLastFolder(const std::string& folder);

// The device name of the printer the viewer prints on (the one chosen for the run, else the
// system's default), at most 31 characters; "Failed" when there is no printer.
std::string GetDefaultPrinterName();

}  // namespace tavren::viewer
