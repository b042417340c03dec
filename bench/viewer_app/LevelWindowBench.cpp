// One level-window step as the view makes it during a drag: the layer's new window stamped into the
// frame, its display image dropped, and the tile painted 1:1 into an offscreen window-sized 32-bit
// image (the form of the offscreen and X11 backing stores) the way the view paints it: converted
// straight into the window where the painter allows (MCLayer::PaintFrame), else through the display
// image. The window's pixels afterwards are what the screen shows. Beside it, the same window
// applied by DCMTK's DicomImage::getOutputData to the same 16-bit frame.
//
// Targets: at most 1.5 times DCMTK's time, and under 20 ms at 512 x 512. Run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true on a shared machine, so
// both sides see the same load.

#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCBitmapHeader.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"
#include "viewer/imaging/qt/MCLayer.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using tavren::imaging::MCBitmap;

std::vector<std::uint16_t> Pixels(int size) {
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      pixels[static_cast<std::size_t>(y) * size + x] =
          static_cast<std::uint16_t>((x * 3 + y * 5 + ((x * y) % 97)) % 4096);
  return pixels;
}

// The window of step i: the centre walks so that no two steps repeat.
int Centre(std::int64_t i) { return 1000 + static_cast<int>(i % 200); }
constexpr int kWidth = 1500;

void SetWindow(MCBitmap& frame, std::int64_t step) {
  tavren::imaging::MCBitmapHeader h = frame.GetHeader();
  h.windowCenter = Centre(step);
  h.windowWidth = kWidth;
  h.Write(frame.GetBlock());
}

// The view's paint: the display image drawn 1:1 into the window.
void Paint(QImage& window, const QImage& display) {
  QPainter painter(&window);
  painter.drawImage(window.rect(), display, display.rect());
  painter.end();
  benchmark::DoNotOptimize(window.constBits());
}

// kStraight false: the road of a zoomed tile or one with overlay planes, through the display image.
template <bool kStraight>
void ViewerLevelWindowStep(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const auto pixels = Pixels(size);
  MCBitmap frame = MCBitmap::CreateFromPixels(pixels.data(), 16, size, size, false, 0, 0);
  tavren::imaging::MCLayer layer(nullptr, &frame, false);
  QImage window(size, size, QImage::Format_RGB32);
  std::int64_t i = 0;
  for (auto _ : state) {
    // MCImageItem::SetWindowLevel, then the view's DrawTileImage.
    auto values = layer.window;
    values[0] = Centre(i++);
    values[4] = kWidth;
    layer.SetWindowLevel(values);
    layer.displayBitmap = QImage();
    if (kStraight) {
      QPainter painter(&window);
      if (!layer.PaintFrame(painter, {0, 0}, window.rect())) {
        state.SkipWithError("the frame was not painted straight into the window");
        break;
      }
      painter.end();
      benchmark::DoNotOptimize(window.constBits());
    } else {
      layer.GetDisplayBitmap();
      Paint(window, layer.displayBitmap);
    }
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(ViewerLevelWindowStep<true>)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(ViewerLevelWindowStep<false>)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

// The parts, to see where a step's time goes: the conversion alone, the paint alone, and the
// 24-bit conversion that previews and exports use.
template <bool kScreen>
void ViewerWindowConversion(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const auto pixels = Pixels(size);
  MCBitmap frame = MCBitmap::CreateFromPixels(pixels.data(), 16, size, size, false, 0, 0);
  std::int64_t i = 0;
  for (auto _ : state) {
    SetWindow(frame, i++);
    const QImage display = kScreen ? tavren::imaging::MCBitmapToScreenImage(frame, nullptr, false, false)
                                   : tavren::imaging::MCBitmapToGdiplusBitmap(frame, nullptr, false, false);
    benchmark::DoNotOptimize(display.constBits());
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(ViewerWindowConversion<true>)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(ViewerWindowConversion<false>)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

void ViewerPaint(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const auto pixels = Pixels(size);
  MCBitmap frame = MCBitmap::CreateFromPixels(pixels.data(), 16, size, size, false, 0, 0);
  SetWindow(frame, 0);
  const QImage display = tavren::imaging::MCBitmapToScreenImage(frame, nullptr, false, false);
  QImage window(size, size, QImage::Format_RGB32);
  for (auto _ : state) Paint(window, display);
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(ViewerPaint)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

void DcmtkLevelWindowStep(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const auto pixels = Pixels(size);
  DcmDataset ds;
  ds.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
  ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
  ds.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(size));
  ds.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(size));
  ds.putAndInsertUint16(DCM_BitsAllocated, 16);
  ds.putAndInsertUint16(DCM_BitsStored, 12);
  ds.putAndInsertUint16(DCM_HighBit, 11);
  ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
  ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
  DicomImage image(&ds, EXS_LittleEndianExplicit);
  if (image.getStatus() != EIS_Normal) {
    state.SkipWithError("DCMTK cannot read the frame");
    return;
  }
  std::int64_t i = 0;
  for (auto _ : state) {
    image.setWindow(Centre(i++), kWidth);
    const void* out = image.getOutputData(8);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(DcmtkLevelWindowStep)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
