#pragma once
// Databases for tests, on both backends. One parameterised suite runs on SQLite and on
// PostgreSQL:
//
//   class MyTest : public ::testing::TestWithParam<tavren::db::Backend> {
//     void SetUp() override {
//       std::string skip;
//       settings_ = tavren::test::freshDatabase(GetParam(), scratch_.path(), &skip);
//       if (!settings_ && HasFailure()) FAIL() << skip;  // the cluster is there but broken
//       if (!settings_) GTEST_SKIP() << skip;              // PostgreSQL is not installed
//     }
//   };
//   INSTANTIATE_TEST_SUITE_P(Db, MyTest, tavren::test::allBackends(), tavren::test::backendName);
//
// PostgreSQL: the first call of a test program starts a private cluster in a temporary
// folder (socket in that folder, no TCP), stopped when the program ends. initdb runs once
// per build tree into a template that later programs copy, which keeps each start cheap.
// Each freshDatabase() call gets a new empty database of that cluster. Where the server
// binaries (or, under root, the "postgres" user) are missing, the reason comes back and the
// test skips itself.

#include "platform/db/ConnectionSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tavren::test {

std::optional<db::ConnectionSettings> freshDatabase(db::Backend backend, const std::filesystem::path& scratch,
                                                    std::string* skipReason);

inline auto allBackends() { return ::testing::Values(db::Backend::SQLite, db::Backend::PostgreSQL); }

inline std::string backendName(const ::testing::TestParamInfo<db::Backend>& info) {
  return info.param == db::Backend::SQLite ? "SQLite" : "PostgreSQL";
}

}  // namespace tavren::test
