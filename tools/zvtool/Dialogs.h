#pragma once

#include <string>
#include <vector>

class QJsonObject;
class QWidget;

namespace tavren::viewer {
class CZeltoDICOMApp;
class CZeltoDICOMDoc;
}

namespace tavren::zvtool {

// What the step's options give a dialog: --select FILE..., --dir DIR, --filter TEXT; for the
// DICOMDIR dialogs --path PATH, tree rows by --level LEVEL:N (or --select LEVEL:N) and --copy-to DIR.
struct DialogOptions {
    std::vector<std::string> select;
    std::string dir;
    std::string filter;
    std::string path;
    std::vector<std::string> levels;
    std::string copyTo;
    viewer::CZeltoDICOMApp* app = nullptr;
};

// The header tools' dialogs for `zvtool run --dialog NAME [--select FILE...]`: "compare"
// (MCDlgCompareFiles, the files left then right), "hexviewer" (MCDlgHexViewer, the file shown) and
// "exttools" (MCDlgExtTools), "header" (MCDlgListTags on the active document `doc`) and "hex"
// (MCDlgHexEditor on the chosen file, else the active document's file), "presets"
// (MCDlgCustomWindows, "Apply Window" on the active document), "options" (the "General Options"
// sheet on the program's settings), "tags" (MCDlgTagList in browse mode), "dictionary"
// (MCDlgEditDictionary on the chosen file), "fileinfo" (MCDlgFileInfo on the active document's
// file), "roiinfo" and "selectioninfo" (the selection statistics, their ultrasound variants on an
// ultrasound document), "usregion" (MCDlgUSRegionDetails), "toolproperties" (the main window's
// tool properties pane: the answers go to the page on top and the pane stays open), and the image
// operations' parameter dialogs (ProcessingDialogs.h). The dialog is shown, the files are chosen, and its grab is saved as
// NAME.png under TAVREN_SCREENSHOT_DIR (and into `*grab` while the dialog stays open, which empties
// `*grab`; a closed dialog leaves it for the main window's picture). The file dialogs are
// FileDialogs.h's. With `state`, the dialog as its answers left it (DumpForm; the parameter dialogs' fields by control id). False with the
// reason for an unknown name. An "ok" or "cancel" answer closes the dialog as its button would
// (a dialog whose command applies its values has that command apply them); `leftOpen` tells
// that no answer closed it (a pane stays open by design and is not counted).
bool RunDialog(const std::string& name, const DialogOptions& options, std::string* grab,
               viewer::CZeltoDICOMDoc* doc, QJsonObject* state, std::string* error, bool* leftOpen = nullptr);

}  // namespace tavren::zvtool
