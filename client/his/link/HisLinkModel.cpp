/*
 * Turns what the HIS link window holds as text into decisions, bound SQL statements and two
 * guarded edits of the DICOM database. The helpers for modalities, dates and names work on their
 * arguments alone; the request builders append conditions to a SELECT handed to them and leave
 * running it to the caller. ReadStudyLinkState takes a snapshot of a study, and the caller hands
 * parts of it back to the updates as the expected state. Each update checks the value, takes the
 * archive lock, compares the snapshot with the current rows, and then passes files and row
 * statements together to WorkstationIdentityEdit. Failures come back from the updates as text,
 * with empty text meaning success.
 */
#include "HisLinkModel.h"

#include "client/core/ClientError.h"
#include "client/core/Exam.h"
#include "client/core/General.h"
#include "client/core/IdentityFiles.h"
#include "client/result-entry/CustomDBLink.h"

#include <QLocale>
#include <QRegularExpression>

#include <functional>

namespace tavren::client::hislink {

namespace {

// Null, empty and all-blank texts count as absent here. The test trims a copy, so callers still
// bind the text exactly as it was typed.
bool holdsText(const QString& text) { return !text.trimmed().isEmpty(); }

}  // namespace

bool ModalityAccepted(const QString& modality) {
  // The comparison is exact: "ct" or "CT " is not accepted. The closing QString() entry lets a
  // study without a modality through, since Qt compares a null and an empty string as equal.
  static const QStringList accepted{QStringLiteral("CR"), QStringLiteral("DX"), QStringLiteral("DR"),
                                    QStringLiteral("US"), QStringLiteral("CT"), QStringLiteral("MR"),
                                    QStringLiteral("XC"), QStringLiteral("MG"), QStringLiteral("NM"),
                                    QStringLiteral("SR"), QStringLiteral("IVUS"), QString()};
  return accepted.contains(modality);
}

QString IncompatibleModalityMessage(const QString& modality) {
  return QStringLiteral("Modality ") + modality + QStringLiteral(" not compatible, or open an image first.");
}

// These are display lines, independent of the list in ModalityAccepted: "OT" is listed here but
// not accepted there, while "DR" is accepted but has no line here. A change to one list does not
// carry over to the other.
QStringList ModalityTerms() {
  return {QStringLiteral("CR = Computed Radiography"),
          QStringLiteral("CT = Computed Tomography"),
          QStringLiteral("MR = Magnetic Resonance"),
          QStringLiteral("NM = Nuclear Medicine"),
          QStringLiteral("US = Ultrasound"),
          QStringLiteral("OT = Other"),
          QStringLiteral("BI = Biomagnetic imaging"),
          QStringLiteral("DG = Diaphanography"),
          QStringLiteral("ES = Endoscopy"),
          QStringLiteral("LS = Laser surface scan"),
          QStringLiteral("PT = Positron emission tomography (PET)"),
          QStringLiteral("RG = Radiographic imaging (conventional film/screen)"),
          QStringLiteral("TG = Thermography"),
          QStringLiteral("XA = X-Ray Angiography"),
          QStringLiteral("RF = Radio Fluoroscopy"),
          QStringLiteral("RTIMAGE = Radiotherapy Image"),
          QStringLiteral("RTDOSE = Radiotherapy Dose"),
          QStringLiteral("RTSTRUCT = Radiotherapy Structure Set"),
          QStringLiteral("RTPLAN = Radiotherapy Plan"),
          QStringLiteral("RTRECORD = RT Treatment Record"),
          QStringLiteral("HC = Hard Copy"),
          QStringLiteral("DX = Digital Radiography"),
          QStringLiteral("MG = Mammography"),
          QStringLiteral("IO = Intra-oral Radiography"),
          QStringLiteral("PX = Panoramic X-Ray"),
          QStringLiteral("GM = General Microscopy"),
          QStringLiteral("SM = Slide Microscopy"),
          QStringLiteral("XC = External-camera Photography"),
          QStringLiteral("PR = Presentation State"),
          QStringLiteral("AU = Audio"),
          QStringLiteral("ECG = Electrocardiography"),
          QStringLiteral("EPS = Cardiac Electrophysiology"),
          QStringLiteral("HD = Hemodynamic Waveform"),
          QStringLiteral("SR = SR Document"),
          QStringLiteral("IVUS = Intravascular Ultrasound"),
          QStringLiteral("OP = Ophthalmic Photography"),
          QStringLiteral("SMR = Stereometric Relationship"),
          QStringLiteral("AR = Autorefraction"),
          QStringLiteral("KER = Keratometry"),
          QStringLiteral("VA = Visual Acuity"),
          QStringLiteral("SRF = Subjective Refraction"),
          QStringLiteral("OCT = Optical Coherence Tomography"),
          QStringLiteral("LEN = Lensometry"),
          QStringLiteral("RESP = Respiratory Waveform"),
          QStringLiteral("KO = Key Object Selection"),
          QStringLiteral("SEG = Segmentation"),
          QStringLiteral("REG = Registration")};
}

std::optional<QDateTime> RequestDate(const QString& text) {
  // Groups 1 to 3 are month, day and year; 4 to 6 are hour, minute and second; 7 is the AM/PM
  // mark. The mark sits inside the optional time group, so a date followed directly by "PM" does
  // not match. Anchors at both ends reject trailing text.
  static const QRegularExpression form(QStringLiteral(
      R"(^\s*(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?\s*$)"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return std::nullopt;
  // QDate takes year, month, day, hence the order 3, 1, 2. The pattern checks digit counts only;
  // the calendar check below is what turns down 2/30/2024 or month 13.
  const QDate day(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
  if (!day.isValid()) return std::nullopt;
  // A date without a time means midnight, the start of that day.
  if (m.captured(4).isEmpty()) return QDateTime(day, QTime(0, 0));
  int hour = m.captured(4).toInt();
  const QString half = m.captured(7).toUpper();
  if (!half.isEmpty()) {
    // With an AM/PM mark the hour must be 1 to 12, so "13:00 PM" and "0:30 AM" give nothing,
    // whereas "13:00" without a mark is read as 24-hour time.
    if (hour < 1 || hour > 12) return std::nullopt;
    // The remainder maps 12 to 0 before the half day is added: 12 AM becomes 0, 12 PM becomes 12,
    // 3 PM becomes 15.
    hour = hour % 12 + (half == QLatin1String("PM") ? 12 : 0);
  }
  // Missing seconds count as 0. Values the pattern lets through but the clock does not have, such
  // as 24:00 or 10:75, make the QTime invalid and the result empty.
  const QTime time(hour, m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
  if (!time.isValid()) return std::nullopt;
  return QDateTime(day, time);
}

QString StudyDateText(const QDateTime& studyDate) {
  // ZeroDate stands for "no study date". Only the day is compared, so a time of day on that date
  // does not make it count as a real one.
  if (!studyDate.isValid() || studyDate.date() == clsExam::ZeroDate().date()) return {};
  return resultentry::HisDateText(studyDate);
}

QString StudyDayText(const QString& studyDateText) {
  // Parses with the same rules as a typed request date, drops the time and pads with zeros:
  // "7/4/2023 3:15 PM" gives "07/04/2023". The C locale keeps the digits independent of the user's
  // settings.
  const auto when = RequestDate(studyDateText);
  return when ? QLocale::c().toString(when->date(), QStringLiteral("MM/dd/yyyy")) : QString();
}

QString WithoutTrailingComma(const QString& name) {
  // Removes a single comma and only at the very end: "Smith,," becomes "Smith,", and "Smith, "
  // stays as it is because it ends in a blank.
  return name.endsWith(QLatin1Char(',')) ? name.left(name.size() - 1) : name;
}

QString FirstWord(const QString& name) {
  // NextToken works on this local copy, so the caller's name is left untouched.
  QString rest = name;
  return NextToken(rest, QStringLiteral(" "));
}

int NameWarnings(const RequestCriteria& criteria) {
  // Without a hospital number the names are the search itself and nothing is due. With one, the
  // result is 0, 1 or 2.
  if (!holdsText(criteria.hospNum)) return 0;
  return (holdsText(criteria.lastName) ? 1 : 0) + (holdsText(criteria.firstName) ? 1 : 0);
}

QString NamePattern(const QString& typed) {
  QString pattern = db::Dialect::textValue(typed);
  // Where LIKE treats a backslash as its escape character, a single one at the end of the typed
  // name would escape the "%" appended below and turn it into a plain character. The doubling
  // therefore comes before the "%" is added: "Sm" gives "Sm%".
  pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  return pattern + QLatin1Char('%');
}

// The statement arrives by value, so the caller's SELECT can be reused. It must not carry a WHERE
// clause yet, because one is appended here.
db::Statement RequestByNumber(db::Statement select, const QString& requestNum) {
  select.sql += QStringLiteral(" WHERE 1=1 AND RequestNum = ?") + resultentry::clsCustomDB::RequestListLimit();
  select.bind(requestNum);
  return select;
}

db::Statement RequestSearch(db::Statement select, const RequestCriteria& criteria, const db::Dialect& dialect) {
  // The always-true condition lets each criterion below start with " AND ", whichever of them is
  // present. With no criteria the search is bounded by the list limit alone. Placeholders are
  // positional, so each bind has to follow the order in which its "?" enters the text.
  select.sql += QStringLiteral(" WHERE 1=1");
  if (holdsText(criteria.hospNum)) {
    select.sql += QStringLiteral(" AND XRR.hospnum = ?");
    select.bind(criteria.hospNum);
  }
  if (criteria.from) {
    // A half-open range: from 3/5/2024 14:00 it takes requests up to, but not including, 3/6/2024
    // 14:00, so consecutive days neither overlap nor leave a gap.
    select.sql += QStringLiteral(" AND (XRR.TransDate >= ? AND XRR.TransDate < ?)");
    select.bind(*criteria.from);
    select.bind(criteria.from->addDays(1));
  }
  if (holdsText(criteria.lastName)) {
    // The condition from textLike brings the placeholder that the next bind fills.
    select.sql += QStringLiteral(" AND ") + dialect.textLike(QStringLiteral("MAS.LastName"));
    select.bind(NamePattern(criteria.lastName));
  }
  if (holdsText(criteria.firstName)) {
    select.sql += QStringLiteral(" AND ") + dialect.textLike(QStringLiteral("MAS.FirstName"));
    select.bind(NamePattern(criteria.firstName));
  }
  select.sql += QStringLiteral(" ORDER BY MAS.LastName ASC") + resultentry::clsCustomDB::RequestListLimit();
  return select;
}

namespace {

QString SeriesModalities(db::Connection& connection, const QString& studyUID) {
  db::Cursor r = connection.exec(
      db::Statement(QStringLiteral("SELECT DISTINCT Modality FROM %1 WHERE StudyUID_FKey = ?")
                        .arg(connection.dialect().table(QStringLiteral("DICOM"), QStringLiteral("SeriesTable"))),
                    {studyUID}));
  if (!r.ok()) throw ClientError(r.error());
  QStringList all;
  while (r.next()) all << r.text(QStringLiteral("Modality"));
  // The query gives no row order, and UpdateStudyModality later compares this text with an earlier
  // reading. Sorting makes equal sets give equal text, for example "CT,SR" whichever series came
  // first.
  all.sort();
  return all.join(QLatin1Char(','));
}

}  // namespace

StudyLinkState ReadStudyLinkState(db::Connection& connection, const QString& studyUID) {
  StudyLinkState state;
  {
    // The inner block ends this cursor before SeriesModalities runs its own statement on the same
    // connection.
    db::Cursor r = connection.exec(
        db::Statement(QStringLiteral("SELECT AccessionNumber FROM %1 WHERE StudyUID = ?")
                          .arg(connection.dialect().table(QStringLiteral("DICOM"), QStringLiteral("StudyTable"))),
                      {studyUID}));
    if (!r.ok()) throw ClientError(r.error());
    // No row is not an error: the state goes back with found false and empty texts, and the series
    // are not read.
    if (!r.next()) return state;
    state.found = true;
    state.accession = r.text(QStringLiteral("AccessionNumber"));
  }
  state.modalities = SeriesModalities(connection, studyUID);
  return state;
}

QString AccessionChangedText(const QString& now) {
  return QStringLiteral(
             "Not saved: the study's accession number was changed to \"%1\" on another workstation after "
             "this window opened it. Close this window and open it again.")
      .arg(now);
}

namespace {

// The study as it stands under the archive lock, which every identity edit (this window's of
// another workstation among them) takes: the check holds until the edit's commit.
QString studyChanged(db::Connection& connection, const QString& studyUID,
                     const std::function<QString(const StudyLinkState&)>& refusal) {
  // The reading throws on a failed statement while the updates report by returned text, so
  // exceptions are turned into a refusal here. Empty text means the edit may go on.
  try {
    const StudyLinkState now = ReadStudyLinkState(connection, studyUID);
    if (!now.found) return clsExam::NoSuchStudy(studyUID);
    return refusal(now);
  } catch (const std::exception& e) {
    return ErrorDescription(e);
  }
}

// The modalities the study's results are filed under, sorted; nothing (with the reason) when they
// cannot be read.
std::optional<QStringList> resultModalities(db::Connection& connection, const QString& studyUID, QString& error) {
  db::Cursor results = connection.exec(db::Statement(
      QStringLiteral("SELECT DISTINCT Modality FROM %1 WHERE StudyUID = ?")
          .arg(connection.dialect().table(QStringLiteral("DICOM"), QStringLiteral("tblExamResult"))),
      {studyUID}));
  if (!results.ok()) {
    error = results.error();
    return std::nullopt;
  }
  QStringList held;
  while (results.next()) held << results.text(QStringLiteral("Modality"));
  // Sorted so that two readings of the same results compare equal as lists, which the check at
  // commit depends on.
  held.sort();
  return held;
}

db::Statement studyImages(const QString& studyUID) {
  return IdentityImagesWhere(QStringLiteral("ST.StudyUID = ?"), {studyUID});
}

}  // namespace

QString UpdateStudyAccession(db::Connection& connection, const QString& studyUID, const QString& accession,
                             const std::optional<QString>& loaded, QString* note) {
  // The value is checked before the lock is taken, so an unusable one is refused without holding
  // up other edits.
  if (const QString bad = dicom::ValueProblem(QStringLiteral("Accession Number"), dicom::tags::AccessionNumber, accession);
      !bad.isEmpty())
    return bad;
  // The lock object lives until the function returns and so spans both the comparison and the
  // edit; nothing under the same lock can slip in between.
  db::ArchiveLock lock(connection);
  if (!lock.held()) return lock.error();
  // Without a loaded value only the existence of the study is checked. With "A1" loaded and "A2"
  // now stored, the update is refused and the message names "A2".
  if (const QString why = studyChanged(connection, studyUID, [&](const StudyLinkState& now) {
        return loaded && now.accession != *loaded ? AccessionChangedText(now.accession) : QString();
      });
      !why.isEmpty())
    return why;
  return WorkstationIdentityEdit(
      studyImages(studyUID), {{dicom::tags::AccessionNumber, accession}},
      {db::Statement(QStringLiteral("UPDATE %1 SET AccessionNumber = ? WHERE StudyUID = ?")
                         .arg(connection.dialect().table(QStringLiteral("DICOM"), QStringLiteral("StudyTable"))),
                     {accession, studyUID})},
      note);
}

QString UpdateStudyModality(db::Connection& connection, const QString& studyUID, const QString& modality,
                            const std::optional<QString>& loadedModalities, QString* note) {
  const db::Dialect& d = connection.dialect();
  const auto table = [&](const char* name) { return d.table(QStringLiteral("DICOM"), QString::fromLatin1(name)); };
  if (const QString bad = dicom::ValueProblem(QStringLiteral("Modality"), dicom::tags::Modality, modality); !bad.isEmpty())
    return bad;
  db::ArchiveLock lock(connection);
  if (!lock.held()) return lock.error();
  // The comparison covers the whole set of series modalities: a study read as "CT" that has since
  // gained an SR series now reads "CT,SR" and is refused too.
  if (const QString why = studyChanged(connection, studyUID, [&](const StudyLinkState& now) {
        return loadedModalities && now.modalities != *loadedModalities
                   ? QStringLiteral("Not saved: the study's modality was changed to \"%1\" on another workstation "
                                    "after this window opened it. Close this window and open it again.")
                         .arg(now.modalities)
                   : QString();
      });
      !why.isEmpty())
    return why;
  QString error;
  const std::optional<QStringList> read = resultModalities(connection, studyUID, error);
  if (!read) return error;
  const QStringList held = *read;
  // An empty list passes, as does a single modality. Past this point held has at most one entry,
  // which the statements below rely on.
  if (held.size() > 1)
    return QStringLiteral("The study has results under %1: its modality is not changed, so that no result is left "
                          "behind.")
        .arg(held.join(QStringLiteral(", ")));
  std::vector<db::Statement> writes{db::Statement(
      QStringLiteral("UPDATE %1 SET Modality = ? WHERE StudyUID_FKey = ?").arg(table("SeriesTable")), {modality, studyUID})};
  // A study-level query answers from the study row's modalities, which a receipt fills with the
  // trimmed modality of the image it files: every series now holds the new one.
  writes.emplace_back(QStringLiteral("UPDATE %1 SET ModalitiesInStudy = ? WHERE StudyUID = ?").arg(table("StudyTable")),
                      QVariantList{modality.trimmed(), studyUID});
  // Without results, or with results already under the new modality, there is nothing to move.
  // Going from CR to DX, rows in both tables that hold CR become DX, and history under other
  // modalities stays. An empty old modality needs its own condition, since "= ''" does not match
  // NULL in standard SQL; that form has two placeholders instead of three, and the bound values
  // are chosen by the same test to match.
  if (held.size() == 1 && held.front() != modality)
    for (const char* name : {"tblExamResult", "tblExamResultHist"})
      writes.emplace_back(QStringLiteral("UPDATE %1 SET Modality = ? WHERE StudyUID = ? AND %2")
                              .arg(table(name), held.front().isEmpty()
                                                    ? QStringLiteral("(Modality IS NULL OR Modality = '')")
                                                    : QStringLiteral("Modality = ?")),
                          held.front().isEmpty() ? QVariantList{modality, studyUID}
                                                 : QVariantList{modality, studyUID, held.front()});
  // A result save takes the study's row (the status lock), not the archive lock: the commit holds
  // that row and reads the results again, so that none filed since they were read above stays
  // behind under the old modality.
  const auto resultsAsRead = [studyUID, held](db::Connection& c) -> QString {
    // Selecting the row for update makes a result save that wants the same row wait, so the
    // reading below cannot go stale before the commit.
    db::Cursor study = c.exec(db::Statement(
        QStringLiteral("SELECT 1 FROM %1 WHERE StudyUID = ?").arg(c.dialect().table(QStringLiteral("DICOM"),
                                                                                     QStringLiteral("StudyTable"))) +
            c.dialect().forUpdate(),
        {studyUID}));
    if (!study.ok()) return study.error();
    // Drops the cursor before the next statement on this connection; the row stays locked by the
    // transaction, not by the cursor.
    study = {};
    QString why;
    const std::optional<QStringList> now = resultModalities(c, studyUID, why);
    if (!now) return why;
    // Any difference counts, including a first result: held empty and now "CT" refuses the edit,
    // because no statement was prepared to move that row.
    if (*now != held)
      return QStringLiteral("Not saved: a result of the study was saved while its modality was being changed. "
                            "Nothing was changed; try again.");
    return {};
  };
  return WorkstationIdentityEdit(studyImages(studyUID), {{dicom::tags::Modality, modality}}, writes, note, nullptr,
                                 resultsAsRead);
}

}  // namespace tavren::client::hislink
