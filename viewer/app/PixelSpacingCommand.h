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

// The Decimal String text of `value` in the C locale: "%f", or "%e" / "%E" when `previous` (the
// element's old text) held that letter.
std::string DecimalText(double value, const std::string& previous);
// Writes the spacing of frame `frame` (in the standard's order: vertical, then horizontal) where
// `ds` keeps it: Pixel Spacing, else an enhanced image's Pixel Measures (the frame's own, else the
// shared); Pixel Spacing when it keeps none. `thickness`, when given, goes where the file holds
// its Slice Thickness, else beside the spacing; without one a held thickness stays as it is.
void WriteSpacing(dicom::MCDicom& ds, std::uint32_t frame, double horizontal, double vertical,
                  std::optional<double> thickness);
// The values into the document: every data set of a DICOM document (at the current frame), the
// members of a picture.
void ApplyPixelSpacing(CZeltoDICOMDoc* doc, double horizontal, double vertical, std::optional<double> thickness);
bool CanAdjustPixelSpacing(CZeltoDICOMDoc* doc);

void AddPixelSpacingCommand(ui::CommandTarget& target, CZeltoDICOMDoc* doc, QWidget* owner);

}  // namespace tavren::viewer
