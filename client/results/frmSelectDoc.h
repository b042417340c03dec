#pragma once
// frmSelectDoc, " Select Doctor ": the active doctors of the HIS doctor table whose last name
// starts with the search text, with their name parts and title. The caller sets valSearch, shows
// the window and, when valOk, reads DocCode, DocName and the four name parts. "Doctors..." opens
// the host's browse on the doctor table (without deletion); without a host it stays disabled.

#include "PickerDialog.h"

namespace tavren::client {

class frmSelectDoc : public PickerDialog {
  Q_OBJECT
  Q_PROPERTY(QString valSearch MEMBER valSearch)
  Q_PROPERTY(QString DocCode READ DocCode)
  Q_PROPERTY(QString DocName READ DocName)
  Q_PROPERTY(QString strDocNameL MEMBER strDocNameL)
  Q_PROPERTY(QString strDocNameF MEMBER strDocNameF)
  Q_PROPERTY(QString strDocNameM MEMBER strDocNameM)
  Q_PROPERTY(QString strDocNameT MEMBER strDocNameT)
 public:
  frmSelectDoc();

  QString valSearch;
  QString DocCode() const { return docCode_; }
  QString DocName() const { return docName_; }
  QString strDocNameL, strDocNameF, strDocNameM, strDocNameT;

  FlexGrid* fgridDoc;
  QPushButton* cmdDoctors;

 public slots:
  void Form_Load() override;
  void fgridDoc_refresh();
  void btnSearch_Click();
  void cmdDoctors_Click();

 protected:
  void SetupGrid() override;
  void TakeRow(int row) override;
  void SearchEntered() override { fgridDoc_refresh(); }
  // Close is no cancel button here: Escape closes only from the search box and the grid.
  bool EscapeCloses(QWidget* focus) const override;

 private:
  QString docCode_, docName_;
};

}  // namespace tavren::client
