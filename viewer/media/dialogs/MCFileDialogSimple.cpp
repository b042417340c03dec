/*
 * Gives the shared file dialog a name of its own and runs it for a single header tools request.
 */
#include "viewer/media/dialogs/MCFileDialogSimple.h"

namespace tavren::media {

MCFileDialogSimple::MCFileDialogSimple(bool openFileDialog, const std::string& defaultExtension,
                                       const std::string& fileName, unsigned flags, const std::string& filter,
                                       QWidget* parent)
    : MCFileDialogBase(openFileDialog, defaultExtension, fileName, flags, filter, parent) {
    setObjectName(QStringLiteral("MCFileDialogSimple"));
}

std::optional<std::string> RunSimpleFileDialog(const header::SimpleFileRequest& request, QWidget* parent) {
    try {
        // The initial name is left empty because RunFrom sets both folder and name from the
        // request.
        MCFileDialogSimple dialog(request.open, request.defaultExtension, {}, request.flags, request.filter, parent);
        if (!request.title.empty()) dialog.setWindowTitle(QString::fromStdString(request.title));
        return dialog.RunFrom(request.fileName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tavren::media
