#pragma once
// The document's commands that open a dialog on its current frame or files: Histogram, File
// Header and Cine Options, and Save As Image, which writes the current frame as rendered into a
// picture or JPEG 2000 file.

#include "platform/ui/CommandRouter.h"

#include <string>

class QWidget;

namespace tavren::viewer {

class CZeltoDICOMDoc;

// Cine Options' "Original Value": the frame time of the file that holds the current frame; 66.7 ms
// when there is no such file.
double ReferenceFrameTime(const CZeltoDICOMDoc* doc);
// The cine frame time into the working file and every loaded file; with `updateHeader` also
// Frame Time (0018,1063) as "%.2f" (C locale) into each of their data sets.
void ApplyFrameTime(CZeltoDICOMDoc* doc, double frameTime, bool updateHeader);
// What Save As Image proposes for the file that holds the current frame: its folder (empty when
// the path has none) and the name without its extension ("Untitled" for no file).
void SaveAsImageProposal(CZeltoDICOMDoc* doc, std::string& folder, std::string& name);

// `owner` is the child frame; the dialogs are owned by its main window.
void AddDocumentDialogCommands(ui::CommandTarget& target, CZeltoDICOMDoc* doc, QWidget* owner);

}  // namespace tavren::viewer
