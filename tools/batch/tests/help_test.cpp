// Every tool's and program's "--help": each verb's "VERB --help" (and "-h") prints its help on
// standard output and exits 0, reading, making and changing nothing, also where it stands last
// after the verb's real arguments. Each run has its configuration, data, cache, home, temporary
// and working folders pointing into an empty folder of its own, which must stay empty.
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Program {
  const char* name;
  // Each verb with arguments it would act on ("delete-study 1.2.3 --yes"), those that delete or
  // write first; none: a program without verbs.
  std::vector<const char*> verbs;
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
    QString verb = {};  // whose own help it shows
  };
  QStringList leading;
  for (const char* word : program.leading) leading << QString::fromLatin1(word);
  std::vector<QStringList> withArguments;  // each verb's line, its real arguments after it
  for (const char* line : program.verbs)
    withArguments.push_back(QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts));
  std::vector<Call> calls = {{{QStringLiteral("--help")}, Shows::Whole}, {{QStringLiteral("-h")}, Shows::Whole}};
  // The verbs' own help first, in the order of the table: call 2 + i is verb i's.
  for (const QStringList& line : withArguments)
    calls.push_back({{line.front(), QStringLiteral("--help")}, Shows::Own, line.front()});
  // Last after the verb's arguments, behind the tool's leading options too (each also taking
  // an option's place): the verb's help all the same, and the verb does nothing.
  for (std::size_t i = 0; i < withArguments.size(); ++i)
    if (withArguments[i].size() > 1)
      calls.push_back(
          {leading + withArguments[i] + QStringList{QStringLiteral("--help")}, Shows::Own, withArguments[i].front()});
  if (!leading.isEmpty()) calls.push_back({leading + QStringList{QStringLiteral("--help")}, Shows::Whole});
  for (qsizetype i = 0; i + 1 < leading.size(); i += 2)
    for (const QString& help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
      QStringList args{leading[i], help};
      if (!withArguments.empty()) args << withArguments.front().front();
      calls.push_back({args, Shows::Whole});
    }
  if (!withArguments.empty()) {
    const QString verb = withArguments.front().front();
    calls.push_back({{verb, QStringLiteral("-h")}, Shows::First});
    calls.push_back({withArguments.front() + QStringList{QStringLiteral("-h")}, Shows::First});
    if (!leading.isEmpty()) calls.push_back({leading + QStringList{verb, QStringLiteral("--help")}, Shows::First});
  }
  std::vector<QStringList> lines;
  for (const Call& c : calls) lines.push_back(c.args);
  const std::vector<HelpRun> runs = runAll(program.name, lines);
  ASSERT_EQ(runs.size(), calls.size());
  const std::string& whole = runs[0].out;
  EXPECT_FALSE(whole.empty()) << runs[0].err;
  // Each verb's own help, as "VERB --help" printed it.
  std::map<QString, std::string> own;
  for (std::size_t i = 0; i < withArguments.size(); ++i) own[withArguments[i].front()] = runs[2 + i].out;
  const std::string first = withArguments.empty() ? std::string() : runs[2].out;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const HelpRun& r = runs[i];
    SCOPED_TRACE(r.args.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.left, "");
    switch (calls[i].shows) {
      case Shows::Whole: EXPECT_EQ(r.out, whole); break;
      case Shows::First: EXPECT_EQ(r.out, first); break;
      case Shows::Own: {
        // The verb's own lines, not the whole usage, wherever the help stands.
        EXPECT_NE(r.out.find(calls[i].verb.toStdString()), std::string::npos) << r.out;
        EXPECT_NE(r.out, whole);
        EXPECT_EQ(r.out, own[calls[i].verb]);
        break;
      }
    }
  }
}

const Program kPrograms[] = {
    {"zvtool",
     {"resave in.dcm out.dcm", "edit in.dcm out.dcm --rotate 90", "mkdicomdir DIR --recursive",
      "dictfile dict.txt out.txt", "download http://127.0.0.1:9/x.dcm DIR", "decode in.dcm DIR",
      "render in.dcm out.png --frame 1", "html in.dcm DIR --quality 90", "picture in.tif out.png",
      "proc in.dcm DIR invert --frame 1", "compare a.dcm b.dcm out.html", "export-header in.dcm out.txt",
      "print in.dcm out.pdf --per-page 2", "run in.dcm --cmd 1 --grab out.png", "tags in.dcm", "dump in.dcm",
      "studylist DIR --recursive", "largeset DIR --available-mb 100", "search DIR --patient DOE", "sysinfo --page",
      "tagrange in.dcm"}},
    {"srvtool",
     {"delete-study 1.2.3 --yes", "delete-result 1.2.3 --yes", "delete-events --yes", "repair-paths --drive D --yes",
      "update --yes", "move-folder DIR --delete --yes", "folder-transmit DIR --delete --yes", "mark-sent 1",
      "reset-sync 1.2.3", "resend-parked", "edit cmdChangeID_Click txtChangeOLDID=P1 txtChangeNEWID=P2",
      "edit-header 1.2.3 txtPatientName=X", "temp-id", "default-list-views", "send-image 1.2.3", "convert in.bmp",
      "window --tab 1 --grab out.png", "search --last DOE --all", "series 1.2.3", "images 1.2.3", "dump 1.2.3",
      "echo 127.0.0.1 9 ME YOU", "events --after 2024-01-01", "sync-report", "mismatch DIR --transmit",
      "count-report --from 2024-01-01 --to 2024-01-02 --pdf out.pdf"}},
    {"wltool", {"fixtures DIR --orders 3", "window --tab 1 --grab out.png"}},
    {"webcamtool", {"capture --id P1 --source in.png", "get --id P1 out.bmp"}, {"--config", "DIR"}},
    {"pacstool",
     {"passwd admin", "status 1.2.3 1 R", "history 1.2.3 CR", "his-fixture --demo", "his-save --request R1 --patient P1 "
      "--modality CR --text T", "register --accession A1 --patient P1", "dbupdate --group G", "dbutil cmdDelete_Click "
      "--answer yes", "inst-settings --set A=B", "templates add --modality CR --area CHEST --text T",
      "sig doctor D1 in.png", "key-images 1.2.3 TEXT", "keywords --save M F", "presets --defaults", "update",
      "import --dir DIR --answer yes", "template-transfer import tblExam", "ini save-defaults",
      "transfer-syntax --choose X", "get-study 1.2.3 --overwrite", "cache-study 1.2.3", "prefetch --cache",
      "prefetch-images --cache-now", "burn --folder DIR", "burn-window --window new --folder DIR",
      "export-local --patient DIR --to out", "export-study --study 1.2.3 --staging DIR",
      "studio --tab usb --patient DIR --to out", "mail --study 1.2.3 --to a@b", "sms --study 1.2.3 --names A "
      "--numbers 1", "film --route print --node 127.0.0.1 --port 9 --aet AE in.dcm", "print --pdf out.pdf in.dcm",
      "studies-report --pdf out.pdf", "his-link --study 1.2.3 --accession R1", "pick doctor --search D",
      "result-entry --study 1.2.3 --grab out.png", "run in.txt", "state", "settings", "node-setting KEY D",
      "split-name DOE", "angle 0 0 1 1 0 0 1 0", "exam 1.2.3 --dicom", "status-name R", "crypt E TEXT",
      "print-result 1.2.3 --pdf out.pdf", "show-series 1.2.3 1.2.4 --grab out.png", "search --last DOE",
      "his-search --last DOE", "remote list", "render in.dcm --out out.png",
      "measure in.dcm line:0,0,1,1", "refline a.dcm b.dcm", "export in.dcm out.bmp",
      "volume --synthetic cube --mpr --size 8x8 --out out.png", "image-info in.dcm", "sr-text in.dcm",
      "colour-table --bands", "his-read --request R1 --patient P1 --modality CR",
      "his-requests --modality CR --request R1", "kiosk --once --grab out.png", "waittime --from 01/01/2024",
      "worklist-serve --port 9", "mwl-query --node 127.0.0.1 --port 9 --aet AE", "events --top 5", "rtf text in.rtf"},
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
