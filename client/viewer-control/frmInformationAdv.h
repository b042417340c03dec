#pragma once
// frmInformationAdv, "Image Information": every data element of one image as text, in a locked
// fixed-pitch box so the description column lines up, with "&Close" (Esc presses it). The opener
// sets `DICOMImage`, calls NewData and shows the window.

#include "client/core/Forms.h"
#include "client/imaging/DicomImage.h"

#include <memory>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;

namespace tavren::client {

class frmInformationAdv : public ClientForm {
  Q_OBJECT
 public:
  explicit frmInformationAdv(QWidget* parent = nullptr);

  std::shared_ptr<DicomImage> DICOMImage;

  QGroupBox* fraDataElements;
  QPlainTextEdit* AttributeList;
  QPushButton* cmdClose;

  // Lists DICOMImage's elements; a failure is the caller's and leaves the list empty.
  void NewData();

 public slots:
  void cmdClose_Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
};

void RegisterInformationForms();

}  // namespace tavren::client
