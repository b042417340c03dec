/*
 * Supplies the data and arithmetic of a waiting-time grid: its column and modality box tables, the
 * study query, and the steps from moments to minutes, texts, colours and averages. Nothing is kept
 * here between calls beyond constant tables; AddToAverage stores its running count and total in
 * the grid's own cells. The box functions share searchBox to find a control in the search window's
 * list.
 */
#include "WaitTime.h"

#include "client/core/DbRoutines.h"
#include "client/core/FlexGrid.h"
#include "client/search/SearchQuery.h"
#include "platform/text/VbRuntime.h"

#include <cmath>

namespace tavren::client {

namespace {

// Names match without regard to case. An unknown control gives nullptr, which the two callers turn
// into an empty key or list.
const search::ModalityBox* searchBox(const char* control) {
  for (const search::ModalityBox& b : search::ModalityBoxes())
    if (QString::fromLatin1(b.control).compare(QLatin1String(control), Qt::CaseInsensitive) == 0) return &b;
  return nullptr;
}

QString text(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

}  // namespace

// Position is the grid column number: kWaitNameColumn (5) is Patient Name and kWaitSortKeyColumn
// (19) the hidden last one, so an entry inserted before them shifts both. Too few entries would
// still compile and leave null headers.
const std::array<WaitColumn, kWaitColumns>& WaitTimeColumns() {
  static const std::array<WaitColumn, kWaitColumns> columns = {{
      {"", 0},
      {" Request Num.", 800},
      {" Hosp Num.", 800},
      {" Status", 500},
      {" Mod.", 600},
      {" Patient Name", 2000},
      {" OPD/IP", 700},
      {" Reg. Date ", 700},
      {" Register Time ", 1000},
      {" Image Time ", 1000},
      {" Time lapsed (Img) ", 800},
      {" Tech ", 1000},
      {" Result Time ", 1000},
      {" Time lapsed (Result) ", 800},
      {" Radiologist ", 1500},
      {" Total time lasped ", 800},
      {" Study Description ", 1200},
      {" ReferringPhysician \"", 1500},
      {" IDNum ", 800},
      {"", 0},
  }};
  return columns;
}

const std::array<WaitModalityBox, kWaitModalityBoxes>& WaitTimeModalityBoxes() {
  static const std::array<WaitModalityBox, kWaitModalityBoxes> boxes = {{
      {"chkCR", "Radiology/X-Ray"},
      {"chkMG", "Mammogram"},
      {"chkCT", "Cat-Scan"},
      {"chkMR", "MRI"},
      {"chkUS", "UltraSound"},
      {"chkNM", "Nuclear Medicine"},
      {"chkXC", "Fundus Camera"},
      {"chkRF", "Radio Flouroscopy"},
      {"chkEN", "Endoscopy"},
  }};
  return boxes;
}

QString WaitTimeBoxKey(const char* control) {
  const search::ModalityBox* b = searchBox(control);
  return b ? QString::fromLatin1(b->readKey) : QString();
}

QStringList WaitTimeBoxCodes(const char* control) {
  const search::ModalityBox* b = searchBox(control);
  return b ? b->codes : QStringList();
}

// 125 gives "  2h 5m", 45 gives "  45m" and -125 gives "  -2h -5m".
QString FormatMinutes(int minutes) {
  const int hours = minutes / 60;  // toward zero, the rest keeps the sign
  QString out = QStringLiteral("  ");
  if (hours != 0) out += QString::number(hours) + QStringLiteral("h ");
  return out + QString::number(minutes % 60) + QLatin1Char('m');
}

int WholeMinutes(const QDateTime& a, const QDateTime& b) {
  // Rounds down on both sides of the 1970 epoch: second -1 is in minute -1 and second -61 in
  // minute -2. Plain division cuts toward zero and would merge the two minutes around the epoch.
  const auto minuteOf = [](const QDateTime& t) {
    const qint64 s = t.toSecsSinceEpoch();
    return s >= 0 ? s / 60 : -((-s + 59) / 60);
  };
  return static_cast<int>(minuteOf(b) - minuteOf(a));
}

QString FormatHashDecimals(double value, int decimals) {
  QString s = QString::number(value, 'f', decimals);
  // 0.50 becomes .50, and -0.25 becomes -.25 because the second removal starts after the sign.
  if (s.startsWith(QLatin1String("0."))) s.remove(0, 1);
  else if (s.startsWith(QLatin1String("-0."))) s.remove(1, 1);
  return s;
}

void AddToAverage(FlexGrid& grid, const QString& name, const QString& minutesText, const QDateTime& when,
                  bool exclude5) {
  if (!when.isValid()) return;
  const int hour = when.time().hour();
  // Hour 17 still counts, so samples from 7:00 to 17:59 pass.
  if (exclude5 && (hour < 7 || hour > 17)) return;
  int row = -1;
  for (int r = grid.FixedRows(); r < grid.Rows(); ++r)
    if (grid.TextMatrix(r, 0) == name) {
      row = r;
      break;
    }
  if (row < 0) {
    // Tabs separate the cells: the name, a count of 0 and a total of 0. The new row is the last
    // one, hence the index below.
    grid.AddItem(name + QStringLiteral("\t0\t0"));
    row = grid.Rows() - 1;
  }
  // The count is raised before it divides, so a new row divides by 1. With 2 samples totalling 30,
  // a text of 15 stores 3, 45 and 15.0.
  const double count = vb::Val(grid.TextMatrix(row, 1).toStdString()) + 1;
  const double total = vb::Val(grid.TextMatrix(row, 2).toStdString()) + vb::Val(minutesText.toStdString());
  grid.setTextMatrix(row, 1, QString::number(count, 'f', 0));
  grid.setTextMatrix(row, 2, QString::number(total, 'f', 0));
  grid.setTextMatrix(row, 3, FormatHashDecimals(total / count, 1));
}

db::Statement BuildWaitTimeStatement(const WaitTimeFilters& f, const db::Dialect& d) {
  const auto tbl = [&](const char* name) { return d.table(QStringLiteral("DICOM"), QString::fromLatin1(name)); };
  db::Statement s;
  // The series join yields a row per series and DISTINCT folds equal ones, so a study with CT and
  // MR series still gives separate rows. WHERE 1=1 lets each filter below start with AND.
  s.sql = QStringLiteral(
              "SELECT DISTINCT PL.AccessionNumber AS RequestNum, P.PatientID AS HospNum, PL.ResultStatus AS ResultStatus, "
              "SE.Modality AS Modality, ER.Technologist AS Technologist, P.Name_Last AS LastName, "
              "P.Name_First AS FirstName, PL.StudyDescription AS StudyDesc, PL.StudyDate AS StudyDateS, "
              "PL.StudyTime AS StudyTimeS, ER.Date_Updated AS ResultTime, ER.radiologist_id AS RadId, "
              "PL.ReferringPhysician_Last AS RefLast, PL.ReferringPhysician_First AS RefFirst, "
              "PL.ReferringPhysician_Middle AS RefMiddle, PL.ReferringPhysician_Title AS RefTitle "
              "FROM %1 PL INNER JOIN %2 P ON P.PatientID = PL.PatientID_FKey "
              "INNER JOIN %3 SE ON SE.StudyUID_FKey = PL.StudyUID "
              "LEFT OUTER JOIN %4 ER ON PL.StudyUID = ER.StudyUID WHERE 1=1")
              .arg(tbl("StudyTable"), tbl("PatientTable"), tbl("SeriesTable"), tbl("tblExamResult"));
  if (!f.modalities.isEmpty()) {
    QStringList marks;
    // Marks and values are added together because binding goes by position: modalities first, then
    // dates. CR and DX give IN (?, ?).
    for (const QString& m : f.modalities) {
      marks << QStringLiteral("?");
      s.bind(m);
    }
    s.sql += QStringLiteral(" AND SE.Modality IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
  }
  if (f.from) {
    // A from date alone means that single day; with a to date it opens an inclusive range.
    s.sql += f.to ? QStringLiteral(" AND PL.StudyDate >= ?") : QStringLiteral(" AND PL.StudyDate = ?");
    s.bind(f.fromDate);
  }
  if (f.to) s.sql += QStringLiteral(" AND PL.StudyDate <= ?"), s.bind(f.toDate);
  s.sql += d.limit(1000);
  return s;
}

QString WaitTimeReferringText(const QVariant& last, const QVariant& first, const QVariant& middle,
                              const QVariant& title) {
  // The stored parts joined as the department's reports always showed them; a missing part
  // leaves the cell empty.
  if (last.isNull() || first.isNull() || middle.isNull() || title.isNull()) return {};
  QString joined = text(last) + QStringLiteral(",  ") + text(first) + QStringLiteral("  ") + text(middle);
  joined = QString::fromStdString(vb::LTrim(joined.toStdString()));
  joined += QStringLiteral(". ") + text(title) + QStringLiteral("  ");
  return QLatin1Char(' ') + QString::fromStdString(vb::Trim(joined.mid(5).toStdString()));
}

WaitTotalClass ClassifyTotal(int total) {
  // The higher limit is tested first, since 200 also exceeds 120: 200 is dark yellow, 150 yellow,
  // and 120 has no colour. Totals below 1 or from 1400 on are magenta and not counted.
  if (total < 1 || total >= 1400) return {kWaitMagenta, false};
  if (total > 180) return {kWaitDarkYellow, true};
  if (total > 120) return {kWaitYellow, true};
  return {0, true};
}

bool ReadRadiologistName(const QString& doctorId, QString* name, QString* error) {
  // Cleared first, so a failed lookup does not leave an earlier name behind.
  name->clear();
  db::Cursor c = RunOnClient(db::Statement(QStringLiteral("SELECT LastName, FirstName FROM %1 WHERE DoctorID = ?")
                                               .arg(ClientTable("build_file", "tbCoDoctor")),
                                           {doctorId}));
  if (!c.ok()) {
    *error = c.error();
    return false;
  }
  // next() comes first because it moves to the row that the null tests read. An empty name with
  // true means no row or a missing part, not a failure.
  if (c.next() && !c.isNull(QStringLiteral("LastName")) && !c.isNull(QStringLiteral("FirstName")))
    *name = c.text(QStringLiteral("LastName")) + QStringLiteral(", ") + c.text(QStringLiteral("FirstName"));
  return true;
}

}  // namespace tavren::client
