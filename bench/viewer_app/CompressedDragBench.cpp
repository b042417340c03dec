// A level-window drag over a 50-frame 512 x 512 JPEG Lossless series read frame by frame (the way
// a long series is opened): each step sets the new window on every frame (Apply Window To All) and
// builds each frame's display image, as a layout showing the whole series or cine during the drag
// does. Counted: how often a frame is decoded, and the time of one step. The old behaviour, which
// dropped an unedited frame at every window change, is run beside it for the figure it replaced.
//
// Target: each frame decoded at most once over the whole drag.

#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/qt/MCLayer.h"
#include "viewer/view/qt/MCImageItem.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kSize = 512, kFrames = 50, kSteps = 20;

bool WriteLosslessSeries(const std::string& path) {
  std::vector<Uint16> pixels(static_cast<std::size_t>(kSize) * kSize * kFrames);
  for (int f = 0; f < kFrames; ++f)
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        pixels[(static_cast<std::size_t>(f) * kSize + y) * kSize + x] =
            static_cast<Uint16>((x * 3 + y * 5 + f * 40 + ((x * y) % 97)) % 4096);
  DcmFileFormat file;
  DcmDataset* ds = file.getDataset();
  char uid[100];
  ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
  ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
  ds->putAndInsertString(DCM_Modality, "OT");
  ds->putAndInsertUint16(DCM_Rows, kSize);
  ds->putAndInsertUint16(DCM_Columns, kSize);
  ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  ds->putAndInsertUint16(DCM_BitsAllocated, 16);
  ds->putAndInsertUint16(DCM_BitsStored, 12);
  ds->putAndInsertUint16(DCM_HighBit, 11);
  ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
  ds->putAndInsertString(DCM_NumberOfFrames, "50");
  ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
  DJEncoderRegistration::registerCodecs();
  const DJ_RPLossless lossless(1, 0);
  const bool coded = ds->chooseRepresentation(EXS_JPEGProcess14SV1, &lossless).good() &&
                     ds->canWriteXfer(EXS_JPEGProcess14SV1) &&
                     file.saveFile(path.c_str(), EXS_JPEGProcess14SV1).good();
  DJEncoderRegistration::cleanup();
  return coded;
}

struct Run {
  int decodes = 0;
  double msPerStep = 0;
};

// `dropEachStep` gives the frame back after each window change, as the old window change did.
Run Drag(const std::string& path, bool dropEachStep) {
  tavren::imaging::MCDicomFile file;
  Run run;
  if (!file.OpenOnDemand(path, true)) return run;
  std::vector<std::unique_ptr<tavren::imaging::MCImageItem>> items;
  for (int i = 0; i < kFrames; ++i) {
    items.push_back(std::make_unique<tavren::imaging::MCImageItem>(true, &file, nullptr, i));
    items.back()->window[3] = 8000;
    items.back()->window[7] = 8000;
  }
  QElapsedTimer clock;
  clock.start();
  for (int step = 0; step < kSteps; ++step) {
    for (auto& item : items) {
      item->SetWindowLevel(1000 + 7 * step, 1500 + 3 * step);
      if (dropEachStep) item->ReleaseLayerBitmap();
      if (!item->GetLayer()->bitmap) ++run.decodes;
      item->GetLayer()->GetDisplayBitmap();
    }
  }
  run.msPerStep = clock.nsecsElapsed() / 1e6 / kSteps;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication qt(argc, argv);
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/lossless.dcm").toStdString();
  if (!WriteLosslessSeries(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  const Run before = Drag(path, true);
  const Run now = Drag(path, false);
  std::printf("level-window drag, %d steps over %d JPEG Lossless frames of %dx%d:\n", kSteps, kFrames, kSize, kSize);
  std::printf("  frame dropped at each change (old): %d decodes (%.1f a frame), %.1f ms a step\n", before.decodes,
              before.decodes / double(kFrames), before.msPerStep);
  std::printf("  decoded frame kept (now):           %d decodes (%.1f a frame), %.1f ms a step\n", now.decodes,
              now.decodes / double(kFrames), now.msPerStep);
  const bool ok = now.decodes <= kFrames;
  std::printf("%s\n", ok ? "each frame decoded at most once" : "OFF TARGET: frames decoded again");
  return ok ? 0 : 1;
}
