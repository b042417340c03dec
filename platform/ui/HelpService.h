#pragma once
// Help pages by context: a context (a command id, a dialog's help id, a topic name) maps to a
// page in the installed help folder. No page (or no help installed) gives a short note instead.

#include <filesystem>
#include <functional>
#include <map>
#include <string>

class QWidget;

namespace tavren::ui {

class HelpService {
 public:
  // The folder that holds the pages; empty when help is not installed.
  void setFolder(std::filesystem::path folder) { folder_ = std::move(folder); }
  const std::filesystem::path& folder() const { return folder_; }
  // A page for a context; without one, "<context>.html" is looked for.
  void mapPage(const std::string& context, const std::string& page) { pages_[context] = page; }
  // Opens pages (the desktop's browser unless a test sets another).
  void setOpener(std::function<bool(const std::filesystem::path&)> opener) { opener_ = std::move(opener); }

  // The page a context shows, or empty when it is not installed.
  std::filesystem::path pageFor(const std::string& context) const;
  // Opens the page, or says "Help is not installed." through the prompt service. True when a
  // page was opened.
  bool show(const std::string& context, QWidget* parent = nullptr);

 private:
  std::filesystem::path folder_;
  std::map<std::string, std::string> pages_;
  std::function<bool(const std::filesystem::path&)> opener_;
};

HelpService& help();

}  // namespace tavren::ui
