// The document's file road: turning a path into frames, writing the document back by format, and
// reloading it from its files.
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/ExportHelpers.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/imaging/MCBitmapHeader.h"
#include "viewer/imaging/qt/MCBitmapExchange.h"

#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cstdio>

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

void ShowSaveFailure(const std::string& path) { ShowErrorBox("Cannot write the file " + path + "    "); }

}  // namespace

bool CZeltoDICOMDoc::OnOpenDocument(const std::string& path) {
  m_strPathName = path;
  if (m_pView) m_pView->OnResetView();
  const bool loaded = m_ImageList.LoadFile(path) || LoadTiff16() || LoadGdiplusImage() || LoadJpeg2000();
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

bool CZeltoDICOMDoc::LoadTiff16() {
  const std::string extension = PathExtension(m_strPathName);
  if (extension != ".tif" && extension != ".tiff") return false;
  std::unique_ptr<MCBitmap> bitmap = ReadTiff16(m_strPathName);
  if (!bitmap) return false;
  return m_ImageList.LoadFromBitmap(bitmap.release());
}

bool CZeltoDICOMDoc::LoadGdiplusImage() {
  QImageReader reader(QString::fromStdString(m_strPathName));
  // JPEG 2000 opens only by its own extensions, through its own loader.
  if (reader.format() == "jp2") return false;
  const QImage image = reader.read();
  if (image.isNull() || image.width() == 0 || image.height() == 0) return false;
  auto bitmap = std::make_unique<MCBitmap>(imaging::CreateFromGdiplus(&image));
  if (!bitmap->GetBlock()) return false;
  if (!m_ImageList.LoadFromBitmap(bitmap.release())) return false;
  return GetCurrentBitmap() != nullptr;
}

bool CZeltoDICOMDoc::LoadJpeg2000() {
  const std::string extension = PathExtension(m_strPathName);
  if (extension != ".jp2" && extension != ".j2k") return false;
  std::unique_ptr<MCBitmap> bitmap = LoadJpeg2000File(m_strPathName);
  if (!bitmap) return false;
  return m_ImageList.LoadFromBitmap(bitmap.release());
}

bool CZeltoDICOMDoc::SaveDocument(const std::string& path) {
  try {
    if (m_ImageList.isDicom) {
      // The writer puts the file under a temporary name and renames it when it is whole.
      if (m_ImageList.SaveFile(path)) return true;
      ShowSaveFailure(path);
      return false;
    }
    const std::string extension = PathExtension(path);
    if (extension == ".jp2" || extension == ".j2k") {
      if (SaveJpeg2000(path, static_cast<std::uint8_t>(std::clamp(m_nJpegQuality, 0, 100)))) return true;
      ShowSaveFailure(path);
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
    QSaveFile file(QString::fromStdString(path));
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
      QImageWriter writer(&file, format->format);
      if (format->withQuality) writer.setQuality(std::clamp(m_nJpegQuality, 0, 100));
      written = writer.write(picture);
    }
    if (written) written = file.commit();
    else file.cancelWriting();
    if (!written) ShowSaveFailure(path);
    return written;
  } catch (const std::exception&) {
    ShowSaveFailure(path);
    return false;
  }
}

bool CZeltoDICOMDoc::SaveJpeg2000(const std::string& path, std::uint8_t quality) {
  const std::string extension = PathExtension(path);
  if (extension != ".jp2" && extension != ".j2k") return false;
  if (CurrentIsHidden()) ValidateCurrent();
  std::unique_ptr<imaging::MCDib> dib = RenderFrameToBitmap(static_cast<std::int32_t>(m_ImageList.currentFrame));
  if (!dib) return false;
  // The writer reads the format from the name's first dot: the temporary name has exactly one.
  const std::string folder = dicom::GetFolderOfPath(path);
  QTemporaryFile temporary(QString::fromStdString((folder.empty() ? std::string("./") : folder) +
                                                  "zvsave-XXXXXX" + extension));
  if (!temporary.open()) return false;
  const std::string temporaryName = temporary.fileName().toStdString();
  temporary.close();
  if (!WriteJpeg2000File(temporaryName, dib.get(), quality)) return false;
  if (std::rename(temporaryName.c_str(), path.c_str()) != 0) return false;
  temporary.setAutoRemove(false);
  return true;
}

void CZeltoDICOMDoc::OnRevert() {
  if (m_strPathName.empty()) return;
  const std::string path = m_strPathName;
  m_ImageList.Clear();
  m_Thumbnails.clear();
  OnOpenDocument(path);
  if (m_pView) m_pView->Relayout(true);
  OnFrameChanged();
}

bool CZeltoDICOMDoc::OnUpdateRevert() const { return !m_strPathName.empty() || m_ImageList.isSeries; }

}  // namespace tavren::viewer
