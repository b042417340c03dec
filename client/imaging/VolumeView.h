#pragma once
// The 3D view of an image made from a volume: a reformatted plane, a maximum intensity
// projection or a volume rendering through a colour table, seen along a view direction that
// rotates, zooms, pans and moves, and a cut that takes part of the volume away.
//
// The view lays out the picture in the volume's millimetres: picture pixel (i, j) lies at
//   centre + depth * normal + (i - (W - 1) / 2 - panX) * pixel * right + (j - (H - 1) / 2 - panY) * pixel * down
// so an unrotated, unzoomed view of a volume as wide as the picture puts every pixel on a voxel.
// Projections and renderings walk the whole ray through that pixel along the normal, front to
// back (the viewer stands on the side the normal points away from).
//
// Changes only mark the picture stale; the picture is made again when the image is next drawn,
// so two rotations of one mouse move cost one rendering. With full quality off (while the mouse
// drags) every second pixel is computed along a coarser ray.

#include "client/imaging/DicomVolume.h"
#include "client/imaging/VolumeColourTables.h"

#include <QSize>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavren::client {

class DicomLabel;

class VolumeView {
public:
    enum Kind : int { Reformatted = 1, Projection = 2, Rendering = 3 };
    // The view modes and the standard orientations of ResetView.
    enum Orientation : int { Axial = 0, Coronal = 1, Sagittal = 2 };

    // A new image of `kind` made from the volume, its picture `size` (a square wide enough for
    // the volume's longest side when empty), in the axial orientation for a reformatted image and
    // the coronal one for the others; the colour table of a rendering starts empty. Null with the
    // reason when the picture cannot be made.
    static std::shared_ptr<DicomImage> MakeImage(const std::shared_ptr<DicomVolume>& volume, Kind kind,
                                                 std::string* error = nullptr, QSize size = QSize());

    int ViewKind() const { return kind_; }
    const std::shared_ptr<DicomVolume>& Volume() const { return volume_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The view mode: 1 coronal, 2 sagittal, anything else axial; setting it resets the view.
    int ViewMode() const { return mode_; }
    void SetViewMode(int mode);
    // Back to a standard orientation (0 axial, 1 coronal, 2 sagittal): no rotation, zoom,
    // pan or movement.
    void ResetView(int orientation);

    bool FullQuality() const { return fullQuality_; }
    void SetFullQuality(bool on);

    // Turns the view by `angle` radians about an axis given in the picture's terms (x to the
    // right, y down, z into the picture).
    void Rotate(double angle, double axisX, double axisY, double axisZ);
    // Enlarges the picture by `factor` (ignored unless positive).
    void Zoom(double factor);
    // Shifts the picture by picture pixels.
    void Pan(double dx, double dy);
    // Moves the centre by picture pixels across and by voxels along the view direction.
    void Move(double dx, double dy, double dz);
    // Takes away the part of the volume a label drawn on the picture covers, along the whole view
    // direction: a rectangle (kind 2) what projects inside it, a line (kind 3) the side of the line
    // away from the picture's centre. Positions are picture pixels.
    void Cut(const DicomLabel& label);

    const ColourTable& Table() const { return table_; }
    void SetColourTable(const ColourTable& table);

    // Where the picture's pixel (i, j) lies on the plane, in patient millimetres.
    Vector3 PatientPosition(double i, double j) const;
    // The picture's right and down directions in patient space, and its pixel size.
    Vector3 PatientRight() const;
    Vector3 PatientDown() const;
    double PixelSize() const { return basePixel_ / zoom_; }

    // The picture now: grey values (W x H) for reformatted and projection images, R, G, B bytes
    // (W x H x 3) for a rendering.
    void RenderGrey(std::vector<std::uint16_t>& out) const;
    void RenderColour(std::vector<std::uint8_t>& out) const;

    // Makes the picture again when something changed since the last one.
    void Refresh();
    bool Stale() const { return stale_; }

private:
    struct Layout;
    VolumeView() = default;
    Layout MakeLayout(bool reduced) const;
    void Changed() { stale_ = true; }
    void StoreInImage();

    std::shared_ptr<DicomVolume> volume_;
    std::weak_ptr<DicomImage> image_;
    int kind_ = Reformatted;
    int mode_ = Axial;
    int width_ = 0;
    int height_ = 0;
    double basePixel_ = 1;
    double zoom_ = 1;
    double panX_ = 0;
    double panY_ = 0;
    double depth_ = 0;
    Vector3 centre_{0, 0, 0};  // volume millimetres
    Vector3 right_{1, 0, 0};
    Vector3 down_{0, 1, 0};
    Vector3 normal_{0, 0, 1};
    bool fullQuality_ = true;
    bool stale_ = true;
    ColourTable table_;
};

// Puts each reference line (kind 12) of an image where the plane of the image it is bound to
// cuts the image's own plane now; a line whose planes do not meet is emptied.
void UpdateReferenceLines(DicomImage& image);

}  // namespace tavren::client
