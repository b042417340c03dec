// zvtool run [--available-mb N] FILE... [--open PATH]... [--print-to OUT.pdf] STEP... [--grab OUT.png] [--state]
//             [--save OUT] [--render-frame N OUT.png] [--drive FOLDER]...
//
// Starts the viewer as the command line would (offscreen unless a display is set), opens the
// files, runs the steps in order and reports. Steps: --cmd ID, --drag BUTTON P0 P1, --click
// BUTTON P (the mouse moves to P first), --wheel DELTA P (each with an optional --mods shift,ctrl), --key KEYS, --answer WORD,
// --wait MS (the event loop runs that long),
// --annotate text|arrow|distance|angle X,Y[,X,Y[,X,Y]] (with an optional --text T).
// --dialog NAME opens its dialog after the steps before it and the answers that follow it; the
// steps after those run once it is done (a pane stays open for them).
// Points are image pixels of the current tile, or view pixels with a "c:" prefix; a press (a click,
// a drag's start) off the view fails the step.
// --drive lists a folder as a disc in its drive for Open DICOM CD-Rom, in place of the machine's
// mounted discs (an empty FOLDER lists none).
#include "tools/zvtool/Run.h"

#include "tools/zvtool/Dialogs.h"
#include "tools/zvtool/Platform.h"
#include "tools/zvtool/ProcessingDialogs.h"
#include "tools/zvtool/WriteFailure.h"

#include "platform/print/Print.h"
#include "platform/ui/PromptService.h"
#include "platform/ui/ScriptRunner.h"
#include "viewer/app/AvailableMemory.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/ExportHelpers.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/ViewerScript.h"
#include "viewer/media/dialogs/MCDlgOpenCDRom.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace tavren::zvtool {

namespace {

struct RunPlan {
  double availableMB = -1;
  std::vector<std::string> files;
  std::vector<std::string> opens;  // through OpenDocumentFile: a folder or DICOMDIR opens every series
  std::vector<ui::ScriptStep> steps;
  std::string grab, save;
  bool state = false;
  int renderFrame = -1;  // the position rendered into renderOut
  std::string renderOut;
  std::string dialog;  // a dialog or pane, opened before steps[dialogAt]
  std::size_t dialogAt = 0;
  std::string printTo;  // the print commands write this PDF file
  DialogOptions dialogOptions;
  bool drivesGiven = false;
  media::MCListedVolumes drives;
};

bool Parse(int argc, char** argv, RunPlan& plan) {
  // The number of words each step takes after its name.
  static const std::map<std::string, int> stepWords = {
      {"--cmd", 1}, {"--drag", 3}, {"--click", 2}, {"--wheel", 2}, {"--key", 1}, {"--answer", 1},
      {"--annotate", 2}, {"--wait", 1}};
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto need = [&](int n) { return i + n < argc; };
    if (a == "--available-mb" && need(1)) {
      plan.availableMB = std::atof(argv[++i]);
    } else if (a == "--grab" && need(1)) {
      plan.grab = argv[++i];
    } else if (a == "--save" && need(1)) {
      plan.save = argv[++i];
    } else if (a == "--print-to" && need(1)) {
      plan.printTo = argv[++i];
    } else if (a == "--drive" && need(1)) {
      plan.drivesGiven = true;
      const std::string root = argv[++i];
      if (!root.empty()) plan.drives.AddDisc(QString::fromStdString(root));
    } else if (a == "--open" && need(1)) {
      plan.opens.push_back(argv[++i]);
    } else if (a == "--render-frame" && need(2)) {
      plan.renderFrame = std::atoi(argv[++i]);
      plan.renderOut = argv[++i];
    } else if (a == "--dialog" && need(1)) {
      plan.dialog = argv[++i];
      plan.dialogAt = plan.steps.size();
    } else if (a == "--select") {
      while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
        plan.dialogOptions.select.push_back(argv[++i]);
    } else if (a == "--dir" && need(1)) {
      plan.dialogOptions.dir = argv[++i];
    } else if (a == "--filter" && need(1)) {
      plan.dialogOptions.filter = argv[++i];
    } else if (a == "--path" && need(1)) {
      plan.dialogOptions.path = argv[++i];
    } else if (a == "--level" && need(1)) {
      plan.dialogOptions.levels.push_back(argv[++i]);
    } else if (a == "--copy-to" && need(1)) {
      plan.dialogOptions.copyTo = argv[++i];
    } else if (a == "--state") {
      plan.state = true;
    } else if (auto it = stepWords.find(a); it != stepWords.end()) {
      if (!need(it->second)) return false;
      ui::ScriptStep step{a.substr(2), {}, 0};
      for (int k = 0; k < it->second; ++k) step.args.push_back(argv[++i]);
      if (i + 2 < argc && (std::string(argv[i + 1]) == "--mods" || std::string(argv[i + 1]) == "--text")) {
        step.args.push_back(argv[i + 2]);
        i += 2;
      }
      plan.steps.push_back(std::move(step));
    } else if (a.rfind("--", 0) == 0) {
      return false;
    } else if (plan.steps.empty()) {
      plan.files.push_back(a);
    } else {
      return false;
    }
  }
  // The answers right after the dialog are its own.
  while (!plan.dialog.empty() && plan.dialogAt < plan.steps.size() && plan.steps[plan.dialogAt].verb == "answer")
    ++plan.dialogAt;
  return !plan.files.empty() || !plan.opens.empty() || !plan.dialog.empty() || !plan.steps.empty();
}

}  // namespace

int Run(int argc, char** argv) {
  RunPlan plan;
  if (!Parse(argc, argv, plan)) return 2;
  ChooseQtPlatform();
  if (plan.availableMB >= 0)
    viewer::SetAvailableMemorySource([mb = plan.availableMB] { return mb; });

  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication qt(qtArgc, qtArgv);
  QApplication::setApplicationName("ZeltoViewer");
  // Nobody answers a window here: prompts take their scripted answers or their defaults.
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  ui::installDialogAnswerer(true);

  if (!plan.printTo.empty()) print::SetPdfOutput(QString::fromStdString(plan.printTo));
  viewer::CZeltoDICOMApp app;
  app.RunStandalone();
  std::vector<std::string> args = {"ZeltoViewer"};
  args.insert(args.end(), plan.files.begin(), plan.files.end());
  if (plan.drivesGiven) app.SetVolumeSource(&plan.drives);
  if (!app.InitInstance(args)) return app.exitCode() ? app.exitCode() : 1;
  // A file of the command line that did not open was named; the run goes on with the others but
  // does not pass for what was asked.
  int status = app.UnopenedFiles().empty() ? 0 : 1;
  QApplication::processEvents();
  for (const std::string& path : plan.opens) {
    if (!app.OpenDocumentFile(path)) {
      std::fprintf(stderr, "zvtool: nothing opened from %s\n", path.c_str());
      status = 1;
    }
  }
  QApplication::processEvents();

  ui::ScriptRunner runner;
  viewer::RegisterViewerSteps(runner, app);
  const std::size_t split = plan.dialog.empty() ? plan.steps.size() : plan.dialogAt;
  const std::vector<ui::ScriptStep> before(plan.steps.begin(), plan.steps.begin() + static_cast<std::ptrdiff_t>(split));
  const std::vector<ui::ScriptStep> after(plan.steps.begin() + static_cast<std::ptrdiff_t>(split), plan.steps.end());
  if (!runner.run(before)) {
    std::fprintf(stderr, "zvtool: %s\n", runner.error().c_str());
    status = 1;
  }
  QApplication::processEvents();
  QJsonObject dialogState;
  if (!plan.dialog.empty()) {
    std::string error;
    viewer::CZeltoDICOMDoc* doc = app.MainFrame() ? app.MainFrame()->ActiveDocument() : nullptr;
    plan.dialogOptions.app = &app;
    bool leftOpen = false;
    if (!RunDialog(plan.dialog, plan.dialogOptions, &plan.grab, doc, &dialogState, &error, &leftOpen)) {
      std::fprintf(stderr, "zvtool: %s\n", error.c_str());
      status = 1;
    } else if (leftOpen && !plan.save.empty()) {
      // What the dialog holds reaches the document only through its OK.
      std::fprintf(stderr, "zvtool: the %s dialog was left open: answer ok or cancel to close it\n",
                   plan.dialog.c_str());
      status = 1;
    }
    if (!after.empty() && !runner.run(after)) {
      std::fprintf(stderr, "zvtool: %s\n", runner.error().c_str());
      status = 1;
    }
    QApplication::processEvents();
  }
  // An answer nobody asked for is a step that did nothing.
  while (auto unused = ui::prompts().takeAnswer()) {
    std::fprintf(stderr, "zvtool: nothing asked for the answer %s\n", unused->c_str());
    status = 1;
  }
  for (const ui::PromptRecord& r : ui::prompts().transcript())
    std::fprintf(stderr, "zvtool: prompt \"%s\" answered %s\n", r.text.c_str(), r.answer.c_str());
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
    app.MainFrame()->grab().save(QString::fromLocal8Bit(dir) + "/zvtool-run.png");
  if (!plan.grab.empty()) {
    if (const std::string why = viewer::SavePicture(app.MainFrame()->grab().toImage(), plan.grab, {}); !why.empty()) {
      std::fprintf(stderr, "zvtool: cannot write %s: %s\n", plan.grab.c_str(), why.c_str());
      status = 1;
    }
  }
  if (plan.state) {
    QJsonObject state = viewer::ViewerState(app);
    if (!plan.dialog.empty()) state["dialog"] = dialogState;
    const QByteArray json = QJsonDocument(state).toJson(QJsonDocument::Indented);
    std::fwrite(json.data(), 1, static_cast<size_t>(json.size()), stdout);
  }
  if (!plan.renderOut.empty()) {
    viewer::CChildFrame* child = app.MainFrame()->ActiveChild();
    const QImage picture = child ? child->GetDocument()->RenderFrame(plan.renderFrame) : QImage();
    const std::string why = picture.isNull() ? std::string() : viewer::SavePicture(picture, plan.renderOut, "png");
    if (picture.isNull() || !why.empty()) {
      std::fprintf(stderr, "zvtool: cannot render frame %d into %s%s\n", plan.renderFrame, plan.renderOut.c_str(),
                   why.empty() ? "" : (": " + why).c_str());
      status = 1;
    }
  }
  if (!plan.save.empty() && status != 0) {
    // What a failed run leaves is not what was asked for: it is not written as if it were.
    std::fprintf(stderr, "zvtool: %s was not saved: the run failed before it\n", plan.save.c_str());
  } else if (!plan.save.empty()) {
    viewer::CChildFrame* child = app.MainFrame()->ActiveChild();
    if (!child || !child->GetDocument()->SaveDocument(plan.save)) {
      std::string why = WriteProblem(plan.save);
      if (why.empty() && child) why = child->GetDocument()->GetSaveFailure();
      std::fprintf(stderr, "zvtool: cannot save %s%s\n", plan.save.c_str(), why.empty() ? "" : (": " + why).c_str());
      status = 1;
    }
  }
  app.ExitInstance();
  return status;
}

}  // namespace tavren::zvtool
