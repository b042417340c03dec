// The viewer widget: its tile grid, the image under a point and its image coordinates, labels in
// cell coordinates, inverting outlines, the scale bar, the events and cine playback.
#include "client/imaging/DicomViewer.h"
#include "client/imaging/tests/ImagingFixtures.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QWheelEvent>

#include <tuple>

namespace tavren::client {
namespace {

void EnsureApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "client_imaging_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Image k of `count`: every pixel 100 * k, shown through one window so each has its own grey.
void FillViewer(DicomViewer& viewer, const tavren::test::TempDir& dir, int count)
{
    for (int k = 1; k <= count; ++k) {
        test::Fixture f;
        f.pixels.assign(static_cast<std::size_t>(f.width) * f.height, static_cast<std::int16_t>(100 * k));
        auto image = test::OpenFixture(dir, f, ("grey" + std::to_string(k) + ".dcm").c_str());
        ASSERT_TRUE(image);
        image->SetWindow(400, 800);
        image->StretchToFit = true;
        viewer.Images().Add(image);
    }
}

int GreyOf(int k) { return qGray(qRgb(0, 0, 0)) + static_cast<int>((100.0 * k) / 800.0 * 255.0 + 0.5); }

TEST(DicomViewer, GridFromFirstImageShowsItsImagesAndFindsThemUnderPoints)
{
    EnsureApplication();
    tavren::test::TempDir dir;
    DicomViewer viewer;
    viewer.resize(200, 200);
    FillViewer(viewer, dir, 6);
    viewer.SetRows(2);
    viewer.SetColumns(2);
    viewer.SetCurrentIndex(2);
    const QImage shown = viewer.Render();
    const QPoint centres[] = {{50, 50}, {150, 50}, {50, 150}, {150, 150}};
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        const QPoint c = centres[slot];
        EXPECT_EQ(viewer.ImageIndex(c.x(), c.y()), 2 + slot);
        EXPECT_NEAR(qGray(shown.pixel(c)), GreyOf(2 + slot), 2);
    }
    // Past the last image a tile is empty and holds no image.
    viewer.SetCurrentIndex(4);
    EXPECT_EQ(viewer.ImageIndex(150, 150), 0);
    EXPECT_EQ(qGray(viewer.Render().pixel(150, 150)), 0);
    EXPECT_EQ(viewer.ImageIndex(-1, 10), 0);
    EXPECT_EQ(viewer.ImageIndex(200, 10), 0);
}

TEST(DicomViewer, PointToImageUnderZoomOffsetsAndStretch)
{
    EnsureApplication();
    tavren::test::TempDir dir;
    auto image = test::OpenFixture(dir, test::Fixture{}, "plain.dcm");  // 20 x 20
    ASSERT_TRUE(image);
    struct Case {
        const char* name;
        QSize viewer;
        int rows, columns;
        double zoom, offsetX, offsetY;
        bool stretch;
        QPoint point;
        QPointF want;
    };
    const Case cases[] = {
        {"one to one", {200, 200}, 1, 1, 1, 0, 0, false, {5, 7}, {5, 7}},
        {"zoom and offsets", {200, 200}, 1, 1, 2, 10, 20, false, {30, 40}, {10, 10}},
        {"stretched square", {200, 200}, 1, 1, 1, 0, 0, true, {55, 105}, {5.5, 10.5}},
        // Tiles of 100 x 50: zoom 2.5, the picture centred 25 pixels from the tile's left edge.
        {"stretched in the second tile", {200, 100}, 2, 2, 1, 0, 0, true, {150, 10}, {10, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DicomViewer viewer;
        viewer.resize(c.viewer);
        viewer.SetRows(c.rows);
        viewer.SetColumns(c.columns);
        image->Zoom = c.zoom;
        image->OffsetX = c.offsetX;
        image->OffsetY = c.offsetY;
        image->StretchToFit = c.stretch;
        viewer.Images().Add(image);
        viewer.Images().Add(image);
        double x = -1, y = -1;
        ASSERT_TRUE(viewer.ImagePosition(c.point.x(), c.point.y(), x, y));
        EXPECT_NEAR(x, c.want.x(), 1e-9);
        EXPECT_NEAR(y, c.want.y(), 1e-9);
    }
}

TEST(DicomViewer, CellCoordinateLabelIsDrawnInItsImagesTileAndOutlinesToggle)
{
    EnsureApplication();
    tavren::test::TempDir dir;
    DicomViewer viewer;
    viewer.resize(200, 200);
    FillViewer(viewer, dir, 5);
    viewer.SetRows(2);
    viewer.SetColumns(2);
    viewer.SetCurrentIndex(2);
    // A bar across the middle half of image 3's tile (the top-right one).
    auto bar = viewer.Images().Item(3)->Labels().AddNew();
    bar->LabelType = DicomLabel::Bar;
    bar->CellCoordinates = true;
    bar->Left = 250;
    bar->Top = 400;
    bar->Width = 500;
    bar->Height = 200;
    bar->LineWidth = 2;
    bar->ForeColour = 0x0000FF;  // red
    const QImage shown = viewer.Render();
    EXPECT_EQ(shown.pixel(150, 50), qRgb(255, 0, 0));
    EXPECT_NE(shown.pixel(150, 45), qRgb(255, 0, 0));  // a line, not the box
    EXPECT_NE(shown.pixel(110, 50), qRgb(255, 0, 0));  // the tile's edge is outside the bar
    EXPECT_NE(shown.pixel(50, 50), qRgb(255, 0, 0));   // image 2's tile has none

    // An outline drawn twice leaves the picture as it was.
    DicomLabel box;
    box.LabelType = DicomLabel::Rectangle;
    box.Left = 20;
    box.Top = 20;
    box.Width = 60;
    box.Height = 60;
    viewer.DrawOutline(box);
    const QImage outlined = viewer.Render();
    EXPECT_NE(outlined.pixel(20, 50), shown.pixel(20, 50));
    viewer.DrawOutline(box);
    EXPECT_EQ(viewer.Render(), shown);
}

TEST(DicomViewer, ScaleBarIsARoundLengthFromPixelSpacing)
{
    EnsureApplication();
    tavren::test::TempDir dir;
    test::Fixture f;
    f.width = f.height = 100;
    f.spacing = std::array<double, 2>{0.5, 0.5};
    auto image = test::OpenFixture(dir, f, "spaced.dcm");
    ASSERT_TRUE(image);
    struct Case {
        double zoom;
        int tile;
        double mm, pixels;
    };
    // Zoom 1 in 300 pixels: a third is 100 pixels, 50 mm. Zoom 3: 100 pixels are 16.7 mm, so 10 mm.
    for (const Case c : {Case{1, 300, 50, 100}, Case{3, 300, 10, 60}, Case{1, 30, 5, 10}}) {
        image->Zoom = c.zoom;
        double mm = 0, px = 0;
        ASSERT_TRUE(DicomViewer::ScaleBar(*image, QSize(c.tile, c.tile), mm, px));
        EXPECT_DOUBLE_EQ(mm, c.mm);
        EXPECT_NEAR(px, c.pixels, 1e-9);
    }
    auto plain = test::OpenFixture(dir, test::Fixture{}, "plain.dcm");
    double mm = 0, px = 0;
    EXPECT_FALSE(DicomViewer::ScaleBar(*plain, QSize(300, 300), mm, px));

    // Rows 0.5 mm apart, columns 0.25: the pixels are drawn twice as high as wide, so a tile pixel
    // is 0.25 mm along the rows and, once the picture is turned a quarter, along the columns.
    test::Fixture a = f;
    a.spacing = std::array<double, 2>{0.5, 0.25};
    auto aniso = test::OpenFixture(dir, a, "aniso.dcm");
    ASSERT_TRUE(aniso);
    aniso->Zoom = 1;
    for (const auto& [rotation, barMm, barPixels] : {std::tuple{0, 20.0, 80.0}, std::tuple{1, 20.0, 80.0},
                                                     std::tuple{2, 20.0, 80.0}, std::tuple{3, 20.0, 80.0}}) {
        aniso->SetRotation(rotation);
        ASSERT_TRUE(DicomViewer::ScaleBar(*aniso, QSize(300, 300), mm, px)) << rotation;
        EXPECT_DOUBLE_EQ(mm, barMm) << rotation;
        EXPECT_NEAR(px, barPixels, 1e-9) << rotation;
    }

    // Shown, the bar lies along the tile's bottom edge in yellow.
    image->Zoom = 1;
    DicomViewer viewer;
    viewer.resize(300, 300);
    viewer.Images().Add(image);
    viewer.SetShowScale(true);
    const QImage shown = viewer.Render();
    EXPECT_EQ(shown.pixel(60, 289), qRgb(255, 255, 0));
    viewer.SetShowScale(false);
    EXPECT_NE(viewer.Render().pixel(60, 289), qRgb(255, 255, 0));
}

TEST(DicomViewer, RaisesMouseWheelKeyAndClickEventsWithThePlatformsArguments)
{
    EnsureApplication();
    DicomViewer viewer;
    viewer.resize(100, 100);
    QStringList seen;
    QObject::connect(&viewer, &DicomViewer::MouseDown, [&](int b, int s, int x, int y) {
        seen << QStringLiteral("down %1 %2 %3 %4").arg(b).arg(s).arg(x).arg(y);
    });
    QObject::connect(&viewer, &DicomViewer::MouseUp, [&](int b, int s, int x, int y) {
        seen << QStringLiteral("up %1 %2 %3 %4").arg(b).arg(s).arg(x).arg(y);
    });
    QObject::connect(&viewer, &DicomViewer::MouseWheel, [&](int d) { seen << QStringLiteral("wheel %1").arg(d); });
    QObject::connect(&viewer, &DicomViewer::KeyDown, [&](int k, int s) { seen << QStringLiteral("key %1 %2").arg(k).arg(s); });
    QObject::connect(&viewer, &DicomViewer::KeyPress, [&](int c) { seen << QStringLiteral("press %1").arg(c); });
    QObject::connect(&viewer, &DicomViewer::DblClick, [&] { seen << QStringLiteral("double"); });

    QMouseEvent down(QEvent::MouseButtonPress, QPointF(12, 34), QPointF(12, 34), Qt::RightButton, Qt::RightButton,
                     Qt::ShiftModifier | Qt::ControlModifier);
    QCoreApplication::sendEvent(&viewer, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(13, 35), QPointF(13, 35), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(&viewer, &up);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(13, 35), QPointF(13, 35), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&viewer, &twice);
    // Rolled towards the user.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&viewer, &wheel);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::AltModifier);
    QCoreApplication::sendEvent(&viewer, &key);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&viewer, &letter);
    // The pad's decimal key is its own key, not the full stop (190); its character is the same.
    QKeyEvent padPoint(QEvent::KeyPress, Qt::Key_Period, Qt::KeypadModifier, QStringLiteral("."));
    QCoreApplication::sendEvent(&viewer, &padPoint);
    QKeyEvent padComma(QEvent::KeyPress, Qt::Key_Comma, Qt::KeypadModifier, QStringLiteral(","));
    QCoreApplication::sendEvent(&viewer, &padComma);
    QKeyEvent point(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, QStringLiteral("."));
    QCoreApplication::sendEvent(&viewer, &point);
    EXPECT_EQ(seen, (QStringList{"down 2 3 12 34", "up 1 0 13 35", "double", "wheel -120", "key 34 4", "key 65 0",
                                 "press 97", "key 110 0", "press 46", "key 110 0", "press 44", "key 190 0", "press 46"}));

    // A handler's change of the character is what the handlers after it see.
    QObject::connect(&viewer, &DicomViewer::KeyPress, [](int& c) { c = 'x'; });
    QObject::connect(&viewer, &DicomViewer::KeyPress, [&](int c) { seen << QStringLiteral("then %1").arg(c); });
    seen.clear();
    QCoreApplication::sendEvent(&viewer, &letter);
    EXPECT_EQ(seen, (QStringList{"key 65 0", "press 97", "then 120"}));
}

TEST(DicomViewer, PlaysAMultiFrameRleImageForwardBackwardAndOscillatingOnItsClock)
{
    EnsureApplication();
    if (QStandardPaths::findExecutable(QStringLiteral("dcmcrle")).isEmpty())
        TAVREN_MISSING_TOOL() << "dcmcrle is not installed";
    tavren::test::TempDir dir;
    test::Fixture f;
    // Three frames, so that the direction of play shows.
    f.frames = 3;
    f.frameTime = 40;
    for (int frame = 0; frame < 3; ++frame)
        f.pixels.resize(static_cast<std::size_t>(f.width) * f.height * (frame + 1), static_cast<std::int16_t>(200 * frame));
    const std::string native = (dir / "native.dcm").string(), rle = (dir / "rle.dcm").string();
    test::WriteFixture(native, f);
    QProcess encode;
    encode.start(QStringLiteral("dcmcrle"), {QString::fromStdString(native), QString::fromStdString(rle)});
    ASSERT_TRUE(encode.waitForFinished(30000) && encode.exitCode() == 0) << encode.readAllStandardError().toStdString();
    std::string error;
    auto image = DicomImage::Open(rle, &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->FrameCount(), 3);
    EXPECT_DOUBLE_EQ(image->CineInterval(), 40);
    image->CineSpeedFactor = 2;  // twice as fast: a frame every 20 ms
    EXPECT_DOUBLE_EQ(image->CineInterval(), 20);

    struct Case {
        int mode;
        std::vector<int> frames;  // after each 20 ms from frame 1
    };
    for (const Case& c : {Case{3, {2, 3, 1, 2}}, Case{6, {2, 3, 1}}, Case{2, {3, 2, 1, 3}}, Case{4, {2, 3, 2, 1, 2}},
                          Case{0, {1, 1}}}) {
        SCOPED_TRACE(c.mode);
        DicomViewer viewer;
        viewer.resize(40, 40);
        viewer.Images().Add(image);
        qint64 now = 1000;
        viewer.SetCineClock([&] { return now; });
        std::vector<std::pair<int, int>> changes;
        QObject::connect(&viewer, &DicomViewer::FrameChanged, [&](int i, int fr) { changes.emplace_back(i, fr); });
        image->SetFrame(1);
        image->CineMode = c.mode;
        viewer.CineTick();  // playback starts counting
        std::vector<int> got;
        for (std::size_t k = 0; k < c.frames.size(); ++k) {
            now += 20;
            viewer.CineTick();
            got.push_back(image->Frame());
        }
        EXPECT_EQ(got, c.frames);
        EXPECT_EQ(changes.size(), c.mode == 0 ? 0u : c.frames.size());
        // Half an interval moves nothing; a late tick catches up.
        now += 10;
        viewer.CineTick();
        EXPECT_EQ(image->Frame(), c.frames.back());
    }
}

}  // namespace
}  // namespace tavren::client
