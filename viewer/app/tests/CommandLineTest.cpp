/*
 * Checks how ParseArguments sorts an argument list into file names, switches and a shell command,
 * and which collected switches HasStopSwitch accepts. The first test runs a table of argument
 * lists, parsing each row into a fresh MCCommandLineInfo. The second covers the print-to form,
 * where the arguments fill the printer fields instead of furtherFiles.
 */
#include "viewer/app/MCCommandLineInfo.h"

#include <gtest/gtest.h>

namespace tavren::viewer {
namespace {

TEST(CommandLine, FilesSwitchesAndShellCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::vector<std::string> further;
    std::vector<std::string> switches;
    MCCommandLineInfo::ShellCommand command;
    bool stop;
  };
  // Of five names, A becomes fileName, B to D fill the three furtherFiles and E is dropped.
  // Switches are kept as typed: -STOP counts as the stop switch in any case, but /stop does not.
  const Case cases[] = {
      {{}, "", {"", "", ""}, {}, MCCommandLineInfo::FileNew, false},
      {{"A", "B", "C", "D", "E"}, "A", {"B", "C", "D"}, {}, MCCommandLineInfo::FileOpen, false},
      {{"-stop", "A"}, "A", {"", "", ""}, {"-stop"}, MCCommandLineInfo::FileOpen, true},
      {{"-STOP"}, "", {"", "", ""}, {"-STOP"}, MCCommandLineInfo::FileNew, true},
      {{"/stop"}, "", {"", "", ""}, {"/stop"}, MCCommandLineInfo::FileNew, false},
      {{"-name.dcm"}, "", {"", "", ""}, {"-name.dcm"}, MCCommandLineInfo::FileNew, false},
      {{"A", "/dde"}, "A", {"", "", ""}, {"/dde"}, MCCommandLineInfo::FileDDE, false},
      {{"/Embedding", "A"}, "A", {"", "", ""}, {"/Embedding"}, MCCommandLineInfo::FileOpen, false},
      // An absolute path is a name, not a switch.
      {{"/tmp", "-stop"}, "/tmp", {"", "", ""}, {"-stop"}, MCCommandLineInfo::FileOpen, true},
      {{"/no/such/file.dcm"}, "/no/such/file.dcm", {"", "", ""}, {}, MCCommandLineInfo::FileOpen, false},
  };
  for (const Case& c : cases) {
    // The program's own name comes first and must be skipped, or the empty row would yield a file
    // name.
    std::vector<std::string> args = {"ZeltoViewer"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    MCCommandLineInfo info;
    std::vector<std::string> switches;
    ParseArguments(args, info, switches);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(info.fileName, c.file);
    EXPECT_EQ(std::vector<std::string>(std::begin(info.furtherFiles), std::end(info.furtherFiles)), c.further);
    EXPECT_EQ(switches, c.switches);
    EXPECT_EQ(info.shellCommand, c.command);
    EXPECT_EQ(HasStopSwitch(switches), c.stop);
  }
}

TEST(CommandLine, PrintToTakesPrinterDriverAndPort) {
  MCCommandLineInfo info;
  std::vector<std::string> switches;
  // X is one argument too many; it must not spill into furtherFiles.
  ParseArguments({"ZeltoViewer", "/pt", "A", "P", "D", "O", "X"}, info, switches);
  EXPECT_EQ(info.shellCommand, MCCommandLineInfo::FilePrintTo);
  EXPECT_EQ(info.printerName, "P");
  EXPECT_EQ(info.driverName, "D");
  EXPECT_EQ(info.portName, "O");
  EXPECT_EQ(info.furtherFiles[0], "");
}

}  // namespace
}  // namespace tavren::viewer
