// The doctor, radiologist and coded-exam pickers and the area list, offscreen on both backends.
#include "PickerFixture.h"

#include "client/core/OptionsBox.h"
#include "client/results/frmExams.h"
#include "client/results/frmExams_Add.h"
#include "client/results/frmSelectDoc.h"
#include "client/results/frmSelectExamCoded.h"
#include "client/results/frmSelectRad.h"
#include "platform/ui/InputSimulation.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

using namespace tavren;
using namespace tavren::client;
using QL = QStringList;

// The doctors are there for each test, while areas and interpretations are added by the tests that
// need them. The helpers bind their values, so names with quotes can be stored as they are.
class Pickers : public test::PickerFixture {
 protected:
  void SetUp() override {
    PickerFixture::SetUp();
    if (!ready()) return;
    addDoctors();
  }
  // The same ID may be added under several modalities, which the delete and duplicate checks
  // depend on.
  void addArea(const char* id, const char* name, const char* modality) {
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (exam_id, exam_name, modality_code) VALUES (?, ?, ?)")
                           .arg(table("PACS", "tblExam")),
                       {id, name, modality}));
  }
  // The caller names the table because the modality groups have separate ones; CR, DX, NM and XR
  // share tbXRInterpretation.
  void addInterpretation(const char* tableName, const char* code, const char* description, const char* text) {
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (Code, Description, Interpretation) VALUES (?, ?, ?)")
                           .arg(table("Radiology", tableName)),
                       {code, description, text}));
  }
  // Gives -1 when no row comes back, so a failed query does not look like a count of 0.
  int count(const QString& sql, const QVariantList& values = {}) {
    db::Cursor c = conn_->exec(db::Statement(sql, values));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    return c.next() ? c.value(0).toInt() : -1;
  }
};

// One window serves the whole test, so the later steps also show what lasts between openings:
// valSearch is read again at each show, while the chosen doctor stays until the next Select.
TEST_P(Pickers, DoctorPickerListsActiveDoctorsByNameAndSelects) {
  if (!ready()) return;
  auto* w = DefaultFormAs<frmSelectDoc>("frmSelectDoc");
  ASSERT_TRUE(w);
  w->valSearch = "RO";
  w->show();
  EXPECT_EQ(w->windowTitle(), " Select Doctor ");
  EXPECT_EQ(w->txtSearch->text(), "RO");
  // Mixed case in the HIS, upper case typed: full-name order, the inactive Rosen left out.
  EXPECT_EQ(column(*w->fgridDoc, 2), (QL{"D05", "D02", "D01", "D07"}));
  // Six named columns plus column 0, which has no width.
  EXPECT_EQ(w->fgridDoc->Cols(), 7);
  EXPECT_EQ(w->fgridDoc->ColWidth(0), 0);
  EXPECT_EQ(w->fgridDoc->TextMatrix(0, 1), "Full Name");
  EXPECT_EQ(w->fgridDoc->TextMatrix(0, 6), "Title");
  EXPECT_TRUE(w->btnSelect->isEnabled());
  screenshot(w, "frmSelectDoc");

  // A doctor without middle name or title is listed by name and comes back in parts.
  chooseRow(*w->fgridDoc, 2);
  // Row 1 is D05, so row 2 is D02, the doctor with neither middle name nor title.
  w->btnSelect->click();
  EXPECT_TRUE(w->valOk());
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->DocCode(), "D02");
  // The full name keeps its separators when parts are missing: "roe", ", ", "Carl", a space, an
  // empty middle name, ". " and an empty title.
  EXPECT_EQ(w->DocName(), "roe, Carl . ");
  EXPECT_EQ((QL{w->strDocNameL, w->strDocNameF, w->strDocNameM, w->strDocNameT}), (QL{"roe", "Carl", "", ""}));

  // An empty box lists every active doctor; a quote is a quote.
  for (const auto& [search, codes] : {std::pair{QString(), QL{"D06", "D05", "D02", "D01", "D07", "D04", "D08"}},
                                      std::pair{QStringLiteral("O'N"), QL{"D06"}}}) {
    w->valSearch = search;
    w->show();
    EXPECT_EQ(column(*w->fgridDoc, 2), codes) << search.toStdString();
    w->btnClose->click();
    EXPECT_FALSE(w->valOk());
    EXPECT_EQ(w->DocCode(), "D02");  // kept until the next Select
  }
  // The grid still holds the result of the last search in the loop, "O'N".
  EXPECT_EQ(column(*w->fgridDoc, 1), QL{"O'Neil, Pat F. DR"});

  // Nothing found: the heading and one empty row, nothing to choose.
  w->valSearch = "ZZ";
  w->show();
  // The blank row counts in Rows(), so 2 means no hits; the disabled grid and Select button tell
  // it apart from one real hit.
  EXPECT_EQ(w->fgridDoc->Rows(), 2);
  EXPECT_FALSE(w->fgridDoc->isEnabled());
  EXPECT_FALSE(w->btnSelect->isEnabled());
  w->btnClose->click();

  // Shown modally with its owner, answered by Select.
  QWidget owner;
  owner.resize(400, 300);
  owner.show();
  w->valSearch = "SMI";
  // The answer must be queued before ShowModal, which does not return until the dialog is closed.
  // No row is chosen first, so Select takes the single hit, Smith.
  ui::prompts().queueAnswer("btnSelect");
  EXPECT_TRUE(w->ShowModal(&owner));
  EXPECT_EQ(w->DocCode(), "D04");
  EXPECT_EQ(w->DocName(), "Smith, Bob D. MD");
  // The script state carries the window's properties by name, including read-only ones such as
  // DocCode.
  const QJsonObject state = w->scriptState();
  EXPECT_EQ(state["valOk"].toBool(), true);
  EXPECT_EQ(state["DocCode"].toString(), "D04");
  EXPECT_EQ(state["strDocNameF"].toString(), "Bob");
}

TEST_P(Pickers, DoctorPickerKeys) {
  if (!ready()) return;
  auto* w = DefaultFormAs<frmSelectDoc>("frmSelectDoc");
  w->valSearch = "RO";
  w->show();
  // Typed letters turn upper case; Enter reloads and the box keeps the focus.
  w->txtSearch->setFocus();
  QTest::keyClicks(w->txtSearch, "ss");
  // The two letters are added to the "RO" that came from valSearch, and among the active doctors
  // "ROSS" fits Rossi alone.
  EXPECT_EQ(w->txtSearch->text(), "ROSS");
  QTest::keyClick(w->txtSearch, Qt::Key_Return);
  EXPECT_EQ(column(*w->fgridDoc, 2), QL{"D01"});
  EXPECT_EQ(w->focusWidget(), w->txtSearch);
  EXPECT_TRUE(w->isVisible());
  // Down arrow gives the grid the focus; Enter there selects.
  QTest::keyClick(w->txtSearch, Qt::Key_Down);
  EXPECT_EQ(w->focusWidget(), w->fgridDoc);
  // No row was picked by hand: after loading, the first row is the current one, and Enter takes
  // it.
  QTest::keyClick(w->fgridDoc, Qt::Key_Return);
  EXPECT_TRUE(w->valOk());
  EXPECT_EQ(w->DocCode(), "D01");
  // Closed from its title bar: no choice this time.
  w->show();
  w->close();
  EXPECT_FALSE(w->valOk());
  EXPECT_EQ(w->DocCode(), "D01");

  // Close is no cancel button: Escape closes from the box and the grid only.
  w->show();
  w->btnSearch->setFocus();
  QTest::keyClick(w->btnSearch, Qt::Key_Escape);
  EXPECT_TRUE(w->isVisible());
  w->txtSearch->setFocus();
  QTest::keyClick(w->txtSearch, Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(w->valOk());
}

TEST_P(Pickers, DoctorBrowseNeedsTheHost) {
  if (!ready()) return;
  auto* w = DefaultFormAs<frmSelectDoc>("frmSelectDoc");
  w->show();
  // No host has been set in the client state yet, so the button is disabled.
  EXPECT_FALSE(w->cmdDoctors->isEnabled());
  w->btnClose->click();

  test::RecordingHost host;
  shell::testing::RecordingHostCore core;
  ClientState& s = Client();
  s.HostProgram = &host;
  s.HostTVrn = &core;
  s.HostAvailable = true;
  // The host is put in place before this second show, because the button's state is settled when
  // the window opens.
  w->show();
  ASSERT_TRUE(w->cmdDoctors->isEnabled());
  w->cmdDoctors->click();
  EXPECT_TRUE(host.calls.contains("newbrowse"));
  // The recording host notes the calls and properties it receives, so the browse can be checked
  // without a real host; 0 here means deletion is switched off.
  EXPECT_TRUE(host.calls.contains("StaffAllowDelete 0"));
  EXPECT_EQ(host.property("PropOperation").toString(), "FAE");
  EXPECT_EQ(host.property("PropTable").toString(), "tbCoDoctor");
  EXPECT_TRUE(w->isVisible());  // nothing reloaded, nothing closed
  // The client state outlives this test, but host and core are locals. The pointers are cleared so
  // that nothing later reaches objects that are gone.
  s.HostAvailable = false;
  s.HostProgram = nullptr;
  s.HostTVrn = nullptr;
}

TEST_P(Pickers, RadiologistPickerNarrowsAndTellsTheQualification) {
  if (!ready()) return;
  auto* w = DefaultFormAs<frmSelectRad>("frmSelectRad");
  w->valSearch = "R";
  w->show();
  EXPECT_TRUE(w->chkAllDoctors->isChecked());
  // Radiologists and sonologists only: not the inactive sonologist, not Tan, not Rowe.
  EXPECT_EQ(column(*w->fgridUser, 2), (QL{"D05", "D02", "D01"}));
  w->chkAllDoctors->setChecked(false);
  EXPECT_EQ(column(*w->fgridUser, 2), (QL{"D05", "D02", "D01"}));  // applies at the next load
  w->fgridUser_refresh();
  // Rowe has "N" and an empty flag, so D07 appears only once the filter is off and the list has
  // been loaded again.
  EXPECT_EQ(column(*w->fgridUser, 2), (QL{"D05", "D02", "D01", "D07"}));
  EXPECT_EQ(w->fgridUser->TextMatrix(0, 4), "Specialization");

  // The sonologist flag decides the text. D01 has none and reads as radiologist, D05 has both
  // flags and reads as sonologist, and D07 has neither set and still reads as radiologist. Without
  // a specialisation, as for D02, nothing follows the colon.
  const struct {
    const char* code;
    const char* name;
    const char* radSon;
  } cases[] = {{"D01", "Rossi, Anna B", "Radiologist, Specialties: Neuro"},
               {"D05", "ROBLES, Dan E", "Sonologist, Specialties: Body"},
               {"D02", "roe, Carl ", "Sonologist, Specialties: "},
               {"D07", "Rowe, Eve G", "Radiologist, Specialties: "}};
  for (const auto& c : cases) {
    w->show();  // loads again: the box set, the search from valSearch
    w->chkAllDoctors->setChecked(false);
    w->fgridUser_refresh();
    // The row is looked up by code in the unfiltered list, since D07 is missing from the filtered
    // one.
    chooseRow(*w->fgridUser, rowOf(*w->fgridUser, 2, c.code));
    // Key_Enter is the keypad key; the doctor picker's test uses Key_Return, the main one.
    QTest::keyClick(w->fgridUser, Qt::Key_Enter);
    EXPECT_TRUE(w->valOk());
    EXPECT_EQ(w->RadCode(), c.code);
    EXPECT_EQ(w->strRadCode, c.code);
    EXPECT_EQ(w->RadName(), c.name);
    EXPECT_EQ(w->RadSon, c.radSon);
  }

  // A sonologist's empty flag reads as radiologist; a quote is a quote.
  w->valSearch = "O'";
  w->show();
  EXPECT_EQ(column(*w->fgridUser, 2), QL{"D06"});
  // Select without choosing a row takes the first, here O'Neil, whose sonologist flag is an empty
  // string.
  w->btnSelect->click();
  EXPECT_EQ(w->RadSon, "Radiologist, Specialties: ");
  screenshot(w, "frmSelectRad");

  // Close is the cancel button: Escape closes from anywhere.
  w->show();
  w->btnSearch->setFocus();
  QTest::keyClick(w->btnSearch, Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(w->valOk());
  // Closing without a choice keeps the code of the last Select.
  EXPECT_EQ(w->RadCode(), "D06");
}

TEST_P(Pickers, CodedExamsFollowTheBoxForTheListAndTheStoredSettingForAdd) {
  if (!ready()) return;
  addArea("CT1", "Head", "CT");
  addArea("CT2", "abdomen", "CT");
  addArea("CR1", "Chest", "CR");
  addInterpretation("tbXRInterpretation", "X1", "Chest PA", "Normal chest.");
  addInterpretation("tbXRInterpretation", "X2", "O'Brien view", "Normal.");
  addInterpretation("tbCTInterpretation", "C1", "Brain", "No bleed.");
  auto* w = DefaultFormAs<frmSelectExamCoded>("frmSelectExamCoded");
  ClientState& s = Client();

  // The cases build on each other and must stay in this order. The DX case adds N-DX to the table
  // NM shares, so the NM case lists it. Rows come in order of description: "Chest PA", "New exam",
  // "O'Brien view" gives X1, N-DX, X2. In the first two cases box and stored setting differ, so
  // list and add use different tables.
  const struct {
    int box, stored;
    const char* modality;
    QL listed;            // column 1
    const char* addedTo;  // database.table the add goes to
  } cases[] = {{1, 0, "CT", {"CT2", "CT1"}, "Radiology.tbCTInterpretation"},
               {0, 1, "CR", {"X1", "X2"}, "PACS.tblExam"},
               {0, 0, "DX", {"X1", "X2"}, "Radiology.tbXRInterpretation"},
               {0, 0, "NM", {"X1", "N-DX", "X2"}, "Radiology.tbXRInterpretation"},
               {0, 0, "US", {}, "Radiology.tbULInterpretation"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modality);
    s.Options.setValue("chkUsePacsDBExamCodes", c.box);
    s.Settings.UsePacsDBExamCodes = c.stored;
    w->ShowModeless(c.modality);
    // isVisibleTo asks about the label's own state within the window, whether or not the window
    // itself is on screen.
    EXPECT_EQ(w->lblPacsDB->isVisibleTo(w), c.box == 1);
    // The US table is empty, and an empty list shows as one blank row, hence one empty string.
    EXPECT_EQ(column(*w->fgridExam, 1), c.listed.isEmpty() ? QL{""} : c.listed);
    EXPECT_EQ(w->fgridExam->TextMatrix(0, 3), c.box == 1 ? "modality_code" : "Interpretation");

    // Messages of earlier cases are still in the transcript, so only those after this point are
    // compared.
    const qsizetype before = messages().size();
    w->txtExamIDAdd->setText(QStringLiteral("N-%1").arg(c.modality));
    w->txtExamNameAdd->setText("New exam");
    w->txtInterpret->setPlainText("Text of it.");
    w->cmdAdd->click();
    EXPECT_EQ(messages().mid(before), QL{"OK"});
    const QStringList dbTable = QString::fromLatin1(c.addedTo).split('.');
    // The PACS table keeps the ID in exam_id, the HIS tables in Code.
    const QString idColumn = dbTable[1] == "tblExam" ? "exam_id" : "Code";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?")
                        .arg(conn_->dialect().table(dbTable[0], dbTable[1]), idColumn),
                    {QStringLiteral("N-%1").arg(c.modality)}),
              1);
    EXPECT_EQ(w->txtExamIDAdd->text(), QStringLiteral("N-%1").arg(c.modality));  // the boxes keep their texts
    // Closing makes the next ShowModeless load the list; on an open window it would just change
    // the modality.
    w->btnClose->click();
  }
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE exam_id = 'N-CR' AND modality_code = 'CR'")
                      .arg(table("PACS", "tblExam"))),
            1);

  // Select takes the three columns; a quote is a quote; typed letters turn upper case.
  s.Options.setValue("chkUsePacsDBExamCodes", 0);
  w->ShowModeless("XR");
  w->txtSearch->clear();
  QTest::keyClicks(w->txtSearch, "o'b");
  EXPECT_EQ(w->txtSearch->text(), "O'B");
  QTest::keyClick(w->txtSearch, Qt::Key_Return);
  ASSERT_EQ(column(*w->fgridExam, 1), QL{"X2"});
  w->btnSelect->click();
  EXPECT_TRUE(w->valOk());
  // From a HIS table the three values are code, description and interpretation text.
  EXPECT_EQ((QL{w->valExamCode(), w->valExamDesc(), w->valExamResult()}), (QL{"X2", "O'Brien view", "Normal."}));

  // Opened again while open: forward, with the modality of the next load.
  w->txtSearch->clear();
  w->ShowModeless("XR");
  w->ShowModeless("CT");
  // These are still the XR rows although the modality is now CT. N-CR is absent because that case
  // added to the PACS table.
  EXPECT_EQ(column(*w->fgridExam, 1), (QL{"X1", "N-DX", "N-NM", "X2"}));
  w->btnSearch->click();
  // The search reloads with CT: "Brain" comes before "New exam", the row the first case added.
  EXPECT_EQ(column(*w->fgridExam, 1), (QL{"C1", "N-CT"}));
  screenshot(w, "frmSelectExamCoded");
  w->btnClose->click();
}

TEST_P(Pickers, CodedExamFailuresKeepTheWindowUsable) {
  if (!ready()) return;
  addInterpretation("tbXRInterpretation", "X1", "Chest PA", "Normal chest.");
  auto* w = DefaultFormAs<frmSelectExamCoded>("frmSelectExamCoded");
  w->ShowModeless("CR");
  // A refused insert: its error, no "OK", the boxes kept.
  refuseInserts("Radiology", "tbXRInterpretation");
  w->txtExamIDAdd->setText("X9");
  w->txtExamNameAdd->setText("Ribs");
  w->cmdAdd->click();
  // Fatal on purpose: back() on an empty list is undefined.
  ASSERT_FALSE(messages().isEmpty());
  EXPECT_TRUE(messages().back().contains("insert refused")) << messages().back().toStdString();
  EXPECT_FALSE(messages().contains("OK"));
  EXPECT_EQ(w->txtExamNameAdd->text(), "Ribs");
  // The failed add wrote nothing and the list still shows its one row.
  EXPECT_EQ(column(*w->fgridExam, 1), QL{"X1"});

  // A list that cannot be read: the database's error, an empty grid, no Select, still open.
  exec(db::Statement(QStringLiteral("DROP TABLE %1").arg(table("Radiology", "tbMRInterpretation"))));
  w->ShowModeless("MR");
  // The window is already open, so ShowModeless above changed just the modality. This click does
  // the loading that fails.
  w->btnSearch->click();
  EXPECT_TRUE(messages().back().contains("tbMRInterpretation", Qt::CaseInsensitive)) << messages().back().toStdString();
  EXPECT_EQ(w->fgridExam->Rows(), 2);
  // Rows() counts the heading and the blank row even after a failure, while ListedRows() gives the
  // number of records.
  EXPECT_EQ(w->ListedRows(), 0);
  EXPECT_FALSE(w->btnSelect->isEnabled());
  EXPECT_TRUE(w->isVisible());
  // A failed load must not stick: a modality whose table can be read makes Select available again.
  w->ShowModeless("CR");
  w->btnSearch->click();
  EXPECT_TRUE(w->btnSelect->isEnabled());
  w->btnClose->click();
}

TEST_P(Pickers, SettingsWindowOpensTheCodedExamsForItsModality) {
  if (!ready()) return;
  addArea("MG1", "Breast", "MG");
  Client().Options.setValue("chkUsePacsDBExamCodes", 1);
  auto* box = qobject_cast<OptionsBox*>(NewForm("OptionsBox"));
  ASSERT_TRUE(box);
  auto* cmdExams = box->findChild<QPushButton*>("cmdExams");
  auto* cmdDocSig = box->findChild<QPushButton*>("cmdDocSig");
  ASSERT_TRUE(cmdExams && cmdDocSig);
  EXPECT_TRUE(cmdExams->isEnabled());
  EXPECT_TRUE(cmdDocSig->isEnabled());
  // Set after the Settings window was made, so the modality has to be read when the button is
  // clicked.
  Client().Options.setText("txtModality", "MG");
  cmdExams->click();
  auto* w = qobject_cast<frmSelectExamCoded*>(LoadedDefaultForm("frmSelectExamCoded"));
  ASSERT_TRUE(w && w->isVisible());
  // Not being modal leaves the Settings window usable, and the next click there opens a second
  // window beside this one.
  EXPECT_FALSE(w->isModal());
  EXPECT_EQ(column(*w->fgridExam, 1), QL{"MG1"});
  cmdDocSig->click();
  QWidget* sig = LoadedDefaultForm("frmDocSig");
  ASSERT_TRUE(sig && sig->isVisible());
  EXPECT_EQ(sig->windowTitle(), "Images / Logos / Doctors Signature");
}

// HEAD exists under CT and MR, so each step can show whether it keeps to its modality.
TEST_P(Pickers, AreaListSearchSelectDeleteAddAndPlace) {
  if (!ready()) return;
  addArea("HEAD", "Head", "CT");
  addArea("ABD", "abdomen", "CT");
  addArea("ABD2", "Abdomen, pelvis", "CT");
  addArea("OB", "O'Brien", "CT");
  addArea("HEAD", "Head", "MR");
  auto* w = DefaultFormAs<frmExams>("frmExams");
  w->Modality = "CT";
  w->show();
  EXPECT_EQ(w->windowTitle(), " Area");
  EXPECT_EQ(w->lblModality->text(), "CT");
  EXPECT_EQ(column(*w->fgridExam, 1), (QL{"ABD", "ABD2", "HEAD", "OB"}));
  screenshot(w, "frmExams");
  EXPECT_EQ((QL{w->fgridExam->TextMatrix(0, 1), w->fgridExam->TextMatrix(0, 2), w->fgridExam->TextMatrix(0, 3)}),
            (QL{"Exam ID", "Exam Name", "Mod."}));
  // The quote occurs in a name and in no ID, so the second search shows that names are searched.
  for (const auto& [search, ids] : {std::pair{"AB", QL{"ABD", "ABD2"}}, std::pair{"O'", QL{"OB"}}}) {
    w->txtSearch->setText(search);
    w->btnSearch->click();
    EXPECT_EQ(column(*w->fgridExam, 1), ids) << search;
  }
  w->txtSearch->clear();
  QTest::keyClick(w->txtSearch, Qt::Key_Return);
  // rowOf counts the heading as row 0, the model does not: ABD2 is grid row 2 and model row 1.
  const QModelIndex abd2 = w->fgridExam->model()->index(rowOf(*w->fgridExam, 1, "ABD2") - 1, 1);
  // Item views receive mouse events on their viewport, and visualRect gives positions in its
  // coordinates.
  ui::SendDoubleClick(w->fgridExam->viewport(), Qt::LeftButton, w->fgridExam->visualRect(abd2).center());
  EXPECT_TRUE(w->valOk());
  EXPECT_EQ(w->valExamId(), "ABD2");
  EXPECT_EQ(w->valExamName(), "Abdomen, pelvis");

  // Delete: at once, only the caller's modality.
  w->show();
  chooseRow(*w->fgridExam, rowOf(*w->fgridExam, 1, "HEAD"));
  w->cmdDel->click();
  EXPECT_EQ(column(*w->fgridExam, 1), (QL{"ABD", "ABD2", "OB"}));
  // Of the two HEAD rows one is left, the MR one.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE exam_id = 'HEAD'").arg(table("PACS", "tblExam"))), 1);
  EXPECT_TRUE(messages().isEmpty());

  // Add under the modality box's text; the list keeps the caller's modality.
  w->lblModality->setText("MR");
  // Queued before the click because the add dialog is modal; the answer fills its name box and
  // lets it finish.
  ui::prompts().queueAnswer("txtExamNameAdd=SPINE");
  w->cmdAdd->click();
  EXPECT_TRUE(Client().ExamAreaAdded);
  // Just a name was entered, and it is stored as the ID as well.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE exam_id = 'SPINE' AND exam_name = 'SPINE' "
                                 "AND modality_code = 'MR'")
                      .arg(table("PACS", "tblExam"))),
            1);
  EXPECT_EQ(column(*w->fgridExam, 1), (QL{"ABD", "ABD2", "OB"}));
  // A cancelled add reloads the list unchanged.
  w->lblModality->setText("CT");
  ui::prompts().queueAnswer("cancel");
  w->cmdAdd->click();
  EXPECT_EQ(column(*w->fgridExam, 1), (QL{"ABD", "ABD2", "OB"}));

  // The window comes back where it was closed.
  w->move(210, 140);
  QTest::keyClick(w->txtSearch, Qt::Key_Escape);
  EXPECT_FALSE(w->valOk());
  // Escape leaves the area taken by the earlier double click.
  EXPECT_EQ(w->valExamId(), "ABD2");
  // Moves the hidden window, to show that the place restored is the one at closing and not the
  // latest one.
  w->move(5, 5);
  w->show();
  EXPECT_EQ(w->pos(), QPoint(210, 140));
  w->btnClose->click();
}

TEST_P(Pickers, AddAreaRefusesAnIdTheModalityHasAndStoresNamesAsTyped) {
  if (!ready()) return;
  addArea("HEAD", "Head", "CT");
  frmExams_Add add;
  add.Modality = "CT";
  add.show();
  EXPECT_EQ(add.windowTitle(), "Add Area");
  EXPECT_EQ(add.size(), QSize(571, 179));
  EXPECT_EQ(add.lblModality->text(), "CT");
  // The ID box stays hidden, as the ID follows from the name.
  EXPECT_FALSE(add.txtExamIDAdd->isVisible());
  screenshot(&add, "frmExams_Add");
  // Typing into the modality box changes nothing: the area goes under the caller's modality.
  add.lblModality->setText("MR");
  add.txtExamNameAdd->setText("head ");
  // "head " is refused against HEAD, so neither case nor the trailing space makes a new area. MR
  // has no HEAD here, so the refusal also shows that the check used CT.
  add.cmdAdd->click();
  EXPECT_EQ(messages(), QL{"Exam ID already exists."});
  EXPECT_TRUE(add.isVisible());
  EXPECT_FALSE(Client().ExamAreaAdded);

  // The text is bound twice because ID and name must both equal what was typed.
  const auto stored = [&](const QString& id, const char* modality) {
    return count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE exam_id = ? AND exam_name = ? AND modality_code = ?")
                     .arg(table("PACS", "tblExam")),
                 {id, id, QString::fromLatin1(modality)});
  };
  // The same name under another modality; an empty name; a name with quotes, as typed.
  for (const auto& [name, modality] : {std::pair{"HEAD", "US"}, std::pair{"", "CT"}, std::pair{"x' OR '1'='1", "CT"}}) {
    SCOPED_TRACE(name);
    // A successful add closes the dialog, so each case gets its own. HEAD is accepted under US
    // because the ID is taken only within CT.
    frmExams_Add one;
    one.Modality = QString::fromLatin1(modality);
    one.show();
    one.txtExamNameAdd->setText(QString::fromLatin1(name));
    // Reset for each case, so that the check below cannot pass on the flag of an earlier add.
    Client().ExamAreaAdded = false;
    one.cmdAdd->click();
    EXPECT_FALSE(one.isVisible());
    EXPECT_EQ(one.result(), QDialog::Accepted);
    EXPECT_TRUE(Client().ExamAreaAdded);
    EXPECT_EQ(stored(QString::fromLatin1(name), modality), 1);
  }
  // Still the one refusal from above: a successful add shows no message.
  EXPECT_EQ(messages().size(), 1);

  // Cancelling after an add leaves the flag as the add set it.
  add.btnClose->click();
  EXPECT_FALSE(add.isVisible());
  EXPECT_TRUE(Client().ExamAreaAdded);

  // An insert the database refuses: its text, the dialog stays, the flag untouched.
  refuseInserts("PACS", "tblExam");
  // Cleared again, since the adds above left it true and a failed add must not set it.
  Client().ExamAreaAdded = false;
  frmExams_Add refused;
  refused.Modality = "MR";
  refused.show();
  refused.txtExamNameAdd->setText("SPINE");
  refused.cmdAdd->click();
  // The second message is the database's. SPINE is new under MR, so the duplicate check passes and
  // the insert itself is what fails.
  ASSERT_EQ(messages().size(), 2);
  EXPECT_TRUE(messages().last().contains("insert refused")) << messages().last().toStdString();
  EXPECT_TRUE(refused.isVisible());
  EXPECT_FALSE(Client().ExamAreaAdded);
}

// Runs each test once per backend, with the backend in its name. Without this line the TEST_P
// bodies would not run.
INSTANTIATE_TEST_SUITE_P(Db, Pickers, test::allBackends(), test::backendName);

}  // namespace
