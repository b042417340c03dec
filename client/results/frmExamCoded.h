#pragma once
// frmExamCoded, "Templates": the interpretation templates of tblExamCode, narrowed by modality,
// area name, radiologist and sex; preview, add, edit, delete, export to "Templates.txt", and in
// selection mode ("Select" in OperMode) hand one template's text back. One instance serves every
// opener: result entry shows it modally (ShowModal) and reads valOk and valExamCode afterwards,
// the settings and template import windows show it modeless. The inputs are set before each
// opening and are empty again once the window has closed.

#include "platform/ui/ScriptRunner.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace tavren::client {

class FlexGrid;

class frmExamCoded : public QDialog, public ui::ScriptDumpable {
  Q_OBJECT
  Q_PROPERTY(QString Modality MEMBER Modality)
  Q_PROPERTY(QString OperMode MEMBER OperMode)
  Q_PROPERTY(QString ExamName MEMBER ExamName)
  Q_PROPERTY(QString Gender MEMBER Gender)
  Q_PROPERTY(QString RadCode MEMBER RadCode)
  Q_PROPERTY(bool valOk READ valOk)
  Q_PROPERTY(QString valExamCode READ valExamCode)
 public:
  frmExamCoded();

  QString Modality, OperMode, ExamName, Gender, RadCode;
  bool valOk() const { return valOk_; }
  QString valExamCode() const { return valExamCode_; }

  // Opens the exported file with the desktop's viewer for text files; tests put their own here.
  static std::function<void(const QString& path)>& TextFileOpener();
  // Where Export writes: "Templates.txt" in the user's own TEMP folder under the cache folder.
  static QString ExportFile();

  // Shown modally over the owner; valOk afterwards.
  Q_INVOKABLE bool ShowModal(QWidget* owner = nullptr);

  QLineEdit *txtSearch, *txtUserId, *txtFullName, *lblModality;
  QPushButton* btnRadiologist;
  QGroupBox* fraSex;
  QRadioButton* optSex[3];
  QCheckBox* chkAutoSearchExamTemplate;
  FlexGrid* fgridExam;
  QGroupBox* fraPreview;
  QPlainTextEdit* txtTemplate;
  QPushButton *btnClose, *btnSearch, *cmdSelect, *btnAdd, *btnEdit, *btnDelete, *cmdExport;

  QJsonObject scriptState() const override;
  // Why the last refresh listed nothing (the database's error); empty when it read the list.
  const QString& ListError() const { return listError_; }

 public slots:
  void Form_Load();
  void fgridExam_refresh();
  void btnClose_Click();
  void btnSearch_Click() { fgridExam_refresh(); }
  void cmdSelect_Click();
  void btnAdd_Click();
  void btnEdit_Click();
  void btnDelete_Click();
  void cmdExport_Click();
  void btnRadiologist_Click();
  void txtUserId_LostFocus();
  void chkAutoSearchExamTemplate_Click();
  void fgridExam_Click();
  void fgridExam_DblClick();
  void fgridExam_SelChange();
  void fgridExam_MouseMove(int row);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override { btnClose_Click(); }

 private:
  void FormatGrid();
  // The template number of the current row's column 1; nothing on the blank row.
  QString currentNumber() const;
  QString cellText(int row, int col) const;
  void message(const QString& text, int icon = 0);

  bool valOk_ = false;
  QString valExamCode_;
  bool loading_ = false;
  bool showing_ = false;  // inside showEvent
  QString listError_;
};

}  // namespace tavren::client
