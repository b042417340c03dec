#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "FormsTestApp.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/shell/testing/ShellFakes.h"
#include "server/forms/frmOptions.h"

using namespace tavren;
using namespace tavren::server;

namespace {

class FrmOptionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::ensureApplication(); }

  void SetUp() override {
    settings.setLog([this](const std::string& l) { logLines.push_back(l); });
    settings.load();
    window = std::make_unique<frmOptions>(settings);
    window->setMessageBox([this](QWidget*, const QString& m) { messages << m; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // Check boxes and options take clicks on their mark and caption only.
  void clickMark(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
  }

  template <class W>
  W* control(const char* name) {
    auto* w = window->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  test::TempSuiteFolders folders;
  std::vector<std::string> logLines;
  ServerSettings settings;
  std::unique_ptr<frmOptions> window;
  QStringList messages;
};

TEST_F(FrmOptionsTest, ValuesSetInTheWindowAreInTheStoreAfterItCloses) {
  auto* port = control<QLineEdit>("Port");
  EXPECT_EQ(port->text(), "104");
  port->selectAll();
  QTest::keyClicks(port, "2104");
  clickMark(control<QCheckBox>("chkAuotEcho"));
  clickMark(control<QRadioButton>("optHOMIS"));
  auto* node = control<QLineEdit>("StorageNode");
  node->setFocus();
  QTest::keyClicks(node, "pacs2");

  // For checking the layout by eye: TAVREN_SCREENSHOT_DIR=/tmp writes /tmp/frmOptions.png.
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
    window->grab().save(QString::fromLocal8Bit(dir) + "/frmOptions.png");

  QTest::keyClick(node, Qt::Key_Escape);  // Esc closes, which leaves the box
  EXPECT_TRUE(window->isHidden());

  EXPECT_EQ(GetSetting("PACS", "SERVER", "PORT"), "2104");
  EXPECT_EQ(GetSetting("PACS", "SERVER", "chkAuotEcho"), "1");
  EXPECT_EQ(GetSetting("PACS", "Main", "optHOMIS"), "True");
  EXPECT_EQ(GetSetting("PACS", "Main", "optNone"), "False");
  EXPECT_EQ(GetSetting("PACS", "SERVER", "StorageNode"), "pacs2");

  ServerSettings restarted;
  restarted.load();
  EXPECT_EQ(restarted.text(Setting::Port), "2104");
  EXPECT_EQ(restarted.hisLink(), HisLink::HOMIS);
  EXPECT_EQ(restarted.value(Setting::chkAuotEcho), 1);
  EXPECT_EQ(restarted.text(Setting::StorageNode), "pacs2");
}

TEST_F(FrmOptionsTest, OptionsAndFramesFollowTheSettings) {
  auto* homis = control<QRadioButton>("optHOMIS");
  clickMark(homis);
  clickMark(homis);  // a second click keeps it selected
  EXPECT_TRUE(homis->isChecked());
  clickMark(control<QRadioButton>("optCaldmoor"));
  EXPECT_FALSE(homis->isChecked());
  EXPECT_EQ(settings.hisLink(), HisLink::Caldmoor);

  auto* sameId = control<QGroupBox>("fraSameID");
  EXPECT_FALSE(sameId->isEnabled());
  clickMark(control<QCheckBox>("chkDisregardDifferentName"));
  EXPECT_TRUE(sameId->isEnabled());
  clickMark(control<QRadioButton>("optCreateTempID"));
  EXPECT_FALSE(control<QRadioButton>("optDisregard")->isChecked());
  EXPECT_EQ(GetSetting("PACS", "Main", "optDisregard"), "0");
}

TEST_F(FrmOptionsTest, LeavingTheDriveBoxWarnsAndStores) {
  auto* drive = control<QLineEdit>("txtDrive");
  drive->selectAll();
  QTest::keyClicks(drive, "E:\\IMG");
  window->txtDrive_LostFocus();
  EXPECT_EQ(messages, QStringList{"End with '\\'"});
  EXPECT_EQ(GetSetting("PACS", "SERVER", "ServerDrive"), "E:\\IMG");
}

// A number out of its range, an AE title the server cannot go by or an empty drive is refused
// when the box is left: the operator is told the field and what it takes, the box goes back to
// the value in force, and the store never holds what a restart could not use.
TEST_F(FrmOptionsTest, BoxesRefuseValuesTheServerCannotUse) {
  struct Case {
    const char* box;
    const char* typed;
    const char* stored;  // what the store holds after the box is left
    const char* named;   // part of the message; nullptr: no message
  };
  const Case cases[] = {
      {"Port", "abc", "104", "Port to Listen On: \"abc\" is not allowed; enter a whole number from 1 to 65535."},
      {"Port", "", "104", "Port to Listen On"},
      {"Port", "70000", "104", "1 to 65535"},
      {"Port", "0", "104", "1 to 65535"},
      {"Port", "2104", "2104", nullptr},
      // The box's note reads "(1 to 100) 1=highest, 0=no JPEG": the message says the same.
      {"txtJPEGQuality", "500", "0",
       "JPEG Quality: \"500\" is not allowed; enter a whole number from 1 to 100, or 0 for no JPEG."},
      {"txtJPEGQuality", "", "0", "JPEG Quality"},
      {"txtJPEGQuality", "-1", "0", "1 to 100, or 0 for no JPEG"},
      {"txtJPEGQuality", "0", "0", nullptr},
      {"txtJPEGQuality", "80", "80", nullptr},
      {"StoragePort", "abc", "",
       "Port Number (Remote SCP Storage): \"abc\" is not allowed; enter a whole number from 1 to 65535, or leave it "
       "empty."},
      {"StoragePort", "11112", "11112", nullptr},
      {"StoragePort", "", "", nullptr},
      // The AE title, stored at each keystroke like the port: never empty, over 16 characters or
      // with a backslash, even on the way.
      {"AEName", "", "TAVREN",
       "This Application Entity Title: \"\" is not allowed; enter 1 to 16 characters (letters, digits, blanks or "
       "punctuation other than a backslash)."},
      {"AEName", "   ", "TAVREN", "1 to 16 characters"},
      {"AEName", "ARCHIVE_OF_RADIOLOGY", "TAVREN", "1 to 16 characters"},
      {"AEName", "PACS\\2", "TAVREN", "backslash"},
      {"AEName", "PACS_2", "PACS_2", nullptr},
      {"txtDrive", "", "D:\\IMAGES\\", "Drive: \"\" is not allowed; enter the drive or folder"},
      {"txtDrive", "E:\\IMG\\", "E:\\IMG\\", nullptr},
  };
  const std::map<std::string, std::pair<const char*, const char*>> keys = {
      {"Port", {"PORT", "104"}},       {"txtJPEGQuality", {"JPEGQuality", "0"}}, {"StoragePort", {"StoragePort", ""}},
      {"AEName", {"AEName", "TAVREN"}}, {"txtDrive", {"ServerDrive", "D:\\IMAGES\\"}}};
  auto* other = control<QLineEdit>("StorageAE");
  for (const Case& c : cases) {
    messages.clear();
    auto* box = control<QLineEdit>(c.box);
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, c.typed);
    other->setFocus();  // leaves the box
    const auto& [key, def] = keys.at(c.box);
    EXPECT_EQ(GetSetting("PACS", "SERVER", key, def), c.stored) << c.box << " " << c.typed;
    EXPECT_EQ(box->text().toStdString(), c.stored) << c.box << " " << c.typed;
    if (c.named) {
      ASSERT_EQ(messages.size(), 1) << c.box << " " << c.typed;
      EXPECT_TRUE(messages[0].contains(QString::fromUtf8(c.named))) << messages[0].toStdString();
    } else {
      EXPECT_TRUE(messages.isEmpty()) << c.box << " " << c.typed << " " << messages.join(" ").toStdString();
    }
  }

  // "Save/Close" with a refused value in the box being typed into stays open and writes the
  // value in force.
  auto* port = control<QLineEdit>("Port");
  port->setFocus();
  port->selectAll();
  QTest::keyClicks(port, "abc");
  messages.clear();
  window->cmdSaveSettings_Click();
  EXPECT_FALSE(window->isHidden());
  EXPECT_EQ(messages.size(), 1);
  EXPECT_EQ(port->text(), "2104");
  ServerSettings restarted;
  restarted.load();
  EXPECT_EQ(restarted.text(Setting::Port), "2104");
  EXPECT_EQ(restarted.text(Setting::txtJPEGQuality), "80");
  std::ifstream file(folders.config() / "Settings.txt");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Port:2104\r\n"), std::string::npos);
  EXPECT_EQ(text.find("abc"), std::string::npos);
}

TEST_F(FrmOptionsTest, SaveCloseWritesTheFileAndHides) {
  std::filesystem::remove(folders.config() / "Settings.txt");
  QTest::mouseClick(control<QPushButton>("cmdSaveSettings"), Qt::LeftButton);
  EXPECT_TRUE(window->isHidden());
  EXPECT_TRUE(std::filesystem::exists(folders.config() / "Settings.txt"));
}

TEST_F(FrmOptionsTest, RemoteAETsAndConfigurationBrowseThroughTheHost) {
  QTest::mouseClick(control<QPushButton>("cmdRemoteAET"), Qt::LeftButton);
  EXPECT_EQ(messages, QStringList{"The host framework is not available."});

  shell::testing::RecordingHost host;
  window->setHostFramework([&host] { return &host; });
  QTest::mouseClick(control<QPushButton>("cmdRemoteAET"), Qt::LeftButton);
  EXPECT_EQ(host.calls, (QStringList{"StaffAllowEdit 1", "StaffAllowDelete 1", "newbrowse"}));
  EXPECT_EQ(host.property("PropTable").toString(), "REMOTEAETs");
  EXPECT_EQ(host.property("PropDatabaseName").toString(), "DICOM");
  EXPECT_EQ(host.property("PropOperation").toString(), "AED");
  EXPECT_EQ(host.property("PropFieldNameID").toString(), "RemoteAET");
  EXPECT_EQ(host.property("PropFieldNameDesc").toString(), "IPAddress");
  EXPECT_EQ(host.property("propviewtoload").toString(), "REMOTEAETS");
  EXPECT_EQ(host.property("PropParentWindow").value<QObject*>(), window.get());

  host.calls.clear();
  host.setProperty("propviewtoload", QVariant());
  QTest::mouseClick(control<QPushButton>("cmdDICOMConfiguration"), Qt::LeftButton);
  EXPECT_EQ(host.calls, (QStringList{"StaffAllowadd 1", "StaffAllowEdit 1", "StaffAllowDelete 1", "newbrowse"}));
  EXPECT_EQ(host.property("PropTable").toString(), "Configuration");
  EXPECT_EQ(host.property("PropFieldNameID").toString(), "ImplementationUID");
  EXPECT_FALSE(host.property("propviewtoload").isValid());
  window->setHostFramework({});
}

TEST_F(FrmOptionsTest, InstallAsServiceWritesTheUnit) {
  test::ScopedEnv xdg("XDG_CONFIG_HOME", (folders.root() / "xdg").string());
  window->setServiceCommand("/opt/tavren/TavrenServer", {"--headless"});
  QTest::mouseClick(control<QPushButton>("cmdInstallAsService"), Qt::LeftButton);
  const auto unit = folders.root() / "xdg" / "systemd" / "user" / "tavrenserver.service";
  EXPECT_TRUE(std::filesystem::exists(unit));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(QString::fromStdString(unit.string())));
}

}  // namespace
