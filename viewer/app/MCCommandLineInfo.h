#pragma once
// The viewer's command line: up to four file names (or a folder), the platform switches of the
// shell command, and every switch kept whole for the single-instance hand-over.

#include <string>
#include <vector>

namespace tavren::viewer {

class MCCommandLineInfo {
 public:
  enum ShellCommand {
    FileNothing = -1,
    FileNew = 0,
    FileOpen = 1,
    FilePrint = 2,
    FilePrintTo = 3,
    FileDDE = 4,
    FileDDENoShow = 5,
    AppRegister = 6,
    AppUnregister = 7,
    RestartByRestartManager = 8,
  };

  // One argument, the prefix of a switch already removed.
  void ParseParam(const std::string& param, bool isSwitch, bool isLast);

  bool runEmbedded = false;
  bool runAutomated = false;
  ShellCommand shellCommand = FileNew;
  std::string fileName;
  std::string printerName, driverName, portName;
  std::string furtherFiles[3];

 private:
  void ParseSwitch(const std::string& param);
  void ParseLast(bool isLast);
  // The platform's print switches take the names that follow as printer, driver and port.
};

// Walks argv[1..] into `info`; switches ("-x", or a one-word "/x" that names nothing on disk) are
// appended whole to `switches`.
void ParseArguments(const std::vector<std::string>& args, MCCommandLineInfo& info,
                    std::vector<std::string>& switches);

// True when one kept switch is "-stop" (any letter case; a slash form does not count).
// "--help", "-help", "-h" or "-?" among the arguments: the program prints its usage and opens nothing.
bool HasHelpSwitch(const std::vector<std::string>& args);
// The command line the program takes, for --help.
const char* ViewerUsage();
bool HasStopSwitch(const std::vector<std::string>& switches);

}  // namespace tavren::viewer
