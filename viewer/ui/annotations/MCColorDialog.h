#pragma once
// The viewer's colour dialog: the common colour dialog, opened in full, whose sixteen custom
// colours every colour dialog of the program shares and the profile keeps ("Custom Colors",
// "0".."15"; a missing value is white).

#include <QColor>

#include <array>
#include <cstdint>

class QColorDialog;
class QWidget;

namespace tavren::viewer {

// COLORREF (0x00BBGGRR) and QColor, both ways.
QColor ColorFromRef(std::uint32_t colorRef);
std::uint32_t RefFromColor(const QColor& color);

class MCColorDialog {
 public:
  MCColorDialog(std::uint32_t initial, QWidget* parent);
  ~MCColorDialog();
  MCColorDialog(const MCColorDialog&) = delete;
  MCColorDialog& operator=(const MCColorDialog&) = delete;

  // The dialog; the changed custom colours are saved whatever the answer. True on OK.
  bool DoModal();
  std::uint32_t GetColor() const { return color_; }
  QColorDialog* Dialog() const { return dialog_; }

  static void LoadCustomColors();
  // Writes every custom colour that differs from what the profile holds; white removes the value.
  static void SaveCustomColors();
  static std::array<std::uint32_t, 16>& CustomColors();
  // The next colour dialog loads the profile again (a new profile in tests).
  static void ForgetCustomColors();

 private:
  QColorDialog* dialog_;
  std::uint32_t color_;
};

// A colour dialog on `colorRef` owned by `parent`; true and the colour on OK.
bool ChooseColor(QWidget* parent, std::uint32_t& colorRef);

}  // namespace tavren::viewer
