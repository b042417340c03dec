/*
 * Counts images or studies per day and institution, and delivers the result either as fixed-width
 * text or as an HTML document to be shown or printed. One query loop, walk, reads the studies in
 * date and institution order and passes rows and subtotals to a Sink. RunCountReport supplies a
 * Sink that writes txtRep, ImageCountDocument one that builds HTML. Both set Running before the
 * walk, because the loop goes on only while it is true. OpenImageCountReport needs the login
 * first, then checks the typed dates, then builds the document.
 */
#include "CountReports.h"

#include "platform/print/Print.h"
#include "platform/shell/Shell.h"
#include "server/host/HostFramework.h"
#include "server/admin/ServiceControls.h"
#include "server/query/InstitutionList.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"

#include <QCoreApplication>
#include <QTextDocument>

#include <exception>

namespace tavren::server::admin {

namespace {

// The report's login lives for the rest of the program run.
std::shared_ptr<QObject>& reportUser() {
  // Created on the first call and held outside the CountReports objects, so all of them share one
  // login.
  static std::shared_ptr<QObject> user;
  return user;
}
// Kept apart from the pointer above, since the login component can exist while nobody is
// connected.
bool reportObjectsReady = false;

QString dateLineText(const std::optional<QDate>& date) {
  return date ? date->toString(QStringLiteral("MM/dd/yyyy")) : QString();
}

// Typed and stored text passes through here before it enters the HTML; a name such as "A<B" would
// otherwise be read as the start of a tag.
QString escaped(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

// One row of the report's query.
struct CountReportRow {
  QString date, institution, patientID, accession, name, exam, sendStatus;
  long count = 0;
};

// What walk reports, in the order of the page. For studies of 3 and 2 images at A and 4 at B on
// one day, the calls are dateLine, row, row, institutionTotal(A, 5), row, institutionTotal(B, 4),
// dateTotal(9). walk calls the members without testing them, so all four must be set.
struct CountReports::Sink {
  std::function<void(const QString& date)> dateLine;
  std::function<void(const CountReportRow& row)> row;
  std::function<void(const QString& institution, long total)> institutionTotal;
  std::function<void(const QString& date, long total)> dateTotal;
};

CountReports::CountReports(DataBase& database, ServerLog& log) : db_(database), log_(log) {}
CountReports::~CountReports() = default;

// Clears both together: with the flag left true, InitReportObjects would return at once and never
// create the component again.
void CountReports::ResetReportObjects() {
  reportUser().reset();
  reportObjectsReady = false;
}

// The default period is the month up to today. addMonths falls back to the last day of a shorter
// month, so 03/31/2025 gives a start of 02/28/2025. If the institutions cannot be loaded, the list
// stays empty, the reason is logged and the dates still stand.
void CountReports::Form_Load() {
  const QDate today = QDate::currentDate();
  txtStartDate = today.addMonths(-1).toString(QStringLiteral("MM/dd/yyyy"));
  txtEndDate = today.toString(QStringLiteral("MM/dd/yyyy"));
  lstInst.clear();
  try {
    for (const Institution& i : InstitutionList::LoadInstitutionList(db_)) lstInst << i.name;
  } catch (const std::exception& e) {
    log_.AddLog(QStringLiteral("LoadInstitutionList ") + QString::fromLocal8Bit(e.what()));
  }
}

QDate CountReports::TypedReportDate(const QString& text) {
  // Typed as the events list's dates are; a box that holds none reads as no date.
  QDate date;
  return ReadEventDate(text, &date) ? date : QDate();
}

void CountReports::AppendReportLine(const QString& text) { txtRep += text + QStringLiteral("\r\n"); }

// The result is always one character longer than the width, because of the closing bar. At width
// 20, a text of 25 characters is cut to 20 and one of 5 gets 15 spaces, so both come out as 21. A
// negative width counts as 0.
QString CountReports::FixedColumn(const QString& text) const {
  const int width = std::max(ColumnWidth, 0);
  if (text.size() > width) return text.left(width) + QLatin1Char('|');
  return text + QString(width - text.size(), QLatin1Char(' ')) + QLatin1Char('|');
}

// Returns false only when the cursor fails, with the reason in error and in the log. A walk
// stopped through Running returns true with the rows read so far. The caller must set Running
// first, or no row is read.
bool CountReports::walk(bool studyMode, Sink& sink, QString& error) {
  const db::Dialect d = db_.Dialect();
  QString sql = QStringLiteral("SELECT PL.StudyDate AS StudyDate, UPPER(") +
                d.coalesce(QStringLiteral("PL.InstitutionName"), QStringLiteral("''")) +
                QStringLiteral(") AS Institution, P.PatientID AS PatientID, PL.AccessionNumber AS AccessionNumber, ") +
                d.concat({QStringLiteral("P.Name_Last"), QStringLiteral("', '"), QStringLiteral("P.Name_First")}) +
                QStringLiteral(" AS PName, PL.StudyDescription AS ExamName, ");
  // In study mode each row counts 1, so the subtotals are numbers of studies. Otherwise a subquery
  // counts the images, which keeps one row per study where a plain join would repeat the study for
  // each image.
  sql += studyMode ? QStringLiteral("1 AS ImgCount")
                   // The images counted are those with an Instance Number; the outer join's empty row of a
                   // series without images has none either.
                   : QStringLiteral("(SELECT COUNT(IT.InstanceNumber) FROM SeriesTable SE LEFT OUTER JOIN ImageTable IT "
                                    "ON SE.SeriesUID = IT.SeriesUID_FKey WHERE SE.StudyUID_FKey = PL.StudyUID) AS ImgCount");
  // The outer join keeps studies that have no patient record. The condition that is always true
  // lets each filter below begin with AND, whichever of them apply.
  sql += QStringLiteral(", PL.SendStatus AS SendStatus FROM StudyTable PL "
                        "LEFT OUTER JOIN PatientTable P ON PL.PatientID_FKey = P.PatientID WHERE 1=1");
  // Bound to the placeholders by position, so each value must be added in the same order as its
  // condition.
  QVariantList values;
  // A box that holds no date adds no condition.
  if (const QDate start = TypedReportDate(txtStartDate); start.isValid()) {
    sql += QStringLiteral(" AND PL.StudyDate >= ?");
    values << start;
  }
  if (const QDate end = TypedReportDate(txtEndDate); end.isValid()) {
    sql += QStringLiteral(" AND PL.StudyDate <= ?");
    values << end;
  }
  if (!txtInst.isEmpty()) {
    sql += QStringLiteral(" AND ") + d.textEquals(QStringLiteral("PL.InstitutionName"));
    values << db::Dialect::textValue(txtInst);
  }
  // Studies without an institution first on every backend, as the original database sorted them.
  sql += QStringLiteral(" ORDER BY PL.StudyDate ASC, ") +
         d.coalesce(QStringLiteral("PL.InstitutionName"), QStringLiteral("''"));
  const db::Statement statement(sql, values);

  if (DoEvents) DoEvents();
  std::int16_t flag = 0;
  db::Cursor c = db_.ExecuteQuery(statement, flag);
  long dateTotal = 0, institutionTotal = 0;
  // A group that counts nothing (studies whose series hold no image) gets no subtotal
  // line; its day line still shows that studies were there.
  QString currentDate, currentInstitution;
  // Resets its total once reported, so the calls at a change of date, a change of institution and
  // the end of the walk cannot report the same group twice.
  auto institutionSubtotal = [&] {
    if (institutionTotal <= 0) return;
    if (currentInstitution.trimmed().isEmpty()) currentInstitution = QStringLiteral("(no name)");
    sink.institutionTotal(currentInstitution, institutionTotal);
    institutionTotal = 0;
  };
  auto dateSubtotal = [&] {
    if (dateTotal <= 0) return;
    sink.dateTotal(currentDate, dateTotal);
    dateTotal = 0;
  };
  while (c.ok() && Running && c.next()) {
    CountReportRow row;
    row.date = dateLineText(c.date(QStringLiteral("StudyDate")));
    row.institution = c.text(QStringLiteral("Institution"));
    row.patientID = c.text(QStringLiteral("PatientID"));
    row.accession = c.text(QStringLiteral("AccessionNumber"));
    row.name = c.text(QStringLiteral("PName"));
    row.exam = c.text(QStringLiteral("ExamName"));
    row.count = c.value(QStringLiteral("ImgCount")).toLongLong();
    row.sendStatus = c.text(QStringLiteral("SendStatus"));
    // The old day is closed before the new one is announced, institution first, because the day's
    // total belongs below those of its institutions. This happens before the row is counted, so
    // its images go to the new day.
    if (row.date != currentDate) {
      institutionSubtotal();
      dateSubtotal();
      currentDate = row.date;
      sink.dateLine(currentDate);
      currentInstitution.clear();
    }
    if (row.institution != currentInstitution) {
      institutionSubtotal();
      currentInstitution = row.institution;
    }
    sink.row(row);
    dateTotal += row.count;
    institutionTotal += row.count;
    if (DoEvents) DoEvents();
  }
  // The group in progress keeps its subtotals, after "&Stop" too.
  institutionSubtotal();
  dateSubtotal();
  // Tested after the loop because a failed read ends it just as the last row does; only the
  // cursor's state tells the two apart.
  if (!c.ok()) {
    error = c.error();
    log_.AddLog(error + QLatin1Char(' ') + statement.sql);
    return false;
  }
  return true;
}

// Writes the text report into txtRep. A failed query needs no handling here, since walk has
// already logged it.
void CountReports::RunCountReport(bool studyMode) {
  Running = true;
  if (ShowOutput) ShowOutput(false);
  txtRep.clear();
  try {
    if (chkDetails) {
      ColumnWidth = 20;
      QString header;
      for (const char* caption :
           {"InstitutionName", "PatientID", "AccessionNumber", "Pat Name", "Exam Name", "Count", "SendStatus"})
        header += FixedColumn(QString::fromLatin1(caption));
      AppendReportLine(header);
    }
    Sink sink;
    sink.dateLine = [&](const QString& date) { AppendReportLine(date); };
    sink.row = [&](const CountReportRow& r) {
      if (!chkDetails) return;
      ColumnWidth = 20;
      QString line;
      for (const QString& cell : {r.institution, r.patientID, r.accession, r.name, r.exam, QString::number(r.count),
                                  r.sendStatus})
        line += FixedColumn(cell.trimmed());
      AppendReportLine(line);
    };
    // ColumnWidth is shared state that FixedColumn reads, so each writer sets its own width first.
    // Here the number starts after 11 + 41 + 2 = 54 characters, and in the date total after 21 +
    // 10 + 21 + 2 = 54, so the two line up.
    sink.institutionTotal = [&](const QString& institution, long total) {
      ColumnWidth = 40;
      AppendReportLine(QString(11, QLatin1Char(' ')) + FixedColumn(institution) + QStringLiteral("  ") +
                       QString::number(total));
      if (chkDetails) AppendReportLine(QString());
    };
    sink.dateTotal = [&](const QString& date, long total) {
      ColumnWidth = 20;
      if (chkDetails) {
        AppendReportLine(QLatin1Char(' ') + QString(71, QLatin1Char('-')));
        AppendReportLine(QString());
      }
      AppendReportLine(QString(21, QLatin1Char(' ')) + QStringLiteral("total for ") + FixedColumn(date) +
                       QStringLiteral("  ") + QString::number(total));
      AppendReportLine(QString());
    };
    QString error;
    walk(studyMode, sink, error);
  } catch (const std::exception& e) {
    log_.AddLog(QStringLiteral("RunCountReport ") + QString::fromLocal8Bit(e.what()));
  }
  // Placed after the catch so that an exception from the walk still ends the run and brings the
  // output back.
  Running = false;
  if (ShowOutput) ShowOutput(true);
  if (DoEvents) DoEvents();
}

// Builds the report as HTML, always counting images. Returns null when the query fails; error may
// be null if the caller does not want the reason.
std::unique_ptr<QTextDocument> CountReports::ImageCountDocument(QString* error) {
  QString html = QStringLiteral("<h2>Image Count</h2><p>Start Date: %1&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;End Date: %2</p>")
                     .arg(escaped(txtStartDate), escaped(txtEndDate));
  if (!txtInst.isEmpty()) html += QStringLiteral("<p>Institution: %1</p>").arg(escaped(txtInst));
  long grandTotal = 0;
  QString details;
  Sink sink;
  sink.dateLine = [&](const QString& date) { html += QStringLiteral("<h3>%1</h3>").arg(escaped(date)); };
  sink.row = [&](const CountReportRow& r) {
    if (!chkDetails) return;
    details += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td align=\"right\">%5</td></tr>")
                   .arg(escaped(r.patientID.trimmed()), escaped(r.accession.trimmed()), escaped(r.name.trimmed()),
                        escaped(r.exam.trimmed()))
                   .arg(r.count);
  };
  // The detail rows gathered so far become a table above the institution's total, then the buffer
  // is emptied for the next one.
  sink.institutionTotal = [&](const QString& institution, long total) {
    if (!details.isEmpty())
      html += QStringLiteral("<table cellspacing=\"4\">") + details + QStringLiteral("</table>");
    details.clear();
    html += QStringLiteral("<p>&nbsp;&nbsp;&nbsp;&nbsp;%1: %2</p>").arg(escaped(institution)).arg(total);
  };
  sink.dateTotal = [&](const QString& date, long total) {
    html += QStringLiteral("<p><b>total for %1: %2</b></p>").arg(escaped(date)).arg(total);
    // Summed from the day totals, so days of 9 and 1 images give 10 at the foot of the report.
    grandTotal += total;
  };
  Running = true;
  QString why;
  const bool ok = walk(false, sink, why);
  Running = false;
  if (!ok) {
    if (error) *error = why;
    return nullptr;
  }
  html += QStringLiteral("<p><b>Total: %1</b></p>").arg(grandTotal);
  auto document = std::make_unique<QTextDocument>();
  document->setHtml(html);
  return document;
}

// The login is asked until it succeeds once; a component that cannot be made is asked about
// by the creation and tried again next time.
bool CountReports::InitReportObjects() {
  // A true result means the component is there, not that somebody logged in; the caller has to
  // look at reportObjectsReady as well.
  if (reportObjectsReady) return true;
  std::shared_ptr<QObject>& object = reportUser();
  if (!object && !Utilities::TryCreateObject(object, QStringLiteral("TAVREN_User.clsCurrentUser"))) return false;
  auto* user = qobject_cast<shell::CurrentUser*>(object.get());
  if (!user) {
    // Dropped so that the next call creates the component anew instead of finding this unusable
    // one.
    object.reset();
    return false;
  }
  user->setHwndParentForm(Owner);
  user->ShowMain();
  reportObjectsReady = user->Connected();
  return true;
}

// An empty box is allowed and means no limit. Text that is no date is refused here, because walk
// would silently leave out its condition and the report would cover more than was asked. The start
// is checked first, so one message is given at a time.
QString CountReports::ReportDateError() const {
  if (!txtStartDate.trimmed().isEmpty() && !TypedReportDate(txtStartDate).isValid())
    return QString::fromLatin1(kInvalidStart);
  if (!txtEndDate.trimmed().isEmpty() && !TypedReportDate(txtEndDate).isValid())
    return QString::fromLatin1(kInvalidEnd);
  return {};
}

// True once the document has been shown or printed. Without a ShowReport handler it goes to the
// printer.
bool CountReports::OpenImageCountReport() {
  try {
    if (!InitReportObjects()) {
      if (Tell) Tell(QString::fromLatin1(kSetupUser));
      return false;
    }
    // Nobody logged in: nothing opens, and the next "Run Report" asks again.
    if (!reportObjectsReady) return false;
    if (const QString wrong = ReportDateError(); !wrong.isEmpty()) {
      if (Tell) Tell(wrong);
      return false;
    }
    QString error;
    const std::unique_ptr<QTextDocument> document = ImageCountDocument(&error);
    if (document && ShowReport) {
      // The document is destroyed when this method returns, so the handler must not keep a
      // reference to it.
      ShowReport(*document);
      return true;
    }
    if (document && print::PrintDocument(*document, 1, &error)) return true;
    if (Tell) Tell(error);
  } catch (const std::exception& e) {
    if (Tell) Tell(QString::fromLocal8Bit(e.what()));
  }
  return false;
}

}  // namespace tavren::server::admin
