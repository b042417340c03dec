// pacstool: the client's developer tool. It logs in as the workstation shell does and drives
// the client library from a script, or prints the client's state after start-up.
//   pacstool [--config DIR] [--role R] [--user CODE] run FILE     (password on standard input)
//   pacstool [--config DIR] [--role R] [--user CODE] state
//   pacstool render|measure|export|refline ...                     (the imaging verbs, no login)
//   pacstool image-info FILE | sr-text FILE                        (an image's elements, a report's text; no login)
//   pacstool volume ... | colour-table ...                         (the volume verbs, no login; see VolumeVerbs.h)
//   pacstool [--config DIR] settings | node-setting KEY DEFAULT | split-name TEXT | angle X1 Y1 ... Y4 | passwd admin|supervisor|admission
//   pacstool [--config DIR] exam UID [--dicom] | key-images SERIESUID [TEXT]
//   pacstool [--config DIR] [--user CODE] status UID [POSITION VALUE] | history UID MODALITY | status-name CODE | crypt E|D TEXT
//   pacstool [--config DIR] [--user CODE] print-result UID [--copies N] [--preview] --pdf FILE ...
//   pacstool [--config DIR] get-study UID [--overwrite] | cache-study UID | show-series ...  (see FetchVerbs.h)
//   pacstool [--config DIR] [--user CODE] search [filters] [--grab FILE]       (see SearchVerb.h)
//   pacstool [--config DIR] remote list | remote ping N; [--site N] search ...  (see SearchVerb.h)
//   pacstool [--config DIR] pick doctor|radiologist|exam|area ... | sig doctor|logo ID FILE (see PickVerbs.h)
//   pacstool [--config DIR] templates list|add|edit|export ...                     (see TemplateVerbs.h)
//   pacstool [--config DIR] [--user CODE] result-entry --study UID [--image FILE] [--grab out.png] [actions] (see ResultEntryVerb.h)
//   pacstool [--config DIR] events [--top N]                                     (see EventsVerb.h)
//   pacstool [--config DIR] export-local --patient FOLDER --to DIR [options]         (see ExportVerb.h)
//   pacstool [--config DIR] print [--pdf OUT] [--grid CxR] [--paper P] ... FILES...  (see PrintVerb.h)
//   pacstool [--config DIR] keywords ... | presets ... | update                   (see OptionsVerbs.h)
//   pacstool [--config DIR] ini show|save-defaults|get KEY | transfer-syntax [--choose LABEL] (see IniVerbs.h)
//   pacstool [--config DIR] mail --study UID ... | sms --study UID ...          (see MailVerbs.h)
//   pacstool [--config DIR] worklist-serve ... | mwl-query ... | register ...    (see WorklistVerbs.h)
//   pacstool rtf text FILE | rtf roundtrip FILE | rtf table COLS ROWS [options]     (see RtfVerbs.h)
// "pacstool --help" and "pacstool VERB --help" print what each takes (Help.cpp).
#include "platform/dicom/IdentityEdit.h"
#include "platform/files/Folders.h"
#include "platform/files/SafeWrite.h"
#include "platform/shell/workstation/Session.h"
#include "platform/ui/PromptService.h"
#include "tools/pacstool/ClientVerbs.h"
#include "tools/pacstool/AdminUpdateVerbs.h"
#include "tools/pacstool/TransferVerbs.h"
#include "tools/pacstool/EventsVerb.h"
#include "tools/pacstool/ExportVerb.h"
#include "tools/pacstool/FetchVerbs.h"
#include "tools/pacstool/Help.h"
#include "tools/pacstool/HisLinkVerbs.h"
#include "tools/pacstool/HisVerbs.h"
#include "tools/pacstool/ImageTextVerbs.h"
#include "tools/pacstool/IniVerbs.h"
#include "tools/pacstool/KioskVerb.h"
#include "tools/pacstool/WaitTimeVerb.h"
#include "tools/pacstool/WorklistVerbs.h"
#include "tools/pacstool/MailVerbs.h"
#include "tools/pacstool/OptionsVerbs.h"
#include "tools/pacstool/Imaging.h"
#include "tools/pacstool/PickVerbs.h"
#include "tools/pacstool/PrintVerb.h"
#include "tools/pacstool/ResultEntryVerb.h"
#include "tools/pacstool/ResultVerbs.h"
#include "tools/pacstool/RtfVerbs.h"
#include "tools/pacstool/SearchVerb.h"
#include "tools/pacstool/SyncVerbs.h"
#include "tools/pacstool/StudioVerbs.h"
#include "tools/pacstool/TemplateVerbs.h"
#include "tools/pacstool/VolumeVerbs.h"
#include "client/viewer-control/frm3D.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

// The DICOM toolkit's codec registry lives until exit (the film verb registers it).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdcmdata\n"; }

int main(int argc, char** argv) {
  // A write past the file size limit (ulimit -f) then fails with its reason like a full disc,
  // where the signal's default would end the program in the middle of it without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  tavren::dicom::KillEditsWhereTestsAsk();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (tavren::pacstool::PrintHelpIfAsked(args)) return 0;
  // A save killed while it wrote a file in place is undone whatever this run opens.
  tavren::files::recoverJournaledSaves();
  // Nobody sits at a tool's run to close a message box: every verb answers its prompts as a
  // script does (a verb that queues answers sets its own service over this one).
  tavren::ui::setPromptService(std::make_unique<tavren::ui::ScriptedPromptService>());
  if (const int status = tavren::pacstool::RunImagingVerb(argc, argv, args); status >= 0) return status;
  if (const int status = tavren::pacstool::RunVolumeVerb(args); status >= 0) return status;
  if (const int status = tavren::pacstool::RunImageTextVerb(args); status >= 0) return status;
  std::string error;
  if (!tavren::shell::Session::applyConfigOption(args, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (int rc = 0; tavren::pacstool::runRtfVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runClientVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runResultVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runFetchVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runSearchVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runSyncVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runPickVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runTemplateVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runResultEntryVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runKioskVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runWaitTimeVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runWorklistVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runEventsVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runAdminUpdateVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runTransferVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runHisVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runHisLinkVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runPrintVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runExportVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runStudioVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runOptionsVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runIniVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runFilmVerb(argc, argv, args, rc)) return rc;
  if (int rc = 0; tavren::pacstool::runMailVerb(argc, argv, args, rc)) return rc;
  tavren::shell::SessionOptions options;
  options.role = QStringLiteral("Radiologist");
  std::string verb, file;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--role" && i + 1 < args.size()) options.role = QString::fromStdString(args[++i]);
    else if (args[i] == "--user" && i + 1 < args.size()) options.user = QString::fromStdString(args[++i]);
    else if (args[i] == "run" && i + 1 < args.size()) verb = "run", file = args[++i];
    else if (args[i] == "state") verb = "state";
    else return tavren::pacstool::WrongArguments(args);
  }
  if (verb.empty()) return tavren::pacstool::WrongArguments(args);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QString message;
  if (!tavren::shell::Session::haveUsers(&message)) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return 1;
  }
  if (!options.user.isEmpty()) options.password = tavren::shell::Session::readPasswordLine();
  tavren::ui::setPromptService(std::make_unique<tavren::ui::ScriptedPromptService>());
  tavren::ui::installDialogAnswerer(true);
  tavren::client::RegisterVolumeForms();
  tavren::shell::Session session;
  if (!session.start(options, &message)) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return 1;
  }
  if (verb == "state") {
    std::fputs(QJsonDocument(session.state()).toJson().constData(), stdout);
    return 0;
  }
  QFile script(QString::fromStdString(file));
  if (!script.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return 1;
  }
  if (!session.runner().runText(script.readAll().toStdString())) {
    std::fprintf(stderr, "%s\n", session.runner().error().c_str());
    return 1;
  }
  return 0;
}
