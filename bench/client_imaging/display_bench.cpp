// Opens every DICOM file named on the command line, draws its first frame as displayed and
// writes it as a PNG into OUTDIR; prints the time of the reading and drawing and of the PNG
// writing apart.
// usage: display_bench OUTDIR FILE...
#include "client/imaging/DicomImage.h"
#include "client/imaging/PictureFile.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: display_bench OUTDIR FILE...\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const std::string out = argv[1];
    Clock::duration drawing{}, writing{};
    for (int i = 2; i < argc; ++i) {
        const auto start = Clock::now();
        std::string error;
        auto image = tavren::client::DicomImage::Open(argv[i], &error);
        const QImage picture = image ? image->Picture() : QImage();
        const auto drawn = Clock::now();
        if (picture.isNull() || !tavren::client::WritePng(picture, out + "/" + std::to_string(i) + ".png")) {
            std::fprintf(stderr, "display_bench: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
        drawing += drawn - start;
        writing += Clock::now() - drawn;
    }
    const int n = argc - 2;
    const auto ms = [n](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / n; };
    std::printf("display_bench: %d frames, %.2f ms a frame to read and draw, %.2f ms to write the PNG\n", n,
                ms(drawing), ms(writing));
    return 0;
}
