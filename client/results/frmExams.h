#pragma once
// frmExams, " Area": the exam areas PACS.tblExam keeps for one modality. Find by the start of the
// name and pick (valExamId, valExamName), add one through "Add Area" (frmExams_Add) under the
// modality box's text, or delete one of the caller's modality at once. The window comes back
// where it was closed.

#include "PickerDialog.h"

namespace tavren::client {

class frmExams : public PickerDialog {
  Q_OBJECT
  Q_PROPERTY(QString Modality MEMBER Modality)
  Q_PROPERTY(QString valExamId READ valExamId)
  Q_PROPERTY(QString valExamName READ valExamName)
 public:
  frmExams();

  QString Modality;
  QString valExamId() const { return id_; }
  QString valExamName() const { return name_; }

  FlexGrid* fgridExam;
  QLineEdit* lblModality;
  QPushButton *cmdAdd, *cmdDel;

 public slots:
  void Form_Load() override;
  void fgridExam_refresh();
  void btnSearch_Click() { fgridExam_refresh(); }
  void cmdAdd_Click();
  void cmdDel_Click();

 protected:
  void SetupGrid() override;
  void TakeRow(int row) override;
  void SearchEntered() override { fgridExam_refresh(); }
  bool DownArrowFocusesGrid() const override { return false; }
  void hideEvent(QHideEvent* event) override;

 private:
  QString id_, name_;
};

}  // namespace tavren::client
