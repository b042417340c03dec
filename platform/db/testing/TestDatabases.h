#pragma once
// Databases for tests, on both backends. One parameterised suite runs on SQLite and on
// PostgreSQL:
//
//   class MyTest : public tavren::test::BackendTest {
//     void SetUp() override {
//       BackendTest::SetUp();
//       if (!ready()) return;
//       conn_ = tavren::db::Connection::open(settings_);
//     }
//   };
//   INSTANTIATE_TEST_SUITE_P(Db, MyTest, tavren::test::allBackends(), tavren::test::backendName);
//
// PostgreSQL: the first call of a test program starts a private cluster in a temporary
// folder (socket in that folder, no TCP), stopped when the program ends. initdb runs once
// per build tree into a template that later programs copy, which keeps each start cheap.
// Each freshDatabase() call gets a new empty database of that cluster. Where the server
// binaries (or, under root, the "postgres" user) are missing or the cluster cannot be made,
// the test reports PostgreSQL missing (TAVREN_MISSING_TOOL: a failure under scripts/test, a
// skip by hand); a database that cannot be created in a running cluster fails the test.

#include "platform/db/ConnectionSettings.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavren::test {

std::optional<db::ConnectionSettings> freshDatabase(db::Backend backend, const std::filesystem::path& scratch,
                                                    std::string* skipReason);

// Writes DBServer.txt into the configuration folder, so that programs reading it reach the
// test database of `settings`.
void writeConnectionFile(const std::filesystem::path& configDir, const db::ConnectionSettings& settings);
// The connection string of DBServer.txt that reaches the same database (no password).
inline std::string connectionString(const db::ConnectionSettings& s) {
  return s.backend == db::Backend::SQLite
             ? "Provider=SQLite;Data Source=" + s.directory.toStdString()
             : "Provider=QPSQL;Server=" + s.host.toStdString() + ";uid=" + s.user.toStdString() +
                   ";pwd=;Database=" + s.database.toStdString() + ";Port=" + std::to_string(s.port);
}

// A PostgreSQL cluster of one test's own, reached over TCP on a loopback port that stays
// reserved for it, so that the test can stop and start the server under the programs it runs
// (a restart: stop(), then start() on the same port). Its database "postgres" is empty.
// When it cannot start, ready() is false and reason() says why; missing() then tells a
// PostgreSQL that is not installed (TAVREN_MISSING_TOOL()) from a fault.
class OwnCluster {
 public:
  OwnCluster();
  ~OwnCluster();
  OwnCluster(const OwnCluster&) = delete;
  OwnCluster& operator=(const OwnCluster&) = delete;
  bool ready() const { return ready_; }
  bool missing() const { return missing_; }
  const std::string& reason() const { return reason_; }
  db::ConnectionSettings settings() const;
  // A fast shutdown: the server ends every session and stops accepting connections.
  bool stop();
  bool start();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  bool ready_ = false;
  bool missing_ = false;
  std::string reason_;
};

inline auto allBackends() { return ::testing::Values(db::Backend::SQLite, db::Backend::PostgreSQL); }

inline std::string backendName(const ::testing::TestParamInfo<db::Backend>& info) {
  return info.param == db::Backend::SQLite ? "SQLite" : "PostgreSQL";
}

// A test of one backend (the parameter) with a fresh empty database in settings_ and its
// own configuration, data and cache folders. A derived fixture that sets ownCluster_ in its
// constructor runs its PostgreSQL case on a cluster of its own (cluster_), which it may stop
// and start.
class BackendTest : public ::testing::TestWithParam<db::Backend> {
 protected:
  void SetUp() override {
    if (ownCluster_ && GetParam() == db::Backend::PostgreSQL) {
      cluster_ = std::make_unique<OwnCluster>();
      if (!cluster_->ready() && cluster_->missing()) TAVREN_MISSING_TOOL() << cluster_->reason();
      if (!cluster_->ready()) FAIL() << cluster_->reason();
      settings_ = cluster_->settings();
      return;
    }
    std::string skip;
    auto settings = freshDatabase(GetParam(), folders_.root(), &skip);
    if (!settings && HasFailure()) FAIL() << skip;
    if (!settings) TAVREN_MISSING_TOOL() << skip;
    settings_ = *settings;
  }
  // False after SetUp skipped or failed; derived SetUps return then.
  bool ready() const { return !IsSkipped() && !HasFailure(); }

  TempSuiteFolders folders_;
  db::ConnectionSettings settings_;
  bool ownCluster_ = false;
  std::unique_ptr<OwnCluster> cluster_;
};

}  // namespace tavren::test
