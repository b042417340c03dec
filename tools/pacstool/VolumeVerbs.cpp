// pacstool's volume verbs: one view of the volume engine rendered offscreen, and the colour
// tables of the 3D window printed as their non-zero runs.
#include "tools/pacstool/VolumeVerbs.h"

#include "client/imaging/DicomVolume.h"
#include "client/imaging/PictureFile.h"
#include "client/imaging/VolumeColourTables.h"
#include "client/imaging/VolumeView.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tavren::pacstool {

namespace {

using client::ColourTable;
using client::DicomVolume;
using client::VolumeView;

// Shared by both verbs; its 2 becomes the exit code for a wrong command line.
int VolumeUsage()
{
    std::fprintf(stderr,
                 "usage: pacstool volume (--synthetic phantom|cube[:N] | --series UID --dir DIR) --mpr|--mip|--vr\n"
                 "         [--rotate AX,AY,AZ] [--preset N] [--decimate 2] [--quality full|reduced] --size WxH --out PNG\n"
                 "       pacstool colour-table --bands | --threshold L,H | --preset N | --bone | --start\n");
    return 2;
}

// One bad part empties the whole list, so callers need only check the size: "10, 20,30" gives
// three numbers, "10,x,30" none. An empty text also gives none.
std::vector<double> NumberList(const std::string& text)
{
    std::vector<double> out;
    for (const QString& part : QString::fromStdString(text).split(QLatin1Char(','))) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        if (!ok)
            return {};
        out.push_back(v);
    }
    return out;
}

// Spheres of 2000 and 3000 and a slab of 1000 over a faint background, or one cube of 1000.
std::shared_ptr<DicomVolume> Synthetic(const std::string& spec, int decimate, std::string* error)
{
    // "cube:64" splits into the kind and the edge length; without a number the edge is 128.
    const QStringList parts = QString::fromStdString(spec).split(QLatin1Char(':'));
    const QString kind = parts.value(0);
    bool ok = true;
    int n = parts.size() > 1 ? parts[1].toInt(&ok) : 128;
    // The limits apply to the edge as asked for, before decimation. At two bytes a voxel, 128
    // takes 4 MiB and 1024 takes 2 GiB.
    if (!ok || n < 2 || n > 1024 || (kind != QLatin1String("phantom") && kind != QLatin1String("cube"))) {
        *error = "unknown synthetic volume " + spec;
        return nullptr;
    }
    // Fewer voxels with wider spacing keep the physical size: 128 with decimate 2 becomes 64
    // voxels at spacing 2.0.
    n /= decimate;
    const bool cube = kind == QLatin1String("cube");
    std::vector<std::uint16_t> voxels(static_cast<std::size_t>(n) * n * n);
    // For an even edge the centre lies between two voxels: with 128 it is 63.5, so voxels 63 and
    // 64 are equally far from it and the shapes stay symmetric.
    const double c = (n - 1) / 2.0;
    // Runs on with x fastest, then y, then z, so it stays right only while the loops keep this
    // nesting.
    std::size_t at = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Only the cube keeps this value as its background; for the phantom one of the
                // branches below always replaces it.
                std::uint16_t v = 20;
                const double dx = x - c, dy = y - c, dz = z - c;
                if (cube) {
                    // The half edge is a fifth of the volume: for 128 it is 25.6, so voxels 38 to
                    // 89 on each axis belong to the cube.
                    if (std::abs(dx) < n / 5.0 && std::abs(dy) < n / 5.0 && std::abs(dz) < n / 5.0)
                        v = 1000;
                } else if (dx * dx + dy * dy + dz * dz < n * n / 25.0) {
                    // Central ball of radius n/5. The first matching branch wins, so both balls
                    // cut through the slab.
                    v = 2000;
                } else if ((dx - n / 4.0) * (dx - n / 4.0) + (dy + n / 5.0) * (dy + n / 5.0) + dz * dz < n * n / 100.0) {
                    // Smaller ball of radius n/10, moved by n/4 in x and -n/5 in y. For 128 the
                    // centres are about 41 apart and the radii add up to 38.4, so the balls do not
                    // touch.
                    v = 2500;
                } else if (z > n / 8 && z < n / 5) {
                    // Both bounds are whole-number divisions and exclusive: for 128 they are 16
                    // and 25, so the slab fills slices 17 to 24.
                    v = 1000;
                } else {
                    // Gives 20 to 69 in diagonal steps, so the background is faint but not flat.
                    v = static_cast<std::uint16_t>(20 + (x + y + z) % 50);
                }
                voxels[at++] = v;
            }
    return DicomVolume::FromVoxels(n, n, n, {1.0 * decimate, 1.0 * decimate, 1.0 * decimate}, std::move(voxels), error);
}

// Reads the folder's files in name order, not its subfolders, and keeps those of the asked series.
// A file that does not open as an image is passed over, so other files may lie in the folder.
std::shared_ptr<DicomVolume> SeriesVolume(const std::string& uid, const std::string& dir, int decimate,
                                          std::string* error)
{
    client::DicomImages images;
    const QDir folder(QString::fromStdString(dir));
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        auto image = client::DicomImage::Open(folder.filePath(name).toStdString());
        if (image && image->SeriesInstanceUID().trimmed().toStdString() == uid)
            images.Add(image);
    }
    // A single matching file is taken as a multi-frame image holding the whole volume. Item counts
    // from 1.
    if (images.Count() == 1)
        return DicomVolume::FromMultiFrame(*images.Item(1), decimate, error);
    return DicomVolume::FromImages(images, decimate, error);
}

// Reads the options, builds the volume, sets up the view and writes one picture. Returns 2 for a
// wrong command line and 1 when the volume, the view or the file fails.
int Volume(const std::vector<std::string>& a)
{
    std::string synthetic, series, dir, out;
    // Zero means "not given" for kind and preset: no kind is refused below, no preset selects the
    // start table.
    int kind = 0, preset = 0, decimate = 1;
    bool reduced = false;
    std::vector<double> rotate;
    QSize size;
    for (std::size_t i = 1; i < a.size(); ++i) {
        const std::string& o = a[i];
        if (o == "--mpr" || o == "--mip" || o == "--vr") {
            kind = o == "--mpr" ? VolumeView::Reformatted : o == "--mip" ? VolumeView::Projection : VolumeView::Rendering;
            continue;
        }
        // Every option from here on takes a value, so one standing last is refused before its name
        // is looked at.
        if (i + 1 >= a.size())
            return VolumeUsage();
        const std::string& value = a[++i];
        bool ok = true;
        if (o == "--synthetic") {
            synthetic = value;
        } else if (o == "--series") {
            series = value;
        } else if (o == "--dir") {
            dir = value;
        } else if (o == "--out") {
            out = value;
        } else if (o == "--rotate") {
            rotate = NumberList(value);
            ok = rotate.size() == 3;
        } else if (o == "--preset") {
            preset = QString::fromStdString(value).toInt(&ok);
            ok = ok && preset >= 1 && preset <= 5;
        } else if (o == "--decimate") {
            decimate = QString::fromStdString(value).toInt(&ok);
            ok = ok && (decimate == 1 || decimate == 2);
        } else if (o == "--quality") {
            ok = value == "full" || value == "reduced";
            reduced = value == "reduced";
        } else if (o == "--size") {
            const QStringList wh = QString::fromStdString(value).split(QLatin1Char('x'));
            bool okw = false, okh = false;
            // Anything but two parts leaves okw and okh false. "512x" fails on its empty second
            // number and "0x512" on isEmpty.
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(&okw), wh[1].toInt(&okh));
            ok = okw && okh && !size.isEmpty();
        } else {
            ok = false;
        }
        if (!ok)
            return VolumeUsage();
    }
    // The two sources must differ in being empty: giving both is refused just like giving neither.
    if (kind == 0 || out.empty() || size.isEmpty() || synthetic.empty() == series.empty() ||
        (!series.empty() && dir.empty()))
        return VolumeUsage();
    std::string error;
    auto volume = synthetic.empty() ? SeriesVolume(series, dir, decimate, &error) : Synthetic(synthetic, decimate, &error);
    if (!volume) {
        std::fprintf(stderr, "pacstool: no volume: %s\n", error.c_str());
        return 1;
    }
    auto image = VolumeView::MakeImage(volume, static_cast<VolumeView::Kind>(kind), &error, size);
    if (!image) {
        std::fprintf(stderr, "pacstool: %s\n", error.c_str());
        return 1;
    }
    // The view belongs to the image, and its settings below must all come before image->Picture()
    // is written out.
    VolumeView& view = *image->View3D();
    if (kind == VolumeView::Rendering) {
        // ApplyBandPreset changes bands in place and must run before BandTable reads them. Presets
        // count from 1 on the command line and from 0 here, so --preset 3 passes 2.
        std::array<client::TissueBand, 4> bands = client::StartBands();
        view.SetColourTable(preset ? (client::ApplyBandPreset(preset - 1, bands), client::BandTable(bands))
                                   : client::RenderingStartTable());
    }
    if (kind == VolumeView::Projection)
        image->SetWindow(1600, 2300);
    if (rotate.size() == 3) {
        // Turns about different axes do not commute, so the order x, y, z is part of what AX,AY,AZ
        // means.
        view.Rotate(rotate[0], 1, 0, 0);
        view.Rotate(rotate[1], 0, 1, 0);
        view.Rotate(rotate[2], 0, 0, 1);
    }
    view.SetFullQuality(!reduced);
    if (!client::WritePng(image->Picture(), out)) {
        std::fprintf(stderr, "pacstool: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

// Each form demands its exact number of words, so an extra word is refused and not ignored.
int PrintColourTable(const std::vector<std::string>& a)
{
    if (a.size() < 2)
        return VolumeUsage();
    ColourTable table;
    std::array<client::TissueBand, 4> bands = client::StartBands();
    bool ok = true;
    if (a[1] == "--bands" && a.size() == 2) {
        table = client::BandTable(bands);
    } else if (a[1] == "--bone" && a.size() == 2) {
        table = client::BoneTable();
    } else if (a[1] == "--start" && a.size() == 2) {
        table = client::RenderingStartTable();
    } else if (a[1] == "--threshold" && a.size() == 3) {
        const std::vector<double> v = NumberList(a[2]);
        ok = v.size() == 2;
        if (ok)
            table = client::ThresholdTable(v[0], v[1]);
    } else if (a[1] == "--preset" && a.size() == 3) {
        // A word that is no number stops at ok; otherwise ApplyBandPreset's answer decides whether
        // the preset exists.
        const int n = QString::fromStdString(a[2]).toInt(&ok);
        ok = ok && client::ApplyBandPreset(n - 1, bands);
        if (ok)
            table = client::BandTable(bands);
    } else {
        ok = false;
    }
    if (!ok)
        return VolumeUsage();
    // An entry of FF00 over indices 10 to 20 prints as "10-20 &H0000FF00".
    for (const client::ColourRun& run : client::ColourRuns(table))
        std::printf("%d-%d &H%08X\n", run.first, run.last, run.entry);
    return 0;
}

}  // namespace

int RunVolumeVerb(const std::vector<std::string>& args)
{
    if (args.empty() || (args[0] != "volume" && args[0] != "colour-table"))
        return -1;
    // Turns an exception from either verb, such as memory running out for a large volume, into a
    // message and exit code 1.
    try {
        return args[0] == "volume" ? Volume(args) : PrintColourTable(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pacstool: %s\n", e.what());
        return 1;
    }
}

}  // namespace tavren::pacstool
