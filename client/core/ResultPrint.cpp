/*
 * Builds the printed page of one exam's result and sends it to the printer or to a preview window.
 * PrintResult gathers the inputs through ResultPrintOptions, lets BuildResultDocument lay them out
 * in a QTextDocument, then prints that document directly or shows it in frmReport. The patient,
 * the study and the result text are read from the database while the page is built, so a failed
 * query stops the job with a ClientError before anything is printed. The small status functions
 * decide how a draft, a verified result and a revised result are worded. The preview is created by
 * its registered form name, so RegisterReportForm has to run before the first preview.
 */
#include "ResultPrint.h"

#include "ClientError.h"
#include "ClientState.h"
#include "DbRoutines.h"
#include "Encryption.h"
#include "Exam.h"
#include "Forms.h"
#include "ResultStatus.h"

#include "platform/print/Print.h"
#include "platform/print/ReportViewer.h"
#include "platform/text/Rtf.h"

#include <QRegularExpression>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <QTextTableFormat>

namespace tavren::client {

namespace {

// Turns a failed query into a ClientError, so that callers can take a cursor without rows to mean
// "no such row" and never "could not be read".
db::Cursor read(const db::Statement& sql) {
  db::Cursor c = RunOnClient(sql);
  if (!c.ok()) throw ClientError(c.error());
  return c;
}

// A date the cursor does not give becomes empty text, which leaves the value cell blank.
QString dateText(const db::Cursor& c, const QString& column) {
  const auto d = c.date(column);
  return d ? clsExam::DateText(*d) : QString();
}

QTextCharFormat charFormat(double points, bool bold = false, bool italic = false) {
  QTextCharFormat f;
  f.setFontPointSize(points);
  f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(italic);
  return f;
}

// One paragraph; texts are inserted as they are (quotes and markup characters print literally).
void paragraph(QTextCursor& cursor, const QString& text, const QTextCharFormat& format,
               Qt::Alignment align = Qt::AlignLeft, double spaceBefore = 0) {
  // The block format is built afresh, so alignment and top margin do not carry over from the
  // paragraph before.
  QTextBlockFormat block;
  block.setAlignment(align);
  block.setTopMargin(spaceBefore);
  cursor.insertBlock(block, format);
  cursor.insertText(text, format);
}

// The label and value cells of a two-column block.
void fillTable(QTextCursor& cursor, const std::vector<std::pair<QString, QString>>& rows, int columnsOfPairs) {
  // Lays the pairs out row by row, columnsOfPairs to a row; that count is a divisor and must be at
  // least 1.
  QTextTableFormat format;
  format.setBorder(0);
  format.setCellPadding(2);
  format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
  // Rounds up so that an incomplete last row still gets its cells: 11 pairs at 2 to a row give (11
  // + 2 - 1) / 2 = 6 rows.
  const int rowCount = static_cast<int>((rows.size() + columnsOfPairs - 1) / columnsOfPairs);
  QTextTable* table = cursor.insertTable(rowCount, columnsOfPairs * 2, format);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Each pair takes two cells. With 2 pairs to a row, pair 3 lands in row 1 with its label in
    // column 2 and its value in column 3.
    const int row = static_cast<int>(i) / columnsOfPairs, col = (static_cast<int>(i) % columnsOfPairs) * 2;
    QTextCursor label = table->cellAt(row, col).firstCursorPosition();
    label.insertText(rows[i].first, charFormat(9, true));
    QTextCursor value = table->cellAt(row, col + 1).firstCursorPosition();
    value.insertText(rows[i].second, charFormat(9));
  }
  // insertTable leaves the cursor in the first cell; without this move the following paragraphs
  // would be written inside the table.
  cursor.movePosition(QTextCursor::End);
}

// Twelve-hour clock: 14:05 is appended to the date as " 2:05 PM".
QString stampText(const QDateTime& at) {
  return clsExam::DateText(at.date()) + at.time().toString(QStringLiteral(" h:mm AP"));
}

// The date and the name are each left out when missing, so a signing with neither gives the bare
// label.
QString signingText(const char* label, const ResultSigning& signing) {
  QString line = QString::fromLatin1(label);
  if (signing.On) line += QStringLiteral(" on: ") + stampText(*signing.On);
  if (!signing.By.isEmpty()) line += QStringLiteral(" by ") + signing.By;
  return line;
}

}  // namespace

// Only the first character counts, and its case matters; an empty status is not verified.
bool ResultIsVerified(const QString& Status) { return Status.startsWith(QLatin1Char('V')); }

// Verified is the caller's decision and wins over the letter in Status. The date is added only to
// a verified line, and a status whose name is blank prints as "Pending".
QString PrintedResultState(const QString& Status, bool Verified, const std::optional<QDateTime>& VerifiedOn) {
  QColor unused;
  const QString name = ResultStatusName(Status.left(1), unused);
  if (Verified) {
    QString line = QStringLiteral("Status: ") + ResultStatusName(QStringLiteral("V"), unused);
    if (VerifiedOn) line += QStringLiteral("    Verified on: ") + stampText(*VerifiedOn);
    return line;
  }
  // Status claims a verification the caller does not accept. Its name is left out, or the line
  // would say both "not verified" and verified.
  if (ResultIsVerified(Status)) return kNotVerified;
  return kNotVerified + QStringLiteral("    Status: ") + (name.trimmed().isEmpty() ? QStringLiteral("Pending") : name);
}

// "0" and "ISO" alone, in any case and with blanks around them, count as no number: " iso " gives
// empty text, which the letterhead skips. Other text is returned untrimmed.
QString IsoLine(const QString& ISONum) {
  const QString set = ISONum.trimmed();
  if (set == QLatin1String("0") || set.compare(QLatin1String("ISO"), Qt::CaseInsensitive) == 0) return {};
  return ISONum;
}

// The flag is the fifth character, so "V   N" is revised. A shorter status yields empty text from
// mid and is not revised.
bool ResultIsRevised(const QString& Status) { return Status.mid(4, 1) == QLatin1String("N"); }

QStringList PrintedRevisionState(const std::optional<ResultSigning>& FirstVerification, const ResultSigning& Revision) {
  QStringList lines{QStringLiteral("Status: Verified REVISED")};
  if (FirstVerification) lines << signingText("Verified", *FirstVerification);
  lines << signingText("Revised", Revision);
  return lines;
}

ResultPrintInputs ResultPrintOptions(const QString& StudyUID, const QString& Details1, const QString& Details2,
                                     const clsExam& Exam, std::int16_t Signature, const QString& ImageGetCode,
                                     const QString& RadSon) {
  const ClientState& s = Client();
  // A text that is not configured comes back empty, and the letterhead then drops its line without
  // an error.
  const auto company = [&](const char* key) {
    auto it = s.CompanyTexts.find(QString::fromLatin1(key));
    return it == s.CompanyTexts.end() ? QString() : it->second;
  };
  ResultPrintInputs in;
  in.STUDYUID = StudyUID;
  in.MODALITY = Exam.Modality;
  in.TAVRENPACSGET = ImageGetCode;
  in.DETAILS1 = Details1;
  in.DETAILS2 = Details2;
  in.CompanyName = company("CompanyName");
  in.CompanyName2 = company("CompanyName2");
  // The key must match the entry in CompanyTexts letter for letter, this spelling included; a
  // changed key would silently lose the line.
  in.CopmanyInfo1 = company("CopmanyInfo1");
  in.CopmanyInfo2 = company("CopmanyInfo2");
  in.CopmanyInfo3 = company("CopmanyInfo3");
  in.CopmanyInfoMotto = company("CopmanyInfoMotto");
  in.CompanyInfoServices = company("CompanyInfoServices");
  // The switches travel as text and are compared with "1" later, so 1 turns the signature line on
  // and 0 or 2 leaves it off.
  in.PrintDigitalSignature = QString::number(Signature);
  in.ShowTechnologist = QString::number(s.Settings.ShowTechnologist);
  in.PrintedBy = QStringLiteral("Printed by: ") + s.EmployeeName;
  in.HMO = Exam.HMO;
  in.AdmissionNumber = Exam.RegNum;
  in.RadSon = RadSon;
  in.ISONum = s.Settings.ISONum;
  return in;
}

// Clears the document, then writes from top to bottom with one cursor, so the order of the calls
// is the order on the page. When it throws, the document may hold a half-built page and must not
// be printed.
void BuildResultDocument(const ResultPrintInputs& in, QTextDocument& document) {
  document.clear();
  QTextCursor cursor(&document);

  // The letterhead: the site's lines that are set, nothing for one that is empty.
  bool firstBlock = true;
  const auto letterhead = [&](const QString& text, const QTextCharFormat& format, Qt::Alignment align) {
    if (text.trimmed().isEmpty()) return;
    // A cleared document already contains one empty block. The first line printed takes that block
    // over; inserting a new one would leave a blank line at the top.
    if (firstBlock) {
      QTextBlockFormat block;
      block.setAlignment(align);
      cursor.setBlockFormat(block);
      cursor.insertText(text, format);
      firstBlock = false;
    } else {
      paragraph(cursor, text, format, align);
    }
  };
  letterhead(in.CompanyName, charFormat(16, true), Qt::AlignHCenter);
  for (const QString* line : {&in.CompanyName2, &in.CopmanyInfo1, &in.CopmanyInfo2, &in.CopmanyInfo3})
    letterhead(*line, charFormat(10), Qt::AlignHCenter);
  letterhead(in.CopmanyInfoMotto, charFormat(9, false, true), Qt::AlignHCenter);
  letterhead(in.CompanyInfoServices, charFormat(9), Qt::AlignHCenter);
  letterhead(IsoLine(in.ISONum), charFormat(8), Qt::AlignRight);

  // Patient and study.
  db::Cursor study = read(db::Statement(
      QStringLiteral("SELECT P.Name_Last, P.Name_First, P.Name_Middle, P.PatientID, P.DateOfBirth, P.Sex, S.StudyDate, "
                     "S.StudyDescription, S.AccessionNumber, S.ReferringPhysician_Last, S.ReferringPhysician_First, "
                     "S.ReferringPhysician_Middle, S.ResultStatus FROM %1 S LEFT OUTER JOIN %2 P ON P.PatientID = S.PatientID_FKey "
                     "WHERE S.StudyUID = ?")
          .arg(ClientTable("DICOM", "StudyTable"), ClientTable("DICOM", "PatientTable")),
      {in.STUDYUID}));
  // A study that is not found is no error here: col and dated then return empty text and the
  // labels print without values.
  const bool found = study.next();
  const auto col = [&](const char* name) { return found ? study.text(QString::fromLatin1(name)) : QString(); };
  const auto dated = [&](const char* name) { return found ? dateText(study, QString::fromLatin1(name)) : QString(); };
  // Copied out now because the result section needs it after the study cursor has been released.
  const QString studyStatus = col("ResultStatus");
  paragraph(cursor, QString(), charFormat(6), Qt::AlignLeft, 8);
  fillTable(
      cursor,
      {{QStringLiteral("Patient Name:"), JoinPresentName(col("Name_Last"), col("Name_First"), col("Name_Middle"))},
       {QStringLiteral("Patient ID:"), col("PatientID")},
       {QStringLiteral("Birth Date:"), dated("DateOfBirth")},
       {QStringLiteral("Sex:"), col("Sex")},
       {QStringLiteral("Study Date:"), dated("StudyDate")},
       {QStringLiteral("Modality:"), in.MODALITY},
       {QStringLiteral("Exam:"), col("StudyDescription")},
       {QStringLiteral("Accession No.:"), col("AccessionNumber")},
       {QStringLiteral("Referring Doctor:"),
        JoinPresentName(col("ReferringPhysician_Last"), col("ReferringPhysician_First"),
                        col("ReferringPhysician_Middle"))},
       {QStringLiteral("HMO:"), in.HMO},
       {QStringLiteral("Admission No.:"), in.AdmissionNumber}},
      2);
  // col and dated read this cursor by reference and found stays as it was, so neither may be
  // called from here on.
  study = {};

  // The result.
  db::Cursor result = read(db::Statement(
      QStringLiteral("SELECT exam_result, Exam_Result_RTF, radiologist_id, technologist, date_updated, date_verified, "
                     "ResultStatus FROM %1 WHERE StudyUID = ? AND Modality = ? ORDER BY examresult_id")
          .arg(ClientTable("DICOM", "tblExamResult")),
      {in.STUDYUID, in.MODALITY}));
  QString text, rtf, radiologistId, technologist;
  std::optional<QDateTime> verifiedOn, updatedOn;
  std::optional<QString> own;
  // Only the first row, the one with the lowest examresult_id, is printed. Without a row the texts
  // stay empty and own stays unset.
  if (result.next()) {
    text = result.text(QStringLiteral("exam_result"));
    rtf = result.text(QStringLiteral("Exam_Result_RTF"));
    radiologistId = result.text(QStringLiteral("radiologist_id")).trimmed();
    technologist = result.text(QStringLiteral("technologist"));
    verifiedOn = result.dateTime(QStringLiteral("date_verified"));
    updatedOn = result.dateTime(QStringLiteral("date_updated"));
    // A null leaves own unset, which keeps "no state of its own" distinct from a stored empty
    // text.
    if (!result.isNull(QStringLiteral("ResultStatus"))) own = result.text(QStringLiteral("ResultStatus"));
  }
  result = {};
  // The exam's own state, where a study of several exams keeps it in the exam's row.
  const QString status = ExamResultStatus(studyStatus, own);
  const bool verified = ResultIsVerified(status);
  // Results verified before the date was kept have only their last save's.
  if (verified && !verifiedOn) verifiedOn = updatedOn;

  QTextDocument body;
  // The formatted text takes precedence; the plain exam_result is used only when the RTF column is
  // blank.
  const bool fromRtf = !rtf.trimmed().isEmpty();
  if (fromRtf) text::ReadRtf(rtf.toStdString(), body);
  // The state is the study's, the text the exam's own (one per modality): a page that says a
  // result was written over an empty RESULT tells its reader the doctor found nothing. Only a
  // study without a result state prints its empty page.
  const QString state = status.left(1).trimmed();
  // The parsed text is tested, not the RTF source: a source holding nothing but formatting is not
  // blank itself, yet would print an empty result.
  if (!state.isEmpty() && (fromRtf ? body.toPlainText() : text).trimmed().isEmpty()) {
    QColor unused;
    throw ClientError(QStringLiteral("no result for this exam: the %1 result of the study is empty, and its status "
                                     "says %2. Nothing was printed.")
                          .arg(in.MODALITY.isEmpty() ? QStringLiteral("exam's") : in.MODALITY,
                               ResultStatusName(state, unused).trimmed()));
  }

  // Falls back to the ID when the doctor has no row, so the page still names the signer; a failed
  // query throws.
  const auto doctorName = [](const QString& doctorId) {
    db::Cursor doctor =
        read(db::Statement(QStringLiteral("SELECT LastName, FirstName, MiddleName FROM %1 WHERE DoctorID = ?")
                               .arg(ClientTable("build_file", "tbCoDoctor")),
                           {doctorId}));
    if (!doctor.next()) return doctorId;
    return JoinPresentName(doctor.text(QStringLiteral("LastName")), doctor.text(QStringLiteral("FirstName")),
                           doctor.text(QStringLiteral("MiddleName")));
  };

  // A reader must tell a draft from a signed result at a glance, and a revised result from the
  // one first verified: both signings are named.
  bool revised = verified && ResultIsRevised(status);
  std::optional<ResultSigning> firstVerification;
  if (revised) {
    // The earliest copy that was verified is the first verification; the row is the revision.
    db::Cursor first = read(db::Statement(
        QStringLiteral("SELECT radiologist_id, date_verified FROM %1 WHERE StudyUID = ? AND Modality = ? AND "
                       "date_verified IS NOT NULL ORDER BY date_verified, examresult_id")
            .arg(ClientTable("DICOM", "tblExamResultHist")),
        {in.STUDYUID, in.MODALITY}));
    // The query sorts by date_verified and skips nulls, so the first row is the earliest
    // verification. If the history has none, the "Verified" line is left out of the revised
    // heading.
    if (first.next()) {
      const QString id = first.text(QStringLiteral("radiologist_id")).trimmed();
      firstVerification = ResultSigning{id, first.dateTime(QStringLiteral("date_verified"))};
    }
    first = {};
  }
  if (revised) {
    // The ID is replaced by the name only now, after the history cursor has been released.
    if (firstVerification && !firstVerification->By.isEmpty())
      firstVerification->By = doctorName(firstVerification->By);
    // The second argument is filled by position: the signer first, then the time.
    const QStringList lines = PrintedRevisionState(
        firstVerification, {radiologistId.isEmpty() ? QString() : doctorName(radiologistId), verifiedOn});
    for (int i = 0; i < lines.size(); ++i)
      paragraph(cursor, lines[i], charFormat(10, i == 0), Qt::AlignLeft, i == 0 ? 12 : 0);
  } else {
    // A draft gets 14 points against 10 for a verified result, so that it stands out.
    paragraph(cursor, PrintedResultState(status, verified, verifiedOn), charFormat(verified ? 10 : 14, true),
              Qt::AlignLeft, 12);
  }
  paragraph(cursor, QStringLiteral("RESULT"), charFormat(11, true), Qt::AlignLeft, 8);
  if (fromRtf) {
    // The new block keeps the first formatted paragraph from running on behind the RESULT heading.
    cursor.insertBlock();
    cursor.insertFragment(QTextDocumentFragment(&body));
  } else {
    // "\r\n" has to be the first alternative: "a\r\nb" then gives two paragraphs, whereas trying
    // "\r" first would put an empty one between them. Blank lines in the text are kept as empty
    // paragraphs.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))))
      paragraph(cursor, line, charFormat(10));
  }

  // Who read it: only a verified result is signed.
  QString radiologist = radiologistId;
  // An unverified result repeats the notice where the signature would stand, and the radiologist
  // is not named.
  if (!verified) {
    paragraph(cursor, kNotVerified, charFormat(12, true), Qt::AlignRight, 24);
  } else if (!radiologistId.isEmpty()) {
    radiologist = doctorName(radiologistId);
  }
  if (verified) {
    // The 24 points of space go above the signature line when there is one, otherwise above the
    // name, so the gap to the result is the same either way.
    if (in.PrintDigitalSignature == QLatin1String("1"))
      paragraph(cursor, QStringLiteral("______________________________"), charFormat(10), Qt::AlignRight, 24);
    paragraph(cursor, radiologist, charFormat(10, true), Qt::AlignRight,
              in.PrintDigitalSignature == QLatin1String("1") ? 0 : 24);
    paragraph(cursor, in.RadSon, charFormat(9), Qt::AlignRight);
  }
  if (in.ShowTechnologist == QLatin1String("1"))
    paragraph(cursor, QStringLiteral("Technologist: ") + technologist, charFormat(9), Qt::AlignLeft, 8);

  // Details, the image-get code and who printed it.
  if (!in.DETAILS1.isEmpty()) paragraph(cursor, in.DETAILS1, charFormat(9), Qt::AlignLeft, 8);
  if (!in.DETAILS2.isEmpty()) paragraph(cursor, in.DETAILS2, charFormat(9));
  if (!in.TAVRENPACSGET.isEmpty())
    paragraph(cursor, QStringLiteral("Image Get Code: ") + in.TAVRENPACSGET, charFormat(8), Qt::AlignLeft, 8);
  paragraph(cursor, in.PrintedBy, charFormat(8, false, true), Qt::AlignLeft, 8);
}

QString ImageGetCode(const QString& PatientID, const QString& StudyUID) {
  QString action = QStringLiteral("E"), key = CryptKey(), source = PatientID + QLatin1Char('.') + StudyUID;
  return Encryption().Crypt(action, key, source);
}

// Returns true once the result was printed and false when the preview was closed without printing;
// failures throw ClientError. ImageGetCode is here the finished code as text and hides the
// function of that name.
bool PrintResult(const QString& StudyUID, const QString& Details1, const QString& Details2, const clsExam& Exam,
                 std::int16_t Signature, const QString& ImageGetCode, const QString& RadSon, std::int16_t& Copies,
                 bool ForcePreview) {
  QTextDocument document;
  BuildResultDocument(ResultPrintOptions(StudyUID, Details1, Details2, Exam, Signature, ImageGetCode, RadSon), document);
  // Direct printing needs the user's option, and ForcePreview overrides it.
  if (!ForcePreview && Client().Options.value(QStringLiteral("chkAutoPrintResult")) == 1) {
    // Copies is a reference, so the caller sees 0 become 1; other counts are passed on unchanged.
    // The preview path does not use it.
    if (Copies == 0) Copies = 1;
    QString why;
    if (!print::PrintDocument(document, Copies, &why)) throw ClientError(why);
    return true;
  }
  // The cast yields null both when no window was made and when it is of another type, so one test
  // covers both.
  auto* form = qobject_cast<frmReport*>(NewForm(QStringLiteral("frmReport")));
  if (!form) throw ClientError(QStringLiteral("The report window is not available."));
  form->setWindowTitle(QStringLiteral("Result: ") + Exam.PatientName());
  form->crvReport->setReportSource(document);
  form->crvReport->viewReport();
  form->setWindowState(Qt::WindowMaximized);
  // Blocks until the dialog is closed. The local document outlives this call, so it is still there
  // while the viewer is in use.
  form->exec();
  // Has to be read before UnloadForm; the form must not be touched after that call.
  const bool printed = form->crvReport->printed();
  UnloadForm(form);
  return printed;
}

// The viewer is a child of the dialog and is deleted with it. There is no layout, so its size
// comes from Form_Resize alone.
frmReport::frmReport(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmReport"));
  setWindowTitle(QStringLiteral("Report Window"));
  setModal(true);
  crvReport = new print::ReportViewer(this);
  crvReport->setObjectName(QStringLiteral("crvReport"));
  resize(1024, 768);
}

void frmReport::Form_Resize() { crvReport->setGeometry(0, 0, width(), height()); }

// Keeps the viewer filling the dialog, also when it is maximized for the preview.
void frmReport::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Form_Resize();
}

// The name must equal the one PrintResult asks for, or the preview ends in "The report window is
// not available."
void RegisterReportForm() {
  RegisterFormType(QStringLiteral("frmReport"), [] { return new frmReport; });
}

}  // namespace tavren::client
