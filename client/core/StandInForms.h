#pragma once
// Stand-in of the exam viewer, with the members the client core calls; its own issue replaces it.
//  - frmDicomViewerAdv: LoadData (the first series of a study, its images one at a time) and
//    OpenDICOMFile, shown through the viewer's display conversion.

#include "Forms.h"

#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include "platform/ui/ScriptRunner.h"

class QLabel;
class QPushButton;

namespace tavren::client {

class frmDicomViewerAdv : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmDicomViewerAdv(QWidget* parent = nullptr);
  QLabel* ViewerH1;
  QLabel* lblInfo;
  QPushButton *cmdPrevImage, *cmdNextImage;
  QJsonObject scriptState() const override;

 public slots:
  void LoadData(const QString& StudyUID);
  void OpenDICOMFile(const QString& FileName);
  void cmdPrevImage_Click();
  void cmdNextImage_Click();

 private:
  void showImage(int index);
  QString studyUID_;
  QStringList files_;  // the images of the shown series, in order
  int current_ = -1;
};

// Registers the stand-in with the window factory.
void RegisterStandInForms();

}  // namespace tavren::client
