/*
 * Acts as the host program that modules of the suite talk to: it logs on to the database, makes
 * tables and columns, writes rows and settings, and opens the browse and utility windows. Connect
 * has to succeed first, because the methods that run statements get their connection from ready()
 * and fail with a reason without one. That one connection is shared, so a transaction begun here
 * also covers the recordsets opened from it. The windows work on the same connection and are
 * deleted before the host goes away. A component factory hands out the same host for as long as
 * someone holds it.
 */
#include "InTreeHost.h"

#include "frmBrowse.h"
#include "platform/com/Components.h"
#include "platform/db/Migrations.h"
#include "platform/shell/UserStore.h"
#include "platform/ui/PromptService.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QWidget>

namespace tavren::shell {

namespace {

Q_LOGGING_CATEGORY(lcHost, "tavren.host")

bool failWith(QString* error, const QString& why) {
  // The false result lets a caller report and leave in one expression: in `r.ok() ||
  // failWith(error, r.error())` the reason is written only on failure.
  if (error) *error = why;
  return false;
}

// A host column type ("string(50)", "long", "single", ...) in the backend's words.
std::optional<QString> columnType(const db::Dialect& dialect, const QString& hostType) {
  static const QRegularExpression sized(QStringLiteral("^(string|text|char)\\s*\\(\\s*(\\d+)\\s*\\)$"),
                                        QRegularExpression::CaseInsensitiveOption);
  const QString t = hostType.trimmed().toLower();
  // "String ( 50 )" is lowered, matches with 50 captured and becomes a text type of that length.
  if (auto m = sized.match(t); m.hasMatch()) return dialect.type(db::ColumnType::Text, m.captured(2).toInt());
  if (t == QLatin1String("string") || t == QLatin1String("memo") || t == QLatin1String("text"))
    return dialect.type(db::ColumnType::Text, 4000);
  if (t == QLatin1String("long") || t == QLatin1String("integer") || t == QLatin1String("int"))
    return dialect.type(db::ColumnType::Integer);
  if (t == QLatin1String("single") || t == QLatin1String("double")) return QStringLiteral("real");
  if (t == QLatin1String("date")) return dialect.type(db::ColumnType::DateTime);
  // An unknown type gives nothing. addfield and MakeTable turn that into an error before they
  // touch the database.
  return std::nullopt;
}

// One host table opened for new rows.
class TableRecordset : public HostRecordset {
 public:
  // The recordset borrows the connection, so it must not be used after the host is destroyed or
  // Connect is called again, which drops that connection.
  TableRecordset(db::Connection& connection, QString table) : connection_(connection), table_(std::move(table)) {}
  void AddNew() override {
    // Starts an empty row. Update leaves the fields in place, so without AddNew the next row would
    // begin with the values of the last one.
    columns_.clear();
    values_.clear();
  }
  void setField(const QString& column, const QVariant& value) override {
    // Names are compared without case: setting "Name" and then "NAME" replaces the value. A second
    // entry would list the column twice, and the INSERT would fail.
    for (qsizetype i = 0; i < columns_.size(); ++i)
      if (columns_[i].compare(column, Qt::CaseInsensitive) == 0) {
        values_[i] = value;
        return;
      }
    columns_ << column;
    values_ << value;
  }
  bool Update(QString* error) override {
    if (columns_.isEmpty()) return failWith(error, QStringLiteral("No field was set."));
    QStringList marks;
    for (const QString& c : columns_) {
      // Column names become part of the SQL text and cannot be bound, so each one has to be a
      // plain identifier.
      if (!db::Connection::isIdentifier(c)) return failWith(error, QStringLiteral("The field %1 cannot be used.").arg(c));
      marks << QStringLiteral("?");
    }
    auto c = connection_.exec(db::Statement(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table_, columns_.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
        values_));
    return c.ok() || failWith(error, c.error());
  }

 private:
  db::Connection& connection_;
  QString table_;
  QStringList columns_;
  QVariantList values_;
};

// The pointer is weak, so it finds a living host without keeping it alive; the callers that hold
// the shared pointer own it.
std::weak_ptr<QObject>& sharedProgram() {
  static std::weak_ptr<QObject> program;
  return program;
}

}  // namespace

// "TB" gives the default database and TB. "DB..TB" splits into DB, an empty middle and TB, and
// "DB.dbo.TB" is read the same way. Any other middle part, or more than three parts, gives
// nothing.
std::optional<TableName> parseTableName(const QString& name, const QString& defaultDatabase) {
  QStringList parts = name.trimmed().split(QLatin1Char('.'));
  TableName t;
  if (parts.size() == 1) {
    t = {defaultDatabase, parts[0]};
  } else if (parts.size() == 2) {
    t = {parts[0], parts[1]};
  } else if (parts.size() == 3 && (parts[1].isEmpty() || parts[1].compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0)) {
    t = {parts[0], parts[2]};
  } else {
    return std::nullopt;
  }
  // The default database is checked too, since either name may end up in SQL text.
  if (!db::Connection::isIdentifier(t.database) || !db::Connection::isIdentifier(t.table)) return std::nullopt;
  return t;
}

// Resets what describes a browse, so that nothing of the last one carries over. The rights flags
// (allowAdd, allowEdit, allowDelete) are not touched here; newbrowse sets them back after each
// browse.
void BrowseObject::Init() {
  PropTable.clear();
  PropDatabaseName.clear();
  PropOperation.clear();
  PropFindField1.clear();
  PropFindLabel1.clear();
  PropFindField2.clear();
  PropFindLabel2.clear();
  PropFieldNameID.clear();
  PropFieldNameDesc.clear();
  propviewtoload.clear();
  PropAutoFillField3.clear();
  propfilter.clear();
  PropControlNameToUpdate.clear();
  PropShowViews = false;
  PropDateFilterField.clear();
  PropWindowTitle.clear();
  PropParentWindow = nullptr;
  PropUseAuditStamps = PropFormUseOnlyBrowseFields = PropFindBeforeListing = false;
}

HostProgramObject::HostProgramObject(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("clsProgram"));
  browse_.setObjectName(QStringLiteral("Browse"));
}

// The body runs before the members are destroyed, so the windows go while the connection they were
// opened on still exists.
HostProgramObject::~HostProgramObject() { CloseWindows(); }

void HostProgramObject::CloseWindows() {
  // A window closed by the user has deleted itself (WA_DeleteOnClose), and its guarded pointer is
  // then null; deleting null does nothing.
  delete browser_.data();
  delete utilities_.data();
}

frmBrowse* HostProgramObject::lastBrowser() const { return qobject_cast<frmBrowse*>(browser_.data()); }

void HostProgramObject::AddLog(const QString& text) {
  log_ << text;
  // Without noquote Qt would print the string in quotes and escape it.
  qCInfo(lcHost).noquote() << text;
}

QString HostProgramObject::Name() const { return hostDatabase(); }

// Only stores the values; they take effect at the next Connect. An empty server, user or password
// there leaves the underlying setting as it is.
void HostProgramObject::setLogon(const QString& dbServerName, const QString& dbUser, const QString& dbPassword,
                                 int dbDriver, const QString& driverMethod) {
  server_ = dbServerName;
  user_ = dbUser;
  password_ = dbPassword;
  driver_ = dbDriver;
  driverMethod_ = driverMethod;
}

// Settings are laid over each other: base_, or else DBServer.txt, comes first, then the provider
// of the logon, then its server, user and password. connection_ is set only once the host's own
// tables are migrated, so other methods do not see a half-prepared database.
bool HostProgramObject::Connect() {
  QString why;
  db::ConnectionSettings settings;
  if (base_) {
    settings = *base_;
  } else if (auto fromFile = db::readConnectionFile(QStringLiteral("DBServer.txt"), &why)) {
    settings = *fromFile;
  } else {
    AddLog(QStringLiteral("Host logon: ") + why);
    return false;
  }
  // The provider of the logon ("Provider=SQLite" or "SQLite") chooses the backend when it names one.
  QString provider = driverMethod_.trimmed();
  // "Provider=SQLite" is cut down to "SQLite" and a bare name stays as it is, so both reach the
  // parser in one form. When the parser gives nothing, the backend stays unchanged.
  if (provider.contains(QLatin1Char('='))) provider = provider.section(QLatin1Char('='), 1).trimmed();
  if (!provider.isEmpty()) {
    if (auto parsed = db::parseConnectionString(QStringLiteral("Provider=") + provider)) {
      settings.backend = parsed->backend;
      settings.provider = parsed->provider;
    }
  }
  // The server of the logon is a directory for SQLite and a host name otherwise, so this line must
  // come after the backend has been chosen.
  if (!server_.isEmpty()) (settings.backend == db::Backend::SQLite ? settings.directory : settings.host) = server_;
  if (!user_.isEmpty()) settings.user = user_;
  if (!password_.isEmpty()) settings.password = password_;
  // The old connection goes before the new one is opened. A failure from here on leaves the host
  // logged off, even if it was logged on before.
  connection_.reset();
  auto c = db::Connection::open(settings, &why, {QStringLiteral("DICOM"), hostDatabase()});
  if (!c || !migrateHostDatabase(*c, &why)) {
    AddLog(QStringLiteral("Host logon failed on %1: %2").arg(settings.describe(), why));
    return false;
  }
  connection_ = std::move(c);
  return true;
}

// Asks ensureOpen on every call and does not rely on the earlier logon. The host keeps ownership
// of the returned pointer, which is good only until the next Connect.
db::Connection* HostProgramObject::ready(QString* error) {
  if (connection_ && connection_->ensureOpen()) return connection_.get();
  if (error) *error = QStringLiteral("The host is not logged on to its database.");
  return nullptr;
}

bool HostProgramObject::addfield(const QString& table, const QString& field, const QString& type, QString* error) {
  db::Connection* c = ready(error);
  if (!c) return false;
  auto name = parseTableName(table, hostDatabase());
  if (!name || !db::Connection::isIdentifier(field))
    return failWith(error, QStringLiteral("The field %1 of %2 cannot be used.").arg(field, table));
  auto sqlType = columnType(c->dialect(), type);
  if (!sqlType) return failWith(error, QStringLiteral("Unknown field type %1.").arg(type));
  // The names and the type have passed by now, so a request refused for one of them leaves the
  // database alone.
  if (!c->ensureDatabase(name->database, error)) return false;
  db::MigrationContext ctx(*c, name->database);
  // Only Failed is an error; any other outcome counts as done.
  if (ctx.addColumn(name->table, field, *sqlType) == db::MigrationContext::Outcome::Failed)
    return failWith(error, ctx.error());
  return true;
}

// Each table made here starts with an identity column ID and a Name of 50 characters.
// `extraColumns` adds more as a comma list, such as "Code string(20), Price single".
bool HostProgramObject::MakeTable(const QString& module, const QString& table, const QString& extraColumns,
                                  QString* error) {
  db::Connection* c = ready(error);
  if (!c) return false;
  if (!db::Connection::isIdentifier(module) || !db::Connection::isIdentifier(table))
    return failWith(error, QStringLiteral("The table %1 cannot be made.").arg(module + QStringLiteral("..") + table));
  QStringList columns{c->dialect().identityColumn(QStringLiteral("ID")),
                      QStringLiteral("Name ") + c->dialect().type(db::ColumnType::Text, 50)};
  for (const QString& piece : extraColumns.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString text = piece.trimmed();
    if (text.isEmpty()) continue;
    // The first blank parts name from type: "Code string(20)" gives Code and string(20). A field
    // without a type is refused, because columnType does not know the empty text.
    const QString field = text.section(QLatin1Char(' '), 0, 0);
    auto type = columnType(c->dialect(), text.section(QLatin1Char(' '), 1).trimmed());
    if (!db::Connection::isIdentifier(field) || !type)
      return failWith(error, QStringLiteral("The field %1 cannot be made.").arg(text));
    columns << field + QLatin1Char(' ') + *type;
  }
  // Reached only when the whole list is valid, so one bad field means that no table is made.
  if (!c->ensureDatabase(module, error)) return false;
  db::MigrationContext ctx(*c, module);
  if (ctx.createTable(table, columns.join(QStringLiteral(", "))) == db::MigrationContext::Outcome::Failed)
    return failWith(error, ctx.error());
  return true;
}

std::unique_ptr<HostRecordset> HostProgramObject::opentable(const QString& table, QString* error) {
  db::Connection* c = ready(error);
  if (!c) return nullptr;
  auto name = parseTableName(table, hostDatabase());
  if (!name) {
    failWith(error, QStringLiteral("The table %1 cannot be opened.").arg(table));
    return nullptr;
  }
  if (!c->ensureDatabase(name->database, error)) return nullptr;
  // Checking here reports a wrong name when the table is opened; otherwise it would show up only
  // when Update runs its INSERT.
  if (!db::MigrationContext(*c, name->database).tableExists(name->table)) {
    failWith(error, QStringLiteral("The table %1 does not exist.").arg(table));
    return nullptr;
  }
  return std::make_unique<TableRecordset>(*c, c->dialect().table(name->database, name->table));
}

// Rows added through recordsets and settings saved through this object belong to the transaction
// until CommitTrans or RollbackTrans ends it.
bool HostProgramObject::BeginTrans(QString* error) {
  db::Connection* c = ready(error);
  return c && c->writeTransaction(error);
}

bool HostProgramObject::CommitTrans(QString* error) {
  // Committing with nothing open is an error, while RollbackTrans ignores that state. A caller may
  // therefore still call RollbackTrans after a failed commit, which has already rolled back.
  if (!connection_ || !connection_->inTransaction()) return failWith(error, QStringLiteral("No transaction is open."));
  // A commit that fails leaves nothing of the transaction behind.
  if (connection_->commit()) return true;
  connection_->rollback();
  return failWith(error, QStringLiteral("The database did not commit the rows."));
}

void HostProgramObject::RollbackTrans() {
  if (connection_ && connection_->inTransaction()) connection_->rollback();
}

bool HostProgramObject::SaveValue(const QString& section, const QString& key, const QString& value, QString* error) {
  db::Connection* c = ready(error);
  if (!c) return false;
  // Section and OptionKey together are the key, and only OptionValue is listed for overwriting.
  // Saving twice under the same pair leaves one row with the later value.
  const QString sql = c->dialect().upsert(c->dialect().table(hostDatabase(), QStringLiteral("Options")),
                                          {QStringLiteral("Section"), QStringLiteral("OptionKey")},
                                          {QStringLiteral("Section"), QStringLiteral("OptionKey"), QStringLiteral("OptionValue")},
                                          {QStringLiteral("OptionValue")});
  auto r = c->exec(db::Statement(sql, {section, key, value}));
  return r.ok() || failWith(error, r.error());
}

bool HostProgramObject::SaveModuleSettings(ShellModule& module, QString* error) {
  db::Connection* c = ready(error);
  if (!c) return false;
  const QStringList columns{QStringLiteral("ModuleName"), QStringLiteral("VersionProgram"), QStringLiteral("DBVersionProgram"),
                            QStringLiteral("DBVersionDetected")};
  // ModuleName is the key and columns.mid(1) the three version columns to overwrite. The values
  // bound below must stay in the order of `columns`.
  const QString sql = c->dialect().upsert(c->dialect().table(hostDatabase(), QStringLiteral("ModuleSettings")),
                                          {columns[0]}, columns, columns.mid(1));
  auto r = c->exec(db::Statement(
      sql, {module.ModuleName(), module.VersionProgram(), module.DBVersionProgram(), module.DBVersionDetected()}));
  return r.ok() || failWith(error, r.error());
}

// Runs the caller's statement with only its table names rewritten. Nothing is bound, so values are
// already part of the text, and rows it may yield are dropped: the caller learns only whether it
// ran.
bool HostProgramObject::OpenTableSQL(const QString& statement, QString* error) {
  db::Connection* c = ready(error);
  if (!c) return false;
  // "DATABASE..TABLE" and "DATABASE.dbo.TABLE" become the backend's qualified names.
  static const QRegularExpression qualified(QStringLiteral("\\b([A-Za-z_][A-Za-z0-9_]*)\\.(?:dbo)?\\.([A-Za-z_][A-Za-z0-9_]*)"),
                                            QRegularExpression::CaseInsensitiveOption);
  QString sql;
  qsizetype from = 0;
  // Each round copies the text since the last match, puts the backend's name in place of the match
  // and moves `from` past it. In "DELETE FROM Host..Options" the words before Host are copied and
  // Host..Options is replaced. A name with a single dot, such as T.Field, does not match.
  for (auto it = qualified.globalMatch(statement); it.hasNext();) {
    const auto m = it.next();
    if (!c->ensureDatabase(m.captured(1), error)) return false;
    sql += statement.mid(from, m.capturedStart() - from) + c->dialect().table(m.captured(1), m.captured(2));
    from = m.capturedEnd();
  }
  // Adds what follows the last match, or the whole statement when there was none.
  sql += statement.mid(from);
  auto r = c->exec(db::Statement(sql));
  return r.ok() || failWith(error, r.error());
}

bool HostProgramObject::DefaultSettingsWindowSize(const QString& windowName, int size, QString* error) {
  db::Connection* c = ready(error);
  if (!c) return false;
  // One row for each window name; a later call replaces its size.
  const QString sql = c->dialect().upsert(c->dialect().table(hostDatabase(), QStringLiteral("WindowSettings")),
                                          {QStringLiteral("WindowName")},
                                          {QStringLiteral("WindowName"), QStringLiteral("WindowSize")},
                                          {QStringLiteral("WindowSize")});
  auto r = c->exec(db::Statement(sql, {windowName, size}));
  return r.ok() || failWith(error, r.error());
}

frmBrowse* HostProgramObject::openBrowser(const BrowseObject& spec, QWidget* parent, QString* error) {
  db::Connection* c = ready(error);
  if (!c) return nullptr;
  frmBrowse* w = frmBrowse::open(*c, hostDatabase(), spec, parent, error);
  if (!w) return nullptr;
  w->setAttribute(Qt::WA_DeleteOnClose);
  // The old browser goes only after the new one has opened, so a browse that fails leaves the
  // current window on the screen.
  delete browser_.data();
  browser_ = w;
  w->show();
  w->raise();
  return w;
}

// Opens the browse described by the properties of browse_. There is no result to return, so a
// failure is kept in lastError_, logged and shown to the user.
void HostProgramObject::newbrowse() {
  lastError_.clear();
  // The cast gives null when no parent was set or when it is not a widget, and the window then
  // opens without one.
  QWidget* parent = qobject_cast<QWidget*>(browse_.PropParentWindow);
  if (!openBrowser(browse_, parent, &lastError_)) {
    AddLog(lastError_);
    ui::prompts().message(lastError_.toStdString(), "Browse", ui::MsgIcon::Exclamation, parent);
  }
  // The rights flags hold for one browse.
  browse_.allowAdd = browse_.allowEdit = browse_.allowDelete = true;
}

frmBrowse* HostProgramObject::browseView(const QString& viewName, const QString& tableName, QWidget* parent,
                                         QString* error) {
  auto name = parseTableName(tableName, hostDatabase());
  if (!name) {
    failWith(error, QStringLiteral("The table %1 cannot be browsed.").arg(tableName));
    return nullptr;
  }
  // A fresh spec is used, so the properties and rights flags that a module may have set on browse_
  // stay as they are.
  BrowseObject spec;
  spec.PropDatabaseName = name->database;
  spec.PropTable = name->table;
  spec.propviewtoload = viewName;
  spec.PropOperation = QStringLiteral("F");
  return openBrowser(spec, parent, error);
}

bool HostProgramObject::ShowDBUtils(ShellModule*& module, QString* error) {
  db::Connection* c = ready(error);
  if (!c) return false;
  if (!module) return failWith(error, QStringLiteral("No module was given."));
  auto r = c->exec(db::Statement(QStringLiteral("SELECT ViewName, TableName FROM %1 WHERE ModuleTPX = ? ORDER BY ID")
                                     .arg(c->dialect().table(hostDatabase(), QStringLiteral("ListView"))),
                                 {module->ModuleName()}));
  if (!r.ok()) return failWith(error, r.error());
  // The rows are copied out here because the window lives on after the cursor is gone.
  QList<QStringList> views;
  while (r.next()) views << QStringList{r.text(QStringLiteral("ViewName")), r.text(QStringLiteral("TableName"))};
  // Reached only after the query has succeeded, so a failed call leaves the earlier window open.
  delete utilities_.data();
  // The callback may use `this` because CloseWindows deletes the window before the host is gone.
  // It reads utilities_ when it is called, not when it is made, and by then the member points to
  // this window.
  auto* w = new frmDBUtils(module->ModuleName(), views, [this](const QString& view, const QString& table) {
    QString why;
    if (!browseView(view, table, utilities_, &why))
      ui::prompts().message(why.toStdString(), "Browse", ui::MsgIcon::Exclamation, utilities_);
  });
  w->setAttribute(Qt::WA_DeleteOnClose);
  utilities_ = w;
  w->show();
  return true;
}

void closeInTreeHostWindows() {
  // Without a living host the lock gives null, the cast passes it on and nothing happens; no host
  // is made just to close windows.
  if (auto program = std::dynamic_pointer_cast<HostProgramObject>(sharedProgram().lock())) program->CloseWindows();
}

void registerInTreeHost() {
  com::registerFactory(QStringLiteral("prjTVrnMain.clsProgram"), []() -> std::shared_ptr<QObject> {
    // Modules that ask separately get one host, and with it one logon, one transaction and one set
    // of browse properties. Once the last holder lets go, the next request makes a new host, which
    // has to log on again.
    if (auto existing = sharedProgram().lock()) return existing;
    auto program = std::make_shared<HostProgramObject>();
    sharedProgram() = program;
    return program;
  });
  // Unlike the host, this object is not shared: each run of the factory makes another one.
  com::registerFactory(QStringLiteral("prjTVrn.clsTVrn"), [] { return std::make_shared<HostTVrnObject>(); });
}

}  // namespace tavren::shell
