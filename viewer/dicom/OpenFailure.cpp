#include "OpenFailure.h"

#include "MCDicom.h"
#include "ReadMemory.h"
#include "platform/dicomcore/DataSetScan.h"
#include "platform/files/RegularFile.h"
#include "platform/text/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace tavren::dicom {

namespace {

// A data set without preamble starts with an element of group 0000, 0002 or 0008 in either byte
// order.
bool LooksLikeRawDataSet(const unsigned char* b, std::size_t n) {
  if (n < 8) return false;
  const unsigned little = b[0] | (b[1] << 8), big = (b[0] << 8) | b[1];
  for (unsigned g : {0x0000u, 0x0002u, 0x0008u})
    if (little == g || big == g) return true;
  return false;
}

// A storage class whose objects carry pixels (CR, DX, MG, CT, US, MR, SC, XA, RF, NM, PET, VL,
// RT Image and Dose): an object of one without them was cut short.
bool IsImageStorageClass(std::string uid) {
  while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0')) uid.pop_back();
  const std::string root = "1.2.840.10008.5.1.4.1.1.";
  if (uid.compare(0, root.size(), root) != 0) return false;
  const std::string rest = uid.substr(root.size());
  const std::string first = rest.substr(0, rest.find('.'));
  if (first == "481") return rest == "481.1" || rest == "481.2";
  if (rest == "4.2") return false;  // MR Spectroscopy
  for (const char* image : {"1", "2", "3", "4", "6", "7", "12", "20", "77", "128", "130"})
    if (first == image) return true;
  return false;
}

// The first bytes of a regular file (up to 132), never opening anything else; 0 with why when it
// cannot be read.
std::size_t ReadHead(const std::string& path, unsigned char (&head)[132], std::string* why = nullptr) {
  const int fd = files::openRegularFile(path, why);
  if (fd < 0) return 0;
  std::size_t n = 0;
  while (n < sizeof head) {
    const ssize_t got = ::read(fd, head + n, sizeof head - n);
    if (got > 0) {
      n += std::size_t(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      if (why) *why = std::strerror(errno);
      break;
    }
  }
  ::close(fd);
  return n;
}

// Number of Frames as the file gives it, when it gives one that counts no frame (0, -1, "x").
std::string InvalidFrameCount(const MCDicom& ds) {
  const MCDicomTag* frames = ds.FindTag(0x0028, 0x0008);
  if (!frames || ds.GetFrameCount() > 0) return {};
  std::string text = frames->GetValueString();
  text.resize(std::strlen(text.c_str()));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  return text;
}

std::string MemoryShortReason(const MCDicom& ds) {
  char text[160];
  const double room = MemoryRoomBytes();
  if (room > 0)
    std::snprintf(text, sizeof text, "there is not enough memory to open it (it needs about %.0f MB, %.0f MB are available)",
                  double(std::max<int64_t>(ds.memoryEstimate, 0)) / 1048576.0, room / 1048576.0);
  else
    std::snprintf(text, sizeof text, "there is not enough memory to open it (it needs about %.0f MB)",
                  double(std::max<int64_t>(ds.memoryEstimate, 0)) / 1048576.0);
  return text;
}

std::string PixelReason(const MCDicom& ds) {
  if (std::string cut = DescribeCutShort(ds); !cut.empty()) return cut;
  if (ds.FindTag(0x7FE0, 0x0010) && ds.FindTag(0x0028, 0x0008) && ds.GetFrameCount() <= 0)
    return "its Number of Frames is invalid (" + InvalidFrameCount(ds) + ")";
  if (ds.GetFrameCount() <= 0 || !ds.FindTag(0x7FE0, 0x0010)) return "it holds no image pixels";
  const std::string form = DescribePixelForm(ds);
  return form.empty() ? "its pixels cannot be decoded" : "its pixels cannot be decoded (" + form + ")";
}

}  // namespace

std::string DescribeCutShort(const MCDicom& ds) {
  // An image cut where an element ends reads as a whole data set without its pixels, and the
  // reader cannot tell the two apart: what is known is named, the cut only as what it may be.
  // Elements come in tag order, so one cut before its pixels has Rows and Columns, or ends before
  // them; an object of an image class that goes on past them without any is whole, only pixel-less.
  if (ds.FindTag(0x7FE0, 0x0010)) return {};
  const MCDicomTag* sopClass = ds.FindTag(0x0008, 0x0016);
  if (!sopClass) sopClass = ds.FindTag(0x0002, 0x0002);
  const auto& tags = ds.Tags();
  const bool endsBeforeRows =
      tags.empty() || !tags.back() || (uint32_t(tags.back()->group) << 16 | tags.back()->element) < 0x00280010u;
  if ((ds.rows > 0 && ds.columns > 0) ||
      (sopClass && IsImageStorageClass(sopClass->GetValueString()) && endsBeforeRows))
    return "it has no pixel data: it may be truncated";
  return {};
}

std::string DescribeFramesPastPixels(const MCDicom& ds) {
  const MCDicomTag* pixels = ds.FindTag(0x7FE0, 0x0010);
  if (!pixels || ds.frameCount <= 1) return {};
  const uint64_t claimed = uint64_t(ds.frameCount);
  uint64_t held = 0;
  if (pixels->IsUndefinedLength() || !pixels->children.empty()) {
    // A frame takes one fragment at the least. A fragment missing from the stream is a damaged
    // frame, said when it is shown; a count past what the value's bytes could hold items for (8
    // bytes each) is no damage but a false count.
    uint64_t bytes = 0;
    for (const auto& item : pixels->children) bytes += 8 + uint64_t(item ? item->GetDataLength() : 0);
    held = std::max<uint64_t>(pixels->children.empty() ? 0 : pixels->children.size() - 1, bytes / 8);
  } else {
    const int bits = ds.bitsAllocated;
    if (ds.rows <= 0 || ds.columns <= 0 || bits <= 0) return {};
    unsigned __int128 frameBits = (unsigned __int128)uint64_t(ds.rows) * uint64_t(ds.columns) * uint64_t(bits) *
                                  uint64_t(ds.GetSamplesPerPixel());
    if (ds.IsYBRFull422()) frameBits = frameBits * 2 / 3;
    if (frameBits == 0) return {};
    const unsigned __int128 valueBits = (unsigned __int128)pixels->GetLength() * 8;
    held = uint64_t((valueBits + frameBits - 1) / frameBits);
  }
  if (claimed <= held) return {};
  return "its Number of Frames (" + std::to_string(claimed) + ") needs more pixels than the file holds";
}

std::string DescribePixelForm(const MCDicom& ds) {
  std::string syntax;
  if (const MCDicomTag* ts = ds.FindTag(0x0002, 0x0010)) {
    syntax = ts->GetValueString();
    while (!syntax.empty() && (syntax.back() == ' ' || syntax.back() == '\0')) syntax.pop_back();
  }
  const std::string name = MCDicom::CompressionNameFor(syntax);
  // Bits Allocated is an unsigned 16-bit value: 65535 is named as the file gives it.
  if (uint16_t(ds.bitsAllocated) > 16) return std::to_string(uint16_t(ds.bitsAllocated)) + " bits allocated";
  if (name == "UNKNOWN" && !syntax.empty()) return "transfer syntax " + syntax;
  if (name != "NONE" && name != "UNKNOWN") return name;
  return {};
}

std::string DescribeOpenFailure(const std::string& path) {
  // A link that leads back to itself, or a folder on the way that may not be entered, is no
  // missing file: the user has to mend something else.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ELOOP) return "its symbolic links lead round in a loop (too many levels of symbolic links)";
    if (error != ENOENT && error != ENOTDIR) return std::string("it cannot be reached (") + std::strerror(error) + ")";
    return "the file does not exist";
  }
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return "the file does not exist";
  if (std::filesystem::is_directory(status)) return "it is a folder, not a file";
  // A named pipe would block the look until a writer came; a device is no image.
  if (!std::filesystem::is_regular_file(status)) return "it is not a regular file";
  unsigned char head[132] = {};
  std::string why;
  const std::size_t n = ReadHead(path, head, &why);
  if (!why.empty()) return why == files::kNotRegularFile ? "it is not a regular file" : "it cannot be read (" + why + ")";
  if (n == 0) return "the file is empty";
  const bool part10 = n == sizeof head && std::memcmp(head + 128, "DICM", 4) == 0;
  const bool papyrus = n >= 7 && std::memcmp(head, "PAPYRUS", 7) == 0;
  if (papyrus) return "it is a PAPYRUS file, which is not read";
  if (!part10 && !LooksLikeRawDataSet(head, n)) return "it is not a DICOM file";
  // The reader refuses these whole, before it would take them for damaged.
  if (const DataSetScan scan = ScanFile(path); scan.pastBounds()) return scan.problem;
  MCDicom header;
  try {
    if (!header.OpenHeader(path)) {
      if (!header.paletteRefusal.empty()) return header.paletteRefusal;
      return part10 ? "its DICOM header is damaged or truncated" : "it is not a DICOM file";
    }
  } catch (const MCDicom::MCError& e) {
    return std::string("its DICOM header cannot be read (") + e.what() + ")";
  }
  // The elements are read to their end, but a long value (the pixels above all) is only passed
  // by: why a file did not open is worked out without reading it whole again, and without
  // running out of memory where the open did.
  MCDicom whole;
  whole.leaveLargeValues = true;
  try {
    if (!whole.OpenDirect(path)) {
      if (!whole.memoryRefusal.empty()) return whole.memoryRefusal;
      return "it is truncated or damaged: its elements run past what can be read";
    }
  } catch (const MCDicom::MCError& e) {
    return std::string("it is truncated or damaged (") + e.what() + ")";
  }
  if (std::string past = DescribeFramesPastPixels(whole); !past.empty()) return past;
  // Sound elements and frames of stored pixels, which need no decoder: what failed was the memory
  // to hold them.
  if (whole.GetFrameCount() > 0 && whole.FindTag(0x7FE0, 0x0010) && DescribeCutShort(whole).empty() &&
      DescribePixelForm(whole).empty() && EqualsNoCase(whole.compressionName, "NONE"))
    return MemoryShortReason(whole);
  // Without frames to show (or cut before its pixels) it is what the viewer's box calls an unknown
  // file format; frames it cannot decode keep their own words.
  const std::string reason = PixelReason(whole);
  if (whole.GetFrameCount() > 0 && DescribeCutShort(whole).empty()) return reason;
  // Pixels under a count of no frames: named for what is wrong, not as an unknown format.
  if (DescribeCutShort(whole).empty() && whole.FindTag(0x7FE0, 0x0010) && whole.FindTag(0x0028, 0x0008)) return reason;
  return "Unknown file format (" + reason + ")";
}

std::string CannotOpenMessage(const std::string& path) { return CannotOpenMessage(path, std::string()); }

std::string CannotOpenBoxLine(const std::string& path) { return CannotOpenBoxLine(path, std::string()); }

std::string CannotOpenMessage(const std::string& path, const std::string& reason) {
  return "cannot open " + path + ": " + (reason.empty() ? DescribeOpenFailure(path) : reason);
}

std::string CannotOpenBoxLine(const std::string& path, const std::string& reason) {
  std::string line = CannotOpenMessage(path, reason);
  line[0] = 'C';
  return line;
}

std::string UnreadableFilesText(const std::vector<std::string>& paths, std::size_t limit) {
  return UnreadableFilesText(paths, {}, limit);
}

std::string UnreadableFilesText(const std::vector<std::string>& paths, const std::vector<std::string>& reasons,
                                std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < paths.size() && i < limit; ++i)
    text += (text.empty() ? "" : "\n") + CannotOpenBoxLine(paths[i], i < reasons.size() ? reasons[i] : std::string());
  if (paths.size() > limit)
    text += "\n... and " + std::to_string(paths.size() - limit) + " more file(s) that cannot be opened";
  return text;
}

bool HasDicomPreamble(const std::string& path) {
  unsigned char head[132] = {};
  return ReadHead(path, head) == sizeof head && std::memcmp(head + 128, "DICM", 4) == 0;
}

}  // namespace tavren::dicom
