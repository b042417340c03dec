#pragma once
// The folder windows of the service window: "Folder Transmit" sends the matching DICOM files of
// a folder to the configured storage node, "Move Folder" only reads each as an image. Both are
// views over admin::FolderTool; the run goes one file per timer tick, so "&Stop" is taken
// between files.

#include "server/admin/FolderTransmit.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tavren::server {

class ServerLog;

// The controls and handlers the two windows share.
class FolderToolWindow : public QWidget {
  Q_OBJECT

 public:
  admin::FolderTool& tool() { return tool_; }
  bool running() const { return timer_.isActive() || stepping_; }

  QLineEdit *txtDir, *txtExt, *txtSleepTime, *txtInstitutionName;
  QCheckBox *Check1, *chkView, *chkPreview, *chkDeleteAfterTransmit, *chkStopOnFail;
  QPushButton *Command1, *cmdTrasmit, *cmdStop;
  QListWidget* List1;
  QLineEdit *Text3, *Text4, *Text5;
  QPlainTextEdit *txtFileName, *txtTrans, *txtFailed;
  QLabel* Viewer2;

  // The operator's answer to the delete question (tests replace it; default: a message box).
  std::function<bool(const QString& question)> ask;

 public slots:
  void Form_Load();
  void Command1_Click();
  void cmdTrasmit_Click();
  void cmdStop_Click();
  void txtDir_Change();

 protected:
  FolderToolWindow(admin::FolderTool::Kind kind, ServerLog& log, QWidget* parent);
  void closeEvent(QCloseEvent* event) override;

 private:
  void readInputs();
  void showRun();
  void nextFile();
  void showPreview(const QString& path);

  admin::FolderTool tool_;
  QTimer timer_;
  bool stepping_ = false;
};

class frmFolderTransmit : public FolderToolWindow {
  Q_OBJECT

 public:
  explicit frmFolderTransmit(ServerLog& log, QWidget* parent = nullptr);
};

class frmCopyFolder : public FolderToolWindow {
  Q_OBJECT

 public:
  explicit frmCopyFolder(ServerLog& log, QWidget* parent = nullptr);
};

}  // namespace tavren::server
