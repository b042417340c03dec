// Result entry's pickers and templates: the doctor and radiologist pickers' choices, the template
// catalogue into the interpretation or the template box, and "Save as Template...".

#include "ResultEntryFixture.h"

#include "client/result-entry/PreparedText.h"
#include "client/results/TemplateEditor.h"
#include "client/results/frmSelectDoc.h"
#include "client/results/frmSelectRad.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTest>
#include <QTextEdit>

namespace tavren::test {
namespace {

using client::frmResultEntry;

class ResultEntryPickersTest : public ResultEntryFixture {
 protected:
  static void click(frmResultEntry* w, const char* button) {
    // A mouse click takes the focus onto the button first; so does this.
    auto* b = w->findChild<QAbstractButton*>(QString::fromLatin1(button));
    ASSERT_TRUE(b) << button;
    b->setFocus();
    b->click();
  }
  static QWidget* focus(frmResultEntry* w) { return w->focusWidget(); }
  static QWidget* child(frmResultEntry* w, const char* name) { return w->findChild<QWidget*>(QString::fromLatin1(name)); }
  void addTemplate(const char* examId, const char* examName, const char* modality, const char* text,
                   const QVariant& radId = {}, const QVariant& gender = {}) {
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (exam_id, exam_name, modality_code) VALUES (?, ?, ?)")
                           .arg(table("PACS", "tblExam")),
                       {examId, examName, modality}));
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (exam_id, examcode, radiologist_id, gender, by_created) "
                                      "VALUES (?, ?, ?, ?, 'C1')")
                           .arg(table("PACS", "tblExamCode")),
                       {examId, text, radId, gender}));
  }
  static QStringList quickBoxes(frmResultEntry* w) {
    QStringList texts;
    for (int i = 1; i <= 5; ++i) texts << w->txtQuickTemplate[i]->toPlainText();
    return texts;
  }
  static void tickQuickTemplates(frmResultEntry* w, bool on) { w->SetChecked("chkQuickTemplate", on); }
  static std::string storedNormal(int slot, const QString& examLine) {
    return GetSetting("TAVRENPACS", "TEMPLATES", client::resultentry::NormalResultKey(slot, examLine).toStdString(), "<none>");
  }
  static void searchDoctors(const char* text) {
    client::DefaultFormAs<client::frmSelectDoc>("frmSelectDoc")->valSearch = QString::fromLatin1(text);
  }
};

TEST_P(ResultEntryPickersTest, DoctorAndRadiologistChoices) {
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded());

  // A referring choice fills the code and the four name parts, then the attending code.
  for (const char* box : {"txtRefDocNameL", "txtRefDocNameF", "txtRefDocNameM", "txtRefDocNameT"}) w->SetText(box, "OLD");
  searchDoctors("TAN");
  ui::prompts().queueAnswer("btnSelect");
  click(w, "btnRefDocID");
  EXPECT_EQ(text(w, "txtRefDocID"), "D02");
  EXPECT_EQ(text(w, "txtRefDocNameL"), "Tan");
  EXPECT_EQ(text(w, "txtRefDocNameF"), "Lee");
  EXPECT_EQ(text(w, "txtRefDocNameM"), "C");
  EXPECT_EQ(text(w, "txtRefDocNameT"), "DR");
  EXPECT_EQ(focus(w), child(w, "txtAttDocID"));

  // The attending picker closed without a choice keeps both boxes and comes back to the code.
  w->SetText("txtAttDocID", "X9");
  w->SetText("txtAttDocName", "Kept");
  ui::prompts().queueAnswer("cancel");
  click(w, "btnAttDocID");
  EXPECT_EQ(text(w, "txtAttDocID"), "X9");
  EXPECT_EQ(text(w, "txtAttDocName"), "Kept");
  EXPECT_EQ(focus(w), child(w, "txtAttDocID"));
  // A choice gives the full name and moves on to the technologist.
  searchDoctors("TAN");
  ui::prompts().queueAnswer("btnSelect");
  click(w, "btnAttDocID");
  EXPECT_EQ(text(w, "txtAttDocID"), "D02");
  EXPECT_EQ(text(w, "txtAttDocName"), client::DefaultFormAs<client::frmSelectDoc>("frmSelectDoc")->DocName());
  EXPECT_FALSE(text(w, "txtAttDocName").isEmpty());
  EXPECT_EQ(focus(w), child(w, "txtTechName"));

  // The radiologist brings the qualification text; the resident leaves it alone.
  auto* rad = client::DefaultFormAs<client::frmSelectRad>("frmSelectRad");
  rad->valSearch = "TAN";
  ui::prompts().queueAnswer("btnSelect");
  click(w, "btnRadID");
  EXPECT_EQ(text(w, "txtRadID"), "D02");
  EXPECT_EQ(text(w, "txtRadName"), rad->RadName());
  EXPECT_FALSE(rad->RadSon.isEmpty());
  EXPECT_EQ(w->State().RadSon, rad->RadSon);
  const QString radSon = w->State().RadSon;
  w->SetText("txtResidentName", "Old");
  ui::prompts().queueAnswer("cancel");
  click(w, "cmdResident");
  EXPECT_EQ(text(w, "txtResidentName"), "Old");
  rad->valSearch = "TAN";
  ui::prompts().queueAnswer("btnSelect");
  click(w, "cmdResident");
  EXPECT_EQ(text(w, "txtResidentID"), "D02");
  EXPECT_EQ(text(w, "txtResidentName"), rad->RadName());
  EXPECT_EQ(w->State().RadSon, radSon);
  EXPECT_EQ(text(w, "txtRadID"), "D02");
}

TEST_P(ResultEntryPickersTest, TemplatesIntoTheResult) {
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (exam_id, exam_name, modality_code) VALUES ('CR1', 'CHEST PA', 'CR')")
                         .arg(table("PACS", "tblExam"))));
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (exam_id, examcode, radiologist_id, gender, by_created) "
                                    "VALUES ('CR1', 'Normal chest.', NULL, NULL, 'C1')")
                         .arg(table("PACS", "tblExamCode"))));
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded());
  auto* interpret = w->txtInterpretBox;

  // Without the template box the plain template replaces a long formatted interpretation.
  interpret->setHtml(QStringLiteral("<b>Bold</b> ") + QString(2000, QLatin1Char('x')));
  ui::prompts().queueAnswer("cmdSelect");
  click(w, "btnExamCode");
  EXPECT_EQ(interpret->toPlainText(), "Normal chest.");
  QTextCursor at(interpret->document());
  at.setPosition(1);
  EXPECT_NE(at.charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(focus(w), interpret);

  // Closed without a choice: nothing changes, the focus still goes to the interpretation.
  interpret->setPlainText("Mine");
  ui::prompts().queueAnswer("cancel");
  click(w, "btnExamCode");
  EXPECT_EQ(interpret->toPlainText(), "Mine");
  EXPECT_EQ(focus(w), interpret);

  // With the template box the template goes there, shown, and the interpretation stays.
  w->SetChecked("chkUseTemplateBox", true);
  w->SetVisible("fraTemplate", false);
  ui::prompts().queueAnswer("cmdSelect");
  click(w, "btnExamCode");
  EXPECT_EQ(text(w, "txtTemplate"), "Normal chest.");
  EXPECT_TRUE(visible(w, "fraTemplate"));
  EXPECT_EQ(interpret->toPlainText(), "Mine");

  // A locked interpretation keeps its text.
  w->SetChecked("chkUseTemplateBox", false);
  w->SetLocked("txtInterpret", true);
  ui::prompts().queueAnswer("cmdSelect");
  click(w, "btnExamCode");
  EXPECT_EQ(interpret->toPlainText(), "Mine");
  w->SetLocked("txtInterpret", false);

  // "Save as Template..." opens the add window beside the result with its text and radiologist.
  for (const char* radId : {"", "D02"}) {
    SCOPED_TRACE(radId);
    w->SetText("txtRadID", radId);
    interpret->setHtml("<b>Saved</b> text");
    click(w, "cmdSaveTemplate");
    auto* add = qobject_cast<client::frmExamCode_Add*>(client::LoadedDefaultForm("frmExamCode_Add"));
    ASSERT_TRUE(add && add->isVisible());
    EXPECT_FALSE(add->isModal());
    EXPECT_EQ(add->ExamName, text(w, "txtExamType"));
    EXPECT_EQ(add->Modality, "CR");
    EXPECT_EQ(add->txtDesc->toPlainText(), "Saved text");
    EXPECT_EQ(add->txtRadId->text(), radId);
    EXPECT_EQ(add->txtRadName->text().startsWith("Tan, Lee C"), *radId != 0) << add->txtRadName->text().toStdString();
    add->close();
  }
}

TEST_P(ResultEntryPickersTest, NormalResults) {
  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded());
  auto* interpret = w->txtInterpretBox;
  const QString line = text(w, "lblExamInfo");
  ASSERT_FALSE(line.isEmpty());

  // "Save Normal Result" alone stores slot 0, line breaks and backslashes kept.
  const QString first = QStringLiteral("Line one\nC:\\n path \\ end\n");
  interpret->setPlainText(first);
  click(w, "cmdSaveNormalResult");
  EXPECT_NE(storedNormal(0, line), "<none>");
  EXPECT_EQ(storedNormal(1, line), "<none>");
  // A slot never saved empties the box without a message; "Normal Result &2" then saving stores
  // slot 1.
  interpret->setPlainText("Typed");
  const auto shown = messages().size();
  click(w, "cmdNormal(1)");
  EXPECT_EQ(interpret->toPlainText(), "");
  EXPECT_EQ(messages().size(), shown);
  interpret->setPlainText("Second");
  click(w, "cmdSaveNormalResult");
  EXPECT_EQ(storedNormal(1, line), "Second");
  click(w, "cmdNormal(0)");
  EXPECT_EQ(interpret->toPlainText(), first);
  // Another exam line has slots of its own.
  EXPECT_EQ(storedNormal(0, line + " "), "<none>");

  // With the template box: fetched into it, shown; saved from it, unlocked and grey.
  w->SetChecked("chkUseTemplateBox", true);
  w->SetVisible("fraTemplate", false);
  click(w, "cmdNormal(1)");
  EXPECT_EQ(text(w, "txtTemplate"), "Second");
  EXPECT_TRUE(visible(w, "fraTemplate"));
  EXPECT_EQ(interpret->toPlainText(), first);
  w->SetText("txtTemplate", "From the box");
  w->SetLocked("txtTemplate", true);
  click(w, "cmdSaveNormalResult");
  EXPECT_EQ(storedNormal(1, line), "From the box");
  EXPECT_FALSE(w->Locked("txtTemplate"));
  EXPECT_EQ(w->findChild<QTextEdit*>("txtTemplate")->palette().color(QPalette::Base), QColor(0xE0, 0xE0, 0xE0));
  w->SetChecked("chkUseTemplateBox", false);

  // Stored text that looks like markup, and a megabyte of it, come in as text.
  for (const QString& hostile : {QStringLiteral("}{\\rtf1 {\\b bold}}"), QString(79, QLatin1Char('n')).append(QLatin1Char('\n')).repeated(1 << 14)}) {
    ASSERT_TRUE(client::resultentry::StoreNormalResult(0, line, hostile));
    click(w, "cmdNormal(0)");
    EXPECT_EQ(interpret->toPlainText(), hostile);
  }
}

TEST_P(ResultEntryPickersTest, QuickTemplates) {
  // Seven CR templates in area order T1..T7, one of radiologist D02 and one for men; one for
  // women and one of another radiologist that sort first; two CT templates.
  addTemplate("A3", "AREA 3", "CR", "T3");
  addTemplate("A1", "AREA 1", "CR", "T1");
  addTemplate("A7", "AREA 7", "CR", "T7");
  addTemplate("A2", "AREA 2", "CR", "T2", "D02");
  addTemplate("A5", "AREA 5", "CR", "T5");
  addTemplate("A4", "AREA 4", "CR", "T4", {}, "M");
  addTemplate("A6", "AREA 6", "CR", "T6", "", " ");
  addTemplate("A0F", "AREA 0", "CR", "FEMALE", {}, "F");
  addTemplate("A0R", "AREA 00", "CR", "OTHER RAD", "D01");
  addTemplate("C1", "CT 1", "CT", "C1");
  addTemplate("C2", "CT 2", "CT", "C2");

  frmResultEntry* w = open();
  ASSERT_TRUE(w->Loaded());
  ASSERT_EQ(text(w, "txtSex"), "M");
  w->SetText("txtRadID", "D02");
  EXPECT_FALSE(visible(w, "fraQTemplates"));
  tickQuickTemplates(w, true);
  EXPECT_TRUE(visible(w, "fraQTemplates"));
  EXPECT_EQ(quickBoxes(w), (QStringList{"T1", "T2", "T3", "T4", "T5"}));
  // Read once per window: a new template, a cleared and ticked box, nothing new.
  addTemplate("A00", "AREA", "CR", "NEW");
  tickQuickTemplates(w, false);
  EXPECT_FALSE(visible(w, "fraQTemplates"));
  tickQuickTemplates(w, true);
  EXPECT_EQ(quickBoxes(w).first(), "T1");

  // A double-click uses the box, unless the interpretation is locked.
  w->txtInterpretBox->setPlainText("Mine");
  w->SetLocked("txtInterpret", true);
  QTest::mouseDClick(w->txtQuickTemplate[2]->viewport(), Qt::LeftButton);
  EXPECT_EQ(w->txtInterpretBox->toPlainText(), "Mine");
  w->SetLocked("txtInterpret", false);
  QTest::mouseDClick(w->txtQuickTemplate[2]->viewport(), Qt::LeftButton);
  EXPECT_EQ(w->txtInterpretBox->toPlainText(), "T2");
  w->close();

  // Without a radiologist every owner's templates are candidates; two templates fill two boxes.
  w = open();
  w->SetText("txtRadID", "");
  tickQuickTemplates(w, true);
  EXPECT_EQ(quickBoxes(w), (QStringList{"NEW", "OTHER RAD", "T1", "T2", "T3"}));
  w->close();
  w = open();
  w->SetText("txtModality", "CT");
  tickQuickTemplates(w, true);
  EXPECT_EQ(quickBoxes(w), (QStringList{"C1", "C2", "", "", ""}));

  // An exam without a modality: the templates of areas without one (an empty code or none at
  // all), not every modality's, nor one whose area is gone.
  addTemplate("N1", "NO MODALITY", "", "NONE");
  addTemplate("N2", "NULL MODALITY", nullptr, "NULL CODE");
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (exam_id, examcode, by_created) VALUES ('GONE', 'ORPHAN', 'C1')")
                         .arg(table("PACS", "tblExamCode"))));
  w->close();
  w = open();
  w->SetText("txtModality", "");
  tickQuickTemplates(w, true);
  EXPECT_EQ(quickBoxes(w), (QStringList{"NONE", "NULL CODE", "", "", ""}));
}

INSTANTIATE_TEST_SUITE_P(Db, ResultEntryPickersTest, allBackends(), backendName);

}  // namespace
}  // namespace tavren::test
