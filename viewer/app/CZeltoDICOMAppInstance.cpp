// The single-instance hand-over of the application object (a later start brings the running
// viewer forward, has it close its documents when asked, stops it or hands it the first file it names,
// waiting for a viewer that is still starting), and the files dropped on the main window.
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCSingleInstance.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/dicom/OpenFailure.h"

#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <utility>

namespace tavren::viewer {

namespace {
// How long a later start waits for an instance that holds the lock but does not answer yet: one
// that is still starting answers once its window and its own files are up.
constexpr int kStartingInstanceLimitMs = 60000;
constexpr int kRetryMs = 50;
// How long the running instance may take to read a request (it reads between the steps of
// whatever it is doing, a box or a load included).
constexpr int kTakenLimitMs = 60000;
}  // namespace

bool CZeltoDICOMApp::ActivateRunningInstance(const std::vector<std::string>& args) {
  try {
    MCCommandLineInfo info;
    std::vector<std::string> switches;
    ParseArguments(args, info, switches);
    const bool stop = HasStopSwitch(switches);
    // Only the first name goes over; the names after it are dropped. The running viewer has its
    // own working folder: the name goes over whole.
    std::vector<std::string> files;
    if (!info.fileName.empty())
      files.push_back(QFileInfo(QString::fromStdString(info.fileName)).absoluteFilePath().toStdString());
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      instance_ = std::make_unique<MCSingleInstance>();
      if (instance_->Claim()) return stop;
      instance_.reset();

      MCSingleInstance::Link link;
      if (link.Connect()) {
        link.BringForward();
        if (options_ && options_->closeOldFiles) link.CloseAll();
        bool written = true;
        if (stop)
          written = link.Stop();
        else
          for (const std::string& file : files) written = written && link.Open(file);
        switch (written ? link.WaitTaken(kTakenLimitMs) : MCSingleInstance::Link::Answer::Gone) {
          case MCSingleInstance::Link::Answer::Taken:
            return true;
          case MCSingleInstance::Link::Answer::Silent: {
            std::string what = stop ? "the stop request" : files.empty() ? "the request" : files.front();
            for (std::size_t i = 1; !stop && i < files.size(); ++i)
              what += (i + 1 == files.size() ? " or " : ", ") + files[i];
            std::fprintf(stderr, "ZeltoViewer: the running viewer did not take %s within %d seconds\n", what.c_str(),
                         kTakenLimitMs / 1000);
            exitCode_ = 1;
            return true;
          }
          case MCSingleInstance::Link::Answer::Gone:
            // It ended before it took the request: the next instance, or this one, takes it.
            break;
        }
      }
      // The instance holding the lock is still starting (or ending): it is asked again shortly.
      if (waited.elapsed() >= kStartingInstanceLimitMs) break;
      QThread::msleep(kRetryMs);
    }
    // Nobody answered in time: rather than drop the command line, this start is a viewer of its
    // own; a stop has nothing it could stop.
    return stop;
  } catch (...) {
    instance_.reset();
    return false;
  }
}

void CZeltoDICOMApp::ListenForLaterStarts() {
  if (!instance_) instance_ = std::make_unique<MCSingleInstance>();
  MCSingleInstance::Handlers handlers;
  handlers.bringForward = [this] {
    if (!mainFrame_) return;
    if (mainFrame_->isMinimized()) mainFrame_->setWindowState(mainFrame_->windowState() & ~Qt::WindowMinimized);
    mainFrame_->raise();
    mainFrame_->activateWindow();
  };
  handlers.closeAll = [this] { router_.execute(ID_WINDOW_CLOSE_ALL); };
  handlers.windows = [this] {
    std::vector<std::string> paths;
    if (mainFrame_)
      for (CChildFrame* child : mainFrame_->Children())
        if (child->GetDocument()) paths.push_back(child->GetDocument()->GetPathName());
    return paths;
  };
  handlers.stop = [this] { router_.execute(ID_APP_EXIT); };
  // Each file arrives as command 31118 of the main window, as the running viewer's own request.
  if (mainFrame_)
    mainFrame_->SetHandOverOpener([this](const std::string& path) { return OpenHandedOverFile(path); });
  handlers.open = [this](const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
      if (mainFrame_) mainFrame_->HandOverPath(path);
    std::string text;
    for (const std::string& said : std::exchange(handOverMessages_, {})) text += (text.empty() ? "" : "\n\n") + said;
    if (!text.empty()) ShowErrorBox(text);
  };
  instance_->Listen(std::move(handlers));
}

bool CZeltoDICOMApp::OpenHandedOverFile(const std::string& path) {
  try {
    bool opened = false;
    std::vector<std::string> said = CollectErrorBoxes([&] { opened = OpenDocumentFileQuietly(path) != nullptr; });
    for (std::string& text : said)
      while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!opened && !lastOpenCancelled_) {
      // A box of the open may not name the file; this one always does, in the words the command
      // line and the tool use.
      const std::string line = dicom::CannotOpenBoxLine(path, OpenFailureOf(path));
      std::string reason;
      for (const std::string& text : said)
        if (text != line) reason += (reason.empty() ? "" : "\n") + text;
      said = {reason.empty() ? line : "Cannot open " + path + ": " + reason};
    }
    handOverMessages_.insert(handOverMessages_.end(), said.begin(), said.end());
    return opened;
  } catch (...) {
    handOverMessages_.push_back("Cannot open " + path);
    return false;
  }
}

bool CZeltoDICOMApp::eventFilter(QObject* watched, QEvent* event) {
  try {
    if (!mainFrame_ || watched != mainFrame_.get()) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::DragEnter) {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      bool files = false;
      for (const QUrl& url : drag->mimeData()->urls()) files = files || url.isLocalFile();
      if (files) drag->acceptProposedAction();
      return files;
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      const QList<QUrl> urls = drop->mimeData()->urls();
      drop->acceptProposedAction();
      for (const QUrl& url : urls)
        if (url.isLocalFile()) OpenDocumentFile(url.toLocalFile().toStdString());
      return true;
    }
  } catch (...) {
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tavren::viewer
