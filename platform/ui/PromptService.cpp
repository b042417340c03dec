/*
 * Puts questions to the user, or to a queue of scripted answers in the user's place, and records
 * what was answered. Each prompt takes the next queued answer if there is one and otherwise calls
 * the service's show method: QtPromptService opens a Qt dialog, ScriptedPromptService replies at
 * once without a window. The program's own modal dialogs are met by DialogAnswerer, an application
 * event filter that draws on the same queue and fills controls through SetControlValues. As the
 * queue is shared, answers must be queued in the order in which the questions will come.
 */
#include "platform/ui/PromptService.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <climits>

namespace tavren::ui {

namespace {

std::string lowered(std::string s) {
  // The lambda takes an unsigned char because tolower is undefined for negative values, which the
  // bytes of UTF-8 text can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Holds the one service of the process; it is empty until prompts() or setPromptService fills it.
std::unique_ptr<PromptService>& current() {
  static std::unique_ptr<PromptService> service;
  return service;
}

// Keeps empty parts: "a||b" gives "a", "" and "b", and an empty text gives one empty part, so the
// result has at least one element.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    auto end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

// The order matters: a request's defaultButton is an index into this list, and showMessage adds
// its buttons in the same order.
std::vector<MsgResult> ButtonsOf(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::Ok: return {MsgResult::Ok};
    case MsgButtons::OkCancel: return {MsgResult::Ok, MsgResult::Cancel};
    case MsgButtons::AbortRetryIgnore: return {MsgResult::Abort, MsgResult::Retry, MsgResult::Ignore};
    case MsgButtons::YesNoCancel: return {MsgResult::Yes, MsgResult::No, MsgResult::Cancel};
    case MsgButtons::YesNo: return {MsgResult::Yes, MsgResult::No};
    case MsgButtons::RetryCancel: return {MsgResult::Retry, MsgResult::Cancel};
  }
  // A value that no case names still gets one button, so callers can index the list without
  // testing for empty.
  return {MsgResult::Ok};
}

// Ignores case but does not trim, so a word with a space around it is unknown.
std::optional<MsgResult> ParseMsgResult(const std::string& word) {
  static const std::pair<const char*, MsgResult> names[] = {
      {"ok", MsgResult::Ok},         {"cancel", MsgResult::Cancel}, {"abort", MsgResult::Abort},
      {"retry", MsgResult::Retry},   {"ignore", MsgResult::Ignore}, {"yes", MsgResult::Yes},
      {"no", MsgResult::No}};
  const std::string w = lowered(word);
  for (const auto& [name, result] : names)
    if (w == name) return result;
  return std::nullopt;
}

// Gives the same words ParseMsgResult reads, so an answer from the transcript can be queued again.
std::string MsgResultName(MsgResult result) {
  switch (result) {
    case MsgResult::Ok: return "ok";
    case MsgResult::Cancel: return "cancel";
    case MsgResult::Abort: return "abort";
    case MsgResult::Retry: return "retry";
    case MsgResult::Ignore: return "ignore";
    case MsgResult::Yes: return "yes";
    case MsgResult::No: return "no";
  }
  return "ok";
}

void PromptService::queueAnswer(std::string answer) { answers_.push_back(std::move(answer)); }

// First in, first out. The answer is used up by being taken, even when the caller then finds it
// unfit for its question.
std::optional<std::string> PromptService::takeAnswer() {
  if (answers_.empty()) return std::nullopt;
  std::string a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

MsgResult PromptService::messageBox(const MessageRequest& request, QWidget* parent) {
  PromptRecord rec{PromptKind::Message, request.text, request.caption, {}, false};
  MsgResult result;
  if (auto answer = takeAnswer()) {
    rec.scripted = true;
    // The default index is kept within the list: for YesNoCancel, 1 gives No, 7 is cut to 2 and
    // gives Cancel, and -1 gives Yes.
    const auto buttons = ButtonsOf(request.buttons);
    auto parsed = ParseMsgResult(*answer);
    // A word the box does not offer falls back to the default button rather than inventing one.
    if (parsed && std::find(buttons.begin(), buttons.end(), *parsed) != buttons.end())
      result = *parsed;
    else
      result = buttons[std::min<size_t>(std::max(request.defaultButton, 0), buttons.size() - 1)];
  } else {
    result = showMessage(request, parent);
  }
  // Recorded once the box is closed, so a prompt raised while it was open stands earlier in the
  // transcript.
  rec.answer = MsgResultName(result);
  record(std::move(rec));
  return result;
}

MsgResult PromptService::message(const std::string& text, const std::string& caption, MsgIcon icon,
                                 QWidget* parent) {
  // With Ok as the only button, a queued answer of any word comes out as Ok.
  return messageBox(MessageRequest{text, caption, MsgButtons::Ok, icon, 0}, parent);
}

std::optional<std::string> PromptService::inputBox(const std::string& prompt,
                                                   const std::string& title,
                                                   const std::string& defaultText,
                                                   QWidget* parent) {
  return inputAnswer(prompt, title, defaultText, false, parent);
}

std::optional<std::string> PromptService::passwordBox(const std::string& prompt,
                                                      const std::string& title, QWidget* parent) {
  // The secret flag does two things in inputAnswer: it chooses the masked box and keeps the typed
  // text out of the record.
  return inputAnswer(prompt, title, {}, true, parent);
}

// Returns nothing for a cancel, which differs from an empty text the user confirmed. The words
// "ok" and "cancel" are commands in any case of letters; any other answer is passed on exactly as
// queued.
std::optional<std::string> PromptService::inputAnswer(const std::string& prompt, const std::string& title,
                                                      const std::string& defaultText, bool secret,
                                                      QWidget* parent) {
  PromptRecord rec{PromptKind::Input, prompt, title, {}, false};
  std::optional<std::string> value;
  if (auto answer = takeAnswer()) {
    rec.scripted = true;
    const std::string w = lowered(*answer);
    if (w == "cancel") value = std::nullopt;
    else if (w == "ok") value = defaultText;
    else value = *answer;
  } else {
    value = secret ? showPassword(prompt, title, parent) : showInput(prompt, title, defaultText, parent);
  }
  // A cancelled password box is recorded as such; only a password that was given is replaced.
  rec.answer = !value ? "cancel" : secret ? "(hidden)" : *value;
  record(std::move(rec));
  return value;
}

// Serves all four file prompts; an empty list means cancelled. A queued "ok" returns the request's
// folder entry as the chosen name.
std::vector<std::string> PromptService::fileAnswer(PromptKind kind, const FileRequest& request,
                                                   QWidget* parent) {
  PromptRecord rec{kind, request.caption, request.caption, {}, false};
  std::vector<std::string> names;
  if (auto answer = takeAnswer()) {
    rec.scripted = true;
    const std::string w = lowered(*answer);
    // Only OpenFiles parts its answer: "a.txt|b.txt" gives two names there, while for the other
    // kinds the whole text is one name.
    if (w != "cancel") {
      if (w == "ok") names.push_back(request.folder);
      else names = kind == PromptKind::OpenFiles ? split(*answer, '|') : std::vector{*answer};
    }
  } else {
    names = showFileDialog(kind, request, parent);
  }
  if (names.empty()) {
    rec.answer = "cancel";
  } else {
    // Joined with the same '|' that parts a queued answer, so the recorded line can serve as one.
    for (size_t i = 0; i < names.size(); ++i) rec.answer += (i ? "|" : "") + names[i];
  }
  record(std::move(rec));
  return names;
}

std::optional<std::string> PromptService::openFileName(const FileRequest& request, QWidget* parent) {
  // The single-name prompts turn the empty list into nullopt before touching front(), which an
  // empty vector does not have.
  auto names = fileAnswer(PromptKind::OpenFile, request, parent);
  if (names.empty()) return std::nullopt;
  return names.front();
}

std::vector<std::string> PromptService::openFileNames(const FileRequest& request, QWidget* parent) {
  return fileAnswer(PromptKind::OpenFiles, request, parent);
}

std::optional<std::string> PromptService::saveFileName(const FileRequest& request, QWidget* parent) {
  auto names = fileAnswer(PromptKind::SaveFile, request, parent);
  if (names.empty()) return std::nullopt;
  return names.front();
}

std::optional<std::string> PromptService::folderName(const FileRequest& request, QWidget* parent) {
  auto names = fileAnswer(PromptKind::Folder, request, parent);
  if (names.empty()) return std::nullopt;
  return names.front();
}

// ---- the program's dialogs

namespace {

// A message box grows with its text and has no scroll bar of its own: the names of many files
// that did not open would push its buttons below the screen. A text taller than the screen it is
// on leaves room for the buttons and scrolls instead.
void fitToScreen(QMessageBox& box, QWidget* parent) {
  // Uses the parent's screen, or without a parent the one under the mouse pointer. screenAt gives
  // null for a point on no screen, hence the primary one after it.
  QScreen* screen = parent ? parent->screen() : QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  // Found by the object name Qt itself gives the label. If the label or the grid is not found, the
  // box is left as it is.
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!screen || !label || !grid) return;
  const QRect available = screen->availableGeometry();
  // The box's own frame, margins, icon and buttons, with room for a title bar.
  constexpr int kChrome = 160;
  // Half the screen, at least 500, but no more than fits: 1920 available gives 960, while 600
  // gives 440.
  const int width = std::min(available.width() - kChrome, std::max(500, available.width() / 2));
  const QFontMetrics metrics(label->font());
  // The text is measured as wrapped at that width, with a height limit so large that it does not
  // matter.
  const int tall = metrics.boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, label->text()).height();
  const int room = available.height() - kChrome;
  // A text that fits keeps Qt's own layout. A screen smaller than the allowance gives no usable
  // size and is left alone too.
  if (tall <= room || width <= 0 || room <= 0) return;

  // The cell must be read before the label leaves the grid, since the scroll area takes its place
  // and span.
  int row = 0, column = 0, rows = 1, columns = 1;
  grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
  grid->removeWidget(label);
  // Hidden, not deleted: the box still owns this label and reads its text() from it.
  label->hide();
  // The copy has no parent yet; setWidget hands it to the scroll area, which belongs to the box,
  // so both go with the box.
  auto* text = new QLabel(label->text());
  text->setTextFormat(label->textFormat());
  text->setWordWrap(true);
  text->setTextInteractionFlags(label->textInteractionFlags());
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* area = new QScrollArea(&box);
  area->setObjectName(QStringLiteral("qt_msgbox_scrolled_text"));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  // The label wraps its words to the width of the area, so only vertical scrolling is needed.
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidget(text);
  area->setMinimumWidth(width);
  area->setFixedHeight(room);
  grid->addWidget(area, row, column, rows, columns);
}

}  // namespace

MsgResult QtPromptService::showMessage(const MessageRequest& request, QWidget* parent) {
  QMessageBox box(parent);
  box.setText(QString::fromStdString(request.text));
  // A box without a caption carries the application's name in its title.
  box.setWindowTitle(QString::fromStdString(
      request.caption.empty() ? QApplication::applicationName().toStdString() : request.caption));
  switch (request.icon) {
    case MsgIcon::None: break;
    case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
  }
  // results and buttons run in parallel: each result has one entry in the map and adds one button,
  // so an index means the same in both lists.
  const auto results = ButtonsOf(request.buttons);
  std::vector<QPushButton*> buttons;
  for (MsgResult r : results) {
    static const std::pair<MsgResult, QMessageBox::StandardButton> map[] = {
        {MsgResult::Ok, QMessageBox::Ok},         {MsgResult::Cancel, QMessageBox::Cancel},
        {MsgResult::Abort, QMessageBox::Abort},   {MsgResult::Retry, QMessageBox::Retry},
        {MsgResult::Ignore, QMessageBox::Ignore}, {MsgResult::Yes, QMessageBox::Yes},
        {MsgResult::No, QMessageBox::No}};
    for (const auto& [res, std] : map)
      if (res == r) buttons.push_back(box.addButton(std));
  }
  const int def = std::clamp(request.defaultButton, 0, int(buttons.size()) - 1);
  box.setDefaultButton(buttons[def]);
  // Must follow setText and come before exec, as it measures the text and rebuilds the layout.
  fitToScreen(box, parent);
  box.exec();
  // Compares pointers, as addButton returned them. When DialogAnswerer rejects the box none was
  // clicked, so a YesNo box, having no Cancel, gives its default.
  for (size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return results[i];
  // Closed by Escape or the window's close box.
  return std::find(results.begin(), results.end(), MsgResult::Cancel) != results.end()
             ? MsgResult::Cancel
             : results[def];
}

std::optional<std::string> QtPromptService::showInput(const std::string& prompt,
                                                      const std::string& title,
                                                      const std::string& defaultText,
                                                      QWidget* parent) {
  // The flag parts a cancel from a confirmed empty text; the returned string is empty in both
  // cases.
  bool ok = false;
  QString text = QInputDialog::getText(parent, QString::fromStdString(title),
                                       QString::fromStdString(prompt), QLineEdit::Normal,
                                       QString::fromStdString(defaultText), &ok);
  if (!ok) return std::nullopt;
  return text.toStdString();
}

std::optional<std::string> QtPromptService::showPassword(const std::string& prompt,
                                                         const std::string& title, QWidget* parent) {
  bool ok = false;
  QString text = QInputDialog::getText(parent, QString::fromStdString(title),
                                       QString::fromStdString(prompt), QLineEdit::Password, QString(), &ok);
  if (!ok) return std::nullopt;
  return text.toStdString();
}

std::vector<std::string> QtPromptService::showFileDialog(PromptKind kind, const FileRequest& request,
                                                         QWidget* parent) {
  const QString caption = QString::fromStdString(request.caption);
  const QString folder = QString::fromStdString(request.folder);
  const QString filter = QString::fromStdString(request.filter);
  std::vector<std::string> names;
  // Qt's file dialogs return an empty name when cancelled. Dropping it here leaves the list empty,
  // which fileAnswer reads as a cancel.
  auto add = [&](const QString& name) {
    if (!name.isEmpty()) names.push_back(name.toStdString());
  };
  switch (kind) {
    case PromptKind::OpenFile: add(QFileDialog::getOpenFileName(parent, caption, folder, filter)); break;
    case PromptKind::OpenFiles:
      for (const QString& n : QFileDialog::getOpenFileNames(parent, caption, folder, filter)) add(n);
      break;
    case PromptKind::SaveFile: add(QFileDialog::getSaveFileName(parent, caption, folder, filter)); break;
    case PromptKind::Folder: add(QFileDialog::getExistingDirectory(parent, caption, folder)); break;
    // A kind that is no file prompt opens nothing and counts as cancelled.
    default: break;
  }
  return names;
}

// ---- no windows

MsgResult ScriptedPromptService::showMessage(const MessageRequest& request, QWidget*) {
  const auto buttons = ButtonsOf(request.buttons);
  // Replies as a user who presses Enter at once, with the index held inside the list.
  return buttons[std::clamp(request.defaultButton, 0, int(buttons.size()) - 1)];
}

// Reached only with no answer queued; it accepts the default text, as a queued "ok" would.
std::optional<std::string> ScriptedPromptService::showInput(const std::string&, const std::string&,
                                                            const std::string& defaultText,
                                                            QWidget*) {
  return defaultText;
}

// There is no sensible file to make up, so an unanswered file prompt is cancelled.
std::vector<std::string> ScriptedPromptService::showFileDialog(PromptKind, const FileRequest&,
                                                               QWidget*) {
  return {};
}

// Creates a QtPromptService on the first call if none was set. The reference holds until
// setPromptService replaces the service.
PromptService& prompts() {
  auto& s = current();
  if (!s) s = std::make_unique<QtPromptService>();
  return *s;
}

// Destroys the former service together with its queue and transcript, so references from prompts()
// must not be kept across this call. After a null pointer the next prompts() makes a Qt service.
void setPromptService(std::unique_ptr<PromptService> service) { current() = std::move(service); }

// ---- controls and modal dialogs

bool SetControlValue(QWidget* control, const std::string& value, std::string* error) {
  // The control must not be null, while error may be. The control's class decides how the text is
  // read, and the generic user property comes last so that known kinds keep their own rules.
  const QString v = QString::fromStdString(value);
  auto fail = [&](const std::string& why) {
    if (error) *error = control->objectName().toStdString() + ": " + why;
    return false;
  };
  // Leaves out untouched when the word is neither a yes nor a no.
  auto truth = [&](bool& out) {
    const std::string w = lowered(value);
    if (w == "1" || w == "true" || w == "on" || w == "yes") out = true;
    else if (w == "0" || w == "false" || w == "off" || w == "no") out = false;
    else return false;
    return true;
  };
  if (auto* e = qobject_cast<QLineEdit*>(control)) {
    e->setText(v);
    // setText raises textChanged but not textEdited, which Qt sends for typing only; without this,
    // code that waits for the user's edits would not run.
    emit e->textEdited(v);
    return true;
  }
  if (auto* e = qobject_cast<QPlainTextEdit*>(control)) return e->setPlainText(v), true;
  if (auto* e = qobject_cast<QTextEdit*>(control)) return e->setPlainText(v), true;
  if (auto* s = qobject_cast<QSpinBox*>(control)) {
    bool ok = false;
    int n = v.toInt(&ok);
    if (!ok) return fail("not a whole number: " + value);
    // The spin box holds the number to its own range, so one out of range is taken as the nearest
    // limit and still counts as success.
    s->setValue(n);
    return true;
  }
  if (auto* s = qobject_cast<QDoubleSpinBox*>(control)) {
    bool ok = false;
    double n = v.toDouble(&ok);
    if (!ok) return fail("not a number: " + value);
    s->setValue(n);
    return true;
  }
  if (auto* c = qobject_cast<QComboBox*>(control)) {
    // The item text, compared without regard to case, goes before the index. With items "10" and
    // "20", the value "10" picks the first by its text, and "1" matches no text and picks the
    // second by its index. An editable box takes unmatched text as typed and does not get as far
    // as the index.
    int i = c->findText(v, Qt::MatchFixedString);
    if (i < 0 && c->isEditable()) return c->setEditText(v), true;
    if (i < 0) {
      bool ok = false;
      i = v.toInt(&ok);
      if (!ok || i < 0 || i >= c->count()) return fail("no item " + value);
    }
    c->setCurrentIndex(i);
    return true;
  }
  if (auto* b = qobject_cast<QAbstractButton*>(control); b && b->isCheckable()) {
    bool on = false;
    if (!truth(on)) return fail("not a check value: " + value);
    // A click toggles, so it is sent only when the state differs. It is used instead of setChecked
    // because it also raises clicked, as the user's press does.
    if (b->isChecked() != on) b->click();
    return true;
  }
  if (auto* s = qobject_cast<QAbstractSlider*>(control)) {
    bool ok = false;
    int n = v.toInt(&ok);
    if (!ok) return fail("not a whole number: " + value);
    s->setValue(n);
    return true;
  }
  // A control of its own kind names the property that takes its answer (its user property).
  if (const QMetaProperty user = control->metaObject()->userProperty(); user.isValid() && user.isWritable()) {
    // write converts the text to the property's type where Qt knows how and returns false where it
    // does not.
    if (!user.write(control, v)) return fail("does not take " + value);
    return true;
  }
  return fail("does not take a value");
}

// Gives a control a second name for scripts; SetControlValues looks at it only when no object name
// matches.
void SetAnswerAlias(QWidget* control, const char* alias) {
  if (control) control->setProperty("answerAlias", QString::fromLatin1(alias));
}

// Takes "NAME=VALUE;NAME=VALUE" and sets the controls from left to right. It stops at the first
// failure, and the values set before it stay. A value cannot hold a ';', because the text is
// parted there first.
bool SetControlValues(QWidget* form, const std::string& assignments, std::string* error) {
  for (const std::string& part : split(assignments, ';')) {
    if (part.empty()) continue;
    // Only the first '=' parts name and value, so "filter=a=b" sets filter to "a=b".
    auto eq = part.find('=');
    if (eq == std::string::npos) {
      if (error) *error = "not NAME=VALUE: " + part;
      return false;
    }
    const QString name = QString::fromStdString(part.substr(0, eq));
    // All object names are tried before any alias, so an alias cannot hide a control that really
    // has the name.
    QWidget* control = nullptr;
    for (QWidget* w : form->findChildren<QWidget*>())
      if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) { control = w; break; }
    if (!control)
      for (QWidget* w : form->findChildren<QWidget*>())
        if (w->property("answerAlias").toString().compare(name, Qt::CaseInsensitive) == 0) { control = w; break; }
    if (!control) {
      if (error) *error = "no control " + name.toStdString();
      return false;
    }
    if (!SetControlValue(control, part.substr(eq + 1), error)) return false;
  }
  return true;
}

// Answers the program's modal dialogs from the prompt queue. It sees each dialog's Show event,
// waits for the event loop, then presses a button or fills in values and accepts. One answer is
// used at a time, and a dialog still open may draw further ones.
class DialogAnswerer : public QObject {
 public:
  explicit DialogAnswerer(bool rejectUnanswered) : rejectUnanswered_(rejectUnanswered) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* dialog = qobject_cast<QDialog*>(watched);
      // A dialog embedded in another widget or shown without being modal is left to the user and
      // takes no answer.
      if (dialog && dialog->isModal() && dialog->isWindow()) {
        // Answered once the dialog's own event loop runs, so exec() returns the answer.
        QPointer<QDialog> guard(dialog);
        QTimer::singleShot(0, this, [this, guard] {
          // The dialog may be closed or destroyed before the timer fires; the QPointer is null in
          // the second case.
          if (guard && guard->isVisible()) answer(guard);
        });
      }
    }
    // The event is only watched, so the dialog still shows as usual.
    return false;
  }

 private:
  // Tries the readings of an answer in turn: the caption of a message box button, "cancel", "ok",
  // the object name of a button, and last NAME=VALUE assignments.
  void answer(QDialog* dialog) {
    PromptService& p = prompts();
    PromptRecord rec{PromptKind::Dialog, dialog->windowTitle().toStdString(),
                     dialog->windowTitle().toStdString(), {}, true};
    auto queued = p.takeAnswer();
    if (!queued) {
      // Without the reject rule an unanswered dialog stays open for the user, and nothing is
      // recorded.
      if (!rejectUnanswered_) return;
      rec.answer = "unanswered";
      p.record(std::move(rec));
      dialog->reject();
      return;
    }
    rec.answer = *queued;
    // What a dialog with a masked box was answered is a password: kept out of the transcript.
    for (const auto* edit : dialog->findChildren<QLineEdit*>())
      if (edit->echoMode() != QLineEdit::Normal) rec.answer = "(hidden)";
    // Recorded before the answer is carried out, since a click may open another dialog whose
    // record has to come after this one.
    p.record(rec);
    const std::string word = lowered(*queued);
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
      for (QAbstractButton* b : box->buttons()) {
        // The caption is compared without its access key mark, so "yes" presses a button written
        // "&Yes".
        QString text = b->text().remove('&');
        if (text.compare(QString::fromStdString(word), Qt::CaseInsensitive) == 0) {
          b->click();
          return;
        }
      }
    }
    if (word == "cancel") return dialog->reject();
    if (word == "ok") return acceptOrGiveUp(dialog);
    // A named button of the dialog, else control values.
    for (auto* b : dialog->findChildren<QAbstractButton*>()) {
      if (b->objectName().compare(QString::fromStdString(*queued), Qt::CaseInsensitive) == 0) {
        b->click();
        // A button that leaves its dialog open (one that opens another) lets the next queued
        // answer finish the dialog.
        QPointer<QDialog> guard(dialog);
        // Runs after the click has been handled. With no answer left the dialog simply stays open;
        // it is not rejected here.
        QTimer::singleShot(0, this, [this, guard] {
          if (guard && guard->isVisible() && prompts().hasAnswer()) answer(guard);
        });
        return;
      }
    }
    std::string error;
    // A wrong name or value adds a second record with the reason and closes the dialog, so the
    // values set before the failure are not accepted.
    if (!SetControlValues(dialog, *queued, &error)) {
      p.record(PromptRecord{PromptKind::Dialog, error, dialog->windowTitle().toStdString(),
                            "failed", true});
      dialog->reject();
      return;
    }
    acceptOrGiveUp(dialog);
  }

  // A dialog that refuses its values stays open for a correction: the next queued answer is its,
  // and with none left it is cancelled and the refusal recorded, so a script never hangs on it.
  void acceptOrGiveUp(QDialog* dialog) {
    // A dialog may override accept() to check its values and stay open, so its visibility tells
    // whether they were taken.
    dialog->accept();
    if (!dialog->isVisible()) return;
    if (prompts().hasAnswer()) {
      QPointer<QDialog> guard(dialog);
      // Goes back through the event loop instead of calling answer directly, so the dialog can
      // handle its pending events between two tries.
      QTimer::singleShot(0, this, [this, guard] {
        if (guard && guard->isVisible()) answer(guard);
      });
      return;
    }
    prompts().record(PromptRecord{PromptKind::Dialog, "the values were refused", dialog->windowTitle().toStdString(),
                                  "refused", true});
    dialog->reject();
  }

  // True rejects a dialog that finds the queue empty; false leaves it to the user.
  bool rejectUnanswered_;
};

namespace {
// Turns null when the application deletes the filter as its child, so removeDialogAnswerer does
// not delete it a second time.
QPointer<DialogAnswerer>& answerer() {
  static QPointer<DialogAnswerer> a;
  return a;
}
}  // namespace

void installDialogAnswerer(bool rejectUnanswered) {
  // Leaves one filter at most: two would each take an answer from the queue for the same dialog.
  // The new setting replaces the old one.
  removeDialogAnswerer();
  if (!qApp) return;
  answerer() = new DialogAnswerer(rejectUnanswered);
  // The application owns the filter from here and deletes it at its end if nobody removed it.
  answerer()->setParent(qApp);
  qApp->installEventFilter(answerer());
}

void removeDialogAnswerer() {
  if (answerer()) {
    qApp->removeEventFilter(answerer());
    // Deleting the filter also cancels its waiting timers, as they use it as their context object.
    // A dialog just shown is then left unanswered.
    delete answerer().data();
  }
}

}  // namespace tavren::ui
