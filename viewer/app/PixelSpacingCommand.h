#pragma once
// Calibrating a document: its pixel spacing and slice thickness, asked in the "Pixel spacing and
// slice thickness" dialog and written into every data set of a DICOM document, or kept by a
// picture document.

#include "platform/ui/CommandRouter.h"

#include <cstdint>
#include <optional>
#include <string>

class QWidget;

namespace tavren::dicom {
class MCDicom;
}

namespace tavren::viewer {

class CZeltoDICOMDoc;

// The Decimal String text of `value` in the C locale: "%e" when `previous` (the element's old
// text) holds an "e", else "%E" when it holds an "E", else "%f"; within a value's 16 characters
// and never rounded to 0.
std::string DecimalText(double value, const std::string& previous);
// A pixel's width (the spacing between columns) and height (between rows), in millimetres.
struct PixelSize {
  double horizontal = 0, vertical = 0;
};
// Writes the spacing of frame `frame` (in the standard's order: vertical, then horizontal) where
// `ds` keeps it: Pixel Spacing, else an enhanced image's Pixel Measures (the frame's own, else the
// shared); Pixel Spacing when it keeps none. A written spacing replaces the Pixel Aspect Ratio and
// the calibration type and description. `thickness` goes where the file holds its Slice
// Thickness, else beside the spacing. What is not given stays as it is.
void WriteCalibration(dicom::MCDicom& ds, std::uint32_t frame, std::optional<PixelSize> spacing,
                      std::optional<double> thickness);
void WriteSpacing(dicom::MCDicom& ds, std::uint32_t frame, double horizontal, double vertical,
                  std::optional<double> thickness);
// The values into the document: every data set of a DICOM document (at the current frame), the
// members of a picture.
void ApplyCalibration(CZeltoDICOMDoc* doc, std::optional<PixelSize> spacing, std::optional<double> thickness);
void ApplyPixelSpacing(CZeltoDICOMDoc* doc, double horizontal, double vertical, std::optional<double> thickness);
bool CanAdjustPixelSpacing(CZeltoDICOMDoc* doc);

void AddPixelSpacingCommand(ui::CommandTarget& target, CZeltoDICOMDoc* doc, QWidget* owner);

}  // namespace tavren::viewer
