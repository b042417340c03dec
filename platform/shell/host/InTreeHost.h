#pragma once
// The in-tree host framework: it plays the outside shell's program object
// ("prjTVrnMain.clsProgram", with its database object and browse object) and its second object
// ("prjTVrn.clsTVrn") for the suite's programs and tests.
//
// The host keeps its own tables in the logical database "Host" (ListView, ModuleSettings,
// Options, WindowSettings). Table names given to it take the form "DATABASE..TABLE" (or
// "DATABASE.dbo.TABLE"); both parts must be plain identifiers. Values are always bound.

#include "platform/db/Connection.h"
#include "platform/shell/Shell.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

#include <QWidget>

namespace tavren::shell {

class frmBrowse;

// "DATABASE..TABLE", "DATABASE.dbo.TABLE", "DATABASE.TABLE" or "TABLE" (in `defaultDatabase`),
// split and checked; nothing when a part is not a plain identifier.
struct TableName {
  QString database, table;
};
std::optional<TableName> parseTableName(const QString& name, const QString& defaultDatabase);

// What a browse window is opened on: the browse object's properties and the rights flags.
class BrowseObject : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString PropTable MEMBER PropTable)
  Q_PROPERTY(QString PropDatabaseName MEMBER PropDatabaseName)
  Q_PROPERTY(QString PropOperation MEMBER PropOperation)
  Q_PROPERTY(QString PropFindField1 MEMBER PropFindField1)
  Q_PROPERTY(QString PropFindLabel1 MEMBER PropFindLabel1)
  Q_PROPERTY(QString PropFindField2 MEMBER PropFindField2)
  Q_PROPERTY(QString PropFindLabel2 MEMBER PropFindLabel2)
  Q_PROPERTY(QObject* PropParentWindow MEMBER PropParentWindow)
  Q_PROPERTY(QString PropFieldNameID MEMBER PropFieldNameID)
  Q_PROPERTY(QString PropFieldNameDesc MEMBER PropFieldNameDesc)
  Q_PROPERTY(QString propviewtoload MEMBER propviewtoload)
  Q_PROPERTY(bool PropUseAuditStamps MEMBER PropUseAuditStamps)
  Q_PROPERTY(bool PropFormUseOnlyBrowseFields MEMBER PropFormUseOnlyBrowseFields)
  Q_PROPERTY(QString PropAutoFillField3 MEMBER PropAutoFillField3)
  Q_PROPERTY(bool PropFindBeforeListing MEMBER PropFindBeforeListing)
  Q_PROPERTY(QString propfilter MEMBER propfilter)
  Q_PROPERTY(QString PropControlNameToUpdate MEMBER PropControlNameToUpdate)
  Q_PROPERTY(bool PropShowViews MEMBER PropShowViews)
  Q_PROPERTY(QString PropDateFilterField MEMBER PropDateFilterField)
  Q_PROPERTY(QString PropWindowTitle MEMBER PropWindowTitle)

 public:
  using QObject::QObject;
  // Back to an empty browse.
  Q_INVOKABLE void Init();

  QString PropTable, PropDatabaseName, PropOperation, PropFindField1, PropFindLabel1, PropFindField2,
      PropFindLabel2, PropFieldNameID, PropFieldNameDesc, propviewtoload, PropAutoFillField3;
  // The rows shown: "FIELD = 'value'" (quotes in the value doubled); the value is bound.
  QString propfilter;
  // A picker: the label of PropParentWindow that receives the picked row's ID (PropFieldNameID,
  // else "ID"), after which the parent's RefreshControl(label name, ID) runs.
  QString PropControlNameToUpdate;
  // Kept for the callers that set them; the in-tree browse has one view and no date filter.
  bool PropShowViews = false;
  QString PropDateFilterField;
  // The browse window's caption; the table's name when empty.
  QString PropWindowTitle;
  QObject* PropParentWindow = nullptr;
  bool PropUseAuditStamps = false, PropFormUseOnlyBrowseFields = false, PropFindBeforeListing = false;
  // The program object's rights flags, taken for this browse.
  bool allowAdd = true, allowEdit = true, allowDelete = true;
};

class HostProgramObject : public QObject, public HostProgram, public HostDatabase {
  Q_OBJECT
  Q_INTERFACES(tavren::shell::HostProgram)
  Q_PROPERTY(QString Name READ Name)

 public:
  explicit HostProgramObject(QObject* parent = nullptr);
  ~HostProgramObject() override;

  // The settings Connect starts from (DBServer.txt or the embedded default when not set); the
  // logon's server, user and password replace theirs.
  void setBaseSettings(const db::ConnectionSettings& settings) { base_ = settings; }
  db::Connection* connection() { return connection_.get(); }
  QStringList hostLog() const { return log_; }
  // The last browse window and the reason the last browse or utility window could not open.
  frmBrowse* lastBrowser() const;
  QWidget* lastUtilities() const { return utilities_; }
  QString lastError() const { return lastError_; }

  // Program object.
  HostDatabase* DB() override { return this; }
  void AddLog(const QString& text) override;
  QString Name() const override;
  QObject* Browse() override { return &browse_; }
  void newbrowse() override;
  void setStaffAllowDelete(bool allow) override { browse_.allowDelete = allow; }
  void setStaffAllowadd(bool allow) override { browse_.allowAdd = allow; }
  void setStaffAllowEdit(bool allow) override { browse_.allowEdit = allow; }

  // Database object.
  void setLogon(const QString& dbServerName, const QString& dbUser, const QString& dbPassword, int dbDriver,
                const QString& driverMethod) override;
  bool Connect() override;
  bool addfield(const QString& table, const QString& field, const QString& type, QString* error) override;
  bool MakeTable(const QString& module, const QString& table, const QString& extraColumns, QString* error) override;
  std::unique_ptr<HostRecordset> opentable(const QString& table, QString* error) override;
  bool SaveValue(const QString& section, const QString& key, const QString& value, QString* error) override;
  bool SaveModuleSettings(ShellModule& module, QString* error) override;
  bool OpenTableSQL(const QString& statement, QString* error) override;
  bool DefaultSettingsWindowSize(const QString& windowName, int size, QString* error) override;
  bool ShowDBUtils(ShellModule*& module, QString* error) override;
  bool HasTransactions() const override { return true; }
  bool BeginTrans(QString* error) override;
  bool CommitTrans(QString* error) override;
  void RollbackTrans() override;

  // Deletes the browse and utility windows this object opened.
  void CloseWindows();

  // Opens a browse window on the view of the host's ListView table (the utility window's rows).
  frmBrowse* browseView(const QString& viewName, const QString& tableName, QWidget* parent, QString* error);

 private:
  db::Connection* ready(QString* error);
  frmBrowse* openBrowser(const BrowseObject& spec, QWidget* parent, QString* error);

  BrowseObject browse_;
  std::optional<db::ConnectionSettings> base_;
  QString server_, user_, password_, driverMethod_;
  int driver_ = 0;
  std::unique_ptr<db::Connection> connection_;
  QStringList log_;
  QString lastError_;
  QPointer<QWidget> browser_, utilities_;
};

// The second host object: its Program is the program object. It is the host framework's own
// module too ("TVRN"), which a client hands to the database utilities of its program object.
class HostTVrnObject : public QObject, public HostFramework, public ShellModule {
  Q_OBJECT
  Q_INTERFACES(tavren::shell::HostFramework tavren::shell::ShellModule)

 public:
  using QObject::QObject;
  void setProgram(HostProgram* program) override { program_ = program; }
  HostProgram* Program() const override { return program_; }
  // The flag belongs to the program object's next browse.
  void setStaffAllowEdit(bool allow) override {
    if (program_) program_->setStaffAllowEdit(allow);
  }

  // Module side: the framework keeps no tables, windows or options of its own here.
  QString ModuleName() const override { return QStringLiteral("TVRN"); }
  int VersionProgram() const override { return 1; }
  int DBVersionProgram() const override { return 1; }
  int DBVersionDetected() const override { return dbVersionDetected_; }
  void setDBVersionDetected(int version) override { dbVersionDetected_ = version; }
  QString EXEPath() const override { return exePath_; }
  void setEXEPath(const QString& path) override { exePath_ = path; }
  void ShowMenu() override {}
  bool DBConvert(QString*) override { return true; }
  bool MakeTable(const QString&, QString*) override { return true; }
  bool MakeDB(QString*) override { return true; }
  void MakeRecords(const QString&) override {}
  void RemakeRecords() override {}
  void DefaultListViews(const QString&) override {}
  bool DefaultWindowSettings(QString*) override { return true; }
  bool DefaultOptions(QString*) override { return true; }
  void CloseAllWindows() override {}

 private:
  HostProgram* program_ = nullptr;
  int dbVersionDetected_ = 0;
  QString exePath_;
};

// Registers the two host objects under their programmatic identifiers. The program object is
// one per process, so the server, the client and their windows share its connection and log.
void registerInTreeHost();

// Deletes the windows the program object opened, if it was made. Whoever ends the application
// calls it first: a module keeps the program object it was given in its own process-wide state,
// which outlives the application, and a window deleted after the application fails.
void closeInTreeHostWindows();

}  // namespace tavren::shell
