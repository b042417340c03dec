#pragma once
// The document's File commands that write files: Save, Save As, Revert and the three exports
// (frames to JPEG or TIFF files, the DICOM file to an HTML report), each asking its file through
// the viewer's file dialogs.

#include "platform/ui/CommandRouter.h"

class QWidget;

namespace tavren::viewer {

class CZeltoDICOMDoc;

void AddFileDocumentCommands(ui::CommandTarget& target, CZeltoDICOMDoc* doc, QWidget* owner);

}  // namespace tavren::viewer
