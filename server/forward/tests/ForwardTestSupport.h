#pragma once
// Helpers of the forwarding tests: storage nodes on loopback (a storescp, or a listener of the
// platform's own that answers as it is told) and image rows with their files.
#include "server/core/tests/ServerTestSupport.h"
#include "platform/db/Connection.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/DicomServer.h"
#include "platform/dicom/DicomTags.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QTcpSocket>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace tavren::test {

namespace fs = std::filesystem;

// The queue runs on this thread's timers: the wait lets them fire.
inline bool waitFor(const std::function<bool()>& done, int ms) {
  return test::waitUntil(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
      },
      ms, 5);
}

// A storescp on its own port, writing into its own folder.
class StorageNode {
 public:
  StorageNode(int port, fs::path folder) : port_(port), folder_(std::move(folder)) { fs::create_directories(folder_); }
  ~StorageNode() { stop(); }
  bool start(const QStringList& options = {}) {
    p_.setProcessChannelMode(QProcess::MergedChannels);
    p_.start(QStringLiteral("storescp"),
             options + QStringList{QStringLiteral("-aet"), QStringLiteral("NODE"), QStringLiteral("-od"),
                                   QString::fromStdString(folder_.string()), QString::number(port_)});
    if (!p_.waitForStarted(5000)) return false;
    // Ready once it accepts connections.
    return waitFor(
        [&] {
          QTcpSocket s;
          s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
          return s.waitForConnected(100);
        },
        5000);
  }
  void stop() {
    if (p_.state() == QProcess::NotRunning) return;
    p_.terminate();
    if (!p_.waitForFinished(3000)) {
      p_.kill();
      p_.waitForFinished(3000);
    }
  }
  int received() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder_)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  bool has(const QString& uid) const {
    for (const auto& e : fs::directory_iterator(folder_))
      if (QString::fromStdString(e.path().filename().string()).endsWith(uid)) return true;
    return false;
  }
  // Removes what it stored of an image, so that another copy of it shows.
  void forget(const QString& uid) {
    std::vector<fs::path> stored;
    for (const auto& e : fs::directory_iterator(folder_))
      if (QString::fromStdString(e.path().filename().string()).endsWith(uid)) stored.push_back(e.path());
    for (const auto& path : stored) fs::remove(path);
  }

 private:
  int port_;
  fs::path folder_;
  QProcess p_;
};

// A node that takes the association and answers each image with the status it is given: a
// refusal while `refusing` holds, else success; it counts what it stored, by SOP Instance UID.
class RefusingNode : public dicom::DicomStoreHandler {
 public:
  explicit RefusingNode(dicom::DicomStatus refusal) : refusal_(std::move(refusal)) {}
  dicom::DicomStatus onImageReceived(const dicom::DicomAssociationInfo&, dicom::DicomDataSet& image,
                                     const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++offered_;
    if (refusing) return refusal_;
    ++stored_[QString::fromStdString(image.getString(dicom::tags::SOPInstanceUID))];
    return {dicom::Status::Success, {}};
  }
  std::atomic<bool> refusing{true};
  int offered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return offered_;
  }
  QHash<QString, int> stored() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stored_;
  }

 private:
  dicom::DicomStatus refusal_;
  std::mutex mutex_;
  int offered_ = 0;
  QHash<QString, int> stored_;
};

// The node as a listener of the platform's own, on the node's port.
inline std::unique_ptr<dicom::DicomServer> listenAsNode(int port, dicom::DicomDispatcher& lane,
                                                 dicom::DicomStoreHandler* store,
                                                 std::vector<dicom::DicomService> services = {}) {
  dicom::DicomServerConfig config;
  config.port = port;
  config.aeTitle = "NODE";
  if (!services.empty()) config.services = std::move(services);
  auto peer = std::make_unique<dicom::DicomServer>(config, lane);
  if (store) peer->setStoreHandler(store);
  return peer->listen() ? std::move(peer) : nullptr;
}

// Image rows with their files (no pixels), in one study and series of patient P9, as the store
// road leaves them; their SOP Instance UIDs, numbered on from `next`.
inline QStringList addForwardImages(db::Connection& db, const TempSuiteFolders& folders, int& next, int n,
                                    const QString& study = QStringLiteral("9.1"), const QString& sopClass = {}) {
  std::vector<ImageRecipe> recipes;
  QStringList uids;
  const fs::path dir = folders.data() / "drives" / "D" / "IMAGES" / "fwd";
  fs::create_directories(dir);
  for (int i = 0; i < n; ++i) {
    const QString uid = study + QStringLiteral(".") + QString::number(++next);
    QJsonObject a{{QStringLiteral("SOPInstanceUID"), uid}, {QStringLiteral("StudyInstanceUID"), study}};
    if (!sopClass.isEmpty()) a[QStringLiteral("SOPClassUID")] = sopClass;
    recipes.push_back({dir / (uid.toStdString() + ".dcm"), a, {}, false});
    uids << uid;
  }
  EXPECT_TRUE(makeImages(recipes, folders.root())) << "pydicom is not available";
  db.exec(db::Statement(QStringLiteral("INSERT INTO PatientTable (PatientID) VALUES ('P9') ON CONFLICT DO NOTHING")));
  db.exec(db::Statement(
      QStringLiteral("INSERT INTO StudyTable (StudyUID, PatientID_FKey, StudyDate) VALUES (?, 'P9', '2022-03-07') "
                     "ON CONFLICT DO NOTHING"),
      {study}));
  db.exec(db::Statement(
      QStringLiteral("INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, SeriesNumber) VALUES (?, ?, '1') "
                     "ON CONFLICT DO NOTHING"),
      {study + QStringLiteral(".0"), study}));
  db.transaction();
  for (int i = 0; i < n; ++i)
    EXPECT_TRUE(db.exec(db::Statement(QStringLiteral("INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, "
                                                     "Filename) VALUES (?, ?, ?, ?)"),
                                      {uids[i], study + QStringLiteral(".0"), QString::number(i + 1),
                                       QStringLiteral("D:\\IMAGES\\fwd\\") + uids[i] + QStringLiteral(".dcm")}))
                    .ok());
  db.commit();
  return uids;
}

}  // namespace tavren::test
