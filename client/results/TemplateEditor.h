#pragma once
// The template add and edit windows. Both are fixed-size dialogs with the area (picked from the
// area list frmExams, its ID in the hidden txtExamId), the modality, the sex options and the
// radiologist (ID box taking digits from the keyboard, picker, name); each opening is a new
// window that starts from what its opener sets and keeps nothing after it closes. A statement
// the database refuses is shown with the database's error; the window stays open as it was.

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace tavren::client {

class FlexGrid;

class TemplateEditor : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString Modality MEMBER Modality)
 public:
  QString Modality;

  QLineEdit *txtExamName, *txtExamId, *lblModality, *txtRadId, *txtRadName;
  QPushButton *btnExam, *btnRadiologist, *btnCancel;
  QGroupBox* fraSex;
  QRadioButton* optSex[3];

 public slots:
  void btnExam_Click();
  void btnRadiologist_Click();
  void btnCancel_Click() { QDialog::reject(); }
  // The doctor's name and ID beside a typed ID; empty when no doctor has it.
  void txtRadId_LostFocus();

 protected:
  TemplateEditor(const char* name, const QString& caption);
  // Lays the shared controls out around the template box and the window's own buttons.
  void layOut(QWidget* templateBox, const QList<QPushButton*>& buttons, QWidget* below = nullptr);
  // The button the focus moves to after a radiologist is chosen.
  virtual QWidget* saveButton() const = 0;
  virtual QWidget* templateBox() const = 0;
  // "F", "M" or "" from the options, and the options from a stored code.
  QString SexCode() const;
  void SetSex(const QString& code);
  void critical(const QString& text);
  void information(const QString& text);
  QString UserID() const;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// frmExamCode_Add, " Add New Interpretation Template": inserts a template. Opened by the
// catalogue (modal, with the catalogue's search text as ExamName) or by result entry's "Save as
// Template..." (ShowForResult: modeless, the result's text and radiologist filled in). The area
// is looked up by its exact name at load; a name the modality lacks may be added through "Add
// Area". "Import..." shows the HIS interpretation texts of the workstation's modality group.
class frmExamCode_Add : public TemplateEditor {
  Q_OBJECT
  Q_PROPERTY(QString ExamName MEMBER ExamName)
 public:
  frmExamCode_Add();
  QString ExamName;

  QPlainTextEdit* txtDesc;
  QPushButton *btnAdd, *btnSearch;
  QPushButton* chkImport;  // a check box drawn as a button that stays down while ticked
  QGroupBox* fraImport;
  QLineEdit* txtSearch;
  FlexGrid* fgridExam;

  // The load (modality box, area lookup) when this opening has not run it yet.
  void Form_Load();
  // Shown modally over the owner; true when a template was saved.
  Q_INVOKABLE bool ShowModal(QWidget* owner = nullptr);
  // Result entry's opening: load, then the result's text and radiologist, then shown modeless.
  Q_INVOKABLE void ShowForResult(QWidget* owner, const QString& text, const QString& radId);

 public slots:
  void btnAdd_Click();
  // A script's answer accepts the dialog: that is Save.
  void accept() override { btnAdd_Click(); }
  void chkImport_Click();
  void fgridExam_refresh();
  void btnSearch_Click() { fgridExam_refresh(); }
  void fgridExam_Click();
  void FindExamByName();

 protected:
  QWidget* saveButton() const override;
  QWidget* templateBox() const override;
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void FormatImportGrid();
  bool loaded_ = false;
  bool modeless_ = false;
};

// frmExamCode_Edit, " Edit Template": changes one template's area, text, radiologist and sex.
// The catalogue sets Modality and valExamCodeID and opens it with ShowModal; a template that is
// gone says "ExamCode not found!" and the window is never shown. "Insert" puts an empty table of
// txtCols columns and txtRows rows into the text.
class frmExamCode_Edit : public TemplateEditor {
  Q_OBJECT
  Q_PROPERTY(qlonglong valExamCodeID WRITE setValExamCodeID READ examCodeId)
 public:
  frmExamCode_Edit();
  void setValExamCodeID(qlonglong id) { id_ = id; }
  qlonglong examCodeId() const { return id_; }

  QTextEdit* txtDesc;
  QPushButton *btnUpdate, *cmdInsertTable;
  QLineEdit *txtCols, *txtRows;

  // Reads the template into the window; false (after the message) when it is gone.
  bool Form_Load();
  // Loads and, when the template is there, shows the window modally; true after an update.
  Q_INVOKABLE bool ShowModal(QWidget* owner = nullptr);

 public slots:
  void btnUpdate_Click();
  // A script's answer accepts the dialog: that is Update.
  void accept() override { btnUpdate_Click(); }
  void cmdInsertTable_Click();

 protected:
  QWidget* saveButton() const override;
  QWidget* templateBox() const override;

 private:
  qlonglong id_ = 0;
  // The template as Form_Load read it (TemplateStamp): an update over another user's is refused.
  QStringList loaded_;
};

}  // namespace tavren::client
