/*
 * Makes the files, ports and child processes that the DICOM tests work with. The image and report
 * writers fill a dataset through DCMTK and save it as explicit little endian, throwing when the
 * save fails. ChildProcess forks a program with its output sent to a file; wait() or kill() then
 * reaps it and settles its exit code, and runTool wraps that cycle for a tool that runs to its
 * end. The readers near the end give an empty result for what they cannot read, so the calling
 * test sees the failure in its own comparison.
 */
#include "DicomTestSupport.h"

#include "platform/testing/TestSupport.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace tavren::dicom::test {

int freePort() { return tavren::test::reservedPort(); }

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X's in place, so the template has to be a writable
  // string, and path_ is taken from it only afterwards.
  std::string tmpl = (fs::temp_directory_path() / "tavren-dicom-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing on a filesystem error; a folder
  // that cannot be removed is left behind.
  fs::remove_all(path_, ec);
}

void writeTestImage(const std::string& path, const TestImage& im) {
  DcmFileFormat file;
  DcmDataset* ds = file.getDataset();
  ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
  ds->putAndInsertString(DCM_SOPInstanceUID, im.sopInstanceUid.c_str());
  ds->putAndInsertString(DCM_StudyInstanceUID, im.studyUid.c_str());
  ds->putAndInsertString(DCM_SeriesInstanceUID, im.seriesUid.c_str());
  ds->putAndInsertString(DCM_PatientID, im.patientId.c_str());
  ds->putAndInsertString(DCM_PatientName, im.patientName.c_str());
  ds->putAndInsertString(DCM_Modality, "CT");
  ds->putAndInsertString(DCM_StudyDate, "20220301");
  ds->putAndInsertString(DCM_SeriesNumber, "1");
  ds->putAndInsertString(DCM_InstanceNumber, "1");
  ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(im.rows));
  ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(im.columns));
  ds->putAndInsertUint16(DCM_SamplesPerPixel, static_cast<Uint16>(im.samples));
  ds->putAndInsertString(DCM_PhotometricInterpretation, im.samples == 3 ? "RGB" : "MONOCHROME2");
  // Planar Configuration has a meaning only with more than one sample per pixel, so grey images go
  // without it.
  if (im.samples == 3) ds->putAndInsertUint16(DCM_PlanarConfiguration, static_cast<Uint16>(im.planar));
  if (im.frames > 1) ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(im.frames).c_str());
  ds->putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(im.bits));
  // 16-bit images store 12 bits with the high bit at 11, which fits the pattern below, kept under
  // 4096; the others use all 8 bits.
  ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(im.bits == 16 ? 12 : 8));
  ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(im.bits == 16 ? 11 : 7));
  ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
  // Widened before multiplying. A 23 x 37 colour image has 23 * 37 * 3 = 2553 samples a frame, so
  // two frames make n = 5106.
  const std::size_t frame = std::size_t(im.rows) * im.columns * im.samples;
  const std::size_t n = frame * std::size_t(std::max(im.frames, 1));
  if (im.bits == 16) {
    std::vector<Uint16> px(n);
    // The row and frame terms make neighbouring rows and frames differ. In a 16 x 16 grey image,
    // sample 16 is 16 * 37 + 11 = 603, and sample 256, the first of frame two, is (9472 + 176 +
    // 101) % 4096 = 1557.
    for (std::size_t i = 0; i < n; ++i)
      px[i] = static_cast<Uint16>((i * 37 + (i / im.columns) * 11 + (i / frame) * 101) % 4096);
    ds->putAndInsertUint16Array(DCM_PixelData, px.data(), static_cast<unsigned long>(n));
  } else {
    std::vector<Uint8> px(n);
    for (std::size_t i = 0; i < n; ++i) px[i] = static_cast<Uint8>((i * 7 + (i / im.columns) * 3) % 256);
    ds->putAndInsertUint8Array(DCM_PixelData, px.data(), static_cast<unsigned long>(n));
  }
  OFCondition cond = file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
  if (cond.bad()) throw std::runtime_error(std::string("cannot write test image: ") + cond.text());
}

void writeTestReport(const std::string& path, const TestImage& im, const std::string& sopClass) {
  DcmFileFormat file;
  DcmDataset* ds = file.getDataset();
  ds->putAndInsertString(DCM_SOPClassUID, sopClass.empty() ? UID_BasicTextSRStorage : sopClass.c_str());
  ds->putAndInsertString(DCM_SOPInstanceUID, im.sopInstanceUid.c_str());
  ds->putAndInsertString(DCM_StudyInstanceUID, im.studyUid.c_str());
  ds->putAndInsertString(DCM_SeriesInstanceUID, im.seriesUid.c_str());
  ds->putAndInsertString(DCM_PatientID, im.patientId.c_str());
  ds->putAndInsertString(DCM_PatientName, im.patientName.c_str());
  ds->putAndInsertString(DCM_Modality, "SR");
  ds->putAndInsertString(DCM_StudyDate, "20220301");
  ds->putAndInsertString(DCM_ContentDate, "20220301");
  ds->putAndInsertString(DCM_ContentTime, "101500");
  ds->putAndInsertString(DCM_SeriesNumber, "9");
  ds->putAndInsertString(DCM_InstanceNumber, "1");
  ds->putAndInsertString(DCM_ValueType, "CONTAINER");
  ds->putAndInsertString(DCM_ContinuityOfContent, "SEPARATE");
  ds->putAndInsertString(DCM_CompletionFlag, "COMPLETE");
  ds->putAndInsertString(DCM_VerificationFlag, "UNVERIFIED");
  DcmItem* name = nullptr;
  // The item belongs to the dataset, so name is only borrowed here and must not be deleted.
  if (ds->findOrCreateSequenceItem(DCM_ConceptNameCodeSequence, name).good() && name) {
    name->putAndInsertString(DCM_CodeValue, "11528-7");
    name->putAndInsertString(DCM_CodingSchemeDesignator, "LN");
    name->putAndInsertString(DCM_CodeMeaning, "Radiology Report");
  }
  OFCondition cond = file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
  if (cond.bad()) throw std::runtime_error(std::string("cannot write test report: ") + cond.text());
}

std::vector<std::string> writeTestImages(const std::string& dir, int count, const std::string& uidPrefix, int size) {
  fs::create_directories(dir);
  std::vector<std::string> files;
  // File names count from 0 but UIDs from 1: img0.dcm holds uidPrefix.1. Study and series keep the
  // TestImage defaults, so the images form one series.
  for (int i = 0; i < count; ++i) {
    TestImage image;
    image.rows = image.columns = size;
    image.sopInstanceUid = uidPrefix + "." + std::to_string(i + 1);
    files.push_back(dir + "/img" + std::to_string(i) + ".dcm");
    writeTestImage(files.back(), image);
  }
  return files;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile,
                           const std::vector<std::string>& env)
    : outputFile_(outputFile) {
  // Everything the child needs is built before fork: the parent has threads.
  std::vector<std::string> envStrings;
  // An entry without '=' is its own name, since substr then takes the whole string.
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool overridden = false;
    // An inherited variable named again in env is dropped, so the child sees the caller's value
    // and not two entries of one name.
    for (const auto& x : env) overridden = overridden || nameOf(x) == nameOf(entry);
    if (!overridden) envStrings.push_back(entry);
  }
  for (const auto& e : env) envStrings.push_back(e);
  std::vector<char*> envp;
  // Pointers are taken only once envStrings has its final size; a later push_back could move the
  // strings and leave them dangling.
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = ::fork();
  // The child truncates the output file and points both stdout and stderr at it. execvpe returns
  // only on failure, and 127 then tells the parent so, as a shell would.
  if (pid_ == 0) {
    int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (!finished_) kill();
}

// Polls without blocking. A child can be reaped only once, so the result is kept and later calls
// return it.
int ChildProcess::wait(int timeoutMs) {
  if (finished_) return exitCode_;
  const bool ended = tavren::test::waitUntil(
      [this] {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        finished_ = true;
        // A child ended by a signal has no exit code and counts as -1, like one that ran out of
        // time.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
      },
      timeoutMs);
  if (ended) return exitCode_;
  kill();
  return -1;
}

void ChildProcess::kill() {
  // Without this check a pid of -1 would send the signal to every process the user may signal.
  if (finished_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  finished_ = true;
  exitCode_ = -1;
}

std::string ChildProcess::output() const {
  std::ifstream in(outputFile_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int runTool(const std::vector<std::string>& argv, std::string* output, int timeoutMs,
            const std::vector<std::string>& env) {
  char name[] = "/tmp/tavren-tool-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  int code;
  {
    // The file is only closed above, since the child opens it again by name. The block ends the
    // child before the file is unlinked, and the output is read inside it.
    ChildProcess p(argv, name, env);
    code = p.wait(timeoutMs);
    if (output) *output = p.output();
  }
  ::unlink(name);
  return code;
}

bool waitForPort(int port, int timeoutMs) { return tavren::test::waitForPort(port, timeoutMs); }

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) out.push_back(e.path().string());
  // Directory order is unspecified. The sort is by text, so img10.dcm comes before img2.dcm.
  std::sort(out.begin(), out.end());
  return out;
}

std::string fileTransferSyntax(const std::string& path) {
  std::string out;
  // -Un prints the UID as a number in square brackets instead of a name, and the brackets are what
  // the parsing below looks for.
  if (runTool({"dcmdump", "-M", "-Un", "+P", "0002,0010", path}, &out) != 0) return {};
  auto a = out.find('[');
  auto b = out.find(']', a);
  if (a == std::string::npos || b == std::string::npos) return {};
  return out.substr(a + 1, b - a - 1);
}

std::vector<uint8_t> plainPixels(const std::string& path, uint16_t* planar) {
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad()) return {};
  DcmDataset* ds = file.getDataset();
  // An absent Planar Configuration, as in grey images, is reported as 0.
  if (planar && ds->findAndGetUint16(DCM_PlanarConfiguration, *planar).bad()) *planar = 0;
  const Uint8* bytes = nullptr;
  unsigned long count = 0;
  if (ds->findAndGetUint8Array(DCM_PixelData, bytes, &count).bad() || !bytes) return {};
  // The bytes belong to the dataset, so they are copied before file goes out of scope.
  return {bytes, bytes + count};
}

}  // namespace tavren::dicom::test
