#pragma once
// frmSelectRad, " Select Radiologist / Sonologist": the active doctors of the HIS doctor table
// with their specialisation, by default only radiologists and sonologists. The caller sets
// valSearch, shows the window and, when valOk, reads RadCode, RadName and RadSon (the
// qualification text printed with a result).

#include "PickerDialog.h"

class QCheckBox;

namespace tavren::client {

class frmSelectRad : public PickerDialog {
  Q_OBJECT
  Q_PROPERTY(QString valSearch MEMBER valSearch)
  Q_PROPERTY(QString RadCode READ RadCode)
  Q_PROPERTY(QString RadName READ RadName)
  Q_PROPERTY(QString RadSon MEMBER RadSon)
 public:
  frmSelectRad();

  QString valSearch;
  // One value under two names each.
  QString strRadCode, strRadName;
  QString RadCode() const { return strRadCode; }
  QString RadName() const { return strRadName; }
  QString RadSon;

  FlexGrid* fgridUser;
  QCheckBox* chkAllDoctors;

 public slots:
  void Form_Load() override;
  void fgridUser_refresh();
  void btnSearch_Click();

 protected:
  void SetupGrid() override;
  void TakeRow(int row) override;
  void SearchEntered() override { fgridUser_refresh(); }
};

}  // namespace tavren::client
