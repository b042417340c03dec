#pragma once
// A volume: the images of one series stacked along their normal (or the frames of one
// multi-frame image) as 16-bit voxel values, with the patient geometry of its first voxel and
// its three axes. The reformatted, projection and rendering images are made from it
// (VolumeView). A series that cannot make a true volume (images of different size or
// orientation, no position, no Pixel Spacing, one slice, more voxels than the memory the engine
// may take) gives no volume and the reason, never a distorted one.
//
// Voxel values are the stored pixel values; signed pixels (Hounsfield units) move up by 1024 so
// that air sits near 0 as in unsigned CT storage, and values below 0 become 0. 0 is "nothing":
// a cut sets the voxels it removes to 0, which no colour table makes visible.

#include "client/imaging/DicomImage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavren::client {

using Vector3 = std::array<double, 3>;

class DicomVolume : public std::enable_shared_from_this<DicomVolume> {
public:
    // The most bytes of voxels a volume may take: half the machine's memory unless set (0 restores
    // that default).
    static std::size_t MemoryLimit();
    static void SetMemoryLimit(std::size_t bytes);

    // The images sorted along their normal, spacing from Image Position; `decimate` 2 takes
    // every second voxel along each axis.
    static std::shared_ptr<DicomVolume> FromImages(const DicomImages& images, int decimate, std::string* error);
    // The frames of one multi-frame image, spacing from Spacing Between Slices (else Slice
    // Thickness).
    static std::shared_ptr<DicomVolume> FromMultiFrame(const DicomImage& image, int decimate, std::string* error);
    // Voxels x fastest, then y, then z; spacing in millimetres.
    static std::shared_ptr<DicomVolume> FromVoxels(int sizeX, int sizeY, int sizeZ, const Vector3& spacing,
                                                   std::vector<std::uint16_t> voxels, std::string* error = nullptr);

    int SizeX() const { return size_[0]; }
    int SizeY() const { return size_[1]; }
    int SizeZ() const { return size_[2]; }
    const std::array<int, 3>& Size() const { return size_; }
    const Vector3& Spacing() const { return spacing_; }
    const std::uint16_t* Voxels() const { return voxels_.data(); }
    std::uint16_t At(int x, int y, int z) const
    {
        return voxels_[(static_cast<std::size_t>(z) * size_[1] + y) * size_[0] + x];
    }
    // Trilinear between the voxels at an index position; 0 outside the volume.
    double Sample(double x, double y, double z) const;

    // Patient position of voxel (0, 0, 0) and the directions of increasing x, y and z.
    Vector3 Origin{0, 0, 0};
    Vector3 AxisX{1, 0, 0};
    Vector3 AxisY{0, 1, 0};
    Vector3 AxisZ{0, 0, 1};

    // The preparation step: the value range, which the new images' default window follows.
    void Prepare();
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }

    // The component's global memory-mapping option; kept for those who ask, the voxels always
    // live in ordinary memory here.
    static bool DisableMemoryMapping();
    static void SetDisableMemoryMapping(bool on);

    // Sets to 0 every voxel whose index position passes `inside`; the rows are shared out among
    // worker threads, so `inside` must be safe to call from several at once.
    template <typename Inside>
    void Remove(const Inside& inside);

    // The first source image, whose patient and study the new images carry (none for a
    // synthetic volume).
    std::shared_ptr<const DicomImage> Source() const { return source_; }

    std::uint16_t* MutableVoxels() { return voxels_.data(); }

    // The value range of each block of 8 x 8 x 8 voxels, taken with the voxels one beyond its far
    // faces so that the eight neighbours of a sample all fall in the block of the lowest. Made
    // when first asked for (not while rendering on several threads) and again after a cut.
    static constexpr int kBlockShift = 3;
    struct ValueBlocks {
        std::array<int, 3> count{0, 0, 0};
        std::vector<std::uint16_t> low, high;
    };
    const ValueBlocks& Blocks() const;

private:
    DicomVolume() = default;
    static bool Allocate(DicomVolume& volume, const std::array<int, 3>& size, std::string* error);

    std::array<int, 3> size_{0, 0, 0};
    Vector3 spacing_{1, 1, 1};
    std::vector<std::uint16_t> voxels_;
    int minimum_ = 0;
    int maximum_ = 0;
    std::shared_ptr<const DicomImage> source_;
    mutable ValueBlocks blocks_;
};

// Runs body(row) for rows 0 .. count - 1 on up to the machine's cores.
void ParallelRows(int count, const std::function<void(int)>& body);
// The cores ParallelRows shares the rows out to (those this process may run on).
int VolumeWorkers();

template <typename Inside>
void DicomVolume::Remove(const Inside& inside)
{
    const int nx = size_[0], ny = size_[1];
    ParallelRows(size_[2] * ny, [&](int row) {
        const int z = row / ny, y = row % ny;
        std::uint16_t* line = voxels_.data() + static_cast<std::size_t>(row) * nx;
        for (int x = 0; x < nx; ++x)
            if (line[x] && inside(x, y, z))
                line[x] = 0;
    });
    blocks_ = {};
}

}  // namespace tavren::client
