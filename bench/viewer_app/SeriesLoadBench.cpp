// A 300-file 512 x 512 CT series loaded into a document with every frame decoded at open (the
// memory test set to plenty), beside pydicom reading every file's pixel_array: wall time and peak
// resident memory of each.
//
// Target: no slower than pydicom.

#include "viewer/app/AvailableMemory.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/media/MCStudyList.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 300, kSize = 512;

// Study and series UIDs are made once and shared by all files, so the 300 files form one series;
// only the instance UID is new for each. Returns false at the first file that cannot be saved,
// leaving the earlier ones in the folder.
bool WriteSeries(const std::string& folder) {
  char study[100], series[100], uid[100];
  dcmGenerateUniqueIdentifier(study);
  dcmGenerateUniqueIdentifier(series);
  std::vector<Uint16> pixels(static_cast<std::size_t>(kSize) * kSize);
  for (int i = 0; i < kFiles; ++i) {
    // The term i * 7 stays below 4096 (at most 299 * 7 = 2093), so the first pixel differs in each
    // file and no two frames are equal. The modulo keeps values within the 12 bits stored.
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        pixels[static_cast<std::size_t>(y) * kSize + x] = static_cast<Uint16>((x * 3 + y * 5 + i * 7) % 4096);
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    ds->putAndInsertString(DCM_StudyInstanceUID, study);
    ds->putAndInsertString(DCM_SeriesInstanceUID, series);
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertString(DCM_PatientName, "SERIES^BENCH");
    ds->putAndInsertString(DCM_PatientID, "1");
    // Instance numbers run against the file names: IM0000.dcm gets 300 and IM0299.dcm gets 1, so
    // name order and instance order are opposite.
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(kFiles - i).c_str());
    ds->putAndInsertUint16(DCM_Rows, kSize);
    ds->putAndInsertUint16(DCM_Columns, kSize);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
    ds->putAndInsertString(DCM_RescaleSlope, "1");
    // The length counts 16-bit values, 262,144 for one frame, not bytes.
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    char name[32];
    std::snprintf(name, sizeof name, "/IM%04d.dcm", i);
    if (!file.saveFile((folder + name).c_str(), EXS_LittleEndianExplicit).good()) return false;
  }
  return true;
}

// On Linux ru_maxrss is in kilobytes and is a high-water mark that never falls, so a later reading
// includes the peaks of everything before it.
double PeakMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QGuiApplication, whose constructor picks the platform plugin. A platform
  // already set in the environment is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  if (!WriteSeries(folder)) {
    std::fprintf(stderr, "cannot write the series\n");
    return 1;
  }
  tavren::viewer::SetAvailableMemorySource([] { return 1e9; });
  // Taken after the series is written, so the writer's own peak is already in this figure.
  const double before = PeakMB();
  QElapsedTimer timer;
  timer.start();
  tavren::media::MCStudyList list;
  list.LoadFolder(folder, false, std::string());
  // The timer is not restarted here, so the total read after the load includes this folder scan.
  const double listMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  tavren::viewer::CZeltoDICOMDoc doc;
  const bool loaded = tavren::viewer::OpenSeriesInDocument(nullptr, &doc, list, 0, 0, 0, true);
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  // A load that put off decoding would be timed for less work than pydicom does, so it ends the
  // run instead of giving a figure.
  if (!loaded || doc.GetFrameCount() != kFiles || doc.m_ImageList.framesOnDemand) {
    std::fprintf(stderr, "the series did not load with every frame decoded\n");
    return 1;
  }
  std::printf("viewer: %d frames in %.0f ms (folder scan %.0f ms), peak %.0f MB (%.0f MB before)\n",
              doc.GetFrameCount(), ms, listMs, PeakMB(), before);

  // A process of its own gives pydicom its own peak memory. Its clock starts after the imports, so
  // interpreter start-up is not counted.
  QProcess python;
  python.start("/usr/bin/python3",
               {"-c",
                "import glob,resource,sys,time,pydicom\n"
                "t=time.perf_counter(); a=[pydicom.dcmread(f).pixel_array for f in sorted(glob.glob(sys.argv[1]+'/*.dcm'))]\n"
                "print('pydicom: %d frames in %.0f ms, peak %.0f MB' % (len(a),(time.perf_counter()-t)*1000,"
                "resource.getrusage(resource.RUSAGE_SELF).ru_maxrss/1024))",
                QString::fromStdString(folder)});
  // Waits up to ten minutes. A missing interpreter or module is not an error of the bench: the
  // viewer's figure is already printed and the exit code stays 0.
  if (!python.waitForFinished(600000) || python.exitCode() != 0) {
    std::printf("pydicom: not run (%s)\n", python.readAllStandardError().constData());
    return 0;
  }
  std::fputs(python.readAllStandardOutput().constData(), stdout);
  return 0;
}
