#pragma once
// frmResultEntryTech, "Technologist Entry": the technologist's window of an exam, handed the
// same exam, image and opener as the result entry window, with its interpretation box.

#include "client/core/Forms.h"
#include "client/core/ResultEntryWindow.h"

class QTextEdit;

namespace tavren::client {

class frmResultEntryTech : public ClientForm, public ResultEntryWindow {
  Q_OBJECT
 public:
  frmResultEntryTech();
  ~frmResultEntryTech() override;

  ExamPtr MyobjExam() const override { return exam_; }
  void SetMyobjExam(ExamPtr exam) override { exam_ = std::move(exam); }
  std::shared_ptr<DicomImage> SelectedImage() const override { return image_; }
  void SetSelectedImage(std::shared_ptr<DicomImage> image) override { image_ = std::move(image); }
  QString SourceHWND() const override { return sourceHWND_; }
  void SetSourceHWND(const QString& hwnd) override { sourceHWND_ = hwnd; }
  QWidget* txtInterpret() const override;

  QTextEdit* txtInterpretBox;

 private:
  ExamPtr exam_;
  std::shared_ptr<DicomImage> image_;
  QString sourceHWND_;
};

// Registers "frmResultEntry" and "frmResultEntryTech" with the window factory.
void RegisterResultEntryForms();

}  // namespace tavren::client
