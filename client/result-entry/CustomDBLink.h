#pragma once
// The HIS link: the link object clsCustomDB (one HIS request of a study, its result and who pays
// for it) and modCustomDB (the custom HIS connection and the last-name check). `Custom DB Type`
// (Client().CustomDBType) picks the HIS schema: 1 the hospital's own HIS databases, reached on
// the client's shared connection; 2 HOMIS and 3 Caldmoor, on the custom connection opened from
// CUSTOMDB.txt; 0 (or any other value) switches the link off.
//
// An instance belongs to the window that made it and keeps its properties from call to call:
// result entry reads the request on load and later saves with the same instance, which carries
// what the read found (RequestNum, PatientID, AdmissionNum, Modality, ItemCode, the revenue).
// Properties hold texts as typed: every value reaches its statement bound, never quoted. HIS
// dates are also kept typed (Dates), beside their text in one fixed form ("M/d/yyyy", with
// " h:mm:ss AM" when the value has a time of day), whatever the locale.
//
// Reading and checking the own HIS raise ClientError on a database error (their callers report
// it); the HOMIS and Caldmoor readers and every writer report their own errors. Tests replace the module's routines (CustomDB()).

#include "client/core/Exam.h"
#include "platform/db/Connection.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace tavren::client::resultentry {

class EntryControls;

class clsCustomDB {
 public:
  virtual ~clsCustomDB() = default;

  // The properties, in the link's declaration order (see each reader for what it fills).
  QString HOMISDOCOIntKey;
  QString PatientID;  // the PACS patient ID, which is the hospital number (caller)
  QString HospNum;    // the hospital number on the HIS request
  QString RequestNum;  // the accession number; empty switches reading and saving off (caller)
  QString AdmDiag;
  QString AdmissionNum;
  QString Details;          // the readable summary of request and result
  QString CustomDBResult;   // the result already in the HIS (RTF)
  QString ExamTaken;
  QString Interpretation;   // the result to save (RTF)
  QString InterpretationPureText;
  QString VerifyUser;       // not empty: verified
  QString VerifyDate, StudyDate;
  QString Room;             // "OPD" for an out-patient
  QString ImagingReason;
  QString SWFIN;            // "X" pending, "Y" with result, "C" cancelled
  QString Radiologist, RadCode, Technologist, Conclusion;
  QString Tags;             // ticked tag captions joined by "|"
  QString RequestDoctorCode, DicomPath, DicomFile;
  ExamPtr MyobjExam;        // GetHMO writes its HMO
  QString RequestWarnings;  // empty when the request was found and fits
  QString TransDate, IDNum, Regdate, ProcessDate, ResultDate, PayDate;  // the request check's
  QString ItemCode;
  bool SaveDetailsOnly = false;  // save without result text, result date and radiologist
  QString INOUTPatType;          // "IN" or "OUT"
  bool WithKiosk = false;
  QString Modality;
  QString RevenueID;

  // The request check's dates as values (nothing where the text is empty).
  struct RequestDates {
    std::optional<QDateTime> TransDate, Regdate, ProcessDate, ResultDate, PayDate;
  } Dates;

  // The request list query of the revenue serving pModality (which becomes Modality), without
  // a WHERE clause: callers append " WHERE ..." with bound values. Empty when no revenue serves it.
  db::Statement LoadRequestSQL(const QString& pModality);
  // The request list's row limit (ten rows), for the end of the statement after the conditions.
  static QString RequestListLimit();
  // Empties the read properties and reads RequestNum's request from the HIS of the type in force.
  virtual void GetCustomDBResult();
  // Writes the result to the HIS of the type in force; nothing on a remote site or without
  // RequestNum. Reports its own errors.
  virtual void SaveCustomDBResult();
  // The own HIS: Details from ReadTAVRENHISResult.
  void GetTAVRENHISResult();
  // The own HIS: MyobjExam's HMO from the admission's account ("PERSONAL" for the patient's own).
  void GetHMO();
  // The own HIS: reads request, diagnosis and result; returns the Details text.
  QString ReadTAVRENHISResult();
  // The HIS result writers (the own HIS, HOMIS, Caldmoor) and the other systems' readers.
  virtual void SaveTAVRENResult();
  virtual QVariant GetHOMISResult();
  virtual void SaveHOMISResult();
  virtual QVariant GetCALDMOORResult();
  virtual void SaveCaldmoorResult();
  // A date and time in MySQL's text form, without leading zeros ("2016-3-7 9:5:3").
  static QVariant MYSQLDateTime(const QVariant& arg);
  // The own HIS: checks the request (RequestNum, PatientID, Modality) and reads its dates.
  void CheckRequest();

 protected:
  // The revenue serving Modality: RevenueID and the table names, all emptied first.
  bool FindRevenueForModality();
  void ReadRequestDates();
  QString GetAdmissionDiagnosis();

  // The revenue's tables (checked identifiers of existing tables; history may be empty), its
  // exam word and the request table's exam key column.
  QString requestTable_, resultTable_, historyTable_, examWord_, examKey_;
};

// What CheckHISLastName shows in the calling window's boxes and label.
struct HisLastNameCheck {
  bool applies = false;  // false: the label is left as it was
  QString caption;
  std::optional<QColor> labelFore, lastNameBack;
  QString lastNameToolTip;
};

struct CustomDBModule {
  std::function<std::unique_ptr<clsCustomDB>()> create;
  // True while a custom DB type is set.
  std::function<bool()> IsCustomDBActive;
  // Compares the last name in the window with the HIS patient of the hospital number and shows
  // the outcome in the controls (the label made visible). Raises ClientError on a database error.
  std::function<void(EntryControls& controls, const QString& hospNumBox, const QString& lastNameBox,
                     const QString& label)>
      CheckHISLastName;
  // Opens the custom HIS connection (HOMIS, Caldmoor) from CUSTOMDB.txt, once per run.
  std::function<void()> OpenCustomDBConnection;
};

// The module in force; ResetCustomDB puts the defaults back (and forgets the revenue cache and
// the custom connection, as a new run would).
CustomDBModule& CustomDB();
void ResetCustomDB();

// The outcome of the last-name check without a window (the default CheckHISLastName applies it).
HisLastNameCheck CheckHISLastNameOutcome(const QString& hospNum, const QString& lastName);

// The custom HIS connection and the HOMIS database name (from CUSTOMDB.txt's database key);
// null until OpenCustomDBConnection succeeded.
db::Connection* CustomHisConnection();
QString HomisDatabaseName();

// A HIS date in the link's one text form.
QString HisDateText(const QDateTime& value);

}  // namespace tavren::client::resultentry
