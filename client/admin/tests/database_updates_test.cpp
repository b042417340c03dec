// "Database Updates" and the institution-controlled settings on both backends: "UpdateDB" on a
// client's databases twice, and the nine settings through the window, the readers and the
// client's start-up switches.
#include "client/admin/AdminForms.h"
#include "client/admin/DatabaseUpdates.h"

#include "client/core/ClientState.h"
#include "client/core/SettingsLoad.h"
#include "client/core/tests/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

using namespace tavren;
using namespace tavren::client;
using db::Statement;

namespace {

class DatabaseUpdates : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    RegisterAdminForms();
  }
  int settingRows() {
    db::Cursor c = conn_->exec(Statement("SELECT COUNT(*) FROM DICOM.Settings"));
    EXPECT_TRUE(c.next()) << c.error().toStdString();
    return c.value(0).toInt();
  }
  OptionsInstControlled* open() { return qobject_cast<OptionsInstControlled*>(NewForm(QStringLiteral("OptionsInstControlled"))); }
};

TEST_P(DatabaseUpdates, UpdateDbTwiceChangesNothingTheSecondTime) {
  const QStringList first = RunUpdateDB();
  for (const QString& line : first)
    EXPECT_TRUE(line.startsWith("Present ") || line.startsWith("Added ") || line.startsWith("Widened ") ||
                line == "Nothing to update.")
        << line.toStdString();
  const QStringList second = RunUpdateDB();
  EXPECT_EQ(second.back(), "Nothing to update.");
  EXPECT_TRUE(second.filter(QRegularExpression("^(Added|Widened) ")).isEmpty());
  EXPECT_TRUE(second.contains("Present DICOM.tblExamResultHist"));
  EXPECT_TRUE(logLines().contains("Nothing to update."));
  // One button: its group alone.
  auto* w = qobject_cast<frmDBUpdates*>(NewForm(QStringLiteral("frmDBUpdates")));
  ASSERT_TRUE(w);
  EXPECT_EQ(RunDBUpdateGroup("Add ReqNum to StudyTable"), QStringList{"Present DICOM.StudyTable.RequestNum"});
  w->cmdUpdateTemplateSizes->click();
  EXPECT_TRUE(prompted().isEmpty());
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR")) {
    w->show();
    w->grab().save(QString::fromLocal8Bit(dir) + "/frmDBUpdates.png");
    OptionsInstControlled* o = open();
    o->show();
    o->grab().save(QString::fromLocal8Bit(dir) + "/OptionsInstControlled.png");
  }
  UnloadForm(w);
}

TEST_P(DatabaseUpdates, InstitutionSettingsSaveOnceReadByAnySpellingAndSwitchOnly) {
  OptionsInstControlled* w = open();
  ASSERT_TRUE(w);
  for (QCheckBox* b : w->chkControl) EXPECT_FALSE(b->isChecked());
  EXPECT_TRUE(w->txtDatabaseType->text().isEmpty());
  w->chkControl[2]->setChecked(true);
  w->txtDatabaseType->setText("1");
  w->cmdSave->click();
  EXPECT_EQ(prompted(), QStringList{"Saved."});
  EXPECT_EQ(settingRows(), 9);
  EXPECT_EQ(LoadValue("SHOW FINDINGS AND CONCLUSION "), "1");
  EXPECT_EQ(LoadValue("Custom DB Type"), "1");
  EXPECT_EQ(Client().Settings.chkShowFindingsConclusion, 1);

  // A second save overwrites and adds nothing.
  OptionsInstControlled* again = open();
  EXPECT_TRUE(again->chkControl[2]->isChecked());
  again->chkControl[2]->setChecked(false);
  again->chkControl[6]->setChecked(true);
  again->cmdSave->click();
  EXPECT_EQ(settingRows(), 9);
  EXPECT_EQ(LoadValue("Show Findings and Conclusion"), "0");
  EXPECT_EQ(LoadValue("Show Patient Photo"), "1");

  // "1 " ticks the box but switches nothing on; only exactly "1" does.
  ASSERT_TRUE(SaveValue("Show Technologist in Report", "1 "));
  Client().Settings.ShowTechnologist = 0;
  EXPECT_TRUE(open()->chkControl[4]->isChecked());
  LoadInstitutionOptions();
  EXPECT_EQ(Client().Settings.ShowTechnologist, 0);

  // A name that tries to change the statement matches only itself.
  ASSERT_TRUE(SaveValue("x' OR '1'='1", "7"));
  EXPECT_EQ(LoadValue("x' OR '1'='1"), "7");
  EXPECT_EQ(LoadValue("Show Patient Photo"), "1");
  EXPECT_EQ(settingRows(), 10);
}

// Two workstations' windows over the institution's settings: the one opened first keeps what the
// other saved in a box it left alone, and refuses a box the other changed since it opened.
TEST_P(DatabaseUpdates, InstitutionSettingsKeepAnotherWorkstationsChange) {
  OptionsInstControlled* a = open();
  OptionsInstControlled* a2 = open();
  OptionsInstControlled* b = open();
  ASSERT_TRUE(a && a2 && b);
  b->chkControl[2]->setChecked(true);
  b->txtDatabaseType->setText("1");
  b->cmdSave->click();
  ASSERT_EQ(LoadValue("Show Findings and Conclusion"), "1");
  a->chkControl[6]->setChecked(true);
  a->cmdSave->click();
  EXPECT_EQ(prompted().back(), "Saved.");
  EXPECT_EQ(LoadValue("Show Findings and Conclusion"), "1");
  EXPECT_EQ(LoadValue("Custom DB Type"), "1");
  EXPECT_EQ(LoadValue("Show Patient Photo"), "1");
  EXPECT_EQ(settingRows(), 9);

  a2->txtDatabaseType->setText("2");
  a2->chkControl[0]->setChecked(true);
  a2->cmdSave->click();
  EXPECT_EQ(prompted().back(),
            "Not saved: \"Custom DB Type\" was changed on another workstation after this window opened it (it is now "
            "\"1\"). Close this window and open it again.");
  EXPECT_EQ(LoadValue("Custom DB Type"), "1");
  EXPECT_EQ(LoadValue(a2->chkControl[0]->text()), "0");
  EXPECT_EQ(Client().Settings.chkShowFindingsConclusion, 1);
}

TEST_P(DatabaseUpdates, NoSettingsTableLeavesClearBoxesAndTellsTheSave) {
  exec(Statement("DROP TABLE DICOM.Settings"));
  OptionsInstControlled* w = open();
  ASSERT_TRUE(w);
  EXPECT_EQ(logLines().filter("LoadValue error - you may need to update your database.").size(), 9);
  for (QCheckBox* b : w->chkControl) EXPECT_FALSE(b->isChecked());
  w->chkControl[0]->setChecked(true);
  w->show();
  w->cmdSave->click();
  // The write's own error is told; no "Saved.", and the window keeps its values.
  ASSERT_EQ(prompted().size(), 1);
  EXPECT_NE(prompted().front(), "Saved.");
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->chkControl[0]->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Db, DatabaseUpdates, test::allBackends(), test::backendName);

}  // namespace
