#pragma once

#include <QString>

namespace tavren::registration {

// The main window's log box as the list and the responder see it: the program's own lines go on
// top (newest first), the responder's per-match lines at the bottom.
class RegistrationLog {
 public:
  virtual ~RegistrationLog() = default;
  virtual void AddLogLine(const QString& text) = 0;
  virtual void AppendLogLine(const QString& text) = 0;
  // A line that must outlast the log box, which empties itself every minute: the program also
  // writes it to its log file and standard output.
  virtual void KeepLogLine(const QString& text) { (void)text; }
};

}  // namespace tavren::registration
