#pragma once
// "Reports" (frmReports): the studies report for a date range, shown in the client's report
// window captioned "Studies Report" and printable from there. The window's choices travel to the
// layout as one options text of four string variables, read back by the layout. The layout: a
// title with the date range, then with "Show Details" one line per study (date, patient name
// and ID, modality, description, result status), without it the studies per modality.
// "With Result" keeps the studies that have a result row, "Without Result" those without one.

#include "client/core/Forms.h"

#include <QDate>
#include <QString>

#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextDocument;

namespace tavren::client {

// withResult: "" with or without a result, "Y" with one, "N" without; nothing adds no variable.
QString StudiesReportOptionsText(const QString& startDate, const QString& endDate, bool showDetails,
                                 const std::optional<QString>& withResult);

// The four variables as the layout reads them back from an options text.
struct StudiesReportOptions {
  QString OptionStartDate, OptionEndDate, OptionShowDetails, OptionWithResult;
};
StudiesReportOptions ReadStudiesReportOptions(const QString& optionsText);

// A date box's text as a date: month/day/year (or year first); nothing when it is not a date.
std::optional<QDate> StudiesReportDate(const QString& text);

// Lays the report out from the options on the client's connection. Throws ClientError when the
// database cannot be read.
void BuildStudiesReport(const QString& optionsText, QTextDocument& document);

class frmReports : public ClientForm {
  Q_OBJECT
 public:
  explicit frmReports(QWidget* parent = nullptr);

  QLineEdit *txtStartDate, *txtEndDate;
  QCheckBox* chkShowDetails;
  QRadioButton *optResult, *optWithResult, *optWithoutResult;
  QPushButton *cmdRun, *cmdClose;

  // The options text of the window's present choices.
  QString OptionsText() const;

 public slots:
  void Form_Load();
  void cmdRun_Click();
  void cmdClose_Click();
};

}  // namespace tavren::client
