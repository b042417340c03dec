// The shape pixels are drawn to on pacstool's roads: a movie draws each frame of an enhanced image
// to its own Pixel Measures, and lengths in pixels of an image with only a Pixel Aspect Ratio are
// counted in pixel widths as drawn. The fixtures are written by the viewer's make_image.py.
#include "client/imaging/DicomImage.h"
#include "client/imaging/tests/ImagingFixtures.h"
#include "viewer/app/tests/AppFixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>

namespace tavren::client {
namespace {

std::string Pacstool() { return std::string(TAVREN_BINARY_DIR) + "/bin/pacstool"; }

// Two 64 x 64 frames of a circle 40 pixels across, the shared Pixel Measures 1\1 and frame 2's
// own 0.5\1: rows half a millimetre apart, so frame 2's circle is drawn twice as wide as high.
std::filesystem::path TwoShapes(const tavren::test::TempDir& dir)
{
    return tavren::test::MakeImage(dir / "shapes.dcm", {"--rows", "64", "--cols", "64", "--frames", "2", "--bits", "8",
                                                        "--ramp", "0,255", "--ellipse", "20,20", "--pixel-measures",
                                                        "shared,1\\1", "--pixel-measures", "2,0.5\\1.0"});
}

// The movie's frames as pictures (ffmpeg), in order; empty when ffmpeg is missing or fails.
std::vector<QImage> MovieFrames(const std::filesystem::path& movie)
{
    const std::string pattern = movie.string() + "-%d.png";
    if (tavren::test::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", movie.string(), "-vsync", "0", pattern}) != 0)
        return {};
    std::vector<QImage> frames;
    for (int k = 1;; ++k) {
        QImage frame(QString::fromStdString(movie.string() + "-" + std::to_string(k) + ".png"));
        if (frame.isNull())
            return frames;
        frames.push_back(frame);
    }
}

// The box of the pixels of a label drawn in red.
QRect RedBox(const QImage& picture)
{
    QRect box;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (const QRgb c = picture.pixel(x, y); qRed(c) > 150 && qGreen(c) < 100 && qBlue(c) < 100)
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

TEST(FrameShape, EachFrameOfAMovieHasItsOwnShape)
{
    tavren::test::TempDir dir;
    const auto file = TwoShapes(dir);
    if (file.empty())
        TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    const double shapes[] = {1.0, 0.5};  // height over width of the circle of each frame

    // The tool's export: every frame at its own shape, in one size that holds both.
    const auto movie = dir / "shapes.avi";
    ASSERT_EQ(tavren::test::RunProgram({Pacstool(), "export", file.string(), movie.string()}), 0);
    const std::vector<QImage> frames = MovieFrames(movie);
    if (frames.empty())
        TAVREN_MISSING_TOOL() << "ffmpeg cannot read the movie";
    ASSERT_EQ(frames.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const QRect circle = test::DrawnEllipse(frames[k]);
        EXPECT_NEAR(tavren::test::Proportion(circle), shapes[k], 0.05)
            << "frame " << k + 1 << ": " << circle.width() << "x" << circle.height();
    }

    // A label drawn over the movie lies on each frame's own shape: a red ellipse over the circle.
    std::string error;
    auto image = DicomImage::Open(file.string(), &error);
    ASSERT_TRUE(image) << error;
    auto label = image->Labels().AddNew();
    label->LabelType = DicomLabel::Ellipse;
    label->ScaleWithCell = true;
    label->ForeColour = 0x0000FF;
    label->LineWidth = 2;
    label->Left = label->Top = 12;
    label->Width = label->Height = 40;
    label->Bind(image);
    const auto labelled = dir / "labelled.avi";
    ASSERT_TRUE(image->WriteMovie(labelled.string(), 95, &error)) << error;
    const std::vector<QImage> marked = MovieFrames(labelled);
    ASSERT_EQ(marked.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const QRect ring = RedBox(marked[k]);
        EXPECT_NEAR(tavren::test::Proportion(ring), shapes[k], 0.1)
            << "label on frame " << k + 1 << ": " << ring.width() << "x" << ring.height();
    }
}

// pacstool measure of an image with a Pixel Aspect Ratio of 2\1 and no spacing: a row lies two
// pixel widths below the one above it, as zvtool's distances count it.
TEST(FrameShape, LengthsInPixelsFollowThePixelAspectRatio)
{
    tavren::test::TempDir dir;
    const auto file =
        tavren::test::MakeImage(dir / "ratio.dcm", {"--rows", "32", "--cols", "32", "--set", "0028,0034,IS,2\\1"});
    if (file.empty())
        TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    const struct {
        const char* label;  // KIND:X,Y,X,Y...
        const char* length;
    } cases[] = {
        {"3:10,10,20,10", "length 10.0000"},  // along a row
        {"3:10,10,10,20", "length 20.0000"},  // down a column
        {"3:10,10,13,12", "length 5.0000"},   // 3 widths across, 2 rows (4 widths) down
        {"4:2,2,6,2,6,6", "length 12.0000"},  // a polyline: across, then down
        // Far off the image: only the stretch over it is sampled (walking every step of the
        // rest took minutes).
        {"3:-600000,5,10,5", "length 600010.0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string out;
        ASSERT_EQ(tavren::test::RunProgram({Pacstool(), "measure", file.string(), c.label}, &out), 0);
        EXPECT_NE(out.find(c.length), std::string::npos) << out;
        EXPECT_NE(out.find("units Pixels"), std::string::npos) << out;
    }
}

// The kinds are numbers: the help names each, and a label that is not one of them, or has too
// few points, is refused by what is wrong with it rather than by the usage of every verb.
TEST(FrameShape, MeasureNamesItsKindsAndTheLabelItRefuses)
{
    std::string out;
    ASSERT_EQ(tavren::test::RunProgram({Pacstool(), "measure", "--help"}, &out), 0);
    for (const char* kind : {"0 text", "1 ellipse", "3 line", "5 polygon", "12 reference line"})
        EXPECT_NE(out.find(kind), std::string::npos) << kind << "\n" << out;
    const struct {
        const char* label;
        const char* says;
    } cases[] = {
        {"line:10,10,20,10", "measure: \"line\" is not a label kind"},
        {"6:10,10,20,10", "measure: \"6\" is not a label kind"},
        {"3:10,10", "measure: \"3:10,10\" does not give two or more points"},
        {"10,10,20,10", "measure: \"10,10,20,10\" is not KIND:X,Y,X,Y..."},
        {"3:nan,0,1,1", "measure: \"3:nan,0,1,1\" does not give two or more points"},
        {"3:0,0,inf,0", "measure: \"3:0,0,inf,0\" does not give two or more points"},
        {"3:1e9,0,10,0", "measure: \"3:1e9,0,10,0\" does not give two or more points"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string err;
        EXPECT_EQ(tavren::test::RunProgram({"/bin/sh", "-c", "\"$0\" measure no-such.dcm \"$1\" 2>&1", Pacstool(), c.label},
                                           &err),
                  2);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(err.find("usage:"), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace tavren::client
