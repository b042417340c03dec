#pragma once
// The registration program's main window: the exam grid over the patient list, the queue and
// count labels, the clock, the log box, and the worklist responder listening behind it.

#include "registration/core/PatientList.h"
#include "registration/core/RegistrationLog.h"
#include "registration/core/WorklistResponder.h"
#include "platform/dicom/DicomDispatcher.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace tavren::registration {

class frmAdd;
class frmInstructions;

class frmRegistration : public QWidget, public RegistrationLog {
  Q_OBJECT

 public:
  struct Options {
    int port = kDefaultPort;
    std::filesystem::path listFile = PatientList::DefaultPath();
    bool listen = true;
  };
  explicit frmRegistration(Options options, QWidget* parent = nullptr);
  ~frmRegistration() override;

  // Reads the list and starts listening; false when the port could not be bound (logged).
  bool Form_Load();

  void ReadPatientList();
  bool SaveFile(QString* error = nullptr);
  PatientList& list() { return list_; }
  WorklistResponder& responder() { return responder_; }
  int port() const { return options_.port; }

  void AddLogLine(const QString& text) override;
  void AppendLogLine(const QString& text) override;
  // Adds the line, with the date and time, to TavrenRegistration.log beside the list file and
  // prints it on standard output.
  void KeepLogLine(const QString& text) override;
  std::filesystem::path logFile() const;
  // The log box keeps this many of its most recent lines; the log file keeps every line kept.
  static constexpr int kLogBoxLines = 2000;

  frmAdd* entryWindow() const;
  frmInstructions* instructionsWindow() const;

  QFrame* fra;
  QTableWidget* List1;
  QLabel* Label10;
  QLabel* lblCount;
  QLabel* lblNow;
  QLabel* Label9;
  QLabel* lblQ;
  QLabel* lblComm;
  QPushButton* cmdRefresh;
  QPushButton* cmdAddNew;
  QPushButton* cmdInstructions;
  QCheckBox* chkShowRequests;
  QPlainTextEdit* Logger;
  QTimer* Timer1;
  QTimer* Timer2;

 public slots:
  void cmdRefresh_Click();
  void cmdAddNew_Click();
  void cmdInstructions_Click();
  void List1_Click();
  void List1_DblClick();
  void chkShowRequests_Click();
  void Timer1_Timer();
  void Timer2_Timer();
  // Fills the entry window from the grid's current row and shows it in edit mode.
  void EditSelectedRow();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetupGrid();
  void ShowList();
  void FitQueueLabel();
  void QueueLogLines();
  void ShowLogLines();
  static constexpr int kQueuePoints = 36;
  frmAdd& OpenEntryWindow();

  Options options_;
  PatientList list_;
  WorklistResponder responder_;
  std::unique_ptr<dicom::DicomQtDispatcher> dispatcher_;
  // A line of the log box, numbered in the order it came, so that the oldest go first.
  struct LogLine {
    QString text;
    quint64 order = 0;
  };
  struct ShownLine {
    quint64 order = 0;
    int blocks = 1;  // the box's lines it takes (a text may hold line breaks)
  };
  void TrimLogBox();
  void ClearLogBox();
  // Lines for the log box not shown yet, oldest first: for its top and for its bottom.
  std::deque<LogLine> topLines_;
  std::deque<LogLine> appended_;
  // The lines the box shows, in its order: those on top (newest first), then those at the bottom.
  std::deque<ShownLine> shownTop_;
  std::deque<ShownLine> shownBottom_;
  quint64 nextLogLine_ = 0;
  bool logQueued_ = false;
  bool pumping_ = false;
  QElapsedTimer sincePump_;  // since AddLogLine last let the window's loop run
  static constexpr int kPumpMs = 40;
  QPointer<frmAdd> entry_;
  QPointer<frmInstructions> instructions_;
};

}  // namespace tavren::registration
