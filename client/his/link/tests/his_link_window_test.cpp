// The HIS link window on the own HIS's fixture schemas and DICOM rows, on SQLite and PostgreSQL:
// its opening states, the request search's criteria, cancelling, choosing, the two updates, the
// test query and its two openers (result entry and the search window's row).
#include "client/core/FlexGrid.h"
#include "client/core/ResultPrint.h"
#include "client/his/link/HisLinkModel.h"
#include "client/his/link/frmHISLink.h"
#include "client/result-entry/tests/ResultEntryFixture.h"
#include "client/search/frmSearchExamAdv.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/IdentityEdit.h"
#include "platform/files/DriveMap.h"
#include "platform/shell/UserStore.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonDocument>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <utility>

namespace tavren::test {
namespace {

using client::frmHISLink;
using QL = QStringList;

const QDateTime kStudy(QDate(2026, 3, 4), QTime(9, 5, 7));

class HisLinkWindowTest : public ResultEntryFixture {
 protected:
  void SetUp() override {
    ResultEntryFixture::SetUp();
    if (!ready()) return;
    client::RegisterHisLinkForms();
    client::Client().CustomDBType = 1;
    insert("Radiology", "tbRadiologyRevenues",
           "RevenueID, DICOMModality, RequestTableName, ResultTableName, HistoryTableName",
           {"XR", "CR\\DR\\DX", "tbXRRequest", "tbXRResult", "tbXRHistory"});
    insert("build_file", "tbCoXrayExam", "XrayExamID, XrayExam", {"XR01", "CHEST PA"});
    for (const QVariantList& p : {QVariantList{"H1", "DOE", "JOHN", "A"}, QVariantList{"H2", "O'NEIL", "MARY ANN", "B"},
                                  QVariantList{"H3", "DOE", "JANE", "C"}, QVariantList{"H4", "D_E%", "PAT", ""}})
      insert("patient_data", "tbmaster", "hospnum, lastname, firstname, middlename", p);
    const struct {
      const char* number;
      const char* hospnum;
      QDateTime when;
    } requests[] = {{"1001", "H1", QDateTime(QDate(2026, 3, 4), QTime(8, 0))},
                    {"1002", "H1", QDateTime(QDate(2026, 3, 4), QTime(10, 0))},
                    {"1003", "H1", QDateTime(QDate(2026, 3, 5), QTime(8, 0))},
                    {"1004", "H1", QDateTime(QDate(2026, 3, 6), QTime(8, 0))},
                    {"2001", "H2", QDateTime(QDate(2026, 3, 4), QTime(10, 0))},
                    {"3001", "H3", QDateTime(QDate(2026, 3, 4), QTime(11, 0))},
                    {"4001", "H4", QDateTime(QDate(2026, 3, 4), QTime(12, 0))}};
    for (const auto& r : requests)
      insert("Radiology", "tbXRRequest", "RequestNum, HospNum, IDNum, RefNum, Code, swfin, Transdate",
             {r.number, r.hospnum, "5001", QStringLiteral("R") + r.number, "XR01", "X", r.when});
    // The study the window links: two series.
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES (?, ?, 'CR', '2')")
                           .arg(table("DICOM", "SeriesTable")),
                       {kEntryStudy + ".2", kEntryStudy}));
  }

  void insert(const char* database, const char* name, const QString& columns, const QVariantList& values) {
    ASSERT_TRUE(conn_->ensureDatabase(QString::fromLatin1(database)));
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(table(database, name), columns,
                                QStringList(values.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                       values));
  }

  static client::ExamPtr exam(const QString& accession, const QString& patientId, const QString& last = "DOE",
                              const QString& first = "JOHN", const QString& modality = "CR") {
    auto e = std::make_shared<client::clsExam>();
    e->Modality = modality;
    e->PatientID = patientId;
    e->Name_Last = last;
    e->Name_First = first;
    e->Name_Middle = "A";
    e->StudyID = "S9";
    e->StudyDate = kStudy;
    e->AccessionNum = accession;
    e->StudyUID = kEntryStudy;
    e->ExamName = "CHEST PA";
    return e;
  }
  frmHISLink* open(const client::ExamPtr& e) {
    auto* w = qobject_cast<frmHISLink*>(client::NewForm(QStringLiteral("frmHISLink")));
    EXPECT_NE(w, nullptr);
    w->SetMyobjExam(e);
    w->show();
    return w;
  }
  // The request numbers listed, in their order by last name; requests of one last name come in
  // no particular order, so they are compared sorted.
  static QL column(const frmHISLink* w) {
    QL out, run;
    QString name;
    for (int r = 1; r < w->grdReq->Rows(); ++r) {
      const QString last = w->grdReq->TextMatrix(r, 3).section(QLatin1Char(','), 0, 0);
      if (last != name) run.sort(), out += run, run.clear(), name = last;
      run << w->grdReq->TextMatrix(r, 0);
    }
    run.sort();
    return out + run;
  }
  static QColor colour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }
  QString scalar(const QString& sql, const QVariantList& values) {
    auto c = conn_->exec(db::Statement(sql, values));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    return c.next() ? c.value(0).toString() : QStringLiteral("(none)");
  }
  QL seriesModalities() {
    auto c = conn_->exec(db::Statement(QStringLiteral("SELECT Modality FROM %1 WHERE StudyUID_FKey = ? ORDER BY SeriesUID")
                                           .arg(table("DICOM", "SeriesTable")),
                                       {kEntryStudy}));
    QL out;
    while (c.next()) out << c.text(QStringLiteral("Modality"));
    return out;
  }
  // What a study-level query answers as the study's modalities.
  QString studyModalities() {
    return scalar(QStringLiteral("SELECT ModalitiesInStudy FROM %1 WHERE StudyUID = ?").arg(table("DICOM", "StudyTable")),
                  {kEntryStudy});
  }
  QString accession() {
    return scalar(QStringLiteral("SELECT AccessionNumber FROM %1 WHERE StudyUID = ?").arg(table("DICOM", "StudyTable")),
                  {kEntryStudy});
  }
  // The user E01 (password "pw1") of the tool, which finds this database through the config folder.
  void toolUser() {
    shell::setHashIterations(1000);
    QString error;
    ASSERT_TRUE(shell::addUser(*conn_, {QStringLiteral("E01"), QStringLiteral("ONE^EMP")}, QStringLiteral("pw1"), &error))
        << error.toStdString();
    writeConnectionFile(folders_.config(), settings_);
    SaveSetting("PACS", "Main", "txtDatabaseType", "1");
  }
  struct ToolRun {
    int exitCode = -1;
    bool killed = false;
    QString out, err;
  };
  // pacstool with the password on its input; `killEdit`: where its identity edit is killed.
  static ToolRun pacstool(const QStringList& args, const QString& killEdit = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!killEdit.isEmpty()) env.insert(QStringLiteral("TAVREN_TEST_KILL_EDIT"), killEdit);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), args);
    p.write("pw1\n");
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), p.exitStatus() == QProcess::CrashExit, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }
  // Two stored images of the study's second series, D:\IMAGES\LINK\1.dcm and 2.dcm; false (the
  // test skipped) without the sample they are copied from.
  static std::filesystem::path linkFolder() { return files::driveRoot('D') / "IMAGES" / "LINK"; }
  bool storeFiles() {
    namespace fs = std::filesystem;
    const fs::path sample = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
    if (!fs::exists(sample)) {
      ADD_FAILURE() << "pydicom's samples are not installed";
      return false;
    }
    fs::create_directories(linkFolder());
    for (const char* n : {"1", "2"}) {
      fs::copy_file(sample, linkFolder() / (std::string(n) + ".dcm"), fs::copy_options::overwrite_existing);
      exec(db::Statement(QStringLiteral("INSERT INTO %1 (InstanceUID, SeriesUID_FKey, Filename) VALUES (?, ?, ?)")
                             .arg(table("DICOM", "ImageTable")),
                         {QStringLiteral("1.2.56.1.2.%1").arg(QLatin1String(n)), kEntryStudy + ".2",
                          QStringLiteral("D:\\IMAGES\\LINK\\%1.dcm").arg(QLatin1String(n))}));
    }
    return true;
  }
  // "accession|modality" as the stored file holds them.
  static std::string carried(const char* n) {
    dicom::DicomDataSet ds;
    if (!ds.readFile((linkFolder() / (std::string(n) + ".dcm")).string())) return "<unreadable>";
    return ds.getString(dicom::tags::AccessionNumber) + "|" + ds.getString(dicom::tags::Modality);
  }
  // Files of the folder that are no stored image (an edit's temporaries).
  static QL leftovers() {
    QL out;
    for (const auto& e : std::filesystem::directory_iterator(linkFolder()))
      if (e.path().filename() != "1.dcm" && e.path().filename() != "2.dcm")
        out << QString::fromStdString(e.path().filename().string());
    return out;
  }
};

TEST_P(HisLinkWindowTest, OpeningStates) {
  if (!ready()) return;
  const QString notFound = QStringLiteral(". Search by other details then select the correct request below.");
  const struct {
    const char* what;
    client::ExamPtr exam;
    QString label;
    QColor colour;
    QL rows;
    const char* reqNum;
    const char* last;
    const char* first;
  } cases[] = {
      {"linked", exam("1002", "H1"), "Request Found", Qt::blue, {}, "1002", "", ""},
      {"another patient's request", exam("2001", "H1"), "Request Found. HospNum does not match.", Qt::red, {}, "2001", "", ""},
      // The 24 hours from the study's time of day, by hospital number.
      {"unknown request", exam("9999", "H1"), "Request NOT found for 9999" + notFound, Qt::red, {"1002", "1003"}, "", "", ""},
      // By name: one trailing comma off the last name, the first word of the first name.
      {"no request, no hospital number", exam("", "", "O'NEIL,", "MARY ANN"),
       "No Request Number. Search by other details then select the the correct request below.", Qt::red, {"2001"}, "",
       "O'NEIL", "MARY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frmHISLink* w = open(c.exam);
    EXPECT_EQ(w->windowTitle(), "TAVREN HIS Link ");
    EXPECT_EQ(w->lblRequestInfo->text(), c.label);
    EXPECT_EQ(colour(w->lblRequestInfo), c.colour);
    EXPECT_EQ(column(w), c.rows);
    EXPECT_EQ(w->txtReqNum->text(), c.reqNum);
    EXPECT_EQ(w->txtHisLastName->text(), c.last);
    EXPECT_EQ(w->txtHisFirstName->text(), c.first);
    EXPECT_FALSE(w->cmdCancelLoading->isVisible());
    EXPECT_FALSE(w->txtNewAccessionNum->isReadOnly());
    client::UnloadForm(w);
  }
  EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();

  frmHISLink* w = open(exam("9999", "H1", "DOE,", "JOHN"));
  const std::pair<QLineEdit*, const char*> shown[] = {
      {w->txtModality, "CR"},          {w->txtUpdateModality, "CR"},   {w->txtHospNum, "H1"},
      {w->txtPACSAccessionNum, "9999"}, {w->txtPACSPatName, "DOE,, JOHN A"}, {w->txtStudyNum, "S9"},
      {w->txtStudyDate, "3/4/2026 9:05:07 AM"}, {w->txtStudyUID, "1.2.56.1"}, {w->txtLastName, "DOE"},
      {w->txtExamName, "CHEST PA"},    {w->txtReqDate, "3/4/2026 9:05:07 AM"}, {w->txtHISHospNum, "H1"}};
  for (const auto& [box, want] : shown) EXPECT_EQ(box->text(), want) << box->objectName().toStdString();
  EXPECT_EQ(w->lblIdFound->text(), "Patient DOE");
  EXPECT_EQ(w->grdReq->TextMatrix(0, 4), "Req Date");
  const int row1002 = w->grdReq->TextMatrix(1, 0) == "1002" ? 1 : 2;
  EXPECT_EQ(w->grdReq->TextMatrix(row1002, 4), "3/4/2026 10:00:00 AM");
  EXPECT_EQ(w->grdReq->TextMatrix(row1002, 3), "DOE, JOHN A");
  EXPECT_EQ(w->Text2->toPlainText().split('\n').size(), 47);
  EXPECT_EQ(w->Text2->toPlainText().split('\n').last(), "REG = Registration");
  w->setWindowState(Qt::WindowNoState);
  w->resize(1500, 640);
  screenshot(w, "frmHISLink");
  client::UnloadForm(w);

  // A modality the window does not link: the message, the two modality boxes, nothing else.
  w = open(exam("1002", "H1", "DOE", "JOHN", "XA"));
  EXPECT_EQ(messages(), QL{"Modality XA not compatible, or open an image first."});
  EXPECT_EQ(w->txtModality->text(), "XA");
  EXPECT_EQ(w->txtUpdateModality->text(), "XA");
  EXPECT_EQ(w->txtHospNum->text(), "");
  EXPECT_EQ(w->txtReqNum->text(), "");
  EXPECT_EQ(w->lblRequestInfo->text(), "Request Info...");
  EXPECT_EQ(w->lblIdFound->text(), "Check ID");
}

TEST_P(HisLinkWindowTest, SearchCriteria) {
  if (!ready()) return;
  frmHISLink* w = open(exam("1002", "H1"));
  ASSERT_EQ(w->lblRequestInfo->text(), "Request Found");
  const auto list = [&](const char* req, const char* hosp, const char* last, const char* first, const char* date) {
    w->txtReqNum->setText(req);
    w->txtHISHospNum->setText(hosp);
    w->txtHisLastName->setText(last);
    w->txtHisFirstName->setText(first);
    w->txtReqDate->setText(date);
    w->cmdListRequests->click();
    return column(w);
  };
  const QString warning = QStringLiteral("HospNum already specified and searching by HospNum.");
  const struct {
    const char* what;
    const char* req;
    const char* hosp;
    const char* last;
    const char* first;
    const char* date;
    QL rows;
    int warnings;
  } cases[] = {
      {"hospital number", "", "H1", "", "", "", {"1001", "1002", "1003", "1004"}, 0},
      {"hospital number and last name", "", "H1", "doe", "", "", {"1001", "1002", "1003", "1004"}, 1},
      {"both conditions stay", "", "H1", "ROE", "", "", {}, 1},
      {"with a first name too", "", "H3", "DOE", "ja", "", {"3001"}, 2},
      {"the 24 hours from a time", "", "H1", "", "", "3/4/2026 9:05:07 AM", {"1002", "1003"}, 0},
      {"a 24-hour time", "", "H1", "", "", "03/04/2026 20:00", {"1003"}, 0},
      {"a calendar day", "", "H1", "", "", "03/04/2026", {"1001", "1002"}, 0},
      {"a quote in a name", "", "", "o'neil ", "", "", {"2001"}, 0},
      {"quotes are plain", "", "", "x' OR '1'='1", "", "", {}, 0},
      {"wildcards keep their meaning", "", "", "D_E", "", "", {"1001", "1002", "1003", "1004", "3001", "4001"}, 0},
      {"a request number alone", "1001", "H2", "ROE", "", "3/4/2026", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const qsizetype before = messages().size();
    QL rows = list(c.req, c.hosp, c.last, c.first, c.date);
    // Two last names whose order is the collation's.
    if (QString(c.what).startsWith("wildcards")) rows.sort();
    QL want = c.rows;
    EXPECT_EQ(rows, want);
    EXPECT_EQ(messages().mid(before), QL(c.warnings, warning));
  }
  // The request number found: the label, no rows.
  list("1001", "", "", "", "");
  EXPECT_EQ(w->lblRequestInfo->text(), "Request Found");
  EXPECT_EQ(colour(w->lblRequestInfo), QColor(Qt::blue));
  list("77", "", "", "", "");
  EXPECT_EQ(w->lblRequestInfo->text(), "Request NOT found for 77");
  EXPECT_EQ(colour(w->lblRequestInfo), QColor(Qt::red));
  // A list search says where to look first, in black.
  list("", "H1", "", "", "");
  EXPECT_EQ(w->lblRequestInfo->text(), "Search below.");
  EXPECT_EQ(colour(w->lblRequestInfo), QColor(Qt::black));

  // A date that is none: the message, only the title row, idle again.
  const qsizetype before = messages().size();
  EXPECT_EQ(list("", "H1", "", "", "13/45/2026"), QL{});
  EXPECT_EQ(messages().mid(before), QL{"Request date 13/45/2026 is not a date."});
  EXPECT_EQ(w->grdReq->Rows(), 1);
  EXPECT_FALSE(w->cmdCancelLoading->isVisible());

  // "use" buttons: the calendar day of the study, the hospital number, the name.
  w->cmdUseStudyDate->click();
  EXPECT_EQ(w->txtReqDate->text(), "03/04/2026");
  w->txtHISHospNum->clear();
  w->cmdUseHospNum->click();
  EXPECT_EQ(w->txtHISHospNum->text(), "H1");
  w->cmdUsePatName->click();
  EXPECT_EQ(w->txtHisLastName->text(), "DOE");
  EXPECT_EQ(w->txtHisFirstName->text(), "JOHN");
  w->cmdUseReqNum->click();
  EXPECT_EQ(w->txtReqNum->text(), "1002");
}

TEST_P(HisLinkWindowTest, CancelChooseAndUpdate) {
  if (!ready()) return;
  auto e = exam("9999", "H1");
  frmHISLink* w = open(e);
  ASSERT_EQ(column(w), (QL{"1002", "1003"}));

  // Cancelled after the first row: that row stays.
  w->txtReqDate->clear();
  QTimer::singleShot(0, w->cmdCancelLoading, &QPushButton::click);
  w->cmdListRequests->click();
  EXPECT_EQ(column(w), QL{"1001"});
  // Asked again while a search runs: the first stops, the second runs after it, not inside it.
  QTimer::singleShot(0, w, [w] {
    w->txtHISHospNum->setText("H3");
    w->cmdListRequests->click();
  });
  w->txtHISHospNum->setText("H1");
  w->cmdListRequests->click();
  EXPECT_EQ(column(w), QL{"3001"});
  EXPECT_FALSE(w->cmdCancelLoading->isVisible());

  // A click on the title row changes nothing; a row proposes its request.
  w->grdReq->setRows(1);
  w->grdReq_Click();
  EXPECT_EQ(w->txtNewAccessionNum->text(), "");
  w->cmdListRequests->click();
  w->grdReq->setCurrentCell(0, 2);
  w->grdReq_Click();
  EXPECT_EQ(w->txtNewAccessionNum->text(), "3001");
  EXPECT_EQ(w->txtHISExam->text(), "CHEST PA");
  EXPECT_EQ(w->txtHISFileNum->text(), "R3001");

  // Updates: refused without a number and without a study UID.
  const QString uid = w->txtStudyUID->text();
  w->txtNewAccessionNum->clear();
  w->cmdUpdateStudy->click();
  w->txtNewAccessionNum->setText("3001");
  w->txtStudyUID->clear();
  w->cmdUpdateStudy->click();
  w->txtUpdateModality->clear();
  w->cmdUpdateModality->click();
  EXPECT_EQ(messages(), (QL{"Select a request", "No StudyUID", "No StudyUID"}));
  EXPECT_EQ(accession(), "ACC1");
  EXPECT_EQ(seriesModalities(), (QL{"CR", "CR"}));
  EXPECT_TRUE(w->isVisible());

  w->txtStudyUID->setText(uid);
  w->cmdUpdateStudy->click();
  EXPECT_EQ(messages().last(), "Saved.");
  EXPECT_EQ(accession(), "3001");
  EXPECT_EQ(e->AccessionNum, "3001");
  EXPECT_FALSE(w->isVisible());

  w = open(e);
  w->txtUpdateModality->setText("DX");
  w->cmdUpdateModality->click();
  EXPECT_EQ(seriesModalities(), (QL{"DX", "DX"}));
  EXPECT_EQ(studyModalities(), "DX");
  EXPECT_EQ(e->Modality, "DX");
  EXPECT_FALSE(w->isVisible());

  // An empty modality box writes an empty modality into every series of the study.
  w = open(e);
  w->txtUpdateModality->clear();
  w->cmdUpdateModality->click();
  EXPECT_EQ(messages().last(), "Saved.");
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE StudyUID_FKey = ? AND Modality = ''")
                       .arg(table("DICOM", "SeriesTable")),
                   {kEntryStudy}),
            "2");
  EXPECT_EQ(e->Modality, "");
  EXPECT_FALSE(w->isVisible());
}

// The result is kept per study and modality, and printed by the study's modality: it moves along.
TEST_P(HisLinkWindowTest, UpdateModalityTakesTheResultAlongOrIsRefusedWithTheReason) {
  if (!ready()) return;
  addResult("CR", {{"exam_result", "Normal chest."}, {"technologist", "Reyes, Tom"}});
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (StudyUID, Modality, exam_result) VALUES (?, 'CR', 'Draft.')")
                         .arg(table("DICOM", "tblExamResultHist")),
                     {kEntryStudy}));
  const auto modalities = [&](const char* name) {
    auto c = conn_->exec(db::Statement(
        QStringLiteral("SELECT Modality FROM %1 WHERE StudyUID = ? ORDER BY Modality").arg(table("DICOM", name)), {kEntryStudy}));
    QL out;
    while (c.next()) out << c.text(QStringLiteral("Modality"));
    return out;
  };
  auto e = exam("ACC1", "H1");
  frmHISLink* w = open(e);
  w->txtUpdateModality->setText("DX");
  w->cmdUpdateModality->click();
  EXPECT_EQ(messages().last(), "Saved.");
  EXPECT_EQ(seriesModalities(), (QL{"DX", "DX"}));
  EXPECT_EQ(modalities("tblExamResult"), QL{"DX"});
  EXPECT_EQ(modalities("tblExamResultHist"), QL{"DX"});
  client::ResultPrintInputs printed;
  printed.STUDYUID = kEntryStudy;
  printed.MODALITY = e->Modality;
  printed.ShowTechnologist = QStringLiteral("1");
  QTextDocument page;
  client::BuildResultDocument(printed, page);
  EXPECT_TRUE(page.toPlainText().contains("Normal chest.")) << page.toPlainText().toStdString();
  EXPECT_TRUE(page.toPlainText().contains("Technologist: Reyes, Tom")) << page.toPlainText().toStdString();

  // Results under two modalities: one of them would be left behind, so nothing changes.
  addResult("MR", {{"exam_result", "Other."}});
  w = open(e);
  w->txtUpdateModality->setText("CT");
  w->cmdUpdateModality->click();
  EXPECT_EQ(messages().last(),
            "The study has results under DX, MR: its modality is not changed, so that no result is left behind.");
  EXPECT_EQ(seriesModalities(), (QL{"DX", "DX"}));
  EXPECT_EQ(modalities("tblExamResult"), (QL{"DX", "MR"}));
  EXPECT_EQ(e->Modality, "DX");
  EXPECT_TRUE(w->isVisible());
  w->close();

  // A study the archive does not hold: neither update says "Saved.".
  auto unknown = exam("ACC1", "H1");
  unknown->StudyUID = "9.9.9";
  w = open(unknown);
  w->txtNewAccessionNum->setText("3001");
  w->cmdUpdateStudy->click();
  w->txtUpdateModality->setText("CT");
  w->cmdUpdateModality->click();
  EXPECT_EQ(messages().mid(messages().size() - 2),
            (QL{"No such study in the archive: 9.9.9", "No such study in the archive: 9.9.9"}));
  EXPECT_EQ(unknown->AccessionNum, "ACC1");
  EXPECT_EQ(unknown->Modality, "CR");
}

// Two workstations' HIS link windows on one study: the one opened before the other's update
// writes nothing over it and says what the study holds now.
TEST_P(HisLinkWindowTest, AWindowOpenedBeforeAnotherWorkstationsUpdateWritesNothingOverIt) {
  if (!ready()) return;
  auto e = exam("ACC1", "H1");
  frmHISLink* a = open(e);
  exec(db::Statement(
      QStringLiteral("UPDATE %1 SET AccessionNumber = '1002' WHERE StudyUID = ?").arg(table("DICOM", "StudyTable")),
      {kEntryStudy}));
  exec(db::Statement(
      QStringLiteral("UPDATE %1 SET Modality = 'DX' WHERE StudyUID_FKey = ?").arg(table("DICOM", "SeriesTable")),
      {kEntryStudy}));
  a->txtNewAccessionNum->setText("3001");
  a->cmdUpdateStudy->click();
  EXPECT_EQ(messages().last(),
            "Not saved: the study's accession number was changed to \"1002\" on another workstation after this window "
            "opened it. Close this window and open it again.");
  EXPECT_EQ(accession(), "1002");
  EXPECT_EQ(e->AccessionNum, "ACC1");
  a->txtUpdateModality->setText("CT");
  a->cmdUpdateModality->click();
  EXPECT_EQ(messages().last(),
            "Not saved: the study's modality was changed to \"DX\" on another workstation after this window opened it. "
            "Close this window and open it again.");
  EXPECT_EQ(seriesModalities(), (QL{"DX", "DX"}));
  EXPECT_TRUE(a->isVisible());
  a->close();

  // Opened again, it updates.
  frmHISLink* b = open(e);
  b->txtNewAccessionNum->setText("3001");
  b->cmdUpdateStudy->click();
  EXPECT_EQ(messages().last(), "Saved.");
  EXPECT_EQ(accession(), "3001");
}

// "Update Study" and "Update Modality" change the study's stored files with its rows, so that
// what a retrieve sends agrees with what a query answers; a file the workstation cannot reach
// refuses the update and nothing changes.
TEST_P(HisLinkWindowTest, UpdatesRewriteTheStoredFilesOfTheStudy) {
  if (!ready() || !storeFiles()) return;
  frmHISLink* w = open(exam("ACC1", "H1"));
  w->txtNewAccessionNum->setText(QStringLiteral("1002"));
  w->cmdUpdateStudy_Click();
  EXPECT_EQ(messages().last(), "Saved.");
  EXPECT_EQ(accession(), "1002");
  for (const char* n : {"1", "2"}) EXPECT_EQ(carried(n), "1002|CT") << n;

  w = open(exam("1002", "H1"));
  w->txtUpdateModality->setText(QStringLiteral("DX"));
  w->cmdUpdateModality_Click();
  EXPECT_EQ(messages().last(), "Saved.");
  EXPECT_EQ(seriesModalities(), (QL{"DX", "DX"}));
  EXPECT_EQ(studyModalities(), "DX");
  for (const char* n : {"1", "2"}) EXPECT_EQ(carried(n), "1002|DX") << n;
  EXPECT_EQ(leftovers(), QL{});

  // A file gone: refused, rows and the other file as they were.
  std::filesystem::remove(linkFolder() / "2.dcm");
  w = open(exam("1002", "H1", "DOE", "JOHN", "DX"));
  w->txtNewAccessionNum->setText(QStringLiteral("1003"));
  w->cmdUpdateStudy_Click();
  EXPECT_TRUE(messages().last().contains("cannot be reached from this workstation")) << messages().last().toStdString();
  EXPECT_EQ(accession(), "1002");
  EXPECT_EQ(carried("1"), "1002|DX");
  client::UnloadForm(w);
}

// "Update Modality" plans the results' move from what it reads under the archive lock, which a
// result save does not take: a result saved before the commit refuses the update, and no result
// is left under the old modality.
TEST_P(HisLinkWindowTest, AResultSavedDuringUpdateModalityRefusesItAndNothingIsLeftBehind) {
  if (!ready() || !storeFiles()) return;
  static std::function<void()> duringEdit;
  duringEdit = [&] { addResult("CR", {{"exam_result", "Saved meanwhile."}}); };
  dicom::IdentityEditStep = [](const char* step, int done) {
    if (std::string(step) == "written" && done == 1 && duringEdit) std::exchange(duringEdit, nullptr)();
  };
  frmHISLink* w = open(exam("ACC1", "H1"));
  w->txtUpdateModality->setText(QStringLiteral("DX"));
  w->cmdUpdateModality_Click();
  dicom::IdentityEditStep = nullptr;
  EXPECT_EQ(messages().last(),
            "Not saved: a result of the study was saved while its modality was being changed. Nothing was changed; "
            "try again.");
  EXPECT_EQ(seriesModalities(), (QL{"CR", "CR"}));
  for (const char* n : {"1", "2"}) EXPECT_EQ(carried(n).substr(carried(n).find('|')), "|CT") << n;
  EXPECT_EQ(leftovers(), QL{});
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table("DICOM", "PendingFileRewrites")), {}), "0");

  // Tried again, the result goes along.
  w = open(exam("ACC1", "H1"));
  w->txtUpdateModality->setText(QStringLiteral("DX"));
  w->cmdUpdateModality_Click();
  EXPECT_EQ(messages().last(), "Saved.");
  EXPECT_EQ(scalar(QStringLiteral("SELECT Modality FROM %1 WHERE StudyUID = ?").arg(table("DICOM", "tblExamResult")),
                   {kEntryStudy}),
            "DX");
  for (const char* n : {"1", "2"}) EXPECT_EQ(carried(n).substr(carried(n).find('|')), "|DX") << n;
}

TEST_P(HisLinkWindowTest, TestQueryShowsTheRequestSelect) {
  if (!ready()) return;
  frmHISLink* w = open(exam("1002", "H1"));
  w->cmdTest->click();
  const QAbstractItemModel* m = w->fgridExam->model();
  EXPECT_EQ(m->rowCount(), 7);
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString().toUpper(), "IDN");
  // A failing query: the log gets its text and the statement; the grid keeps its rows.
  exec(db::Statement(QStringLiteral("DROP TABLE %1").arg(table("patient_data", "tbmaster"))));
  w->cmdTest->click();
  EXPECT_EQ(w->fgridExam->model()->rowCount(), 7);
  EXPECT_TRUE(client::LogWindowText().contains("SELECT XRR.IDNum")) << client::LogWindowText().toStdString();
}

TEST_P(HisLinkWindowTest, OpenedFromResultEntryAndFromASearchRow) {
  if (!ready()) return;
  client::frmResultEntry* entry = ResultEntryFixture::open();
  entry->cmdHISLink_Click();
  auto* w = entry->findChild<frmHISLink*>();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->txtPACSPatName->text(), "DOE, JOHN Q");
  EXPECT_EQ(w->txtStudyUID->text(), kEntryStudy);
  const QJsonObject dump = ui::DumpForm(w);
  EXPECT_TRUE(dump.contains("state")) << QJsonDocument(dump).toJson().toStdString();
  screenshot(w, "frmHISLink_from_result_entry");
  w->txtNewAccessionNum->setText("1001");
  w->cmdUpdateStudy->click();
  EXPECT_EQ(entry->MyobjExam()->AccessionNum, "1001");
  client::UnloadForm(entry);

  client::RegisterSearchForms();
  auto* search = qobject_cast<client::frmSearchExamAdv*>(client::NewForm("frmSearchExamAdv"));
  search->show();
  search->chkForm->setChecked(false);
  search->btnFilter->click();
  ASSERT_GE(search->fgridPacs->Rows(), 2);
  search->fgridPacs->setCurrentCell(0, 1);
  ASSERT_TRUE(search->cmdUpdateRequestNum->isEnabled());
  search->cmdUpdateRequestNum->click();
  frmHISLink* fromRow = nullptr;
  for (QWidget* f : client::LoadedForms())
    if (auto* link = qobject_cast<frmHISLink*>(f); link && link->isVisible()) fromRow = link;
  ASSERT_NE(fromRow, nullptr);
  EXPECT_EQ(fromRow->txtPACSPatName->text(), "DOE, JOHN Q");
  EXPECT_EQ(fromRow->txtPACSAccessionNum->text(), "1001");
  EXPECT_EQ(fromRow->txtStudyUID->text(), kEntryStudy);
  screenshot(fromRow, "frmHISLink_from_search");
}

TEST_P(HisLinkWindowTest, DeveloperToolSearchesAndUpdatesAsTheWindowDoes) {
  if (!ready()) return;
  // The tool finds this database through the config folder: the SQLite run is enough.
  if (GetParam() != db::Backend::SQLite) return;
  ASSERT_NO_FATAL_FAILURE(toolUser());
  QString problems;
  const auto tool = [&](const QStringList& args, int exitCode = 0) {
    const ToolRun r = pacstool(args);
    problems = r.err;
    EXPECT_EQ(r.exitCode, exitCode) << r.out.toStdString() << problems.toStdString();
    return r.out.split('\n', Qt::SkipEmptyParts);
  };
  QL lines = tool({"his-requests", "--modality", "CR", "--hospnum", "H1", "--date", "03/04/2026"});
  ASSERT_EQ(lines.size(), 2);
  QL numbers{lines[0].section('\t', 0, 0), lines[1].section('\t', 0, 0)};
  numbers.sort();
  EXPECT_EQ(numbers, (QL{"1001", "1002"}));
  EXPECT_EQ(lines[0].split('\t').size(), 7);
  EXPECT_EQ(tool({"his-requests", "--modality", "CR", "--last", "x' OR '1'='1"}), QL{});
  tool({"his-requests", "--last", "DOE"}, 2);
  tool({"his-requests", "--modality", ""}, 2);
  // A search that could not run is no empty list either: status 1 and the reason.
  const struct {
    QStringList args;
    const char* why;
  } refused[] = {
      {{"--modality", "MR"}, "MR not supported."},
      {{"--modality", "CR", "--date", "someday"}, "Request date someday is not a date."},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(tool(QStringList{"his-requests"} + c.args, 1), QL{});
    EXPECT_TRUE(problems.contains(QStringLiteral("the requests could not be read: ") + c.why)) << problems.toStdString();
  }

  // The index changes for a logged-in user only.
  EXPECT_EQ(tool({"his-link", "--study", kEntryStudy, "--accession", "1001"}, 1), QL{});
  EXPECT_TRUE(problems.contains("--accession 1001 on study " + QString(kEntryStudy) + " needs a logged-in user"))
      << problems.toStdString();
  EXPECT_EQ(accession(), "ACC1");
  EXPECT_EQ(tool({"--user", "E01", "his-link", "--study", kEntryStudy, "--modality", "CR"}),
            (QL{"Message: Saved.", "AccessionNum=ACC1", "Modality=CR"}));
  EXPECT_EQ(tool({"--user", "E01", "his-link", "--study", kEntryStudy, "--accession", "1001"}),
            (QL{"Message: Saved.", "AccessionNum=1001", "Modality=CR"}));
  EXPECT_EQ(accession(), "1001");
  EXPECT_EQ(tool({"--user", "E01", "his-link", "--study", "9.9.9", "--accession", "1002"}, 1),
            (QL{"Message: No such study in the archive: 9.9.9", "AccessionNum=", "Modality="}));
  const QString dump = tool({"his-link", "--study", kEntryStudy, "--show"}).join('\n');
  EXPECT_TRUE(dump.contains("DOE, JOHN Q")) << dump.toStdString();
  EXPECT_TRUE(dump.contains("Request Found")) << dump.toStdString();

  // A search that failed is no empty list: the window's message says why, and the status is 1.
  exec(db::Statement(QStringLiteral("ALTER TABLE %1 DROP COLUMN Transdate").arg(table("Radiology", "tbXRRequest"))));
  EXPECT_EQ(tool({"his-requests", "--modality", "CR", "--hospnum", "H1"}, 1), QL{});
  EXPECT_TRUE(problems.contains("pacstool his-requests: the requests could not be read: ")) << problems.toStdString();
  EXPECT_TRUE(problems.contains("Message: ")) << problems.toStdString();
}

// "Update Study" killed at each step of its edit: the next program that opens the database for a
// user (here a logged-in pacstool that reads, or whose own update is refused, so that only its
// start can have done it) finishes the edit whose rows had changed and undoes the one whose rows
// had not; every file then carries what the study row says, and nothing is left over.
TEST_P(HisLinkWindowTest, AnUpdateKilledOnItsWayIsFinishedOrUndoneByTheNextStart) {
  if (!ready()) return;
  if (GetParam() != db::Backend::SQLite) return;  // the tool finds the SQLite database alone
  ASSERT_NO_FATAL_FAILURE(toolUser());
  if (!storeFiles()) return;
  const std::string modality = carried("1").substr(carried("1").find('|'));
  const auto accessions = [] {
    return QString::fromStdString(carried("1")).section('|', 0, 0) + ',' +
           QString::fromStdString(carried("2")).section('|', 0, 0);
  };
  const struct {
    const char* killAt;
    const char* accession;
    bool rowChanged;        // by the commit before the kill
    bool oneFileRenamed;
    QStringList next;  // the logged-in verb run next
    int nextExit;
  } cases[] = {
      // temporaries written, rows unchanged: undone
      {"written:1", "1002", false, false, {"status", kEntryStudy}, 0},
      // rows changed, no file renamed: finished
      {"committed:0", "1002", true, false, {"search", "--no-date", "--acc", "NONE"}, 0},
      // one file renamed: the other follows
      {"renamed:1", "1003", true, true, {"his-link", "--study", "9.9.9", "--accession", "1004"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.killAt);
    const QString row = accession(), files = accessions();
    const ToolRun killed =
        pacstool({"--user", "E01", "his-link", "--study", kEntryStudy, "--accession", c.accession}, c.killAt);
    ASSERT_TRUE(killed.killed) << killed.out.toStdString() << killed.err.toStdString();
    EXPECT_EQ(accession(), c.rowChanged ? QString(c.accession) : row);
    EXPECT_EQ(accessions(), c.oneFileRenamed ? c.accession + QStringLiteral(",") + files.section(',', 1) : files);
    EXPECT_NE(leftovers(), QL{});

    const ToolRun next = pacstool(QStringList{"--user", "E01"} + c.next);
    EXPECT_EQ(next.exitCode, c.nextExit) << next.out.toStdString() << next.err.toStdString();
    const QString now = c.rowChanged ? QString(c.accession) : row;
    EXPECT_EQ(accession(), now);
    EXPECT_EQ(accessions(), c.rowChanged ? now + ',' + now : files);
    for (const char* n : {"1", "2"}) EXPECT_EQ(carried(n).substr(carried(n).find('|')), modality) << n;
    EXPECT_EQ(leftovers(), QL{});
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table("DICOM", "PendingFileRewrites")), {}), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Db, HisLinkWindowTest, allBackends(), backendName);

// On PostgreSQL over TCP, the database stopped under the open window (and a window opened while
// it is down): every search and update says it failed, none says a request was not found or
// that it saved, the chosen number stays; once the database is back the next search and
// update work.
class HisLinkWindowRestart : public HisLinkWindowTest {
 protected:
  HisLinkWindowRestart() { ownCluster_ = true; }
};

TEST_P(HisLinkWindowRestart, SearchesAndUpdatesSayTheyFailedWhileTheDatabaseIsDownAndWorkOnceItIsBack) {
  if (!ready()) return;
  auto e = exam("1002", "H1");
  frmHISLink* w = open(e);
  ASSERT_EQ(w->lblRequestInfo->text(), "Request Found");

  ASSERT_TRUE(cluster_->stop());
  const auto said = [](const std::function<void()>& action) {
    const qsizetype before = messages().size();
    action();
    return messages().mid(before);
  };
  const struct {
    const char* what;
    std::function<void()> action;
  } down[] = {
      {"request by number", [&] { w->cmdListRequests->click(); }},
      {"request list", [&] {
         w->txtReqNum->clear();
         w->txtReqDate->clear();
         w->txtHISHospNum->setText("H1");
         w->cmdListRequests->click();
       }},
      {"update study", [&] {
         w->txtNewAccessionNum->setText("1003");
         w->cmdUpdateStudy->click();
       }},
      {"update modality", [&] {
         w->txtUpdateModality->setText("DX");
         w->cmdUpdateModality->click();
       }},
  };
  for (const auto& d : down) {
    SCOPED_TRACE(d.what);
    const QL texts = said(d.action);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_FALSE(texts.contains("Saved."));
    EXPECT_FALSE(w->lblRequestInfo->text().contains("NOT found")) << w->lblRequestInfo->text().toStdString();
    EXPECT_TRUE(w->isVisible());
  }
  EXPECT_EQ(w->txtNewAccessionNum->text(), "1003");
  EXPECT_EQ(w->txtUpdateModality->text(), "DX");
  // Opened while the database is down: it says so, and does not call the request missing. It
  // never read the study, so once the database is back it writes nothing over what another
  // workstation may have changed meanwhile.
  frmHISLink* late = nullptr;
  EXPECT_FALSE(said([&] { late = open(exam("1002", "H1")); }).isEmpty());
  EXPECT_FALSE(late->lblRequestInfo->text().contains("NOT found")) << late->lblRequestInfo->text().toStdString();

  ASSERT_TRUE(cluster_->start()) << cluster_->reason();
  late->txtNewAccessionNum->setText("1004");
  late->cmdUpdateStudy->click();
  late->txtUpdateModality->setText("DX");
  late->cmdUpdateModality->click();
  const QL refusals = messages().mid(messages().size() - 2);
  for (const QString& m : refusals)
    EXPECT_TRUE(m.startsWith("Not saved: the study could not be read when this window opened")) << m.toStdString();
  EXPECT_EQ(accession(), "ACC1");
  EXPECT_EQ(seriesModalities(), (QL{"CR", "CR"}));
  client::UnloadForm(late);

  w->cmdListRequests->click();
  EXPECT_EQ(column(w), (QL{"1001", "1002", "1003", "1004"}));
  w->cmdUpdateStudy->click();
  EXPECT_EQ(messages().last(), "Saved.");
  EXPECT_EQ(accession(), "1003");
  EXPECT_FALSE(w->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Db, HisLinkWindowRestart, ::testing::Values(db::Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace tavren::test
