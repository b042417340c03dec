// The DICOM layer's share of compare.py: reads a file, decodes its pixels and writes it
// uncompressed, as dcmdjpeg, dcmdrle and gdcmconv --raw do. A program of its own, holding only
// the layer, so that it starts as a small tool does.
//   layer_decode FILE OUT
#include <cstdio>
#include <string>

#include "DicomDataSet.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: layer_decode FILE OUT\n");
    return 2;
  }
  tavren::dicom::DicomDataSet ds;
  std::string error;
  if (!ds.readFile(argv[1], &error) ||
      !ds.writeFile(argv[2], tavren::dicom::TransferSyntax::ExplicitLittleEndian, 0, &error)) {
    std::fprintf(stderr, "layer_decode: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
