// Times the volume engine on a synthetic 512 x 512 x 300 CT-like volume: an oblique 512 x 512
// reformat, projections along two axes, and renderings through the start table at full and
// reduced quality. Writes the voxels and the reformat's sampling grid into WORKDIR so that the
// references can sample the same points, and the engine's pictures beside them.
// usage: volume_bench WORKDIR [REPEATS]
#include "client/imaging/DicomVolume.h"
#include "client/imaging/VolumeColourTables.h"
#include "client/imaging/VolumeView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace tavren::client;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kX = 512, kY = 512, kZ = 300;

// A body of soft tissue (1000) with a spine and ribs of bone (2000) and vessels of contrast (2400)
// in air (24), with a little texture so no two neighbours are alike.
std::vector<std::uint16_t> Phantom()
{
    std::vector<std::uint16_t> v(static_cast<std::size_t>(kX) * kY * kZ);
    std::size_t i = 0;
    for (int z = 0; z < kZ; ++z)
        for (int y = 0; y < kY; ++y)
            for (int x = 0; x < kX; ++x) {
                const double dx = (x - 256) / 220.0, dy = (y - 270) / 160.0;
                int value = 24;
                if (dx * dx + dy * dy < 1) {
                    value = 1000 + ((x * 7 + y * 3 + z * 5) % 40);
                    const double sx = x - 256, sy = y - 380;
                    if (sx * sx + sy * sy < 30 * 30)
                        value = 2000;
                    const double ax = x - 230 - 20 * std::sin(z / 40.0), ay = y - 300;
                    if (ax * ax + ay * ay < 12 * 12)
                        value = 2400;
                    if (z % 30 < 6 && std::abs(std::sqrt(dx * dx + dy * dy) - 0.9) < 0.03)
                        value = 2000;
                }
                v[i++] = static_cast<std::uint16_t>(value);
            }
    return v;
}

template <typename F>
double BestMs(int repeats, F&& f)
{
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto t = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: volume_bench WORKDIR [REPEATS]\n");
        return 2;
    }
    const std::string work = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<std::uint16_t> voxels = Phantom();
    {
        std::ofstream raw(work + "/volume.raw", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(voxels.data()), static_cast<std::streamsize>(voxels.size() * 2));
    }
    std::string error;
    auto volume = DicomVolume::FromVoxels(kX, kY, kZ, {0.7, 0.7, 1.0}, std::move(voxels), &error);
    if (!volume) {
        std::fprintf(stderr, "volume_bench: %s\n", error.c_str());
        return 1;
    }
    const QSize size(512, 512);

    auto mpr = VolumeView::MakeImage(volume, VolumeView::Reformatted, &error, size);
    auto mip = VolumeView::MakeImage(volume, VolumeView::Projection, &error, size);
    auto vr = VolumeView::MakeImage(volume, VolumeView::Rendering, &error, size);
    if (!mpr || !mip || !vr) {
        std::fprintf(stderr, "volume_bench: %s\n", error.c_str());
        return 1;
    }
    VolumeView& reformat = *mpr->View3D();
    reformat.Rotate(0.35, 0, 1, 0);
    reformat.Rotate(0.25, 1, 0, 0);
    std::vector<std::uint16_t> grey;
    const double reformatMs = BestMs(repeats, [&] { reformat.RenderGrey(grey); });
    {
        std::ofstream out(work + "/reformat.raw", std::ios::binary);
        out.write(reinterpret_cast<const char*>(grey.data()), static_cast<std::streamsize>(grey.size() * 2));
        // The grid in voxel indices: pixel (i, j) samples start + i * across + j * down.
        const Vector3 s = volume->Spacing();
        const Vector3 p0 = reformat.PatientPosition(0, 0), p1 = reformat.PatientPosition(1, 0),
                      p2 = reformat.PatientPosition(0, 1);
        std::ofstream grid(work + "/grid.txt");
        for (int a = 0; a < 3; ++a)
            grid << p0[a] / s[a] << ' ' << (p1[a] - p0[a]) / s[a] << ' ' << (p2[a] - p0[a]) / s[a] << '\n';
    }

    VolumeView& projection = *mip->View3D();
    double mipMs[2] = {};
    for (int mode : {VolumeView::Axial, VolumeView::Coronal}) {
        projection.ResetView(mode);
        // A picture as wide as the volume puts every sample on a voxel, as numpy's maximum takes them.
        mipMs[mode == VolumeView::Axial ? 0 : 1] = BestMs(repeats, [&] { projection.RenderGrey(grey); });
        std::ofstream out(work + (mode == VolumeView::Axial ? "/mip_axial.raw" : "/mip_coronal.raw"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(grey.data()), static_cast<std::streamsize>(grey.size() * 2));
    }

    VolumeView& rendering = *vr->View3D();
    rendering.SetColourTable(RenderingStartTable());
    rendering.Rotate(0.4, 0, 1, 0);
    std::vector<std::uint8_t> rgb;
    rendering.SetFullQuality(false);
    const double reducedMs = BestMs(repeats, [&] { rendering.RenderColour(rgb); });
    rendering.SetFullQuality(true);
    const double fullMs = BestMs(repeats, [&] { rendering.RenderColour(rgb); });

    std::printf("reformat 512x512 oblique: %.2f ms\n", reformatMs);
    std::printf("projection axial: %.2f ms, coronal: %.2f ms (picture %dx%d)\n", mipMs[0], mipMs[1],
                projection.Width(), projection.Height());
    std::printf("rendering 512x512 reduced quality: %.2f ms, full quality: %.2f ms\n", reducedMs, fullMs);
    return 0;
}
