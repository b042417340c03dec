// Start-up, source choice, connection and test listings of the 2012 release.

#include "MWLServer.h"

#include "platform/db/ConnectionSettings.h"
#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"

#include <QFile>

namespace tavren::worklist::release2012 {

namespace {

QString l1(const char* text) { return QString::fromLatin1(text); }

// A stored box: its text's numeric value; anything that is no number counts 0.
bool storedBox(const char* key) {
  bool ok = false;
  const int v = QString::fromStdString(GetSetting("PACS", "Main", key, "")).trimmed().toInt(&ok);
  return ok && v != 0;
}

using K = ListingItem::Kind;
ListingItem column(const char* name) { return {K::Column, l1(name)}; }

std::vector<ListingItem> caldmoorRowItems() {
  return {column("TranD"), column("RequestNum"), column("HN"), {K::Name, {}}, column("MASBirthDate"), column("MASS")};
}

std::vector<ListingItem> requestRowItems(const char* code, const char* description) {
  return {column("RequestNum"), {K::Fixed, l1("TAVREN")}, {K::Name, {}}, column("HN"), column("MASBirthDate"),
          column("MASS"), column("IDN"), column("RequestNum"), column("DOCNAME"), column(code), column(description),
          column("DOCNAME"), {K::DateOf, l1("TranD")}, column("IDN")};
}

}  // namespace

bool selected() { return GetSetting("Modality Worklist", "Setting", "Release", "") == "2012"; }

WorklistStatement HOMISBaseStatement(const db::Dialect& d) {
  // The same text as the current release's, in its order too: the cap of 10 keeps the latest
  // scheduled orders, never an arbitrary ten.
  return BaseStatement(l1("HOMIS"), d);
}

WorklistStatement CaldmoorBaseStatement(const db::Dialect&) {
  WorklistStatement s;
  s.sql = l1("select worklistid as RequestNum,created as TranD, patientid as HN,last_name as MLN,first_name as MFN,"
             "middle_name as MMN ,   birthdate as MASBirthDate, gender as MASS          from xray_worklist where is_done=0");
  s.orderBy = l1(" order by created desc");
  return s;
}

QString TavrenPatientNamePart(const char* part, const db::Dialect& d) {
  return d.concat({d.coalesce(l1("MAS.") + l1(part), l1("''")), d.coalesce(l1("CAS.") + l1(part), l1("''"))});
}

WorklistStatement TavrenStatement(const QString& requested, const db::Dialect& d) {
  const QString modality = requested.toUpper();
  const char *exam, *requests, *catalogue, *catalogueId;
  if (modality.isEmpty() || modality == l1("MG") || modality == l1("CR") || modality == l1("DR")) {
    exam = "XrayExam", requests = "tbXRRequest", catalogue = "tbCoXrayExam", catalogueId = "XrayExamID";
  } else if (modality == l1("US")) {
    exam = "UltraExam", requests = "tbULRequest", catalogue = "tbCoUltraExam", catalogueId = "UltraExamID";
  } else if (modality == l1("CT")) {
    exam = "CTExam", requests = "tbCTRequest", catalogue = "tbCoCTExam", catalogueId = "CTExamID";
  } else {
    return {};
  }
  const auto either = [&](const char* part) { return TavrenPatientNamePart(part, d); };
  WorklistStatement s;
  s.sql = l1("SELECT XRR.IDNum as IDN,XRR.Transdate as TranD,RequestNum,XRR.RoomID as RUMID ,RefNum,"
             "XRR.hospnum as HN,DoctorName,") +
          either("FirstName") + l1(" as MFN,") + either("LastName") + l1(" as MLN,") + either("MiddleName") +
          l1(" as MMN,MAS.Birthdate as MASBirthDate, CAS.BirthDate as CASBirthDate,MAS.Sex as MASS,CAS.Sex as CASS,"
             "code,") +
          d.concat({l1("DOC.LastName"), l1("', '"), l1("DOC.FirstName")}) +
          l1(" as  DOCNAME, DOC.LastName as DocL, DOC.FirstName as DocF,  ") + l1(exam) + l1(" as ExamName From ") +
          d.table(l1("Radiology"), l1(requests)) + l1(" XRR  LEFT OUTER JOIN  ") +
          d.table(l1("build_file"), l1(catalogue)) + l1(" XrE ON XRR.Code = XrE.") + l1(catalogueId) +
          l1("   left outer join ") + d.table(l1("patient_data"), l1("tbmaster")) +
          l1(" MAS on XRR.HospNum = MAS.HospNum  LEFT OUTER JOIN  ") + d.table(l1("build_file"), l1("tbCoDoctor")) +
          l1(" DOC ON XRR.RequestDoctorCode = DOC.Doctorid   left outer join ") +
          d.table(l1("patient_data"), l1("tbcashpatient")) +
          l1(" CAS on XRR.HospNum = CAS.HospNum  where  swfin <> 'Y'   ");
  s.orderBy = l1(" order by trand desc ");
  s.top = MWLServer::kTavrenRows;
  return s;
}

MWLServer::MWLServer(worklist::MWLServer& core, std::function<void(const QString&)> tell, QObject* parent)
    : QObject(parent), core_(core), tell_(std::move(tell)) {
  // This release has no connection countdown: its connection opens at start.
  core_.cmdConnecting_Click();
  core_.queryOverride = [this](const dicom::DicomQueryRequest& request) { return DicomViewer1_QueryRequest(request); };
  connect(&listing_, &WorklistListing::finished, this, &MWLServer::toolFinished);
  connect(&core_, &worklist::MWLServer::changed, this, &MWLServer::changed);
}

MWLServer::~MWLServer() {
  listing_.stop();
  core_.queryOverride = nullptr;
}

QString MWLServer::source() const {
  return chkHOMIS ? l1("HOMIS") : chkCaldmoor ? l1("CALDMOOR") : l1("TAVREN");
}

db::Dialect MWLServer::dialect() const {
  return DBConnection ? DBConnection->dialect() : db::Dialect(haveSettings_ ? settings_.backend : db::Backend::SQLite);
}

bool MWLServer::Form_Load(int port) {
  try {
    chkHOMIS = storedBox("chkHOMIS");
    chkCaldmoor = storedBox("chkCaldmoor");
    if (!listenOnLoad) {
      core_.ReplaceLog(l1("started..."));
      return true;
    }
    // Without its source file the release has nothing to answer from: it says so before it
    // listens. The listener opens before the log restarts, so the known peers' database logs
    // its connection and the release's log holds "started..." alone after start-up.
    ReadINI();
    const int listenOn = port > 0 ? port : kPort;
    if (!core_.StartListener(listenOn))
      throw std::runtime_error(QStringLiteral("Cannot listen on port %1").arg(listenOn).toStdString());
    core_.ReplaceLog(l1("started..."));
    ReopenConnection();
    const db::Dialect d = dialect();
    BaseSQL = chkHOMIS ? HOMISBaseStatement(d) : chkCaldmoor ? CaldmoorBaseStatement(d) : WorklistStatement();
    emit changed();
    return true;
  } catch (const std::exception& e) {
    const QString error = QString::fromLocal8Bit(e.what());
    // Said once: by the teller where there is one (the window's message, the headless output).
    if (tell_) tell_(error);
    else
      core_.AppendLog(error);
    return false;
  }
}

void MWLServer::ReadINI() {
  const QString file = chkHOMIS ? l1("HOMIS.txt") : chkCaldmoor ? l1("CALDMOOR.txt") : l1("DBServer.txt");
  const QString path = QString::fromStdString((files::configDir() / file.toStdString()).string());
  // The file is read, never made: without it there is no source.
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(("Cannot read " + path + ": " + f.errorString()).toStdString());
  ConnectionString = QString::fromUtf8(f.readLine()).trimmed();
  QString error, warning;
  const auto s = db::readConnectionFile(file, &error, &warning);
  if (!warning.isEmpty()) core_.AppendLog(warning);
  if (!s) throw std::runtime_error((file + l1(": ") + error).toStdString());
  settings_ = *s;
  haveSettings_ = true;
  // The Caldmoor statement names its table alone; it is looked for in the source's own database.
  databases_ = chkHOMIS      ? QStringList{l1("HOMIS")}
               : chkCaldmoor ? QStringList{l1("CALDMOOR")}
                             : QStringList{l1("Radiology"), l1("build_file"), l1("patient_data")};
}

void MWLServer::ReopenConnection() {
  if (listing_.stop()) emit toolFinished();
  DBConnection.reset();
  if (!haveSettings_) return;
  // HOMIS and Caldmoor are the hospital systems' databases: opened, never made or changed.
  ConnectError.clear();
  DBConnection = chkHOMIS || chkCaldmoor ? db::Connection::openExisting(settings_, &ConnectError, databases_)
                                         : db::Connection::open(settings_, &ConnectError, databases_);
  if (DBConnection) ConnectError.clear();
  else core_.AppendLog(l1("Cannot Connect. ") + ConnectError);
}

void MWLServer::chkHOMIS_Click(bool checked) {
  chkHOMIS = checked;
  SaveSetting("PACS", "Main", "chkHOMIS", checked ? "1" : "0");
  emit changed();
}

void MWLServer::chkCaldmoor_Click(bool checked) {
  chkCaldmoor = checked;
  SaveSetting("PACS", "Main", "chkCaldmoor", checked ? "1" : "0");
  emit changed();
}

void MWLServer::runListing(const db::Statement& statement, std::vector<ListingItem> items, int cap) {
  listing_.stop();
  const auto fail = [this](const QString& reason) {
    const QString mode = chkHOMIS ? l1("HOMIS") : chkCaldmoor ? l1("CALDMOOR") : l1("TAVREN");
    core_.Log(DBConnection ? OrderSourceFailure(*DBConnection, mode, false, reason) : reason);
    ReopenConnection();
  };
  if (!DBConnection || statement.sql.trimmed().isEmpty()) {
    fail(DBConnection ? l1("The base statement is empty: the source chosen at start lists no orders here.")
                      : l1("The order source is not connected."));
    emit toolFinished();
    return;
  }
  listing_.start(*DBConnection, statement, std::move(items), cap,
                 [this](const QStringList& row) {
                   QString line;
                   for (const QString& item : row) line += QStringLiteral(" , ") + item;
                   core_.Log(line);
                 },
                 fail);
}

void MWLServer::cmdTest_Click() {
  core_.ReplaceLog(QString());
  if (chkHOMIS) ListHOMISRows();
  else if (chkCaldmoor) ListCaldmoorRows();
  else ListTavrenRows();
}

void MWLServer::ListTavrenRows() {
  const db::Dialect d = dialect();
  // The X-ray statement as the answer builds it, without conditions and ordering.
  WorklistStatement st = TavrenStatement(QString(), d);
  st.orderBy.clear();
  runListing(st.statement(d), requestRowItems("code", "ExamName"), kTavrenRows);
}

void MWLServer::ListHOMISRows() {
  const db::Dialect d = dialect();
  runListing(BaseSQL.statement(d), requestRowItems("ProcCode", "ProcDesc"), 0);
}

void MWLServer::ListCaldmoorRows() {
  const db::Dialect d = dialect();
  // From here on the Caldmoor answer runs without the ordering, as the release did.
  BaseSQL = CaldmoorBaseStatement(d);
  BaseSQL.orderBy.clear();
  WorklistStatement st = BaseSQL;
  st.orderBy = l1(" order by created desc");
  runListing(st.statement(d), caldmoorRowItems(), 0);
}

void MWLServer::cmdDoneExams_Click() {
  core_.ReplaceLog(QString());
  // Whatever the source: with another source's database the refusal is logged.
  runListing(db::Statement(ExamsDoneSQL()), caldmoorRowItems(), 0);
}

}  // namespace tavren::worklist::release2012
