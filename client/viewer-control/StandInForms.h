#pragma once
// Stand-in of the exam viewer, with the members the client core calls; its own issue replaces it.
//  - frmDicomViewerAdv: one viewer-control pane `ViewerH1`. LoadData lists the study's series
//    and loads series 1 into the pane; OpenDICOMFile shows one file there. As the pane's host it
//    offers the wheel option buttons, the full-screen box and the starting mouse tools.

#include "client/core/ExamTree.h"
#include "client/core/Forms.h"
#include "client/viewer-control/DViewer.h"
#include "client/viewer-control/DViewerHost.h"

#include <QJsonObject>

#include "platform/ui/ScriptRunner.h"

class QCheckBox;
class QLabel;
class QRadioButton;

namespace tavren::client {

class frmDicomViewerAdv : public ClientForm, public DViewerHost, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmDicomViewerAdv(QWidget* parent = nullptr);
  DViewer* ViewerH1;
  QLabel* lblInfo;
  QRadioButton *optWheelNextImage_, *optWheelZoom_;
  QCheckBox* chkFullScreen_;
  QJsonObject scriptState() const override;

  // DViewerHost
  void StartMouseFunction(std::int16_t Index) override;
  std::int16_t MouseFunctionL() const override { return mouseL_; }
  std::int16_t MouseFunctionR() const override { return mouseR_; }
  void optWheelNextImage() override;
  void optWheelZoom() override;
  int chkFullScreen() const override;
  void SetChkFullScreen(int value) override;

 public slots:
  void LoadData(const QString& StudyUID);
  void OpenDICOMFile(const QString& FileName);

 private:
  QString studyUID_;
  ExamTreeList tree_;
  std::int16_t mouseL_ = 0, mouseR_ = 0;
};

// Registers the viewer windows with the window factory.
void RegisterViewerForms();

}  // namespace tavren::client
