// pacstool print run as a program, its PDF read back with the poppler tools.

#include "client/output/print/tests/PrintFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <filesystem>

namespace tavren::client::test {
namespace {

// The status starts at -1, which none of the exit codes expected here equals, so a result that was
// never filled in cannot pass for a finished run.
struct ToolRun {
    int status = -1;
    QString out, err;
};

// Runs the built program and waits for it, so that the tests see what a user would: exit code,
// output and error text. The environment is a copy of this process's own, with the configuration
// folder pointed at the test's; variables set with qputenv before the call therefore reach the
// program too.
ToolRun Pacstool(const QString& config, const QStringList& args)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVREN_CONFIG_DIR"), config);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), args);
    // The wait ends after two minutes. Running out of time marks the test as failed but does not
    // stop it, so the checks after the call still run.
    EXPECT_TRUE(tool.waitForFinished(120000));
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError())};
}

// Returns what the tool writes to standard output. If the tool fails to start or finds no PDF the
// result is empty, and the caller's search for page counts or text then fails.
QString Poppler(const char* program, const QString& pdf)
{
    QProcess p;
    const bool toText = QString::fromLatin1(program) == "pdftotext";
    // pdftotext writes a text file next to the PDF unless its second argument is "-", which sends
    // the text to standard output. pdfinfo prints there anyway and takes only the PDF.
    p.start(QString::fromLatin1(program), toText ? QStringList{pdf, QStringLiteral("-")} : QStringList{pdf});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

using PrintPdfTest = PrintTest;

// Nine images at four to a page fill pages of 4, 4 and 1. The header is drawn on each page, so its
// text must be found three times, once per page and not once per image.
TEST_F(PrintPdfTest, NineImagesOnTwoByTwoPagesWithHeadersAndAPageLimit)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        TAVREN_MISSING_TOOL() << "poppler-utils are not installed";
    QStringList files;
    for (int i = 1; i <= 9; ++i) {
        const auto image = Image(32, 32, i);
        // Only the path is kept; the program opens the files itself, so they have to stay on disk
        // after the image object is gone.
        files << QString::fromStdString(image->Path());
    }
    const QString config = QString::fromStdString(config_.path().string());
    const QString pdf = QString::fromStdString((images_ / "out.pdf").string());

    ToolRun run = Pacstool(config, QStringList{"print", "--pdf", pdf, "--grid", "2x2", "--header"} + files);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The count is checked twice, in what the program says and in the PDF itself, so a report that
    // disagrees with the file would be noticed.
    EXPECT_TRUE(run.out.contains("pages=3"));
    const QString info = Poppler("pdfinfo", pdf);
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3\\n"))) << info.toStdString();
    const QString text = Poppler("pdftotext", pdf);
    // The images give no birth date and no study date: the header keeps their labels, empty.
    EXPECT_EQ(text.count(QRegularExpression("DOE, JANE +\\(ID:P44\\) BDate:")), 3) << text.toStdString();
    EXPECT_EQ(text.count("Trans. Date:"), 3);

    // The same PDF is written again with a limit of two pages. Finding 2 where 3 stood before
    // shows both that the limit holds and that the older file was replaced.
    run = Pacstool(config, QStringList{"print", "--pdf", pdf, "--grid", "2x2", "--max-pages", "2"} + files);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(Poppler("pdfinfo", pdf).contains(QRegularExpression("Pages:\\s+2\\n")));
}

// The render's window is two whole numbers, as every tool holds it: a fraction is refused with
// why, and no picture is written.
TEST_F(PrintPdfTest, RenderRefusesAWindowWithFractions)
{
    const QString file = QString::fromStdString(Image(16, 16, 1)->Path());
    const QString config = QString::fromStdString(config_.path().string());
    const QString png = QString::fromStdString((images_ / "render.png").string());
    // Both option names are tried, since the message has to name the one that was typed. A refused
    // argument ends with status 2, whereas an image that fails to print ends with 1.
    for (const char* option : {"--window", "--wl"}) {
        ToolRun run = Pacstool(config, {"render", file, "--out", png, QString::fromLatin1(option), "60.8,16"});
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_TRUE(run.err.contains(QStringLiteral("render: %1 takes the ").arg(option))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("two whole numbers, not \"60.8,16\"")) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(png)) << option;
    }
    // The same file and output with whole numbers succeed, so the fraction alone was the reason
    // for the refusals above.
    ToolRun run = Pacstool(config, {"render", file, "--out", png, "--window", "60,16"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(png));
}

// An image that cannot be read or drawn fails the print before the file is touched: an older PDF
// of that name stays as it was, and none is left behind where there was none.
TEST_F(PrintPdfTest, AnImageThatCannotBeReadOrDrawnLeavesThePdfAsItWas)
{
    for (const char* tool : {"dcmcjpeg", "dcmcrle"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            TAVREN_MISSING_TOOL() << tool;
    const QString good = QString::fromStdString(Image(32, 32, 1)->Path());
    const QString config = QString::fromStdString(config_.path().string());
    const QString keep = QString::fromStdString((images_ / "keep.pdf").string());
    ASSERT_EQ(Pacstool(config, {"print", "--pdf", keep, good}).status, 0);
    QFile kept(keep);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The bytes of a good print are kept for the comparison after each bad file. Equal bytes are a
    // stronger proof than an unchanged size or page count.
    const QByteArray before = kept.readAll();
    kept.close();

    const std::string plain = (images_ / "plain.dcm").string();
    const auto whole = [&](const char* name) { return (images_ / name).string(); };
    // This writes a sound compressed file and a damaged one. Only the damaged one goes into the
    // list of bad files below; it fails on its pixel data, not for being compressed.
    ASSERT_TRUE(WriteDamaged(plain, "dcmcjpeg +e1", Harm::Cut, whole("jpeg.dcm"), whole("jpeg-cut.dcm")));
    ASSERT_TRUE(WriteDamaged(plain, "dcmcrle", Harm::Zeroed, whole("rle.dcm"), whole("rle-zeroed.dcm")));
    std::filesystem::copy_file(good.toStdString(), whole("cut.dcm"));
    // Half of an uncompressed image is cut away, which gives a file that starts correctly and ends
    // too early.
    std::filesystem::resize_file(whole("cut.dcm"), std::filesystem::file_size(whole("cut.dcm")) / 2);
    // This creates an empty file that is no image at all; the temporary object closes it at the
    // end of the statement.
    QFile(QString::fromStdString(whole("notes.txt"))).open(QIODevice::WriteOnly);

    const QString fresh = QString::fromStdString((images_ / "fresh.pdf").string());
    for (const char* bad : {"jpeg-cut.dcm", "rle-zeroed.dcm", "cut.dcm", "notes.txt"}) {
        SCOPED_TRACE(bad);
        const QString file = QString::fromStdString(whole(bad));
        // With the bad file in the middle, a good image has already been met when the failure
        // comes. A program that wrote page by page would have touched the PDF by then.
        for (const QStringList& images : {QStringList{good, file, good}, QStringList{file}}) {
            for (const QString& pdf : {keep, fresh}) {
                const ToolRun run = Pacstool(config, QStringList{"print", "--pdf", pdf} + images);
                EXPECT_EQ(run.status, 1) << run.err.toStdString();
                // The message has to name the bad file itself, since the user may have passed
                // many.
                EXPECT_TRUE(run.err.contains(file)) << run.err.toStdString();
                EXPECT_FALSE(run.err.contains("Done")) << run.err.toStdString();
            }
        }
        // The file is opened afresh for each bad input, so the comparison reads what is on disk
        // now and not an earlier read.
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), before);
        kept.close();
        EXPECT_FALSE(QFile::exists(fresh));
    }
    // No temporary was left beside the PDF.
    for (const auto& entry : std::filesystem::directory_iterator(images_.path()))
        EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
}

// A fresh configuration has no film settings file: its keys keep their defaults without a word.
// One that is there but cannot be read does not stop paper, which uses none of them.
TEST_F(PrintPdfTest, FilmSettingsFileMissingOrUnreadableLeavesPaperPrinting)
{
    const QString image = QString::fromStdString(Image(16, 16, 1)->Path());
    const QString config = QString::fromStdString(config_.path().string());
    const QString pdf = QString::fromStdString((images_ / "film-settings.pdf").string());
    ToolRun run = Pacstool(config, {"print", "--pdf", pdf, image});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // The closing message goes to standard error, which is also where a complaint about the film
    // settings would appear; both are looked for in the same text.
    EXPECT_TRUE(run.err.contains("Done Printing.")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("film settings")) << run.err.toStdString();
    // The first PDF is removed so that finding one after the second run proves that run wrote it.
    ASSERT_TRUE(QFile::remove(pdf));

    const QString ini = config + "/TavrenPacs/tavrenpacs.ini";
    // A directory under the file's name is present but cannot be read as a file, whoever runs the
    // test.
    ASSERT_TRUE(QDir().mkpath(ini));
    run = Pacstool(config, {"print", "--pdf", pdf, image});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Done Printing.")) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(pdf));
    QDir(ini).removeRecursively();
}

// Without a PDF name the print goes to the default printer, and a failure to find one must end
// with status 1 and a text that says so.
TEST_F(PrintPdfTest, NoPrinterAndNoPdfGivesTheReason)
{
    const auto image = Image(16, 16, 1);
    const QString config = QString::fromStdString(config_.path().string());
    // The variable is emptied before the program starts, because the child takes over the
    // environment as it is at that moment. It keeps a printer named there from being used.
    qputenv("PRINTER", "");
    const ToolRun run = Pacstool(config, {"print", "--grid", "1x1", QString::fromStdString(image->Path())});
    // Clearing the variable does not take away a printer the system itself knows. The print then
    // succeeds and there is no failure to check.
    if (run.status == 0)
        GTEST_SKIP() << "this machine has a printer";
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("printer", Qt::CaseInsensitive)) << run.err.toStdString();
}

}  // namespace
}  // namespace tavren::client::test
