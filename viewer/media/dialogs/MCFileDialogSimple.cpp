#include "viewer/media/dialogs/MCFileDialogSimple.h"

namespace tavren::media {

MCFileDialogSimple::MCFileDialogSimple(bool openFileDialog, const std::string& defaultExtension,
                                       const std::string& fileName, unsigned flags, const std::string& filter,
                                       QWidget* parent)
    : MCFileDialogBase(openFileDialog, defaultExtension, fileName, flags, filter, parent) {
    setObjectName(QStringLiteral("MCFileDialogSimple"));
}

}  // namespace tavren::media
