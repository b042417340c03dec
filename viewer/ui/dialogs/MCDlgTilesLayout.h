#pragma once
// The "Tiles Layout" pane: sixteen preset grids, "All images" and a user-defined grid (rows,
// columns, first tile size), each stored in section "Tiles Layout" at once and handed to the
// main window, which lays out every child window. Each control's object name is its control id.

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QAbstractButton;
class QButtonGroup;
class QLineEdit;

namespace tavren::ui {

class SpinButton;

class MCDlgTilesLayout : public QWidget {
  Q_OBJECT
 public:
  // What the pane asks of the main window.
  struct Frame {
    std::function<void(std::int32_t rows, std::int32_t columns, std::int32_t size)> setTilesLayout;
    std::function<void()> switchToTilesLayout;  // "All images"
    std::function<void()> focusMainWindow;
  };
  static constexpr int kButtonCount = 17;
  static constexpr int kAllImages = 15;
  static constexpr int kUserDefined = 16;
  struct Preset {
    int control;
    const char* tooltip;
    std::int32_t rows, columns, size;
  };
  // In group order: the index is what "Layout" stores.
  static const std::array<Preset, kButtonCount>& Presets();

  explicit MCDlgTilesLayout(Frame frame, QWidget* parent = nullptr);

  std::int32_t m_nLayout = 3;
  std::uint32_t m_nColumns = 4, m_nRows = 4, m_nSize = 3;

  QLineEdit* m_editRows = nullptr;     // 1540
  QLineEdit* m_editColumns = nullptr;  // 1168
  QLineEdit* m_editSize = nullptr;     // 1541
  SpinButton* m_spinRows = nullptr;    // 1537
  SpinButton* m_spinColumns = nullptr; // 1538
  SpinButton* m_spinSize = nullptr;    // 1539
  QButtonGroup* m_group = nullptr;

 public slots:
  void OnPreset(int index);  // 0 .. 14
  void OnAllImages();
  void OnUserDefined();
  // The arrows' position change as the up-down control reports it: up is -1.
  void OnDeltaPosRows(int delta);
  void OnDeltaPosColumns(int delta);
  void OnDeltaPosSize(int delta);

 private:
  void OnInitDialog();
  // Controls to members (true) or members to controls (false).
  void UpdateData(bool save);
  void FocusMainWindow();

  Frame m_frame;
};

}  // namespace tavren::ui
