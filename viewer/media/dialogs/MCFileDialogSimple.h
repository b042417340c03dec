#pragma once
// The viewer's plain open or save dialog: what a dozen commands open with their own filter,
// default extension, flags and initial name, with the favourite-folders button. The opener may set
// the title, the folder shown and the default extension before running it, and reads the chosen
// path or paths after a run that returned Accepted.

#include "viewer/header/OpenFileChooser.h"
#include "viewer/media/dialogs/MCFileDialogBase.h"

#include <optional>

namespace tavren::media {

class MCFileDialogSimple : public MCFileDialogBase {
    Q_OBJECT
public:
    MCFileDialogSimple(bool openFileDialog, const std::string& defaultExtension = {},
                       const std::string& fileName = {}, unsigned flags = kOfnHideReadOnly | kOfnOverwritePrompt,
                       const std::string& filter = {}, QWidget* parent = nullptr);
};

// The dialog run for one request of the header tools: the chosen path, or nothing when cancelled.
std::optional<std::string> RunSimpleFileDialog(const header::SimpleFileRequest& request, QWidget* parent);

}  // namespace tavren::media
