#pragma once
// Fixture schemas of the hospital systems the worklist server reads its orders from, made on
// first run beside the shell's own fixtures, each in the logical database its statements name:
//   Radiology:  tbXRRequest, tbMRIRequest, tbULRequest, tbCTRequest, tbRequestMaster (request
//               rows) and the view tbRadiologyRequests over them (number, revenue, Study UID);
//               the interpretation texts tbCTInterpretation, tbULInterpretation,
//               tbMRInterpretation, tbXRInterpretation (Code, Description, Interpretation); the
//               revenues tbRadiologyRevenues (RevenueID, Revenue, DICOMModality)
//   build_file: the exam catalogues tbCoXrayExam, tbcootherrevenue, tbCoUltraExam, tbCoCTExam
//   HOMIS:      hdocOrd, hperson, henctr, hprocm, hprovider, hpersonal; the client's HIS link
//               adds hradresult, hradfilm, hencdiag
//   CALDMOOR:   xray_worklist; the client's HIS link adds xray_results
//   PALVANE:    worksheet

#include "platform/db/Connection.h"

#include <QString>
#include <QStringList>

namespace tavren::shell {

// The logical databases of the order sources (build_file and patient_data are the shell's own).
QStringList orderSourceDatabases();

// Makes (or completes) the order-source fixtures; the shell's fixtures must exist already.
bool migrateOrderSourceFixtures(db::Connection& connection, QString* error);

}  // namespace tavren::shell
