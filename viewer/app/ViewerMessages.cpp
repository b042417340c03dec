/*
 * Gives the application one place for messages: error texts, notes about bad frames, Qt's own
 * messages and questions for a number. Error boxes and number questions go through replaceable
 * routes, so the code that raises them needs no window. Without a route, errors go to stderr and a
 * question answers itself with its initial value.
 */
#include "viewer/app/ViewerMessages.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace tavren::viewer {

namespace {
std::function<void(const std::string&)>& Route() {
  static std::function<void(const std::string&)> route;
  return route;
}
}  // namespace

void SetErrorBoxRoute(std::function<void(const std::string&)> route) { Route() = std::move(route); }

namespace {
std::uint64_t& BoxCount() {
  static std::uint64_t count = 0;
  return count;
}
}  // namespace

std::uint64_t ErrorBoxCount() { return BoxCount(); }

// Runs step with a route that gathers error texts instead of showing them. Restore puts the
// previous route back even if step throws, and since it is destroyed before texts, the route never
// outlives the vector it refers to. In nested calls the inner one takes the messages.
std::vector<std::string> CollectErrorBoxes(const std::function<void()>& step) {
  std::vector<std::string> texts;
  struct Restore {
    std::function<void(const std::string&)> previous;
    ~Restore() { Route() = std::move(previous); }
  } restore{std::exchange(Route(), [&texts](const std::string& text) { texts.push_back(text); })};
  step();
  return texts;
}

void ShowErrorBox(const std::string& text) {
  // Counted before routing, so collected and printed messages count too.
  ++BoxCount();
  if (Route()) Route()(text);
  else std::fprintf(stderr, "%s\n", text.c_str());
}

namespace {
// Each frame's note goes to the log once, however often the frame is painted.
void LogFrameNoteOnce(const std::string& path, std::uint32_t index, const char* what, const std::string& reason) {
  static std::mutex mutex;
  static std::set<std::pair<std::string, std::uint32_t>> logged;
  std::lock_guard<std::mutex> lock(mutex);
  // The key leaves out the kind of note, so for one frame only the first note is written, be it
  // damaged or undecoded.
  if (!logged.insert({path, index}).second) return;
  std::fprintf(stderr, "ZeltoViewer: %s: frame %u %s: %s\n", path.c_str(), index + 1, what, reason.c_str());
}
}  // namespace

void LogFrameDamage(const std::string& path, std::uint32_t index, const std::string& reason) {
  LogFrameNoteOnce(path, index, "is damaged", reason);
}

void LogUndecodedFrame(const std::string& path, std::uint32_t index, const std::string& reason) {
  LogFrameNoteOnce(path, index, "cannot be shown", reason);
}

}  // namespace tavren::viewer

namespace tavren::viewer {

namespace {
QtMessageHandler previousQtHandler = nullptr;

void WithoutPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
  if (previousQtHandler) previousQtHandler(type, context, message);
  else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
}  // namespace

void QuietPlatformNotes() {
  static std::once_flag once;
  // A second installation would return this handler as its own predecessor and make it call itself
  // without end; call_once prevents that.
  std::call_once(once, [] { previousQtHandler = qInstallMessageHandler(WithoutPlatformNotes); });
}

namespace {
NumberBoxRoute& NumberRoute() {
  static NumberBoxRoute route;
  return route;
}
}  // namespace

void SetNumberBoxRoute(NumberBoxRoute route) { NumberRoute() = std::move(route); }

std::optional<int> AskNumber(const std::string& caption, const std::string& prompt, int initial, int lower,
                             int upper) {
  // With no route the initial value is returned without a check against lower and upper.
  if (!NumberRoute()) return initial;
  return NumberRoute()(caption, prompt, initial, lower, upper);
}

}  // namespace tavren::viewer
