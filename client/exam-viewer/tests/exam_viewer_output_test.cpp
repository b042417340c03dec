// The exam viewer's magnifier, capture and transmission to a storage peer (DCMTK's storescp on
// loopback), the e-mail attachments, the sharpness sliders and the patient photo.
#include "client/exam-viewer/tests/ExamViewerFixture.h"

#include "DicomTestSupport.h"
#include "client/core/FlexGrid.h"
#include "client/exam-viewer/PaneArrangement.h"
#include "client/output/mail/frmEMAIL.h"
#include "client/result-entry/frmResultEntry.h"
#include "client/result-entry/frmResultEntryTech.h"
#include "client/results/ResultForms.h"
#include "client/viewer-control/frmInformationAdv.h"
#include "client/viewer-control/GeneralRoutines.h"
#include "client/viewer-control/frmSR.h"
#include "client/viewer-control/modSR.h"
#include "platform/com/Components.h"
#include "platform/shell/testing/ShellFakes.h"
#include "webcam/WebCam.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QImageReader>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using namespace tavren;
using namespace tavren::client;
using test::ExamViewerTest;

namespace {

// Drives the viewer window through its own controls and command handlers and checks each outcome
// from outside: the widgets, the script state, the log, the prompts and, for sent images, the
// files a real receiver wrote. Tests first set options in the shared Client() state, then load a
// study into the panes, then run the command. Answers to prompts, and clicks inside the capture
// dialog, are queued before the command that needs them. The small helpers run dcmdump for one
// tag, search the log and find windows that the commands opened themselves.
QString dump(const QString& file, const char* tag) {
  QProcess p;
  p.start(QStringLiteral("dcmdump"), {QStringLiteral("+P"), QLatin1String(tag), file});
  // The result of the wait is not looked at. If dcmdump cannot start or runs out of time the text
  // is empty or cut short, so a caller that checks for absent text needs a second check for text
  // that must be there.
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// A line matches when it contains the text anywhere, and an empty log gives false.
bool logged(const QStringList& log, const QString& text) {
  for (const QString& line : log)
    if (line.contains(text)) return true;
  return false;
}

TEST_F(ExamViewerTest, TheMagnifierSitsBesideThePointerWithThePointedPointInItsMiddle) {
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.471");
  DViewer* pane = w->ViewerH[1];
  ASSERT_TRUE(pane->CurrentImage());
  Client().Options.setText(QStringLiteral("txtZoomMag"), QStringLiteral("4"));
  Client().Settings.MagMode = 2;
  // Tool 13 goes to the right mouse button, which is why the presses below pass button 2.
  w->StartMouseFunction(13);
  DicomViewer* inner = pane->ViewerM();
  // The expected zoom starts from the scale at which the image really stands in its tile, since an
  // image stretched to fit is shown at a scale that follows the tile. At a shown zoom of 0.5 the
  // option "4" must give 2.
  const double shown = pane->CurrentImage()->ActualPlacement(inner->TileRect(pane->IntImg).size()).zoom;
  const QRect tile = inner->TileRect(pane->IntImg);
  // Two opposite corners of the viewer and the middle of the image's tile. The corners can lie off
  // the picture; the tile's middle is the point most likely to be on it.
  const QPoint points[] = {{0, 0}, {inner->width() - 1, inner->height() - 1}, tile.center()};
  for (const QPoint& p : points) {
    SCOPED_TRACE(p.x());
    pane->MyViewerM_MouseDown(2, 0, p.x(), p.y());
    EXPECT_TRUE(w->IsMagnifyingImage());
    DicomViewer* m = w->ViewerMagnify();
    // Sizes never set are the settings window's 3000 twips, not an invisible magnifier.
    EXPECT_TRUE(m->isVisible());
    EXPECT_EQ(m->size(), QSize(panes::ToPixels(3000), panes::ToPixels(3000)));
    // Over the tool panel the first right click without a drag opened.
    if (w->rect().contains(m->geometry().center())) {
      // childAt returns the topmost child at a point, so this proves that no panel covers the
      // magnifier. It gives null outside the window, hence the condition around it.
      EXPECT_EQ(w->childAt(m->geometry().center()), m);
    }
    EXPECT_EQ(m->x(), pane->x() + p.x() + panes::ToPixels(500));
    EXPECT_EQ(m->y(), pane->y() + p.y() + panes::ToPixels(500));
    ASSERT_EQ(m->Images().Count(), 1);
    const auto image = m->Images().Item(1);
    EXPECT_DOUBLE_EQ(image->Zoom, 4 * shown);
    double ix = 0, iy = 0;
    // ImagePosition returns false when the pointer is not on the image, and ix and iy then mean
    // nothing. Such points still have their size, place and zoom checked above.
    if (inner->ImagePosition(p.x(), p.y(), ix, iy)) {
      // The magnifier's middle shows the image point under the pointer.
      const QPointF picture = image->ImageToPicture().map(QPointF(ix, iy));
      // Offset plus zoom times the picture position is where a point lands in the magnifier. In
      // one 200 pixels wide at zoom 2, picture x 30 needs an OffsetX of 40, because 40 + 2 * 30 =
      // 100, the middle.
      EXPECT_NEAR(image->OffsetX + image->Zoom * picture.x(), m->width() / 2.0, 1e-6);
      EXPECT_NEAR(image->OffsetY + image->Zoom * picture.y(), m->height() / 2.0, 1e-6);
      EXPECT_EQ(image->MagMode, 2);
    }
    // Releasing the button ends the magnifying, so the next point starts with it switched off.
    pane->MyViewerM_MouseUp(2, 0, p.x(), p.y());
    EXPECT_FALSE(w->IsMagnifyingImage());
  }
  // Read after the last release: the script state goes on reporting the zoom of the magnifier's
  // last use.
  const QJsonObject magnifier = w->scriptState()["magnifier"].toObject();
  EXPECT_EQ(magnifier["zoom"].toDouble(), 4 * shown);

  // The cine bar's "Scroll" gives the right button the cine tool.
  pane->mCineScroll->click();
  EXPECT_EQ(w->MouseFunctionR(), 51);
}

TEST_F(ExamViewerTest, SharpnessSlidersSetTheImagesInScope) {
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.471");
  DViewer* pane = w->ViewerH[1];
  const DicomImages& images = pane->ViewerM()->Images();
  ASSERT_EQ(images.Count(), 2);
  // Taken before a slider moves, as the reference for the pixel comparison at the end.
  const QImage plain = images.Item(1)->DisplayedImage();
  EXPECT_EQ(w->sldSharpLength->value(), 20);
  EXPECT_EQ(w->sldSharp->value(), 0);

  // Only the current image without ChangeAll; moving only the strength brings length 20.
  pane->ChangeAll = 0;
  // The strength is a fifth of the slider's value, so 11 gives 2.2. The length slider already
  // stands at 20 and does not move, yet its value must reach the image together with the strength.
  w->sldSharp->setValue(11);
  EXPECT_EQ(images.Item(1)->SharpenLength, 20);
  EXPECT_DOUBLE_EQ(images.Item(1)->SharpenStrength, 11 / 5.0);
  EXPECT_EQ(images.Item(2)->SharpenLength, 0);
  EXPECT_DOUBLE_EQ(images.Item(2)->SharpenStrength, 0);

  // Every image with ChangeAll; the length alone keeps each image's strength.
  pane->ChangeAll = 1;
  // Image 2 now gets a length while its strength is still 0, and image 1 keeps 2.2. A handler that
  // wrote both sliders to each image would give image 2 a strength of 2.2 and fail below.
  w->sldSharpLength->setValue(7);
  EXPECT_EQ(images.Item(1)->SharpenLength, 7);
  EXPECT_EQ(images.Item(2)->SharpenLength, 7);
  EXPECT_DOUBLE_EQ(images.Item(1)->SharpenStrength, 11 / 5.0);
  EXPECT_DOUBLE_EQ(images.Item(2)->SharpenStrength, 0);
  // The JSON array counts from 0 and Images() from 1, so states[0] describes Item(1).
  const QJsonArray states = w->scriptState()["ViewerH1"].toObject()["imageStates"].toArray();
  EXPECT_EQ(states[0].toObject()["sharpenLength"].toInt(), 7);
  EXPECT_DOUBLE_EQ(states[0].toObject()["sharpenStrength"].toDouble(), 2.2);
  const QJsonObject cine = w->scriptState()["ViewerH1"].toObject()["cine"].toObject();
  EXPECT_FALSE(cine["visible"].toBool());  // single-frame images
  EXPECT_EQ(cine["caption"].toString(), "frame");

  // Strength 0 gives the pixels back unsharpened.
  w->sldSharp->setValue(0);
  // The length slider still stands at 7 here, so strength 0 alone has to switch the sharpening
  // off.
  EXPECT_EQ(images.Item(1)->DisplayedImage(), plain);

  // For checking the panel by eye: TAVREN_SCREENSHOT_DIR=/tmp writes /tmp/exam_viewer_sharpness.png.
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR")) {
    w->resize(1400, 900);
    w->cmdTools1_Click(1);
    w->fraContextA->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/exam_viewer_sharpness.png"));
    w->cmdTools1_Click(3);
    w->fraTools[3]->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/exam_viewer_output_menu.png"));
  }
}

TEST_F(ExamViewerTest, CaptureAndTransmitSendsTheNewCopyToTheStorageNode) {
  if (!test::haveTool("storescp")) TAVREN_MISSING_TOOL() << "storescp is not installed";
  QTemporaryDir received;
  const int port = dicom::test::freePort();
  // The receiver's log lies in the same folder as the images it stores, so the file list below has
  // to leave it out.
  dicom::test::ChildProcess scp({"storescp", "-aet", "STORESCP", "-od", received.path().toStdString(), std::to_string(port)},
                                QDir(received.path()).filePath("storescp.log").toStdString(), {"TCP_NODELAY=1"});
  // The process needs a moment before it listens; a send before that would be refused and fail the
  // test for the wrong reason.
  ASSERT_TRUE(dicom::test::waitForPort(port));
  OptionsModel& o = Client().Options;
  o.setText(QStringLiteral("StorageNode"), QStringLiteral("127.0.0.1"));
  o.setText(QStringLiteral("StoragePort"), QString::number(port));
  // The called title is the "Calling AE Name to Use" box; the storage AE box plays no part.
  o.setText(QStringLiteral("CallingAE"), QStringLiteral("STORESCP"));
  o.setText(QStringLiteral("StorageAE"), QStringLiteral("ELSEWHERE"));
  o.setText(QStringLiteral("AEName"), QStringLiteral("TAVREN"));

  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.471");
  DViewer* pane = w->ViewerH[1];
  // Read before the capture, because afterwards the pane's current image is the copy with its own
  // UID.
  const QString source = pane->CurrentImage()->SOPInstanceUID().trimmed();
  // Reads the folder anew on each call, so it can serve as the condition of the wait below.
  const auto files = [&] {
    QStringList found = QDir(received.path()).entryList({QStringLiteral("*.*")}, QDir::Files);
    found.removeAll(QStringLiteral("storescp.log"));
    return found;
  };

  // Answered No: nothing is captured or sent.
  ui::prompts().queueAnswer("no");
  w->cmdCaptureTransmit_Click();
  EXPECT_EQ(pane->ViewerM()->Images().Count(), 2);
  EXPECT_FALSE(logged(log, "Done."));
  EXPECT_TRUE(prompted().contains("Image copy will be sent to server."));

  // The answer has to be waiting before the click, since the command asks its question while it
  // runs.
  ui::prompts().queueAnswer("yes");
  w->cmdCaptureTransmit_Click();
  ASSERT_EQ(pane->ViewerM()->Images().Count(), 3);
  EXPECT_EQ(pane->IntImg, 3);  // the copy is shown before it is sent
  EXPECT_TRUE(logged(log, "Done.")) << log.join('\n').toStdString();
  // Another process writes the file, so it may appear a little after the log says "Done."; the
  // wait allows ten seconds.
  ASSERT_TRUE(test::waitUntil([&] { return files().size() == 1; }, 10000));
  const QString file = QDir(received.path()).filePath(files().first());
  // dcmdump prints a UID it knows as "=" and its name, and other UIDs as the value in brackets,
  // which is why these two checks look for different forms.
  EXPECT_TRUE(dump(file, "0008,0016").contains("=SecondaryCaptureImageStorage"));
  EXPECT_TRUE(dump(file, "0020,000d").contains("[1.2.471]"));
  const QString sop = dump(file, "0008,0018");
  // The brackets make it a comparison of whole values. Without them a source UID ending in .1
  // would also be found inside a new one ending in .10.
  EXPECT_FALSE(sop.contains(QLatin1Char('[') + source + QLatin1Char(']'))) << sop.toStdString();
  // Also guards the check before it, which an empty dcmdump output would pass.
  EXPECT_TRUE(sop.contains(pane->CurrentImage()->SOPInstanceUID().trimmed()));
  if (!test::haveTool("dciodvfy")) TAVREN_MISSING_TOOL() << "dciodvfy is not installed";
  QProcess check;
  check.start(QStringLiteral("dciodvfy"), {file});
  check.waitForFinished(30000);
  // Both output streams are joined, so an error counts whichever one it was written to.
  const QString said = QString::fromUtf8(check.readAllStandardError() + check.readAllStandardOutput());
  EXPECT_FALSE(said.contains(QStringLiteral("Error"))) << said.toStdString();

  // Capture alone adds the copy, as it was shown, to the pane and re-tiles it from the first image:
  // no stretch of its own, no jump to it, nothing in the log.
  pane->ChangeImage(2, 0, false);
  // A copy, not a reference, so a line added by the capture shows as a difference. The pane was
  // moved to image 2 just before, which makes the later position 1 a real change.
  const QStringList logBefore = log;
  w->cmdCapture_Click();
  ASSERT_EQ(pane->ViewerM()->Images().Count(), 4);
  EXPECT_EQ(pane->IntImg, 1);
  EXPECT_FALSE(pane->ViewerM()->Images().Item(4)->StretchToFit);
  EXPECT_EQ(log, logBefore);
  scp.kill();
}

// A refused send after "Capture and Transmit" is said in a box, with the address tried: the user
// was told the copy goes to the archive.
TEST_F(ExamViewerTest, CaptureAndTransmitSaysWhenTheSendIsRefused) {
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.471");
  OptionsModel& o = Client().Options;
  // Nothing listens on this port, so the connection is refused at once.
  const QString port = QString::number(dicom::test::freePort());
  o.setText(QStringLiteral("StorageNode"), QStringLiteral("127.0.0.1"));
  o.setText(QStringLiteral("StoragePort"), port);
  o.setText(QStringLiteral("CallingAE"), QStringLiteral("ARCHIVE"));
  ui::prompts().queueAnswer("yes");
  w->cmdCaptureTransmit_Click();
  EXPECT_FALSE(logged(log, "Done."));
  const QStringList said = prompted();
  // Exactly two prompts: the question answered with yes, then the failure. said[1] below is
  // therefore the failure box.
  ASSERT_EQ(said.size(), 2) << said.join('\n').toStdString();
  EXPECT_TRUE(said[1].startsWith("The image copy was not sent. Sending to ARCHIVE at 127.0.0.1:" + port + " failed: "))
      << said[1].toStdString();
  EXPECT_TRUE(said[1].contains("\"Storage Remote SCP\"")) << said[1].toStdString();
  EXPECT_EQ(w->ViewerH[1]->ViewerM()->Images().Count(), 3);  // the copy stays in the pane
}

TEST_F(ExamViewerTest, TransmitLogsWhyItFailedAndNeverDone) {
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.471");
  OptionsModel& o = Client().Options;
  o.setText(QStringLiteral("StorageNode"), QStringLiteral("127.0.0.1"));
  // Two ways to fail: a port that is not a number stops before a connection is tried, and a free
  // port has no receiver behind it.
  const QString ports[] = {QStringLiteral("abc"), QString::number(dicom::test::freePort())};
  for (const QString& port : ports) {
    SCOPED_TRACE(port.toStdString());
    // Without this the message of the first round would satisfy the checks of the second.
    log.clear();
    o.setText(QStringLiteral("StoragePort"), port);
    // Opens the output menu, so that the check that it is still open after the failure has
    // something to show.
    w->cmdTools1_Click(3);
    w->cmdTransmit_Click();
    EXPECT_FALSE(logged(log, "Done."));
    ASSERT_FALSE(log.isEmpty());
    if (port == "abc") {
      EXPECT_TRUE(logged(log, "Type mismatch")) << log.join('\n').toStdString();
    }
    EXPECT_FALSE(w->fraTools[3]->isHidden());  // the menu stays open
  }
}

// The first attachment loads the mail window: shown and composed for the viewer's exam.
TEST_F(ExamViewerTest, EmailAttachmentsAreNumberedJpegFilesInTheShownMailWindow) {
  RegisterMailForms();
  QTemporaryDir folder;
  Client().Options.setText(QStringLiteral("txtTempAttachPath"), folder.path());
  // The counter is static and outlives a window, so it is reset to make the names start at IMG1
  // whatever ran before.
  frmEMAIL::ImgNum() = 0;
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.471");
  // Three single attachments take numbers 1 to 3 from the counter. Attaching all then names the
  // pane's two images 1 and 2 by their own count and leaves the counter at 3, so the last single
  // one becomes IMG4.
  for (int i = 0; i < 3; ++i) w->cmdEmail_Click();
  w->cmdEmailAll_Click();
  w->cmdEmail_Click();
  auto* mail = qobject_cast<frmEMAIL*>(LoadedDefaultForm(QStringLiteral("frmEMAIL")));
  ASSERT_NE(mail, nullptr);
  EXPECT_TRUE(mail->isVisible());
  const clsExam& exam = *w->ViewerH[1]->MyobjExam;
  ASSERT_FALSE(exam.StudyUID.isEmpty());
  EXPECT_EQ(mail->txtSubject->text(),
            exam.Modality + "  " + exam.Name_Last + ", " + exam.Name_First + " " + exam.Name_Middle);
  QStringList rows;
  // Row 0 is the heading. Column 0 holds a path, of which only the file name is compared.
  for (int r = 1; r < mail->grdA->Rows(); ++r) rows << QFileInfo(mail->grdA->TextMatrix(r, 0)).fileName();
  EXPECT_EQ(rows, (QStringList{"IMG1.jpg", "IMG2.jpg", "IMG3.jpg", "IMG1.jpg", "IMG2.jpg", "IMG4.jpg"}));
  EXPECT_EQ(frmEMAIL::ImgNum(), 4);
  EXPECT_EQ(frmEMAIL::ObjExam(), w->ViewerH[1]->MyobjExam);
  for (int n = 1; n <= 4; ++n) {
    // The extension alone proves nothing, so the reader is asked what it can decode. A missing
    // file gives an empty format and fails too.
    QImageReader reader(QDir(folder.path()).filePath(QStringLiteral("IMG%1.jpg").arg(n)));
    EXPECT_EQ(reader.format(), "jpeg") << n;
  }
  // Counts rows, not different names: IMG1 and IMG2 are each listed twice.
  EXPECT_EQ(w->scriptState()["mailAttachments"].toArray().size(), 6);
  UnloadForm(mail);
}

}  // namespace

namespace {

// Finds the dialog by its object name among the visible top-level windows, as the command that
// opens it does not hand it out. Returns null when none is showing.
QDialog* CaptureWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("frmTavRenWebCam") && w->isVisible()) return qobject_cast<QDialog*>(w);
  return nullptr;
}

// Has the pane open result entry with the viewer's handle passed as text, then returns the first
// loaded window of that class, or null. A window left over from an earlier call would be found
// first, so callers must unload theirs before calling again.
client::frmResultEntry* OpenEntry(frmDicomViewerAdv& w) {
  w.ViewerH[1]->ShowResultEntry(QString::number(FormHandle(&w)));
  QCoreApplication::processEvents();
  for (QWidget* f : LoadedForms())
    if (auto* entry = qobject_cast<client::frmResultEntry*>(f)) return entry;
  return nullptr;
}

TEST_F(ExamViewerTest, ThePatientPhotoIsTakenShownAndSeenByResultEntry) {
  RegisterResultForms();
  RegisterResultEntryForms();
  auto user = std::make_shared<shell::testing::RecordingUser>();
  user->connection = test::examArchive().connection.get();
  user->employeeCode = "RAD1";
  // CurrentUser is a plain pointer; CurrentUserObject keeps the object behind it alive after this
  // test's own pointer is gone.
  Client().CurrentUserObject = user;
  Client().CurrentUser = user.get();
  Client().Settings.chkShowPatientPhoto = 1;
  QTemporaryDir scratch;
  const QString frame = QDir(scratch.path()).filePath("frame.png");
  QImage picture(64, 48, QImage::Format_RGB32);
  // A single colour stays the same when the picture is scaled, so the middle pixel of the shown
  // photo can be compared with red 200 exactly.
  picture.fill(QColor(200, 40, 40));
  ASSERT_TRUE(picture.save(frame));

  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.471");
  w->cmdToolsExamInfo_Click();
  ASSERT_EQ(w->txtHospNum->text(), "P1.2.471");
  // The caption shows whole, inside the information frame.
  EXPECT_EQ(w->cmdPatientPhoto->text(), "Take Patient Photo");
  EXPECT_GE(w->cmdPatientPhoto->width(), w->cmdPatientPhoto->fontMetrics().horizontalAdvance("Take Patient Photo") + 8);
  EXPECT_TRUE(w->cmdPatientPhoto->parentWidget()->rect().contains(w->cmdPatientPhoto->geometry()));
  QString why;
  try {
    InitWebCam();
  } catch (const std::exception& e) {
    TAVREN_MISSING_TOOL() << "the webcam library cannot be loaded: " << e.what();
  }
  // The cast reaches the hook that replaces the camera, so the test can supply frames from a
  // picture file.
  auto* choice = qobject_cast<webcam::FrameSourceChoice*>(Client().WebCam.get());
  ASSERT_NE(choice, nullptr);
  choice->setFrameSourceFactory([frame] { return std::make_unique<webcam::FileFrameSource>(frame); });
  // The photo command does not return until its dialog closes. The click is therefore queued first
  // and runs from the dialog's own event loop. An ASSERT that fails in here leaves only the
  // lambda, not the test.
  QTimer::singleShot(0, [] {
    QDialog* capture = CaptureWindow();
    ASSERT_NE(capture, nullptr);
    capture->findChild<QPushButton*>(QStringLiteral("cmdCapture"))->click();
  });
  w->cmdPatientPhoto_Click();
  choice->setFrameSourceFactory({});
  EXPECT_FALSE(prompted().contains("Please Register Webcam Dll")) << log.join('\n').toStdString();
  ASSERT_FALSE(w->picPhoto->pixmap().isNull());
  const QImage shown = w->picPhoto->pixmap().toImage();
  EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)).red(), 200);
  EXPECT_TRUE(w->scriptState()["picPhoto"].toBool());

  // No camera, then Cancel: the library is loaded, so the user reads what happened; the photo stays.
  choice->setFrameSourceFactory([] { return std::unique_ptr<webcam::FrameSource>(); });
  // A single-shot timer fires once, so this has to be called again before each photo command that
  // is to be cancelled.
  const auto cancel = [] {
    QTimer::singleShot(0, [] {
      QDialog* capture = CaptureWindow();
      ASSERT_NE(capture, nullptr);
      capture->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
    });
  };
  cancel();
  w->cmdPatientPhoto_Click();
  // The prompts add up over the whole test, so a count of 1 shows that the message came once,
  // where contains would not notice a repeat.
  EXPECT_EQ(prompted().count("No photo was taken: No camera is connected."), 1) << prompted().join('\n').toStdString();
  EXPECT_FALSE(prompted().contains("Please Register Webcam Dll"));
  EXPECT_EQ(w->picPhoto->pixmap().toImage(), shown);
  // With a camera, Cancel says so.
  choice->setFrameSourceFactory([frame] { return std::make_unique<webcam::FileFrameSource>(frame); });
  cancel();
  w->cmdPatientPhoto_Click();
  EXPECT_EQ(prompted().count("No photo was taken: The capture was cancelled."), 1)
      << prompted().join('\n').toStdString();
  choice->setFrameSourceFactory({});

  // Result entry on the same patient shows the stored photo.
  client::frmResultEntry* entry = OpenEntry(*w);
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->Loaded());
  EXPECT_TRUE(entry->PhotoShown());
  entry->close();
  UnloadForm(entry);
  // Puts the pane's exam back to having no result entry open, before OpenEntry runs a second time
  // below.
  w->ViewerH[1]->MyobjExam->MyfrmResultEntryDisplayed = false;

  // The library moved away: the same message, the photo kept; result entry loads without one.
  Client().WebCam.reset();
  // With the object dropped and the flag cleared, the next click has to create the library's
  // object again, and now looks in a folder that holds only the test picture.
  Client().WebCamCreated = false;
  com::setLibraryFolder(scratch.path());
  w->cmdPatientPhoto_Click();
  EXPECT_EQ(prompted().count("Please Register Webcam Dll"), 1);
  EXPECT_EQ(w->picPhoto->pixmap().toImage(), shown);
  entry = OpenEntry(*w);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->Loaded());
  EXPECT_FALSE(entry->PhotoShown());
  entry->close();
  UnloadForm(entry);
  // The folder setting belongs to the process, not to this window; left as it is, it would point
  // later tests at a temporary folder that is deleted when this one ends.
  com::setLibraryFolder({});
}

}  // namespace

TEST_F(ExamViewerTest, ImageInfoListsTheSelectedPanesCurrentImageInOneWindow) {
  RegisterInformationForms();
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.471");
  DViewer* pane = w->ViewerH[1];
  ASSERT_TRUE(pane->CurrentImage());
  // Ctrl+I in the pane calls the window's command by name.
  QTest::keyClick(pane->MyViewerM, Qt::Key_I, Qt::ControlModifier);
  auto* info = qobject_cast<frmInformationAdv*>(LoadedDefaultForm("frmInformationAdv"));
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->isVisible());
  // Compares the image objects themselves, so another image with equal attributes would not pass.
  EXPECT_EQ(info->DICOMImage, pane->CurrentImage());
  const QString sop = pane->CurrentImage()->Attributes().Item(0x0008, 0x0018).Value().toString();
  EXPECT_TRUE(info->AttributeList->toPlainText().contains("(0008,0018) : SOP Instance UID              : " + sop));
  // The button refills the same window for the next image.
  pane->ChangeImage(2, 0, false);
  w->cmdImageData->click();
  // The same pointer as before: the window was reused, not replaced by a second one.
  EXPECT_EQ(LoadedDefaultForm("frmInformationAdv"), info);
  EXPECT_EQ(info->DICOMImage, pane->CurrentImage());
  info->cmdClose_Click();
}

TEST_F(ExamViewerTest, IncludeInReportFillsTheKeyImageStripInOneRowUntilThePatientCloses) {
  frmDicomViewerAdv* w = window();
  w->resize(1200, 900);
  w->LoadData("1.2.471");
  DViewer* pane = w->ViewerH[1];
  DViewer* strip = w->ViewerH[5];
  ASSERT_TRUE(pane->CurrentImage());
  // Measured while the strip is still hidden, as the base for the height the panes lose to it. The
  // comparison allows 2 pixels for rounding.
  const int paneHeight = pane->height();
  EXPECT_FALSE(strip->Used);
  w->cmdAddKeyImage->click();
  EXPECT_TRUE(strip->Used);
  EXPECT_FALSE(strip->isHidden());
  // The strip takes its 2200 twips from the panes.
  EXPECT_NEAR(pane->height(), paneHeight - panes::ToPixels(2200), 2);
  // With the first click this makes four captures. They must stand in one row of four, where an
  // ordinary tiling could choose two by two.
  for (int i = 0; i < 3; ++i) w->cmdAddKeyImage->click();
  EXPECT_EQ(strip->ViewerM()->Images().Count(), 4);
  EXPECT_EQ(strip->ViewerM()->Rows(), 1);
  EXPECT_EQ(strip->ViewerM()->Columns(), 4);
  EXPECT_EQ(w->scriptState()["keyStripImages"].toInt(), 4);
  // Captures, not the pane's own images.
  EXPECT_NE(strip->ViewerM()->Images().Item(1), pane->CurrentImage());
  w->cmdClosePatient->click();
  EXPECT_EQ(strip->ViewerM()->Images().Count(), 0);
  EXPECT_FALSE(strip->Used);
  EXPECT_TRUE(strip->isHidden());
}

TEST_F(ExamViewerTest, TheSrCommandLeavesOtherImagesAlone) {
  RegisterReportForms();
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.471");
  // Without a current image the command would have nothing to act on, and the test would pass
  // without showing that an ordinary image is left alone.
  ASSERT_TRUE(w->CurrentImage());
  // Counting the loaded forms catches a window of any kind, not only a report window.
  const int before = static_cast<int>(LoadedForms().size());
  w->cmdSR->click();
  EXPECT_EQ(static_cast<int>(LoadedForms().size()), before);
}

TEST_F(ExamViewerTest, TheSrCommandShowsTheStoredReportThatAPaneHolds) {
  RegisterReportForms();
  frmDicomViewerAdv* w = window();
  w->resize(1000, 800);
  w->LoadData("1.2.499");
  DViewer* pane = w->ViewerH[1];
  // The report stands in the pane as a blank image with its attributes.
  ASSERT_EQ(pane->ViewerM()->Images().Count(), 1) << log.join('|').toStdString();
  const auto report = w->CurrentImage();
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->HasPixels());
  EXPECT_EQ(report->SOPInstanceUID(), "1.2.499.1.1");
  EXPECT_TRUE(pane->lblLoadProblems->isHidden());
  std::string why;
  // The expected text is made straight from the file, without the viewer, so the comparison also
  // covers the way through the archive and the pane.
  const QString expected = modSR::ReportText(
      GeneralRoutines::ReadObject("/usr/lib/python3/dist-packages/pydicom/data/test_files/test-SR.dcm", &why));
  ASSERT_FALSE(expected.isEmpty()) << why;
  // Two clicks, two windows with the same text.
  w->cmdSR->click();
  w->cmdSR->click();
  // Both windows are of one class, so they are gathered from the loaded forms. The separate list
  // also lets the last loop close them without walking a list that closing may change.
  QList<frmSR*> shown;
  for (QWidget* f : LoadedForms())
    if (auto* sr = qobject_cast<frmSR*>(f)) shown << sr;
  ASSERT_EQ(shown.size(), 2);
  for (frmSR* sr : shown) {
    EXPECT_TRUE(sr->isVisible());
    EXPECT_EQ(sr->windowTitle(), "Structured Report");
    // The box shows a lone carriage return of a value as a line end too.
    EXPECT_EQ(sr->txtSR->toPlainText(), QString(expected).replace("\r\n", "\n").replace(QChar(13), QChar(10)));
  }
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR")) w->grab().save(QString::fromLocal8Bit(dir) + "/frmDicomViewerAdv-report.png");
  for (frmSR* sr : shown) sr->cmdClose_Click();
}
