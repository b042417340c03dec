// The view's print commands: Print and Print Direct print the document through the print dialog,
// Print Preview runs the preview dialog on it.
#include "viewer/app/CZeltoDICOMView.h"

#include "viewer/app/ViewerCommands.h"
#include "viewer/ui/printing/MCDlgPrintPreview.h"
#include "viewer/ui/printing/MCPrintView.h"

namespace tavren::viewer {

void CZeltoDICOMView::AddPrintCommands() {
  commands_.onCommand(ID_FILE_PRINT, [this] { OnFilePrint(); });
  commands_.onCommand(ID_FILE_PRINT_DIRECT, [this] { OnFilePrint(); });
  commands_.onCommand(ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
  for (int id : {ID_FILE_PRINT, ID_FILE_PRINT_DIRECT, ID_FILE_PRINT_PREVIEW})
    commands_.onUpdate(id, [this](ui::CommandUI& ui) { ui.Enable(m_pDocument != nullptr); });
}

void CZeltoDICOMView::OnFilePrint() { printing::PrintDocument(this, m_pDocument); }

void CZeltoDICOMView::OnFilePrintPreview() {
  printing::MCDlgPrintPreview dialog(m_pDocument, this);
  dialog.exec();
}

}  // namespace tavren::viewer
