// The application's commands besides the open commands: the recent files, Print Setup, the crop
// tool and the overlay switch, the utilities (searches, comparison, hex tools, calculator), the
// option dialogs, the dictionary files and the contact commands; the idle step.
#include "viewer/app/CZeltoDICOMApp.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "platform/print/Printers.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/ApplicationCommandIds.h"
#include "viewer/app/CAboutDlg.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCRecentFiles.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/header/MCDlgCompareFiles.h"
#include "viewer/header/MCDlgEditDictionary.h"
#include "viewer/header/MCDlgHexEditor.h"
#include "viewer/header/MCDlgHexViewer.h"
#include "viewer/header/MCDlgSearchForTag.h"
#include "viewer/media/dialogs/MCFileDialogSimple.h"
#include "viewer/ui/dialogs/MCDlgCustomizeInfo.h"
#include "viewer/ui/dialogs/MCDlgMouseOptions.h"
#include "viewer/ui/dialogs/MCDlgSearch.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QDesktopServices>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QUrl>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavren::viewer {

namespace {

const char* const kDictionaryFilter = "Dictionary Files (*.dic,*.txt)|*.dic;*.txt||";

// The start time of a process in clock ticks after boot (field 22 of its stat line); nothing when
// it has gone or only its exit status is left.
std::optional<std::string> ProcessStartTime(std::int64_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  std::vector<std::string> after;
  while (fields >> field) after.push_back(field);
  // After the name: the state (field 3) ... the start time (field 22).
  if (after.size() < 20 || after[0] == "Z" || after[0] == "X") return std::nullopt;
  return after[19];
}

bool IsEntryBefore(const ui::MenuItem& item, const std::string& top) {
  return item.path == top || item.path.rfind(top + "/", 0) == 0;
}

}  // namespace

const std::vector<ui::CommandRow>& ApplicationCommandRows() {
  static const std::vector<ui::CommandRow> rows = [] {
    std::vector<ui::CommandRow> r = {
        {ID_FILE_PRINT_SETUP, "Print Set&up...", "", "Change the printer and printing options", false},
        {ID_TOOL_COLOR_PICKER, "Color Pic&ker", "", "Color Picker", true},
        {ID_APP_CALCULATOR, "&Calculator...", "", "Start the calculator", true},
        {ID_APP_CONTACT_AUTHOR, "&Contact Author...", "", "Write an e-mail to the author", false},
        {ID_APP_WEB_SITE, "Author's &Web Site...", "", "Visit the author's web site", false},
        {ID_APP_SEARCH_FILES, "Searc&h For Files...", "", "Search for DICOM files", false},
        {ID_APP_SEARCH_FOR_TAG, "Search For Ta&g...", "", "Search in files for a tag value", false},
        {ID_APP_COMPARE_FILES, "Compare &Files...", "", "Compare two DICOM files", false},
        {ID_APP_FILE_HEX_EDITOR, "File &HEX Editor...", "", "Edit any file byte by byte", false},
        {ID_APP_DICOM_HEX_VIEWER, "DICOM Hex &Viewer...", "", "View a DICOM file's bytes", false},
        {ID_APP_MOUSE_OPTIONS, "Mouse &Options...", "", "Set the mouse buttons' actions", false},
        {ID_APP_DEFAULT_ANNOTATIONS, "Default A&nnotations...", "", "Configure the default annotations", false},
        {ID_APP_LOAD_EXTERNAL_DICTIONARY, "Load &External Dictionary...", "", "Load a dictionary file", false},
        {ID_APP_LOAD_DEFAULT_DICTIONARY, "Load &Default Dictionary", "", "Use the built-in dictionary only", false},
        {ID_APP_CREATE_DICTIONARY, "Create DICO&M Dictionary....", "", "Create a dictionary file", false},
        {ID_APP_EDIT_DICTIONARY, "Edit DIC&OM Dictionary....", "", "Edit a dictionary file", false},
    };
    for (int id = ID_FILE_MRU_FILE1; id <= ID_FILE_MRU_FILE6; ++id)
      r.push_back({id, "Recent File", "", "Open this document", false});
    return r;
  }();
  return rows;
}

void AddApplicationMenuItems(std::vector<ui::MenuItem>& menu) {
  const auto has = [&menu](int id) {
    return std::any_of(menu.begin(), menu.end(), [id](const ui::MenuItem& m) { return m.id == id; });
  };
  // Items the menu already holds are not added twice; a group left with nothing but separators is
  // not added at all.
  const auto insertBefore = [&menu, &has](const std::function<bool(const ui::MenuItem&)>& at,
                                          const std::vector<ui::MenuItem>& items) {
    std::vector<ui::MenuItem> missing;
    for (const ui::MenuItem& m : items)
      if (m.id == 0 ? !missing.empty() && missing.back().id != 0 : !has(m.id)) missing.push_back(m);
    if (!missing.empty() && missing.back().id == 0 && items.back().id != 0) missing.pop_back();
    if (std::none_of(missing.begin(), missing.end(), [](const ui::MenuItem& m) { return m.id != 0; })) return;
    const auto it = std::find_if(menu.begin(), menu.end(), at);
    menu.insert(it, missing.begin(), missing.end());
  };
  const auto item = [](const char* path, int id) { return [path, id](const ui::MenuItem& m) { return m.path == path && m.id == id; }; };

  if (!has(ID_TOOL_COLOR_PICKER) && std::any_of(menu.begin(), menu.end(), item("&Tools", ID_TOOL_CROP)))
    menu.insert(std::find_if(menu.begin(), menu.end(), item("&Tools", ID_TOOL_CROP)) + 1, {"&Tools", ID_TOOL_COLOR_PICKER});

  // Print Setup follows Print Preview where the menu prints, else it comes before the recent files.
  const bool prints = std::any_of(menu.begin(), menu.end(), item("&File", ID_FILE_PRINT_PREVIEW));
  if (prints && !has(ID_FILE_PRINT_SETUP)) {
    auto it = std::find_if(menu.begin(), menu.end(), item("&File", ID_FILE_PRINT_PREVIEW));
    menu.insert(it + 1, {"&File", ID_FILE_PRINT_SETUP});
  }
  std::vector<ui::MenuItem> recent;
  if (!prints) recent = {{"&File", ID_FILE_PRINT_SETUP}, {"&File", 0}};
  for (int id = ID_FILE_MRU_FILE1; id <= ID_FILE_MRU_FILE6; ++id) recent.push_back({"&File", id});
  recent.push_back({"&File", 0});
  insertBefore(item("&File", ID_APP_EXIT), recent);

  const std::vector<ui::MenuItem> utilities = {
      {"&Utilities", ID_APP_SEARCH_FILES},      {"&Utilities", ID_APP_SEARCH_FOR_TAG},
      {"&Utilities", 0},
      {"&Utilities", ID_APP_COMPARE_FILES},     {"&Utilities", ID_APP_FILE_HEX_EDITOR},
      {"&Utilities", ID_APP_DICOM_HEX_VIEWER},  {"&Utilities", 0},
      {"&Utilities", ID_APP_LOAD_EXTERNAL_DICTIONARY}, {"&Utilities", ID_APP_LOAD_DEFAULT_DICTIONARY},
      {"&Utilities", ID_APP_CREATE_DICTIONARY}, {"&Utilities", ID_APP_EDIT_DICTIONARY},
      {"&Utilities", 0},
      {"&Utilities", ID_APP_CALCULATOR}};
  const char* const anchors[] = {"&Window", "&Options", "&Help"};
  const char* anchor = nullptr;
  for (const char* a : anchors)
    if (!anchor && std::any_of(menu.begin(), menu.end(), [a](const ui::MenuItem& m) { return IsEntryBefore(m, a); }))
      anchor = a;
  insertBefore([anchor](const ui::MenuItem& m) { return anchor && IsEntryBefore(m, anchor); }, utilities);

  // The option dialogs close the Options menu, or open one before Help.
  const auto lastOption = std::find_if(menu.rbegin(), menu.rend(), [](const ui::MenuItem& m) { return IsEntryBefore(m, "&Options"); });
  const std::vector<ui::MenuItem> options = {{"&Options", ID_APP_MOUSE_OPTIONS}, {"&Options", ID_APP_DEFAULT_ANNOTATIONS}};
  if (lastOption != menu.rend() && !has(ID_APP_MOUSE_OPTIONS) && !has(ID_APP_DEFAULT_ANNOTATIONS))
    menu.insert(lastOption.base(), options.begin(), options.end());
  else
    insertBefore([](const ui::MenuItem& m) { return IsEntryBefore(m, "&Help"); }, options);

  insertBefore(item("&Help", ID_APP_ABOUT), {{"&Help", ID_HELP_SYSTEM_INFO}, {"&Help", ID_APP_CONTACT_AUTHOR},
                                             {"&Help", ID_APP_WEB_SITE}, {"&Help", 0}});
}

std::string GetDefaultPrinterName() {
  try {
    // The name as the printer's device mode holds it: at most 31 characters.
    const QString name = print::ChosenPrinterName();
    return name.isEmpty() ? std::string("Failed") : name.left(31).toStdString();
  } catch (...) {
    return "Failed";
  }
}

bool CZeltoDICOMApp::OnIdle(long count) {
  (void)count;
  // Cine playing ends its mode once another tool has been chosen.
  if (AppState().currentTool != kToolCine) AppState().cinePlayMode = 0;
  return false;
}

void CZeltoDICOMApp::BuildApplicationCommands() {
  // Guarded: a handler reached from an event never lets an exception out.
  const auto guarded = [](std::function<void()> f) {
    return [f = std::move(f)] {
      try {
        f();
      } catch (...) {
      }
    };
  };
  const auto onDemand = [this] {
    const CZeltoDICOMDoc* doc = mainFrame_ ? mainFrame_->ActiveDocument() : nullptr;
    return doc && doc->m_ImageList.framesOnDemand;
  };
  commands_.onCommand(ID_TOOL_COLOR_PICKER, [this] { SetTool(kToolColorPicker); });
  commands_.onUpdate(ID_TOOL_COLOR_PICKER, [](ui::CommandUI& ui) { ui.SetCheck(AppState().currentTool == kToolColorPicker); });
  // Cropping needs every frame decoded: it is off while the active document decodes on demand.
  commands_.onCommand(ID_TOOL_CROP, [this, onDemand] {
    if (!onDemand()) SetTool(kToolCrop);
  });
  commands_.onUpdate(ID_TOOL_CROP, [onDemand](ui::CommandUI& ui) {
    const bool off = onDemand();
    ui.Enable(!off);
    ui.SetCheck(!off && AppState().currentTool == kToolCrop);
  });
  // Overlay planes are stamped into each frame's display picture: the switch has every document
  // draw its pictures again.
  commands_.onCommand(ID_VIEW_OVERLAYS, guarded([this] {
    AppState().showOverlays = !AppState().showOverlays;
    if (mainFrame_)
      for (CChildFrame* c : mainFrame_->Children())
        if (c && c->GetDocument()) c->GetDocument()->DropDisplayBitmaps();
  }));
  commands_.onUpdate(ID_VIEW_OVERLAYS, [](ui::CommandUI& ui) { ui.SetCheck(AppState().showOverlays); });

  commands_.onCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE6, [this](int id) {
    try {
      OnOpenRecentFile(id - ID_FILE_MRU_FILE1);
    } catch (...) {
    }
  });
  commands_.onUpdateRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE6, [this](ui::CommandUI& ui) {
    const int index = ui.id() - ID_FILE_MRU_FILE1;
    const std::vector<std::string> paths = MCRecentFiles::Load();
    const bool listed = index < static_cast<int>(paths.size());
    // An empty list shows its first item greyed; the others show only while they hold a file.
    if (QAction* a = router_.action(ui.id())) a->setVisible(listed || index == 0);
    ui.Enable(listed);
    ui.SetText(listed ? MCRecentFiles::MenuText(index, paths[static_cast<std::size_t>(index)]) : "Recent File");
  });
  commands_.onCommand(ID_FILE_PRINT_SETUP, guarded([this] { OnFilePrintSetup(); }));

  const auto modal = [this, guarded](int id, std::function<void(QWidget*)> show) {
    commands_.onCommand(id, guarded([this, show] { show(mainFrame_.get()); }));
  };
  modal(ID_APP_SEARCH_FILES, [this](QWidget* owner) {
    ui::MCDlgSearch dialog(SearchServices(), owner);
    dialog.exec();
  });
  modal(ID_APP_SEARCH_FOR_TAG, [this](QWidget* owner) {
    header::MCDlgSearchForTag dialog(SearchServices(), owner);
    dialog.exec();
  });
  modal(ID_APP_COMPARE_FILES, [](QWidget* owner) {
    header::MCDlgCompareFiles dialog(owner);
    dialog.exec();
  });
  modal(ID_APP_FILE_HEX_EDITOR, [](QWidget* owner) {
    header::MCDlgHexEditor dialog(owner, false, true);
    dialog.exec();
  });
  modal(ID_APP_DICOM_HEX_VIEWER, [](QWidget* owner) {
    header::MCDlgHexViewer dialog(owner);
    dialog.exec();
  });
  modal(ID_APP_MOUSE_OPTIONS, [this](QWidget* owner) {
    ui::MCDlgMouseOptions dialog(options_.get(), owner);
    dialog.exec();
  });
  modal(ID_APP_DEFAULT_ANNOTATIONS, [](QWidget* owner) {
    ui::MCDlgCustomizeInfo dialog(owner);
    dialog.exec();
  });

  commands_.onCommand(ID_APP_CALCULATOR, guarded([this] {
    // A calculator this viewer started and that still runs stays the one: another program's
    // window cannot be brought forward from here.
    if (CalculatorRuns()) return;
    std::int64_t pid = 0;
    if (!header::StartCalculator(&pid)) return;
    calculatorPid_ = pid;
    calculatorStart_ = ProcessStartTime(pid).value_or(std::string());
  }));
  commands_.onUpdate(ID_APP_CALCULATOR, [this](ui::CommandUI& ui) {
    const bool runs = CalculatorRuns();
    ui.SetCheck(runs);
    ui.Enable(runs || !header::FindCalculator().empty());
  });
  // The addresses go through QUrl, so nothing in them can make another kind of link.
  commands_.onCommand(ID_APP_CONTACT_AUTHOR, guarded([] {
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(QString::fromLatin1(kMakerEmailAddress));
    QDesktopServices::openUrl(mail);
  }));
  commands_.onCommand(ID_APP_WEB_SITE, guarded([] {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kMakerWebAddress), QUrl::StrictMode));
  }));

  commands_.onCommand(ID_APP_LOAD_EXTERNAL_DICTIONARY, guarded([this] {
    const std::string path = AskDictionaryFile(true, nullptr, {});
    // The settings stay as they are: the next start loads what they say.
    if (!path.empty()) dicom::LoadDicomDictionary(path.c_str());
  }));
  commands_.onCommand(ID_APP_LOAD_DEFAULT_DICTIONARY, guarded([] { dicom::LoadDicomDictionary(nullptr); }));
  commands_.onCommand(ID_APP_CREATE_DICTIONARY, guarded([this] { CreateDictionaryFile(); }));
  commands_.onCommand(ID_APP_EDIT_DICTIONARY, guarded([this] {
    const std::string path = AskDictionaryFile(true, nullptr, "txt");
    if (!path.empty()) EditDictionaryFile(path);
  }));
}

void CZeltoDICOMApp::WatchIdle() {
  if (idleWatched_) return;
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { OnIdle(0); });
    idleWatched_ = true;
  }
}

void CZeltoDICOMApp::OnOpenRecentFile(int index) {
  const std::string path = MCRecentFiles::Get(index);
  if (path.empty()) return;
  // A file that no longer opens (its open said why) leaves the list; one whose read the user
  // cancelled stays.
  if (!OpenDocumentFile(path) && !lastOpenCancelled_) MCRecentFiles::Remove(path);
}

void CZeltoDICOMApp::OnFilePrintSetup() {
  QString error;
  std::unique_ptr<QPrinter> printer = print::ChosenPrinter(&error);
  if (!printer) {
    ui::prompts().message(error.toStdString(), "ZeltoViewer", ui::MsgIcon::Exclamation, mainFrame_.get());
    return;
  }
  QPageSetupDialog dialog(printer.get(), mainFrame_.get());
  if (dialog.exec() == QDialog::Accepted) print::SetChosenPageLayout(printer->pageLayout());
}

header::MCSearchServices CZeltoDICOMApp::SearchServices() {
  header::MCSearchServices services;
  services.lastFolder = GetLastFolder();
  services.setLastFolder = [](const std::string& folder) { SetLastFolder(folder); };
  services.openFile = [this](const std::string& path) { OpenDocumentFile(path); };
  return services;
}

bool CZeltoDICOMApp::CalculatorRuns() const {
  if (calculatorPid_ <= 0) return false;
  // The same process id with another start time is some other program.
  const auto start = ProcessStartTime(calculatorPid_);
  return start && *start == calculatorStart_;
}

std::string CZeltoDICOMApp::DictionaryFolder() const { return AppState().dataFolder + "Dictionaries"; }

std::string CZeltoDICOMApp::AskDictionaryFile(bool open, const char* title, const std::string& defaultExtension) {
  // The dialog starts in the dictionary folder; the process's current folder is left alone.
  media::MCFileDialogSimple dialog(open, defaultExtension, {}, media::kOfnHideReadOnly | media::kOfnOverwritePrompt,
                                   kDictionaryFilter, mainFrame_.get());
  if (title) dialog.setWindowTitle(QString::fromLatin1(title));
  dialog.setDirectory(QString::fromStdString(DictionaryFolder()));
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.GetPathName();
}

bool CZeltoDICOMApp::CreateDictionaryFile() {
  try {
    const std::string path = AskDictionaryFile(false, "Create Dicom Dictionary", "txt");
    if (path.empty()) return false;
    // Read and write for whoever the user's umask lets, but never for everybody to write; an
    // existing file keeps its entries.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    if (fd < 0) {
      ui::prompts().message(path + "    \nFile is not created!", "ZeltoViewer", ui::MsgIcon::Critical, mainFrame_.get());
      return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !(st.st_mode & S_IWUSR)) ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
    ::close(fd);
    EditDictionaryFile(path);
    return true;
  } catch (...) {
    return false;
  }
}

void CZeltoDICOMApp::EditDictionaryFile(const std::string& path) {
  try {
    header::MCDlgEditDictionary dialog(path, mainFrame_.get());
    dialog.exec();
  } catch (...) {
  }
}

}  // namespace tavren::viewer
