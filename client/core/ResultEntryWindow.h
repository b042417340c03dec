#pragma once
// What a viewer control hands a result-entry window ("frmResultEntry", "frmResultEntryTech"):
// the exam it shows (shared, not copied), the image current when it was asked for, and the
// window that asked, as an internal window id in decimal text. The windows are made by name
// through the window factory and implement this next to their QWidget.

#include "client/core/Exam.h"
#include "client/imaging/DicomImage.h"

#include <QString>

#include <memory>

class QWidget;

namespace tavren::client {

class ResultEntryWindow {
 public:
  virtual ~ResultEntryWindow() = default;
  virtual ExamPtr MyobjExam() const = 0;
  virtual void SetMyobjExam(ExamPtr exam) = 0;
  virtual std::shared_ptr<DicomImage> SelectedImage() const = 0;
  virtual void SetSelectedImage(std::shared_ptr<DicomImage> image) = 0;
  virtual QString SourceHWND() const = 0;
  virtual void SetSourceHWND(const QString& hwnd) = 0;
  // The interpretation box; it takes the focus when the window comes back, unless locked.
  virtual QWidget* txtInterpret() const = 0;
};

}  // namespace tavren::client
