// Query and retrieve speed of the archive server, headless on a loopback port with temporary
// folders and the embedded database:
//
//   query_bench find [studies]   seeds the studies (default 100000) and times study-level
//                                queries by name (wildcard at the end, at the start, at both
//                                ends, none) and by a date range through findscu
//   query_bench move [images]    stores the images (default 500) of one study through storescu,
//                                moves the study to storescp and prints images per second
//
// Build it in a release tree; the DCMTK tools and (for move) the system Python with pydicom
// must be installed.
#include "server/query/tests/QueryTestSupport.h"

#include <QDirIterator>
#include <QTcpSocket>
#include <QThread>

#include <chrono>
#include <cstdio>

using namespace tavren;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Returns 1 so that a caller can report and leave in one statement; main hands the value on as the
// exit status.
int fail(const char* what, const QString& detail = {}) {
  std::fprintf(stderr, "%s %s\n", what, detail.toLocal8Bit().constData());
  return 1;
}

int find(int studies) {
  // Declared before the server, so it is destroyed after it and the folders outlast whatever the
  // server does while shutting down.
  test::TempSuiteFolders folders;
  const int port = test::freePort();
  auto core = test::startServer(port);
  if (!core->isListening()) return fail("the server does not listen");
  db::Connection& c = *core->database().MainConnection();
  // FINDSCU is the calling title findscu uses by default. Query answers come back over the same
  // association, so nothing has to listen on the port given here.
  test::addRemoteAet(c, QStringLiteral("FINDSCU"), 1);

  const char* names[] = {"SMITH", "JONES", "BROWN", "TAYLOR", "WILSON", "DAVIES", "EVANS", "THOMAS", "JOHNSON", "ROBERTS"};
  const auto seeded = Clock::now();
  {
    // All rows go in under one transaction, which spares a commit for each insert. The block ends
    // it before the queries start.
    db::Transaction t(c);
    // Five studies to a patient, and at least one patient, so that the modulo below never divides
    // by zero: 100000 studies give 20000 patients, 3 studies give 1.
    const int patients = std::max(1, studies / 5);
    // The last digit of the number picks the name, so SMITH goes with numbers ending in 0. With
    // 20000 patients, SMITH12* fits 120, 1200 to 1290 and 12000 to 12990 in steps of ten: 111
    // patients, or 555 studies.
    for (int p = 0; p < patients; ++p)
      c.exec(db::Statement("INSERT INTO PatientTable (PatientID, Name_Last, Name_First, DateOfBirth, Sex) VALUES (?, ?, ?, ?, ?)",
                           {QStringLiteral("P%1").arg(p), QStringLiteral("%1%2").arg(QLatin1String(names[p % 10])).arg(p),
                            QStringLiteral("ANN"), QDate(1950, 1, 1).addDays(p % 20000), QStringLiteral("F")}));
    // Dates repeat every 3650 studies, starting from 2015-01-01. March 2020 is days 1886 to 1916
    // of that cycle, so 100000 studies (27 full cycles and 1450 more) put 27 on each of its 31
    // days, 837 in all. A run with fewer than 1887 studies has none in that month.
    for (int s = 0; s < studies; ++s)
      c.exec(db::Statement("INSERT INTO StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyTime, InstitutionName, "
                           "ModalitiesinStudy) VALUES (?, ?, ?, ?, ?, ?)",
                           {QStringLiteral("1.2.%1").arg(s), QStringLiteral("P%1").arg(s % patients),
                            QDate(2015, 1, 1).addDays(s % 3650), QTime(8, 0).addSecs(s % 36000),
                            QStringLiteral("General Hospital"), QStringLiteral("CT")}));
    if (!t.commit()) return fail("seeding failed");
  }
  std::printf("seeded %d studies in %.1f s\n", studies, seconds(seeded));

  // A key with a value narrows the search; one without a value matches everything and asks for the
  // attribute to be returned.
  const struct {
    const char* name;
    QStringList keys;
  } queries[] = {
      {"name prefix SMITH12*", {"QueryRetrieveLevel=STUDY", "PatientName=SMITH12*", "StudyInstanceUID", "StudyDate"}},
      {"name suffix *ITH12", {"QueryRetrieveLevel=STUDY", "PatientName=*ITH12", "StudyInstanceUID", "StudyDate"}},
      {"name inside *ITH12*", {"QueryRetrieveLevel=STUDY", "PatientName=*ITH12*", "StudyInstanceUID", "StudyDate"}},
      {"last name SMITH12^ANN", {"QueryRetrieveLevel=STUDY", "PatientName=SMITH12^ANN", "StudyInstanceUID", "StudyDate"}},
      {"date range one month", {"QueryRetrieveLevel=STUDY", "StudyDate=20200301-20200331", "StudyInstanceUID", "PatientName"}},
  };
  for (const auto& q : queries) {
    constexpr int kRuns = 5;
    // The large start value for the best time gives way to the first run.
    double best = 1e9, total = 0;
    size_t matches = 0;
    for (int i = 0; i < kRuns; ++i) {
      const auto start = Clock::now();
      const auto r = test::findscu(port, folders.root(), QStringLiteral("-S"), q.keys);
      const double s = seconds(start);
      best = std::min(best, s);
      total += s;
      matches = r.responses.size();
      // A failed run ends the benchmark, so the figures printed below come from five successful
      // runs.
      if (r.run.exitCode != 0) return fail("findscu failed", r.run.output);
    }
    std::printf("%-24s %4zu matches  best %.3f s  mean %.3f s (findscu run, %d runs)\n", q.name, matches, best,
                total / kRuns, kRuns);
  }
  return 0;
}

int move(int images) {
  test::TempSuiteFolders folders;
  const int port = test::freePort();
  auto core = test::startServer(port);
  if (!core->isListening()) return fail("the server does not listen");
  std::vector<test::ImageRecipe> recipes;
  QStringList paths;
  for (int i = 0; i < images; ++i) {
    QJsonObject o;
    // Only the instance number is set here. The move below asks for study 1.2.3, so the images
    // made have to belong to that study.
    o[QStringLiteral("InstanceNumber")] = QString::number(i + 1);
    recipes.push_back({folders.root() / ("in" + std::to_string(i) + ".dcm"), o, {}, true});
    paths << QString::fromStdString(recipes.back().file.string());
  }
  if (!test::makeImages(recipes, folders.root())) return fail("pydicom is not available");
  // Storing is done before the clock starts; only the move is timed.
  const auto stored = test::storeFiles(port, paths);
  if (stored.exitCode != 0) return fail("storescu failed", stored.output);

  const auto out = folders.root() / "peer";
  // storescp does not create its output folder, so it has to exist before the process starts.
  std::filesystem::create_directories(out);
  const int peerPort = test::freePort();
  QProcess peer;
  peer.start(QStringLiteral("storescp"), {QStringLiteral("+xa"), QStringLiteral("-od"), QString::fromStdString(out.string()),
                                          QString::number(peerPort)});
  // Starting the process does not mean that it listens yet. Each try opens a connection and drops
  // it again; after 100 failed tries the code goes on, and the missing images show up in the count
  // at the end.
  for (int i = 0; i < 100; ++i) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(peerPort));
    if (s.waitForConnected(100)) break;
    QThread::msleep(50);
  }
  db::Connection& c = *core->database().MainConnection();
  test::addRemoteAet(c, QStringLiteral("MOVESCU"), 1);
  // The title has to be the one movescu names with -aem, and the port the one storescp was started
  // on, because in a move the server itself opens the connection to the destination.
  test::addRemoteAet(c, QStringLiteral("STORESCP"), peerPort);

  const auto start = Clock::now();
  const auto r = test::runTool(QStringLiteral("movescu"),
                               {QStringLiteral("-S"), QStringLiteral("-aec"), QStringLiteral("TAVREN"), QStringLiteral("-aem"),
                                QStringLiteral("STORESCP"), QStringLiteral("-k"), QStringLiteral("QueryRetrieveLevel=STUDY"),
                                QStringLiteral("-k"), QStringLiteral("StudyInstanceUID=1.2.3"), QStringLiteral("127.0.0.1"),
                                QString::number(port)},
                               600000);
  // Taken before the peer is stopped, so that neither the shutdown nor the counting adds to the
  // time.
  const double s = seconds(start);
  peer.kill();
  peer.waitForFinished(5000);
  int received = 0;
  // Counts what arrived on disk, independently of what movescu reports. A move that ends with exit
  // code 0 but leaves files missing still makes the benchmark return 1.
  for (QDirIterator it(QString::fromStdString(out.string()), QDir::Files); it.hasNext(); it.next()) ++received;
  if (r.exitCode != 0) return fail("movescu failed", r.output);
  std::printf("moved %d of %d images in %.2f s: %.0f images/s\n", received, images, s, received / s);
  return received == images ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // Text that is not a number becomes 0, and 0 or less selects the default of the mode.
  const int n = argc > 2 ? std::atoi(argv[2]) : 0;
  test::queryTestApp();
  if (mode == "find") return find(n > 0 ? n : 100000);
  if (mode == "move") return move(n > 0 ? n : 500);
  std::fprintf(stderr, "usage: query_bench find [studies] | move [images]\n");
  return 2;
}
