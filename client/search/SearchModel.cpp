/*
 * Loads study list rows from the client's database or a DICOM archive and copies a chosen row into
 * an exam object. Both sources reach the same Cells layout through RecordCells: SearchDatabase
 * feeds it records, DicomAnswerCells a map that stands in for one. FillExamFromCells then reads
 * the cells by column and accepts either source's date form. The sort key, one marker character
 * followed by a header name, is set by ClickHeader, shown by HeaderCells and passed into the
 * database statement.
 */
#include "SearchModel.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/Exam.h"
#include "client/core/LogRoutines.h"
#include "client/core/TextRoutines.h"
#include "platform/dicom/DicomQuery.h"

#include <QCoreApplication>

#include <map>

namespace tavren::client::search {

namespace tags = dicom::tags;

Cells SearchModel::HeaderCells() const {
  Cells cells;
  const QString name = sortKey.mid(1);
  for (int i = 0; i < kColumns; ++i) {
    cells[i] = QLatin1Char(' ') + ColumnHeaders()[i];
    // The marker takes the place of the leading blank: with the key "<Sex", a cell " Sex" becomes
    // "<Sex". The empty test has to come first because at(0) needs a character.
    if (!sortKey.isEmpty() && cells[i].trimmed() == name) cells[i] = sortKey.at(0) + ColumnHeaders()[i];
  }
  return cells;
}

QString SearchModel::ClickHeader(const QString& headerText) {
  sortKey = headerText;
  if (sortKey.isEmpty()) return sortKey;
  const QString name = sortKey.mid(1);
  const QChar marker = NextSortMarker(sortKey.at(0));
  // A blank marker ends the column sort, so the key is emptied, yet the text returned below still
  // has the blank and the name and the clicked cell keeps its title.
  if (marker == QLatin1Char(' ')) sortKey.clear();
  else sortKey = marker + name;
  return marker + name;
}

// One open admission in either table settles the answer at once. "Patient already discharged."
// from the first table is provisional, as the second may still turn it into "OK"; the answer
// therefore counts only when true is returned.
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

bool SearchModel::SearchDatabase(const RowSink& row, QString* error) const {
  ClientState& s = Client();
  // Without a connection the SQLite dialect is used, so that a statement can still be built and
  // named in the log.
  const db::Dialect dialect = s.DBConnection ? s.DBConnection->dialect() : db::Dialect(db::Backend::SQLite);
  const db::Statement statement = BuildStudyListStatement(filters, sortKey, dialect);
  db::Cursor records = RunOnClient(statement);
  if (!records.ok()) {
    LogMessage(QStringLiteral("Cannot search ") + records.error() + QLatin1Char(' ') + statement.sql);
    if (error) *error = records.error();
    return false;
  }
  while (!s.StopRequested && records.next()) row(RecordCells(records), records.value(QStringLiteral("Status")));
  // A stop by the user is a success too. The flag is tested before next(), so no further record is
  // fetched once it is set.
  return true;
}

dicom::DicomQuery StudyListQuery(const DicomListKeys& keys) {
  const ClientState& s = Client();
  dicom::DicomQuery q;
  q.Node = s.ActiveRemoteNode.trimmed().toStdString();
  // Text that is not a number gives port 0.
  q.Port = s.ActiveRemotePort.trimmed().toInt();
  q.CallingAE = s.ActiveCallingAE.toStdString();
  q.CalledAE = s.ActiveRemoteAE.toStdString();
  q.Root = "STUDY";
  q.Level = "STUDY";
  const auto key = [&q](dicom::DicomTag tag, const QString& value) { q.Keys.setString(tag, value.toStdString()); };
  key(tags::PatientName, keys.PatientLastName);
  key(tags::PatientSex, keys.PatientGender);
  key(tags::PatientBirthDate, keys.PatientDOB);
  q.PatientID = keys.PatientID.toStdString();
  // 4 March 2024 becomes "20240304"; a null date sends an empty key, which matches any date.
  key(tags::StudyDate, keys.StudyDate.isNull() ? QString() : keys.StudyDate.toString(QStringLiteral("yyyyMMdd")));
  q.StudyUID = keys.StudyUID.toStdString();
  // Return keys for the other cells.
  for (const dicom::DicomTag tag : {tags::StudyID, tags::AccessionNumber, tags::Modality, tags::ModalitiesInStudy,
                                    tags::StudyDescription, tags::ReferringPhysicianName, tags::InstitutionName})
    q.Keys.setString(tag, std::string());
  return q;
}

Cells DicomAnswerCells(const dicom::DicomDataSet& answer) {
  const auto get = [&answer](dicom::DicomTag tag) { return QString::fromStdString(answer.getString(tag)).trimmed(); };
  // Dates show as the archive sent them, eight digits (year, month, day); the opening steps read
  // that form as well as the database list's.
  const auto orNull = [](const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); };
  QString title, first, middle, last;
  SplitPatientName(get(tags::PatientName), title, first, middle, last);
  QString modality = get(tags::Modality);
  // Modality is a series-level attribute in DICOM, so a study-level answer may carry only the list
  // of modalities in the study.
  if (modality.isEmpty()) modality = get(tags::ModalitiesInStudy);
  const std::map<QString, QVariant> values = {
      {QStringLiteral("ExamNo"), orNull(get(tags::StudyID))},
      {QStringLiteral("StudyUID"), orNull(get(tags::StudyInstanceUID))},
      {QStringLiteral("AccessionNum"), orNull(get(tags::AccessionNumber))},
      {QStringLiteral("PatientID"), orNull(get(tags::PatientID))},
      {QStringLiteral("StudyDate"), orNull(get(tags::StudyDate))},
      {QStringLiteral("LastName"), orNull(last)},
      {QStringLiteral("FirstName"), orNull(first)},
      {QStringLiteral("MiddleName"), orNull(middle)},
      {QStringLiteral("BirthDate"), orNull(get(tags::PatientBirthDate))},
      {QStringLiteral("Sex"), orNull(get(tags::PatientSex))},
      {QStringLiteral("Modality"), orNull(modality)},
      {QStringLiteral("StudyDescription"), orNull(get(tags::StudyDescription))},
      {QStringLiteral("InstitutionName"), orNull(get(tags::InstitutionName))},
  };
  // RecordCells asks for values by column name; a column the map lacks comes back null, just like
  // a field the archive left empty.
  Cells cells = RecordCells([&values](const QString& column) {
    const auto it = values.find(column);
    return it == values.end() ? QVariant() : it->second;
  });
  // An answer has a study day and no time; the referring physician comes as one name.
  cells[colExamDateTime] = cells[colExamDate];
  // The name is trimmed but not split, so any "^" separators in it remain.
  cells[colReferring] = QLatin1Char(' ') + get(tags::ReferringPhysicianName);
  return cells;
}

// Cells carry display blanks, such as the one before the referring physician, so each is trimmed
// before it reaches the exam.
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
  // The database list shows the day as M/d/yyyy, the archive's list as DICOM's eight digits.
  QDate day = QDate::fromString(cell(colExamDate), QStringLiteral("M/d/yyyy"));
  // "20240304" fails the slashed form and is read here as 4 March 2024; a cell that fits neither
  // form leaves the exam with ZeroDate.
  if (!day.isValid()) day = QDate::fromString(cell(colExamDate), QStringLiteral("yyyyMMdd"));
  exam.StudyDate = day.isValid() ? QDateTime(day, QTime(0, 0)) : clsExam::ZeroDate();
  // Modality and institution are never left empty: a blank cell is replaced by a fixed default
  // name.
  exam.Modality = cell(colModality).isEmpty() ? QStringLiteral("DefModality") : cell(colModality);
  exam.Institution = cell(colInstitution).isEmpty() ? QStringLiteral("DefInstitution") : cell(colInstitution);
}

}  // namespace tavren::client::search
