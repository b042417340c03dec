#pragma once
// "From Header..." of the Add Annotation dialog: the header tag list over a copy of the document's
// current file, the chosen row's tag and value handed back.

#include "viewer/ui/annotations/MCDlgAddAnnotation.h"

namespace tavren::header {

class HeaderTagPicker : public viewer::MCTagPicker {
public:
    bool PickTag(QWidget* parent, viewer::CZeltoDICOMDoc& doc, const std::string& path, std::uint16_t group,
                 std::uint16_t element, Choice& choice) override;
};

// Gives the annotation dialog its tag picker (the program does this once at start).
void InstallHeaderTagPicker();

}  // namespace tavren::header
