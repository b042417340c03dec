#pragma once
// The "Tool Properties" pane: a tab per selection shape ("Rectangle", "Circle", "Ellipse") whose
// page fixes the size the shape's tool draws. The pages only show and edit the program's shared
// selection-tool state (MCAppState): the rectangle and the ellipse share one record, so a change
// on one page shows on the other; the circle has its own. Each control's object name is its
// control id.

#include <QWidget>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::ui {

class SpinButton;

// The rectangle and ellipse page (the rectangle page is the same implementation).
class MCDlgPropertiesEllipse : public QWidget {
  Q_OBJECT
 public:
  explicit MCDlgPropertiesEllipse(QWidget* parent = nullptr);

  SpinButton* m_spinHeight = nullptr;  // 1320
  SpinButton* m_spinWidth = nullptr;   // 1319
  QLineEdit* m_editHeight = nullptr;   // 1172
  QLineEdit* m_editWidth = nullptr;    // 1171
  std::int32_t m_nWidth = 10;
  std::int32_t m_nHeight = 10;
  std::int32_t m_bFixedSize = 0;
  QLabel* m_lblWidth = nullptr;         // 1038
  QLabel* m_lblHeight = nullptr;        // 1037
  QCheckBox* m_chkFixedSize = nullptr;  // 1323
  viewer::CZeltoDICOMDoc* m_pDocument = nullptr;
  std::int32_t m_nMaxWidth = 64;
  std::int32_t m_nMaxHeight = 64;
  // What runs after the page wrote the shared record: every page's synchronisation.
  std::function<void()> m_refreshPanes;

  // The maxima follow the document's current frame (64 and 64 without one).
  void SetDocument(viewer::CZeltoDICOMDoc* doc);
  // Takes the shared record when it differs from what the page shows.
  void SyncToolState();

 public slots:
  void OnFixedSize();
  void OnDeltaPosWidth(int delta);  // the up arrow gives -1, as the up-down control reports it
  void OnDeltaPosHeight(int delta);
  void OnChangeWidth();
  void OnChangeHeight();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Controls to members (true; false with the number-entry message on a bad number) or members to
  // controls (false).
  bool UpdateData(bool save);
  void EnableValueControls();
  void WriteToolState();
  void OnChangeEdit(QLineEdit* edit);
  void OnDeltaPos(std::int32_t& value, std::int32_t maximum, int delta);

  bool m_bTransferring = false;
};

class MCDlgPropertiesRectangle : public MCDlgPropertiesEllipse {
  Q_OBJECT
 public:
  explicit MCDlgPropertiesRectangle(QWidget* parent = nullptr);
};

class MCDlgPropertiesCircle : public QWidget {
  Q_OBJECT
 public:
  explicit MCDlgPropertiesCircle(QWidget* parent = nullptr);

  QLabel* m_lblRadius = nullptr;        // 1172
  QCheckBox* m_chkFixedSize = nullptr;  // 1323
  SpinButton* m_spinRadius = nullptr;   // 1078
  QLineEdit* m_editRadius = nullptr;    // 1077
  std::int32_t m_bFixedSize = 0;
  std::int32_t m_nRadius = 10;
  viewer::CZeltoDICOMDoc* m_pDocument = nullptr;
  std::int32_t m_nMaxRadius = 64;
  std::function<void()> m_refreshPanes;

  // The maximum radius: 1.41 times the frame's larger side, rounded (64 without a frame).
  void SetDocument(viewer::CZeltoDICOMDoc* doc);
  void SyncToolState();

 public slots:
  void OnFixedSize();
  void OnDeltaPosRadius(int delta);
  void OnChangeRadius();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool UpdateData(bool save);
  void EnableValueControls();

  bool m_bTransferring = false;
};

class MCDlgToolProperties : public QWidget {
  Q_OBJECT
 public:
  explicit MCDlgToolProperties(QWidget* parent = nullptr);

  MCDlgPropertiesRectangle* m_pageRectangle = nullptr;
  MCDlgPropertiesCircle* m_pageCircle = nullptr;
  MCDlgPropertiesEllipse* m_pageEllipse = nullptr;
  QTabWidget* m_wndTab = nullptr;  // 1517

  void SetDocument(viewer::CZeltoDICOMDoc* doc);
  viewer::CZeltoDICOMDoc* GetDocument() const { return m_pageCircle->m_pDocument; }
  // The tab of the current tool: rectangle 0, circle 1, ellipse 2; other tools leave the tab.
  void ShowToolPage();
  // Every page takes the shared state (after a page or the program changed it).
  void RefreshSelectionPropertyPanes();
};

}  // namespace tavren::ui
