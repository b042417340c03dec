#pragma once
// Runs script steps on named windows and controls: what a developer tool's "run" and a program's
// "--script FILE" drive.
//
// A script is one step per line: a verb and its words, blanks between, "double quotes" around a
// word with blanks, '#' starts a comment. Built-in verbs:
//   call ENTRY ARGS...            an entry the program registered
//   invoke FORM.MEMBER ARGS...    a slot, invokable method or property of a form (or of a named
//                                 child: FORM.CONTROL.MEMBER); arguments converted to its types
//   click FORM.CONTROL            a button's click, or a left click in the middle of the control
//   set FORM.CONTROL VALUE        the value of an edit, spin box, combo box, check or option button
//   key FORM[.CONTROL] KEYS       a key sequence ("PgDn", "Ctrl+S") to the control or the form
//   mouse FORM[.CONTROL] ACTION BUTTON X,Y [X,Y] [MODS]
//                                 press (down), release (up), move, click, dblclick, drag;
//                                 "wheel DELTA X,Y"; a point also as "X Y", a button as 1, 2, 4
//   answer WORD                   answer for the next prompt or modal dialog (see PromptService)
//   grab FORM FILE                the window as an image file
//   dump state FILE | dump FORM FILE   JSON ("-" for standard output)
//   quit                          stops the script; the program ends
// A form is a top-level window found by object name (case-blind), or one the program registered.
// Programs add their own verbs. The first failing step stops the run with its line and reason.

#include <QJsonObject>
#include <QPointer>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QWidget;

namespace tavren::ui {

struct ScriptStep {
  std::string verb;
  std::vector<std::string> args;
  int line = 0;  // 1-based line of a script file; 0 for steps given otherwise
};

// Splits a script into steps; false with the line's reason on an unclosed quote.
bool ParseScript(const std::string& text, std::vector<ScriptStep>* steps, std::string* error);
// Words of one line, honouring double quotes.
bool SplitWords(const std::string& line, std::vector<std::string>* words);

// A window that adds its own fields to "dump FORM".
class ScriptDumpable {
 public:
  virtual ~ScriptDumpable() = default;
  virtual QJsonObject scriptState() const = 0;
};

// The JSON of a form: title, visibility, and each named control's type, enabled, visible and value
// (with min and max for spin boxes and sliders).
QJsonObject DumpForm(QWidget* form);

class ScriptRunner {
 public:
  // Sets `error` and returns false when the step fails.
  using Verb = std::function<bool(const ScriptStep& step, std::string& error)>;
  using Entry = std::function<bool(const std::vector<std::string>& args, std::string& error)>;

  ScriptRunner();

  void addVerb(const std::string& name, Verb verb);
  void addEntry(const std::string& name, Entry entry);
  void registerForm(const std::string& name, QWidget* form);
  // The program's state for "dump state".
  void setStateDump(std::function<QJsonObject()> dump) { stateDump_ = std::move(dump); }
  // Where "dump ... -" writes (standard output by default).
  void setOutput(std::function<void(const std::string&)> out) { out_ = std::move(out); }

  // Runs the steps in order; stops at the first failure or at "quit".
  bool run(const std::vector<ScriptStep>& steps);
  bool runStep(const ScriptStep& step);
  // Parses a script's text and runs it.
  bool runText(const std::string& text);

  const std::string& error() const { return error_; }
  bool quitRequested() const { return quit_; }
  // What the last "invoke" or "call" returned, as text.
  const std::string& lastResult() const { return lastResult_; }
  void setLastResult(std::string result) { lastResult_ = std::move(result); }

  QWidget* findForm(const std::string& name) const;
  // "FORM" or "FORM.CONTROL"; the control by object name among the form's descendants.
  QWidget* findWidget(const std::string& path, std::string* error) const;
  // Writes JSON to a file or, for "-", to the output.
  bool writeJson(const QJsonObject& json, const std::string& file, std::string* error);

 private:
  std::map<std::string, Verb> verbs_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, QPointer<QWidget>> forms_;
  std::function<QJsonObject()> stateDump_;
  std::function<void(const std::string&)> out_;
  std::string error_;
  std::string lastResult_;
  bool quit_ = false;
};

}  // namespace tavren::ui
