/*
 * Prints image files on paper or into a PDF, and sends them to a film printer, by filling the
 * client's print layout without its window. Both verbs parse their options first, then start an
 * offscreen application, open the files as the caller's images and read the exam from the first
 * one. The layout is loaded from the client's settings, then overridden by the options, and passed
 * to the page or film job. The layout holds a pointer to the caller, so the caller is declared
 * first and outlives it. Status 2 marks a wrong line, 1 a failed job.
 */
#include "PrintVerb.h"

#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "client/output/print/FilmJob.h"
#include "client/output/print/PageJob.h"
#include "platform/files/Folders.h"
#include "platform/files/SafeWrite.h"
#include "platform/print/Print.h"
#include "platform/shell/StandInUser.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include <cstdio>
#include <cstdlib>

namespace tavren::pacstool {

namespace {

void printErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// The tool's caller: the files as the exam viewer's images, the exam read from the first image.
class ToolPrintCaller : public client::PrintCaller {
public:
    // These two members are handed out by address below, so the pointers hold only as long as this
    // object lives.
    client::DicomImages images;
    client::clsExam exam;
    const client::DicomImages* CurrentViewerImages() const override { return &images; }
    const client::clsExam* Exam() const override { return &exam; }
    bool Visible() const override { return true; }
};

void ExamFromImage(const client::DicomImage& image, client::clsExam& exam)
{
    const client::DicomAttributes a = image.Attributes();
    auto text = [&](std::uint16_t g, std::uint16_t e) { return a.Item(g, e).Value().toString().trimmed(); };
    // "DOE^JANE^M" fills last, first and middle name in that order. QStringList::value gives an
    // empty string for a part that is absent, so a short name is no error.
    const QStringList name = image.PatientName().split(QLatin1Char('^'));
    exam.Name_Last = name.value(0);
    exam.Name_First = name.value(1);
    exam.Name_Middle = name.value(2);
    exam.PatientID = text(0x0010, 0x0020);
    exam.Age = text(0x0010, 0x0030);
    exam.ExamName = image.StudyDescription();
    exam.Modality = text(0x0008, 0x0060);
    const QDate date = QDate::fromString(text(0x0008, 0x0020), QStringLiteral("yyyyMMdd"));
    // Only the first six characters of the time are parsed, so "134502.123" becomes 13:45:02. An
    // unreadable date leaves the study date as it was in the new exam.
    if (date.isValid())
        exam.StudyDate = QDateTime(date, QTime::fromString(text(0x0008, 0x0030).left(6), QStringLiteral("HHmmss")));
}

// Every file named is an image of the sheet: one that cannot be read fails the whole job before
// anything is printed, since a sheet without it would pass for the whole series.
bool OpenImages(const std::vector<std::string>& files, const char* verb, ToolPrintCaller& caller)
{
    for (const std::string& file : files) {
        std::string error;
        auto image = client::DicomImage::Open(file, &error);
        if (!image) {
            printErr(QStringLiteral("%1: %2 cannot be read: %3; nothing was printed")
                         .arg(QLatin1String(verb), QString::fromStdString(file), QString::fromStdString(error)));
            return false;
        }
        caller.images.Add(image);
    }
    // The film verb does not check its file list itself, so this is where an empty one is caught.
    // It also guarantees that Item(1), which both verbs read next, exists.
    if (caller.images.Count() == 0) {
        printErr(QStringLiteral("%1: no image to print").arg(QLatin1String(verb)));
        return false;
    }
    return true;
}

// Returns 2 for a wrong line, 1 when the job failed and 0 when it was printed. Paper and grid are
// checked only after the images are open, so an unreadable file is reported before a bad size.
int runPrint(int argc, char** argv, const std::vector<std::string>& args)
{
    QString pdf, grid, paper, dpi, maxPages, modality;
    bool landscape = false, header = false, inlet = false, photo = false, modalityGiven = false;
    std::vector<std::string> files;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word as the option's value and steps i past it; at the end of the line it
        // returns false, which makes the option incomplete.
        auto value = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = QString::fromStdString(args[++i]);
            return true;
        };
        bool ok = true;
        if (a == "--pdf") ok = value(pdf);
        else if (a == "--grid") ok = value(grid);
        else if (a == "--paper") ok = value(paper);
        else if (a == "--dpi") ok = value(dpi);
        else if (a == "--max-pages") ok = value(maxPages);
        else if (a == "--modality") ok = modalityGiven = value(modality);
        else if (a == "--landscape") landscape = true;
        else if (a == "--header") header = true;
        else if (a == "--inlet") inlet = true;
        else if (a == "--photo") photo = true;
        else if (a.rfind("--", 0) == 0) ok = false;
        else files.push_back(a);
        if (!ok) {
            printErr(QStringLiteral("print: unknown or incomplete option %1").arg(QString::fromStdString(a)));
            return 2;
        }
    }
    if (files.empty()) {
        printErr(QStringLiteral("print: no files"));
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    client::ResetClientState();
    client::SetLogSink(printErr);

    ToolPrintCaller caller;
    if (!OpenImages(files, "print", caller))
        return 1;
    // The collection counts from 1, so this is the first file on the command line.
    ExamFromImage(*caller.images.Item(1), caller.exam);
    // The flag, not the text, decides: an empty --modality value still replaces the one read from
    // the image.
    if (modalityGiven)
        caller.exam.Modality = modality;

    client::PrintLayout layout(&caller);
    layout.Load();
    if (!dpi.isEmpty())
        layout.txtDPI = dpi;
    // Orientation follows the option alone, replacing what was loaded. The three boxes below can
    // only be switched on by an option, since each is combined with its loaded value by "or".
    layout.Landscape = landscape;
    layout.chkShowHeader = header || layout.chkShowHeader;
    layout.chkPrintWSlice = inlet || layout.chkPrintWSlice;
    layout.chkwPhoto = photo || layout.chkwPhoto;
    const QString p = paper.toLower();
    // The number is the paper's place in the layout's list: 0 letter, 1 A3, 2 12x18, 3 a size
    // typed in. Any other word lands on 3 and is then tested as WxH.
    if (p == "letter" || p.isEmpty()) layout.PaperSize = 0;
    else if (p == "a3") layout.PaperSize = 1;
    else if (p == "12x18") layout.PaperSize = 2;
    else layout.PaperSize = 3;
    layout.ComputePaperSize();
    if (layout.PaperSize == 3) {
        const QStringList wh = p.split(QLatin1Char('x'));
        if (wh.size() != 2 || wh[0].toDouble() <= 0 || wh[1].toDouble() <= 0) {
            printErr(QStringLiteral("print: paper is letter, a3, 12x18 or WxH"));
            return 2;
        }
        // The typed size is set after ComputePaperSize, so that call cannot replace it.
        layout.SetPaperBox(wh[0], wh[1]);
    }
    // The images go in first, then a given grid replaces the one from the initial fill, and the
    // cell size is computed last because it depends on the paper and the grid.
    layout.AddAllImages();
    layout.DoneInitialAdd();
    if (!grid.isEmpty()) {
        const QStringList cr = grid.toLower().split(QLatin1Char('x'));
        if (cr.size() != 2 || cr[0].toInt() <= 0 || cr[1].toInt() <= 0) {
            printErr(QStringLiteral("print: grid is CxR"));
            return 2;
        }
        // Columns come first: "3x2" is three across and two down.
        layout.SetGrid(cr[0].toInt(), cr[1].toInt());
    }
    layout.ComputeCellSize();
    layout.txtMaxPages = maxPages;

    client::PageHeaderData headerData = client::ClientHeaderData();
    QString why;
    std::unique_ptr<db::Connection> connection;
    // The database is opened just for the photo. When that fails, the photo stays empty and the
    // print goes on without it.
    if (layout.chkwPhoto) {
        connection = shell::openShellConnection(&why);
        client::Client().DBConnection = connection.get();
        if (connection)
            headerData.Photo = client::LoadPatientPhoto(caller.exam.PatientID);
    }

    // The PDF is drawn into a scratch file and put in place only when every image was drawn: a
    // print that failed leaves an older file of that name as it was.
    QTemporaryDir scratch;
    const QString drawn = pdf.isEmpty() ? QString() : scratch.filePath(QStringLiteral("print.pdf"));
    if (!pdf.isEmpty() && !scratch.isValid()) {
        printErr(QStringLiteral("print: cannot make a scratch folder: %1").arg(scratch.errorString()));
        return 1;
    }
    // The output path is set before the printer is asked for, and is empty when no PDF was wanted.
    print::SetPdfOutput(drawn);
    std::unique_ptr<QPrinter> printer = print::DefaultPrinter(&why);
    if (!printer) {
        printErr(why);
        return 1;
    }
    if (!pdf.isEmpty()) {
        // The PDF sheet is the paper laid out, at its true size for DPI 1440.
        const double dpiValue = layout.txtDPI.toDouble() > 0 ? layout.txtDPI.toDouble() : 1440;
        const double w = layout.txtPaperW.toDouble() / dpiValue, h = layout.txtPaperH.toDouble() / dpiValue;
        // The shorter side becomes the width, so 11 by 8.5 is passed on as 8.5 by 11, which fits
        // the portrait layout set below.
        const QSizeF portrait(std::min(w, h), std::max(w, h));
        printer->setPageLayout(QPageLayout(QPageSize(portrait, QPageSize::Inch), QPageLayout::Portrait, QMarginsF()));
    }
    QString message;
    const bool done = client::PrintOnPrinter(layout, headerData, *printer, &message);
    print::SetPdfOutput(QString());
    printer.reset();  // closes the PDF
    if (!done) {
        printErr(message + (pdf.isEmpty() ? QString() : QStringLiteral(" %1 was not written.").arg(pdf)));
        return 1;
    }
    if (!pdf.isEmpty()) {
        QFile file(drawn);
        std::string error;
        // If the drawn file cannot be opened, the write is not tried and error stays empty; the
        // message below uses that to tell the two failures apart.
        if (!file.open(QIODevice::ReadOnly) ||
            !files::writeFileSafely(pdf.toStdString(), file.readAll().toStdString(), &error)) {
            printErr(error.empty() ? QStringLiteral("print: cannot read the drawn PDF: %1").arg(file.errorString())
                                   : QString::fromStdString(error));
            return 1;
        }
    }
    printErr(QStringLiteral("Done Printing."));
    // The page count is the one line on standard output; messages go to standard error, so a
    // script can read the count by itself.
    std::fprintf(stdout, "pages=%s\n", layout.lblPages.toUtf8().constData());
    return 0;
}

int runFilm(int argc, char** argv, const std::vector<std::string>& args)
{
    // These defaults hold when the options are not given: one image per film on an 8 by 10 inch
    // sheet. Route, node, port and title have no default and are required further down.
    QString route, node, port, aet, calling = QStringLiteral("TAVREN"), format = QStringLiteral("STANDARD\\1,1"),
                                       size = QStringLiteral("8INX10IN");
    bool realSize = false, cr = false;
    std::vector<std::string> files;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = QString::fromStdString(args[++i]);
            return true;
        };
        bool ok = true;
        if (a == "--route") ok = value(route);
        else if (a == "--node") ok = value(node);
        else if (a == "--port") ok = value(port);
        else if (a == "--aet") ok = value(aet);
        else if (a == "--calling") ok = value(calling);
        else if (a == "--format") ok = value(format);
        else if (a == "--size") ok = value(size);
        else if (a == "--real-size") realSize = true;
        else if (a == "--cr") cr = true;
        else if (a.rfind("--", 0) == 0) ok = false;
        else files.push_back(a);
        if (!ok) {
            printErr(QStringLiteral("film: unknown or incomplete option %1").arg(QString::fromStdString(a)));
            return 2;
        }
    }
    // This is tested before the application starts. An empty file list is not tested here;
    // OpenImages reports it with status 1.
    if ((route != "print" && route != "filmbox") || node.isEmpty() || port.isEmpty() || aet.isEmpty()) {
        printErr(QStringLiteral("film: --route print|filmbox, --node, --port and --aet are needed"));
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    client::ResetClientState();
    client::SetLogSink(printErr);

    ToolPrintCaller caller;
    if (!OpenImages(files, "film", caller))
        return 1;
    ExamFromImage(*caller.images.Item(1), caller.exam);
    client::PrintLayout layout(&caller);
    layout.Load();
    layout.AddAllImages();
    // Anything but --cr counts as "Other", whatever modality the image itself carries.
    layout.ModalityOption = cr ? QStringLiteral("CR") : QStringLiteral("Other");
    layout.Film.txtPrintNode = node;
    layout.Film.txtPrintPort = port;
    layout.Film.txtPrintAE = aet;
    layout.Film.txtPrintCallingAE = calling;
    layout.Film.PrintFormat = format;
    layout.Film.FilmSize = size;
    // The loaded orientation is kept when there is one, unlike the film fields above, which are
    // replaced by the options or their defaults.
    if (layout.Film.PrintOrientation.isEmpty())
        layout.Film.PrintOrientation = QStringLiteral("PORTRAIT");
    layout.Film.chkRealSize = realSize;

    client::FilmJobUi ui;
    // Nobody can answer in a command-line run, so the question is printed and taken as accepted.
    ui.Ask = [](const QString& question) {
        printErr(question);
        return true;
    };
    ui.Message = printErr;
    // The job gets the layout once its film fields are filled in; both routes then work from the
    // same settings.
    client::FilmJob job(layout, ui);
    const bool done = route == "print" ? job.PrintToFilm() : job.PrintToFilmBox();
    return done ? 0 : 1;
}

}  // namespace

bool runFilmVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc)
{
    // The verb is compared before anything else happens, so false leaves rc untouched and the
    // caller can try another verb.
    if (args.empty() || args[0] != "film")
        return false;
    rc = runFilm(argc, argv, args);
    return true;
}

bool runPrintVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc)
{
    if (args.empty() || args[0] != "print")
        return false;
    // runPrint builds its own application object, which is gone when it returns; only the status
    // comes back here.
    rc = runPrint(argc, argv, args);
    return true;
}

}  // namespace tavren::pacstool
