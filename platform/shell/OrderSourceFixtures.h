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

// The logical database of an order source whose statements name their tables alone, without a
// database: "CALDMOOR" for Caldmoor (xray_worklist, xray_results), "PALVANE" for PalVane
// (worksheet); empty for any other source, whose statements name their database. Whoever reaches
// such a source makes this database available on the connection beside the default one its
// connection file names, so the tables are found however little that file says.
QString bareNamedSourceDatabase(const QString& source);

// Makes (or completes) the order-source fixtures; the shell's fixtures must exist already.
bool migrateOrderSourceFixtures(db::Connection& connection, QString* error);

}  // namespace tavren::shell
