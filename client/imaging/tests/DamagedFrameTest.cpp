// A frame whose JPEG or RLE stream is cut, zeroed or turned over is drawn nowhere as if it were whole: every
// road that shows, writes or renders it refuses with the reason, and the viewer says so on the tile.
#include "client/imaging/DicomViewer.h"
#include "client/imaging/tests/ImagingFixtures.h"

#include "platform/testing/TestSupport.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>

namespace tavren::client {
namespace {

using test::Harm;

struct ToolRun {
    int exitCode = -1;
    QString err;
};

ToolRun Pacstool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

TEST(DamagedFrame, IsRefusedWithItsReasonAndNotedOnTheTile)
{
    tavren::test::ensureApplication();
    for (const char* tool : {"dcmcjpeg", "dcmcrle"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            TAVREN_MISSING_TOOL() << tool;
    tavren::test::TempDir dir;
    const std::string plain = (dir / "plain.dcm").string();

    struct Case {
        const char* name;
        const char* encoder;  // with its options
        Harm harm;
    };
    const Case cases[] = {{"jpeg-cut", "dcmcjpeg +e1", Harm::Cut},
                          {"jpeg-zeroed", "dcmcjpeg +e1", Harm::Zeroed},
                          {"jpeg-middle-inverted", "dcmcjpeg +e1", Harm::MiddleInverted},
                          {"jpeg-middle-zeroed", "dcmcjpeg +e1", Harm::MiddleZeroed},
                          {"rle-cut", "dcmcrle", Harm::Cut},
                          {"rle-zeroed", "dcmcrle", Harm::Zeroed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = (dir / (std::string(c.name) + "-whole.dcm")).string();
        const std::string damaged = (dir / (std::string(c.name) + ".dcm")).string();
        ASSERT_TRUE(test::WriteDamaged(plain, c.encoder, c.harm, whole, damaged));

        // The tool: the whole image renders, the damaged one writes nothing and says why.
        const QString out = QString::fromStdString((dir / (std::string(c.name) + ".png")).string());
        EXPECT_EQ(Pacstool({"render", QString::fromStdString(whole), "--out", out}).exitCode, 0);
        std::filesystem::remove(out.toStdString());
        for (const QStringList& args : {QStringList{"render", QString::fromStdString(damaged), "--out", out},
                                        QStringList{"render", QString::fromStdString(damaged), "--size", "80x80", "--out", out},
                                        QStringList{"export", QString::fromStdString(damaged), out},
                                        QStringList{"export", QString::fromStdString(damaged), out + ".dcm"}}) {
            const ToolRun run = Pacstool(args);
            EXPECT_NE(run.exitCode, 0) << args.join(' ').toStdString();
            EXPECT_TRUE(run.err.contains("cannot be")) << run.err.toStdString();
            EXPECT_FALSE(std::filesystem::exists(out.toStdString())) << args.join(' ').toStdString();
        }

        // An image whose first frame gave nothing at all stays refused at open, with the reason.
        std::string why;
        const auto image = DicomImage::OpenObject(damaged, &why);
        if (!image) {
            EXPECT_NE(why.find("cannot be decoded: "), std::string::npos) << why;
            // A series shown in tiles keeps it, and its tile carries the note.
            DicomImages series;
            ASSERT_TRUE(series.ReadFile(damaged, &why)) << why;
            const auto problem = series.Item(1)->FrameProblemOf();
            ASSERT_TRUE(problem);
            EXPECT_TRUE(series.Item(1)->Picture().isNull());
            DicomViewer viewer;
            viewer.resize(200, 200);
            viewer.Images().Add(series.Item(1));
            const QImage shown = viewer.Render();
            const QRect tile = viewer.TileRect(1);
            EXPECT_EQ(QColor(shown.pixel(tile.left() + 6, tile.bottom() - 6)), QColor(160, 0, 0));
            continue;
        }
        // One that decoded in part opens, so that a viewer can say what is wrong with it.
        const auto problem = image->FrameProblemOf();
        ASSERT_TRUE(problem);
        EXPECT_FALSE(problem->reason.empty());
        EXPECT_TRUE(image->DisplayedImage().isNull());
        EXPECT_TRUE(image->Picture().isNull());
        const std::string picture = (dir / "picture.bmp").string();
        EXPECT_FALSE(image->WritePicture(picture, "", 90, &why));
        EXPECT_EQ(why, "frame 1 cannot be shown whole: " + problem->reason);
        EXPECT_FALSE(image->WriteMovie((dir / "movie.avi").string(), 90, &why));
        EXPECT_FALSE(image->Capture(&why));
        EXPECT_FALSE(image->WriteDicom((dir / "copy.dcm").string(), "", &why));
        EXPECT_NE(why.find("cannot be decoded whole: " + problem->reason), std::string::npos) << why;

        // The viewer's tile stays black but for the note at its foot.
        DicomViewer viewer;
        viewer.resize(200, 200);
        viewer.Images().Add(image);
        const QImage shown = viewer.Render();
        const QRect tile = viewer.TileRect(1);
        EXPECT_EQ(QColor(shown.pixel(tile.left() + 6, tile.bottom() - 6)), QColor(160, 0, 0));
        EXPECT_EQ(QColor(shown.pixel(tile.center())), QColor(Qt::black));
        EXPECT_EQ(imaging::FrameProblemNote(*problem, 0).toStdString(), "Damaged frame 1: " + problem->reason);
    }
}

}  // namespace
}  // namespace tavren::client
