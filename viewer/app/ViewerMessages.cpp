#include "viewer/app/ViewerMessages.h"

#include <cstdio>

namespace tavren::viewer {

namespace {
std::function<void(const std::string&)>& Route() {
  static std::function<void(const std::string&)> route;
  return route;
}
}  // namespace

void SetErrorBoxRoute(std::function<void(const std::string&)> route) { Route() = std::move(route); }

void ShowErrorBox(const std::string& text) {
  if (Route()) Route()(text);
  else std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace tavren::viewer
