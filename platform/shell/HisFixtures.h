#pragma once
// Fixture schemas of the hospital's own HIS as the client's HIS link reads and writes it, made on
// first run beside the order-source fixtures (which they complete), each in the logical database
// its statements name:
//   Radiology:    the revenues' table, request, result and history columns and tables per
//                 revenue (tbXR..., tbUL..., tbCT..., tbMRI..., tbResultMaster), the patient
//                 queue tbRISPatientQueueNo
//   Billing:      tbCashAssessment, tbBillOPDailyOut, tbBillDailyBill
//   Station:      tbNurseLogbook
//   patient_data: admissions and visits (IDNum, RoomID, AccountNum, AdmDate), tbPatientHistory,
//                 tbOutPatientHistory
//   build_file:   tbCoCompany, tbCoNucExam
//   TavSMS:       SMSLog, the SMS gateway's queue
// The demo adds revenues and a few requests, among them request 1001 of hospital number H1, a
// pending CR in-patient request in the CR revenue's tables.

#include "platform/db/Connection.h"

#include <QString>
#include <QStringList>

namespace tavren::shell {

// The logical databases the HIS fixtures add.
QStringList hisDatabases();

// Makes (or completes) the HIS fixtures on the database of the shell's connection (through a
// connection of their own); the order-source fixtures must exist already.
bool migrateHisFixtures(db::Connection& shellConnection, QString* error);

// False with the reason when the database holds data of its own (studies, HIS patients,
// revenues, requests or doctors besides the demo's): the fixture is for test databases only.
bool hisFixtureTargetIsEmpty(db::Connection& shellConnection, QString* why);

// Adds the demo revenues, patients and requests (once: nothing when the revenues are there).
bool addHisDemo(db::Connection& shellConnection, QString* error);

// Adds the demo order of request 1001 (hospital number H1) to the HOMIS ("homis", order key
// K1001 of procedure RAD01 with its encounter's diagnosis, the person DOE^JOHN, so that the HOMIS
// worklist answers it for CR) or Caldmoor ("caldmoor", worklist row with PEME id P1001) fixture;
// once: nothing when the order is there.
bool addCustomHisDemo(db::Connection& shellConnection, const QString& system, QString* error);

}  // namespace tavren::shell
