#include "ServerCore.h"

#include "ArchiveFile.h"

#include "platform/db/ArchiveSchema.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionSettings.h"
#include "platform/db/DicomSchema.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/DicomDispatcher.h"
#include "platform/dicom/DicomServer.h"
#include "platform/files/DriveMap.h"
#include "platform/files/Folders.h"
#include "platform/files/ListedTemporary.h"
#include "platform/shell/OrderSourceFixtures.h"
#include "server/earlier-releases/EarlierReleases.h"
#include "server/query/QueryServices.h"
#include "server/service/TextHelpers.h"
#include "server/settings/ServerSettingKeys.h"
#include "server/settings/ServerSettings.h"
#include "server/settings/TransferSyntaxSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QVersionNumber>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <thread>

#include <malloc.h>

namespace tavren::server {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kRetrieveFinishWaitMs = 2000;

// Whole content of a file in the configuration folder; nothing when it cannot be read.
std::optional<QString> readConfigFile(const QString& name, QString* path = nullptr) {
  const QString full = QString::fromStdString((files::configDir() / name.toStdString()).string());
  if (path) *path = full;
  QFile f(full);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(f.readAll());
}

db::Statement firstConfigurationRow(const QString& version) {
  return db::Statement(QStringLiteral("INSERT INTO Configuration (ImplementationName, ImplementationUID, LocalAET, "
                                      "LocalPort, RelationalQueries, DBVersion) VALUES (?, ?, ?, ?, ?, ?)"),
                       {QStringLiteral("ZORV "),
                        QString::fromLatin1(ImageReceiver::kImplementationUID).leftJustified(64, QLatin1Char(' ')),
                        QStringLiteral("TAVREN").leftJustified(16, QLatin1Char(' ')), 104, 0, version});
}

}  // namespace

ServerCore::ServerCore(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), db_(log_) {
  if (options_.database) db_.SetConnectionSettings(*options_.database);
  // The release this server runs as is chosen once, before anything logs.
  EarlierReleases::SelectRelease(EarlierReleases::ReadReleaseSetting());
  // So is the most a deflated data set may inflate to, received or read from a file.
  dicom::setMaxInflatedSize(readMaxInflatedBytes());
  // "Settings.txt ..." lines of the settings object go to this server's log.
  setServerSettingsLog([this](const std::string& line) { log_.AddLog(q(line)); });
  // A limit the site set to something unusable is named once, with the one in force instead.
  for (const std::string& line : unusableServerKeyLines()) log_.AddLog(q(line));
  receiver_ = std::make_unique<ImageReceiver>(*this);
  log_.setOnChange([this] { emit changed(); });

  timer1_.setInterval(60000);
  timer2_.setInterval(2000);
  tmrConnectDB_.setInterval(60000);
  timerSend_.setInterval(30000);
  connect(&timer1_, &QTimer::timeout, this, &ServerCore::Timer1_Timer);
  connect(&timer2_, &QTimer::timeout, this, &ServerCore::Timer2_Timer);
  connect(&tmrConnectDB_, &QTimer::timeout, this, &ServerCore::tmrConnectDB_Timer);
  connect(&timerSend_, &QTimer::timeout, this, &ServerCore::TimerSend_Timer);
  pendingEdits_ = std::make_unique<PendingEditsFinisher>(db_);
  tmrPendingEdits_.setInterval(5000);
  connect(&tmrPendingEdits_, &QTimer::timeout, this, &ServerCore::tmrPendingEdits_Timer);
  giveBack_.setSingleShot(true);
  giveBack_.setInterval(kGiveBackAfterIdleMs);
  connect(&giveBack_, &QTimer::timeout, this, &ServerCore::GiveBackWhenIdle);
  // "ACTIVE" blinks from the start; the listener switch stops and restarts it.
  timer2_.start();
}

ServerCore::~ServerCore() {
  Shutdown();
  setServerSettingsLog({});
}

ServerSettings& ServerCore::settings() { return serverSettings(); }

void ServerCore::WarnAlreadyRunning() {
  if (!Release().warnsOfPreviousInstance) return;
  log_.setEnableLog(readServerCheck(ServerKey::chkEnableLog) == 1);
  log_.AddLog(QString::fromLatin1(kAlreadyRunning));
}

void ServerCore::Form_Load() {
  CommandLine = options_.commandLine;
  log_.AddLogDirect(EarlierReleases::ReleaseNotice());

  SendTO = q(readServerKey(ServerKey::txtSendTO));
  EnableLog = readServerCheck(ServerKey::chkEnableLog) == 1;
  log_.setEnableLog(EnableLog);
  LogEvents = readServerCheck(ServerKey::chkLogEvents) == 1;
  UpdateImageData = readServerCheck(ServerKey::chkUpdateImageData) == 1;
  emit changed();

  ReadDriverMode();

  // Start-up does not go on before the database answers; a stop request ends the wait.
  db_.ConnectDBAndWait(options_.dbRetryMs, [this] { return stopping_; });
  if (!db_.DBConnected()) StartFailure = db_.SettingsError();
  if (stopping_ || !StartFailure.isEmpty()) return;

  const QVersionNumber v = QVersionNumber::fromString(QCoreApplication::applicationVersion());
  Caption += QStringLiteral(" ver.%1.%2.%3").arg(v.majorVersion()).arg(v.minorVersion()).arg(v.microVersion()) +
             EarlierReleases::CaptionSuffix();

  settings();  // loaded, like the hidden Options window, before its first control is read
  if (CommandLine != QLatin1String("1")) {
    ListenServer = true;
    SendEveryMin = readServerCheck(ServerKey::chkSendEveryMin) == 1;
  } else {
    chkListenServer_Click(false);
  }
  TraceMode = Release().readsTraceMode && readServerCheck(ServerKey::chkTraceMode) == 1;

  CheckConfiguration();
  if (stopping_) return;
  // Result entry and the maintenance screen need the result tables on every installation.
  if (const db::MigrationResult r = db_.UpdateResultTables(); !r.ok)
    log_.LogError(QStringLiteral("Result tables: ") + r.error, 0);
  StartConversions();
  StartListening();
  if (Release().readsTransferSyntaxSettings) LoadTransferSyntaxSettings();
  if (Release().startsNewOutgoing && newOutgoing) newOutgoing();
  LoadCustomDB();
  EnableTimerSend();
  if (resumeForwarding) resumeForwarding();

  // The banner shows the hospital's name where the hospital database has one.
  if (db::Connection* c = db_.MainConnection()) {
    if (c->databases().contains(QStringLiteral("Patient_Data"), Qt::CaseInsensitive)) {
      db::Cursor r = c->exec(db::Statement(
          QStringLiteral("SELECT company FROM %1").arg(c->dialect().table(QStringLiteral("Patient_Data"),
                                                                           QStringLiteral("tbhospitalinfo")))));
      if (r.ok() && r.next()) CompanyCaption = r.text(QStringLiteral("company"));
    }
  }
  CompanyVisible = true;
  emit changed();
}

void ServerCore::ReadDriverMode() {
  // Only the numeric value counts; anything unreadable keeps the previous mode.
  const auto text = readConfigFile(QStringLiteral("DriverMode.txt"));
  if (!text) return;
  bool ok = false;
  const double value = text->trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value) || std::round(value) < SHRT_MIN || std::round(value) > SHRT_MAX) return;
  DriverMode = static_cast<std::int16_t>(std::lround(value));
  db_.SetDriverMode(DriverMode);
}

bool ServerCore::readConfiguration(QString& version, QString* error) {
  db::Connection* c = db_.MainConnection();
  if (!c) {
    if (error) *error = QStringLiteral("The database connection is not open.");
    return false;
  }
  db::Cursor r = c->exec(db::Statement(QStringLiteral("SELECT * FROM Configuration")));
  if (!r.ok()) {
    if (error) *error = r.error();
    return false;
  }
  bool hasColumn = false;
  for (int i = 0; i < r.columnCount(); ++i)
    if (r.columnName(i).compare(QLatin1String("DBVersion"), Qt::CaseInsensitive) == 0) hasColumn = true;
  if (!hasColumn) {
    if (error) *error = QStringLiteral("Configuration has no DBVersion column");
    return false;
  }
  if (r.next()) {
    version = r.text(QStringLiteral("DBVersion"));
    return true;
  }
  // An empty table gets its first row; its version is "1". Another server on the same
  // database may be writing it at this moment: under the schema lock, look once more.
  db::SchemaLock lock(*c);
  db::Cursor again = c->exec(db::Statement(QStringLiteral("SELECT DBVersion FROM Configuration")));
  if (again.next()) {
    version = again.text(QStringLiteral("DBVersion"));
    return true;
  }
  db_.ExecuteQuery(firstConfigurationRow(QStringLiteral("1")));
  version = QStringLiteral("1");
  return true;
}

void ServerCore::CheckConfiguration() {
  if (!Release().checksSchemaVersion) return void(UpdateDatabase());
  QString version, error;
  // A new installation: the schema is created at once, without a question and without an
  // error, whether this is the window or the headless server. The look is taken under the
  // schema lock: another server making the schema at this moment holds it until it is done.
  if (db::Connection* c = db_.MainConnection(); c && c->ensureOpen()) {
    db::SchemaLock lock(*c);
    if (!db::MigrationContext(*c, QString::fromLatin1(db::kDicomDatabase)).tableExists(QStringLiteral("Configuration"))) {
      log_.AddLog(QStringLiteral("New database: creating its tables."));
      UpdateDatabase();
    }
  }
  // An unreadable Configuration means the schema is not there yet: the upgrade creates it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (readConfiguration(version, &error)) break;
    log_.LogError(QStringLiteral("Configuration: ") + error, 0);
    if (attempt == 1) return;
    const bool yes = options_.headless || (options_.ask && options_.ask(QString::fromLatin1(kUpdateQuestion)));
    if (!yes || !UpdateDatabase()) return;
  }
  if (!DataBase::IsOlderVersion(version)) return;
  if (options_.headless) {
    log_.AddLog(QStringLiteral("Database version ") + (version.isEmpty() ? QStringLiteral("(none)") : version) +
                QStringLiteral(" is older than ") + DataBase::ProgramDBVersion() + QStringLiteral(": updating."));
    UpdateDatabase();
    return;
  }
  if (options_.ask && options_.ask(QString::fromLatin1(kUpdateQuestion))) {
    // The window shows its database window and runs the upgrade from there.
    if (openDatabaseWindow) openDatabaseWindow(true);
    else UpdateDatabase();
  }
}

bool ServerCore::UpdateDatabase() {
  // The migrations and the Configuration row are one step for the servers that share the
  // database: a second one waits, then finds the row and only brings its version up.
  std::optional<db::SchemaLock> lock;
  if (db::Connection* c = db_.MainConnection()) lock.emplace(*c);
  const db::MigrationResult r = db_.UpdateDatabase();
  if (!r.ok) return false;
  db::Cursor c = db_.ExecuteQuery(
      db::Statement(QStringLiteral("UPDATE Configuration SET DBVersion = ?"), {DataBase::ProgramDBVersion()}));
  if (c.ok() && c.rowsAffected() == 0) {
    // A database made by the upgrade itself gets its first row at the program's version.
    c = db_.ExecuteQuery(firstConfigurationRow(DataBase::ProgramDBVersion()));
  }
  return c.ok();
}

int ServerCore::listenPort(bool* ok) const {
  bool good = false;
  const int port = QString::fromStdString(serverSettings().text(Setting::Port)).trimmed().toInt(&good);
  if (ok) *ok = good;
  return good ? port : 0;
}

QString ServerCore::aeTitle() const { return q(serverSettings().text(Setting::AEName)).trimmed(); }

bool ServerCore::isListening() const { return server_ && server_->isListening(); }

void ServerCore::StartListening() {
  if (!ListenServer) return;
  const QString portText = q(serverSettings().text(Setting::Port));
  bool ok = false;
  const int port = listenPort(&ok);
  if (!ok || port <= 0 || port > 65535) {
    // Written in front of the log whether or not "Enable Log" is on.
    ListenError = QStringLiteral("Invalid port number: ") + portText;
    log_.AddLogDirect(ListenError);
    return;
  }
  // Without a title of its own the server would call peers, and answer, as nobody: it does not
  // listen until the title is set (a stored one is never replaced by a default behind the
  // operator's back).
  if (const std::string problem = ServerSettings::RangeProblem(Setting::AEName, serverSettings().text(Setting::AEName));
      !problem.empty()) {
    ListenError = QStringLiteral("Invalid AE title: ") + q(problem) +
                  QStringLiteral(" Set it in the Options window or as AEName under [SERVER] in PACS.ini; until then "
                                 "the server does not listen.");
    log_.AddLogDirect(ListenError);
    return;
  }
  ListenError.clear();
  if (server_ && server_->isListening()) {
    log_.AddLog(QStringLiteral("Listened succesfully on Port ") + portText);
    return;
  }
  dicom::DicomServerConfig config;
  config.port = port;
  config.aeTitle = aeTitle().toStdString();
  // Streams of images from one sender hand over without a trip through the event loop. Their
  // pixels go to the archive's syntax after the answer; where that cannot run, they are
  // converted on the network worker while this thread checks the image.
  config.handOffSpinMicroseconds = 1000;
  if (!conversions()) config.storePixelSyntax = dicom::TransferSyntax::JpegLossless;
  // Received data sets go to disc as they arrive, beside the images of the archive's drive, so
  // that a file stored or kept as it came is the same file under another name rather than a copy;
  // one past the site's limit is refused as it comes.
  const std::string drive = serverSettings().text(Setting::txtDrive);
  config.receiveFolder = (drive.size() >= 2 && std::isalpha(static_cast<unsigned char>(drive[0])) && drive[1] == ':'
                              ? files::driveRoot(drive[0]) / ".receiving"
                              : files::dataDir() / "receiving")
                             .string();
  config.maxDataSetBytes = readMaxDataSetBytes();
  // Worklist queries belong to the worklist server; this listener offers only what it answers.
  config.services = {dicom::DicomService::Echo, dicom::DicomService::Store, dicom::DicomService::Find,
                     dicom::DicomService::Move, dicom::DicomService::Get};
  // An association that has gone quiet, between requests or in the middle of a data set, is let
  // go as soon as one that never spoke.
  config.idleTimeoutSeconds = config.acseTimeoutSeconds;
  config.dimseTimeoutSeconds = config.acseTimeoutSeconds;
  if (options_.maxAssociations) config.maxAssociations = *options_.maxAssociations;
  // One peer that leaves its associations open holds only its share of the slots.
  config.maxAssociationsPerPeer = readMaxAssociationsPerAE();
  if (!dispatcher_) dispatcher_ = std::make_unique<dicom::DicomQtDispatcher>(this);
  server_ = std::make_unique<dicom::DicomServer>(config, *dispatcher_);
  receiver_->attach(*server_);
  QueryServices::attach(
      *server_, this, log_, db_, [this] { return TraceMode; },
      [this] {
        if (Release().clearsIndicatorOnEveryAction) {
          log_.AddLog(QStringLiteral("Complete:  action:SendImages"));
          log_.AddLog(QStringLiteral("\r\n"));
          ReceiveDots.clear();
          emit changed();
        }
        // Writing to the send queue's log brings its window up, as the retrieve's end is news.
        if (sendQueueLog) sendQueueLog(QStringLiteral("Send Complete."));
        if (showOutbox) showOutbox();
      },
      // A file an edit left half done is not sent as it was; a retrieve waits a little for an
      // archive lock other servers' receipts hold.
      [this] { FinishPendingEdits(kRetrieveFinishWaitMs); });
  server_->setLog([this](dicom::DicomLogLevel level, const std::string& text) {
    // The listener logs from its workers; the log belongs to this thread.
    const QString line = q(text);
    QMetaObject::invokeMethod(this, [this, level, line] {
      if (level == dicom::DicomLogLevel::Error) log_.LogError(line, 0);
      else if (level != dicom::DicomLogLevel::Trace || TraceMode) log_.AddLog(line);
    }, Qt::QueuedConnection);
  });
  std::string why;
  if (server_->listen(&why)) {
    log_.AddLog(QStringLiteral("Listened succesfully on Port ") + portText);
  } else {
    ListenError = QStringLiteral("Failed to Listen on Port ") + portText + QStringLiteral(": ") + q(why);
    log_.AddLog(ListenError);
    server_.reset();
  }
  emit changed();
}

void ServerCore::SendImage(const QString& instanceUID) {
  if (queueImageForSending) queueImageForSending(instanceUID);
}

void ServerCore::TransmitStudies(const QStringList& studyUIDs) {
  if (transmitStudies) transmitStudies(studyUIDs);
}

void ServerCore::MarkStudiesSent(const QStringList& studyUIDs) {
  if (markStudiesSent) markStudiesSent(studyUIDs);
}

void ServerCore::ShowOutbox() {
  if (showOutbox) showOutbox();
}

void ServerCore::chkListenServer_Click(bool ticked) {
  ListenServer = ticked;
  if (ticked) {
    StartListening();
    timer2_.start();
  } else {
    if (server_) server_->stop();
    server_.reset();
    timer2_.stop();
  }
  emit changed();
}

namespace {

// The hospital system a HIS link reaches, as its connection file and its own database are named.
QString hisSource(HisLink link) {
  switch (link) {
    case HisLink::HOMIS: return QStringLiteral("HOMIS");
    case HisLink::Caldmoor: return QStringLiteral("CALDMOOR");
    case HisLink::PalVane: return QStringLiteral("PALVANE");
    case HisLink::None: break;
  }
  return {};
}

}  // namespace

void ServerCore::LoadCustomDB() {
  const QString source = hisSource(serverSettings().hisLink());
  if (source.isEmpty()) return;
  const QString file = source + QStringLiteral(".txt");
  QString path;
  const auto text = readConfigFile(file, &path);
  const QString first = text ? text->section(QLatin1Char('\n'), 0, 0).trimmed() : QString();
  if (first.isEmpty()) {
    QString why = text ? QStringLiteral("The file is empty.") : QStringLiteral("File not found");
    if (Release().customDBMessageWithPath) why += QLatin1Char(' ') + path;
    if (options_.tell) options_.tell(why);
    else log_.LogError(why, 0);
    return;
  }
  HISConnectionString = first;
  if (serverSettings().hisLink() == HisLink::HOMIS) {
    QString s = HISConnectionString;
    for (int i = 0; i < 4; ++i) Utilities::TakeToken(s, QStringLiteral(";"));
    Utilities::TakeToken(s, QStringLiteral("="));
    HOMISDatabaseName = Utilities::TakeToken(s, QStringLiteral("=")).trimmed();
  }
  ReconnectCustomDB();
}

void ServerCore::ReconnectCustomDB() {
  his_.reset();
  QString error;
  auto settings = db::parseConnectionString(HISConnectionString, &error);
  if (settings) {
    QStringList databases{settings->defaultDatabase};
    if (!HOMISDatabaseName.isEmpty() && db::Connection::isIdentifier(HOMISDatabaseName))
      databases << HOMISDatabaseName;
    // PalVane's worksheet (as Caldmoor's tables) is named alone: the system's own database joins
    // whatever default the file names.
    if (const QString own = shell::bareNamedSourceDatabase(hisSource(serverSettings().hisLink())); !own.isEmpty())
      databases << own;
    his_ = db::Connection::open(*settings, &error, databases);
  }
  if (!his_) log_.AddLog(QStringLiteral("Cannot Connect. ") + error);
}

void ServerCore::BlinkReceiveIndicator() {
  ReceiveDots += QLatin1Char('.');
  if (ReceiveDots.size() == 19) ReceiveDots.clear();
  emit changed();
}

void ServerCore::AddReceived(const QString& line) {
  ReceivedText.prepend(line + QStringLiteral("\r\n"));
  if (ReceivedText.size() > kReceivedLimit) ReceivedText.truncate(kKeep);
  emit changed();
}

void ServerCore::ClearReceived() {
  ReceivedText.clear();
  emit changed();
}

void ServerCore::EnableTimerSend() {
  // Enabling a running timer leaves its count alone: the send queue calls this at every tick.
  if (!SendEveryMin) timerSend_.stop();
  else if (!timerSend_.isActive()) timerSend_.start();
}

void ServerCore::storeCheck(const char* key, bool ticked) {
  ServerKey k{};
  for (const auto& info : serverKeys())
    if (info.key == key) k = info.id;
  std::string error;
  if (!saveServerKey(k, ticked ? "1" : "0", &error)) log_.LogError(q(error), 0);
}

void ServerCore::chkSendEveryMin_Click(bool ticked) {
  SendEveryMin = ticked;
  storeCheck("chkSendEveryMin", ticked);
  EnableTimerSend();
  emit changed();
}

void ServerCore::chkEnableLog_Click(bool ticked) {
  EnableLog = ticked;
  log_.setEnableLog(ticked);
  storeCheck("chkEnableLog", ticked);
  emit changed();
}

void ServerCore::chkLogEvents_Click(bool ticked) {
  LogEvents = ticked;
  storeCheck("chkLogEvents", ticked);
  emit changed();
}

void ServerCore::chkUpdateImageData_Click(bool ticked) {
  UpdateImageData = ticked;
  storeCheck("chkUpdateImageData", ticked);
  emit changed();
}

void ServerCore::chkTraceMode_Click(bool ticked) {
  TraceMode = ticked;
  storeCheck("chkTraceMode", ticked);
  emit changed();
}

void ServerCore::setSendTo(const QString& text) {
  SendTO = text;
  std::string error;
  if (!saveServerKey(ServerKey::txtSendTO, text.toStdString(), &error)) log_.LogError(q(error), 0);
}

void ServerCore::cmdClearLog_Click() { log_.ClearLog(); }

void ServerCore::Timer1_Timer() {
  if (++LogClearTicks < 120) return;
  LogClearTicks = 0;
  log_.ClearLog();
  ClearReceived();
}

void ServerCore::Timer2_Timer() {
  ActiveVisible = !ActiveVisible;
  emit changed();
}

void ServerCore::tmrConnectDB_Timer() {
  if (!db_.DBConnected()) db_.ConnectDB();
}

void ServerCore::FinishPendingEdits(int waitMs) {
  if (!stopping_ && pendingEdits_) pendingEdits_->run(waitMs);
}

void ServerCore::TimerSend_Timer() {
  if (sendBatch) sendBatch();
}

void ServerCore::AssociationEnded() {
  if (!stopping_) giveBack_.start();
}

void ServerCore::GiveBackWhenIdle() {
  // The association still open starts the count again when it ends.
  if (stopping_ || (server_ && server_->activeAssociations() > 0)) return;
  if (conversions_ && conversions_->outstanding() > 0) {
    giveBack_.start();
    return;
  }
  ::malloc_trim(0);
  ++memoryGivenBack_;
}

void ServerCore::Shutdown() {
  if (stopping_) return;
  stopping_ = true;
  giveBack_.stop();
  timer1_.stop();
  timer2_.stop();
  tmrConnectDB_.stop();
  timerSend_.stop();
  tmrPendingEdits_.stop();
  if (server_) {
    server_->stop();
    server_.reset();
    log_.AddLogDirect(QStringLiteral("Stopped listening."));
  }
  if (conversions_) conversions_->stop();
}

void ServerCore::StartConversions() {
  // The archive server's own tables and indexes, on every installation whatever its version.
  if (db::Connection* c = db_.MainConnection()) {
    const db::MigrationResult r = db::migrateArchiveTables(*c);
    for (const QString& line : r.log) log_.AddLog(line);
    if (!r.ok) {
      log_.LogError(QStringLiteral("Archive tables: ") + r.error, 0);
      return;
    }
  }
  // Edits made elsewhere leave this server the copies it keeps in its own folders.
  if (db::Connection* c = db_.MainConnection())
    if (const QString why = dicom::RegisterCopyHolder(*c); !why.isEmpty())
      log_.LogError(QStringLiteral("Archive instance: ") + why, 0);
  // Before the conversions take up their files: an edit's temporaries are its own.
  FinishInterruptedEdits(db_);
  // What a receipt or a write of a run that was killed left half written beside the stored files,
  // and the files its receipts put in place whose rows it did not commit.
  const auto joined = [](const std::vector<std::string>& paths) {
    QStringList names;
    for (const std::string& f : paths) names << QString::fromStdString(f);
    return names.join(QStringLiteral(", "));
  };
  std::vector<std::string> placed;
  if (const std::vector<std::string> left = files::removeLeftTemporaries(&placed); !left.empty())
    log_.AddLog(QStringLiteral("Removed %1 half-written file(s) a stopped run left beside the stored files: %2")
                    .arg(left.size())
                    .arg(joined(left)));
  if (const std::vector<std::string> unfiled = RemoveFilesWithoutRows(db_, placed); !unfiled.empty())
    log_.AddLog(QStringLiteral("Removed %1 file(s) a stopped run put in place without committing their image rows: %2")
                    .arg(unfiled.size())
                    .arg(joined(unfiled)));
  tmrPendingEdits_.start();
  if (!conversions_)
    conversions_ = std::make_unique<ArchiveConversions>(db_, log_, dicom::TransferSyntax::JpegLossless);
  conversions_->onReplaced = [this](const std::filesystem::path& disk, const std::string& before) {
    if (fileConverted) fileConverted(disk, before);
  };
  // Half the processors: the conversions must not starve the receiving and answering.
  const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 4);
  conversions_->start(threads);
}

}  // namespace tavren::server
