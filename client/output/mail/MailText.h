#pragma once
// The e-mail and SMS window's texts without widgets: the mail composed from an exam and its
// stored result, the SMS text, the recipients cut from the "To" box, the body as it is sent, the
// SMS text tools and the SMS queue rows.
//
// The composition reads the study's newest result row (bound, by StudyUID) and, where the
// stored result is empty and a HIS link is set, the HIS's result through the link object. A
// study without a result row composes with empty result columns. Any other failure (a statement
// that fails, a routine that raises) throws ClientError where it happened: what was written
// before stays, as the window shows it.

#include "client/core/Exam.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace tavren::client::mail {

// The composed texts, by the names of the window's boxes.
struct MailFields {
  QString txtFrom, txtSubject, txtMessage, txtMessageBody, txtTo, txtToUserID, txtToNumbers;
};

// Fills `out` from the exam (lines are appended to txtMessage). Throws ClientError.
void ComposeExamMail(const ExamPtr& exam, MailFields& out);
// The HIS's result of the exam's request through a new HIS link object. Throws ClientError.
QString HisExamResult(const ExamPtr& exam);
// "Interpret: " + the HIS result + CR LF (also for an empty result).
QString HisResultLine(const ExamPtr& exam);

// "M/d/yyyy", with " h:mm:ss AM" when the time is not midnight.
QString GeneralDateText(const QDateTime& value);
// The SMS text: header + the result (without a leading "impression" and the one character after
// it), blanks trimmed at both ends of the whole.
QString SmsText(const QString& header, const QString& result);

// A recipient picked from a list: the name shown in the names box, the e-mail address and the
// cell phone number.
struct MailContact {
  QString name, email, cellPhone;
};
// The e-mail contact of that ID (PACS EmailContacts, its Name) or the doctor (build_file
// tbCoDoctor, the LastName); nothing for no row. Throws ClientError when the lookup fails.
std::optional<MailContact> EmailContact(const QString& id);
std::optional<MailContact> DoctorContact(const QString& doctorId);

// The "To" box cut at ";", each entry trimmed; empty entries are left out.
QStringList MailRecipients(const QString& toText);
// The body as sent: one blank when empty, then one blank more per attachment.
QString MailBody(const QString& message, int attachments);
// "A;B" + value: the value after a ";" (or alone in an empty list).
QString AddToFormula(const QString& list, const QString& value);
// One SMS recipient onto the names and numbers boxes: both gain an entry, an empty number too, so
// that each number stays at its name's place.
void AddSmsRecipient(QString& names, QString& numbers, const QString& name, const QString& number);

// "Limit 150 chars": the first 150 characters.
QString Limit150(const QString& text);
// "Clean": every pair of blanks and every CR LF removed.
QString CleanSms(QString text);

// One SMSLog row per name of `names` (";"-separated, trimmed), with the number at the same
// position (empty when the numbers run out). `now` gives CreateDATE and CreateTIME.
std::vector<QVariantMap> SmsRows(const QString& names, const QString& numbers, const QString& text,
                                 const QString& companyNameSMS, const QDateTime& now);

}  // namespace tavren::client::mail
