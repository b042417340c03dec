// The header tools' dialogs opened for scripts.
#include "tools/zvtool/Dialogs.h"
#include "tools/zvtool/ProcessingDialogs.h"

#include "platform/ui/PromptService.h"
#include "platform/ui/ScriptRunner.h"
#include "tools/zvtool/FileDialogs.h"
#include "tools/zvtool/MediaDialogs.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/ExportHelpers.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCDlgCustomize.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/processing/dialogs/MCDlgCustomWindows.h"
#include "viewer/processing/dialogs/MCDlgCanvasSize.h"
#include "viewer/processing/dialogs/MCDlgImageSizeSmall.h"
#include "viewer/processing/dialogs/MCDlgPixels.h"
#include "viewer/processing/dialogs/MCDlgRotate.h"
#include "viewer/processing/dialogs/MCDlgColors.h"
#include "viewer/processing/dialogs/MCDlgColorScheme.h"
#include "viewer/processing/dialogs/MCDlgPalettes.h"
#include "viewer/ui/dialogs/MCDlgCineOptions.h"
#include "viewer/ui/dialogs/MCDlgCustomizeInfo.h"
#include "viewer/ui/dialogs/MCDlgWindowList.h"
#include "viewer/ui/dialogs/MCDlgFrames.h"
#include "viewer/ui/dialogs/MCDlgMouseOptions.h"
#include "viewer/ui/dialogs/MCDlgPSpacingSThickness.h"
#include "viewer/ui/dialogs/MCDlgROIInfo.h"
#include "viewer/ui/dialogs/MCDlgToolProperties.h"
#include "viewer/ui/dialogs/MCDlgUSRegions.h"
#include "viewer/ui/dialogs/MCDlgSavePalette.h"
#include "viewer/ui/dialogs/MCDlgSelectColor.h"
#include "viewer/ui/dialogs/MCDlgTilesLayout.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/header/MCDlgCompareFiles.h"
#include "viewer/header/MCDlgHexEditor.h"
#include "viewer/header/MCDlgListTags.h"
#include "viewer/header/MCDlgHexViewer.h"
#include "viewer/header/MCDlgEditDictionary.h"
#include "viewer/header/MCDlgFileInfo.h"
#include "viewer/header/MCDlgTagList.h"
#include "viewer/ui/exttools/MCDlgExtTools.h"
#include "viewer/ui/options/MCGeneralOptions.h"

#include <QApplication>
#include <QDockWidget>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

namespace tavren::zvtool {

namespace {

// The main frame's tool properties pane, shown as the command shows it: the queued answers go to
// the page on top, and the pane stays open for the steps that follow.
bool RunToolPropertiesPane(const DialogOptions& options, const std::string& grab, QJsonObject* state,
                           std::string* error) {
    // Each step falls back to null when the one before it is missing, so the single test below
    // covers no program, no main frame and no pane.
    viewer::CMainFrame* frame = options.app ? options.app->MainFrame() : nullptr;
    QDockWidget* dock = frame ? frame->ShowPane(viewer::ID_PANE_TOOL_PROPERTIES) : nullptr;
    ui::MCDlgToolProperties* pane = frame ? frame->ToolPropertiesPane() : nullptr;
    if (!dock || !pane) {
        if (error) *error = "toolproperties needs the program's main window";
        return false;
    }
    // Looked up once, before the answers: all of them go to the tab that is current now, even if
    // one of them changes the current tab.
    QWidget* page = pane->m_wndTab->currentWidget();
    // Empties the prompt queue. Each answer has to be an assignment; "ok" or "cancel" has no "="
    // and is refused here, as the pane has no such step. Assignments made before a refused answer
    // stay in effect.
    while (auto answer = ui::prompts().takeAnswer()) {
        std::string why;
        if (answer->find('=') == std::string::npos || !ui::SetControlValues(page, *answer, &why)) {
            if (error) *error = "cannot answer " + *answer + (why.empty() ? "" : ": " + why);
            return false;
        }
    }
    // Lets queued updates caused by the answers run first, so that the picture shows their
    // outcome.
    QApplication::processEvents();
    const QPixmap picture = pane->grab();
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
        picture.save(QString::fromLocal8Bit(dir) + "/toolproperties.png");
    // Covers the whole pane, while the answers above were looked for on its current page only.
    if (state) *state = ui::DumpForm(pane);
    if (!grab.empty()) {
        // SavePicture() returns the reason for a failure, so an empty string means the picture was
        // written.
        if (const std::string why = viewer::SavePicture(picture.toImage(), grab, {}); !why.empty()) {
            if (error) *error = "cannot write " + grab + ": " + why;
            return false;
        }
    }
    return true;
}

// The commands that open a dialog and apply what it was left holding once it is accepted.
std::optional<int> CommandOf(const QDialog& dialog) {
    // The dialog's class decides, so it does not matter under which name the script opened it. No
    // value means that accept() alone is all that OK has to do, and CloseDialog() then stops after
    // it.
    if (qobject_cast<const ui::MCDlgPSpacingSThickness*>(&dialog)) return viewer::ID_PIXEL_SPACING;
    if (qobject_cast<const processing::MCDlgRotate*>(&dialog)) return viewer::ID_ROTATE_CUSTOM;
    if (qobject_cast<const processing::MCDlgCanvasSize*>(&dialog)) return viewer::ID_CANVAS_SIZE;
    if (qobject_cast<const processing::MCDlgImageSizeSmall*>(&dialog)) return viewer::ID_IMAGE_SIZE;
    return std::nullopt;
}

// OK or Cancel on a dialog shown on its own. A dialog whose command applies its values has them
// applied by that command, its own dialog answered with what the script set here, so the result
// is the one a user gets; any other dialog does on OK what its own button does.
// `refused` tells that OK was refused: the dialog stays open with the values it was given.
bool CloseDialog(QDialog& dialog, const DialogOptions& options, bool ok, const std::string& assignments,
                 bool* refused, std::string* why) {
    *refused = false;
    const std::optional<int> command = CommandOf(dialog);
    ok ? dialog.accept() : dialog.reject();
    // A dialog that refuses its values stays open, and nothing was applied.
    if (ok && dialog.isVisible()) return *refused = true, true;
    if (!ok || !command) return true;
    // Only reached after an accepted OK on a dialog with a command, so Cancel and self-contained
    // dialogs work without the main window.
    if (!options.app) return *why = "applying it needs the program's main window", false;
    // Queued before the command runs, because the command opens a dialog of its own that takes
    // this answer. With assignments "a=1;b=2" that dialog gets the same values as this one; with
    // none it is just accepted as it stands.
    ui::prompts().queueAnswer(assignments.empty() ? "ok" : assignments);
    if (!options.app->Router().execute(*command)) {
        // A command that did not run has not taken the answer. It is removed so that the next
        // prompt does not receive it by mistake.
        ui::prompts().takeAnswer();
        return *why = "its command is disabled here", false;
    }
    // Gives work that the command posted to the event loop a chance to run before the caller takes
    // pictures or reads state.
    QApplication::processEvents();
    return true;
}

}  // namespace

// Works in three stages: the name selects a branch that builds and shows a dialog, the queued
// answers fill and perhaps close it, then its picture and fields are written out. doc, state,
// error and leftOpen may be null, but grab is dereferenced and must not be. *grab is emptied when
// the dialog's own picture was used for it and otherwise stays with the caller. False comes with a
// text in error, and steps already carried out are not undone.
bool RunDialog(const std::string& name, const DialogOptions& options, std::string* grab,
               viewer::CZeltoDICOMDoc* doc, QJsonObject* state, std::string* error, bool* leftOpen) {
    // Set first, so that every early return below reports nothing left open.
    if (leftOpen) *leftOpen = false;
    // Handled ahead of the chain because this is a dock of the main frame and not a dialog owned
    // here. The exchange empties the caller's grab name, as the pane's picture is what it asks
    // for.
    if (name == "toolproperties" || name == "MCDlgToolProperties")
        return RunToolPropertiesPane(options, std::exchange(*grab, std::string()), state, error);
    const std::vector<std::string>& files = options.select;
    std::unique_ptr<QDialog> dialog;
    // The base name of the screenshot file. Branches replace it with a fixed word, so that a short
    // name and a class name lead to the same picture.
    std::string shot = name;
    std::string why;
    bool processingDialog = false;
    bool pane = false;  // a pane in a window of its own: its controls act at once, nothing waits for OK
    if (name == "compare" || name == "MCDlgCompareFiles") {
        // The typed pointer is kept for calls that QDialog does not offer, while the unique_ptr
        // owns the object. The first selected file goes to one side and the second to the other;
        // with a single file the second side is left as it is, and further files are ignored.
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
        // doc is tested within the lookup above, so this one check covers both no document and a
        // document without a current file.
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
        // A file selected by the script wins over the open document's path. With neither, the
        // editor is shown without choosing a file.
        const std::string path = !files.empty() ? files[0] : doc ? doc->GetPathName() : std::string();
        if (!path.empty()) dlg->ChooseFile(path);
        shot = "MCDlgHexEditor";
    } else if (name == "presets" || name == "MCDlgCustomWindows") {
        // The dialog asks for its document through the callback, which returns the doc of this
        // call and so may return null.
        dialog = std::make_unique<processing::MCDlgCustomWindows>([doc] { return doc; }, viewer::AppState().dataFolder);
        dialog->show();
        shot = "presets";
    } else if (auto processing = MakeProcessingDialog(name, doc, &shot)) {
        dialog = std::move(processing);
        // Remembered because these dialogs are finished by FinishProcessingDialog() and described
        // by DialogFields() further down, unlike the rest. A name the factory does not know gives
        // null, and the chain goes on to the next test.
        processingDialog = true;
    } else if (name == "canvas" || name == "MCDlgCanvasSize") {
        // The starting size is that of the current bitmap. Without one the dialog still opens,
        // with 0 by 0 and a frame count of 1 when there is no document.
        const imaging::MCBitmap* b = doc ? doc->GetCurrentBitmap() : nullptr;
        auto* dlg = new processing::MCDlgCanvasSize(doc ? doc->GetFrameCount() : 1);
        dlg->m_nNewWidth = b ? b->GetWidth() : 0;
        dlg->m_nNewHeight = b ? b->GetHeight() : 0;
        dialog.reset(dlg);
        dialog->show();
        shot = "canvas";
    } else if (name == "imagesize" || name == "MCDlgImageSizeSmall") {
        const imaging::MCBitmap* b = doc ? doc->GetCurrentBitmap() : nullptr;
        auto* dlg = new processing::MCDlgImageSizeSmall;
        dlg->m_nNewWidth = b ? b->GetWidth() : 0;
        dlg->m_nNewHeight = b ? b->GetHeight() : 0;
        // Divided by 8.0 to keep fractions: 24 bits give 3.0 bytes, and 1 bit gives 0.125 where
        // whole-number division would give 0. Without a bitmap 3.0 is used.
        dlg->m_dBytesPerPixel = b ? b->GetHeader().bitsPerPixel / 8.0 : 3.0;
        dialog.reset(dlg);
        dialog->show();
        shot = "imagesize";
    } else if (name == "pixels" || name == "MCDlgPixels") {
        dialog = std::make_unique<processing::MCDlgPixels>(0x10000 + 32946);
        dialog->show();
        shot = "pixels";
    } else if (name == "colors" || name == "MCDlgColors" || name == "colorscheme" || name == "MCDlgColorScheme") {
        // A pane sits in a plain window of its own here; it keeps its control values.
        const bool colours = name == "colors" || name == "MCDlgColors";
        // The host becomes the parent of the pane and of the layout, so deleting the host through
        // the unique_ptr deletes them as well.
        auto* host = new QDialog;
        dialog.reset(host);
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        if (colours) {
            layout->addWidget(new processing::MCDlgColors([doc] { return doc; }, nullptr, host));
        } else {
            // This local pointer hides the flag of the same name until the block ends.
            auto* pane = new processing::MCDlgColorScheme(nullptr, nullptr, nullptr, host);
            layout->addWidget(pane);
            pane->SetDocument(doc);
        }
        host->setObjectName(colours ? "MCDlgColors" : "MCDlgColorScheme");
        host->setWindowTitle(colours ? "Colors" : "Color Scheme");
        host->show();
        // Sets the outer flag again, as the pointer called pane is out of scope here. It keeps
        // leftOpen false for this window.
        pane = true;
        shot = colours ? "colors" : "colorscheme";
    } else if (name == "palettes" || name == "MCDlgPalettes") {
        auto* dlg = new processing::MCDlgPalettes(nullptr);
        const imaging::MCBitmap* b = doc ? doc->GetCurrentBitmap() : nullptr;
        dlg->m_nPalette = b ? b->GetColorMap() : 7;
        dialog.reset(dlg);
        dialog->show();
        shot = "palettes";
    } else if (name == "mouse" || name == "MCDlgMouseOptions") {
        dialog = std::make_unique<ui::MCDlgMouseOptions>(viewer::UserOptions());
        dialog->show();
        shot = "mouse";
    } else if (name == "cine" || name == "MCDlgCineOptions") {
        auto* dlg = new ui::MCDlgCineOptions;
        dlg->m_dFrameTime = dlg->m_dHeaderFrameTime = 66.7;
        dialog.reset(dlg);
        dialog->show();
        shot = "cine";
    } else if (name == "spacing" || name == "MCDlgPSpacingSThickness") {
        auto* dlg = new ui::MCDlgPSpacingSThickness;
        // The values stay 0 when there is no document. Each one fills both the edited field and
        // its header counterpart, so the dialog starts with the two in agreement.
        double h = 0, v = 0, t = 0;
        if (doc) {
            doc->GetPixelSpacing(h, v);
            doc->GetSliceThickness(t);
        }
        dlg->m_dHorizontal = dlg->m_dHeaderHorizontal = h;
        dlg->m_dVertical = dlg->m_dHeaderVertical = v;
        dlg->m_dThickness = dlg->m_dHeaderThickness = t;
        dialog.reset(dlg);
        dialog->show();
        shot = "spacing";
    } else if (name == "selectcolor" || name == "MCDlgSelectColor") {
        // Without a document the callback yields colour 0 and the range below becomes 0 to 255, so
        // the dialog can be shown on its own.
        auto* dlg = new ui::MCDlgSelectColor([doc](std::int32_t v) { return doc ? doc->ValueToDisplayColor(v) : 0u; });
        dlg->m_nMin = doc ? doc->GetMinPixelValue() : 0;
        dlg->m_nMax = doc ? doc->GetMaxPixelValue() : 255;
        dlg->m_nValue = doc ? doc->GetForegroundColor() : 0;
        dialog.reset(dlg);
        dialog->show();
        shot = "selectcolor";
    } else if (name == "savepalette" || name == "MCDlgSavePalette") {
        auto* dlg = new ui::MCDlgSavePalette;
        dlg->m_strName = "Grayscale";
        dialog.reset(dlg);
        dialog->show();
        shot = "savepalette";
    } else if (name == "showframes" || name == "MCDlgShowFrames" || name == "sortframes" ||
               name == "MCDlgSortFrames") {
        // Required because both dialogs are given the address of the document's image list.
        if (!doc) {
            if (error) *error = name + " needs an open document";
            return false;
        }
        if (name == "showframes" || name == "MCDlgShowFrames") {
            dialog = std::make_unique<ui::MCDlgShowFrames>(doc, &doc->m_ImageList);
            shot = "showframes";
        } else {
            dialog = std::make_unique<ui::MCDlgSortFrames>(doc, &doc->m_ImageList);
            shot = "sortframes";
        }
        dialog->show();
    } else if (name == "tiles" || name == "MCDlgTilesLayout") {
        // The pane in a window of its own, laying out the program's windows as in its dock.
        auto* host = new QDialog;
        dialog.reset(host);
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        // The callbacks stay empty without a main window, and the pane is then shown with nothing
        // to lay out. When set, they hold the bare frame pointer, which is sound because the pane
        // is deleted before this function returns.
        ui::MCDlgTilesLayout::Frame calls;
        if (viewer::CMainFrame* frame = options.app ? options.app->MainFrame() : nullptr) {
            calls.setTilesLayout = [frame](std::int32_t r, std::int32_t c, std::int32_t s) { frame->SetTilesLayout(r, c, s); };
            calls.switchToTilesLayout = [frame] { frame->SwitchToTilesLayout(); };
        }
        layout->addWidget(new ui::MCDlgTilesLayout(std::move(calls), host));
        host->setObjectName("MCDlgTilesLayout");
        host->setWindowTitle("Tiles Layout");
        host->show();
        pane = true;
        shot = "tiles";
    } else if (name == "customizeinfo" || name == "MCDlgCustomizeInfo") {
        dialog = std::make_unique<ui::MCDlgCustomizeInfo>();
        dialog->show();
        shot = "customizeinfo";
    } else if (name == "windowlist" || name == "MCDlgWindowList") {
        // Left empty when there is no main window. The callback passed along with the list does
        // nothing, so choosing a window here does not bring it forward through that callback.
        std::vector<ui::MCDlgWindowList::Window> windows;
        if (options.app && options.app->MainFrame())
            for (viewer::CChildFrame* c : options.app->MainFrame()->ChildrenInStackingOrder())
                windows.push_back({c, c->GetDocument()});
        dialog = std::make_unique<ui::MCDlgWindowList>(std::move(windows), [](QWidget*) {});
        dialog->show();
        shot = "windowlist";
    } else if (name == "customize" || name == "MCDlgCustomize") {
        // The sheet is built from the router and the main frame, so it cannot be made without
        // them.
        if (!options.app || !options.app->MainFrame()) {
            if (error) *error = "customize needs the program's main window";
            return false;
        }
        auto sheet = std::make_unique<viewer::MCDlgCustomize>(&options.app->Router(), viewer::DocumentMenu129(),
                                                              options.app->MainFrame());
        sheet->Load();
        dialog = std::move(sheet);
        dialog->show();
        shot = "customize";
    } else if (name == "roiinfo" || name == "MCDlgROIInfo" || name == "MCDlgUSROIInfo" || name == "selectioninfo" ||
               name == "MCDlgSelectionInfo" || name == "MCDlgUSSelectionInfo") {
        if (!doc) {
            if (error) *error = name + " needs an open document";
            return false;
        }
        // As the view's commands open them: the ultrasound variants on an ultrasound document.
        const bool kept = name == "roiinfo" || name == "MCDlgROIInfo" || name == "MCDlgUSROIInfo";
        // One arm of each conditional is converted to unique_ptr<QDialog> by hand, because
        // pointers to two different dialog classes have no common type for the operator to choose.
        if (kept)
            dialog = doc->IsUltrasound() ? std::unique_ptr<QDialog>(std::make_unique<ui::MCDlgUSROIInfo>(doc))
                                         : std::make_unique<ui::MCDlgROIInfo>(doc);
        else
            dialog = doc->IsUltrasound() ? std::unique_ptr<QDialog>(std::make_unique<ui::MCDlgUSSelectionInfo>(doc))
                                         : std::make_unique<ui::MCDlgSelectionInfo>(doc);
        dialog->show();
        shot = kept ? "roiinfo" : "selectioninfo";
    } else if (name == "usregion" || name == "MCDlgUSRegionDetails") {
        // The order matters: doc is tested for null before the two calls made on it.
        if (!doc || !doc->IsUltrasound() || !doc->GetCurrentFile()) {
            if (error) *error = name + " needs an open ultrasound document";
            return false;
        }
        dialog = std::make_unique<ui::MCDlgUSRegionDetails>(doc);
        dialog->show();
        shot = "usregion";
    } else if (name == "options" || name == "MCGeneralOptions") {
        dialog = std::make_unique<ui::MCGeneralOptions>(viewer::UserOptions());
        dialog->show();
        shot = "options";
    } else if (name == "tags" || name == "MCDlgTagList") {
        // Browse mode, as the dictionary command shows it.
        dialog = std::make_unique<header::MCDlgTagList>(nullptr, false);
        dialog->show();
        shot = "tags";
    } else if (name == "dictionary" || name == "MCDlgEditDictionary") {
        dialog = std::make_unique<header::MCDlgEditDictionary>(files.empty() ? std::string() : files[0]);
        dialog->show();
        shot = "dictionary";
    } else if (name == "fileinfo" || name == "MCDlgFileInfo") {
        auto* dlg = new header::MCDlgFileInfo;
        if (doc) dlg->m_strText = QString::fromStdString(viewer::CZeltoDICOMDoc::FileInfoText({doc->GetPathName()}));
        dialog.reset(dlg);
        dialog->show();
        shot = "fileinfo";
    } else if (auto media = MakeMediaDialog(name, options, doc, &shot, &why); media || !why.empty()) {
        // The factory has three outcomes. A dialog is used; null with a reason means the name was
        // known but the dialog could not be made, which is an error; null without a reason means
        // an unknown name, and the chain moves on. The file dialogs below follow the same pattern.
        if (!media) {
            if (error) *error = why;
            return false;
        }
        dialog = std::move(media);
    } else if (auto made = MakeFileDialog(name, options, &shot, &why); made || !why.empty()) {
        if (!made) {
            if (error) *error = why;
            return false;
        }
        dialog = std::move(made);
    } else {
        if (error) *error = "unknown dialog " + name + " (compare, hexviewer, exttools, header, hex, presets, canvas, imagesize, pixels, colors, colorscheme, palettes, mouse, cine, spacing, selectcolor, savepalette, options, tags, dictionary, fileinfo, roiinfo, selectioninfo, usregion, toolproperties, open, simple, save, dicomdir, newdicomdir, contents, series, study, largeset, openbyheader, internet, search, searchtag, MCDlgTagAE..MCDlgTagUT, " +
                                  kProcessingDialogNames + ")";
        return false;
    }
    // Answers left over after the steps fill the dialog's controls by their ids; "ok" and "cancel"
    // close it as its buttons would.
    std::string assignments;  // what the answers set, for the command that applies it
    // Once set, any further answer is an error, since there is no dialog left to take it.
    bool closed = false;
    QPixmap picture;
    while (auto answer = ui::prompts().takeAnswer()) {
        std::string why;
        // Trimmed and lowered for this comparison only, so " OK " closes the dialog. Assignments
        // are passed on exactly as they were written, which keeps the case of their values.
        const QString word = QString::fromStdString(*answer).trimmed().toLower();
        if (closed) {
            if (error) *error = "cannot answer " + *answer + ": the " + shot + " dialog is closed";
            return false;
        }
        if (word == "ok" || word == "cancel") {
            // Taken before the dialog is closed, so the picture shows it with the values it was
            // closed with.
            picture = dialog->grab();
            closed = true;
            // True means that the close was dealt with there, and the dialog's visibility tells
            // whether it really closed. False leaves the answer to CloseDialog() below.
            if (processingDialog && FinishProcessingDialog(*dialog, doc, word == "ok")) {
                closed = !dialog->isVisible();
                continue;
            }
            bool refused = false;
            if (!CloseDialog(*dialog, options, word == "ok", assignments, &refused, &why)) {
                if (error) *error = "cannot answer " + *answer + ": " + why;
                return false;
            }
            // A refused OK leaves the loop ready for more. With "w=0", "ok", "w=5", "ok", where
            // the first OK is refused, the second one passes "w=0;w=5" on, so the later value
            // comes last.
            closed = !refused;
            continue;
        }
        // why stays empty when the "=" is missing, and the message then ends after the answer
        // itself.
        if (answer->find('=') == std::string::npos || !ui::SetControlValues(dialog.get(), *answer, &why)) {
            if (error) *error = "cannot answer " + *answer + (why.empty() ? "" : ": " + why);
            return false;
        }
        // Added only after the controls accepted it, so what is replayed to a command holds no
        // assignment that failed here. "a=1" followed by "b=2" becomes "a=1;b=2".
        assignments += (assignments.empty() ? "" : ";") + *answer;
    }
    // A pane has nothing waiting for OK, so it does not count as left open even though no answer
    // closed it.
    if (leftOpen) *leftOpen = !closed && !pane;
    QApplication::processEvents();
    // Replaces a picture kept from a refused OK as well, so an open dialog is shown in its latest
    // state. A closed one keeps the picture taken just before it closed.
    if (!closed) picture = dialog->grab();
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir) {
        picture.save(QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(shot) + ".png");
        // The file dialogs' pictures go under their class names too, as their tests save them.
        if (dialog->objectName().startsWith(QLatin1String("MCFileDialog")) ||
            dialog->objectName() == QLatin1String("MCSaveDialog") || IsMediaDialog(*dialog))
            picture.save(QString::fromLocal8Bit(dir) + "/" + dialog->objectName() + ".png");
    }
    // Works for a closed dialog too: closing only hides it, and the object with its controls is
    // still owned here.
    if (state) *state = processingDialog ? DialogFields(*dialog) : ui::DumpForm(dialog.get());
    // What is grabbed after a dialog was closed is the main window it went back to.
    const std::string dialogGrab = closed ? std::string() : std::exchange(*grab, std::string());
    // The name was moved out of *grab for an open dialog, so the caller finds it empty and does
    // not write the main window over this picture.
    if (!dialogGrab.empty()) {
        if (const std::string why = viewer::SavePicture(picture.toImage(), dialogGrab, {}); !why.empty()) {
            if (error) *error = "cannot write " + dialogGrab + ": " + why;
            return false;
        }
    }
    // Hidden, not closed: closing the tools dialog would write its list file.
    dialog->hide();
    // The dialog is deleted as the function returns, even one reported in leftOpen. That flag says
    // only that the script ended without closing it.
    return true;
}

}  // namespace tavren::zvtool
