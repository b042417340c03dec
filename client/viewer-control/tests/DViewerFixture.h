#pragma once
// The viewer control's tests: series stored once per program by the archive server on loopback
// (the server stopped again), read back through the exam model; a host window that records what
// the control asks of it; result-entry windows that record what they were handed.

#include "client/core/ClientState.h"
#include "client/core/Forms.h"
#include "client/core/LogRoutines.h"
#include "client/core/ResultEntryWindow.h"
#include "client/viewer-control/DViewer.h"
#include "client/viewer-control/DViewerHost.h"
#include "platform/db/Connection.h"
#include "platform/settings/Settings.h"
#include "platform/shell/StandInUser.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/tests/UiTestApp.h"
#include "client/core/tests/SampleArchive.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonObject>
#include <QLockFile>
#include <QLineEdit>
#include <QProcess>
#include <QStringList>

#include <csignal>
#include <memory>

// Texts print as text in failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tavren::test {

inline const QString kViewerBin = QStringLiteral(TAVREN_BINARY_DIR "/bin/");

// The archive of these tests. Study 1.2.46 (DOE^JOHN, sex F): series 1 CT "AXIAL 5MM" of 24
// images, 2 CR "PA" of 8, 3 to 5 CT of one image described "SCOUT", "Scout" and "Bone Report",
// 6 one CT image of two frames. Study 1.2.47 (ROE^RICHARD, M): series 1 MR of 3. Study 1.2.48
// (sex O): series 1 CR of one image.
struct ViewerArchive {
  std::unique_ptr<TempSuiteFolders> folders;
  std::unique_ptr<db::Connection> connection;
  std::string missing;  // why there is none
};

inline ViewerArchive& viewerArchive() {
  static ViewerArchive archive;
  return archive;
}

// Stores the series by the archive server into `folders`; empty, or why it could not.
inline std::string storeViewerSeries(const TempSuiteFolders& folders) {
  const auto root = folders.root();
  std::vector<ImageRecipe> recipes;
  QStringList files;
  const auto add = [&](const char* study, const char* patient, const char* sex, const char* series, int number,
                       const char* modality, const char* description, int count) {
    for (int i = 1; i <= count; ++i) {
      const QString file = QString::fromStdString((root / QStringLiteral("%1_%2.dcm").arg(series).arg(i).toStdString()).string());
      files << file;
      recipes.push_back({file.toStdString(),
                         QJsonObject{{"PatientName", patient}, {"PatientID", QString(patient).left(3)}, {"PatientSex", sex},
                                     {"StudyInstanceUID", study}, {"SeriesInstanceUID", series},
                                     {"SeriesNumber", QString::number(number)}, {"InstanceNumber", QString::number(i)},
                                     {"SOPInstanceUID", QStringLiteral("%1.%2").arg(series).arg(i)}, {"Modality", modality},
                                     {"SeriesDescription", description}, {"StudyDescription", "CHEST"},
                                     {"ProtocolName", "CHEST ROUTINE"}, {"BodyPartExamined", "CHEST"},
                                     {"StudyDate", "20220307"}},
                         {}});
    }
  };
  add("1.2.46", "DOE^JOHN", "F", "1.2.46.1", 1, "CT", "AXIAL 5MM", 24);
  add("1.2.46", "DOE^JOHN", "F", "1.2.46.2", 2, "CR", "PA", 8);
  add("1.2.46", "DOE^JOHN", "F", "1.2.46.3", 3, "CT", "SCOUT", 1);
  add("1.2.46", "DOE^JOHN", "F", "1.2.46.4", 4, "CT", "Scout", 1);
  add("1.2.46", "DOE^JOHN", "F", "1.2.46.5", 5, "CT", "Bone Report", 1);
  add("1.2.46", "DOE^JOHN", "F", "1.2.46.6", 6, "CT", "CINE", 1);
  // Two frames of 16 x 16 pixels of 16 bits.
  ImageRecipe& cine = recipes.back();
  cine.pixels = false;
  for (const auto& [key, value] : {std::pair{"Rows", 16}, {"Columns", 16}, {"BitsAllocated", 16}, {"BitsStored", 12},
                                   {"HighBit", 11}, {"PixelRepresentation", 0}, {"SamplesPerPixel", 1}})
    cine.attrs[key] = value;
  cine.attrs["PhotometricInterpretation"] = "MONOCHROME2";
  cine.attrs["NumberOfFrames"] = "2";
  cine.attrs["PixelData"] = QJsonObject{{"bytes", QString(1024, QLatin1Char('A'))}};
  add("1.2.47", "ROE^RICHARD", "M", "1.2.47.1", 1, "MR", "T1", 3);
  add("1.2.48", "POE^PAT", "O", "1.2.48.1", 1, "CR", "HAND", 1);
  if (!makeImages(recipes, root)) return "pydicom is not available";
  const int port = freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  const std::string why = storeByArchiveServer(kViewerBin + "TavrenServer", folders.config(), port, files);
  for (const QString& file : files) QFile::remove(file);
  return why;
}

// The archive is made once for all the test programs' processes of one server build: the first
// makes it under a lock and keeps its folders in the build tree, the others copy them.
inline void makeViewerArchive() {
  ViewerArchive& a = viewerArchive();
  if (a.connection || !a.missing.empty()) return;
  if (!haveTool("storescu")) {
    a.missing = "the DCMTK tools are not installed";
    return;
  }
  a.folders = std::make_unique<TempSuiteFolders>();
  namespace fs = std::filesystem;
  const fs::path kept = fs::path(TAVREN_BINARY_DIR) / "test-fixtures" / "viewer-archive";
  std::error_code ec;
  fs::create_directories(kept.parent_path(), ec);
  QLockFile lock(QString::fromStdString(kept.string() + ".lock"));
  lock.setStaleLockTime(0);
  lock.lock();
  const QString stamp = QString::number(QFileInfo(kViewerBin + "TavrenServer").lastModified().toMSecsSinceEpoch()) + " " +
                        QString::number(QFileInfo(QStringLiteral(TAVREN_SOURCE_DIR "/client/viewer-control/tests/DViewerFixture.h"))
                                            .lastModified()
                                            .toMSecsSinceEpoch());
  QFile stampFile(QString::fromStdString((kept / "stamp").string()));
  const bool fresh = stampFile.open(QIODevice::ReadOnly) && QString::fromUtf8(stampFile.readAll()) == stamp;
  stampFile.close();
  const auto copyFolders = [&](const fs::path& from, const fs::path& to) {
    for (const char* name : {"config", "data"}) {
      fs::remove_all(to / name, ec);
      fs::copy(from / name, to / name, fs::copy_options::recursive, ec);
      if (ec) return false;
    }
    return true;
  };
  if (fresh) {
    if (!copyFolders(kept, a.folders->root())) a.missing = "cannot copy the kept archive: " + ec.message();
  } else {
    a.missing = storeViewerSeries(*a.folders);
    if (!a.missing.empty()) return;
    fs::remove_all(kept, ec);
    fs::create_directories(kept, ec);
    if (copyFolders(a.folders->root(), kept) && stampFile.open(QIODevice::WriteOnly)) stampFile.write(stamp.toUtf8());
  }
  lock.unlock();
  if (!a.missing.empty()) return;
  QString why;
  a.connection = shell::openShellConnection(&why);
  if (!a.connection) a.missing = "no archive database: " + why.toStdString();
}

// A host window that records the members the control calls, in order.
class RecordingHost : public QWidget, public client::DViewerHost {
 public:
  QStringList calls;
  int fullScreen = 0;
  void StartMouseFunction(std::int16_t Index) override { calls << QStringLiteral("StartMouseFunction %1").arg(Index); }
  std::int16_t MouseFunctionL() const override { return 0; }
  std::int16_t MouseFunctionR() const override { return 0; }
  void optWheelNextImage() override { calls << "optWheelNextImage"; }
  void optWheelZoom() override { calls << "optWheelZoom"; }
  void cmdPrintMain_Click() override { calls << "cmdPrintMain_Click"; }
  void cmdQuickPrint_Click() override { calls << "cmdQuickPrint_Click"; }
  void cmdImageData_Click() override { calls << "cmdImageData_Click"; }
  void cmdUndo_Click() override { calls << "cmdUndo_Click"; }
  void cmdOpenExam_Click() override { calls << "cmdOpenExam_Click"; }
  int chkFullScreen() const override { return fullScreen; }
  void SetChkFullScreen(int value) override {
    fullScreen = value;
    calls << QStringLiteral("chkFullScreen %1").arg(value);
  }
  // Only the tool calls, as numbers.
  QList<int> tools() const {
    QList<int> t;
    for (const QString& c : calls)
      if (c.startsWith("StartMouseFunction ")) t << c.section(' ', 1).toInt();
    return t;
  }
};

// A result-entry window that keeps what it was handed.
class FakeEntry : public QWidget, public client::ResultEntryWindow {
 public:
  static inline int made = 0;
  FakeEntry() {
    ++made;
    box_ = new QLineEdit(this);
  }
  client::ExamPtr MyobjExam() const override { return exam_; }
  void SetMyobjExam(client::ExamPtr exam) override { exam_ = std::move(exam); }
  std::shared_ptr<client::DicomImage> SelectedImage() const override { return image_; }
  void SetSelectedImage(std::shared_ptr<client::DicomImage> image) override { image_ = std::move(image); }
  QString SourceHWND() const override { return hwnd_; }
  void SetSourceHWND(const QString& hwnd) override { hwnd_ = hwnd; }
  QWidget* txtInterpret() const override { return box_; }

 private:
  client::ExamPtr exam_;
  std::shared_ptr<client::DicomImage> image_;
  QString hwnd_;
  QLineEdit* box_;
};

// The texts of the prompts shown since the test began.
inline QStringList prompted() {
  QStringList texts;
  for (const auto& r : ui::prompts().transcript()) texts << QString::fromStdString(r.text);
  return texts;
}

// A control in a recording host on a fresh client state over the archive.
class DViewerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureApplication();
    makeViewerArchive();
  }
  // The connection goes before the program's statics do.
  static void TearDownTestSuite() {
    viewerArchive().connection.reset();
    viewerArchive().folders.reset();
    viewerArchive().missing.clear();
  }

  void SetUp() override {
    if (!viewerArchive().missing.empty()) TAVREN_MISSING_TOOL() << viewerArchive().missing;
    scriptedPrompts();
    for (QWidget* f : client::LoadedForms()) client::UnloadForm(f);
    client::ResetClientState();
    client::Client().DBConnection = viewerArchive().connection.get();
    client::Client().EmployeeName = "RAD ONE";
    DeleteSetting("PACS", "VIEWER");
    client::SetLogSink([this](const QString& line) { log << line; });
    host = std::make_unique<RecordingHost>();
    host->resize(600, 450);
    pane = new client::DViewer(host.get());
    pane->setGeometry(0, 0, 600, 450);
    pane->SetShowFrame(true);
    host->show();
  }

  void TearDown() override {
    client::SetLogSink(nullptr);
    host.reset();
    client::Client().DBConnection = nullptr;
  }

  // Loads a series of the archive; the events it raised are in `events`.
  void load(const char* series, const char* study, const char* number, const char* modality) {
    pane->LoadSeries(series, study, number, modality);
  }
  void watchEvents() {
    QObject::connect(pane, &client::DViewer::ImageChanged, [this](int n, int d) { events << QStringLiteral("ImageChanged %1 %2").arg(n).arg(d); });
    QObject::connect(pane, &client::DViewer::ShowContext, [this](int x, int y) { events << QStringLiteral("ShowContext %1 %2").arg(x).arg(y); });
    QObject::connect(pane, &client::DViewer::ViewerSelected, [this] { events << "ViewerSelected"; });
    QObject::connect(pane, &client::DViewer::ViewerKeypressed, [this](int k) { events << QStringLiteral("ViewerKeypressed %1").arg(k); });
    QObject::connect(pane, &client::DViewer::DoneFunction, [this](const QString& f) { events << "DoneFunction " + f; });
    QObject::connect(pane, &client::DViewer::MaxMin, [this](int m) { events << QStringLiteral("MaxMin %1").arg(m); });
  }

  std::unique_ptr<RecordingHost> host;
  client::DViewer* pane = nullptr;
  QStringList events;
  QStringList log;
};

}  // namespace tavren::test
