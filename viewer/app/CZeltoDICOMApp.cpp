#include "viewer/app/CZeltoDICOMApp.h"

#include "viewer/app/BackgroundRead.h"

#include "viewer/app/ViewerMessages.h"
#include "viewer/dicom/OpenFailure.h"

#include "viewer/app/ImageCommands.h"

#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"
#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/AnnotationCommands.h"
#include "viewer/app/ApplicationCommandIds.h"
#include "viewer/app/MCRecentFiles.h"
#include "viewer/app/CAboutDlg.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/ImageCommands.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCPPSystemInfo.h"
#include "viewer/app/ExportHelpers.h"
#include "viewer/app/MCSingleInstance.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/ViewerMessages.h"
#include "platform/dicomcore/DicomDictionary.h"
#include "viewer/header/HeaderTagPicker.h"
#include "viewer/imaging/qt/MCLayer.h"
#include "viewer/processing/WindowPresets.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/media/dialogs/MCDicomdirDialog.h"
#include "viewer/media/dialogs/MCFileDialog.h"
#include "platform/text/TextCodec.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMdiArea>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace tavren::viewer {

namespace {

// A folder named as a DICOM file is, so named on the command line, a file that was meant: it is
// named as not being one rather than searched for series.
bool NamedAsFile(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return PathExtension(name) == ".dcm";
}

}  // namespace

std::string GetLastFolder() {
  return GetSetting(kProfileApp, "Settings", "Current Working Directory", QDir::homePath().toStdString());
}

void SetLastFolder(const std::string& folder) {
  if (!folder.empty()) SaveSetting(kProfileApp, "Settings", "Current Working Directory", folder);
}

CZeltoDICOMApp::CZeltoDICOMApp() {
  router_.addRows(ViewerCommandTable());
  router_.addRows(AnnotationCommandRows());
  router_.addRows(ApplicationCommandRows());
  router_.setRoute([this] { return Route(); });
  BuildCommands();
}

CZeltoDICOMApp::~CZeltoDICOMApp() {
  ExitInstance();
  mainFrame_.reset();
  UninstallAnnotationUi();
  UninstallPromptDocumentDialogs();
  SetUserOptions(nullptr);
}

std::vector<const ui::CommandTarget*> CZeltoDICOMApp::Route() const {
  std::vector<const ui::CommandTarget*> route;
  if (mainFrame_) {
    if (CChildFrame* child = mainFrame_->ActiveChild()) {
      route.push_back(&child->GetView()->Commands());
      route.push_back(&child->DocumentCommands());
      route.push_back(&child->FrameCommands());
    }
    route.push_back(&mainFrame_->Commands());
  }
  route.push_back(&commands_);
  return route;
}

void CZeltoDICOMApp::SetTool(std::int32_t tool, std::int32_t zoomMode) {
  AppState().currentTool = tool;
  if (zoomMode >= 0) AppState().zoomToolMode = zoomMode;
  if (tool != kToolCine) AppState().cinePlayMode = 0;
  if (mainFrame_) mainFrame_->OnToolChanged();
}

void CZeltoDICOMApp::SetCineTool(std::int32_t playMode) {
  if (playMode != 0) {
    AppState().currentTool = kToolCine;
    AppState().cinePlayMode = playMode;
  } else {
    AppState().currentTool = kToolPanHand;
  }
  if (mainFrame_) mainFrame_->OnToolChanged();
}

void CZeltoDICOMApp::BuildCommands() {
  auto tool = [this](int id, std::int32_t number, std::int32_t mode) {
    commands_.onCommand(id, [this, number, mode] { SetTool(number, mode); });
    commands_.onUpdate(id, [number, mode](ui::CommandUI& ui) {
      const MCAppState& s = AppState();
      ui.SetCheck(s.currentTool == number && (mode < 0 || s.zoomToolMode == mode));
    });
  };
  tool(ID_TOOL_PAN, kToolPanHand, -1);
  tool(ID_TOOL_LEVEL_WINDOW, kToolLevelWindow, -1);
  tool(ID_TOOL_ZOOM, kToolZoom, -1);
  tool(ID_TOOL_ZOOM_IN_OUT, kToolZoom, 0);
  tool(ID_TOOL_ZOOM_WINDOW, kToolZoom, 1);
  tool(ID_TOOL_DYNAMIC_ZOOM, kToolZoom, 2);
  // The selection tools also show the selections.
  const std::pair<int, std::int32_t> selectionTools[] = {
      {ID_TOOL_SEL_RECTANGLE, kToolSelRectangle}, {ID_TOOL_SEL_POLYGON, kToolSelPolygon},
      {ID_TOOL_SEL_CIRCLE, kToolSelCircle},       {ID_TOOL_SEL_ELLIPSE, kToolSelEllipse},
      {ID_TOOL_FREE_HAND, kToolSelFreeHand},      {ID_TOOL_MAGIC_WAND, kToolSelMagicWand},
      {ID_TOOL_EYE_DROPPER, kToolSelEyeDropper}};
  for (const auto& [id, number] : selectionTools) {
    commands_.onCommand(id, [this, number = number] {
      AppState().showSelections = true;
      SetTool(number, -1);
    });
    commands_.onUpdate(id, [number = number](ui::CommandUI& ui) { ui.SetCheck(AppState().currentTool == number); });
  }
  AddAnnotationToolCommands(commands_, *this);

  auto toggle = [this](int id, bool MCAppState::*flag) {
    commands_.onCommand(id, [this, flag] {
      AppState().*flag = !(AppState().*flag);
      if (mainFrame_)
        for (CChildFrame* c : mainFrame_->Children()) c->GetView()->Repaint();
    });
    commands_.onUpdate(id, [flag](ui::CommandUI& ui) { ui.SetCheck(AppState().*flag); });
  };
  toggle(ID_VIEW_ANNOTATIONS, &MCAppState::showAnnotations);
  toggle(ID_VIEW_TEXTS_ARROWS, &MCAppState::showTextsAndArrows);
  toggle(ID_VIEW_MEASUREMENTS, &MCAppState::showMeasurements);
  // Like the texts and the measurements, the selections stay shown while a tool of theirs is in use
  // (the first update handler of an id is the one asked).
  commands_.onUpdate(ID_VIEW_SELECTIONS, [](ui::CommandUI& ui) {
    const std::int32_t tool = AppState().currentTool;
    ui.Enable(tool < kToolSelRectangle || tool > kToolSelEyeDropper);
    ui.SetCheck(AppState().showSelections);
  });
  toggle(ID_VIEW_SELECTIONS, &MCAppState::showSelections);
  toggle(ID_VIEW_ROIS, &MCAppState::showRois);

  const std::pair<int, std::int32_t> policies[] = {{ID_ZOOM_POLICY_NONE, 0},
                                                   {ID_ZOOM_POLICY_FIT, 2},
                                                   {ID_ZOOM_POLICY_ENLARGE, 3},
                                                   {ID_ZOOM_POLICY_SHRINK, 4},
                                                   {ID_ZOOM_POLICY_KEEP, 1}};
  for (const auto& [id, policy] : policies) {
    commands_.onCommand(id, [this, policy = policy] {
      AppState().zoomPolicy = policy;
      // Keep Zoom is the program's own state; the others are the setting too.
      if (policy != 1 && options_) options_->zoomPolicy = policy;
      if (policy == 1) {
        CZeltoDICOMView* v = mainFrame_ ? mainFrame_->ActiveView() : nullptr;
        AppState().keptZoom = v ? v->GetZoom() : 1.0;
      }
    });
    commands_.onUpdate(id, [policy = policy](ui::CommandUI& ui) { ui.SetCheck(AppState().zoomPolicy == policy); });
  }

  BuildOpenCommands();
  BuildApplicationCommands();
  commands_.onCommand(ID_APP_EXIT, [this] {
    if (mainFrame_) mainFrame_->close();
  });
  commands_.onCommand(ID_APP_ABOUT, [this] {
    CAboutDlg about(mainFrame_.get());
    about.exec();
  });
  commands_.onCommand(ID_HELP_SYSTEM_INFO, [this] {
    MCSystemInfoSheet sheet(mainFrame_.get());
    sheet.exec();
  });
  commands_.onCommand(ID_HELP_INDEX, [this] { ui::help().show("main", mainFrame_.get()); });
}

void CZeltoDICOMApp::InitFolders() {
  const std::string program = QCoreApplication::applicationDirPath().toStdString();
  AppState().programFolder = program.empty() || program.back() == '/' ? program : program + "/";
  std::filesystem::path data = files::dataDir() / "ZeltoViewer";
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  AppState().dataFolder = ec ? AppState().programFolder : data.string() + "/";
}

void CZeltoDICOMApp::PrepareFolders() {
  if (options_->useExtDictionary && !options_->extDictionaryFile.empty())
    dicom::LoadDicomDictionary(options_->extDictionaryFile.c_str());
  else
    dicom::LoadDicomDictionary(nullptr);
  std::error_code ec;
  std::filesystem::create_directories(AppState().dataFolder + "Dictionaries", ec);
  std::filesystem::create_directories(AppState().dataFolder + "Palettes", ec);
}

bool CZeltoDICOMApp::InitInstance(const std::vector<std::string>& args, bool showWindow) {
  QuietTiffLibrary();
  QuietPlatformNotes();
  SetErrorBoxRoute([this](const std::string& text) {
    ui::prompts().message(text, "ZeltoViewer", ui::MsgIcon::Critical, mainFrame_.get());
  });
  // Amounts that no dialog of their own asks come from an input box.
  SetNumberBoxRoute([this](const std::string& caption, const std::string& prompt, int initial, int, int) {
    const auto text = ui::prompts().inputBox(prompt, caption, std::to_string(initial), mainFrame_.get());
    if (!text) return std::optional<int>();
    bool ok = false;
    const int n = QString::fromStdString(*text).trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::optional<int>();
  });
  header::InstallHeaderTagPicker();
  media::InstallHeaderToolsFileChooser();
  imaging::MCLayer::SetErrorReporter([this](const std::string& text) {
    ui::prompts().message(text, "ZeltoViewer", ui::MsgIcon::Critical, mainFrame_.get());
  });
  CZeltoDICOMDoc::SetCtrlKeyState(
      [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); });
  options_ = std::make_unique<MCUserOptions>();
  SetUserOptions(options_.get());
  AppState().zoomPolicy = options_->zoomPolicy;
  options_->CopyFontsToApp();

  if (HasHelpSwitch(args)) {
    std::fputs(ViewerUsage(), stdout);
    exitCode_ = 0;
    return false;
  }
  MCCommandLineInfo info;
  ParseArguments(args, info, AppState().switches);
  if (!standalone_ && options_->singleInstance && ActivateRunningInstance(args)) return false;

  InitFolders();
  PrepareFolders();
  processing::LoadWindowPresets(AppState().dataFolder);
  InstallAnnotationUi(*this);
  InstallPromptDocumentDialogs();
  mainFrame_ = std::make_unique<CMainFrame>(&router_);
  mainFrame_->SetDocumentOpener(DocumentOpener());
  mainFrame_->setAcceptDrops(true);
  mainFrame_->installEventFilter(this);
  router_.startIdleUpdates();
  WatchIdle();
  // Later starts are answered only once this one is sure to run, with its own files open: one
  // that ends here would take their files with it. Until then they wait for it.
  if (info.runEmbedded || info.runAutomated) {
    if (!standalone_) ListenForLaterStarts();
    return true;
  }
  if (showWindow) mainFrame_->showMaximized();
  // Standard error is not where the user of a window looks.
  if (!settledSaves_.empty()) {
    std::string text = "Saves stopped part-way were settled at this start:";
    for (const std::string& note : settledSaves_) text += "\n" + note;
    ui::prompts().message(text, "ZeltoViewer", ui::MsgIcon::Information, mainFrame_.get());
    settledSaves_.clear();
  }

  openingCommandLine_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{openingCommandLine_};
  bool folderGiven = false;
  if (!info.fileName.empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(info.fileName, ec) && !NamedAsFile(info.fileName)) {
      folderGiven = true;
      // The series chooser on the folder comes once the window is up.
      SetLastFolder(info.fileName);
      QTimer::singleShot(0, mainFrame_.get(), [this] { router_.execute(ID_OPEN_SERIES_LAST_FOLDER); });
    }
    // Each file that does not open is named and the others open all the same; only when none
    // opens has the program nothing to show. A read the user cancelled stops that read, not the
    // program: the window stays for whatever the user opens next.
    std::vector<std::string> given;
    if (!folderGiven) given.push_back(info.fileName);
    for (const std::string& further : info.furtherFiles)
      if (!further.empty()) given.push_back(further);
    std::size_t opened = 0, cancelled = 0;
    for (const std::string& path : given) {
      // A folder named as a file is not opened as the folder of a series.
      if (!std::filesystem::is_directory(path, ec) && OpenDocumentFile(path)) {
        ++opened;
      } else if (lastOpenCancelled_) {
        ++cancelled;
        unopenedFiles_.push_back(path);
      } else {
        std::fprintf(stderr, "ZeltoViewer: %s\n", dicom::CannotOpenMessage(path, OpenFailureOf(path)).c_str());
        unopenedFiles_.push_back(path);
      }
    }
    if (!given.empty() && opened == 0 && cancelled == 0 && !folderGiven) {
      exitCode_ = 1;
      instance_.reset();
      return false;
    }
    if (given.size() > 1 || (folderGiven && !given.empty()))
      QTimer::singleShot(0, mainFrame_.get(), [this] { router_.execute(ID_WINDOW_TILE_VERT); });
  }
  // The series chooser already opens on a folder of the command line.
  if (options_->openStudyDlg && !folderGiven)
    QTimer::singleShot(0, mainFrame_.get(), [this] { router_.execute(ID_FILE_OPEN_SERIES); });
  if (!standalone_) ListenForLaterStarts();
  mainFrame_->setFocus();
  return true;
}

CZeltoDICOMDoc* CZeltoDICOMApp::OpenDocumentFile(const std::string& path) {
  if (!mainFrame_) return nullptr;
  lastOpenCancelled_ = false;
  lastFailedPath_.clear();
  lastOpenFailure_.clear();
  const auto cancelled = [this, &path] {
    lastOpenCancelled_ = true;
    std::fprintf(stderr, "ZeltoViewer: %s: not opened: the read was cancelled\n", path.c_str());
    return nullptr;
  };
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    // The headers of the folder's files are read away from the windows like a disc's.
    // The DICOM files of the folder that could not be read are named with why, worked out there.
    // Held for sharing: the documents of its series share it.
    const auto held = std::make_shared<media::MCStudyList>();
    media::MCStudyList& list = *held;
    std::string names;
    if (!ReadInBackground("Reading " + path + "...", [&] {
          list.LoadFolder(path, false, std::string());
          names = dicom::UnreadableFilesText(list.unreadable, list.unreadableReasons);
        }))
      return mainFrame_ ? cancelled() : nullptr;
    if (!mainFrame_) return nullptr;
    CZeltoDICOMDoc* opened = OpenAllSeries(list);
    // A folder with nothing to show says so.
    const bool series =
        std::any_of(list.patients.begin(), list.patients.end(), [](const auto& p) { return p && !p->studies.empty(); });
    if (!list.unreadable.empty() || !series) {
      ShowErrorBox(series ? names : "DICOM file(s) not found.    " + (names.empty() ? "" : "\n" + names));
    }
    return opened;
  }
  if (dicom::EqualsNoCase(dicom::GetFileNameOfPath(path), "DICOMDIR")) {
    // The disc's index and the headers of its files are read away from the windows, under a
    // wait window with Cancel once it takes longer than a moment.
    // Held for sharing: the documents of its series share it.
    const auto held = std::make_shared<media::MCStudyList>();
    media::MCStudyList& list = *held;
    const bool finished = ReadInBackground(
        "Reading " + path + "...", [&] { list.LoadDicomdir(dicom::GetFileNameOfPath(path), dicom::GetFolderOfPath(path)); });
    if (!mainFrame_) return nullptr;
    if (!finished) return cancelled();
    // An index larger than the memory holds was refused unread: that is said, as for a file.
    if (!list.dicomdirRefusal.empty()) {
      lastFailedPath_ = path;
      lastOpenFailure_ = list.dicomdirRefusal;
      if (!openingCommandLine_ && !quietOpen_) ShowErrorBox(dicom::CannotOpenBoxLine(path, list.dicomdirRefusal));
      return nullptr;
    }
    return OpenAllSeries(list);
  }
  auto doc = std::make_unique<CZeltoDICOMDoc>();
  const std::uint64_t boxes = ErrorBoxCount();
  // A file of the command line that does not open is named on standard error like every other
  // (and the program ends when none opens), never in a box that waits for a click first.
  bool loaded = false;
  std::vector<std::string> held;
  if (openingCommandLine_)
    held = CollectErrorBoxes([&] { loaded = doc->OnOpenDocument(path); });
  else
    loaded = doc->OnOpenDocument(path);
  if (loaded)
    for (const std::string& text : held) ShowErrorBox(text);
  // The main window may have gone while the read let events through.
  if (!mainFrame_) return nullptr;
  if (!loaded && doc->m_ImageList.loadCancelled) return cancelled();
  if (!loaded) {
    lastFailedPath_ = path;
    lastOpenFailure_ = doc->m_ImageList.loadFailure;
    // Unless the open already said why in a box of its own, the reason is said here.
    if (ErrorBoxCount() == boxes && !openingCommandLine_ && !quietOpen_)
      ShowErrorBox(dicom::CannotOpenBoxLine(path, OpenFailureOf(path)));
    return nullptr;
  }
  CZeltoDICOMDoc* raw = doc.get();
  auto* child = new CChildFrame(std::move(doc));
  mainFrame_->AddChild(child);
  child->GetView()->RefreshLayout(true);
  raw->OnFrameChanged();
  MCRecentFiles::Add(path);
  return raw;
}

std::string CZeltoDICOMApp::OpenFailureOf(const std::string& path) {
  if (path == lastFailedPath_ && !lastOpenFailure_.empty()) return lastOpenFailure_;
  std::string why;
  const bool finished = ReadInBackground("Reading " + path + "...", [&] {
    try {
      why = dicom::DescribeOpenFailure(path);
    } catch (const std::exception&) {
    }
  });
  if (!finished) return "the read was cancelled";
  lastFailedPath_ = path;
  lastOpenFailure_ = why;
  return why.empty() ? "it cannot be read" : why;
}

void CZeltoDICOMApp::ExitInstance() {
  if (saved_ || !options_) return;
  saved_ = true;
  options_->Save();
}

}  // namespace tavren::viewer
