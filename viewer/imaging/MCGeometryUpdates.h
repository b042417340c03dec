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
void FlipOverlaysHorizontal(MCDicom& ds);
void FlipOverlaysVertical(MCDicom& ds);
void ResizeOverlays(MCDicom& ds, std::int32_t width, std::int32_t height);
void ResizeOverlayCanvas(MCDicom& ds, std::int32_t width, std::int32_t height, std::int32_t anchor);
// Inclusive rectangle.
void CropOverlays(MCDicom& ds, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// Written in the number form the existing value uses ("%e", "%E", else "%f").
void SetPixelSpacing(MCDicom& ds, double rowSpacing, double columnSpacing);
void SetSliceThickness(MCDicom& ds, double thickness);

// Measurements of a CR, DX or MG image that carries Imager Pixel Spacing (0018,1164) read that
// element rather than Pixel Spacing (0028,0030).
bool MeasuresWithImagerSpacing(const MCDicom& ds);

// A change of a frame's pixel grid as the sizes of its pixels see it. A quarter turn (made
// first) makes the rows columns; a resample takes the grid, as turned, from `rows` x `columns`
// to `newRows` x `newColumns`. Crops, canvas changes, flips and half turns leave every pixel its
// size: they are no change.
struct PixelGridChange {
    bool quarterTurn = false;
    std::int32_t rows = 0, columns = 0, newRows = 0, newColumns = 0;

    static PixelGridChange Turn() { return {true}; }
    static PixelGridChange Resample(std::int32_t rows, std::int32_t columns, std::int32_t newRows,
                                    std::int32_t newColumns)
    {
        return {false, rows, columns, newRows, newColumns};
    }
};

// The one road by which every command that turns or resamples pixels keeps their sizes true:
// each spacing pair the data set carries (Pixel Spacing, Imager Pixel Spacing, Nominal Scanned
// Pixel Spacing) follows the change. A pair is the spacing between rows first, then between
// columns: a quarter turn exchanges the two texts; a resample multiplies each by its own axis'
// factor (old rows / new rows, old columns / new columns), written in the number form the
// element used.
void FollowPixelGrid(MCDicom& ds, const PixelGridChange& change);

// The elements the geometry commands rewrite (overlay planes, orientation and the spacing pairs
// above), copied for a frame's undo step.
std::unique_ptr<MCDicom> GeometrySnapshot(const MCDicom& ds);

}  // namespace tavren::imaging
