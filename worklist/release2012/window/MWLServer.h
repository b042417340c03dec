#pragma once
// The 2012 release's server window: a log and a status label, "Test" and "Exams Done...", the
// listener's place, and the three check boxes on a second tab. A view over the release's core;
// its controls keep the release's places (in twips, 15 to a pixel) and its resizing.

#include "worklist/release2012/MWLServer.h"

#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace tavren::worklist::release2012::window {

class MWLServer : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTwipsPerPixel = 15;

  explicit MWLServer(release2012::MWLServer& server, QWidget* parent = nullptr);

  // The core's start-up, then the boxes and the caption; false when it failed (told already).
  bool Form_Load(int port = 0);
  // "Tavren Modality Worklist Server v." and the version, with the release that runs.
  static QString caption();
  void refresh();

  QTabWidget* SSTab1;
  QLabel* lblComm;
  QPlainTextEdit* Logger;
  QFrame* fraCommand;
  QPushButton *cmdTest, *cmdDoneExams;
  QFrame* DicomViewer1;
  QLabel* lblListener;
  QCheckBox *chkHOMIS, *chkCaldmoor, *chkShowRequests;

 public slots:
  void cmdTest_Click();
  void cmdDoneExams_Click();
  void chkHOMIS_Click();
  void chkCaldmoor_Click();
  void chkShowRequests_Click();
  void Form_Resize();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  release2012::MWLServer& server_;
  bool showing_ = false;
};

}  // namespace tavren::worklist::release2012::window
