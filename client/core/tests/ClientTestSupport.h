#pragma once
// The client's tests: a logged-in client on a fresh database of either backend, scripted
// prompts, and a host program that records what the client asks of it.

#include "client/core/ClientState.h"
#include "client/core/Forms.h"
#include "client/core/FrmMain.h"
#include "client/core/LogRoutines.h"
#include "platform/db/testing/TestDatabases.h"
#include "platform/shell/Shell.h"
#include "platform/shell/UserStore.h"
#include "platform/ui/tests/UiTestApp.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVariantMap>

#include <fstream>

namespace tavren::test {

class RecordingHost : public QObject, public shell::HostProgram, public shell::HostDatabase {
  Q_OBJECT
  Q_INTERFACES(tavren::shell::HostProgram)
 public:
  QStringList log;
  QList<QVariantMap> records;  // rows written through opentable
  QStringList calls;

  shell::HostDatabase* DB() override { return this; }
  void AddLog(const QString& text) override { log << text; }
  QString Name() const override { return QStringLiteral("Host"); }
  QObject* Browse() override { return this; }
  void newbrowse() override { calls << QStringLiteral("newbrowse"); }
  void setStaffAllowDelete(bool allow) override { calls << QStringLiteral("StaffAllowDelete %1").arg(allow); }
  void setLogon(const QString&, const QString&, const QString&, int, const QString&) override { calls << "setLogon"; }
  bool Connect() override { return true; }
  bool addfield(const QString& table, const QString& field, const QString& type, QString*) override {
    calls << QStringLiteral("addfield %1 %2 %3").arg(table, field, type);
    return true;
  }
  bool MakeTable(const QString& module, const QString& table, const QString& extra, QString*) override {
    calls << QStringLiteral("MakeTable %1 %2 [%3]").arg(module, table, extra);
    return true;
  }
  std::unique_ptr<shell::HostRecordset> opentable(const QString& table, QString*) override;
  bool SaveValue(const QString& section, const QString& key, const QString& value, QString*) override {
    calls << QStringLiteral("SaveValue %1 %2 %3").arg(section, key, value);
    return true;
  }
  bool SaveModuleSettings(shell::ShellModule& module, QString*) override {
    calls << QStringLiteral("SaveModuleSettings %1").arg(module.DBVersionDetected());
    return true;
  }
};

class RecordingRecordset : public shell::HostRecordset {
 public:
  RecordingRecordset(RecordingHost& host, QString table) : host_(host), table_(std::move(table)) {}
  void AddNew() override { row_ = {{"table", table_}}; }
  void setField(const QString& column, const QVariant& value) override { row_[column] = value; }
  bool Update(QString*) override {
    host_.records << row_;
    return true;
  }

 private:
  RecordingHost& host_;
  QString table_;
  QVariantMap row_;
};

inline std::unique_ptr<shell::HostRecordset> RecordingHost::opentable(const QString& table, QString*) {
  return std::make_unique<RecordingRecordset>(*this, table);
}

// A fresh client (state, windows, prompts) on a fresh database with the shell's schemas; the
// connection stands as the logged-in user's.
class ClientTest : public BackendTest {
 public:
  static void resetClient() {
    for (QWidget* f : client::LoadedForms()) client::UnloadForm(f);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    client::ResetClientState();
  }

 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (!ready()) return;
    ensureApplication();
    scriptedPrompts();
    resetClient();
    client::RegisterCoreForms();
    QString error;
    conn_ = db::Connection::open(settings_, &error, shell::shellDatabases());
    ASSERT_TRUE(conn_) << error.toStdString();
    ASSERT_TRUE(shell::migrateShellDatabases(*conn_, &error)) << error.toStdString();
    client::Client().DBConnection = conn_.get();
  }
  void TearDown() override { resetClient(); }

  void exec(const db::Statement& s) {
    auto c = conn_->exec(s);
    ASSERT_TRUE(c.ok()) << c.error().toStdString() << " in " << s.sql.toStdString();
  }
  // The log window's entries, newest first as written.
  static QStringList logLines() { return client::LogWindowText().split('\n', Qt::SkipEmptyParts); }
  static QStringList prompted() {
    QStringList texts;
    for (const auto& r : ui::prompts().transcript()) texts << QString::fromStdString(r.text);
    return texts;
  }

  std::unique_ptr<db::Connection> conn_;
};

}  // namespace tavren::test
