/*
 * Asks an installed link about each listed request and builds a report row for the confirmed ones.
 * RunRequestCheck drives the pass: it fills a HisRequestCheck from the row, the checker writes its
 * answers into the same struct, and ReportRow merges them with the saved local result. ReportRow
 * relies on RequestTime to bring differently written times to one form and on MinuteBoundaries to
 * subtract them. The link factory is shared state that SetRequestLink has to fill before
 * MakeRequestChecker can return a callable checker.
 */
#include "RequestCheck.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/LogRoutines.h"

#include <QCoreApplication>
#include <QLocale>

namespace tavren::client::search {

namespace {

// A function-local static is constructed on first use, so a link can be installed during static
// initialisation whatever order the libraries start in.
std::function<RequestChecker()>& installedLink() {
  static std::function<RequestChecker()> make;
  return make;
}

QString withoutCommas(QString text) { return text.replace(QLatin1Char(','), QLatin1Char(' ')); }

}  // namespace

void SetRequestLink(std::function<RequestChecker()> make) { installedLink() = std::move(make); }

// Calling the empty function returned without a factory throws std::bad_function_call;
// RunRequestCheck would log that and return false at the first row that has a request number.
RequestChecker MakeRequestChecker() { return installedLink() ? installedLink()() : RequestChecker(); }

QColor RequestRed() { return QColor(255, 0, 0); }
QColor RequestBlue() { return QColor(0, 0, 255); }

const ReportCells& ReportTitles() {
  static const ReportCells titles = {QString(),
                                     QStringLiteral(" Modality"),
                                     QStringLiteral(" Patient"),
                                     QStringLiteral(" OPD/IP"),
                                     QStringLiteral(" Register/Request Time "),
                                     QStringLiteral(" Image Time"),
                                     QStringLiteral(" Time lapsed (Img)"),
                                     QStringLiteral(" Tech"),
                                     QStringLiteral(" Result Time"),
                                     QStringLiteral(" Time lapsed (Result)"),
                                     QStringLiteral(" Radiologist"),
                                     QStringLiteral(" Total time lasped ")};
  return titles;
}

// Indexed like ReportTitles: column 0 has an empty title, zero width and no text from ReportRow.
const std::array<int, kReportColumns>& ReportWidths() {
  static const std::array<int, kReportColumns> widths = {0,    1000, 2500, 888,  2500, 2500,
                                                         2500, 1500, 1500, 2500, 2500, 2500};
  return widths;
}

// The result carries the value's clock reading restamped as UTC without conversion, so two results
// differ by their wall-clock readings and no daylight-saving shift enters the minutes.
std::optional<QDateTime> RequestTime(const QVariant& value) {
  if (value.isNull()) return std::nullopt;
  if (value.typeId() == QMetaType::QDateTime) {
    const QDateTime t = value.toDateTime();
    return t.isValid() ? std::optional<QDateTime>(QDateTime(t.date(), t.time(), Qt::UTC)) : std::nullopt;
  }
  if (value.typeId() == QMetaType::QDate) {
    const QDate d = value.toDate();
    return d.isValid() ? std::optional<QDateTime>(QDateTime(d, QTime(0, 0), Qt::UTC)) : std::nullopt;
  }
  const QString text = value.toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  // The first pattern that fits wins, each tried as a date-time and then as a plain date at
  // midnight. Slashed dates are read month first, so "3/4/2024" is 4 March. The C locale keeps AM
  // and PM independent of the user's language.
  const QLocale c = QLocale::c();
  // The HIS link's form, the grid's, and the database's.
  for (const char* format : {"M/d/yyyy h:mm:ss AP", "M/d/yyyy h:mm AP", "M/d/yyyy H:mm:ss", "M/d/yyyy H:mm", "M/d/yyyy",
                             "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz",
                             "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
    QDateTime t = c.toDateTime(text, QString::fromLatin1(format));
    if (!t.isValid()) {
      const QDate d = c.toDate(text, QString::fromLatin1(format));
      if (d.isValid()) t = QDateTime(d, QTime(0, 0));
    }
    if (t.isValid()) return QDateTime(t.date(), t.time(), Qt::UTC);
  }
  return std::nullopt;
}

// "3/4/2024 14:05" gives "02:05 pm", and a value with a date alone gives "12:00 am".
QString TimeOfDayText(const QVariant& value) {
  const auto t = RequestTime(value);
  if (!t) return value.isNull() ? QString() : value.toString();
  return QLocale::c().toString(t->time(), QStringLiteral("hh:mm ap"));
}

// Seconds are dropped before subtracting: 08:00:59 to 08:01:00 counts 1, 08:00:00 to 08:00:59
// counts 0. The Julian day carries the count over midnight, so 23:59 to 00:01 the next day is 2.
qint64 MinuteBoundaries(const QDateTime& from, const QDateTime& to) {
  const auto minutes = [](const QDateTime& t) {
    return t.date().toJulianDay() * 1440 + t.time().hour() * 60 + t.time().minute();
  };
  return minutes(to) - minutes(from);
}

LocalResult ReadLocalResult(const QString& studyUID, const QString& modality) {
  db::Cursor r = RunOnClient(db::Statement(
      QStringLiteral("SELECT ER.Technologist AS Technologist, ER.date_updated AS date_updated, "
                     "ER.radiologist_id AS radiologist_id FROM %1 ER WHERE ER.StudyUID = ? AND ER.Modality = ?")
          .arg(ClientTable("DICOM", "tblExamResult")),
      {studyUID, modality}));
  if (!r.ok()) throw ClientError(r.error());
  LocalResult out;
  // No record is a normal outcome, told by `found` staying false; a failed query throws instead.
  // Only the first record is read.
  if (!r.next()) return out;
  out.found = true;
  out.technologist = r.text(QStringLiteral("Technologist"));
  out.dateUpdated = r.value(QStringLiteral("date_updated"));
  out.radiologistId = r.text(QStringLiteral("radiologist_id"));
  return out;
}

ReportCells ReportRow(const RequestRow& row, const HisRequestCheck& his, const LocalResult& local,
                      const QString& radiologistName) {
  ReportCells c;
  c[1] = his.Modality;
  c[2] = withoutCommas(row.lastName + QLatin1Char(' ') + row.firstName);
  c[3] = his.INOUTPatType;
  c[4] = his.Regdate;
  c[5] = TimeOfDayText(row.examDateTime);
  QVariant resultTime;
  // A local result replaces the link's technologist, result time and radiologist together, even
  // where its own fields are empty; the two sources are not mixed within a row.
  if (!local.found) {
    resultTime = his.ResultDate;
    c[7] = his.Technologist;
    c[10] = his.Radiologist;
  } else {
    c[7] = local.technologist;
    resultTime = local.dateUpdated;
    c[10] = radiologistName;
  }
  c[8] = TimeOfDayText(resultTime);
  c[10] = withoutCommas(c[10]);
  // A time that does not read as one leaves the minutes it takes part in empty.
  if (!his.Regdate.isEmpty()) {
    // Reached only with a registration text; without one, columns 6, 9 and 11 all stay empty.
    // Registered 08:00, images 08:45 and result 09:30 give 45, 45 and 90 minutes.
    const auto registered = RequestTime(his.Regdate), images = RequestTime(row.examDateTime);
    // This column keeps its sign, so images taken five minutes before registration show "-5mins",
    // while the other two are filled only when positive.
    if (registered && images) c[6] = QString::number(MinuteBoundaries(*registered, *images)) + QStringLiteral("mins");
    const auto result = RequestTime(resultTime);
    if (result) {
      if (images) {
        const qint64 n = MinuteBoundaries(*images, *result);
        if (n > 0) c[9] = QString::number(n) + QStringLiteral("mins ");
      }
      if (registered) {
        const qint64 n = MinuteBoundaries(*registered, *result);
        if (n > 0) c[11] = QString::number(n) + QStringLiteral("mins ");
      }
    }
  }
  return c;
}

bool RunRequestCheck(const std::vector<RequestRow>& rows, const RequestChecker& check,
                     const std::function<void(int index, bool confirmed, const ReportCells* report)>& marked) {
  ClientState& s = Client();
  // The stop flag is read again before each row because the event processing below may run a
  // handler that sets it. A stopped run still returns true.
  for (int i = 0; i < static_cast<int>(rows.size()) && !s.StopRequested; ++i) {
    const RequestRow& row = rows[static_cast<size_t>(i)];
    try {
      // A fresh struct for each row keeps one request's answers from showing up in the next.
      HisRequestCheck his;
      his.RequestNum = row.requestNum;
      if (his.RequestNum.isEmpty()) {
        marked(i, false, nullptr);
        QCoreApplication::processEvents();
        continue;
      }
      his.PatientID = row.patientID;
      his.Modality = row.modality;
      check(his);
      // Any warning text counts as a refusal; the local result is then not looked up.
      if (!his.RequestWarnings.isEmpty()) {
        marked(i, false, nullptr);
        QCoreApplication::processEvents();
        continue;
      }
      const LocalResult local = ReadLocalResult(row.studyUID, row.modality);
      QString name;
      if (local.found) {
        QString email, cell;
        name = GetDoctorContact(local.radiologistId, email, cell);
      }
      const ReportCells report = ReportRow(row, his, local, name);
      // The report is a local of this pass, so `marked` must copy what it wants to keep beyond the
      // call.
      marked(i, true, &report);
    } catch (const std::exception& e) {
      LogMessage(QStringLiteral("cmdCheckRequestNum_Click ") + ErrorDescription(e));
      // A row whose check or lookup throws gets no mark, and the rows after it are not tried.
      return false;
    }
    QCoreApplication::processEvents();
  }
  return true;
}

}  // namespace tavren::client::search
