/*
 * Builds voxel volumes from image stacks, multi-frame images or raw voxels, and answers value
 * queries on them. The image-based builders first check geometry, then size and allocate the
 * buffer, copy decoded frames into it one z slice at a time and finish by taking the value range.
 * A request that fails a check returns null and leaves its reason in the optional error string.
 * Once built, a volume can be sampled between voxels or summarised into blocks of minimum and
 * maximum, which are computed on demand and kept. Loops over many rows share a small helper that
 * spreads them over threads.
 */
#include "client/imaging/DicomVolume.h"

#include "MCDicom.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCDicomFile.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

// Process-wide, so one setting governs every volume; 0 means no limit was set and MemoryLimit
// works out its default.
std::size_t gMemoryLimit = 0;
bool gDisableMemoryMapping = false;

// Callers may pass a null error when they only care whether the call worked.
void Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

double DotOf(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vector3 CrossOf(const Vector3& a, const Vector3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Scales v to length 1. A vector shorter than 1e-9 has no usable direction, so it is left as it
// was and the result is false, which also avoids dividing by zero.
bool Unit(Vector3& v)
{
    const double n = std::sqrt(DotOf(v, v));
    if (n < 1e-9)
        return false;
    for (double& c : v)
        c /= n;
    return true;
}

// Counts the processors this process is allowed to run on, which under a restricted affinity mask
// can be fewer than the machine has. If that query fails, hardware_concurrency stands in, and
// since it may return 0 the clamp guarantees at least one worker and at most 16.
int WorkerCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (n <= 0)
        n = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(n, 1, 16);
}

// The geometry one image brings to the stack.
struct Slice {
    // Borrowed from the collection passed to FromImages, which keeps the image alive while the
    // slices are in use.
    const DicomImage* image = nullptr;
    Vector3 position{};
    double along = 0;  // position along the stack's normal
};

// Succeeds only when the attribute holds exactly three values and each converts to a number.
bool PositionOf(const DicomImage& image, Vector3& position)
{
    const QVariantList p = image.Attributes().Item(tags::ImagePositionPatient).Value().toList();
    if (p.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        position[static_cast<std::size_t>(i)] = p[i].toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// Normalises both directions, so rounding in the stored cosines does not scale later dot products.
// Directions that are not perpendicular within 1e-3 are refused, because their cross product would
// not be a unit normal.
bool OrientationOf(const DicomImage& image, Vector3& row, Vector3& column)
{
    double c[6];
    if (!image.File().dicom.GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5]))
        return false;
    row = {c[0], c[1], c[2]};
    column = {c[3], c[4], c[5]};
    return Unit(row) && Unit(column) && std::abs(DotOf(row, column)) < 1e-3;
}

// Reads the first of possibly several backslash-separated values, so "2.5\3" gives 2.5. Missing or
// unreadable text gives 0, which callers treat as absent.
double NumberAttribute(const DicomImage& image, dicom::DicomTag tag)
{
    bool ok = false;
    const double v = image.Attributes().Item(tag).Value().toString().trimmed().section('\\', 0, 0).toDouble(&ok);
    return ok ? v : 0;
}

}  // namespace

int VolumeWorkers() { return WorkerCount(); }

// Returns only after every row is done, so body may refer to the caller's locals. Rows run in no
// fixed order and several at once, so body must not write anything two rows share. It must not
// throw either: an exception leaving a worker thread ends the process.
void ParallelRows(int count, const std::function<void(int)>& body)
{
    if (count <= 0)
        return;
    const int workers = std::min(WorkerCount(), count);
    if (workers <= 1) {
        for (int row = 0; row < count; ++row)
            body(row);
        return;
    }
    // The shared counter gives each row to exactly one thread. A thread that finishes early simply
    // takes the next row, so costly rows do not hold up a fixed share.
    std::atomic<int> next{0};
    auto run = [&] {
        for (int row = next++; row < count; row = next++)
            body(row);
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(workers - 1));
    // The loop starts at 1 because the calling thread is itself a worker: with 8 workers, 7
    // threads are started and the caller runs the same loop.
    for (int i = 1; i < workers; ++i)
        threads.emplace_back(run);
    run();
    for (std::thread& t : threads)
        t.join();
}

std::size_t DicomVolume::MemoryLimit()
{
    if (gMemoryLimit)
        return gMemoryLimit;
    // Half the physical memory, or 2 GiB when the system does not report its page count or page
    // size.
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page) / 2
                                 : std::size_t(1) << 31;
}

void DicomVolume::SetMemoryLimit(std::size_t bytes) { gMemoryLimit = bytes; }

bool DicomVolume::DisableMemoryMapping() { return gDisableMemoryMapping; }
void DicomVolume::SetDisableMemoryMapping(bool on) { gDisableMemoryMapping = on; }

// Sizes and zero-fills the voxel buffer after checking it against the limit. size_ is set only
// once the buffer exists, so a failed call never leaves a size without voxels behind it.
bool DicomVolume::Allocate(DicomVolume& volume, const std::array<int, 3>& size, std::string* error)
{
    for (int n : size)
        if (n < 1) {
            Fail(error, "the volume has no voxels");
            return false;
        }
    // Decimation can bring a valid stack down to this case: two slices taken every second one
    // leave a single slice, which is refused here.
    if (size[2] < 2) {
        Fail(error, "one slice makes no volume");
        return false;
    }
    // Starting with 2.0, the bytes per voxel, makes the whole product a double, so large sizes
    // cannot overflow int before the check. 512 x 512 x 1000 voxels come to 524288000 bytes,
    // reported as 500 MB.
    const double bytes = 2.0 * size[0] * size[1] * size[2];
    if (bytes > static_cast<double>(MemoryLimit())) {
        Fail(error, "the volume needs " + std::to_string(static_cast<long long>(bytes / (1 << 20))) +
                        " MB, more than the " + std::to_string(MemoryLimit() >> 20) + " MB it may take");
        return false;
    }
    try {
        volume.voxels_.assign(static_cast<std::size_t>(size[0]) * size[1] * size[2], 0);
    } catch (const std::bad_alloc&) {
        Fail(error, "no memory for the volume");
        return false;
    }
    volume.size_ = size;
    return true;
}

// Takes over the caller's buffer and applies the same limit as Allocate. Origin and axes keep
// their defaults, and no source image is set.
std::shared_ptr<DicomVolume> DicomVolume::FromVoxels(int sizeX, int sizeY, int sizeZ, const Vector3& spacing,
                                                     std::vector<std::uint16_t> voxels, std::string* error)
{
    std::shared_ptr<DicomVolume> volume(new DicomVolume());
    for (double s : spacing)
        if (!(s > 0)) {
            Fail(error, "the voxel spacing is not positive");
            return nullptr;
        }
    if (sizeX < 1 || sizeY < 1 || sizeZ < 2 ||
        voxels.size() != static_cast<std::size_t>(sizeX) * sizeY * sizeZ) {
        Fail(error, "the voxels do not fill the volume's size");
        return nullptr;
    }
    if (2.0 * voxels.size() > static_cast<double>(MemoryLimit())) {
        Fail(error, "the volume is larger than the memory it may take");
        return nullptr;
    }
    volume->size_ = {sizeX, sizeY, sizeZ};
    volume->spacing_ = spacing;
    volume->voxels_ = std::move(voxels);
    volume->Prepare();
    return volume;
}

namespace {

// Copies one decoded frame into a slice of voxels, every `decimate`th pixel.
bool CopyFrame(const imaging::MCBitmap* frame, int decimate, int sizeX, int sizeY, std::uint16_t* out,
               std::string* error)
{
    // A null frame or one without a pixel block counts as a decoding failure.
    if (!frame || !frame->GetBlock()) {
        Fail(error, "a frame cannot be decoded");
        return false;
    }
    const imaging::MCBitmapHeader h = frame->GetHeader();
    // Palette pixels are indices into a colour table, not intensities, so they are refused even
    // when the bitmap passes as gray.
    if (!frame->IsGray() || h.kind == imaging::MCBitmapHeader::kPaletteColor ||
        (h.bitsPerPixel != 8 && h.bitsPerPixel != 16)) {
        Fail(error, "colour images make no volume");
        return false;
    }
    const std::uint8_t* bits = imaging::MCBitmap::GetBlockBits(frame->GetBlock());
    const int width = h.width;
    for (int y = 0; y < sizeY; ++y)
        for (int x = 0; x < sizeX; ++x) {
            // Counts pixels rather than bytes, which is why the 16-bit branch doubles it. With
            // decimate 2, output pixel (3, 1) reads source column 6 of row 2.
            const std::size_t at = static_cast<std::size_t>(y) * decimate * width + static_cast<std::size_t>(x) * decimate;
            int v = 0;
            if (h.bitsPerPixel == 8) {
                v = bits[at];
            } else {
                std::uint16_t raw;
                std::memcpy(&raw, bits + 2 * at, 2);
                // Signed values are shifted before the clamp: -1000 is stored as 24, while -2000
                // becomes -976 and is clamped to 0.
                v = h.isSigned ? static_cast<std::int16_t>(raw) + 1024 : raw;
            }
            out[static_cast<std::size_t>(y) * sizeX + x] = static_cast<std::uint16_t>(std::clamp(v, 0, 65535));
        }
    return true;
}

bool PixelSpacingOf(const DicomImage& image, double& rowSpacing, double& columnSpacing, std::string* error)
{
    if (!image.PixelSpacing(rowSpacing, columnSpacing)) {
        Fail(error, "an image has no Pixel Spacing (or a zero one)");
        return false;
    }
    return true;
}

}  // namespace

// Checks every image against the first one in the collection, sorts them along the shared normal
// and copies the chosen slices. Exceptions thrown on the way are turned into the error text and a
// null result.
std::shared_ptr<DicomVolume> DicomVolume::FromImages(const DicomImages& images, int decimate, std::string* error)
{
    try {
        // Any value other than 2 means full resolution.
        decimate = decimate == 2 ? 2 : 1;
        const int count = images.Count();
        if (count == 0) {
            Fail(error, "the collection holds no images");
            return nullptr;
        }
        if (count == 1) {
            Fail(error, "one slice makes no volume");
            return nullptr;
        }
        const DicomImage& first = *images.Item(1);
        Vector3 row{}, column{};
        if (!OrientationOf(first, row, column)) {
            Fail(error, "an image has no orientation");
            return nullptr;
        }
        Vector3 normal = CrossOf(row, column);
        // The result can be ignored: OrientationOf has already ensured two nearly perpendicular
        // unit vectors, so their cross product has a length close to 1.
        Unit(normal);
        double rowSpacing = 0, columnSpacing = 0;
        if (!PixelSpacingOf(first, rowSpacing, columnSpacing, error))
            return nullptr;
        std::vector<Slice> slices;
        for (int i = 1; i <= count; ++i) {
            const DicomImage& image = *images.Item(i);
            Vector3 r{}, c{}, p{};
            if (!image.HasPixels()) {
                Fail(error, "an object without pixels stands among the images");
                return nullptr;
            }
            if (image.Width() != first.Width() || image.Height() != first.Height()) {
                Fail(error, "the images differ in size");
                return nullptr;
            }
            // The dot product of two unit vectors is the cosine of their angle, so this allows a
            // tilt of roughly 2.5 degrees. A reversed direction gives -1 and is refused too.
            if (!OrientationOf(image, r, c) || std::abs(DotOf(r, row) - 1) > 1e-3 || std::abs(DotOf(c, column) - 1) > 1e-3) {
                Fail(error, "the images differ in orientation");
                return nullptr;
            }
            if (!PositionOf(image, p)) {
                Fail(error, "an image has no position");
                return nullptr;
            }
            double rs = 0, cs = 0;
            if (!PixelSpacingOf(image, rs, cs, error))
                return nullptr;
            if (std::abs(rs - rowSpacing) > 1e-3 || std::abs(cs - columnSpacing) > 1e-3) {
                Fail(error, "the images differ in pixel spacing");
                return nullptr;
            }
            if (image.FrameCount() != 1) {
                Fail(error, "a multi-frame image stands among the images");
                return nullptr;
            }
            if (image.FrameProblemOf(1)) {
                Fail(error, "image " + std::to_string(i) + ": " + image.WhyNotDrawn(1));
                return nullptr;
            }
            // The projection of the position onto the common normal orders the slices, whatever
            // order the collection has.
            slices.push_back({&image, p, DotOf(p, normal)});
        }
        // Ascending order makes z grow along the normal, which is what lets AxisZ be the normal
        // and Origin the position of the first sorted slice.
        std::stable_sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) { return a.along < b.along; });
        // Measured over the whole stack, not just the slices taken, so the z spacing is the mean
        // gap times decimate. Five slices spanning 10 mm give 2.5 mm, or 5 mm when every second
        // one is used.
        const double extent = slices.back().along - slices.front().along;
        // After sorting, images at the same position are neighbours, so comparing adjacent pairs
        // finds them all.
        for (std::size_t i = 1; i < slices.size(); ++i)
            if (slices[i].along - slices[i - 1].along < 1e-3) {
                Fail(error, "two images lie at one position");
                return nullptr;
            }
        std::vector<const Slice*> taken;
        for (std::size_t i = 0; i < slices.size(); i += static_cast<std::size_t>(decimate))
            taken.push_back(&slices[i]);
        std::shared_ptr<DicomVolume> volume(new DicomVolume());
        // Rounds up so that the last odd pixel is kept: a width of 511 with decimate 2 gives 256
        // columns, the last one reading source column 510.
        const std::array<int, 3> size{(first.Width() + decimate - 1) / decimate,
                                      (first.Height() + decimate - 1) / decimate, static_cast<int>(taken.size())};
        if (!Allocate(*volume, size, error))
            return nullptr;
        // Pixel Spacing gives the row spacing (between rows) first.
        volume->spacing_ = {columnSpacing * decimate, rowSpacing * decimate,
                            extent / static_cast<double>(slices.size() - 1) * decimate};
        for (std::size_t z = 0; z < taken.size(); ++z) {
            const imaging::MCBitmap* frame = taken[z]->image->CurrentFrame();
            if (!CopyFrame(frame, decimate, size[0], size[1],
                           volume->voxels_.data() + z * static_cast<std::size_t>(size[0]) * size[1], error))
                return nullptr;
            // The volume holds its own copy of the values by now, so the decoded frame of this
            // single-frame image can be released.
            taken[z]->image->file_->ReleaseFrame(0);
        }
        volume->Origin = slices.front().position;
        volume->AxisX = row;
        volume->AxisY = column;
        volume->AxisZ = normal;
        // The first image in collection order, which need not be the lowest slice that supplies
        // Origin.
        volume->source_ = images.Item(1);
        volume->Prepare();
        return volume;
    } catch (const std::exception& e) {
        Fail(error, e.what());
        return nullptr;
    }
}

// Treats the frames as evenly spaced slices in stored order, with one spacing for the whole stack.
// Unlike FromImages it accepts an image without orientation or position and then uses default
// geometry.
std::shared_ptr<DicomVolume> DicomVolume::FromMultiFrame(const DicomImage& image, int decimate, std::string* error)
{
    try {
        decimate = decimate == 2 ? 2 : 1;
        const int frames = image.FrameCount();
        if (frames < 2) {
            Fail(error, "one slice makes no volume");
            return nullptr;
        }
        double rowSpacing = 0, columnSpacing = 0;
        if (!PixelSpacingOf(image, rowSpacing, columnSpacing, error))
            return nullptr;
        // A missing, zero or negative spacing falls back to the slice thickness; if that is not
        // positive either, there is no volume.
        double between = NumberAttribute(image, tags::SpacingBetweenSlices);
        if (!(between > 0))
            between = NumberAttribute(image, tags::SliceThickness);
        if (!(between > 0)) {
            Fail(error, "the image gives no spacing between its frames");
            return nullptr;
        }
        Vector3 row{1, 0, 0}, column{0, 1, 0}, position{0, 0, 0};
        // OrientationOf may already have overwritten both vectors when it fails, so the defaults
        // are put back.
        if (!OrientationOf(image, row, column)) {
            row = {1, 0, 0};
            column = {0, 1, 0};
        }
        PositionOf(image, position);
        std::shared_ptr<DicomVolume> volume(new DicomVolume());
        const std::array<int, 3> size{(image.Width() + decimate - 1) / decimate,
                                      (image.Height() + decimate - 1) / decimate, (frames + decimate - 1) / decimate};
        if (!Allocate(*volume, size, error))
            return nullptr;
        volume->spacing_ = {columnSpacing * decimate, rowSpacing * decimate, between * decimate};
        for (int z = 0; z < size[2]; ++z) {
            const imaging::MCBitmap* frame = image.file_->GetFrame(static_cast<std::uint32_t>(z * decimate));
            // GetFrame and ReleaseFrame count frames from 0, FrameProblemOf and WhyNotDrawn from
            // 1. With decimate 2, slice 3 reads index 6 and is reported as frame 7.
            if (image.FrameProblemOf(z * decimate + 1)) {
                Fail(error, image.WhyNotDrawn(z * decimate + 1));
                return nullptr;
            }
            if (!CopyFrame(frame, decimate, size[0], size[1],
                           volume->voxels_.data() + static_cast<std::size_t>(z) * size[0] * size[1], error))
                return nullptr;
            // Decoded frames stay with the image only while they are copied.
            image.file_->ReleaseFrame(static_cast<std::uint32_t>(z * decimate));
        }
        Vector3 normal = CrossOf(row, column);
        Unit(normal);
        volume->Origin = position;
        volume->AxisX = row;
        volume->AxisY = column;
        volume->AxisZ = normal;
        volume->source_ = image.shared_from_this();
        volume->Prepare();
        return volume;
    } catch (const std::exception& e) {
        Fail(error, e.what());
        return nullptr;
    }
}

// Needs the voxels in place, so each builder calls it last. Remove does not refresh this range; it
// stays as it was until Prepare runs again.
void DicomVolume::Prepare()
{
    if (voxels_.empty())
        return;
    const auto [lo, hi] = std::minmax_element(voxels_.begin(), voxels_.end());
    minimum_ = *lo;
    maximum_ = *hi;
}

// An empty low table marks the blocks as not made yet, and Remove resets them to that state. The
// cache is filled without a lock, so the first call after a build or a cut must come from one
// thread.
const DicomVolume::ValueBlocks& DicomVolume::Blocks() const
{
    if (!blocks_.low.empty() || voxels_.empty())
        return blocks_;
    ValueBlocks b;
    // Rounds up to whole blocks: 512 voxels give 64 blocks, 513 give 65.
    for (std::size_t a = 0; a < 3; ++a)
        b.count[a] = ((size_[a] - 1) >> kBlockShift) + 1;
    const std::size_t total = static_cast<std::size_t>(b.count[0]) * b.count[1] * b.count[2];
    b.low.assign(total, 65535);
    b.high.assign(total, 0);
    const int side = 1 << kBlockShift;
    // Each worker handles whole layers of blocks and writes only the entries of its own layer, so
    // the tables need no lock.
    ParallelRows(b.count[2], [&](int bz) {
        for (int by = 0; by < b.count[1]; ++by)
            for (int bx = 0; bx < b.count[0]; ++bx) {
                std::uint16_t lo = 65535, hi = 0;
                // The upper bound is inclusive, so block 0 covers voxels 0 to 8. A sample at 7.5
                // belongs to block 0 but also reads voxel 8, and the block's range has to include
                // it. At the far edge of the volume the bound is cut to the last voxel.
                for (int z = bz * side; z <= std::min(size_[2] - 1, (bz + 1) * side); ++z)
                    for (int y = by * side; y <= std::min(size_[1] - 1, (by + 1) * side); ++y) {
                        const std::uint16_t* line = voxels_.data() + (static_cast<std::size_t>(z) * size_[1] + y) * size_[0];
                        for (int x = bx * side; x <= std::min(size_[0] - 1, (bx + 1) * side); ++x) {
                            lo = std::min(lo, line[x]);
                            hi = std::max(hi, line[x]);
                        }
                    }
                const std::size_t at = (static_cast<std::size_t>(bz) * b.count[1] + by) * b.count[0] + bx;
                b.low[at] = lo;
                b.high[at] = hi;
            }
    });
    // Stored only when complete, so the emptiness test above never sees a half-filled table.
    blocks_ = std::move(b);
    return blocks_;
}

// Interpolates along x on four edges of the surrounding cell, then along y, then along z. Between
// neighbours 100 and 200, a fraction of 0.25 gives 125.
double DicomVolume::Sample(double x, double y, double z) const
{
    const int nx = size_[0], ny = size_[1], nz = size_[2];
    // Positions a rounding error outside the edge still read the edge.
    constexpr double kEdge = 1e-6;
    // The negated form also sends NaN to the 0 result, before it could reach the conversion to
    // int.
    if (!(x >= -kEdge && y >= -kEdge && z >= -kEdge && x <= nx - 1 + kEdge && y <= ny - 1 + kEdge && z <= nz - 1 + kEdge))
        return 0;
    x = std::clamp(x, 0.0, nx - 1.0);
    y = std::clamp(y, 0.0, ny - 1.0);
    z = std::clamp(z, 0.0, nz - 1.0);
    const int x0 = std::min(static_cast<int>(x), nx - 1), y0 = std::min(static_cast<int>(y), ny - 1),
              z0 = std::min(static_cast<int>(z), nz - 1);
    const double fx = x - x0, fy = y - y0, fz = z - z0;
    // On the last voxel of an axis the step is 0, so the neighbour is the voxel itself and nothing
    // past the end of the buffer is read.
    const int dx = x0 + 1 < nx ? 1 : 0;
    const std::size_t dy = y0 + 1 < ny ? static_cast<std::size_t>(nx) : 0;
    const std::size_t dz = z0 + 1 < nz ? static_cast<std::size_t>(nx) * ny : 0;
    const std::uint16_t* p = voxels_.data() + (static_cast<std::size_t>(z0) * ny + y0) * nx + x0;
    // The 16-bit values are promoted to int before subtracting, so a falling edge gives a negative
    // difference instead of wrapping round.
    const double c00 = p[0] + fx * (p[dx] - p[0]);
    const double c10 = p[dy] + fx * (p[dy + dx] - p[dy]);
    const double c01 = p[dz] + fx * (p[dz + dx] - p[dz]);
    const double c11 = p[dz + dy] + fx * (p[dz + dy + dx] - p[dz + dy]);
    const double c0 = c00 + fy * (c10 - c00), c1 = c01 + fy * (c11 - c01);
    return c0 + fz * (c1 - c0);
}

}  // namespace tavren::client
