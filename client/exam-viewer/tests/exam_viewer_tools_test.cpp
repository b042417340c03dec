// The exam viewer's image commands, its tools and output menus, the print hand-off, the 3D
// hand-off and the exam and window commands, on studies of the test archive.
#include "client/exam-viewer/tests/ExamViewerFixture.h"

#include "client/core/ImageLocation.h"
#include "client/exam-viewer/PaneArrangement.h"
#include "client/output/print/frmDicomViewerPrinting.h"
#include "client/output/print/frmDicomViewerPrintingPreview.h"
#include "client/search/frmSearchExamAdv.h"
#include "client/viewer-control/ViewerFunctions.h"
#include "platform/com/Components.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

using namespace tavren;
using namespace tavren::client;
using test::ExamViewerTest;

namespace {

struct State {
  int rotation, flip, width;
  bool operator==(const State&) const = default;
};

State stateOf(const DicomImage& image) { return {image.Rotation(), image.Flip(), image.WindowWidth()}; }

std::vector<State> states(const DViewer& pane) {
  std::vector<State> all;
  const DicomImages& images = pane.ViewerM()->Images();
  for (int i = 1; i <= images.Count(); ++i) all.push_back(stateOf(*images.Item(i)));
  return all;
}

// Runs a program; its standard output, or nothing when it failed.
std::optional<QString> run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return std::nullopt;
  return QString::fromUtf8(p.readAllStandardOutput());
}

// For checking the layout by eye: TAVREN_SCREENSHOT_DIR=/tmp writes /tmp/<name>.png.
void grabWindow(QWidget* window, const char* name) {
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
    window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + ".png");
}

bool savePromptShown() {
  for (const auto& r : ui::prompts().transcript())
    if (r.kind == ui::PromptKind::SaveFile) return true;
  return false;
}

TEST_F(ExamViewerTest, ImageCommandsActOnTheirScopeAndUndoThemselves) {
  frmDicomViewerAdv* w = window();
  w->show();
  w->LoadData("1.2.471");
  DViewer* pane = w->ViewerH[1];
  ASSERT_EQ(pane->ViewerM()->Images().Count(), 2);
  DicomImage& first = *pane->ViewerM()->Images().Item(1);
  DicomImage& second = *pane->ViewerM()->Images().Item(2);
  const std::vector<State> start = states(*pane);

  // Without ChangeAll only the current image changes; each command repeated comes back.
  pane->ChangeAll = 0;
  w->cmdTools2[4]->click();
  EXPECT_EQ(first.WindowWidth(), -start[0].width);
  EXPECT_EQ(stateOf(second), start[1]);
  w->cmdTools2[4]->click();
  for (int i = 0; i < 4; ++i) {
    if (i == 1) {
      EXPECT_NE(stateOf(first), start[0]);
    }
    w->cmdTools2[2]->click();
  }
  EXPECT_EQ(states(*pane), start);

  // With ChangeAll every image; the flip frame opens on "Flip" and closes after a flip.
  pane->ChangeAll = 1;
  w->cmdToolsFlip[0]->click();
  EXPECT_FALSE(w->fraFlip->isHidden());
  w->cmdToolsFlip[2]->click();
  EXPECT_TRUE(w->fraFlip->isHidden());
  EXPECT_EQ(first.Flip(), start[0].flip ^ 2);
  EXPECT_EQ(second.Flip(), start[1].flip ^ 2);
  w->cmdToolsFlip[2]->click();
  EXPECT_EQ(states(*pane), start);
  w->cmdTools2[2]->click();
  w->cmdToolsFlip[3]->click();
  w->cmdToolsFlip[1]->click();  // "Normal"
  EXPECT_EQ(first.Rotation(), 0);
  EXPECT_EQ(second.Flip(), 0);

  // Counter-clockwise advances each image from its own state.
  second.SetRotation(1);
  w->RotateAnticlockwise->click();
  EXPECT_EQ(first.Rotation(), 3);
  EXPECT_EQ(second.Rotation(), 0);
  for (int i = 0; i < 3; ++i) w->RotateAnticlockwise->click();
  EXPECT_EQ(first.Rotation(), 0);
  EXPECT_EQ(second.Rotation(), 1);
  w->SETRotation(2);
  EXPECT_EQ(first.Rotation(), 2);
  EXPECT_EQ(second.Rotation(), 2);
  const QJsonObject dumped = w->scriptState()["ViewerH1"].toObject()["imageStates"].toArray()[1].toObject();
  EXPECT_EQ(dumped["rotation"].toInt(), 2);
  EXPECT_EQ(dumped["flip"].toInt(), 0);

  // No selected pane: the bar's commands do nothing.
  w->ViewerMSel = 0;
  w->cmdTools2[4]->click();
  w->cmdTools2[2]->click();
  w->ViewerMSel = 1;
  EXPECT_EQ(first.WindowWidth(), start[0].width);
  EXPECT_EQ(first.Rotation(), 2);
}

// The entries of a menu's column, top to bottom.
QStringList columnEntries(QLayout* column) {
  QStringList names;
  for (int i = 0; i < column->count(); ++i)
    if (QWidget* c = column->itemAt(i)->widget()) names << c->objectName();
  return names;
}

TEST_F(ExamViewerTest, TheMenusHoldTheirEntriesAndAHeldCommandLooksPressed) {
  frmDicomViewerAdv* w = window();
  w->show();
  w->LoadData("1.2.471");
  QApplication::processEvents();
  auto* tools = w->fraTools[1]->findChild<QFrame*>("fraToolCommands");
  ASSERT_TRUE(tools);
  EXPECT_EQ(columnEntries(tools->layout()),
            (QStringList{"cmdCalibrate", "chkVOILUT", "cmdOverlay", "cmd3D", "cmdWindowInfo", "cmdScaleSize", "cmdAspect",
                         "cmdImageData", "cmdNewViewer", "cmdRefreshLabels", "cmdSliceAll", "chkboxLabelsAdd1",
                         "chkboxLabels", "chkFullScreen", "cmdSaveWinSettings"}));
  EXPECT_EQ(columnEntries(w->fraTools[3]->layout()),
            (QStringList{"cmdCloseMenu(3)", "cmdSaveAs", "cmdExportDicom", "cmdPrintMain", "cmdQuickPrint",
                         "cmdPrintseries", "cmdAddSelected", "cmdCapturePrint", "cmdTransmit", "cmdCapture",
                         "cmdCaptureTransmit", "cmdEmail", "cmdEmailAll", "cmdDeleteImage", "cmdOutputOverlay"}));
  for (const char* moved : {"chkVOILUT", "chkFullScreen", "chkboxLabels", "chkboxLabelsAdd1", "cmdPrintMain", "cmdTransmit",
                            "cmdCaptureTransmit"})
    EXPECT_FALSE(w->fraCommand->findChild<QWidget*>(moved)) << moved;
  // Opened, each menu shows all of its entries whole.
  for (int menu : {1, 3}) {
    w->cmdTools1_Click(menu);
    QApplication::processEvents();
    QFrame* frame = w->fraTools[static_cast<std::size_t>(menu)];
    for (QAbstractButton* b : frame->findChildren<QAbstractButton*>()) {
      if (!b->isVisibleTo(frame)) continue;
      EXPECT_TRUE(frame->rect().contains(QRect(b->mapTo(frame, QPoint(0, 0)), b->size()))) << b->objectName().toStdString();
    }
    w->cmdCloseMenu_Click(menu);
  }
  // The "Overlay" of the output menu does nothing.
  auto* overlay = w->fraTools[3]->findChild<QPushButton*>("cmdOutputOverlay");
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->text(), "Overlay");
  overlay->click();
  EXPECT_FALSE(w->CurrentViewer()->Images().Item(1)->OverlaysOn);
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();

  // While held, "Rotate" sits 35 twips lower and is 35 twips smaller; released, it is back.
  QPushButton* rotate = w->cmdTools2[2];
  const QRect at = rotate->geometry();
  const int sink = panes::ToPixels(35);
  QTest::mousePress(rotate, Qt::LeftButton);
  EXPECT_EQ(rotate->geometry(), QRect(at.x(), at.y() + sink, at.width() - sink, at.height() - sink));
  QTest::mouseRelease(rotate, Qt::LeftButton);
  EXPECT_EQ(rotate->geometry(), at);
}

TEST_F(ExamViewerTest, AspectStretchLabelsAndCalibrationTools) {
  Client().Settings.ViewLabels = 1;
  frmDicomViewerAdv* w = window();
  w->show();
  w->LoadData("1.2.471");
  DViewer* pane = w->ViewerH[1];
  ASSERT_EQ(pane->ViewerM()->Images().Count(), 2);
  DicomImages& images = pane->ViewerM()->Images();

  // An empty pane: stretching does nothing and fails nowhere.
  w->ViewerMSel = 2;
  w->cmdStretchtoFit->click();
  w->ViewerMSel = 1;
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();

  pane->ChangeAll = 1;
  w->cmdStretchtoFit->click();
  EXPECT_TRUE(images.Item(1)->StretchToFit && images.Item(2)->StretchToFit);
  images.Item(1)->Zoom = images.Item(2)->Zoom = 3;
  w->cmdAspect->click();
  for (int i = 1; i <= 2; ++i) {
    EXPECT_FALSE(images.Item(i)->StretchToFit);
    EXPECT_EQ(images.Item(i)->Zoom, 1);
  }
  EXPECT_EQ(w->MouseFunctionL(), 3);

  // Clear leaves only the three information labels, however often; undo takes the last one.
  const std::shared_ptr<DicomImage> image = pane->CurrentImage();
  for (int i = 0; i < 2; ++i) {
    image->Labels().AddNew();
    w->cmdClearLabels_MouseDown();
    ASSERT_EQ(image->Labels().Count(), 3);
    for (const auto& l : image->Labels().All()) EXPECT_EQ(l->Maker, kInfoLabelMaker);
  }
  const std::shared_ptr<DicomLabel> mine = image->Labels().AddNew();
  const std::shared_ptr<DicomLabel> last = image->Labels().AddNew();
  w->cmdUndo->click();
  ASSERT_EQ(image->Labels().Count(), 4);
  EXPECT_EQ(image->Labels().All().back(), mine);
  image->Labels().Clear();
  w->cmdUndo->click();  // nothing to undo
  EXPECT_EQ(image->Labels().Count(), 0);

  // The context menu's tools and its "Clear Labels".
  const QList<QAction*> entries = w->mnuContext->actions();
  ASSERT_EQ(entries.size(), 6);
  const auto item = [&](const char* name) { return w->mnuContext->findChild<QAction*>(QLatin1String(name)); };
  for (const char* name : {"mWindowing", "mPan", "mMeasure", "mZoom", "mClearLabels"}) ASSERT_TRUE(item(name)) << name;
  item("mMeasure")->trigger();
  EXPECT_EQ(w->MouseFunctionR(), 22);
  image->Labels().AddNew();
  item("mClearLabels")->trigger();
  EXPECT_EQ(image->Labels().Count(), 3);
  EXPECT_EQ(w->MouseFunctionL(), 3);

  w->fraTools[1]->show();
  w->cmdCalibrate->click();
  EXPECT_TRUE(pane->CalibrationState().Calibrating);
  EXPECT_TRUE(w->fraTools[1]->isHidden());
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(ExamViewerTest, ImagesAreSavedAsDicomPicturesAndMovies) {
  QTemporaryDir dir;
  frmDicomViewerAdv* w = window();
  w->show();
  w->LoadData("1.2.471");
  ASSERT_EQ(w->ViewerH[1]->ViewerM()->Images().Count(), 2);

  // An empty pane: the warning, no dialog.
  w->ViewerMSel = 2;
  w->cmdExportDicom->click();
  w->cmdSaveAs->click();
  EXPECT_EQ(prompted().count("No image to export!"), 2);
  EXPECT_FALSE(savePromptShown());
  w->ViewerMSel = 1;

  const QString copy = dir.filePath("copy.dcm");
  ui::prompts().queueAnswer(copy.toStdString());
  w->cmdExportDicom->click();
  const QString source = QString::fromStdString(w->CurrentImage()->Path());
  const auto checked = run(TAVREN_TEST_PYTHON,
                           {"-c",
                            "import sys,pydicom,numpy\n"
                            "a=pydicom.dcmread(sys.argv[1]);b=pydicom.dcmread(sys.argv[2])\n"
                            "print(a.file_meta.TransferSyntaxUID, numpy.array_equal(a.pixel_array,b.pixel_array))",
                            copy, source});
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->trimmed(), "1.2.840.10008.1.2 True");
  // A cancelled dialog writes nothing.
  ui::prompts().queueAnswer("cancel");
  w->cmdExportDicom->click();

  // A multi-frame image: a movie by the name's ending in any case, pictures by their extension.
  frmDicomViewerAdv* multi = window();
  multi->OpenDICOMFile(test::kPydicomData + "SC_rgb_rle_2frame.dcm");
  ASSERT_TRUE(multi->CurrentImage()) << log.join('\n').toStdString();
  ASSERT_EQ(multi->CurrentImage()->FrameCount(), 2);
  for (const char* name : {"x.AvI", "x.bmp", "x.jpg", "x"}) {
    ui::prompts().queueAnswer(dir.filePath(name).toStdString());
    multi->cmdSaveAs->click();
  }
  const auto frames = run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                      "stream=nb_read_frames", "-of", "csv=p=0", dir.filePath("x.AvI")});
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->trimmed(), "2");
  const auto pictures = run(TAVREN_TEST_PYTHON, {"-c",
                                                 "import sys\nfrom PIL import Image\n"
                                                 "print(' '.join(Image.open(f).format for f in sys.argv[1:]))",
                                                 dir.filePath("x.bmp"), dir.filePath("x.jpg")});
  ASSERT_TRUE(pictures);
  EXPECT_EQ(pictures->trimmed(), "BMP JPEG");
  // Without an extension the name goes to the picture export as it stands, which has no format
  // for it.
  EXPECT_FALSE(QFile::exists(dir.filePath("x")));
  EXPECT_TRUE(log.join('\n').contains("no picture format")) << log.join('\n').toStdString();
}

TEST_F(ExamViewerTest, PrintCommandsFeedOnePrintWindow) {
  frmDicomViewerAdv* w = window();
  w->show();
  w->LoadData("1.2.475");
  ASSERT_EQ(w->ViewerThumb->Images().Count(), 5);
  w->cmdPrintMain->click();
  auto* printing = qobject_cast<frmDicomViewerPrinting*>(w->PrintingWindow());
  ASSERT_TRUE(printing);
  EXPECT_TRUE(w->myfrmDicomViewerPrintingLoaded);
  const int all = w->CurrentViewer()->Images().Count();
  EXPECT_EQ(printing->Layout().Images().Count(), all);
  w->cmdPrintMain->click();
  EXPECT_EQ(w->PrintingWindow(), printing);
  EXPECT_EQ(printing->Layout().Images().Count(), 2 * all);

  w->cmdPrintseries->click();
  EXPECT_EQ(printing->Layout().Images().Count(), 2 * all + 5);

  // "Capture and Print" hands over the capture, which is the pane's new current image.
  DViewer* pane = w->CurrentViewerH();
  const int before = pane->ViewerM()->Images().Count();
  w->cmdCapturePrint->click();
  ASSERT_EQ(pane->ViewerM()->Images().Count(), before + 1);
  EXPECT_EQ(printing->Layout().Images().Item(printing->Layout().Images().Count()), pane->ViewerM()->Images().Item(before + 1));
  // (The print window itself may log what it misses of the film printer's settings.)
  for (const QString& line : log) EXPECT_FALSE(line.startsWith("cmd")) << line.toStdString();

  // A new study lets the print window go.
  w->LoadData("1.2.471");
  EXPECT_FALSE(w->myfrmDicomViewerPrintingLoaded);
  EXPECT_EQ(w->PrintingWindow(), nullptr);

  // On an empty pane there is nothing to capture: the print window opens all the same.
  w->ViewerMSel = 4;
  ASSERT_EQ(w->CurrentViewer()->Images().Count(), 0);
  w->cmdCapturePrint->click();
  auto* empty = qobject_cast<frmDicomViewerPrinting*>(w->PrintingWindow());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->Layout().Images().Count(), 0);
  EXPECT_EQ(w->CurrentViewer()->Images().Count(), 0);
  w->ViewerMSel = 1;
}

// Stands in for the outside 3D program: remembers the folder it was given.
class Fake3D : public QObject {
  Q_OBJECT
 public:
  static QStringList& calls() {
    static QStringList c;
    return c;
  }
  Q_INVOKABLE void DICOM3D(QString folder) { calls() << folder; }
};

TEST_F(ExamViewerTest, ThreeDHandOffCopiesTheSeriesInInstanceOrder) {
  QTemporaryDir cache;
  Client().Settings.txtLocalCacheFolder = cache.path();
  Fake3D::calls().clear();
  com::registerFactory("prjtavrendicom3d.clstavrendicom3d", [] { return std::make_shared<Fake3D>(); });
  struct Unregister {
    ~Unregister() { com::registerFactory("prjtavrendicom3d.clstavrendicom3d", {}); }
  } unregister;

  // A series of rows: the two images of 1.2.471 in reverse instance order around a missing file.
  db::Connection& db = *Client().DBConnection;
  QStringList stored;
  auto rows = db.exec(db::Statement("SELECT Filename FROM DICOM.ImageTable WHERE SeriesUID_FKey = ? ORDER BY InstanceUID",
                                    {"1.2.471.1"}));
  while (rows.next()) stored << rows.text("Filename");
  ASSERT_EQ(stored.size(), 2);
  const QString missing = stored[0].left(stored[0].lastIndexOf('\\') + 1) + "gone.dcm";
  db.exec(db::Statement("DELETE FROM DICOM.ImageTable WHERE SeriesUID_FKey = '9.3.1'", {}));
  const QString insert = "INSERT INTO DICOM.ImageTable (InstanceUID, SeriesUID_FKey, Filename, InstanceNumber) VALUES (?, '9.3.1', ?, ?)";
  ASSERT_TRUE(db.exec(db::Statement(insert, {"9.3.1.1", stored[1], "1"})).ok());
  ASSERT_TRUE(db.exec(db::Statement(insert, {"9.3.1.2", missing, "2"})).ok());
  ASSERT_TRUE(db.exec(db::Statement(insert, {"9.3.1.3", stored[0], "10"})).ok());
  ASSERT_TRUE(db.exec(db::Statement(insert, {"9.3.1.4", "D:\\..\\..\\etc\\passwd", "11"})).ok());

  frmDicomViewerAdv* w = window();
  w->show();
  w->LoadData("1.2.471");
  w->CurrentViewerH()->MyobjExam->SeriesUID = "9.3.1";
  // What an earlier run left: a file and a link to a file outside, which must stay untouched.
  const QString folder = QDir(cache.path()).filePath("PACS3DTEMP-" + qEnvironmentVariable("USER", "user"));
  QDir().mkpath(folder);
  QFile(folder + "/old").open(QIODevice::WriteOnly);
  QTemporaryDir outside;
  const QString precious = outside.filePath("precious");
  {
    QFile f(precious);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
  }
  ASSERT_TRUE(QFile::link(precious, folder + "/link"));

  w->cmd3D->click();
  ASSERT_EQ(Fake3D::calls(), QStringList{folder + "/"});
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name), (QStringList{"1", "2"}));
  for (int i : {1, 2}) {
    const QString source = ImageFilePath(stored[i == 1 ? 1 : 0]);
    ASSERT_TRUE(run("cmp", {source, folder + "/" + QString::number(i)})) << i;
  }
  const int permissions = static_cast<int>(QFile::permissions(folder));
  EXPECT_EQ(permissions & 0x7000, 0x7000);  // the owner's
  EXPECT_EQ(permissions & 0x0077, 0);       // nobody else's
  EXPECT_TRUE(QFile::exists(precious));
  // One message for the missing file; the path leaving its root is refused in the log.
  const QStringList texts = prompted();
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts[0].endsWith("gone.dcm not found")) << texts[0].toStdString();
  EXPECT_TRUE(log.join('\n').contains("CopySeriesFiles")) << log.join('\n').toStdString();

  // A series without rows: the log line, an empty folder, the program still started.
  w->CurrentViewerH()->MyobjExam->SeriesUID = "9.3.9";
  w->cmd3D->click();
  EXPECT_EQ(Fake3D::calls().size(), 2);
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(log.contains("Series does not contain any image!"));
  db.exec(db::Statement("DELETE FROM DICOM.ImageTable WHERE SeriesUID_FKey = '9.3.1'", {}));

  // A copy that fails (the row names the image folder, not a file): the log gets the reason and
  // the program is not started.
  ASSERT_TRUE(db.exec(db::Statement(insert, {"9.3.1.5", stored[0].left(stored[0].lastIndexOf('\\')), "1"})).ok());
  w->CurrentViewerH()->MyobjExam->SeriesUID = "9.3.1";
  log.clear();
  w->cmd3D->click();
  EXPECT_EQ(Fake3D::calls().size(), 2);
  ASSERT_FALSE(log.isEmpty());
  EXPECT_TRUE(log.first().startsWith("Cannot copy ")) << log.join('\n').toStdString();
  db.exec(db::Statement("DELETE FROM DICOM.ImageTable WHERE SeriesUID_FKey = '9.3.1'", {}));
}

TEST_F(ExamViewerTest, TreeHighlightNextPatientAndSecondViewer) {
  RegisterSearchForms();
  frmDicomViewerAdv* w = window();
  w->show();
  w->LoadData("1.2.471");
  // One exam: the search window's next patient takes over (its list is empty) and the tree stays.
  Client().ExamCount = 1;
  QTreeWidgetItem* before = w->TreeView1->currentItem();
  w->cmdOpenExam->click();
  EXPECT_TRUE(prompted().contains("End of patient list reached.")) << prompted().join('|').toStdString();
  EXPECT_EQ(w->TreeView1->currentItem(), before);
  Client().ExamCount = 2;
  w->AddExam("1.2.482");
  ASSERT_GE(Client().ExamCount, 2);
  std::vector<QTreeWidgetItem*> nodes;
  for (QTreeWidgetItemIterator it(w->TreeView1); *it; ++it) nodes.push_back(*it);
  ASSERT_GE(nodes.size(), 6u);

  // The highlight moves; an index past the nodes only takes it away.
  w->SelectTree(3);
  EXPECT_EQ(nodes[2]->background(0).color(), QColor(0x11, 0xEE, 0xEE));
  w->SelectTree(static_cast<int>(nodes.size()) + 1);
  EXPECT_EQ(nodes[2]->background(0).color(), QColor(Qt::white));
  EXPECT_EQ(w->TreeView1->currentItem(), nodes[2]);

  // From the first patient's series to the second patient's first series.
  w->SelectTree(3);
  w->cmdOpenExam->click();
  const QString series = w->CurrentViewerH()->ViewerM()->Images().Item(1)->SeriesInstanceUID();
  EXPECT_EQ(series, "1.2.482.1");
  EXPECT_EQ(w->TreeView1->currentItem()->data(0, Qt::UserRole).toString(), "SER 1.2.482.1");
  // From the last patient nothing loads; the selection stays where the walk stopped, on that
  // patient.
  w->cmdOpenExam->click();
  EXPECT_EQ(w->CurrentViewerH()->ViewerM()->Images().Item(1)->SeriesInstanceUID(), "1.2.482.1");
  EXPECT_TRUE(w->TreeView1->currentItem()->data(0, Qt::UserRole).toString().startsWith("PAT "));

  // "Open New Viewer" and the key "2" reuse one window on the selected pane's study.
  w->cmdNewViewer->click();
  QPointer<frmDicomViewerAdv> second = w->SecondaryViewer;
  ASSERT_TRUE(second);
  w->ViewerH_ViewerKeypressed(1, '2');
  EXPECT_EQ(w->SecondaryViewer, second);
  EXPECT_EQ(second->ViewerType, "SECONDARY VIEW");
  EXPECT_EQ(second->ViewerH[1]->MyobjExam->StudyUID, w->CurrentViewerH()->MyobjExam->StudyUID);
  EXPECT_TRUE(second->isVisible());
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(ExamViewerTest, VoiLutOverlaysAndThumbnailsFollowTheSelectedPane) {
  frmDicomViewerAdv* w = window();
  w->show();
  w->LoadData("1.2.471");
  DViewer* pane = w->ViewerH[1];
  DicomImages& images = pane->ViewerM()->Images();
  ASSERT_EQ(images.Count(), 2);
  w->chkVOILUT->setChecked(false);
  pane->ChangeAll = 0;
  w->chkVOILUT->click();
  EXPECT_TRUE(images.Item(1)->UseVOILUT);
  EXPECT_FALSE(images.Item(2)->UseVOILUT);
  pane->ChangeAll = 1;
  w->chkVOILUT->click();
  EXPECT_FALSE(images.Item(1)->UseVOILUT || images.Item(2)->UseVOILUT);
  w->cmdOverlay->click();
  EXPECT_TRUE(images.Item(1)->OverlaysOn && images.Item(2)->OverlaysOn);
  // On an empty pane both do nothing and fail nowhere.
  w->ViewerMSel = 2;
  w->chkVOILUT->click();
  w->cmdOverlay->click();
  w->ViewerMSel = 1;
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();

  // Thumbnails: a press on empty space frames none and a double click loads nothing; a double
  // click on thumbnail 2 loads series 2 into the selected pane.
  w->LoadData("1.2.473");
  ASSERT_EQ(w->ViewerThumb->Images().Count(), 3);
  const QString shown = w->CurrentViewerH()->ViewerM()->Images().Item(1)->SeriesInstanceUID();
  QPoint empty(-5, -5);  // outside the tiles, unless the strip has room left below them
  for (int y = w->ViewerThumb->height() - 1; y > 0 && empty.y() < 0; --y)
    if (w->ViewerThumb->ImageIndex(5, y) == 0) empty = QPoint(5, y);
  w->ViewerThumb_MouseDown(1, 0, empty.x(), empty.y());
  ASSERT_EQ(w->PressedThumb(), 0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(w->ViewerThumb->Images().Item(i)->FrameWidth, 0);
  w->ViewerThumb_DblClick();
  EXPECT_EQ(w->CurrentViewerH()->ViewerM()->Images().Item(1)->SeriesInstanceUID(), shown);
  const QPoint second = w->ViewerThumb->TileRect(2).center();
  w->ViewerThumb_MouseDown(1, 0, second.x(), second.y());
  ASSERT_EQ(w->PressedThumb(), 2);
  w->ViewerThumb_DblClick();
  EXPECT_EQ(w->CurrentViewerH()->ViewerM()->Images().Item(1)->SeriesInstanceUID(), "1.2.473.2");
}

// The width a control needs to show its whole caption: a push button its text, its margin and
// its frame (the style's least button width is not needed for that), others their size hint.
int captionWidth(QAbstractButton* b) {
  if (!qobject_cast<QPushButton*>(b)) return b->sizeHint().width();
  QString text = b->text();
  text.remove(QLatin1Char('&'));
  return b->fontMetrics().horizontalAdvance(text) + b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
         2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
}

// Every control of the command bar lies wholly inside the bar and the window, as wide as its
// caption needs and clear of the others, and the panes start below the bar.
void expectCommandBarFits(frmDicomViewerAdv* w, const char* size) {
  SCOPED_TRACE(size);
  const int right = std::min(w->fraCommand->width(), w->width());
  std::vector<std::pair<QString, QRect>> placed;
  for (QWidget* c : w->fraCommand->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!c->isVisibleTo(w) || c == w->txtLog) continue;
    const QRect r = c->geometry();
    const QString name = c->objectName();
    EXPECT_GE(r.left(), 0) << name.toStdString();
    EXPECT_LT(r.right(), right) << name.toStdString();
    EXPECT_GE(r.top(), 0) << name.toStdString();
    EXPECT_LT(r.bottom(), w->fraCommand->height()) << name.toStdString();
    EXPECT_LT(c->mapTo(w, QPoint(0, r.height() - 1)).y(), w->height()) << name.toStdString();
    // Buttons are measured below; boxes and labels need their whole hint.
    if (!qobject_cast<QAbstractButton*>(c)) {
      EXPECT_GE(r.width(), c->sizeHint().width()) << name.toStdString();
    }
    for (const auto& [other, rect] : placed) EXPECT_FALSE(r.intersects(rect)) << name.toStdString() << " on " << other.toStdString();
    placed.emplace_back(name, r);
  }
  EXPECT_GT(placed.size(), 15U);
  // The layout and mouse tool buttons inside their boxes.
  for (QAbstractButton* b : w->fraCommand->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(w)) continue;
    EXPECT_GE(b->width(), captionWidth(b)) << b->text().toStdString();
    EXPECT_TRUE(b->parentWidget()->rect().contains(b->geometry())) << b->text().toStdString();
  }
  EXPECT_EQ(w->PaneTop(), panes::ToTwips(w->fraCommand->height()) + 1);
  EXPECT_GT(w->ViewerH[1]->y(), w->fraCommand->geometry().bottom());
}

TEST_F(ExamViewerTest, CommandBarWrapsSoNoCaptionIsCut) {
  frmDicomViewerAdv* w = window();
  w->show();
  w->LoadData("1.2.471");
  panes::ResizeWindowTwips(w, 15000, 11000);
  QApplication::processEvents();
  ASSERT_EQ(panes::WindowWidthTwips(w), 15000);
  expectCommandBarFits(w, "normal");
  const int normalHeight = w->fraCommand->height();
  grabWindow(w, "frmDicomViewerAdv-commandbar-normal");
  w->resize(1, 1);
  QApplication::processEvents();
  ASSERT_EQ(panes::WindowWidthTwips(w), 4500);
  expectCommandBarFits(w, "smallest");
  EXPECT_GT(w->fraCommand->height(), normalHeight);
  EXPECT_EQ(w->fraTools[1]->y(), w->fraCommand->height());  // the menus drop from the bar's edge
  grabWindow(w, "frmDicomViewerAdv-commandbar-smallest");
  // Commands hidden and shown again at the same size (as a role hides them): the bar and the
  // panes follow.
  const int smallestHeight = w->fraCommand->height();
  const QList<QWidget*> some = {w->cmdDelStudy, w->cmdSR, w->cmdCloseExam};
  for (QWidget* c : some) c->hide();
  const auto barHeightIs = [&](auto holds) {
    return test::waitUntil([&] {
      QApplication::processEvents();
      return holds(w->fraCommand->height());
    }, 5000);
  };
  EXPECT_TRUE(barHeightIs([&](int h) { return h < smallestHeight; }));
  expectCommandBarFits(w, "smallest, fewer commands");
  for (QWidget* c : some) c->show();
  EXPECT_TRUE(barHeightIs([&](int h) { return h == smallestHeight; }));
  expectCommandBarFits(w, "smallest, all commands again");
  // Back to the normal size: the bar and the panes come back up.
  panes::ResizeWindowTwips(w, 15000, 11000);
  QApplication::processEvents();
  EXPECT_EQ(w->fraCommand->height(), normalHeight);
  expectCommandBarFits(w, "normal again");
}

TEST_F(ExamViewerTest, FullScreenKeepsOrRestoresTheWindowState) {
  for (const bool maximised : {true, false}) {
    frmDicomViewerAdv* w = window();
    w->show();
    if (!maximised) {
      w->LoadData("1.2.471");
      grabWindow(w, "frmDicomViewerAdv-tools-normal");
      w->resize(1, 1);
      grabWindow(w, "frmDicomViewerAdv-tools-smallest");
    }
    if (maximised) w->showMaximized();
    else w->showNormal();
    w->chkFullScreen_->click();
    EXPECT_TRUE(w->isMaximized());
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->cmdCloseExam->isHidden());
    w->chkFullScreen_->click();
    EXPECT_EQ(w->isMaximized(), maximised);
    EXPECT_FALSE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(w->cmdCloseExam->isHidden());
  }
}

}  // namespace

#include "exam_viewer_tools_test.moc"
