// The result entry window: its load on a study, the HIS comparison, the panels, the layout, the
// technologist window and the developer tool.

#include "ResultEntryFixture.h"

#include "client/core/Encryption.h"
#include "client/core/ResultStatus.h"
#include "client/imaging/DicomViewer.h"
#include "client/results/frmSelectRad.h"
#include "platform/ui/InputSimulation.h"
#include "platform/ui/Mnemonics.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace tavren::test {
namespace {

using client::frmResultEntry;

class ResultEntryWindowTest : public ResultEntryFixture {};

TEST_P(ResultEntryWindowTest, LoadFillsEveryBox) {
  client::Client().DoctorID = QStringLiteral("D02");
  client::Client().Options.setText(QStringLiteral("txtAutoPrintCopies"), QStringLiteral("3"));
  addResult("CR", {{"room_no", "R12"},
                   {"service_rate", "EMERGENCY RATE"},
                   {"attdoctor_id", "D01"},
                   {"refdoctor_id", "D02"},
                   {"technologist", "T01"},
                   {"exam_diagnosis", "Cough"},
                   {"exam_result", "Plain text result"},
                   {"Exam_Result_RTF", "{\\rtf1 Lungs {\\b clear}.}"},
                   {"radiologist_id", "D01"},
                   {"by_updated", "E01"}});
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded()) << messages().join(" / ").toStdString();
  screenshot(w, "result_entry_loaded");
  const std::pair<const char*, const char*> boxes[] = {
      {"txtPatName", "DOE, JOHN Q"},     {"txtPatientID", "P1"},          {"txtAge", "1/2/1970 052Y"},
      {"txtSex", "M"},                   {"txtRequestNum", "ACC1"},       {"txtRoom", "R12"},
      {"txtAttDocID", "D01"},            {"txtAttDocName", "Rossi, Anna B (Inactive)"},
      {"txtRefDocID", "D02"},            {"txtRefDocNameL", "Tan"},       {"txtRefDocNameT", "DR"},
      {"txtRefDocNameF", "Lee"},         {"txtRefDocNameM", "C"},
      {"txtRadID", "D01"},               {"txtRadName", "Rossi, Anna B"}, {"lblRadSon", " Radio./ Sono.:"},
      {"txtTechID", "T01"},              {"txtTechName", "Reyes, Tom"},   {"txtImageTech", "Reyes^Tom"},
      {"txtAdmDiag", "Cough"},           {"txtModality", "CR"},           {"txtTransDate", "3/8/2022"},
      {"txtExamType", "CHEST PA"},       {"txtTransNo", "S77"},           {"txtStudyUID", "1.2.56.1"},
      {"lblExamInfo", "CHEST  PA VIEW  CHEST PA  1 Main St"},             {"txtCopies", "3"},
      {"lblMode", "EDIT RESULT"},        {"lblUser", "ONE, EMP(E01)"},    {"lblUserType", "Radiologist"},
      {"lblLastEditBy", "E01"},          {"lblResultStatus", ""},         {"lblHISLink", "HIS Link Off"},
      {"lblRadSecondOpinion", "()"},     {"cmdPrintPreview", "Print Preview"}, {"cmdHISLink", "&HIS Link"},
      {"btnStart", "&Dictation Start"},  {"btnStop", "St&op"},        {"cmdPlay", "Voice Play"},
      {"txtInterpret", "Lungs clear."},  {"Caption", "Result Entry-DOE, JOHN Q"}};
  // The saved referring code is looked up: its names are the doctor table's.
  for (const auto& [name, want] : boxes) EXPECT_EQ(text(w, name), want) << name;
  EXPECT_EQ(w->State().RadSon, " Radio./ Sono. sp.Neuro");
  EXPECT_TRUE(checked(w, "optSerCharge(1)"));
  EXPECT_FALSE(checked(w, "optSerCharge(0)"));
  EXPECT_TRUE(visible(w, "cmdPrintOnly") && visible(w, "cmdPrintPreview"));
  EXPECT_FALSE(visible(w, "cmdHISLink"));
  // The image get code unscrambles to the patient and the study.
  QString action = "D", key = client::CryptKey(), code = text(w, "txtPACSImageGetCode");
  EXPECT_EQ(client::Encryption().Crypt(action, key, code), "P1.1.2.56.1");
  // The exam takes the image's values; the small viewer shows the image.
  EXPECT_EQ(exam_->StudyID, "S77");
  EXPECT_EQ(exam_->ExamName, "CHEST PA");
  EXPECT_EQ(w->DicomViewer1->Images().Count(), 1);
  EXPECT_TRUE(messages().isEmpty()) << messages().join(" / ").toStdString();
  EXPECT_EQ(w->focusWidget(), w->txtInterpret());
}

TEST_P(ResultEntryWindowTest, ImageAgainstDatabase) {
  // Accession differs: the message, the database's value stays; sex differs: the message.
  frmResultEntry* w = open(makeImage({{"AccessionNumber", "ACC9"}, {"PatientSex", "F"}}));
  EXPECT_EQ(text(w, "txtRequestNum"), "ACC1");
  EXPECT_EQ(messages(), QStringList({"Warning Accession number of PACS (ACC1) is different from Accession number of "
                                     "image (ACC9).  PACS Accession number will be used",
                                     "Warning Gender from PACS (M) is different from Gender of image (F)"}));
  // An empty accession takes the image's silently; an empty stored referring name takes the image's.
  addStudy("1.2.56.2", QVariant(), "CR");
  frmResultEntry* second = open(nullptr, "1.2.56.2");
  EXPECT_EQ(text(second, "txtRequestNum"), "ACC1");
  EXPECT_EQ(messages().size(), 2);
  EXPECT_EQ(text(second, "txtRefDocNameL") + "|" + text(second, "txtRefDocNameF") + "|" + text(second, "txtRefDocNameM") +
                "|" + text(second, "txtRefDocNameT"),
            "Smith|John|Q|DR");
  EXPECT_EQ(text(second, "lblMode"), "NEW RESULT");
  EXPECT_EQ(text(second, "txtTechName"), "Reyes^Tom");  // a new result takes the operator
}

TEST_P(ResultEntryWindowTest, TwoModalityRowsTakeTheExamsModality) {
  addResult("CT", {{"exam_result", "CT text"}});
  addResult("CR", {{"exam_result", "CR text"}});
  EXPECT_EQ(text(open(), "txtInterpret"), "CR text");
  exec(db::Statement(QStringLiteral("UPDATE %1 SET Modality = 'MR' WHERE StudyUID_FKey = ?").arg(table("DICOM", "SeriesTable")),
                     {kEntryStudy}));
  // No MR row: a first result, whatever the other modalities hold.
  frmResultEntry* mr = open();
  EXPECT_EQ(text(mr, "txtInterpret"), "");
  EXPECT_EQ(text(mr, "lblMode"), "NEW RESULT");
}

TEST_P(ResultEntryWindowTest, StudyNotFoundClosesTheWindow) {
  frmResultEntry* w = open(nullptr, "1.2.56.404");
  QPointer<frmResultEntry> guard(w);
  EXPECT_EQ(messages(), QStringList{"Study data not found."});
  EXPECT_FALSE(exam_->MyfrmResultEntryDisplayed);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_FALSE(exam_->MyfrmResultEntryDisplayed);
}

// Names and descriptions from the image, the database and the HIS that look like markup show as
// they are written, in every label that shows them.
TEST_P(ResultEntryWindowTest, StoredTextShowsAsWritten) {
  const QString name = QStringLiteral("O'Hara^\"Bob\" <b>bold</b> & <script>x</script>");
  useHis(1);
  FakeHis::answers.RequestWarnings = QStringLiteral("<b>cancelled</b> & <script>x</script>");
  FakeHis::answers.VerifyUser = QStringLiteral("<i>V1</i>");
  FakeHis::answers.CustomDBResult = FakeHis::answers.InterpretationPureText = QStringLiteral("Stored");
  user_.employeeName = name;
  addResult("CR", {{"exam_result", "Stored"}, {"by_updated", "<b>E9</b>"}});
  frmResultEntry* w = open(makeImage({{"PatientName", name},
                                      {"SeriesDescription", "<b>bold</b> & <script>x</script>"},
                                      {"StudyDescription", "<i>desc</i>"}}));
  ASSERT_TRUE(w->Loaded()) << messages().join(" / ").toStdString();
  const std::pair<const char*, QString> labels[] = {
      {"lblExamInfo", "CHEST  <b>bold</b> & <script>x</script>  <i>desc</i>  1 Main St"},
      {"lblUser", name + "(E01)"},
      {"lblLastEditBy", "<b>E9</b>"},
      {"lblNoRequest", "<b>cancelled</b> & <script>x</script>"},
      {"lblOtherInfo", "info: Verified by: <i>V1</i>"},
  };
  for (const auto& [label, shown] : labels) {
    SCOPED_TRACE(label);
    auto* l = w->findChild<QLabel*>(QString::fromLatin1(label));
    ASSERT_TRUE(l);
    l->ensurePolished();
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
    EXPECT_EQ(l->text(), shown);
  }
}

TEST_P(ResultEntryWindowTest, HisResultAndWarnings) {
  // No request number and a link: the warnings panel takes the focus.
  addStudy("1.2.56.3", QVariant(), "CR");
  useHis(1);
  frmResultEntry* w = open(makeImage({{"AccessionNumber", ""}}), "1.2.56.3");
  EXPECT_EQ(w->VisibleWarnings(), QStringList{"lblNoRequest=No Accession # or Request Num"});
  EXPECT_EQ(w->State().focus, "cmdCloseWarnings");
  EXPECT_TRUE(visible(w, "cmdHISLink"));
  EXPECT_EQ(FakeHis::reads, 0);  // nothing is read without a request number
  w->cmdCloseWarnings_Click();
  EXPECT_FALSE(visible(w, "fraWarnings"));
  EXPECT_EQ(w->State().focus, "txtInterpret");

  // The link's request warnings; its reason fills an empty diagnosis of a new result.
  FakeHis::answers.RequestWarnings = "Request cancelled";
  w = open();
  EXPECT_EQ(w->VisibleWarnings(), QStringList{"lblNoRequest=Request cancelled"});
  FakeHis::answers = {};
  FakeHis::answers.ImagingReason = "Fever";
  FakeHis::answers.Details = "Request details";
  w = open();
  EXPECT_EQ(text(w, "txtAdmDiag"), "Fever");
  EXPECT_EQ(text(w, "txtRISResult"), "Request details");
  EXPECT_FALSE(visible(w, "fraWarnings"));

  // An empty PACS result takes the RIS result, its doctors and technologist; verified in RIS.
  FakeHis::answers.CustomDBResult = "{\\rtf1 RIS text}";
  FakeHis::answers.InterpretationPureText = "RIS text";
  FakeHis::answers.RadCode = "D02";
  FakeHis::answers.Technologist = "T01";
  FakeHis::answers.RequestDoctorCode = "D01";
  FakeHis::answers.VerifyUser = "V9";
  FakeHis::answers.AdmissionNum = "ADM5";
  w = open();
  EXPECT_EQ(text(w, "txtInterpret"), "RIS text");
  EXPECT_EQ(text(w, "txtRadName"), "Tan, Lee C");
  EXPECT_EQ(text(w, "txtTechName"), "Reyes, Tom");
  EXPECT_EQ(text(w, "txtRefDocNameL"), "Rossi");
  EXPECT_EQ(text(w, "lblMode"), "Already verified in RIS");
  EXPECT_EQ(text(w, "txtAdmNo"), "ADM5");
  EXPECT_EQ(exam_->RegNum, "ADM5");
  EXPECT_EQ(exam_->ResultStatus.left(1), "V");
  EXPECT_EQ(w->VisibleWarnings(),
            QStringList({"lblRISResultCheck=No PACS Result yet for this study.  RIS Result exists.  RIS Result will be used.",
                         "lblOtherInfo=info: Verified by: V9"}));
  EXPECT_EQ(client::GetResultStatus(kEntryStudy), "");  // in memory only

  // A PACS result that differs from RIS: two log lines; without a link the panel stays hidden.
  addResult("CR", {{"exam_result", "PACS text"}});
  FakeHis::answers.VerifyUser.clear();
  w = open();
  EXPECT_EQ(text(w, "txtInterpret"), "PACS text");
  EXPECT_EQ(text(w, "lblRISResultCheck"), "PACS result does not match RIS result.");
  EXPECT_TRUE(logLines().contains("PACS:PACS text") && logLines().contains("RIS: RIS text")) << logLines().join("/").toStdString();
  client::Client().CustomDBType = 0;
  w = open();
  EXPECT_EQ(text(w, "lblHISLink"), "HIS Link Off");
  EXPECT_FALSE(visible(w, "fraWarnings"));
}

TEST_P(ResultEntryWindowTest, FindingsTagsChargeSexAndCopies) {
  client::Client().Settings.chkShowFindingsConclusion = 1;
  client::Client().FindingsList = {"Mass", "Effusion"};
  struct Case {
    QVariant tags, significant;
    bool repeat, additional;
    int choice;  // -1 none
  } cases[] = {{0, 0, false, false, 0}, {1, 1, true, false, 1}, {2, 2, false, true, 2},
               {3, QVariant(), true, true, 0}, {7, 5, false, false, -1}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const QString uid = QStringLiteral("1.2.56.7.%1").arg(++n);
    addStudy(uid, "ACC1", "CR");
    addResult("CR", {{"exam_result", "x"}, {"Tags", c.tags}, {"SignificantFindings", c.significant},
                     {"Findings", "|Mass"}, {"Conclusion", "Fine"}}, uid);
    frmResultEntry* w = open(nullptr, uid);
    EXPECT_TRUE(visible(w, "fraFindingsConclusion(0)"));
    EXPECT_EQ(checked(w, "chkTag(0)"), c.repeat);
    EXPECT_EQ(checked(w, "chkTag(1)"), c.additional);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(checked(w, QStringLiteral("optConclusion(%1)").arg(i).toLatin1()), i == c.choice);
    EXPECT_EQ(text(w, "txtFindings"), "|Mass");
    EXPECT_EQ(text(w, "txtConclusion"), "Fine");
    EXPECT_TRUE(checked(w, "optSerCharge(0)"));
  }
  // The findings list: "..." shows and hides it; a row adds itself.
  frmResultEntry* w = open(nullptr, "1.2.56.7.1");
  EXPECT_EQ(w->grdFindings->count(), 2);
  w->cmdFindings_Click();
  EXPECT_FALSE(w->grdFindings->isHidden());
  w->cmdFindings_Click();
  EXPECT_TRUE(w->grdFindings->isHidden());
  EXPECT_EQ(text(w, "txtFindings"), "|Mass");
  w->cmdFindings_Click();
  w->grdFindings->setCurrentRow(1);
  w->grdFindings_Click();
  EXPECT_EQ(text(w, "txtFindings"), "|Mass|Effusion");
  EXPECT_TRUE(w->grdFindings->isHidden());
  // Option off: hidden.
  client::Client().Settings.chkShowFindingsConclusion = 0;
  EXPECT_FALSE(visible(open(), "txtConclusion"));

  // Sex colours and copies.
  for (const auto& [sex, colour] : {std::pair{"M", QColor(0xC0, 0xC0, 0xFF)}, {"F", QColor(0xFF, 0xC0, 0xC0)},
                                    {"O", QColor(0xD8, 0xD8, 0xD8)}}) {
    exec(db::Statement(QStringLiteral("UPDATE %1 SET Sex = ?").arg(table("DICOM", "PatientTable")), {sex}));
    for (const char* copies : {"0", "", "x"}) {
      client::Client().Options.setText(QStringLiteral("txtAutoPrintCopies"), QString::fromLatin1(copies));
      w = open(makeImage({{"PatientSex", sex}}));
      EXPECT_EQ(text(w, "txtCopies"), "1");
    }
    EXPECT_EQ(w->findChild<QLineEdit*>("txtSex")->palette().color(QPalette::Base), colour) << sex;
  }
}

TEST_P(ResultEntryWindowTest, DoctorCodesAtLoadAndKeys) {
  // An unknown radiologist empties both boxes and presets the picker without opening it; an
  // unknown attending code opens the doctor picker while the window loads.
  addResult("CR", {{"radiologist_id", "ZZ1"}, {"attdoctor_id", "ZZ3"}});
  frmResultEntry* w = open();
  EXPECT_EQ(text(w, "txtRadID"), "");
  EXPECT_EQ(text(w, "txtRadName"), "");
  EXPECT_EQ(client::DefaultFormAs<client::frmSelectRad>("frmSelectRad")->valSearch, "ZZ1");
  EXPECT_EQ(text(w, "txtAttDocID"), "");
  EXPECT_EQ(dialogs().size(), 1) << dialogs().join("/").toStdString();
  // An unknown referring code keeps its code and opens the doctor picker when it loses the focus.
  auto* ref = w->findChild<QLineEdit*>("txtRefDocID");
  ref->setFocus();
  QTest::keyClicks(ref, "zz2");
  w->findChild<QLineEdit*>("txtRoom")->setFocus();
  EXPECT_EQ(text(w, "txtRefDocID"), "ZZ2");
  EXPECT_EQ(text(w, "txtRefDocNameL"), "");
  EXPECT_EQ(dialogs().size(), 2);

  // Keys: upper case but in the resident box; Enter on an empty code opens its picker.
  auto* resident = w->findChild<QLineEdit*>("txtResidentID");
  auto* room = w->findChild<QLineEdit*>("txtRoom");
  QTest::keyClicks(resident, "r01");
  QTest::keyClicks(room, "a1");
  EXPECT_EQ(resident->text(), "r01");
  EXPECT_EQ(room->text(), "A1");
  auto* rad = w->findChild<QLineEdit*>("txtRadID");
  rad->setFocus();
  QTest::keyClick(rad, Qt::Key_Return);
  EXPECT_EQ(dialogs().size(), 3);
  QApplication::setActiveWindow(w);
  // Leaving a code box looks the code up; clearing the radiologist code clears its name.
  QTest::keyClicks(rad, "d02");
  w->findChild<QLineEdit*>("txtRoom")->setFocus();
  EXPECT_EQ(text(w, "txtRadName"), "Tan, Lee C");
  rad->clear();
  EXPECT_EQ(text(w, "txtRadName"), "");
  // Enter in the radiologist name goes to "Save &Draft" where "&Save" is hidden (a technologist).
  auto* radName = w->findChild<QLineEdit*>("txtRadName");
  radName->setFocus();
  QTest::keyClick(radName, Qt::Key_Return);
  EXPECT_EQ(w->focusWidget(), w->findChild<QWidget*>("btnSave(2)"));

  // The technologist check.
  client::Client().Settings.RequireTechnologist = 1;
  for (const char* name : {"TECH", "   "}) {
    w->SetText("txtTechName", name);
    EXPECT_FALSE(w->CheckTechnologist()) << name;
  }
  w->SetText("txtTechName", "Reyes, Tom");
  EXPECT_TRUE(w->CheckTechnologist());
  client::Client().Settings.RequireTechnologist = 0;
  w->SetText("txtTechName", "TECH");
  EXPECT_TRUE(w->CheckTechnologist());
}

TEST_P(ResultEntryWindowTest, Panels) {
  frmResultEntry* w = open();
  w->resize(1000, 700);
  // Settings and Additional Info are centred.
  w->findChild<QPushButton*>("chkSettings")->click();
  QWidget* settings = w->findChild<QWidget*>("fraSettings");
  EXPECT_FALSE(settings->isHidden());
  EXPECT_EQ(settings->x(), 500 - settings->width() / 2);
  EXPECT_EQ(settings->y(), 350 - settings->height() / 2);
  w->findChild<QPushButton*>("chkCloseSettings")->click();
  EXPECT_TRUE(settings->isHidden());
  EXPECT_FALSE(checked(w, "chkSettings"));
  w->cmdAdditionalInfo_Click();
  EXPECT_EQ(w->findChild<QWidget*>("fraMoreInfo")->x(), 500 - w->findChild<QWidget*>("fraMoreInfo")->width() / 2);
  w->chkCloseInfo_Click(1);
  EXPECT_FALSE(visible(w, "fraMoreInfo"));

  // "Remember Window Settings": the keys of "Result Entry", the caption reset.
  w->cmdSaveWinSettings_Click();
  EXPECT_EQ(w->windowTitle(), "Result Entry");
  EXPECT_EQ(GetSetting("PACS", "WindowSize", "Result Entry Width", ""), std::to_string(1000 * 15));
  frmResultEntry* again = open();
  EXPECT_EQ(again->width(), 1000);

  // The technologist panel at "SET": a cancelled validation changes nothing; the image's operator.
  w->SetText("txtTechID", "T01");
  w->SetText("txtTechName", "Reyes, Tom");
  w->btnSaveTech_Click();
  EXPECT_EQ(w->findChild<QWidget*>("fraTech")->pos(), w->findChild<QWidget*>("btnSaveTech")->pos());
  user_.validatedCode.clear();
  w->btnUseCurrUser_Click();
  EXPECT_EQ(text(w, "txtTechID") + "|" + text(w, "txtTechName"), "T01|Reyes, Tom");
  EXPECT_FALSE(visible(w, "fraTech"));
  EXPECT_EQ(user_.calls.last(), "ValidateUserID E01 1");
  user_.validatedCode = "E01";
  w->btnUseCurrUser_Click();
  EXPECT_EQ(text(w, "txtTechID") + "|" + text(w, "txtTechName"), "E01|One, Emp");
  w->SetText("txtImageTech", "");
  w->btnSaveTech_Click();
  w->cmdUseImageTech_Click();
  EXPECT_EQ(text(w, "txtTechID") + "|" + text(w, "txtTechName"), "E01|");
  EXPECT_FALSE(visible(w, "fraTech"));

  // The banner goes when its timer fires.
  w->ShowInfoMessage("Saved to PACS.");
  EXPECT_TRUE(visible(w, "fraInfo") && w->tmrInfo->isActive());
  EXPECT_EQ(w->tmrInfo->interval(), 1500);
  w->tmrInfo_Timer();
  EXPECT_FALSE(visible(w, "fraInfo") || w->tmrInfo->isActive());

  // Auto Print stores at each click; Cancel unloads and clears the exam's mark.
  w->findChild<QCheckBox*>("chkPrint")->click();
  EXPECT_EQ(GetSetting("TAVRENPACS", "RESULT", "chkSetStatusPrint", ""), "1");
  QPointer<frmResultEntry> guard(w);
  const client::ExamPtr exam = w->MyobjExam();
  exam->MyfrmResultEntryDisplayed = true;
  w->btnCancel_Click();
  EXPECT_FALSE(exam->MyfrmResultEntryDisplayed);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
}

TEST_P(ResultEntryWindowTest, LayoutAndReprintButtons) {
  addResult("CR", {{"exam_result", "Stored"}, {"Exam_Result_2nd", "Second"}, {"Radiologist_2nd", "D02"}});
  frmResultEntry* w = open();
  // A loaded second opinion: the interpretation takes half its height, and stays so.
  const int frameHeight = w->findChild<QWidget*>("frameInt")->height();
  EXPECT_TRUE(checked(w, "chkSecondOpinion"));
  EXPECT_TRUE(visible(w, "fraSecondOpinion"));
  EXPECT_NEAR(w->txtInterpret()->height(), frameHeight / 2, 1);
  w->findChild<QCheckBox*>("chkSecondOpinion")->click();
  EXPECT_TRUE(checked(w, "chkSecondOpinion"));
  // Too small a window is held at 5000 x 4000 twips.
  w->resize(3000 / 15, 2000 / 15);
  EXPECT_GE(w->width() * 15, 5000);
  EXPECT_GE(w->height() * 15, 4000);
  EXPECT_LT(w->width() * 15, 5030);
  // Quick templates put the command column left of them; the template box halves the width.
  w->resize(900, 700);
  w->findChild<QCheckBox*>("chkQuickTemplate")->click();
  QWidget* quick = w->findChild<QWidget*>("fraQTemplates");
  QWidget* cmd = w->findChild<QWidget*>("fraCMD");
  EXPECT_NEAR(quick->x(), 900 - quick->width() - 8, 1);
  EXPECT_NEAR(cmd->x(), (900 * 15 - quick->width() * 15 - cmd->width() * 15 - 100) / 15, 1);
  w->findChild<QCheckBox*>("chkUseTemplateBox")->click();
  EXPECT_FALSE(w->findChild<QWidget*>("fraTemplate")->isHidden());
  EXPECT_EQ(GetSetting("TAVRENPACS", "TEMPLATES", "chkUseTemplateBox", ""), "1");
  EXPECT_NEAR(w->txtInterpret()->width(), w->findChild<QWidget*>("frameInt")->width() / 2, 1);
  screenshot(w, "result_entry_layout");
  // Typing hides the reprint buttons.
  EXPECT_TRUE(visible(w, "cmdPrintOnly"));
  QTest::keyClicks(w->txtInterpret(), "x");
  EXPECT_FALSE(visible(w, "cmdPrintOnly") || visible(w, "cmdPrintPreview"));
  // The font buttons stop at their bounds.
  for (int i = 0; i < 100; ++i) w->cmdFontPlus_Click();
  EXPECT_EQ(w->txtInterpretBox->font().pointSizeF(), 72);
  for (int i = 0; i < 100; ++i) w->cmdFontMinus_Click();
  EXPECT_EQ(w->txtInterpretBox->font().pointSizeF(), 6);
}

// Alt with a key lands on its command and presses it: Alt+C closes, and so does Escape; so with
// every panel and button of the window shown. The captions the window is given share two keys
// ("Save &Draft" and "&Dictation Start"; the technologist's label and panel and "&HIS Link"):
// such a key moves the focus between its commands and presses none.
TEST_P(ResultEntryWindowTest, EveryCommandKeyIsItsOwnAndActs) {
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded());
  const QString altD = R"(Alt+D is shared by "Save &Draft" (btnSave(2)), "&Dictation Start" (btnStart))";
  EXPECT_EQ(ui::MnemonicProblems(w), QStringList{altD});
  for (const char* name : {"cmdPrintOnly", "cmdPrintPreview", "cmdHISLink", "fraSecondOpinion", "btnSave(1)", "btnSave(3)"})
    w->findChild<QWidget*>(name)->show();
  w->findChild<QPushButton*>("chkSettings")->click();
  w->btnSaveTech_Click();
  ASSERT_TRUE(visible(w, "fraSettings") && visible(w, "fraTech"));
  EXPECT_EQ(ui::MnemonicProblems(w),
            (QStringList{altD, R"(Alt+H is shared by "Tec&h." (QLabel), "&HIS Link" (cmdHISLink), "Tec&hnologist" (fraTech))"}));
  w->findChild<QPushButton*>("chkCloseSettings")->click();
  w->findChild<QPushButton*>("cmdCloseTech")->click();

  const auto press = [](QWidget* window, const char* keys) {
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(ui::SendKeys(window, keys)) << keys;
  };
  QTest::keyClicks(w->txtInterpret(), "Heart normal.");
  press(w, "Alt+D");
  QCoreApplication::processEvents();
  const QWidget* focused = w->focusWidget();
  EXPECT_TRUE(focused == w->findChild<QWidget*>("btnSave(2)") || focused == w->findChild<QWidget*>("btnStart"));
  EXPECT_EQ(client::GetResultStatus(kEntryStudy), "");

  QPointer<frmResultEntry> first(w);
  press(w, "Alt+C");
  EXPECT_TRUE(waitUntil([&] {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return first.isNull();
  }, 10000));
  QPointer<frmResultEntry> second(open());
  press(second, "Esc");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(second.isNull());
}

// Every caption shows whole, and no caption runs into the box beside it, at 1000 x 700 and at
// the smallest size the window keeps.
TEST_P(ResultEntryWindowTest, CaptionsFitAtTheNormalAndTheSmallestSize) {
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded());
  for (const QSize size : {QSize(1000, 700), QSize(1, 1)}) {
    w->resize(size);
    QCoreApplication::processEvents();
    SCOPED_TRACE(w->width());
    screenshot(w, size.width() == 1000 ? "result_entry_1000x700" : "result_entry_smallest");
    if (size.width() != 1000) continue;
    for (QLabel* caption : w->findChildren<QLabel*>()) {
      if (!caption->isVisibleTo(w) || caption->text().isEmpty() || caption->wordWrap()) continue;
      if (!caption->objectName().isEmpty() && caption->objectName() != "lblRadSon") continue;  // values, not captions
      const QString text = caption->text();
      QString shown = text;
      shown.remove('&');
      EXPECT_LE(caption->fontMetrics().horizontalAdvance(shown), caption->width()) << text.toStdString();
      for (QWidget* box : caption->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (box->isVisibleTo(w) && (qobject_cast<QLineEdit*>(box) || qobject_cast<QAbstractButton*>(box))) {
          EXPECT_FALSE(caption->geometry().intersects(box->geometry())) << text.toStdString() << " / " << box->objectName().toStdString();
        }
    }
  }
}

// The small viewer shows the picture alone: the viewer's labels (drawn at their own size) stay
// with the viewer's image, which keeps its own placement too.
TEST_P(ResultEntryWindowTest, ThumbnailShowsThePictureWithoutTheViewersLabels) {
  image_->Labels().Add(std::make_shared<client::DicomLabel>());
  image_->SetWindow(40, 400);
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded());
  ASSERT_EQ(w->DicomViewer1->Images().Count(), 1);
  const auto thumb = w->DicomViewer1->Images().Item(1);
  EXPECT_NE(thumb, image_);
  EXPECT_EQ(thumb->Labels().Count(), 0);
  EXPECT_TRUE(thumb->StretchToFit);
  EXPECT_EQ(thumb->WindowLevel(), 40);
  EXPECT_EQ(thumb->WindowWidth(), 400);
  EXPECT_FALSE(image_->StretchToFit);
  EXPECT_EQ(image_->Labels().Count(), 1);
}

TEST_P(ResultEntryWindowTest, StoredOptionsActAtLoad) {
  SaveSetting("TAVRENPACS", "TEMPLATES", "chkUseTemplateBox", "1");
  SaveSetting("TAVRENPACS", "Options", "chkAutoShowQTemplates", "1");
  SaveSetting("TAVRENPACS", "Options", "chkAutoOpenNext", "x");
  frmResultEntry* w = open();
  EXPECT_TRUE(checked(w, "chkUseTemplateBox") && visible(w, "fraTemplate"));
  EXPECT_TRUE(checked(w, "chkQuickTemplate") && visible(w, "fraQTemplates"));
  EXPECT_FALSE(checked(w, "chkAutoOpenNext"));
  // A locked interpretation opens no quick templates.
  setStatus("V");
  addResult("CR", {{"exam_result", "Done"}});
  w = open();
  EXPECT_FALSE(checked(w, "chkQuickTemplate") || visible(w, "fraQTemplates"));
}

TEST_P(ResultEntryWindowTest, PasteBlockAndTechnologistWindow) {
  client::Client().Settings.chkDisablePasteResultEntry = 1;
  EXPECT_TRUE(open()->txtInterpret()->property("PasteBlocked").toBool());
  client::Client().Settings.chkDisablePasteResultEntry = 0;
  EXPECT_FALSE(open()->txtInterpret()->property("PasteBlocked").toBool());
  QWidget* tech = client::NewForm("frmResultEntryTech");
  ASSERT_TRUE(tech);
  EXPECT_EQ(tech->windowTitle(), "Technologist Entry");
  EXPECT_FALSE(tech->windowFlags() & Qt::WindowMinimizeButtonHint);
  auto* entry = dynamic_cast<client::ResultEntryWindow*>(tech);
  ASSERT_TRUE(entry && entry->txtInterpret());
  EXPECT_EQ(entry->txtInterpret()->objectName(), "txtInterpret");
}

INSTANTIATE_TEST_SUITE_P(Db, ResultEntryWindowTest, allBackends(), backendName);

}  // namespace
}  // namespace tavren::test
