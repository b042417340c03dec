#pragma once
// Wires the annotations into the program: their command rows, the document's and the view's
// annotation commands, the "Annotations" pane (654) with the font pane, the dialogs behind
// AnnotationUi() and the font metrics that measure annotation texts.

#include "platform/ui/CommandRouter.h"
#include "viewer/app/AnnotationCommandIds.h"

#include <vector>

namespace tavren::viewer {

class CZeltoDICOMApp;
class CZeltoDICOMDoc;
class MCDlgFont;

const std::vector<ui::CommandRow>& AnnotationCommandRows();
// The items of a context menu (146, 199 or 206).
const std::vector<int>& AnnotationContextMenu(int menuId);

void AddAnnotationDocumentCommands(ui::CommandTarget& target, CZeltoDICOMDoc* doc);
void AddAnnotationViewCommands(ui::CommandTarget& target, CZeltoDICOMDoc* doc);
// The application's annotation tool commands, and the display switches they keep on.
void AddAnnotationToolCommands(ui::CommandTarget& target, CZeltoDICOMApp& app);

// Installs the pane factory, the dialogs and the text measurer for the running program.
void InstallAnnotationUi(CZeltoDICOMApp& app);
void UninstallAnnotationUi();
// The font pane once the "Annotations" pane was made, else none.
MCDlgFont* FontPane();

}  // namespace tavren::viewer
