#pragma once
// The archive server started headless on a loopback port for the query and retrieve tests,
// and the DCMTK query tools run against it.

#include "platform/testing/TestSupport.h"
#include "server/core/tests/ServerTestSupport.h"
#include "platform/db/Connection.h"
#include "platform/dicom/DicomDataSet.h"
#include "server/core/ServerCore.h"
#include "server/settings/ServerSettings.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <memory>

namespace tavren::test {

inline QCoreApplication& queryTestApp() {
  static int argc = 1;
  static char name[] = "server_query_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* a =
      QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *a;
}

// Starts the service core headless on `port`; on `database` when given, else the embedded one.
inline std::unique_ptr<server::ServerCore> startServer(int port, std::optional<db::ConnectionSettings> database = {}) {
  queryTestApp();
  server::serverSettings().load();
  server::serverSettings().changeText(server::Setting::Port, std::to_string(port));
  server::ServerCore::Options o;
  o.headless = true;
  o.dbRetryMs = 50;
  o.database = std::move(database);
  auto core = std::make_unique<server::ServerCore>(o);
  core->Form_Load();
  return core;
}

// `count` images of one series of `study` ("STUDY.1", instances "STUDY.1.N"), generated in
// `dir` with the attributes `patient` gives (PatientID, PatientName); their paths, none when
// they cannot be made.
inline QStringList makeStudyImages(const std::filesystem::path& dir, const char* study, int count,
                                   const QJsonObject& patient) {
  std::filesystem::create_directories(dir);
  std::vector<ImageRecipe> recipes;
  QStringList paths;
  for (int i = 1; i <= count; ++i) {
    const std::string uid = std::string(study) + ".1." + std::to_string(i);
    QJsonObject o = patient;
    o[QStringLiteral("StudyInstanceUID")] = QString::fromLatin1(study);
    o[QStringLiteral("SeriesInstanceUID")] = QString::fromLatin1(study) + QStringLiteral(".1");
    o[QStringLiteral("SOPInstanceUID")] = QString::fromStdString(uid);
    o[QStringLiteral("InstanceNumber")] = QString::number(i);
    recipes.push_back({dir / (uid + ".dcm"), o, {}, true});
    paths << QString::fromStdString(recipes.back().file.string());
  }
  return makeImages(recipes, dir) ? paths : QStringList();
}

inline void addRemoteAet(db::Connection& c, const QString& title, int port) {
  c.exec(db::Statement("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES (?, ?, ?)",
                       {title, QStringLiteral("127.0.0.1"), port}));
}

struct FindResult {
  ToolRun run;
  std::vector<dicom::DicomDataSet> responses;
};

// findscu with the given model ("-S" or "-P") and keys, over the identifier files given; the
// responses as data sets.
inline FindResult findscu(int port, const std::filesystem::path& scratch, const QString& model, const QStringList& keys,
                          const QString& callingAe = QStringLiteral("FINDSCU"), const QStringList& identifiers = {}) {
  static int run = 0;
  const auto dir = scratch / ("find" + std::to_string(++run));
  std::filesystem::create_directories(dir);
  QStringList args{QStringLiteral("-v"), model, QStringLiteral("-X"), QStringLiteral("-od"),
                   QString::fromStdString(dir.string()), QStringLiteral("-aet"), callingAe, QStringLiteral("-aec"),
                   QStringLiteral("TAVREN")};
  for (const QString& k : keys) args << QStringLiteral("-k") << k;
  args << QStringLiteral("127.0.0.1") << QString::number(port) << identifiers;
  FindResult r;
  r.run = runTool(QStringLiteral("findscu"), args);
  QStringList files = QDir(QString::fromStdString(dir.string())).entryList({QStringLiteral("rsp*.dcm")}, QDir::Files, QDir::Name);
  for (const QString& f : files) {
    dicom::DicomDataSet ds;
    if (ds.readFile((dir / f.toStdString()).string())) r.responses.push_back(std::move(ds));
  }
  return r;
}

inline std::vector<std::string> values(const std::vector<dicom::DicomDataSet>& sets, uint16_t g, uint16_t e) {
  std::vector<std::string> out;
  for (const auto& s : sets) out.push_back(s.getString(g, e));
  return out;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace tavren::test
