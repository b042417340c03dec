// The System Info sheet in the program, its command, and zvtool's page text.
#include "platform/ui/PromptService.h"
#include "viewer/app/CSysInfo.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCPPSystemInfo.h"
#include "viewer/app/SystemInfoText.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ProgramFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace tavren::viewer {
namespace {

class SystemInfoSheet : public ProgramTest {};

TEST_F(SystemInfoSheet, OnePageGeneralWithThePageTextAndOnlyOkAndCancel) {
  MCSystemInfoSheet sheet;
  EXPECT_EQ(sheet.windowTitle(), "System Info");
  auto* tabs = sheet.findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 1);
  EXPECT_EQ(tabs->tabText(0), "General");
  auto* page = qobject_cast<MCPPSystemInfo*>(tabs->widget(0));
  ASSERT_NE(page, nullptr);
  // The text box is looked up by its object name, so renaming the control makes this lookup return
  // null.
  auto* box = page->findChild<QPlainTextEdit*>("1009");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isReadOnly());
  EXPECT_NE(page->m_strText.find("\r\nNIC list of this computer obtained with MIB:\r\n"), std::string::npos);
  // QPlainTextEdit gives its lines back separated by "\n" alone, so the page's "\r\n" pairs are
  // reduced to the same form before the two are compared.
  EXPECT_EQ(box->toPlainText(), QString::fromStdString(page->m_strText).replace("\r\n", "\n"));
  auto* buttons = sheet.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->buttons().size(), 2);
  EXPECT_NE(buttons->button(QDialogButtonBox::Ok), nullptr);
  EXPECT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
  // A picture is saved just when the environment variable names a folder. The pending events are
  // handled first, so that the sheet is laid out and painted when it is grabbed.
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR")) {
    sheet.show();
    QApplication::processEvents();
    EXPECT_TRUE(sheet.grab().save(QString::fromLocal8Bit(shot) + "/MCPPSystemInfo.png"));
  }

  // The Help command shows it modally.
  CZeltoDICOMApp app;
  ASSERT_TRUE(app.InitInstance({"ZeltoViewer"}));
  EXPECT_TRUE(app.Router().execute(ID_HELP_SYSTEM_INFO));
  // The title may be recorded either as the caption or as the text of a prompt, so a match in
  // either field counts.
  bool seen = false;
  for (const auto& r : ui::prompts().transcript()) seen = seen || r.caption == "System Info" || r.text == "System Info";
  EXPECT_TRUE(seen);
}

std::string ZvtoolBinary() { return std::string(TAVREN_BINARY_DIR) + "/bin/zvtool"; }

TEST_F(SystemInfoSheet, ZvtoolPrintsThePageText) {
  std::string text;
  ASSERT_EQ(test::RunProgram({ZvtoolBinary(), "sysinfo", "--page"}, &text), 0);
  // Each search starts where the last heading was found, so the headings must come in this order
  // and not merely be present.
  std::size_t at = 0;
  for (const char* heading : {" build=", "\r\nWinMajor=", "\r\n\r\nCPUs: ", "\r\n\r\nTotal size of physical memory=",
                              "M\r\nSize of physical memory available=", "M\r\n\r\nIE version: 0.0.0.0\r\n\r\nUser=",
                              "\r\n\r\nNIC list of this computer obtained with Iphlpapi:\r\n",
                              "\r\nIP addresses of this computer obtained with MIB:\r\n",
                              "\r\n\r\nNIC list of this computer obtained with MIB:\r\n"}) {
    at = text.find(heading, at);
    EXPECT_NE(at, std::string::npos) << heading << "\n" << text;
    // A search that starts at npos cannot succeed, so going on would report every later heading as
    // missing too.
    if (at == std::string::npos) break;
  }
  // Walks through each line feed and wants a carriage return before it. The n > 0 test keeps a
  // line feed at index 0 from reading in front of the text.
  for (std::size_t n = text.find('\n'); n != std::string::npos; n = text.find('\n', n + 1))
    EXPECT_TRUE(n > 0 && text[n - 1] == '\r') << n;
  // A near miss of the real option must be refused with exit code 2, not taken for "--page".
  EXPECT_EQ(test::RunProgram({ZvtoolBinary(), "sysinfo", "--pages"}), 2);
}

}  // namespace
}  // namespace tavren::viewer
