// The interpretation template catalogue and its add and edit windows, offscreen on both backends.
#include "PickerFixture.h"

#include "client/core/OptionsBox.h"
#include "client/results/TemplateEditor.h"
#include "client/results/frmExamCoded.h"
#include "client/results/frmExams.h"
#include "platform/settings/Settings.h"
#include "platform/shell/UserStore.h"
#include "platform/ui/InputSimulation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QTextTable>

namespace {

using namespace tavren;
using namespace tavren::client;
using QL = QStringList;

class Templates : public test::PickerFixture {
 protected:
  void SetUp() override {
    PickerFixture::SetUp();
    if (!ready()) return;
    addDoctors();
    Client().User.UserID = "U7";
    frmExamCoded::TextFileOpener() = [this](const QString& path) { opened_ << path; };
  }
  void TearDown() override {
    frmExamCoded::TextFileOpener() = nullptr;
    PickerFixture::TearDown();
  }
  void addArea(const QString& id, const QString& name, const QString& modality) {
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (exam_id, exam_name, modality_code) VALUES (?, ?, ?)")
                           .arg(table("PACS", "tblExam")),
                       {id, name, modality}));
  }
  // exam_id, examcode, radiologist_id, gender, by_created; an empty QVariant is NULL.
  void addTemplate(const QVariantList& row) {
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (exam_id, examcode, radiologist_id, gender, by_created) "
                                      "VALUES (?, ?, ?, ?, ?)")
                           .arg(table("PACS", "tblExamCode")),
                       row.size() == 5 ? row : row + QVariantList{"C1"}));
  }
  // Five templates of four areas, one area missing; numbers 1 to 5 in this order.
  void addCatalogue() {
    const QVariant null;
    addArea("CR1", "X-RAY CHEST PA", "CR");
    addArea("CR2", "O'BRIEN VIEW", "CR");
    addArea("CT1", "HEAD", "CT");
    addTemplate({"CR1", "Normal chest.", "D01", "F"});
    addTemplate({"CR1", "Chest, male.", "D05", "M"});
    addTemplate({"CR2", "  O'Brien view normal.  ", "", ""});
    addTemplate({"CT1", "No bleed.", null, " "});
    addTemplate({"GONE", "Orphan.", "D02", null});
  }
  // One column of a template row (NULL as "<null>").
  QString stored(qint64 id, const char* column) {
    db::Cursor c = conn_->exec(db::Statement(
        QStringLiteral("SELECT %1 FROM %2 WHERE examcode_id = ?").arg(QString::fromLatin1(column), table("PACS", "tblExamCode")),
        {id}));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    if (!c.next()) return QStringLiteral("<no row>");
    return c.value(0).isNull() ? QStringLiteral("<null>") : c.value(0).toString();
  }
  int templateCount() {
    db::Cursor c = conn_->exec(db::Statement(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table("PACS", "tblExamCode"))));
    return c.next() ? c.value(0).toInt() : -1;
  }
  qint64 lastTemplate() {
    db::Cursor c = conn_->exec(db::Statement(QStringLiteral("SELECT MAX(examcode_id) FROM %1").arg(table("PACS", "tblExamCode"))));
    return c.next() ? c.value(0).toLongLong() : -1;
  }
  frmExamCoded* open(const QString& modality, const QString& operMode = {}, const QString& gender = {},
                     const QString& radCode = {}) {
    auto* w = DefaultFormAs<frmExamCoded>("frmExamCoded");
    w->Modality = modality;
    w->OperMode = operMode;
    w->Gender = gender;
    w->RadCode = radCode;
    w->show();
    return w;
  }
  static void selectRow(FlexGrid& grid, int row) { grid.setCurrentCell(row - 1, 1); }
  static void hover(FlexGrid& grid, int row) {
    QWidget* target = row == 0 ? static_cast<QWidget*>(grid.horizontalHeader()) : grid.viewport();
    const QPoint at = row == 0 ? QPoint(5, 5) : grid.visualRect(grid.model()->index(row - 1, 3)).center();
    QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
  }
  // The add window as the catalogue opens it, loaded (its lookup run) but not shown.
  std::unique_ptr<frmExamCode_Add> addWindow(const QString& examName, const QString& modality) {
    auto w = std::make_unique<frmExamCode_Add>();
    w->ExamName = examName;
    w->Modality = modality;
    w->Form_Load();
    return w;
  }

  QStringList opened_;
};

TEST_P(Templates, ListFiltersBySexRadiologistAreaAndModality) {
  if (!ready()) return;
  addCatalogue();
  const struct {
    const char* modality;
    const char* search;
    const char* rad;
    const char* sex;
    QL numbers;
  } cases[] = {
      {"", "", "", "", {"5", "4", "3", "2", "1"}},  // the template without its area row first
      {"", "", "", "F", {"5", "4", "3", "1"}},       // "", " " and NULL are either sex
      {"", "", "", "M", {"5", "4", "3", "2"}},
      {"", "", "D01", "", {"4", "3", "1"}},        // his own, "" and NULL owners
      {"", "CHEST", "", "", {"2", "1"}},
      {"", "o'b", "", "", {"3"}},
      {"CR", "", "", "", {"3", "2", "1"}},
      {"DX", "", "", "", {"3", "2", "1"}},
      {"MR", "", "", "", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.modality) + "/" + c.search + "/" + c.rad + "/" + c.sex);
    frmExamCoded* w = open(c.modality, {}, c.sex, c.rad);
    EXPECT_EQ(w->txtUserId->text(), c.rad);
    if (*c.search) {
      w->txtSearch->setText(c.search);
      QTest::keyClick(w->txtSearch, Qt::Key_Return);
    }
    EXPECT_EQ(column(*w->fgridExam, 1), c.numbers);
    w->btnClose->click();
  }

  frmExamCoded* w = open("DX");
  EXPECT_EQ(w->lblModality->text(), "CR");
  EXPECT_EQ(w->windowTitle(), "Templates");
  EXPECT_FALSE(w->cmdSelect->isVisibleTo(w));
  EXPECT_EQ((QL{w->fgridExam->TextMatrix(0, 3), w->fgridExam->TextMatrix(0, 5), w->fgridExam->TextMatrix(0, 6)}),
            (QL{"Area", "Template", "Gender"}));
  EXPECT_EQ(w->fgridExam->ColWidth(1), 0);
  EXPECT_GT(w->fgridExam->ColWidth(5), w->fgridExam->ColWidth(3));
  screenshot(w, "frmExamCoded");
  w->btnClose->click();
  // The doctor's name as the database joins it: a NULL middle name leaves the whole name empty.
  w = open("");
  EXPECT_EQ(column(*w->fgridExam, 4), (QL{"", "", "", "ROBLES, Dan E", "Rossi, Anna B"}));
  EXPECT_EQ(column(*w->fgridExam, 3)[0], "");
  // A radiologist not in the doctor table leaves both boxes empty and lists every owner.
  w->btnClose->click();
  w = open("", {}, {}, "999");
  EXPECT_EQ(w->txtUserId->text(), "");
  EXPECT_EQ(w->txtFullName->text(), "");
  EXPECT_EQ(w->fgridExam->Rows(), 6);
  w->btnClose->click();
  w = open("", {}, {}, "D01");
  EXPECT_EQ(w->txtFullName->text(), "Rossi, Anna B");
  // Typed keys: digits only; an emptied box empties the name.
  w->txtUserId->clear();
  EXPECT_EQ(w->txtFullName->text(), "");
  QTest::keyClicks(w->txtUserId, "4a-5");
  EXPECT_EQ(w->txtUserId->text(), "45");
  // Enter in an empty box picks a radiologist, whose name stays, and lists again.
  w->txtUserId->clear();
  ui::prompts().queueAnswer("btnSelect");
  QTest::keyClick(w->txtUserId, Qt::Key_Return);
  EXPECT_EQ(w->txtUserId->text(), "D06");
  EXPECT_EQ(w->txtFullName->text(), "O'Neil, Pat F");
  EXPECT_EQ(column(*w->fgridExam, 1), (QL{"4", "3"}));
  w->btnClose->click();
}

TEST_P(Templates, SettingsWindowOpensTheCatalogueModelessOnCR) {
  if (!ready()) return;
  addCatalogue();
  auto* box = qobject_cast<OptionsBox*>(NewForm("OptionsBox"));
  ASSERT_TRUE(box);
  auto* cmdTemplates = box->findChild<QPushButton*>("cmdTemplates");
  ASSERT_TRUE(cmdTemplates);
  EXPECT_TRUE(cmdTemplates->isEnabled());
  cmdTemplates->click();
  auto* w = qobject_cast<frmExamCoded*>(LoadedDefaultForm("frmExamCoded"));
  ASSERT_TRUE(w && w->isVisible());
  EXPECT_FALSE(w->isModal());
  EXPECT_EQ(w->lblModality->text(), "CR");
  EXPECT_EQ(column(*w->fgridExam, 1), (QL{"3", "2", "1"}));
}

TEST_P(Templates, EmptyListOffersNothing) {
  if (!ready()) return;
  addCatalogue();
  frmExamCoded* w = open("MR", "Select");
  EXPECT_EQ(w->fgridExam->Rows(), 2);
  EXPECT_FALSE(w->fgridExam->isEnabled());
  w->btnEdit->click();
  EXPECT_EQ(messages(), QL{"No record to edit!"});
  ui::prompts().queueAnswer("yes");
  w->btnDelete->click();
  EXPECT_EQ(prompted().back(), "Selected Item will be deleted.  Are you sure?");
  EXPECT_EQ(templateCount(), 5);
  w->cmdSelect->click();
  EXPECT_FALSE(w->valOk());
  EXPECT_FALSE(w->isVisible());

  // "Auto-search exam" is kept per user and puts the opener's exam name into the search.
  w = open("CR");
  w->chkAutoSearchExamTemplate->click();
  EXPECT_EQ(GetSetting("PACS", "Main", "chkAutoSearchExamTemplate"), "1");
  w->btnClose->click();
  w->Modality = "CR";
  w->ExamName = "X-RAY CHEST PA";
  w->show();
  EXPECT_EQ(w->txtSearch->text(), "X-RAY CHEST PA");
  EXPECT_EQ(column(*w->fgridExam, 1), (QL{"2", "1"}));

  // A list the database refuses: its error, the grid cleared, the window open.
  exec(db::Statement(QStringLiteral("DROP TABLE %1").arg(table("PACS", "tblExam"))));
  w->btnSearch->click();
  EXPECT_TRUE(messages().back().contains("tblExam", Qt::CaseInsensitive)) << messages().back().toStdString();
  EXPECT_EQ(w->fgridExam->Rows(), 1);
  EXPECT_TRUE(w->isVisible());
}

TEST_P(Templates, SelectReadsAfreshDeleteAsksAndThePreviewFollows) {
  if (!ready()) return;
  addCatalogue();
  frmExamCoded* w = open("CR", "Select");
  ASSERT_EQ(column(*w->fgridExam, 1), (QL{"3", "2", "1"}));
  EXPECT_TRUE(w->cmdSelect->isVisibleTo(w));

  // The preview: the selection untrimmed, a click and the mouse trimmed, the header's title.
  selectRow(*w->fgridExam, 2);
  selectRow(*w->fgridExam, 1);
  EXPECT_EQ(w->txtTemplate->toPlainText(), "  O'Brien view normal.  ");
  QTest::mouseClick(w->fgridExam->viewport(), Qt::LeftButton, {},
                    w->fgridExam->visualRect(w->fgridExam->model()->index(0, 3)).center());
  EXPECT_EQ(w->txtTemplate->toPlainText(), "O'Brien view normal.");
  hover(*w->fgridExam, 3);
  EXPECT_EQ(w->txtTemplate->toPlainText(), "Normal chest.");
  EXPECT_EQ(w->fgridExam->toolTip(), "Normal chest.");
  hover(*w->fgridExam, 0);
  EXPECT_EQ(w->txtTemplate->toPlainText(), "Template");

  // Delete: No keeps it, Yes removes that one only.
  selectRow(*w->fgridExam, 2);
  ui::prompts().queueAnswer("no");
  w->btnDelete->click();
  EXPECT_EQ(templateCount(), 5);
  ui::prompts().queueAnswer("yes");
  w->btnDelete->click();
  EXPECT_EQ(stored(2, "examcode"), "<no row>");
  EXPECT_EQ(templateCount(), 4);
  EXPECT_EQ(column(*w->fgridExam, 1), (QL{"3", "1"}));

  // Select takes the text as it is now, changed elsewhere after the list was read.
  exec(db::Statement(QStringLiteral("UPDATE %1 SET examcode = ? WHERE examcode_id = 1").arg(table("PACS", "tblExamCode")),
                     {"Changed elsewhere."}));
  selectRow(*w->fgridExam, 2);
  ui::SendDoubleClick(w->fgridExam->viewport(), Qt::LeftButton,
                      w->fgridExam->visualRect(w->fgridExam->model()->index(1, 3)).center());
  EXPECT_TRUE(w->valOk());
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->valExamCode(), "Changed elsewhere.");

  // Gone before Select: nothing handed back.
  w = open("CR", "Select");
  exec(db::Statement(QStringLiteral("DELETE FROM %1").arg(table("PACS", "tblExamCode"))));
  w->cmdSelect->click();
  EXPECT_FALSE(w->valOk());
  // Every opening starts from what its opener sets.
  EXPECT_TRUE(w->Modality.isEmpty() && w->OperMode.isEmpty());

  // Template numbers beyond 16 and 32 bits select, edit and delete their own row.
  addArea("CR9", "RIBS", "CR");
  exec(db::Statement(QStringLiteral("INSERT INTO %1 (examcode_id, exam_id, examcode) VALUES (?, ?, ?)")
                         .arg(table("PACS", "tblExamCode")),
                     {qlonglong(3000000000LL), "CR9", "Big number."}));
  w = open("CR", "Select");
  ASSERT_EQ(column(*w->fgridExam, 1), QL{"3000000000"});
  ui::prompts().queueAnswer("txtDesc=Bigger.");
  w->btnEdit->click();
  EXPECT_EQ(stored(3000000000LL, "examcode"), "Bigger.");
  w->cmdSelect->click();
  EXPECT_TRUE(w->valOk());
  EXPECT_EQ(w->valExamCode(), "Bigger.");
  w = open("CR");
  ui::prompts().queueAnswer("yes");
  w->btnDelete->click();
  EXPECT_EQ(templateCount(), 0);
}

TEST_P(Templates, ExportWritesTheGoldenFile) {
  if (!ready()) return;
  const QVariant null;
  addArea("CR1", "X-RAY CHEST PA", "CR");
  addArea("CT1", "HEAD", "CT");
  addTemplate({"CR1", QString::fromUtf8("Line one \"quoted\",\r\nline two caf\u00e9\r\nline three"), "D01", null});
  addTemplate({"CR1", "Other's.", "", "M"});
  addTemplate({"CT1", "Not exported.", "D01", "F"});
  frmExamCoded* w = open("US");
  w->cmdExport->click();
  EXPECT_FALSE(QFile::exists(frmExamCoded::ExportFile()));
  EXPECT_TRUE(messages().isEmpty());
  EXPECT_TRUE(opened_.isEmpty());
  w->btnClose->click();

  // The sex filter and the search do not narrow the export; the radiologist does.
  w = open("CR", {}, "F", "D01");
  w->txtSearch->setText("NOTHING");
  w->cmdExport->click();
  const QString path = frmExamCoded::ExportFile();
  EXPECT_TRUE(path.endsWith("/TEMP/Templates.txt"));
  EXPECT_EQ(messages(), QL{"Saved to: " + path});
  EXPECT_EQ(opened_, QL{path});
  QFile written(path), golden(QStringLiteral(TAVREN_SOURCE_DIR "/client/results/tests/data/Templates.txt"));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), golden.readAll());
}

TEST_P(Templates, AddStoresWhatWasTyped) {
  if (!ready()) return;
  addArea("CR1", "X-RAY CHEST PA", "CR");
  addArea("P1", "50% _AREA", "CR");
  addArea("P2", "500 AREA", "CR");
  addTemplate({"CR1", "Kept.", "D01", "F"});

  auto w = addWindow("", "CR");
  EXPECT_EQ(w->windowTitle(), " Add New Interpretation Template");
  EXPECT_EQ(w->lblModality->text(), "CR");
  EXPECT_EQ(w->txtExamName->text(), "");
  w->btnAdd->click();
  w->txtExamId->setText("CR1");
  w->txtDesc->setPlainText("  \n ");
  w->btnAdd->click();
  EXPECT_EQ(messages(), (QL{"Exam ID is required!", "Exam Code is required!"}));
  EXPECT_EQ(ui::prompts().transcript().back().caption, "");

  // The radiologist as typed digits; zero, empty and other text store none.
  const struct {
    const char* rad;
    const char* stored;
  } rads[] = {{" 0045 ", "0045"}, {"40000", "40000"}, {"0", "<null>"}, {"", "<null>"}, {"4a", "<null>"}};
  for (const auto& r : rads) {
    SCOPED_TRACE(r.rad);
    auto a = addWindow("X-RAY CHEST PA", "CR");
    EXPECT_EQ(a->txtExamName->text(), "X-RAY CHEST PA");
    a->txtDesc->setPlainText("The patient's chest.\nIt's clear.");
    a->txtRadId->setText(r.rad);
    a->optSex[1]->setChecked(true);
    a->btnAdd->click();
    EXPECT_EQ(a->result(), QDialog::Accepted);
    const qint64 id = lastTemplate();
    EXPECT_EQ(stored(id, "radiologist_id"), r.stored);
    EXPECT_EQ(stored(id, "examcode"), "The patient's chest.\nIt's clear.");
    EXPECT_EQ(stored(id, "exam_id"), "CR1");
    EXPECT_EQ(stored(id, "gender"), "M");
    EXPECT_EQ(stored(id, "by_created"), "U7");
  }
  // "0045" joins the doctor of that ID, and his name shows in the list.
  addDoctor({"0045", "Zed", "Al", "Q", "MD", "A", "Y", QVariant(), QVariant()});
  frmExamCoded* list = open("CR", {}, {}, "0045");
  EXPECT_EQ(list->txtFullName->text(), "Zed, Al Q");
  EXPECT_TRUE(column(*list->fgridExam, 4).contains("Zed, Al Q"));
  list->btnClose->click();

  // Hostile texts go in and come back as typed; the area's "%" is a wildcard, as in the pickers.
  // The long text is past every 16-bit length; the text box lays out a longer line so slowly
  // under the sanitizers that a megabyte took a minute and more.
  QString big(1 << 17, QLatin1Char('x'));
  big[1000] = QLatin1Char('\n');
  const QString odd = QStringLiteral("a\\par b{\\b c}") + QChar(0) + QStringLiteral("d");
  for (const QString& text : {big, odd}) {
    auto a = addWindow("50% _AREA", "CR");
    a->txtDesc->setPlainText(text);
    const int before = templateCount();
    a->btnAdd->click();
    if (GetParam() == db::Backend::PostgreSQL && text.contains(QChar(0))) {
      // PostgreSQL text holds no NUL: refused with its error, the window open with the text.
      EXPECT_NE(a->result(), QDialog::Accepted);
      EXPECT_EQ(templateCount(), before);
      EXPECT_EQ(ui::prompts().transcript().back().kind, ui::PromptKind::Message);
      EXPECT_EQ(a->txtDesc->toPlainText(), text);
      continue;
    }
    EXPECT_EQ(stored(lastTemplate(), "examcode"), text);
    EXPECT_EQ(stored(lastTemplate(), "exam_id"), "P1");
  }
  EXPECT_EQ(stored(1, "examcode"), "Kept.");
  EXPECT_EQ(stored(1, "radiologist_id"), "D01");
  addTemplate({"P2", "Other area.", "", ""});
  list = open("CR");
  list->txtSearch->setText("50%");
  list->btnSearch->click();
  QL areas = column(*list->fgridExam, 3);
  areas.removeDuplicates();
  EXPECT_EQ(areas, (QL{"50% _AREA", "500 AREA"}));
  list->btnClose->click();
}

TEST_P(Templates, AddLooksTheAreaUpOnceAndImportsFromTheWorkstationsTable) {
  if (!ready()) return;
  addArea("CR1", "X-RAY CHEST PA", "CR");
  // Another modality's area of that name is not the one.
  addArea("CT1", "HEAD", "CT");
  ui::prompts().queueAnswer("no");
  auto w = addWindow("HEAD", "CR");
  EXPECT_EQ(messages(), QL{"Exam 'HEAD' not found, do you like to add it?"});
  EXPECT_EQ(w->txtExamId->text(), "");
  // Yes, then "Add Area" cancelled: asked once only, though an area was added before.
  Client().ExamAreaAdded = true;
  ui::prompts().queueAnswer("yes");
  ui::prompts().queueAnswer("cancel");
  w = addWindow("HEAD", "CR");
  EXPECT_EQ(messages().size(), 2);
  EXPECT_EQ(w->txtExamId->text(), "");
  // Yes and the area saved under the asked name: the lookup finds it.
  ui::prompts().queueAnswer("yes");
  ui::prompts().queueAnswer("ok");
  w = addWindow("HEAD", "CR");
  EXPECT_EQ(messages().size(), 3);
  EXPECT_TRUE(Client().ExamAreaAdded);
  EXPECT_EQ(w->txtExamId->text(), "HEAD");
  EXPECT_EQ(w->txtExamName->text(), "HEAD");

  // The import search reads the table of the workstation's modality, not the window's.
  for (const auto& [t, code] : {std::pair{"tbXRInterpretation", "X1"}, std::pair{"tbCTInterpretation", "C1"},
                                std::pair{"tbULInterpretation", "U1"}, std::pair{"tbMRInterpretation", "M1"}})
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (Code, Description, Interpretation) VALUES (?, ?, ?)")
                           .arg(table("Radiology", t)),
                       {code, QStringLiteral("Desc %1").arg(code), QStringLiteral("Text of %1.").arg(code)}));
  const struct {
    const char* modality;
    const char* code;
  } cases[] = {{"CR", "X1"}, {"DR", "X1"}, {"DX", "X1"}, {"MG", "X1"}, {"XR", "X1"}, {"", "X1"},
               {"NM", "X1"}, {"CT", "C1"}, {"US", "U1"}, {"MR", "M1"}};
  w = addWindow("", "CT");
  EXPECT_FALSE(w->fraImport->isVisibleTo(w.get()));
  w->chkImport->click();
  EXPECT_TRUE(w->fraImport->isVisibleTo(w.get()));
  for (const auto& c : cases) {
    Client().CurrentModality = c.modality;
    w->btnSearch->click();
    EXPECT_EQ(column(*w->fgridExam, 1), QL{c.code}) << c.modality;
  }
  w->txtSearch->setText("nothing");
  w->btnSearch->click();
  EXPECT_EQ(w->fgridExam->Rows(), 2);
  EXPECT_FALSE(w->fgridExam->isEnabled());
  w->txtSearch->clear();
  w->btnSearch->click();
  EXPECT_EQ(w->fgridExam->TextMatrix(0, 2), "Exam Description");
  w->show();
  w->txtDesc->setPlainText("Typed before.");
  QTest::mouseClick(w->fgridExam->viewport(), Qt::LeftButton, {},
                    w->fgridExam->visualRect(w->fgridExam->model()->index(0, 2)).center());
  EXPECT_EQ(w->txtDesc->toPlainText(), "Text of M1.");
  screenshot(w.get(), "frmExamCode_Add");

  // A refused insert: the database's error, the window open with its contents.
  refuseInserts("PACS", "tblExamCode");
  w->txtExamId->setText("CR1");
  w->btnAdd->click();
  EXPECT_TRUE(messages().back().contains("insert refused")) << messages().back().toStdString();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->txtDesc->toPlainText(), "Text of M1.");
}

TEST_P(Templates, AddFromTheCatalogueAndFromAResult) {
  if (!ready()) return;
  addCatalogue();
  frmExamCoded* w = open("CR");
  w->txtSearch->setText("X-RAY CHEST PA");
  ui::prompts().queueAnswer("txtDesc=From the catalogue.;optSex_0=1");
  w->btnAdd->click();
  EXPECT_EQ(stored(6, "exam_id"), "CR1");
  EXPECT_EQ(stored(6, "gender"), "F");
  EXPECT_EQ(column(*w->fgridExam, 1), (QL{"6", "2", "1"}));  // the search text stays
  w->btnClose->click();

  // Beside a result: modeless, the result's text and radiologist (with his name) filled in.
  addDoctor({"0045", "Zed", "Al", "Q", "MD", "A", "Y", QVariant(), QVariant()});
  QWidget owner;
  QPointer<frmExamCode_Add> add = qobject_cast<frmExamCode_Add*>(NewForm("frmExamCode_Add"));
  add->ExamName = "HEAD";
  add->Modality = "CT";
  add->ShowForResult(&owner, "The result's text.", "0045");
  EXPECT_TRUE(add->isVisible());
  EXPECT_FALSE(add->isModal());
  EXPECT_EQ(add->txtExamId->text(), "CT1");
  EXPECT_EQ(add->txtRadName->text(), "Zed, Al Q 0045");
  add->btnAdd->click();
  EXPECT_EQ(stored(7, "examcode"), "The result's text.");
  EXPECT_EQ(stored(7, "radiologist_id"), "0045");
  EXPECT_EQ(stored(7, "gender"), "");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(add.isNull());  // gone with its closing
}

TEST_P(Templates, EditUpdatesTextOwnerSexAndDate) {
  if (!ready()) return;
  addCatalogue();
  frmExamCoded* w = open("DX");
  ASSERT_EQ(column(*w->fgridExam, 1), (QL{"3", "2", "1"}));
  selectRow(*w->fgridExam, 3);
  // The edit window gets the caller's modality, loads the row, and refreshes the list.
  ui::prompts().queueAnswer("txtDesc=It's new.;txtRadId=;optSex_2=1");
  w->btnEdit->click();
  EXPECT_EQ(messages(), QL{"Exam Code successfully updated!"});
  EXPECT_EQ(stored(1, "examcode"), "It's new.");
  EXPECT_EQ(stored(1, "radiologist_id"), "");
  EXPECT_EQ(stored(1, "gender"), "");
  EXPECT_EQ(stored(1, "by_created"), "C1");
  EXPECT_EQ(stored(1, "by_updated"), "U7");
  db::Cursor c = conn_->exec(db::Statement(
      QStringLiteral("SELECT date_updated FROM %1 WHERE examcode_id = 1").arg(table("PACS", "tblExamCode"))));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.dateTime("date_updated"), QDate::currentDate().startOfDay());
  EXPECT_EQ(column(*w->fgridExam, 5), (QL{"  O'Brien view normal.  ", "It's new.", "Chest, male."}));

  frmExamCode_Edit edit;
  edit.Modality = "DX";
  edit.setValExamCodeID(2);
  ASSERT_TRUE(edit.Form_Load());
  EXPECT_EQ(edit.windowTitle(), " Edit Template");
  EXPECT_EQ(edit.lblModality->text(), "DX");
  EXPECT_EQ(edit.txtExamName->text(), "X-RAY CHEST PA");
  EXPECT_EQ(edit.txtRadId->text(), "D05");
  EXPECT_TRUE(edit.optSex[1]->isChecked());
  EXPECT_EQ(edit.txtDesc->toPlainText(), "Chest, male.");
  edit.txtDesc->setPlainText(" ");
  edit.btnUpdate->click();
  EXPECT_EQ(messages().back(), "Exam Code is required!");
  EXPECT_EQ(stored(2, "examcode"), "Chest, male.");
  // Insert with no counts puts one empty cell at the caret.
  edit.txtCols->setText("0");
  edit.txtRows->setText("0");
  edit.cmdInsertTable->click();
  QTextTable* t = nullptr;
  for (QTextFrame* f : edit.txtDesc->document()->rootFrame()->childFrames())
    if (auto* table = qobject_cast<QTextTable*>(f)) t = table;
  ASSERT_TRUE(t);
  EXPECT_EQ(t->rows(), 1);
  EXPECT_EQ(t->columns(), 1);
  screenshot(&edit, "frmExamCode_Edit");

  // An area gone: empty area fields, and an update writes an empty exam_id.
  frmExamCode_Edit orphan;
  orphan.setValExamCodeID(5);
  ASSERT_TRUE(orphan.Form_Load());
  EXPECT_EQ(orphan.txtExamId->text(), "");
  EXPECT_TRUE(orphan.optSex[2]->isChecked());
  orphan.btnUpdate->click();
  EXPECT_EQ(stored(5, "exam_id"), "");
  // An area that cannot be read (the database gone between the two reads) is no area gone: the
  // window says why and does not open, so no update empties the exam_id.
  const QString areaOfTwo = stored(2, "exam_id");
  ASSERT_NE(areaOfTwo, "");
  exec(db::Statement(QStringLiteral("ALTER TABLE %1 RENAME TO tblExam_unreadable").arg(table("PACS", "tblExam"))));
  frmExamCode_Edit unread;
  unread.setValExamCodeID(2);
  EXPECT_FALSE(unread.Form_Load());
  EXPECT_NE(messages().back(), "Exam Code successfully updated!");
  EXPECT_EQ(unread.txtExamId->text(), areaOfTwo);

  // A template deleted before the edit window loads.
  exec(db::Statement(QStringLiteral("DELETE FROM %1 WHERE examcode_id = 3").arg(table("PACS", "tblExamCode"))));
  selectRow(*w->fgridExam, 1);
  w->btnEdit->click();
  EXPECT_EQ(messages().back(), "ExamCode not found!");
}

// Two workstations edit one template: the window opened before the other's update writes nothing
// over it and says who changed it; one opened after updates as usual, and a template deleted
// meanwhile is said to be gone.
TEST_P(Templates, AnEditWindowOpenedBeforeAnotherUsersUpdateWritesNothingOverIt) {
  if (!ready()) return;
  addCatalogue();
  frmExamCode_Edit a, b;
  for (frmExamCode_Edit* w : {&a, &b}) {
    w->Modality = "DX";
    w->setValExamCodeID(2);
    ASSERT_TRUE(w->Form_Load());
  }
  b.txtDesc->setPlainText("B's text.");
  b.btnUpdate->click();
  ASSERT_EQ(stored(2, "examcode"), "B's text.");
  a.txtDesc->setPlainText("A's text.");
  a.btnUpdate->click();
  EXPECT_EQ(stored(2, "examcode"), "B's text.");
  EXPECT_EQ(messages().back(),
            "Not updated: U7 changed the template on " + QDate::currentDate().toString("M/d/yyyy") +
                " after this window opened it. Close this window and open the template again to see it.");
  EXPECT_EQ(a.result(), QDialog::Rejected);
  // B's window holds what it wrote: it updates again.
  b.txtDesc->setPlainText("B again.");
  b.btnUpdate->click();
  EXPECT_EQ(stored(2, "examcode"), "B again.");

  frmExamCode_Edit c;
  c.setValExamCodeID(2);
  ASSERT_TRUE(c.Form_Load());
  exec(db::Statement(QStringLiteral("DELETE FROM %1 WHERE examcode_id = 2").arg(table("PACS", "tblExamCode"))));
  c.btnUpdate->click();
  EXPECT_EQ(messages().back(), "Not updated: the template was deleted after this window opened it.");
  EXPECT_EQ(templateCount(), 4);
}

TEST_P(Templates, ToolDrivesTheWindows) {
  if (!ready()) return;
  if (GetParam() != db::Backend::SQLite) GTEST_SKIP() << "the tool finds the SQLite files through the config folder";
  shell::setHashIterations(1000);
  QString error;
  ASSERT_TRUE(shell::addUser(*conn_, {QStringLiteral("E01"), QStringLiteral("ONE^EMP")}, QStringLiteral("pw1"), &error))
      << error.toStdString();
  test::writeConnectionFile(folders_.config(), settings_);
  QString problems;
  const auto tool = [&](const QStringList& args, const QStringList& user = {"--user", "E01"}) {
    QProcess p;
    p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), user + QStringList{"templates"} + args);
    p.write("pw1\n");
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    problems = QString::fromUtf8(p.readAllStandardError());
    return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)};
  };
  // Nobody logged in: nothing is added.
  auto [rc, lines] = tool({"add", "--modality", "CR", "--area", "CHEST", "--text", "Not mine.", "--rad", "0045"}, {});
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(problems.contains("templates add needs a logged-in user")) << problems.toStdString();
  std::tie(rc, lines) = tool({"list", "--modality", "CR"}, {});
  EXPECT_FALSE(lines.join('\n').contains("Not mine.")) << lines.join('\n').toStdString();
  std::tie(rc, lines) = tool({"add", "--modality", "CR", "--area", "CHEST", "--text", "It's clear.", "--rad", "0045", "--sex", "F"});
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(lines, QL{"Message: Exam 'CHEST' not found, do you like to add it?"});
  // An area asked without a modality, on purpose, is added with an empty code, and found.
  std::tie(rc, lines) = tool({"add", "--modality", "", "--area", "NOMODAREA", "--text", "No modality."});
  EXPECT_EQ(rc, 0) << problems.toStdString() << lines.join('\n').toStdString();
  {
    db::Cursor c = conn_->exec(db::Statement(
        QStringLiteral("SELECT modality_code FROM %1 WHERE exam_id = 'NOMODAREA'").arg(table("PACS", "tblExam"))));
    ASSERT_TRUE(c.next());
    EXPECT_FALSE(c.value(0).isNull());
    EXPECT_EQ(c.text(QStringLiteral("modality_code")), "");
  }
  std::tie(rc, lines) = tool({"edit", "1", "--text", "It's edited.", "--modality", "CR"});
  EXPECT_EQ(lines, QL{"Message: Exam Code successfully updated!"});
  std::tie(rc, lines) = tool({"list", "--modality", "DX", "--sex", "F"});
  EXPECT_EQ(lines, (QL{"\tExamCode No\tExam ID\tArea\tRadiologist\tTemplate\tGender", "\t1\tCHEST\tCHEST\t\tIt's edited.\tF"}));
  std::tie(rc, lines) = tool({"export", "--modality", "CR", "--rad", "0045"});
  EXPECT_EQ(rc, 0);
  ASSERT_FALSE(lines.isEmpty());
  QFile file(lines.back());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("\"1|CHEST|CHEST|F|0045|It's edited.|\"\r\n"));
  std::tie(rc, lines) = tool({"export", "--modality", "US"});
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(lines.isEmpty());
  EXPECT_TRUE(problems.contains("no template matches")) << problems.toStdString();
  // A file that cannot be written is a failure with its reason, and no path is printed.
  const QString folder = QFileInfo(file.fileName()).absolutePath();
  file.close();
  ASSERT_TRUE(QDir(folder).removeRecursively());
  {
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  std::tie(rc, lines) = tool({"export", "--modality", "CR"});
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(problems.contains("The templates were not exported: cannot create folder ")) << problems.toStdString();
  EXPECT_TRUE(lines.filter("Templates.txt").isEmpty()) << lines.join('\n').toStdString();
  QFile::remove(folder);

  // A list that could not be read is no empty list.
  exec(db::Statement(QStringLiteral("DROP TABLE %1").arg(table("PACS", "tblExamCode"))));
  std::tie(rc, lines) = tool({"list", "--modality", "CR"});
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(problems.contains("the templates could not be read: ")) << problems.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Db, Templates, test::allBackends(), test::backendName);

}  // namespace
