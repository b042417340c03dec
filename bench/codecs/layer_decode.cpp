// The DICOM layer's share of compare.py: reads a file, decodes its pixels and writes it
// uncompressed, as dcmdjpeg, dcmdrle and gdcmconv --raw do. A program of its own, holding only
// the layer, so that it starts as a small tool does.
//   layer_decode [--phases] FILE OUT
// --phases prints how long reading, decoding and writing took (decoding is otherwise part of
// the write).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "DicomDataSet.h"
#include "DicomDataSetImpl.h"

int main(int argc, char** argv) {
  const bool phases = argc == 4 && std::strcmp(argv[1], "--phases") == 0;
  if (argc != 3 && !phases) {
    std::fprintf(stderr, "usage: layer_decode [--phases] FILE OUT\n");
    return 2;
  }
  const char* in = argv[argc - 2];
  const char* out = argv[argc - 1];
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const Clock::time_point start = Clock::now();
  tavren::dicom::DicomDataSet ds;
  std::string error;
  if (!ds.readFile(in, &error)) {
    std::fprintf(stderr, "layer_decode: %s\n", error.c_str());
    return 1;
  }
  const Clock::time_point read = Clock::now();
  if (phases) {
    const OFCondition cond = ds.impl().dataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    if (cond.bad()) {
      std::fprintf(stderr, "layer_decode: %s: %s\n", in, cond.text());
      return 1;
    }
  }
  const Clock::time_point decoded = Clock::now();
  std::string written;
  if (!ds.writeFile(out, tavren::dicom::TransferSyntax::ExplicitLittleEndian, 0, &error, &written)) {
    std::fprintf(stderr, "layer_decode: %s\n", error.c_str());
    return 1;
  }
  // A frame that does not decode leaves the file written as it came: that is no decode.
  if (written != tavren::dicom::TransferSyntax::ExplicitLittleEndian) {
    std::fprintf(stderr, "layer_decode: %s: %s\n", in,
                 ds.pixelConversionFailure().empty() ? "the pixels do not decode" : ds.pixelConversionFailure().c_str());
    std::remove(out);
    return 1;
  }
  if (phases)
    std::printf("read %.1f ms, decode %.1f ms, write %.1f ms\n", ms(read - start), ms(decoded - read),
                ms(Clock::now() - decoded));
  return 0;
}
