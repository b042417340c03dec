// zvtool edit: the frame geometry commands applied to every frame of a file
// through its frame items, as an open document does, then saved.
#include "tools/zvtool/Edit.h"
#include "tools/zvtool/WriteFailure.h"

#include "viewer/dicom/OpenFailure.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/MCGeometryUpdates.h"
#include "viewer/view/qt/MCImageItem.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tavren::zvtool {

namespace {

using imaging::MCBitmap;
using imaging::MCDicomFile;
using imaging::MCImageItem;

struct EditOptions {
    int rotate = 0;  // 0, 90, 180, 270 clockwise
    char flip = 0;   // 'h', 'v'
    int width = 0, height = 0;
    bool invert = false;
};

bool ParseEditOptions(int argc, char** argv, EditOptions& o)
{
    for (int i = 4; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--invert") {
            o.invert = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        char end = 0;
        if (name == "--rotate") {
            if (value != "0" && value != "90" && value != "180" && value != "270") {
                std::fprintf(stderr, "zvtool: edit: --rotate takes degrees clockwise: 0, 90, 180 or 270, not \"%s\"\n",
                             value.c_str());
                return false;
            }
            o.rotate = std::stoi(value);
        } else if (name == "--flip" && (value == "h" || value == "v"))
            o.flip = value[0];
        else if (name == "--resize" && std::sscanf(value.c_str(), "%dx%d%c", &o.width, &o.height, &end) == 2 &&
                 o.width > 0 && o.height > 0 && o.width <= 65535 && o.height <= 65535)
            continue;
        else
            return false;
    }
    return true;
}

// Grey values mirrored within the frame's own value range; colour bytes against 255.
void Invert(MCBitmap& bitmap)
{
    const auto header = bitmap.GetHeader();
    const int bytes = header.bitsPerPixel / 8;
    for (std::int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        std::uint8_t* row = bitmap.GetBits() + static_cast<std::size_t>(y) * bitmap.GetRowBytes();
        if (header.bitsPerPixel == 16) {
            for (std::int32_t x = 0; x < bitmap.GetWidth(); ++x) {
                std::uint8_t* p = row + 2 * x;
                int v = header.isSigned ? static_cast<std::int16_t>(p[0] | (p[1] << 8)) : (p[0] | (p[1] << 8));
                v = header.minimum + header.maximum - v;
                p[0] = static_cast<std::uint8_t>(v);
                p[1] = static_cast<std::uint8_t>(v >> 8);
            }
        } else {
            for (std::int32_t x = 0; x < bitmap.GetWidth() * bytes; ++x)
                row[x] = static_cast<std::uint8_t>(255 - row[x]);
        }
    }
}

bool EditFrame(MCBitmap& bitmap, const EditOptions& o)
{
    if (o.rotate == 90 && !bitmap.Rotate90(1))
        return false;
    if (o.rotate == 270 && !bitmap.Rotate90(0))
        return false;
    if (o.rotate == 180 && !bitmap.Rotate180())
        return false;
    if (o.flip == 'h' && !bitmap.FlipHorizontal())
        return false;
    if (o.flip == 'v' && !bitmap.FlipVertical())
        return false;
    if (o.width > 0 && !bitmap.Resize(o.width, o.height, 1))
        return false;
    if (o.invert)
        Invert(bitmap);
    return true;
}

// Whether two frames hold the same pixels at the same size and depth.
bool SamePixels(const MCBitmap& a, const MCBitmap& b)
{
    const auto ha = a.GetHeader(), hb = b.GetHeader();
    if (ha.width != hb.width || ha.height != hb.height || ha.bitsPerPixel != hb.bitsPerPixel)
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(ha.width) * static_cast<std::size_t>(ha.bitsPerPixel / 8);
    for (std::int32_t y = 0; y < ha.height; ++y)
        if (!std::equal(a.GetBits() + static_cast<std::size_t>(y) * a.GetRowBytes(),
                        a.GetBits() + static_cast<std::size_t>(y) * a.GetRowBytes() + rowBytes,
                        b.GetBits() + static_cast<std::size_t>(y) * b.GetRowBytes()))
            return false;
    return true;
}

// Overlay planes, and through the one geometry routine the position, orientation, pixel spacings
// and ultrasound regions, follow the pixels of frames that were `width` x `height` before the
// edit: the turn first, then the flip, then the resize, as EditFrame makes them.
void EditDataSet(imaging::MCDicom& ds, const EditOptions& o, std::int32_t width, std::int32_t height)
{
    using Grid = imaging::PixelGridChange;
    const auto step = [&](const Grid& grid) {
        imaging::FollowPixelGrid(ds, grid);
        width = grid.newColumns;
        height = grid.newRows;
    };
    if (o.rotate == 90) {
        imaging::RotateOverlaysRight(ds);
        step(Grid::TurnRight(width, height));
    } else if (o.rotate == 270) {
        imaging::RotateOverlaysLeft(ds);
        step(Grid::TurnLeft(width, height));
    } else if (o.rotate == 180) {
        imaging::RotateOverlays180(ds);
        step(Grid::TurnHalf(width, height));
    }
    if (o.flip == 'h') {
        imaging::FlipOverlaysHorizontal(ds);
        step(Grid::FlipHorizontal(width, height));
    } else if (o.flip == 'v') {
        imaging::FlipOverlaysVertical(ds);
        step(Grid::FlipVertical(width, height));
    }
    if (o.width > 0) {
        imaging::ResizeOverlays(ds, o.width, o.height);
        step(Grid::Resample(width, height, o.width, o.height));
    }
}

// The elements a geometry command changes, for the frame's undo step; none for a pixel-only edit.
std::unique_ptr<imaging::MCDicom> Snapshot(const imaging::MCDicom& ds, const EditOptions& o)
{
    if (o.rotate == 0 && o.flip == 0 && o.width == 0)
        return nullptr;
    return imaging::GeometrySnapshot(ds);
}

}  // namespace

int Edit(int argc, char** argv)
{
    EditOptions o;
    if (argc < 4 || !ParseEditOptions(argc, argv, o))
        return 2;
    const std::string in = argv[2], out = argv[3];
    if (!FitsInMemory(in))
        return 1;
    MCDicomFile file;
    if (!file.OpenDirect(in, true)) {
        std::fprintf(stderr, "zvtool: cannot open %s: %s\n", in.c_str(), dicom::DescribeOpenFailure(in).c_str());
        return 1;
    }
    const std::int32_t count = file.GetFrameCount();
    // No frame to edit (a file cut short, or one without pixels): saving it as it came would say
    // the edit was made.
    if (count <= 0)
        return NoSuchFrame(in, 0);
    // An edit of a damaged frame would save what was made of it in place of its stream.
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string damage = file.GetFrameDamage(static_cast<std::uint32_t>(i));
        if (!file.GetFrame(static_cast<std::uint32_t>(i)) || !damage.empty()) {
            const std::string form = file.DescribeFrameProblem(static_cast<std::uint32_t>(i));
            std::fprintf(stderr, "zvtool: %s: frame %d cannot be decoded%s\n", in.c_str(), i + 1,
                         form.empty() ? "" : (" (" + form + ")").c_str());
            return 1;
        }
    }
    // From here the items' histories own the frames, as in an open document.
    file.ownsFrames = false;
    std::vector<std::unique_ptr<MCImageItem>> items;
    const auto header = MCImageItem::ShareAsLoaded(file);
    for (std::int32_t i = 0; i < count; ++i)
        items.push_back(
            std::make_unique<MCImageItem>(false, &file, file.GetFrame(static_cast<std::uint32_t>(i)), i, header));

    const MCBitmap& first = *items.front()->GetLayer()->GetBitmap();
    EditDataSet(file.dicom, o, first.GetWidth(), first.GetHeight());
    std::int32_t editedWidth = 0, editedHeight = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        MCImageItem& item = *items[static_cast<std::size_t>(i)];
        const MCBitmap& original = *item.GetLayer()->GetBitmap();
        auto edited = std::make_unique<MCBitmap>(original);
        if (!EditFrame(*edited, o)) {
            std::fprintf(stderr, "zvtool: %s: frame %d cannot be edited\n", in.c_str(), i + 1);
            return 1;
        }
        // A frame the edit leaves as it was is no edit: its pixels, and with them the file's
        // SOP Instance UID, are saved as they came.
        if (SamePixels(*edited, original))
            continue;
        // The item hands the frame and its size to the file object.
        editedWidth = edited->GetWidth();
        editedHeight = edited->GetHeight();
        item.SetBitmap(edited.get());
        item.PushHistory(edited.release(), Snapshot(file.dicom, o));
    }
    if (editedWidth > 0 && !file.onDemand)
        file.SetImageSize(editedWidth, editedHeight);
    if (!file.SaveAs(out))
        return CannotWrite(out, file.saveFailure);
    return 0;
}

}  // namespace tavren::zvtool
