#pragma once
// The level-window pane: window centre ("WC") and width ("WW") of the active document's current
// frame with a slider, a value box and a spin each, the VOI LUT switch, and the "Standard" bar of
// window commands with the presets button. A slider's drag shows numbers only; the release of the
// mouse on it (after a drag or a click beside the handle), or a spin step, applies them to the
// document. Each control's object name is its control id.

#include <QSpinBox>
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QSlider;
class QToolBar;

namespace tavren::ui {
class CommandRouter;
}

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::processing {

class CControlLevelWindow;

// The arrows of a spin control that is bound to nothing: each step reports its delta.
class MCSpinArrows : public QSpinBox {
  Q_OBJECT
 public:
  explicit MCSpinArrows(QWidget* parent = nullptr);
  void stepBy(int steps) override;

 signals:
  // +1 for the up arrow, -1 for the down arrow.
  void deltaPos(int delta);

 protected:
  StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

class MCDlgLevelWindow : public QWidget {
  Q_OBJECT
 public:
  // The bar's commands go through `router` (document, then main window).
  explicit MCDlgLevelWindow(ui::CommandRouter* router, QWidget* parent = nullptr);

  // Binds the pane to a document and shows its current window, or clears it (none, no current
  // bitmap or a colour frame).
  void SetDocument(viewer::CZeltoDICOMDoc* doc);
  viewer::CZeltoDICOMDoc* GetDocument() const { return m_pDocument; }
  // A window the document has just applied, clamped to the frame's ranges.
  void SetLevelWindow(std::int32_t centre, std::int32_t width);
  bool IsBound() const;

  std::int32_t m_nCenter = 0, m_nWidth = 0;
  std::int32_t m_nCenterMin = 0, m_nCenterMax = 255;
  std::int32_t m_nWidthMin = 0, m_nWidthMax = 255;

  QSlider* m_sliderCenter = nullptr;      // 1035
  QLineEdit* m_editCenter = nullptr;      // 1020
  MCSpinArrows* m_spinCenter = nullptr;   // 1107
  QSlider* m_sliderWidth = nullptr;       // 1038
  QLineEdit* m_editWidth = nullptr;       // 1027
  MCSpinArrows* m_spinWidth = nullptr;    // 1229
  QCheckBox* m_chkVoiLut = nullptr;       // 1746
  QToolBar* m_wndToolBar = nullptr;       // "Standard"
  CControlLevelWindow* m_presetsMenu = nullptr;

 public slots:
  void OnHScroll();
  void OnReleasedCaptureCenter();
  void OnReleasedCaptureWidth();
  void OnDeltaPosCenter(int delta);
  void OnDeltaPosWidth(int delta);
  void OnEnableVoiLut(bool on);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool HasGreyBitmap() const;
  void Clear();
  void ShowValues();
  void ReadEdits();
  void Apply();
  void SetVoiLutText();

  viewer::CZeltoDICOMDoc* m_pDocument = nullptr;
};

}  // namespace tavren::processing
