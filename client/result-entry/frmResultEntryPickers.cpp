// frmResultEntry: the doctor and radiologist pickers, the template catalogue, "Save as
// Template...", the normal results and the quick templates. Each picker button opens the
// program's shared window with its inputs from this window; a choice comes back through the
// doctor fields' rules, no choice changes nothing.
#include "frmResultEntry.h"

#include "PreparedText.h"

#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "client/results/TemplateEditor.h"
#include "client/results/clsRTFTable.h"
#include "client/results/frmExamCoded.h"
#include "client/results/frmSelectDoc.h"
#include "client/results/frmSelectRad.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCoreApplication>

#include <QTextEdit>

#include <exception>

namespace tavren::client {

using namespace resultentry;

namespace {

// Writes the routine name and the exception text to the log only. No message box appears, so a
// failed picker shows the user nothing but an unchanged form.
void LogPickerError(const char* routine, const std::exception& e) {
  LogMessage(QString::fromLatin1(routine) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
}

}  // namespace

// A window that is not available and a dialog closed without a choice both return before
// ApplyField, leaving the fields and the focus alone. The focus moves on to the attending code box
// only after a choice has been applied.
void frmResultEntry::btnRefDocID_Click() {
  try {
    auto* doc = DefaultFormAs<frmSelectDoc>(QStringLiteral("frmSelectDoc"));
    if (!doc || !doc->ShowModal(this)) return;
    // The name travels as its separate parts, not as one joined string, because the form keeps
    // last, first, middle and title in boxes of their own.
    ApplyField(ReferringChoice(doc->DocCode(), doc->strDocNameL, doc->strDocNameF, doc->strDocNameM, doc->strDocNameT));
    Control(QStringLiteral("txtAttDocID"))->setFocus();
  } catch (const std::exception& e) {
    LogPickerError("btnRefDocID_Click", e);
  }
}

void frmResultEntry::btnAttDocID_Click() {
  // Every step goes on after a failure of the one before: a picker that cannot open still leaves
  // the focus in the code box.
  frmSelectDoc* doc = nullptr;
  bool chosen = false;
  try {
    doc = DefaultFormAs<frmSelectDoc>(QStringLiteral("frmSelectDoc"));
    // chosen can become true only with a non-null doc whose dialog returned true. If ShowModal
    // throws, it stays false, so the step below may use doc without testing it again.
    chosen = doc && doc->ShowModal(this);
  } catch (const std::exception& e) {
    LogPickerError("btnAttDocID_Click", e);
  }
  try {
    if (chosen) ApplyField(AttendingChoice(doc->DocCode(), doc->DocName()));
  } catch (const std::exception& e) {
    LogPickerError("btnAttDocID_Click", e);
  }
  try {
    // A choice sends the focus on to the technologist, no choice back to the code box. chosen
    // stays true even when ApplyField threw, so the focus still moves forward then.
    Control(chosen ? QStringLiteral("txtTechName") : QStringLiteral("txtAttDocID"))->setFocus();
  } catch (const std::exception& e) {
    LogPickerError("btnAttDocID_Click", e);
  }
}

void frmResultEntry::btnRadID_Click() {
  try {
    auto* rad = DefaultFormAs<frmSelectRad>(QStringLiteral("frmSelectRad"));
    if (!rad || !rad->ShowModal(this)) return;
    // RadSon is handed over here but not by cmdResident_Click, which opens the same window and
    // takes only code and name from it.
    ApplyField(RadiologistChoice(rad->RadCode(), rad->RadName(), rad->RadSon));
  } catch (const std::exception& e) {
    LogPickerError("btnRadID_Click", e);
  }
}

void frmResultEntry::cmdResident_Click() {
  try {
    auto* rad = DefaultFormAs<frmSelectRad>(QStringLiteral("frmSelectRad"));
    if (!rad || !rad->ShowModal(this)) return;
    ApplyField(ResidentChoice(rad->RadCode(), rad->RadName()));
  } catch (const std::exception& e) {
    LogPickerError("cmdResident_Click", e);
  }
}

// The catalogue's inputs are set on each click before it opens, because the window is shared and
// could still hold those of an earlier use. Unlike the doctor pickers, closing it without a choice
// still puts the focus in the interpretation.
void frmResultEntry::btnExamCode_Click() {
  try {
    auto* catalogue = DefaultFormAs<frmExamCoded>(QStringLiteral("frmExamCoded"));
    if (!catalogue) {
      LogMessage(QStringLiteral("btnExamCode_Click: window not available: frmExamCoded"));
      return;
    }
    catalogue->Modality = Text(QStringLiteral("txtModality"));
    catalogue->OperMode = QStringLiteral("Select");
    catalogue->ExamName = Text(QStringLiteral("txtExamType"));
    catalogue->Gender = Text(QStringLiteral("txtSex"));
    catalogue->RadCode = Text(QStringLiteral("txtRadID"));
    if (catalogue->ShowModal(this)) {
      const QString text = catalogue->valExamCode();
      // The tick decides the target: with it the text goes to the template box, which is then made
      // visible, and the interpretation is not touched. The lock on the interpretation matters
      // only without the tick.
      if (Checked(QStringLiteral("chkUseTemplateBox"))) {
        SetText(QStringLiteral("txtTemplate"), text);
        SetVisible(QStringLiteral("fraTemplate"), true);
      } else if (!Locked(QStringLiteral("txtInterpret"))) {
        // A locked interpretation (a result verified by someone else) keeps its text.
        txtInterpretBox->setPlainText(text);
      }
    }
    txtInterpretBox->setFocus();
  } catch (const std::exception& e) {
    LogPickerError("btnExamCode_Click", e);
  }
}

void frmResultEntry::cmdSaveTemplate_Click() {
  try {
    auto* add = DefaultFormAs<frmExamCode_Add>(QStringLiteral("frmExamCode_Add"));
    if (!add) {
      LogMessage(QStringLiteral("cmdSaveTemplate_Click: window not available: frmExamCode_Add"));
      return;
    }
    add->ExamName = Text(QStringLiteral("txtExamType"));
    add->Modality = Text(QStringLiteral("txtModality"));
    // The interpretation is passed as plain text, so its formatting does not go into the template
    // window. Nothing is read back here, and the result itself stays as it is.
    add->ShowForResult(this, PlainText(QStringLiteral("txtInterpret")), Text(QStringLiteral("txtRadID")));
  } catch (const std::exception& e) {
    LogPickerError("cmdSaveTemplate_Click", e);
  }
}

// ---- Normal results and quick templates ----

void frmResultEntry::cmdNormal_Click(int Index) {
  try {
    // Remembered before anything is read, because cmdSaveNormalResult_Click stores into the slot
    // clicked last. The slot stays selected even if the read below throws.
    normalSlot_ = Index;
    const QString examLine = Text(QStringLiteral("lblExamInfo"));
    // A slot never saved reads as empty text, which empties the box it goes to.
    const QString text = ReadNormalResult(Index, examLine);
    if (Checked(QStringLiteral("chkUseTemplateBox"))) {
      SetText(QStringLiteral("txtTemplate"), text);
      SetVisible(QStringLiteral("fraTemplate"), true);
    } else if (!Locked(QStringLiteral("txtInterpret"))) {
      // Stored text is plain text, whatever markup it may hold.
      txtInterpretBox->setPlainText(text);
    }
  } catch (const std::exception& e) {
    LogPickerError("cmdNormal_Click", e);
  }
}

// Stores the text under the slot last clicked and the current exam line, the same pair
// cmdNormal_Click reads by. The exam line must therefore be the same for the text to be found
// again.
void frmResultEntry::cmdSaveNormalResult_Click() {
  try {
    const bool templateBox = Checked(QStringLiteral("chkUseTemplateBox"));
    // Takes the text from the box cmdNormal_Click would fill under the same tick, so load, edit
    // and store work on one box.
    const QString text = templateBox ? PlainText(QStringLiteral("txtTemplate")) : PlainText(QStringLiteral("txtInterpret"));
    QString error;
    if (!StoreNormalResult(normalSlot_, Text(QStringLiteral("lblExamInfo")), text, &error)) {
      LogMessage(QStringLiteral("cmdSaveNormalResult_Click: ") + error);
      ui::prompts().message((QStringLiteral("The normal result was not stored: ") + error).toStdString());
      return;
    }
    if (templateBox) {
      SetLocked(QStringLiteral("txtTemplate"), false);
      SetBackColor(QStringLiteral("txtTemplate"), QColor(0xE0, 0xE0, 0xE0));
    }
  } catch (const std::exception& e) {
    LogPickerError("cmdSaveNormalResult_Click", e);
  }
}

void frmResultEntry::LoadQTemplates() {
  // One successful load fills the boxes for good as far as this method goes: a later change of
  // modality, radiologist or sex does not reload them while the flag is set. A failed load leaves
  // the flag false, so the next call tries again.
  if (quickTemplatesLoaded_) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Lets the hourglass appear before the lookup holds up the event loop. It also delivers other
  // waiting events, so handlers may run here.
  QCoreApplication::processEvents();
  try {
    QString error;
    const auto texts = QuickTemplates(Text(QStringLiteral("txtModality")), Text(QStringLiteral("txtRadID")),
                                      Text(QStringLiteral("txtSex")), &error);
    if (!texts) {
      // Qt stacks override cursors, so each set needs its own restore. This early return bypasses
      // the one at the end, and restoring first keeps the hourglass off the message box.
      QApplication::restoreOverrideCursor();
      ui::prompts().message(error.toStdString());
      return;
    }
    // Boxes without a template keep their text.
    for (int i = 0; i < texts->size(); ++i) txtQuickTemplate[i + 1]->setPlainText(texts->at(i));
    quickTemplatesLoaded_ = true;
  } catch (const std::exception& e) {
    LogPickerError("LoadQTemplates", e);
  }
  QApplication::restoreOverrideCursor();
}

void frmResultEntry::txtQuickTemplate_DblClick(int Index) {
  try {
    // Boxes count from 1, as in LoadQTemplates, where text 0 goes into box 1; an Index of 0 is
    // ignored. The double-click replaces the whole interpretation, so a locked one must be left
    // alone.
    if (Index < 1 || Index > kQuickTemplateCount || Locked(QStringLiteral("txtInterpret"))) return;
    txtInterpretBox->setPlainText(txtQuickTemplate[Index]->toPlainText());
  } catch (const std::exception& e) {
    LogPickerError("txtQuickTemplate_DblClick", e);
  }
}

void frmResultEntry::cmdTable_Click() {
  try {
    if (Locked(QStringLiteral("txtInterpret"))) return;
    clsRTFTable table;
    table.setColumns(3);
    table.setRows(2);
    table.setIsCentered(true);
    // The array's size must match the 2 rows and 3 columns set above. Cells count from 1, so r =
    // 1, c = 2 writes "R2C3" into Cell(2, 3).
    const char* cells[2][3] = {{"Row 1", "Column2", "Column3"}, {"Row2", "R2C2", "R2C3"}};
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) table.Cell(r + 1, c + 1)->setContents(QString::fromLatin1(cells[r][c]));
    table.InsertTable(*txtInterpretBox);
  } catch (const std::exception& e) {
    LogPickerError("cmdTable_Click", e);
  }
}

}  // namespace tavren::client
