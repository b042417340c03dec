/*
 * Gives tests a database to work on: a numbered folder for SQLite, or a throwaway PostgreSQL
 * server started from a copy of an initdb template. freshDatabase starts one shared cluster on
 * first use and hands out databases inside it, while OwnCluster holds a separate cluster on a
 * reserved port that a test can stop and start again. Both go through Cluster, which keeps the
 * text of a failed start and tells missing tools apart from a real failure.
 */
#include "TestDatabases.h"

#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace tavren::test {
namespace fs = std::filesystem;

// Named, not anonymous: OwnCluster holds a Cluster.
namespace pgcluster {

// The user the PostgreSQL tools run as. The server refuses to run as root, so a root process fills
// this with the "postgres" user; the default keeps the current user.
struct RunAs {
  bool switchUser = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Error text is merged into the output, so a caller can report what the tool said. Success needs a
// normal exit with code 0.
bool run(const RunAs& as, const QString& program, const QStringList& args, QString* output) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  if (as.switchUser) {
    // The "--" ends runuser's own options, so flags such as -D reach the program.
    QStringList full{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program};
    full << args;
    p.start(QStringLiteral("runuser"), full);
  } else {
    p.start(program, args);
  }
  if (!p.waitForStarted(10000)) {
    if (output) *output = program + QStringLiteral(" did not start");
    return false;
  }
  p.waitForFinished(120000);
  if (output) *output = QString::fromLocal8Bit(p.readAll());
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A non-empty TAVREN_PG_BIN decides alone: if either tool is missing there, the result is empty
// and the system folders are not searched.
fs::path findBinDir() {
  if (const char* env = std::getenv("TAVREN_PG_BIN"); env && *env)
    return fs::exists(fs::path(env) / "initdb") && fs::exists(fs::path(env) / "pg_ctl") ? fs::path(env) : fs::path();
  fs::path best;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const fs::path bin = e.path() / "bin";
    // The greatest path wins, so with 15 and 16 installed the tools of 16 are used.
    if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && (best.empty() || bin > best)) best = bin;
  }
  return best;
}

void giveTo(const RunAs& as, const fs::path& p) {
  if (as.switchUser && ::chown(p.c_str(), as.uid, as.gid) != 0) {
    // The start that follows reports what went wrong.
  }
}

// One server with its own temporary folder, both gone when the object is destroyed. The mutex is
// taken in ensure() alone; the other methods expect a single caller at a time.
class Cluster {
 public:
  // tcpPort 0: the socket in the cluster's folder only; otherwise 127.0.0.1 on that port too.
  explicit Cluster(int tcpPort = 0) : tcpPort_(tcpPort) {}
  ~Cluster() { stop(); }

  // A cluster of one test's own (see OwnCluster): started at once, its server stopped and
  // started again on request.
  bool startOwn(std::string* reason) {
    start();
    *reason = reason_;
    return started_;
  }
  bool missing() const { return missing_; }
  bool stopServer() {
    if (!started_) return true;
    QString out;
    // A fast stop disconnects the clients and shuts down cleanly. The data folder stays, so
    // startServer can bring the same databases back.
    if (!run(as_, pgCtl(), {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"),
                           QStringLiteral("-w"), QStringLiteral("stop")},
             &out))
      return false;
    started_ = false;
    return true;
  }
  bool startServer(std::string* reason) {
    if (started_) return true;
    // The data is thrown away after the tests, so -F (no fsync) and full_page_writes=off trade
    // crash protection for speed. An empty listen_addresses turns TCP off, and the socket in the
    // cluster's own folder keeps clusters apart although they share a port number.
    QString opts = QStringLiteral("-k %1 -F -c full_page_writes=off").arg(QString::fromStdString(dir_.string()));
    opts += tcpPort_ > 0 ? QStringLiteral(" -c listen_addresses=127.0.0.1 -p %1").arg(tcpPort_)
                         : QStringLiteral(" -c listen_addresses=");
    QString out;
    if (!run(as_, pgCtl(),
             {QStringLiteral("-D"), dataDir(), QStringLiteral("-o"), opts, QStringLiteral("-l"),
              QString::fromStdString((dir_ / "server.log").string()), QStringLiteral("-w"), QStringLiteral("-t"),
              QStringLiteral("60"), QStringLiteral("start")},
             &out)) {
      if (reason) *reason = "pg_ctl start failed: " + out.toStdString();
      return false;
    }
    started_ = true;
    return true;
  }
  db::ConnectionSettings settings() const {
    db::ConnectionSettings s;
    s.backend = db::Backend::PostgreSQL;
    s.provider = QStringLiteral("QPSQL");
    // A folder as host makes the PostgreSQL client use the Unix socket in it; the port is then
    // just part of the socket's file name.
    s.host = tcpPort_ > 0 ? QStringLiteral("127.0.0.1") : QString::fromStdString(dir_.string());
    s.port = tcpPort_ > 0 ? tcpPort_ : 5432;
    s.user = QStringLiteral("tavren");
    s.database = QStringLiteral("postgres");
    return s;
  }

  // The cluster's connection settings for the "postgres" database, or nothing with a reason.
  std::optional<db::ConnectionSettings> ensure(std::string* reason) {
    std::lock_guard lock(mutex_);
    // A failed start leaves its reason behind, so later calls repeat that reason instead of trying
    // again.
    if (!started_ && reason_.empty()) start();
    if (!started_) {
      // Missing tools only give a reason, which lets the caller skip; any other failure also fails
      // the running test.
      if (!missing_) ADD_FAILURE() << reason_;
      *reason = reason_;
      return std::nullopt;
    }
    return settings();
  }

 private:
  QString pgCtl() const { return QString::fromStdString((bin_ / "pg_ctl").string()); }
  QString dataDir() const { return QString::fromStdString((dir_ / "data").string()); }

  // The order matters: the template needs the binaries and the user chosen first, and reapOrphans
  // needs both to stop a server. Each early return leaves reason_ set and started_ false.
  void start() {
    bin_ = findBinDir();
    if (bin_.empty()) {
      reason_ = "PostgreSQL server binaries (initdb, pg_ctl) are not installed";
      missing_ = true;
      return;
    }
    if (::geteuid() == 0) {
      const passwd* pw = ::getpwnam("postgres");
      if (!pw) {
        reason_ = "running as root and there is no \"postgres\" user to run initdb";
        missing_ = true;
        return;
      }
      as_ = {true, pw->pw_uid, pw->pw_gid};
    }
    const fs::path tmpl = templateDir();
    if (tmpl.empty()) return;

    reapOrphans();
    // The process id in the name is what reapOrphans reads later to tell whether the owner still
    // runs.
    std::string pattern =
        (fs::temp_directory_path() / ("tavren-pg-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
      reason_ = "cannot make a temporary folder for PostgreSQL";
      return;
    }
    dir_ = pattern;
    // mkdtemp opens the folder to its creator only, so the server's user must own it before cp can
    // write there.
    giveTo(as_, dir_);
    QString out;
    if (!run(as_, QStringLiteral("cp"), {QStringLiteral("-a"), QString::fromStdString(tmpl.string()), dataDir()},
             &out)) {
      reason_ = "cannot copy the PostgreSQL template: " + out.toStdString();
      return;
    }
    startServer(&reason_);
  }

  // A test program that crashed left its cluster running: stop the clusters whose program is gone.
  void reapOrphans() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("tavren-pg-", 0) != 0) continue;
      // The prefix is 10 characters long and atol stops at the next dash: "tavren-pg-4711-ab12cd"
      // gives 4711. A name without a number gives 0 and is passed over.
      const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + 10));
      // Signal 0 only asks whether the process exists. ESRCH alone proves it gone; a refusal for
      // lack of rights means it still runs under another user.
      if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
      if (fs::exists(e.path() / "data" / "postmaster.pid"))
        run(as_, QString::fromStdString((bin_ / "pg_ctl").string()),
            {QStringLiteral("-D"), QString::fromStdString((e.path() / "data").string()), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
            nullptr);
      fs::remove_all(e.path(), ec);
    }
  }

  // initdb once per build tree; the programs after the first copy its result. The template
  // lives in the temporary folder, not in the build tree: the "postgres" user that root runs
  // the cluster as must reach it, and a build tree may sit under a private home folder.
  fs::path templateDir() {
#ifdef TAVREN_BINARY_DIR
    const std::string tree = std::to_string(std::hash<std::string>{}(TAVREN_BINARY_DIR));
#else
    const std::string tree = "default";
#endif
    // The user id and the hash of the build tree's path keep users and build trees from sharing a
    // template.
    const fs::path root =
        fs::temp_directory_path() / ("tavren-test-pg-" + std::to_string(::geteuid()) + "-" + tree);
    std::error_code ec;
    fs::create_directories(root, ec);
    giveTo(as_, root);
    const fs::path data = root / "template";
    const int lockFd = ::open((root / "lock").c_str(), O_CREAT | O_RDWR, 0600);
    // Programs starting together wait here, so one runs initdb and the others find its result.
    // Closing the descriptor releases the lock.
    if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
    // initdb refuses a folder that is not empty, so remains without PG_VERSION are cleared first.
    if (!fs::exists(data / "PG_VERSION")) {
      fs::remove_all(data, ec);
      QString out;
      // "trust" lets settings() connect without a password, and the C locale keeps sorting
      // independent of the machine.
      if (!run(as_, QString::fromStdString((bin_ / "initdb").string()),
               {QStringLiteral("-D"), QString::fromStdString(data.string()), QStringLiteral("-A"),
                QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("tavren"), QStringLiteral("-E"),
                QStringLiteral("UTF8"), QStringLiteral("--no-sync"), QStringLiteral("--locale=C")},
               &out)) {
        reason_ = "initdb failed: " + out.toStdString();
        fs::remove_all(data, ec);
      }
    }
    if (lockFd >= 0) ::close(lockFd);
    return reason_.empty() ? data : fs::path();
  }

  // An immediate stop skips the closing checkpoint, which would be wasted on files about to be
  // deleted. The server goes before its folder, and a second call finds nothing to do.
  void stop() {
    if (started_) {
      run(as_, pgCtl(),
          {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
           QStringLiteral("stop")},
          nullptr);
      started_ = false;
    }
    if (!dir_.empty()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
      dir_.clear();
    }
  }

  std::mutex mutex_;
  int tcpPort_ = 0;
  bool started_ = false;
  // Set when the machine lacks the binaries or the "postgres" user, as opposed to a start that
  // went wrong.
  bool missing_ = false;
  std::string reason_;
  fs::path bin_, dir_;
  RunAs as_;
};

Cluster& cluster() {
  // Built on first use and destroyed at normal program exit, which stops the shared server.
  static Cluster c;
  return c;
}

// Shared by both backends, so a number is not handed out twice within one program.
std::atomic<int> databaseCounter{0};

}  // namespace pgcluster
using namespace pgcluster;

}  // namespace tavren::test

#include "platform/db/Connection.h"

namespace tavren::test {

std::optional<db::ConnectionSettings> freshDatabase(db::Backend backend, const fs::path& scratch,
                                                    std::string* skipReason) {
  if (backend == db::Backend::SQLite) {
    db::ConnectionSettings s;
    s.backend = db::Backend::SQLite;
    s.provider = QStringLiteral("SQLite");
    s.directory = QString::fromStdString((scratch / ("db" + std::to_string(++databaseCounter))).string());
    return s;
  }
  auto admin = cluster().ensure(skipReason);
  if (!admin) return std::nullopt;
  // The cluster's own database is still empty the first time: creating one costs a checkpoint.
  static std::atomic<bool> firstTaken{false};
  // exchange returns the old value, so exactly one caller gets the "postgres" database itself,
  // even when several ask at once.
  if (!firstTaken.exchange(true)) return admin;
  // Process id and counter give names such as t4711_3, which need no quoting in the CREATE
  // DATABASE text, where a name cannot be a bound value.
  const QString name = QStringLiteral("t%1_%2").arg(::getpid()).arg(++databaseCounter);
  {
    QString error;
    db::ConnectionSettings adminSettings = *admin;
    adminSettings.defaultDatabase = QStringLiteral("public");
    auto c = db::Connection::open(adminSettings, &error, {});
    if (c) {
      auto created = c->exec(db::Statement(QStringLiteral("CREATE DATABASE ") + name));
      if (!created.ok()) error = created.error();
    }
    if (!error.isEmpty()) {
      // The server runs, so this is a fault, not a missing tool.
      ADD_FAILURE() << "cannot create a test database: " << error.toStdString();
      *skipReason = "no test database";
      return std::nullopt;
    }
  }
  admin->database = name;
  return admin;
}

// Creates the folder if needed and replaces the contents of DBServer.txt with the one connection
// string.
void writeConnectionFile(const fs::path& configDir, const db::ConnectionSettings& settings) {
  fs::create_directories(configDir);
  std::ofstream(configDir / "DBServer.txt") << connectionString(settings) << "\n";
}

}  // namespace tavren::test

namespace tavren::test {

// Members are built in order and destroyed in reverse: the port is known before the cluster takes
// it, and the server stops before the reservation ends.
struct OwnCluster::Parts {
  ReservedPort port;
  pgcluster::Cluster cluster{port.port()};
};

OwnCluster::OwnCluster() : parts_(std::make_unique<Parts>()) {
  // A port of 0 would make Cluster listen on its socket only, so this stops before any start.
  if (parts_->port.port() <= 0) {
    reason_ = "no free loopback port for PostgreSQL";
    return;
  }
  ready_ = parts_->cluster.startOwn(&reason_);
  missing_ = parts_->cluster.missing();
}

// Destroying Parts stops the server and removes its folder; it is defined here, where Parts is a
// complete type.
OwnCluster::~OwnCluster() = default;

db::ConnectionSettings OwnCluster::settings() const { return parts_->cluster.settings(); }

bool OwnCluster::stop() { return parts_->cluster.stopServer(); }

// The port and data folder are the same as before the stop, so settings obtained earlier still
// apply.
bool OwnCluster::start() { return parts_->cluster.startServer(&reason_); }

}  // namespace tavren::test
