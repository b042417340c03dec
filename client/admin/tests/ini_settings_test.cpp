// The INI settings window over tavrenpacs.ini: what a file's lines show, a save written whole in
// its fixed order and read back, the file read again at each showing, and a failed save that
// leaves the old file as it was.
#include "client/admin/AdminForms.h"
#include "client/admin/InstitutionIni.h"
#include "client/admin/OptionsINI.h"

#include "client/core/OptionsBox.h"
#include "client/core/StartUp.h"
#include "client/core/tests/ClientTestSupport.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/WriteFailure.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <fstream>
#include <map>
#include <sstream>

using namespace tavren;
using namespace tavren::client;
namespace fs = std::filesystem;

namespace {

// Checks the INI settings window and the InstitutionIni object behind it against a real
// tavrenpacs.ini among temporary folders. writeIni() prepares the file, showing the window or
// calling LoadINI() reads it, a click on cmdSaveINI writes it, and readIni() returns the raw
// bytes. What the window says goes to scripted prompts, and messages() lists those texts in order.
// Client state is reset before and after each test, so that windows and settings do not pass from
// one to the next.
class IniSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    prompts_ = &test::scriptedPrompts();
    test::ClientTest::resetClient();
    RegisterCoreForms();
    RegisterAdminForms();
    Client().SystemDrive = QString::fromStdString(folders_.data().string());
  }
  void TearDown() override { test::ClientTest::resetClient(); }

  fs::path iniFile() const { return fs::path(InstitutionIniPath().toStdString()); }
  void writeIni(const std::string& text) {
    fs::create_directories(iniFile().parent_path());
    // Binary mode keeps each "\r\n" as given. The temporary stream closes at the end of the
    // statement, so the text is written before the code under test opens the file.
    std::ofstream(iniFile(), std::ios::binary) << text;
  }
  // A missing file reads as "", just like an empty one, so a test that must tell them apart also
  // asks whether the file exists.
  std::string readIni() const {
    std::ifstream in(iniFile(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The texts pile up over a test, so the tests compare either the whole list or its last entry.
  QStringList messages() const {
    QStringList texts;
    for (const auto& r : prompts_->transcript()) texts << QString::fromStdString(r.text);
    return texts;
  }
  // Gives null when the form is missing or of another type, which is why callers assert the result
  // before using it.
  OptionsINI* showWindow() {
    auto* w = qobject_cast<OptionsINI*>(DefaultForm(QStringLiteral("OptionsINI")));
    if (w) w->show();
    return w;
  }

  // As a member it exists before SetUp runs and outlasts TearDown, so the folders are there as
  // long as the forms are.
  test::TempSuiteFolders folders_;
  ui::PromptService* prompts_ = nullptr;
};

TEST_F(IniSettings, WhatTheFileShows) {
  // Most of these keys read "0" when absent, but Ret, Root and the three sensitivities fall back
  // to "1".
  const std::map<QString, QString> missing = {{"PrintNode", "0"},
                                              {"PrintPort", "0"},
                                              {"FilmSize", "0"},
                                              {"PrintFormat", "0"},
                                              {"StorageAE", "0"},
                                              {"Port", "0"},
                                              {"DisallowDeptPast", "0"},
                                              {"ShowTechnologist", "0"},
                                              {"ISONum", "0"},
                                              {"Ret", "1"},
                                              {"Root", "1"},
                                              {"RequireTechnologist", "0"},
                                              {"WLSensCT", "1"},
                                              {"WLSensCR", "1"},
                                              {"WLSensMR", "1"},
                                              {"OnlySameUserCanEdit", "0"}};
  // The map names only the keys a case is about; the others are not checked. readable says whether
  // the load is expected to report no failed step.
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    std::map<QString, QString> shown;
    bool readable;
  } cases[] = {{"no file", nullptr, missing, true},
               {"an empty print port", "PrintPort = \r\n", {{"PrintPort", "104"}}, true},
               {"a key in other case without blanks", "printnode=host7 \r\n", {{"PrintNode", "host7"}}, true},
               {"a key twice", "PrintAE = FIRST\r\nPrintAE = SECOND\r\n", {{"PrintAE", "FIRST"}}, true},
               {"asynchronous move", "Ret = 3\r\n", {{"Ret", "3"}}, true},
               {"a retrieve number out of range", "Ret = 7\r\n", {{"Ret", "1"}}, true},
               {"study root", "Root = 2\r\n", {{"Root", "2"}}, true},
               {"an equals sign in the value", "ISONum = ISO=9001 = x\r\n", {{"ISONum", "ISO=9001 = x"}}, true},
               {"a sensitivity of zero and one of a half",
                "WLSensCT = 0\r\nWLSensMR = 0.5\r\n",
                {{"WLSensCT", "1"}, {"WLSensMR", "0.5"}},
                true},
               {"check boxes from a leading number",
                "DisallowDeptPast = 1abc\r\nShowTechnologist = 2\r\n",
                {{"DisallowDeptPast", "1"}, {"ShowTechnologist", "2"}},
                true},
               // A key that is no number stops only itself.
               {"a strict key that is no number",
                "OnlySameUserCanEdit = yes\r\nWLSensCR = 3\r\nShowTechnologist = 1\r\n",
                {{"OnlySameUserCanEdit", "0"}, {"WLSensCR", "3"}, {"ShowTechnologist", "1"}},
                false},
               {"an empty sensitivity", "WLSensCT =\r\nRoot = 2\r\n", {{"WLSensCT", "1"}, {"Root", "2"}}, false},
               {"a check box number it cannot take",
                "RequireTechnologist = 5\r\nISONum = X\r\n",
                {{"RequireTechnologist", "0"}, {"ISONum", "X"}},
                false}};
  // Some odd values are replaced silently and others count as a failure. Ret = 7 becomes 1, a
  // sensitivity of 0 becomes 1 and an empty PrintPort becomes 104, all with a clean result. An
  // empty sensitivity, a word in OnlySameUserCanEdit or a check box number of 5 makes the load
  // report a failure, yet the keys after it are still read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed each time, so the case without a file does not find the file of an earlier one.
    fs::remove(iniFile());
    if (c.file) writeIni(c.file);
    // A new object per case, since a value left from the previous load could hide a key that was
    // not read.
    InstitutionIni ini;
    EXPECT_EQ(ini.LoadINI() == 0, c.readable);
    for (const auto& [key, value] : c.shown) EXPECT_EQ(ini.value(key), value) << key.toStdString();
    EXPECT_TRUE(fs::exists(iniFile()));
    if (!c.file) {
      EXPECT_EQ(readIni(), "");  // a missing file is created empty
    }
  }
}

TEST_F(IniSettings, TheWindowShowsTheFileAtEachShowingAndComplainsOnce) {
  // Two keys here are unreadable, OnlySameUserCanEdit and WLSensCT, yet one message is expected:
  // both belong to the same step of the load, and a step complains once.
  writeIni(
      "PrintNode = printer9\r\nRet = 2\r\nRoot = 2\r\nOnlySameUserCanEdit = x\r\nWLSensCT = y\r\n"
      "ShowTechnologist = 0\r\nFilmSize = 14INx17IN\r\n");
  OptionsINI* w = showWindow();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->aPrintNode->text(), "printer9");
  EXPECT_EQ(w->aFilmSize->currentText(), "14INx17IN");
  // Ret picks one of three buttons: 1 is aCGET, 2 is aS_CMOVE and 3 is aA_CMOVE.
  EXPECT_TRUE(w->aS_CMOVE->isChecked());
  EXPECT_TRUE(w->StudyRoot->isChecked());
  EXPECT_FALSE(w->chkShowTechnologist->isChecked());
  EXPECT_EQ(w->txtCTSens->text(), "1");  // the design value stays where the key is unreadable
  EXPECT_EQ(messages(), QStringList{"Check INI file."});
  EXPECT_TRUE(w->chkAsyncRequests->isHidden());
  EXPECT_TRUE(w->cboMagnification->isHidden());

  // Closed and shown again: the file, not the design values.
  w->aPrintNode->setText("typed");
  w->close();
  // Carries out any deletion the close has left pending, so the next showing does not meet a
  // window half way through closing.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  writeIni("PrintNode = printer10\r\n");
  w = showWindow();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->aPrintNode->text(), "printer10");
  EXPECT_EQ(w->aPrintAE->text(), "0");
  EXPECT_TRUE(w->aCGET->isChecked());
  // On a screen lower than its frames the window fits and its frames scroll.
  QCoreApplication::processEvents();
  const QRect room = w->screen()->availableGeometry();
  EXPECT_LE(w->height(), room.height());
  auto* scroll = w->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  // A screen tall enough for all the frames leaves nothing to scroll, so the scroll bars are
  // checked only on a lower one.
  if (scroll->widget()->sizeHint().height() > room.height()) {
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
  }
  // The picture is taken only when the environment variable names a folder, and no check depends
  // on it.
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR")) w->grab().save(QString(dir) + "/OptionsINI.png");
}

// Each step of the load that fails says so: a Ret that is no number fails its own read and the
// option keys' read, two messages; a file that cannot be read fails every step.
TEST_F(IniSettings, EveryFailingStepOfTheLoadSaysCheckIniFile) {
  writeIni("Ret = x\r\nPrintNode = printer9\r\n");
  OptionsINI* w = showWindow();
  ASSERT_TRUE(w);
  // The key after the bad one is still read, so a failed step does not end the load.
  EXPECT_EQ(w->aPrintNode->text(), "printer9");
  EXPECT_EQ(messages(), (QStringList{"Check INI file.", "Check INI file."}));
  InstitutionIni ini;
  // The result is the number of failed steps, here the same two that gave the two messages.
  EXPECT_EQ(ini.LoadINI(), 2);
}

// The client's settings load at its start loads the window hidden and fills it from the file, so a
// damaged file is said at start; the window reads the file again when it is shown.
TEST_F(IniSettings, TheSettingsLoadAtStartFillsTheHiddenWindowAndSaysADamagedFile) {
  writeIni("PrintNode = printer9\r\nOnlySameUserCanEdit = x\r\n");
  Client().Options.LoadSettings();
  auto* w = qobject_cast<OptionsINI*>(LoadedDefaultForm(QStringLiteral("OptionsINI")));
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->isHidden());
  EXPECT_EQ(w->aPrintNode->text(), "printer9");
  // Other prompts may have come up during the settings load, so only this text is counted.
  EXPECT_EQ(messages().filter("Check INI file.").size(), 1) << messages().join(" / ").toStdString();

  writeIni("PrintNode = printer10\r\n");
  // The window loaded at start is the one shown; no second one is made, and it takes the new value
  // from the file.
  ASSERT_EQ(showWindow(), w);
  EXPECT_EQ(w->aPrintNode->text(), "printer10");
}

TEST_F(IniSettings, SaveWritesTheFileWholeAndALoadGivesItBack) {
  writeIni("Unknown = dropped\r\nPrintNode = old\r\n");
  OptionsINI* w = showWindow();
  ASSERT_TRUE(w);
  // Blanks round a value are written as typed and dropped only when the file is read. The line
  // therefore has three blanks after the equals sign, one from the separator and two from the
  // value.
  w->aPrintNode->setText("  film.example ");
  w->aPrintPort->setText("");
  w->aPrintAE->setText("PRN");
  w->aPrintFormat->setCurrentText("STANDARD\\2,3");
  w->aRemoteNode->setText("archive");
  w->aPort->setText("");
  w->txtISONum->setText(" ISO 9001:2015 ");
  w->chkDisallowDeptPast->setChecked(true);
  w->chkRequireTech->setChecked(true);
  w->aA_CMOVE->setChecked(true);
  w->StudyRoot->setChecked(true);
  w->txtMRSens->setText("2.5");
  // Taken before the click, so the later comparison is with what the window held and not with what
  // the save may have changed.
  const InstitutionIni shown = w->values();
  w->cmdSaveINI->click();
  EXPECT_EQ(messages().last(), "Saved.");

  const std::string file = readIni();
  // rfind with position 0 can match only at the start of the text, so this asks whether the file
  // begins with these three lines.
  EXPECT_EQ(file.rfind("PrintNode =   film.example \r\nPrintPort = \r\nPrintAE = PRN\r\n", 0), 0u) << file;
  std::istringstream lines(file);
  std::vector<std::string> keys;
  for (std::string line; std::getline(lines, line);) {
    // getline takes off the line feed, so a correct line still ends in the carriage return.
    ASSERT_TRUE(line.size() > 1 && line.back() == '\r') << line;
    ASSERT_NE(line.find(" = "), std::string::npos) << line;
    keys.push_back(line.substr(0, line.find(" = ")));
  }
  // The file must hold exactly the keys of InstitutionIniKeys() in that order, which also rules
  // out a key written twice or left out.
  std::vector<std::string> expected;
  for (const InstitutionIniKey& k : InstitutionIniKeys()) expected.push_back(k.key);
  EXPECT_EQ(keys, expected);
  EXPECT_NE(file.find("Ret = 3\r\nRoot = 2\r\n"), std::string::npos);
  EXPECT_EQ(file.find("Unknown"), std::string::npos);
  EXPECT_EQ(file.find("PrintFormat = STANDARD\\2,3\r\n") != std::string::npos, true);
  // The client reads its settings again from what was saved.
  EXPECT_EQ(Client().Settings.PrintNode, "film.example");
  EXPECT_EQ(Client().Settings.ISONum, "ISO 9001:2015");
  EXPECT_EQ(Client().Settings.WLSensMR, 2.5);
  EXPECT_EQ(Client().Settings.RequireTechnologist, 1);

  InstitutionIni back;
  EXPECT_EQ(back.LoadINI(), 0);
  for (const auto& [key, value] : shown.Lines()) {
    // An empty PrintPort comes back as 104, while the equally empty Port stays empty; the other
    // values come back trimmed.
    const QString expect = key == "PrintPort" ? QString("104") : value.trimmed();
    EXPECT_EQ(back.value(key), expect) << key.toStdString();
  }
  // No temporary file is left beside it.
  EXPECT_EQ(QFileInfo(InstitutionIniPath()).dir().entryList(QDir::Files), QStringList{"tavrenpacs.ini"});
}

TEST_F(IniSettings, AFailedSaveLeavesTheOldFileAndSaysWhy) {
  const std::string old = "PrintNode = kept\r\n";
  writeIni(old);
  OptionsINI* w = showWindow();
  ASSERT_TRUE(w);
  // This marker is neither the file's "kept" nor the window's "lost", so either kind of reload
  // after the failed save would show.
  Client().Settings.PrintNode = "before";
  w->aPrintNode->setText("lost");
  const fs::path folder = iniFile().parent_path();
  // A file made read-only is refused, also to root.
  fs::permissions(iniFile(), fs::perms(0444));
  w->cmdSaveINI->click();
  // Made writable again before an assertion can leave the test.
  fs::permissions(iniFile(), fs::perms(0644));
  EXPECT_EQ(readIni(), old);
  ASSERT_FALSE(messages().isEmpty());
  EXPECT_TRUE(messages().last().startsWith("Cannot save to .ini file...")) << messages().last().toStdString();
  // Longer than the fixed heading and its line break, so a reason does follow.
  EXPECT_GT(messages().last().size(), QString("Cannot save to .ini file...\n").size());
  EXPECT_EQ(Client().Settings.PrintNode, "before");  // nothing reloaded
  EXPECT_EQ(QDir(QString::fromStdString(folder.string())).entryList(QDir::Files), QStringList{"tavrenpacs.ini"});
}

// A disc that fills up while the new file is written: the old file stays whole and the window
// says why instead of "Saved.".
TEST_F(IniSettings, AWriteThatFailsPartWayKeepsTheOldFile) {
  const std::string old = "PrintNode = kept\r\n";
  writeIni(old);
  OptionsINI* w = showWindow();
  ASSERT_TRUE(w);
  w->aPrintNode->setText("lost");
  {
    // 64 bytes hold only the first few lines, so the write starts and then fails. The inner block
    // lifts the limit again before the checks.
    test::FileSizeLimit full(64);
    w->cmdSaveINI->click();
  }
  EXPECT_EQ(readIni(), old);
  ASSERT_FALSE(messages().isEmpty());
  // The text names the file and ends with the system's own words for EFBIG, the error for a file
  // grown past its limit.
  EXPECT_EQ(messages().last(), "Cannot save to .ini file...\nCannot write " + InstitutionIniPath() + ": " +
                                   QString::fromLocal8Bit(std::strerror(EFBIG)));
  EXPECT_EQ(QFileInfo(InstitutionIniPath()).dir().entryList(QDir::Files), QStringList{"tavrenpacs.ini"});
}

TEST_F(IniSettings, TheSettingsWindowOpensTheThreeWindows) {
  OptionsBox box;
  for (const char* button : {"cmdINI", "cmdTransferQuality", "cmdCalibrateSplit"}) {
    auto* b = box.findChild<QPushButton*>(button);
    ASSERT_TRUE(b) << button;
    EXPECT_TRUE(b->isEnabled()) << button;
  }
  box.findChild<QPushButton*>("cmdINI")->click();
  // Looks up a window that is already loaded, since DefaultForm would create one and hide a button
  // that did nothing.
  QWidget* ini = LoadedDefaultForm("OptionsINI");
  ASSERT_TRUE(ini);
  EXPECT_TRUE(ini->isVisible());
  EXPECT_EQ(ini->windowTitle(), "Institution Wide Settings (.ini file)");
}

}  // namespace
