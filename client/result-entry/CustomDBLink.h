#pragma once
// The HIS link as result entry uses it: the link object clsCustomDB (the HIS request and result
// of a study) and modCustomDB's IsCustomDBActive and CheckHISLastName. The HIS links are built
// on their own; until then the module's default makes a link that reads nothing, counts as
// active while a custom DB type is set outside the no-database mode, saves nothing and checks no
// patient (its label stays hidden).
// Tests and the HIS links replace the module's routines.

#include "client/core/Exam.h"

#include <QString>

#include <functional>
#include <memory>

namespace tavren::client::resultentry {

class EntryControls;

class clsCustomDB {
 public:
  virtual ~clsCustomDB() = default;
  // In.
  ExamPtr MyobjExam;
  QString PatientID, RequestNum, Modality, Tags;
  // Reads the request and the result of RequestNum (nothing without one).
  virtual void GetCustomDBResult() {}
  // Out.
  QString RevenueID, AdmissionNum, RequestWarnings, ImagingReason, Room;
  QString CustomDBResult;          // the HIS result as RTF
  QString InterpretationPureText;  // its plain text
  QString RadCode, Technologist, RequestDoctorCode, VerifyUser, Details;

  // The result a save hands over (with RadCode, Technologist, RequestDoctorCode, VerifyUser,
  // InterpretationPureText and Tags above), as typed: the HIS link binds its own values.
  QString Interpretation;  // RTF
  QString ExamTaken, Radiologist, StudyDate, Conclusion, DicomPath, DicomFile, VerifyDate;
  bool SaveDetailsOnly = false;
  // Writes the result to the HIS; reports its own errors, nothing reaches the caller. Nothing
  // is written on a remote site or without RequestNum.
  virtual void SaveCustomDBResult() {}
};

struct CustomDBModule {
  std::function<std::unique_ptr<clsCustomDB>()> create;
  std::function<bool()> IsCustomDBActive;
  // Looks the patient up in the HIS and says so in the label (a control of `controls`).
  std::function<void(const QString& patientId, const QString& lastName, EntryControls& controls,
                     const QString& label)>
      CheckHISLastName;
};

// The module in force; ResetCustomDB puts the defaults back.
CustomDBModule& CustomDB();
void ResetCustomDB();

}  // namespace tavren::client::resultentry
