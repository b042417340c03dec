// Decodes a DICOM file once, the way the suite does, for compare.py to time beside the
// reference tools:
//   series_decode viewer FILE [OUT] the viewer's image file object, every frame decoded at open
//                                   (with OUT, the frames' samples written there one after another)
// (the DICOM layer's share is layer_decode)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "viewer/imaging/MCDicomFile.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "viewer") == 0) {
    tavren::imaging::MCDicomFile file;
    if (!file.OpenDirect(argv[2], true)) return 1;
    std::ofstream out;
    if (argc >= 4) out.open(argv[3], std::ios::binary);
    for (int i = 0; i < file.GetFrameCount(); ++i) {
      const tavren::imaging::MCBitmap* frame = file.GetFrame(uint32_t(i));
      const std::string damage = file.GetFrameDamage(uint32_t(i));
      if (!frame || !frame->GetBlock() || !damage.empty()) {
        std::fprintf(stderr, "series_decode: frame %d did not decode%s%s\n", i + 1, damage.empty() ? "" : ": ",
                     damage.c_str());
        return 1;
      }
      const tavren::imaging::MCBitmapHeader h = frame->GetHeader();
      if (out.is_open())
        out.write(reinterpret_cast<const char*>(frame->GetBits()),
                  std::streamsize(h.width) * h.height * (h.bitsPerPixel / 8));
    }
    return out.is_open() && !out ? 1 : 0;
  }
  std::fprintf(stderr, "usage: series_decode viewer FILE [OUT]\n");
  return 2;
}
