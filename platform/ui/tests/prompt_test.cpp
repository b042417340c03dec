/*
 * Checks prompts that are answered from a queue: message boxes, choosers, text and file prompts,
 * whole modal dialogs and the note shown for absent help. Most tests install a fresh scripted
 * service, queue answers, open the prompt, then compare its result and its transcript entry. Tests
 * of modal dialogs also install the dialog answerer before exec() and remove it afterwards. Two
 * tests use the real Qt service, where a timer set beforehand works the box while the call blocks.
 */
#include "platform/testing/TestSupport.h"
#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <fstream>

namespace tavren::ui {
namespace {

TEST(PromptService, QueuedAnswersPressOfferedButtonsElseTheDefault) {
  struct Case {
    MsgButtons buttons;
    // Counts the offered buttons from 0: with YesNoCancel, 2 is Cancel. An index past the end,
    // such as 5 with a lone Ok, still gives Ok.
    int defaultButton;
    const char* answer;  // nullptr: nothing queued
    MsgResult expected;
  };
  const Case cases[] = {
      {MsgButtons::YesNo, 0, "no", MsgResult::No},
      {MsgButtons::YesNo, 0, "NO", MsgResult::No},
      {MsgButtons::YesNoCancel, 2, nullptr, MsgResult::Cancel},
      {MsgButtons::YesNo, 1, "cancel", MsgResult::No},  // not offered: default button
      {MsgButtons::OkCancel, 0, "cancel", MsgResult::Cancel},
      {MsgButtons::AbortRetryIgnore, 0, "ignore", MsgResult::Ignore},
      {MsgButtons::Ok, 5, nullptr, MsgResult::Ok},  // default past the last button
  };
  for (const Case& c : cases) {
    PromptService& p = test::scriptedPrompts();
    if (c.answer) p.queueAnswer(c.answer);
    EXPECT_EQ(p.messageBox({"Text", "Caption", c.buttons, MsgIcon::Question, c.defaultButton}),
              c.expected)
        << (c.answer ? c.answer : "(none)");
    // The queue is empty even after "cancel" to a Yes/No box: an answer that fits no button is
    // used up, not kept for the next prompt.
    EXPECT_FALSE(p.hasAnswer());
  }
}

TEST(PromptService, ChoosersTakeQueuedColoursAndFontsElseCancel) {
  PromptService& p = test::scriptedPrompts();
  const struct {
    const char* answer;  // nullptr: nothing queued
    // Red is in the low byte: "#FF8000" has red first and becomes 0x0080FF, while "&H0000FF" is
    // already in this order. "255" is read as decimal, "ok" returns the starting colour 0xC0FFFF,
    // and "&H1000000" is refused because it needs more than 24 bits.
    std::optional<std::uint32_t> colour;
  } colours[] = {{"&H0000FF", 0x0000FF}, {"#FF8000", 0x0080FF}, {"255", 0xFF}, {"ok", 0xC0FFFF},
                 {"cancel", std::nullopt}, {"purple", std::nullopt}, {"&H1000000", std::nullopt},
                 {nullptr, std::nullopt}};
  for (const auto& c : colours) {
    if (c.answer) p.queueAnswer(c.answer);
    EXPECT_EQ(p.colourBox(0xC0FFFF, "Colour"), c.colour) << (c.answer ? c.answer : "(none)");
  }
  // The last case queued nothing, yet the transcript records it as "cancel".
  EXPECT_EQ(p.transcript().back().kind, PromptKind::Colour);
  EXPECT_EQ(p.transcript().back().answer, "cancel");

  const FontChoice start{"Arial", 18, false, false};
  p.queueAnswer("Times New Roman, 12, bold, italic");
  const auto font = p.fontBox(start);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->name, "Times New Roman");
  EXPECT_EQ(font->size, 12);
  EXPECT_TRUE(font->bold && font->italic);
  // The transcript holds the font in one fixed form, without the blanks after the commas that the
  // queued answer had.
  EXPECT_EQ(p.transcript().back().answer, "Times New Roman,12,bold,italic");
  p.queueAnswer("ok");
  EXPECT_EQ(p.fontBox(start)->name, "Arial");
  // An answer needs a name and a size above 0, and an unknown style word refuses the whole answer
  // instead of being skipped.
  for (const char* refused : {"cancel", "Arial", "Arial,0", "Arial,9,heavy"}) {
    p.queueAnswer(refused);
    EXPECT_FALSE(p.fontBox(start)) << refused;
  }
  EXPECT_FALSE(p.fontBox(start));  // unanswered
}

TEST(PromptService, TranscriptKeepsTextsAsGivenAndAnswersInOrder) {
  PromptService& p = test::scriptedPrompts();
  // The prompts below take these in order: the message uses "ok", the Yes/No box "no", the first
  // input box "cancel" and the file prompt the path. The fifth prompt finds the queue empty.
  for (const char* a : {"ok", "no", "cancel", "C:\\a b\\x.dcm"}) p.queueAnswer(a);
  p.message("Unknown file format    ", "ZeltoViewer");
  EXPECT_EQ(p.messageBox({"Save?", "", MsgButtons::YesNo}), MsgResult::No);
  // A queued "cancel" gives no value, unlike the empty queue two lines down, which gives the
  // default text.
  EXPECT_EQ(p.inputBox("Name", "T", "def"), std::nullopt);
  EXPECT_EQ(p.openFileName({"Open", "", ""}), "C:\\a b\\x.dcm");
  EXPECT_EQ(p.inputBox("Name", "T", "def"), "def");  // nothing left: the default

  const auto& t = p.transcript();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].text, "Unknown file format    ");
  EXPECT_EQ(t[0].caption, "ZeltoViewer");
  EXPECT_EQ(t[1].answer, "no");
  EXPECT_EQ(t[2].answer, "cancel");
  EXPECT_EQ(t[3].kind, PromptKind::OpenFile);
  EXPECT_TRUE(t[3].scripted);
  // scripted tells a queued answer from a fallback, which the result alone does not show.
  EXPECT_FALSE(t[4].scripted);
}

TEST(PromptService, PasswordBoxMasksItsTextAndKeepsItOutOfTheTranscript) {
  PromptService& p = test::scriptedPrompts();
  p.queueAnswer("s3cret");
  p.queueAnswer("cancel");
  EXPECT_EQ(p.passwordBox("Password", "Login"), "s3cret");
  EXPECT_EQ(p.passwordBox("Password", "Login"), std::nullopt);
  const auto& t = p.transcript();
  ASSERT_GE(t.size(), 2u);
  // A given password is masked in the transcript, but a cancel is recorded openly.
  EXPECT_EQ(t[t.size() - 2].answer, "(hidden)");
  EXPECT_EQ(t.back().answer, "cancel");

  // The real dialog: the line edit echoes nothing readable.
  QtPromptService real;
  QLineEdit::EchoMode mode = QLineEdit::Normal;
  // passwordBox blocks in its own event loop, so the timer has to be set first; it fires once that
  // loop runs. The captured locals are still alive then, because the call has not returned.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      if (auto* edit = dialog->findChild<QLineEdit*>()) {
        mode = edit->echoMode();
        edit->setText("typed");
      }
      dialog->accept();
    }
  });
  // The text set by the timer comes back unmasked to the caller; only the echo and the transcript
  // hide it.
  EXPECT_EQ(real.passwordBox("Password", "Login"), "typed");
  EXPECT_EQ(mode, QLineEdit::Password);
  EXPECT_EQ(real.transcript().back().answer, "(hidden)");
}

// A box whose text is taller than its screen (the names of files that did not open) keeps its
// buttons on the screen and shows the whole text in a scrolling area; a short one stays as it is.
TEST(PromptService, AMessageBoxFitsTheScreenItIsOn) {
  test::ensureApplication();
  QtPromptService real;
  std::string failures;
  // Each entry takes three lines with its blank one, so 40 entries make 120 lines of text.
  for (int i = 0; i < 40; ++i)
    failures += "Cannot open /data/incoming/a study with a long folder name/IM" + std::to_string(i) +
                ".dcm:\nUnknown file format\n\n";
  for (const std::string& text : {failures, std::string("Short.")}) {
    QRect frame, ok, screen;
    bool whole = false, scrolls = false, seen = false;
    QTimer poll;
    // The timer repeats because the box may not be up at the first tick; ticks that find no
    // visible message box do nothing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        // Stops the polling before the box is touched, so that it is measured and clicked once.
        poll.stop();
        seen = true;
        frame = box->frameGeometry();
        screen = box->screen()->availableGeometry();
        QAbstractButton* button = box->button(QMessageBox::Ok);
        // The button's position is relative to its parent, so it is mapped to global coordinates
        // to compare with the screen.
        ok = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
        for (QLabel* label : box->findChildren<QLabel*>())
          whole = whole || (label->isVisibleTo(box) && label->text() == QString::fromStdString(text));
        auto* area = box->findChild<QScrollArea*>();
        // A scroll area counts only when it is shown and has a range to scroll; one that fits its
        // content has a maximum of 0.
        scrolls = area && area->isVisibleTo(box) && area->verticalScrollBar()->maximum() > 0;
        // With the variable set, the scrolling box is also saved as a picture; no check depends on
        // it.
        if (const char* shots = std::getenv("TAVREN_SCREENSHOT_DIR"); shots && scrolls)
          box->grab().save(QString::fromLocal8Bit(shots) + "/MessageBoxOnASmallScreen.png");
        // Closes the box, which lets the blocked message() call below return.
        button->click();
      }
    });
    poll.start(5);
    real.message(text, "Failures", MsgIcon::Critical);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(screen.contains(frame)) << frame.height() << " px on a screen of " << screen.height();
    EXPECT_TRUE(screen.contains(ok));
    EXPECT_TRUE(whole) << text.size();
    // The limit of 10 only tells the two texts apart: "Short." has 6 characters and must not
    // scroll, the long list must.
    EXPECT_EQ(scrolls, text.size() > 10);
  }
}

TEST(PromptService, FileAnswersOkCancelAndSeveralNames) {
  PromptService& p = test::scriptedPrompts();
  // A bar separates several file names within one answer. The "ok" after it accepts the path the
  // prompt started with.
  p.queueAnswer("a.dcm|b.dcm");
  p.queueAnswer("ok");
  p.queueAnswer("cancel");
  EXPECT_EQ(p.openFileNames({"Open", "/tmp", ""}), (std::vector<std::string>{"a.dcm", "b.dcm"}));
  EXPECT_EQ(p.folderName({"Folder", "/tmp/start", ""}), "/tmp/start");
  EXPECT_EQ(p.saveFileName({"Save", "/tmp/x.dcm", ""}), std::nullopt);
  EXPECT_EQ(p.saveFileName({"Save", "/tmp/x.dcm", ""}), std::nullopt);  // unanswered: cancelled
}

// A small modal dialog with named controls.
struct NameDialog : QDialog {
  // The object names set here are what an answer like "txtName=...;txtAge=..." refers to.
  NameDialog() {
    setWindowTitle("Patient");
    auto* l = new QVBoxLayout(this);
    name = new QLineEdit(this);
    name->setObjectName("txtName");
    age = new QSpinBox(this);
    age->setObjectName("txtAge");
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    l->addWidget(name);
    l->addWidget(age);
    l->addWidget(box);
  }
  QLineEdit* name;
  QSpinBox* age;
};

TEST(DialogAnswerer, ModalDialogsTakeQueuedAnswers) {
  struct Case {
    const char* answer;  // nullptr: nothing queued
    int result;
    const char* name;
    int age;
    const char* recorded;
  };
  // Values alone accept the dialog, with no "ok" needed. An unknown control or a value the spin
  // box cannot take is recorded as "failed" and rejects it, and an empty queue rejects it as
  // "unanswered".
  const Case cases[] = {
      {"txtName=O'NEIL;txtAge=42", QDialog::Accepted, "O'NEIL", 42, "txtName=O'NEIL;txtAge=42"},
      {"cancel", QDialog::Rejected, "", 0, "cancel"},
      {"ok", QDialog::Accepted, "", 0, "ok"},
      {"txtMissing=1", QDialog::Rejected, "", 0, "failed"},
      {"txtAge=old", QDialog::Rejected, "", 0, "failed"},
      {nullptr, QDialog::Rejected, "", 0, "unanswered"},
  };
  for (const Case& c : cases) {
    PromptService& p = test::scriptedPrompts();
    installDialogAnswerer(true);
    if (c.answer) p.queueAnswer(c.answer);
    NameDialog d;
    // exec() blocks until the dialog closes, so the answerer has to end it in each case, including
    // the one without an answer.
    EXPECT_EQ(d.exec(), c.result) << (c.answer ? c.answer : "(none)");
    EXPECT_EQ(d.name->text().toStdString(), c.name);
    EXPECT_EQ(d.age->value(), c.age);
    ASSERT_FALSE(p.transcript().empty());
    EXPECT_EQ(p.transcript().back().answer, c.recorded);
    removeDialogAnswerer();
  }
}

TEST(DialogAnswerer, UserPropertyAndAButtonThatKeepsTheDialogOpen) {
  PromptService& p = test::scriptedPrompts();
  installDialogAnswerer(true);
  QDialog d;
  d.setModal(true);
  auto* date = new QDateEdit(&d);
  date->setObjectName("dteBirth");
  auto* fill = new QPushButton("Fill", &d);
  fill->setObjectName("btnFill");
  // The handler sets the date but does not close the dialog, so pressing this button leaves exec()
  // running.
  QObject::connect(fill, &QPushButton::clicked, [date] { date->setDate(QDate(2001, 2, 3)); });
  // The ISO text is converted to the date of the edit, whose user property is a QDate.
  p.queueAnswer("dteBirth=2024-05-06");
  EXPECT_EQ(d.exec(), QDialog::Accepted);
  EXPECT_EQ(date->date(), QDate(2024, 5, 6));
  // The pressed button leaves the dialog open: the next answer closes it.
  p.queueAnswer("btnFill");
  p.queueAnswer("ok");
  EXPECT_EQ(d.exec(), QDialog::Accepted);
  // The date moved from 2024-05-06 to 2001-02-03, which shows that the button was really pressed
  // before "ok" closed the dialog.
  EXPECT_EQ(date->date(), QDate(2001, 2, 3));
  EXPECT_FALSE(p.hasAnswer());
  removeDialogAnswerer();
}

TEST(DialogAnswerer, AControlAnsweredByItsAliasAfterAnyOfThatName) {
  test::ensureApplication();
  QDialog d;
  auto* radius = new QLineEdit(&d);
  radius->setObjectName("1088");
  SetAnswerAlias(radius, "radius");
  // A control named after another's alias keeps its name.
  auto* named = new QLineEdit(&d);
  named->setObjectName("amount");
  auto* amount = new QLineEdit(&d);
  amount->setObjectName("1113");
  SetAnswerAlias(amount, "amount");
  std::string error;
  // "Radius" finds the alias whatever its case. "amount" is both an object name and an alias; the
  // object name wins, so 7 goes to that edit and the aliased one is reached by its own name, 1113.
  ASSERT_TRUE(SetControlValues(&d, "Radius=2;amount=7;1113=9", &error)) << error;
  EXPECT_EQ(radius->text(), "2");
  EXPECT_EQ(named->text(), "7");
  EXPECT_EQ(amount->text(), "9");
  EXPECT_FALSE(SetControlValues(&d, "threshold=1", &error));
  EXPECT_EQ(error, "no control threshold");
}

TEST(DialogAnswerer, MessageBoxButtonByItsText) {
  PromptService& p = test::scriptedPrompts();
  installDialogAnswerer(true);
  p.queueAnswer("no");
  QMessageBox box(QMessageBox::Question, "Q", "Delete?", QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.exec(), QMessageBox::No);
  removeDialogAnswerer();
}

TEST(HelpService, InstalledPageOpensElseANote) {
  PromptService& p = test::scriptedPrompts();
  test::TempDir dir;
  std::ofstream(dir / "32771.html") << "<html/>";
  // This page does exist, so its refusal below comes from where it lies and not from a missing
  // file.
  std::ofstream(dir.path().parent_path() / "outside.html") << "x";
  HelpService h;
  std::vector<std::filesystem::path> opened;
  // The opener records the page and reports success, so no browser starts.
  h.setOpener([&](const std::filesystem::path& page) {
    opened.push_back(page);
    return true;
  });

  EXPECT_FALSE(h.show("32771"));  // no folder: not installed
  h.setFolder(dir.path());
  EXPECT_TRUE(h.show("32771"));
  h.mapPage("About", "../outside.html");  // a page outside the folder is not installed
  EXPECT_FALSE(h.show("About"));
  EXPECT_FALSE(h.show("missing"));
  // The file lies beside the temporary folder, not in it, so it is removed by hand.
  std::filesystem::remove(dir.path().parent_path() / "outside.html");

  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], dir / "32771.html");
  // One note for each of the three failed calls: before the folder was set, the outside page and
  // the missing one. The page that opened left none.
  ASSERT_EQ(p.transcript().size(), 3u);
  for (const auto& r : p.transcript()) EXPECT_EQ(r.text, "Help is not installed.");
}

}  // namespace
}  // namespace tavren::ui
