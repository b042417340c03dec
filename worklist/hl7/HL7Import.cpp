/*
 * Drives HL7 imports as a state machine on the Qt event loop. A timer tick or a test request calls
 * begin(), which fixes the folder and file list for the whole run; step() then takes one file and
 * queues itself again until the list is used up, and end() picks what comes next. run_ marks the
 * run in progress, and a request that meets one only sets a waiting flag.
 */
#include "HL7Import.h"

#include <cstdlib>
#include <exception>

namespace tavren::worklist {

namespace {

QString summary(const HL7Order& o) {
  const QChar tab = QLatin1Char('\t');
  return QStringLiteral("Modality:") + o.Modality + tab + QStringLiteral("ExamDate:") + o.OrderDate + tab +
         QStringLiteral("PatID: ") + o.PatID + tab + QStringLiteral("PatName:") + o.PatNameL + tab +
         QStringLiteral("PatBDate: ") + o.BirthDate + tab + QStringLiteral("PatSex:") + o.PatSex + tab +
         QStringLiteral("Examination:") + o.Examination + tab + QStringLiteral("AccessionNum: ") + o.AccessionNum + tab +
         QStringLiteral("RequestingPhysician:") + o.RequestingPhysician;
}

// Rethrows the stored exception to reach its message, so the pointer must not be null.
QString describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

}  // namespace

HL7Import::HL7Import(modTavrenWorklist& module, std::function<QString()> folderBox, LogFunction AppendLog,
                     LogFunction tell, QObject* parent)
    : QObject(parent), module_(module), folderBox_(std::move(folderBox)), log_(std::move(AppendLog)),
      tell_(std::move(tell)) {
  tmrHL7.setInterval(pollInterval());
  connect(&tmrHL7, &QTimer::timeout, this, [this] { tmrHL7_Timer(); });
}

int HL7Import::pollInterval() {
  if (const char* seconds = std::getenv("TAVREN_HL7_POLL_SECONDS")) {
    bool ok = false;
    const int s = QString::fromLatin1(seconds).trimmed().toInt(&ok);
    // The cap of one day keeps the milliseconds within an int: 86400 s gives 86400000. Text such
    // as "abc", "0" or "90000" falls through to one minute.
    if (ok && s > 0 && s <= 24 * 3600) return s * 1000;
  }
  return 60000;
}

void HL7Import::setActive(bool on) {
  active_ = on;
  tmrHL7.stop();
  // During a run the timer stays off here; end() reads active_ and starts it.
  if (on && !running()) tmrHL7.start();
}

void HL7Import::tmrHL7_Timer() {
  if (running()) {
    // A flag, not a count: several ticks during one run lead to a single further cycle.
    cycleWaiting_ = true;
    return;
  }
  begin(Run::Cycle);
}

void HL7Import::TestHL7Files() {
  if (running()) {
    testWaiting_ = true;
    return;
  }
  begin(Run::Test);
}

void HL7Import::addText1Line(const QString& line) {
  if (!Text1.isEmpty()) Text1 += QStringLiteral("\r\n");
  Text1 += line;
  emit Text1Changed();
}

void HL7Import::begin(Run run) {
  run_ = run;
  tmrHL7.stop();
  files_.clear();
  next_ = 0;
  try {
    folder_ = ResolveHL7Folder(folderBox_ ? folderBox_() : QString());
    if (run == Run::Cycle) log_(QStringLiteral("checking hl7 files..."));
    QString error;
    files_ = ListHL7Files(folder_, &error);
    if (!error.isEmpty()) log_(error);
    if (run == Run::Test) {
      addText1Line(QStringLiteral("starting"));
      module_.ReconnectHL7DB(log_);
      // With 30 files listed, 19 are taken and 11 stay in the folder.
      files_ = files_.mid(0, kTestRunFiles);
    } else if (!files_.isEmpty() && !module_.HL7Connection) {
      // Said once a cycle, not once a file.
      log_(QStringLiteral("The HL7 connection is not open; %1 HL7 files wait.").arg(files_.size()));
      files_.clear();
    }
  } catch (...) {
    log_(QStringLiteral("HL7 files: ") + describe(std::current_exception()));
    files_.clear();
  }
  // Queued even when the list is empty or the setup threw, so finished() is never emitted before
  // the caller returns.
  QTimer::singleShot(0, this, &HL7Import::step);
}

void HL7Import::step() {
  if (next_ >= files_.size()) {
    end();
    return;
  }
  // next_ moves on before the import, so a file that throws is logged and passed over, not tried
  // again in this run.
  const QString name = files_.at(next_++);
  try {
    const ImportResult r = ImportHL7File(module_.HL7Connection.get(), folder_, name, order, log_);
    if (run_ == Run::Test) {
      if (r.outcome == ImportResult::Outcome::NotRead || r.outcome == ImportResult::Outcome::NotStored) {
        // The test run ends at its first error; the other files stay for the next cycle.
        files_.clear();
        tell_(r.error);
        end(false);
        return;
      }
      if (!r.imported()) log_(r.error);
      if (r.outcome != ImportResult::Outcome::NotAnOrder)
        for (const HL7Order& o : r.orders) log_(summary(o));
    } else if (!r.imported()) {
      log_(r.error);
    }
  } catch (...) {
    log_(name + QStringLiteral(": ") + describe(std::current_exception()));
  }
  QTimer::singleShot(0, this, &HL7Import::step);
}

void HL7Import::end(bool done) {
  if (run_ == Run::Cycle) log_(QStringLiteral("done checking hl7 files."));
  else if (done) addText1Line(QStringLiteral("done"));
  // Cleared before the signal, so a slot of finished() can start a run at once.
  run_ = Run::None;
  emit finished();
  if (running()) return;  // a slot of finished() began another run
  // A waiting test goes first; cycleWaiting_ stays set and is served when that test ends.
  if (testWaiting_) {
    testWaiting_ = false;
    begin(Run::Test);
  } else if (cycleWaiting_) {
    cycleWaiting_ = false;
    begin(Run::Cycle);
  } else if (active_) {
    tmrHL7.start();
  }
}

}  // namespace tavren::worklist
