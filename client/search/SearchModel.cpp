#include "SearchModel.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/Exam.h"
#include "client/core/LogRoutines.h"

#include <QCoreApplication>

namespace tavren::client::search {

Cells SearchModel::HeaderCells() const {
  Cells cells;
  const QString name = sortKey.mid(1);
  for (int i = 0; i < kColumns; ++i) {
    cells[i] = QLatin1Char(' ') + ColumnHeaders()[i];
    if (!sortKey.isEmpty() && cells[i].trimmed() == name) cells[i] = sortKey.at(0) + ColumnHeaders()[i];
  }
  return cells;
}

QString SearchModel::ClickHeader(const QString& headerText) {
  sortKey = headerText;
  if (sortKey.isEmpty()) return sortKey;
  const QString name = sortKey.mid(1);
  const QChar marker = NextSortMarker(sortKey.at(0));
  if (marker == QLatin1Char(' ')) sortKey.clear();
  else sortKey = marker + name;
  return marker + name;
}

bool AdmissionAnswer(const QString& hospNum, QString& answer, QString& error) {
  answer.clear();
  for (const char* table : {"tbpatient", "tboutpatient"}) {
    db::Cursor rows = RunOnClient(
        db::Statement(QStringLiteral("SELECT dcrdate FROM %1 WHERE hospnum = ?").arg(ClientTable("patient_data", table)), {hospNum}));
    if (!rows.ok()) {
      error = rows.error();
      return false;
    }
    bool any = false;
    while (rows.next()) {
      any = true;
      if (rows.value(QStringLiteral("dcrdate")).isNull()) {
        answer = QStringLiteral("OK");
        return true;
      }
    }
    if (any) answer = QStringLiteral("Patient already discharged.");
  }
  return true;
}

bool SearchModel::SearchDatabase(const RowSink& row) const {
  ClientState& s = Client();
  const db::Dialect dialect = s.DBConnection ? s.DBConnection->dialect() : db::Dialect(db::Backend::SQLite);
  const db::Statement statement = BuildStudyListStatement(filters, sortKey, dialect);
  db::Cursor records = RunOnClient(statement);
  if (!records.ok()) {
    LogMessage(QStringLiteral("Cannot search ") + records.error() + QLatin1Char(' ') + statement.sql);
    return false;
  }
  while (!s.StopRequested && records.next()) row(RecordCells(records), records.value(QStringLiteral("Status")));
  return true;
}

void FillExamFromCells(clsExam& exam, const Cells& cells) {
  const auto cell = [&](int col) { return cells[col].trimmed(); };
  exam.StudyID = cell(colExamNo);
  exam.StudyUID = cell(colStudyUID);
  exam.AccessionNum = cell(colAccession);
  exam.PatientID = cell(colPatientID);
  exam.Name_Last = cell(colLastName);
  exam.Name_First = cell(colFirstName);
  exam.Name_Middle = cell(colMiddleName);
  exam.Sex = cell(colSex);
  exam.ExamName = cell(colStudyDescription);
  exam.ExamAndSeriesName = cell(colProtocolName);
  const QDate day = QDate::fromString(cell(colExamDate), QStringLiteral("M/d/yyyy"));
  exam.StudyDate = day.isValid() ? QDateTime(day, QTime(0, 0)) : clsExam::ZeroDate();
  exam.Modality = cell(colModality).isEmpty() ? QStringLiteral("DefModality") : cell(colModality);
  exam.Institution = cell(colInstitution).isEmpty() ? QStringLiteral("DefInstitution") : cell(colInstitution);
}

}  // namespace tavren::client::search
