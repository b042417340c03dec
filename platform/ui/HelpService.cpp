/*
 * Turns a help context into a page file and opens it, or shows a note when pageFor gives an empty
 * path. Callers of help() share one service and so its folder, page map and opener.
 */
#include "platform/ui/HelpService.h"

#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

namespace tavren::ui {

std::filesystem::path HelpService::pageFor(const std::string& context) const {
  if (folder_.empty()) return {};
  auto it = pages_.find(context);
  const std::filesystem::path page = folder_ / (it != pages_.end() ? it->second : context + ".html");
  // A mapped page must stay inside the help folder.
  const auto rel = page.lexically_normal().lexically_relative(folder_.lexically_normal());
  // With the folder /help, a page "../x.html" normalises to /x.html, which is "../x.html" relative
  // to the folder and is refused.
  if (rel.empty() || *rel.begin() == "..") return {};
  std::error_code ec;
  // The error_code overload makes a failed lookup count as "no page" instead of throwing.
  return std::filesystem::is_regular_file(page, ec) ? page : std::filesystem::path();
}

bool HelpService::show(const std::string& context, QWidget* parent) {
  const auto page = pageFor(context);
  if (!page.empty()) {
    if (opener_) return opener_(page);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page.string())));
  }
  prompts().message("Help is not installed.", QApplication::applicationName().toStdString(),
                    MsgIcon::Information, parent);
  return false;
}

HelpService& help() {
  static HelpService service;
  return service;
}

}  // namespace tavren::ui
