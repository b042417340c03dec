#pragma once
// frmResultEntryTech, "Technologist Entry": the technologist's window of an exam, handed the
// same exam, image and opener as the result entry window, with its interpretation box.

#include "client/core/Forms.h"
#include "client/core/ResultEntryWindow.h"

class QTextEdit;

namespace tavren::client {

// The three values the viewer control hands a result-entry window, kept as handed.
class EntryHandOff : public ResultEntryWindow {
 public:
  ExamPtr MyobjExam() const override { return exam_; }
  void SetMyobjExam(ExamPtr exam) override { exam_ = std::move(exam); }
  std::shared_ptr<DicomImage> SelectedImage() const override { return image_; }
  void SetSelectedImage(std::shared_ptr<DicomImage> image) override { image_ = std::move(image); }
  QString SourceHWND() const override { return sourceHWND_; }
  void SetSourceHWND(const QString& hwnd) override { sourceHWND_ = hwnd; }

 protected:
  ExamPtr exam_;
  std::shared_ptr<DicomImage> image_;
  QString sourceHWND_;
};

class frmResultEntryTech : public ClientForm, public EntryHandOff {
  Q_OBJECT
 public:
  frmResultEntryTech();
  ~frmResultEntryTech() override;

  QWidget* txtInterpret() const override;

  QTextEdit* txtInterpretBox;
};

// Registers "frmResultEntry" and "frmResultEntryTech" with the window factory.
void RegisterResultEntryForms();

}  // namespace tavren::client
