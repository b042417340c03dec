/*
 * Runs script text against a real form and checks what the controls, the canvas and the dumps then
 * hold. frmTest carries the named controls, and its canvas writes the input it receives into a
 * string, so a whole sequence compares at once. Tests that run steps set up a scripted prompt
 * service and the dialog answerer first, because clicking cmdAsk opens a message box and then a
 * modal dialog. The failure cases compare the full error text and check that the step after it did
 * not run.
 */
#include "platform/testing/TestSupport.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace tavren::ui {
namespace {

// A surface that records the input it gets.
class Canvas : public QWidget, public ScriptDumpable {
 public:
  // A plain QWidget takes no keyboard focus by default; this policy lets the canvas have it for
  // key steps.
  Canvas() { setFocusPolicy(Qt::StrongFocus); }
  // A form dump shows this object under "state" in the canvas's own entry.
  QJsonObject scriptState() const override { return {{"events", QString::fromStdString(log)}}; }
  std::string log;

 protected:
  void mousePressEvent(QMouseEvent* e) override { add("press", e); }
  void mouseMoveEvent(QMouseEvent* e) override { add("move", e); }
  void mouseReleaseEvent(QMouseEvent* e) override { add("release", e); }
  void wheelEvent(QWheelEvent* e) override { log += "wheel " + std::to_string(e->angleDelta().y()) + ";"; }
  void keyPressEvent(QKeyEvent* e) override { log += "key " + std::to_string(e->key()) + ";"; }

 private:
  void add(const char* what, QMouseEvent* e) {
    // Builds entries such as "press 10,10 shift;". Shift is the only modifier recorded, and the
    // mouse button is not.
    log += std::string(what) + " " + std::to_string(e->position().toPoint().x()) + "," +
           std::to_string(e->position().toPoint().y());
    if (e->modifiers() & Qt::ShiftModifier) log += " shift";
    log += ";";
  }
};

// The class has Q_OBJECT in a source file, so the moc output is included at the end, after the
// definition it needs. Without Q_INVOKABLE, "invoke" could not find Add and SetOffset through the
// meta-object.
class frmTest : public QWidget {
  Q_OBJECT
 public:
  frmTest() {
    setObjectName("frmTest");
    setWindowTitle("Test form");
    auto* l = new QVBoxLayout(this);
    txtName = new QLineEdit(this);
    txtName->setObjectName("txtName");
    chkAll = new QCheckBox("All", this);
    chkAll->setObjectName("chkAll");
    cmdAsk = new QPushButton("Ask", this);
    cmdAsk->setObjectName("cmdAsk");
    cmdOff = new QPushButton("Off", this);
    cmdOff->setObjectName("cmdOff");
    cmdOff->setEnabled(false);
    canvas = new Canvas;
    canvas->setObjectName("picView");
    canvas->setMinimumSize(200, 100);
    for (QWidget* w : std::initializer_list<QWidget*>{txtName, chkAll, cmdAsk, cmdOff, canvas}) l->addWidget(w);
    auto* save = new QAction(this);
    save->setShortcut(QKeySequence("Ctrl+S"));
    connect(save, &QAction::triggered, this, [this] { ++saves; });
    addAction(save);
    // One click uses up to two answers: the first for the message box, the second for the nested
    // dialog. Both run inside the click, so the step does not end before they close.
    connect(cmdAsk, &QPushButton::clicked, this, [this] {
      answer = prompts().messageBox({"Really?", "Test", MsgButtons::YesNo}) == MsgResult::Yes ? "yes" : "no";
      QDialog d(this);
      d.setWindowTitle("Nested");
      dialogResult = d.exec();
    });
  }
  Q_INVOKABLE int Add(int a, int b) { return a + b + offset; }
  Q_INVOKABLE void SetOffset(int o) { offset = o; }

  QLineEdit* txtName;
  QCheckBox* chkAll;
  QPushButton *cmdAsk, *cmdOff;
  Canvas* canvas;
  std::string answer;
  // Stays -1 until the nested dialog has closed, which tells "never opened" from Rejected, whose
  // value is 0.
  int dialogResult = -1;
  int saves = 0;
  int offset = 0;
};

// Reports a parse error as a test failure, so it is meant for scripts that are well formed.
std::vector<ScriptStep> parse(const std::string& text) {
  std::vector<ScriptStep> steps;
  std::string error;
  EXPECT_TRUE(ParseScript(text, &steps, &error)) << error;
  return steps;
}

TEST(ScriptParse, WordsQuotesAndComments) {
  std::vector<ScriptStep> steps = parse(
      "# a comment\n"
      "set frmTest.txtName \"O'NEIL  JR \"\r\n"
      "\n"
      "  Click   frmTest.cmdAsk   # trailing comment\n"
      "set frmTest.txtName \"\"\n"
      "set frmTest.txtName a#b\n");
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].line, 2);
  EXPECT_EQ(steps[0].args, (std::vector<std::string>{"frmTest.txtName", "O'NEIL  JR "}));
  EXPECT_EQ(steps[1].verb, "click");
  EXPECT_EQ(steps[1].args.size(), 1u);
  EXPECT_EQ(steps[2].args, (std::vector<std::string>{"frmTest.txtName", ""}));
  EXPECT_EQ(steps[3].args[1], "a#b");

  std::string error;
  EXPECT_FALSE(ParseScript("quit\nset a \"open\n", &steps, &error));
  EXPECT_EQ(error, "line 2: unclosed quote");
}

TEST(ScriptRunner, DrivesNamedControlsPromptsAndDialogs) {
  test::scriptedPrompts();
  installDialogAnswerer(true);
  test::TempDir dir;
  frmTest form;
  form.resize(300, 300);
  form.show();
  ScriptRunner runner;
  std::string out;
  runner.setOutput([&](const std::string& s) { out += s; });
  runner.setStateDump([] { return QJsonObject{{"tool", 1}}; });
  int calls = 0;
  // The script calls this entry as "getpacs", so entry names match whatever their case.
  runner.addEntry("GetPACS", [&](const std::vector<std::string>& args, std::string& error) {
    ++calls;
    // The comma expression sets the reason and then returns false.
    if (args.size() != 2) return error = "two arguments", false;
    return true;
  });

  const std::string dump = (dir / "form.json").string();
  const std::string png = (dir / "form.png").string();
  // Both answers are queued before the click that needs them, since the click does not return
  // until the box and the dialog are closed. The step after "quit" must not run, and stopping this
  // way still counts as success.
  ASSERT_TRUE(runner.runText((
      "set frmTest.txtName \"A B\"\n"
      "set frmTest.chkAll 1\n"
      "invoke frmTest.SetOffset 10\n"
      "invoke frmTest.Add 2 3\n"
      "call getpacs 123 CT\n"
      "answer yes\n"
      "answer ok\n"
      "click frmTest.cmdAsk\n"
      "mouse frmTest.picView drag middle 10,10 50,10 shift\n"
      "mouse frmTest.picView wheel -120 5,5\n"
      "mouse frmTest.picView down 2 7 8\n"
      "mouse frmTest.picView up right 7 9\n"
      "key frmTest.picView PgDn\n"
      "key frmTest Ctrl+S\n"
      "dump frmTest " + dump + "\n"
      "dump state -\n"
      "grab frmTest " + png + "\n"
      "quit\n"
      "set frmTest.txtName never\n")))
      << runner.error();

  EXPECT_TRUE(runner.quitRequested());
  EXPECT_EQ(form.txtName->text(), "A B");
  EXPECT_TRUE(form.chkAll->isChecked());
  // SetOffset ran first, so Add gives 2 + 3 + 10 = 15.
  EXPECT_EQ(runner.lastResult(), "15");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(form.answer, "yes");
  EXPECT_EQ(form.dialogResult, QDialog::Accepted);
  // The key went to the form, where Ctrl+S is the shortcut of the added action.
  EXPECT_EQ(form.saves, 1);
  // The drag from 10,10 to 50,10 arrives as a press, four moves 10 pixels apart and a release,
  // each with the shift modifier. The points "7 8" and "7 9" show that blanks work in place of the
  // comma.
  EXPECT_EQ(form.canvas->log,
            "press 10,10 shift;move 20,10 shift;move 30,10 shift;move 40,10 shift;"
            "move 50,10 shift;release 50,10 shift;wheel -120;press 7,8;release 7,9;key " +
                std::to_string(Qt::Key_PageDown) + ";");
  EXPECT_EQ(out, QJsonDocument(QJsonObject{{"tool", 1}}).toJson().toStdString());

  QFile f(QString::fromStdString(dump));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QJsonObject json = QJsonDocument::fromJson(f.readAll()).object();
  EXPECT_EQ(json["title"].toString(), "Test form");
  const QJsonObject controls = json["controls"].toObject();
  EXPECT_EQ(controls["txtName"].toObject()["value"].toString(), "A B");
  EXPECT_FALSE(controls["cmdOff"].toObject()["enabled"].toBool());
  EXPECT_TRUE(controls["picView"].toObject()["state"].toObject()["events"].toString().startsWith("press"));
  EXPECT_EQ(QImage(QString::fromStdString(png)).size(), form.size());
  removeDialogAnswerer();
}

TEST(ScriptRunner, FailingStepsStopWithLineAndReason) {
  struct Case {
    std::string script;
    std::string error;
  };
  // The line number is that of the failing step, blank lines included. With a single "yes" queued,
  // the message box takes it and the nested dialog is left unanswered, so the click fails although
  // the button was pressed.
  const Case cases[] = {
      {"frob x", "line 1: frob: unknown step frob"},
      {"click frmNone.cmdOk", "line 1: click: no form frmNone"},
      {"\nclick frmTest.cmdNone", "line 2: click: no control cmdNone on frmTest"},
      {"click frmTest.cmdOff", "line 1: click: frmTest.cmdOff is disabled"},
      {"mouse frmTest.picView drag left 1,1 x", "line 1: mouse: drag needs two points"},
      {"mouse frmTest.picView click left 1,1 hyper", "line 1: mouse: unknown modifiers hyper"},
      {"invoke frmTest.Add 1", "line 1: invoke: no member Add taking 1 arguments"},
      {"invoke frmTest.Add 1 x", "line 1: invoke: argument 2 of Add is not a int"},
      {"set frmTest.chkAll maybe", "line 1: set: chkAll: not a check value: maybe"},
      {"key frmTest NoSuchKey", "line 1: key: unknown key NoSuchKey"},
      {"answer yes\nclick frmTest.cmdAsk", "line 2: click: unanswered dialog \"Nested\""},
      {"call Missing", "line 1: call: no entry Missing"},
      {"dump state -", "line 1: dump: no state to dump"},
  };
  for (const Case& c : cases) {
    // A fresh service for each case keeps unused answers and old transcript entries out of the
    // next one.
    test::scriptedPrompts();
    installDialogAnswerer(true);
    frmTest form;
    form.show();
    ScriptRunner runner;
    // The added step would change txtName, so the empty text checked below proves that the run
    // stopped before it.
    EXPECT_FALSE(runner.run(parse(c.script + "\nset frmTest.txtName after"))) << c.script;
    EXPECT_EQ(runner.error(), c.error);
    EXPECT_EQ(form.txtName->text(), "");  // nothing after the failing step ran
    removeDialogAnswerer();
  }
}

TEST(ScriptRunner, DumpGivesTheRangeOfSpinsAndSliders) {
  test::ensureApplication();
  // The form is never shown; the dump still lists its named controls.
  QWidget form;
  auto* spin = new QSpinBox(&form);
  spin->setObjectName("1112");
  spin->setRange(1, 100);
  spin->setValue(75);
  auto* slider = new QSlider(Qt::Horizontal, &form);
  slider->setObjectName("1196");
  slider->setRange(-5, 5);
  auto* edit = new QLineEdit(&form);
  edit->setObjectName("1208");
  const QJsonObject controls = DumpForm(&form)["controls"].toObject();
  const QJsonObject s = controls["1112"].toObject();
  EXPECT_EQ(s["value"].toInt(), 75);
  EXPECT_EQ(s["min"].toInt(), 1);
  EXPECT_EQ(s["max"].toInt(), 100);
  EXPECT_EQ(controls["1196"].toObject()["min"].toInt(), -5);
  EXPECT_EQ(controls["1196"].toObject()["max"].toInt(), 5);
  // A control without a range leaves the key out instead of giving 0, so a reader of the dump can
  // tell the two apart.
  EXPECT_FALSE(controls["1208"].toObject().contains("min"));
}

}  // namespace
}  // namespace tavren::ui

#include "script_runner_test.moc"
