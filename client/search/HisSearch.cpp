/*
 * Turns the HIS filters and a stored sort key into one SQL statement, runs it and hands the
 * records back as rows of text cells. The statement's body and most cell values come from the
 * study list search; only titles, widths, order and column places are this grid's own.
 * SearchHisPatients drives the path: build, run, then one callback per row. The sort key serves
 * both header and ORDER BY, so titles must be spelt alike in HisColumnTitles and kHisSortable.
 */
#include "HisSearch.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/LogRoutines.h"

namespace tavren::client::search {

namespace {

// The select-list name each title sorts by.
struct HisSortColumn {
  const char* title;
  const char* orderBy;
};
// Titles may share a column: ALLStatus sorts as Status does, Exam Date as Study Date does. A title
// left out here would still be marked in the header while the list took the default order.
const HisSortColumn kHisSortable[] = {
    {"Status", "Status"},
    {"ALLStatus", "Status"},
    {"Exam No.", "ExamNo"},
    {"Study UID", "StudyUID"},
    {"AccessionNumber", "AccessionNum"},
    {"Patient ID", "PatientID"},
    {"Last Name", "LastName"},
    {"First Name", "FirstName"},
    {"Middle Name", "MiddleName"},
    {"Birth Date", "BirthDate"},
    {"Sex", "Sex"},
    {"Exam", "RequestNum"},
    {"Exam Name", "StudyDescription"},
    {"Exam Date", "StudyDate"},
    {"Exam Date Time", "StudyDateTime2"},
    {"Modality", "Modality"},
    {"Study Date", "StudyDate"},
    {"Referring Physician", "RefLast"},
};

}  // namespace

const HisCells& HisColumnTitles() {
  static const HisCells titles = {QStringLiteral("Status"),
                                  QStringLiteral("ALLStatus"),
                                  QStringLiteral("Exam No."),
                                  QStringLiteral("Study UID"),
                                  QStringLiteral("AccessionNumber"),
                                  QStringLiteral("Patient ID"),
                                  QStringLiteral("Last Name"),
                                  QStringLiteral("First Name"),
                                  QStringLiteral("Middle Name"),
                                  QStringLiteral("Birth Date"),
                                  QStringLiteral("Sex"),
                                  QStringLiteral("Exam"),
                                  QStringLiteral("Exam Name"),
                                  QStringLiteral("Exam Date"),
                                  QStringLiteral("Exam Date Time"),
                                  QStringLiteral("Modality"),
                                  QStringLiteral("Study Date"),
                                  QStringLiteral("Referring Physician")};
  return titles;
}

// Widths stand in HisColumn order. The zeros fall on Exam No., Study UID, Exam, Exam Date,
// Modality and Study Date, whose cells are filled all the same.
const std::array<int, kHisColumns>& HisColumnWidths() {
  static const std::array<int, kHisColumns> widths = {1100, 800, 0, 0,    1100, 1250, 1500, 1800, 1000,
                                                      1300, 550, 0, 2500, 0,    2300, 0,    0,    2500};
  return widths;
}

HisCells HisHeaderCells(const QString& sortKey) {
  HisCells cells;
  const QString name = sortKey.mid(1);
  for (int i = 0; i < kHisColumns; ++i) {
    cells[i] = QLatin1Char(' ') + HisColumnTitles()[i];
    // The empty key is ruled out first because at(0) needs a character. The marker replaces the
    // blank, so ">Sex" turns " Sex" into ">Sex".
    if (!sortKey.isEmpty() && cells[i].trimmed() == name) cells[i] = sortKey.at(0) + HisColumnTitles()[i];
  }
  return cells;
}

QString HisOrderByClause(const QString& sortKey) {
  if (sortKey.size() > 1 && (sortKey.at(0) == QLatin1Char('<') || sortKey.at(0) == QLatin1Char('>'))) {
    const QString name = sortKey.mid(1);
    // "<Last Name" gives " ORDER BY LastName ASC, StudyUID, Modality", the last two settling ties.
    // Only the table's text enters the SQL, not the key's.
    for (const HisSortColumn& s : kHisSortable)
      if (name == QLatin1String(s.title))
        return QStringLiteral(" ORDER BY ") + QLatin1String(s.orderBy) +
               (sortKey.at(0) == QLatin1Char('<') ? QStringLiteral(" ASC") : QStringLiteral(" DESC")) +
               QStringLiteral(", StudyUID, Modality");
  }
  return OrderByClause(QString(), false);
}

db::Statement BuildHisSearchStatement(const HisSearchFilters& h, const QString& sortKey, const db::Dialect& dialect) {
  SearchFilters f;
  f.lastName = h.lastName;
  f.firstName = h.firstName;
  f.hospNum = h.hospNum;
  f.accession = h.accession;
  // All dates switches both bounds off, even with range ticked; the dates themselves are copied
  // either way.
  f.from = !h.allDates;
  f.to = !h.allDates && h.range;
  f.fromDate = h.start;
  f.toDate = h.end;
  db::Statement s = StudyListStatementBody(f, dialect);
  // The order has to precede the limit, so that the rows kept are the first of the sorted list.
  s.sql += HisOrderByClause(sortKey) + dialect.limit(kRowLimit);
  return s;
}

HisCells HisRecordCells(const db::Cursor& record) {
  const Cells study = RecordCells(record);
  HisCells c;
  c[hisStatus] = study[colStatus];
  c[hisAllStatus] = study[colAllStatus];
  c[hisExamNo] = study[colExamNo];
  c[hisStudyUID] = study[colStudyUID];
  c[hisAccession] = study[colAccession];
  c[hisPatientID] = study[colPatientID];
  c[hisLastName] = study[colLastName];
  c[hisFirstName] = study[colFirstName];
  c[hisMiddleName] = study[colMiddleName];
  c[hisBirthDate] = study[colBirthDate];
  c[hisSex] = study[colSex];
  // Read from the record by name, so the statement has to select RequestNum.
  const QVariant request = record.value(QStringLiteral("RequestNum"));
  c[hisExam] = request.isNull() ? QString() : request.toString();
  c[hisExamName] = study[colStudyDescription];
  c[hisExamDate] = study[colExamDate];
  c[hisExamDateTime] = study[colExamDateTime];
  c[hisModality] = study[colModality];
  c[hisStudyDate] = study[colStudyDate];
  c[hisReferring] = study[colReferring];
  return c;
}

bool SearchHisPatients(const HisSearchFilters& filters, const QString& sortKey,
                       const std::function<void(const HisCells& cells, const QVariant& statusCode)>& row) {
  ClientState& s = Client();
  // With no connection the SQLite dialect stands in, so there is still a statement to run and log.
  const db::Dialect dialect = s.DBConnection ? s.DBConnection->dialect() : db::Dialect(db::Backend::SQLite);
  const db::Statement statement = BuildHisSearchStatement(filters, sortKey, dialect);
  db::Cursor records = RunOnClient(statement);
  if (!records.ok()) {
    LogMessage(QStringLiteral("Cannot search ") + records.error() + QLatin1Char(' ') + statement.sql);
    return false;
  }
  while (!s.StopRequested && records.next()) row(HisRecordCells(records), records.value(QStringLiteral("Status")));
  // Also reached when nothing matched or after a stop. StopRequested is tested before each fetch,
  // so a callback that sets it gets no further row.
  return true;
}

}  // namespace tavren::client::search
