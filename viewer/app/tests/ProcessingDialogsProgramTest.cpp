// Feather, Custom Rotate and the custom level window in the running program, answered through
// their dialogs by control id as a script answers them: the same result as the document's own
// run with those values, nothing on Cancel, and a text that is no number refused without a change.
#include "platform/ui/InputSimulation.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/MCDocumentDialogs.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ViewFixture.h"
#include "viewer/view/MCSelection.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QTimer>
#include <QDialog>
#include <QLineEdit>
#include <QJsonArray>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <filesystem>
#include <utility>

namespace tavren::viewer {
namespace {

class RotateOnly : public MCDocumentDialogs {
 public:
  std::optional<ImageSizeValues> ImageSize(std::int32_t, std::int32_t, double) override { return {}; }
  std::optional<CanvasSizeValues> CanvasSize(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    return {};
  }
  std::optional<RotateValues> RotateCustom() override { return values; }
  bool ShowHideFrames(CZeltoDICOMDoc&, std::vector<bool>&) override { return false; }
  bool SortFrames(CZeltoDICOMDoc&, std::vector<std::int32_t>&, std::int32_t&) override { return false; }
  void FileInfo(const std::string&) override {}
  RotateValues values;
};

bool SamePixels(const MCBitmap& a, const MCBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  const std::size_t row = static_cast<std::size_t>(a.GetWidth()) * a.GetHeader().bitsPerPixel / 8;
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetBits() + y * a.GetRowBytes(), b.GetBits() + y * b.GetRowBytes(), row) != 0) return false;
  return true;
}

class ProcessingDialogsProgram : public ViewTest {
 protected:
  bool Run(int id) { return app_->Router().execute(id); }
  const std::vector<std::string> kImage = {"--frames", "2", "--rows", "20", "--cols", "24", "--bits", "8",
                                           "--ramp", "0,255"};
  bool Refused() const {
    for (const ui::PromptRecord& r : ui::prompts().transcript())
      if (r.text == "Enter an integer.") return true;
    return false;
  }
};

// Curves and Gamma are modal dialogs over the main window: once one closes, the main window has
// the keyboard again, so Ctrl+Z undoes what the dialog did.
TEST_F(ProcessingDialogsProgram, CtrlZUndoesWhatAPreviewDialogDid) {
  Start(kImage);
  for (int id : {ID_CURVES, ID_GAMMA_CORRECTION}) {
    app_->MainFrame()->activateWindow();
    QApplication::processEvents();
    View()->setFocus();
    ui::prompts().queueAnswer("ok");
    ASSERT_TRUE(Run(id));
    app_->Router().refresh();
    MCImageItem* item = Doc()->GetCurrentFrameItem();
    const std::int32_t done = item->GetHistoryIndex();
    ASSERT_GT(done, 0);
    EXPECT_EQ(QApplication::activeWindow(), app_->MainFrame()) << id;
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << id;
    ui::SendKeys(focus, "Ctrl+Z");
    EXPECT_EQ(item->GetHistoryIndex(), done - 1) << id;
  }
}

// Curves, Gamma and the Fourier filters open beside the image they preview, not over it, and
// inside the screen.
TEST_F(ProcessingDialogsProgram, PreviewDialogsOpenBesideTheImage) {
  Start(kImage);
  View()->SetTileZoom(true, 1.0);
  QApplication::processEvents();
  const QRect screen = app_->MainFrame()->screen()->availableGeometry();
  // The small image sits mid-screen in the maximised frame, with no side wide enough for a dialog:
  // the frame moves left until the image is near the screen's left edge.
  {
    QWidget* frame = app_->MainFrame();
    const QRect centred = View()->ShownImageRect();
    ASSERT_FALSE(centred.isEmpty());
    const QRect at = frame->geometry();
    frame->showNormal();
    frame->setGeometry(at.translated(screen.left() + 40 - centred.left(), 0));
    QApplication::processEvents();
  }
  const QRect image = View()->ShownImageRect();
  ASSERT_FALSE(image.isEmpty());
  int fits = 0;
  for (int id : {ID_CURVES, ID_GAMMA_CORRECTION, ID_FFT_LOW_PASS}) {
    // Where the dialog was when the scripted answer closed it.
    struct Watch : QObject {
      QRect placed;
      bool eventFilter(QObject* o, QEvent* e) override {
        if (auto* d = qobject_cast<QDialog*>(o); d && e->type() == QEvent::Hide && d->isModal())
          placed = d->frameGeometry();
        return false;
      }
    } watch;
    QApplication::instance()->installEventFilter(&watch);
    ui::prompts().queueAnswer("cancel");
    ASSERT_TRUE(Run(id));
    QApplication::instance()->removeEventFilter(&watch);
    const QRect placed = watch.placed;
    ASSERT_FALSE(placed.isEmpty()) << id;
    EXPECT_TRUE(screen.contains(placed)) << id;
    // A dialog the screen can hold beside the image does not cover it.
    const bool room = screen.right() - image.right() > placed.width() || image.left() - screen.left() > placed.width() ||
                      screen.bottom() - image.bottom() > placed.height() || image.top() - screen.top() > placed.height();
    if (room) {
      EXPECT_FALSE(placed.intersects(image)) << id;
    }
    fits += room;
  }
  EXPECT_GE(fits, 2) << "the screen holds none of the dialogs beside the image";
}

TEST_F(ProcessingDialogsProgram, CustomRotateGivesTheDocumentsRotation) {
  // The document's own run with angle 30, to the left, bicubic.
  const auto file = test::MakeImage(folders_.root() / "expected.dcm", kImage);
  if (file.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  CZeltoDICOMDoc expected;
  ASSERT_TRUE(expected.OnOpenDocument(file.string()));
  RotateOnly dialogs;
  dialogs.values = {1, 2, 30.0};
  SetDocumentDialogs(&dialogs);
  expected.OnRotateCustom();
  SetDocumentDialogs(nullptr);

  Start(kImage);
  MCBitmap* before = Doc()->GetCurrentBitmap();
  const int entries = Doc()->GetCurrentFrameItem()->GetHistoryCount();
  for (const char* answer : {"cancel", "1043=abc"}) {
    ui::prompts().queueAnswer(answer);
    ASSERT_TRUE(Run(ID_ROTATE_CUSTOM));
    EXPECT_EQ(Doc()->GetCurrentBitmap(), before) << answer;
    EXPECT_EQ(Doc()->GetCurrentFrameItem()->GetHistoryCount(), entries) << answer;
  }
  EXPECT_TRUE(Refused());
  ui::prompts().queueAnswer("1043=30;1047=1;1048=2");
  ASSERT_TRUE(Run(ID_ROTATE_CUSTOM));
  EXPECT_NE(Doc()->GetCurrentBitmap()->GetWidth(), 24);
  for (int p = 0; p < 2; ++p) EXPECT_TRUE(SamePixels(*Doc()->GetFrameBitmap(p), *expected.GetFrameBitmap(p))) << p;
  EXPECT_EQ(GetProfileInt("Settings", "Rotate Scaling Method", 1), 2);
}

TEST_F(ProcessingDialogsProgram, FeatherGivesTheDocumentsFeathering) {
  const auto file = test::MakeImage(folders_.root() / "expected.dcm", kImage);
  if (file.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  CZeltoDICOMDoc expected;
  ASSERT_TRUE(expected.OnOpenDocument(file.string()));
  expected.SelectRectangle(4, 4, 15, 13);
  expected.FeatherSelectionOnFrame(0, 3);
  const view::MCSelection& feathered = expected.GetCurrentFrameItem()->selection;

  Start(kImage);
  Doc()->SelectRectangle(4, 4, 15, 13);
  const view::MCSelection& selection = Doc()->GetCurrentFrameItem()->selection;
  const int states = selection.HistoryCount();
  // Cancel, a text that is no number, and a radius of 0 change nothing.
  for (const char* answer : {"cancel", "1121=abc", "1121=0"}) {
    ui::prompts().queueAnswer(answer);
    ASSERT_TRUE(Run(ID_FEATHER));
    EXPECT_EQ(selection.HistoryCount(), states) << answer;
  }
  EXPECT_TRUE(Refused());
  ui::prompts().queueAnswer("1121=3");
  ASSERT_TRUE(Run(ID_FEATHER));
  EXPECT_EQ(selection.HistoryCount(), states + 1);
  ASSERT_TRUE(selection.HasMask() && feathered.HasMask());
  EXPECT_EQ(selection.m_pMask, feathered.m_pMask);
}

// Expand, Contract and Trace Contour ask in the pixels dialog, starting at 1, 1 and 5, with
// "Help..." on their own topic.
TEST_F(ProcessingDialogsProgram, SelectionPixelsDialogsOfferTheirCommandsHelp) {
  Start(kImage);
  Doc()->SelectRectangle(4, 4, 15, 13);
  struct Watch : QObject {
    QString pixels;
    bool help = false;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (auto* d = qobject_cast<QDialog*>(o); d && e->type() == QEvent::Hide && d->windowTitle() == "Pixels") {
        if (auto* box = d->findChild<QLineEdit*>("1125")) pixels = box->text();
        if (auto* button = d->findChild<QWidget*>("1367")) help = !button->isHidden();
      }
      return false;
    }
  };
  for (auto [id, initial] : {std::pair{ID_EXPAND, "1"}, {ID_CONTRACT, "1"}, {ID_TRACE_CONTOUR, "5"}}) {
    Watch watch;
    QApplication::instance()->installEventFilter(&watch);
    ui::prompts().queueAnswer("cancel");
    ASSERT_TRUE(Run(id));
    QApplication::instance()->removeEventFilter(&watch);
    EXPECT_EQ(watch.pixels, initial) << id;
    EXPECT_TRUE(watch.help) << id;
  }
}

TEST_F(ProcessingDialogsProgram, CustomLevelWindowRefusesAFactorThatIsNoNumber) {
  Start({"--rows", "64", "--cols", "64", "--ramp", "100,300"});
  ASSERT_TRUE(Run(ID_SELECT_ALL));
  ui::prompts().queueAnswer("1128=1.5");
  ASSERT_TRUE(Run(ID_WINDOW_FROM_SELECTION_CUSTOM));
  const std::pair<std::int32_t, std::int32_t> shown = {app_->MainFrame()->shownCentre(), app_->MainFrame()->shownWidth()};
  EXPECT_EQ(shown, std::make_pair(200, 301));
  ui::prompts().queueAnswer("1128=wide");
  ASSERT_TRUE(Run(ID_WINDOW_FROM_SELECTION));
  ASSERT_TRUE(Run(ID_WINDOW_FROM_SELECTION_CUSTOM));
  EXPECT_EQ(app_->MainFrame()->shownWidth(), 201);
}

// The developer tool shows each dialog over the document, reports its fields and keeps its picture.
TEST_F(ProcessingDialogsProgram, ToolShowsTheDialogsWithTheirFields) {
  const auto file = test::MakeImage(folders_.root() / "img.dcm", {"--rows", "30", "--cols", "40", "--bits", "8"});
  if (file.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  test::TempDir shots;
  test::ScopedEnv dir("TAVREN_SCREENSHOT_DIR", shots.path().string());
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    const char* id;
    const char* field;
    QJsonValue value;
  };
  const Case cases[] = {
      {"radius", {"--answer", "1088=4"}, "1090", "maximum", 12},
      {"rotate", {"--answer", "1043=120"}, "1043", "text", "90"},
      {"amount", {}, "1113", "text", "50"},
      {"discolor", {}, "1351", "text", "0.114"},
      {"factor", {}, "1127", "minimum", 5},
      {"feather", {}, "1121", "text", "10"},
      {"mask", {"--answer", "1273=3"}, "1178", "enabled", true},
      // A slider's id takes a value as a drag to it leaves it: its box shows the value.
      {"hsv", {"--answer", "1151=37"}, "1152", "text", "37"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "run", file.string()};
    args.insert(args.end(), c.answers.begin(), c.answers.end());
    args.insert(args.end(), {"--dialog", c.name, "--state"});
    std::string out;
    ASSERT_EQ(test::RunProgram(args, &out), 0);
    const QJsonObject state = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    EXPECT_EQ(state["dialog"].toObject()[c.id].toObject()[c.field], c.value);
    EXPECT_TRUE(std::filesystem::exists(shots.path() / (std::string(c.name) + ".png")));
    // The document is as it was: the preview dialogs put the frame back.
    EXPECT_EQ(state["documents"].toArray().at(0).toObject()["history"].toObject()["count"].toInt(), 1);
  }
}

// What a saved file holds that the dialogs below change: size, spacing and pixels.
std::string Saved(const std::filesystem::path& file) {
  std::string out;
  if (test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                        "import pydicom,sys,hashlib; d=pydicom.dcmread(sys.argv[1]);"
                        "print(d.Rows, d.Columns, list(d.get('PixelSpacing', [])), hashlib.md5(d.PixelData).hexdigest())",
                        file.string()},
                       &out) != 0)
    return "unreadable " + file.string();
  return out;
}

// A dialog the tool opens on its own is closed by "ok" as a user closes it, with what its command
// does on OK; "cancel" changes nothing. A dialog left open, or an answer nobody asked for, fails
// the run and nothing is saved as if it had done its work.
TEST_F(ProcessingDialogsProgram, ToolDialogsCloseOnOkAsTheirCommandsDo) {
  const auto file = test::MakeImage(folders_.root() / "img.dcm", {"--rows", "30", "--cols", "40", "--bits", "8",
                                                                   "--ramp", "0,255"});
  if (file.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  const auto run = [&](std::vector<std::string> steps, const std::filesystem::path& out) {
    std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", zvtool, "run", file.string()};
    args.insert(args.end(), steps.begin(), steps.end());
    args.insert(args.end(), {"--save", out.string()});
    std::string said;
    const int status = test::RunProgram(args, &said);
    return std::make_pair(status, said);
  };
  const auto plain = folders_.root() / "plain.dcm";
  const auto mainShot = folders_.root() / "main.png";
  ASSERT_EQ(run({"--grab", mainShot.string()}, plain).first, 0);
  struct Case {
    const char* dialog;
    const char* command;
    std::vector<std::string> answers;
    std::string refused;  // a value its OK refuses
  };
  const Case cases[] = {
      {"spacing", "32810", {"1184=2", "1186=1"}, "1186=0"},
      {"rotate", "32858", {"1043=30", "1047=1"}, "1043=x"},
      {"canvas", "32862", {"1171=0", "1027=50"}, "1027=x"},
      {"imagesize", "32861", {"1171=0", "1027=20"}, "1027=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    std::vector<std::string> dialog = {"--dialog", c.dialog};
    std::string joined;
    for (const std::string& a : c.answers) {
      dialog.insert(dialog.end(), {"--answer", a});
      joined += (joined.empty() ? "" : ";") + a;
    }
    const auto viaCommand = folders_.root() / (std::string(c.dialog) + "-command.dcm");
    ASSERT_EQ(run({"--answer", joined, "--cmd", c.command}, viaCommand).first, 0);
    ASSERT_NE(Saved(viaCommand), Saved(plain));

    std::vector<std::string> ok = dialog, cancel = dialog;
    ok.insert(ok.end(), {"--answer", "ok"});
    cancel.insert(cancel.end(), {"--answer", "cancel"});
    const auto viaDialog = folders_.root() / (std::string(c.dialog) + "-ok.dcm");
    const auto cancelled = folders_.root() / (std::string(c.dialog) + "-cancel.dcm");
    const auto okShot = folders_.root() / (std::string(c.dialog) + "-ok.png");
    ok.insert(ok.end(), {"--grab", okShot.string()});
    const auto [okStatus, okSaid] = run(ok, viaDialog);
    EXPECT_EQ(okStatus, 0) << okSaid;
    EXPECT_EQ(Saved(viaDialog), Saved(viaCommand));
    // Once the dialog is closed the picture is the main window's.
    EXPECT_EQ(QImage(QString::fromStdString(okShot.string())).size(),
              QImage(QString::fromStdString(mainShot.string())).size());

    // A refused OK leaves the dialog open with what was typed: the run saves nothing.
    const auto refused = folders_.root() / (std::string(c.dialog) + "-refused.dcm");
    const auto [refusedStatus, refusedSaid] =
        run({"--dialog", c.dialog, "--answer", c.refused, "--answer", "ok", "--state"}, refused);
    EXPECT_NE(refusedStatus, 0);
    EXPECT_NE(refusedSaid.find("dialog was left open"), std::string::npos) << refusedSaid;
    EXPECT_NE(refusedSaid.find(c.refused.substr(c.refused.find('=') + 1) + "\""), std::string::npos) << refusedSaid;
    EXPECT_FALSE(std::filesystem::exists(refused));
    EXPECT_EQ(run(cancel, cancelled).first, 0);
    EXPECT_EQ(Saved(cancelled), Saved(plain));

    // Return goes to the image, not to a dialog nobody closed.
    std::vector<std::string> open = dialog;
    open.insert(open.end(), {"--key", "Return"});
    const auto leftOpen = folders_.root() / (std::string(c.dialog) + "-open.dcm");
    const auto [openStatus, openSaid] = run(open, leftOpen);
    EXPECT_NE(openStatus, 0);
    EXPECT_NE(openSaid.find("dialog was left open"), std::string::npos) << openSaid;
    EXPECT_FALSE(std::filesystem::exists(leftOpen));
  }
  // An answer no prompt took did nothing: the run says so rather than save.
  const auto unasked = folders_.root() / "unasked.dcm";
  const auto [status, said] = run({"--answer", "1184=2;1186=1"}, unasked);
  EXPECT_NE(status, 0);
  EXPECT_NE(said.find("nothing asked for the answer 1184=2;1186=1"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(unasked));
}

}  // namespace
}  // namespace tavren::viewer
