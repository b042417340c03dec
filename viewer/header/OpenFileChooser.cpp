/*
 * Sends each request for a file name to a chooser installed by the program or, while none is
 * installed, to the prompt service. The two routes are separate, so one may be installed without
 * the other.
 */
#include "viewer/header/OpenFileChooser.h"

#include "platform/ui/PromptService.h"

namespace tavren::header {

namespace {

// The static inside the function exists from the first call on, whichever side calls first. An
// empty std::function tests false, which selects the fallback.
OpenFileChooser& OpenChooserRoute() {
    static OpenFileChooser chooser;
    return chooser;
}

SimpleFileChooser& SimpleChooserRoute() {
    static SimpleFileChooser chooser;
    return chooser;
}

// "Text Files (*.txt)|*.txt||" as the prompt service writes it: "Text Files (*.txt);;...".
std::string PromptFilter(const std::string& filter) {
    std::string out;
    std::size_t at = 0;
    while (at < filter.size()) {
        const std::size_t bar = filter.find('|', at);
        // An empty description ends the list: in "Text Files (*.txt)|*.txt||" the first bar is at
        // 18, the next at 24, and the search resumes at 25, on the closing bar.
        if (bar == std::string::npos || bar == at) break;
        if (!out.empty()) out += ";;";
        out += filter.substr(at, bar - at);
        const std::size_t next = filter.find('|', bar + 1);
        at = next == std::string::npos ? filter.size() : next + 1;
    }
    return out;
}

}  // namespace

void SetOpenFileChooser(OpenFileChooser chooser) { OpenChooserRoute() = std::move(chooser); }

std::optional<std::string> ChooseFileToOpen(const std::string& current, unsigned flags, QWidget* parent) {
    if (OpenChooserRoute()) return OpenChooserRoute()(current, flags, parent);
    ui::FileRequest request{"", current, "All Files (*)"};
    return ui::prompts().openFileName(request, parent);
}

void SetSimpleFileChooser(SimpleFileChooser chooser) { SimpleChooserRoute() = std::move(chooser); }

std::optional<std::string> ChooseFileSimple(const SimpleFileRequest& request, QWidget* parent) {
    if (SimpleChooserRoute()) return SimpleChooserRoute()(request, parent);
    ui::FileRequest plain{request.title, request.fileName, PromptFilter(request.filter)};
    return request.open ? ui::prompts().openFileName(plain, parent) : ui::prompts().saveFileName(plain, parent);
}

}  // namespace tavren::header
