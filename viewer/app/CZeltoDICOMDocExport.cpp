// The document's frames out of the program: picture files of every frame and the HTML report.
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/DicomHtml.h"
#include "viewer/app/ExportHelpers.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace tavren::viewer {

// Returns the number of frames that could not be written, so 0 is full success; a frame that fails
// is counted and the loop goes on with the next.
std::int32_t CZeltoDICOMDoc::ExportFrames(const std::string& folder, const std::string& base,
                                          const std::string& extension, std::int32_t quality) {
  std::string name = base;
  ReplaceDotsWithUnderscores(name);
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  // Only "jpg" selects JPEG; every other extension is written as TIFF, while the file name keeps
  // the extension as given.
  const std::string format = extension == "jpg" ? "jpeg" : "tiff";
  const std::int32_t positions = GetFrameCount();
  std::int32_t failed = 0;
  for (std::int32_t p = 0; p < positions; ++p) {
    std::string path = prefix + name;
    if (positions < 2) {
      path += "." + extension;
    } else {
      char number[16];
      // Numbers in file names start at 1: position 0 of several gives "_0001.", and a position
      // past 9999 simply takes more digits.
      std::snprintf(number, sizeof number, "_%04d.", p + 1);
      path += number + extension;
    }
    try {
      const QImage picture = RenderFrame(p);
      if (picture.isNull()) {
        ++failed;
        continue;
      }
      // SavePicture returns the reason of a failure, so an empty string means the file was
      // written; -1 stands in for the quality where the format is TIFF.
      if (!SavePicture(picture, path, format, format == "jpeg" ? std::clamp(quality, 0, 100) : -1).empty()) ++failed;
    } catch (const std::exception&) {
      ++failed;
    }
  }
  return failed;
}

bool CZeltoDICOMDoc::ExportHtml(const std::string& folder, const std::string& base, std::int32_t quality) {
  if (!m_ImageList.isDicom || !m_ImageList.workDataset) return false;
  try {
    std::vector<QImage> frames;
    // All frames are held in memory together, since the report writer takes them as one list.
    for (std::int32_t p = 0; p < GetFrameCount(); ++p) frames.push_back(RenderFrame(p));
    WriteDicomHtml(folder, base, m_ImageList.workDataset.get(), frames, quality);
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::error_code ec;
    return std::filesystem::exists(prefix + base + ".html", ec);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tavren::viewer
