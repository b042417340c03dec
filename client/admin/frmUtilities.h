#pragma once
// "Database Utilities": the administrator's repair window over the rows of the DICOM database.
// It creates, renames, re-points and deletes patient, study, series and image rows by hand and
// opens the host's browse grid on the patient and study tables. Every statement is bound; a date
// or time box that does not read as one is refused before anything runs; changes that touch
// several rows run in one transaction. An edit whose rows no query could reach (a study, series or
// image pointing at a patient, study or series the archive does not hold, a UID or Patient ID no
// file can carry, a patient deleted from under its studies) is refused with the reason. Edits of
// a patient's, study's or series' identity rewrite the archive's image files along with the rows
// (UtilitiesStore); no file is deleted, moved or renamed.

#include "client/core/Forms.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace tavren::client {

class frmUtilities : public ClientForm {
  Q_OBJECT
 public:
  explicit frmUtilities(QWidget* parent = nullptr);

  QTabWidget* SSTab1;
  // Patient
  QLineEdit *txtPatIDOld, *txtNewPatID, *txtLast, *txtFirst, *txtMiddle, *txtIDNEW, *txtBDATE, *txtSEX;
  QPushButton *cmdDeletePatient, *cmdUpdate, *cmdUpdateName, *cmdNewPat;
  // Study
  QLineEdit *txtStudyUID, *txtNewPATIDforSTUDY, *txtUpdateStudyUIDto, *txtNewStudyUID, *txtNewStudyPatientID,
      *txtNewStudyDate, *txtNewStudyTime, *txtNewStudyAccessionNum, *txtNewSeriesUID, *txtNewSeriesStudyUID,
      *txtNewSeriesModality, *txtNewSeriesSeriesNo, *txtNewSeriesSeriesDesc;
  QPushButton *cmdDeleteSTUDYTABLE, *cmdUpdateStudy, *cmdUpdateStudyUIDto, *cmdCreateStudyUID, *cmdCreateSeries,
      *cmdStudy, *cmdPatient;
  // Import / Export
  QPushButton* cmdImportHOMISDoctors;
  QPlainTextEdit* txtLog;
  // Images
  QLineEdit *txtUpdateImageUID, *txtUpdateImageNewSeriesUID;
  QPushButton* cmdUpdateImage;

 public slots:
  void cmdDeletePatient_Click();
  void cmdUpdate_Click();
  void cmdUpdateName_Click();
  void cmdNewPat_Click();
  void cmdDeleteSTUDYTABLE_Click();
  void cmdUpdateStudy_Click();
  void cmdUpdateStudyUIDto_Click();
  void cmdCreateStudyUID_Click();
  void cmdCreateSeries_Click();
  void cmdUpdateImage_Click();
  void cmdPatient_Click();
  void cmdStudy_Click();
  void cmdImportHOMISDoctors_Click();
};

}  // namespace tavren::client
