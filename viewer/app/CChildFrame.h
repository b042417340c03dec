#pragma once
// The window of one open document: it owns the document and holds its view inside the folder
// frame (rulers and scroll bars). It switches between the edit layout and the tile layout the main
// frame's window mode selects, applies the stored tile layout to its view, and owns the ruler and
// grid switches. It also carries the document's commands into the command route (view ->
// document -> child frame -> main frame -> application).

#include "platform/ui/CommandRouter.h"
#include "viewer/app/CZeltoDICOMDoc.h"

#include <QMdiSubWindow>

#include <memory>

namespace tavren::viewer {

class CZeltoDICOMView;
class MCFolderFrame;
}  // namespace tavren::viewer

namespace tavren::ui {
class MCInfoBar;
}

namespace tavren::viewer {

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT
 public:
  explicit CChildFrame(std::unique_ptr<CZeltoDICOMDoc> doc, QWidget* parent = nullptr);
  ~CChildFrame() override;

  CZeltoDICOMDoc* GetDocument() const { return doc_.get(); }
  CZeltoDICOMView* GetView() const { return view_; }
  MCFolderFrame* GetFolderFrame() const { return folder_; }
  // The patient and study line with the frame slider, across the top of the window.
  ui::MCInfoBar* GetInfoBar() const { return m_wndInfoBar; }
  const ui::CommandTarget& DocumentCommands() const { return docCommands_; }
  const ui::CommandTarget& FrameCommands() const { return frameCommands_; }

  // Shown maximized in the layout of the main frame's window mode (`tileWindow`).
  void ActivateFrame(bool tileWindow);
  void ShowEditLayout();
  void ShowTileLayout();
  // The stored "Tiles Layout" choice applied to the view.
  void ApplyTilesLayout();
  // -1 without a view; the view's tile layout index in tile display; 0 otherwise.
  std::int32_t GetViewTileMode() const;
  // 0 the edit layout, 1 the tile layout.
  std::int32_t GetLayoutMode() const { return m_nLayoutMode; }
  bool GetShowGrid() const { return m_bShowGrid; }

  void OnViewHorizontalRuler();
  void OnViewVerticalRuler();
  void OnViewRulers();
  void OnViewGrid();

 signals:
  // A command the child frame sends into the command route.
  void commandRequested(int id);
  // The window goes and its document with it (panes bound to it let go first).
  void documentClosing(CZeltoDICOMDoc* doc);

 private:
  void BuildDocumentCommands();
  void BuildFrameCommands();
  void RelayoutAfterRulers(bool bothOff);
  bool ViewInTileDisplay() const;

  std::unique_ptr<CZeltoDICOMDoc> doc_;
  MCFolderFrame* folder_ = nullptr;
  ui::MCInfoBar* m_wndInfoBar = nullptr;
  CZeltoDICOMView* view_ = nullptr;
  ui::CommandTarget docCommands_;
  ui::CommandTarget frameCommands_;
  // The user's ruler choice, kept while the tile layout hides the rulers.
  bool m_bShowHRuler = true;
  bool m_bShowVRuler = true;
  bool m_bShowGrid = false;
  std::int32_t m_nLayoutMode = 0;
};

}  // namespace tavren::viewer
