/*
 * Puts a window around the count reports model. Before a report starts, readInputs() copies the
 * filter boxes into the model's fields of the same names; run() copies the finished text back,
 * while the printed report arrives through the ShowReport callback. The model reaches the window
 * only through the callbacks set in the constructor. Both sides share model_.Running: the start
 * slots return while it is set, and "&Stop" clears it during a run, which works because DoEvents
 * handles clicks in the middle of the report.
 */
#include "frmReports.h"

#include "FormHelpers.h"
#include "platform/print/ReportViewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tavren::server {

using forms::named;

frmReports::frmReports(DataBase& database, ServerLog& log, QWidget* parent) : QWidget(parent), model_(database, log) {
  setObjectName(QStringLiteral("frmReports"));
  // Keeps this a window of its own even when it is given a parent.
  setWindowFlag(Qt::Window);
  setWindowTitle(QStringLiteral("Reports"));
  txtStartDate = forms::lineBox("txtStartDate");
  txtEndDate = forms::lineBox("txtEndDate");
  txtInst = forms::lineBox("txtInst");
  for (QLineEdit* b : {txtStartDate, txtEndDate}) b->setToolTip(QStringLiteral("mm/dd/yyyy"));
  lstInst = named(new QListWidget, "lstInst");
  chkDetails = named(new QCheckBox(QStringLiteral("Show sample of details")), "chkDetails");
  cmdRun = named(new QPushButton(QStringLiteral("Image &Count")), "cmdRun");
  cmdStudyCount = named(new QPushButton(QStringLiteral("Stu&dy Count")), "cmdStudyCount");
  cmdRunReport = named(new QPushButton(QStringLiteral("Run Report")), "cmdRunReport");
  cmdStop = named(new QPushButton(QStringLiteral("&Stop")), "cmdStop");
  txtRep = named(new QPlainTextEdit, "txtRep");
  txtRep->setReadOnly(true);
  txtRep->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtRep->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  auto* filters = named(new QGroupBox(QStringLiteral("Filters")), "Frame1");
  auto* form = new QFormLayout(filters);
  form->addRow(QStringLiteral("Start Date:"), txtStartDate);
  form->addRow(QStringLiteral("End Date:"), txtEndDate);
  form->addRow(QStringLiteral("Institution:"), txtInst);
  form->addRow(lstInst);
  form->addRow(chkDetails);
  for (QPushButton* b : {cmdRun, cmdStudyCount, cmdRunReport, cmdStop}) form->addRow(b);
  filters->setMaximumWidth(320);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(filters);
  layout->addWidget(txtRep, 1);

  model_.Owner = this;
  // Without this, a click on "&Stop" would wait in the event queue until the report had ended.
  model_.DoEvents = [] { QCoreApplication::processEvents(); };
  // Looks up `tell` at each call, so a function assigned later takes effect, and an empty one
  // drops the message.
  model_.Tell = [this](const QString& t) {
    if (tell) tell(t);
  };
  model_.ShowOutput = [this](bool shown) { txtRep->setVisible(shown); };
  model_.ShowReport = [this](const QTextDocument& document) {
    // Made for the first report and reused after that; reportViewer() is null until then. The
    // window owns it as its parent.
    if (!viewer_) {
      viewer_ = named(new print::ReportViewer(this), "ReportViewer");
      viewer_->setWindowFlag(Qt::Window);
      viewer_->setWindowTitle(QStringLiteral("Image Count"));
      viewer_->resize(900, 700);
    }
    viewer_->setReportSource(document);
    viewer_->viewReport();
    viewer_->show();
    viewer_->raise();
  };
  tell = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };

  connect(lstInst, &QListWidget::itemClicked, this, &frmReports::lstInst_Click);
  connect(cmdRun, &QPushButton::clicked, this, &frmReports::cmdRun_Click);
  connect(cmdStudyCount, &QPushButton::clicked, this, &frmReports::cmdStudyCount_Click);
  connect(cmdStop, &QPushButton::clicked, this, &frmReports::cmdStop_Click);
  connect(cmdRunReport, &QPushButton::clicked, this, &frmReports::cmdRunReport_Click);
  // Last, so that the callbacks and connections are in place before the model loads.
  Form_Load();
}

void frmReports::Form_Load() {
  model_.Form_Load();
  txtStartDate->setText(model_.txtStartDate);
  txtEndDate->setText(model_.txtEndDate);
  // Cleared first, so that a second load does not list the institutions twice.
  lstInst->clear();
  lstInst->addItems(model_.lstInst);
}

void frmReports::lstInst_Click() {
  if (QListWidgetItem* item = lstInst->currentItem()) txtInst->setText(item->text());
}

void frmReports::readInputs() {
  model_.txtStartDate = txtStartDate->text();
  model_.txtEndDate = txtEndDate->text();
  model_.txtInst = txtInst->text();
  model_.chkDetails = chkDetails->isChecked();
}

// A second start while a report runs would nest inside it; the buttons wait for its end.
void frmReports::run(bool studyMode) {
  if (model_.Running) return;
  readInputs();
  // cmdStop stays enabled, being the one button a running report needs.
  for (QPushButton* b : {cmdRun, cmdStudyCount, cmdRunReport}) b->setEnabled(false);
  // Override cursors are stacked: a return added before the restore below would leave the wait
  // cursor on for the whole application.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  model_.RunCountReport(studyMode);
  QApplication::restoreOverrideCursor();
  for (QPushButton* b : {cmdRun, cmdStudyCount, cmdRunReport}) b->setEnabled(true);
  // A stopped run comes through here too, so the text built so far is shown.
  txtRep->setPlainText(model_.txtRep);
}

void frmReports::cmdRun_Click() { run(false); }
void frmReports::cmdStudyCount_Click() { run(true); }
// Only a request: RunCountReport() is still on the call stack below this click and ends by itself.
void frmReports::cmdStop_Click() { model_.Running = false; }

void frmReports::cmdRunReport_Click() {
  if (model_.Running) return;
  readInputs();
  model_.OpenImageCountReport();
}

}  // namespace tavren::server
