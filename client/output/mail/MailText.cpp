/*
 * Builds the texts of a mail and an SMS from an exam and its stored result, and turns the window's
 * box contents back into recipients, a body and queue rows. ComposeExamMail is the centre: it
 * writes the exam's own lines first, then reads the result row, looks up the doctors, falls back
 * on the HIS for an empty result and sets the SMS text and recipients last. SMS names and numbers
 * travel as two ";" lists matched by position, a layout that AddSmsRecipient writes and SmsRows
 * reads. A failed query throws ClientError, which leaves the fields filled so far as they are.
 */
#include "MailText.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/General.h"
#include "client/result-entry/CustomDBLink.h"

#include <QLocale>

#include <optional>

namespace tavren::client::mail {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The blanks (not the line breaks) at both ends go.
QString trimBlanks(const QString& text) {
  qsizetype from = 0, to = text.size();
  while (from < to && text[from] == QLatin1Char(' ')) ++from;
  while (to > from && text[to - 1] == QLatin1Char(' ')) --to;
  return text.mid(from, to - from);
}

// The exam's result row (one per study and modality: another modality's result is not this
// exam's); nothing without one.
struct StoredResult {
  QString refdoctor_id, attdoctor_id, radiologist_id, Technologist, exam_diagnosis, exam_result;
};

std::optional<StoredResult> readResultRow(const QString& studyUID, const QString& modality) {
  auto c = RunOnClient(db::Statement(
      QStringLiteral("SELECT refdoctor_id, attdoctor_id, radiologist_id, technologist, exam_diagnosis, exam_result "
                     "FROM %1 WHERE StudyUID = ? AND Modality = ?")
          .arg(ClientTable("DICOM", "tblExamResult")),
      {studyUID, modality}));
  if (!c.ok()) throw ClientError(c.error());
  // No row is an ordinary outcome, kept apart from a failed query, which has thrown above. Only
  // the first row is read.
  if (!c.next()) return std::nullopt;
  StoredResult row;
  row.refdoctor_id = c.text(QStringLiteral("refdoctor_id"));
  row.attdoctor_id = c.text(QStringLiteral("attdoctor_id"));
  row.radiologist_id = c.text(QStringLiteral("radiologist_id"));
  row.Technologist = c.text(QStringLiteral("technologist"));
  row.exam_diagnosis = c.text(QStringLiteral("exam_diagnosis"));
  row.exam_result = c.text(QStringLiteral("exam_result"));
  return row;
}

}  // namespace

QString GeneralDateText(const QDateTime& value) {
  // The C locale keeps the text independent of the machine's settings: 5 March 2024 14:07 gives
  // "3/5/2024 2:07:00 PM", the same day at midnight only "3/5/2024".
  const QLocale c = QLocale::c();
  QString text = c.toString(value.date(), QStringLiteral("M/d/yyyy"));
  if (value.time() != QTime(0, 0)) text += QLatin1Char(' ') + c.toString(value.time(), QStringLiteral("h:mm:ss AP"));
  return text;
}

QString SmsText(const QString& header, const QString& result) {
  // "impression" has 10 letters, so mid(11) also drops the character after it: "Impression: clear"
  // leaves " clear". That blank stays, because it follows the header and trimBlanks cuts only the
  // ends of the joined text. A result that is just "Impression" leaves nothing.
  const bool impression = result.left(10).toLower() == QLatin1String("impression");
  return trimBlanks(header + (impression ? result.mid(11) : result));
}

// The exam must not be null, since its fields are read unchecked. Each call creates its own link
// object, which gets the request before GetCustomDBResult runs.
QString HisExamResult(const ExamPtr& exam) {
  auto link = resultentry::CustomDB().create();
  if (!link) throw ClientError(QStringLiteral("The HIS link is not available."));
  link->MyobjExam = exam;
  link->RequestNum = exam->AccessionNum;
  link->Modality = exam->Modality;
  link->GetCustomDBResult();
  return link->CustomDBResult;
}

QString HisResultLine(const ExamPtr& exam) { return QStringLiteral("Interpret: ") + HisExamResult(exam) + kCrLf; }

void ComposeExamMail(const ExamPtr& exam, MailFields& out) {
  const ClientState& s = Client();
  out.txtFrom = s.EmployeeName;
  if (!exam || exam->StudyUID.isEmpty()) return;
  const clsExam& e = *exam;
  out.txtSubject = e.Modality + QStringLiteral("  ") + e.Name_Last + QStringLiteral(", ") + e.Name_First +
                   QLatin1Char(' ') + e.Name_Middle;

  // Appends, so text already in txtMessage stays in front and the lines written before an
  // exception are kept.
  auto line = [&](const QString& text) { out.txtMessage += text + kCrLf; };
  line(QStringLiteral("Patient Name: ") + e.Name_Last + QStringLiteral(", ") + e.Name_First + QLatin1Char(' ') +
       e.Name_Middle + QLatin1Char('(') + e.PatientID + QLatin1Char(')'));
  if (!e.Sex.isEmpty()) line(QStringLiteral("Gender: ") + e.Sex + QStringLiteral(" (") + e.Age + QLatin1Char(')'));
  if (!e.Modality.isEmpty()) line(QStringLiteral("Modality: ") + e.Modality);
  if (!e.StudyID.isEmpty())
    line(QStringLiteral("StudyID: ") + e.StudyID + QLatin1Char('(') + GeneralDateText(e.StudyDate) + QLatin1Char(')'));
  if (!e.ExamName.isEmpty()) line(QStringLiteral("Exam: ") + e.ExamName);
  if (!e.AccessionNum.isEmpty()) line(QStringLiteral("Accession Num: ") + e.AccessionNum);

  // Without a result row there is no doctor, result or SMS text and no recipient.
  const std::optional<StoredResult> stored = readResultRow(e.StudyUID, e.Modality);
  if (!stored) return;
  const StoredResult& row = *stored;
  // Only the attending doctor becomes the recipient, so only that contact's e-mail and cell number
  // are kept for the end of the method. The other two lookups serve their message line alone.
  QString unused, unusedCell, attText, attEmail, attCell;
  if (!row.refdoctor_id.isEmpty())
    line(QStringLiteral("Ref Doc: ") + GetDoctorContact(row.refdoctor_id, unused, unusedCell));
  if (!row.attdoctor_id.isEmpty()) {
    attText = GetDoctorContact(row.attdoctor_id, attEmail, attCell);
    line(QStringLiteral("Att Doc: ") + attText);
  }
  if (!row.radiologist_id.isEmpty())
    line(QStringLiteral("Radiologist: ") + GetDoctorContact(row.radiologist_id, unused, unusedCell));
  if (!row.Technologist.isEmpty()) line(QStringLiteral("Tech Name: ") + GetEmployeeName(row.Technologist));
  if (!row.exam_diagnosis.isEmpty()) line(QStringLiteral("Adm Diag: ") + row.exam_diagnosis);

  QString result = row.exam_result;
  // A stored result of blanks counts as empty here. The HIS call can throw; the message lines
  // above then stay, while the SMS text and the recipients are not set.
  if (s.CustomDBType > 0 && s.NoDatabaseMode == 0 && result.trimmed().isEmpty()) result = HisExamResult(exam);
  if (!result.isEmpty()) line(QStringLiteral("Interpret: ") + result);

  const QString header = e.Name_Last + QLatin1Char(',') + e.Name_First + QLatin1Char('-') + e.Modality +
                         QLatin1Char(':') + e.ExamName + kCrLf;
  out.txtMessageBody = SmsText(header, result);

  out.txtTo = attEmail;
  out.txtToUserID = attText;
  out.txtToNumbers = attCell;
}

// The loop ends because NextToken takes each entry off the front of rest. Entries of only blanks
// are dropped, so "a; ;b" gives two recipients.
QStringList MailRecipients(const QString& toText) {
  QStringList to;
  QString rest = toText;
  while (!rest.isEmpty()) {
    const QString entry = NextToken(rest, QStringLiteral(";")).trimmed();
    if (!entry.isEmpty()) to << entry;
  }
  return to;
}

QString MailBody(const QString& message, int attachments) {
  // An empty message with two attachments becomes three blanks, "Hi" with two becomes "Hi" and two
  // blanks.
  QString body = message.isEmpty() ? QStringLiteral(" ") : message;
  return body + QString(attachments, QLatin1Char(' '));
}

// An empty value still adds its ";" to a filled list; MailRecipients later leaves that empty entry
// out.
QString AddToFormula(const QString& list, const QString& value) {
  return list.isEmpty() ? value : list + QLatin1Char(';') + value;
}

void AddSmsRecipient(QString& names, QString& numbers, const QString& name, const QString& number) {
  // Both lists must be empty for a first entry. Testing them one by one would lose a place: after
  // a first recipient "A" without a number, adding "B" with 555 has to give "A;B" and ";555", not
  // "A;B" and "555".
  const bool first = names.isEmpty() && numbers.isEmpty();
  names = first ? name : names + QLatin1Char(';') + name;
  numbers = first ? number : numbers + QLatin1Char(';') + number;
}

QString Limit150(const QString& text) { return text.size() > 150 ? text.left(150) : text; }

QString CleanSms(QString text) {
  // Pairs are deleted, not reduced to one blank: three blanks leave one, two leave none. This runs
  // before the line breaks go, so blanks that meet only when a CR LF is removed stay.
  text.replace(QStringLiteral("  "), QString());
  return text.replace(kCrLf, QString());
}

std::vector<QVariantMap> SmsRows(const QString& names, const QString& numbers, const QString& text,
                                 const QString& companyNameSMS, const QDateTime& now) {
  const QLocale c = QLocale::c();
  std::vector<QVariantMap> rows;
  QString restNames = names, restNumbers = numbers;
  // The names decide how many rows there are; numbers beyond the last name are ignored. Both lists
  // advance together in each pass, and an empty name between two others keeps its row, so the
  // later numbers stay with their names.
  while (!restNames.isEmpty()) {
    const QString name = NextToken(restNames, QStringLiteral(";")).trimmed();
    const QString number = NextToken(restNumbers, QStringLiteral(";")).trimmed();
    rows.push_back({{QStringLiteral("CompanyTPX"), companyNameSMS},
                    {QStringLiteral("ToUserID"), name},
                    {QStringLiteral("fromuserid"), companyNameSMS + QStringLiteral(" PACS")},
                    {QStringLiteral("from_subscriberIDX"), QString()},
                    {QStringLiteral("FromSubscriberNum"), QString()},
                    {QStringLiteral("ToNumber"), number},
                    {QStringLiteral("SMSText"), text},
                    {QStringLiteral("MessageTypeTPX"), QStringLiteral("system")},
                    {QStringLiteral("CreateDATE"), c.toString(now.date(), QStringLiteral("MM/dd/yyyy"))},
                    {QStringLiteral("CreateTIME"), c.toString(now.time(), QStringLiteral("hh:mm:ss AP"))}});
  }
  return rows;
}

namespace {

std::optional<MailContact> readContact(const db::Statement& sql, const QString& nameColumn) {
  auto c = RunOnClient(sql);
  if (!c.ok()) throw ClientError(c.error());
  if (!c.next()) return std::nullopt;
  return MailContact{c.text(nameColumn), c.text(QStringLiteral("EmailAdd")), c.text(QStringLiteral("CellPhone"))};
}

}  // namespace

std::optional<MailContact> EmailContact(const QString& id) {
  return readContact(db::Statement(QStringLiteral("SELECT Name, EmailAdd, CellPhone FROM %1 WHERE ID = ?")
                                       .arg(ClientTable("PACS", "EmailContacts")),
                                   {id}),
                     QStringLiteral("Name"));
}

std::optional<MailContact> DoctorContact(const QString& doctorId) {
  return readContact(db::Statement(QStringLiteral("SELECT LastName, EmailAdd, CellPhone FROM %1 WHERE DoctorID = ?")
                                       .arg(ClientTable("build_file", "tbCoDoctor")),
                                   {doctorId}),
                     QStringLiteral("LastName"));
}

}  // namespace tavren::client::mail
