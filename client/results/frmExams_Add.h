#pragma once
// "Add Area": adds one exam area (PACS.tblExam: id and name both the typed area name) under the
// modality its caller sets. A name the modality holds already is refused and the dialog stays;
// so does an insert the database refuses, with the database's own text. Every stored area sets
// the client's ExamAreaAdded flag, which nothing here clears: the caller decides what an earlier
// add means to it. Callers set Modality (and may preset the area name) and show it modally.

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace tavren::client {

class frmExams_Add : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString Modality MEMBER Modality)
 public:
  explicit frmExams_Add(QWidget* parent = nullptr);

  QString Modality;
  QLineEdit* txtExamNameAdd;
  QLineEdit* lblModality;   // shows Modality; what is typed there is not used
  QLineEdit* txtExamIDAdd;  // never shown, never read
  QPushButton *cmdAdd, *btnClose;

 public slots:
  void Form_Load();
  void cmdAdd_Click();
  void btnClose_Click() { QDialog::reject(); }
  // A script's answer accepts the dialog: that is "&Save / Add".
  void accept() override { cmdAdd_Click(); }

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tavren::client
