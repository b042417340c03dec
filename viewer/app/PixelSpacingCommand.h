#pragma once
// Calibrating a document: its pixel spacing and slice thickness, asked in the "Pixel spacing and
// slice thickness" dialog and written into every data set of a DICOM document, or kept by a
// picture document.

#include "platform/ui/CommandRouter.h"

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
// Writes Pixel Spacing (in the standard's order: vertical, then horizontal; Imager Pixel Spacing
// too where measurements read it) and Slice Thickness into `ds`, creating them when missing.
void WriteSpacing(dicom::MCDicom& ds, double horizontal, double vertical, double thickness);
// The values into the document: every data set of a DICOM document, the members of a picture.
void ApplyPixelSpacing(CZeltoDICOMDoc* doc, double horizontal, double vertical, double thickness);
bool CanAdjustPixelSpacing(CZeltoDICOMDoc* doc);

void AddPixelSpacingCommand(ui::CommandTarget& target, CZeltoDICOMDoc* doc, QWidget* owner);

}  // namespace tavren::viewer
