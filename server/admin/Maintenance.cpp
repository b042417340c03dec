/*
 * Searches the archive's studies into a grid, walks from a study to its series, its images and the
 * shown picture, and deletes studies, series, images or results. A search builds its SQL from the
 * browse filter; a double-click on a study fills the series grid, whose selected row fills the
 * image grid, whose selected row sets the boxes and the file that later edits work on. The Loading
 * flag is shared: it keeps a second search out, and clearing it ends a running load. Grid rows
 * count from 1, row 0 being the headings. Deletes that include files remove the rows first and the
 * files after.
 */
#include "Maintenance.h"

#include "DumpDataSet.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/files/DriveMap.h"
#include "server/service/ArchivePaths.h"
#include "server/service/ServerLog.h"
#include "server/settings/ServerSettings.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"

#include <QDateTime>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tavren::server::admin {

namespace {

// One heading of the study grid. The blank in front of a caption is the place of the sort mark,
// which SortStudyGridByColumn overwrites, so a new caption needs that blank too. A column of width
// 0 still carries data: the study UID in column 3 is read from the grid by index.
struct StudyColumn {
  const char* caption;
  int width;
};

// The 22 grid columns: the query's columns 0 to 18, 20, 21 and 22 (Exam Date Time is not shown).
constexpr StudyColumn kStudyColumns[] = {
    {" Status", 0},         {" ALLStatus", 800},      {" Exam No.", 0},         {" Study UID", 0},
    {" AccessionNumber", 1100}, {" Patient ID", 1250}, {" Last Name", 1500},    {" First Name", 1800},
    {" Middle Name", 1000}, {" Birth Date", 1300},    {" Sex", 550},            {" Modality", 0},
    {" Exam Name", 2500},   {" Protocol Name", 2500}, {" Exam Date", 0},        {" Exam Date Time", 2300},
    {" Modality", 0},       {" Study Date", 0},       {" Referring Physician", 2500}, {" SendStatus", 1500},
    {" Institution Name", 2000}, {"", -1},            {"", -1}};

// The query's aliases in select order; ExamDateTime (19) is read but not shown.
constexpr const char* kStudyAliases[] = {
    "Status",      "ALLStatus",  "ExamNo",       "StudyUID",     "AccessionNumber",
    "PatientID",   "LastName",   "FirstName",    "MiddleName",   "BirthDate",
    "Sex",         "BodyPartExamined", "ExamName", "ProtocolName", "ExamDate",
    "StudyDateTime", "Modality", "StudyDate2",   "ReferringPhysician", "ExamDateTime",
    "SendStatus",  "InstitutionName", "ModalitiesInStudy"};

// These captions are also the column names that LoadSeriesGrid reads from its result, so a change
// of wording here breaks the read. Their order fixes the indexes used elsewhere: 0 is the series
// UID, 1 the study UID.
constexpr const char* kSeriesCaptions[] = {"SeriesUID", "StudyUID_FKey", "Modality", "SeriesNumber",
                                           "SeriesDescription"};
constexpr int kSeriesWidths[] = {2500, 2500, 1000, 1000, 3500};
// Read as result column names by LoadImageGrid as well. selectImage depends on the order: 0 is the
// instance UID, 1 the series UID and 3 the stored file name.
constexpr const char* kImageCaptions[] = {"InstanceUID", "SeriesUID_FKey", "InstanceNumber", "Filename", "SyncStatus"};
constexpr int kImageWidths[] = {2500, 2500, 1500, 1500, 1500};

// The result columns the history keeps, in the order of both tables' copy.
const QString kHistoryColumns = QStringLiteral(
    "Modality,studyid,StudyUID,SeriesUID,room_no,service_rate,refdoctor_id,attdoctor_id,technologist,"
    "radiologist_id,exam_diagnosis,exam_result,by_Created,by_updated,date_updated,Exam_Result_2nd,"
    "Radiologist_2nd,Exam_Result_RTF,Findings,SignificantFindings,Conclusion,Tags");

QString dateTimeText(const std::optional<QDateTime>& v) {
  return v ? v->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// A typed value as text the same way on both backends.
QString cellText(const db::Cursor& c, const char* alias) {
  const QString name = QString::fromLatin1(alias);
  const QVariant v = c.value(name);
  if (v.isNull()) return {};
  // The type of the value decides the form, so a date reads as 2014-03-05 and a date with time as
  // 2014-03-05 14:07:00, independent of the locale. Null has already become an empty text above.
  switch (v.typeId()) {
    case QMetaType::QDate:
      return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
      return dateTimeText(v.toDateTime());
    case QMetaType::QTime:
      return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    default:
      return v.toString();
  }
}

// Replaces headings and widths only; rows and the selected row stay, so it can be called after a
// load. Both arrays must hold at least the given number of columns.
void setGrid(Grid& grid, const char* const* captions, const int* widths, int columns) {
  grid.captions.clear();
  grid.widths.clear();
  for (int i = 0; i < columns; ++i) {
    grid.captions << QString::fromLatin1(captions[i]);
    grid.widths.push_back(widths[i]);
  }
}

// Blank text is no number, so empty cells sort with the text. The value is meaningful only when
// the result is true.
bool isNumber(const QString& text, double& value) {
  bool ok = false;
  value = text.trimmed().toDouble(&ok);
  return ok && !text.trimmed().isEmpty();
}

}  // namespace

// Row 1 is rows[0], since row 0 stands for the headings. A row or column out of range gives an
// empty text, so callers may ask for a cell of a short row or of no selection without checking
// first.
QString Grid::cell(int row, int col) const {
  if (row < 1 || row > static_cast<int>(rows.size())) return {};
  const QStringList& r = rows[static_cast<std::size_t>(row - 1)];
  return col >= 0 && col < r.size() ? r.at(col) : QString();
}

// Drops the rows and the selection but keeps the captions that still fit. Added columns get an
// empty caption and the width -1.
void Grid::clear(int columns) {
  rows.clear();
  Row = 0;
  while (captions.size() > columns) captions.removeLast();
  while (captions.size() < columns) captions << QString();
  widths.resize(static_cast<std::size_t>(columns), -1);
}

// The grids carry their captions before anything is loaded, so an empty grid says what it lists.
Maintenance::Maintenance(DataBase& database, ServerLog& log) : db_(database), log_(log) {
  SetupStudyGrid();
  setGrid(GridSeries, kSeriesCaptions, kSeriesWidths, 5);
  setGrid(GridImages, kImageCaptions, kImageWidths, 5);
}

// ---------------------------------------------------------------------------------------------
// Study search

void Maintenance::Search_Exam(bool NoFocus) {
  (void)NoFocus;  // the window moves the focus itself
  // A load calls doEvents while it runs, which can bring in another search request; that one is
  // dropped here, or two searches would fill the same grid.
  if (Loading) return;
  SearchError.clear();
  try {
    BeginStudyLoad();
    fgridPacs.clear(23);
    // Clearing the grid keeps its captions, sort mark included. Setting them up again removes the
    // mark, as the new rows come in the order of the query.
    SetupStudyGrid();
    doEvents();
    SearchDatabase();
    // The row count includes the heading row, hence the minus one: three studies give a count of 4
    // and the label 3. After a failed query the label is 0 and SearchError holds the reason.
    lblCount = QString::number(fgridPacs.rowCount() - 1);
    EndStudyLoad();
  } catch (const std::exception& e) {
    // The run must be ended on this path too, or Loading would stay set and every later search
    // would return at once.
    EndStudyLoad();
    SearchError = QString::fromLocal8Bit(e.what());
    if (Tell) Tell(SearchError);
  }
}

// Gives each grid column but the last, empty one a distinct heading. A caption that is blank or
// occurs twice is replaced by the query's alias: " Modality" stands at 11 and 16, so these become
// BodyPartExamined and Modality, and the blank column 21 takes alias 22, ModalitiesInStudy.
QStringList Maintenance::StudyGridHeadings() {
  QStringList captions, headings;
  for (const auto& c : kStudyColumns) captions << QString::fromLatin1(c.caption).trimmed();
  for (qsizetype i = 0; i + 1 < captions.size(); ++i) {
    // The grid skips query column 19, so grid columns from 19 on show the next query column.
    const char* alias = kStudyAliases[i < 19 ? i : i + 1];
    headings << (captions[i].isEmpty() || captions.count(captions[i]) > 1 ? QString::fromLatin1(alias) : captions[i]);
  }
  return headings;
}

void Maintenance::SetupStudyGrid() {
  fgridPacs.captions.clear();
  fgridPacs.widths.clear();
  for (const auto& c : kStudyColumns) {
    fgridPacs.captions << QString::fromLatin1(c.caption);
    fgridPacs.widths.push_back(c.width);
  }
}

void Maintenance::BeginStudyLoad() {
  // Set before the hook and doEvents run, so that a search asked for by either of them already
  // finds the load under way.
  Loading = true;
  if (BeginBrowseRun) BeginBrowseRun();
  doEvents();
}

void Maintenance::EndStudyLoad() {
  if (EndBrowseRun) EndBrowseRun();
  Loading = false;
  doEvents();
}

// Appends the WHERE clause to a statement that has none yet and that names the study, patient and
// series tables PL, P and SE. The values go behind those already in the list, so a caller with
// placeholders earlier in its SQL puts their values in first, and each condition must add its
// values in the order of its question marks.
void Maintenance::AppendStudyFilter(QString& Sql, QVariantList& values) const {
  const db::Dialect d = db_.Dialect();
  QStringList modalities;
  const std::pair<bool, const char*> boxes[] = {{filter.CR, "CR"}, {filter.DX, "DX"}, {filter.CT, "CT"},
                                                {filter.MR, "MR"}, {filter.US, "US"}, {filter.NM, "NM"},
                                                {filter.MG, "MG"}};
  for (const auto& [ticked, code] : boxes)
    if (ticked) modalities << QString::fromLatin1(code);
  if (!filter.OtherModality.isEmpty()) modalities << filter.OtherModality;
  // With no modality chosen the condition is always true, which keeps studies that have no series.
  // With CT and MR ticked it becomes (SE.Modality = ? OR SE.Modality = ?), and a study without
  // series drops out, because its joined modality is null.
  QString m = QStringLiteral("1=1");
  if (!modalities.isEmpty()) {
    QStringList alternatives;
    for (const QString& code : modalities) {
      alternatives << QStringLiteral("SE.Modality = ?");
      values << code;
    }
    m = QStringLiteral("(") + alternatives.join(QStringLiteral(" OR ")) + QStringLiteral(")");
  }
  Sql += QStringLiteral(" WHERE 1=1 AND (") + m + QStringLiteral(")");
  if (filter.NoResult) Sql += QStringLiteral(" AND (PL.ResultStatus = '' OR PL.ResultStatus IS NULL)");
  if (!filter.HospNum.isEmpty()) {
    Sql += QStringLiteral(" AND ") + d.textEquals(QStringLiteral("P.PatientID"));
    values << db::Dialect::textValue(filter.HospNum);
  }
  // Names match as prefixes: a typed "%" or "_" stays a pattern character, "\" only itself.
  auto prefix = [](const QString& typed) {
    QString p = db::Dialect::textValue(typed);
    p.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return p + QLatin1Char('%');
  };
  if (!filter.Lastname.isEmpty()) {
    Sql += QStringLiteral(" AND ") + d.textLike(QStringLiteral("P.Name_Last"));
    values << prefix(filter.Lastname);
  }
  if (!filter.FirstName.isEmpty()) {
    Sql += QStringLiteral(" AND ") + d.textLike(QStringLiteral("P.Name_First"));
    values << prefix(filter.FirstName);
  }
  if (!filter.AllDates) {
    // A range includes both its first and its last day. Without a range only Start counts and End
    // is ignored.
    if (filter.Range) {
      Sql += QStringLiteral(" AND PL.StudyDate >= ? AND PL.StudyDate <= ?");
      values << filter.Start << filter.End;
    } else {
      Sql += QStringLiteral(" AND PL.StudyDate = ?");
      values << filter.Start;
    }
  }
  if (!filter.AccessionNumber.isEmpty()) {
    Sql += QStringLiteral(" AND ") + d.textEquals(QStringLiteral("PL.AccessionNumber"));
    values << db::Dialect::textValue(filter.AccessionNumber);
  }
  if (!filter.FileNum.isEmpty()) {
    Sql += QStringLiteral(" AND ") + d.textEquals(QStringLiteral("PL.StudyID"));
    values << db::Dialect::textValue(filter.FileNum);
  }
}

// The series join gives one row for each series, and DISTINCT folds those that agree in all
// columns. A study with three CT series is listed once, one with CT and MR series twice, as the
// modality is among the columns. The select order must match kStudyAliases, whose positions
// SearchDatabase treats by number.
db::Statement Maintenance::StudyQuery() const {
  const db::Dialect d = db_.Dialect();
  const QString when = d.dateAndTime(QStringLiteral("PL.StudyDate"), QStringLiteral("PL.StudyTime"));
  const QString physician =
      QStringLiteral("LTRIM(") +
      d.concat({QStringLiteral("PL.ReferringPhysician_Title"), QStringLiteral("'  '"),
                QStringLiteral("PL.ReferringPhysician_Last"), QStringLiteral("',  '"),
                QStringLiteral("PL.ReferringPhysician_First"), QStringLiteral("'  '"),
                QStringLiteral("PL.ReferringPhysician_Middle")}) +
      QStringLiteral(")");
  QString sql = QStringLiteral(
                    "SELECT DISTINCT PL.ResultStatus AS Status, PL.ResultStatus AS ALLStatus, PL.StudyID AS ExamNo, "
                    "PL.StudyUID AS StudyUID, PL.AccessionNumber AS AccessionNumber, P.PatientID AS PatientID, "
                    "P.Name_Last AS LastName, P.Name_First AS FirstName, P.Name_Middle AS MiddleName, "
                    "P.DateOfBirth AS BirthDate, P.Sex AS Sex, PL.BodyPartExamined AS BodyPartExamined, "
                    "PL.StudyDescription AS ExamName, PL.ProtocolName AS ProtocolName, PL.StudyDate AS ExamDate, "
                    "%1 AS StudyDateTime, SE.Modality AS Modality, PL.StudyDate AS StudyDate2, "
                    "%2 AS ReferringPhysician, %1 AS ExamDateTime, PL.SendStatus AS SendStatus, "
                    "PL.InstitutionName AS InstitutionName, PL.ModalitiesInStudy AS ModalitiesInStudy "
                    "FROM StudyTable PL LEFT OUTER JOIN PatientTable P ON PL.PatientID_FKey = P.PatientID "
                    "LEFT OUTER JOIN SeriesTable SE ON PL.StudyUID = SE.StudyUID_FKey")
                    .arg(when, physician);
  QVariantList values;
  AppendStudyFilter(sql, values);
  // Newest first, so that when the limit cuts the list it is the oldest rows that are left out.
  // The limit counts rows of the result, so a study with two modalities uses up two.
  sql += QStringLiteral(" ORDER BY StudyDateTime DESC") + d.limit(kMaxStudies);
  return db::Statement(sql, values);
}

void Maintenance::SearchDatabase() {
  const db::Statement s = StudyQuery();
  if (TestMode && TestMode()) log_.AddLog(s.sql);
  db::Cursor c = db_.ExecuteQuery(s);
  if (!c.ok()) {
    SearchError = c.error();
    log_.AddLog(c.error() + QLatin1Char(' ') + s.sql);
    if (ShowLogTab) ShowLogTab();
    return;
  }
  // Loading is tested before each row because doEvents below may let something clear it, as the
  // start of a delete does. The rows read until then stay in the grid.
  while (Loading && c.next()) {
    QStringList row;
    for (int i = 0; i < 23; ++i) {
      // Leaving out column 19 shifts the rest by one: SendStatus is column 20 of the query and 19
      // of the grid. That makes 22 cells, and the empty one added after the loop fills the row to
      // 23.
      if (i == 19) continue;
      if (i == 14) {
        const auto date = c.date(QStringLiteral("ExamDate"));
        // A study date has no time, so the text shows midnight: 2014-03-05 becomes 3/05/2014 12:00
        // AM. A null date stays empty.
        row << (date ? date->startOfDay().toString(QStringLiteral("M/dd/yyyy h:mm AP")) : QString());
        continue;
      }
      if (i == 15) {
        row << dateTimeText(c.dateTime(QStringLiteral("StudyDateTime")));
        continue;
      }
      row << cellText(c, kStudyAliases[i]);
    }
    row << QString();  // the 23rd grid column stays empty
    fgridPacs.rows.push_back(row);
    doEvents();
  }
}

// The first character of the caption holds the state of the sort. Repeated clicks on a column go
// from blank to "<" with descending order, then to ">" with ascending order, then back to blank,
// again ascending. A click on another column starts anew at "<", since the marks of all columns
// are blanked first.
void Maintenance::SortStudyGridByColumn(int col) {
  if (col < 0 || col >= fgridPacs.captions.size()) return;
  // Copied before the loop below blanks the marks; read afterwards, the column's own state would
  // be lost and each click would sort descending.
  const QString C = fgridPacs.captions.at(col);
  for (QString& caption : fgridPacs.captions)
    if (!caption.isEmpty()) caption[0] = QLatin1Char(' ');
  const QChar mark = C.isEmpty() ? QLatin1Char(' ') : C.at(0);
  QChar next = QLatin1Char(' ');
  bool descending = false;
  if (mark == QLatin1Char('<')) {
    next = QLatin1Char('>');
  } else if (mark == QLatin1Char('>')) {
    next = QLatin1Char(' ');
  } else {
    next = QLatin1Char('<');
    descending = true;
  }
  // Numbers compare as numbers and come before text, as the grid's generic sort has them.
  auto less = [col](const QStringList& a, const QStringList& b) {
    // Two numbers compare by value, so 9 comes before 10; a number comes before any text; two
    // texts compare without regard to case. A cell missing from a short row counts as empty text.
    const QString x = a.value(col), y = b.value(col);
    double nx = 0, ny = 0;
    const bool xn = isNumber(x, nx), yn = isNumber(y, ny);
    if (xn && yn) return nx < ny;
    if (xn != yn) return xn;
    return x.compare(y, Qt::CaseInsensitive) < 0;
  };
  // Descending swaps the operands instead of reversing the rows, so that rows with equal cells
  // keep their earlier order in both directions. It also puts text before numbers.
  if (descending)
    std::stable_sort(fgridPacs.rows.begin(), fgridPacs.rows.end(),
                     [&](const QStringList& a, const QStringList& b) { return less(b, a); });
  else
    std::stable_sort(fgridPacs.rows.begin(), fgridPacs.rows.end(), less);
  QString caption = C.isEmpty() ? QString(QLatin1Char(' ')) : C;
  caption[0] = next;
  fgridPacs.captions[col] = caption;
}

void Maintenance::RemoveGridRow(Grid& grid, int row) {
  if (row < 1 || row > static_cast<int>(grid.rows.size())) return;
  grid.rows.erase(grid.rows.begin() + (row - 1));
  // Keeps the selection inside the grid. With three rows and row 3 selected, removing row 3
  // selects row 2; removing the only row leaves 0, which means none.
  if (grid.Row >= grid.rowCount()) grid.Row = grid.rowCount() - 1;
}

// ---------------------------------------------------------------------------------------------
// Study Info

void Maintenance::fgridPacs_DblClick() {
  // Columns 3 and 5 of the selected row, the study UID and the patient ID, fill the boxes.
  // LoadSeriesGrid reads txtStudyUID, so the box must be set before that call.
  if (!fgridPacs.hasDataRow() || fgridPacs.Row < 1) return;
  txtStudyUID = fgridPacs.cell(fgridPacs.Row, 3);
  txtNewPATIDforSTUDY = fgridPacs.cell(fgridPacs.Row, 5);
  txtUpdateStudyUID = txtStudyUID;
  LoadSeriesGrid();
}

// Leaves txtSeriesUID alone, the box LoadImageGrid queries by; ResetSeriesGrid clears that one
// itself.
void Maintenance::ClearSeriesSelection() {
  txtSeriesUIDtoUpdate.clear();
  txtSeriesStudyUID.clear();
  txtUpdatesSeriesUID.clear();
  txtFileLocation.clear();
}

// Empties everything that belongs to one image, the image grid included. txtImageSeriesUID goes
// too, so a caller that still needs it must save it first, as LoadImageGrid does.
void Maintenance::ClearImageSelection() {
  Picture = QImage();
  ViewerFile.clear();
  AttributeList.clear();
  txtInstanceUID.clear();
  txtImageSeriesUID.clear();
  txtFileLocation.clear();
  txtFileLocation2.clear();
  GridImages.clear(5);
}

void Maintenance::ResetSeriesGrid() {
  GridSeries.clear(5);
  txtSeriesUID.clear();
  ClearSeriesSelection();
  ClearImageSelection();
}

db::Cursor Maintenance::query(const db::Statement& statement, bool& ok) {
  db::Cursor c = db_.ExecuteQuery(statement);
  ok = c.ok();
  return c;
}

// Fills the series grid for txtStudyUID, selects its first row and passes on to GridSeries_Click,
// which loads that series' images. If the query fails or finds nothing, the grids stay empty with
// their headings and no row is selected.
void Maintenance::LoadSeriesGrid() {
  ResetSeriesGrid();
  bool ok = false;
  db::Cursor c = query(db::Statement(QStringLiteral("SELECT SeriesUID, StudyUID_FKey, Modality, SeriesNumber, "
                                                    "SeriesDescription FROM SeriesTable WHERE StudyUID_FKey = ?"),
                                     {txtStudyUID}),
                       ok);
  while (ok && c.next()) {
    QStringList row;
    for (int i = 0; i < 5; ++i) row << c.text(QString::fromLatin1(kSeriesCaptions[i]));
    GridSeries.rows.push_back(row);
    doEvents();
  }
  setGrid(GridSeries, kSeriesCaptions, kSeriesWidths, 5);
  if (GridSeries.hasDataRow()) GridSeries.Row = 1;
  ClearImageSelection();
  GridSeries_Click();
}

// The boxes are cleared before the check, so a click without a series leaves no values of the
// previous one behind. The series UID then goes into four boxes, of which txtSeriesUID drives the
// image query.
void Maintenance::GridSeries_Click() {
  ClearSeriesSelection();
  ClearImageSelection();
  if (GridSeries.Row < 1 || !GridSeries.hasDataRow()) return;
  const QString series = GridSeries.cell(GridSeries.Row, 0);
  txtSeriesUID = series;
  txtSeriesUIDtoUpdate = series;
  txtImageSeriesUID = series;
  txtUpdatesSeriesUID = series;
  txtSeriesStudyUID = GridSeries.cell(GridSeries.Row, 1);
  LoadImageGrid();
}

void Maintenance::LoadImageGrid() {
  const QString series = txtSeriesUID;
  // ClearImageSelection empties this box, though it belongs to the series that stays selected, so
  // it is put back afterwards.
  const QString keepSeriesBox = txtImageSeriesUID;
  ClearImageSelection();
  txtImageSeriesUID = keepSeriesBox;
  const db::Dialect d = db_.Dialect();
  bool ok = false;
  db::Cursor c = query(db::Statement(QStringLiteral("SELECT InstanceUID, SeriesUID_FKey, InstanceNumber, Filename, "
                                                    "SyncStatus FROM ImageTable WHERE SeriesUID_FKey = ? ORDER BY ") +
                                         d.safeInteger(QStringLiteral("InstanceNumber")) + d.limit(kMaxImages),
                                     {series}),
                       ok);
  if (ok) {
    Loading = true;
    while (Loading && c.next()) {
      // In counting mode the rows only raise the counters. These are not reset here, so they add
      // up over several series until the caller sets them to 0. The grid stays empty, and
      // therefore no image is selected or drawn below.
      if (CountImagesOnly) {
        ++ImageCount;
        if (c.text(QStringLiteral("SyncStatus")) == QLatin1String("1")) ++SentImageCount;
        continue;
      }
      QStringList row;
      for (int i = 0; i < 5; ++i) row << c.text(QString::fromLatin1(kImageCaptions[i]));
      GridImages.rows.push_back(row);
    }
    Loading = false;
  }
  if (!CountImagesOnly) setGrid(GridImages, kImageCaptions, kImageWidths, 5);
  if (GridImages.hasDataRow()) {
    GridImages.Row = 1;
    ShowSelectedImage();
  }
}

// Reads the three folders from the settings at each call, so that a changed folder counts from the
// next selected image on. The current year is handed in along with them.
QString Maintenance::ResolveImageLocation(const QString& stored) const {
  auto text = [](Setting s) { return QString::fromStdString(serverSettings().text(s)); };
  const Utilities::LocationFolders folders{text(Setting::txtCache), text(Setting::txtArchive),
                                           text(Setting::txtDrive)};
  return Utilities::ResolveImageLocation(stored, folders, QDate::currentDate().year());
}

void Maintenance::ShowSelectedImage() { selectImage(true); }

// Walks all listed images of the study by selecting each series and image in turn, so the callback
// finds its image in the boxes, such as txtInstanceUID and ViewerFile. A callback that returns
// false ends the whole walk, not just the series. The selection stays where the walk stopped.
void Maintenance::forEachStudyImage(const std::function<bool()>& perImage) {
  for (int series = 1; series < GridSeries.rowCount(); ++series) {
    GridSeries.Row = series;
    GridSeries_Click();
    for (int image = 1; image < GridImages.rowCount(); ++image) {
      GridImages.Row = image;
      // No picture is drawn for the images of a pass, which need only their boxes and ViewerFile.
      selectImage(false);
      if (!perImage()) return;
    }
  }
}

// Sets the boxes from the selected image row, resolves where its file lies and reads its
// attributes, drawing the picture only on request. ViewerFile is the sign of success: it stays
// empty until the attributes have been read, and the header edit refuses to run while it is empty.
void Maintenance::selectImage(bool render) {
  Picture = QImage();
  ViewerFile.clear();
  if (GridImages.Row < 1 || !GridImages.hasDataRow()) {
    ClearImageSelection();
    return;
  }
  txtInstanceUID = GridImages.cell(GridImages.Row, 0);
  txtImageSeriesUID = GridImages.cell(GridImages.Row, 1);
  txtFileLocation = GridImages.cell(GridImages.Row, 3);
  // The first box keeps the name as stored in the row, the second the place where the file is
  // found now. The two may differ, and the header edit then has two files to write.
  txtFileLocation2 = ResolveImageLocation(txtFileLocation);
  const auto file = files::logicalToFile(txtFileLocation2.toStdString());
  if (!file) {
    AttributeList.clear();
    return;
  }
  // The picture goes through the viewer's image core; a file it cannot render shows nothing.
  if (render) {
    // Whatever goes wrong while drawing costs only the picture; the attributes below are still
    // read, so such an image can still be edited.
    try {
      imaging::MCDicomFile dicom;
      if (dicom.OpenOnDemand(file->string(), true) && dicom.GetFrameCount() > 0) {
        imaging::MCBitmap* frame = dicom.GetFrame(0);
        if (frame && frame->GetBlock())
          Picture = imaging::MCBitmapToGdiplusBitmap(*frame, &dicom, dicom.dicom.IsMonochrome1(), false);
      }
    } catch (...) {
      Picture = QImage();
    }
    // The viewer's three events as the image is shown: its update, its completion and the
    // third, which writes an empty line.
    if (!Picture.isNull()) {
      log_.AddLog(QStringLiteral("dicomviewer1 action update"));
      log_.AddLog(QStringLiteral("dicomviewer1 action complete"));
      log_.AddLog(QString());
    }
  }
  const QString path = QString::fromStdString(file->string());
  ShowImageAttributes(path);
  if (!AttributeList.isEmpty()) ViewerFile = path;
}

// Leaves the list empty when the file cannot be read, which selectImage takes to mean that there
// is no usable file.
void Maintenance::ShowImageAttributes(const QString& file) {
  AttributeList.clear();
  dicom::DicomDataSet ds;
  if (!ds.readFile(file.toStdString())) return;
  QString out;
  Utilities::DumpDataSet(out, QString(), ds);
  AttributeList = out;
}

// ---------------------------------------------------------------------------------------------
// Deletes

void Maintenance::deleteFile(const QString& stored, DeleteOutcome& out) {
  std::string why;
  const auto file = files::logicalToFile(stored.toStdString(), &why);
  if (!file) {
    out.skipped << stored;
    log_.AddLog(QStringLiteral("Not deleted (outside the archive): ") + stored);
    return;
  }
  // A file already missing is nothing to remove; one that stays (protected, a folder in its
  // place) is listed with the reason, since its rows are gone.
  std::error_code ec;
  // symlink_status looks at the link itself and not at its target, so a link in place of an image
  // is reported as not a file and what it points to is left alone. The error code overloads report
  // a failure without an exception, so one bad file does not stop the rest.
  const auto status = std::filesystem::symlink_status(*file, ec);
  if (!std::filesystem::exists(status)) return;
  QString reason;
  if (!std::filesystem::is_regular_file(status))
    reason = QStringLiteral("not a file");
  else if (std::filesystem::remove(*file, ec))
    ++out.files;
  else
    reason = QString::fromStdString(ec ? ec.message() : std::string("not removed"));
  if (reason.isEmpty()) return;
  out.notRemoved << stored + QStringLiteral(" (") + QString::fromStdString(file->string()) + QStringLiteral("): ") +
                        reason;
  log_.AddLog(QStringLiteral("Not deleted: ") + out.notRemoved.last());
}

// A failed delete, or a crash on the way, leaves no row without its file: the rows go together
// and the files only once they are gone.
bool Maintenance::deleteRowsThenFiles(const db::Statement& files, const std::vector<db::Statement>& deletes,
                                      DeleteOutcome& out) {
  bool ok = false;
  db::Cursor c = query(files, ok);
  if (!ok) {
    out.fail(c.error());
    return false;
  }
  // The names must be read now, as the rows that hold them are about to go. The cursor is then
  // released before the transaction begins.
  QStringList stored;
  while (c.next()) stored << c.text(QStringLiteral("Filename"));
  c = db::Cursor();
  db::Connection* conn = db_.MainConnection();
  if (!conn) {
    out.fail(QStringLiteral("No database connection."));
    return false;
  }
  db::Transaction t(*conn);
  if (!t.active()) {
    out.fail(QStringLiteral("The transaction could not begin."));
    return false;
  }
  // The statements run in the given order, and the first failure returns before the commit, so the
  // changes are not kept and no file has been touched yet.
  for (const db::Statement& s : deletes)
    if (!step(s, out)) return false;
  if (!t.commit()) {
    out.fail(QStringLiteral("The changes could not be committed."));
    return false;
  }
  for (const QString& s : stored) {
    deleteFile(s, out);
    doEvents();
  }
  return true;
}

namespace {

// Words the outcome for the user. "Done." stands only for a complete delete; if files were left
// behind, the text says that the rows are deleted and lists the files with the reason. When a
// delete fails, the file count is 0, since the deletes here remove files only after their rows are
// gone.
QString report(const DeleteOutcome& out, const QString& what) {
  QString text;
  if (out.ok) {
    text = out.complete() ? QStringLiteral("Done.") : what + QStringLiteral(": the rows are deleted.");
  } else {
    text = what + QStringLiteral(" stopped: ") + out.error + QStringLiteral("\n") +
           QStringLiteral("%1 image file(s) were deleted before it stopped.").arg(out.files);
  }
  if (!out.skipped.isEmpty())
    text += QStringLiteral("\nNot deleted, outside the archive:\n") + out.skipped.join(QLatin1Char('\n'));
  if (!out.notRemoved.isEmpty())
    text += QStringLiteral("\nThese image files could not be removed and stay on disk:\n") +
            out.notRemoved.join(QLatin1Char('\n'));
  return text;
}

}  // namespace

// Runs one statement of a delete and records its error in the outcome, so a caller can chain steps
// with && and need not report again.
bool Maintenance::step(const db::Statement& statement, DeleteOutcome& out) {
  bool ok = false;
  db::Cursor c = query(statement, ok);
  if (!ok) out.fail(c.error());
  return ok;
}

// Clearing Loading stops a grid load that is still running before rows are deleted beneath it.
// With an empty UID the outcome is marked as nothing to do, and the caller returns it without a
// message.
bool Maintenance::begin(const QString& uid, DeleteOutcome& out) {
  Loading = false;
  out.nothing = uid.isEmpty();
  return !out.nothing;
}

DeleteOutcome Maintenance::DeleteStudyWithFiles(const QString& StudyUID) {
  DeleteOutcome out;
  if (!begin(StudyUID, out)) return out;
  // A UID the archive does not hold is a mistake, not a delete done: its series rows or its study
  // row say it is there.
  bool known = false;
  for (const char* sql : {"SELECT StudyUID_FKey FROM SeriesTable WHERE StudyUID_FKey = ?",
                          "SELECT StudyUID FROM StudyTable WHERE StudyUID = ?"}) {
    bool ok = false;
    db::Cursor c = query(db::Statement(QString::fromLatin1(sql), {StudyUID}), ok);
    if (!ok) {
      out.fail(c.error());
      out.message = report(out, QStringLiteral("Delete Study"));
      return out;
    }
    known = c.next();
    if (known) break;
  }
  if (!known) {
    out.fail(QStringLiteral("no such study"));
    out.message = QStringLiteral("Delete Study: the archive holds no study ") + StudyUID + QStringLiteral("; nothing was deleted.");
    return out;
  }
  const QString images =
      QStringLiteral(" FROM ImageTable WHERE SeriesUID_FKey IN (SELECT SeriesUID FROM SeriesTable WHERE StudyUID_FKey = ?)");
  // Images go before series, because the image statements find their rows through the series
  // table; with the series deleted first they would match none.
  deleteRowsThenFiles(db::Statement(QStringLiteral("SELECT Filename") + images, {StudyUID}),
                      {db::Statement(QStringLiteral("DELETE") + images, {StudyUID}),
                       db::Statement(QStringLiteral("DELETE FROM SeriesTable WHERE StudyUID_FKey = ?"), {StudyUID}),
                       db::Statement(QStringLiteral("DELETE FROM StudyTable WHERE StudyUID = ?"), {StudyUID})},
                      out);
  // Makes the receive path check the study row of its next image again, since that row may just
  // have been deleted. It is also called after a failed delete, where it does no more than prompt
  // that check.
  if (ClearLastStoredStudy) ClearLastStoredStudy();
  out.message = report(out, QStringLiteral("Delete Study"));
  return out;
}

DeleteOutcome Maintenance::DeleteSeriesWithFiles(const QString& SeriesUID) {
  DeleteOutcome out;
  if (!begin(SeriesUID, out)) return out;
  bool ok = false;
  db::Cursor c =
      query(db::Statement(QStringLiteral("SELECT SeriesUID FROM SeriesTable WHERE SeriesUID = ?"), {SeriesUID}), ok);
  const bool known = ok && c.next();
  if (!ok) out.fail(c.error());
  c = db::Cursor();
  // A series the table does not hold deletes nothing.
  const QString images = QStringLiteral(" FROM ImageTable WHERE SeriesUID_FKey = ?");
  if (known)
    deleteRowsThenFiles(db::Statement(QStringLiteral("SELECT Filename") + images, {SeriesUID}),
                        {db::Statement(QStringLiteral("DELETE") + images, {SeriesUID}),
                         db::Statement(QStringLiteral("DELETE FROM SeriesTable WHERE SeriesUID = ?"), {SeriesUID})},
                        out);
  out.message = report(out, QStringLiteral("Delete Series"));
  return out;
}

// Deletes only the rows; the image files stay on disk, unlike in DeleteSeriesWithFiles.
DeleteOutcome Maintenance::DeleteSeriesRows(const QString& SeriesUID) {
  DeleteOutcome out;
  if (!begin(SeriesUID, out)) return out;
  // The image rows and the series row go together or not at all.
  db::Connection* conn = db_.MainConnection();
  if (!conn) {
    out.fail(QStringLiteral("No database connection."));
  } else {
    // The conditions below are one chain: a step that fails has already recorded its error and
    // keeps the commit from being tried, and only a failed commit reaches the last message. The
    // inner scope ends the transaction before the report is made.
    db::Transaction t(*conn);
    if (!t.active())
      out.fail(QStringLiteral("The transaction could not begin."));
    else if (step(db::Statement(QStringLiteral("DELETE FROM ImageTable WHERE SeriesUID_FKey = ?"), {SeriesUID}), out) &&
             step(db::Statement(QStringLiteral("DELETE FROM SeriesTable WHERE SeriesUID = ?"), {SeriesUID}), out) &&
             !t.commit())
      out.fail(QStringLiteral("The changes could not be committed."));
  }
  out.message = report(out, QStringLiteral("Delete"));
  return out;
}

DeleteOutcome Maintenance::DeleteImage() {
  DeleteOutcome out;
  if (txtInstanceUID.isEmpty()) {
    out.nothing = true;
    return out;
  }
  // The row and the file come from the same row, so neither can go without the other.
  bool ok = false;
  // One condition serves both the select and the delete, so the files removed are those of the
  // rows removed. With the series UID in it, an instance UID that occurs in another series as well
  // is deleted only in the selected one.
  const db::Statement where(QStringLiteral(" FROM ImageTable WHERE InstanceUID = ? AND SeriesUID_FKey = ?"),
                            {txtInstanceUID, txtImageSeriesUID});
  db::Cursor c = query(db::Statement(QStringLiteral("SELECT Filename") + where.sql, where.values), ok);
  QStringList stored;
  while (ok && c.next()) stored << c.text(QStringLiteral("Filename"));
  if (!ok) out.fail(c.error());
  c = db::Cursor();
  if (out.ok && step(db::Statement(QStringLiteral("DELETE") + where.sql, where.values), out)) {
    Picture = QImage();
    ViewerFile.clear();
    for (const QString& s : stored) deleteFile(s, out);
  }
  // Reloaded after a failure too, so the grid shows what the table holds. This must come last: it
  // selects the first remaining image and so overwrites the boxes that named the deleted one.
  LoadImageGrid();
  out.message = report(out, QStringLiteral("Delete Image"));
  return out;
}

// Copies the study's result rows to the history table, deletes them and blanks the study's result
// status, all in one transaction, so a result is not deleted unless its copy is kept. The study
// itself and its images are not touched.
DeleteOutcome Maintenance::DeleteResult(const QString& StudyUID) {
  DeleteOutcome out;
  if (!begin(StudyUID, out)) return out;
  db::Connection* conn = db_.MainConnection();
  auto fail = [&](const QString& error) {
    out.fail(error);
    out.message = report(out, QStringLiteral("Delete Result"));
    return out;
  };
  // A UID the archive does not hold is a mistake, not a delete done; result rows left behind by
  // a deleted study are still the study's to delete.
  bool known = false;
  for (const char* sql : {"SELECT StudyUID FROM StudyTable WHERE StudyUID = ?",
                          "SELECT StudyUID FROM tblExamResult WHERE StudyUID = ?"}) {
    bool ok = false;
    db::Cursor c = query(db::Statement(QString::fromLatin1(sql), {StudyUID}), ok);
    if (!ok) return fail(c.error());
    known = c.next();
    if (known) break;
  }
  if (!known) {
    out.fail(QStringLiteral("no such study"));
    out.message = QStringLiteral("Delete Result: the archive holds no study ") + StudyUID +
                  QStringLiteral("; nothing was deleted.");
    return out;
  }
  if (!conn) return fail(QStringLiteral("No database connection."));
  db::Transaction t(*conn);
  if (!t.active()) return fail(QStringLiteral("The transaction could not begin."));

  // MakeResultHistory: every result row of the study, values as they are stored.
  const QString select = QStringLiteral("SELECT %1 FROM tblExamResult WHERE StudyUID = ?").arg(kHistoryColumns);
  db::Cursor c = conn->exec(db::Statement(QStringLiteral("SELECT count(*) AS n FROM tblExamResult WHERE StudyUID = ?"),
                                          {StudyUID}));
  const bool counted = c.ok() && c.next();
  const int rows = counted ? c.value(0).toInt() : 0;
  // The error text is taken from the cursor before the cursor is replaced on the next line.
  const QString countError = c.error();
  c = db::Cursor();
  if (!counted) {
    const QString e = countError.isEmpty() ? QStringLiteral("no count") : countError;
    if (Tell) Tell(QString::fromLatin1(kHistoryFailed) + e);
    log_.AddLog(select);
    return fail(e);
  }
  // A study without result rows is not an error: the user is told that there is no history to
  // keep, and the status below is still blanked.
  if (rows == 0) {
    if (Tell) Tell(QString::fromLatin1(kNoHistory));
  } else {
    // The same column list serves the insert and the select, which keeps each value in its own
    // column. A column added to the list must exist in both tables.
    const QString insert = QStringLiteral("INSERT INTO tblExamResultHist(%1) ").arg(kHistoryColumns) + select;
    c = conn->exec(db::Statement(insert, {StudyUID}));
    if (!c.ok()) {
      const QString e = c.error();
      if (Tell) Tell(QString::fromLatin1(kHistoryFailed) + e);
      log_.AddLog(insert);
      return fail(e);
    }
    c = db::Cursor();
  }
  c = conn->exec(db::Statement(QStringLiteral("DELETE FROM tblExamResult WHERE StudyUID = ?"), {StudyUID}));
  if (c.ok()) {
    c = db::Cursor();
    // An empty status is what the NoResult filter of the study search looks for, so the study is
    // listed there again. If the delete before failed, this update is skipped and the check below
    // reports the delete's error.
    c = conn->exec(db::Statement(QStringLiteral("UPDATE StudyTable SET ResultStatus = '' WHERE StudyUID = ?"),
                                 {StudyUID}));
  }
  if (!c.ok()) {
    log_.LogError(QStringLiteral("db execute ") + c.error(), -1);
    return fail(c.error());
  }
  c = db::Cursor();
  if (!t.commit()) return fail(QStringLiteral("The changes could not be committed."));
  if (ClearLastStoredStudy) ClearLastStoredStudy();
  out.message = report(out, QStringLiteral("Delete Result"));
  return out;
}

}  // namespace tavren::server::admin
