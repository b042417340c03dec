#pragma once

#include "MCDicom.h"

#include <cstdint>
#include <memory>

namespace tavren::imaging {

using dicom::MCDicom;
using dicom::MCDicomTag;

// The data-set side of the frame geometry commands: orientation elements and
// graphic overlay planes follow the pixels, and the calibration dialog writes
// Pixel Spacing and Slice Thickness. They live beside the bitmaps (not in the
// data set class) because the overlay planes are transformed as bitmaps.
//
// Orientation updates hand back the Patient Orientation element (none when
// absent) and the new Image Orientation element (none when not updated); both
// stay owned by the data set.
void RotateOrientationLeft(MCDicom& ds, MCDicomTag*& patientOrientation, MCDicomTag*& imageOrientation);
void RotateOrientationRight(MCDicom& ds, MCDicomTag*& patientOrientation, MCDicomTag*& imageOrientation);
void RotateOrientation180(MCDicom& ds, MCDicomTag*& patientOrientation, MCDicomTag*& imageOrientation);
void FlipOrientationHorizontal(MCDicom& ds, MCDicomTag*& patientOrientation, MCDicomTag*& imageOrientation);
void FlipOrientationVertical(MCDicom& ds, MCDicomTag*& patientOrientation, MCDicomTag*& imageOrientation);

// Graphic overlay planes (groups 6000 .. 6096) transformed like the frame.
void RotateOverlaysLeft(MCDicom& ds);
void RotateOverlaysRight(MCDicom& ds);
void RotateOverlays180(MCDicom& ds);
// Rotate Custom's turn (direction 0 clockwise), each plane growing as the frame does.
void RotateOverlaysByAngle(MCDicom& ds, std::int32_t direction, double angle);
void FlipOverlaysHorizontal(MCDicom& ds);
void FlipOverlaysVertical(MCDicom& ds);
void ResizeOverlays(MCDicom& ds, std::int32_t width, std::int32_t height);
void ResizeOverlayCanvas(MCDicom& ds, std::int32_t width, std::int32_t height, std::int32_t anchor);
// Inclusive rectangle.
void CropOverlays(MCDicom& ds, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// Written in the number form the existing value uses ("%e", "%E", else "%f").
void SetPixelSpacing(MCDicom& ds, double rowSpacing, double columnSpacing);
void SetSliceThickness(MCDicom& ds, double thickness);

// How a frame's new pixel grid lies on its old one: the centre of the new pixel in column i,
// row j is the old grid's point origin + i * columnStep + j * rowStep, in old pixel units (x along
// a row, y down a column, pixel centres on whole numbers). A turn by an angle puts the new axes
// across the old ones; every other change keeps them along them.
struct PixelGridChange {
    std::int32_t columns = 0, rows = 0, newColumns = 0, newRows = 0;
    double originX = 0, originY = 0;
    double columnStepX = 1, columnStepY = 0;  // per new column
    double rowStepX = 0, rowStepY = 1;        // per new row

    // A cut from (left, top) or, with negative offsets, a larger canvas around the old grid.
    static PixelGridChange Crop(std::int32_t columns, std::int32_t rows, std::int32_t left, std::int32_t top,
                                std::int32_t newColumns, std::int32_t newRows);
    // Canvas Size: `anchor` 0 .. 8 (left/centre/right by top/middle/bottom) places the old grid as
    // the bitmap's canvas change does, the extra pixel of an odd difference to the right (bottom).
    static PixelGridChange Canvas(std::int32_t columns, std::int32_t rows, std::int32_t newColumns,
                                  std::int32_t newRows, std::int32_t anchor);
    static PixelGridChange TurnLeft(std::int32_t columns, std::int32_t rows);   // a quarter anticlockwise
    static PixelGridChange TurnRight(std::int32_t columns, std::int32_t rows);  // a quarter clockwise
    static PixelGridChange TurnHalf(std::int32_t columns, std::int32_t rows);
    static PixelGridChange FlipHorizontal(std::int32_t columns, std::int32_t rows);
    static PixelGridChange FlipVertical(std::int32_t columns, std::int32_t rows);
    // A resample to another size, as the bitmap's resize samples: the first new pixel on the first
    // old one, each next one an old size over the new size further on.
    static PixelGridChange Resample(std::int32_t columns, std::int32_t rows, std::int32_t newColumns,
                                    std::int32_t newRows);
    // Rotate Custom's turn by 0 to 90 degrees (direction 0 clockwise, 1 anticlockwise), the new
    // grid holding the whole turned image, as the bitmap's turn by an angle makes it. Its bilinear
    // and bicubic methods (1, 2) read the old image half a pixel right of and below the point its
    // nearest neighbour reads.
    static PixelGridChange Rotate(std::int32_t columns, std::int32_t rows, std::int32_t direction, double angle,
                                  std::int32_t method = 0);
    // The resize that makes pixels of `rowSpacing` by `columnSpacing` square, of the smaller
    // spacing, each side rounded to whole pixels, as the bitmap's resize samples: the first new
    // pixel on the first old one, each next one an old size over the new size further on.
    static PixelGridChange SquarePixels(std::int32_t columns, std::int32_t rows, double rowSpacing,
                                        double columnSpacing);
    // This change followed by `next`, whose old grid is this one's new grid.
    PixelGridChange Then(const PixelGridChange& next) const;
    // The change back from the new grid to the old one; the change itself when it has no inverse.
    PixelGridChange Inverse() const;
    // The new grid's position (column, row) of an old point; false when the change has no inverse.
    bool ToNew(double x, double y, double& column, double& row) const;
    // The old point of a new grid's position.
    void ToOld(double column, double row, double& x, double& y) const;
};

// The spacing that sizes a data set's pixels, rows first: Pixel Spacing, else an enhanced image's
// Pixel Measures (the shared item's, else the frames' own), else Imager Pixel Spacing, else Nominal
// Scanned Pixel Spacing. `uniform` is false when the frames of an enhanced image give different
// values (the first frame's are given).
struct GridSpacing {
    bool given = false;
    bool uniform = true;
    double row = 0, column = 0;
};
GridSpacing FindGridSpacing(const MCDicom& ds);

// The one road by which every command that cuts, pads, turns, flips or resamples a frame keeps
// the data set true to its pixels:
// - Image Position (Patient) becomes the patient position of the new first pixel's centre, found
//   from the old position, Image Orientation (Patient) and Pixel Spacing;
// - Image Orientation (Patient) and Patient Orientation follow a turn or a flip (a flip mirrors
//   the image: the flipped axis' vector is negated);
// - each spacing pair (Pixel Spacing, Imager Pixel Spacing, Nominal Scanned Pixel Spacing, rows
//   first, then columns) follows: a quarter turn exchanges the two texts, a resample multiplies
//   each by its own axis' factor, in the number form the element used;
// - each item of the Sequence of Ultrasound Regions follows exactly: its rectangle and points
//   move with the pixels, a region cut by the new edges is clipped to them, one left outside is
//   dropped (the sequence goes with its last region), and each axis' unit, Physical Delta and
//   reference value go with the axis they now lie along, signed as the pixels now run.
// A turn by an angle other than a multiple of a quarter (alone, or after a resample that made the
// pixels square) moves the position, turns the orientation and gives each spacing pair the sides
// of the new pixels, where those sides stand at right angles in the patient: always for square
// pixels, within half a pixel over the image for pixels squared to whole pixel counts, Patient
// Orientation then naming the new directions. Sides that do not (non-square pixels turned as they
// are) describe no grid: the elements stay as they were. An image without Image Orientation
// (Patient) gets the Patient Orientation of the nearest quarter turn. The ultrasound regions, whose
// rectangles and axes cannot follow such a turn, are removed.
//
// The values of an enhanced image's functional groups (Pixel Spacing, Image Position and
// Orientation (Patient) in the Shared and Per-frame Functional Groups Sequences) follow too, but
// once, as the data set is written: FollowPixelGrid chains each change into
// MCDicom::pixelGridSinceRead, which an undo snapshot carries for the price of a few numbers, and
// FunctionalGroupsFollowPixelGrid applies the chain to them (the writer on a data set it puts back
// afterwards) and clears it.
void FollowPixelGrid(MCDicom& ds, const PixelGridChange& change);
void FunctionalGroupsFollowPixelGrid(MCDicom& ds);
// Elements copied out of one functional group item of `ds` (into `values`, at its top level)
// brought to the grid the frames have now, as FunctionalGroupsFollowPixelGrid will write them.
void FollowPixelGridSinceRead(const MCDicom& ds, MCDicom& values);

// The elements the geometry commands rewrite (overlay planes and what FollowPixelGrid changes),
// copied for a frame's undo step. A data set without ultrasound regions gets an empty Sequence of
// Ultrasound Regions in its copy, which stands for the sequence's absence when the step is
// restored.
std::unique_ptr<MCDicom> GeometrySnapshot(const MCDicom& ds);
// Puts a snapshot's elements into a data set, removing a sequence its empty copy stands for.
void RestoreGeometry(MCDicom& ds, const MCDicom& snapshot);

}  // namespace tavren::imaging
