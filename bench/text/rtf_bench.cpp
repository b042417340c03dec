// Reading and writing rich text as it grows: one paragraph of many formatted runs, and a table
// of many rows. Both must grow linearly (a cursor that lays its block out after each insertion,
// or a table that is reshaped row by row, makes them quadratic).
#include "platform/text/Rtf.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdlib>

namespace {

std::string Paragraph(int runs) {
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 ";
  for (int i = 0; i < runs; ++i) rtf += "{\\b bold} plain caf\\'e9 ";
  return rtf + "}";
}

std::string Table(int rows) {
  std::string rtf = "{\\rtf1\\ansi ";
  for (int i = 0; i < rows; ++i)
    rtf += "\\trowd\\cellx1600\\cellx3200\\cellx4800\\pard\\intbl a\\cell b\\cell c\\cell\\row\r\n";
  return rtf + "\\pard after}";
}

void Read(benchmark::State& state, const std::string& rtf) {
  for (auto _ : state) {
    QTextDocument doc;
    tavren::text::ReadRtf(rtf, doc);
    benchmark::DoNotOptimize(doc.characterCount());
  }
  state.SetComplexityN(state.range(0));
}

void ReadParagraph(benchmark::State& state) {
  Read(state, Paragraph(static_cast<int>(state.range(0))));
}
BENCHMARK(ReadParagraph)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

void ReadTable(benchmark::State& state) {
  Read(state, Table(static_cast<int>(state.range(0))));
}
BENCHMARK(ReadTable)->RangeMultiplier(4)->Range(64, 3072)->Complexity();

void WriteTable(benchmark::State& state) {
  QTextDocument doc;
  tavren::text::ReadRtf(Table(static_cast<int>(state.range(0))), doc);
  for (auto _ : state) benchmark::DoNotOptimize(tavren::text::WriteRtf(doc));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(WriteTable)->RangeMultiplier(4)->Range(64, 3072)->Complexity();

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
