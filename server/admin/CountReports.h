#pragma once
// The "Reports" window without widgets: the image and study count reports over a range of study
// dates, grouped by day and institution with their subtotals, and the printed report of the same
// groups.
//
//   CountReports r(database, log);
//   r.txtStartDate = "01/01/2026"; r.txtEndDate = "01/31/2026";
//   r.RunCountReport(false);            // txtRep: image counts
//   r.OpenImageCountReport();           // after the login: the printed report, previewed
//
// Dates are typed month/day/year and bound; a box without a date adds no condition to the text
// reports. The current-user object's login guards the printed report.

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QTextDocument;
class QWidget;

namespace tavren::server {

class DataBase;
class ServerLog;

namespace admin {

class CountReports {
 public:
  static constexpr const char* kSetupUser = "Setup TavrenUser.dll";
  static constexpr const char* kInvalidStart = "Invalid Start Date. Format is mm/dd/yyyy.";
  static constexpr const char* kInvalidEnd = "Invalid End Date. Format is mm/dd/yyyy.";

  CountReports(DataBase& database, ServerLog& log);
  ~CountReports();

  // Hooks to the window; each may stay unset.
  std::function<void()> DoEvents;                  // let pending window messages run
  std::function<void(const QString&)> Tell;        // a message box
  std::function<void(bool)> ShowOutput;            // the output box hidden while a run builds it
  // Shows the printed report (the window's preview); unset prints it on the default printer.
  std::function<void(const QTextDocument&)> ShowReport;
  QWidget* Owner = nullptr;                        // the window the login belongs to

  // Form_Load: the dates one month back and today, and the institution names.
  void Form_Load();

  QString txtStartDate, txtEndDate, txtInst;
  QStringList lstInst;
  bool chkDetails = false;
  QString txtRep;
  bool Running = false;
  int ColumnWidth = 20;

  // A date box read as mm/dd/yyyy; invalid for text that is no such date.
  static QDate TypedReportDate(const QString& text);
  void AppendReportLine(const QString& text);
  QString FixedColumn(const QString& text) const;
  // cmdRun_Click (image counts) and cmdStudyCount_Click (every study counts 1).
  void RunCountReport(bool studyMode);
  // The printed report's date check: the message for a box that is not empty and holds no
  // date, else "".
  QString ReportDateError() const;
  // "Run Report": the login once, the date checks, then the printed report. False when it
  // opened nothing.
  bool OpenImageCountReport();
  // The printed report's document for the boxes as they stand (image counts); nothing with the
  // reason when the query failed.
  std::unique_ptr<QTextDocument> ImageCountDocument(QString* error = nullptr);
  // Forgets the login (a new program run, in tests).
  static void ResetReportObjects();

 private:
  struct Sink;
  // Runs the report's query and hands its rows, day lines and subtotals to `sink` in order;
  // Running false ends it after the current study, with the subtotals in progress. False with
  // the reason when the query or reading failed.
  bool walk(bool studyMode, Sink& sink, QString& error);
  bool InitReportObjects();

  DataBase& db_;
  ServerLog& log_;
};

}  // namespace admin
}  // namespace tavren::server
