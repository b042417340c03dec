#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace tavren::zvtool {

struct DialogOptions;

// The viewer's file dialogs for `zvtool run --dialog NAME`: "open" (MCFileDialog with the open
// command's filter), "simple" (MCFileDialogSimple, an open dialog on all files) and "save"
// (MCSaveDialog with the image export's filter). --dir shows a folder, --filter chooses a file type
// by its text, --select selects files of the folder. None for another name; none with the reason
// in `error` when an option cannot be followed. `shot` is the grab's name.
std::unique_ptr<QDialog> MakeFileDialog(const std::string& name, const DialogOptions& options, std::string* shot,
                                        std::string* error);

}  // namespace tavren::zvtool
