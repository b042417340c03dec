/*
 * Sorts the program's arguments into a shell command, file names and a list of whole switches.
 * ParseArguments decides what counts as a switch, keeps it whole and passes it without its prefix
 * to ParseParam, which fills the fields in order of arrival. The last argument settles whether a
 * plain file name means opening it. The help test reads the raw arguments, while the stop test
 * reads the kept switches.
 */
#include "viewer/app/MCCommandLineInfo.h"

#include <QString>

#include <filesystem>

namespace tavren::viewer {

namespace {
bool is(const std::string& a, const char* b) {
  return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}
}  // namespace

// The last shell command switch wins: "-p -dde" ends as FileDDE. An unknown switch changes nothing
// here but stays in the caller's list.
void MCCommandLineInfo::ParseSwitch(const std::string& p) {
  // The platform's own switches. They set the shell command and nothing else happens with them
  // on this system: the program is never embedded, automated or registered.
  if (is(p, "pt")) {
    shellCommand = FilePrintTo;
  } else if (is(p, "p")) {
    shellCommand = FilePrint;
  } else if (is(p, "Register") || is(p, "Regserver") || is(p, "RegisterPerUser") ||
             is(p, "RegserverPerUser")) {
    shellCommand = AppRegister;
  } else if (is(p, "Unregister") || is(p, "Unregserver") || is(p, "UnregisterPerUser") ||
             is(p, "UnregserverPerUser")) {
    shellCommand = AppUnregister;
  } else if (is(p, "dde")) {
    shellCommand = FileDDE;
  } else if (is(p, "ddenoshow")) {
    shellCommand = FileDDENoShow;
  } else if (is(p, "Embedding")) {
    runEmbedded = true;
  } else if (is(p, "Automation")) {
    runAutomated = true;
  } else if (is(p, "RestartByRestartManager")) {
    shellCommand = RestartByRestartManager;
  }
}

void MCCommandLineInfo::ParseLast(bool isLast) {
  // FileNew is the starting value, so a name means opening only if no switch chose a command:
  // "a.dcm" gives FileOpen, "-p a.dcm" stays FilePrint.
  if (isLast && shellCommand == FileNew && !fileName.empty()) shellCommand = FileOpen;
}

void MCCommandLineInfo::ParseParam(const std::string& param, bool isSwitch, bool isLast) {
  if (isSwitch) {
    ParseSwitch(param);
  } else if (fileName.empty()) {
    fileName = param;
  } else if (shellCommand == FilePrintTo) {
    // Names after the file fill printer, driver and port in that order, so the "pt" switch has to
    // come before them; a further name is dropped.
    for (std::string* slot : {&printerName, &driverName, &portName}) {
      if (slot->empty()) {
        *slot = param;
        break;
      }
    }
  } else {
    // Three slots besides fileName make four files; a fifth name is dropped without notice.
    for (std::string& slot : furtherFiles) {
      if (slot.empty()) {
        slot = param;
        break;
      }
    }
  }
  // Comes after the name is stored, so a file given as the last argument counts.
  ParseLast(isLast);
}

void ParseArguments(const std::vector<std::string>& args, MCCommandLineInfo& info,
                    std::vector<std::string>& switches) {
  const size_t count = args.size();
  // Starts at 1 to pass over the program's own name. With no arguments ParseLast is not reached
  // and the command stays FileNew.
  for (size_t i = 1; i < count; ++i) {
    const std::string& a = args[i];
    const bool last = i == count - 1;
    // Absolute paths begin with '/' here: a '/' argument is a switch only as one word ("/stop",
    // "/dde") that names nothing on disk.
    std::error_code ec;
    // The error_code form of exists does not throw on a file system error but returns false, so
    // such an argument counts as a switch.
    const bool slashSwitch = !a.empty() && a[0] == '/' && a.find('/', 1) == std::string::npos &&
                             !std::filesystem::exists(a, ec);
    const bool isSwitch = !a.empty() && (a[0] == '-' || slashSwitch);
    if (isSwitch) {
      switches.push_back(a);
      // Only one character is removed, so "--help" arrives as "-help" and matches no platform
      // switch.
      info.ParseParam(a.substr(1), true, last);
    } else {
      info.ParseParam(a, false, last);
    }
  }
}

// Letter case matters here, unlike in HasStopSwitch: "-H" is not a request for help.
bool HasHelpSwitch(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--help" || args[i] == "-help" || args[i] == "-h" || args[i] == "-?") return true;
  return false;
}

const char* ViewerUsage() {
  return "usage: ZeltoViewer [FILE [FILE [FILE [FILE]]]]\n"
         "       ZeltoViewer FOLDER\n"
         "       ZeltoViewer -stop\n"
         "Opens up to four DICOM files or pictures (TIFF, BMP, JPEG, PNG, GIF, JPEG 2000) side by side,\n"
         "or the series of a folder; -stop ends the running viewer.\n"
         "With a viewer already running, the first name goes to it and the others are dropped; this\n"
         "start exits 0 once the running viewer has taken it, else 1 with the reason.\n";
}

bool HasStopSwitch(const std::vector<std::string>& switches) {
  for (const std::string& s : switches)
    if (is(s, "-stop")) return true;
  return false;
}

}  // namespace tavren::viewer
