// The exam viewer's exam tree, further exams, thumbnails, exam information panel, past exams and
// linked windows, on the archive of ExamViewerFixture.h.
#include "ExamViewerFixture.h"

#include "client/core/ResultStatus.h"
#include "client/exam-viewer/PaneArrangement.h"
#include "client/result-entry/ResultSave.h"
#include "client/result-entry/frmResultEntry.h"
#include "client/result-entry/frmResultEntryTech.h"
#include "client/results/ResultForms.h"
#include "client/search/SearchModel.h"
#include "platform/com/Components.h"
#include "platform/shell/testing/ShellFakes.h"
#include "webcam/WebCam.h"

#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

#include <algorithm>

namespace tavren::test {
namespace {

using client::Client;
using client::frmDicomViewerAdv;

QStringList treeKeys(const frmDicomViewerAdv& w) {
  QStringList keys;
  for (QTreeWidgetItemIterator it(w.TreeView1); *it; ++it) keys << (*it)->data(0, Qt::UserRole).toString();
  return keys;
}

QTreeWidgetItem* node(const frmDicomViewerAdv& w, const QString& key) {
  for (QTreeWidgetItemIterator it(w.TreeView1); *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toString() == key) return *it;
  return nullptr;
}

QString seriesShown(const client::DViewer* pane) {
  const auto first = pane->ViewerM()->Images().Item(1);
  return first ? first->SeriesInstanceUID() : QString();
}

void click(frmDicomViewerAdv& w, const QString& key) {
  QTreeWidgetItem* item = node(w, key);
  ASSERT_NE(item, nullptr) << key.toStdString();
  w.TreeView1->setCurrentItem(item);
  w.TreeView1_Click();
}

// The CR patient P1.2.492 (study 1.2.492 of 7 March 2022) gets three further studies, one newer,
// each of one CR series showing the CR study's first image.
class ExamListTest : public ExamViewerTest {
 protected:
  void SetUp() override {
    ExamViewerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    client::RegisterViewerForms();
    struct Past {
      const char* uid;
      QDate date;
      const char* name;
    };
    for (const Past& p : {Past{"9.1", QDate(2023, 1, 5), "NEWER CHEST"}, Past{"9.2", QDate(2021, 6, 1), "OLD CHEST"},
                          Past{"9.3", QDate(2020, 2, 3), "OLDEST CHEST"}}) {
      exec("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey, StudyDescription, StudyDate) VALUES (?, ?, ?, ?)",
           {p.uid, "P1.2.492", p.name, p.date});
      const QString series = QString::fromLatin1(p.uid) + QStringLiteral(".1");
      exec("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber, SeriesDescription) "
           "VALUES (?, ?, 'CR', '1', 'PA')",
           {series, p.uid});
      exec("INSERT INTO DICOM.ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, Filename) "
           "SELECT ?, ?, InstanceNumber, Filename FROM DICOM.ImageTable WHERE SeriesUID_FKey = '1.2.492.1'",
           {series + QStringLiteral(".1"), series});
    }
  }

  void TearDown() override {
    if (examArchive().connection) {
      exec("DELETE FROM DICOM.ImageTable WHERE SeriesUID_FKey LIKE '9.%'", {});
      exec("DELETE FROM DICOM.SeriesTable WHERE StudyUID_FKey LIKE '9.%'", {});
      exec("DELETE FROM DICOM.StudyTable WHERE StudyUID LIKE '9.%'", {});
    }
    for (QWidget* f : client::LoadedForms())
      if (std::none_of(windows.begin(), windows.end(), [&](const auto& w) { return w.get() == f; })) client::UnloadForm(f);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ExamViewerTest::TearDown();
  }

  static void exec(const char* sql, const QVariantList& values) {
    const auto r = examArchive().connection->exec(db::Statement(QString::fromLatin1(sql), values));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
  }

  // A doctor logged in with result entry's windows, its result files going into `results`.
  std::shared_ptr<shell::testing::RecordingUser> logInDoctor(const QTemporaryDir& results) {
    client::RegisterResultForms();
    client::RegisterResultEntryForms();
    auto user = std::make_shared<shell::testing::RecordingUser>();
    user->connection = examArchive().connection.get();
    user->employeeCode = "RAD1";
    Client().CurrentUserObject = user;
    Client().CurrentUser = user.get();
    Client().DoctorID = "D77";  // only a doctor verifies
    Client().Options.setText(QStringLiteral("txtTextFileResultsFolder"), results.path());
    return user;
  }

  // The study list's rows of the CT+MR studies (1.2.486: CT first, 1.2.487: MR first), by study
  // and modality, as the search window lists them.
  using StudyRows = std::map<std::pair<QString, QString>, client::search::Cells>;
  static StudyRows studyRows() {
    StudyRows rows;
    for (const char* study : {"1.2.486", "1.2.487"}) {
      client::search::SearchModel list;
      list.filters.from = false;
      list.filters.hospNum = QStringLiteral("P%1").arg(study);
      EXPECT_TRUE(list.SearchDatabase([&](const client::search::Cells& cells, const QVariant&) {
        rows[{QString::fromLatin1(study), cells[client::search::colModality].trimmed()}] = cells;
      }));
    }
    return rows;
  }

  frmDicomViewerAdv* opened(const QString& study, const QString& type = {}) {
    Client().StopRequested = false;
    frmDicomViewerAdv* w = window(type);
    w->LoadData(study);
    return w;
  }
};

// A study that cannot be loaded leaves no wait window up, and so no study search waiting on it.
TEST_F(ExamListTest, AFailedLoadTakesItsWaitWindowDown) {
  db::Connection* connection = Client().DBConnection;
  Client().DBConnection = nullptr;
  opened(QStringLiteral("1.2.492"));
  Client().DBConnection = connection;
  EXPECT_FALSE(Client().ProgressShown);
  EXPECT_FALSE(Client().SearchMustWait());
}

TEST_F(ExamListTest, ReadSelectedNodeSplitsTheSeriesText) {
  frmDicomViewerAdv* w = window();
  w->ReadSelectedNode();
  EXPECT_TRUE(w->SelectedNodeFields().Kind.isEmpty());  // empty tree
  auto* study = new QTreeWidgetItem(w->TreeView1, {QStringLiteral("3/7/2022 CHEST")});
  study->setData(0, Qt::UserRole, QStringLiteral("STU 1.2.3"));
  struct Case {
    const char* text;
    const char* modality;
    const char* number;
  };
  for (const Case& c : {Case{"CT SERIES 2 AXIAL", "CT", "2"}, Case{"CT SERIES  AXIAL", "CT", ""}, Case{"MR SERIES 12", "MR", "12"},
                        Case{"CR SERIES 1 PA LAT", "CR", "1"}}) {
    auto* series = new QTreeWidgetItem(study, {QLatin1String(c.text)});
    series->setData(0, Qt::UserRole, QStringLiteral("SER 1.2.3.9"));
    w->TreeView1->setCurrentItem(series);
    w->ReadSelectedNode();
    const auto& f = w->SelectedNodeFields();
    EXPECT_EQ(f.Kind, "SER ") << c.text;
    EXPECT_EQ(f.UID, "1.2.3.9") << c.text;
    EXPECT_EQ(f.StudyUID, "1.2.3") << c.text;
    EXPECT_EQ(f.Modality, c.modality) << c.text;
    EXPECT_EQ(f.SeriesNum, c.number) << c.text;
    delete series;
  }
  w->TreeView1->setCurrentItem(study);
  w->ReadSelectedNode();
  EXPECT_EQ(w->SelectedNodeFields().Kind, "STU ");
  EXPECT_EQ(w->SelectedNodeFields().UID, "1.2.3");
  EXPECT_TRUE(w->SelectedNodeFields().StudyUID.isEmpty());
  EXPECT_TRUE(w->SelectedNodeFields().Modality.isEmpty());
}

TEST_F(ExamListTest, AddExamAddsPatientsAndStudiesOnceAndCountsEveryCall) {
  frmDicomViewerAdv* w = opened(QStringLiteral("1.2.473"));
  EXPECT_EQ(Client().ExamCount, 1);
  const QStringList before = treeKeys(*w);
  ASSERT_EQ(before.size(), 5);  // patient, study, three series

  w->AddExam(QStringLiteral("9.2"));  // the CR patient's: a second root
  w->AddExam(QStringLiteral("1.2.492"));  // same patient as 9.2: only a study under it
  EXPECT_EQ(Client().ExamCount, 3);
  EXPECT_EQ(w->TreeView1->topLevelItemCount(), 2);
  QTreeWidgetItem* patient = node(*w, QStringLiteral("PAT P1.2.492"));
  ASSERT_NE(patient, nullptr);
  EXPECT_EQ(patient->childCount(), 2);
  EXPECT_EQ(node(*w, QStringLiteral("SER 1.2.492.2"))->parent()->data(0, Qt::UserRole).toString(), "STU 1.2.492");

  const QStringList twice = treeKeys(*w);
  w->AddExam(QStringLiteral("1.2.492"));
  EXPECT_EQ(treeKeys(*w), twice);
  EXPECT_EQ(Client().ExamCount, 4);
  EXPECT_EQ(w->scriptState()[QStringLiteral("ExamCount")].toInt(), 4);

  // The window's reset empties the tree and counts one exam again.
  w->ClosePatient();
  EXPECT_EQ(Client().ExamCount, 1);
  EXPECT_EQ(w->TreeView1->topLevelItemCount(), 0);
}

// Save and Verify from the viewer's "Result Entry": the viewer that opened it goes with it while it
// holds the one exam it loaded, and stays open on the exams added to it.
TEST_F(ExamListTest, SaveAndVerifyClosesTheViewerOnlyWhenItHoldsASingleExam) {
  QTemporaryDir results;
  const auto user = logInDoctor(results);
  // A result is checked against the patient's sex before it is saved.
  exec("UPDATE DICOM.PatientTable SET Sex = 'M' WHERE PatientID = 'P1.2.492'", {});

  for (const bool added : {true, false}) {
    QPointer<frmDicomViewerAdv> w = qobject_cast<frmDicomViewerAdv*>(client::NewForm(QStringLiteral("frmDicomViewerAdv")));
    ASSERT_TRUE(w);
    w->LoadData(QStringLiteral("1.2.492"));
    if (added) w->AddExam(QStringLiteral("9.1"));
    w->cmdResult_Click();
    client::frmResultEntry* entry = nullptr;
    for (QWidget* f : client::LoadedForms())
      if ((entry = qobject_cast<client::frmResultEntry*>(f))) break;
    ASSERT_NE(entry, nullptr) << added;
    ASSERT_TRUE(entry->Loaded()) << prompted().join(" / ").toStdString();
    entry->txtInterpretBox->setPlainText(QStringLiteral("Normal chest."));
    entry->btnSave_Click(client::resultentry::kSaveVerify);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(client::GetResultStatus(QStringLiteral("1.2.492")).left(1), "V")
        << (prompted() + log).join(" / ").toStdString();
    EXPECT_FALSE(client::LoadedForms().contains(entry)) << added;
    EXPECT_EQ(!w.isNull(), added) << prompted().join(" / ").toStdString();
    if (w) client::UnloadForm(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  exec("DELETE FROM DICOM.tblExamResult WHERE StudyUID = '1.2.492'", {});
  exec("DELETE FROM DICOM.tblExamResultHist WHERE StudyUID = '1.2.492'", {});
  exec("UPDATE DICOM.StudyTable SET ResultStatus = NULL WHERE StudyUID = '1.2.492'", {});
  exec("UPDATE DICOM.PatientTable SET Sex = NULL WHERE PatientID = 'P1.2.492'", {});
}

// A study of a CT series and an MR series is listed once per modality. Opened from either row,
// "Result Entry" files the text under the modality of the row that was opened, whichever series
// comes first and whether result entry opened by itself while the study loaded (before a second
// series is on show); a click on the pane of the other modality files it under that one's.
TEST_F(ExamListTest, ResultEntryFilesTheResultUnderTheModalityOfTheOpenedRow) {
  QTemporaryDir results;
  const auto user = logInDoctor(results);
  const char* const studies[] = {"1.2.486", "1.2.487"};
  for (const char* study : studies)
    exec("UPDATE DICOM.PatientTable SET Sex = 'M' WHERE PatientID = ?", {QStringLiteral("P%1").arg(study)});
  struct Cleanup {
    ~Cleanup() {
      exec("DELETE FROM DICOM.tblExamResult WHERE StudyUID IN ('1.2.486', '1.2.487')", {});
      exec("DELETE FROM DICOM.tblExamResultHist WHERE StudyUID IN ('1.2.486', '1.2.487')", {});
      exec("UPDATE DICOM.StudyTable SET ResultStatus = NULL WHERE StudyUID IN ('1.2.486', '1.2.487')", {});
      exec("UPDATE DICOM.PatientTable SET Sex = NULL WHERE PatientID IN ('P1.2.486', 'P1.2.487')", {});
      Client().Options.setValue(QStringLiteral("chkAutoOpenResultEntry"), 0);
    }
  } cleanup;

  const StudyRows rows = studyRows();
  ASSERT_EQ(rows.size(), 4u);

  const auto stored = [](const QString& study, const QString& modality) {
    db::Cursor r = examArchive().connection->exec(db::Statement(
        "SELECT exam_result FROM DICOM.tblExamResult WHERE StudyUID = ? AND Modality = ?", {study, modality}));
    return r.ok() && r.next() ? r.text(QStringLiteral("exam_result")) : QString();
  };
  struct Case {
    const char* study;
    const char* row;        // the row opened
    bool autoEntry;         // "Auto Open Result Entry": result entry opens while the study loads
    int pane;               // the pane clicked before "Result Entry", 0 for none
    const char* pane2;      // the series pane 2 shows: only a CT study loads a second series
    const char* filedUnder;
  } cases[] = {
      {"1.2.486", "CT", false, 0, "1.2.486.2", "CT"}, {"1.2.486", "MR", false, 0, "1.2.486.2", "MR"},
      {"1.2.486", "CT", false, 2, "1.2.486.2", "MR"}, {"1.2.486", "MR", true, 0, "1.2.486.2", "MR"},
      {"1.2.487", "CT", false, 0, "", "CT"},           {"1.2.487", "MR", false, 0, "", "MR"},
      {"1.2.487", "CT", true, 0, "", "CT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.study) + " " + c.row + " row, pane " + std::to_string(c.pane) +
                 (c.autoEntry ? ", automatic result entry" : ""));
    const QString study = QString::fromLatin1(c.study);
    exec("DELETE FROM DICOM.tblExamResult WHERE StudyUID = ?", {study});
    exec("UPDATE DICOM.StudyTable SET ResultStatus = NULL WHERE StudyUID = ?", {study});
    Client().Options.setValue(QStringLiteral("chkAutoOpenResultEntry"), c.autoEntry ? 1 : 0);
    QPointer<frmDicomViewerAdv> w = qobject_cast<frmDicomViewerAdv*>(client::NewForm(QStringLiteral("frmDicomViewerAdv")));
    ASSERT_TRUE(w);
    client::search::FillExamFromCells(w->DICOMObjExam(), rows.at({study, QString::fromLatin1(c.row)}));
    w->LoadData(study);
    // Pane 1 shows the first series; a CT study's second series goes beside it.
    EXPECT_EQ(seriesShown(w->ViewerH[1]), study + ".1");
    EXPECT_EQ(seriesShown(w->ViewerH[2]), c.pane2);
    if (c.pane) w->ViewerH_ViewerSelected(c.pane);
    EXPECT_EQ(w->ResultEntryExam()->Modality.toStdString(), c.filedUnder);
    w->cmdResult_Click();
    // One window: the one result entry opened by itself comes back.
    QList<client::frmResultEntry*> entries;
    for (QWidget* f : client::LoadedForms())
      if (auto* e = qobject_cast<client::frmResultEntry*>(f)) entries << e;
    EXPECT_EQ(entries.size(), 1);
    // However the case ends: the result entry windows, then the viewer that owns them.
    struct Unload {
      QList<QPointer<QWidget>> windows;
      ~Unload() {
        for (const QPointer<QWidget>& f : windows)
          if (f) client::UnloadForm(f);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      }
    } unload;
    for (client::frmResultEntry* e : entries) unload.windows << e;
    unload.windows << w.data();
    ASSERT_FALSE(entries.isEmpty());
    client::frmResultEntry* entry = entries.back();
    ASSERT_TRUE(entry->Loaded()) << prompted().join(" / ").toStdString();
    EXPECT_EQ(entry->Text(QStringLiteral("txtModality")).toStdString(), c.filedUnder);
    const QString text = QStringLiteral("Typed on the %1 row.").arg(c.row);
    entry->txtInterpretBox->setPlainText(text);
    entry->btnSave_Click(client::resultentry::kSaveReported);
    EXPECT_TRUE(entry->LastSaveStopped().isEmpty()) << entry->LastSaveStopped().toStdString();
    const QString under = QString::fromLatin1(c.filedUnder);
    EXPECT_EQ(stored(study, under).toStdString(), text.toStdString()) << (prompted() + log).join(" / ").toStdString();
    EXPECT_EQ(stored(study, under == "CT" ? "MR" : "CT").toStdString(), "");
  }
}

// The information panel shows the exam result entry writes and "Print Result" prints: its
// modality and that modality's result, whichever series comes first, and it follows a click on
// another pane while on show.
TEST_F(ExamListTest, TheInformationPanelShowsTheExamResultEntryWrites) {
  struct Cleanup {
    ~Cleanup() { exec("DELETE FROM DICOM.tblExamResult WHERE StudyUID IN ('1.2.486', '1.2.487')", {}); }
  } cleanup;
  for (const char* study : {"1.2.486", "1.2.487"})
    for (const char* modality : {"CT", "MR"})
      exec("INSERT INTO DICOM.tblExamResult (Modality, StudyUID, exam_result) VALUES (?, ?, ?)",
           {modality, study, QStringLiteral("The %1 result.").arg(modality)});
  const StudyRows rows = studyRows();
  ASSERT_EQ(rows.size(), 4u);
  struct Case {
    const char* study;
    const char* row;    // the row opened
    int pane;           // the pane clicked once the panel is on show, 0 for none
    const char* shown;  // the exam's modality
  } cases[] = {
      {"1.2.486", "CT", 0, "CT"}, {"1.2.486", "MR", 0, "MR"}, {"1.2.486", "CT", 2, "MR"},
      {"1.2.486", "MR", 1, "CT"}, {"1.2.487", "CT", 0, "CT"}, {"1.2.487", "MR", 0, "MR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.study) + " " + c.row + " row, pane " + std::to_string(c.pane));
    const QString study = QString::fromLatin1(c.study);
    frmDicomViewerAdv* w = window();
    client::search::FillExamFromCells(w->DICOMObjExam(), rows.at({study, QString::fromLatin1(c.row)}));
    w->LoadData(study);
    w->cmdToolsExamInfo_Click();
    ASSERT_FALSE(w->fraImgInfo->isHidden());
    if (c.pane) w->ViewerH_ViewerSelected(c.pane);
    const QString shown = QString::fromLatin1(c.shown), other = shown == "CT" ? "MR" : "CT";
    EXPECT_EQ(w->txtModality->text(), shown);
    const QString text = w->txtInterpretation->toPlainText();
    EXPECT_TRUE(text.contains("The " + shown + " result.")) << text.toStdString();
    EXPECT_FALSE(text.contains("The " + other + " result.")) << text.toStdString();
    // Showing the panel leaves the exam as result entry files it.
    EXPECT_EQ(w->ResultEntryExam()->Modality, shown);
  }
}

// The study search hands the viewer its row; the HIS patient search, the past-exam lookup, the
// shell's open calls and a second window open a study without one. Such an opening, in the window
// that last opened the row of another patient's study, takes nothing of that row: pane 1 holds
// what the archive says of the study just opened, and what the archive does not say (a study
// whose patient row is missing) stays empty rather than the other patient's.
TEST_F(ExamListTest, AnOpeningWithoutARowTakesNothingOfTheRowOpenedBefore) {
  client::search::SearchModel list;
  list.filters.from = false;
  list.filters.hospNum = QStringLiteral("P1.2.486");
  client::search::Cells row;
  ASSERT_TRUE(list.SearchDatabase([&](const client::search::Cells& cells, const QVariant&) { row = cells; }));
  ASSERT_EQ(row[client::search::colPatientID].trimmed(), "P1.2.486");
  struct Restore {
    ~Restore() { exec("UPDATE DICOM.StudyTable SET PatientID_FKey = 'P1.2.482' WHERE StudyUID = '1.2.482'", {}); }
  } restore;
  struct Case {
    bool patientRow;  // the archive has the opened study's patient
    const char* patientID;
    const char* name;
  } cases[] = {{true, "P1.2.482", "PAT, 1.2.482 "}, {false, "", ",  "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patientRow ? "patient row" : "no patient row");
    exec("UPDATE DICOM.StudyTable SET PatientID_FKey = ? WHERE StudyUID = '1.2.482'",
         {c.patientRow ? QStringLiteral("P1.2.482") : QStringLiteral("P-NOT-THERE")});
    frmDicomViewerAdv* w = window();
    client::search::FillExamFromCells(w->DICOMObjExam(), row);
    w->LoadData(QStringLiteral("1.2.486"));
    ASSERT_EQ(w->ViewerH[1]->MyobjExam->PatientID, "P1.2.486");
    w->LoadData(QStringLiteral("1.2.482"));  // as the HIS patient search opens its row
    const client::clsExam& exam = *w->ViewerH[1]->MyobjExam;
    EXPECT_EQ(exam.StudyUID, "1.2.482");
    EXPECT_EQ(exam.PatientID, c.patientID);
    EXPECT_EQ(exam.PatientName(), c.name);
    EXPECT_EQ(exam.Modality, "MR");
    EXPECT_EQ(exam.ExamAndSeriesName, "");
    EXPECT_EQ(w->ResultEntryExam()->PatientID, c.patientID);
    EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("txtHospNum"))->text(), c.patientID);
  }
}

TEST_F(ExamListTest, ASeriesNodeOfAnAddedExamLoadsWithItsOwnStudyAndOtherNodesOnlyHighlight) {
  frmDicomViewerAdv* w = opened(QStringLiteral("1.2.473"));
  w->AddExam(QStringLiteral("1.2.482"));
  w->ViewerH_ViewerSelected(1);  // the CT's second series went to pane 2
  client::DViewer* pane = w->CurrentViewerH();
  const client::ExamPtr first = pane->MyobjExam;
  ASSERT_EQ(seriesShown(pane), "1.2.473.1");

  for (const char* key : {"STU 1.2.482", "PAT P1.2.482"}) {
    click(*w, QLatin1String(key));
    EXPECT_EQ(seriesShown(pane), "1.2.473.1") << key;
    EXPECT_EQ(w->TreeView1->currentItem(), node(*w, QLatin1String(key))) << key;
    EXPECT_TRUE(w->fraSeries->isEnabled());
  }
  click(*w, QStringLiteral("SER 1.2.482.2"));
  EXPECT_EQ(seriesShown(pane), "1.2.482.2");
  ASSERT_TRUE(pane->MyobjExam);
  EXPECT_NE(pane->MyobjExam, first);  // the first exam object still describes 1.2.473
  EXPECT_EQ(pane->MyobjExam->StudyUID, "1.2.482");
  EXPECT_EQ(pane->MyobjExam->PatientID, "P1.2.482");
  EXPECT_EQ(first->StudyUID, "1.2.473");
  EXPECT_TRUE(w->fraSeries->isEnabled());

  const QJsonArray tree = w->scriptState()[QStringLiteral("tree")].toArray();
  ASSERT_EQ(tree.size(), 9);
  const QJsonObject last = tree.last().toObject();
  EXPECT_EQ(last[QStringLiteral("key")].toString(), "SER 1.2.482.2");
  EXPECT_EQ(last[QStringLiteral("parent")].toString(), "STU 1.2.482");
  EXPECT_EQ(last[QStringLiteral("text")].toString(), "MR SERIES 2 SERIES 2");
  EXPECT_TRUE(last[QStringLiteral("highlight")].toBool());
  EXPECT_EQ(last[QStringLiteral("index")].toInt(), 9);
}

TEST_F(ExamListTest, AThumbnailDroppedOnAPaneSelectsItAndLoadsItsSeries) {
  frmDicomViewerAdv* w = opened(QStringLiteral("1.2.475"));
  ASSERT_EQ(w->ViewerThumb->Images().Count(), 5);
  const QPoint third = w->ViewerThumb->TileRect(3).center();
  w->ViewerThumb_MouseDown(1, 0, third.x(), third.y());
  EXPECT_EQ(w->PressedThumb(), 3);
  EXPECT_EQ(w->ViewerThumb->Images().Item(3)->FrameWidth, 1);
  EXPECT_EQ(w->ViewerThumb->Images().Item(3)->FrameColour, 0xFF0000u);
  EXPECT_EQ(w->ViewerThumb->Images().Item(1)->FrameWidth, 0);
  w->ViewerH_DragDrop(3, w->ViewerThumb, 100, 100);
  EXPECT_EQ(w->ViewerMSel, 3);
  EXPECT_EQ(seriesShown(w->ViewerH[3]), "1.2.475.3");
  EXPECT_EQ(w->scriptState()[QStringLiteral("pressedThumb")].toInt(), 3);

  // A press beside every thumbnail selects the pane it is dropped on and loads nothing.
  const QString pane4 = seriesShown(w->ViewerH[4]);
  w->ViewerThumb_MouseDown(1, 0, -5, -5);
  EXPECT_EQ(w->PressedThumb(), 0);
  w->ViewerH_DragDrop(4, w->ViewerThumb, 0, 0);
  EXPECT_EQ(w->ViewerMSel, 4);
  EXPECT_EQ(seriesShown(w->ViewerH[4]), pane4);

  // While a series loads, or with no thumbnail, nothing moves.
  w->ViewerH_ViewerSelected(1);
  const QString pane1 = seriesShown(w->ViewerH[1]);
  Client().SeriesLoading = true;
  w->LoadThumbSeries(4);
  Client().SeriesLoading = false;
  w->LoadThumbSeries(-1);
  w->LoadThumbSeries(5);  // past the last
  EXPECT_EQ(seriesShown(w->ViewerH[1]), pane1);
  w->LoadThumbSeries(4);
  EXPECT_EQ(seriesShown(w->ViewerH[1]), "1.2.475.5");
  EXPECT_EQ(w->ViewerThumb->Images().Item(5)->FrameWidth, 1);
  EXPECT_EQ(w->ViewerThumb->Images().Item(3)->FrameWidth, 0);

  // The thumbnail viewer's own events: a press and release on a thumbnail selects it, a double
  // click loads it; a thumbnail dropped on a pane reaches ViewerH_DragDrop.
  const QPoint second = w->ViewerThumb->TileRect(2).center();
  emit w->ViewerThumb->MouseDown(1, 0, second.x(), second.y());
  emit w->ViewerThumb->MouseUp(1, 0, second.x(), second.y());
  EXPECT_EQ(w->PressedThumb(), 2);
  EXPECT_EQ(w->ViewerThumb->Images().Item(2)->FrameWidth, 1);
  EXPECT_EQ(seriesShown(w->ViewerH[1]), "1.2.475.5");
  emit w->ViewerThumb->DblClick();
  EXPECT_EQ(seriesShown(w->ViewerH[1]), "1.2.475.2");
  emit w->ViewerThumb->MouseDown(1, 0, third.x(), third.y());
  QMimeData data;
  data.setData(QStringLiteral("application/x-tavren-series-thumbnail"), "3");
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w->ViewerH[4], &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w->ViewerH[4], &drop);
  EXPECT_EQ(w->ViewerMSel, 4);
  EXPECT_EQ(seriesShown(w->ViewerH[4]), "1.2.475.3");
}

TEST_F(ExamListTest, DisplayObjExamInfoFillsTheFieldsAndTheQaAndVoidMarks) {
  frmDicomViewerAdv* w = window();
  client::clsExam e;
  e.PatientID = "H1";
  e.AccessionNum = "ACC9";
  e.Name_Last = "DOE";
  e.Name_First = "JANE";
  e.Name_Middle = "Q";
  e.StudyID = "S7";
  e.StudyDate = QDateTime(QDate(2022, 3, 7), QTime(0, 0));
  e.ExamName = "CHEST";
  e.Age = "1/2/1970";
  e.Sex = "F";
  e.Modality = "CR";
  e.StudyUID = "1.2.9";
  struct Case {
    const char* status;
    bool qa, voided;
  };
  for (const Case& c : {Case{"V", false, false}, Case{"", false, false}, Case{"-Q", true, false}, Case{"--V", false, true},
                        Case{"FQV  ", true, true}}) {
    e.ResultStatus = QLatin1String(c.status);
    w->DisplayObjExamInfo(e);
    EXPECT_EQ(!w->txtQAPassed->isHidden(), c.qa) << c.status;
    EXPECT_EQ(w->cmdQAPassed->text(), c.qa ? "Reset Quality Assurance" : "Pass Quality Assurance") << c.status;
    EXPECT_EQ(!w->txtStudyDeleted->isHidden(), c.voided) << c.status;
    EXPECT_EQ(w->cmdDelStudy->text(), c.voided ? "Undo VOID Study" : "VOID Study") << c.status;
  }
  const QJsonObject info = w->scriptState()[QStringLiteral("examInfo")].toObject();
  EXPECT_EQ(info[QStringLiteral("txtHospNum")].toString(), "H1");
  EXPECT_EQ(info[QStringLiteral("txtRequestNum")].toString(), "ACC9");
  EXPECT_EQ(info[QStringLiteral("lblPatient")].toString(), "DOE, JANE Q");
  EXPECT_EQ(info[QStringLiteral("txtStudyID")].toString(), "S7");
  EXPECT_EQ(info[QStringLiteral("txtStudyDate")].toString(), "3/7/2022");
  EXPECT_EQ(info[QStringLiteral("txtExamName")].toString(), "CHEST");
  EXPECT_EQ(info[QStringLiteral("txtAge")].toString(), "1/2/1970");
  EXPECT_EQ(info[QStringLiteral("txtSex")].toString(), "F");
  EXPECT_EQ(info[QStringLiteral("txtModality")].toString(), "CR");
  EXPECT_EQ(info[QStringLiteral("lblStudyUID")].toString(), "1.2.9");
  e.StudyDate = QDateTime(QDate(2022, 3, 7), QTime(14, 5, 9));
  w->DisplayObjExamInfo(e);
  EXPECT_EQ(w->txtStudyDate->text(), "3/7/2022 2:05:09 PM");
}

// The webcam library's stand-in: one stored photo per identification number.
class FakeCam : public QObject, public webcam::_clsTavRenWebCam {
  Q_OBJECT
  Q_INTERFACES(tavren::webcam::_clsTavRenWebCam)
 public:
  QString id;
  Q_INVOKABLE void SetTavrenUser(QObject*) override {}
  void setIDNumber(const QString& idNumber) override { id = idNumber; }
  QString GetWord(QString& wordGroup, QString&) override { return wordGroup; }
  bool TakePhoto(QString*) override { return true; }
  bool GetPhoto(QImage* picture, QString* error) override {
    if (id.isEmpty()) {
      *error = QStringLiteral("no number");
      return false;
    }
    *picture = QImage(8, 8, QImage::Format_RGB32);
    picture->fill(Qt::red);
    return true;
  }
  QImage PictureCapture() override { return {}; }
  QString ImagePath() const override { return {}; }
  QString TempPath() const override { return {}; }
  bool setSaveToDatabase(const QString&, QString*) override { return true; }
  bool SaveImagetoDB(QString*) override { return true; }
  bool CapturePic(QString*) override { return true; }
  QString CaptureOutcome() const override { return {}; }
};

TEST_F(ExamListTest, ShowExamInfoFillsThePanelFromTheImageAndCentresItAtTheTop) {
  TempSuiteFolders scratch;
  const auto file = scratch.root() / "info.dcm";
  ASSERT_TRUE(makeImages({ImageRecipe{file,
                                      QJsonObject{{"AdditionalPatientHistory", "FELL"},
                                                  {"AdmittingDiagnosesDescription", QJsonArray{"FRACTURE", "CONCUSSION"}},
                                                  {"PatientAddress", "1 MAIN ST"}},
                                      {}}},
                         scratch.root()));
  frmDicomViewerAdv* w = window();
  w->OpenDICOMFile(QString::fromStdString(file.string()));
  ASSERT_TRUE(w->CurrentImage());
  Client().Settings.chkShowPatientPhoto = 1;
  w->CurrentViewerH()->MyobjExam->PatientID = "P77";  // no database row: the reload keeps it
  // Without the webcam library the photo is logged and the panel still shows.
  com::setLibraryFolder(QString::fromStdString(scratch.root().string()));
  w->cmdToolsExamInfo_Click();
  EXPECT_FALSE(w->fraImgInfo->isHidden());
  EXPECT_TRUE(log.join('\n').contains("ShowExamInfo photo")) << log.join('\n').toStdString();
  EXPECT_TRUE(w->cmdPatientPhoto->isHidden());
  EXPECT_EQ(w->txtImgInfo->toPlainText().replace('\n', '|').toStdString(),
            "Additional Patient History:|FELL|Admiting Diagnosis:|FRACTURE|CONCUSSION|1 MAIN ST|");
  const int left = panes::ToPixels((panes::WindowWidthTwips(w) - panes::ToTwips(w->fraImgInfo->width())) / 2);
  EXPECT_NEAR(w->fraImgInfo->x(), left, 1);
  EXPECT_EQ(w->fraImgInfo->y(), 0);

  auto cam = std::make_shared<FakeCam>();
  com::registerFactory(QLatin1String(webcam::kProgId), [cam] { return cam; });
  w->cmdImgInfoClose_Click();
  EXPECT_TRUE(w->fraImgInfo->isHidden());
  w->cmdToolsExamInfo_Click();
  com::registerFactory(QLatin1String(webcam::kProgId), {});
  com::setLibraryFolder({});
  EXPECT_EQ(cam->id, "P77");
  EXPECT_FALSE(w->picPhoto->pixmap().isNull());
  EXPECT_FALSE(w->cmdPatientPhoto->isHidden());
  EXPECT_FALSE(w->fraImgInfo->isHidden());
  // "e" typed in the interpretation box closes the panel.
  QTest::keyClick(w->txtInterpretation, Qt::Key_E);
  EXPECT_TRUE(w->fraImgInfo->isHidden());
}

TEST_F(ExamListTest, PastExamsAreListedNewestFirstAndTheNewestOpensInPaneTwoForCr) {
  Client().Settings.chkAutoSearchPast = 1;
  Client().Options.setValue(QStringLiteral("chkAutoOpenLastExam"), 1);
  frmDicomViewerAdv* w = opened(QStringLiteral("1.2.492"));
  QTreeWidgetItem* patient = node(*w, QStringLiteral("PAT P1.2.492"));
  ASSERT_NE(patient, nullptr);
  QStringList studies;
  for (int i = 0; i < patient->childCount(); ++i) studies << patient->child(i)->data(0, Qt::UserRole).toString();
  EXPECT_EQ(studies, (QStringList{"STU 1.2.492", "STU 9.1", "STU 9.2", "STU 9.3"}));
  EXPECT_EQ(node(*w, QStringLiteral("STU 9.1"))->text(0), "1/5/2023 NEWER CHEST");
  EXPECT_EQ(node(*w, QStringLiteral("SER 9.3.1"))->parent(), node(*w, QStringLiteral("STU 9.3")));
  EXPECT_FALSE(w->cmdTools2[0]->isHidden());
  EXPECT_TRUE(w->lblNoPrev->isHidden());

  // The newest past study in pane 2, with an exam object of its own.
  client::DViewer* pane2 = w->ViewerH[2];
  EXPECT_EQ(w->LayoutMode, 2);
  ASSERT_TRUE(pane2->MyobjExam);
  EXPECT_EQ(pane2->MyobjExam->StudyUID, "9.1");
  EXPECT_EQ(pane2->MyobjExam->ExamName, "NEWER CHEST");
  EXPECT_EQ(seriesShown(pane2), "1.2.492.1");  // the copied image
  EXPECT_TRUE(pane2->scriptState()[QStringLiteral("caption")].toString().contains("(Past Exam)"))
      << QJsonDocument(pane2->scriptState()).toJson().toStdString();
  EXPECT_EQ(w->ViewerMSel, 1);
}

TEST_F(ExamListTest, PastExamsOpenNothingForCtOrLinkedWindowsAndSayWhenThereAreNone) {
  Client().Settings.chkAutoSearchPast = 1;
  Client().Options.setValue(QStringLiteral("chkAutoOpenLastExam"), 1);
  // Only study of its patient.
  frmDicomViewerAdv* single = opened(QStringLiteral("1.2.471"));
  EXPECT_FALSE(single->lblNoPrev->isHidden());
  EXPECT_TRUE(single->cmdTools2[0]->isHidden());
  EXPECT_EQ(treeKeys(*single).size(), 3);

  // A CT of the patient: listed, nothing opened.
  exec("UPDATE DICOM.StudyTable SET PatientID_FKey = 'P1.2.492' WHERE StudyUID = '1.2.471'", {});
  frmDicomViewerAdv* ct = opened(QStringLiteral("1.2.471"));
  exec("UPDATE DICOM.StudyTable SET PatientID_FKey = 'P1.2.471' WHERE StudyUID = '1.2.471'", {});
  EXPECT_TRUE(node(*ct, QStringLiteral("STU 9.3")));
  EXPECT_EQ(ct->LayoutMode, 1);
  EXPECT_FALSE(ct->ViewerH[2]->HasData());
  EXPECT_EQ(ct->ViewerMSel, 1);

  for (const char* type : {"OTHER EXAM", "OTHER EXAM SPLIT", "MULTI VIEW"}) {
    frmDicomViewerAdv* linked = opened(QStringLiteral("1.2.492"), QLatin1String(type));
    EXPECT_TRUE(node(*linked, QStringLiteral("STU 9.1"))) << type;
    EXPECT_FALSE(linked->ViewerH[2]->HasData()) << type;
  }
  // A secondary view does not look for past exams at all.
  frmDicomViewerAdv* secondary = opened(QStringLiteral("1.2.492"), QStringLiteral("SECONDARY VIEW"));
  EXPECT_FALSE(node(*secondary, QStringLiteral("STU 9.1")));
  EXPECT_TRUE(secondary->cmdTools2[0]->isHidden());
}

TEST_F(ExamListTest, OnADualMonitorThePastStudyOpensInOneReusedOtherExamWindow) {
  Client().Settings.chkAutoSearchPast = 1;
  Client().Options.setValue(QStringLiteral("chkAutoOpenLastExam"), 1);
  Client().Options.setValue(QStringLiteral("chkOpenSecondary"), 1);
  frmDicomViewerAdv* w = opened(QStringLiteral("1.2.492"));
  auto* past = qobject_cast<frmDicomViewerAdv*>(w->PastDicomViewer()->Window());
  ASSERT_NE(past, nullptr);
  EXPECT_EQ(past->ViewerType, "OTHER EXAM");
  EXPECT_TRUE(past->isVisible());
  EXPECT_TRUE(past->isMaximized());
  EXPECT_EQ(past->ViewerH[1]->MyobjExam->StudyUID, "9.1");
  EXPECT_TRUE(Client().PastExamViewerOpen);
  EXPECT_FALSE(w->ViewerH[2]->HasData());

  w->CheckPast();
  EXPECT_EQ(qobject_cast<frmDicomViewerAdv*>(w->PastDicomViewer()->Window()), past);
  int pastWindows = 0;
  for (QWidget* f : client::LoadedForms())
    if (auto* v = qobject_cast<frmDicomViewerAdv*>(f)) pastWindows += v->ViewerType == QLatin1String("OTHER EXAM");
  EXPECT_EQ(pastWindows, 1);
}

TEST_F(ExamListTest, TheMainViewerMovesItsLinkedWindowsAndTheirResetsClearTheFlags) {
  frmDicomViewerAdv* main = opened(QStringLiteral("1.2.471"));
  auto* past = qobject_cast<frmDicomViewerAdv*>(main->PastDicomViewer()->Window());
  ASSERT_NE(past, nullptr);
  past->ViewerType = QStringLiteral("OTHER EXAM");
  past->LoadData(QStringLiteral("1.2.471"));
  frmDicomViewerAdv* secondary = opened(QStringLiteral("1.2.471"), QStringLiteral("SECONDARY VIEW"));
  main->SecondaryViewer = secondary;
  ASSERT_TRUE(Client().PastExamViewerOpen);
  ASSERT_TRUE(Client().SecondaryViewerOpen);
  ASSERT_EQ(past->ViewerH[1]->ViewerM()->Images().Count(), 2);

  main->MoveLinkedViewers(2, 0);
  EXPECT_EQ(past->ViewerH[1]->IntImg, 2);
  EXPECT_EQ(secondary->ViewerH[1]->IntImg, 2);
  EXPECT_EQ(main->ViewerH[1]->IntImg, 1);
  // Theirs never move the main viewer, nor each other.
  past->MoveLinkedViewers(1, 0);
  secondary->MoveLinkedViewers(1, 0);
  EXPECT_EQ(secondary->ViewerH[1]->IntImg, 2);
  EXPECT_EQ(past->ViewerH[1]->IntImg, 2);
  main->MoveLinkedViewers(1, -1);
  EXPECT_EQ(past->ViewerH[1]->IntImg, 1);

  // The linked windows' resets clear their flags; the main viewer's unloads the past window and
  // the history search window.
  secondary->ClosePatient();
  EXPECT_FALSE(Client().SecondaryViewerOpen);
  EXPECT_TRUE(Client().PastExamViewerOpen);
  QPointer<QWidget> history = client::NewForm(QStringLiteral("frmDicomViewerAdv"));
  Client().HistorySearchWindow = history.data();
  QPointer<frmDicomViewerAdv> pastWindow = past;
  main->ClosePatient();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(pastWindow.isNull());
  EXPECT_TRUE(history.isNull());
  // The past window went without its own reset, so its flag stays (nothing moves a window that is gone).
  EXPECT_TRUE(Client().PastExamViewerOpen);
  main->MoveLinkedViewers(2, 0);

  frmDicomViewerAdv* other = opened(QStringLiteral("1.2.471"), QStringLiteral("OTHER EXAM"));
  other->ClosePatient();
  EXPECT_FALSE(Client().PastExamViewerOpen);
  frmDicomViewerAdv* multi = window(QStringLiteral("MULTI VIEW"));
  QPointer<QWidget> kept = client::NewForm(QStringLiteral("frmDicomViewerAdv"));
  Client().HistorySearchWindow = kept.data();
  multi->ClosePatient();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(kept.isNull());
}

TEST_F(ExamListTest, PaneOptionsAndPanelButtonsActOnTheSelectedPane) {
  frmDicomViewerAdv* w = opened(QStringLiteral("1.2.482"));
  w->ViewerH_ViewerSelected(2);
  w->ViewerH[1]->ChangeAll = 0;
  w->ViewerH[2]->ChangeAll = 0;
  w->optAllChange->setChecked(true);
  w->optAllChange_Click();
  w->optWheelNextImage_Click();
  EXPECT_EQ(w->ViewerH[2]->ChangeAll, 1);
  EXPECT_EQ(w->ViewerH[2]->MouseWheelFunction, 1);
  EXPECT_EQ(w->ViewerH[1]->ChangeAll, 0);
  w->optWheelZoom_Click();
  EXPECT_EQ(w->ViewerH[2]->MouseWheelFunction, 0);

  w->chkboxLabels->setChecked(false);
  w->chkboxLabels_Click();
  EXPECT_EQ(Client().Settings.ViewLabels, 0);

  w->ViewerH_ViewerSelected(1);
  w->fraContextA->show();
  w->grdLabels->setCurrentCell(1, 0);
  const int labels = w->ViewerH[1]->CurrentImage()->Labels().Count();
  w->grdLabels_Click();
  EXPECT_TRUE(w->fraContextA->isHidden());
  ASSERT_EQ(w->ViewerH[1]->CurrentImage()->Labels().Count(), labels + 1);
  EXPECT_EQ(w->ViewerH[1]->CurrentImage()->Labels().Item(labels + 1)->LabelText, "Cervical");

  w->chkAutoShowInfo->setChecked(true);
  w->chkAutoShowInfo_Click();
  EXPECT_EQ(GetSetting("PACS", "Viewer", "chkAutoShowInfo", ""), "1");
  w->chkAutoShowInfo->setChecked(false);
  w->chkAutoShowInfo_Click();
  EXPECT_EQ(GetSetting("PACS", "Viewer", "chkAutoShowInfo", ""), "0");
  w->fraContextA->show();
  w->cmdCloseTools_Click();
  EXPECT_TRUE(w->fraContextA->isHidden());
}

}  // namespace
}  // namespace tavren::test

#include "exam_list_test.moc"
