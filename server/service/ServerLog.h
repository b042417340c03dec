#pragma once
// The archive server's log: the activity log and the error log (both newest entry first, cut
// from the end so the newest text stays), and the Events rows of the DICOM database. It is a
// model without widgets: the service window shows logText()/errorText() and repaints on the
// change callback; a headless run echoes the same lines to standard output.
//
//   AddLog(text)          one entry in the activity log while "Enable Log" is ticked
//   LogError(text, flag)  one entry in the error log and the activity log; flag -1 also
//                         writes an Events row
//   LogEvent(...)         one Events row; never reports a failure
//
// Logging does not pump events: the window catches up when the logic thread's loop runs.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace tavren::server {

class ServerLog {
 public:
  static constexpr int kLogLimit = 25000;
  static constexpr int kErrorLimit = 15000;
  static constexpr int kKeep = 5000;

  // Writes one Events row; false when it could not.
  using EventWriter =
      std::function<bool(const QString& description, const QString& patientID, std::int16_t severity)>;

  ServerLog();
  ~ServerLog();
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;

  // "Enable Log" (PACS/SERVER/chkEnableLog): gates AddLog only.
  void setEnableLog(bool on) { enableLog_ = on; }
  bool enableLog() const { return enableLog_; }
  // Headless runs print every entry of the activity log on standard output. The lines are
  // flushed whenever the thread's event loop is about to wait (and when the buffer fills),
  // not one system call per line.
  void setEcho(bool on);
  void setEventWriter(EventWriter writer) { eventWriter_ = std::move(writer); }
  // Called after every change of either text (the window repaints).
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }
  // Called when an error text says "Out of Memory": the program ends so that the service
  // manager starts it again. The default asks the application to quit with exit code 75.
  void setOutOfMemoryHandler(std::function<void()> handler) { outOfMemory_ = std::move(handler); }

  void AddLog(const QString& text);
  // patientID: the patient of the image the entry is about; its Events row names none, as every
  // writer of the error's row passes an empty Patient ID.
  void LogError(const QString& text, std::int16_t flag, const QString& patientID = {});
  void LogEvent(const QString& description, const QString& patientID, std::int16_t severity);

  // Entries written whether or not "Enable Log" is ticked (the connection lines).
  void AddLogDirect(const QString& text);
  // "Clear" of the service window and the log-clearing timer.
  void ClearLog();
  void ClearErrors();

  const QString& logText() const;
  const QString& errorText() const { return errorText_; }

  // Pieces the routines of every release are built from (server/service/ServerRelease.h).
  // One entry in front of the activity log, cut to its first `keep` characters once longer
  // than `limit`; echoed in headless runs.
  void PrependLog(const QString& text, qsizetype limit, qsizetype keep);
  // One entry (date and time + " :  " + text) in front of the error log.
  void PrependError(const QString& text);
  void CutErrors(qsizetype limit, qsizetype keep);
  // A line on standard output in headless runs, for an entry that does not reach the activity log.
  void Echo(const QString& text);
  // The service window shows its first tab (set by the window).
  void setOnShowLogTab(std::function<void()> show) { showLogTab_ = std::move(show); }
  void ShowLogTab();
  void NotifyChanged() { changed(); }

 private:
  void changed();

  // The activity log is kept as the lines written since the text was last asked for (oldest
  // first) in front of that text; the text is put together only when asked for or when it
  // has to be cut, not by moving the whole text for every line.
  mutable std::vector<QString> newLines_;
  mutable QString logText_;
  qsizetype logSize_ = 0;
  QString errorText_;
  QMetaObject::Connection echoFlush_;
  bool enableLog_ = true;
  bool echo_ = false;
  EventWriter eventWriter_;
  std::function<void()> onChange_;
  std::function<void()> outOfMemory_;
  std::function<void()> showLogTab_;
};

}  // namespace tavren::server
