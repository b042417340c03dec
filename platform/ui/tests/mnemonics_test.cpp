// The access-key check of a window: keys two shown controls share, a button whose key another
// shortcut took, a label without a buddy; and the keys then act as their captions say.
#include "platform/testing/TestSupport.h"
#include "platform/ui/InputSimulation.h"
#include "platform/ui/Mnemonics.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace tavren;

namespace {

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  parent->layout()->addWidget(b);
  return b;
}

}  // namespace

TEST(Mnemonics, ClashesKeysTakenAndLabelsWithoutABuddyAreFound) {
  test::ensureApplication();
  QWidget window;
  window.setObjectName("window");
  new QVBoxLayout(&window);
  QPushButton* draft = button(&window, "draft", "Save &Draft");
  QPushButton* dictate = button(&window, "dictate", "&Dictation Start");
  QPushButton* close = button(&window, "close", "Cancel / &Close");
  close->setShortcut(QKeySequence(Qt::Key_Escape));
  auto* name = new QLabel("&Name", &window);
  window.layout()->addWidget(name);
  // Hidden controls, "&&" and a tab of another page count for nothing.
  button(&window, "hidden", "&Name again")->hide();
  button(&window, "ampersand", "Save && Go");
  auto* tabs = new QTabWidget(&window);
  window.layout()->addWidget(tabs);
  tabs->addTab(new QWidget, "&Paper");
  auto* film = new QWidget;
  new QVBoxLayout(film);
  button(film, "print", "&Paper print");
  tabs->addTab(film, "&Film");
  window.show();

  const QStringList found = ui::MnemonicProblems(&window);
  ASSERT_EQ(found.size(), 3) << found.join('\n').toStdString();
  EXPECT_EQ(found[0], "Alt+D is shared by \"Save &Draft\" (draft), \"&Dictation Start\" (dictate)");
  EXPECT_TRUE(found[1].startsWith("Alt+C does not press \"Cancel / &Close\" (close)")) << found[1].toStdString();
  EXPECT_EQ(found[2], "Alt+N of \"&Name\" (QLabel) goes nowhere: it has no buddy");

  // Mended: each key its own, Escape beside the key, the label with its box.
  dictate->setText("Dictati&on Start");
  close->setShortcut(QKeySequence::mnemonic(close->text()));
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
  QObject::connect(escape, &QShortcut::activated, close, &QPushButton::click);
  auto* box = new QLineEdit(&window);
  window.layout()->addWidget(box);
  box->show();
  name->setBuddy(box);
  EXPECT_TRUE(ui::MnemonicProblems(&window).isEmpty()) << ui::MnemonicProblems(&window).join('\n').toStdString();

  // The keys act: Alt+D presses Save Draft, Alt+C and Escape press Close, Alt+N goes to the box.
  int drafts = 0, closes = 0;
  QObject::connect(draft, &QPushButton::clicked, [&] { ++drafts; });
  QObject::connect(close, &QPushButton::clicked, [&] { ++closes; });
  window.activateWindow();
  // A button's key presses it as a click shown briefly, so the click comes a moment later.
  ASSERT_TRUE(ui::SendKeys(&window, "Alt+D"));
  EXPECT_TRUE(test::waitUntil([&] { QCoreApplication::processEvents(); return drafts == 1; }, 5000));
  ASSERT_TRUE(ui::SendKeys(&window, "Alt+C"));
  EXPECT_TRUE(test::waitUntil([&] { QCoreApplication::processEvents(); return closes == 1; }, 5000));
  ASSERT_TRUE(ui::SendKeys(&window, "Esc"));
  EXPECT_TRUE(test::waitUntil([&] { QCoreApplication::processEvents(); return closes == 2; }, 5000));
  EXPECT_EQ(drafts, 1);
  ASSERT_TRUE(ui::SendKeys(&window, "Alt+N"));
  EXPECT_TRUE(box->hasFocus());
}
