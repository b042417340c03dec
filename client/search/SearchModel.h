#pragma once
// The search window's model: its filters, the sort key with the header row it gives, the load
// of the study list one row at a time (ended by StopRequested), the copy of a row into an exam
// object, and the study fetch the Reget button asks for. Widget-free; the window is a view.

#include "SearchQuery.h"

#include <functional>
#include <vector>

namespace tavren::client {
class clsExam;
}
namespace tavren::dicom {
class DicomDataSet;
class DicomQuery;
}  // namespace tavren::dicom

namespace tavren::client::search {

using Cells = std::array<QString, kColumns>;

class SearchModel {
 public:
  SearchFilters filters;
  // Marker ("<", ">" or blank) and header name; empty: no column sort.
  QString sortKey;

  // The header row: a blank and each name, the sort key's marker on the column it names.
  Cells HeaderCells() const;
  // A click on a header cell whose text is `headerText`: the new sort key and the text the
  // clicked cell shows now.
  QString ClickHeader(const QString& headerText);

  // Runs the study list query on the client's connection, handing each row to `row` (which
  // may process pending events) until the end or StopRequested. A failure is logged as
  // "Cannot search <error> <statement>" and the rows handed over stay; false then, with the
  // error in `error`.
  using RowSink = std::function<void(const Cells& cells, const QVariant& statusCode)>;
  bool SearchDatabase(const RowSink& row, QString* error = nullptr) const;
};

// The study list of an archive without a readable database: one study-root, study-level query
// of the active connection. The typed keys go as they are (empty matches all, "*" is the
// archive's wildcard); the study date only when "From" is ticked, as its day alone; modality
// and accession number are never keys. Every value a row shows is asked for with an empty key,
// as the archive returns nothing else.
struct DicomListKeys {
  QString PatientID, PatientLastName, PatientGender, PatientDOB, StudyUID;
  QDate StudyDate;  // null: no date key
};
dicom::DicomQuery StudyListQuery(const DicomListKeys& keys);
// One answer as a grid row, formatted as the database list formats its records, except its dates:
// they keep DICOM's eight digits (year, month, day).
Cells DicomAnswerCells(const dicom::DicomDataSet& answer);

// Copies a row's cells into an exam object as the opening steps hand a study over.
void FillExamFromCells(clsExam& exam, const Cells& cells);

// The HIS admission check of a hospital number over its in-patient and out-patient tables:
// "OK" when an admission has no discharge date, "Patient already discharged." when the
// admissions listed are all discharged, empty when none is listed. False, with the reason in
// `error`, when a table cannot be read.
bool AdmissionAnswer(const QString& hospNum, QString& answer, QString& error);


}  // namespace tavren::client::search
