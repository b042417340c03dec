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
#include <vector>

namespace tavren::viewer {

class CMainFrame;
class CZeltoDICOMDoc;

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
  CZeltoDICOMDoc* OpenDocumentFile(const std::string& path);

  int exitCode() const { return exitCode_; }
  CMainFrame* MainFrame() const { return mainFrame_.get(); }
  ui::CommandRouter& Router() { return router_; }
  MCUserOptions* Options() const { return options_.get(); }

  void SetTool(std::int32_t tool, std::int32_t zoomMode = -1);
  // Cine playing (mode not 0) or back to Pan Hand (0).
  void SetCineTool(std::int32_t playMode);

 private:
  void InitFolders();
  void PrepareFolders();
  void BuildCommands();
  std::vector<const ui::CommandTarget*> Route() const;

  std::unique_ptr<MCUserOptions> options_;
  ui::CommandRouter router_;
  std::unique_ptr<CMainFrame> mainFrame_;
  ui::CommandTarget commands_;
  int exitCode_ = 0;
  bool saved_ = false;
  bool openingCommandLine_ = false;
};

// The last folder used (profile "Settings", "Current Working Directory"; the home folder when
// unset); an empty folder is not written.
std::string GetLastFolder();
void SetLastFolder(const std::string& folder);

}  // namespace tavren::viewer
