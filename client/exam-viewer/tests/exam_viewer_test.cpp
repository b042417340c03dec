// The exam viewer window: studies opened in their layouts, the start-up by role and settings,
// resizing, a maximised pane and the divider, a single file, and the developer tool's dump.
#include "client/exam-viewer/tests/ExamViewerFixture.h"

#include "client/exam-viewer/PaneArrangement.h"
#include "client/imaging/VolumeView.h"
#include "client/viewer-control/frm3D.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <map>

using namespace tavren;
using namespace tavren::client;
using test::ExamViewerTest;
using test::seriesOf;

namespace {

const char* kCtSmall = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";

QJsonObject pane(const QJsonObject& dump, int i) { return dump[QStringLiteral("ViewerH%1").arg(i)].toObject(); }

QList<int> usedPanes(const QJsonObject& dump) {
  QList<int> used;
  for (int i = 1; i <= 5; ++i)
    if (pane(dump, i)["Used"].toBool()) used << i;
  return used;
}

void saveGrab(QWidget* w, const QString& name) {
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR")) w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

}  // namespace

TEST_F(ExamViewerTest, StudiesOpenInTheLayoutOfTheirModalitySeriesAndExamName) {
  struct Case {
    const char* study;
    int portrait, bigLandscape;
    int layout;
    QList<int> used;
    const char* modality;
    int pane2Series;  // the series number pane 2 shows, 0 for none
    int thumbnails;
  };
  const Case cases[] = {
      {"1.2.471", 0, 0, 1, {1}, "CT", 0, 0},
      {"1.2.473", 0, 0, 2, {1, 2}, "CT", 2, 3},
      {"1.2.473", 1, 0, 3, {1, 2}, "CT", 2, 3},
      {"1.2.475", 0, 0, 4, {1, 2, 3, 4}, "CT", 2, 5},
      {"1.2.482", 0, 0, 2, {1, 2}, "MR", 0, 2},
      {"1.2.492", 0, 0, 1, {1}, "CR", 0, 2},
      {"1.2.492", 0, 1, 2, {1, 2}, "CR", 2, 2},
      {"1.2.440", 0, 0, 4, {1, 2, 3, 4}, "MG", 0, 0},
      {"1.2.450", 0, 0, 4, {1, 2, 3, 4}, "", 0, 2},  // no modality: "DefModality" until the series load
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.study) + " portrait " + std::to_string(c.portrait) + " big " + std::to_string(c.bigLandscape));
    Client().Settings.chkPortraitMonitor = c.portrait;
    Client().Settings.chkBigLandscape = c.bigLandscape;
    frmDicomViewerAdv* w = window();
    w->LoadData(c.study);
    const QJsonObject d = w->scriptState();
    EXPECT_EQ(d["caption"].toString(), "TAVREN PACS - View Exam");
    EXPECT_EQ(d["Modality"].toString(), c.modality);
    EXPECT_EQ(d["LayoutMode"].toInt(), c.layout);
    EXPECT_EQ(usedPanes(d), c.used);
    EXPECT_TRUE(d["lblLoadTime"].toString().endsWith("s"));
    // Pane 1 shows the first series; pane 2 the second only for CT and big-landscape CR.
    EXPECT_EQ(pane(d, 1)["SeriesUID"].toString(), seriesOf(c.study, 1));
    EXPECT_GE(pane(d, 1)["IntImg"].toInt(), 1);
    EXPECT_EQ(pane(d, 2)["SeriesUID"].toString(), c.pane2Series ? seriesOf(c.study, c.pane2Series) : QString());
    EXPECT_EQ(d["ViewerMSel"].toInt(), c.pane2Series ? 2 : 1);
    // Thumbnails and the exam list for two or more series.
    EXPECT_EQ(d["thumbnails"].toInt(), c.thumbnails);
    EXPECT_EQ(d["examList"].toObject()["visible"].toBool(), c.thumbnails >= 2);
    EXPECT_EQ(d["examList"].toObject()["thumbsVisible"].toBool(), c.thumbnails >= 2);
    // Every used pane is shown with its frame, the others hidden; the arrangement's placement.
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(pane(d, i)["visible"].toBool(), c.used.contains(i)) << i;
      if (c.used.contains(i)) {
        EXPECT_TRUE(pane(d, i)["ShowFrame"].toBool()) << i;
      }
    }
    const QJsonObject p1 = pane(d, 1), p2 = pane(d, 2);
    EXPECT_EQ(w->ViewerH[1]->y(), panes::ToPixels(w->PaneTop()));
    if (c.layout == 2) {
      EXPECT_GT(p2["left"].toDouble(), p1["left"].toDouble() + p1["width"].toDouble() - 15);
      EXPECT_EQ(p2["top"].toDouble(), p1["top"].toDouble());
    }
    if (c.layout == 3) {
      EXPECT_GT(p2["top"].toDouble(), p1["top"].toDouble() + p1["height"].toDouble() - 15);
    }
    EXPECT_TRUE(w->cmdCloseExam->isEnabled());
    EXPECT_TRUE(w->IsShown);
    EXPECT_TRUE(prompted().isEmpty()) << prompted().join('|').toStdString();
    saveGrab(w, QStringLiteral("frmDicomViewerAdv-%1-layout%2").arg(c.study).arg(c.layout));
  }
}

TEST_F(ExamViewerTest, AStudyWithoutSeriesShowsItsFailuresAndGivesTheCloseButtonsBack) {
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.460");
  // No series: the modality reads as the default, the layout follows the exam name, and pane 1
  // stays empty.
  EXPECT_EQ(w->scriptState()["Modality"].toString(), "DefModality");
  EXPECT_EQ(w->LayoutMode, 1);
  EXPECT_EQ(w->ViewerH[1]->ViewerM()->Images().Count(), 0);
  EXPECT_TRUE(prompted().isEmpty()) << prompted().join('|').toStdString();
  EXPECT_TRUE(w->cmdCloseExam->isEnabled());
  EXPECT_TRUE(w->cmdClosePatient->isEnabled());
  EXPECT_TRUE(w->fraSeries->isHidden());

  // Without a database every step that needs it shows its failure; none stops the others.
  test::scriptedPrompts();
  Client().DBConnection = nullptr;
  frmDicomViewerAdv* other = window();
  other->LoadData("1.2.473");
  EXPECT_FALSE(prompted().isEmpty());
  EXPECT_TRUE(other->IsShown);
  EXPECT_EQ(other->windowTitle(), "TAVREN PACS - View Exam");
  EXPECT_TRUE(other->cmdClosePatient->isEnabled());
}

TEST_F(ExamViewerTest, AutomaticMprTakesTheSourcePanesSeriesAndEndsWithoutAnImage) {
  Client().Settings.chkAutoMPR = 1;
  QList<QString> asked;
  std::shared_ptr<DicomImage> made;
  frmDicomViewerAdv::hooks().MakeMPRImage = [&](DViewer& source) {
    asked << source.objectName();
    return made;
  };
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.473");
  // Nothing made: the step ends after the first call, without a message.
  EXPECT_EQ(asked, QList<QString>{"ViewerH(2)"});
  EXPECT_EQ(w->ViewerH[3]->ViewerM()->Images().Count(), 0);
  EXPECT_TRUE(prompted().isEmpty());

  asked.clear();
  made = DicomImage::Open(kCtSmall);
  ASSERT_TRUE(made);
  frmDicomViewerAdv* second = window();
  second->LoadData("1.2.471");  // one series: pane 1 is the source
  EXPECT_EQ(asked, (QList<QString>{"ViewerH(1)", "ViewerH(1)"}));
  DViewer* p3 = second->ViewerH[3];
  EXPECT_EQ(p3->ViewerM()->Images().Count(), 2);
  EXPECT_EQ(p3->ViewerM()->Columns(), 2);
  EXPECT_TRUE(p3->Is3DImage);
  EXPECT_EQ(p3->MyobjExam->StudyUID, "1.2.471");
  EXPECT_FALSE(p3->Used);  // layout 1: the images wait in a hidden pane

  // Without a stand-in the pane itself reformats; these stored slices carry no orientation, so
  // the 3D window builds no volume and the step ends quietly.
  frmDicomViewerAdv::hooks() = {};
  frmDicomViewerAdv* third = window();
  third->LoadData("1.2.471");
  EXPECT_EQ(third->ViewerH[3]->ViewerM()->Images().Count(), 0);
  EXPECT_EQ(third->ViewerH[1]->ViewerM()->Images().Count(), 2);
  EXPECT_TRUE(prompted().isEmpty());
}

TEST_F(ExamViewerTest, AutomaticMprOfASeriesWithGeometryFillsTheBottomLeftPaneInLayoutFour) {
  RegisterVolumeForms();
  Client().Settings.chkAutoMPR = 1;
  frmDicomViewerAdv* w = window();
  w->resize(1200, 900);
  w->LoadData("1.2.477");
  EXPECT_EQ(w->LayoutMode, 4);
  // Pane 2 shows the second series, the six slices, and is the source.
  DViewer* source = w->ViewerH[2];
  EXPECT_EQ(source->MyobjExam->SeriesUID, "1.2.477.2");
  EXPECT_EQ(source->ViewerM()->Images().Count(), 6);
  DViewer* mpr = w->ViewerH[3];
  ASSERT_EQ(mpr->ViewerM()->Images().Count(), 2) << log.join('|').toStdString();
  EXPECT_TRUE(mpr->Used);
  EXPECT_TRUE(mpr->isVisible());
  EXPECT_GT(mpr->width(), 0);
  EXPECT_TRUE(mpr->Is3DImage);
  EXPECT_EQ(mpr->ViewerM()->Columns(), 2);
  EXPECT_EQ(mpr->MyobjExam->StudyUID, "1.2.477");
  EXPECT_EQ(mpr->IntImg, 1);
  EXPECT_EQ(mpr->lblImgCount->text(), "1/2");
  const auto first = mpr->ViewerM()->Images().Item(1), second = mpr->ViewerM()->Images().Item(2);
  ASSERT_TRUE(first->View3D() && second->View3D());
  EXPECT_TRUE(first->View3D()->FullQuality());
  // Standard orientation 1 (coronal: the head at the top) and 2 (sagittal: front to back across).
  const auto near = [](Vector3 v, Vector3 e) {
    return std::abs(v[0] - e[0]) < 1e-6 && std::abs(v[1] - e[1]) < 1e-6 && std::abs(v[2] - e[2]) < 1e-6;
  };
  EXPECT_TRUE(near(first->View3D()->PatientRight(), {1, 0, 0}));
  EXPECT_TRUE(near(first->View3D()->PatientDown(), {0, 0, -1}));
  EXPECT_TRUE(near(second->View3D()->PatientRight(), {0, 1, 0}));
  // Each carries the other's position as a reference line that crosses it.
  for (const auto& [image, other] : {std::pair{first, second}, std::pair{second, first}}) {
    int lines = 0;
    for (const auto& label : image->Labels().All())
      if (label && label->LabelType == DicomLabel::ReferenceLine && label->Image() == other && label->Width + label->Height != 0)
        ++lines;
    EXPECT_EQ(lines, 1);
  }
  EXPECT_FALSE(log.join('|').contains("no orientation")) << log.join('|').toStdString();
  saveGrab(w, "frmDicomViewerAdv-automatic-mpr");
}

// The key images of a stored 12-image series, marked by a script of the developer tool as a user
// would (keys, clicks on KEY, "k"), read back from the archive database with sqlite3.
TEST_F(ExamViewerTest, KeyImagesMarkedByScriptAreStoredAndVisited) {
  if (!test::haveTool("sqlite3")) TAVREN_MISSING_TOOL() << "sqlite3 is not installed";
  const auto& folders = *test::examArchive().folders;
  const auto config = QString::fromStdString(folders.config().string());
  const auto at = [&](const QString& name) { return QString::fromStdString((folders.root() / name.toStdString()).string()); };
  const auto run = [&](const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(test::kExamViewerBin + program, QStringList(args) << "--config" << config);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(180000);
    return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
  };
  const auto stored = [&](const char* series) {
    QProcess sqlite;
    sqlite.start("sqlite3", {QString::fromStdString((folders.data() / "db" / "DICOM.sqlite").string()),
                             QStringLiteral("SELECT KeyImages FROM KeyImages WHERE SeriesUID = '%1'").arg(series)});
    sqlite.waitForFinished(30000);
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
  };
  // Runs the steps after opening the study as the shell does; the dumps' panes 1, in order.
  int runs = 0;
  const auto script = [&](const QStringList& steps) {
    QByteArray text;
    QStringList dumps;
    for (const QString& step : steps) {
      if (step == "dump") {
        dumps << at(QStringLiteral("keys%1-%2.json").arg(runs).arg(dumps.size()));
        text += "dump frmDicomViewerAdv " + dumps.back().toUtf8() + "\n";
      } else {
        text += step.toUtf8() + "\n";
      }
    }
    QFile file(at(QStringLiteral("keys%1.txt").arg(++runs)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text + "quit\n");
    file.close();
    const auto [rc, err] = run("pacstool", {"--user", "RAD48", "run", file.fileName()}, "pw48\n");
    EXPECT_EQ(rc, 0) << err.toStdString();
    QList<QJsonObject> panes;
    for (const QString& dump : dumps) {
      QFile f(dump);
      EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << dump.toStdString();
      panes << QJsonDocument::fromJson(f.readAll()).object()["state"].toObject()["ViewerH1"].toObject();
    }
    return panes;
  };
  const QString pane = "frmDicomViewerAdv.ViewerH(1)";
  const auto steps = [&](const char* key, int n) {
    QStringList s;
    for (int i = 0; i < n; ++i) s << "key " + pane + ".MyViewerM " + key;
    return s;
  };
  const QString click = "click " + pane + ".lblKey";
  ASSERT_EQ(run("TavrenWorkstation", {"--add-user", "RAD48", "--name", "HOUSE^GREG^"}, "pw48\n").first, 0);
  // Key images are marked by a logged-in user only.
  const auto refused = run("pacstool", {"key-images", "1.2.477.1", "|1|"});
  EXPECT_EQ(refused.first, 1);
  EXPECT_TRUE(refused.second.contains("needs a logged-in user")) << refused.second.toStdString();
  EXPECT_NE(stored("1.2.477.1"), "|1|");
  const auto keyImages = [&](const char* series, const char* text) {
    EXPECT_EQ(run("pacstool", {"--user", "RAD48", "key-images", series, text}, "pw48\n").first, 0) << text;
  };
  keyImages("1.2.477.1", "");

  // Marking 5, 2 and 9, then unmarking 2.
  QList<QJsonObject> d = script(QStringList{"call OpenStudyUID 1.2.477"} + steps("Right", 4) + QStringList{click} +
                                steps("Left", 3) + QStringList{click} + steps("Right", 7) + QStringList{click} +
                                steps("Left", 7) + QStringList{click, "dump"});
  ASSERT_EQ(d.size(), 1);
  EXPECT_EQ(d[0]["IntImg"].toInt(), 2);
  EXPECT_EQ(d[0]["images"].toInt(), 12);
  EXPECT_FALSE(d[0]["keyMarked"].toBool());
  EXPECT_EQ(d[0]["keyTip"].toString(), "key images: |5||9| (press 'k' to jump to images) ");
  EXPECT_EQ(stored("1.2.477.1"), "|5||9|");

  // With |12| image 2 shows unmarked and image 12 marked.
  keyImages("1.2.477.1", "|12|");
  d = script(QStringList{"call OpenStudyUID 1.2.477", "key " + pane + ".MyViewerM Right", "dump"} + steps("Right", 10) +
             QStringList{"dump"});
  ASSERT_EQ(d.size(), 2);
  EXPECT_EQ(d[0]["IntImg"].toInt(), 2);
  EXPECT_FALSE(d[0]["keyMarked"].toBool());
  EXPECT_EQ(d[1]["IntImg"].toInt(), 12);
  EXPECT_TRUE(d[1]["keyMarked"].toBool());

  // With |4||8| three "k" give 4, 8 and 4; another series' list is followed at once; a double
  // click (a click marking image 1 first) answered Yes empties the list.
  keyImages("1.2.477.1", "|4||8|");
  keyImages("1.2.471.1", "|2|");
  const QString k = "key " + pane + ".MyViewerM k";
  d = script({"call OpenStudyUID 1.2.477", k, "dump", k, "dump", k, "dump", "call OpenStudyUID 1.2.471", k, "dump",
              "call OpenStudyUID 1.2.477", "answer yes", "mouse " + pane + ".lblKey dblclick left 5,5", "dump"});
  ASSERT_EQ(d.size(), 5);
  EXPECT_EQ(d[0]["IntImg"].toInt(), 4);
  EXPECT_EQ(d[1]["IntImg"].toInt(), 8);
  EXPECT_EQ(d[2]["IntImg"].toInt(), 4);
  EXPECT_EQ(d[3]["SeriesUID"].toString(), "1.2.471.1");
  EXPECT_EQ(d[3]["IntImg"].toInt(), 2);
  EXPECT_EQ(d[4]["keyImages"].toString(), "");
  EXPECT_EQ(stored("1.2.477.1"), "");
  EXPECT_EQ(stored("1.2.471.1"), "|2|");
}

TEST_F(ExamViewerTest, StartUpHidesTheButtonsOfTheRoleAndFollowsTheSettings) {
  struct Case {
    const char* role;
    bool viewOnly;
    int qaOnly;
    QStringList hidden;
  };
  const Case cases[] = {
      {"Radiologist", false, 1, {}},
      {"RadTech", false, 0, {"cmdQAPassed", "cmdCaptureTransmit", "cmdTransmit"}},
      {"Department", true, 1, {"cmdResult", "cmdQAPassed", "cmdDelStudy", "cmdCaptureTransmit", "cmdTransmit", "cmdPrintMain"}},
      {"byLoc", true, 0, {"cmdResult", "cmdQAPassed", "cmdDelStudy", "cmdCaptureTransmit", "cmdTransmit", "cmdPrintMain"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    Client().ViewerType = c.role;
    Client().ViewOnlyMode = c.viewOnly;
    Client().Options.setValue("chkQAOnly", c.qaOnly);
    frmDicomViewerAdv* w = window();
    w->show();
    QStringList hidden;
    const QJsonObject buttons = w->scriptState()["buttons"].toObject();
    for (const QString& name : {"cmdResult", "cmdQAPassed", "cmdDelStudy", "cmdCaptureTransmit", "cmdTransmit", "cmdPrintMain"})
      if (!buttons[name].toBool()) hidden << name;
    EXPECT_EQ(hidden, c.hidden);
  }
  Client().ViewerType = "Radiologist";

  // The divider: a stored 40 gives the least width, none the default; the predefined labels.
  SaveSetting("PACS", "Main", "txtDividerX", "40");
  frmDicomViewerAdv* narrow = window();
  narrow->show();
  EXPECT_EQ(narrow->fraSeries->width(), panes::ToPixels(100));
  EXPECT_EQ(narrow->grdLabels->rowCount(), 6);
  EXPECT_EQ(narrow->grdLabels->item(5, 0)->text(), "Coccyx");
  DeleteSetting("PACS", "Main", "txtDividerX");
  frmDicomViewerAdv* wide = window();
  wide->show();
  EXPECT_EQ(wide->fraSeries->width(), panes::ToPixels(2500));
  EXPECT_TRUE(wide->scriptState()["commandBar"].toBool());

  // "AutoHide" 1: no command bar, the exam list and the panes at the top edge.
  Client().Settings.AutoHide = 1;
  frmDicomViewerAdv* top = window();
  top->LoadData("1.2.473");
  EXPECT_FALSE(top->scriptState()["commandBar"].toBool());
  EXPECT_EQ(top->PaneTop(), 0);
  EXPECT_EQ(top->ViewerH[1]->y(), 0);
  EXPECT_EQ(top->ViewerH[2]->y(), 0);
}

TEST_F(ExamViewerTest, EachViewerTypeKeepsItsOwnCaptionStateAndPlacement) {
  // The main viewer's placement and the past-exam viewer's, each under its own caption.
  SaveSetting("PACS", "WindowSize", "TAVREN PACS - View Exam Width", "9000");
  SaveSetting("PACS", "WindowSize", "TAVREN PACS - View Exam Height", "6000");
  SaveSetting("PACS", "WindowSize", "TAVREN PACS - View Exam - OTHER EXAM Width", "7500");
  SaveSetting("PACS", "WindowSize", "TAVREN PACS - View Exam - OTHER EXAM Height", "4500");
  frmDicomViewerAdv* main = window();
  main->show();
  EXPECT_EQ(main->windowTitle(), "TAVREN PACS - View Exam");
  EXPECT_FALSE(main->isMaximized());
  EXPECT_EQ(main->size(), QSize(600, 400));

  frmDicomViewerAdv* past = window("OTHER EXAM");
  past->LoadData("1.2.471");
  EXPECT_EQ(past->windowTitle(), "TAVREN PACS - View Exam - OTHER EXAM");
  EXPECT_TRUE(past->isMaximized());
  EXPECT_EQ(past->normalGeometry().size(), QSize(500, 300));
  // A past exam never opens result entry by itself.
  Client().Options.setValue("chkAutoOpenResultEntry", 1);
  static int made = 0;
  RegisterFormType("frmResultEntry", []() -> QWidget* {
    ++made;
    return nullptr;
  });
  past->LoadData("1.2.471");
  EXPECT_EQ(made, 0);
  frmDicomViewerAdv* multi = window("MULTI VIEW");
  multi->show();
  EXPECT_FALSE(multi->isMaximized());
  EXPECT_EQ(multi->windowTitle(), "TAVREN PACS - View Exam - MULTI VIEW");
}

TEST_F(ExamViewerTest, ResizeMaximiseAndDividerDragFollowTheArrangement) {
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.475");
  ASSERT_EQ(w->LayoutMode, 4);
  // A window made smaller than 4000 twips comes back at 4500.
  w->resize(panes::ToPixels(3000), panes::ToPixels(3000));
  QTest::qWaitFor([&] { return panes::WindowWidthTwips(w) == 4500; });
  EXPECT_EQ(panes::WindowWidthTwips(w), 4500);
  EXPECT_EQ(panes::WindowHeightTwips(w), 4500);
  w->resize(panes::ToPixels(15000), panes::ToPixels(12000));
  QTest::qWaitFor([&] { return w->width() == panes::ToPixels(15000); });
  const QRect before = w->ViewerH[2]->geometry();
  EXPECT_NEAR(before.width(), panes::ToPixels((panes::WindowWidthTwips(w) - 100) / 2.0), 1);

  // The maximise box of pane 2 selects it and puts it over the others; clearing it restores.
  QTest::mouseClick(w->ViewerH[2]->chkMax, Qt::LeftButton);
  EXPECT_EQ(w->ViewerMSel, 2);
  EXPECT_EQ(w->ViewerH[2]->geometry(), QRect(0, panes::ToPixels(1200), panes::ToPixels(panes::WindowWidthTwips(w) - 100),
                                             panes::ToPixels(panes::WindowHeightTwips(w) - 1650)));
  QTest::mouseClick(w->ViewerH[2]->chkMax, Qt::LeftButton);
  EXPECT_EQ(w->ViewerH[2]->geometry(), before);

  // A layout button re-arranges, the same one twice keeps the marks.
  w->cmdViewConfig[3]->click();
  w->cmdViewConfig[3]->click();
  EXPECT_EQ(usedPanes(w->scriptState()), (QList<int>{1, 2}));
  EXPECT_TRUE(w->ViewerH[3]->isHidden());

  // Dragging the divider sets the exam list's width; releasing it stores it.
  QWidget* bar = w->Picture3;
  ASSERT_FALSE(bar->isHidden());
  const int from = w->fraSeries->width();
  QMouseEvent hover(QEvent::MouseMove, QPointF(2, 5), bar->mapToGlobal(QPointF(2, 5)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &hover);
  QMouseEvent drag(QEvent::MouseMove, QPointF(62, 5), bar->mapToGlobal(QPointF(62, 5)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &drag);
  EXPECT_EQ(w->fraSeries->width(), from + 60);
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(62, 5), bar->mapToGlobal(QPointF(62, 5)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &up);
  EXPECT_EQ(GetSetting("PACS", "Main", "txtDividerX"), std::to_string(panes::ToTwips(from + 60)));

  // Closing the patient drops the layout: a resize then sizes no pane and shows only used ones.
  w->ClosePatient();
  EXPECT_EQ(w->LayoutMode, 0);
  EXPECT_TRUE(Client().StopRequested);
  EXPECT_FALSE(w->ViewerH[5]->Used);
}

TEST_F(ExamViewerTest, OpenDicomFileShowsOneFileInLayoutOneWithoutTheDatabase) {
  Client().DBConnection = nullptr;  // any statement would fail and be logged
  frmDicomViewerAdv* none = window();
  none->OpenDICOMFile("");
  EXPECT_FALSE(none->Loaded());
  EXPECT_TRUE(none->isHidden());

  frmDicomViewerAdv* w = window();
  w->OpenDICOMFile(kCtSmall);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->LayoutMode, 1);
  EXPECT_EQ(usedPanes(w->scriptState()), QList<int>{1});
  EXPECT_EQ(w->ViewerH[1]->IntImg, 1);
  EXPECT_EQ(w->ViewerH[1]->ViewerM()->Images().Count(), 1);
  EXPECT_EQ(w->TreeView1->topLevelItemCount(), 0);
  EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString();
  EXPECT_TRUE(w->CurrentImage());
  saveGrab(w, "frmDicomViewerAdv-file");

  w->OpenDICOMFile("/nonexistent/x.dcm");
  EXPECT_TRUE(log.join('|').contains("OpenDICOMFile")) << log.join('|').toStdString();
}

// The developer tool opens a study the way the shell does and dumps the window.
TEST_F(ExamViewerTest, PacstoolDumpsAndGrabsTheOpenedStudy) {
  const auto config = QString::fromStdString(test::examArchive().folders->config().string());
  const auto at = [&](const char* name) { return QString::fromStdString((test::examArchive().folders->root() / name).string()); };
  const auto run = [&](const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start(test::kExamViewerBin + program, QStringList(args) << "--config" << config);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
  };
  auto [rc, err] = run("TavrenWorkstation", {"--add-user", "RAD47", "--name", "HOUSE^GREG^"}, "pw47\n864\n");
  ASSERT_EQ(rc, 0) << err.toStdString();
  // Each study in turn through the shell's entry, one dump and one grab each.
  const QStringList studies = {"1.2.475", "1.2.471", "1.2.482", "1.2.492", "1.2.440", "1.2.450", "1.2.460"};
  QByteArray text;
  for (const QString& study : studies) {
    text += "call OpenStudyUID " + study.toUtf8() + "\n";
    text += "dump frmDicomViewerAdv " + at(qPrintable(study + ".json")).toUtf8() + "\n";
    text += "grab frmDicomViewerAdv " + at(qPrintable(study + ".png")).toUtf8() + "\n";
  }
  // The image commands and the DICOM copy by the tool's clicks, the file name answered.
  text += "call OpenStudyUID 1.2.471\nclick frmDicomViewerAdv.cmdTools2(4)\nclick frmDicomViewerAdv.cmdToolsFlip(0)\n"
          "click frmDicomViewerAdv.cmdToolsFlip(2)\nanswer " + at("copy.dcm").toUtf8() +
          "\nclick frmDicomViewerAdv.cmdExportDicom\ndump frmDicomViewerAdv " + at("commands.json").toUtf8() + "\n";
  QFile script(at("viewer.txt"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(text + "quit\n");
  script.close();
  std::tie(rc, err) = run("pacstool", {"--user", "RAD47", "run", script.fileName()}, "pw47\n");
  ASSERT_EQ(rc, 0) << err.toStdString();
  const auto dumped = [&](const QString& study) {
    QFile dump(at(qPrintable(study + ".json")));
    EXPECT_TRUE(dump.open(QIODevice::ReadOnly)) << study.toStdString();
    return QJsonDocument::fromJson(dump.readAll()).object()["state"].toObject();
  };
  struct Expected {
    int layout;
    QString pane2Series;
    int thumbnails;
  };
  const std::map<QString, Expected> expected = {
      {"1.2.475", {4, "1.2.475.2", 5}}, {"1.2.471", {1, "", 0}}, {"1.2.482", {2, "", 2}}, {"1.2.492", {1, "", 2}},
      {"1.2.440", {4, "", 0}},          {"1.2.450", {4, "", 2}}, {"1.2.460", {1, "", 0}}};
  for (const QString& study : studies) {
    SCOPED_TRACE(study.toStdString());
    const QJsonObject d = dumped(study);
    const Expected& e = expected.at(study);
    EXPECT_EQ(d["caption"].toString(), "TAVREN PACS - View Exam");
    EXPECT_EQ(d["StudyUID"].toString(), study);
    EXPECT_EQ(d["LayoutMode"].toInt(), e.layout);
    EXPECT_EQ(pane(d, 2)["SeriesUID"].toString(), e.pane2Series);
    EXPECT_EQ(d["thumbnails"].toInt(), e.thumbnails);
    EXPECT_EQ(d["examList"].toObject()["visible"].toBool(), e.thumbnails >= 2);
    EXPECT_TRUE(d["buttons"].toObject()["cmdResult"].toBool());
    EXPECT_FALSE(QImage(at(qPrintable(study + ".png"))).isNull());
  }
  const QJsonObject commands = dumped("commands");
  const QJsonObject shown = pane(commands, 1)["imageStates"].toArray()[0].toObject();
  EXPECT_LT(shown["width"].toInt(), 0);
  EXPECT_EQ(shown["flip"].toInt(), 2);
  QProcess dcmdump;
  dcmdump.start("dcmdump", {at("copy.dcm")});
  ASSERT_TRUE(dcmdump.waitForFinished(30000));
  EXPECT_TRUE(QString::fromUtf8(dcmdump.readAllStandardOutput()).contains("=LittleEndianImplicit"));
  const QJsonObject ct = dumped("1.2.475");
  EXPECT_EQ(ct["ViewerMSel"].toInt(), 2);
  EXPECT_EQ(pane(ct, 2)["SeriesNum"].toString(), "2");
  EXPECT_GT(pane(ct, 4)["width"].toDouble(), 0);
}

// At the normal size (a 1600 x 1000 screen) each pane's caption lies clear of the cached mark and of
// the tool buttons; it shows whole in one pane, and in four at least its ends, the patient's name
// and the study date, with "..." for what the room cannot hold.
TEST_F(ExamViewerTest, PaneCaptionsLieClearOfTheButtonsAndKeepTheirEnds) {
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.477");
  w->resize(1600, 1000);
  for (int layout : {1, 4}) {
    SCOPED_TRACE(layout);
    w->cmdViewConfig[static_cast<std::size_t>(layout)]->click();
    QApplication::processEvents();
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
      w->grab().save(QStringLiteral("%1/frmDicomViewerAdv-%2.png").arg(QString::fromLocal8Bit(dir)).arg(layout));
    int shown = 0;
    for (int i = 1; i <= 4; ++i) {
      const DViewer& pane = *w->ViewerH[static_cast<std::size_t>(i)];
      if (!pane.isVisible() || pane.lblSeriesDesc->text().isEmpty()) continue;
      SCOPED_TRACE(i);
      ++shown;
      const QLabel& label = *pane.lblSeriesDesc;
      EXPECT_GE(label.geometry().left(), pane.lblCached->geometry().right() + 1);
      EXPECT_LE(label.geometry().right(), pane.fraTool->geometry().left() - 1);
      const QString caption = label.text();
      ASSERT_TRUE(caption.startsWith("PAT_1.2.477 CHEST ANGIO SERIES") && caption.endsWith("20220307"));
      const int room = label.contentsRect().width();
      if (layout == 1) {
        EXPECT_LE(label.fontMetrics().horizontalAdvance(caption), room);
      }
      const QString drawn = label.fontMetrics().elidedText(caption, Qt::ElideMiddle, room);
      EXPECT_TRUE(drawn.startsWith("PAT_1.2.477") && drawn.endsWith("20220307")) << drawn.toStdString();
    }
    EXPECT_EQ(shown, layout == 1 ? 1 : 2);
  }
}

// The mouse-function panel at the normal size: every frame caption and tool name shows whole, inside
// the panel.
TEST_F(ExamViewerTest, TheToolsPanelShowsEveryCaptionWhole) {
  frmDicomViewerAdv* w = window();
  w->LoadData("1.2.477");
  w->resize(1600, 1000);
  w->cmdTools1_Click(1);
  QApplication::processEvents();
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
    w->grab().save(QString::fromLocal8Bit(dir) + "/frmDicomViewerAdv-tools.png");
  QWidget* panel = w->fraContextA;
  ASSERT_TRUE(panel->isVisible());
  int checked = 0;
  for (QWidget* child : panel->findChildren<QWidget*>()) {
    auto* box = qobject_cast<QGroupBox*>(child);
    auto* button = qobject_cast<QAbstractButton*>(child);
    if ((!box && !button) || !child->isVisible()) continue;
    const QString caption = box ? box->title() : button->text();
    SCOPED_TRACE(caption.toStdString());
    ++checked;
    EXPECT_TRUE(panel->rect().contains(QRect(child->mapTo(panel, QPoint(0, 0)), child->size())));
    // A push button's hint asks for more than its words; its words must fit.
    const int needs = box                                  ? box->minimumSizeHint().width()
                      : qobject_cast<QPushButton*>(button) ? button->fontMetrics().horizontalAdvance(caption) + 8
                                                           : button->sizeHint().width();
    EXPECT_GE(child->width(), needs);
  }
  EXPECT_GT(checked, 20);
}
