// Every tool's and program's "--help": each verb's "VERB --help" (and "-h") prints its help on
// standard output and exits 0, reading, making and changing nothing. Each run has its
// configuration, data, cache, home, temporary and working folders pointing into an empty folder
// of its own, which must stay empty.
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Program {
  const char* name;
  std::vector<const char*> verbs;  // none: a program without verbs
  // Options that may stand before a verb or the help, with a value ("--config DIR"); each is
  // also given the help as its value, which asks for the help all the same.
  std::vector<const char*> leading = {};
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

struct HelpRun {
  QStringList args;
  int exitCode = -1;
  std::string out, err;
  std::string left;  // what the run made in its folder, a path a line
};

// What a run left in its folder.
std::string leftIn(const std::filesystem::path& root) {
  std::string found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    found += it->path().string() + "\n";
  return found;
}

// Runs the program once for each argument list, a few at a time ("DIR" stands for a folder that
// does not exist yet).
std::vector<HelpRun> runAll(const char* program, const std::vector<QStringList>& calls) {
  std::vector<HelpRun> runs;
  constexpr std::size_t kAtOnce = 4;
  for (std::size_t first = 0; first < calls.size(); first += kAtOnce) {
    struct Running {
      tavren::test::TempDir root;
      QProcess process;
    };
    std::vector<std::unique_ptr<Running>> batch;
    for (std::size_t i = first; i < std::min(calls.size(), first + kAtOnce); ++i) {
      auto& r = batch.emplace_back(std::make_unique<Running>());
      const QString under = QString::fromStdString(r->root.path().string());
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      for (const char* name : {"TAVREN_CONFIG_DIR", "TAVREN_DATA_DIR", "TAVREN_CACHE_DIR", "HOME", "XDG_CONFIG_HOME",
                               "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        env.insert(QString::fromLatin1(name), under + QStringLiteral("/") + QString::fromLatin1(name).toLower());
      // A leak scan at each exit would cost more than the help itself; leaks are the other tests' concern.
      env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
      r->process.setProcessEnvironment(env);
      r->process.setWorkingDirectory(under);
      QStringList args = calls[i];
      std::replace(args.begin(), args.end(), QStringLiteral("DIR"), under + QStringLiteral("/given"));
      r->process.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/") + QString::fromLatin1(program), args);
    }
    for (std::size_t k = 0; k < batch.size(); ++k) {
      Running& r = *batch[k];
      HelpRun run;
      run.args = calls[first + k];
      if (r.process.waitForFinished(tavren::test::scaledLimitMs(60000))) {
        run.exitCode = r.process.exitStatus() == QProcess::NormalExit ? r.process.exitCode() : -1;
      } else {
        r.process.kill();
        r.process.waitForFinished(5000);
      }
      run.out = r.process.readAllStandardOutput().toStdString();
      run.err = r.process.readAllStandardError().toStdString();
      run.left = leftIn(r.root.path());
      runs.push_back(std::move(run));
    }
  }
  return runs;
}

class EveryHelp : public ::testing::TestWithParam<Program> {};

TEST_P(EveryHelp, PrintsItsHelpAndMakesNothing) {
  const Program& program = GetParam();
  // What each call prints: the whole help, a verb's own, or the first verb's again.
  enum class Shows { Whole, Own, First };
  struct Call {
    QStringList args;
    Shows shows;
  };
  QStringList leading;
  for (const char* word : program.leading) leading << QString::fromLatin1(word);
  std::vector<Call> calls = {{{QStringLiteral("--help")}, Shows::Whole}, {{QStringLiteral("-h")}, Shows::Whole}};
  for (const char* verb : program.verbs) calls.push_back({{QString::fromLatin1(verb), QStringLiteral("--help")}, Shows::Own});
  if (!leading.isEmpty()) calls.push_back({leading + QStringList{QStringLiteral("--help")}, Shows::Whole});
  for (qsizetype i = 0; i + 1 < leading.size(); i += 2)
    for (const QString help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
      QStringList args{leading[i], help};
      if (!program.verbs.empty()) args << QString::fromLatin1(program.verbs.front());
      calls.push_back({args, Shows::Whole});
    }
  if (!program.verbs.empty()) {
    const QString verb = QString::fromLatin1(program.verbs.front());
    calls.push_back({{verb, QStringLiteral("-h")}, Shows::First});
    if (!leading.isEmpty()) calls.push_back({leading + QStringList{verb, QStringLiteral("--help")}, Shows::First});
  }
  std::vector<QStringList> lines;
  for (const Call& c : calls) lines.push_back(c.args);
  const std::vector<HelpRun> runs = runAll(program.name, lines);
  ASSERT_EQ(runs.size(), calls.size());
  const std::string& whole = runs[0].out;
  EXPECT_FALSE(whole.empty()) << runs[0].err;
  const std::string first = program.verbs.empty() ? std::string() : runs[2].out;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const HelpRun& r = runs[i];
    SCOPED_TRACE(r.args.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.left, "");
    switch (calls[i].shows) {
      case Shows::Whole: EXPECT_EQ(r.out, whole); break;
      case Shows::First: EXPECT_EQ(r.out, first); break;
      case Shows::Own:
        // The verb's own lines, not the whole usage.
        EXPECT_NE(r.out.find(r.args.front().toStdString()), std::string::npos) << r.out;
        EXPECT_NE(r.out, whole);
        break;
    }
  }
}

const Program kPrograms[] = {
    {"zvtool",
     {"tags", "dump", "resave", "decode", "render", "edit", "studylist", "largeset", "mkdicomdir", "search", "download",
      "html", "picture", "proc", "sysinfo", "compare", "tagrange", "export-header", "dictfile", "print", "run"}},
    {"srvtool",
     {"search", "series", "images", "dump", "delete-study", "delete-result", "edit", "temp-id", "repair-paths",
      "edit-header", "window", "update", "echo", "events", "delete-events", "default-list-views", "folder-transmit",
      "move-folder", "sync-report", "mark-sent", "reset-sync", "resend-parked", "send-image", "mismatch", "convert",
      "count-report"}},
    {"wltool", {"fixtures", "window"}},
    {"webcamtool", {"capture", "get"}, {"--config", "DIR"}},
    {"pacstool",
     {"run", "state", "settings", "node-setting", "split-name", "angle", "passwd", "exam", "key-images", "status",
      "status-name", "history", "crypt", "print-result", "get-study", "cache-study", "show-series", "search",
      "his-search", "remote", "prefetch", "prefetch-images", "pick", "templates", "sig", "result-entry", "render",
      "measure", "refline", "export", "volume", "image-info", "sr-text", "colour-table", "his-fixture", "his-save",
      "his-read", "his-requests", "his-link", "kiosk", "waittime", "worklist-serve", "mwl-query", "register",
      "dbupdate", "template-transfer", "studies-report", "dbutil", "inst-settings", "mail", "sms", "events", "print",
      "keywords", "presets", "update", "export-local", "studio", "import", "ini", "transfer-syntax", "export-study",
      "burn", "burn-window", "film", "rtf"},
     {"--config", "DIR", "--user", "ADMIN"}},
    {"TavrenServer", {}, {"--config", "DIR"}},
    {"TavrenWorklistServer", {}, {"--config", "DIR", "--port", "1105"}},
    {"TavrenRegistration", {}, {"--config", "DIR", "--port", "1105"}},
    {"TavrenWorkstation",
     {},
     {"--config", "DIR", "--add-user", "ADMIN", "--name", "ADMIN^SITE", "--doctor", "D1", "--role", "Aux", "--start",
      "FILE", "--user", "ADMIN", "--script", "FILE"}},
    {"ZeltoViewer", {}},
};

INSTANTIATE_TEST_SUITE_P(Tools, EveryHelp, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
