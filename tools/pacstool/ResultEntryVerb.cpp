#include "ResultEntryVerb.h"

#include "ClientVerbs.h"
#include "ResultEntryPrintActions.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/ResultStatus.h"
#include "client/output/mail/frmEMAIL.h"
#include "client/core/StartUp.h"
#include "client/core/Forms.h"
#include "client/core/FrmMain.h"
#include "client/exam-viewer/frmDicomViewerAdv.h"
#include "client/result-entry/frmResultEntry.h"
#include "client/result-entry/frmResultEntryTech.h"
#include "client/results/ResultForms.h"
#include "client/viewer-control/DViewer.h"
#include "platform/shell/StandInUser.h"
#include "platform/speech/Recogniser.h"
#include "platform/speech/VoiceNote.h"
#include "platform/shell/workstation/Session.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QTextCursor>
#include <QTextEdit>

#include <cstdio>
#include <filesystem>
#include <map>

namespace tavren::pacstool {

namespace {

void entryOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void entryErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

client::frmResultEntry* openedEntry() {
  for (QWidget* w : client::LoadedForms())
    if (auto* entry = qobject_cast<client::frmResultEntry*>(w)) return entry;
  return nullptr;
}

// The study in the exam viewer, handed on as its "Result Entry" button does; the exam of another
// modality opened as the study list's row of that modality opens it.
bool openThroughViewer(const QString& study, const QString& modality) {
  auto* viewer = qobject_cast<client::frmDicomViewerAdv*>(client::NewForm(QStringLiteral("frmDicomViewerAdv")));
  if (!viewer) return entryErr(QStringLiteral("the exam viewer is not available")), false;
  if (!modality.isEmpty()) {
    client::clsExam& row = viewer->DICOMObjExam();
    row.StudyUID = study;
    if (QString why; !takeExamModality(row, modality, &why)) return entryErr(why), false;
  }
  viewer->show();
  viewer->LoadData(study);
  // The pane and the exam the window's own "Result Entry" button hands on.
  client::DViewer* pane = viewer->CurrentViewerH();
  if (!pane || !pane->MyobjExam) return entryErr(QStringLiteral("the exam viewer has no pane")), false;
  pane->ShowResultEntry(QString::number(client::FormHandle(viewer)), viewer->ResultEntryExam());
  return true;
}

bool openWithImage(const QString& study, const QString& file, const QString& modality) {
  std::string why;
  auto image = client::DicomImage::Open(QDir::current().absoluteFilePath(file).toStdString(), &why);
  if (!image) return entryErr(QStringLiteral("cannot read ") + file + QStringLiteral(": ") + QString::fromStdString(why)), false;
  auto exam = std::make_shared<client::clsExam>();
  exam->StudyUID = study;
  exam->GetExamInfo();
  if (QString other; !takeExamModality(*exam, modality, &other)) return entryErr(other), false;
  auto* w = qobject_cast<client::frmResultEntry*>(client::NewForm(QStringLiteral("frmResultEntry")));
  w->SetMyobjExam(exam);
  w->SetSelectedImage(image);
  w->SetSourceHWND(QStringLiteral("0"));
  w->show();
  exam->MyfrmResultEntryDisplayed = true;
  return true;
}

// One step of the run, in the order given.
struct EntryAction {
  std::string key;
  QString value;
};

struct EntryRun {
  std::map<std::string, QString> opt;   // study, modality, image, grab, pdf
  std::vector<EntryAction> actions;     // type, tick, click, ...
  // The answers to the window's questions, taken in the order they are asked wherever they stand
  // among the actions: an answer given after the click it answers is that click's, never left for
  // a question its default button already answered (nor an action on a window the click closed).
  QStringList answers;
  QString user;
};

QString entryPlain(QString caption) { return caption.remove(QLatin1Char('&')); }

// The first button of the window with this caption, "&" marks aside.
QAbstractButton* entryButton(client::frmResultEntry& w, const QString& caption) {
  for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
    if (entryPlain(b->text()).compare(entryPlain(caption), Qt::CaseInsensitive) == 0) return b;
  return nullptr;
}

bool entryAct(client::frmResultEntry& w, const EntryAction& a) {
  bool takesValue = true;
  if (isResultEntryPrintOption(a.key, takesValue)) return runResultEntryPrintAction(w, a.key, a.value);
  // The prepared-text actions go through the buttons' own handlers, refused where the button is.
  const auto usable = [&w](const QString& name) {
    if (w.Enabled(name)) return true;
    return entryErr(QStringLiteral("the button ") + name + QStringLiteral(" is disabled")), false;
  };
  if (a.key == "normal") {
    if (a.value != QLatin1String("0") && a.value != QLatin1String("1"))
      return entryErr(QStringLiteral("--normal takes 0 or 1")), false;
    if (!usable(QStringLiteral("cmdNormal(%1)").arg(a.value))) return false;
    w.cmdNormal_Click(a.value.toInt());
    return true;
  }
  if (a.key == "save-normal") return w.cmdSaveNormalResult_Click(), true;
  if (a.key == "quick-templates") {
    if (!usable(QStringLiteral("chkQuickTemplate"))) return false;
    w.SetChecked(QStringLiteral("chkQuickTemplate"), true);
    return true;
  }
  if (a.key == "insert-table") return w.cmdTable_Click(), true;
  // Spoken through the test recogniser: what the engine would hand the window.
  if (a.key == "dictate") return speech::FakeRecogniser::Say(a.value), true;
  // "Voice Rec" with the file as the sound heard, then "&Stop Rec".
  if (a.key == "voice-note") {
    if (!usable(QStringLiteral("cmdRec"))) return false;
    const std::filesystem::path in = QDir::current().absoluteFilePath(a.value).toStdString();
    speech::SetAudioSourceFactory([in] { return std::make_unique<speech::WaveFileSource>(in); });
    // The window says why a recording or its save failed; a note kept from before is not this one.
    const size_t said = ui::prompts().transcript().size();
    w.cmdRec_Click();
    const bool recording = w.Text(QStringLiteral("cmdRec")) == QLatin1String("&Stop Rec");
    if (recording) w.cmdRec_Click();
    speech::SetAudioSourceFactory({});
    const auto& transcript = ui::prompts().transcript();
    if (transcript.size() > said) return entryErr(QString::fromStdString(transcript.back().text)), false;
    std::error_code ec;
    if (!recording || !std::filesystem::is_regular_file(w.VoiceNotePath(), ec))
      return entryErr(QStringLiteral("no voice note was recorded")), false;
    entryOut(QStringLiteral("VoiceNote=") + QString::fromStdString(w.VoiceNotePath().string()));
    return true;
  }
  if (a.key == "type") {
    QTextCursor end = w.txtInterpretBox->textCursor();
    end.movePosition(QTextCursor::End);
    w.txtInterpretBox->setTextCursor(end);
    w.txtInterpretBox->insertPlainText(a.value);
    return true;
  }
  QAbstractButton* b = entryButton(w, a.value);
  if (!b) return entryErr(QStringLiteral("no button ") + a.value), false;
  if (b->isHidden() || !b->isEnabled())
    return entryErr(QStringLiteral("the button ") + a.value + QStringLiteral(" is hidden or disabled")), false;
  if (a.key == "tick" && !b->isCheckable()) return entryErr(a.value + QStringLiteral(" is not a box")), false;
  if (a.key == "click" || !b->isChecked()) b->click();
  return true;
}

// Whether the action writes what the window stores: the study's result or its status (the save
// buttons, the second opinion, the re-print, which marks the study printed once a page went out),
// the voice note and the normal results.
bool entryWritesResult(client::frmResultEntry& w, const EntryAction& a) {
  if (a.key == "second-opinion" || a.key == "reprint" || a.key == "voice-note" || a.key == "save-normal") return true;
  if (a.key != "click" && a.key != "tick") return false;
  QAbstractButton* b = entryButton(w, a.value);
  const QString name = b ? b->objectName() : QString();
  return name.startsWith(QLatin1String("btnSave(")) || name == QLatin1String("cmdSavetoRIS") ||
         name == QLatin1String("cmdSaveSecondOpinion") || name == QLatin1String("cmdPrintOnly") ||
         name == QLatin1String("cmdRec") || name == QLatin1String("cmdSaveNormalResult");
}

int resultEntry(const EntryRun& run) {
  const auto& opt = run.opt;
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  if (QString why; !run.user.isEmpty() && !logInForChange(run.user, QString(), &why)) return entryErr(why), 1;
  // Where it stands among the actions makes no difference: every print goes into the file.
  if (opt.count("pdf")) prepareResultEntryPrint(opt.at("pdf"));
  client::RegisterCoreForms();
  client::RegisterViewerForms();
  client::RegisterResultForms();
  client::RegisterResultEntryForms();
  client::RegisterMailForms();
  const QString study = opt.at("study");
  bool opened = false;
  try {
    const QString modality = opt.count("modality") ? opt.at("modality") : QString();
    opened = opt.count("image") ? openWithImage(study, opt.at("image"), modality) : openThroughViewer(study, modality);
  } catch (const std::exception& e) {
    entryErr(client::ErrorDescription(e));
  }
  QCoreApplication::processEvents();
  QPointer<client::frmResultEntry> w = opened ? openedEntry() : nullptr;
  bool acted = w && w->Loaded();
  for (const QString& answer : run.answers) ui::prompts().queueAnswer(answer.trimmed().toStdString());
  for (const EntryAction& a : run.actions) {
    if (!acted) break;
    if (!w) {
      entryErr(QStringLiteral("the window is closed"));
      acted = false;
      break;
    }
    if (run.user.isEmpty() && entryWritesResult(*w, a)) {
      entryErr(needsLogIn((QStringLiteral("--") + QString::fromStdString(a.key) + QLatin1Char(' ') + a.value).trimmed()));
      acted = false;
      break;
    }
    const bool writes = entryWritesResult(*w, a);
    acted = entryAct(*w, a);
    // Every save that stopped short of storing the result (a check, an answer, a result changed
    // by another user, the database) fails the tool with its reason.
    if (acted && writes && w && !w->LastSaveStopped().isEmpty()) {
      entryErr(QStringLiteral("the result was not saved: ") + w->LastSaveStopped());
      acted = false;
    }
    if (acted && writes && w && !w->LastSaveFailure().isEmpty()) {
      entryErr(QStringLiteral("the save failed: ") + w->LastSaveFailure());
      acted = false;
    }
    // A print that put no page out (no printer, the database) or left the result unmarked fails
    // the tool too, whether a re-print or the print after a save.
    if (acted && writes && w && !w->LastPrintFailure().isEmpty()) {
      entryErr(QStringLiteral("the result was not printed: ") + w->LastPrintFailure());
      acted = false;
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  for (const auto& r : ui::prompts().transcript())
    if (r.kind == ui::PromptKind::Message) entryOut(QStringLiteral("Message: ") + QString::fromStdString(r.text));
  if (!opened || (w && !w->Loaded()) || (!w && run.actions.empty()))
    return entryErr(QStringLiteral("the result entry window did not load")), 1;
  try {
    entryOut(QStringLiteral("ResultStatus=") + client::GetResultStatus(study));
  } catch (const std::exception& e) {
    entryErr(client::ErrorDescription(e));
  }
  if (client::LoadedDefaultForm(QStringLiteral("frmEMAIL")))
    entryOut(QStringLiteral("Mail=") + client::frmEMAIL::ObjExam()->StudyUID);
  if (!w) {
    entryOut(QStringLiteral("Window=closed"));
    return acted ? 0 : 1;
  }
  const QJsonObject state = w->scriptState();
  entryOut(QStringLiteral("UserType=") + state.value("UserType").toString());
  entryOut(QStringLiteral("lblMode=") + state.value("lblMode").toString());
  entryOut(QStringLiteral("Lock=") + state.value("Lock").toString());
  entryOut(QStringLiteral("picPhoto=") + (state.value("picPhoto").toBool() ? QStringLiteral("picture") : QStringLiteral("empty")));
  for (const QString& warning : w->VisibleWarnings()) entryOut(QStringLiteral("Warning: ") + warning);
  for (const QString& line : w->BoxLines()) entryOut(line);
  if (opt.count("grab") && !w->grab().save(opt.at("grab")))
    return entryErr(QStringLiteral("cannot write ") + opt.at("grab")), 1;
  return acted ? 0 : 1;
}

}  // namespace

bool runResultEntryVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc) {
  std::vector<std::string> args = all;
  EntryRun run;
  run.user = takeUserOption(args);
  if (args.empty() || args[0] != "result-entry") return false;
  const QString usage = QStringLiteral(
      "[--user CODE] result-entry --study UID [--modality M] [--image FILE] [--grab out.png] [--type TEXT] "
      "[--tick CAPTION] [--click CAPTION] [--answer yes,no,...] [--normal 0|1] [--save-normal] [--quick-templates] "
      "[--insert-table] [--dictate PHRASE] [--voice-note IN.wav] "
      "[--second-opinion TEXT] [--reprint] [--pdf out.pdf] ...");
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string key = args[i].rfind("--", 0) == 0 ? args[i].substr(2) : std::string();
    const bool single = key == "study" || key == "modality" || key == "image" || key == "grab" || key == "pdf";
    bool takesValue = true;
    bool action = key == "type" || key == "tick" || key == "click" || key == "answer" || key == "normal" ||
                  key == "dictate" || key == "voice-note" ||
                  isResultEntryPrintOption(key, takesValue);
    if (key == "save-normal" || key == "quick-templates" || key == "insert-table") action = true, takesValue = false;
    if ((!single && !action) || (takesValue && i + 1 >= args.size())) {
      entryErr(usage);
      rc = 2;
      return true;
    }
    const QString value = takesValue ? QString::fromStdString(args[++i]) : QString();
    if (single) run.opt[key] = value;
    else if (key == "answer") run.answers += value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    else run.actions.push_back({key, value});
  }
  if (!run.opt.count("study")) {
    entryErr(usage);
    rc = 2;
    return true;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  ui::installDialogAnswerer(true);
  // The tool has no microphone to dictate into: "--dictate" speaks through the test recogniser.
  speech::FakeRecogniser::Install();
  rc = resultEntry(run);
  std::fflush(stdout);
  // Every window goes before the program ends (the exam viewer leaves its wait window loaded).
  for (QWidget* w : client::LoadedForms()) client::UnloadForm(w);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The logged-in user's connection goes while the application is still there.
  client::ResetClientState();
  return true;
}

}  // namespace tavren::pacstool
