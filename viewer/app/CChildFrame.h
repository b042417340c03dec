#pragma once
// The window of one open document: it owns the document and holds its view. It also carries the
// document's commands into the command route (view -> document -> child frame -> main frame ->
// application).

#include "platform/ui/CommandRouter.h"
#include "viewer/app/CZeltoDICOMDoc.h"

#include <QMdiSubWindow>

#include <memory>

namespace tavren::viewer {

class CZeltoDICOMView;

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT
 public:
  explicit CChildFrame(std::unique_ptr<CZeltoDICOMDoc> doc, QWidget* parent = nullptr);
  ~CChildFrame() override;

  CZeltoDICOMDoc* GetDocument() const { return doc_.get(); }
  CZeltoDICOMView* GetView() const { return view_; }
  const ui::CommandTarget& DocumentCommands() const { return docCommands_; }
  const ui::CommandTarget& FrameCommands() const { return frameCommands_; }

 private:
  void BuildDocumentCommands();

  std::unique_ptr<CZeltoDICOMDoc> doc_;
  CZeltoDICOMView* view_ = nullptr;
  ui::CommandTarget docCommands_;
  ui::CommandTarget frameCommands_;
};

}  // namespace tavren::viewer
