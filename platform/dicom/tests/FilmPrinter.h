#pragma once
// A film printer on loopback for tests: the DICOM toolkit's print provider (dcmprscp) with a
// configuration of our own (the print layout's display formats; the film sizes the print layout
// offers: 3INX5IN, 3INX6IN, 4INX6IN, 8INX10IN, 10INX12IN and 14INX17IN, any other is refused with
// 0106H; densities that admit 6 and 241), dumping every DIMSE message it sees. started() is false where
// the provider is not installed; the test then reports it missing (TAVREN_MISSING_TOOL).

#include "DicomCalls.h"
#include "DicomTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tavren::dicom::test {

inline constexpr const char* kFilmPrinterAe = "LOCALPRINTER";

class FilmPrinter {
 public:
  explicit FilmPrinter(const TempDir& dir) : port_(freePort()) {
    const std::string config = dir.file("printer.cfg");
    std::ofstream cfg(config);
    cfg << "[[GENERAL]]\n[APPLICATION]\nLogDirectory = " << dir.path() << "\nLogFile = print.log\nLogLevel = ERROR\n"
        << "[PRINT]\nDirectory = " << dir.path() << "/spool\nDetailedLog = false\nBinaryLog = false\n"
        << "DeletePrintJobs = false\nAlwaysDeleteTerminateJobs = false\n"
        << "[DATABASE]\nDirectory = " << dir.path() << "/database\n"
        << "[LUT]\nDirectory = " << dir.path() << "/lut\n"
        << "[[COMMUNICATION]]\n[LOCALPRINTER]\nType = LOCALPRINTER\nAetitle = " << kFilmPrinterAe
        << "\nDescription = loopback film printer\nHostname = localhost\nPort = " << port_
        << "\nMaxPDU = 65536\nImplicitOnly = false\nDisableNewVRs = false\n"
        << "DisplayFormat = 1,1\\2,2\\3,3\\4,4\\1,2\\2,3\\3,4\\4,5\\2,1\\3,2\\4,3\\5,4\n"
        << "FilmSizeID = 3INX5IN\\3INX6IN\\4INX6IN\\8INX10IN\\10INX12IN\\14INX17IN\n"
        << "MagnificationType = NONE\\CUBIC\\BILINEAR\\REPLICATE\n"
        << "BorderDensity = BLACK\\WHITE\nEmptyImageDensity = BLACK\\WHITE\n"
        << "MinDensity = 6\\20\nMaxDensity = 241\\320\n"
        << "SupportsTrim = true\nSupportsImageSize = true\nSupportsDecimateCrop = true\n"
        << "Supports12Bit = true\nSupportsPresentationLUT = false\nResolutionID = STANDARD\n";
    cfg.close();
    for (const char* sub : {"/spool", "/database", "/lut"}) std::filesystem::create_directories(dir.path() + sub);
    if (std::system("command -v dcmprscp >/dev/null 2>&1") != 0) return;
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dcmprscp", "-c", config, "-p", "LOCALPRINTER", "-d", "+d"},
        dir.file("printer.out"));
    started_ = tavren::test::waitForPort(port_, 15000);
  }
  ~FilmPrinter() {
    if (process_) {
      ::kill(process_->pid(), SIGCONT);
      process_->kill();
    }
  }
  FilmPrinter(const FilmPrinter&) = delete;
  FilmPrinter& operator=(const FilmPrinter&) = delete;

  bool started() const { return started_; }
  int port() const { return port_; }
  DicomNode node() const { return {"127.0.0.1", port_, kFilmPrinterAe}; }
  std::string dump() const { return process_ ? process_->output() : std::string(); }
  // The dump once the association ended (released or aborted), or as it stands after 10 s.
  std::string released() const {
    tavren::test::waitUntil([&] {
      const std::string d = dump();
      return d.find("Association Release") != std::string::npos || d.find("Association Aborted") != std::string::npos;
    }, 10000);
    return dump();
  }
  // A printer that stops answering, and one that is gone.
  void stop() { ::kill(process_->pid(), SIGSTOP); }
  void kill() { process_->kill(); }

 private:
  int port_;
  std::unique_ptr<ChildProcess> process_;
  bool started_ = false;
};

}  // namespace tavren::dicom::test
