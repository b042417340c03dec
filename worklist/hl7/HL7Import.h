#pragma once
// The HL7 import cycle and the HL7 test run of the worklist server.
//
// A cycle imports every "*.HL7" file of the folder; the test run imports at most 19 and logs a
// summary line of each. Both read the folder box at their start and import one file per turn
// of the event loop, so worklist queries are answered between files. They never interleave:
// a cycle or test run asked for while the other runs waits for it to end. The poll timer is
// off while a cycle runs and starts again when it ends, so the next cycle comes one interval
// after this one ended.
//
//   HL7Import hl7(module, [&] { return box; }, log, tell);
//   hl7.setActive(true);   // HL7 mode: the timer polls
//   hl7.TestHL7Files();    // returns at once; finished() follows the last file

#include "modHL7.h"
#include "modTavrenWorklist.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace tavren::worklist {

class HL7Import : public QObject {
  Q_OBJECT

 public:
  // The test run stops after this many files; later ones wait for the next run or cycle.
  static constexpr int kTestRunFiles = 19;

  // folderBox: the text of the "HL7 Folder:" box; AppendLog: an undated log line; tell: a
  // message box (the test run's error).
  HL7Import(modTavrenWorklist& module, std::function<QString()> folderBox, LogFunction AppendLog, LogFunction tell,
            QObject* parent = nullptr);

  // 60 seconds, or TAVREN_HL7_POLL_SECONDS when it holds a positive number.
  static int pollInterval();

  // HL7 mode starts the poll timer (the first cycle one interval later); any other mode stops it.
  void setActive(bool on);
  bool active() const { return active_; }
  bool timerRunning() const { return tmrHL7.isActive(); }

  // A cycle now (the timer and "Process HL7 Files").
  void tmrHL7_Timer();
  void TestHL7Files();
  bool running() const { return run_ != Run::None; }

  // The small status box under the command buttons: "starting" and "done" of the test run.
  QString Text1;
  // The values of the file read last.
  HL7Order order;

 signals:
  // A cycle or a test run ended (the window sets its normal cursor again).
  void finished();
  void Text1Changed();

 private:
  enum class Run { None, Cycle, Test };
  void begin(Run run);
  void step();
  // done: the test run's "done" line (not after an error).
  void end(bool done = true);
  void addText1Line(const QString& line);

  modTavrenWorklist& module_;
  std::function<QString()> folderBox_;
  LogFunction log_, tell_;
  QTimer tmrHL7;
  bool active_ = false;
  Run run_ = Run::None;
  bool cycleWaiting_ = false, testWaiting_ = false;
  HL7Folder folder_;
  QStringList files_;
  int next_ = 0;
};

}  // namespace tavren::worklist
