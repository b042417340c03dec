// The header list as the annotation dialog's tag picker.
#include "viewer/header/HeaderTagPicker.h"

#include "viewer/header/MCDlgListTags.h"

namespace tavren::header {

// Runs the tag list as a modal dialog over the document's current file and copies the accepted
// row's tag and value into the caller's choice, which stays untouched on cancel.
bool HeaderTagPicker::PickTag(QWidget* parent, viewer::CZeltoDICOMDoc& doc, const std::string& path,
                              std::uint16_t group, std::uint16_t element, Choice& choice) {
    try {
        const imaging::MCDicomFile* file = doc.GetCurrentFile();
        if (!file) return false;
        MCDlgListTags dlg(parent, file, path);
        dlg.m_strTitle = path;
        if (group != 0 || element != 0) {
            dlg.m_nGroup = group;
            dlg.m_nElement = element;
        }
        // Tested before the casts below, as a negative number would turn into a valid-looking tag
        // number: -1 becomes 0xFFFF.
        if (dlg.exec() != QDialog::Accepted || dlg.m_nGroup < 0 || dlg.m_nElement < 0) return false;
        choice.group = static_cast<std::uint16_t>(dlg.m_nGroup);
        choice.element = static_cast<std::uint16_t>(dlg.m_nElement);
        choice.value = dlg.m_strValue;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void InstallHeaderTagPicker() {
    // Static because only its address is handed over.
    static HeaderTagPicker picker;
    viewer::SetTagPicker(&picker);
}

}  // namespace tavren::header
