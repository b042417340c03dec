#pragma once
// Stand-ins of the study search window and the exam viewer, with the members the client core
// calls; their own issues replace them.
//  - frmSearchExamAdv: a patient filter, the study grid fgridPacs, SearchByHospNum, OpenExam and
//    MyDicomViewer.
//  - frmDicomViewerAdv: LoadData (the first series of a study, its images one at a time) and
//    OpenDICOMFile, shown through the viewer's display conversion.

#include "Forms.h"

#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include "platform/ui/ScriptRunner.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tavren::client {

class frmSearchExamAdv : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
  Q_PROPERTY(QObject* MyDicomViewer MEMBER MyDicomViewer)
 public:
  explicit frmSearchExamAdv(QWidget* parent = nullptr);
  QObject* MyDicomViewer = nullptr;
  QLineEdit* txtHospNum;
  QPushButton* cmdSearch;
  QTableWidget* fgridPacs;
  QJsonObject scriptState() const override;

 public slots:
  void SearchByHospNum(const QString& HospNum, bool IsPastExam);
  void OpenExam(bool NewWindow);
  void cmdSearch_Click();
  void fgridPacs_DblClick();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  bool isPastExam_ = false;
};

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

// Registers the stand-ins with the window factory.
void RegisterStandInForms();

}  // namespace tavren::client
