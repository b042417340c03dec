#pragma once
// The "Reports" window: the image and study count reports as text, and the printed report,
// over admin::CountReports. The text reports let the window run between rows, so "&Stop" is
// taken after the current study.

#include "server/admin/CountReports.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tavren::print {
class ReportViewer;
}

namespace tavren::server {

class frmReports : public QWidget {
  Q_OBJECT

 public:
  frmReports(DataBase& database, ServerLog& log, QWidget* parent = nullptr);

  admin::CountReports& model() { return model_; }
  print::ReportViewer* reportViewer() { return viewer_; }

  QLineEdit *txtStartDate, *txtEndDate, *txtInst;
  QListWidget* lstInst;
  QCheckBox* chkDetails;
  QPushButton *cmdRun, *cmdStudyCount, *cmdRunReport, *cmdStop;
  QPlainTextEdit* txtRep;

  // The operator's messages (tests replace it; default: a message box).
  std::function<void(const QString& text)> tell;

 public slots:
  void Form_Load();
  void lstInst_Click();
  void cmdRun_Click();
  void cmdStudyCount_Click();
  void cmdStop_Click();
  void cmdRunReport_Click();

 private:
  void readInputs();
  void run(bool studyMode);

  admin::CountReports model_;
  print::ReportViewer* viewer_ = nullptr;
};

}  // namespace tavren::server
