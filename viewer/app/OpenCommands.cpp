// The File menu's open commands: each shows its media dialog, remembers the folder of what it
// handled as the last folder and opens the answer through the application's open road.
#include "viewer/app/CZeltoDICOMApp.h"

#include "platform/ui/PromptService.h"
#include "viewer/app/BackgroundRead.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/ViewerMessages.h"
#include "platform/text/TextCodec.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/dicom/OpenFailure.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/media/dialogs/MCDlgOpenByHeader.h"
#include "viewer/media/dialogs/MCDlgOpenCDRom.h"
#include "viewer/media/dialogs/MCDlgOpenDicomdir.h"
#include "viewer/media/dialogs/MCDlgOpenDicomdirNew.h"
#include "viewer/media/dialogs/MCDlgOpenFromInternet.h"
#include "viewer/media/dialogs/MCDlgOpenLargeDataset.h"
#include "viewer/media/dialogs/MCDlgOpenSeries.h"
#include "viewer/media/dialogs/MCDlgOpenStudy.h"
#include "viewer/media/dialogs/MCDlgViewDicomDir.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/media/dialogs/MCFileDialog.h"
#include "viewer/media/dialogs/MCFileDialogSimple.h"
#include "viewer/ui/controls/PumpMessages.h"

#include <QApplication>
#include <cctype>

#include <filesystem>

namespace tavren::viewer {

namespace {

// The blank and the eight tabs in front of two of the names are part of the filter's text; the
// file type box shows the names with their white space simplified.
const char* const kOpenFileFilter =
    "All Files (*.*)|*.*|Bitmap Files (*.bmp)|*.bmp|JPEG Files (*.jpg,*.jpe,*.jpeg)|*.jpg;*.jpe;*.jpeg| "
    "\t\t\t\t\t\t\t\tPhotoshop Files (*.psd)|*.psd|Tiff Files (*.tif)|*.tif;*.tiff|PNG Files (*.png)|*.png| "
    "\t\t\t\t\t\t\t\tCompuServe GIF Files (*.gif)|*.gif|JPEG2000 Files (*.jp2,j2k)|*.jp2;*.j2k||";
const char* const kDicomdirFilter = "DICOMDIR Files |DICOMDIR||";
const char* const kInvalidDicomdir = "Invalid DICOMDIR file.      ";
const char* const kInvalidDicomdirShort = "Invalid DICOMDIR file      ";
const char* const kFileNotFound = "File could not be found.    ";

bool IsDicomdirPath(const std::string& path) {
  return dicom::EqualsNoCase(dicom::GetFileNameOfPath(path), "DICOMDIR");
}

std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }


struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

void ErrorBox(const std::string& text, QWidget* owner) {
  ui::prompts().message(text, "ZeltoViewer", ui::MsgIcon::Critical, owner);
}

// The chosen DICOMDIR read whole away from the windows (a wait window with Cancel shows when it
// takes longer than a moment). None when the read was cancelled (nothing is said) or it is no
// DICOMDIR (after the box `invalid`).
std::unique_ptr<imaging::MCDicomFile> ReadDicomdirFile(const std::string& path, const char* invalid, QWidget* owner) {
  auto file = std::make_unique<imaging::MCDicomFile>();
  bool opened = false;
  if (!ReadInBackground("Reading " + path + "...", [&] {
        try {
          opened = file->Open(path);
        } catch (const std::exception&) {
          opened = false;
        }
      }))
    return nullptr;
  if (!opened || file->contentKind != imaging::MCDicomFile::kContentDirectory) {
    // An index larger than the memory holds is said to be so, not merely invalid.
    const std::string& refusal = file->dicom.memoryRefusal;
    ErrorBox(refusal.empty() ? std::string(invalid) : std::string(invalid) + "\n" + dicom::CannotOpenBoxLine(path, refusal),
             owner);
    return nullptr;
  }
  return file;
}

}  // namespace

media::MCDocumentOpener CZeltoDICOMApp::DocumentOpener() {
  media::MCDocumentOpener opener;
  opener.openSeries = [this](const media::MCStudyList& list, std::uint32_t p, std::uint32_t s, std::uint32_t r,
                             MCSeriesProgress* progress, bool whole) {
    return OpenSeriesDocument(list, p, s, r, progress, whole);
  };
  opener.openFile = [this](const std::string& path) { return OpenDocumentFile(path); };
  return opener;
}

void CZeltoDICOMApp::SetVolumeSource(const media::MCVolumeSource* volumes) { volumes_ = volumes; }

void CZeltoDICOMApp::OpenDicomdirFile(const std::string& path, bool newerBrowser) {
  try {
    const std::unique_ptr<imaging::MCDicomFile> file = ReadDicomdirFile(path, kInvalidDicomdir, mainFrame_.get());
    if (!file || !mainFrame_) return;
    const std::string folder = FolderOf(path);
    if (newerBrowser) {
      media::MCDlgOpenDicomdirNew browser(folder, file.get(), DocumentOpener(), mainFrame_.get());
      browser.exec();
    } else {
      media::MCDlgOpenDicomdir browser(folder, file.get(), DocumentOpener(), mainFrame_.get());
      browser.exec();
    }
  } catch (const std::bad_alloc&) {
    ErrorBox("Memory allocation error    ", mainFrame_.get());
  } catch (const std::exception&) {
  }
}

std::string CZeltoDICOMApp::AskDicomdirFile() {
  media::MCFileDialogSimple dialog(true, {}, {}, media::kOfnHideReadOnly | media::kOfnAllowMultiSelect,
                                   kDicomdirFilter, mainFrame_.get());
  dialog.setDirectory(QString::fromStdString(GetLastFolder()));
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.GetPathName();
}

void CZeltoDICOMApp::OnFileOpen() {
  media::MCFileDialog dialog({}, media::kOfnHideReadOnly | media::kOfnAllowMultiSelect, kOpenFileFilter,
                             mainFrame_.get());
  dialog.setDirectory(QString::fromStdString(GetLastFolder()));
  if (dialog.exec() != QDialog::Accepted) return;
  const std::vector<std::string> paths = dialog.GetPathNames();
  if (paths.size() == 1) {
    const std::string& path = paths.front();
    SetLastFolder(FolderOf(path));
    if (IsDicomdirPath(path)) {
      OpenDicomdirFile(path, false);
      return;
    }
    const std::uint64_t boxes = ErrorBoxCount();
    // An open that said why in a box of its own (a file without frames) is not said twice.
    // A read the user stopped was no failure.
    if (!OpenDocumentFileQuietly(path) && !lastOpenCancelled_ && ErrorBoxCount() == boxes) {
      // The reason the command line gives, under the message's own first line.
      std::string reason = OpenFailureOf(path);
      if (!reason.empty()) reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
      ErrorBox("Could not open file: \"" + path + "\"    \n" + reason, mainFrame_.get());
    }
    return;
  }
  // The pictures and DICOM files first, so that the DICOMDIR browsers come up over them.
  for (const std::string& path : paths)
    if (!IsDicomdirPath(path)) {
      SetLastFolder(FolderOf(path));
      OpenDocumentFileQuietly(path);
    }
  for (const std::string& path : paths)
    if (IsDicomdirPath(path)) {
      SetLastFolder(FolderOf(path));
      OpenDicomdirFile(path, false);
    }
}

CZeltoDICOMDoc* CZeltoDICOMApp::OpenDocumentFileQuietly(const std::string& path) {
  quietOpen_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{quietOpen_};
  return OpenDocumentFile(path);
}

void CZeltoDICOMApp::BuildOpenCommands() {
  commands_.onCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
  commands_.onCommand(ID_FILE_OPEN_SERIES, [this] {
    ui::PumpMessages();
    media::MCDlgOpenStudy::ShowFor(mainFrame_.get(), DocumentOpener());
  });
  commands_.onCommand(ID_OPEN_SERIES_LAST_FOLDER, [this] {
    const std::string folder = GetLastFolder();
    if (folder.empty()) return;
    media::MCDlgOpenSeries dialog(folder, DocumentOpener(), mainFrame_.get());
    dialog.exec();
  });
  commands_.onCommand(ID_FILE_OPEN_BY_HEADER, [this] {
    media::MCDlgOpenByHeader dialog(GetLastFolder(), DocumentOpener(), mainFrame_.get());
    ui::PumpMessages();
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string path = dialog.SelectedPath().toStdString();
    if (path.empty()) return;
    SetLastFolder(FolderOf(path));
    OpenDocumentFile(path);
  });
  commands_.onCommand(ID_FILE_OPEN_FROM_INTERNET, [this] {
    media::MCDlgOpenFromInternet dialog(mainFrame_.get());
    if (dialog.exec() != QDialog::Accepted) return;
    WaitCursor wait;
    const std::string local = dialog.LocalFile().toStdString();
    std::error_code ec;
    if (local.empty() || !std::filesystem::is_regular_file(local, ec))
      ErrorBox(kFileNotFound, mainFrame_.get());
    else
      OpenDocumentFile(local);
  });
  auto dicomdirBrowser = [this](bool newer) {
    const std::string path = AskDicomdirFile();
    if (path.empty()) return;
    ui::PumpMessages();
    SetLastFolder(FolderOf(path));
    OpenDicomdirFile(path, newer);
  };
  commands_.onCommand(ID_FILE_OPEN_DICOMDIR, [dicomdirBrowser] { dicomdirBrowser(false); });
  commands_.onCommand(ID_FILE_OPEN_MANY_SERIES, [dicomdirBrowser] { dicomdirBrowser(true); });
  commands_.onCommand(ID_FILE_QUICK_OPEN_DICOMDIR, [this] {
    const std::string path = AskDicomdirFile();
    if (path.empty()) return;
    SetLastFolder(FolderOf(path));
    if (!IsDicomdirPath(path)) return;
    // Held for sharing: the documents of its series share it.
    const auto held = std::make_shared<media::MCStudyList>();
    media::MCStudyList& list = *held;
    if (!ReadInBackground("Reading " + path + "...", [&] {
          list.LoadDicomdir(dicom::GetFileNameOfPath(path), dicom::GetFolderOfPath(path));
        }))
      return;
    if (!mainFrame_) return;
    if (list.patients.empty()) {
      ErrorBox(list.dicomdirRefusal.empty()
                   ? std::string(kInvalidDicomdirShort)
                   : std::string(kInvalidDicomdirShort) + "\n" + dicom::CannotOpenBoxLine(path, list.dicomdirRefusal),
               mainFrame_.get());
      return;
    }
    OpenAllSeries(list);
  });
  commands_.onCommand(ID_FILE_OPEN_LARGE_DATASET, [this] {
    const std::string path = AskDicomdirFile();
    if (path.empty()) return;
    ui::PumpMessages();
    SetLastFolder(FolderOf(path));
    const std::unique_ptr<imaging::MCDicomFile> file = ReadDicomdirFile(path, kInvalidDicomdirShort, mainFrame_.get());
    if (!file || !mainFrame_) return;
    media::MCDlgOpenLargeDataset dialog(FolderOf(path), file.get(), DocumentOpener(), mainFrame_.get());
    dialog.exec();
  });
  commands_.onCommand(ID_VIEW_DICOMDIR, [this] {
    CChildFrame* child = mainFrame_ ? mainFrame_->ActiveChild() : nullptr;
    if (!child) return;
    CZeltoDICOMDoc* doc = child->GetDocument();
    {
      media::MCDlgViewDicomDir dialog(doc, DocumentOpener(), mainFrame_.get());
      dialog.exec();
    }
    // A series load cancelled in the dialog can leave the document without frames.
    if (doc->GetFrameCount() <= 0) child->close();
  });
  commands_.onUpdate(ID_VIEW_DICOMDIR, [this](ui::CommandUI& ui) {
    const CZeltoDICOMDoc* doc = mainFrame_ ? mainFrame_->ActiveDocument() : nullptr;
    ui.Enable(doc && !doc->m_ImageList.StudyList().patients.empty());
  });
  commands_.onCommand(ID_FILE_OPEN_CDROM, [this] {
    static const media::MCMountedVolumes mounted;
    const media::MCVolumeSource& volumes = volumes_ ? *volumes_ : mounted;
    const auto openDisc = [this](const std::string& root, const media::FileNameList& dicomdirs) {
      // Held for sharing: the documents of its series share it.
      const auto held = std::make_shared<media::MCStudyList>();
      media::MCStudyList& list = *held;
      // A multi-patient disc holds one DICOMDIR per patient folder: one list of them all, read
      // away from the windows. A patient folder whose DICOMDIR cannot be read is named, not left
      // out unseen, with why as worked out there.
      std::string unread;
      if (!ReadInBackground("Reading " + root + "...", [&] {
            list.LoadFileSets(root, dicomdirs);
            unread = dicom::UnreadableFilesText(list.unreadable, list.unreadableReasons);
          }) ||
          !mainFrame_)
        return;
      OpenAllSeries(list);
      if (!list.unreadable.empty() && mainFrame_) ErrorBox(unread, mainFrame_.get());
    };
    media::OpenDicomCDRom(mainFrame_.get(), volumes, openDisc);
  });
}

}  // namespace tavren::viewer
