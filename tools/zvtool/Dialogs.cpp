// The header tools' dialogs opened for scripts.
#include "tools/zvtool/Dialogs.h"

#include "platform/ui/PromptService.h"
#include "viewer/header/MCDlgCompareFiles.h"
#include "viewer/header/MCDlgHexViewer.h"
#include "viewer/ui/exttools/MCDlgExtTools.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace tavren::zvtool {

bool RunDialog(const std::string& name, const std::vector<std::string>& files, const std::string& grab,
               std::string* error) {
    std::unique_ptr<QDialog> dialog;
    std::string shot = name;
    if (name == "compare" || name == "MCDlgCompareFiles") {
        auto* dlg = new header::MCDlgCompareFiles;
        dialog.reset(dlg);
        dlg->show();
        if (!files.empty()) dlg->ChooseFile(true, files[0]);
        if (files.size() > 1) dlg->ChooseFile(false, files[1]);
        shot = "compare";
    } else if (name == "hexviewer" || name == "MCDlgHexViewer") {
        auto* dlg = new header::MCDlgHexViewer;
        dialog.reset(dlg);
        dlg->show();
        if (!files.empty()) dlg->ChooseFile(files[0]);
        shot = "hexviewer";
    } else if (name == "exttools" || name == "MCDlgExtTools") {
        dialog = std::make_unique<ui::MCDlgExtTools>();
        dialog->show();
        shot = "exttools";
    } else {
        if (error) *error = "unknown dialog " + name + " (compare, hexviewer, exttools)";
        return false;
    }
    // Answers left over after the steps fill the dialog's controls by their ids.
    while (auto answer = ui::prompts().takeAnswer()) {
        std::string why;
        if (answer->find('=') == std::string::npos || !ui::SetControlValues(dialog.get(), *answer, &why)) {
            if (error) *error = "cannot answer " + *answer + (why.empty() ? "" : ": " + why);
            return false;
        }
    }
    QApplication::processEvents();
    const QPixmap picture = dialog->grab();
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
        picture.save(QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(shot) + ".png");
    if (!grab.empty() && !picture.save(QString::fromStdString(grab))) {
        if (error) *error = "cannot write " + grab;
        return false;
    }
    // Hidden, not closed: closing the tools dialog would write its list file.
    dialog->hide();
    return true;
}

}  // namespace tavren::zvtool
