#pragma once
// "Palettes": the built-in palettes and the custom ones listed by name, the chosen one shown as a
// colour strip; "Select" returns its index (0..11 built in, 12 + position for a custom palette).
// Nothing is applied here: the command applies the index. Each control's object name is its
// control id.

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <vector>

class QListWidget;

namespace tavren::imaging {
struct MCCustomPalette;
}

namespace tavren::processing {

// A palette's 256 entries drawn as one-pixel lines, across (vertical lines, centred) or up (a
// horizontal line per entry from the bottom).
class MCPaletteStrip : public QWidget {
 public:
  MCPaletteStrip(bool vertical, QWidget* parent = nullptr);
  // Index 0..11 a built-in table, 12 + k the custom palette k of `customs`.
  void SetPalette(std::int32_t index, const std::vector<imaging::MCCustomPalette>* customs);
  // Entry i as &H00BBGGRR.
  std::uint32_t Entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool vertical_;
  std::vector<std::uint32_t> entries_ = std::vector<std::uint32_t>(256, 0);
};

// The name of palette `index`, or empty when it names none.
QString PaletteName(std::int32_t index, const std::vector<imaging::MCCustomPalette>* customs);

class MCDlgPalettes : public QDialog {
  Q_OBJECT
 public:
  // `customs`: the program's custom palette list (none: no custom palettes).
  explicit MCDlgPalettes(const std::vector<imaging::MCCustomPalette>* customs, QWidget* parent = nullptr);

  std::int32_t m_nPalette = 7;  // set by the command; -1 is read as 7

  QListWidget* m_lstPalettes = nullptr;  // 1235
  MCPaletteStrip* m_wndStrip = nullptr;  // 1236

 public slots:
  void OnSelChangePalette();
  void OnHelp();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  const std::vector<imaging::MCCustomPalette>* customs_;
  bool initialised_ = false;
};

}  // namespace tavren::processing
