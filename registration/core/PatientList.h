#pragma once
// The registration program's only store: one text file of exams, one exam a line, each of the
// twelve fields followed by "^", CR LF. Each line is read as UTF-8 where its bytes are UTF-8 and
// as Windows-1252 otherwise. A save writes only the lines of the exams it adds or edits: in
// UTF-8 where the list holds a UTF-8 line, else in Windows-1252 as the list always was (a line
// whose text Windows-1252 lacks alone in UTF-8, with a line in the log); every other line stays
// byte for byte, its line end too, but for blank lines, which go, and short exam lines, which
// get the carets of their missing fields.
// Every reading and every save holds the list's lock (PatientList.txt.lock), so that none meets
// a list a save is writing in place, and first settles a save of the list killed part-way.
// The list in memory is a cache of the file: it is rebuilt from the file at every reading. A
// save changes only what the entry window changed: the file is read again under the list's lock
// and the new or edited exam written into it, so that lines another desk or an outside program
// wrote since the last reading stay. A line short of the twelve fields is an exam with the rest
// empty (written back with twelve in its place), down to a line without "^" that holds a Patient
// ID alone; a line of fields without its Patient ID is an exam too (shown for the desk to fill in;
// the worklist never answers it). Any other line (a stray text without "^", bytes that are no
// text) is no exam: it is left out of the list with its line number in the log, and kept as it
// stands where it stands when the list is saved.

#include <QDate>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <vector>

namespace tavren::registration {

class RegistrationLog;

// Field positions of an exam row, in the file and in the grid.
enum Field {
  PatientId = 0,
  LastName,
  FirstName,
  MiddleName,
  Sex,
  BirthDate,
  AccessionNumber,
  Done,
  ProcedureId,
  ProcedureDesc,
  Doctor,
  StudyDate,
  FieldCount
};

using ExamRow = QStringList;  // always FieldCount values

class PatientList {
 public:
  // The list file in the data folder (the program folder is never written).
  static std::filesystem::path DefaultPath();

  explicit PatientList(std::filesystem::path path = DefaultPath());

  const std::filesystem::path& path() const { return path_; }
  void setLog(RegistrationLog* log) { log_ = log; }
  // Called after a reading that changed the rows, the queue or the count (and after the first),
  // so that a view can show them again.
  std::function<void()> changed;

  // Rebuilds the rows, the queue and the count from the file; a missing file is created empty.
  // A file that cannot be created leaves the list empty and says so in the log; one that cannot
  // be read, or whose lock another program holds for ten seconds, leaves the rows, queue and count
  // of the last reading, and says so.
  bool ReadPatientList();
  // Why the last reading failed, short enough for a query's Error Comment ("Cannot read
  // PatientList.txt: why", the log has the whole path); empty after one that succeeded.
  const QString& readError() const { return readError_; }
  // Writes the changes made since the last save (setRow, addRow) into the file as it stands now,
  // then reads it back: the file is read again whole under the list's lock, the edited exam found
  // in it by its values as they were read, the new ones added at its end, and the result put in
  // place through a temporary file renamed over it (written in place where a rename would take it
  // from its owner or its other hard links; through a symbolic link, the link stays). It replaces
  // only the file it read: a list another program put in place meanwhile is read again and the
  // changes written into that one (five times at most). Only the new or edited exams' lines are
  // written anew: every other line keeps its bytes. Nothing is written, and `error` says why (also
  // in the log), when a changed value holds "^" or a line break (it would split its row at the
  // next reading), when the lock cannot be had, when the file cannot be read whole, when no line
  // as the edited exam was read is left in the file (another desk changed or removed it), or when
  // the list kept changing.
  bool SaveFile(QString* error = nullptr);

  int rowCount() const { return static_cast<int>(rows_.size()); }
  const ExamRow& row(int index) const { return rows_.at(static_cast<size_t>(index)); }
  const std::vector<ExamRow>& rows() const { return rows_; }

  // An exam as it was read: its values and the number of identical rows above it, which finds
  // it again in the file however the lines around it moved. Where another desk changed one of
  // the identical rows meanwhile, an edit goes onto the one left nearest its place among them.
  struct ExamRef {
    ExamRow values;
    int rank = 0;
  };
  ExamRef Ref(int index) const;
  // Changes to be written by the next SaveFile; the rows stay those read until then.
  void setRow(const ExamRef& edited, const ExamRow& values);
  void setRow(int index, const ExamRow& values) { setRow(Ref(index), values); }
  void addRow(const ExamRow& values);

  // The lowest accession number among rows not done ("N"), by leading number; empty when none.
  const QString& queue() const { return queue_; }
  // Lines of the file at the last reading, blank lines included.
  int count() const { return count_; }
  // A line of the file was UTF-8 (and the file is written so).
  bool isUtf8() const { return utf8_; }

  // Why a value cannot be stored in a field ("^" or a line break), or empty when it can.
  static QString FieldProblem(const QString& value);
  // A row padded or cut to twelve values.
  static ExamRow Normalized(const QStringList& values);

 private:
  struct Change {
    int place;          // the row's number in the list when it was changed (for messages)
    bool edit;          // else a new exam
    ExamRef edited;     // the exam an edit replaces
    ExamRow values;
  };

  // Under the list's lock.
  bool ReadLocked();
  // Counts the list's lock as held by this thread while it lives.
  struct LockHeld {
    explicit LockHeld(int& depth) : depth_(depth) { ++depth_; }
    ~LockHeld() { --depth_; }
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;

   private:
    int& depth_;
  };
  // Settles a save of the list whose process was killed part-way, and logs what it did: the lines
  // of a new list never put in place that the list lacks, or that the save went in (a save notes
  // its new list's file in ".PatientList.txt.saving<pid>" before it puts it in place).
  void SettleInterruptedSave();

  std::filesystem::path path_;
  RegistrationLog* log_ = nullptr;
  int lockHeld_ = 0;  // readings and saves of this thread inside which the list's lock is held
  std::vector<ExamRow> rows_;
  std::vector<Change> changes_;  // made since the last save
  QString queue_;
  int count_ = 0;
  bool utf8_ = false;
  bool read_ = false;  // a reading has filled the rows
  QString readError_;
  QStringList keptReasons_;  // what the log file last heard of the lines that are no exam
};

// A date as the entry window takes it (mm/dd/yyyy, also m/d/yyyy, mm-dd-yyyy, yyyy-mm-dd and
// yyyymmdd): an invalid date when the text does not read as one.
QDate ParseListDate(const QString& text);

// The patient's picture, <data folder>/patimg/<ID>.bmp, with separators and ".." taken out of the
// ID so that it names a file in that folder; empty for an empty or "0" ID.
QString PatientPicturePath(const QString& patientId);

}  // namespace tavren::registration
