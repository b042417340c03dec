// The exam viewer's status line and study actions on both backends: the stored result with its
// note and radiologist, the HIS patient check through a fake link, the quality and void marks by
// role, the result-entry hand-off and deleting one image's index row.
#include "client/core/ClientError.h"
#include "client/core/HisResultWindow.h"
#include "client/core/ResultStatus.h"
#include "client/core/frmPasswordCheck.h"
#include "client/core/tests/ClientTestSupport.h"
#include "client/core/tests/RecordingHisWindow.h"
#include "client/exam-viewer/SeriesImages.h"
#include "client/exam-viewer/StudyStatusLine.h"
#include "client/exam-viewer/frmDicomViewerAdv.h"
#include "client/result-entry/CustomDBLink.h"
#include "platform/com/Components.h"
#include "platform/print/Print.h"
#include "platform/print/tests/PdfText.h"
#include "platform/shell/HisFixtures.h"
#include "server/core/tests/ServerTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace tavren::client {

struct StatusLineProbe {
  static void ShowInterpretation(frmDicomViewerAdv& w) { w.ShowInterpretation(); }
  static void CheckHISPatient(frmDicomViewerAdv& w) { w.CheckHISPatient(); }
  // As the exam information panel shows an exam's marks.
  static void ShowMarks(frmDicomViewerAdv& w) {
    const QString status = w.CurrentViewerH()->MyobjExam->ResultStatus;
    w.ShowQAState(status.mid(1, 1));
    w.ShowVoidState(status.mid(2, 1));
  }
};

}  // namespace tavren::client

using namespace tavren;
using namespace tavren::client;

namespace {

// A HIS link whose answers the test sets; without a request it clears them, as the link does.
struct StatusFakeHis : resultentry::clsCustomDB {
  static inline resultentry::clsCustomDB answers;
  static inline QStringList asked;
  void GetCustomDBResult() override {
    asked << PatientID + '|' + RequestNum + '|' + Modality + '|' + (MyobjExam ? MyobjExam->StudyUID : QString());
    if (RequestNum.isEmpty()) return;
    AdmissionNum = answers.AdmissionNum, Details = answers.Details, CustomDBResult = answers.CustomDBResult;
  }
};

class StatusLineTest : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    ui::installDialogAnswerer(true);
    resultentry::ResetCustomDB();
    resultentry::CustomDB().create = [] { return std::make_unique<StatusFakeHis>(); };
    StatusFakeHis::answers = {};
    StatusFakeHis::asked.clear();
    test::RecordingHisWindow::calls.clear();
    test::RecordingHisWindow::connection = nullptr;
    test::RecordingHisWindow::showSucceeds = true;
    Client().ViewerType = "Radiologist";
    exec(db::Statement("INSERT INTO " + table("DICOM", "PatientTable") + " (PatientID, Name_Last, Name_First) VALUES ('P1', 'Doe', 'JOHN')"));
    exec(db::Statement("INSERT INTO " + table("build_file", "tbCoDoctor") +
                       " (DoctorID, LastName, FirstName, MiddleName) VALUES ('D01', 'Rossi', 'Anna', 'B')"));
  }
  void TearDown() override {
    w_.reset();
    ui::removeDialogAnswerer();
    resultentry::ResetCustomDB();
    com::registerFactory(QString::fromLatin1(kHisResultProgId), {});
    com::setLibraryFolder({});
    ClientTest::TearDown();
  }

  QString table(const char* database, const char* name) const {
    return conn_->dialect().table(QString::fromLatin1(database), QString::fromLatin1(name));
  }
  void addStudy(const QString& uid, const QVariant& status, const QString& patient = "P1") {
    exec(db::Statement("INSERT INTO " + table("DICOM", "StudyTable") + " (StudyUID, PatientID_FKey, ResultStatus) VALUES (?, ?, ?)",
                       {uid, patient, status}));
  }
  void addResult(const QString& uid, const QVariant& result, const QVariant& radiologist) {
    exec(db::Statement("INSERT INTO " + table("DICOM", "tblExamResult") +
                           " (Modality, StudyUID, exam_result, radiologist_id) VALUES ('CR', ?, ?, ?)",
                       {uid, result, radiologist}));
  }
  QString storedStatus(const QString& uid) {
    auto c = conn_->exec(db::Statement("SELECT ResultStatus FROM " + table("DICOM", "StudyTable") + " WHERE StudyUID = ?", {uid}));
    return c.next() ? c.text("ResultStatus") : QString("<no row>");
  }
  static QStringList messages() {
    QStringList texts;
    for (const auto& r : ui::prompts().transcript())
      if (r.kind == ui::PromptKind::Message) texts << QString::fromStdString(r.text);
    return texts;
  }

  // A loaded viewer whose selected pane shows the exam.
  frmDicomViewerAdv& viewer(const QString& uid, const QString& status = {}) {
    if (!w_) {
      w_ = std::make_unique<frmDicomViewerAdv>();
      w_->Form_Load();
    }
    ExamPtr exam = std::make_shared<clsExam>();
    exam->StudyUID = uid;
    exam->PatientID = "P1";
    exam->Name_Last = "Doe";
    exam->Name_First = "JOHN";
    exam->AccessionNum = "ACC1";
    exam->RevenueID = "REV7";
    exam->Modality = "CR";
    exam->ResultStatus = status;
    w_->CurrentViewerH()->MyobjExam = exam;
    return *w_;
  }
  // The hospital number box of the panel (the exam information panel fills it).
  QLineEdit* hospNum() {
    auto* box = w_->fraImgInfo->findChild<QLineEdit*>("txtHospNum");
    if (!box) {
      box = new QLineEdit(w_->fraImgInfo);
      box->setObjectName("txtHospNum");
    }
    return box;
  }
  QJsonObject status() const { return w_->scriptState()["status"].toObject(); }

  std::unique_ptr<frmDicomViewerAdv> w_;
};

TEST_P(StatusLineTest, TheStoredResultShowsWithItsRadiologistAndTheNoteWhenNotVerified) {
  const QString signedBy = "\n\nRadiologist: Rossi, Anna B D01";
  struct Case {
    const char* uid;
    QVariant status, result, radiologist;
    QString text, examStatus;
  } cases[] = {
      {"1.1", "V    ", "CLEAR LUNGS", "D01", "CLEAR LUNGS" + signedBy, "V    "},
      {"1.2", "F    ", "CLEAR LUNGS", "D01", "(result is not verified.)\nCLEAR LUNGS" + signedBy, "F    "},
      {"1.3", QVariant(), "CLEAR LUNGS", "D01", "(result is not verified.)\nCLEAR LUNGS" + signedBy, ""},
      {"1.4", "v", "CLEAR LUNGS", "D01", "(result is not verified.)\nCLEAR LUNGS" + signedBy, "v"},
      {"1.5", "V", "CLEAR LUNGS", "NODOC", "CLEAR LUNGS\n\nRadiologist: ", "V"},
      {"1.6", "V", "CLEAR LUNGS", QVariant(), "CLEAR LUNGS\n\nRadiologist: ", "V"},
      {"1.7", "F", "", "D01", "", "F"},
      {"1.8", "F", QVariant(), "D01", "", "F"},
      {"1.9", " Q", {}, {}, "", " Q"},  // no result row at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    addStudy(c.uid, c.status);
    if (std::string(c.uid) != "1.9") addResult(c.uid, c.result, c.radiologist);
    frmDicomViewerAdv& w = viewer(c.uid, "XXXXX");
    w.txtInterpretation->setPlainText("previous");
    StatusLineProbe::ShowInterpretation(w);
    EXPECT_EQ(w.txtInterpretation->toPlainText(), c.text);
    EXPECT_EQ(w.CurrentViewerH()->MyobjExam->ResultStatus, c.examStatus);
  }

  // A study without its row (or its patient's): the box is emptied, the exam's status kept.
  addStudy("1.10", "V", "NOPATIENT");
  for (const char* uid : {"1.10", "9.9"}) {
    frmDicomViewerAdv& w = viewer(uid, "O");
    w.txtInterpretation->setPlainText("previous");
    StatusLineProbe::ShowInterpretation(w);
    EXPECT_EQ(w.txtInterpretation->toPlainText(), "");
    EXPECT_EQ(w.CurrentViewerH()->MyobjExam->ResultStatus, "O");
  }
  // Without the database the box keeps its text; an exam without a study leaves it empty.
  Client().NoDatabaseMode = 1;
  frmDicomViewerAdv& w = viewer("1.1");
  w.txtInterpretation->setPlainText("kept");
  StatusLineProbe::ShowInterpretation(w);
  EXPECT_EQ(w.txtInterpretation->toPlainText(), "kept");
  Client().NoDatabaseMode = 0;
  viewer("");
  StatusLineProbe::ShowInterpretation(w);
  EXPECT_EQ(w.txtInterpretation->toPlainText(), "");
  EXPECT_EQ(status()["txtInterpretation"].toString(), "");
}

// A study of two modalities keeps its least advanced state; each exam's note follows its own
// row's state, and a row saved before rows kept one takes the study's.
TEST_P(StatusLineTest, EachExamOfAStudyOfTwoModalitiesIsNotedByItsOwnVerification) {
  const QString signedBy = "\n\nRadiologist: Rossi, Anna B D01";
  const QDateTime verifiedOn(QDate(2016, 3, 9), QTime(10, 0));
  struct Case {
    const char* uid;
    const char* status;
    QVariant crState, mrState;
    bool crVerified, mrVerified;
  } cases[] = {
      {"5.1", "F    ", QString("V    "), QString("F    "), true, false},  // CR verified, MR a draft
      {"5.2", "O    ", QString("V    "), QString("O    "), true, false},  // MR reported, CR verified
      {"5.3", "V    ", QVariant(), QVariant(), true, true},                // both verified before rows kept a state
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    addStudy(c.uid, c.status);
    for (const auto& [modality, state] : {std::pair<QString, QVariant>{"CR", c.crState}, {"MR", c.mrState}})
      exec(db::Statement("INSERT INTO " + table("DICOM", "tblExamResult") +
                             " (Modality, StudyUID, exam_result, radiologist_id, date_verified, ResultStatus) "
                             "VALUES (?, ?, ?, 'D01', ?, ?)",
                         {modality, c.uid, modality + " TEXT",
                          state.toString().startsWith('V') ? QVariant(verifiedOn) : QVariant(), state}));
    for (const auto& [modality, verified] : {std::pair<QString, bool>{"CR", c.crVerified}, {"MR", c.mrVerified}}) {
      frmDicomViewerAdv& w = viewer(c.uid);
      w.CurrentViewerH()->MyobjExam->Modality = modality;
      StatusLineProbe::ShowInterpretation(w);
      EXPECT_EQ(w.txtInterpretation->toPlainText(),
                (verified ? QString() : QString("(result is not verified.)\n")) + modality + " TEXT" + signedBy)
          << modality.toStdString();
    }
  }
}

TEST_P(StatusLineTest, TheHisCheckFindsThePatientComparesTheLastNameAndShowsTheRequest) {
  const auto his = [&](const char* table_, const QString& hospnum, const QString& last) {
    exec(db::Statement("INSERT INTO " + table("patient_data", table_) + " (hospnum, lastname, firstname, birthdate) VALUES (?, ?, 'JOHN', ?)",
                       {hospnum, last, QDate(1970, 1, 2)}));
  };
  StatusFakeHis::answers.AdmissionNum = "ADM5";
  StatusFakeHis::answers.Details = "Request: CHEST PA";
  StatusFakeHis::answers.CustomDBResult = "{\\rtf1\\ansi {\\b HIS} reading\\par}";
  Client().CustomDBType = 1;
  struct Case {
    const char* name;
    const char* hospBox;  // what the panel shows
    const char* table;    // where the patient stands, and under which last name
    const char* hisLast;
    QString text;
    const char* colour;
  } cases[] = {
      {"found", "P1", "tbmaster", "Doe", "\nDoe, JOHN (1970-01-02) - PatID:P1\nRequest: CHEST PA", "&H00F2FFFF"},
      {"commas and blanks", "P1", "tbmaster", " Doe, ", "\n Doe, , JOHN (1970-01-02) - PatID:P1\nRequest: CHEST PA", "&H00F2FFFF"},
      {"case differs", "P1", "tbmaster", "DOE,", "\nDOE,, JOHN (1970-01-02) - PatID:P1\nName Mismatch...Doe\nRequest: CHEST PA",
       "&H00C0C0FF"},
      {"cash patient", "T1", "tbcashpatient", "Doe", "\nDoe, JOHN (1970-01-02) - PatID:T1\nRequest: CHEST PA", "&H00F2FFFF"},
      {"lower-case t reads the master table", "t1", "tbcashpatient", "Doe",
       "Patient not found in Hospital System (or wrong Pat.ID num).", "&H00C0C0FF"},
      {"not found", "P1", "", "", "Patient not found in Hospital System (or wrong Pat.ID num).", "&H00C0C0FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* t : {"tbmaster", "tbcashpatient"}) exec(db::Statement("DELETE FROM " + table("patient_data", t)));
    if (*c.table) his(c.table, "P1", c.hisLast);
    frmDicomViewerAdv& w = viewer("2.1");
    w.txtIdNum->clear();
    w.txtHISInfo2->clear();
    hospNum()->setText(c.hospBox);
    StatusLineProbe::CheckHISPatient(w);
    EXPECT_EQ(w.txtHISInfo->toPlainText(), c.text);
    EXPECT_EQ(status()["txtHISInfoColour"].toString(), c.colour);
    const bool found = !c.text.startsWith("Patient not found");
    EXPECT_EQ(w.txtIdNum->text(), found ? "ADM5" : "");
    EXPECT_EQ(w.txtHISInfo2->toPlainText().trimmed(), found ? "HIS reading" : "");
    if (!found) continue;
    // The HIS interpretation is shown at 11 points, its bold kept.
    QTextCursor word(w.txtHISInfo2->document());
    word.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(word.charFormat().fontPointSize(), 11);
    EXPECT_EQ(word.charFormat().fontWeight(), QFont::Bold);
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && c.colour[4] == 'C') {
      w.txtInterpretation->setPlainText("CLEAR LUNGS\n\nRadiologist: Rossi, Anna B D01");
      w.fraImgInfo->show();
      w.fraImgInfo->raise();
      w.fraImgInfo->grab().save(QString::fromLocal8Bit(dir) + "/frmDicomViewerAdv-status.png");
    }
  }
  EXPECT_EQ(StatusFakeHis::asked.first(), "P1|ACC1|CR|2.1");
  // No request: the link clears its answers, so the box ends with a bare line break.
  his("tbmaster", "P1", "Doe");
  viewer("2.1").CurrentViewerH()->MyobjExam->AccessionNum.clear();
  w_->txtHISInfo2->setPlainText("old");
  hospNum()->setText("P1");
  StatusLineProbe::CheckHISPatient(*w_);
  EXPECT_EQ(w_->txtHISInfo->toPlainText(), "\nDoe, JOHN (1970-01-02) - PatID:P1\n");
  EXPECT_EQ(w_->txtHISInfo2->toPlainText(), "");

  // Other HIS links, and no database: the box is emptied and nothing is read (the master table
  // is gone, so any statement would fail with a message).
  exec(db::Statement("DROP TABLE " + table("patient_data", "tbmaster")));
  StatusFakeHis::asked.clear();
  const auto before = messages().size();
  const auto quiet = [&] {
    w_->txtHISInfo->setPlainText("old");
    StatusLineProbe::CheckHISPatient(*w_);
    EXPECT_EQ(w_->txtHISInfo->toPlainText(), "");
  };
  for (int type : {0, 2, 3}) {
    Client().CustomDBType = type;
    quiet();
  }
  Client().CustomDBType = 1;
  Client().NoDatabaseMode = 1;
  quiet();
  Client().NoDatabaseMode = 0;
  EXPECT_TRUE(StatusFakeHis::asked.isEmpty());
  EXPECT_EQ(messages().size(), before);

  // A failing statement: one message, the box keeps what was written before.
  StatusLineProbe::CheckHISPatient(*w_);
  ASSERT_EQ(messages().size(), before + 1);
  EXPECT_TRUE(messages().last().startsWith("ERROR in HIS Link.")) << messages().last().toStdString();
  EXPECT_GT(messages().last().size(), QString("ERROR in HIS Link.").size());
  EXPECT_EQ(w_->txtHISInfo->toPlainText(), "");
}

TEST_P(StatusLineTest, QualityAndVoidMarksWriteTheirPositionAndTheExamFollows) {
  addStudy("3.1", "");
  frmDicomViewerAdv& w = viewer("3.1", "");
  StatusLineProbe::ShowMarks(w);
  EXPECT_EQ(w.cmdQAPassed->text(), "Pass Quality Assurance");
  EXPECT_EQ(w.cmdDelStudy->text(), "VOID Study");
  EXPECT_FALSE(w.chkQualityOK->isChecked());
  w.cmdQAPassed->click();
  EXPECT_EQ(storedStatus("3.1"), " Q   ");
  EXPECT_EQ(w.cmdQAPassed->text(), "Reset Quality Assurance");
  EXPECT_TRUE(w.chkQualityOK->isChecked());
  EXPECT_TRUE(status()["txtQAPassed"].toBool());
  // Showing the exam again keeps what was written, the panel's check box too.
  w.chkQualityOK->setChecked(false);
  StatusLineProbe::ShowMarks(w);
  EXPECT_EQ(w.cmdQAPassed->text(), "Reset Quality Assurance");
  EXPECT_TRUE(w.chkQualityOK->isChecked());
  w.cmdQAPassed->click();
  EXPECT_EQ(storedStatus("3.1"), "     ");
  EXPECT_EQ(w.cmdQAPassed->text(), "Pass Quality Assurance");
  EXPECT_FALSE(status()["txtQAPassed"].toBool());

  addStudy("3.2", "V  PN");
  viewer("3.2", "V  PN");
  StatusLineProbe::ShowMarks(w);
  w.cmdDelStudy->click();
  EXPECT_EQ(storedStatus("3.2"), "V VPN");
  EXPECT_EQ(w.CurrentViewerH()->MyobjExam->ResultStatus, "V VPN");
  EXPECT_EQ(w.cmdDelStudy->text(), "Undo VOID Study");
  EXPECT_TRUE(status()["txtStudyDeleted"].toBool());
  StatusLineProbe::ShowMarks(w);
  w.cmdDelStudy->click();
  EXPECT_EQ(storedStatus("3.2"), "V  PN");
  EXPECT_FALSE(status()["txtStudyDeleted"].toBool());

  // The panel's check box writes position 2 only, a blank over whatever stood there, and has no
  // other effect: the button's caption, the label and the exam's status stay.
  addStudy("3.3", "VXP");
  viewer("3.3", "VXP");
  w.chkQualityOK->setChecked(false);
  w.chkQualityOK->click();
  EXPECT_EQ(storedStatus("3.3"), "VQP  ");
  EXPECT_EQ(w.cmdQAPassed->text(), "Pass Quality Assurance");
  EXPECT_FALSE(status()["txtQAPassed"].toBool());
  EXPECT_EQ(w.CurrentViewerH()->MyobjExam->ResultStatus, "VXP");
  exec(db::Statement("UPDATE " + table("DICOM", "StudyTable") + " SET ResultStatus = 'VXP' WHERE StudyUID = '3.3'"));
  w.chkQualityOK->click();
  EXPECT_EQ(storedStatus("3.3"), "V P  ");

  // Roles that may not mark, and a view-only workstation: disabled, and nothing is written.
  for (const char* role : {"Department", "byLoc", "view only"}) {
    SCOPED_TRACE(role);
    Client().ViewerType = role == std::string("view only") ? "Radiologist" : role;
    Client().ViewOnlyMode = role == std::string("view only");
    StatusLineProbe::ShowMarks(w);
    EXPECT_FALSE(status()["cmdQAPassed"].toObject()["enabled"].toBool());
    EXPECT_FALSE(status()["cmdDelStudy"].toObject()["enabled"].toBool());
    EXPECT_FALSE(status()["chkQualityOK"].toObject()["enabled"].toBool());
    w.cmdQAPassed_Click();
    w.cmdDelStudy_Click();
    w.chkQualityOK_Click();
    EXPECT_EQ(storedStatus("3.3"), "V P  ");
    EXPECT_TRUE(logLines().last().startsWith("Refused: mark")) << logLines().last().toStdString();
    EXPECT_EQ(w.cmdQAPassed->text(), "Pass Quality Assurance");
  }
  Client().ViewOnlyMode = false;
  Client().ViewerType = "Radiologist";
  StatusLineProbe::ShowMarks(w);
  EXPECT_TRUE(w.cmdQAPassed->isEnabled());

  // A study that is gone: nothing to write, no message.
  const auto before = messages().size();
  viewer("9.9", "");
  w.cmdQAPassed->click();
  EXPECT_EQ(storedStatus("9.9"), "<no row>");
  EXPECT_EQ(messages().size(), before);
}

TEST_P(StatusLineTest, DeleteImageRemovesOnlyThatIndexRowAfterTheSupervisorPassword) {
  addStudy("4.1", "");
  std::vector<test::ImageRecipe> recipes;
  for (int i = 1; i <= 3; ++i)
    recipes.push_back({folders_.root() / ("img" + std::to_string(i) + ".dcm"),
                       QJsonObject{{"StudyInstanceUID", "4.1"}, {"SeriesInstanceUID", "4.1.1"},
                                   {"SOPInstanceUID", QString("4.1.1.%1").arg(i)}, {"InstanceNumber", QString::number(i)},
                                   {"StudyDate", "20220307"}},
                       {}});
  if (!test::makeImages(recipes, folders_.root())) TAVREN_MISSING_TOOL() << "pydicom is not available";
  for (int i = 1; i <= 3; ++i)
    exec(db::Statement("INSERT INTO " + table("DICOM", "ImageTable") + " (InstanceUID, SeriesUID_FKey, Filename) VALUES (?, ?, ?)",
                       {QString("4.1.1.%1").arg(i), "4.1.1", QString("D:\\IMAGES\\img%1.dcm").arg(i)}));
  // The same instance under another series stays too.
  exec(db::Statement("INSERT INTO " + table("DICOM", "ImageTable") + " (InstanceUID, SeriesUID_FKey) VALUES ('4.1.1.2x', '4.1.2')"));
  const auto rows = [&] {
    QStringList uids;
    auto c = conn_->exec(db::Statement("SELECT InstanceUID FROM " + table("DICOM", "ImageTable") + " ORDER BY InstanceUID"));
    while (c.next()) uids << c.text("InstanceUID");
    return uids;
  };
  frmDicomViewerAdv& w = viewer("4.1");
  DViewer* pane = w.CurrentViewerH();

  // An empty pane: the password first, then nothing.
  ui::prompts().queueAnswer("txtPW=5073");
  w.cmdDeleteImage->click();
  EXPECT_EQ(frmPasswordCheck::Shared().lblInfo->text(), " Enter supervisor password to delete.");
  EXPECT_FALSE(messages().contains("Done."));

  for (const auto& r : recipes) ASSERT_TRUE(pane->ViewerM()->Images().ReadFile(r.file.string()));
  pane->IntImg = 2;
  for (const char* answer : {"cancel", "txtPW=1111"}) {
    ui::prompts().queueAnswer(answer);
    w.cmdDeleteImage->click();
    EXPECT_EQ(rows().size(), 4);
    EXPECT_EQ(pane->ViewerM()->Images().Count(), 3);
  }
  EXPECT_FALSE(messages().contains("Done."));

  ui::prompts().queueAnswer("txtPW=5073");
  w.cmdDeleteImage->click();
  EXPECT_EQ(rows(), (QStringList{"4.1.1.1", "4.1.1.2x", "4.1.1.3"}));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(recipes[1].file.string())));
  EXPECT_EQ(messages().last(), "Done.");
  EXPECT_EQ(pane->IntImg, 1);
  ASSERT_EQ(pane->ViewerM()->Images().Count(), 2);
  EXPECT_EQ(pane->ViewerM()->Images().Item(2)->SOPInstanceUID(), "4.1.1.3");

  // A study's description carries its date when it has one.
  EXPECT_EQ(w.Description(DicomDataSet(pane->ViewerM()->Images().Item(1)->Attributes())), "STUDY on 20220307");
  EXPECT_EQ(w.Description(DicomDataSet()), "STUDY");

  // The pane emptied: IntImg is 1 all the same, and a further delete finds nothing to remove.
  for (int left = 2; left >= 0; --left) {
    ui::prompts().queueAnswer("txtPW=5073");
    w.cmdDeleteImage->click();
  }
  EXPECT_EQ(pane->ViewerM()->Images().Count(), 0);
  EXPECT_EQ(pane->IntImg, 1);
  EXPECT_EQ(rows(), QStringList{"4.1.1.2x"});
}

TEST_P(StatusLineTest, ResultEntryHandOffGoesInternalOrToTheHisWindowOnce) {
  addStudy("5.1", "");
  shell::testing::RecordingUser user;
  user.employeeCode = "E01";
  user.employeeName = "ONE, EMP";
  Client().CurrentUser = &user;
  frmDicomViewerAdv& w = viewer("5.1");
  int made = 0;
  com::registerFactory(QString::fromLatin1(kHisResultProgId), [&] {
    ++made;
    return std::make_shared<test::RecordingHisWindow>();
  });

  // View only: nothing at all; a doctor reads results with the E key.
  Client().ViewOnlyMode = true;
  w.cmdResult_Click();
  EXPECT_TRUE(messages().isEmpty());
  Client().ViewOnlyMode = false;
  Client().ViewerType = "Doctor";
  Client().Options.setValue("chkTAVRENREsultEntry", 1);
  w.cmdResult_Click();
  EXPECT_EQ(messages(), QStringList{"Press E to view Result."});
  EXPECT_EQ(made, 0);
  Client().ViewerType = "Radiologist";

  // The option on: the outside window gets its members in order, then Show.
  w.cmdResult_Click();
  EXPECT_EQ(test::RecordingHisWindow::connection, Client().DBConnection);
  EXPECT_EQ(test::RecordingHisWindow::calls,
            (QStringList{"InitDLLConnection", "UserID=E01", "UserName=ONE, EMP", "RevenueID=REV7", "RequestNum=ACC1", "Show"}));
  EXPECT_EQ(messages().size(), 1);

  // A window that fails, and one not installed: the hand-off is tried once more, then one
  // message with the reason.
  test::RecordingHisWindow::showSucceeds = false;
  test::RecordingHisWindow::calls.clear();
  w.cmdResult_Click();
  EXPECT_EQ(made, 3);
  EXPECT_EQ(test::RecordingHisWindow::calls.count("Show"), 2);
  EXPECT_EQ(messages().size(), 2);
  com::registerFactory(QString::fromLatin1(kHisResultProgId), {});
  QTemporaryDir empty;
  com::setLibraryFolder(empty.path());
  w.cmdResult_Click();
  ASSERT_EQ(messages().size(), 3);
  EXPECT_TRUE(messages().last().contains("Vendrel.clsSaveResult")) << messages().last().toStdString();
  EXPECT_EQ(made, 3);

  // The option off: the pane's own result entry, which refuses an empty pane.
  Client().Options.setValue("chkTAVRENREsultEntry", 0);
  w.cmdResult_Click();
  EXPECT_EQ(messages().last(), "No Images.");
  EXPECT_EQ(made, 3);
  Client().CurrentUser = nullptr;
}

// "Print Result" prints the stored result of the pane's exam as result entry's print does, here
// directly into a PDF. A status that says a result was written over an exam without text prints
// nothing, and so does a workstation without a printer: each says why.
TEST_P(StatusLineTest, PrintResultPrintsTheExamsResultOrSaysWhyNot) {
  if (QProcess::execute("pdftotext", {"-v"}) < 0) TAVREN_MISSING_TOOL() << "pdftotext missing";
  QTemporaryDir dir;
  const QString pdf = dir.filePath("result.pdf");
  Client().Options.setValue("chkAutoPrintResult", 1);  // "Direct Print (no preview)"
  struct Restore {
    ~Restore() {
      print::SetPdfOutput({});
      Client().Options.setValue("chkAutoPrintResult", 0);
    }
  } restore;
  addStudy("5.1", "V    ");
  addResult("5.1", "Normal heart.", "D01");
  addStudy("5.2", "O    ");  // reported, yet its CR exam has no text
  struct Case {
    const char* study;
    bool printer;
    const char* said;  // the message that starts the refusal; none for a print
  } cases[] = {{"5.1", true, nullptr},
               {"5.2", true, "Print Result - no result for this exam: the CR result of the study is empty"},
               {"5.1", false, "Print Result - No printer is installed."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.study) + (c.printer ? " with a printer" : " without a printer"));
    if (!c.printer && !QPrinterInfo::defaultPrinter().isNull()) continue;  // this machine has one
    QFile::remove(pdf);
    print::SetPdfOutput(c.printer ? pdf : QString());
    const qsizetype before = messages().size();
    viewer(c.study).cmdPrintResult->click();
    const QStringList said = messages().mid(before);
    if (!c.said) {
      EXPECT_TRUE(said.isEmpty()) << said.join(" / ").toStdString();
      const QString page = print::test::PdfText(pdf);
      EXPECT_TRUE(page.contains("Normal heart.")) << page.toStdString();
      EXPECT_TRUE(page.contains("Rossi")) << page.toStdString();
      EXPECT_TRUE(page.contains("Status: Verified")) << page.toStdString();
    } else {
      ASSERT_EQ(said.size(), 1);
      EXPECT_TRUE(said[0].startsWith(c.said)) << said[0].toStdString();
      EXPECT_FALSE(QFile::exists(pdf));
    }
  }
}

TEST_P(StatusLineTest, TheOwnHisShowsTheRequestOfTheAccessionNumber) {
  // The link as the library makes it, on the demo HIS.
  resultentry::ResetCustomDB();
  QString error;
  ASSERT_TRUE(shell::addHisDemo(*conn_, &error)) << error.toStdString();
  Client().CustomDBType = 1;
  frmDicomViewerAdv& w = viewer("2.1");
  w.CurrentViewerH()->MyobjExam->PatientID = "H1";
  w.CurrentViewerH()->MyobjExam->AccessionNum = "1001";
  hospNum()->setText("H1");
  StatusLineProbe::CheckHISPatient(w);
  const QString shown = status()["txtHISInfo"].toString();
  EXPECT_TRUE(shown.contains("\nRequest Pending \nRequest Num: 1001\nAdm#: 5001\nIn-PatientExamName: CHEST PA")) << shown.toStdString();
  EXPECT_EQ(w.txtIdNum->text(), "5001");
}

INSTANTIATE_TEST_SUITE_P(Db, StatusLineTest, test::allBackends(), test::backendName);

// On PostgreSQL over TCP, the database restarted under the exam viewer: the next study shown
// reads its result.
class StatusLineRestart : public StatusLineTest {
 protected:
  StatusLineRestart() { ownCluster_ = true; }
};

TEST_P(StatusLineRestart, TheViewerReadsTheResultOnceTheDatabaseIsBack) {
  if (!ready()) return;
  addStudy("1.1", "V    ");
  addResult("1.1", "CLEAR LUNGS", "D01");
  frmDicomViewerAdv& w = viewer("1.1", "XXXXX");
  ASSERT_TRUE(cluster_->stop());
  ASSERT_TRUE(cluster_->start()) << cluster_->reason();
  StatusLineProbe::ShowInterpretation(w);
  EXPECT_TRUE(w.txtInterpretation->toPlainText().startsWith("CLEAR LUNGS")) << messages().join(" / ").toStdString();
  EXPECT_EQ(w.CurrentViewerH()->MyobjExam->ResultStatus, "V    ");
}

INSTANTIATE_TEST_SUITE_P(Db, StatusLineRestart, ::testing::Values(db::Backend::PostgreSQL), test::backendName);

// The series' stored files as the outside 3D program gets them, read without the window.
class SeriesImagesTest : public test::ClientTest {};

TEST_P(SeriesImagesTest, StoredFilesInInstanceNumberOrder) {
  for (const auto& [uid, series, number, file] : {std::tuple{"1.1", "S1", "10", "D:\\IMAGES\\c.dcm"},
                                                  {"1.2", "S1", "2", "D:\\IMAGES\\b.dcm"},
                                                  {"1.3", "S1", "1", "D:\\IMAGES\\a.dcm"},
                                                  {"2.1", "S2", "1", "D:\\IMAGES\\other.dcm"}})
    exec(
        db::Statement("INSERT INTO DICOM.ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, Filename) "
                      "VALUES (?, ?, ?, ?)",
                      {uid, series, number, file}));
  EXPECT_EQ(SeriesImageFiles("S1"), (QStringList{"D:\\IMAGES\\a.dcm", "D:\\IMAGES\\b.dcm", "D:\\IMAGES\\c.dcm"}));
  EXPECT_TRUE(SeriesImageFiles("S1' OR '1'='1").isEmpty());
  Client().DBConnection = nullptr;
  EXPECT_THROW(SeriesImageFiles("S1"), ClientError);
  Client().DBConnection = conn_.get();
}

INSTANTIATE_TEST_SUITE_P(Db, SeriesImagesTest, test::allBackends(), test::backendName);

}  // namespace

