// zvtool html, picture and sysinfo: frames and files out of the viewer, the system snapshot and the
// System Info page.
#include "tools/zvtool/Export.h"
#include "tools/zvtool/Platform.h"
#include "tools/zvtool/WriteFailure.h"

#include "viewer/app/CSysInfo.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/DicomHtml.h"
#include "viewer/app/ExportHelpers.h"
#include "viewer/app/SystemInfoText.h"
#include "viewer/dicom/OpenFailure.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/qt/MCBitmapExchange.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace tavren::zvtool {

namespace {

// Qt reads the platform choice while the application object is built, so ChooseQtPlatform comes
// first. QGuiApplication keeps referring to argc and argv for its whole life, which is why both
// are static and not locals of this function. The caller holds the returned object until its last
// image has been drawn and saved.
std::unique_ptr<QGuiApplication> StartGui(char* program) {
  ChooseQtPlatform();
  static int argc = 1;
  static char* argv[] = {program, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

// The optional "--quality Q" after the fixed arguments; false for anything else.
bool ParseQuality(int argc, char** argv, int first, int& quality) {
  // With no option left the caller's default stays in `quality`. Otherwise exactly two more
  // arguments must follow: for first = 4, argc is 4 or 6 and nothing else passes.
  if (argc == first) return true;
  if (argc != first + 2 || std::string(argv[first]) != "--quality") return false;
  char end = 0;
  // The extra %c catches trailing text: "85" converts one item and passes, "85x" converts two and
  // is refused. Values such as -1 or 101 fail the range test.
  return std::sscanf(argv[first + 1], "%d%c", &quality, &end) == 1 && quality >= 0 && quality <= 100;
}

// The result keeps its dot, so ".TIF" comes back as ".tif". A dot that belongs to a folder does
// not count: in "/a.b/scan" the last dot (2) lies before the last slash (4), and the result is
// empty.
std::string LowerExtension(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string e = path.substr(dot);
  // std::tolower is undefined for negative values, so each character goes in as an unsigned char;
  // bytes of a non-ASCII name could otherwise be negative.
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

}  // namespace

// The writer's own result is not what decides the exit status: the page is removed before the
// writing and looked for afterwards.
int Html(int argc, char** argv) {
  if (argc < 4) return 2;
  viewer::CZeltoDICOMDoc doc;
  // The default quality is the document's own setting, so the document has to exist before the
  // options are parsed.
  int quality = doc.m_nJpegQuality;
  if (!ParseQuality(argc, argv, 4, quality)) return 2;
  const auto gui = StartGui(argv[0]);
  const std::string path = argv[2], folder = argv[3];
  if (!OpenViewerDocument(doc, path)) return 1;
  // A document can open without being DICOM; the report is built from a DICOM file, so such a
  // document ends here with status 1.
  if (!doc.IsDicom()) {
    std::fprintf(stderr, "zvtool: cannot open %s: %s\n", path.c_str(), dicom::DescribeOpenFailure(path).c_str());
    return 1;
  }
  std::vector<QImage> frames;
  // All frames are rendered, in frame order, before anything is written, so memory use grows with
  // the frame count.
  for (std::int32_t p = 0; p < doc.GetFrameCount(); ++p) frames.push_back(doc.RenderFrame(p));
  std::string name = viewer::GetExportFileTitle(path);
  // Without a title the page would be named just ".html".
  if (name.empty()) name = "Untitled";
  std::error_code ignored;
  // An error here is not reported at once. If the folder cannot be made, the page cannot be
  // written either, and the check at the end returns 1.
  std::filesystem::create_directories(folder, ignored);
  const std::filesystem::path page = std::filesystem::path(folder) / (name + ".html");
  // Removes the page of an earlier run, which would otherwise pass the existence test below even
  // if this run wrote nothing.
  std::filesystem::remove(page, ignored);
  viewer::WriteDicomHtml(folder, name, doc.GetCurrentFile(), frames, quality);
  return std::filesystem::exists(page) ? 0 : 1;
}

int Picture(int argc, char** argv) {
  if (argc < 4) return 2;
  int quality = 100;
  if (!ParseQuality(argc, argv, 4, quality)) return 2;
  const auto gui = StartGui(argv[0]);
  const std::string in = argv[2], out = argv[3];
  // The input's extension chooses the reader and the output's the writer, both regardless of case.
  const std::string inExt = LowerExtension(in), outExt = LowerExtension(out);
  // A reader that succeeds fills one of these two: `bitmap` for picture files, `dicomShown` for a
  // DICOM frame. `why` collects the reason when a picture reader fails.
  std::unique_ptr<imaging::MCBitmap> bitmap;
  QImage dicomShown;
  std::string why;
  if (inExt == ".tif" || inExt == ".tiff") {
    // As the viewer opens it: 16-bit grey by its own reader, every other TIFF through Qt's.
    bitmap = viewer::ReadTiff16(in);
    if (!bitmap) bitmap = viewer::ReadQtPicture(in, &why);
  } else if (!viewer::Jpeg2000ExtensionOf(in).empty()) {
    bitmap = viewer::LoadJpeg2000File(in);
    if (!bitmap) why = "it cannot be decoded as JPEG 2000 (a JP2 file named .jp2, a codestream .j2k)";
  } else if (inExt == ".png") {
    bitmap = viewer::ReadQtPicture(in, &why);
  } else {
    // Anything else is read as DICOM: its first frame as the viewer shows it.
    if (!FitsInMemory(in)) return 1;
    imaging::MCDicomFile file;
    if (!file.OpenOnDemand(in, true)) {
      std::fprintf(stderr, "zvtool: %s is not a picture this verb reads (.tif .tiff .jp2 .j2k .png) nor a DICOM file "
                           "it can open: %s\n",
                   in.c_str(), dicom::DescribeOpenFailure(in).c_str());
      return 1;
    }
    // A file that ends early is refused before its frame is asked for, so that a partly filled
    // picture is not written as the real one.
    if (SaysCutShort(in, file.dicom)) return 1;
    if (file.GetFrameCount() <= 0) return NoSuchFrame(in, file.GetFrameCount());
    imaging::MCBitmap* frame = file.GetFrame(0);
    // A frame object without a pixel block is as unusable as no frame at all, and both give the
    // same message.
    if (!frame || !frame->GetBlock()) {
      const std::string form = file.DescribeFrameProblem(0);
      std::fprintf(stderr, "zvtool: the first frame of %s cannot be decoded%s\n", in.c_str(),
                   form.empty() ? "" : (" (" + form + ")").c_str());
      return 1;
    }
    // `file` and its frames end with this branch, so the display image is made here and kept in
    // `dicomShown`. The file is passed along for its display settings, and the pixel shape then
    // corrects the proportions of pixels that are not square.
    dicomShown = imaging::ShownWithPixelAspect(
        imaging::MCBitmapToGdiplusBitmap(*frame, &file, file.dicom.IsMonochrome1(), false),
        file.GetPixelShape(0));
  }
  // One check serves all readers. The general wording is for failures that left no reason, such as
  // a DICOM frame that gave a null image.
  if (!bitmap && dicomShown.isNull()) {
    std::fprintf(stderr, "zvtool: %s cannot be read as a picture: %s\n", in.c_str(),
                 why.empty() ? "no reader takes it" : why.c_str());
    return 1;
  }
  // Colour pictures pass unchanged; grey ones as the viewer shows them, through their default window.
  QImage shown = dicomShown;
  // This QImage constructor only borrows the bitmap's memory, and the row length is passed because
  // rows may be padded. copy() gives `shown` pixels of its own. Any depth other than 24 bits takes
  // the display conversion below.
  if (bitmap && bitmap->GetHeader().bitsPerPixel == 24)
    shown = QImage(bitmap->GetBits(), bitmap->GetWidth(), bitmap->GetHeight(), bitmap->GetRowBytes(),
                   QImage::Format_RGB888)
                .copy();
  else if (bitmap)
    shown = imaging::MCBitmapToGdiplusBitmap(*bitmap, nullptr, false, false);
  bool written = false;
  if (outExt == ".png") {
    // SavePicture returns an error text, so an empty string means success. The quality option has
    // no effect on PNG output.
    written = !shown.isNull() && viewer::SavePicture(shown, out, "png").empty();
  } else {
    // Every output name other than .png goes to the JPEG 2000 writer. The quality was limited to
    // 0..100 by ParseQuality, so the cast to one byte loses nothing.
    imaging::MCDib dib;
    imaging::CreateDibFromGdiplus(dib, &shown);
    written = viewer::WriteJpeg2000File(out, &dib, static_cast<std::uint8_t>(quality));
    // The extension is looked at only after the writer has failed: an unsupported one gets the
    // message naming the accepted types, while a supported one falls through to CannotWrite.
    if (!written && viewer::Jpeg2000ExtensionOf(out).empty()) {
      std::fprintf(stderr, "zvtool: cannot write %s: zvtool picture writes .png, .jp2 and .j2k files only\n", out.c_str());
      return 1;
    }
  }
  if (!written) return CannotWrite(out);
  return 0;
}

int SysInfo() {
  viewer::CSysInfo info;
  info.Collect();
  std::printf("os=%s\nversion=%u.%u.%u\ncpus=%u\ncpuMHz=%u\ncpu=%s\ncpuIdentifier=%s\ncpuVendor=%s\n",
              info.m_strOSName.c_str(), info.m_nMajor, info.m_nMinor, info.m_nBuild, info.m_nCpus, info.m_nCpuMHz,
              info.m_strCpuName.c_str(), info.m_strCpuIdentifier.c_str(), info.m_strCpuVendor.c_str());
  // The casts make the arguments match %llu whatever integer type the fields have.
  std::printf("memoryLoad=%u\ntotalPhys=%llu\navailPhys=%llu\ntotalPageFile=%llu\navailPageFile=%llu\n",
              info.m_nMemoryLoad, static_cast<unsigned long long>(info.m_nTotalPhys),
              static_cast<unsigned long long>(info.m_nAvailPhys), static_cast<unsigned long long>(info.m_nTotalPageFile),
              static_cast<unsigned long long>(info.m_nAvailPageFile));
  std::printf("user=%s\nadmin=%d\nprogramFolder=%s\n", info.m_strUser.c_str(), info.m_bAdmin ? 1 : 0,
              info.m_strProgramFolder.c_str());
  for (std::int32_t n = 0; n < info.GetAdapterCount(); ++n) {
    // Both start at 0, so the line has defined values even if the lookup sets neither.
    std::uint32_t speed = 0, status = 0;
    info.GetAdapterSpeed(n, speed, status);
    std::printf("adapter%d=%s index=%d speed=%u status=%u", n, info.GetAdapterDescription(n).c_str(),
                info.GetAdapterIndex(n), speed, status);
    // The address and mask pairs continue the adapter's line; the newline comes after the loop, so
    // an adapter without addresses still ends its line.
    for (std::int32_t m = 0; m < info.GetAdapterIpCount(n); ++m)
      std::printf(" %s/%s", info.GetAdapterIp(n, m).c_str(), info.GetAdapterMask(n, m).c_str());
    std::printf("\n");
  }
  std::printf("addresses=");
  for (std::int32_t i = 0; i < info.m_nIpCount; ++i) std::printf("%s ", viewer::DottedQuad(info.m_anIp[i]).c_str());
  std::printf("\n");
  for (std::int32_t n = 0; n < info.GetInterfaceCount(); ++n) {
    const viewer::MCMibAdapter* a = info.GetInterface(n);
    std::string address, mask;
    info.GetInterfaceAddress(n, address);
    info.GetInterfaceAddress2(n, mask);
    std::printf("interface%d=%s type=%d speed=%u status=%u %s %s\n", n, a->description.c_str(), a->type, a->speed,
                a->operStatus, address.c_str(), mask.c_str());
  }
  return 0;
}

int SysInfoPage() {
  try {
    viewer::CSysInfo info;
    info.Collect();
    const std::string text = viewer::BuildSystemInfoText(info);
    // Written by length, not as a format string, so percent signs in the text come out unchanged.
    std::fwrite(text.data(), 1, text.size(), stdout);
    // stdout is buffered, so a write error such as a full disk may show only on the flush; its
    // result therefore decides the status.
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zvtool: sysinfo: %s\n", e.what());
    return 1;
  }
}

}  // namespace tavren::zvtool
