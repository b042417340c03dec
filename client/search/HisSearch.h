#pragma once
// The doctors' HIS patient search: the 18 columns of its grid, its filters, and the study list
// statement they make (the study search's statement with these filters, sorted by this grid's
// own titles). Widget-free, so the window and pacstool share it.

#include "SearchQuery.h"

namespace tavren::client::search {

inline constexpr int kHisColumns = 18;
enum HisColumn {
  hisStatus = 0,
  hisAllStatus = 1,
  hisExamNo = 2,
  hisStudyUID = 3,
  hisAccession = 4,
  hisPatientID = 5,
  hisLastName = 6,
  hisFirstName = 7,
  hisMiddleName = 8,
  hisBirthDate = 9,
  hisSex = 10,
  hisExam = 11,
  hisExamName = 12,
  hisExamDate = 13,
  hisExamDateTime = 14,
  hisModality = 15,
  hisStudyDate = 16,
  hisReferring = 17
};
using HisCells = std::array<QString, kHisColumns>;

const HisCells& HisColumnTitles();
// In twips; 0 hides the column.
const std::array<int, kHisColumns>& HisColumnWidths();

struct HisSearchFilters {
  QString lastName, firstName;  // prefixes
  QString hospNum, accession;   // exact
  bool allDates = false;        // "All Dates"; otherwise "Specified Date"
  QDate start;
  bool range = false;  // "Range to:" ticked
  QDate end;
};

// The header row for a stored sort key (marker + title): a blank and each title, the key's
// marker on the column it names; a title this grid lacks marks nothing.
HisCells HisHeaderCells(const QString& sortKey);
// The ORDER BY of a sort key over this grid's titles; the study list's default order for an
// empty key, a blank marker and a title this grid lacks.
QString HisOrderByClause(const QString& sortKey);
db::Statement BuildHisSearchStatement(const HisSearchFilters& filters, const QString& sortKey,
                                      const db::Dialect& dialect);
// The 18 cells of a returned record; column 0 holds the raw status code (the window names it).
HisCells HisRecordCells(const db::Cursor& record);

// Runs the search on the client's connection, handing each row over until the end or
// StopRequested. A failure is logged as "Cannot search <error> <statement>"; false then.
bool SearchHisPatients(const HisSearchFilters& filters, const QString& sortKey,
                       const std::function<void(const HisCells& cells, const QVariant& statusCode)>& row);

}  // namespace tavren::client::search
