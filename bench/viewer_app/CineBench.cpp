// Cine playback of a 50-frame 512 x 512 file whose frame time is 33 ms, in the viewer's own
// window offscreen: the mean interval achieved between shown frames over a few seconds of loop
// playback.
//
// Target: within 10 % of 33 ms.

#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/ViewerCommands.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool WriteCine(const std::string& path) {
  constexpr int kSize = 512, kFrames = 50;
  // The whole series lies in one buffer, frame after frame: 512 x 512 x 50 samples of 2 bytes, 25
  // MB.
  std::vector<Uint16> pixels(static_cast<std::size_t>(kSize) * kSize * kFrames);
  for (int f = 0; f < kFrames; ++f)
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        pixels[(static_cast<std::size_t>(f) * kSize + y) * kSize + x] = static_cast<Uint16>((x * 3 + y * 5 + f * 40) % 4096);
  DcmFileFormat file;
  DcmDataset* ds = file.getDataset();
  // One buffer serves all three identifiers, since the data set copies each string as it is
  // inserted.
  char uid[100];
  ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
  ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
  ds->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid));
  ds->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid));
  ds->putAndInsertString(DCM_Modality, "OT");
  ds->putAndInsertString(DCM_PatientName, "CINE^BENCH");
  ds->putAndInsertUint16(DCM_Rows, kSize);
  ds->putAndInsertUint16(DCM_Columns, kSize);
  ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  ds->putAndInsertUint16(DCM_BitsAllocated, 16);
  ds->putAndInsertUint16(DCM_BitsStored, 12);
  ds->putAndInsertUint16(DCM_HighBit, 11);
  ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
  // Has to agree with kFrames, as the pixel buffer is sized from that constant.
  ds->putAndInsertString(DCM_NumberOfFrames, "50");
  ds->putAndInsertString(DCM_FrameTime, "33");
  ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
  return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

}  // namespace

int main(int argc, char** argv) {
  // The platform is chosen when QApplication is constructed, so this has to come first. A platform
  // set by the caller is kept, which allows a run in a real window.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Declared before the application objects, so the folder is removed only after they are gone.
  QTemporaryDir dir;
  ::setenv("TAVREN_CONFIG_DIR", (dir.path() + "/config").toLocal8Bit().constData(), 1);
  ::setenv("TAVREN_DATA_DIR", (dir.path() + "/data").toLocal8Bit().constData(), 1);
  QApplication qt(argc, argv);
  const std::string path = (dir.path() + "/cine.dcm").toStdString();
  if (!WriteCine(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  tavren::viewer::CZeltoDICOMApp app;
  if (!app.InitInstance({"ZeltoViewer", path})) return 1;
  QApplication::processEvents();
  tavren::viewer::CZeltoDICOMDoc* doc = app.MainFrame()->ActiveDocument();
  app.Router().execute(tavren::viewer::ID_CINE_LOOP);

  // Each change of the shown frame is timed; the first second warms up.
  std::vector<qint64> changes;
  QElapsedTimer clock;
  clock.start();
  std::int32_t last = doc->GetCurrentFrameIndex();
  QTimer poll;
  // The default timer type may be off by 5 % and can shift its timeouts; a precise one keeps the 1
  // ms poll close to the moment a frame changes.
  poll.setTimerType(Qt::PreciseTimer);
  // Runs in the same event loop as the playback. If two frames pass between polls, only one change
  // is recorded, so skipped frames lengthen the mean interval.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const std::int32_t now = doc->GetCurrentFrameIndex();
    if (now != last) {
      last = now;
      if (clock.elapsed() > 1000) changes.push_back(clock.nsecsElapsed());
    }
    // With the first second left out, about four seconds count, or some 120 changes at 33 ms.
    if (clock.elapsed() > 5000) QApplication::quit();
  });
  poll.start(1);
  QApplication::exec();
  app.SetTool(1);
  QApplication::processEvents();
  app.ExitInstance();
  // One interval needs two changes; with fewer, the division below would have no valid divisor.
  if (changes.size() < 2) {
    std::fprintf(stderr, "playback did not run\n");
    return 1;
  }
  // The intervals between the first and last change add up to their distance, so the ones in
  // between need no summing: 121 changes spanning 3960 ms are 120 intervals of 33.0 ms.
  const double mean = (changes.back() - changes.front()) / 1e6 / static_cast<double>(changes.size() - 1);
  // Accepts 29.7 to 36.3 ms, so playback that runs too fast fails as well. The 33 is the frame
  // time written by WriteCine.
  const bool ok = std::abs(mean - 33.0) <= 3.3;
  std::printf("cine 512x512x50 at 33 ms: mean interval %.2f ms over %zu frames (%s)\n", mean, changes.size() - 1,
              ok ? "within 10 %" : "OFF TARGET");
  return ok ? 0 : 1;
}
