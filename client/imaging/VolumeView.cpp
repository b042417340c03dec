/*
 * Draws a voxel volume as a plane through it, a projection of its largest values or a colour
 * rendering, and keeps the result as the pixels of a DICOM image. MakeImage builds a blank image
 * and its view; the image holds the view, the view only a weak reference back. Turning, moving,
 * zooming and cutting change the view's fields or the volume and call Changed; Refresh draws when
 * stale_ is set. Drawing goes through StoreInImage to RenderGrey or RenderColour, which take their
 * geometry in voxel units from MakeLayout. The plane itself is kept in millimetres along the
 * volume's axes.
 */
#include "client/imaging/VolumeView.h"

#include "client/imaging/DicomLabel.h"

#include "MCDicom.h"
#include "platform/dicomcore/Uid.h"
#include "viewer/imaging/DataSetValues.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCDicomFile.h"
#include "platform/ui/PackedColour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

constexpr const char* kVolumeImageClass = "1.2.840.10008.5.1.4.1.1.7";

double VDot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vector3 VCross(const Vector3& a, const Vector3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vector3 VAdd(const Vector3& a, const Vector3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vector3 VScale(const Vector3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vector3 VSub(const Vector3& a, const Vector3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vector3 VUnit(const Vector3& a)
{
    const double n = std::sqrt(VDot(a, a));
    return n < 1e-12 ? a : VScale(a, 1 / n);
}
// From millimetres to voxel steps: 1 mm along an axis of 2 mm spacing is half a voxel.
Vector3 VPerAxis(const Vector3& a, const Vector3& s) { return {a[0] / s[0], a[1] / s[1], a[2] / s[2]}; }

bool Whole(double v) { return std::abs(v - std::round(v)) < 1e-6; }
bool Whole(const Vector3& v) { return Whole(v[0]) && Whole(v[1]) && Whole(v[2]); }

double MinSpacing(const DicomVolume& volume)
{
    const Vector3& s = volume.Spacing();
    return std::min({s[0], s[1], s[2]});
}

double LongestSide(const DicomVolume& volume)
{
    double longest = 0;
    for (int a = 0; a < 3; ++a)
        longest = std::max(longest, (volume.Size()[static_cast<std::size_t>(a)] - 1) * volume.Spacing()[static_cast<std::size_t>(a)]);
    return longest;
}

// The steps k for which p + k * n stays inside the volume's index box.
bool RayRange(const Vector3& p, const Vector3& n, const std::array<int, 3>& size, int& first, int& last)
{
    // Each axis narrows the range to where the ray is between that axis' first and last voxel. A
    // ray from z = -3 with step (0, 0, 1) through 10 slices gives 3 to 12. The step must have some
    // length, or the bounds stay too large for an int.
    double lo = -1e300, hi = 1e300;
    for (std::size_t a = 0; a < 3; ++a) {
        const double top = size[a] - 1;
        // A ray that does not move along this axis is inside it for all steps or for none, and its
        // step cannot be divided by.
        if (std::abs(n[a]) < 1e-12) {
            if (p[a] < -1e-6 || p[a] > top + 1e-6)
                return false;
            continue;
        }
        double t1 = -p[a] / n[a], t2 = (top - p[a]) / n[a];
        if (t1 > t2)
            std::swap(t1, t2);
        lo = std::max(lo, t1);
        hi = std::min(hi, t2);
    }
    if (lo > hi + 1e-9)
        return false;
    // The slack keeps a step that rounding has put just past an edge. A ray that grazes a corner
    // between two steps, say from 2.3 to 2.7, gives first 3 and last 2 and so no samples.
    first = static_cast<int>(std::ceil(lo - 1e-6));
    last = static_cast<int>(std::floor(hi + 1e-6));
    return first <= last;
}

// The index of a voxel position that lies on the grid, or -1 outside.
std::ptrdiff_t GridIndex(const DicomVolume& volume, const Vector3& p)
{
    const long x = std::lround(p[0]), y = std::lround(p[1]), z = std::lround(p[2]);
    if (x < 0 || y < 0 || z < 0 || x >= volume.SizeX() || y >= volume.SizeY() || z >= volume.SizeZ())
        return -1;
    return (static_cast<std::ptrdiff_t>(z) * volume.SizeY() + y) * volume.SizeX() + x;
}

std::uint16_t ToGrey(double v) { return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L)); }

void SetVolumeNumbers(dicom::MCDicom& ds, dicom::DicomTag tag, const double* values, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        char b[32];
        // Values that would print as zero are written as plain 0, so no "-0.000000" gets into the
        // tags.
        std::snprintf(b, sizeof b, "%.6f", std::abs(values[i]) < 5e-7 ? 0.0 : values[i]);
        text += (i ? "\\" : "") + std::string(b);
    }
    dicom::MCDicomTag el;
    el.ConstructFromText(tag.group, tag.element, text, "", true);
    ds.SetTag(&el);
}

void FailView(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// Each pixel of a picture computed at every second pixel fills its block of two by two.
template <typename T>
void Enlarge(const std::vector<T>& small, int smallWidth, int channels, int width, int height, std::vector<T>& out)
{
    // The small picture's sides are rounded up, so an odd last column has a source too: at width 5
    // the small picture is 3 wide and column 4 reads its column 2.
    out.assign(static_cast<std::size_t>(width) * height * channels, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                out[(static_cast<std::size_t>(y) * width + x) * channels + c] =
                    small[(static_cast<std::size_t>(y / 2) * smallWidth + x / 2) * channels + c];
}

// The running maximum of a row of pixels over a row of voxels. Unsigned 16-bit maximum has no
// instruction before SSE4.1, so the loop is built for the newer vector units as well and the
// machine's own is chosen when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "sse4.1", "default")))
#endif
void MaxInto(std::uint16_t* __restrict out, const std::uint16_t* __restrict in, std::size_t count)
{
    for (std::size_t n = 0; n < count; ++n)
        out[n] = std::max(out[n], in[n]);
}

// The running maximum of a row of samples taken `weight` of the way from one row of voxels to
// the next.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void MaxBetweenInto(float* __restrict best, const std::uint16_t* __restrict near, const std::uint16_t* __restrict far,
                    float weight, std::size_t count)
{
    for (std::size_t n = 0; n < count; ++n) {
        const float a = near[n], b = far[n];
        best[n] = std::max(best[n], a + weight * (b - a));
    }
}

// A projection whose rays run along one axis of the volume, one voxel a step: every ray crosses
// the same slices, and within a slice every sample has the weights of its pixel. So the slices
// are walked one after the other for a whole row of pixels, which reads the voxels in the order
// they lie in memory. False when the rays do not run so.
bool ProjectAlongAxis(const DicomVolume& v, const Vector3& start, const Vector3& across, const Vector3& down,
                      const Vector3& step, int width, int height, std::vector<std::uint16_t>& picture)
{
    // 3 stands for no axis found. A reduced layout steps two voxels at a time, so it is refused
    // here and drawn by the loop in RenderGrey.
    std::size_t axis = 3;
    for (std::size_t a = 0; a < 3; ++a)
        if (std::abs(std::abs(step[a]) - 1) < 1e-9)
            axis = a;
    if (axis == 3)
        return false;
    // The ray must not drift sideways, and going from pixel to pixel must not move along the ray;
    // only then do all rays meet every slice in the same pattern. Where `start` lies along the
    // axis is not used, since the whole depth is walked.
    for (std::size_t a = 0; a < 3; ++a)
        if ((a != axis && std::abs(step[a]) > 1e-9) || (a == axis && (std::abs(across[a]) > 1e-9 || std::abs(down[a]) > 1e-9)))
            return false;
    const std::array<int, 3>& size = v.Size();
    const std::ptrdiff_t strides[3] = {1, size[0], static_cast<std::ptrdiff_t>(size[0]) * size[1]};
    // The two axes within a slice, b being the one whose voxels lie closer together in memory: x
    // and y for rays along z, y and z for rays along x.
    const std::size_t b = axis == 0 ? 1 : 0, c = axis == 2 ? 1 : 2;
    const int nb = size[b], nc = size[c];
    const int slices = size[axis];

    // One sample between four voxels of a slice. db and dc are 0 at the last voxel of their axis,
    // so the neighbour read there is the voxel itself and nothing past the edge.
    struct Tap {
        int i;
        std::ptrdiff_t offset;
        double fb, fc;  // weights towards the next voxel along b and c
        std::ptrdiff_t db, dc;
    };
    // How a row of pixels samples each slice: a run of voxels evenly apart (the usual unturned
    // view), a run of samples between two rows of voxels at one weight (a front or side view of
    // thicker slices), or pixel by pixel.
    enum class Way { None, Run, Between, Taps };
    struct Row {
        Way way = Way::None;
        int first = 0;  // the first pixel of a run
        std::size_t count = 0;
        std::ptrdiff_t offset = 0, pitch = 1, next = 0;  // a run's first voxel, its pitch, the next row's
        float weight = 0;
        std::vector<Tap> taps;
        std::vector<float> between;
        std::vector<double> best;
    };
    // Works out once per row what holds for every slice, so the inner loops only add a slice's
    // start to stored offsets. A row left at Way::None keeps the picture's zeros.
    auto setUp = [&](int j, Row& r) {
        const double sb = start[b] + j * down[b], sc = start[c] + j * down[c], ab = across[b], ac = across[c];
        // The pixels whose samples lie inside the slice.
        double lo = 0, hi = width - 1;
        const double from[2] = {sb, sc}, by[2] = {ab, ac}, top[2] = {nb - 1.0, nc - 1.0};
        // Solves for the pixels i with 0 <= from + i * by <= top on both axes. From -2 in steps of
        // 0.5 over 10 voxels, that is pixel 4 to 22.
        for (int k = 0; k < 2; ++k) {
            if (std::abs(by[k]) < 1e-12) {
                if (from[k] < -1e-6 || from[k] > top[k] + 1e-6)
                    return;
                continue;
            }
            double t1 = (-1e-6 - from[k]) / by[k], t2 = (top[k] + 1e-6 - from[k]) / by[k];
            if (t1 > t2)
                std::swap(t1, t2);
            lo = std::max(lo, t1);
            hi = std::min(hi, t2);
        }
        const int i0 = static_cast<int>(std::ceil(lo)), i1 = static_cast<int>(std::floor(hi));
        if (i0 > i1)
            return;
        r.first = i0;
        r.count = static_cast<std::size_t>(i1 - i0 + 1);
        const double b0 = sb + i0 * ab, c0 = sc + i0 * ac;
        // Everything falls on voxels, so no weights are needed. The pitch is other than 1, or
        // negative, when the picture's rows run along another axis or backwards.
        if (Whole(ab) && Whole(ac) && Whole(b0) && Whole(c0)) {
            r.way = Way::Run;
            r.offset = std::lround(b0) * strides[b] + std::lround(c0) * strides[c];
            r.pitch = std::lround(ab) * strides[b] + std::lround(ac) * strides[c];
            return;
        }
        if (std::abs(ac) < 1e-12 && std::abs(ab - 1) < 1e-12 && Whole(b0)) {
            const double cc = std::clamp(c0, 0.0, nc - 1.0);
            const int cl = std::min(static_cast<int>(cc), nc - 1);
            r.way = Way::Between;
            r.offset = std::lround(b0) * strides[b] + cl * strides[c];
            r.next = cl + 1 < nc ? strides[c] : 0;
            r.weight = static_cast<float>(cc - cl);
            r.between.assign(r.count, 0.0f);
            return;
        }
        r.way = Way::Taps;
        for (int i = i0; i <= i1; ++i) {
            const double cb = std::clamp(sb + i * ab, 0.0, nb - 1.0), cc = std::clamp(sc + i * ac, 0.0, nc - 1.0);
            const int bl = std::min(static_cast<int>(cb), nb - 1), cl = std::min(static_cast<int>(cc), nc - 1);
            r.taps.push_back({i, bl * strides[b] + cl * strides[c], cb - bl, cc - cl, bl + 1 < nb ? strides[b] : 0,
                              cl + 1 < nc ? strides[c] : 0});
        }
        r.best.assign(r.taps.size(), 0);
    };

    // Each core takes one band of rows and walks the slices one after the other, reading its part
    // of each in one stretch, as the slices lie in memory.
    const int rowsPerBand = std::max(1, (height + VolumeWorkers() - 1) / VolumeWorkers());
    // Rounding up gives at most one band per worker: 100 rows on 8 workers make bands of 13, the
    // last of 9. Each band writes its own rows of the picture, so no two share any output.
    ParallelRows((height + rowsPerBand - 1) / rowsPerBand, [&](int band) {
        const int first = band * rowsPerBand, last = std::min(height, first + rowsPerBand);
        std::vector<Row> rows(static_cast<std::size_t>(last - first));
        for (int j = first; j < last; ++j)
            setUp(j, rows[static_cast<std::size_t>(j - first)]);
        for (int k = 0; k < slices; ++k) {
            const std::uint16_t* slice = v.Voxels() + k * strides[axis];
            for (int j = first; j < last; ++j) {
                Row& r = rows[static_cast<std::size_t>(j - first)];
                std::uint16_t* line = picture.data() + static_cast<std::size_t>(j) * width;
                switch (r.way) {
                case Way::None:
                    break;
                case Way::Run: {
                    std::uint16_t* out = line + r.first;
                    const std::uint16_t* in = slice + r.offset;
                    if (r.pitch == 1) {
                        MaxInto(out, in, r.count);
                    } else {
                        for (std::size_t n = 0; n < r.count; ++n)
                            out[n] = std::max(out[n], in[static_cast<std::ptrdiff_t>(n) * r.pitch]);
                    }
                    break;
                }
                case Way::Between:
                    MaxBetweenInto(r.between.data(), slice + r.offset, slice + r.offset + r.next, r.weight, r.count);
                    break;
                case Way::Taps:
                    for (std::size_t n = 0; n < r.taps.size(); ++n) {
                        const Tap& t = r.taps[n];
                        const std::uint16_t* q = slice + t.offset;
                        const double near = q[0] + t.fb * (q[t.db] - q[0]);
                        const double far = q[t.dc] + t.fb * (q[t.dc + t.db] - q[t.dc]);
                        r.best[n] = std::max(r.best[n], near + t.fc * (far - near));
                    }
                    break;
                }
            }
        }
        // Interpolated maxima stay unrounded until the last slice is done. Rows that sample whole
        // voxels have both vectors empty and were finished above.
        for (int j = first; j < last; ++j) {
            const Row& r = rows[static_cast<std::size_t>(j - first)];
            std::uint16_t* line = picture.data() + static_cast<std::size_t>(j) * width;
            for (std::size_t n = 0; n < r.between.size(); ++n)
                line[r.first + static_cast<int>(n)] = ToGrey(r.between[n]);
            for (std::size_t n = 0; n < r.taps.size(); ++n)
                line[r.taps[n].i] = ToGrey(r.best[n]);
        }
    });
    return true;
}

}  // namespace

// The drawing geometry of one picture in voxel index units: pixel (i, j) looks along `step` from
// start + i * across + j * down. At reduced quality the sizes and steps are those of the smaller
// picture.
struct VolumeView::Layout {
    int width = 0;
    int height = 0;
    int scale = 1;
    Vector3 start{};  // index position of pixel (0, 0) on the plane
    Vector3 across{};  // one pixel to the right
    Vector3 down{};    // one pixel down
    Vector3 step{};    // one step along the ray
    double stepRatio = 1;  // the ray step over the full-quality step
    bool onGrid = false;   // every sample falls on a voxel
};

int DicomImage::View3DKind() const { return view3D_ ? view3D_->ViewKind() : 0; }

// Builds the image as a complete DICOM file with zeros for pixels and passes it through
// FromWritten before the view is attached. A failure, including an exception derived from
// std::exception, gives null, with a text in `error` where the caller passed one.
std::shared_ptr<DicomImage> VolumeView::MakeImage(const std::shared_ptr<DicomVolume>& volume, Kind kind,
                                                  std::string* error, QSize size)
{
    try {
        if (!volume) {
            FailView(error, "there is no volume");
            return nullptr;
        }
        const double longest = LongestSide(*volume);
        double basePixel = MinSpacing(*volume);
        if (size.isEmpty()) {
            // By default a pixel is the smallest voxel spacing and the longest side just fits:
            // 255.5 mm at 0.5 mm gives 512 pixels.
            const int side = static_cast<int>(std::lround(longest / basePixel)) + 1;
            size = QSize(side, side);
        } else {
            // A given size makes the volume's longest side span the shorter side of the picture:
            // 300 mm over 600 by 400 pixels gives 300 / 399, about 0.75 mm. The max calls keep a
            // volume of one voxel from giving a pixel of size 0, and a picture one pixel wide from
            // dividing by 0.
            basePixel = std::max(longest, basePixel) / std::max(1, std::min(size.width(), size.height()) - 1);
        }
        if (size.width() < 1 || size.height() < 1 || size.width() > 8192 || size.height() > 8192) {
            FailView(error, "the picture size is out of range");
            return nullptr;
        }
        const bool colour = kind == Rendering;
        imaging::MCDicomFile file;
        dicom::MCDicom& ds = file.dicom;
        if (const std::shared_ptr<const DicomImage> source = volume->Source()) {
            // The patient and the study stay; the series and the instance are new.
            static const dicom::DicomTag kVolumeKept[] = {
                tags::SpecificCharacterSet, tags::StudyDate,        tags::StudyTime,
                tags::AccessionNumber,      tags::Modality,         tags::StudyDescription,
                tags::PatientName,          tags::PatientID,        tags::PatientBirthDate,
                tags::PatientSex,           tags::StudyInstanceUID, tags::StudyID,
                tags::FrameOfReferenceUID};
            for (const auto& k : kVolumeKept)
                if (auto tag = source->File().dicom.CloneTag(k.group, k.element))
                    ds.AttachTag(std::move(tag));
        }
        if (!ds.FindTag(tags::Modality.group, tags::Modality.element))
            imaging::SetTextValue(ds, tags::Modality, "OT");
        const std::string sopInstance = dicom::GenerateUID();
        imaging::SetTextValue(ds, tags::SOPClassUID, kVolumeImageClass);
        imaging::SetTextValue(ds, tags::SOPInstanceUID, sopInstance.c_str());
        imaging::SetTextValue(ds, tags::ConversionType, "WSD");
        imaging::SetTextValue(ds, tags::SeriesDescription,
                              kind == Reformatted ? "MPR" : kind == Projection ? "MIP" : "VR");
        imaging::SetTextValue(ds, tags::SeriesInstanceUID, dicom::GenerateUID().c_str());
        imaging::SetTextValue(ds, tags::InstanceNumber, "1");
        imaging::SetUSValue(ds, tags::SamplesPerPixel, colour ? 3 : 1);
        // A grey picture of a series that shows its largest values darkest shows them so too.
        const std::shared_ptr<const DicomImage> shownLike = volume->Source();
        const bool inverse = !colour && shownLike && shownLike->File().dicom.IsMonochrome1();
        imaging::SetTextValue(ds, tags::PhotometricInterpretation,
                              colour ? "RGB" : inverse ? "MONOCHROME1" : "MONOCHROME2");
        if (colour)
            imaging::SetUSValue(ds, tags::PlanarConfiguration, 0);
        imaging::SetUSValue(ds, tags::Rows, static_cast<std::uint16_t>(size.height()));
        imaging::SetUSValue(ds, tags::Columns, static_cast<std::uint16_t>(size.width()));
        imaging::SetUSValue(ds, tags::BitsAllocated, colour ? 8 : 16);
        imaging::SetUSValue(ds, tags::BitsStored, colour ? 8 : 16);
        imaging::SetUSValue(ds, tags::HighBit, colour ? 7 : 15);
        imaging::SetUSValue(ds, tags::PixelRepresentation, 0);
        std::vector<std::uint8_t> zeros(static_cast<std::size_t>(size.width()) * size.height() * (colour ? 3 : 2), 0);
        // DICOM values have an even length: a colour picture of 3 by 3 pixels has 27 bytes and
        // gets one more.
        if (zeros.size() % 2)
            zeros.push_back(0);
        auto pixels = std::make_unique<dicom::MCDicomTag>(tags::PixelData.group, tags::PixelData.element);
        pixels->SetOwnVR(colour ? "OB" : "OW");
        pixels->SetValueBytes(zeros.data(), static_cast<std::uint32_t>(zeros.size()));
        ds.AttachTag(std::move(pixels));
        ds.part10 = true;
        std::memset(ds.preamble, 0, sizeof ds.preamble);
        std::memcpy(ds.magic, "DICM", 4);
        ds.littleEndian = true;
        ds.explicitVR = true;
        // The UID is Explicit VR Little Endian and must agree with the two flags set above, as it
        // tells a reader how the data set is encoded. The instance UID must be the one put in the
        // data set.
        ds.WriteMetaInformation("1.2.840.10008.1.2.1", kVolumeImageClass, sopInstance);
        std::shared_ptr<DicomImage> image = DicomImage::FromWritten(file, error);
        if (!image)
            return nullptr;
        std::shared_ptr<VolumeView> view(new VolumeView());
        view->volume_ = volume;
        view->image_ = image;
        view->kind_ = kind;
        view->width_ = size.width();
        view->height_ = size.height();
        view->basePixel_ = basePixel;
        // Every value starts transparent, so a rendering is black until SetColourTable is called.
        view->table_.assign(kColourTableSize, 0);
        // ResetView reads the volume's size, spacing and axes, so volume_ must be set by now.
        view->ResetView(kind == Reformatted ? Axial : Coronal);
        image->view3D_ = view;
        // The window covers the volume's whole range: values from 0 to 3000 give 1500 and 3000. A
        // volume holding a single value would give a width of 0, hence the 1.
        if (!colour)
            image->SetWindow((volume->Minimum() + volume->Maximum()) / 2, std::max(1, volume->Maximum() - volume->Minimum()));
        return image;
    } catch (const std::exception& e) {
        FailView(error, e.what());
        return nullptr;
    }
}

void VolumeView::SetViewMode(int mode)
{
    // An unknown mode falls back to Axial. Setting a mode, even the same one, also drops zoom,
    // pan, rotation and movement through ResetView.
    mode_ = mode == Coronal || mode == Sagittal ? mode : Axial;
    ResetView(mode_);
}

void VolumeView::ResetView(int orientation)
{
    // The standard planes in patient space (x towards the patient's left, y back, z up), as
    // they are shown: the patient's right on the picture's left, the head at the top.
    Vector3 right{1, 0, 0}, down{0, 1, 0};
    if (orientation == Coronal) {
        down = {0, 0, -1};
    } else if (orientation == Sagittal) {
        right = {0, 1, 0};
        down = {0, 0, -1};
    }
    const DicomVolume& v = *volume_;
    // The volume's axes need not be the patient's, so each direction is split into its parts along
    // them; right_, down_ and normal_ are all held that way.
    auto toVolume = [&](const Vector3& p) { return VUnit({VDot(p, v.AxisX), VDot(p, v.AxisY), VDot(p, v.AxisZ)}); };
    right_ = toVolume(right);
    down_ = toVolume(down);
    // Rays run along right x down. With the volume's axes on the patient's, that is towards the
    // head for Axial, the back for Coronal and the patient's right for Sagittal.
    normal_ = VUnit(VCross(right_, down_));
    zoom_ = 1;
    panX_ = panY_ = 0;
    for (std::size_t a = 0; a < 3; ++a)
        centre_[a] = (v.Size()[a] - 1) / 2.0 * v.Spacing()[a];
    // A plane along an axis goes through a layer of voxels rather than between two.
    depth_ = 0;
    std::size_t axis = 0;
    for (std::size_t a = 1; a < 3; ++a)
        if (std::abs(normal_[a]) > std::abs(normal_[axis]))
            axis = a;
    if (std::abs(normal_[axis]) > 0.999) {
        // Ten layers 2 mm apart have their middle at 4.5 layers; the plane goes up to layer 5, 1
        // mm further. Dividing by the normal's part keeps the move upwards when the normal points
        // the other way. With nine layers the middle is layer 4 and depth_ stays 0, which the 1e-9
        // protects from rounding.
        const double at = centre_[axis] / v.Spacing()[axis];
        depth_ = (std::ceil(at - 1e-9) - at) * v.Spacing()[axis] / normal_[axis];
    }
    Changed();
}

void VolumeView::SetFullQuality(bool on)
{
    if (fullQuality_ != on)
        Changed();
    fullQuality_ = on;
}

void VolumeView::Rotate(double angle, double axisX, double axisY, double axisZ)
{
    // The axis is given in the picture's own directions, so a turn follows what is seen, however
    // the view already stands.
    const Vector3 k = VAdd(VAdd(VScale(right_, axisX), VScale(down_, axisY)), VScale(normal_, axisZ));
    const double length = std::sqrt(VDot(k, k));
    if (length < 1e-12 || !std::isfinite(angle))
        return;
    const Vector3 unit = VScale(k, 1 / length);
    const double c = std::cos(angle), s = std::sin(angle);
    auto turn = [&](const Vector3& p) {
        // Rodrigues' rotation about `unit`, with the angle in radians. A quarter turn about the
        // picture's normal brings right_ to where down_ was. Scaling back to length 1 stops
        // rounding errors from building up over many small turns.
        return VUnit(VAdd(VAdd(VScale(p, c), VScale(VCross(unit, p), s)), VScale(unit, VDot(unit, p) * (1 - c))));
    };
    right_ = turn(right_);
    down_ = turn(down_);
    // Taken anew from the two turned directions, so that it stays perpendicular to them.
    normal_ = VUnit(VCross(right_, down_));
    Changed();
}

void VolumeView::Zoom(double factor)
{
    // Written as a negation so that NaN is turned away too.
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    zoom_ = std::clamp(zoom_ * factor, 0.01, 100.0);
    Changed();
}

void VolumeView::Pan(double dx, double dy)
{
    // Pan shifts the picture in pixels and leaves the plane where it is: a positive dx moves what
    // is shown to the right. Rotation still turns about centre_.
    panX_ += dx;
    panY_ += dy;
    Changed();
}

void VolumeView::Move(double dx, double dy, double dz)
{
    // Unlike Pan, this moves the point the view turns about, so a positive dx moves what is shown
    // to the left. dx and dy are pixels; dz counts steps of the smallest voxel spacing along the
    // normal.
    centre_ = VAdd(centre_, VAdd(VScale(right_, dx * PixelSize()), VScale(down_, dy * PixelSize())));
    depth_ += dz * MinSpacing(*volume_);
    Changed();
}

void VolumeView::SetColourTable(const ColourTable& table)
{
    table_ = table;
    // RenderColour looks up 16-bit values without a check, so the table must have an entry for
    // each; missing ones become transparent and extra ones are dropped.
    table_.resize(kColourTableSize, 0);
    Changed();
}

// Goes from pixel to patient in two stages: millimetres along the volume's axes, then through
// those axes and the origin into patient space. At width 512 with no pan, centre_ is shown at i =
// 255.5, between two columns.
Vector3 VolumeView::PatientPosition(double i, double j) const
{
    const double pixel = PixelSize();
    const Vector3 mm = VAdd(VAdd(VAdd(centre_, VScale(normal_, depth_)),
                                 VScale(right_, (i - (width_ - 1) / 2.0 - panX_) * pixel)),
                            VScale(down_, (j - (height_ - 1) / 2.0 - panY_) * pixel));
    const DicomVolume& v = *volume_;
    return VAdd(v.Origin, VAdd(VAdd(VScale(v.AxisX, mm[0]), VScale(v.AxisY, mm[1])), VScale(v.AxisZ, mm[2])));
}

Vector3 VolumeView::PatientRight() const
{
    const DicomVolume& v = *volume_;
    return VAdd(VAdd(VScale(v.AxisX, right_[0]), VScale(v.AxisY, right_[1])), VScale(v.AxisZ, right_[2]));
}

Vector3 VolumeView::PatientDown() const
{
    const DicomVolume& v = *volume_;
    return VAdd(VAdd(VScale(v.AxisX, down_[0]), VScale(v.AxisY, down_[1])), VScale(v.AxisZ, down_[2]));
}

VolumeView::Layout VolumeView::MakeLayout(bool reduced) const
{
    Layout l;
    l.scale = reduced ? 2 : 1;
    l.width = (width_ + l.scale - 1) / l.scale;
    l.height = (height_ + l.scale - 1) / l.scale;
    const Vector3& s = volume_->Spacing();
    const double pixel = PixelSize();
    // The same point as pixel (0, 0) in PatientPosition, but left in the volume's axes. The two
    // must change together, or the position written to the tags would not match the picture.
    const Vector3 origin = VAdd(VAdd(VAdd(centre_, VScale(normal_, depth_)),
                                     VScale(right_, (-(width_ - 1) / 2.0 - panX_) * pixel)),
                                VScale(down_, (-(height_ - 1) / 2.0 - panY_) * pixel));
    l.start = VPerAxis(origin, s);
    l.across = VPerAxis(VScale(right_, pixel * l.scale), s);
    l.down = VPerAxis(VScale(down_, pixel * l.scale), s);
    // One step a voxel along the ray: exactly one along an axis, whatever that axis' spacing.
    const Vector3 perVoxel = VPerAxis(normal_, s);
    l.step = VScale(perVoxel, l.scale / std::sqrt(VDot(perVoxel, perVoxel)));
    l.stepRatio = l.scale;
    l.onGrid = Whole(l.start) && Whole(l.across) && Whole(l.down) && Whole(l.step);
    return l;
}

void VolumeView::RenderGrey(std::vector<std::uint16_t>& out) const
{
    const Layout l = MakeLayout(!fullQuality_);
    const DicomVolume& v = *volume_;
    const std::uint16_t* voxels = v.Voxels();
    const std::array<int, 3>& size = v.Size();
    const std::ptrdiff_t strides[3] = {1, size[0], static_cast<std::ptrdiff_t>(size[0]) * size[1]};
    std::vector<std::uint16_t> picture(static_cast<std::size_t>(l.width) * l.height, 0);
    const bool done = kind_ == Projection &&
                      ProjectAlongAxis(v, l.start, l.across, l.down, l.step, l.width, l.height, picture);
    ParallelRows(done ? 0 : l.height, [&](int j) {
        std::uint16_t* line = picture.data() + static_cast<std::size_t>(j) * l.width;
        for (int i = 0; i < l.width; ++i) {
            const Vector3 p = VAdd(VAdd(l.start, VScale(l.across, i)), VScale(l.down, j));
            if (kind_ == Reformatted) {
                if (l.onGrid) {
                    const std::ptrdiff_t at = GridIndex(v, p);
                    line[i] = at < 0 ? 0 : voxels[at];
                } else {
                    line[i] = ToGrey(v.Sample(p[0], p[1], p[2]));
                }
                continue;
            }
            int first = 0, last = -1;
            if (!RayRange(p, l.step, size, first, last))
                continue;
            if (l.onGrid) {
                const Vector3 q = VAdd(p, VScale(l.step, first));
                const std::ptrdiff_t at = GridIndex(v, q);
                if (at < 0)
                    continue;
                // One step along the ray as a distance in memory: a step of (0, 0, -2) is two
                // slices back. RayRange has limited the loop to steps inside the volume.
                std::ptrdiff_t stride = 0;
                for (std::size_t a = 0; a < 3; ++a)
                    stride += static_cast<std::ptrdiff_t>(std::lround(l.step[a])) * strides[a];
                const std::uint16_t* s = voxels + at;
                std::uint16_t best = 0;
                for (int k = first; k <= last; ++k, s += stride)
                    best = std::max(best, *s);
                line[i] = best;
            } else {
                double best = 0;
                for (int k = first; k <= last; ++k) {
                    const Vector3 q = VAdd(p, VScale(l.step, k));
                    best = std::max(best, v.Sample(q[0], q[1], q[2]));
                }
                line[i] = ToGrey(best);
            }
        }
    });
    if (l.scale == 1)
        out = std::move(picture);
    else
        Enlarge(picture, l.width, 1, width_, height_, out);
}

// Walks each ray from the viewer inwards and adds up colour until almost nothing behind could
// show. What stays uncovered is black, as no background is mixed in.
void VolumeView::RenderColour(std::vector<std::uint8_t>& out) const
{
    const Layout l = MakeLayout(!fullQuality_);
    const DicomVolume& v = *volume_;
    const std::array<int, 3>& size = v.Size();
    // Opacity per step, so a coarser ray lets as much light through as a fine one.
    float alpha[256];
    // At opacity 0.2, two fine steps let 0.8 * 0.8 = 0.64 through, so a step of twice the length
    // gets 1 - 0.64 = 0.36.
    for (int a = 0; a < 256; ++a)
        alpha[a] = static_cast<float>(1 - std::pow(1 - a / 255.0, l.stepRatio));
    // On the grid, interpolation would return the voxel itself; at reduced quality the nearest
    // voxel stands in for it and costs one read instead of eight.
    const bool nearest = l.onGrid || !fullQuality_;
    // Blocks whose values the table shows nothing of are passed through without sampling.
    const DicomVolume::ValueBlocks& blocks = v.Blocks();
    // A running count of the entries with any opacity: shown[e + 1] counts entries 0 to e. The
    // difference of two counts tells whether a block's range holds a visible value without going
    // through the range.
    std::vector<std::uint32_t> shown(kColourTableSize + 1, 0);
    for (int e = 0; e < kColourTableSize; ++e)
        shown[static_cast<std::size_t>(e) + 1] = shown[static_cast<std::size_t>(e)] + ((table_[static_cast<std::size_t>(e)] >> 24) ? 1 : 0);
    std::vector<std::uint8_t> visible(blocks.low.size());
    for (std::size_t n = 0; n < visible.size(); ++n)
        visible[n] = blocks.low[n] <= blocks.high[n] && shown[blocks.high[n] + 1u] > shown[blocks.low[n]];
    const int nx = size[0], ny = size[1], nz = size[2];
    const std::ptrdiff_t sy = nx, sz = static_cast<std::ptrdiff_t>(nx) * ny;
    const std::uint16_t* voxels = v.Voxels();
    const float step[3] = {static_cast<float>(l.step[0]), static_cast<float>(l.step[1]), static_cast<float>(l.step[2])};
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(l.width) * l.height * 3, 0);
    ParallelRows(l.height, [&](int j) {
        std::uint8_t* line = picture.data() + static_cast<std::size_t>(j) * l.width * 3;
        for (int i = 0; i < l.width; ++i) {
            const Vector3 p = VAdd(VAdd(l.start, VScale(l.across, i)), VScale(l.down, j));
            int first = 0, last = -1;
            if (!RayRange(p, l.step, size, first, last))
                continue;
            const Vector3 q0 = VAdd(p, VScale(l.step, first));
            float q[3] = {static_cast<float>(q0[0]), static_cast<float>(q0[1]), static_cast<float>(q0[2])};
            float red = 0, green = 0, blue = 0, opacity = 0;
            for (int k = first; k <= last; ++k, q[0] += step[0], q[1] += step[1], q[2] += step[2]) {
                // The ray stays inside the volume up to rounding: clamp to its edges.
                const float x = std::clamp(q[0], 0.0f, nx - 1.0f), y = std::clamp(q[1], 0.0f, ny - 1.0f),
                            z = std::clamp(q[2], 0.0f, nz - 1.0f);
                const int x0 = static_cast<int>(x), y0 = static_cast<int>(y), z0 = static_cast<int>(z);
                // The block is that of the sample's lower corner, while a sample can also read the
                // next voxel along each axis, so a block's low and high have to cover that voxel
                // too.
                const std::size_t block =
                    (static_cast<std::size_t>(z0 >> DicomVolume::kBlockShift) * blocks.count[1] +
                     static_cast<std::size_t>(y0 >> DicomVolume::kBlockShift)) * blocks.count[0] +
                    static_cast<std::size_t>(x0 >> DicomVolume::kBlockShift);
                if (!visible[block])
                    continue;
                int value = 0;
                if (nearest) {
                    const int xn = static_cast<int>(x + 0.5f), yn = static_cast<int>(y + 0.5f), zn = static_cast<int>(z + 0.5f);
                    value = voxels[zn * sz + yn * sy + xn];
                } else {
                    const float fx = x - x0, fy = y - y0, fz = z - z0;
                    const std::ptrdiff_t dx = x0 + 1 < nx ? 1 : 0, dy = y0 + 1 < ny ? sy : 0, dz = z0 + 1 < nz ? sz : 0;
                    const std::uint16_t* c = voxels + z0 * sz + y0 * sy + x0;
                    const float c00 = c[0] + fx * (c[dx] - c[0]), c10 = c[dy] + fx * (c[dy + dx] - c[dy]);
                    const float c01 = c[dz] + fx * (c[dz + dx] - c[dz]), c11 = c[dz + dy] + fx * (c[dz + dy + dx] - c[dz + dy]);
                    const float near = c00 + fy * (c10 - c00), far = c01 + fy * (c11 - c01);
                    // An interpolated value lies between its eight voxels and so within 0 to
                    // 65535, which makes it a valid index into the table.
                    value = static_cast<int>(near + fz * (far - near) + 0.5f);
                }
                const std::uint32_t entry = table_[static_cast<std::size_t>(value)];
                const float a = alpha[entry >> 24];
                if (a <= 0)
                    continue;
                // The sample gets its share of the light still left. Opacities of 0.2 and then
                // 0.36 weigh 0.2 and 0.8 * 0.36 = 0.288, together 0.488.
                const float weight = (1 - opacity) * a;
                red += weight * static_cast<float>(ui::PackedRed(entry));
                green += weight * static_cast<float>(ui::PackedGreen(entry));
                blue += weight * static_cast<float>(ui::PackedBlue(entry));
                opacity += weight;
                // What is left is below 0.004, at most about one level of 255, so the rest of the
                // ray can hardly change the pixel.
                if (opacity > 0.996f)
                    break;
            }
            line[3 * i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(red + 0.5f), 0, 255));
            line[3 * i + 1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(green + 0.5f), 0, 255));
            line[3 * i + 2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(blue + 0.5f), 0, 255));
        }
    });
    if (l.scale == 1)
        out = std::move(picture);
    else
        Enlarge(picture, l.width, 3, width_, height_, out);
}

// Takes voxels out of the volume by where they fall in the picture, at whatever depth: those
// inside a rectangle, or those across a line from the picture's middle. The volume is held by
// shared pointer, so others that hold it see the cut too. Other kinds of label do nothing.
void VolumeView::Cut(const DicomLabel& label)
{
    if (label.LabelType != DicomLabel::Rectangle && label.LabelType != DicomLabel::Line)
        return;
    const double x1 = label.Left, y1 = label.Top, x2 = label.Left + label.Width, y2 = label.Top + label.Height;
    const Vector3& s = volume_->Spacing();
    const Vector3 plane = VAdd(centre_, VScale(normal_, depth_));
    const double pixel = PixelSize();
    // The pixel where centre_ is shown, pan included; `project` uses it to undo what
    // PatientPosition does.
    const double midX = (width_ - 1) / 2.0 + panX_, midY = (height_ - 1) / 2.0 + panY_;
    auto project = [&](int x, int y, int z, double& i, double& j) {
        const Vector3 rel = VSub({x * s[0], y * s[1], z * s[2]}, plane);
        i = VDot(rel, right_) / pixel + midX;
        j = VDot(rel, down_) / pixel + midY;
    };
    if (label.LabelType == DicomLabel::Rectangle) {
        const double left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2),
                     bottom = std::max(y1, y2);
        volume_->Remove([&](int x, int y, int z) {
            double i, j;
            project(x, y, z, i, j);
            return i >= left && i <= right && j >= top && j <= bottom;
        });
    } else {
        if (std::abs(x2 - x1) < 1e-9 && std::abs(y2 - y1) < 1e-9)
            return;
        // The sign tells the side: for a line from (0, 0) to (10, 0) the result is 10 * j,
        // positive below it. Voxels on the line stay, and when the line runs through the very
        // middle the positive side is removed.
        auto side = [&](double i, double j) { return (x2 - x1) * (j - y1) - (y2 - y1) * (i - x1); };
        const double keep = side((width_ - 1) / 2.0, (height_ - 1) / 2.0);
        const bool keepPositive = keep > 0;
        volume_->Remove([&](int x, int y, int z) {
            double i, j;
            project(x, y, z, i, j);
            const double d = side(i, j);
            return keepPositive ? d < 0 : d > 0;
        });
    }
    Changed();
}

void VolumeView::Refresh()
{
    if (!stale_)
        return;
    stale_ = false;
    StoreInImage();
}

void VolumeView::StoreInImage()
{
    const std::shared_ptr<DicomImage> image = image_.lock();
    if (!image)
        return;
    imaging::MCDicomFile& file = *image->file_;
    if (file.frames.empty())
        return;
    imaging::MCBitmap bitmap;
    if (kind_ == Rendering) {
        std::vector<std::uint8_t> rgb;
        RenderColour(rgb);
        // The window over the whole byte range, as colour pictures are shown.
        bitmap = imaging::MCBitmap::CreateFromPixels(rgb.data(), 24, width_, height_, false, 128, 256);
    } else {
        std::vector<std::uint16_t> grey;
        RenderGrey(grey);
        bitmap = imaging::MCBitmap::CreateFromPixels(grey.data(), 16, width_, height_, false, 0, 0);
    }
    // Without a new bitmap, the old frame and the old position tags stay as they are.
    if (!bitmap.GetBlock())
        return;
    if (file.ownsFrames)
        delete file.frames[0];
    file.frames[0] = new imaging::MCBitmap(std::move(bitmap));
    // Written with each new picture, so the tags describe the plane just drawn. The spacing is
    // PixelSize at either quality, because a reduced picture has been enlarged to full size.
    const Vector3 position = PatientPosition(0, 0), right = PatientRight(), down = PatientDown();
    const double orientation[6] = {right[0], right[1], right[2], down[0], down[1], down[2]};
    const double spacing[2] = {PixelSize(), PixelSize()};
    SetVolumeNumbers(file.dicom, tags::ImagePositionPatient, position.data(), 3);
    SetVolumeNumbers(file.dicom, tags::ImageOrientationPatient, orientation, 6);
    SetVolumeNumbers(file.dicom, tags::PixelSpacing, spacing, 2);
}

// Places each reference line label of the image on the line that ReferenceLine gives for the image
// the label refers to. Labels of other kinds, and those without an image, are left alone.
void UpdateReferenceLines(DicomImage& image)
{
    for (const std::shared_ptr<DicomLabel>& label : image.Labels().All()) {
        if (!label || label->LabelType != DicomLabel::ReferenceLine)
            continue;
        const std::shared_ptr<DicomImage> other = label->Image();
        if (!other)
            continue;
        // Both views are drawn first, so that their position tags are current when the line is
        // worked out.
        if (image.View3D())
            image.View3D()->Refresh();
        if (other->View3D())
            other->View3D()->Refresh();
        const std::optional<QLineF> line = image.ReferenceLine(*other);
        label->ScaleWithCell = true;
        label->CellCoordinates = false;
        label->ClearPoints();
        if (!line) {
            // There is no line for these two images: the label stays in the list but shrinks to
            // nothing, its points already cleared.
            label->Left = label->Top = label->Width = label->Height = 0;
            continue;
        }
        label->Left = line->x1();
        label->Top = line->y1();
        // Differences from start to end, negative for a line that runs left or up, as the first
        // point need not be the smaller one.
        label->Width = line->x2() - line->x1();
        label->Height = line->y2() - line->y1();
        label->AddPoint(line->x1(), line->y1());
        label->AddPoint(line->x2(), line->y2());
    }
}

}  // namespace tavren::client
