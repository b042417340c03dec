/*
 * Lets the user pick a colour, with 16 custom colours shared by the whole process and kept in the
 * settings. The constructor loads them when needed; DoModal copies them into Qt's table, runs the
 * dialog, copies the table back and stores what changed.
 */
#include "viewer/ui/annotations/MCColorDialog.h"

#include "viewer/app/MCUserOptions.h"

#include "platform/settings/Settings.h"
#include "platform/ui/PackedColour.h"

#include <QColorDialog>

namespace tavren::viewer {

namespace {
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr const char* kSection = "Custom Colors";

// custom is the working set and saved mirrors the settings, so comparing the two shows which keys
// need writing.
struct Shared {
  std::array<std::uint32_t, 16> custom{};
  std::array<std::uint32_t, 16> saved{};
  bool notLoaded = true;
};
Shared& State() {
  static Shared s;
  return s;
}
}  // namespace

QColor ColorFromRef(std::uint32_t c) { return ui::ColourOfPacked(c); }

std::uint32_t RefFromColor(const QColor& color) { return ui::PackedOfColour(color); }

std::array<std::uint32_t, 16>& MCColorDialog::CustomColors() { return State().custom; }

// Only marks the colours as stale; the next dialog constructed reloads them over whatever custom
// holds.
void MCColorDialog::ForgetCustomColors() { State().notLoaded = true; }

void MCColorDialog::LoadCustomColors() {
  Shared& s = State();
  for (int i = 0; i < 16; ++i) {
    const auto value = static_cast<std::uint32_t>(GetProfileInt(kSection, std::to_string(i), static_cast<std::int32_t>(kWhite)));
    s.custom[static_cast<std::size_t>(i)] = value;
    s.saved[static_cast<std::size_t>(i)] = value;
  }
  s.notLoaded = false;
}

void MCColorDialog::SaveCustomColors() {
  Shared& s = State();
  for (std::size_t i = 0; i < 16; ++i) {
    if (s.custom[i] == s.saved[i]) continue;
    const std::string key = std::to_string(i);
    // White is what loading returns for a missing key, so a white slot is stored by deleting its
    // key.
    if (s.custom[i] == kWhite)
      DeleteSetting(kProfileApp, kSection, key);
    else
      WriteProfileInt(kSection, key, static_cast<std::int32_t>(s.custom[i]));
    s.saved[i] = s.custom[i];
  }
}

MCColorDialog::MCColorDialog(std::uint32_t initial, QWidget* parent)
    : dialog_(new QColorDialog(ColorFromRef(initial), parent)), color_(initial) {
  dialog_->setObjectName("MCColorDialog");
  dialog_->setOption(QColorDialog::DontUseNativeDialog);
  if (State().notLoaded) LoadCustomColors();
}

MCColorDialog::~MCColorDialog() { delete dialog_; }

bool MCColorDialog::DoModal() {
  // QColorDialog keeps one process-wide custom colour table: it carries the shared colours in
  // and the user's changes out.
  for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, ColorFromRef(State().custom[static_cast<std::size_t>(i)]));
  const bool ok = dialog_->exec() == QDialog::Accepted;
  // Runs after a cancel too, so edited custom colours survive even when no colour is chosen.
  for (int i = 0; i < 16; ++i) State().custom[static_cast<std::size_t>(i)] = RefFromColor(QColorDialog::customColor(i));
  SaveCustomColors();
  if (ok) color_ = RefFromColor(dialog_->selectedColor());
  return ok;
}

// On cancel colorRef keeps its value.
bool ChooseColor(QWidget* parent, std::uint32_t& colorRef) {
  MCColorDialog dialog(colorRef, parent);
  if (!dialog.DoModal()) return false;
  colorRef = dialog.GetColor();
  return true;
}

}  // namespace tavren::viewer
