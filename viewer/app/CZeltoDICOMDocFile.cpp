// The document's file road: turning a path into frames, writing the document back by format, and
// reloading it from its files.
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/ExportHelpers.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/media/DicomdirWriter.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/imaging/MCBitmapHeader.h"
#include "viewer/imaging/qt/MCBitmapExchange.h"
#include "platform/files/RegularFile.h"
#include "platform/files/SafeWrite.h"

#include <cstdio>
#include <filesystem>

namespace tavren::viewer {

namespace {

struct PictureFormat {
  const char* extension;
  const char* format;  // the image writer's format
  bool withQuality;
};

// The picture formats a non-DICOM document is saved in; JPEG 2000 has its own writer.
constexpr PictureFormat kSaveFormats[] = {{".tif", "tiff", false}, {".tiff", "tiff", false},
                                          {".jpg", "jpeg", true},  {".jpeg", "jpeg", true},
                                          {".jpe", "jpeg", true},  {".bmp", "bmp", false},
                                          {".png", "png", false}};

void ShowSaveFailure(const std::string& path, const std::string& why) {
  ShowErrorBox("Cannot write the file " + path + (why.empty() ? "" : ": " + why) + "    ");
}

}  // namespace

bool CZeltoDICOMDoc::OnOpenDocument(const std::string& path) {
  // Every reader below would open what it is given; a named pipe would hold the window for good.
  if (!files::isRegularFile(path)) return false;
  // A save killed while it wrote this file in place left its old content beside it: that goes
  // back before the file is read.
  files::recoverInterruptedSaves(std::filesystem::path(path).parent_path());
  m_strPathName = path;
  if (m_pView) m_pView->OnResetView();
  // A read the user stopped, or a file refused for its size, is not tried as a picture.
  const bool loaded = m_ImageList.LoadFile(path) ||
                      (!m_ImageList.loadCancelled && !m_ImageList.loadRefused &&
                       (LoadTiff16() || LoadGdiplusImage() || LoadJpeg2000()));
  if (loaded) {
    if (MCBitmap* b = GetCurrentBitmap()) {
      const auto h = b->GetHeader();
      m_nWandTolerance = h.bitsPerPixel == 16 && !MCBitmap::IsColor(b->GetBlock()) ? 100 : 10;
    }
  }
  const MCImageList& l = m_ImageList;
  if (l.items.empty() || l.order.empty() || l.currentFrame >= l.order.size() ||
      !l.ItemAt(l.currentFrame)) {
    m_strPathName.clear();
    return false;
  }
  m_strTitle = dicom::GetFileNameOfPath(path);
  ResetColors();
  RebuildThumbnails();
  return true;
}

void CZeltoDICOMDoc::SetPathName(const std::string& path) {
  m_strPathName = path;
  m_strTitle = dicom::GetFileNameOfPath(path);
}

bool CZeltoDICOMDoc::LoadTiff16() {
  const std::string extension = PathExtension(m_strPathName);
  if (extension != ".tif" && extension != ".tiff") return false;
  std::unique_ptr<MCBitmap> bitmap = ReadTiff16(m_strPathName);
  if (!bitmap) return false;
  return m_ImageList.LoadFromBitmap(bitmap.release());
}

bool CZeltoDICOMDoc::LoadGdiplusImage() {
  std::unique_ptr<MCBitmap> bitmap = ReadQtPicture(m_strPathName);
  if (!bitmap) return false;
  if (!m_ImageList.LoadFromBitmap(bitmap.release())) return false;
  return GetCurrentBitmap() != nullptr;
}

bool CZeltoDICOMDoc::LoadJpeg2000() {
  const std::string extension = PathExtension(m_strPathName);
  if (extension != ".jp2" && extension != ".j2k") return false;
  // The extension of the name's last dot, as the save chose the format by it.
  std::unique_ptr<MCBitmap> bitmap = LoadJpeg2000As(m_strPathName, extension);
  if (!bitmap) return false;
  return m_ImageList.LoadFromBitmap(bitmap.release());
}

bool CZeltoDICOMDoc::SaveDocument(const std::string& path) {
  m_strSaveFailure.clear();
  try {
    if (m_ImageList.isDicom) {
      // The writer puts the file under a temporary name and renames it when it is whole.
      if (m_ImageList.SaveFile(path)) return true;
      if (m_ImageList.workDataset) m_strSaveFailure = m_ImageList.workDataset->saveFailure;
      ShowSaveFailure(path, m_strSaveFailure);
      return false;
    }
    return SaveFrameAsImage(path, m_nJpegQuality);
  } catch (const std::exception&) {
    ShowSaveFailure(path, m_strSaveFailure);
    return false;
  }
}

bool CZeltoDICOMDoc::SaveFrameAsImage(const std::string& path, std::int32_t quality) {
  m_strSaveFailure.clear();
  try {
    quality = std::clamp(quality, 0, 100);
    const std::string extension = PathExtension(path);
    if (extension == ".jp2" || extension == ".j2k") {
      if (SaveJpeg2000(path, static_cast<std::uint8_t>(quality))) return true;
      ShowSaveFailure(path, m_strSaveFailure);
      return false;
    }
    const PictureFormat* format = nullptr;
    for (const PictureFormat& f : kSaveFormats)
      if (extension == f.extension) format = &f;
    if (!format) {
      ShowErrorBox("The file type of " + dicom::GetFileNameOfPath(path) + " cannot be written    ");
      return false;
    }
    if (CurrentIsHidden()) ValidateCurrent();
    const QImage picture = RenderFrame(static_cast<std::int32_t>(m_ImageList.currentFrame));
    if (picture.isNull()) {
      ShowErrorBox("There is no frame to save    ");
      return false;
    }
    m_strSaveFailure = SavePicture(picture, path, format->format, format->withQuality ? quality : -1);
    if (!m_strSaveFailure.empty()) ShowSaveFailure(path, m_strSaveFailure);
    return m_strSaveFailure.empty();
  } catch (const std::exception&) {
    ShowSaveFailure(path, m_strSaveFailure);
    return false;
  }
}

bool CZeltoDICOMDoc::SaveJpeg2000(const std::string& path, std::uint8_t quality) {
  m_strSaveFailure.clear();
  const std::string extension = PathExtension(path);
  if (extension != ".jp2" && extension != ".j2k") return false;
  if (CurrentIsHidden()) ValidateCurrent();
  std::unique_ptr<imaging::MCDib> dib = RenderFrameToBitmap(static_cast<std::int32_t>(m_ImageList.currentFrame));
  if (!dib) return false;
  // The format is the one of the name's last dot, also for a name with several.
  return WriteJpeg2000As(path, extension, dib.get(), quality, &m_strSaveFailure);
}

// ---- Series

namespace {

// The title without the characters a file name cannot hold: they become blanks.
std::string SeriesPathTitle(const std::string& title) {
  std::string name = title;
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string_view("\\/:<>*\"?|").find(c) != std::string_view::npos) c = ' ';
  }
  return name;
}

std::string TrimmedText(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

void CZeltoDICOMDoc::FinishSeriesLoad() {
  if (MCBitmap* b = GetFrameBitmap(0)) {
    const auto h = b->GetHeader();
    m_nWandTolerance = h.bitsPerPixel == 16 && !MCBitmap::IsColor(b->GetBlock()) ? 100 : 10;
  }
  // Window and level behave alike over the whole series.
  bool any = false;
  std::int32_t maxValue = 0, minValue = 0, maxWidth = 0, minWidth = 0;
  for (std::int32_t p = 0; p < GetFrameCount(); ++p) {
    const MCImageItem* item = GetFrameItem(p);
    if (!item) continue;
    if (!any) {
      minValue = item->window[2];
      maxValue = item->window[3];
      minWidth = item->window[6];
      maxWidth = item->window[7];
      any = true;
      continue;
    }
    maxValue = std::max(maxValue, item->window[3]);
    minValue = std::min(minValue, item->window[2]);
    maxWidth = std::max(maxWidth, item->window[7]);
    minWidth = std::min(minWidth, item->window[6]);
  }
  if (any) {
    for (auto& item : m_ImageList.items) {
      if (!item) continue;
      item->window[2] = minValue;
      item->window[3] = maxValue;
      item->window[6] = minWidth;
      item->window[7] = maxWidth;
    }
  }
  RebuildThumbnails();
  if (m_pView) m_pView->Relayout(true);
  ResetColors();
  if (FrameLink* frame = GetFrameLink()) frame->RefreshColorsPane();

  media::MCSeriesEntry* entry = m_ImageList.SelectedSeries();
  if (!entry) return;
  std::string title;
  if (entry->GetFileCount() == 1 && !entry->partedFromOtherPatient) {
    title = dicom::GetFileNameOfPath(entry->GetFileName(0));
    if (const auto slash = title.rfind('\\'); slash != std::string::npos) title = title.substr(slash + 1);
  } else {
    title = entry->GetPatientName();
    // A series parted from another patient's files under one index record bears the name its
    // files hold: the index's name is the one that did not tell the two apart.
    if (entry->partedFromOtherPatient && m_ImageList.workDataset)
      if (const std::string own = TrimmedText(m_ImageList.workDataset->dicom.GetPatientName()); !own.empty())
        title = own;
    if (const std::string d = TrimmedText(entry->GetSeriesDescription()); !d.empty())
      title += " - " + d;
    else if (const std::string s = TrimmedText(entry->GetStudyDescription()); !s.empty())
      title += " - " + s;
  }
  m_strTitle = title;
  if (m_strPathName.empty()) m_strPathName = entry->GetRootFolder() + SeriesPathTitle(title);
  if (FrameLink* frame = GetFrameLink()) frame->AttachDocument(this);
}

bool OpenSeriesInDocument(MCSeriesProgress* progress, CZeltoDICOMDoc* doc, const media::MCStudyList& source,
                          std::uint32_t patient, std::uint32_t study, std::uint32_t series, bool wholeModel) {
  if (!doc) return false;
  try {
    doc->m_ImageList.Clear();
    doc->DropThumbnails();
    // The documents of one list share it where it is held for sharing; another is copied once.
    std::shared_ptr<media::MCStudyList> model =
        wholeModel ? std::const_pointer_cast<media::MCStudyList>(source.weak_from_this().lock()) : nullptr;
    if (!model) {
      model = std::make_shared<media::MCStudyList>();
      if (wholeModel) {
        model->CopyFrom(source);
      } else {
        model->CopyPatientSubset(patient, study, series, source);
        patient = study = series = 0;
      }
    }
    doc->m_ImageList.ShareStudyList(std::move(model));
    const std::weak_ptr<void> life = doc->m_ImageList.LifeToken();
    const bool loaded = doc->m_ImageList.LoadSeries(patient, study, series, progress);
    if (life.expired() || !loaded || doc->GetFrameCount() == 0) return false;
    doc->FinishSeriesLoad();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CZeltoDICOMDoc::NavigateToSeries(std::uint32_t patient, std::uint32_t study, std::uint32_t series,
                                      MCSeriesProgress* progress) {
  try {
    std::unique_ptr<MCSeriesProgress> window;
    if (!progress && GetFrameLink()) {
      window = GetFrameLink()->BeginSeriesProgress();
      progress = window.get();
    }
    const std::weak_ptr<void> life = m_ImageList.LifeToken();
    const bool loaded = m_ImageList.LoadSeries(patient, study, series, progress);
    // The document may have been closed while the load let events through.
    if (life.expired()) return false;
    if (!loaded) {
      // A cancelled load has emptied the document: its window goes.
      if (progress && progress->Cancelled() && GetFrameLink()) GetFrameLink()->CloseDocumentLater(this);
      return false;
    }
    window.reset();
    FinishSeriesLoad();
    if (GetFrameCount() > 0) m_ImageList.currentFrame = 0;
    m_ImageList.UpdateCurrentFile();
    if (m_pView) m_pView->SetFirstTileFrame(0);
    OnFrameChanged();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void CZeltoDICOMDoc::OnRevert() {
  try {
    if (m_ImageList.isSeries) {
      std::unique_ptr<MCSeriesProgress> window;
      if (FrameLink* frame = GetFrameLink()) window = frame->BeginSeriesProgress();
      const std::weak_ptr<void> life = m_ImageList.LifeToken();
      const MCImageList& l = m_ImageList;
      // A load that fails or is cancelled leaves the list empty: the view and panes follow that too.
      m_ImageList.LoadSeries(l.selectedPatient, l.selectedStudy, l.selectedSeries, window.get());
      if (life.expired()) return;
      window.reset();
      RebuildThumbnails();
      ResetColors();
    } else {
      if (m_strPathName.empty()) return;
      const std::string path = m_strPathName;
      m_ImageList.Clear();
      DropThumbnails();
      OnOpenDocument(path);
    }
    if (FrameLink* frame = GetFrameLink()) frame->AttachDocument(this);
    if (m_pView) m_pView->Relayout(true);
    OnFrameChanged();
  } catch (const std::exception&) {
  }
}

bool CZeltoDICOMDoc::OnUpdateRevert() const { return !m_strPathName.empty() || m_ImageList.isSeries; }

int WriteDicomdirForFolder(const std::string& folder, bool includeSubfolders, std::string* why) {
  try {
    std::string seriesTemplate;
    if (const MCUserOptions* o = UserOptions(); o && o->useSeriesTemplate) seriesTemplate = o->GetSeriesTemplateFile();
    media::MCStudyList list;
    list.LoadFolder(folder, includeSubfolders, seriesTemplate);
    if (list.GetPatientCount() == 0) {
      if (why) *why = "no readable DICOM file in " + folder;
      return -2;
    }
    return media::WriteFolderListDicomdir(list, includeSubfolders, "QUARNETIX", why) ? 1 : 0;
  } catch (const std::exception&) {
    if (why) *why = "cannot read the files of " + folder;
    return 0;
  }
}

}  // namespace tavren::viewer
