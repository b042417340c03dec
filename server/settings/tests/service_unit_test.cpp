/*
 * Checks the text built for a systemd user unit from a program path and its arguments, the inputs
 * that give no text at all, and the install step, which must write that same text below the
 * configuration folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/testing/TestSupport.h"
#include "server/settings/ServiceUnit.h"

using namespace tavren;
using namespace tavren::server;

namespace {

TEST(ServiceUnitTest, CommandLineIsQuotedLiterally) {
  auto text = serviceUnitText("/opt/tav ren/TavrenServer",
                              {"--headless", "--config", "/home/a\"b/100%/$HOME\\x"});
  ASSERT_TRUE(text);
  // Inside the quotes a quote mark and a backslash gain a backslash, while % and $ are doubled,
  // because systemd would otherwise expand them as specifiers and variables.
  EXPECT_NE(text->find("\nExecStart=\"/opt/tav ren/TavrenServer\" \"--headless\" \"--config\" "
                       "\"/home/a\\\"b/100%%/$$HOME\\\\x\"\n"),
            std::string::npos)
      << *text;
  EXPECT_NE(text->find("[Install]\nWantedBy=default.target\n"), std::string::npos);
}

TEST(ServiceUnitTest, RefusesWhatAUnitLineCannotCarry) {
  std::string error;
  EXPECT_FALSE(serviceUnitText("TavrenServer", {}, &error));
  EXPECT_FALSE(error.empty());
  // A line break inside an argument would end the ExecStart line and begin a directive of its own.
  EXPECT_FALSE(serviceUnitText("/opt/TavrenServer", {"a\nExecStartPre=/bin/sh"}, &error));
}

TEST(ServiceUnitTest, InstallWritesTheUserUnit) {
  test::TempDir home;
  test::ScopedEnv xdg("XDG_CONFIG_HOME", (home / "cfg").string());
  std::string error;
  auto written = installServiceUnit("/opt/tavren/TavrenServer", {kHeadlessOption}, &error);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(*written, home / "cfg" / "systemd" / "user" / "tavrenserver.service");
  std::ifstream in(*written);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), *serviceUnitText("/opt/tavren/TavrenServer", {kHeadlessOption}));
}

}  // namespace
