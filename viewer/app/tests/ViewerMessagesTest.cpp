// What the viewer's programs write to their log: Qt's notes on the window platform stay out of it.
#include "viewer/app/ViewerMessages.h"
#include "viewer/app/tests/AppFixtures.h"

#include <gtest/gtest.h>

#include <QWindow>

namespace tavren::viewer {
namespace {

// The offscreen platform notes, for every window that fixes its size, that it cannot pass the
// hint on: noise in the log of a tool run, which keeps every other message.
TEST(ViewerMessages, PlatformNotesStayOutOfTheLogAndOtherMessagesStayIn) {
  test::EnsureGuiApplication();
  QuietPlatformNotes();
  testing::internal::CaptureStderr();
  QWindow window;
  window.create();
  window.setMinimumSize(QSize(20, 20));
  window.setMaximumSize(QSize(20, 20));
  qWarning("a warning of the program's own");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("propagateSizeHints"), std::string::npos) << said;
  EXPECT_NE(said.find("a warning of the program's own"), std::string::npos) << said;
}

}  // namespace
}  // namespace tavren::viewer
