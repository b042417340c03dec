#pragma once
// The font pane (690) of the main frame: face, size, bold, italic, underline and colour of the
// current tool's annotations or of the selected annotation, and its "Standard" bar with 33246
// (apply to all frames), 33247 (undo) and 33248 (redo). The face box has no preview here.

#include "platform/ui/CommandRouter.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolBar;
class QToolButton;

namespace tavren::viewer {

class CZeltoDICOMDoc;
class MCColorButton;
class MCFontCombo;
class MCSizeCombo;

class MCDlgFont : public QWidget {
  Q_OBJECT
 public:
  // Commands go through `router` (to the active document first); without one they go nowhere.
  explicit MCDlgFont(ui::CommandRouter* router, QWidget* parent = nullptr);

  // Refreshes every control from the current tool's defaults.
  void LoadToolFont();
  // The pane's document: the one the main frame attached, or none.
  void SetDocument(CZeltoDICOMDoc* doc) { m_pDocument = doc; }
  // Where the pane's main-window commands (33004..33007) go; the router when not set.
  void SetCommandSink(std::function<void(int)> sink) { sink_ = std::move(sink); }

  MCFontCombo* cboFace = nullptr;     // 1542
  MCSizeCombo* cboSize = nullptr;     // 1273
  QToolButton* chkBold = nullptr;     // 1545
  QToolButton* chkItalic = nullptr;   // 1546
  QToolButton* chkUnderline = nullptr;  // 1547
  MCColorButton* btnColor = nullptr;  // 1050
  QLabel* lblColor = nullptr;         // 1544
  QToolBar* barStandard = nullptr;

 public slots:
  // The face or the size the box shows is applied, then the pane reloads.
  void OnFaceChanged();
  void OnSizeChanged();
  void OnBold();
  void OnItalic();
  void OnUnderline();
  void OnColor();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CZeltoDICOMDoc* Document() const;
  void StyleButton(QToolButton* button, int which);
  void Send(int id);
  void FocusMainWindow();

  ui::CommandRouter* router_;
  std::function<void(int)> sink_;
  CZeltoDICOMDoc* m_pDocument = nullptr;
  bool loading_ = false;
};

}  // namespace tavren::viewer
