#pragma once

#include <string>
#include <vector>

class QWidget;

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::zvtool {

// The header tools' dialogs for `zvtool run --dialog NAME [--select FILE...]`: "compare"
// (MCDlgCompareFiles, the files left then right), "hexviewer" (MCDlgHexViewer, the file shown) and
// "exttools" (MCDlgExtTools), "header" (MCDlgListTags on the active document `doc`) and "hex"
// (MCDlgHexEditor on the chosen file, else the active document's file), and the image
// operations' parameter dialogs (ProcessingDialogs.h). The dialog is shown, the files are chosen, and its grab is saved as
// NAME.png under TAVREN_SCREENSHOT_DIR (and into `grab` when given). False with the reason for an
// unknown name.
bool RunDialog(const std::string& name, const std::vector<std::string>& files, const std::string& grab,
               viewer::CZeltoDICOMDoc* doc, std::string* error);

}  // namespace tavren::zvtool
