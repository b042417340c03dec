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

// Stand-in of "Add Area" until its own window lands: the typed name becomes a new area of the
// modality (id and name), refused when the modality holds that id already; a stored area sets
// the client's AreaAdded flag. The caller sets Modality and shows it modally.
class frmExams_Add : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString Modality MEMBER Modality)
 public:
  frmExams_Add();
  QString Modality;
  QLabel* lblModality;
  QLineEdit* txtExamNameAdd;
  QPushButton *cmdCancel, *cmdSave;

 public slots:
  void cmdSave_Click();
  void cmdCancel_Click() { QDialog::reject(); }
  // A script's answer accepts the dialog: that is Save / Add.
  void accept() override { cmdSave_Click(); }

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tavren::client
