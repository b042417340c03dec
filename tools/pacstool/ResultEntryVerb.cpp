#include "ResultEntryVerb.h"

#include "ClientVerbs.h"
#include "ResultEntryPrintActions.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/Forms.h"
#include "client/core/FrmMain.h"
#include "client/exam-viewer/frmDicomViewerAdv.h"
#include "client/result-entry/frmResultEntry.h"
#include "client/result-entry/frmResultEntryTech.h"
#include "client/results/ResultForms.h"
#include "client/viewer-control/DViewer.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>

#include <cstdio>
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

// The study in the exam viewer, handed on by its first pane.
bool openThroughViewer(const QString& study) {
  auto* viewer = qobject_cast<client::frmDicomViewerAdv*>(client::NewForm(QStringLiteral("frmDicomViewerAdv")));
  if (!viewer) return entryErr(QStringLiteral("the exam viewer is not available")), false;
  viewer->show();
  viewer->LoadData(study);
  client::DViewer* pane = viewer->ViewerH[1];
  if (!pane) return entryErr(QStringLiteral("the exam viewer has no pane")), false;
  pane->ShowResultEntry(QString::number(client::FormHandle(viewer)));
  return true;
}

bool openWithImage(const QString& study, const QString& file) {
  std::string why;
  auto image = client::DicomImage::Open(QDir::current().absoluteFilePath(file).toStdString(), &why);
  if (!image) return entryErr(QStringLiteral("cannot read ") + file + QStringLiteral(": ") + QString::fromStdString(why)), false;
  auto exam = std::make_shared<client::clsExam>();
  exam->StudyUID = study;
  exam->GetExamInfo();
  auto* w = qobject_cast<client::frmResultEntry*>(client::NewForm(QStringLiteral("frmResultEntry")));
  w->SetMyobjExam(exam);
  w->SetSelectedImage(image);
  w->SetSourceHWND(QStringLiteral("0"));
  w->show();
  exam->MyfrmResultEntryDisplayed = true;
  return true;
}

int resultEntry(const std::map<std::string, QString>& opt, const std::vector<std::pair<std::string, QString>>& actions) {
  auto connection = startClientWithSettings();
  if (!connection) return 1;
  for (const auto& [key, value] : actions)
    if (key == "pdf") prepareResultEntryPrint(value);
  client::RegisterCoreForms();
  client::RegisterViewerForms();
  client::RegisterResultForms();
  client::RegisterResultEntryForms();
  const QString study = opt.at("study");
  bool opened = false;
  try {
    opened = opt.count("image") ? openWithImage(study, opt.at("image")) : openThroughViewer(study);
  } catch (const std::exception& e) {
    entryErr(client::ErrorDescription(e));
  }
  QCoreApplication::processEvents();
  client::frmResultEntry* w = opened ? openedEntry() : nullptr;
  // The actions in the order given, on the loaded window.
  bool acted = true;
  if (w && w->Loaded())
    for (const auto& [key, value] : actions)
      if (!(acted = runResultEntryPrintAction(*w, key, value))) break;
  for (const auto& r : ui::prompts().transcript())
    if (r.kind == ui::PromptKind::Message) entryOut(QStringLiteral("Message: ") + QString::fromStdString(r.text));
  if (!w || !w->Loaded()) return entryErr(QStringLiteral("the result entry window did not load")), 1;
  const QJsonObject state = w->scriptState();
  entryOut(QStringLiteral("UserType=") + state.value("UserType").toString());
  entryOut(QStringLiteral("lblMode=") + state.value("lblMode").toString());
  entryOut(QStringLiteral("Lock=") + state.value("Lock").toString());
  for (const QString& warning : w->VisibleWarnings()) entryOut(QStringLiteral("Warning: ") + warning);
  for (const QString& line : w->BoxLines()) entryOut(line);
  if (opt.count("grab") && !w->grab().save(opt.at("grab")))
    return entryErr(QStringLiteral("cannot write ") + opt.at("grab")), 1;
  return acted ? 0 : 1;
}

}  // namespace

bool runResultEntryVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc) {
  if (args.empty() || args[0] != "result-entry") return false;
  static const QString usage = QStringLiteral(
      "result-entry --study UID [--image FILE] [--grab out.png] [--second-opinion TEXT] [--reprint] [--pdf out.pdf]");
  std::map<std::string, QString> opt;
  std::vector<std::pair<std::string, QString>> actions;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string key = args[i].rfind("--", 0) == 0 ? args[i].substr(2) : std::string();
    bool takesValue = true;
    const bool action = isResultEntryPrintOption(key, takesValue);
    if ((!action && key != "study" && key != "image" && key != "grab") || (takesValue && i + 1 >= args.size())) {
      entryErr(usage);
      rc = 2;
      return true;
    }
    const QString value = takesValue ? QString::fromStdString(args[++i]) : QString();
    if (action) actions.emplace_back(key, value);
    else opt[key] = value;
  }
  if (!opt.count("study")) {
    entryErr(usage);
    rc = 2;
    return true;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  ui::installDialogAnswerer(true);
  rc = resultEntry(opt, actions);
  std::fflush(stdout);
  // Every window goes before the program ends (the exam viewer leaves its wait window loaded).
  for (QWidget* w : client::LoadedForms()) client::UnloadForm(w);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return true;
}

}  // namespace tavren::pacstool
