// The viewer's file dialogs opened for scripts.
#include "tools/zvtool/FileDialogs.h"

#include "tools/zvtool/Dialogs.h"
#include "viewer/media/dialogs/MCFileDialog.h"
#include "viewer/media/dialogs/MCFileDialogSimple.h"
#include "viewer/media/dialogs/MCSaveDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

namespace tavren::zvtool {

namespace {

// The filters the open and "Save As Image" commands pass.
const char* const kOpenFilter =
    "All Files (*.*)|*.*|Bitmap Files (*.bmp)|*.bmp|JPEG Files (*.jpg,*.jpe,*.jpeg)|*.jpg;*.jpe;*.jpeg| "
    "\t\t\t\t\t\t\t\tPhotoshop Files (*.psd)|*.psd|Tiff Files (*.tif)|*.tif;*.tiff|PNG Files (*.png)|*.png| "
    "\t\t\t\t\t\t\t\tCompuServe GIF Files (*.gif)|*.gif|JPEG2000 Files (*.jp2,j2k)|*.jp2;*.j2k||";
// Each file type is a label and its patterns, split by "|", with ";" between patterns and "||"
// closing the list.
const char* const kSaveImageFilter =
    "Bitmap Files (*.bmp)|*.bmp|JPEG Files (*.jpg)|*.jpg;*.jpe;*.jpeg|Tiff Files (*.tif)|*.tif|PNG Files "
    "(*.png)|*.png|JPEG2000 Files (*.jp2,j2k)|*.jp2;*.j2k|All Files (*.*)|*.*||";

// Selects the files once the folder has been read (the list fills in the background).
bool SelectWhenListed(media::MCFileDialogBase& dialog, const std::vector<std::string>& names) {
    // A monotonic clock limits the wait to ten seconds, so a script cannot hang on a list that
    // never fills.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        // No event loop runs during this wait, so events are handled by hand; otherwise the list
        // would not take in what the background read delivers.
        QApplication::processEvents();
        if (dialog.SelectFiles(names)) return true;
        QThread::msleep(10);
    }
    // A name that is not in the folder also ends here, after the full ten seconds, because it
    // looks the same as a list still filling.
    return false;
}

}  // namespace

std::unique_ptr<QDialog> MakeFileDialog(const std::string& name, const DialogOptions& options, std::string* shot,
                                        std::string* error) {
    std::unique_ptr<media::MCFileDialogBase> dialog;
    // The short name and the class name both work, and the grab gets the short one either way.
    if (name == "open" || name == "MCFileDialog") {
        dialog = std::make_unique<media::MCFileDialog>(std::string(), 516, kOpenFilter);
        *shot = "open";
    } else if (name == "simple" || name == "MCFileDialogSimple") {
        dialog = std::make_unique<media::MCFileDialogSimple>(true, std::string(), std::string(), 516,
                                                             "All Files (*.*)|*.*||");
        *shot = "simple";
    } else if (name == "save" || name == "MCSaveDialog") {
        dialog = std::make_unique<media::MCSaveDialog>("bmp", std::string(), 2, kSaveImageFilter);
        *shot = "save";
    } else {
        return nullptr;
    }
    if (!options.dir.empty()) dialog->setDirectory(QString::fromStdString(options.dir));
    dialog->show();
    // The file type is set before the selection, so that the files are looked for in the list as
    // this type leaves it.
    if (!options.filter.empty() && !dialog->SelectFilterText(options.filter)) {
        *error = "no file type " + options.filter;
        // Returning here destroys the dialog that is already on screen. `*shot` has been set by
        // then, so only the returned pointer tells success.
        return nullptr;
    }
    if (!options.select.empty() && !SelectWhenListed(*dialog, options.select)) {
        *error = "cannot select the files in " + dialog->CurrentFolder();
        return nullptr;
    }
    return dialog;
}

}  // namespace tavren::zvtool
