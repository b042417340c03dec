/*
 * Parses a small line-based script language and plays it against live Qt widgets. Text is split
 * into steps by ParseScript, and run() passes them one at a time to runStep, which looks the verb
 * up in a table filled by the constructor. Most verbs resolve a dotted path with findWidget and
 * then act on that widget, while "answer" only queues a reply for a later prompt. Answers must
 * therefore be queued before the step that opens the dialog. Each step drains the event loop and
 * checks the prompt transcript, so a dialog left unanswered fails the step that raised it.
 */
#include "platform/ui/ScriptRunner.h"

#include "platform/ui/InputSimulation.h"
#include "platform/ui/PromptService.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tavren::ui {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// plain char can give for non-ASCII bytes.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool same(const QString& a, const std::string& b) {
  return a.compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// findChildren searches the whole subtree, so a control nested in panels is found by its own name.
// When several share a name, the first one found wins.
QWidget* childNamed(QWidget* parent, const std::string& name) {
  for (QWidget* w : parent->findChildren<QWidget*>())
    if (same(w->objectName(), name)) return w;
  return nullptr;
}

// A checkable button yields its checked state as a bool, any other button its caption. Null means
// the widget kind has no value, and DumpForm then leaves out the "value" key.
QJsonValue controlValue(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText();
  if (auto* e = qobject_cast<QTextEdit*>(w)) return e->toPlainText();
  if (auto* s = qobject_cast<QSpinBox*>(w)) return s->value();
  if (auto* s = qobject_cast<QDoubleSpinBox*>(w)) return s->value();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w))
    return b->isCheckable() ? QJsonValue(b->isChecked()) : QJsonValue(b->text());
  if (auto* s = qobject_cast<QAbstractSlider*>(w)) return s->value();
  return QJsonValue::Null;
}

// Invokes a method of `target` whose name matches and whose parameter count is the number of
// arguments, converting each argument text to the parameter's type.
bool invokeMember(QObject* target, const std::string& member, const std::vector<std::string>& args,
                  std::string* result, std::string& error) {
  const QMetaObject* mo = target->metaObject();
  // methodCount() includes inherited methods. The first one with a matching name and parameter
  // count decides the outcome: if an argument doesn't convert, the call fails without trying a
  // later overload.
  for (int i = 0; i < mo->methodCount(); ++i) {
    const QMetaMethod m = mo->method(i);
    if (!same(QString::fromLatin1(m.name()), member) || m.parameterCount() != int(args.size()))
      continue;
    // The argument array below has ten slots, the number QMetaMethod::invoke takes.
    if (m.parameterCount() > 10) continue;
    std::vector<QVariant> values;
    for (int p = 0; p < m.parameterCount(); ++p) {
      QVariant v(QString::fromStdString(args[p]));
      const QMetaType type = m.parameterMetaType(p);
      if (type.id() == QMetaType::QString) {
        values.push_back(v);
        continue;
      }
      // Parsed by hand because QVariant turns any string except "", "0" and "false" into true, so
      // "off" or "no" would switch things on. Here a word outside the four listed is false, never
      // an error.
      if (type.id() == QMetaType::Bool) {
        const std::string w = lower(args[p]);
        values.emplace_back(w == "1" || w == "true" || w == "yes" || w == "on");
        continue;
      }
      if (!v.convert(type)) {
        error = "argument " + std::to_string(p + 1) + " of " + member + " is not a " +
                type.name();
        return false;
      }
      values.push_back(v);
    }
    // These hold raw pointers into `values`, so the vector must be complete before this point and
    // outlive the invoke. Unused slots stay default-constructed, which marks the end of the
    // arguments.
    QGenericArgument a[10];
    for (size_t p = 0; p < values.size(); ++p)
      a[p] = QGenericArgument(values[p].typeName(), values[p].constData());
    QVariant ret;
    QGenericReturnArgument r;
    // A non-void method needs storage of its exact return type to write into. For void, `ret`
    // stays invalid and the result becomes an empty string.
    if (m.returnMetaType().isValid() && m.returnMetaType().id() != QMetaType::Void) {
      ret = QVariant(m.returnMetaType());
      r = QGenericReturnArgument(m.returnMetaType().name(), ret.data());
    }
    // A direct connection runs the method before invoke returns, so `ret` is already filled on the
    // next lines.
    if (!m.invoke(target, Qt::DirectConnection, r, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                  a[8], a[9])) {
      error = "cannot invoke " + member;
      return false;
    }
    if (result) *result = ret.isValid() ? ret.toString().toStdString() : std::string();
    return true;
  }
  // A property: read it, or with one argument write it.
  for (int i = 0; i < mo->propertyCount(); ++i) {
    const QMetaProperty p = mo->property(i);
    if (!same(QString::fromLatin1(p.name()), member)) continue;
    if (args.empty()) {
      if (result) *result = p.read(target).toString().toStdString();
      return true;
    }
    // A write leaves `result` untouched. With two or more arguments a matching property is passed
    // over and the search ends in the "no member" error.
    if (args.size() == 1) {
      QVariant v(QString::fromStdString(args[0]));
      if (!v.convert(p.metaType()) || !p.write(target, v)) {
        error = "cannot set " + member + " to " + args[0];
        return false;
      }
      return true;
    }
  }
  error = "no member " + member + " taking " + std::to_string(args.size()) + " arguments";
  return false;
}

}  // namespace

// Quotes may open anywhere in a word and are dropped: a"b c"d gives the single word ab cd, and ""
// gives an empty word because inWord is set on the opening quote. There is no escape for a quote
// inside quotes. Returns false when a quote is still open at the end of the line.
bool SplitWords(const std::string& line, std::vector<std::string>* words) {
  words->clear();
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') quoted = false;
      else word += c;
      continue;
    }
    if (c == '"') {
      quoted = true;
      // Set here rather than on the first character, so that an empty quoted word still counts as
      // a word.
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words->push_back(word);
      word.clear();
      // '#' starts a comment only between words: in "click a#b # note" the word a#b survives and
      // the rest is dropped.
      inWord = false;
    } else if (c == '#' && !inWord) {
      break;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return false;
  if (inWord) words->push_back(word);
  return true;
}

bool ParseScript(const std::string& text, std::vector<ScriptStep>* steps, std::string* error) {
  steps->clear();
  int lineNo = 0;
  std::string::size_type start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Blank and comment lines are counted too, so reported numbers match the text: "click A.b", an
    // empty line and "quit" give steps numbered 1 and 3.
    ++lineNo;
    std::vector<std::string> words;
    if (!SplitWords(line, &words)) {
      if (error) *error = "line " + std::to_string(lineNo) + ": unclosed quote";
      return false;
    }
    if (!words.empty()) {
      // Only the verb is lowercased; arguments keep their case, since they may be text to type or
      // file names.
      ScriptStep step{lower(words[0]), {words.begin() + 1, words.end()}, lineNo};
      steps->push_back(std::move(step));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// Covers named widgets at every depth in one flat object. Names are the keys, so of two controls
// with the same name only the last one visited is kept.
QJsonObject DumpForm(QWidget* form) {
  QJsonObject json;
  json["name"] = form->objectName();
  json["title"] = form->windowTitle();
  json["visible"] = form->isVisible();
  QJsonObject controls;
  for (QWidget* w : form->findChildren<QWidget*>()) {
    const QString name = w->objectName();
    // Qt names its own inner widgets "qt_..."; only the form's named controls are reported.
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
    QJsonObject c;
    c["type"] = QString::fromLatin1(w->metaObject()->className());
    c["enabled"] = w->isEnabled();
    c["visible"] = w->isVisible();
    const QJsonValue v = controlValue(w);
    if (!v.isNull()) c["value"] = v;
    // A numeric control's range, so a script can see where its arrows and thumb stop.
    if (auto* s = qobject_cast<QSpinBox*>(w)) {
      c["min"] = s->minimum();
      c["max"] = s->maximum();
    } else if (auto* s = qobject_cast<QDoubleSpinBox*>(w)) {
      c["min"] = s->minimum();
      c["max"] = s->maximum();
    } else if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
      c["min"] = s->minimum();
      c["max"] = s->maximum();
    }
    if (auto* d = dynamic_cast<const ScriptDumpable*>(w)) c["state"] = d->scriptState();
    controls[name] = c;
  }
  json["controls"] = controls;
  if (auto* d = dynamic_cast<const ScriptDumpable*>(form)) json["state"] = d->scriptState();
  return json;
}

// The verbs capture `this`, so they are bound to this very object and must not outlive it.
ScriptRunner::ScriptRunner() {
  out_ = [](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };

  addVerb("call", [this](const ScriptStep& s, std::string& error) {
    // The comma form used throughout these verbs assigns the message and then returns false.
    if (s.args.empty()) return error = "call needs an entry", false;
    for (const auto& [name, entry] : entries_) {
      // Entries are stored under the name as given, so both sides are lowercased here instead of
      // using a direct lookup.
      if (lower(name) == lower(s.args[0]))
        return entry({s.args.begin() + 1, s.args.end()}, error);
    }
    error = "no entry " + s.args[0];
    return false;
  });

  addVerb("invoke", [this](const ScriptStep& s, std::string& error) {
    if (s.args.empty()) return error = "invoke needs FORM.MEMBER", false;
    const std::string& path = s.args[0];
    // The last dot separates the member: "Main.panel.setValue" looks up the widget "Main.panel"
    // and calls setValue on it.
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) return error = "invoke needs FORM.MEMBER", false;
    QWidget* target = findWidget(path.substr(0, dot), &error);
    if (!target) return false;
    std::string result;
    if (!invokeMember(target, path.substr(dot + 1), {s.args.begin() + 1, s.args.end()}, &result,
                      error))
      return false;
    // Reached only on success, so a failed invoke keeps the previous result, while a void method
    // or a property write clears it.
    lastResult_ = result;
    return true;
  });

  addVerb("click", [this](const ScriptStep& s, std::string& error) {
    if (s.args.size() != 1) return error = "click needs FORM.CONTROL", false;
    QWidget* w = findWidget(s.args[0], &error);
    if (!w) return false;
    // QAbstractButton::click() does nothing on a disabled button, so without this check the step
    // would pass without any effect.
    if (!w->isEnabled()) return error = s.args[0] + " is disabled", false;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->click();
    else SendClick(w, Qt::LeftButton, w->rect().center());
    return true;
  });

  addVerb("set", [this](const ScriptStep& s, std::string& error) {
    if (s.args.size() != 2) return error = "set needs FORM.CONTROL VALUE", false;
    QWidget* w = findWidget(s.args[0], &error);
    return w && SetControlValue(w, s.args[1], &error);
  });

  addVerb("key", [this](const ScriptStep& s, std::string& error) {
    if (s.args.size() != 2) return error = "key needs FORM[.CONTROL] KEYS", false;
    QWidget* w = findWidget(s.args[0], &error);
    if (!w) return false;
    if (!SendKeys(w, s.args[1])) return error = "unknown key " + s.args[1], false;
    return true;
  });

  addVerb("mouse", [this](const ScriptStep& given, std::string& error) {
    // "down" and "up" are press and release; a point may come as two words "X Y"; buttons may
    // come as their numbers 1, 2 and 4.
    ScriptStep s = given;
    // Joins a split point so later code sees one layout: "left 10 20 ctrl" becomes "left 10,20
    // ctrl", with the modifiers back at index 4. Both words must lack a comma, so "10,20 ctrl" is
    // left alone. Only the first point is joined this way.
    if (s.args.size() >= 5 && s.args[3].find(',') == std::string::npos && s.args[4].find(',') == std::string::npos) {
      s.args[3] += "," + s.args[4];
      s.args.erase(s.args.begin() + 4);
    }
    if (s.args.size() < 4) return error = "mouse needs FORM[.CONTROL] ACTION BUTTON X,Y", false;
    QWidget* w = findWidget(s.args[0], &error);
    if (!w) return false;
    std::string action = lower(s.args[1]);
    if (action == "down") action = "press";
    if (action == "up") action = "release";
    if (s.args[2] == "1") s.args[2] = "left";
    if (s.args[2] == "2") s.args[2] = "right";
    if (s.args[2] == "4") s.args[2] = "middle";
    QPoint p0, p1;
    Qt::KeyboardModifiers mods;
    // The third word is a wheel delta here, not a button, so this branch has to return before the
    // button is parsed.
    if (action == "wheel") {
      bool ok = false;
      const int delta = QString::fromStdString(s.args[2]).toInt(&ok);
      if (!ok || !ParsePoint(s.args[3], &p0)) return error = "mouse wheel needs DELTA X,Y", false;
      if (s.args.size() > 4 && !ParseModifiers(s.args[4], &mods))
        return error = "unknown modifiers " + s.args[4], false;
      SendWheel(w, p0, delta, mods);
      return true;
    }
    const Qt::MouseButton button = ParseMouseButton(s.args[2]);
    // A move may go without a button, as when the pointer merely hovers.
    if (button == Qt::NoButton && action != "move") return error = "unknown button " + s.args[2], false;
    if (!ParsePoint(s.args[3], &p0)) return error = "not a point: " + s.args[3], false;
    // Index of the optional modifiers: 4 normally, 5 when a drag has used word 4 as its end point.
    size_t next = 4;
    if (action == "drag") {
      if (s.args.size() < 5 || !ParsePoint(s.args[4], &p1)) return error = "drag needs two points", false;
      next = 5;
    }
    if (s.args.size() > next && !ParseModifiers(s.args[next], &mods))
      return error = "unknown modifiers " + s.args[next], false;
    if (action == "press") SendMousePress(w, button, p0, mods);
    else if (action == "release") SendMouseRelease(w, button, p0, mods);
    else if (action == "move") SendMouseMove(w, button, p0, mods);
    else if (action == "click") SendClick(w, button, p0, mods);
    else if (action == "dblclick") SendDoubleClick(w, button, p0, mods);
    else if (action == "drag") SendDrag(w, button, p0, p1, mods);
    else return error = "unknown mouse action " + s.args[1], false;
    return true;
  });

  addVerb("answer", [](const ScriptStep& s, std::string& error) {
    if (s.args.empty()) return error = "answer needs a word", false;
    std::string answer = s.args[0];
    // Words are rejoined with single blanks, so runs of blanks survive only inside quotes.
    for (size_t i = 1; i < s.args.size(); ++i) answer += " " + s.args[i];
    prompts().queueAnswer(answer);
    return true;
  });

  addVerb("grab", [this](const ScriptStep& s, std::string& error) {
    if (s.args.size() != 2) return error = "grab needs FORM FILE", false;
    QWidget* w = findWidget(s.args[0], &error);
    if (!w) return false;
    // The image format follows from the file name's extension.
    if (!w->grab().save(QString::fromStdString(s.args[1])))
      return error = "cannot write " + s.args[1], false;
    return true;
  });

  addVerb("dump", [this](const ScriptStep& s, std::string& error) {
    if (s.args.size() != 2) return error = "dump needs state FILE or FORM FILE", false;
    // "state" is reserved here, so a form of that name can't be dumped through this verb.
    if (lower(s.args[0]) == "state") {
      if (!stateDump_) return error = "no state to dump", false;
      return writeJson(stateDump_(), s.args[1], &error);
    }
    QWidget* w = findWidget(s.args[0], &error);
    return w && writeJson(DumpForm(w), s.args[1], &error);
  });

  addVerb("quit", [this](const ScriptStep&, std::string&) {
    // run() tests the flag after the step, so quitting ends the script as a success.
    quit_ = true;
    return true;
  });
}

// Keys are lowercase because runStep looks them up that way. Adding an existing name replaces its
// verb, built-in ones included.
void ScriptRunner::addVerb(const std::string& name, Verb verb) { verbs_[lower(name)] = std::move(verb); }
void ScriptRunner::addEntry(const std::string& name, Entry entry) { entries_[name] = std::move(entry); }
void ScriptRunner::registerForm(const std::string& name, QWidget* form) { forms_[lower(name)] = form; }

// Registered forms take precedence; a name that is missing or whose pointer is null falls back to
// the application's top-level widgets, matched by object name.
QWidget* ScriptRunner::findForm(const std::string& name) const {
  auto it = forms_.find(lower(name));
  if (it != forms_.end() && it->second) return it->second;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (same(w->objectName(), name)) return w;
  return nullptr;
}

// The first part names the form, and each further part is searched in the whole subtree of the
// widget before it. "Main.ok" thus finds a button inside a panel, and "Main.panel.ok" narrows the
// search when several are called ok. A path without a dot returns the form itself.
QWidget* ScriptRunner::findWidget(const std::string& path, std::string* error) const {
  const auto dot = path.find('.');
  const std::string formName = path.substr(0, dot);
  QWidget* w = findForm(formName);
  if (!w) {
    if (error) *error = "no form " + formName;
    return nullptr;
  }
  std::string rest = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  while (!rest.empty()) {
    const auto next = rest.find('.');
    const std::string name = rest.substr(0, next);
    QWidget* child = childNamed(w, name);
    if (!child) {
      if (error) *error = "no control " + name + " on " + w->objectName().toStdString();
      return nullptr;
    }
    w = child;
    rest = next == std::string::npos ? std::string() : rest.substr(next + 1);
  }
  return w;
}

// The file name "-" sends the JSON to the runner's output instead. A short write counts as a
// failure, and an existing file is replaced.
bool ScriptRunner::writeJson(const QJsonObject& json, const std::string& file, std::string* error) {
  const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Indented);
  if (file == "-") {
    out_(bytes.toStdString());
    return true;
  }
  QFile f(QString::fromStdString(file));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    if (error) *error = "cannot write " + file;
    return false;
  }
  return true;
}

bool ScriptRunner::runStep(const ScriptStep& step) {
  error_.clear();
  auto it = verbs_.find(lower(step.verb));
  std::string error;
  bool ok = false;
  // Remembers where this step's prompts begin, so dialogs recorded by earlier steps aren't blamed
  // on it.
  const size_t before = prompts().transcript().size();
  if (it == verbs_.end()) {
    error = "unknown step " + step.verb;
  } else {
    try {
      ok = it->second(step, error);
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  // Let windows repaint and queued work (a dialog's answer) run before the next step looks.
  QApplication::processEvents();
  // A verb can succeed while the dialog it raised went unanswered or rejected its values; the
  // transcript is the only sign of that here. It is read after processEvents so that records made
  // by queued work are included.
  if (ok) {
    const auto& t = prompts().transcript();
    for (size_t i = before; i < t.size(); ++i) {
      if (t[i].kind == PromptKind::Dialog && (t[i].answer == "unanswered" || t[i].answer == "failed")) {
        ok = false;
        error = t[i].answer == "failed" ? t[i].text : "unanswered dialog \"" + t[i].caption + "\"";
        break;
      }
    }
  }
  if (!ok) {
    error_ = (step.line ? "line " + std::to_string(step.line) + ": " : std::string()) + step.verb +
             ": " + (error.empty() ? "failed" : error);
  }
  return ok;
}

bool ScriptRunner::runText(const std::string& text) {
  std::vector<ScriptStep> steps;
  // The whole text is parsed before anything runs, so an unclosed quote on the last line means
  // that no step is carried out.
  if (!ParseScript(text, &steps, &error_)) return false;
  return run(steps);
}

// Stops at the first failing step, whose message stays in error_.
bool ScriptRunner::run(const std::vector<ScriptStep>& steps) {
  for (const ScriptStep& s : steps) {
    if (!runStep(s)) return false;
    if (quit_) break;
  }
  return true;
}

}  // namespace tavren::ui
