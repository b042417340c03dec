#pragma once
// The header tools' file dialogs: the choosers of a file to show ("..." of the file comparison,
// "Browse..." of the hex windows) are the viewer's open dialog with its preview panel, their
// exports and imports the plain dialog with the favourite folders. Those dialogs list headers
// with these tools' own windows, so the program hands them down; until it does, the prompt
// service's plain dialogs ask.

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace tavren::header {

// The dialogs' options, as the openers pass them.
inline constexpr unsigned kChooseOverwritePrompt = 0x2;
inline constexpr unsigned kChooseHideReadOnly = 0x4;

// `current` is the path the tool shows now: the dialog starts in its folder with its file name,
// one file chosen. Answers its path, or nothing when cancelled.
using OpenFileChooser =
    std::function<std::optional<std::string>(const std::string& current, unsigned flags, QWidget* parent)>;
void SetOpenFileChooser(OpenFileChooser chooser);
std::optional<std::string> ChooseFileToOpen(const std::string& current, unsigned flags, QWidget* parent);

// The plain open or save dialog. `filter` is written "Text Files (*.txt)|*.txt||"; `fileName` may
// be a whole path, which also gives the folder shown.
struct SimpleFileRequest {
    bool open = false;
    std::string title;
    std::string defaultExtension;
    std::string fileName;
    unsigned flags = kChooseHideReadOnly | kChooseOverwritePrompt;
    std::string filter;
};
using SimpleFileChooser = std::function<std::optional<std::string>(const SimpleFileRequest& request, QWidget* parent)>;
void SetSimpleFileChooser(SimpleFileChooser chooser);
std::optional<std::string> ChooseFileSimple(const SimpleFileRequest& request, QWidget* parent);

}  // namespace tavren::header
