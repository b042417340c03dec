// The header tools' dialogs opened for scripts.
#include "tools/zvtool/Dialogs.h"
#include "tools/zvtool/ProcessingDialogs.h"

#include "platform/ui/PromptService.h"
#include "platform/ui/ScriptRunner.h"
#include "tools/zvtool/FileDialogs.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAppState.h"
#include "viewer/processing/dialogs/MCDlgCustomWindows.h"
#include "viewer/header/MCDlgCompareFiles.h"
#include "viewer/header/MCDlgHexEditor.h"
#include "viewer/header/MCDlgListTags.h"
#include "viewer/header/MCDlgHexViewer.h"
#include "viewer/ui/exttools/MCDlgExtTools.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace tavren::zvtool {

bool RunDialog(const std::string& name, const DialogOptions& options, const std::string& grab,
               viewer::CZeltoDICOMDoc* doc, QJsonObject* state, std::string* error) {
    const std::vector<std::string>& files = options.select;
    std::unique_ptr<QDialog> dialog;
    std::string shot = name;
    std::string why;
    bool processingDialog = false;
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
    } else if (name == "header" || name == "MCDlgListTags") {
        const imaging::MCDicomFile* file = doc ? doc->GetCurrentFile() : nullptr;
        if (!file) {
            if (error) *error = "header needs an open DICOM document";
            return false;
        }
        auto* dlg = new header::MCDlgListTags(nullptr, file, doc->GetPathName());
        dlg->m_strTitle = doc->GetPathName();
        dialog.reset(dlg);
        dlg->OnInitDialog();
        dlg->show();
        shot = "MCDlgListTags";
    } else if (name == "hex" || name == "MCDlgHexEditor") {
        auto* dlg = new header::MCDlgHexEditor(nullptr, false, true);
        dialog.reset(dlg);
        dlg->OnInitDialog();
        dlg->show();
        const std::string path = !files.empty() ? files[0] : doc ? doc->GetPathName() : std::string();
        if (!path.empty()) dlg->ChooseFile(path);
        shot = "MCDlgHexEditor";
    } else if (name == "presets" || name == "MCDlgCustomWindows") {
        dialog = std::make_unique<processing::MCDlgCustomWindows>([doc] { return doc; }, viewer::AppState().dataFolder);
        dialog->show();
        shot = "presets";
    } else if (auto processing = MakeProcessingDialog(name, doc, &shot)) {
        dialog = std::move(processing);
        processingDialog = true;
    } else if (auto made = MakeFileDialog(name, options, &shot, &why); made || !why.empty()) {
        if (!made) {
            if (error) *error = why;
            return false;
        }
        dialog = std::move(made);
    } else {
        if (error) *error = "unknown dialog " + name + " (compare, hexviewer, exttools, header, hex, presets, open, simple, save, " +
                                  kProcessingDialogNames + ")";
        return false;
    }
    // Answers left over after the steps fill the dialog's controls by their ids.
    while (auto answer = ui::prompts().takeAnswer()) {
        std::string why;
        const QString word = QString::fromStdString(*answer).trimmed().toLower();
        if (processingDialog && (word == "ok" || word == "cancel") &&
            FinishProcessingDialog(*dialog, doc, word == "ok"))
            continue;
        if (answer->find('=') == std::string::npos || !ui::SetControlValues(dialog.get(), *answer, &why)) {
            if (error) *error = "cannot answer " + *answer + (why.empty() ? "" : ": " + why);
            return false;
        }
    }
    QApplication::processEvents();
    const QPixmap picture = dialog->grab();
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir) {
        picture.save(QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(shot) + ".png");
        // The file dialogs' pictures go under their class names too, as their tests save them.
        if (dialog->objectName().startsWith(QLatin1String("MCFileDialog")) ||
            dialog->objectName() == QLatin1String("MCSaveDialog"))
            picture.save(QString::fromLocal8Bit(dir) + "/" + dialog->objectName() + ".png");
    }
    if (state) *state = processingDialog ? DialogFields(*dialog) : ui::DumpForm(dialog.get());
    if (!grab.empty() && !picture.save(QString::fromStdString(grab))) {
        if (error) *error = "cannot write " + grab;
        return false;
    }
    // Hidden, not closed: closing the tools dialog would write its list file.
    dialog->hide();
    return true;
}

}  // namespace tavren::zvtool
