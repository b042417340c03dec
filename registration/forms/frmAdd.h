#pragma once
// The entry window ("Register"): one exam, new or taken from a grid row, saved into the list file
// at once. Not modal; closing it discards its fields and its mode.

#include "registration/core/PatientList.h"

#include <QDialog>
#include <QLabel>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tavren::registration {

class frmRegistration;

// A picture box that reports clicks.
class PictureBox : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class frmAdd : public QDialog {
  Q_OBJECT

 public:
  explicit frmAdd(frmRegistration& main, QWidget* parent = nullptr);

  // Empties the patient fields for a new exam; an open edit ends, so that Save adds a row.
  void Add();
  // Fills the fields from a row and edits that grid row (1 = the first exam) from now on.
  void Edit(int gridRow, const ExamRow& row);
  void LoadPatImage();
  bool editMode() const;
  // The picture last asked for; kept for the whole run of the program.
  static const QString& currentPicturePath();

  QLineEdit* txtID;
  QLineEdit* txtLastName;
  QLineEdit* txtFirstName;
  QLineEdit* txtMiddleName;
  QComboBox* cboSex;
  QLineEdit* txtBirthDate;
  QLineEdit* txtQueueNum;
  QCheckBox* chkDone;
  PictureBox* picDonor;
  QLineEdit* txtProcID;
  QLineEdit* txtProcDesc;
  QLineEdit* txtDoctor;
  QLineEdit* txtStudyDate;
  QPushButton* cmdUpdate;
  QPushButton* cmdCancel;
  QPushButton* cmdClear;
  QLabel* lblEdit;
  QLabel* lblEditID;

 public slots:
  void cmdUpdate_Click();
  void cmdCancel_Click();
  void cmdClear_Click();
  void picDonor_Click();
  void txtBirthDate_Change();

 private:
  void ClearFields();
  // Shows the photo the capture just wrote, which becomes the current picture.
  void LoadTempPicture(const QString& photo);
  ExamRow Values() const;
  void setBirthDateColour(bool valid);

  frmRegistration& main_;
  PatientList::ExamRef edited_;
};

}  // namespace tavren::registration
