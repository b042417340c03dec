// frmResultEntry: dictation into the interpretation and the study's voice note. Recognised
// phrases go in at the caret through the document, so the formatting and tables around them
// stay; the voice note is a WAV file in the data folder's "voicenotes", recorded for at most
// 20 seconds and played without holding up the window.
#include "frmResultEntry.h"

#include "client/core/ClientError.h"
#include "client/core/LogRoutines.h"
#include "platform/speech/Recogniser.h"
#include "platform/speech/VoiceNote.h"
#include "platform/ui/PromptService.h"

#include <QAbstractButton>
#include <QTextCursor>
#include <QTextEdit>

#include <exception>

namespace tavren::client {

namespace {

// The wave-audio device's bound: 20 seconds.
constexpr int kVoiceNoteLimitMs = 20000;
const QString kStopRec = QStringLiteral("&Stop Rec");
const QString kVoiceRec = QStringLiteral("Voice Rec");

void LogDictationError(const char* routine, const std::exception& e) {
  LogMessage(QString::fromLatin1(routine) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
}

}  // namespace

void frmResultEntry::SetDictationState(bool On) {
  dictationOn_ = On;
  try {
    SetEnabled(QStringLiteral("btnStart"), !On);
    SetEnabled(QStringLiteral("btnStop"), On);
  } catch (const std::exception& e) {
    LogDictationError("SetDictationState", e);
  }
}

void frmResultEntry::btnStart_Click() {
  try {
    QString why;
    // The context lives as long as the window: a later start only switches dictation on again.
    if (!RecoContext) {
      std::unique_ptr<speech::Recogniser> context = speech::CreateRecogniser();
      if (!context->Create(&why)) throw ClientError(why);
      context->SetPhraseHandler([this](const QString& phrase) { RecoContext_Recognition(phrase); });
      RecoContext = std::move(context);
    }
    if (!RecoContext->SetActive(true, &why)) throw ClientError(why);
    SetDictationState(true);
  } catch (const std::exception& e) {
    ui::prompts().message((QStringLiteral("Please install speech engine.") + ErrorDescription(e)).toStdString());
  }
}

void frmResultEntry::btnStop_Click() {
  try {
    QString why;
    if (RecoContext && !RecoContext->SetActive(false, &why)) LogMessage(QStringLiteral("btnStop_Click: ") + why);
  } catch (const std::exception& e) {
    LogDictationError("btnStop_Click", e);
  }
  SetDictationState(false);
}

void frmResultEntry::RecoContext_Recognition(const QString& phrase) {
  try {
    // The lock of a verified or foreign result holds against the engine too, and a phrase
    // heard after "St&op" is not the doctor's to keep.
    if (!dictationOn_ || Locked(QStringLiteral("txtInterpret")) || phrase.isEmpty()) return;
    const QTextCursor caret = txtInterpretBox->textCursor();
    // A selection is not replaced: the phrase goes in front of it.
    QTextCursor at(txtInterpretBox->document());
    at.setPosition(caret.selectionStart());
    at.insertText(QLatin1Char(' ') + phrase);
    dictationCaret_ = at.position();
    txtInterpretBox->setTextCursor(at);
  } catch (const std::exception& e) {
    LogDictationError("RecoContext_Recognition", e);
  }
}

std::filesystem::path frmResultEntry::VoiceNotePath() const {
  return speech::VoiceNoteFile(Text(QStringLiteral("txtPatientID")), Text(QStringLiteral("txtTransNo")));
}

void frmResultEntry::cmdRec_Click() {
  try {
    auto* rec = findChild<QAbstractButton*>(QStringLiteral("cmdRec"));
    if (!rec) return;
    if (!recorder_) recorder_ = std::make_unique<speech::VoiceRecorder>();
    QString why;
    if (rec->text() != kStopRec) {
      rec->setText(kStopRec);
      if (!recorder_->Record(kVoiceNoteLimitMs, &why)) {
        rec->setText(kVoiceRec);
        ui::prompts().message((QStringLiteral("The voice note cannot be recorded: ") + why).toStdString());
      }
      return;
    }
    // After "Reset" nothing is open: the save and the stop go nowhere, silently, as before.
    const bool open = recorder_->IsOpen();
    const bool saved = open && recorder_->Save(VoiceNotePath(), &why);
    recorder_->Stop();
    rec->setText(kVoiceRec);
    if (open && !saved) ui::prompts().message((QStringLiteral("The voice note was not saved: ") + why).toStdString());
  } catch (const std::exception& e) {
    LogDictationError("cmdRec_Click", e);
  }
}

void frmResultEntry::cmdPlay_Click() {
  try {
    if (!player_) {
      player_ = new speech::VoicePlayer(this);
      connect(player_, &speech::VoicePlayer::Finished, this, [this] { SetEnabled(QStringLiteral("cmdPlay"), true); });
    }
    QString why;
    if (!player_->Play(VoiceNotePath(), &why)) {
      ui::prompts().message(why.toStdString());
      return;
    }
    SetEnabled(QStringLiteral("cmdPlay"), false);
  } catch (const std::exception& e) {
    LogDictationError("cmdPlay_Click", e);
  }
}

void frmResultEntry::cmdFileDel_Click() {
  if (recorder_) recorder_->Close();
}

}  // namespace tavren::client
