#include "MWLServer.h"

#include "platform/db/ConnectionSettings.h"
#include "platform/db/DicomSchema.h"
#include "platform/files/Folders.h"
#include "platform/shell/OrderSourceFixtures.h"
#include "server/query/RemoteAETs.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"
#include "server/settings/ServerSettingKeys.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

namespace tavren::worklist {

// The known peers as the DICOM database lists them, with the calling AE title compared
// exactly (trailing blanks aside): the database compares text without regard to case, and
// "modality" is not the AE "MODALITY".
class ExactPeerCheck : public dicom::DicomPeerCheck {
 public:
  ExactPeerCheck(server::RemoteAETs& peers, std::function<void(const QString&)> refused)
      : peers_(peers), refused_(std::move(refused)) {}
  bool isKnownPeer(const std::string& callingAe, const std::string& peerAddress) override {
    return lookUpPeer(callingAe, peerAddress) == dicom::PeerLookup::Known;
  }
  // A table that cannot be read refuses no peer: the request fails, naming the database.
  dicom::PeerLookup lookUpPeer(const std::string& callingAe, const std::string& peerAddress) override {
    QString title = QString::fromStdString(callingAe);
    while (title.endsWith(QLatin1Char(' '))) title.chop(1);
    QString error;
    const auto row = peers_.Find(title, &error);
    if (!error.isEmpty()) {
      refused_(QStringLiteral("Cannot read the known peers from the DICOM database: ") + error);
      return dicom::PeerLookup::Failed;
    }
    if (row && row->title != title) {
      refused_(QStringLiteral("Refused %1: the registered AE title is %2").arg(title, row->title));
      return dicom::PeerLookup::Unknown;
    }
    return peers_.lookUpPeer(callingAe, peerAddress);
  }
  std::string lookupFailure() const override { return "The known peers cannot be read from the DICOM database"; }

 private:
  server::RemoteAETs& peers_;
  std::function<void(const QString&)> refused_;
};

MWLServer::MWLServer(std::function<void(const QString&)> tell, QObject* parent)
    : QObject(parent),
      tell_(std::move(tell)),
      hl7_(
          module, [this] { return options.txtHL7Folder; }, [this](const QString& t) { AppendLog(t); },
          [this](const QString& t) {
            if (tell_) tell_(t);
            else AppendLog(t);
          }) {
  tmrConnectDB_.setInterval(1000);
  connect(&tmrConnectDB_, &QTimer::timeout, this, [this] { tmrConnectDB_Timer(); });
  tmrConnectDB_.start();
  connect(&hl7_, &HL7Import::finished, this, &MWLServer::toolFinished);
  connect(&hl7_, &HL7Import::Text1Changed, this, &MWLServer::changed);
  connect(&listing_, &WorklistListing::finished, this, &MWLServer::toolFinished);
}

MWLServer::~MWLServer() { Shutdown(); }

void MWLServer::Shutdown() {
  tmrConnectDB_.stop();
  listing_.stop();
  hl7_.setActive(false);
  if (listener_) listener_->stop();
  listener_.reset();
}

// The log keeps its newest text; it is trimmed by a quarter at a time.
void MWLServer::append(const QString& text) {
  logger_ += text;
  if (logger_.size() > kLogLimit) {
    logger_ = logger_.right(kLogLimit / 4 * 3);
    ++logGeneration_;
  }
  if (echo_) echo_(text);
  emit changed();
}

void MWLServer::setLogText(const QString& text) {
  logger_.clear();
  ++logGeneration_;
  if (echo_ && !text.isEmpty()) echo_(QStringLiteral("\n"));
  append(text);
}

void MWLServer::Log(const QString& text) {
  append(QStringLiteral("\n") + QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("M/d/yyyy h:mm:ss AP")) +
         QStringLiteral(" ") + text);
}

void MWLServer::AppendLog(const QString& text) {
  // A line of its own, also after a dated line, which ends without its line break.
  const bool lineOpen = !logger_.isEmpty() && !logger_.endsWith(QLatin1Char('\n'));
  append((lineOpen ? QStringLiteral("\n") : QString()) + text + QStringLiteral("\n"));
}

QString MWLServer::NoSourceChosen(bool whole) {
  const QString comment = QStringLiteral("No order source is chosen");
  if (!whole) return comment;
  return comment + QStringLiteral(": none of optTAVREN, optHOMIS, optCaldmoor, optHL7, optPalVane, optCustom is True "
                                  "in section [Main] of PACS.ini");
}

bool MWLServer::Form_Load() {
  IsLoading = true;
  RequestedProcDescEnabled = true;
  const auto failed = [this](const char* message, const QString& why) {
    const QString text = QString::fromLatin1(message) + (why.isEmpty() ? QString() : QStringLiteral(" ") + why);
    AppendLog(text);
    if (tell_) tell_(QString::fromLatin1(message));
    return false;
  };
  try {
    options.LoadAssignments();
  } catch (const std::exception& e) {
    return failed("Assignment value failed.", QString::fromLocal8Bit(e.what()));
  }
  SelectConnectionMode();
  setLogText(QStringLiteral("started..."));
  // Without a source every query is refused: said at start too.
  if (ConnectionMode.isEmpty())
    Log(NoSourceChosen(true) + QStringLiteral(", so every worklist query is refused."));
  dropConnection();
  ReadINI();
  bool ok = portOverride > 0;
  const int port = ok ? portOverride : options.txtPort.trimmed().toInt(&ok);
  if (!ok || port <= 0 || port > 65535) return failed("Read INI failed.", QStringLiteral("Port: ") + options.txtPort);
  if (listenOnLoad) openPeerDatabase();
  // A mode change listens again only when the port changed.
  if (listenOnLoad && (!isListening() || port != listenPort_)) {
    QString why;
    if (!listen(port, &why))
      return failed("Read INI failed.",
                    QStringLiteral("Cannot listen on port %1: it is in use or may not be opened (%2)").arg(port).arg(why));
  }
  BaseSQL = ConnectionMode == QStringLiteral("CUSTOM") ? options.txtCustomSQL
                                                        : BaseStatement(ConnectionMode, dialect()).sql;
  options.LoadQueryOptions();
  StudyDescriptionEnabled = options.chkElementsProc[0];
  RequestedProcDescEnabled = options.chkElementsProc[1];
  IsLoading = false;
  return true;
}

void MWLServer::SelectConnectionMode() {
  bool hl7 = false;
  if (options.optTAVREN) ConnectionMode = QStringLiteral("TAVREN");
  else if (options.optHOMIS) ConnectionMode = QStringLiteral("HOMIS");
  else if (options.optCaldmoor) ConnectionMode = QStringLiteral("CALDMOOR");
  else if (options.optHL7) {
    ConnectionMode = QStringLiteral("HL7");
    hl7 = true;
  }
  else if (options.optPalVane) ConnectionMode = QStringLiteral("PALVANE");
  else if (options.optCustom) ConnectionMode = QStringLiteral("CUSTOM");
  hl7_.setActive(hl7);
  emit changed();
}

bool MWLServer::cmdCreateDB_Click(const std::function<bool(const QString&)>& ask) {
  // Every order of the table is lost, so nothing happens without a yes.
  if (!ask || !ask(QStringLiteral("The Orders table will be dropped and created again; every order in it will be lost.  "
                                  "Continue?")))
    return false;
  const auto log = [this](const QString& t) { AppendLog(t); };
  try {
    module.ReconnectHL7DB(log);
    // ConnectHL7DB has said why there is no connection.
    if (!module.HL7Connection) return false;
    CreateOrdersTable(*module.HL7Connection, log);
    return true;
  } catch (const std::exception& e) {
    AppendLog(QStringLiteral("cmdCreateDB_Click: ") + QString::fromLocal8Bit(e.what()));
  }
  return false;
}

namespace {
const QString kCustomSource = QStringLiteral("the custom connection string");
}  // namespace

QString MWLServer::sourceName() const {
  if (options.optTAVREN || options.optHL7) return QStringLiteral("DBServer.txt");
  if (options.optHOMIS) return QStringLiteral("HOMIS.txt");
  if (options.optCaldmoor) return QStringLiteral("CALDMOOR.txt");
  if (options.optPalVane) return QStringLiteral("PALVANE.txt");
  if (options.optCustom) return kCustomSource;
  return {};
}

void MWLServer::sourceFailed(const QString& comment, const QString& whole, bool tell) {
  sourceComment_ = comment;
  sourceWhole_ = whole;
  AppendLog(whole);
  if (tell && tell_) tell_(whole);
}

bool MWLServer::ReadINI() {
  const QString file = sourceName();
  if (file == kCustomSource) {
    ConnectionString = options.txtCustomConstr;
    if (ConnectionString.trimmed().isEmpty()) {
      sourceComment_ = sourceWhole_ = QStringLiteral("No order source: the custom connection string is empty");
      return true;
    }
    QString error;
    auto s = db::parseConnectionString(ConnectionString, &error);
    if (!s) {
      sourceFailed(QStringLiteral("No order source: custom connection string: ") + error,
                   QStringLiteral("No order source: the custom connection string cannot be read: ") + error);
      return false;
    }
    settings_ = *s;
    haveSettings_ = true;
    return true;
  }
  if (file.isEmpty()) return true;
  const QString path = QString::fromStdString((files::configDir() / file.toStdString()).string());
  // Without DBServer.txt the embedded databases serve; the other sources have no default.
  if (file != QStringLiteral("DBServer.txt") && !QFile::exists(path)) {
    sourceFailed(QStringLiteral("No order source: %1 is missing").arg(file),
                 QStringLiteral("No order source: %1 is missing (looked for %2)").arg(file, path));
    return false;
  }
  QString error, warning;
  // The connection string is the file's first line: a blank one names no source at all (read as
  // one, it would be the embedded databases' default, someone else's orders or none).
  if (file != QStringLiteral("DBServer.txt")) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      sourceFailed(QStringLiteral("No order source: %1 cannot be read").arg(file),
                   QStringLiteral("No order source: %1 cannot be read (%2): %3").arg(file, path, f.errorString()));
      return false;
    }
    if (QString::fromUtf8(f.readLine()).trimmed().isEmpty()) {
      const QString what = f.readAll().trimmed().isEmpty() ? QStringLiteral("is empty") : QStringLiteral("has a blank first line");
      sourceFailed(QStringLiteral("No order source: %1 %2").arg(file, what),
                   QStringLiteral("No order source: %1 %2, where its connection string belongs (read from %3)")
                       .arg(file, what, path));
      return false;
    }
  }
  const std::optional<db::ConnectionSettings> s = db::readConnectionFile(file, &error, &warning);
  if (!warning.isEmpty()) AppendLog(warning);
  if (!s) {
    sourceFailed(QStringLiteral("No order source: %1: %2").arg(file, error),
                 QStringLiteral("No order source: %1: %2 (read from %3)").arg(file, error, path));
    return false;
  }
  QFile f(path);
  ConnectionString = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readLine()).trimmed()
                                                  : QStringLiteral("Provider=SQLite");
  settings_ = *s;
  haveSettings_ = true;
  // Said, or a missing file shows only later as an unknown peer or an empty worklist.
  if (!QFile::exists(path))
    AppendLog(QStringLiteral("%1 is missing (looked for %2): the embedded database in %3 is used")
                  .arg(file, path, settings_.directory));
  return true;
}

QStringList MWLServer::modeDatabases() const {
  // What the mode's statements read: TAVREN its three databases; with "Generate Study UID" the
  // radiology requests keep the UIDs in every mode but Custom. The Caldmoor and PalVane
  // statements name their table alone: it is looked for in the source's own database, where
  // the workstation and the fixtures keep it, whatever default database the file names.
  QStringList out;
  if (ConnectionMode == QStringLiteral("TAVREN"))
    out = {QStringLiteral("Radiology"), QStringLiteral("build_file"), QStringLiteral("patient_data")};
  else if (ConnectionMode == QStringLiteral("HOMIS"))
    out = {QStringLiteral("HOMIS")};
  else if (const QString own = shell::bareNamedSourceDatabase(ConnectionMode); !own.isEmpty())
    out = {own};
  else if (ConnectionMode == QStringLiteral("HL7"))
    out = {QStringLiteral("DICOM")};
  if (options.chkGenStudyUID && ConnectionMode != QStringLiteral("CUSTOM") && !out.contains(QStringLiteral("Radiology")))
    out << QStringLiteral("Radiology");
  return out;
}

// The order sources of other systems (all but TAVREN and HL7, which read this system's own
// databases): opened, never made or changed.
bool MWLServer::foreignSource() const {
  return ConnectionMode != QStringLiteral("TAVREN") && ConnectionMode != QStringLiteral("HL7");
}

db::Dialect MWLServer::dialect() const {
  return DBConnection ? DBConnection->dialect() : db::Dialect(haveSettings_ ? settings_.backend : db::Backend::SQLite);
}

std::pair<QString, QString> MWLServer::missingSource(QStringList* absent) const {
  // The hospital systems' and the operator's sources; TAVREN and HL7 read the system's own
  // databases, which its programs make. HOMIS keeps its own database; Caldmoor and PalVane
  // keep theirs or use the file's default one.
  const QString own = ConnectionMode == QStringLiteral("HOMIS") ? QStringLiteral("HOMIS")
                                                                : shell::bareNamedSourceDatabase(ConnectionMode);
  if (own.isEmpty() && ConnectionMode != QStringLiteral("CUSTOM")) return {};
  const bool ownRequired = ConnectionMode == QStringLiteral("HOMIS");
  const QString file = sourceName();
  if (settings_.backend == db::Backend::SQLite) {
    const QDir dir(settings_.directory);
    if (!dir.exists())
      return {QStringLiteral("the folder %1 names is missing").arg(file),
              QStringLiteral("the folder %1 names is missing: %2").arg(file, settings_.directory)};
    const QStringList present = dir.entryList({QStringLiteral("*.sqlite")}, QDir::Files);
    const auto has = [&](const QString& d) { return present.contains(d + QStringLiteral(".sqlite"), Qt::CaseInsensitive); };
    const bool ownThere = !own.isEmpty() && has(own);
    if (!own.isEmpty() && !ownThere && absent) *absent << own;
    if (ownThere || (!ownRequired && has(settings_.defaultDatabase))) return {};
    const QString name = (own.isEmpty() ? settings_.defaultDatabase : own).toUpper() + QStringLiteral(".sqlite");
    return {QStringLiteral("%1 is missing where %2 points").arg(name, file),
            QStringLiteral("%1 is missing where %2 points: %3").arg(name, file, settings_.directory)};
  }
  if (settings_.backend != db::Backend::PostgreSQL || own.isEmpty()) return {};
  // Looked up on a connection that names no schema of its own, so none is made.
  db::ConnectionSettings probe = settings_;
  probe.defaultDatabase = QStringLiteral("public");
  QString error;
  auto c = db::Connection::openExisting(probe, &error, {});
  if (!c) return {};  // the open itself fails and says why
  db::Cursor r = c->exec(db::Statement(
      QStringLiteral("SELECT 1 FROM information_schema.schemata WHERE schema_name = ?"), {own.toLower()}));
  if (r.next()) return {};
  if (absent) *absent << own;
  if (!ownRequired) return {};
  return {QStringLiteral("schema %1 is missing where %2 points").arg(own.toLower(), file),
          QStringLiteral("schema %1 is missing where %2 points: %3").arg(own.toLower(), file, settings_.describe())};
}

void MWLServer::ConnectDB() {
  if (ConnectionString.trimmed().isEmpty() || !haveSettings_) return;
  dropConnection();
  QStringList absent, databases = modeDatabases();
  if (const auto [comment, whole] = missingSource(&absent); !comment.isEmpty()) {
    sourceFailed(QStringLiteral("No order source: ") + comment, QStringLiteral("Cannot Connect. No order source: ") + whole,
                 false);
    return;
  }
  // A source's own database that is not there is not made: its tables are then looked for in
  // the file's default one.
  for (const QString& d : absent) databases.removeAll(d);
  if (!absent.isEmpty() || ConnectionMode == QStringLiteral("CUSTOM")) databases.prepend(settings_.defaultDatabase);
  QString error;
  auto c = foreignSource() ? db::Connection::openExisting(settings_, &error, databases)
                           : db::Connection::open(settings_, &error, databases);
  if (!c) {
    sourceFailed(QStringLiteral("No order source: %1: %2").arg(sourceName(), error),
                 QStringLiteral("Cannot Connect. %1 (%2): %3").arg(sourceName(), settings_.describe(), error), false);
    return;
  }
  sourceComment_.clear();
  sourceWhole_.clear();
  DBConnection = std::move(c);
  if (ConnectionMode != QStringLiteral("CUSTOM")) BaseSQL = BaseStatement(ConnectionMode, dialect()).sql;
  AppendLog(QStringLiteral("Database Connected. ") + maskPassword(ConnectionString));
}

void MWLServer::ReconnectDB() {
  cmdConnecting_Click();
  try {
    ConnectDB();
    if (ConnectionMode == QStringLiteral("HL7"))
      module.ReconnectHL7DB([this](const QString& t) { AppendLog(t); });
  } catch (...) {
    AppendLog(QStringLiteral("DB Connection failed."));
  }
}

void MWLServer::tmrConnectDB_Timer() {
  lblConnecting = QString::number(lblConnecting.toInt() - 1);
  emit changed();
  if (lblConnecting == QStringLiteral("0")) ReconnectDB();
}

void MWLServer::cmdConnecting_Click() {
  tmrConnectDB_.stop();
  emit changed();
}

void MWLServer::ApplyModeChange(const QString& mode) {
  if (IsLoading) {
    Log(QStringLiteral("The load failed: the connection mode stays %1 until the program is restarted.")
            .arg(ConnectionMode.isEmpty() ? QStringLiteral("unset") : ConnectionMode));
    return;
  }
  options.optTAVREN = mode == QStringLiteral("TAVREN");
  options.optHOMIS = mode == QStringLiteral("HOMIS");
  options.optCaldmoor = mode == QStringLiteral("CALDMOOR");
  options.optHL7 = mode == QStringLiteral("HL7");
  options.optPalVane = mode == QStringLiteral("PALVANE");
  options.optCustom = mode == QStringLiteral("CUSTOM");
  SaveModeOptions();
  SelectConnectionMode();
  if (!Form_Load()) return;
  ReconnectDB();
}

void MWLServer::openPeerDatabase() {
  if (peerDb_) return;
  peerLog_ = std::make_unique<server::ServerLog>();
  peerLog_->setOnChange([this] {
    // The peer reader's refusals (a caller at the wrong address) join the worklist log.
    const QString& text = peerLog_->logText();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    if (text.isEmpty()) return;
    // Its connection lines name the database of the known peers: beside an order source that
    // could not be opened, a bare "Connected to DB" would read as that source's.
    const QString line = end < 0 ? text : text.left(end);
    const bool connecting = line.startsWith(QLatin1String("Connecting to DB")) ||
                            line.startsWith(QLatin1String("Connected to DB")) || line.startsWith(QLatin1String("Cannot Connect"));
    Log(connecting ? QStringLiteral("Known peers (DICOM database): ") + line : line);
  });
  peerDb_ = std::make_unique<server::DataBase>(*peerLog_);
  peerDb_->ConnectDB();
  if (peerDb_->DBConnected()) {
    // The DICOM database's schema is brought to this program's version at start.
    const db::MigrationResult r = db::migrateDicomDatabase(*peerDb_->MainConnection());
    if (!r.ok) AppendLog(QStringLiteral("DB Update failed: ") + r.error);
  } else {
    AppendLog(QStringLiteral("Cannot read the known peers: no DICOM database."));
  }
  remoteAets_ = std::make_unique<server::RemoteAETs>(server::QueryContext{*peerDb_, *peerLog_, {}, {}});
  peerCheck_ = std::make_unique<ExactPeerCheck>(*remoteAets_, [this](const QString& line) {
    QMetaObject::invokeMethod(this, [this, line] { Log(line); }, Qt::QueuedConnection);
  });
}

bool MWLServer::listen(int port, QString* why) {
  if (listener_) listener_->stop();
  listener_.reset();
  const auto config = dicom::DicomServerConfig::queryResponder(port, "WORKLIST");
  if (!dispatcher_) dispatcher_ = std::make_unique<dicom::DicomQtDispatcher>(this);
  listener_ = std::make_unique<dicom::DicomServer>(config, *dispatcher_);
  listener_->setAssociationHandler(this);
  listener_->setFindHandler(this);
  listener_->setEchoHandler(this);
  listener_->setPeerCheck(peerCheck_.get());
  // The layer logs from its workers: refusals and failures reach the log on this thread.
  listener_->setLog([this](dicom::DicomLogLevel level, const std::string& text) {
    if (level != dicom::DicomLogLevel::Warning && level != dicom::DicomLogLevel::Error) return;
    QMetaObject::invokeMethod(this, [this, t = QString::fromStdString(text)] { Log(t); }, Qt::QueuedConnection);
  });
  std::string error;
  if (!listener_->listen(&error)) {
    if (why) *why = QString::fromStdString(error);
    else AppendLog(QString::fromStdString(error));
    listener_.reset();
    return false;
  }
  listenPort_ = port;
  return true;
}

bool MWLServer::StartListener(int port) {
  openPeerDatabase();
  return listen(port);
}

bool MWLServer::isListening() const { return listener_ && listener_->isListening(); }

dicom::DicomFindAnswer MWLServer::onQuery(const dicom::DicomQueryRequest& request) {
  try {
    if (queryOverride) return queryOverride(request);
    return DicomViewer1_QueryRequest(request);
  } catch (const std::exception& e) {
    return {{kFailureStatus, QStringLiteral("Query Request error: %1").arg(QString::fromLocal8Bit(e.what())).toStdString()}, {}};
  } catch (...) {
    return {{kFailureStatus, "Query Request error"}, {}};
  }
}

}  // namespace tavren::worklist
