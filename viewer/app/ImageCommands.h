#pragma once
// Wires the image history, frame list and geometry commands into the program: the document's
// commands with their update handlers, and the answers to their questions through their dialogs
// (Custom Rotate, Feather) and the prompt service's input and message boxes.

#include "platform/ui/CommandRouter.h"

namespace tavren::viewer {

class CZeltoDICOMDoc;

void AddImageDocumentCommands(ui::CommandTarget& target, CZeltoDICOMDoc* doc);
// The colour modes and palettes of the document: the Image > Mode commands, the palette
// commands with their check marks and the custom palette commands 37001 and up.
void AddColourDocumentCommands(ui::CommandTarget& target, CZeltoDICOMDoc* doc);
// The ultrasound region commands and the kept selection commands of the document.
void AddRegionDocumentCommands(ui::CommandTarget& target, CZeltoDICOMDoc* doc);
// The document dialogs answered by the prompt service, for the running program.
void InstallPromptDocumentDialogs();
void UninstallPromptDocumentDialogs();

}  // namespace tavren::viewer
