#pragma once
// frmResultEntry, "Result Entry": the result of one study. The viewer control's hand-off sets
// the exam, the image and the opener, then shows the window; the first showing runs the load
// (ResultEntryLoad), which decides what the window shows and how much of it is locked. The header
// boxes look their doctor codes up when they lose the focus; the command column opens the
// settings, Additional Info, technologist and warnings panels; the window lays itself out by the
// result entry layout rule on every resize.
//
// The save buttons write the result row with its history, the study's result status, the HIS
// hand-over and the plain-text result file (frmResultEntrySave.cpp over ResultSave). The "..."
// buttons, "&Templates..." and "Save as Template..." open the shared pickers, the template
// catalogue and the template add window (frmResultEntryPickers.cpp).

#include "EntryControls.h"
#include "ResultEntryFields.h"
#include "ResultEntryLoad.h"

#include "frmResultEntryTech.h"

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <QMap>

#include <filesystem>
#include <memory>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTimer;

namespace tavren::speech {
class Recogniser;
class VoicePlayer;
class VoiceRecorder;
}  // namespace tavren::speech

namespace tavren::client {

class DicomViewer;

class frmResultEntry : public ClientForm,
                       public EntryHandOff,
                       public resultentry::EntryControls,
                       public ui::ScriptDumpable {
  Q_OBJECT
 public:
  frmResultEntry();
  ~frmResultEntry() override;

  QWidget* txtInterpret() const override;
  // The form's places were measured for a narrower font: a caption that does not fit its place
  // is set a little smaller, so it is neither cut nor run into the box beside it.
  static void FitCaption(QLabel* caption);
  // What the small viewer beside the header shows for the image the window was handed.
  static std::shared_ptr<DicomImage> ThumbnailOf(const std::shared_ptr<DicomImage>& image);

  // EntryControls over the named children ("Caption" is the window's title).
  QString Text(const QString& name) const override;
  void SetText(const QString& name, const QString& text) override;
  bool Visible(const QString& name) const override;
  void SetVisible(const QString& name, bool visible) override;
  bool Enabled(const QString& name) const override;
  void SetEnabled(const QString& name, bool enabled) override;
  bool Locked(const QString& name) const override;
  void SetLocked(const QString& name, bool locked) override;
  bool Checked(const QString& name) const override;
  void SetChecked(const QString& name, bool checked) override;
  void SetBackColor(const QString& name, const QColor& colour) override;
  void SetForeColor(const QString& name, const QColor& colour) override;
  void SetToolTip(const QString& name, const QString& tip) override;
  void SetRichText(const QString& name, const QString& rtf) override;
  QString PlainText(const QString& name) const override;

  // The window's state after the load (user type, lock, warnings, focus, RadSon...).
  const resultentry::EntryState& State() const { return state_; }
  // True once the load has run to its end.
  bool Loaded() const { return loaded_; }
  // The last save was refused: another user changed the stored result after this window loaded it.
  bool LastSaveRefused() const { return saveRefused_; }
  // Why the last save failed (the database's words); empty when it did not fail.
  const QString& LastSaveFailure() const { return saveFailure_; }
  // Why the last save (a save button or the second opinion) stopped without storing the result:
  // a check, an answer, a refusal or a failure; empty when it was stored.
  const QString& LastSaveStopped() const { return saveStopped_; }
  // Why the last print (a re-print, the print after a save) put no page out or left the result
  // unmarked, as its message said; empty when it printed or nothing was to be printed.
  const QString& LastPrintFailure() const { return printFailure_; }
  // The warnings that are shown: the texts of the warnings panel's visible labels that say
  // something, when the panel is shown.
  QStringList VisibleWarnings() const;
  // The named boxes as "name=value" lines, in name order (the developer tool prints them).
  QStringList BoxLines() const;
  QJsonObject scriptState() const override;
  // picPhoto holds a picture.
  bool PhotoShown() const;

  // The technologist check every save runs first.
  bool CheckTechnologist();
  // The banner: the text for about a second and a half.
  void ShowInfoMessage(const QString& text);

  QTextEdit *txtInterpretBox, *txtSecondOpinion, *txtRISResult;
  QTimer* tmrInfo;
  DicomViewer* DicomViewer1;
  QListWidget* grdFindings;
  QTextEdit* txtQuickTemplate[6] = {};  // 1 to 5

 public slots:
  void Form_Load();
  void Form_Resize();
  void btnSave_Click(int Index);
  void btnSaveTech_Click();
  void cmdHist_Click();
  void btnCancel_Click();
  void btnUseCurrUser_Click();
  void cmdUseImageTech_Click();
  void cmdCloseTech_Click();
  void cmdCloseWarnings_Click();
  void chkSettings_Click();
  void chkCloseSettings_Click();
  void cmdSaveWinSettings_Click();
  void cmdSavetoRIS_Click();
  void cmdAdditionalInfo_Click();
  void chkCloseInfo_Click(int Index);
  void cmdFindings_Click();
  void grdFindings_Click();
  void cmdPrintPreview_Click();
  void cmdHISLink_Click();
  void cmdFontMinus_Click();
  void cmdFontPlus_Click();
  void chkUseTemplateBox_Click();
  void chkQuickTemplate_Click();
  void chkSecondOpinion_Click();
  void tmrInfo_Timer();
  void txtInterpret_Change();
  void txtRadID_Change();
  void txtAttDocID_LostFocus();
  void txtRefDocID_LostFocus();
  void txtRadID_LostFocus();
  void txtResidentID_LostFocus();
  void btnAttDocID_Click();
  void btnRefDocID_Click();
  void btnRadID_Click();
  void cmdResident_Click();
  void btnExamCode_Click();
  void cmdSaveTemplate_Click();
  void cmdNormal_Click(int Index);
  void cmdSaveNormalResult_Click();
  void txtQuickTemplate_DblClick(int Index);
  // The hidden table button: a centred table of three columns and two rows at the caret.
  void cmdTable_Click();
  // Fills the five quick template boxes, once per window.
  void LoadQTemplates();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  void BuildPanels();
  void ConnectEvents();
  QWidget* Control(const QString& name) const;
  void Lookup(const QString& box);
  void ShowPatientPhoto(const QString& idNumber);
  void ApplyField(const resultentry::FieldUpdate& update);
  void OpenPicker(resultentry::Picker picker);
  void Centre(QWidget* panel);
  void ApplyInitialFocus();
  void ClearOpenMark();
  void FailLoad(const QString& message);
  void SaveHandler(int Index);
  // Writes the row and the status the button leaves; false when it failed or was refused.
  bool SaveResult(int Index);
  // Whether the stored result is still the one this window loaded; when not, the refusal is
  // shown (who saved it and when) and logged.
  bool StoredResultAsLoaded();
  // A save that could not reach the database: says why and reconnects (ReconnectDB).
  void SaveFailed(const std::exception& e);
  // A save that stops before the result is stored: the box says so and why, unless the user was
  // told already (`told`: a check's own message, or the No to its question).
  void SaveStopped(const QString& why, bool told = false);
  // The end of a save that failed or was refused: "Error Saving -" (a refusal has said why).
  void SaveNotDone();
  bool RefuseChangedResult(const resultentry::ResultChanged& change);
  void WriteResultFile();
  void SaveToHIS(int Index, const QString& status, const QString& verifyUser);
  // Auto Print after a save: the result printed (or previewed) as it stands, marked printed when
  // a page went out; false when the print failed or there is no printer, which is said.
  bool AutoPrint();
  void ClosingSequence();
  void ResetCaption();
  QString InterpretationRtf() const;

  resultentry::EntryState state_;
  bool loaded_ = false;
  bool loadStarted_ = false;
  bool saveRefused_ = false;
  QString saveFailure_;
  QString saveStopped_;
  QString printFailure_;
  int interpretHeight_ = 0;  // H of the last layout pass
  QMap<QWidget*, resultentry::FieldBox> keyBoxes_;
  int normalSlot_ = 0;              // the normal-result button last pressed
  bool quickTemplatesLoaded_ = false;

  // ---- Dictation and voice notes (frmResultEntryDictation.cpp) ----
 public:
  // The recognised phrase at the caret of the interpretation, kept formatting and tables around
  // it; dropped while dictation is off or the box is locked.
  void RecoContext_Recognition(const QString& phrase);
  void SetDictationState(bool On);
  bool DictationOn() const { return dictationOn_; }
  // The study's voice note file.
  std::filesystem::path VoiceNotePath() const;

 public slots:
  void btnStart_Click();
  void btnStop_Click();
  void cmdRec_Click();
  void cmdPlay_Click();
  void cmdFileDel_Click();

 private:
  std::unique_ptr<speech::Recogniser> RecoContext;
  bool dictationOn_ = false;
  int dictationCaret_ = 0;
  std::unique_ptr<speech::VoiceRecorder> recorder_;
  speech::VoicePlayer* player_ = nullptr;

  // ---- Printing and hand-off ----
 public:
  // Prints the study's result through the client's result report, or previews it; false when it
  // reported a failure (the window stays open). Printed tells whether a page went to a printer
  // or a file, which a preview closed unprinted did not.
  bool PrintCurrentResult(bool Preview, bool* Printed = nullptr);

 public slots:
  void cmdPrintOnly_Click();
  void cmdCopiesMinus_Click();
  void cmdCopiesPlus_Click();
  void txtCopies_LostFocus();
  void cmdVendrel_Click();
  void cmdSaveSecondOpinion_Click();

 private:
  void BuildPrintControls();
  // Marks the study's result printed, in the database and in the exam's copy of the status;
  // false when the mark could not be written, which is said.
  bool MarkPrinted();
};

}  // namespace tavren::client
