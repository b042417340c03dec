// Opens every DICOM file named on the command line, draws its first frame as displayed and
// writes it as a PNG into OUTDIR; prints the whole time and the time a frame.
// usage: display_bench OUTDIR FILE...
#include "client/imaging/DicomImage.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: display_bench OUTDIR FILE...\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const std::string out = argv[1];
    const auto start = std::chrono::steady_clock::now();
    for (int i = 2; i < argc; ++i) {
        std::string error;
        auto image = tavren::client::DicomImage::Open(argv[i], &error);
        const QImage picture = image ? image->Picture() : QImage();
        if (picture.isNull() || !picture.save(QString::fromStdString(out + "/" + std::to_string(i) + ".png"), "PNG")) {
            std::fprintf(stderr, "display_bench: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("display_bench: %d frames in %.3f s, %.2f ms a frame\n", argc - 2, seconds,
                seconds * 1000 / (argc - 2));
    return 0;
}
