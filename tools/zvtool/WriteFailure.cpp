/*
 * Turns a file that cannot be opened or written into a message on standard error, and gives the
 * calling verb a result it can return or test. The cause of a failed write is looked for in the
 * path itself, its links, its folder and then the file; the writer's own words serve only when
 * that search finds nothing. Reasons for a failed open come from the dicom helpers, so the tool
 * and the viewer word them alike.
 */
#include "tools/zvtool/WriteFailure.h"

#include "platform/files/SafeWrite.h"
#include "viewer/app/AvailableMemory.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCImageList.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/dicom/OpenFailure.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tavren::zvtool {

std::string WriteProblem(const std::string& path) {
  // A save through a link writes the file the link names, in that file's folder.
  const std::filesystem::path target = files::replacedFile(path);
  // An empty target is reported as links that lead round in a circle, and no folder is looked at.
  if (target.empty()) return std::strerror(ELOOP);
  std::filesystem::path folder = target.parent_path();
  // A bare name such as out.dcm has an empty parent path, and the checks below need a folder to
  // look at, here the current one.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return "the folder " + folder.string() + " does not exist";
  if (!std::filesystem::is_directory(folder, ec)) return folder.string() + " is not a folder";
  // A file that is there is written in place where its folder takes no new file.
  if (!std::filesystem::exists(target, ec) && ::access(folder.c_str(), W_OK) != 0)
    return "the folder " + folder.string() + " cannot be written (" + std::strerror(errno) + ")";
  return files::overwriteRefusal(target);
}

int CannotWrite(const std::string& path, const std::string& fallback) {
  std::string why = WriteProblem(path);
  if (why.empty()) why = fallback;
  std::fprintf(stderr, "zvtool: cannot write %s%s\n", path.c_str(), why.empty() ? "" : (": " + why).c_str());
  return 1;
}

int NoSuchFrame(const std::string& path, int frameCount) {
  if (frameCount > 0)
    std::fprintf(stderr, "zvtool: %s has %d frame(s)\n", path.c_str(), frameCount);
  else
    std::fprintf(stderr, "zvtool: cannot open %s: %s\n", path.c_str(), NoFrameReason(path).c_str());
  return 1;
}

std::string NoFrameReason(const std::string& path) { return dicom::DescribeOpenFailure(path); }

bool FitsInMemory(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // A file whose size cannot be read counts as fitting, which leaves it to the open that follows
  // to fail and say why.
  const std::string shortfall = ec ? std::string() : viewer::MemoryShortfall(static_cast<double>(size));
  if (shortfall.empty()) return true;
  std::fprintf(stderr, "zvtool: %s\n", dicom::CannotOpenMessage(path, shortfall).c_str());
  return false;
}

bool SaysCutShort(const std::string& path, const dicom::MCDicom& ds) {
  if (dicom::DescribeCutShort(ds).empty()) return false;
  std::fprintf(stderr, "zvtool: %s\n", dicom::CannotOpenMessage(path).c_str());
  return true;
}

bool OpenViewerDocument(viewer::CZeltoDICOMDoc& doc, const std::string& path) {
  bool opened = false;
  const std::vector<std::string> boxes = viewer::CollectErrorBoxes([&] { opened = doc.OnOpenDocument(path); });
  std::string said;
  // Each box's text is taken by value so that its trailing blanks and line ends can be cut before
  // joining: "A \n" and "B" become "A; B".
  for (std::string text : boxes) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    said += (said.empty() ? "" : "; ") + text;
  }
  if (opened) {
    if (!said.empty()) std::fprintf(stderr, "zvtool: %s: %s\n", path.c_str(), said.c_str());
    return true;
  }
  // The viewer's box already is the line the tool gives; any other box goes before the reason.
  const std::string line = dicom::CannotOpenMessage(path);
  if (said.empty() || said == dicom::CannotOpenBoxLine(path))
    std::fprintf(stderr, "zvtool: %s\n", line.c_str());
  else
    std::fprintf(stderr, "zvtool: cannot open %s: %s (%s)\n", path.c_str(), said.c_str(),
                 dicom::DescribeOpenFailure(path).c_str());
  return false;
}

}  // namespace tavren::zvtool
