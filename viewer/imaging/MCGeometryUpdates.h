#pragma once

#include "MCDicom.h"

#include <cstdint>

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
// Both spacing pairs the data set carries (Pixel Spacing and Imager Pixel Spacing) follow the
// pixels. A pair is the spacing between rows first, then between columns: a quarter turn
// exchanges the two; a resize multiplies each by its own axis' factor (old rows / new rows,
// old columns / new columns). Each element keeps its number form.
void SwapSpacingPairs(MCDicom& ds);
void RescaleSpacingPairs(MCDicom& ds, double rowFactor, double columnFactor);

}  // namespace tavren::imaging
