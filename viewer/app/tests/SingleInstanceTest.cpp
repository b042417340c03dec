// One viewer per configuration: a later start hands its request to the running viewer (here the
// test's own, pumping its events) and ends.
#include "platform/settings/Settings.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CAboutDlg.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCSingleInstance.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/media/dialogs/MCDlgOpenStudy.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QEnterEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLocalSocket>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <fstream>
#include <tuple>

#include <sys/stat.h>

namespace tavren::viewer {
namespace {

class SingleInstance : public ProgramTest {
 protected:
  bool Start(std::vector<std::string> files) { return StartProgram(std::move(files)); }

  // Runs a later start while this viewer answers; its exit status, or -1 when it did not end. The
  // limit is generous: a sanitized start on a loaded machine takes several seconds, and the wait
  // ends as soon as the program does.
  int Later(const QStringList& args, int limitMs = 60000) {
    QProcess later;
    later.start(QString::fromStdString(std::string(TAVREN_BINARY_DIR) + "/bin/ZeltoViewer"), args);
    if (!later.waitForStarted(5000)) return -2;
    const bool ended = test::waitUntil(
        [&] {
          QApplication::processEvents();
          return later.state() == QProcess::NotRunning;
        },
        limitMs);
    if (!ended) {
      later.kill();
      later.waitForFinished(5000);
      return -1;
    }
    return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -3;
  }

  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (CChildFrame* c : app_->MainFrame()->Children()) titles.push_back(c->GetDocument()->GetTitle());
    return titles;
  }

  // A sender ends once its request is written: the running viewer carries it out after.
  bool TitlesBecome(const std::vector<std::string>& titles) {
    return test::waitUntil([&] {
      QApplication::processEvents();
      return Titles() == titles;
    }, 10000);
  }
};

TEST_F(SingleInstance, ALaterStartHandsItsFileOverClosesTheOldOnesAndStops) {
  const auto a = test::MakeImage(folders_.root() / "a.dcm", {"--rows", "16", "--cols", "16"});
  REQUIRE_IMAGE(a);
  const auto b = test::MakeImage(folders_.root() / "b.dcm", {"--rows", "16", "--cols", "16"});
  const auto c = test::MakeImage(folders_.root() / "c.dcm", {"--rows", "16", "--cols", "16"});
  ASSERT_TRUE(Start({a.string()}));

  // Only the first name reaches the running viewer; the others are dropped.
  EXPECT_EQ(Later({QString::fromStdString(b.string()), QString::fromStdString(c.string())}), 0);
  EXPECT_TRUE(TitlesBecome({"a.dcm", "b.dcm"}));

  ASSERT_TRUE(SaveSetting(kProfileApp, kUserOptionsSection, "CloseOldFiles", "1"));
  EXPECT_EQ(Later({QString::fromStdString(c.string())}), 0);
  EXPECT_TRUE(TitlesBecome({"c.dcm"}));

  // A slash keeps the word from being the stop switch: the viewer only comes forward.
  EXPECT_EQ(Later({"/stop"}), 0);
  EXPECT_TRUE(TitlesBecome({}));  // closed again, since CloseOldFiles is on
  EXPECT_TRUE(app_->MainFrame()->isVisible());

  EXPECT_EQ(Later({"-STOP"}), 0);
  EXPECT_TRUE(test::waitUntil([&] {
    QApplication::processEvents();
    return !app_->MainFrame()->isVisible();
  }, 5000));
  // The file handed over last heads the running viewer's recent files once it has ended.
  app_.reset();
  EXPECT_EQ(GetSetting(kProfileApp, "Recent File List", "File1", ""), c.string());
  EXPECT_EQ(GetSetting(kProfileApp, "Recent File List", "File2", ""), b.string());

  struct stat st {};
  ASSERT_EQ(::stat(SingleInstanceFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A handler may run a nested event loop (its error box, the DICOMDIR load). Later starts that
// come meanwhile hand their requests over without waiting for it, one of them hanging up at once;
// the running viewer takes them after the box, its files together, never inside the box.
TEST_F(SingleInstance, RequestsSentWhileAHandlerWaitsAreHandedOverAtOnceAndTakenAfterIt) {
  MCSingleInstance instance;
  ASSERT_TRUE(instance.Claim());
  std::vector<std::vector<std::string>> opened;
  int depth = 0, deepest = 0, forward = 0;
  bool sentAtOnce = true;
  MCSingleInstance::Handlers handlers;
  handlers.bringForward = [&] { ++forward; };
  handlers.open = [&](const std::vector<std::string>& paths) {
    opened.push_back(paths);
    deepest = std::max(deepest, ++depth);
    if (paths.front() == "broken.dcm") {
      for (const char* path : {"cut.dcm", "text.dcm", "good.dcm"}) {
        MCSingleInstance::Link link;
        ASSERT_TRUE(link.Connect());
        // Answered by nobody while this box is up: a sender that waited would wait here.
        sentAtOnce = sentAtOnce && link.BringForward() && link.Open(path);
      }
      QEventLoop box;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (instance.findChildren<QLocalSocket*>().empty()) box.quit();
      });
      poll.start(5);
      QTimer::singleShot(test::scaledLimitMs(10000), &box, &QEventLoop::quit);
      box.exec();
      EXPECT_TRUE(instance.findChildren<QLocalSocket*>().empty()) << "the box closed before the senders had gone";
    }
    --depth;
  };
  ASSERT_TRUE(instance.Listen(handlers));

  {
    MCSingleInstance::Link first;
    ASSERT_TRUE(first.Connect());
    ASSERT_TRUE(first.Open("broken.dcm"));
  }
  const auto openedAfter = [&](std::size_t batches) {
    return test::waitUntil([&] {
      QApplication::processEvents();
      return opened.size() >= batches;
    }, 15000);
  };
  EXPECT_TRUE(openedAfter(2));
  {
    MCSingleInstance::Link last;
    ASSERT_TRUE(last.Connect());
    ASSERT_TRUE(last.Open("last.dcm"));
  }
  EXPECT_TRUE(openedAfter(3));
  EXPECT_TRUE(sentAtOnce);
  EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{
                        {"broken.dcm"}, {"cut.dcm", "text.dcm", "good.dcm"}, {"last.dcm"}}));
  EXPECT_EQ(forward, 3);
  EXPECT_EQ(deepest, 1);
}

// Starts at once with no viewer running (a user selecting files and pressing Enter): one of them
// becomes the viewer, the others wait for it to answer and hand their files over, each ending with
// 0 only once its file was taken. The viewer then has every file open.
TEST_F(SingleInstance, StartsAtOnceWithNoViewerRunningEndUpWithEveryFileInOneViewer) {
  const auto first = test::MakeImage(folders_.root() / "0.dcm", {"--rows", "16", "--cols", "16"});
  REQUIRE_IMAGE(first);
  // A runtime folder of the test's own: no viewer of the machine is met, and none is left.
  const auto runtime = folders_.root() / "run";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.string());
  const QString program = QString::fromStdString(std::string(TAVREN_BINARY_DIR) + "/bin/ZeltoViewer");
  for (const int count : {3, 10}) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
      files.push_back((folders_.root() / (std::to_string(count) + "-" + std::to_string(i) + ".dcm")).string());
      std::filesystem::copy_file(first, files.back());
    }
    std::vector<std::unique_ptr<QProcess>> starts;
    for (const std::string& file : files) {
      starts.push_back(std::make_unique<QProcess>());
      starts.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
      starts.back()->start(program, {QString::fromStdString(file)});
    }
    const auto running = [&] {
      QApplication::processEvents();
      return std::count_if(starts.begin(), starts.end(),
                           [](const auto& p) { return p->state() != QProcess::NotRunning; });
    };
    // Only the viewer goes on running; a start that gave up waiting would run a viewer of its own.
    EXPECT_TRUE(test::waitUntil([&] { return running() <= 1; }, 120000)) << count << " starts, " << running() << " run";
    std::vector<std::string> statuses;
    for (const auto& p : starts)
      if (p->state() == QProcess::NotRunning)
        statuses.push_back(p->exitStatus() == QProcess::NormalExit ? std::to_string(p->exitCode()) : "crashed");
    EXPECT_EQ(statuses, std::vector<std::string>(count - 1, "0"));

    MCSingleInstance::Link link;
    ASSERT_TRUE(link.Connect());
    auto open = link.Windows(test::scaledLimitMs(30000)).value_or(std::vector<std::string>{});
    std::sort(open.begin(), open.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(open, files) << count << " starts";

    MCSingleInstance::Link stop;
    ASSERT_TRUE(stop.Connect());
    EXPECT_TRUE(stop.Stop());
    EXPECT_EQ(stop.WaitTaken(test::scaledLimitMs(30000)), MCSingleInstance::Link::Answer::Taken);
    for (const auto& p : starts) {
      EXPECT_TRUE(p->state() == QProcess::NotRunning || p->waitForFinished(test::scaledLimitMs(30000)));
      EXPECT_EQ(p->exitCode(), 0);
    }
  }
}

// Error boxes held open until the test has done what it does while each is up.
class HeldBoxes : public ui::ScriptedPromptService {
 public:
  std::vector<std::string> texts;
  std::vector<std::function<void()>> whileOpen;  // by box, in order

 protected:
  ui::MsgResult showMessage(const ui::MessageRequest& request, QWidget* parent) override {
    texts.push_back(request.text);
    if (texts.size() <= whileOpen.size() && whileOpen[texts.size() - 1]) whileOpen[texts.size() - 1]();
    return ScriptedPromptService::showMessage(request, parent);
  }
};

// Broken files and a good one sent to the running viewer as double-clicks would, while its error
// box is up and after it was dismissed: every sender ends at once, every file is opened or named.
TEST_F(SingleInstance, FilesSentWhileABoxIsOpenAreEachOpenedOrNamedAndNoSenderWaits) {
  const auto a = test::MakeImage(folders_.root() / "a.dcm", {"--rows", "16", "--cols", "16"});
  REQUIRE_IMAGE(a);
  const auto good = test::MakeImage(folders_.root() / "good.dcm", {"--rows", "16", "--cols", "16"});
  const auto text = folders_.root() / "text.dcm", cut = folders_.root() / "cut.dcm";
  const auto notes = folders_.root() / "notes.dcm", last = folders_.root() / "last.dcm";
  std::ofstream(text) << "plain text";
  std::ofstream(notes) << "more plain text";
  std::ofstream(last) << "the last plain text";
  std::filesystem::copy_file(good, cut);
  std::filesystem::resize_file(cut, 100);
  ASSERT_TRUE(Start({a.string()}));

  auto boxes = std::make_unique<HeldBoxes>();
  HeldBoxes* held = boxes.get();
  std::vector<int> statuses;
  const auto send = [&](const std::filesystem::path& file) {
    statuses.push_back(Later({QString::fromStdString(file.string())}, 20000));
  };
  held->whileOpen = {[&] {
                       send(cut);
                       send(notes);
                       send(good);
                     },
                     [&] { send(last); }};
  ui::setPromptService(std::move(boxes));

  send(text);
  EXPECT_TRUE(test::waitUntil([&] {
    QApplication::processEvents();
    return held->texts.size() >= 3;
  }, 30000));
  EXPECT_EQ(statuses, std::vector<int>(5, 0));
  ASSERT_EQ(held->texts.size(), 3u);
  const auto names = [&](std::size_t box, const std::filesystem::path& file) {
    return held->texts[box].find("Cannot open " + file.string() + ":") != std::string::npos;
  };
  EXPECT_TRUE(names(0, text)) << held->texts[0];
  // The two that failed while the first box was up share the second.
  EXPECT_TRUE(names(1, cut) && names(1, notes)) << held->texts[1];
  EXPECT_TRUE(names(2, last)) << held->texts[2];
  EXPECT_EQ(Titles(), (std::vector<std::string>{"a.dcm", "good.dcm"}));
}

// The tool drove the running viewer instead of a viewer of its own.
TEST_F(SingleInstance, TheDeveloperToolRunsBesideARunningViewer) {
  const auto b = test::MakeImage(folders_.root() / "b.dcm", {"--rows", "16", "--cols", "16"});
  REQUIRE_IMAGE(b);
  ASSERT_TRUE(Start({}));
  std::string out;
  EXPECT_EQ(test::RunProgram({std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "run", b.string(), "--state"}, &out), 0);
  EXPECT_FALSE(out.empty());
  QApplication::processEvents();
  EXPECT_TRUE(Titles().empty());
}

TEST_F(SingleInstance, StopWithNoViewerRunningEndsAtOnceAndTheSettingOffStartsAViewerOfItsOwn) {
  EXPECT_EQ(test::RunProgram({std::string(TAVREN_BINARY_DIR) + "/bin/ZeltoViewer", "-stop"}), 0);

  const auto b = test::MakeImage(folders_.root() / "b.dcm", {"--rows", "16", "--cols", "16"});
  REQUIRE_IMAGE(b);
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(SaveSetting(kProfileApp, kUserOptionsSection, "SingleInstance", "0"));
  // Its own viewer keeps running (and is stopped here); the running one got nothing.
  EXPECT_EQ(Later({QString::fromStdString(b.string()), "-stop"}, 1500), -1);
  EXPECT_TRUE(Titles().empty());
  EXPECT_TRUE(app_->MainFrame()->isVisible());
}

TEST_F(SingleInstance, AViewerThatCouldNotStartLetsTheNextOneRun) {
  std::ofstream(folders_.root() / "text.dcm") << "plain text";
  EXPECT_FALSE(Start({(folders_.root() / "text.dcm").string()}));
  MCSingleInstance next;
  EXPECT_TRUE(next.Claim());
}

// What start-up asks for once the window is up: the series chooser on a folder of the command
// line, else the open-series dialog when "OpenStudyDlg" is set.
TEST_F(SingleInstance, StartUpOpensTheSeriesChooserOnAFolderOrTheOpenSeriesDialogWhenAsked) {
  const auto shown = [] {
    std::vector<std::string> captions;
    for (const auto& r : ui::prompts().transcript()) captions.push_back(r.caption.empty() ? r.text : r.caption);
    return captions;
  };
  const auto has = [&](const std::string& caption) {
    const auto c = shown();
    return std::find(c.begin(), c.end(), caption) != c.end();
  };
  ASSERT_TRUE(Start({}));
  EXPECT_FALSE(test::waitUntil([&] { QApplication::processEvents(); return !shown().empty(); }, 300));
  app_.reset();

  ASSERT_TRUE(SaveSetting(kProfileApp, kUserOptionsSection, "OpenStudyDlg", "1"));
  ASSERT_TRUE(Start({}));
  const auto studyDialog = [&] {
    QApplication::processEvents();
    auto* d = app_->MainFrame()->findChild<media::MCDlgOpenStudy*>(QString(), Qt::FindDirectChildrenOnly);
    return d && d->isVisible();
  };
  EXPECT_TRUE(test::waitUntil(studyDialog, 5000));
  app_.reset();

  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  const auto folder = folders_.root() / "series";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(Start({folder.string()}));
  EXPECT_TRUE(test::waitUntil([&] { QApplication::processEvents(); return has("Open Series"); }, 5000));
  EXPECT_EQ(GetLastFolder(), folder.string());
  EXPECT_FALSE(studyDialog());
}

// A folder of cut files said nothing, handed over or given to a start: every file that could not
// be read is named with why, in one box.
TEST_F(SingleInstance, AFolderOfCutFilesNamesEachFileThatCouldNotBeRead) {
  const auto whole = test::MakeImage(folders_.root() / "whole.dcm", {"--rows", "16", "--cols", "16"});
  REQUIRE_IMAGE(whole);
  const auto size = std::filesystem::file_size(whole);
  // Cut inside the pixels (the series is listed, no file loads) and inside the header (none listed).
  const auto pixels = folders_.root() / "pixels", headers = folders_.root() / "headers";
  std::vector<std::string> cutPixels, cutHeaders;
  for (const auto& [folder, keep, names] :
       {std::tuple{pixels, size - 100, &cutPixels}, std::tuple{headers, std::uintmax_t{200}, &cutHeaders}}) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 3; ++i) {
      const auto file = folder / ("im" + std::to_string(i) + ".dcm");
      std::filesystem::copy_file(whole, file);
      std::filesystem::resize_file(file, keep);
      names->push_back(file.string());
    }
  }
  std::ofstream(headers / "notes.txt") << "not DICOM: passed over";
  ASSERT_TRUE(Start({whole.string()}));
  const auto lastBox = [] {
    return ui::prompts().transcript().empty() ? std::string() : ui::prompts().transcript().back().text;
  };
  const auto namesAll = [](const std::string& box, const std::vector<std::string>& files, const std::string& why) {
    for (const std::string& f : files)
      if (box.find("Cannot open " + f + ": " + why) == std::string::npos) return false;
    return true;
  };
  const std::string torn = "it is truncated or damaged: its elements run past what can be read";
  const std::string header = "its DICOM header is damaged or truncated";

  const std::size_t before = ui::prompts().transcript().size();
  EXPECT_EQ(Later({QString::fromStdString(pixels.string())}), 0);
  ASSERT_TRUE(test::waitUntil(
      [&] {
        QApplication::processEvents();
        return ui::prompts().transcript().size() > before;
      },
      20000));
  EXPECT_TRUE(namesAll(lastBox(), cutPixels, torn)) << lastBox();
  EXPECT_EQ(Titles(), std::vector<std::string>{"whole.dcm"});

  const std::size_t next = ui::prompts().transcript().size();
  EXPECT_EQ(Later({QString::fromStdString(headers.string())}), 0);
  ASSERT_TRUE(test::waitUntil(
      [&] {
        QApplication::processEvents();
        return ui::prompts().transcript().size() > next;
      },
      20000));
  EXPECT_TRUE(namesAll(lastBox(), cutHeaders, header)) << lastBox();
  EXPECT_NE(lastBox().find("DICOM file(s) not found."), std::string::npos) << lastBox();
  EXPECT_EQ(lastBox().find("notes.txt"), std::string::npos) << lastBox();

  // The series chooser of a start on the folder names them as it lists the folder.
  SetLastFolder(headers.string());
  ASSERT_TRUE(app_->Router().execute(ID_OPEN_SERIES_LAST_FOLDER));
  bool named = false;
  for (const auto& r : ui::prompts().transcript())
    named = named || (r.text.find("Cannot open") == 0 && namesAll(r.text, cutHeaders, header) &&
                      r.text.find("DICOM file(s)") == std::string::npos);
  EXPECT_TRUE(named);
}

TEST_F(SingleInstance, AboutShowsTheWordSizeTheNoticesAndTheDisclaimer) {
  const std::string text = CAboutDlg::NoticesText();
  EXPECT_NE(text.find("\r\n\r\nDisclaimer. This program has no CE mark or FDA approval, and is not to be used for "
                      "clinical purposes,or in any way to affect patient management.\r\n\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Independent JPEG Group"), std::string::npos);
  EXPECT_NE(text.find("OpenJPEG"), std::string::npos);
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << at;

  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), "About ZeltoViewer");
  auto* bits = about.findChild<QLabel*>("1000");
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(bits->text(), sizeof(void*) == 8 ? "(64 bit)" : "(32 bit)");
  auto* mail = about.findChild<QLabel*>("1001");
  ASSERT_NE(mail, nullptr);
  EXPECT_NE(mail->text().indexOf(QString("mailto:") + kMakerEmailAddress), -1);
  // Blue, red while the mouse is over the link, blue again once it leaves.
  EXPECT_NE(mail->text().indexOf("#0000ff"), -1);
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(mail, &enter);
  EXPECT_NE(mail->text().indexOf("#ff0000"), -1);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(mail, &leave);
  EXPECT_NE(mail->text().indexOf("#0000ff"), -1);
  ASSERT_NE(about.findChild<QPlainTextEdit*>("1003"), nullptr);
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR")) {
    about.show();
    QApplication::processEvents();
    about.grab().save(QString::fromLocal8Bit(shot) + "/CAboutDlg.png");
  }

  // The Help command shows it modally.
  ASSERT_TRUE(Start({}));
  EXPECT_TRUE(app_->Router().execute(ID_APP_ABOUT));
  bool seen = false;
  for (const auto& r : ui::prompts().transcript()) seen = seen || r.caption == "About ZeltoViewer" || r.text == "About ZeltoViewer";
  EXPECT_TRUE(seen);
}

TEST_F(SingleInstance, AFileDroppedOnTheMainWindowOpens) {
  const auto b = test::MakeImage(folders_.root() / "b.dcm", {"--rows", "16", "--cols", "16"});
  REQUIRE_IMAGE(b);
  ASSERT_TRUE(Start({}));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(b.string()))});
  const QPoint at = app_->MainFrame()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(app_->MainFrame(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(app_->MainFrame(), &drop);
  EXPECT_EQ(Titles(), std::vector<std::string>{"b.dcm"});
}

}  // namespace
}  // namespace tavren::viewer
