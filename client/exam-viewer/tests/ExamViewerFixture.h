#pragma once
// The exam viewer's tests: studies stored once per test program by the archive server on
// loopback (the server stopped again), opened in windows of this process over the archive
// database, or by pacstool scripts on the same folders.
//
// Studies (one patient each): 1.2.471 CT of 1 series (2 images), 1.2.473 CT of 3 series,
// 1.2.475 CT of 5, 1.2.482 MR of 2, 1.2.492 CR of 2, 1.2.440 MG "Bilateral mammo" of 1,
// 1.2.450 of 2 series without modality, named "Mammo screen", 1.2.460 "CHEST", a study row
// without series, 1.2.486 "CHEST AND SPINE" of a CT series then an MR series, 1.2.487 "SPINE
// AND CHEST" of an MR series then a CT series, 1.2.477 CT "CHEST ANGIO" of 4 series: 12 images,
// 6 axial slices 2 mm apart with their geometry, then 1 image each, and 1.2.499 "REPORT", one
// structured report (pydicom's test-SR.dcm as this patient's).

#include "client/core/ClientState.h"
#include "client/core/Forms.h"
#include "client/core/LogRoutines.h"
#include "client/exam-viewer/frmDicomViewerAdv.h"
#include "platform/db/Connection.h"
#include "platform/settings/Settings.h"
#include "platform/shell/StandInUser.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "platform/ui/tests/UiTestApp.h"
#include "client/core/tests/SampleArchive.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <memory>

namespace tavren::test {

inline const QString kExamViewerBin = QStringLiteral(TAVREN_BINARY_DIR "/bin/");

struct ExamArchive {
  std::unique_ptr<TempSuiteFolders> folders;
  std::unique_ptr<db::Connection> connection;
  std::string missing;
};

inline ExamArchive& examArchive() {
  static ExamArchive archive;
  return archive;
}

// Series UID of series `n` of a study: "<study>.<n>".
inline QString seriesOf(const char* study, int n) { return QStringLiteral("%1.%2").arg(study).arg(n); }

inline std::string storeExamStudies(const TempSuiteFolders& folders) {
  std::vector<ImageRecipe> recipes;
  QStringList files;
  const auto add = [&](const char* study, const char* modality, const char* examName, int seriesCount, int images) {
    for (int s = 1; s <= seriesCount; ++s)
      for (int i = 1; i <= images; ++i) {
        const QString series = seriesOf(study, s);
        const QString file = QString::fromStdString((folders.root() / QStringLiteral("%1_%2.dcm").arg(series).arg(i).toStdString()).string());
        files << file;
        ImageRecipe r{file.toStdString(),
                      QJsonObject{{"PatientName", QStringLiteral("PAT^%1").arg(study)}, {"PatientID", QStringLiteral("P%1").arg(study)},
                                  {"StudyInstanceUID", study}, {"SeriesInstanceUID", series},
                                  {"SeriesNumber", QString::number(s)}, {"InstanceNumber", QString::number(i)},
                                  {"SOPInstanceUID", QStringLiteral("%1.%2").arg(series).arg(i)},
                                  {"SeriesDescription", QStringLiteral("SERIES %1").arg(s)}, {"StudyDescription", examName},
                                  {"StudyDate", "20220307"}},
                      {}};
        if (*modality) r.attrs["Modality"] = modality;
        else r.remove << "Modality";
        recipes.push_back(r);
      }
  };
  add("1.2.471", "CT", "CHEST", 1, 2);
  add("1.2.473", "CT", "ABDOMEN", 3, 1);
  add("1.2.475", "CT", "HEAD", 5, 1);
  add("1.2.482", "MR", "KNEE", 2, 1);
  add("1.2.492", "CR", "CHEST PA LAT", 2, 1);
  add("1.2.440", "MG", "Bilateral mammo", 1, 1);
  add("1.2.450", "", "Mammo screen", 2, 1);
  // A CT series and an MR series in one study: the study list shows it once per modality.
  add("1.2.486", "CT", "CHEST AND SPINE", 2, 1);
  recipes.back().attrs["Modality"] = "MR";
  add("1.2.487", "MR", "SPINE AND CHEST", 2, 1);
  recipes.back().attrs["Modality"] = "CT";
  add("1.2.477", "CT", "CHEST ANGIO", 4, 1);
  // Series 1 of 12 images, series 2 of 6 slices that make a volume.
  const std::size_t angio = recipes.size() - 4;
  for (int i = 2; i <= 12; ++i) {
    ImageRecipe r = recipes[angio];
    r.file = folders.root() / QStringLiteral("1.2.477.1_%1.dcm").arg(i).toStdString();
    r.attrs["InstanceNumber"] = QString::number(i);
    r.attrs["SOPInstanceUID"] = QStringLiteral("1.2.477.1.%1").arg(i);
    files << QString::fromStdString(r.file.string());
    recipes.push_back(r);
  }
  for (int i = 1; i <= 6; ++i) {
    ImageRecipe r = recipes[angio + 1];
    r.file = folders.root() / QStringLiteral("1.2.477.2_%1.dcm").arg(i).toStdString();
    r.attrs["InstanceNumber"] = QString::number(i);
    r.attrs["SOPInstanceUID"] = QStringLiteral("1.2.477.2.%1").arg(i);
    r.attrs["ImageOrientationPatient"] = QJsonArray{1, 0, 0, 0, 1, 0};
    r.attrs["ImagePositionPatient"] = QJsonArray{0, 0, 2 * i};
    r.attrs["PixelSpacing"] = QJsonArray{1, 1};
    r.attrs["SliceThickness"] = 2;
    if (i == 1) {
      recipes[angio + 1] = r;
    } else {
      files << QString::fromStdString(r.file.string());
      recipes.push_back(r);
    }
  }
  if (!makeImages(recipes, folders.root())) return "pydicom is not available";
  const QString report = QString::fromStdString((folders.root() / "1.2.499.1_1.dcm").string());
  QProcess python;
  python.start(TAVREN_TEST_PYTHON, {"-c", "import sys, pydicom\n"
                                          "from pydicom.data import get_testdata_file\n"
                                          "d = pydicom.dcmread(get_testdata_file('test-SR.dcm'))\n"
                                          "d.PatientName, d.PatientID = 'PAT^1.2.499', 'P1.2.499'\n"
                                          "d.StudyInstanceUID, d.SeriesInstanceUID = '1.2.499', '1.2.499.1'\n"
                                          "d.SOPInstanceUID = d.file_meta.MediaStorageSOPInstanceUID = '1.2.499.1.1'\n"
                                          "d.StudyDescription, d.StudyDate, d.SeriesNumber, d.InstanceNumber = 'REPORT', '20220307', 1, 1\n"
                                          "d.save_as(sys.argv[1])\n",
                                    report});
  if (!python.waitForFinished(60000) || python.exitCode() != 0) return "pydicom's test-SR.dcm is not available";
  files << report;
  const int port = freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  const std::string why = storeByArchiveServer(kExamViewerBin + "TavrenServer", folders.config(), port, files);
  for (const QString& file : files) QFile::remove(file);
  return why;
}

inline void makeExamArchive() {
  ExamArchive& a = examArchive();
  if (a.connection || !a.missing.empty()) return;
  if (!haveTool("storescu")) {
    a.missing = "the DCMTK tools are not installed";
    return;
  }
  a.folders = std::make_unique<TempSuiteFolders>();
  a.missing = storeExamStudies(*a.folders);
  if (!a.missing.empty()) return;
  QString why;
  a.connection = shell::openShellConnection(&why);
  if (!a.connection) {
    a.missing = "no archive database: " + why.toStdString();
    return;
  }
  const auto run = [&](const char* sql, const QVariantList& values) {
    const auto r = a.connection->exec(db::Statement(QString::fromLatin1(sql), values));
    if (!r.ok()) a.missing = r.error().toStdString();
  };
  run("INSERT INTO DICOM.PatientTable (PatientID, Name_Last) VALUES (?, ?)", {"P1.2.460", "NOSERIES"});
  run("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey, StudyDescription) VALUES (?, ?, ?)",
      {"1.2.460", "P1.2.460", "CHEST"});
}

class ExamViewerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureApplication();
    makeExamArchive();
  }
  static void TearDownTestSuite() {
    examArchive().connection.reset();
    examArchive().folders.reset();
    examArchive().missing.clear();
  }

  void SetUp() override {
    if (!examArchive().missing.empty()) TAVREN_MISSING_TOOL() << examArchive().missing;
    scriptedPrompts();
    for (QWidget* f : client::LoadedForms()) client::UnloadForm(f);
    client::ResetClientState();
    client::Client().DBConnection = examArchive().connection.get();
    client::Client().EmployeeName = "RAD ONE";
    client::Client().ViewerType = "Radiologist";
    for (const char* section : {"VIEWER", "WindowSize"}) DeleteSetting("PACS", section);
    DeleteSetting("PACS", "Main", "txtDividerX");
    client::SetLogSink([this](const QString& line) { log << line; });
  }

  void TearDown() override {
    client::SetLogSink(nullptr);
    windows.clear();
    client::frmDicomViewerAdv::hooks() = {};
    client::Client().DBConnection = nullptr;
  }

  // A new exam viewer of the given type, not loaded yet.
  client::frmDicomViewerAdv* window(const QString& type = {}) {
    windows.push_back(std::make_unique<client::frmDicomViewerAdv>());
    windows.back()->ViewerType = type;
    return windows.back().get();
  }

  static QStringList prompted() {
    QStringList texts;
    for (const auto& r : ui::prompts().transcript()) texts << QString::fromStdString(r.text);
    return texts;
  }

  std::vector<std::unique_ptr<client::frmDicomViewerAdv>> windows;
  QStringList log;
};

}  // namespace tavren::test
