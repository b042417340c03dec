// The information labels, orientation markers and bars over a control's images, the outline of a
// label being drawn, the label-details window's choices and the image tab window.
#include "client/imaging/tests/ImagingFixtures.h"
#include "client/viewer-control/LabelForm.h"
#include "client/viewer-control/ViewerFunctions.h"
#include "client/viewer-control/frmDicomViewerTab.h"
#include "client/viewer-control/tests/DViewerFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QTest>

using namespace tavren;
using namespace tavren::client;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// An axial CT slice of a round phantom, facing the viewer: the patient's right on the left.
client::test::Fixture CtSlice(int number) {
  client::test::Fixture f;
  f.width = f.height = 128;
  f.pixels.resize(128 * 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const int dx = x - 64, dy = y - 64, r2 = dx * dx + dy * dy;
      f.pixels[static_cast<std::size_t>(y * 128 + x)] =
          static_cast<std::int16_t>(r2 < 50 * 50 ? (r2 < 12 * 12 ? 1000 + number * 20 : 40) : -1000);
    }
  f.spacing = std::array<double, 2>{0.7, 0.7};
  f.orientation = std::array<double, 6>{1, 0, 0, 0, 1, 0};
  f.position = std::array<double, 3>{0, 0, number * 5.0};
  f.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.50.1." + std::to_string(number);
  f.texts = {{0x0008, 0x0060, "CT"},       {0x0010, 0x0010, "DOE^JOHN"},  {0x0010, 0x0020, "12345"},
             {0x0008, 0x0023, "20160305"}, {0x0008, 0x0033, "143015"},    {0x0018, 0x0050, "5"},
             {0x0018, 0x9004, "PRODUCT"},  {0x0028, 0x1050, "40"},        {0x0028, 0x1051, "400"}};
  return f;
}

int CountMadeBy(const DicomImage& image, const QString& maker, int kind = -1) {
  int n = 0;
  for (const auto& l : image.Labels().All()) n += l->Maker == maker && (kind < 0 || l->LabelType == kind);
  return n;
}

class ViewerLabelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavren::test::scriptedPrompts();
    for (QWidget* f : LoadedForms()) UnloadForm(f);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ResetClientState();
    DViewer::CurrentLabel().reset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DeleteSetting("PACS", "WindowSize");
  }
  void TearDown() override {
    DViewer::CurrentLabel().reset();
    QLocale::setDefault(QLocale::c());
  }
  std::shared_ptr<DicomImage> open(const client::test::Fixture& f, const char* name) {
    return client::test::OpenFixture(dir, f, name);
  }
  void setBoxes(const QString& first, const QString& second) {
    Client().Options.setText(QStringLiteral("txtAddElement(0)"), first);
    Client().Options.setText(QStringLiteral("txtAddElement(1)"), second);
  }

  tavren::test::TempSuiteFolders folders;  // the settings the test writes stay in it
  tavren::test::TempDir dir;
};

TEST_F(ViewerLabelsTest, InformationTextReadsTheTwoChosenElements) {
  auto f = CtSlice(1);
  f.texts.push_back({0x0028, 0x0030, "0.5\\0.5"});
  const auto image = open(f, "ct.dcm");
  ASSERT_TRUE(image);
  setBoxes("0018,0050", "0028,0030");
  const QString head = kCrLf + "DOE JOHN" + kCrLf + " Pat.ID: 12345" + kCrLf + "3/5/2016" + kCrLf;
  const QString text = modViewerFunctions::ImageLabelText(*image);
  EXPECT_TRUE(text.startsWith(head)) << text.toStdString();
  // The locale's long time; the workstation may set a narrow blank before the day half.
  EXPECT_EQ(QString(text).replace(QChar(0x202F), QLatin1Char(' ')), head + "2:30:15 PM" + kCrLf + "5  0.5  ");

  const struct {
    const char *first, *second, *extra;
  } boxes[] = {
      {"", "", ""},                                 // nothing chosen: the text ends after the time
      {"0010", "", ""},                             // no element
      {"0018,9004", "0018,7FFF", "  "},             // from 8000 an element reads negative: none
      {"FFFE,E000", "0028,0031", "  "},             // nor is a group from 8000; a missing element shows blank
      {" 0018 , 0050 ,x", "zz,0050", "5  "},        // blanks do not count; non-hexadecimal is none
      {"0000,0050", "0018,0000", ""},               // nor is a zero group or element
      {"10018,0050", "0018,00050", ""},             // nor more than four digits
  };
  for (const auto& b : boxes) {
    setBoxes(b.first, b.second);
    const QString t = modViewerFunctions::ImageLabelText(*image);
    EXPECT_EQ(t.section(kCrLf, 5), QString::fromLatin1(b.extra)) << b.first << " / " << b.second;
  }

  // Without content date, time or ID the lines stay, empty.
  const auto bare = open(client::test::Fixture{}, "bare.dcm");
  setBoxes("", "");
  EXPECT_EQ(modViewerFunctions::ImageLabelText(*bare), kCrLf + "DOE JANE" + kCrLf + " Pat.ID: P44" + kCrLf + kCrLf + kCrLf);
}

TEST_F(ViewerLabelsTest, AddImageLabelsAddsThreeUnlessTheSettingIsOffAndNotForced) {
  const auto image = open(CtSlice(1), "ct.dcm");
  ASSERT_TRUE(image);
  Client().Settings.ViewLabels = 0;
  modViewerFunctions::AddImageLabels(image, false);
  EXPECT_EQ(image->Labels().Count(), 0);
  modViewerFunctions::AddImageLabels(image, true);
  ASSERT_EQ(image->Labels().Count(), 3);
  const struct {
    double top, left, height, width;
    int alignment;
    bool text;
  } expected[] = {{0, 0, 500, 500, 0, true}, {500, 0, 500, 500, 8, false}, {0, 400, 500, 600, 2, false}};
  for (int i = 0; i < 3; ++i) {
    const auto& l = *image->Labels().Item(i + 1);
    const auto& e = expected[i];
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(l.LabelType, DicomLabel::Text);
    EXPECT_TRUE(l.CellCoordinates);
    EXPECT_EQ(std::tuple(l.Top, l.Left, l.Height, l.Width, l.FontSize, l.Alignment),
              std::tuple(e.top, e.left, e.height, e.width, 20.0, e.alignment));
    EXPECT_EQ(l.LabelText.isEmpty(), !e.text);
    EXPECT_EQ(l.Maker, kInfoLabelMaker);
  }
  // A caller that adds again without clearing gets the text twice, as it asked.
  Client().Settings.ViewLabels = 1;
  modViewerFunctions::AddImageLabels(image, false);
  EXPECT_EQ(image->Labels().Count(), 6);
}

TEST_F(ViewerLabelsTest, RefreshingReplacesOnlyTheControlsOwnLabels) {
  tavren::test::RecordingHost host;
  host.resize(700, 700);
  auto* pane = new DViewer(&host);
  pane->setGeometry(0, 0, 700, 700);
  pane->SetShowFrame(true);
  for (int i = 1; i <= 4; ++i)
    pane->MyViewerM->Images().Add(open(CtSlice(i), QStringLiteral("ct%1.dcm").arg(i).toLatin1().constData()));
  pane->SetSmoothing();
  pane->Tile(2, 2);
  pane->ChangeImage(1, 0, true);
  pane->AddCaption(QStringLiteral("DOE_JOHN CHEST AXIAL 5MM"));
  host.show();
  Client().Settings.ViewLabels = 1;
  setBoxes("0018,0050", "0028,1050");
  // What the user drew before stays: a measurement line and a marker word of their own.
  const auto first = pane->MyViewerM->Images().Item(1);
  auto line = first->Labels().AddNew();
  line->LabelType = DicomLabel::Line;
  line->Width = line->Height = 40;
  auto word = first->Labels().AddNew();
  word->LabelType = DicomLabel::Marker;
  word->LabelText = QStringLiteral("LEFT");

  for (int i = 0; i < 10; ++i) pane->RefreshLabels();
  for (int i = 1; i <= 4; ++i) {
    const auto image = pane->MyViewerM->Images().Item(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(CountMadeBy(*image, kInfoLabelMaker, DicomLabel::Text), 3);
    EXPECT_EQ(CountMadeBy(*image, kMarkerLabelMaker, DicomLabel::Marker), 8);
    EXPECT_EQ(CountMadeBy(*image, kMarkerLabelMaker, DicomLabel::Bar), 2);
    EXPECT_EQ(image->Labels().Count(), i == 1 ? 15 : 13);
  }
  EXPECT_EQ(first->Labels().Item(1), line);
  EXPECT_EQ(first->Labels().Item(2), word);

  // The markers as the control sets them: a black bold word under a white one at each side.
  const struct {
    double left, top;
    int alignment;
    const char* text;
  } sides[] = {{0, 500, 0, "LEFT"}, {400, 0, 1, "TOP"}, {800, 500, 2, "RIGHT"}, {400, 800, 9, "BOTTOM"}};
  const auto& labels = first->Labels().All();
  const auto markersAt = std::find_if(labels.begin(), labels.end(), [](const auto& l) { return l->Maker == kMarkerLabelMaker; });
  ASSERT_EQ(labels.end() - markersAt, 10);
  for (int k = 0; k < 8; ++k) {
    const DicomLabel& m = **(markersAt + k);
    const auto& s = sides[k % 4];
    const bool shadow = k < 4;
    SCOPED_TRACE(k);
    EXPECT_EQ(std::tuple(m.Left, m.Top, m.Width, m.Height, m.Alignment, m.LabelText),
              std::tuple(s.left, s.top, 200.0, 200.0, s.alignment, QString::fromLatin1(s.text)));
    EXPECT_EQ(m.ForeColour, shadow ? 0u : 0xFFFFFFu);
    EXPECT_EQ(m.FontName, shadow ? QStringLiteral("Arial Bold") : QStringLiteral("Arial"));
    EXPECT_TRUE(m.CellCoordinates);
  }
  const DicomLabel& upright = **(markersAt + 8);
  const DicomLabel& lying = **(markersAt + 9);
  EXPECT_EQ(std::tuple(upright.Left, upright.Top, upright.Width, upright.Height), std::tuple(35.0, 350.0, 25.0, 300.0));
  EXPECT_EQ(std::tuple(lying.Left, lying.Top, lying.Width, lying.Height), std::tuple(387.5, 950.0, 250.0, -30.0));

  // The pane's dump lists the current image's labels; the picture shows them.
  const QJsonArray dumped = pane->scriptState()["labels"].toArray();
  ASSERT_EQ(dumped.size(), 15);
  EXPECT_EQ(dumped[2]["maker"].toString(), kInfoLabelMaker);
  EXPECT_TRUE(dumped[2]["text"].toString().contains("5  40  "));
  EXPECT_EQ(dumped[14]["kind"].toInt(), DicomLabel::Bar);
  const QImage withLabels = pane->grab().toImage();
  if (const char* shots = std::getenv("TAVREN_SCREENSHOT_DIR"))
    withLabels.save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("DViewerLabels.png")));

  // No side markers: markers and bars go, the information stays.
  Client().Settings.ShowAnat = 0;
  pane->Labels_RefreshAll();
  EXPECT_EQ(CountMadeBy(*first, kMarkerLabelMaker), 0);
  EXPECT_EQ(CountMadeBy(*first, kInfoLabelMaker), 3);
  EXPECT_NE(pane->grab().toImage(), withLabels);
  // Labels switched off: every label goes, the user's too.
  Client().Settings.ViewLabels = 0;
  pane->RefreshLabels();
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(pane->MyViewerM->Images().Item(i)->Labels().Count(), 0);
}

TEST_F(ViewerLabelsTest, ApplyLabelOutlinesAndLeavesTheLabelAsItWas) {
  DicomViewer viewer;
  viewer.resize(200, 200);
  viewer.Images().Add(open(CtSlice(1), "ct.dcm"));
  const auto image = viewer.Images().Item(1);
  image->StretchToFit = true;
  const QImage before = viewer.Render();

  // A text label is outlined as its box and is a text label again afterwards.
  auto text = std::make_shared<DicomLabel>();
  text->LabelText = QStringLiteral("note");
  text->Transparent = false;
  text->Left = 40;
  text->Top = 50;
  text->Width = 100;
  text->Height = 60;
  modViewerFunctions::ApplyLabel(&viewer, text.get());
  EXPECT_EQ(std::tuple(text->LabelType, text->Transparent, text->Outline), std::tuple(int(DicomLabel::Text), false, false));
  const QImage outlined = viewer.Render();
  EXPECT_NE(outlined.pixel(90, 50), before.pixel(90, 50));   // top edge of the box
  EXPECT_NE(outlined.pixel(40, 80), before.pixel(40, 80));   // left edge
  EXPECT_EQ(outlined.pixel(90, 80), before.pixel(90, 80));   // inside: no text drawn
  modViewerFunctions::ApplyLabel(&viewer, text.get());
  EXPECT_EQ(viewer.Render(), before);

  // A polygon's outline is an open line: its closing side is not drawn while it is dragged.
  auto polygon = std::make_shared<DicomLabel>();
  polygon->LabelType = DicomLabel::Polygon;
  for (const QPointF p : {QPointF(20, 20), QPointF(180, 20), QPointF(180, 180)}) polygon->AddPoint(p.x(), p.y());
  modViewerFunctions::ApplyLabel(&viewer, polygon.get());
  const QImage open = viewer.Render();
  EXPECT_NE(open.pixel(100, 20), before.pixel(100, 20));
  EXPECT_EQ(open.pixel(100, 100), before.pixel(100, 100));  // on the diagonal that would close it
  EXPECT_EQ(polygon->LabelType, DicomLabel::Polygon);
  modViewerFunctions::ApplyLabel(&viewer, polygon.get());
  EXPECT_EQ(viewer.Render(), before);

  // Nothing to draw on or nothing to draw: nothing happens.
  modViewerFunctions::ApplyLabel(nullptr, text.get());
  modViewerFunctions::ApplyLabel(&viewer, nullptr);
  EXPECT_EQ(viewer.Render(), before);
}

TEST_F(ViewerLabelsTest, LabelFormChoicesStyleTheLabelBeingDrawn) {
  EXPECT_THROW(modViewerFunctions::ApplyLabelStyle(), ClientError);  // no label being drawn
  LabelForm& form = LabelForm::Default();
  EXPECT_EQ(&LabelForm::Default(), &form);  // one window for the client
  EXPECT_FALSE(form.isVisible());           // loaded by a routine, not shown
  EXPECT_EQ(std::tuple(form.LabelTypeBoxTag(), form.AlignmentBoxTag(), form.LineWidth->text(), form.FontDisplay->text()),
            std::tuple(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("3"), QStringLiteral("Arial")));
  EXPECT_TRUE(form.Transparent->isChecked() && form.ImageScale->isChecked() && form.LabelType[0]->isChecked());
  EXPECT_EQ(form.FontDisplay->font().pointSizeF(), 18);
  form.show();

  // The frames' tags follow the option clicks.
  QTest::mouseClick(form.LabelType[10], Qt::LeftButton);
  QTest::mouseClick(form.Alignment[2], Qt::LeftButton);
  EXPECT_EQ(form.LabelTypeBoxTag(), QStringLiteral("10"));
  EXPECT_EQ(form.AlignmentBoxTag(), QStringLiteral("2"));

  // A cancelled colour chooser keeps the colour; a chosen one takes its place.
  auto& prompts = ui::prompts();
  prompts.queueAnswer("cancel");
  QTest::mouseClick(form.ForeColour, Qt::LeftButton);
  EXPECT_EQ(form.ForeColour->BackColor(), 0xC0FFFFu);
  prompts.queueAnswer("&H0000FF");
  QTest::mouseClick(form.BackColour, Qt::LeftButton);
  EXPECT_EQ(form.BackColour->BackColor(), 0x0000FFu);
  EXPECT_EQ(prompts.transcript().back().kind, ui::PromptKind::Colour);

  // A bold italic font: its words follow the name, and the box takes the font.
  prompts.queueAnswer("Arial,12,bold,italic");
  QTest::mouseClick(form.FontDisplay, Qt::LeftButton);
  EXPECT_EQ(form.FontDisplay->text(), QStringLiteral("Arial Bold Italic"));
  EXPECT_TRUE(form.FontDisplay->font().bold() && form.FontDisplay->font().italic());
  EXPECT_EQ(form.FontDisplay->font().pointSizeF(), 12);
  prompts.queueAnswer("cancel");
  QTest::mouseClick(form.FontDisplay, Qt::LeftButton);
  EXPECT_EQ(form.FontDisplay->text(), QStringLiteral("Arial Bold Italic"));

  // "OK" hides the window; its choices stay.
  QTest::mouseClick(form.OK, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(LoadedDefaultForm(QStringLiteral("LabelForm")), &form);

  auto label = std::make_shared<DicomLabel>();
  label->LabelText = QStringLiteral("Spine");
  label->Left = 10;
  label->Top = 10;
  label->LineWidth = 3;
  DViewer::CurrentLabel() = label;
  modViewerFunctions::ApplyLabelStyle();
  EXPECT_EQ(std::tuple(label->FontName, label->FontSize, label->ForeColour, label->BackColour, label->LineWidth, label->Alignment),
            std::tuple(QStringLiteral("Arial Bold Italic"), 12.0, 0xC0FFFFu, 0x0000FFu, 1, 2));
  // Drawn in bold italic, not as the plain family.
  const auto draw = [&](const QString& font) {
    label->FontName = font;
    label->Alignment = 0;
    QImage out(200, 60, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    label->Draw(painter, QTransform(), QSizeF(out.size()));
    return out;
  };
  EXPECT_NE(draw(QStringLiteral("Arial Bold Italic")), draw(QStringLiteral("Arial")));
}

TEST_F(ViewerLabelsTest, ImageTabFillsTheWindowAndKeepsItsFloor) {
  RegisterLabelWindows();
  auto* tab = qobject_cast<frmDicomViewerTab*>(NewForm(QStringLiteral("frmDicomViewerTab")));
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->windowTitle(), QStringLiteral("Image Tab"));
  EXPECT_TRUE(tab->windowState() & Qt::WindowMaximized);
  tab->show();
  tab->setWindowState(Qt::WindowNoState);
  tab->resize(600, 400);
  QTRY_COMPARE(tab->size(), QSize(600, 400));
  EXPECT_EQ(tab->Viewer->size(), QSize(Twips(9000 - 100), Twips(6000 - 250)));
  // 600 by 600 twips comes back at 1000 by 1000.
  tab->resize(Twips(600), Twips(600));
  QTRY_COMPARE(tab->size(), QSize(Twips(1000), Twips(1000)));
  // Esc presses "Close", which unloads the window.
  QPointer<frmDicomViewerTab> alive(tab);
  QApplication::setActiveWindow(tab);
  ASSERT_TRUE(QTest::qWaitForWindowActive(tab));
  QTest::keyClick(tab, Qt::Key_Escape);
  EXPECT_FALSE(LoadedForms().contains(tab));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
}

}  // namespace
