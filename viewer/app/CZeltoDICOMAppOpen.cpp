// Opening folders, DICOMDIRs and series: one document per series, or the first series alone where
// they would not all fit in memory, under the "Open DICOMDIR contents" wait window; and the
// DICOMDIR of a scanned folder.
#include "viewer/app/CZeltoDICOMApp.h"

#include "viewer/app/AvailableMemory.h"
#include "viewer/app/BackgroundRead.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/media/DicomdirWriter.h"
#include "viewer/media/FolderSearch.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/media/dialogs/WaitForDicomdirProgress.h"
#include "viewer/ui/controls/MCDlgWait.h"
#include "viewer/ui/controls/PumpMessages.h"
#include "platform/text/TextCodec.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace tavren::viewer {

namespace {

using media::WaitForDicomdirProgress;

// What is said, once, when a list's series cannot all open as documents: opening them costs about
// what the list estimates, and they must fit in half the memory available, the rest left to what
// they do once open and to the rest of the system. Empty when they fit, or when the memory
// available is not known.
std::string AllSeriesShortfall(const media::MCStudyList& list, std::size_t total) {
  const double available = OpeningRoomMB();
  if (total < 2 || available <= 0) return {};
  const double needed = static_cast<double>(list.OpeningEstimate()) / 1048576.0;
  if (needed <= available / 2) return {};
  char text[320];
  std::snprintf(text, sizeof text,
                "This DICOMDIR or folder holds %zu series: only its first is open, the others open from the "
                "DICOMDIR pane. Opening them all would need about %.0f MB of memory, more than half the %.0f MB "
                "available.",
                total, std::ceil(needed), std::floor(available));
  return text;
}

// The main frame follows the documents of one opening once, when the last is in; a frame gone
// meanwhile is not spoken to.
class DocumentBatch {
 public:
  explicit DocumentBatch(const std::unique_ptr<CMainFrame>& frame) : frame_(frame), held_(frame.get()) {
    if (held_) held_->BeginDocumentBatch();
  }
  ~DocumentBatch() {
    if (held_ && frame_.get() == held_) held_->EndDocumentBatch();
  }
  DocumentBatch(const DocumentBatch&) = delete;
  DocumentBatch& operator=(const DocumentBatch&) = delete;

 private:
  const std::unique_ptr<CMainFrame>& frame_;
  CMainFrame* held_;
};

std::string FormatSeries(std::size_t n, std::size_t total) {
  char text[96];
  std::snprintf(text, sizeof text, ui::kOpenSeriesOf, static_cast<int>(n), static_cast<int>(total));
  return text;
}

}  // namespace

CZeltoDICOMDoc* CZeltoDICOMApp::OpenSeriesDocument(const media::MCStudyList& list, std::uint32_t patient,
                                                   std::uint32_t study, std::uint32_t series,
                                                   MCSeriesProgress* progress, bool wholeModel) {
  if (!mainFrame_) return nullptr;
  try {
    auto doc = std::make_unique<CZeltoDICOMDoc>();
    // The document has no window while it loads: closing it meanwhile cannot happen, and a load
    // that fails leaves nothing behind.
    if (!OpenSeriesInDocument(progress, doc.get(), list, patient, study, series, wholeModel)) return nullptr;
    CZeltoDICOMDoc* raw = doc.get();
    auto* child = new CChildFrame(std::move(doc));
    mainFrame_->AddChild(child);
    child->GetView()->RefreshLayout(true);
    raw->OnFrameChanged();
    return raw;
  } catch (const std::exception&) {
    return nullptr;
  }
}

CZeltoDICOMDoc* CZeltoDICOMApp::OpenAllSeries(const media::MCStudyList& list) {
  if (!mainFrame_) return nullptr;
  const std::size_t listed = list.GetSeriesCount();
  const std::string shortfall = AllSeriesShortfall(list, listed);
  const bool firstOnly = !shortfall.empty();
  const std::size_t total = firstOnly ? 1 : listed;
  ui::MCDlgWaitForDICOMDIR wait;
  wait.Create(mainFrame_.get());
  wait.m_ProgressUpper->SetRange(0, static_cast<int>(total));
  wait.m_ProgressUpper->SetPos(0);
  wait.m_strUpper = QString::fromLatin1(ui::kOpenSeries);
  wait.m_strLower = QString::fromLatin1(ui::kOpenFiles);
  wait.UpdateData();
  wait.show();
  WaitForDicomdirProgress progress(&wait);
  // Every series opens as its own document. Where they would not all fit in memory, the first
  // series that opens is the one: its document's model is the whole list, which the DICOMDIR pane
  // shows and opens every other series from. What this call opened is handed back, not whichever
  // window happens to be active: a list whose series all fail opened nothing.
  CZeltoDICOMDoc* opened = nullptr;
  const auto goOn = [&] { return !wait.Cancelled() && !(firstOnly && opened); };
  // The documents share one list: a list held for sharing as it is, another copied once.
  std::shared_ptr<const media::MCStudyList> shared = list.weak_from_this().lock();
  if (!shared) {
    auto copy = std::make_shared<media::MCStudyList>();
    copy->CopyFrom(list);
    shared = std::move(copy);
  }
  std::size_t n = 0;
  std::optional<DocumentBatch> batch(std::in_place, mainFrame_);
  for (std::uint32_t p = 0; p < list.patients.size() && goOn(); ++p) {
    const media::MCPatientEntry& patient = *list.patients[p];
    for (std::uint32_t s = 0; s < patient.studies.size() && goOn(); ++s) {
      const media::MCStudyEntry& study = *patient.studies[s];
      for (std::uint32_t r = 0; r < study.series.size() && goOn(); ++r) {
        n = std::min(n + 1, total);
        wait.m_ProgressUpper->SetPos(static_cast<int>(n));
        wait.m_strUpper = QString::fromStdString(FormatSeries(n, total));
        wait.UpdateData();
        ui::PumpMessages();
        if (CZeltoDICOMDoc* doc = OpenSeriesDocument(*shared, p, s, r, &progress, true)) opened = doc;
        // Every activation of a window is told to each widget of the program, whose windows
        // grow with each series: the wait window is made active again only where it lost that.
        if (!wait.isActiveWindow()) wait.activateWindow();
        ui::PumpMessages();
      }
    }
  }
  batch.reset();
  wait.DestroyWindow();
  // The series left closed are said once, on the status line and in the log.
  if (firstOnly && opened && mainFrame_) {
    std::fprintf(stderr, "ZeltoViewer: %s\n", shortfall.c_str());
    mainFrame_->statusBar()->showMessage(QString::fromStdString(shortfall));
  }
  // Files the disc's index puts under another patient, study or series were opened under their
  // own; the user hears that the index disagrees.
  if (!list.indexDisagreements.empty() && mainFrame_) {
    std::string text;
    for (const std::string& said : list.indexDisagreements) {
      std::fprintf(stderr, "ZeltoViewer: %s\n", said.c_str());
      text += (text.empty() ? "" : "\n") + said;
    }
    ui::prompts().message(text, {}, ui::MsgIcon::Exclamation, mainFrame_.get());
  }
  // A document closed while the load let events through is not handed back.
  if (!mainFrame_ || !opened) return nullptr;
  for (CChildFrame* c : mainFrame_->Children())
    if (c->GetDocument() == opened) return opened;
  return nullptr;
}

bool CZeltoDICOMApp::FindAndOpenDicomdir(const std::string& folder, bool searchSubfolders) {
  // The folder is listed by its path: the process's current folder is never changed.
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
  media::FileNameList bare;
  const media::FileNameList dicomdirs =
      media::FindFileSetDicomdirs(folder, searchSubfolders ? media::kMaxDiscDepth : 0, &bare);
  if (dicomdirs.empty()) return false;
  // Held for sharing: the documents of its series share it.
  const auto held = std::make_shared<media::MCStudyList>();
  media::MCStudyList& list = *held;
  // The disc's indexes and the headers of their files are read away from the windows.
  if (!ReadInBackground("Reading " + folder + "...", [&] { list.LoadFileSets(folder, dicomdirs); }) || !mainFrame_)
    return false;
  OpenAllSeries(list);
  // A patient folder without a DICOMDIR is named, not left out unseen.
  if (!bare.empty()) {
    std::string text = "These folders hold images but no DICOMDIR; their images are not shown:";
    for (std::string name : bare) {
      std::replace(name.begin(), name.end(), '\\', '/');
      text += "\n" + folder + (folder.back() == '/' ? "" : "/") + name;
    }
    ui::prompts().message(text, {}, ui::MsgIcon::Exclamation, mainFrame_.get());
  }
  return mainFrame_ && mainFrame_->ActiveDocument() != nullptr;
}

CZeltoDICOMDoc* OpenSeriesByIndex(CZeltoDICOMApp& app, const media::MCStudyList& list, std::int32_t index) {
  std::int32_t n = 0;
  for (std::uint32_t p = 0; p < list.patients.size(); ++p)
    for (std::uint32_t s = 0; s < list.patients[p]->studies.size(); ++s)
      for (std::uint32_t r = 0; r < list.patients[p]->studies[s]->series.size(); ++r, ++n)
        if (n == index) {
          // A wait window object that is never shown: the loader counts the files in its own window.
          ui::MCDlgWaitForDICOMDIR hidden;
          WaitForDicomdirProgress progress(&hidden);
          return app.OpenSeriesDocument(list, p, s, r, &progress, true);
        }
  return nullptr;
}

}  // namespace tavren::viewer
