#pragma once
// frmSelectExamCoded, "Exams ": the coded exams of one modality, from the PACS exam table when
// the Settings window's "Use PACS DB Exam Codes" box is ticked (label "PACS DB EXAMS" shown), else
// from the HIS interpretation table of the modality's group; with an entry area below the list
// to add an exam, which follows the stored setting UsePacsDBExamCodes instead. The Settings
// window shows it modeless (ShowModeless); Select fills valExamCode, valExamDesc, valExamResult.

#include "PickerDialog.h"

class QPlainTextEdit;

namespace tavren::client {

class frmSelectExamCoded : public PickerDialog {
  Q_OBJECT
  Q_PROPERTY(QString Modality MEMBER Modality)
  Q_PROPERTY(QString valExamCode READ valExamCode)
  Q_PROPERTY(QString valExamDesc READ valExamDesc)
  Q_PROPERTY(QString valExamResult READ valExamResult)
 public:
  frmSelectExamCoded();

  QString Modality;
  QString valExamCode() const { return code_; }
  QString valExamDesc() const { return desc_; }
  QString valExamResult() const { return result_; }

  FlexGrid* fgridExam;
  QLabel* lblPacsDB;
  QLineEdit *txtExamIDAdd, *txtExamNameAdd;
  QPlainTextEdit* txtInterpret;
  QPushButton* cmdAdd;

 public slots:
  void Form_Load() override;
  void fgridExam_refresh();
  void btnSearch_Click() { fgridExam_refresh(); }
  void cmdAdd_Click();
  // Shows the window without owner; when it is open already, brings it forward with the new
  // modality, which the next loading of the list uses.
  void ShowModeless(const QString& modality);

 protected:
  void SetupGrid() override;
  void TakeRow(int row) override;
  void SearchEntered() override { fgridExam_refresh(); }
  bool DownArrowFocusesGrid() const override { return false; }

 private:
  QString code_, desc_, result_;
};

}  // namespace tavren::client
