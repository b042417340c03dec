/*
 * Holds one exam: it fills patient and study members from the archive database, lists the study's
 * series and derives the folders its files go to. StudyUID has to be set before GetExamInfo or a
 * listing, since both select by it. LoadgrdSeries resets the list and hands over to
 * RetrieveSeriesList, which prepares the study folder when files are copied and then reads the
 * series from the database or from a DICOM archive. Both routes move the member SeriesUID along as
 * they go, because the folder functions read it. Key images belong to the current SeriesUID, and
 * results are looked up by study and modality.
 */
#include "Exam.h"

#include "ClientError.h"
#include "ClientState.h"
#include "DbRoutines.h"
#include "General.h"
#include "LogRoutines.h"
#include "platform/db/Connection.h"
#include "platform/dicom/DicomQuery.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QSemaphore>
#include <QThreadPool>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

db::Cursor run(const db::Statement& statement) { return RunOnClient(statement); }

// A folder setting without its trailing separators.
QString root(QString folder) {
  while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))) folder.chop(1);
  // A folder of a single character is kept, so "/" does not become an empty path.
  return folder;
}

// One level (or, through its "\", several) under a folder.
QString under(const QString& folder, const QString& name) {
  // A name such as "2024\CT" becomes the two levels "2024/CT".
  QString levels = name;
  levels.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return folder + QLatin1Char('/') + levels;
}

QString nodeMissing() { return QStringLiteral("Element not found"); }

// The Patient ID's part of its local folder name. SafeName drops "/" and turns blanks, "'" and
// "." into "_", so two IDs could meet in one folder ("P184/E" and "P184E"); and a "\" would make
// the ID a folder level inside another patient's folder. An ID that SafeName would change, or
// that holds a "\", is written with "_" for its "\" and followed by a blank and a short digest
// of the ID as it is: no ID kept as it is holds a blank after SafeName, so the two kinds never
// meet, and every ID that SafeName leaves as it is keeps the folder it always had.
QString patientIdPart(const QString& patientID, QString* digestSuffix) {
  // Emptied first, so an ID that is returned unchanged adds nothing to the folder name.
  digestSuffix->clear();
  if (SafeName(patientID) == patientID && !patientID.contains(QLatin1Char('\\'))) return patientID;
  // Taken from the ID before any character is replaced, so "P1\A" and "P1_A" do not end up with
  // the same name. Four bytes give eight hexadecimal digits.
  const QByteArray digest = QCryptographicHash::hash(patientID.toUtf8(), QCryptographicHash::Sha256);
  *digestSuffix = QLatin1Char(' ') + QString::fromLatin1(digest.left(4).toHex());
  return QString(patientID).replace(QLatin1Char('\\'), QLatin1Char('_'));
}

}  // namespace

// The DICOM database's name as the settings give it ("DICOM" when they name none usable).
QString clsExam::DicomTable(const char* name) {
  // A database name becomes part of the SQL text and cannot be bound as a value, so only a plain
  // identifier is accepted from the settings.
  const QString configured = Client().DatabaseName;
  const QString database =
      db::Connection::isIdentifier(configured) ? configured : QStringLiteral("DICOM");
  db::Connection* c = Client().DBConnection;
  const db::Dialect dialect = c ? c->dialect() : db::Dialect(db::Backend::SQLite);
  return dialect.table(database, QString::fromLatin1(name));
}

bool clsExam::Tracing() { return Client().Settings.chkTraceMode == 1; }

// The day that OLE automation dates count from. SetExamInfo uses it for an unknown study date, so
// StudyDate stays a valid date.
QDateTime clsExam::ZeroDate() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

// Day and month carry no leading zero: 5 March 2024 gives "3/5/2024".
QString clsExam::DateText(const QDate& date) { return date.toString(QStringLiteral("M/d/yyyy")); }

// The outer join keeps studies whose patient row is absent. The given study is left out and the
// newest comes first. The cursor is returned unchecked, so the caller must test ok() before
// reading.
db::Cursor clsExam::PastStudies(const QString& PatientID, const QString& StudyUID) {
  return run(db::Statement(
      QStringLiteral("SELECT ST.StudyUID, ST.PatientID_FKey, ST.StudyDescription, ST.StudyDate FROM %1 ST "
                     "LEFT OUTER JOIN %2 PT ON ST.PatientID_FKey = PT.PatientID "
                     "WHERE ST.PatientID_FKey = ? AND ST.StudyUID <> ? ORDER BY ST.StudyDate DESC")
          .arg(ClientTable("DICOM", "StudyTable"), ClientTable("DICOM", "PatientTable")),
      {PatientID, StudyUID}));
}

// Clears the texts and the two form flags only. StudyDate, ImageCount, ResultStatus, the series
// list and the key images keep their values.
void clsExam::InitMembers() {
  Name_First = Name_Middle = Name_Last = Sex = PatientID = StudyID = StudyUID = SeriesNum = SeriesUID = SeriesDesc =
      RevenueID = ExamName = Age = LinkHospNum = LinkPatName = AccessionNum = Modality = HMO = Institution = QString();
  MyfrmResultEntryDisplayed = MyfrmTechEntryDisplayed = false;
}

// The parts are not trimmed, so an empty middle name leaves a blank at the end.
QString clsExam::PatientName() const { return Name_Last + QStringLiteral(", ") + Name_First + QLatin1Char(' ') + Name_Middle; }

// Copies between the two arguments and leaves this object alone. The series list, key images,
// tree, copy settings and staging folder are not carried over. A new member reaches the target
// only when a line is added here.
void clsExam::CopyObject(const clsExam& Source, clsExam& Target) const {
  Target.StudyDate = Source.StudyDate;
  Target.Name_First = Source.Name_First;
  Target.Name_Middle = Source.Name_Middle;
  Target.Name_Last = Source.Name_Last;
  Target.Sex = Source.Sex;
  Target.Age = Source.Age;
  Target.PatientID = Source.PatientID;
  Target.RevenueID = Source.RevenueID;
  Target.ExamName = Source.ExamName;
  Target.ExamAndSeriesName = Source.ExamAndSeriesName;
  Target.StudyID = Source.StudyID;
  Target.StudyUID = Source.StudyUID;
  Target.SeriesNum = Source.SeriesNum;
  Target.SeriesDesc = Source.SeriesDesc;
  Target.SeriesUID = Source.SeriesUID;
  Target.LinkHospNum = Source.LinkHospNum;
  Target.LinkPatName = Source.LinkPatName;
  Target.AccessionNum = Source.AccessionNum;
  Target.RegNum = Source.RegNum;
  Target.Modality = Source.Modality;
  Target.ImageCount = Source.ImageCount;
  Target.ResultStatus = Source.ResultStatus;
  Target.HMO = Source.HMO;
  Target.MyfrmResultEntryDisplayed = Source.MyfrmResultEntryDisplayed;
  Target.MyfrmTechEntryDisplayed = Source.MyfrmTechEntryDisplayed;
  Target.Institution = Source.Institution;
}

bool clsExam::StudyInArchive(const QString& StudyUID) {
  db::Cursor r = run(db::Statement(QStringLiteral("SELECT 1 FROM %1 WHERE StudyUID = ?").arg(DicomTable("StudyTable")),
                                   {StudyUID}));
  // A failed query throws, so false means that the study is really not there and not that the
  // database could not be asked.
  if (!r.ok()) throw ClientError(r.error());
  return r.next();
}

QString clsExam::NoSuchStudy(const QString& StudyUID) {
  return QStringLiteral("No such study in the archive: ") + StudyUID;
}

QStringList clsExam::StudyModalities(const QString& StudyUID) {
  db::Connection* c = Client().DBConnection;
  // Tested here although run() copes with a missing connection, because the dialect is needed to
  // build the statement.
  if (!c) throw ClientError(QStringLiteral("The database connection is not open."));
  db::Cursor r =
      run(db::Statement(QStringLiteral("SELECT Modality FROM %1 WHERE StudyUID_FKey = ? ORDER BY %2, SeriesUID")
                            .arg(DicomTable("SeriesTable"), c->dialect().safeInteger(QStringLiteral("SeriesNumber"))),
                        {StudyUID}));
  if (!r.ok()) throw ClientError(r.error());
  QStringList modalities;
  // Each modality is kept once, at its first place in series order: CT, SR, CT gives CT, SR.
  while (r.next())
    if (const QString m = r.text(QStringLiteral("Modality")); !modalities.contains(m)) modalities << m;
  return modalities;
}

// The patient join is an inner one, so a study without a patient row gives no row at all. The
// limit is applied after the ordering, which makes the choice of series the same on each call.
db::Statement clsExam::ExamInfoStatement(const db::Dialect& dialect, const QString& StudyUID) {
  // The series join is an outer one, so a study without series still fills its members; of
  // several series the first by number gives the modality.
  const QString sql =
      QStringLiteral("SELECT PL.StudyID, P.PatientID, P.Name_Last, P.Name_First, P.Name_Middle, P.Sex, "
                     "PL.StudyDescription, PL.StudyDate, PL.StudyTime, P.DateOfBirth, PL.AccessionNumber, "
                     "PL.ResultStatus, PL.InstitutionName, SE.Modality AS SEM "
                     "FROM %1 PL INNER JOIN %2 P ON P.PatientID = PL.PatientID_FKey "
                     "LEFT OUTER JOIN %3 SE ON SE.StudyUID_FKey = PL.StudyUID "
                     "WHERE PL.StudyUID = ? ORDER BY %4, SE.SeriesUID")
          .arg(DicomTable("StudyTable"), DicomTable("PatientTable"), DicomTable("SeriesTable"),
               dialect.safeInteger(QStringLiteral("SE.SeriesNumber"))) +
      dialect.limit(1);
  return db::Statement(sql, {StudyUID});
}

void clsExam::GetExamInfo() {
  // Without a database the members stay as the caller has set them, and this is not an error.
  if (Client().NoDatabaseMode == 1) return;
  db::Connection* c = Client().DBConnection;
  if (!c) throw ClientError(QStringLiteral("The database connection is not open."));
  db::Cursor r = run(ExamInfoStatement(c->dialect(), StudyUID));
  if (!r.ok()) throw ClientError(r.error());
  // An unknown study also leaves the members unchanged, so a caller reusing an object should call
  // InitMembers first if old values must not remain.
  if (!r.next()) return;
  QHash<QString, QString> row;
  // Keys are lower-cased because backends may report column names in different letter case, and
  // SetExamInfo looks them up in lower case.
  for (int i = 0; i < r.columnCount(); ++i) row.insert(r.columnName(i).toLower(), r.text(r.columnName(i)));
  // Dates and times as ISO text, whatever the backend keeps them as.
  const auto date = r.date(QStringLiteral("StudyDate"));
  const auto time = r.time(QStringLiteral("StudyTime"));
  const auto born = r.date(QStringLiteral("DateOfBirth"));
  // Replaces the raw text stored by the loop above. An unknown value becomes empty text, which
  // SetExamInfo turns into its default.
  row.insert(QStringLiteral("studydate"), date ? date->toString(Qt::ISODate) : QString());
  row.insert(QStringLiteral("studytime"), time ? time->toString(QStringLiteral("HH:mm:ss")) : QString());
  row.insert(QStringLiteral("dateofbirth"), born ? born->toString(Qt::ISODate) : QString());
  SetExamInfo(row);
}

// Takes the row as text, so it needs no cursor or connection. Keys must be lower case, dates
// yyyy-MM-dd and times HH:mm:ss; an absent key counts as empty. StudyUID is not taken from the
// row.
void clsExam::SetExamInfo(const QHash<QString, QString>& row) {
  const auto text = [&](const char* column) { return row.value(QString::fromLatin1(column)); };
  Modality = text("sem");
  StudyID = text("studyid");
  PatientID = text("patientid");
  Name_Last = text("name_last");
  Name_First = text("name_first");
  Name_Middle = text("name_middle");
  Sex = text("sex");
  ExamName = text("studydescription");
  // An unknown date is the zero date, an unknown time midnight.
  const QDate date = QDate::fromString(text("studydate").left(10), Qt::ISODate);
  // Only the first eight characters are read, so "14:05:09.250" gives 14:05:09.
  const QTime time = QTime::fromString(text("studytime").left(8), QStringLiteral("HH:mm:ss"));
  StudyDate = QDateTime(date.isValid() ? date : ZeroDate().date(), time.isValid() ? time : QTime(0, 0));
  const QDate born = QDate::fromString(text("dateofbirth").left(10), Qt::ISODate);
  // Age holds the date of birth as text, such as "3/5/1980", not a number of years.
  Age = born.isValid() ? DateText(born) : QString();
  AccessionNum = text("accessionnumber");
  ResultStatus = text("resultstatus");
  Institution = text("institutionname");
  if (Modality.isEmpty()) Modality = QStringLiteral("DefModality");
  if (Institution.isEmpty()) Institution = QStringLiteral("DefInstitution");
}

// Without a tree the answer is false, so the functions that add nodes go on to their own check and
// throw there.
bool clsExam::NodeExists(const QString& strKey) const { return myTreeView && myTreeView->hasNode(strKey); }

void clsExam::AddPatTree(const QString& pPatID, const QString& PatName) {
  // The prefixes "PAT ", "STU " and "SER " keep the three kinds of node apart even where their IDs
  // are equal.
  const QString key = QStringLiteral("PAT ") + pPatID;
  if (NodeExists(key)) return;
  if (!myTreeView) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  myTreeView->addNode(key, QString(), PatName + QLatin1Char(' ') + pPatID, 1);
}

// The patient's node must have been added by AddPatTree first, since the new node goes under its
// key.
void clsExam::AddStudyTree(const QString& pStudUID, const QString& pPatID, const QString& pStudDesc,
                           const QString& pStudDate) {
  if (!myTreeView) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  const QString key = QStringLiteral("STU ") + pStudUID;
  if (!NodeExists(key) &&
      !myTreeView->addNode(key, QStringLiteral("PAT ") + pPatID, pStudDate + QLatin1Char(' ') + pStudDesc, 2))
    throw ClientError(nodeMissing());
  // Reached for a study that was in the tree already as well, so adding it again still selects it.
  myTreeView->selectCollapsed(key);
}

// The parent is the study in the member StudyUID, not an argument, so its node must exist before a
// new series is added. A series already in the tree keeps its first label.
void clsExam::AddSeriesTree(const QString& SeriesUID, const QString& SeriesDesc, const QString& SeriesNum,
                            const QString& SeriesModality) {
  const QString key = QStringLiteral("SER ") + SeriesUID;
  if (NodeExists(key)) return;
  if (!myTreeView) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  if (!myTreeView->addNode(key, QStringLiteral("STU ") + StudyUID,
                           SeriesModality + QStringLiteral(" SERIES ") + SeriesNum + QLatin1Char(' ') + SeriesDesc, 3))
    throw ClientError(nodeMissing());
}

QString clsExam::GetPatientFolder() const {
  // The digest is appended outside SafeName, which would turn its leading blank into "_" and
  // remove what sets changed IDs apart.
  QString digest;
  const QString id = patientIdPart(PatientID, &digest);
  return under(root(Client().Settings.txtLocalFolder),
               QStringLiteral("PAT ") +
                   SafeName(Name_Last + QLatin1Char('^') + Name_First + QLatin1Char('^') + Name_Middle +
                            QStringLiteral(" - ") + id) +
                   digest);
}

// Only the ID is compared, so a folder made under another spelling of the patient's name is still
// found. It has to build the ending exactly as GetPatientFolder does; change both together.
bool clsExam::IsPatientFolderOf(const QString& folderName, const QString& patientID) {
  QString digest;
  const QString id = patientIdPart(patientID, &digest);
  // SafeName changes one character at a time: the name's part ends in that of " - " and the ID.
  return folderName.startsWith(QStringLiteral("PAT ")) &&
         folderName.endsWith(SafeName(QStringLiteral(" - ") + id) + digest);
}

QString clsExam::GetStudyFolder() const {
  // A staging folder, when set, replaces the whole path. GetSeriesFolder builds on this result, so
  // the series folders move with it.
  return GetStudyStaging.isEmpty() ? under(GetPatientFolder(), QStringLiteral("STU ") + SafeName(StudyUID)) : GetStudyStaging;
}

QString clsExam::GetSeriesFolder() const { return under(GetStudyFolder(), QStringLiteral("SER ") + SafeName(SeriesUID)); }

QString clsExam::cacheRoot() const {
  const QString folder = root(Client().CacheFolderUsed);
  // Without a cache folder the paths would start at the file-system root.
  if (folder.isEmpty()) LogMessage(QStringLiteral("No cache folder is set: the cache is not used."));
  return folder;
}

QString clsExam::CachePatientFolder() const {
  const QString cache = cacheRoot();
  if (cache.isEmpty()) return {};
  // For 5 March 2024, CT and patient P184 the levels are 2024, the institution, CT, 3_5_2024 and
  // P184. The institution is cut to 50 characters, which limits the path's length.
  const QString levels = StudyDate.toString(QStringLiteral("yyyy")) + QLatin1Char('\\') + Institution.left(50) +
                         QLatin1Char('\\') + Modality + QLatin1Char('\\') +
                         StudyDate.toString(QStringLiteral("M_d_yyyy")) + QLatin1Char('\\') + PatientID;
  return under(cache + QStringLiteral("/IMAGES"), SafeName(levels));
}

QString clsExam::CacheStudyFolder() const {
  const QString patient = CachePatientFolder();
  // An empty path means that there is no cache, and it is passed on as it is; adding a level would
  // turn it into a path from the root.
  return patient.isEmpty() ? patient : under(patient, SafeName(StudyUID));
}

QString clsExam::CacheSeriesFolder() const {
  const QString study = CacheStudyFolder();
  // The last level is the series number here, while GetSeriesFolder uses the series UID.
  return study.isEmpty() ? study : under(study, SafeName(SeriesNum));
}

void clsExam::ClearSeriesList() {
  // The two lists run in parallel, one entry each per series, so they are cleared and extended
  // together.
  SeriesList.clear();
  SeriesListImages.clear();
}

void clsExam::AddSeriesToList(const QString& SeriesUID, const QString& SeriesDescription, const QString& SeriesNumber,
                              const QString& Modality, std::optional<int> Images) {
  // SeriesCount returns a 16-bit number, whose largest value is 32767; one more entry would make
  // the count negative.
  if (SeriesList.size() >= 32767) throw ClientError(QStringLiteral("Overflow"));
  SeriesList.push_back({SeriesUID, SeriesDescription, SeriesNumber, Modality});
  // An empty optional means that the number of images is unknown, which is different from 0.
  SeriesListImages.push_back(Images);
}

std::int16_t clsExam::SeriesCount() const { return static_cast<std::int16_t>(SeriesList.size()); }

QString clsExam::SeriesListItem(std::int16_t Row, std::int16_t FieldCol) const {
  // Rows and columns count from 1. The columns are UID, description, number and modality, so row
  // 1, column 3 reads SeriesList[0][2], the first series' number.
  if (Row < 1 || Row > SeriesCount() || FieldCol < 1 || FieldCol > 4) throw ClientError(QStringLiteral("Subscript out of range"));
  return SeriesList[static_cast<size_t>(Row - 1)][static_cast<size_t>(FieldCol - 1)];
}

void clsExam::LoadgrdSeries() {
  ShowProgress(0);
  // The progress window goes away whatever the listing does; its error still reaches the caller.
  struct Hide {
    ~Hide() { HideProgress(); }
  } hide;
  ClearSeriesList();
  // Cleared for each listing, because PrepareStudyFolder does nothing while it is set.
  AlreadyExists = false;
  ShowImages = true;
  RetrieveSeriesList();
}

void clsExam::RetrieveSeriesList() {
  SeriesListError.clear();
  // Automatic fetching overrides the caller's choice and copies to the cache folder. It must come
  // before the CopyMode test below, which decides whether a study folder is prepared.
  if (Client().Settings.chkAutoGet == 1) {
    SaveFiles = true;
    CopyMode = 2;
  }
  if (CopyMode != 0) PrepareStudyFolder();
  // The database route throws on failure, while the DICOM route leaves its error in
  // SeriesListError. A caller has to be ready for both.
  if (Client().ActiveDicomRetrieve == 0) LoadSeriesFromDB();
  else SeriesRetrieveDicom();
}

void clsExam::PrepareStudyFolder() {
  if (AlreadyExists) return;
  // Mode 1 is the local study folder and mode 2 the cache. Any other mode gives an empty path, for
  // which nothing is looked up or created.
  const QString folder = CopyMode == 1 ? GetStudyFolder() : CopyMode == 2 ? CacheStudyFolder() : QString();
  if (!folder.isEmpty() && QDir(folder).exists()) {
    AlreadyExists = true;
    return;
  }
  // Created only after the check for an existing folder; the other way round each new study would
  // count as already there.
  if (SaveFiles && !folder.isEmpty()) MakePath(folder + QLatin1Char('/'));
  AlreadyExists = false;
}

void clsExam::MakeSeriesFolder() {
  if (!SaveFiles) return;
  // Uses the current series members, so the loops that list series set SeriesUID before they call
  // this.
  const QString folder = CopyMode == 1 ? GetSeriesFolder() : CopyMode == 2 ? CacheSeriesFolder() : QString();
  if (!folder.isEmpty()) MakePath(folder + QLatin1Char('/'));
}

void clsExam::LoadSeriesFromDB() {
  db::Connection* c = Client().DBConnection;
  if (!c) throw ClientError(QStringLiteral("The database connection is not open."));
  // A series number that is no number sorts as 0.
  // With each series its image count now, which a fetch that ends early counts it by.
  db::Cursor r = run(db::Statement(
      QStringLiteral("SELECT SeriesUID, Modality, SeriesNumber, SeriesDescription, "
                     "(SELECT COUNT(*) FROM %3 i WHERE i.SeriesUID_FKey = s.SeriesUID) AS Images FROM %1 s "
                     "WHERE StudyUID_FKey = ? ORDER BY %2, SeriesUID")
          .arg(DicomTable("SeriesTable"), c->dialect().safeInteger(QStringLiteral("SeriesNumber")),
               DicomTable("ImageTable")),
      {StudyUID}));
  if (!r.ok()) throw ClientError(r.error());
  // The stop request is tested before each row. Series read up to then stay in the list and in the
  // tree.
  while (!Client().StopRequested && r.next()) {
    // Set on the member and not on a local, because MakeSeriesFolder works out its path from it.
    // After the loop it holds the last series read.
    SeriesUID = r.text(QStringLiteral("SeriesUID"));
    const QString description = r.text(QStringLiteral("SeriesDescription"));
    const QString number = r.text(QStringLiteral("SeriesNumber"));
    const QString modality = r.text(QStringLiteral("Modality"));
    AddSeriesToList(SeriesUID, description, number, modality, r.value(QStringLiteral("Images")).toInt());
    if (ShowImages) AddSeriesTree(SeriesUID, description, number, modality);
    MakeSeriesFolder();
  }
}

void clsExam::SeriesRetrieveDicom() {
  const ClientState& s = Client();
  SeriesListError.clear();
  dicom::DicomQuery q;
  q.Node = s.ActiveRemoteNode.toStdString();
  q.Port = s.ActiveRemotePort.trimmed().toInt();
  q.CallingAE = s.ActiveCallingAE.toStdString();
  q.CalledAE = s.ActiveRemoteAE.toStdString();
  // In the study root model the study UID alone selects the series, so the patient ID is left
  // empty.
  q.Root = "STUDY";
  q.Level = "SERIES";
  q.StudyUID = StudyUID.toStdString();
  q.PatientID.clear();
  q.SeriesUID.clear();
  q.InstanceUID.clear();
  // Return keys: the series number, the modality and the description.
  q.Keys.setString(tags::SeriesNumber, "");
  q.Keys.setString(tags::Modality, "");
  q.Keys.setString(tags::SeriesDescription, "");
  q.Keys.setString(tags::NumberOfSeriesRelatedInstances, "");
  // Checked before the query starts, so an unusable address is reported without a connection
  // attempt.
  if (const QString problem = ArchiveAddressProblem(); !problem.isEmpty()) {
    HideProgress();
    SeriesListError = problem;
    LogMessage(SeriesListError);
    return;
  }

  std::vector<dicom::DicomDataSet> matches;
  dicom::DicomStatus status;
  // The locals can be captured by reference because RunOnWorker returns only when the work has
  // ended.
  RunOnWorker([&] { matches = q.DoQuery(&status); });

  try {
    // Matches are listed before the final status is tested, so a query that fails part of the way
    // still shows the series it delivered.
    for (const dicom::DicomDataSet& match : matches) {
      SeriesUID = QString::fromStdString(match.getString(tags::SeriesInstanceUID));
      SeriesNum = QString::fromStdString(match.getString(tags::SeriesNumber));
      const QString description = QString::fromStdString(match.getString(tags::SeriesDescription));
      const QString modality = QString::fromStdString(match.getString(tags::Modality));
      // The series' image count, where the archive answers it (an optional key).
      bool counted = false;
      const int images =
          QString::fromStdString(match.getString(tags::NumberOfSeriesRelatedInstances)).trimmed().toInt(&counted);
      // An absent, unreadable or negative count is stored as unknown: "" and "-1" give no count,
      // "0" gives zero images.
      AddSeriesToList(SeriesUID, description, SeriesNum, modality,
                      counted && images >= 0 ? std::optional<int>(images) : std::nullopt);
      if (CopyMode == 0) AddSeriesTree(SeriesUID, description, SeriesNum, modality);
      MakeSeriesFolder();
    }
  } catch (const std::exception& e) {
    // The error is kept in SeriesListError and not thrown again; series added before it remain in
    // the list.
    HideProgress();
    SeriesListError = ErrorDescription(e);
    LogMessage(SeriesListError);
    return;
  }
  if (dicom::isFailureStatus(status.code)) {
    HideProgress();
    // The archive's own comment is preferred. Otherwise the status is shown as four hexadecimal
    // digits, so 290 reads "0122".
    SeriesListError = status.errorComment.empty()
                          ? QStringLiteral("The series query failed (status %1).").arg(status.code, 4, 16, QLatin1Char('0'))
                          : QString::fromStdString(status.errorComment);
    LogMessage(SeriesListError);
  }
}

void clsExam::RunOnWorker(const std::function<void()>& work) {
  // The association runs on a worker while the windows (and the progress window) go on. The
  // pool's threads outlive the call: an image-by-image retrieve starts no thread per image.
  QEventLoop loop;
  // Tells whether the work has ended, which the event loop alone cannot, since a quit can be
  // queued before the loop runs.
  QSemaphore finished;
  QThreadPool::globalInstance()->start([&] {
    try {
      work();
    } catch (...) {
      // The calls report through their status; nothing may leave the thread.
    }
    // Queued to the loop, which runs it once it has started (or drops it with itself).
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Released after the quit is queued. Whoever acquires it therefore knows that the worker no
    // longer needs the loop.
    finished.release();
  });
  // Work that has already ended skips the loop altogether.
  if (!finished.tryAcquire()) {
    // Window events are handled while waiting, so other handlers can run, and change this object,
    // before the caller continues.
    loop.exec();
    // The loop may end before the worker has reached release(); waiting here keeps the captured
    // locals in place until it has.
    finished.acquire();
  }
}

void clsExam::SeriesRetrieveCache() {
  ClearSeriesList();
  // Reads the study folder that GetStudyFolder gives, staging included. A folder that does not
  // exist gives an empty list.
  const QDir study(GetStudyFolder());
  // Plain folders only: no links, nothing hidden.
  const QStringList names = study.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
  for (const QString& name : names) {
    SeriesUID = name;
    // Drops the four characters of "SER ". What remains is the UID as SafeName wrote it, so "SER
    // 1_2_3" is listed as "1_2_3". A folder name tells nothing of the other fields, and the image
    // count stays unknown.
    AddSeriesToList(name.mid(4), QString(), QString(), QString());
  }
  SeriesUID.clear();
}

void clsExam::LoadKeyImages() {
  // Emptied before the query, so after a failure or for a series without a row no marks of the
  // previous series remain.
  KeyImages.clear();
  db::Cursor r = run(db::Statement(
      QStringLiteral("SELECT KeyImages FROM %1 WHERE SeriesUID = ? ORDER BY ID").arg(DicomTable("KeyImages")),
      {SeriesUID}));
  if (!r.ok()) {
    LogMessage(r.error());
    return;
  }
  if (!r.next()) return;
  const QVariant v = r.value(QStringLiteral("KeyImages"));
  if (v.isNull()) LogMessage(QStringLiteral("Invalid use of Null"));
  else KeyImages = v.toString();
}

void clsExam::SaveKeyImages() {
  db::Connection* c = Client().DBConnection;
  if (!c) {
    LogMessage(QStringLiteral("The database connection is not open."));
    return;
  }
  // One row per series (unique key): the first save inserts, later ones update.
  const QString upsert = c->dialect().upsert(DicomTable("KeyImages"), {QStringLiteral("SeriesUID")},
                                             {QStringLiteral("SeriesUID"), QStringLiteral("KeyImages")},
                                             {QStringLiteral("KeyImages")});
  // An empty list is stored as empty text, not as NULL.
  const QString text = KeyImages.isNull() ? QStringLiteral("") : KeyImages;
  // Writes the whole list as this object holds it, replacing what is stored. To change a single
  // mark, MarkKeyImage reads the stored list first.
  db::Cursor r = run(db::Statement(upsert, {SeriesUID, text}));
  if (!r.ok()) LogMessage(r.error());
}

bool clsExam::MarkKeyImage(int number, bool marked) {
  db::Connection* c = Client().DBConnection;
  // The transaction is begun on the connection itself and not through RunOnClient, so the
  // connection must be open beforehand.
  if (!c || !c->ensureOpen()) {
    LogMessage(QStringLiteral("The database connection is not open."));
    return false;
  }
  QString why;
  // Reading and writing share one transaction, so a mark saved elsewhere in the meantime is not
  // overwritten by an older list.
  db::Transaction transaction(*c, c->writeTransaction(&why));
  if (!transaction.active()) {
    LogMessage(why.isEmpty() ? QStringLiteral("The key images could not be saved.") : why);
    return false;
  }
  // Starts empty for a series without a row; the upsert below then inserts one. The inner block
  // ends the read cursor before the same connection writes.
  QString list;
  {
    db::Cursor r = c->exec(db::Statement(
        QStringLiteral("SELECT KeyImages FROM %1 WHERE SeriesUID = ? ORDER BY ID").arg(DicomTable("KeyImages")) +
            c->dialect().forUpdate(),
        {SeriesUID}));
    if (!r.ok()) {
      LogMessage(r.error());
      return false;
    }
    if (r.next()) list = r.text(QStringLiteral("KeyImages"));
  }
  // A bar on both sides makes the search exact: "|1|" is not found in "|12|".
  const QString mark = QLatin1Char('|') + QString::number(number) + QLatin1Char('|');
  // Marking an image twice adds nothing. Marks are simply appended, so images 3 and 7 are stored
  // as "|3||7|".
  if (marked && !list.contains(mark)) list += mark;
  if (!marked) {
    const int at = list.indexOf(mark);
    // Cuts out the number with both its bars: removing 3 from "|3||7|" leaves "|7|". An image that
    // was not marked leaves the list as it was.
    if (at >= 0) list = (list.left(at) + list.mid(at + mark.size())).trimmed();
  }
  const QString upsert =
      c->dialect().upsert(DicomTable("KeyImages"), {QStringLiteral("SeriesUID")},
                          {QStringLiteral("SeriesUID"), QStringLiteral("KeyImages")}, {QStringLiteral("KeyImages")});
  if (db::Cursor w = c->exec(db::Statement(upsert, {SeriesUID, list})); !w.ok()) {
    LogMessage(w.error());
    return false;
  }
  if (!transaction.commit()) {
    LogMessage(QStringLiteral("The key images could not be committed."));
    return false;
  }
  // The member changes only after the commit, so a failed save leaves it as it was before the
  // call.
  KeyImages = list;
  return true;
}

QString clsExam::GetResult(const QString& StudyUID) const {
  if (Client().NoDatabaseMode == 1) return {};
  // One result per study and modality: this exam's, never another modality's of the study.
  db::Cursor r = run(db::Statement(
      QStringLiteral("SELECT exam_result FROM %1 WHERE StudyUID = ? AND Modality = ?").arg(DicomTable("tblExamResult")),
      {StudyUID, Modality}));
  if (!r.ok()) throw ClientError(r.error());
  // Empty text means no result for this modality, or a stored one that is empty; a failed query
  // has thrown before this.
  return r.next() ? r.text(QStringLiteral("exam_result")) : QString();
}

// Unlike GetResult, gathers the results of all modalities of the study, in the order of their IDs.
QString clsExam::StudyResultText(const QString& StudyUID) {
  if (Client().NoDatabaseMode == 1) return {};
  db::Cursor r = run(db::Statement(
      QStringLiteral("SELECT Modality, exam_result FROM %1 WHERE StudyUID = ? ORDER BY examresult_id").arg(DicomTable("tblExamResult")),
      {StudyUID}));
  if (!r.ok()) throw ClientError(r.error());
  QStringList results;
  QString only;
  while (r.next()) {
    only = r.text(QStringLiteral("exam_result"));
    results << r.text(QStringLiteral("Modality")).trimmed() + QStringLiteral(":\r\n") + only;
  }
  // A single result is returned bare. Several are each headed by their modality and parted by an
  // empty line, as in "CT:", its text, a blank line, "MR:" and its text. No result gives empty
  // text.
  return results.size() == 1 ? only : results.join(QStringLiteral("\r\n\r\n"));
}

}  // namespace tavren::client
