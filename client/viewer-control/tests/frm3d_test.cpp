// The 3D window offscreen: its modes through a script, the presets and tables its controls
// build, the stored window slots, the mouse on the views, and series that give no volume.
#include "client/core/LogRoutines.h"
#include "client/imaging/DicomViewer.h"
#include "client/imaging/VolumeView.h"
#include "client/imaging/tests/ImagingFixtures.h"
#include "client/viewer-control/frm3D.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "platform/ui/InputSimulation.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace tavren::client {
namespace {

// Drives the 3D window through script commands and simulated mouse events, then checks its
// controls, JSON state dump, voxel tables and rendered pixels. The fixture writes 40 synthetic
// slices to a temporary folder and shows a window whose collection is still empty. Fill loads the
// slices, a mode click builds the views from them, and the helpers read back what the viewer then
// holds. So a test fills the collection first, picks a mode next, and only then asks for an image.
// Log lines are collected as well: an empty log stands for a volume built without complaint, and
// the failure test searches the log for the reason.
constexpr int kSide = 48;
constexpr int kSlices = 40;

// Soft tissue with a cube of bone in the middle; stored signed, so the volume's values are these
// plus 1024.
test::Fixture Slice(int z)
{
    test::Fixture f;
    f.width = f.height = kSide;
    f.orientation = std::array<double, 6>{1, 0, 0, 0, 1, 0};
    // One millimetre between slices and between pixels gives cubic voxels, so distances in the
    // tests count the same along each axis.
    f.position = std::array<double, 3>{0, 0, z * 1.0};
    f.spacing = std::array<double, 2>{1, 1};
    // The last part is z + 1, so the series uses 1 to 40, and the extra slice made with z =
    // kSlices gets 41 without a clash.
    f.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.106." + std::to_string(z + 1);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // The cube is 16 voxels wide each way: 16 to 31 in x and y, 12 to 27 in z, centred in
            // the volume. Its 976 becomes 2000 and the surrounding -1000 becomes 24, the two
            // values that the table and volume checks look for.
            const bool cube = x >= 16 && x < 32 && y >= 16 && y < 32 && z >= 12 && z < 28;
            f.pixels.push_back(static_cast<std::int16_t>(cube ? 2000 - 1024 : -1000));
        }
    return f;
}

// Owns the window, the script runner and the collected log of one test. The window is registered
// under the name the scripts use, and the files are written but not read until Fill, so a test can
// also start from an empty collection.
class Frm3DTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tavren::test::scriptedPrompts();
        SetLogSink([this](const QString& line) { log << line; });
        for (int z = 0; z < kSlices; ++z)
            files.push_back(dir / ("slice" + std::to_string(z) + ".dcm"));
        for (int z = 0; z < kSlices; ++z)
            test::WriteFixture(files[static_cast<std::size_t>(z)].string(), Slice(z));
        form = new frm3D;
        form->resize(1100, 800);
        form->show();
        runner.registerForm("frm3D", form);
    }
    void TearDown() override
    {
        // The window goes while the sink is still set, so what it logs on closing still has a live
        // list to land in. The sink then has to be cleared, because its lambda holds this fixture,
        // which ends with the test.
        delete form;
        SetLogSink(nullptr);
    }
    // A failed ASSERT leaves only this helper, not the test that called it: the failure is
    // recorded and the test carries on. The same holds for Run.
    void Fill()
    {
        for (const auto& file : files)
            ASSERT_TRUE(form->Collection.ReadFile(file.string()));
    }
    // Goes through the script's dump command and a JSON file that is reused by each call. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value; an
    // unreadable file gives an empty object, whose lookups yield zeros and empty strings.
    QJsonObject Dump()
    {
        const std::string path = (dir / "dump.json").string();
        EXPECT_TRUE(runner.runText("dump frm3D " + path)) << runner.error();
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    void Run(const std::string& script) { ASSERT_TRUE(runner.runText(script)) << runner.error(); }
    // Does nothing unless the environment names a folder for the screenshots, so ordinary runs
    // leave no pictures behind.
    void Grab(const char* name)
    {
        if (const char* shots = std::getenv("TAVREN_SCREENSHOT_DIR"))
            Run("grab frm3D " + std::string(shots) + "/" + name + ".png");
    }
    // Viewer images count from 1, while the arrays in the dump count from 0: Item(1) is images[0].
    // Ask again after each mode click, since the click puts other images in the viewer.
    std::shared_ptr<DicomImage> First() const { return form->Viewer->Images().Item(1); }
    // The tile depends on the column count, so a centre taken in one mode is not valid after a
    // change to another layout.
    QPoint Centre(int index) const { return form->Viewer->TileRect(index).center(); }

    tavren::test::TempSuiteFolders folders;
    tavren::test::TempDir dir;
    std::vector<std::filesystem::path> files;
    frm3D* form = nullptr;
    ui::ScriptRunner runner;
    QStringList log;
};

// Runs the three modes one after another on the same window, so each block also shows that the
// images, columns and enabled controls of the mode before are replaced: CutLine, for one, is off
// in MPR and on again in MIP.
TEST_F(Frm3DTest, ModesSetTheirControlsAndImages)
{
    Fill();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("3D VIEW"));
    EXPECT_TRUE(form->Rotate->isChecked());
    EXPECT_TRUE(form->chkHD->isChecked());
    EXPECT_FALSE(form->fra3D[0]->isEnabled());

    Run("click frm3D.MPR");
    QJsonObject state = Dump()["state"].toObject();
    EXPECT_EQ(form->lblMode->text(), QStringLiteral("1"));
    QJsonArray images = state["images"].toArray();
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].toObject()["kind"].toInt(), VolumeView::Reformatted);
    EXPECT_EQ(images[0].toObject()["viewMode"].toInt(), 2);
    EXPECT_EQ(images[1].toObject()["viewMode"].toInt(), 1);
    EXPECT_EQ(images[0].toObject()["labels"].toInt(), 5) << "four orientation words and the other's reference line";
    EXPECT_EQ(state["columns"].toInt(), 2);
    EXPECT_FALSE(form->CutLine->isEnabled());
    EXPECT_FALSE(form->Skin->isEnabled());
    EXPECT_FALSE(form->fra3D[2]->isEnabled());
    // Each reformat shows where the other cuts it.
    const auto line = First()->Labels().Item(5);
    ASSERT_EQ(line->LabelType, DicomLabel::ReferenceLine);
    // Label 5 follows the four orientation words. The two reformats stand at right angles, so the
    // other one appears as an upright line: no width, and longer than 20, half the slice count.
    // The sign of the height depends on the drawing direction, hence the absolute value.
    EXPECT_NEAR(line->Width, 0, 1e-6);
    EXPECT_GT(std::abs(line->Height), kSlices / 2);
    Grab("frm3D_MPR");

    Run("click frm3D.MIP");
    state = Dump()["state"].toObject();
    EXPECT_EQ(form->lblMode->text(), QStringLiteral("2"));
    images = state["images"].toArray();
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].toObject()["kind"].toInt(), VolumeView::Projection);
    // Width 2300 around level 1600 spans about 450 to 2750, so the cube at 2000 falls inside it
    // and the surroundings at 24 fall below.
    EXPECT_EQ(images[0].toObject()["width"].toInt(), 2300);
    EXPECT_EQ(images[0].toObject()["level"].toInt(), 1600);
    EXPECT_TRUE(images[0].toObject()["fullQuality"].toBool());
    EXPECT_TRUE(form->CutLine->isEnabled());
    EXPECT_TRUE(form->CutRectangle->isEnabled());
    EXPECT_FALSE(form->Bone->isEnabled());
    EXPECT_TRUE(form->fra3D[0]->isEnabled());
    EXPECT_EQ(state["columns"].toInt(), 1);
    Grab("frm3D_MIP");

    Run("click frm3D.VR");
    state = Dump()["state"].toObject();
    EXPECT_EQ(form->lblMode->text(), QStringLiteral("3"));
    images = state["images"].toArray();
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].toObject()["kind"].toInt(), VolumeView::Rendering);
    EXPECT_EQ(images[0].toObject()["viewMode"].toInt(), 1);
    EXPECT_TRUE(form->Skin->isEnabled());
    EXPECT_TRUE(form->Bone->isEnabled());
    EXPECT_EQ(form->Slider1[0]->value(), 670);
    EXPECT_EQ(form->sldrDepth[0]->value(), 2200);
    EXPECT_EQ(form->sliTrans[1]->value(), 15);
    // The new rendering keeps the start table (which shows the cube, 2000, in grey) until a band
    // changes with a 3D image active.
    EXPECT_EQ(First()->View3D()->Table(), RenderingStartTable());
    // The same preset is clicked twice. The first click finds no active image and leaves the table
    // alone; the mouse click in between makes the rendering active, and only then does the preset
    // reach its table.
    Run("click frm3D.cmdPreset(1)");
    EXPECT_EQ(First()->View3D()->Table(), RenderingStartTable());
    Run("mouse frm3D.Viewer click 1 " + std::to_string(Centre(1).x()) + "," + std::to_string(Centre(1).y()));
    Run("click frm3D.cmdPreset(1)");
    // A table entry is indexed by voxel value and holds opacity in its top byte and colour in the
    // lower three. Entry 2000 is the cube's own, fully opaque here.
    EXPECT_EQ(First()->View3D()->Table()[2000] >> 24, 255u);
    EXPECT_EQ(First()->View3D()->Table()[2000] & 0xFFFFFF, 0x516C9Au);
    Grab("frm3D_VR");
    EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString();
}

TEST_F(Frm3DTest, PresetsTablesAndWindowSlots)
{
    Fill();
    Run("click frm3D.VR");
    Run("mouse frm3D.Viewer click 1 " + std::to_string(Centre(1).x()) + "," + std::to_string(Centre(1).y()));
    Run("click frm3D.cmdPreset(4)");
    // Each band starts at its depth and reaches as far as its space: 1500 to 1699, 600 to 899,
    // 1200 to 1499 and 2200 to 2600. The bands do not overlap, so each checked entry belongs to
    // one band.
    const int space[] = {199, 299, 299, 400}, depth[] = {1500, 600, 1200, 2200}, opaque[] = {255, 100, 1, 255};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(form->Slider1[i]->value(), space[i]);
        EXPECT_EQ(form->sldrDepth[i]->value(), depth[i]);
        EXPECT_EQ(form->sliTrans[i]->value(), opaque[i]);
    }
    std::array<TissueBand, 4> bands = StartBands();
    ApplyBandPreset(4, bands);
    EXPECT_EQ(First()->View3D()->Table(), BandTable(bands));
    // "H +" moves the slider and rebuilds the table once more.
    Run("click frm3D.cmdHPlus(3)");
    EXPECT_EQ(form->Slider1[3]->value(), 401);
    // The preset ended this band at 2200 + 400 = 2600. Entry 2601 can be opaque only if the table
    // was rebuilt with the new slider value.
    EXPECT_EQ(First()->View3D()->Table()[2200 + 401], 0xFF9DB4C9u);
    // "T +" and "T -" do nothing, on a band whose opacity could go either way.
    const auto table = First()->View3D()->Table();
    for (const char* click : {"click frm3D.cmdTransP(1)", "click frm3D.cmdTransM(1)"}) {
        Run(click);
        EXPECT_EQ(form->sliTrans[1]->value(), 100) << click;
        EXPECT_TRUE(First()->View3D()->Table() == table) << click;
    }
    // A colour chosen for Vessel goes into its entries with each byte at least 1.
    ui::prompts().queueAnswer("&H00000080");
    // The click opens the prompt, which takes the waiting answer, so the answer is queued first.
    // Band 2 starts at 1200 with opacity 1, so entry 1201 is 01 for opacity, then 00 00 80 raised
    // to 01 01 80.
    Run("click frm3D.cmdColor(2)");
    EXPECT_EQ(form->BandColour(2), 0x80u);
    EXPECT_EQ(First()->View3D()->Table()[1201], 0x01010180u);

    Run("click frm3D.Skin");
    EXPECT_EQ(form->txtL->text(), QStringLiteral("300"));
    EXPECT_EQ(First()->View3D()->Table(), ThresholdTable(300, 1400));
    Run("click frm3D.Bone");
    EXPECT_EQ(First()->View3D()->Table(), BoneTable());

    Run("click frm3D.MIP");
    Run("click frm3D.cmdSaveWL1(0)");
    EXPECT_EQ(GetSetting("PACS", "Viewer", "3D_Width0"), "2300");
    EXPECT_EQ(GetSetting("PACS", "Viewer", "3D_Level0"), "1600");
    // Moves the window away from the saved values; otherwise the load could do nothing and the
    // checks below would still pass.
    First()->SetWindow(100, 200);
    Run("click frm3D.cmdLoadWL(0)");
    EXPECT_EQ(First()->WindowWidth(), 2300);
    EXPECT_EQ(First()->WindowLevel(), 1600);
    Run("click frm3D.cmdLoadWL(1)");
    EXPECT_EQ(First()->WindowLevel(), 0);
    EXPECT_LE(First()->WindowWidth(), 1) << "an unsaved slot reads as 0 (the image keeps 1 as its narrowest width)";

    Run("set frm3D.chkDisableMemoryMapping 1");
    EXPECT_EQ(GetSetting("PACS", "Viewer", "chkDisableMemoryMapping"), "1");
    EXPECT_TRUE(DicomVolume::DisableMemoryMapping());
    // A second window built while the setting is stored has to pick it up in its constructor. It
    // is not registered with the runner, so the scripts keep acting on the first one.
    frm3D again;
    EXPECT_TRUE(again.chkDisableMemoryMapping->isChecked());
    // The switch is static in DicomVolume and outlives the window, so it is turned off again
    // before other tests build volumes.
    Run("set frm3D.chkDisableMemoryMapping 0");
    EXPECT_FALSE(DicomVolume::DisableMemoryMapping());
}

TEST_F(Frm3DTest, MouseTurnsCutsAndMovesTheView)
{
    Fill();
    Run("click frm3D.VR");
    const QPoint c = Centre(1);
    // Renders the viewer anew on each call, so a colour read after an action shows that action's
    // result.
    auto pixelAt = [&](const QPoint& p) { return form->Viewer->Render().pixelColor(p); };
    const QColor cube = pixelAt(c);
    EXPECT_NE(cube, QColor(Qt::black));

    // A drag renders coarsely and turns the view; the release renders at full quality.
    ui::SendMousePress(form->Viewer, Qt::LeftButton, c);
    EXPECT_FALSE(First()->View3D()->FullQuality());
    ui::SendMouseMove(form->Viewer, Qt::LeftButton, c + QPoint(120, 0));
    ui::SendMouseRelease(form->Viewer, Qt::LeftButton, c + QPoint(120, 0));
    EXPECT_TRUE(First()->View3D()->FullQuality());
    EXPECT_EQ(form->DragX, c.x() + 120);

    // A press outside any image leaves the active image and the drag start as they were.
    form->Viewer->SetColumns(2);
    const QPoint outside = form->Viewer->TileRect(1).topRight() + QPoint(40, 40);
    ASSERT_EQ(form->Viewer->ImageIndex(outside.x(), outside.y()), 0);
    ui::SendMousePress(form->Viewer, Qt::LeftButton, outside);
    ui::SendMouseRelease(form->Viewer, Qt::LeftButton, outside);
    EXPECT_EQ(form->DragX, c.x() + 120);
    EXPECT_EQ(form->ActiveImage, First());
    form->Viewer->SetColumns(1);

    Run("click frm3D.Reset(1)");
    EXPECT_EQ(pixelAt(Centre(1)), cube);
    // A rectangle over the middle takes the cube away there.
    Run("click frm3D.CutRectangle");
    // A square of 60 pixels around the centre, where the cube's colour was read before. Black
    // there afterwards shows that the cut reached the volume, and the label count that no outline
    // stays on the viewer.
    const QPoint from = Centre(1) - QPoint(30, 30), to = Centre(1) + QPoint(30, 30);
    ui::SendMousePress(form->Viewer, Qt::LeftButton, from);
    ui::SendMouseMove(form->Viewer, Qt::LeftButton, to);
    ui::SendMouseRelease(form->Viewer, Qt::LeftButton, to);
    EXPECT_EQ(form->Viewer->Labels().Count(), 0);
    EXPECT_EQ(pixelAt(Centre(1)), QColor(Qt::black));
    Grab("frm3D_VR_cut");

    // The wheel moves a reformat through the volume, one step per event.
    Run("click frm3D.MPR");
    const auto coronal = form->Viewer->Images().Item(2);
    const Vector3 before = coronal->View3D()->PatientPosition(0, 0);
    // A turn of -360 is three ordinary notches of 120 in a single event, yet the plane moves by
    // only 1 mm along patient y. The wheel also makes the image under it the active one.
    Run("mouse frm3D.Viewer wheel -360 " + std::to_string(Centre(2).x()) + "," + std::to_string(Centre(2).y()));
    const Vector3 after = coronal->View3D()->PatientPosition(0, 0);
    EXPECT_NEAR(after[1] - before[1], -1, 1e-9);
    EXPECT_EQ(form->ActiveImage, coronal);

    // "Play" spins the first image each tick.
    Run("click frm3D.cmdPlay");
    EXPECT_EQ(form->cmdPlay->text(), QStringLiteral("Stop"));
    const Vector3 right = First()->View3D()->PatientRight();
    // Calls the tick directly, so the test need not wait for the timer.
    form->Timer1_Timer();
    EXPECT_NE(First()->View3D()->PatientRight(), right);
    Run("click frm3D.cmdPlay");
    EXPECT_EQ(form->cmdPlay->text(), QStringLiteral("Play"));
}

// Fill is not called, so the collection holds just this file and its 12 frames have to supply the
// slices.
TEST_F(Frm3DTest, OneMultiFrameImageIsItsOwnVolume)
{
    test::Fixture f;
    f.width = f.height = 24;
    f.frames = 12;
    f.spacing = std::array<double, 2>{1, 1};
    // Spacing Between Slices: the frames carry no positions of their own here, so this element
    // states their distance.
    f.texts.emplace_back(0x0018, 0x0088, "1.5");
    for (int i = 0; i < 24 * 24 * 12; ++i)
        f.pixels.push_back(static_cast<std::int16_t>(i % 24 < 12 ? 976 : -1000));
    test::WriteFixture((dir / "multi.dcm").string(), f);
    ASSERT_TRUE(form->Collection.ReadFile((dir / "multi.dcm").string()));
    // Set before the mode click, which builds the volume. Halving 24 x 24 x 12 gives 12 x 12 x 6,
    // so voxel 11 comes from column 22, in the dark right half (-1000 + 1024 = 24), and voxel 0
    // from the bright left half (976 + 1024 = 2000).
    form->chkHD->setChecked(false);  // every second voxel
    Run("click frm3D.MIP");
    ASSERT_EQ(form->Viewer->Images().Count(), 1);
    const auto& volume = First()->View3D()->Volume();
    EXPECT_EQ(volume->Size(), (std::array<int, 3>{12, 12, 6}));
    EXPECT_EQ(volume->At(0, 0, 0), 2000);
    EXPECT_EQ(volume->At(11, 0, 0), 24);
    EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString();
}

TEST_F(Frm3DTest, QuietWithoutAVolume)
{
    // Nothing in the collection: each mode logs why and shows nothing; the commands that need
    // an image do nothing.
    Run("click frm3D.MPR");
    EXPECT_EQ(form->Viewer->Images().Count(), 0);
    Run("click frm3D.MIP");
    Run("click frm3D.VR");
    EXPECT_EQ(form->Viewer->Images().Count(), 0);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.join('|').contains(QStringLiteral("no images"))) << log.join('|').toStdString();
    Run("click frm3D.cmdSaveWL1(0)\nclick frm3D.cmdLoadWL(0)\nclick frm3D.Skin\nclick frm3D.cmdPlay\nclick frm3D.Reset(0)");
    Run("mouse frm3D.Viewer wheel 120 10,10");
    form->Timer1_Timer();
    // Saving with no image must not write a slot; a stored zero would look like a window somebody
    // had saved.
    EXPECT_FALSE(QuerySetting("PACS", "Viewer", "3D_Width0"));

    // A series of two orientations.
    log.clear();
    Fill();
    test::Fixture odd = Slice(kSlices);
    // Rows run along y and columns down z, a sagittal plane among axial ones. This one slice is
    // enough to keep the whole series from becoming a volume, although the other 40 fit together.
    odd.orientation = std::array<double, 6>{0, 1, 0, 0, 0, -1};
    test::WriteFixture((dir / "odd.dcm").string(), odd);
    ASSERT_TRUE(form->Collection.ReadFile((dir / "odd.dcm").string()));
    Run("click frm3D.MIP");
    EXPECT_EQ(form->Viewer->Images().Count(), 0);
    EXPECT_TRUE(log.join('|').contains(QStringLiteral("orientation"))) << log.join('|').toStdString();
    EXPECT_TRUE(form->Viewer->isVisible());
}

}  // namespace
}  // namespace tavren::client
