/*
 * Passes the report window's choices through one options text and turns them into a studies
 * report, laid out as HTML in a text document. On Run the window checks its date boxes, packs its
 * choices with StudiesReportOptionsText and hands the text to BuildStudiesReport, which unpacks
 * it, queries the client's database and fills the document. Only then is the report window created
 * and shown. The options text is the sole link between window and layout, so the variable names
 * must agree on the writing and the reading side.
 */
#include "StudiesReport.h"

#include "client/core/ClientError.h"
#include "client/core/DbRoutines.h"
#include "client/core/ResultPrint.h"
#include "client/core/ResultStatus.h"
#include "platform/print/ReportViewer.h"
#include "platform/ui/PromptService.h"

#include <QCheckBox>
#include <QColor>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tavren::client {

namespace {

// Serves both the text Form_Load puts in the boxes and the Date column. StudiesReportDate must be
// able to read this form, because today's date goes back through it on Run.
const QString kDateFormat = QStringLiteral("MM/dd/yyyy");

// Both places are filled in one arg call, so a percent sign in the value is not taken for a
// placeholder. The value is not escaped: the reader stops at the next single quote, so a value
// must not hold one.
QString stringVar(const char* name, const QString& value) {
  return QStringLiteral("StringVar %1:='%2';").arg(QLatin1String(name), value);
}

QString cell(const QString& text) { return QStringLiteral("<td>%1</td>").arg(text.toHtmlEscaped()); }

// Shows the dates as they were typed, not as they were parsed. An empty start with the end
// 03/07/2024 gives "From the first study to 03/07/2024".
QString rangeText(const QString& start, const QString& end) {
  if (start.isEmpty() && end.isEmpty()) return QStringLiteral("All dates");
  return QStringLiteral("From %1 to %2")
      .arg(start.isEmpty() ? QStringLiteral("the first study") : start,
           end.isEmpty() ? QStringLiteral("the last study") : end);
}

}  // namespace

QString StudiesReportOptionsText(const QString& startDate, const QString& endDate, bool showDetails,
                                 const std::optional<QString>& withResult) {
  QString text = stringVar("OptionStartDate", startDate) + stringVar("OptionEndDate", endDate) +
                 stringVar("OptionShowDetails", showDetails ? QStringLiteral("Y") : QStringLiteral("N"));
  // Left out altogether when no choice was given. The reader then keeps its empty default, so a
  // missing variable and an empty one both lead to a report without a result filter.
  if (withResult) text += stringVar("OptionWithResult", *withResult);
  return text;
}

StudiesReportOptions ReadStudiesReportOptions(const QString& optionsText) {
  StudiesReportOptions o;
  // Expects exactly the spacing and quoting that stringVar writes. From StringVar
  // OptionShowDetails:='Y'; it captures the name OptionShowDetails and the value Y.
  static const QRegularExpression var(QStringLiteral("StringVar (\\w+):='([^']*)';"));
  for (auto it = var.globalMatch(optionsText); it.hasNext();) {
    const auto m = it.next();
    const QString name = m.captured(1), value = m.captured(2);
    // Names other than these four are passed over, and a variable that occurs twice keeps its last
    // value.
    if (name == QLatin1String("OptionStartDate")) o.OptionStartDate = value;
    else if (name == QLatin1String("OptionEndDate")) o.OptionEndDate = value;
    else if (name == QLatin1String("OptionShowDetails")) o.OptionShowDetails = value;
    else if (name == QLatin1String("OptionWithResult")) o.OptionWithResult = value;
  }
  return o;
}

std::optional<QDate> StudiesReportDate(const QString& text) {
  const QString t = text.trimmed();
  // The first format that gives a valid date wins. 3/7/2024 is read as March 7, never as July 3,
  // and 2024-3-7 and 2024/3/7 give the same day. A day that does not exist, such as 2/30/2024,
  // fails all three.
  for (const char* format : {"M/d/yyyy", "yyyy-M-d", "yyyy/M/d"}) {
    const QDate d = QDate::fromString(t, QString::fromLatin1(format));
    if (d.isValid()) return d;
  }
  return std::nullopt;
}

void BuildStudiesReport(const QString& optionsText, QTextDocument& document) {
  const StudiesReportOptions o = ReadStudiesReportOptions(optionsText);
  const bool details = o.OptionShowDetails == QLatin1String("Y");
  // A condition that is true for every row lets each filter below start with AND, whichever of
  // them apply.
  QString where = QStringLiteral("1 = 1");
  QVariantList values;
  // A date that does not read leaves its end open, as an empty box does.
  if (const auto d = StudiesReportDate(o.OptionStartDate)) where += QStringLiteral(" AND st.StudyDate >= ?"), values << *d;
  // Both ends are inclusive. The values are bound by position, so the start date must be added
  // before the end date, in the order of their question marks.
  if (const auto d = StudiesReportDate(o.OptionEndDate)) where += QStringLiteral(" AND st.StudyDate <= ?"), values << *d;
  // EXISTS keeps a study to one row however many results it has; a join to the result table would
  // repeat it and inflate the counts. The same text serves both filters, with NOT put before it
  // for studies without a result.
  const QString hasResult = QStringLiteral("EXISTS (SELECT 1 FROM %1 r WHERE r.StudyUID = st.StudyUID)")
                                .arg(ClientTable("DICOM", "tblExamResult"));
  if (o.OptionWithResult == QLatin1String("Y")) where += QStringLiteral(" AND ") + hasResult;
  if (o.OptionWithResult == QLatin1String("N")) where += QStringLiteral(" AND NOT ") + hasResult;
  // Taking the smallest modality gives one value per study: a study with CT and PT series is
  // listed and counted under CT. The left join keeps studies whose patient row is missing, with
  // blank names. Study time and UID after the date keep the order the same from run to run.
  const QString sql =
      QStringLiteral("SELECT st.StudyDate AS StudyDate, p.Name_Last AS Name_Last, p.Name_First AS Name_First, "
                     "p.Name_Middle AS Name_Middle, st.PatientID_FKey AS PatientID, "
                     "(SELECT MIN(se.Modality) FROM %1 se WHERE se.StudyUID_FKey = st.StudyUID) AS Modality, "
                     "st.StudyDescription AS StudyDescription, st.ResultStatus AS ResultStatus "
                     "FROM %2 st LEFT JOIN %3 p ON p.PatientID = st.PatientID_FKey WHERE %4 "
                     "ORDER BY st.StudyDate, st.StudyTime, st.StudyUID")
          .arg(ClientTable("DICOM", "SeriesTable"), ClientTable("DICOM", "StudyTable"),
               ClientTable("DICOM", "PatientTable"), where);
  db::Cursor c = RunOnClient(db::Statement(sql, values));
  // Thrown before the document is touched, so a failed query leaves it as the caller passed it.
  if (!c.ok()) throw ClientError(c.error());

  QString html = QStringLiteral("<h2>Studies Report</h2><p>%1</p>")
                     .arg(rangeText(o.OptionStartDate, o.OptionEndDate).toHtmlEscaped());
  if (o.OptionWithResult == QLatin1String("Y")) html += QStringLiteral("<p>With Result</p>");
  if (o.OptionWithResult == QLatin1String("N")) html += QStringLiteral("<p>Without Result</p>");
  html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">");
  int total = 0;
  // Sorted by key, which puts the summary rows in alphabetical order with the empty modality
  // first.
  QMap<QString, int> perModality;
  if (details)
    html += QStringLiteral("<tr><th>Date</th><th>Patient</th><th>Patient ID</th><th>Modality</th>"
                           "<th>Description</th><th>Result</th></tr>");
  while (c.next()) {
    ++total;
    // Trimmed so that values padded with blanks fall under the same key as the bare ones.
    const QString modality = c.text(QStringLiteral("Modality")).trimmed();
    ++perModality[modality];
    // Counting comes before this test because the total is printed in both layouts. The summary
    // rows can only be written after the loop, when the counts are complete.
    if (!details) continue;
    const auto date = c.date(QStringLiteral("StudyDate"));
    QColor colour;
    html += QStringLiteral("<tr>") + cell(date ? date->toString(kDateFormat) : QString()) +
            cell(JoinPresentName(c.text(QStringLiteral("Name_Last")), c.text(QStringLiteral("Name_First")),
                                 c.text(QStringLiteral("Name_Middle")))) +
            cell(c.text(QStringLiteral("PatientID"))) + cell(modality) +
            cell(c.text(QStringLiteral("StudyDescription"))) +
            cell(ResultStatusName(c.text(QStringLiteral("ResultStatus")), colour)) + QStringLiteral("</tr>");
  }
  if (!details) {
    html += QStringLiteral("<tr><th>Modality</th><th>Studies</th></tr>");
    for (auto it = perModality.cbegin(); it != perModality.cend(); ++it)
      html += QStringLiteral("<tr>") + cell(it.key().isEmpty() ? QStringLiteral("(none)") : it.key()) +
              cell(QString::number(it.value())) + QStringLiteral("</tr>");
  }
  html += QStringLiteral("</table><p>Total studies: %1</p>").arg(total);
  document.setHtml(html);
}

frmReports::frmReports(QWidget* parent) : ClientForm(QStringLiteral("frmReports"), parent) {
  setWindowTitle(QStringLiteral("Reports"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  auto* outer = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  outer->addLayout(form);
  // Returns the widget it names, so each control is created, named, stored in its field and added
  // to the layout in one expression.
  const auto named = [](auto* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  form->addRow(QStringLiteral("Start Date:"), txtStartDate = named(new QLineEdit(this), "txtStartDate"));
  form->addRow(QStringLiteral("End Date:"), txtEndDate = named(new QLineEdit(this), "txtEndDate"));
  outer->addWidget(chkShowDetails = named(new QCheckBox(QStringLiteral("Show Details"), this), "chkShowDetails"));
  // The three radio buttons share this box as their parent, which is what makes Qt treat them as
  // one exclusive group.
  auto* results = new QGroupBox(this);
  auto* rl = new QVBoxLayout(results);
  rl->addWidget(optResult = named(new QRadioButton(QStringLiteral("With or without Result"), results), "optResult"));
  rl->addWidget(optWithResult = named(new QRadioButton(QStringLiteral("With Result"), results), "optWithResult"));
  rl->addWidget(optWithoutResult = named(new QRadioButton(QStringLiteral("Without Result"), results), "optWithoutResult"));
  optWithResult->setChecked(true);
  outer->addWidget(results);
  auto* buttons = new QHBoxLayout;
  outer->addLayout(buttons);
  buttons->addWidget(cmdRun = named(new QPushButton(QStringLiteral("&1. Studies Report"), this), "cmdRun"));
  buttons->addWidget(cmdClose = named(new QPushButton(QStringLiteral("&Close"), this), "cmdClose"));
  // Escape beside its own Alt+C: a shortcut set on the button would take the key's place.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, cmdClose, &QPushButton::click);
  connect(cmdRun, &QPushButton::clicked, this, &frmReports::cmdRun_Click);
  connect(cmdClose, &QPushButton::clicked, this, &frmReports::cmdClose_Click);
  // Comes last because it writes into the date boxes, which must exist by then.
  Form_Load();
}

void frmReports::Form_Load() {
  const QString today = QDate::currentDate().toString(kDateFormat);
  txtStartDate->setText(today);
  txtEndDate->setText(today);
}

QString frmReports::OptionsText() const {
  // Stays without a value only if no radio button is checked, which is different from the empty
  // string that stands for "With or without Result".
  std::optional<QString> withResult;
  if (optResult->isChecked()) withResult = QString();
  else if (optWithResult->isChecked()) withResult = QStringLiteral("Y");
  else if (optWithoutResult->isChecked()) withResult = QStringLiteral("N");
  return StudiesReportOptionsText(txtStartDate->text(), txtEndDate->text(), chkShowDetails->isChecked(), withResult);
}

void frmReports::cmdRun_Click() {
  const auto say = [this](const QString& text) { ui::prompts().message(text.toStdString(), std::string(), ui::MsgIcon::None, this); };
  // An empty box is allowed and leaves that end of the range open. Other text must read as a date
  // here, because BuildStudiesReport does not reject a bad date but drops its filter.
  if (!txtStartDate->text().isEmpty() && !StudiesReportDate(txtStartDate->text()))
    return say(QStringLiteral("Invalid Start Date. Format is mm/dd/yyyy."));
  if (!txtEndDate->text().isEmpty() && !StudiesReportDate(txtEndDate->text()))
    return say(QStringLiteral("Invalid End Date. Format is mm/dd/yyyy."));
  try {
    QTextDocument document;
    // Built before the report window is created, so a database error shows only a message and
    // leaves no empty window behind.
    BuildStudiesReport(OptionsText(), document);
    auto* report = qobject_cast<frmReport*>(NewForm(QStringLiteral("frmReport")));
    // Covers both no form at all and a form of another class, since qobject_cast gives null for
    // either.
    if (!report) throw ClientError(QStringLiteral("The report window is not available."));
    // The flags are passed along because setParent with a parent alone resets them, and the report
    // would become a child drawn inside this window.
    report->setParent(this, report->windowFlags());
    report->setWindowTitle(QStringLiteral("Studies Report"));
    // The document is a local that lives until the end of the try block, past the return of exec,
    // so it outlasts the time the report is on screen.
    report->crvReport->setReportSource(document);
    report->crvReport->viewReport();
    report->exec();
    UnloadForm(report);
  } catch (const std::exception& e) {
    say(QString::fromStdString(e.what()));
  }
}

void frmReports::cmdClose_Click() { UnloadForm(this); }

}  // namespace tavren::client
