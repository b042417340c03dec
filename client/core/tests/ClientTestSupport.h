#pragma once
// The client's tests: a logged-in client on a fresh database of either backend, scripted
// prompts, and a host program that records what the client asks of it.

#include "client/core/ClientState.h"
#include "client/core/Forms.h"
#include "client/core/FrmMain.h"
#include "client/core/InstitutionSecret.h"
#include "client/core/LogRoutines.h"
#include "platform/db/testing/TestDatabases.h"
#include "platform/shell/Shell.h"
#include "platform/shell/UserStore.h"
#include "platform/shell/testing/ShellFakes.h"
#include "platform/ui/tests/UiTestApp.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <fstream>

namespace tavren::test {

// A host program that records what the client asks of it.
using RecordingHost = shell::testing::RecordingHost;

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
  // The rows of a query, one "a|b|..." line each.
  QStringList rows(const char* sql) {
    QStringList out;
    db::Cursor c = conn_->exec(db::Statement(QString::fromLatin1(sql)));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    while (c.next()) {
      QStringList cells;
      for (int i = 0; i < c.columnCount(); ++i) cells << c.value(i).toString();
      out << cells.join('|');
    }
    return out;
  }
  // The log window's entries, newest first as written.
  static QStringList logLines() { return client::LogWindowText().split('\n', Qt::SkipEmptyParts); }
  static QStringList prompted() {
    QStringList texts;
    for (const auto& r : ui::prompts().transcript()) texts << QString::fromStdString(r.text);
    return texts;
  }
  // The messages one click shows.
  static QStringList click(QAbstractButton* b) {
    const size_t before = ui::prompts().transcript().size();
    b->click();
    QStringList out;
    const auto& t = ui::prompts().transcript();
    for (size_t i = before; i < t.size(); ++i) out << QString::fromStdString(t[i].text);
    return out;
  }

  // Sets an institution secret as a site does: `pacstool --user CODE passwd WORD` on SQLite (the
  // tool finds this database through the config folder) by a user of its own with the default
  // administrator password, SetSecret on PostgreSQL.
  void setSecretAsSite(const char* word, const char* name, const QString& password) {
    if (GetParam() == db::Backend::SQLite) {
      writeConnectionFile(folders_.config(), settings_);
      QString error;
      shell::setHashIterations(1000);
      shell::addUser(*conn_, {QStringLiteral("SITE"), QStringLiteral("SITE^ADMIN")}, QStringLiteral("site-pw"), &error);
      QProcess tool;
      tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), {"--user", "SITE", "passwd", word});
      tool.write(("site-pw\n864\n" + password + "\n").toUtf8());
      tool.closeWriteChannel();
      ASSERT_TRUE(tool.waitForFinished(60000));
      EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    } else {
      QString error;
      ASSERT_TRUE(client::SetSecret(*conn_, name, password, &error)) << error.toStdString();
    }
  }
  // No file under the test's folders (databases, settings, config) holds any of the texts.
  void expectNowhereInClear(const QStringList& texts) {
    for (QDirIterator it(QString::fromStdString(folders_.root().string()), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
      QFile f(it.next());
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      const QByteArray bytes = f.readAll();
      for (const QString& t : texts) EXPECT_FALSE(bytes.contains(t.toUtf8())) << f.fileName().toStdString();
    }
  }

  std::unique_ptr<db::Connection> conn_;
};

}  // namespace tavren::test
