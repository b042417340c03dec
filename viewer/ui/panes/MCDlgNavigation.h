#pragma once
// The navigation pane: the navigator control under a zoom slider (25 % to 800 %) with "-" and
// "+" buttons. Zoom changes go to the attached document's view and to the main frame's zoom
// display, which shows them back here (ShowZoom).

#include <QWidget>

#include <cstdint>
#include <functional>

class QPushButton;
class QSlider;

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::ui {

class MCBtnNavigator;

class MCDlgNavigation : public QWidget {
  Q_OBJECT
 public:
  explicit MCDlgNavigation(QWidget* parent = nullptr);

  // The main frame's zoom display, told of every zoom the pane applies.
  void SetZoomDisplay(std::function<void(double)> showZoom) { showZoom_ = std::move(showZoom); }
  void SetDocument(viewer::CZeltoDICOMDoc* doc);
  viewer::CZeltoDICOMDoc* GetDocument() const { return m_pDocument; }
  void ShowZoom(double zoom);
  // The percent a zoom factor shows as.
  static std::int32_t ZoomPercent(double zoom) { return static_cast<std::int32_t>(zoom * 100 + 0.5); }

  std::int32_t m_nZoom = 100;
  QSlider* m_sliderZoom = nullptr;    // 1085
  QPushButton* m_btnMinus = nullptr;  // 1083
  QPushButton* m_btnPlus = nullptr;   // 1084
  MCBtnNavigator* m_btnNavigator = nullptr;

 public slots:
  void OnHScroll();
  void OnZoomOut();
  void OnZoomIn();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void TransferToSlider();
  void Apply();

  viewer::CZeltoDICOMDoc* m_pDocument = nullptr;
  std::function<void(double)> showZoom_;
};

}  // namespace tavren::ui
