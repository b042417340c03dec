#include "viewer/media/dialogs/MCFileDialogSimple.h"

#include "viewer/dicom/MCDicom.h"

namespace tavren::media {

MCFileDialogSimple::MCFileDialogSimple(bool openFileDialog, const std::string& defaultExtension,
                                       const std::string& fileName, unsigned flags, const std::string& filter,
                                       QWidget* parent)
    : MCFileDialogBase(openFileDialog, defaultExtension, fileName, flags, filter, parent) {
    setObjectName(QStringLiteral("MCFileDialogSimple"));
}

std::optional<std::string> RunSimpleFileDialog(const header::SimpleFileRequest& request, QWidget* parent) {
    try {
        MCFileDialogSimple dialog(request.open, request.defaultExtension, {}, request.flags, request.filter, parent);
        if (!request.title.empty()) dialog.setWindowTitle(QString::fromStdString(request.title));
        const std::string folder = dicom::GetFolderOfPath(request.fileName);
        if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
        if (request.fileName.size() > folder.size())
            dialog.selectFile(QString::fromStdString(request.fileName.substr(folder.size())));
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const std::string path = dialog.GetPathName();
        if (path.empty()) return std::nullopt;
        return path;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tavren::media
