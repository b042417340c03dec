#include "viewer/app/CChildFrame.h"

#include "viewer/app/AnnotationCommands.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/ViewerCommands.h"

namespace tavren::viewer {

CChildFrame::CChildFrame(std::unique_ptr<CZeltoDICOMDoc> doc, QWidget* parent)
    : QMdiSubWindow(parent), doc_(std::move(doc)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("childFrame");
  view_ = new CZeltoDICOMView(doc_.get(), this);
  setWidget(view_);
  setWindowTitle(QString::fromStdString(doc_->GetTitle()));
  BuildDocumentCommands();
}

CChildFrame::~CChildFrame() {
  // The view reads its document while it goes, so it goes first.
  delete view_;
  view_ = nullptr;
}

void CChildFrame::BuildDocumentCommands() {
  CZeltoDICOMDoc* d = doc_.get();
  docCommands_.onCommand(ID_FIRST_FRAME, [d] { d->OnFirstFrame(); });
  docCommands_.onCommand(ID_PREVIOUS_FRAME, [d] { d->OnPreviousFrame(); });
  docCommands_.onCommand(ID_NEXT_FRAME, [d] { d->OnNextFrame(); });
  docCommands_.onCommand(ID_LAST_FRAME, [d] { d->OnLastFrame(); });
  for (int id : {ID_FIRST_FRAME, ID_PREVIOUS_FRAME})
    docCommands_.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateFirstPreviousFrame()); });
  for (int id : {ID_NEXT_FRAME, ID_LAST_FRAME})
    docCommands_.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateNextLastFrame()); });
  docCommands_.onCommand(ID_WINDOW_DEFAULT, [d] { d->OnApplyDefaultWindow(); });
  docCommands_.onUpdate(ID_WINDOW_DEFAULT, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateApplyDefaultWindow()); });
  docCommands_.onCommand(ID_WINDOW_UNDO, [d] { d->OnUndoWindow(); });
  docCommands_.onUpdate(ID_WINDOW_UNDO, [d](ui::CommandUI& ui) { ui.Enable(d->CanUndoWindowLevel()); });
  docCommands_.onCommand(ID_WINDOW_REDO, [d] { d->OnRedoWindow(); });
  docCommands_.onUpdate(ID_WINDOW_REDO, [d](ui::CommandUI& ui) { ui.Enable(d->CanRedoWindowLevel()); });
  AddAnnotationDocumentCommands(docCommands_, d);
  frameCommands_.onCommand(ID_FILE_CLOSE, [this] { close(); });
}

}  // namespace tavren::viewer
