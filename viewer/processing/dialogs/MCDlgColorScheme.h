#pragma once
// The colour-scheme pane: the palette of the bound document's current grey frame as a colour
// strip, the palette list (built-in, then the custom palettes) that applies a choice at once,
// "Grayscale", and "Apply to all frames", which sends its command to the main window. The pane
// applies through the program's palette operation; `SelectPalette` only shows an index. Each
// control's object name is its control id.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;

namespace tavren::imaging {
struct MCCustomPalette;
}

namespace tavren::ui {
class CommandRouter;
}

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::processing {

class MCPaletteStrip;

class MCDlgColorScheme : public QWidget {
  Q_OBJECT
 public:
  // Applies palette `index` to a document (the document's palette operation).
  using Applier = std::function<void(viewer::CZeltoDICOMDoc* doc, std::int32_t index)>;

  MCDlgColorScheme(ui::CommandRouter* router, const std::vector<imaging::MCCustomPalette>* customs,
                   QWidget* mainWindow, QWidget* parent = nullptr);
  void SetApplier(Applier applier) { applier_ = std::move(applier); }

  void SetDocument(viewer::CZeltoDICOMDoc* doc);
  viewer::CZeltoDICOMDoc* GetDocument() const { return document_; }
  void SelectPalette(std::int32_t index);
  void FillPaletteList();
  // The check box shows the setting "Apply Palettes To All".
  void SetApplyToAll(bool on);

  std::int32_t m_nPalette = 7;

  MCPaletteStrip* m_wndStrip = nullptr;  // 1236
  QListWidget* m_lstPalettes = nullptr;  // 1235
  QPushButton* m_btnGrayscale = nullptr; // 1512
  QCheckBox* m_chkApplyToAll = nullptr;  // 1703

 public slots:
  void OnSelChangePalette();
  void OnGrayscale();
  void OnApplyToAll();

 private:
  bool ListUsable() const;

  ui::CommandRouter* router_;
  const std::vector<imaging::MCCustomPalette>* customs_;
  QWidget* mainWindow_;
  viewer::CZeltoDICOMDoc* document_ = nullptr;
  Applier applier_;
  bool filling_ = false;
};

}  // namespace tavren::processing
