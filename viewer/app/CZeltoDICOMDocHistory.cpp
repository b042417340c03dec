// The document's image history and frame list commands: image Undo and Redo, File Info, showing,
// hiding, sorting and inverting frames, sending the document by mail, the three apply-to-all
// switches and the thumbnails.
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/FrameRendering.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCDocumentDialogs.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/imaging/MCGeometryUpdates.h"

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace tavren::viewer {

namespace {

// The pointer sits in a function-local static and is handed out by reference, so
// SetDocumentDialogs can assign through it and DocumentDialogs can read it. It is null until set
// and is not deleted here; callers test it before use.
MCDocumentDialogs*& Dialogs() {
  static MCDocumentDialogs* dialogs = nullptr;
  return dialogs;
}

// The size of a frame as displayed: its display image, made (with the overlay planes) when the
// layer has none yet.
bool DisplaySize(MCImageItem* item, std::int32_t& width, std::int32_t& height) {
  // On failure width and height keep what the caller put there, so callers start them at 0.
  if (!item || !item->GetLayer()) return false;
  imaging::MCLayer* layer = item->GetLayer();
  if (layer->displayBitmap.isNull()) {
    if (!layer->GetDisplayBitmap()) return false;
    item->DrawOverlayPlanes(item->frameIndex, AppState().showOverlays);
  }
  width = layer->displayBitmap.width();
  height = layer->displayBitmap.height();
  return true;
}

// The history index is the state now shown, and 0 is the oldest, so there is nothing before it to
// return to. Frames decoded on demand are refused in both directions.
bool CanUndo(const MCImageItem* item) {
  return item && !item->framesOnDemand && item->GetHistoryIndex() > 0;
}

// With 3 states and index 2 the newest one is already shown, so redo is refused; index 1 allows
// one step. A count of 0 is ruled out before 1 is subtracted from it.
bool CanRedo(const MCImageItem* item) {
  return item && !item->framesOnDemand && item->GetHistoryCount() != 0 &&
         item->GetHistoryIndex() < item->GetHistoryCount() - 1;
}

// The result keeps its trailing separator, so "/data/ct/a.dcm" gives "/data/ct/" and
// FileNameOfPath can cut by length alone. A path without a separator gives an empty string.
std::string FolderOfPath(const std::string& path) {
  auto at = path.find_last_of('\\');
  if (at == std::string::npos) at = path.find_last_of('/');
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// A path that ends in a separator is all folder, leaving no name to cut out, so it is returned
// whole.
std::string FileNameOfPath(const std::string& path) {
  const std::string folder = FolderOfPath(path);
  return folder.size() < path.size() ? path.substr(folder.size()) : path;
}

// Gives local time, not UTC, in the form "Created:    2024.03.07 09:05". tm_year counts from 1900
// and tm_mon from 0, hence the two additions.
std::string TimeText(const char* label, std::time_t t, const char* end) {
  std::tm local{};
  localtime_r(&t, &local);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s    %04d.%02d.%02d %02d:%02d%s", label, local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, end);
  return buf;
}

// The permission bits that apply to this process (owner, group or others), so that the answer
// says what the file allows even to a process that could override it.
void FilePermissions(const struct statx& st, bool& read, bool& write) {
  // One class alone decides, tested in the order owner, group, others. A file of mode 0044 owned
  // by this user therefore reports neither read nor write, although others may read it.
  mode_t r = S_IROTH, w = S_IWOTH;
  if (st.stx_uid == geteuid()) r = S_IRUSR, w = S_IWUSR;
  else if (st.stx_gid == getegid()) r = S_IRGRP, w = S_IWGRP;
  read = (st.stx_mode & r) != 0;
  write = (st.stx_mode & w) != 0;
}

// The private folder the mailed documents are saved in; it goes when the program ends.
class MailFolder {
 public:
  // The error_code overload reports a failed removal through ec instead of throwing, which matters
  // because an exception leaving a destructor ends the program.
  ~MailFolder() {
    if (!path_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
  }
  // The folder is made on the first call and reused afterwards. If it cannot be made, path_ stays
  // empty, the caller gets an empty string, and the next call tries again.
  const std::string& Path() {
    if (path_.empty()) {
      std::string pattern = (QDir::tempPath() + "/zeltoviewer-mail-XXXXXX").toStdString();
      // mkdtemp writes the generated name over the X characters in place, so it needs the string's
      // own writable buffer, and pattern holds the real path only after it succeeds.
      if (::mkdtemp(pattern.data())) path_ = pattern;  // mkdtemp makes it 0700
    }
    return path_;
  }

 private:
  std::string path_;
};

// The static is constructed on first use and destroyed at normal program exit, which is when the
// folder is removed.
MailFolder& Mail() {
  static MailFolder folder;
  return folder;
}

// A file name without separators or control characters; never empty, "." or "..".
std::string CleanFileName(const std::string& title) {
  std::string name;
  // The unsigned type keeps bytes from 0x80 up above the control range, so UTF-8 titles survive.
  // "CT/Head" becomes "CTHead", and a title of only separators falls through to "Untitled".
  for (unsigned char c : title)
    if (c >= 0x20 && c != 0x7F && c != '/' && c != '\\') name += static_cast<char>(c);
  if (name.empty() || name == "." || name == "..") name = "Untitled";
  return name;
}

QImage Placeholder() {
  // The side of 96 matches the size passed to RenderFramePreview, so placeholders and real
  // previews share one scale.
  QImage image(96, 96, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 255));
  QPainter p(&image);
  p.fillRect(8, 16, 80, 64, QColor(64, 64, 64));
  p.setPen(QColor(192, 192, 192));
  // x runs over 12, 24, 36, 48, 60 and 72, giving six small squares along the top of the dark box
  // and six along the bottom.
  for (int x = 12; x < 84; x += 12) {
    p.drawRect(x, 20, 6, 6);
    p.drawRect(x, 70, 6, 6);
  }
  p.fillRect(20, 34, 56, 28, QColor(128, 128, 128));
  return image;
}

}  // namespace

void SetDocumentDialogs(MCDocumentDialogs* dialogs) { Dialogs() = dialogs; }
MCDocumentDialogs* DocumentDialogs() { return Dialogs(); }

// ---- Undo and Redo

void CZeltoDICOMDoc::OnEditUndo() { StepImageHistory(true); }
void CZeltoDICOMDoc::OnEditRedo() { StepImageHistory(false); }

void CZeltoDICOMDoc::StepImageHistory(bool back) {
  // The size is taken before any step, because AfterHistoryStep compares it with the size
  // afterwards to choose between a repaint and a new layout. Without a displayable current frame
  // the command does nothing.
  std::int32_t w = 0, h = 0;
  if (!DisplaySize(GetCurrentFrameItem(), w, h)) return;
  // Each frame is tested on its own, since histories can differ in length: with apply-to-all on, a
  // frame with nothing left to undo is passed over while the others step.
  auto step = [back](MCImageItem* item) {
    if (back && CanUndo(item)) item->Undo();
    else if (!back && CanRedo(item)) item->Redo();
  };
  const bool all = m_bApplyProcessingToAll && GetFrameCount() >= 2;
  bool leftOut = false;
  if (all) {
    for (std::int32_t p = 0; p < GetFrameCount(); ++p) {
      step(GetFrameItem(p));
      // The flag gathers over all frames, so the message at the end appears at most once per
      // command, and only after the view and thumbnails have been brought up to date.
      leftOut = leftOut || (GetFrameItem(p) && GetFrameItem(p)->GetAnnotationsLeftOut() > 0);
    }
  } else {
    step(GetCurrentFrameItem());
    leftOut = GetCurrentFrameItem()->GetAnnotationsLeftOut() > 0;
  }
  AfterHistoryStep(w, h);
  FollowUSRegions();
  RelabelAngles();
  if (all)
    RefreshThumbnails();
  else
    RefreshThumbnails({static_cast<std::int32_t>(m_ImageList.currentFrame)});
  if (leftOut) ShowErrorBox(kAnnotationsLeftOut);
}

bool CZeltoDICOMDoc::OnUpdateEditUndo() const { return CanUndo(GetCurrentFrameItem()); }
bool CZeltoDICOMDoc::OnUpdateEditRedo() const { return CanRedo(GetCurrentFrameItem()); }

void CZeltoDICOMDoc::AfterHistoryStep(std::int32_t width, std::int32_t height) {
  MCImageList& l = m_ImageList;
  // The geometry is put back from the snapshot of the state just reached, before the sizes are
  // compared and the view is redrawn. Without a working dataset or a snapshot it is left alone.
  if (l.workDataset) {
    if (const dicom::MCDicom* snapshot = GetCurrentFrameItem() ? GetCurrentFrameItem()->GetHistorySnapshot() : nullptr)
      imaging::RestoreGeometry(l.workDataset->dicom, *snapshot);
  }
  std::int32_t w = 0, h = 0;
  // The step may have left the layer without a display image; this call makes one again, so the
  // size read is that of the restored state.
  DisplaySize(GetCurrentFrameItem(), w, h);
  if (w == width && h == height) {
    RepaintView();
  } else {
    // A step from 256 x 256 back to 512 x 512 lands here: the working dataset and each loaded file
    // of a DICOM document get the new size before the view lays itself out from it.
    if (l.isDicom) {
      if (l.workDataset) l.workDataset->SetImageSize(w, h);
      for (const auto& f : l.files)
        if (f) f->SetImageSize(w, h);
    }
    if (m_pView) m_pView->Relayout(true);
  }
  if (FrameLink* frame = GetFrameLink()) frame->AttachDocument(this);
}

// ---- File Info

std::string CZeltoDICOMDoc::FileInfoText(const std::vector<std::string>& paths) {
  const std::string dashes(102, '-');
  std::string text;
  for (const std::string& path : paths) {
    text += dashes + "\r\n";
    text += "File Name:    " + FileNameOfPath(path) + "\r\n";
    text += "File Path:    " + FolderOfPath(path) + "\r\n";
    text += dashes + "\r\n\r\n";
    struct statx st {};
    // A file that cannot be queried still keeps its heading with name and path; only its details
    // are missing, and the listing goes on with the next path.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) continue;
    const auto size = static_cast<std::uint64_t>(st.stx_size);
    char buf[64];
    // The limit is exclusive: exactly 1048576 bytes print as 1024.00KB, while 1572864 bytes print
    // as 1.50MB.
    if (size > 1048576)
      std::snprintf(buf, sizeof buf, "File Size:    %.2fMB\r\n\r\n", static_cast<double>(size) / 1048576);
    else
      std::snprintf(buf, sizeof buf, "File Size:    %.2fKB\r\n\r\n", static_cast<double>(size) / 1024);
    text += buf;
    // Not every file system records a creation time. statx clears STATX_BTIME in the returned mask
    // when it has none, and the time of the last status change is shown instead.
    const std::time_t created =
        (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : static_cast<std::time_t>(st.stx_ctime.tv_sec);
    text += TimeText("Created:", created, "\r\n");
    text += TimeText("Modified:", st.stx_mtime.tv_sec, "\r\n");
    text += TimeText("Accessed:", st.stx_atime.tv_sec, "\r\n\r\n");
    bool read = false, write = false;
    FilePermissions(st, read, write);
    if (read && write) text += "Permissions:    Read-Write\r\n\r\n";
    else if (read) text += "Permissions:    Read\r\n\r\n";
    else if (write) text += "Permissions:    Write\r\n\r\n";
  }
  return text;
}

void CZeltoDICOMDoc::OnFileInfo() {
  std::vector<std::string> paths;
  if (m_ImageList.isSeries) {
    // A series document lists the files of its selected series.
    if (const media::MCSeriesEntry* entry = m_ImageList.SelectedSeries())
      for (std::size_t i = 0; i < entry->GetFileCount(); ++i)
        if (const media::MCFileEntry* f = entry->GetFile(i); f && !f->GetFullPath().empty())
          paths.push_back(f->GetFullPath());
    if (paths.empty()) {
      ShowErrorBox("The series is empty    ");
      return;
    }
  } else {
    paths.push_back(m_strPathName);
  }
  // The text is built only when a dialogs object is set; otherwise the files are not queried at
  // all.
  if (MCDocumentDialogs* d = DocumentDialogs()) d->FileInfo(FileInfoText(paths));
}

bool CZeltoDICOMDoc::OnUpdateFileInfo() const { return m_ImageList.isSeries || !m_strPathName.empty(); }

// ---- The frame list

void CZeltoDICOMDoc::OnShowHideFrames() {
  MCDocumentDialogs* d = DocumentDialogs();
  if (!d) return;
  std::vector<bool> visible;
  for (const MCFrameOrderEntry& e : m_ImageList.order) visible.push_back(e.visible);
  // The answer is used only if the dialog was accepted and still holds one flag per position,
  // because the loop below writes the flags back by position.
  if (!d->ShowHideFrames(*this, visible) || visible.size() != m_ImageList.order.size()) return;
  // At least one frame stays visible (the dialog refuses otherwise).
  if (std::none_of(visible.begin(), visible.end(), [](bool v) { return v; })) return;
  for (std::size_t p = 0; p < visible.size(); ++p) m_ImageList.order[p].visible = visible[p];
  RebuildThumbnails();
  OnFirstFrame();
}

void CZeltoDICOMDoc::OnSortFrames() {
  MCImageList& l = m_ImageList;
  if (MCDocumentDialogs* d = DocumentDialogs()) {
    std::vector<std::int32_t> frames;
    // The dialog works with frame numbers from 1 while index counts from 0. Indices 2, 0, 1 go out
    // as 3, 1, 2, and an answer of 1, 2, 3 is stored as 0, 1, 2.
    for (const MCFrameOrderEntry& e : l.order) frames.push_back(e.index + 1);
    std::int32_t selected = -1;
    std::vector<std::int32_t> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::int32_t> answer = frames;
    // The rows are the positions' own frames rearranged: anything else is no answer.
    if (d->SortFrames(*this, answer, selected) && answer.size() == frames.size() &&
        std::is_permutation(answer.begin(), answer.end(), sorted.begin())) {
      for (std::size_t p = 0; p < answer.size(); ++p) l.order[p].index = answer[p] - 1;
      const auto n = static_cast<std::int32_t>(l.order.size());
      // The selected row becomes the current position. No selection (-1) means the first frame,
      // and a row past the end is held to the last: row 5 of 3 frames gives position 2.
      l.currentFrame = static_cast<std::uint32_t>(selected < 0 ? 0 : std::min(selected, n - 1));
      l.UpdateCurrentFile();
      OnFrameChanged();
    }
  }
  RebuildThumbnails();
  if (m_pView) m_pView->OnResetView();
  RepaintView();
}

void CZeltoDICOMDoc::OnInvertFrameOrder() {
  MCImageList& l = m_ImageList;
  const std::size_t n = l.order.size();
  if (!l.isDicom || n < 2) return;
  // Swapping from both ends needs only half the length. With 5 frames, positions 0 and 4 then 1
  // and 3 change places, and the middle one stays.
  for (std::size_t i = 0; i < n / 2; ++i) std::swap(l.order[i].index, l.order[n - 1 - i].index);
  RebuildThumbnails();
  if (m_pView) m_pView->OnResetView();
  RepaintView();
}

bool CZeltoDICOMDoc::OnUpdateFrameList() const { return m_ImageList.isDicom && GetFrameCount() > 1; }

// ---- Send by mail

// Enabled wherever a mail program is there to take the file, a picture's document too.
bool CZeltoDICOMDoc::OnUpdateSendMail() const { return !QStandardPaths::findExecutable("xdg-email").isEmpty(); }

void CZeltoDICOMDoc::OnSendMail() {
  const QString program = QStandardPaths::findExecutable("xdg-email");
  const std::string& folder = Mail().Path();
  if (program.isEmpty() || folder.empty()) {
    ShowErrorBox("The document cannot be sent    ");
    return;
  }
  const std::string path = folder + "/" + CleanFileName(m_strTitle);
  // Both flags are changed just for the duration of SaveDocument and put back before the result is
  // tested, so a mailed copy, saved or failed, does not alter whether the document counts as
  // modified.
  const bool wasModified = m_bModified;
  m_bModified = true;
  m_bSaving = true;
  const bool saved = SaveDocument(path);
  m_bSaving = false;
  m_bModified = wasModified;
  if (!saved) {
    ShowErrorBox("The document cannot be sent    ");
    return;
  }
  // The mail program gets the path as one argument: no shell reads it.
  if (!QProcess::startDetached(program, {"--attach", QString::fromStdString(path)}))
    ShowErrorBox("The mail program cannot be started    ");
}

// ---- Apply to all frames

void CZeltoDICOMDoc::OnApplyProcessingToAll() {
  m_bApplyProcessingToAll = !m_bApplyProcessingToAll;
  if (MCUserOptions* o = UserOptions()) o->applyProcessingToAll = m_bApplyProcessingToAll ? 1 : 0;
  // Switching on, or having fewer than two frames, changes only the switch and the stored option.
  // Switching off goes on to clear every frame's image, window-level and selection history, so
  // earlier steps can no longer be undone.
  if (m_bApplyProcessingToAll || GetFrameCount() < 2) return;
  for (std::int32_t p = 0; p < GetFrameCount(); ++p) {
    MCImageItem* item = GetFrameItem(p);
    if (!item) continue;
    item->ResetHistory();
    item->ClearWindowLevelHistory();
    item->scaledSelection.reset();
    item->selection.ClearShape();
    item->selection.FreeHistory();
  }
}

void CZeltoDICOMDoc::OnApplyWindowToAll() {
  m_bApplyWindowToAll = !m_bApplyWindowToAll;
  if (MCUserOptions* o = UserOptions()) o->applyWindowToAll = m_bApplyWindowToAll ? 1 : 0;
  // As with processing, only switching off clears anything, and here just the window-level
  // histories; image history and selections stay.
  if (m_bApplyWindowToAll || GetFrameCount() < 2) return;
  for (std::int32_t p = 0; p < GetFrameCount(); ++p)
    if (MCImageItem* item = GetFrameItem(p)) item->ClearWindowLevelHistory();
}

void CZeltoDICOMDoc::OnApplyZoomToAll() {
  m_bApplyZoomToAll = !m_bApplyZoomToAll;
  if (MCUserOptions* o = UserOptions()) o->applyZoomToAll = m_bApplyZoomToAll ? 1 : 0;
}

bool CZeltoDICOMDoc::OnUpdateApplyToAll(bool value, bool& checked) const {
  const std::int32_t n = GetFrameCount();
  // With two or more frames the check mark shows the switch itself. A single frame shows it
  // checked but disabled, and no frames show it unchecked and disabled.
  checked = n >= 2 ? value : n == 1;
  return n > 1;
}

// ---- Thumbnails

void CZeltoDICOMDoc::RebuildThumbnails() {
  // Nothing is rendered here. The old list is dropped first, so whoever next calls GetThumbnails
  // gets fresh images rather than the held ones.
  DropThumbnails();
  if (FrameLink* frame = GetFrameLink()) frame->FillThumbnailsPane(this);
}

void CZeltoDICOMDoc::DropThumbnails() {
  // Swapping with an empty vector releases the storage as well, which clear() need not do.
  std::vector<QImage>().swap(m_Thumbnails);
  m_bThumbnailsHeld = false;
}

const std::vector<QImage>& CZeltoDICOMDoc::GetThumbnails() const {
  // The flag, not the list's size, tells whether the list is valid, since a rendered list can
  // rightly be empty. Callers get a reference to the member, so its contents change when the
  // thumbnails are dropped or refreshed.
  if (m_bThumbnailsHeld) return m_Thumbnails;
  m_Thumbnails.clear();
  const MCImageList& l = m_ImageList;
  for (std::uint32_t p = 0; p < l.order.size(); ++p) {
    // Hidden frames get no entry, so an index into the list is not a frame position: with position
    // 1 hidden, entry 1 belongs to position 2.
    if (!l.order[p].visible) continue;
    if (l.framesOnDemand) {
      // The placeholder is drawn once and shared by all such entries; copying a QImage shares its
      // pixels until one copy is changed.
      static const QImage placeholder = Placeholder();
      m_Thumbnails.push_back(placeholder);
      continue;
    }
    MCImageItem* item = l.ItemAt(p);
    const MCBitmap* bitmap = item && item->GetLayer() ? item->GetLayer()->GetBitmap() : nullptr;
    if (!bitmap) continue;
    QImage preview;
    if (RenderFramePreview(l.isDicom ? l.FileOfFrame(p) : nullptr, bitmap, preview, 96,
                           GetPixelAspect(static_cast<std::int32_t>(p))))
      m_Thumbnails.push_back(preview);
  }
  m_bThumbnailsHeld = true;
  return m_Thumbnails;
}

void CZeltoDICOMDoc::RefreshThumbnails(const std::vector<std::int32_t>& positions) {
  const MCImageList& l = m_ImageList;
  // An empty list of positions stands for all frames, so everything is dropped and rendered again
  // on demand.
  if (positions.empty()) {
    RebuildThumbnails();
    return;
  }
  // A frame decoded on demand shows a placeholder whatever its image.
  if (l.framesOnDemand) return;
  // Thumbnails not held are rendered afresh when they are next asked for.
  if (m_bThumbnailsHeld) {
    // The old images are moved aside and the list is built anew in display order. Unchanged
    // positions reuse their image, and only the listed ones are rendered again, which keeps an
    // edit of one frame cheap in a long series.
    const std::vector<QImage> old = std::move(m_Thumbnails);
    m_Thumbnails.clear();
    std::size_t k = 0;
    for (std::uint32_t p = 0; p < l.order.size(); ++p) {
      if (!l.order[p].visible) continue;
      MCImageItem* item = l.ItemAt(p);
      const MCBitmap* bitmap = item && item->GetLayer() ? item->GetLayer()->GetBitmap() : nullptr;
      if (!bitmap) continue;
      const bool changed = std::find(positions.begin(), positions.end(), static_cast<std::int32_t>(p)) != positions.end();
      QImage preview;
      if (!changed && k < old.size())
        m_Thumbnails.push_back(old[k]);
      else if (RenderFramePreview(l.isDicom ? l.FileOfFrame(p) : nullptr, bitmap, preview, 96,
                                  GetPixelAspect(static_cast<std::int32_t>(p))))
        m_Thumbnails.push_back(preview);
      ++k;
    }
  }
  if (FrameLink* frame = GetFrameLink()) frame->FillThumbnailsPane(this);
}

}  // namespace tavren::viewer
