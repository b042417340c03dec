#pragma once
// Message boxes, input boxes and file dialogs behind one injectable service.
//
// Every prompt goes through `prompts()`. Answers queued with `queueAnswer` (a script's "answer"
// step, a test) are taken first, one per prompt or modal dialog, in order; the program's service
// shows a real dialog when none is queued, the scripted service answers with the prompt's default
// instead. Texts are shown and recorded exactly as given: trailing blanks stay.
//
// Answer words: "ok", "cancel", "yes", "no", "retry", "abort", "ignore" (case-blind) press that
// button; an input box or file dialog takes any other answer as the text typed; a modal dialog
// takes "NAME=VALUE" (several joined by ';') as values for its named controls (NAME the control's
// name, or else a second name given with SetAnswerAlias), then is accepted.
// A colour chooser takes a colour ("&H00BBGGRR", "#RRGGBB" or a decimal &H00BBGGRR number); a
// font chooser takes "NAME,SIZE" followed by ",bold" and/or ",italic"; both take "ok" as their
// starting choice and "cancel".

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tavren::ui {

enum class MsgButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class MsgIcon { None, Critical, Question, Exclamation, Information };
// The classic result values, so code that stores or compares them keeps its numbers.
enum class MsgResult { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

enum class PromptKind { Message, Input, OpenFile, OpenFiles, SaveFile, Folder, Dialog, Colour, Font };

struct PromptRecord {
  PromptKind kind = PromptKind::Message;
  std::string text;     // the message, the input prompt or the dialog's caption
  std::string caption;  // the window title
  std::string answer;   // what was answered ("ok", "cancel", a value...)
  bool scripted = false;  // answered from the queue
};

struct MessageRequest {
  std::string text;
  std::string caption;
  MsgButtons buttons = MsgButtons::Ok;
  MsgIcon icon = MsgIcon::None;
  int defaultButton = 0;  // 0 first button, 1 second, 2 third
};

// What a font chooser starts with and hands back.
struct FontChoice {
  std::string name;
  double size = 0;  // points
  bool bold = false;
  bool italic = false;
};

struct FileRequest {
  std::string caption;
  std::string folder;  // starting folder or file
  std::string filter;  // "DICOM (*.dcm);;All files (*)"
};

class PromptService {
 public:
  virtual ~PromptService() = default;

  MsgResult messageBox(const MessageRequest& request, QWidget* parent = nullptr);
  // Shorthand for an OK box.
  MsgResult message(const std::string& text, const std::string& caption = {},
                    MsgIcon icon = MsgIcon::None, QWidget* parent = nullptr);
  // The text entered, or nothing when cancelled.
  std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                      const std::string& defaultText = {},
                                      QWidget* parent = nullptr);
  // An input box whose text is masked as it is typed; the transcript keeps "(hidden)" in place of
  // the text, so a password is never shown or kept in the clear.
  std::optional<std::string> passwordBox(const std::string& prompt, const std::string& title,
                                         QWidget* parent = nullptr);
  std::optional<std::string> openFileName(const FileRequest& request, QWidget* parent = nullptr);
  // Several names of one answer are separated by '|'.
  std::vector<std::string> openFileNames(const FileRequest& request, QWidget* parent = nullptr);
  std::optional<std::string> saveFileName(const FileRequest& request, QWidget* parent = nullptr);
  std::optional<std::string> folderName(const FileRequest& request, QWidget* parent = nullptr);
  // The colour chosen as &H00BBGGRR, or nothing when cancelled.
  std::optional<std::uint32_t> colourBox(std::uint32_t initial, const std::string& title = {},
                                         QWidget* parent = nullptr);
  // The font chosen among the screen fonts, or nothing when cancelled.
  std::optional<FontChoice> fontBox(const FontChoice& initial, const std::string& title = {},
                                    QWidget* parent = nullptr);

  void queueAnswer(std::string answer);
  bool hasAnswer() const { return !answers_.empty(); }
  std::optional<std::string> takeAnswer();
  void clearAnswers() { answers_.clear(); }

  // Every prompt shown or answered since the service was made, in order.
  const std::vector<PromptRecord>& transcript() const { return transcript_; }
  void record(PromptRecord record) { transcript_.push_back(std::move(record)); }
  // True when prompts never show a window (tests, headless runs).
  virtual bool scripted() const = 0;

 protected:
  // Called when no answer is queued.
  virtual MsgResult showMessage(const MessageRequest& request, QWidget* parent) = 0;
  virtual std::optional<std::string> showInput(const std::string& prompt, const std::string& title,
                                               const std::string& defaultText, QWidget* parent) = 0;
  // The masked input box; the base answers as an unanswered input box with no default text.
  virtual std::optional<std::string> showPassword(const std::string& prompt, const std::string& title,
                                                  QWidget* parent) {
    return showInput(prompt, title, {}, parent);
  }
  virtual std::vector<std::string> showFileDialog(PromptKind kind, const FileRequest& request,
                                                  QWidget* parent) = 0;
  // The choosers; the base cancels them, as nobody could answer.
  virtual std::optional<std::uint32_t> showColour(std::uint32_t initial, const std::string& title, QWidget* parent) {
    (void)initial, (void)title, (void)parent;
    return std::nullopt;
  }
  virtual std::optional<FontChoice> showFont(const FontChoice& initial, const std::string& title, QWidget* parent) {
    (void)initial, (void)title, (void)parent;
    return std::nullopt;
  }

 private:
  std::vector<std::string> fileAnswer(PromptKind kind, const FileRequest& request, QWidget* parent);
  std::optional<std::string> inputAnswer(const std::string& prompt, const std::string& title,
                                         const std::string& defaultText, bool secret, QWidget* parent);

  std::deque<std::string> answers_;
  std::vector<PromptRecord> transcript_;
};

// Real dialogs (QMessageBox, QInputDialog, QFileDialog) when no answer is queued.
class QtPromptService : public PromptService {
 public:
  bool scripted() const override { return false; }

 protected:
  MsgResult showMessage(const MessageRequest& request, QWidget* parent) override;
  std::optional<std::string> showInput(const std::string& prompt, const std::string& title,
                                       const std::string& defaultText, QWidget* parent) override;
  std::optional<std::string> showPassword(const std::string& prompt, const std::string& title,
                                          QWidget* parent) override;
  std::vector<std::string> showFileDialog(PromptKind kind, const FileRequest& request,
                                          QWidget* parent) override;
  std::optional<std::uint32_t> showColour(std::uint32_t initial, const std::string& title, QWidget* parent) override;
  std::optional<FontChoice> showFont(const FontChoice& initial, const std::string& title, QWidget* parent) override;
};

// No windows: an unanswered message gets its default button, an unanswered input box its
// default text, an unanswered file dialog or chooser is cancelled.
class ScriptedPromptService : public PromptService {
 public:
  bool scripted() const override { return true; }

 protected:
  MsgResult showMessage(const MessageRequest& request, QWidget* parent) override;
  std::optional<std::string> showInput(const std::string& prompt, const std::string& title,
                                       const std::string& defaultText, QWidget* parent) override;
  std::vector<std::string> showFileDialog(PromptKind kind, const FileRequest& request,
                                          QWidget* parent) override;
};

// The process's service; a QtPromptService until one is set.
PromptService& prompts();
void setPromptService(std::unique_ptr<PromptService> service);

// A chooser's answer as a colour (&H00BBGGRR) or a font; nothing when it is neither.
std::optional<std::uint32_t> ParseColourAnswer(const std::string& answer);
std::optional<FontChoice> ParseFontAnswer(const std::string& answer);
std::string ColourAnswer(std::uint32_t colour);  // "&H00BBGGRR"
std::string FontAnswer(const FontChoice& font);   // "NAME,SIZE[,bold][,italic]"

// The buttons a request shows, in order, and the result of each.
std::vector<MsgResult> ButtonsOf(MsgButtons buttons);
// "ok" -> Ok ...; nothing for other words.
std::optional<MsgResult> ParseMsgResult(const std::string& word);
std::string MsgResultName(MsgResult result);

// Answers modal dialogs from the prompt service's queue as they are shown: the queued answer
// sets named controls and accepts, or presses the named button, or rejects on "cancel". With
// `rejectUnanswered`, a modal dialog shown while nothing is queued is rejected (and recorded), so a
// script never hangs on a window nobody can see. Installs itself on the application.
class DialogAnswerer;
void installDialogAnswerer(bool rejectUnanswered);
void removeDialogAnswerer();
// A second name a script may answer a control by ("radius=2" for the radius box named 1088).
void SetAnswerAlias(QWidget* control, const char* alias);
// Applies "NAME=VALUE;NAME=VALUE" to the children of `form` named NAME, or else having NAME as
// their alias; false with the reason when a control is missing or does not take the value.
bool SetControlValues(QWidget* form, const std::string& assignments, std::string* error);
// Sets one named control (line and text edits, spin boxes, combo boxes, check and option buttons,
// sliders) from text.
bool SetControlValue(QWidget* control, const std::string& value, std::string* error);

}  // namespace tavren::ui
