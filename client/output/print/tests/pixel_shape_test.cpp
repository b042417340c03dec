// A circle stored in pixels that are not square comes out round on every road of the client that
// shows, exports or prints it: the tool's render and exports, the viewer's panes and thumbnails,
// the paper print and the film the printer (DCMTK's print provider on loopback) stores.
#include "client/imaging/DicomViewer.h"
#include "client/output/print/FilmJob.h"
#include "client/output/print/tests/PrintFixture.h"
#include "platform/dicom/tests/FilmPrinter.h"
#include "platform/testing/DrawnShapes.h"

#include <QDirIterator>
#include <QProcess>

#include <cmath>

namespace tavren::client::test {
namespace {

void ExpectRound(const QImage& picture, const char* road)
{
    const QRect circle = DrawnEllipse(picture);
    ASSERT_FALSE(circle.isEmpty()) << road;
    EXPECT_NEAR(tavren::test::Proportion(circle), 1.0, 0.05) << road << " " << circle.width() << "x" << circle.height();
}

int Pacstool(const QStringList& args, const std::string& config)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVREN_CONFIG_DIR"), QString::fromStdString(config));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), args);
    if (!tool.waitForFinished(120000))
        return -1;
    return tool.exitCode();
}

class PixelShapeTest : public PrintTest {
protected:
    dicom::test::TempDir printerDir_;
};

TEST_F(PixelShapeTest, ACircleComesOutRoundOnEveryRoad)
{
    struct Case {
        const char* name;
        int width, height;     // stored columns and rows
        double ax, ay;         // the circle's half widths in stored columns and rows
        bool functionalGroups; // the spacing only in the shared Pixel Measures
        std::optional<std::array<double, 2>> spacing;
        const char* ratio;     // Pixel Aspect Ratio, vertical \ horizontal
    };
    const Case cases[] = {
        {"Pixel Spacing 0.5\\1.0", 64, 96, 20, 40, false, std::array<double, 2>{0.5, 1.0}, nullptr},
        {"shared Pixel Measures 0.5\\1.0", 64, 96, 20, 40, true, std::array<double, 2>{0.5, 1.0}, nullptr},
        {"Pixel Aspect Ratio 2\\1", 96, 64, 40, 20, false, std::nullopt, "2\\1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = EllipseFixture(c.width, c.height, c.ax, c.ay);
        f.spacing = c.spacing;
        f.functionalGroups = c.functionalGroups;
        f.sopInstanceUid += "." + std::to_string(++n);
        if (c.ratio)
            f.texts.emplace_back(0x0028, 0x0034, c.ratio);
        const auto image = OpenFixture(images_, f, ("circle" + std::to_string(n) + ".dcm").c_str());
        ASSERT_TRUE(image);
        const QString file = QString::fromStdString(image->Path());
        const auto out = [&](const char* name) {
            return QString::fromStdString((images_ / (std::to_string(n) + name)).string());
        };

        // The tool's render and exports.
        ASSERT_EQ(Pacstool({"render", file, "--out", out("render.png")}, config_.path()), 0);
        ExpectRound(QImage(out("render.png")), "pacstool render");
        for (const char* suffix : {"export.bmp", "export.png"}) {
            ASSERT_EQ(Pacstool({"export", file, out(suffix)}, config_.path()), 0) << suffix;
            ExpectRound(QImage(out(suffix)), suffix);
        }
        // The paper print.
        ASSERT_EQ(Pacstool({"print", "--pdf", out("print.pdf"), file}, config_.path()), 0);
        const QImage page = tavren::test::PdfPage(out("print.pdf"));
        ASSERT_FALSE(page.isNull()) << "pdftoppm";
        ExpectRound(page, "print --pdf");

        // The exam viewer's pane and its series thumbnail: viewers of a pane's and a thumbnail's size.
        for (const QSize size : {QSize(500, 400), QSize(96, 96)}) {
            DicomViewer viewer;
            viewer.resize(size);
            const auto shown = DicomImage::Open(image->Path());
            shown->StretchToFit = true;
            viewer.Images().Add(shown);
            ExpectRound(viewer.grab().toImage(), size.width() < 100 ? "thumbnail" : "pane");
        }
    }
}

// The film: the image the printer stores for the image box is round.
TEST_F(PixelShapeTest, TheFilmsStoredImageIsRound)
{
    dicom::test::FilmPrinter printer(printerDir_);
    if (!printer.started())
        TAVREN_MISSING_TOOL() << "dcmprscp not available";
    Fixture f = EllipseFixture(64, 96, 20, 40);
    f.spacing = std::array<double, 2>{0.5, 1.0};
    PrintLayout layout(&caller);
    layout.Film.txtPrintNode = "127.0.0.1";
    layout.Film.txtPrintPort = QString::number(printer.port());
    layout.Film.txtPrintAE = dicom::test::kFilmPrinterAe;
    layout.Film.txtPrintCallingAE = "TAVREN";
    layout.Film.PrintFormat = "STANDARD\\1,1";
    layout.Film.FilmSize = "8INX10IN";
    layout.Film.PrintOrientation = "PORTRAIT";
    layout.Film.Magnification = "CUBIC";
    layout.Images().Add(OpenFixture(images_, f, "film.dcm"));
    FilmJobUi ui;
    QStringList shown;
    ui.Ask = [](const QString&) { return true; };
    ui.Message = [&shown](const QString& m) { shown << m; };
    ASSERT_TRUE(FilmJob(layout, ui).PrintToFilm()) << shown.join("\n").toStdString();
    printer.released();
    // The hardcopy image the printer stored for the image box.
    std::shared_ptr<DicomImage> stored;
    for (QDirIterator it(QString::fromStdString(printerDir_.path()), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext() && !stored;) {
        const QString path = it.next();
        auto image = DicomImage::Open(path.toStdString());
        if (image && image->Width() > 1)
            stored = image;
    }
    ASSERT_TRUE(stored) << "the printer stored no image";
    ExpectRound(stored->DisplayedImage(), "film");
}

}  // namespace
}  // namespace tavren::client::test
