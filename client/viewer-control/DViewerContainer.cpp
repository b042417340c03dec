// DViewer: the starting mouse tools of a series and the hand-off of its exam to the result-entry
// windows.
#include "client/viewer-control/DViewer.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/Forms.h"
#include "client/core/ResultEntryWindow.h"
#include "client/viewer-control/DViewerHost.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/PromptService.h"

#include <map>

namespace tavren::client {

namespace {

// The technologist window of each exam, so that one exam's request never brings back the
// window another exam filled.
struct TechWindow {
  // The weak pointer does not keep the exam alive, and the QPointer turns null when Qt destroys
  // the window, so a stale entry can be recognised by either.
  std::weak_ptr<clsExam> exam;
  QPointer<QWidget> window;
};

// One map for all viewer controls, so a pane finds the window another pane opened. The key is a
// bare address that a later exam may get again, which is why the weak pointer is checked before an
// entry is used.
std::map<const clsExam*, TechWindow>& TechWindows() {
  static std::map<const clsExam*, TechWindow> windows;
  return windows;
}

// A null form fails the cast as well and ends in the same exception.
ResultEntryWindow& EntryOf(QWidget* form) {
  auto* entry = dynamic_cast<ResultEntryWindow*>(form);
  if (!entry) throw ClientError(QStringLiteral("Object doesn't support this property or method"));
  return *entry;
}

// The result-entry window open for this exam object, whichever pane made it.
QWidget* OpenResultEntry(const ExamPtr& exam) {
  for (QWidget* form : LoadedForms())
    if (form->objectName() == QLatin1String("frmResultEntry"))
      if (auto* entry = dynamic_cast<ResultEntryWindow*>(form); entry && entry->MyobjExam() == exam) return form;
  return nullptr;
}

QWidget* NewEntryForm(const char* name) {
  QWidget* form = NewForm(QString::fromLatin1(name));
  if (!form) throw ClientError(QStringLiteral("Window not available: ") + QLatin1String(name));
  return form;
}

}  // namespace

void DViewer::StartMouseF() {
  // The conditional yields a temporary string, and binding it to a const reference keeps it alive
  // to the end of the method. Without an exam the modality is empty.
  const std::string& modality = MyobjExam ? MyobjExam->Modality.toStdString() : std::string();
  const std::string user = Client().EmployeeName.toStdString();
  const auto stored = [&](const char* button) {
    // The entry name joins button, modality and user, such as "MouseFunctionL CT " followed by the
    // employee name, so each user has separate tools for each modality.
    return GetSetting("PACS", "VIEWER", std::string(button) + " " + modality + " " + user, "");
  };
  const auto start = [&](double tool) { Host().StartMouseFunction(vb::CInt(tool)); };
  if (const std::string left = stored("MouseFunctionL"); !left.empty()) start(vb::Val(left));
  // A stored right tool ends the method. If only a left tool is stored, it is started and the
  // defaults below still run after it.
  if (const std::string right = stored("MouseFunctionR"); !right.empty()) {
    start(vb::Val(right));
    return;
  }
  if (modality == "CT" || modality == "MR") {
    const auto image = ShownImage();
    // A multi-frame CT or MR image gets tool 51 alone. One with a single frame, or no shown image,
    // goes on to tools 0 and 2.
    if (image && image->FrameCount() > 1) {
      start(51);
      return;
    }
    start(0);
    start(2);
  } else {
    start(3);
    start(23);
  }
}

void DViewer::ShowEntry(QWidget* FormToShow, const QString& pSourceHWND, const ExamPtr& Exam) {
  // This check comes before the form is touched, so callers without images may pass a null form
  // just to get the message.
  if (!HasData()) {
    ui::prompts().message("No Images.");
    return;
  }
  ResultEntryWindow& entry = EntryOf(FormToShow);
  // The window gets its exam, image and source before DisplayForm makes it visible. Without an
  // explicit exam it gets the pane's own.
  entry.SetMyobjExam(Exam ? Exam : MyobjExam);
  entry.SetSelectedImage(ShownImage());
  SourceHWND = pSourceHWND;
  entry.SetSourceHWND(pSourceHWND);
  DisplayForm(FormToShow);
}

void DViewer::DisplayForm(QWidget* showForm) {
  if (!showForm) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  // Modeless, owned by the control's window so it stays above it.
  if (!showForm->parentWidget()) showForm->setParent(window(), showForm->windowFlags() | Qt::Window);
  showForm->show();
  showForm->setVisible(true);
  if (showForm->isMinimized()) {
    // Clears only the minimized bit, so a window that was maximized before comes back maximized.
    showForm->setWindowState(showForm->windowState() & ~Qt::WindowMinimized);
    showForm->activateWindow();
    QWidget* box = EntryOf(showForm).txtInterpret();
    // The property is read by name, so the box can be any widget type; one without a readOnly
    // property counts as editable and takes the focus.
    if (box && !box->property("readOnly").toBool()) box->setFocus();
  }
}

// The displayed flag belongs to the exam and not to the pane, so it can be set while this pane has
// no window. If it is set but no window is found any more, a new one is made.
void DViewer::ShowResultEntry(const QString& pSourceHWND, ExamPtr Exam) {
  if (Client().ViewOnlyMode || Is3DImage) return;
  if (!Exam) Exam = MyobjExam;
  clsExam& exam = *Exam;
  // The window made for this exam comes back, also when another pane made it (the host hands
  // the exam it opened through whichever pane is selected); one for another exam does not.
  if (exam.MyfrmResultEntryDisplayed) {
    QWidget* open = MyfrmResultEntry && EntryOf(MyfrmResultEntry).MyobjExam() == Exam ? MyfrmResultEntry.data()
                                                                                      : OpenResultEntry(Exam);
    if (open) {
      DisplayForm(open);
      return;
    }
  }
  if (!HasData()) {
    ShowEntry(nullptr, pSourceHWND);
    return;
  }
  MyfrmResultEntry = NewEntryForm("frmResultEntry");
  ShowEntry(MyfrmResultEntry, pSourceHWND, Exam);
  // Set last: if making or filling the window throws, the flag stays as it was.
  exam.MyfrmResultEntryDisplayed = true;
}

void DViewer::ShowTechEntry(const QString& pSourceHWND) {
  if (Client().ViewOnlyMode) return;
  auto& windows = TechWindows();
  // Drops entries whose exam or window is gone, before a new exam at a reused address could match
  // one. erase already returns the next entry, so the loop header has no step of its own.
  for (auto it = windows.begin(); it != windows.end();)
    it = it->second.exam.expired() || !it->second.window ? windows.erase(it) : std::next(it);
  clsExam& exam = *MyobjExam;
  if (exam.MyfrmTechEntryDisplayed) {
    if (QWidget* window = TechEntryWindow(&exam)) {
      DisplayForm(window);
      return;
    }
  }
  if (!HasData()) {
    ShowEntry(nullptr, pSourceHWND);
    return;
  }
  QWidget* window = NewEntryForm("frmResultEntryTech");
  windows[&exam] = {MyobjExam, window};
  ShowEntry(window, pSourceHWND);
  exam.MyfrmTechEntryDisplayed = true;
}

// The pointer serves only as a key and is never dereferenced. The result is null for an unknown
// exam, an expired one or a destroyed window.
QWidget* DViewer::TechEntryWindow(const clsExam* exam) {
  auto& windows = TechWindows();
  const auto it = windows.find(exam);
  return it == windows.end() || it->second.exam.expired() ? nullptr : it->second.window.data();
}

}  // namespace tavren::client
