// pacstool's imaging verbs: the client's image object on the command line, without a login.
#include "tools/pacstool/Imaging.h"

#include "client/imaging/DicomImage.h"
#include "client/imaging/PictureFile.h"
#include "tools/batch/Batch.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace tavren::pacstool {

namespace {

using client::DicomImage;
using client::DicomLabel;

// Returns 2 so that a caller can end with it. In these verbs 2 stands for a command line that does
// not parse, 1 for a file that could not be opened, drawn or written.
int Usage()
{
    std::fprintf(stderr,
                 "usage: pacstool render FILE [--size WxH] --out PNG [--frame N] [--window CENTRE,WIDTH]\n"
                 "         [--rotate 0|90|180|270 (degrees clockwise)] [--flip F] [--zoom Z] [--stretch]\n"
                 "         [--sharpen L,S] [--overlays]\n"
                 "         [--label KIND:X,Y,W,H[:TEXT]]...   (label positions in image pixels)\n"
                 "       pacstool measure FILE KIND:X,Y,X,Y[,X,Y...]\n"
                 "       pacstool export FILE OUT.dcm|.bmp|.jpg|.avi [--ts UID] [--quality Q]\n"
                 "       pacstool refline SOURCE TARGET\n"
                 "       pacstool render|measure|export|refline --batch LIST   (a run per line: its words, tab-separated)\n");
    return 2;
}

std::shared_ptr<DicomImage> Load(const std::string& path)
{
    std::string error;
    auto image = DicomImage::Open(path, &error);
    if (!image)
        std::fprintf(stderr, "pacstool: %s\n", error.c_str());
    return image;
}

// Ten times the widest image DICOM's Rows and Columns can describe.
constexpr double kFarthestCoordinate = 655350;

// Splits on commas and gives either all the numbers or none: one bad part empties the result, so
// callers need only check the count. "10, 20" gives two values, as parts are trimmed; "10,20,"
// gives none, because the part after the last comma is empty.
std::vector<double> Numbers(const QString& text)
{
    std::vector<double> out;
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        // A place is a finite number of pixels; one far beyond any image is a typing slip.
        if (!ok || !std::isfinite(v) || std::abs(v) > kFarthestCoordinate)
            return {};
        out.push_back(v);
    }
    return out;
}

// KIND:X,Y,W,H[:TEXT] for render, KIND:X,Y,X,Y... for measure.
std::shared_ptr<DicomLabel> ParseLabel(const std::string& spec, bool points, std::string& why)
{
    // Only the first two colons matter, so the text may hold more of them. "0:10,20,30,40:a:b" has
    // them at 1 and 13: the kind is "0", the place is the 11 characters from 2, and the text is
    // "a:b".
    const QString text = QString::fromStdString(spec);
    const int first = text.indexOf(QLatin1Char(':'));
    const int second = first < 0 ? -1 : text.indexOf(QLatin1Char(':'), first + 1);
    bool ok = false;
    const int kind = text.left(first).toInt(&ok);
    if (first < 0) {
        why = "\"" + spec + "\" is not KIND:" + (points ? "X,Y,X,Y..." : "X,Y,W,H");
        return nullptr;
    }
    if (!ok || !DicomLabel::IsKnownKind(kind)) {
        why = "\"" + text.left(first).toStdString() +
              "\" is not a label kind: KIND is the kind's number (pacstool measure --help names them)";
        return nullptr;
    }
    const std::vector<double> v = Numbers(text.mid(first + 1, second < 0 ? -1 : second - first - 1));
    // Points need at least two pairs, so 4, 6 or 8 numbers pass and 5 do not; a box takes exactly
    // 4. The empty list Numbers gives for a bad value fails either test.
    if (points ? v.size() < 4 || v.size() % 2 : v.size() != 4) {
        why = "\"" + spec + (points ? "\" does not give two or more points as X,Y,X,Y..."
                                     : "\" does not give its place as X,Y,W,H") +
              " (each a number of pixels from -655350 to 655350)";
        return nullptr;
    }
    auto label = std::make_shared<DicomLabel>();
    label->LabelType = kind;
    label->ScaleWithCell = true;
    if (second >= 0)
        label->LabelText = text.mid(second + 1);
    if (points) {
        for (std::size_t i = 0; i < v.size(); i += 2)
            label->AddPoint(v[i], v[i + 1]);
        // The box comes from the first two points alone, with signed differences: 10,20,4,50 gives
        // Left 10, Top 20, Width -6 and Height 30. Further points are kept only through AddPoint.
        label->Left = v[0];
        label->Top = v[1];
        label->Width = v[2] - v[0];
        label->Height = v[3] - v[1];
    } else {
        label->Left = v[0];
        label->Top = v[1];
        label->Width = v[2];
        label->Height = v[3];
        label->AddPoint(v[0], v[1]);
    }
    return label;
}

// Applies the options to the loaded image in the order given, then draws once. The file is opened
// before the options are read, so a file that does not open is reported with 1 even when the
// options are wrong too.
int Render(const std::vector<std::string>& a)
{
    if (a.size() < 2)
        return Usage();
    auto image = Load(a[1]);
    if (!image)
        return 1;
    std::string out;
    QSize size;
    for (std::size_t i = 2; i < a.size(); ++i) {
        const std::string& o = a[i];
        const bool more = i + 1 < a.size();
        // The next word is read ahead, but i moves past it only below, after the two options that
        // take no value. Those two may therefore stand last, while any other last word ends in the
        // usage text.
        const QString value = more ? QString::fromStdString(a[i + 1]) : QString();
        if (o == "--stretch") {
            image->StretchToFit = true;
            continue;
        }
        if (o == "--overlays") {
            image->OverlaysOn = true;
            continue;
        }
        if (!more)
            return Usage();
        ++i;
        bool ok = true;
        if (o == "--out") {
            out = a[i];
        } else if (o == "--size") {
            // Both sides of the x must be whole numbers above zero: 800x600 passes, while 800,
            // 800x600x2 and 0x600 are refused. A size still empty after the loop means that --size
            // was not given.
            const QStringList wh = value.split(QLatin1Char('x'));
            bool okw = false, okh = false;
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(&okw), wh[1].toInt(&okh));
            ok = okw && okh && !size.isEmpty();
        } else if (o == "--frame") {
            const int f = value.toInt(&ok);
            if (ok && (f < 1 || f > image->FrameCount())) {
                std::fprintf(stderr, "pacstool: %s has %d frame(s)\n", a[1].c_str(), image->FrameCount());
                return 1;
            }
            image->SetFrame(f);
        } else if (o == "--window" || o == "--wl") {
            // Centre, then width: the order of every tool of the suite. --wl keeps the order
            // --window had before (width, then level) for one release.
            const bool old = o == "--wl";
            if (old)
                std::fprintf(stderr, "pacstool: warning: --wl WIDTH,LEVEL goes in the next release; "
                                     "use --window CENTRE,WIDTH\n");
            // The window is held in whole numbers: a fraction is refused, never cut off unsaid.
            const std::vector<double> v = Numbers(value);
            // Numbers already limits both values to 655350 either way, so the casts to int below
            // cannot overflow; 40.5 fails the test for a whole number.
            const auto whole = [](double x) { return std::trunc(x) == x && std::abs(x) <= 2147483647.0; };
            if (v.size() != 2 || !whole(v[0]) || !whole(v[1])) {
                std::fprintf(stderr, "pacstool: render: %s takes the %s as two whole numbers, not \"%s\"\n", o.c_str(),
                             old ? "width and the level" : "centre and the width", a[i].c_str());
                return 2;
            }
            const int first = static_cast<int>(v[0]), second = static_cast<int>(v[1]);
            // SetWindow takes the centre first, so the old order is swapped: --window 40,400 and
            // --wl 400,40 both call SetWindow(40, 400).
            image->SetWindow(old ? second : first, old ? first : second);
        } else if (o == "--rotate") {
            // Degrees clockwise, as zvtool edit takes them; a count of quarter turns or any other
            // angle would turn the picture by something else than was asked.
            const int degrees = value.toInt(&ok);
            if (!ok || (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)) {
                std::fprintf(stderr,
                             "pacstool: render: --rotate takes degrees clockwise: 0, 90, 180 or 270, not \"%s\"\n",
                             a[i].c_str());
                return 2;
            }
            image->SetRotation(degrees / 90);
        } else if (o == "--flip") {
            image->SetFlip(value.toInt(&ok));
        } else if (o == "--zoom") {
            image->Zoom = value.toDouble(&ok);
            ok = ok && image->Zoom > 0;
        } else if (o == "--sharpen") {
            const std::vector<double> v = Numbers(value);
            ok = v.size() == 2;
            if (ok) {
                image->SharpenLength = static_cast<int>(v[0]);
                image->SharpenStrength = v[1];
            }
        } else if (o == "--label") {
            std::string why;
            auto label = ParseLabel(a[i], false, why);
            if (!label) {
                std::fprintf(stderr, "pacstool: render: --label %s\n", why.c_str());
                return 2;
            }
            // Repeated --label options add up, where a repeated --size or --out replaces the
            // earlier value.
            label->Bind(image);
            image->Labels().Add(label);
        } else {
            ok = false;
        }
        if (!ok)
            return Usage();
    }
    // Both checks wait for the end of the loop: --out may come anywhere among the options, and
    // --frame may have changed the frame that is asked about below.
    if (out.empty())
        return Usage();
    // A frame that cannot be shown whole gives no picture at all, not a black or half-decoded one.
    if (image->FrameProblemOf()) {
        std::fprintf(stderr, "pacstool: %s: %s\n", a[1].c_str(), image->WhyNotDrawn().c_str());
        return 1;
    }
    const QImage picture = size.isEmpty() ? image->Picture() : image->RenderTile(size);
    if (!client::WritePng(picture, out)) {
        std::fprintf(stderr, "pacstool: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

// Reads the points before the file, so a bad label gives 2 without opening it. The label is bound
// to the image before its values are read, and nothing is written back to the file.
int Measure(const std::vector<std::string>& a)
{
    if (a.size() != 3)
        return Usage();
    std::string why;
    auto label = ParseLabel(a[2], true, why);
    if (!label) {
        std::fprintf(stderr, "pacstool: measure: %s\n", why.c_str());
        return 2;
    }
    auto image = Load(a[1]);
    if (!image)
        return 1;
    label->Bind(image);
    image->Labels().Add(label);
    std::printf("length %.4f\narea %.4f\nmean %.4f\nunits %s\n", label->Length(), label->Area(), label->Mean(),
                label->Units().toUtf8().constData());
    return 0;
}

int Export(const std::vector<std::string>& a)
{
    if (a.size() < 3)
        return Usage();
    std::string syntax;
    int quality = 90;
    for (std::size_t i = 3; i < a.size(); i += 2) {
        if (i + 1 >= a.size())
            return Usage();
        if (a[i] == "--ts")
            syntax = a[i + 1];
        else if (a[i] == "--quality")
            quality = std::atoi(a[i + 1].c_str());
        else
            return Usage();
    }
    auto image = Load(a[1]);
    if (!image)
        return 1;
    const std::string& out = a[2];
    // The suffix alone picks the writer, in lower case so that OUT.DCM counts as dcm; anything but
    // dcm and avi goes to WritePicture. --ts reaches only the DICOM writer and --quality only the
    // other two, so an option that does not apply is ignored without a message.
    const QString suffix = QFileInfo(QString::fromStdString(out)).suffix().toLower();
    std::string error;
    bool ok = false;
    if (suffix == QLatin1String("dcm"))
        ok = image->WriteDicom(out, syntax, &error);
    else if (suffix == QLatin1String("avi"))
        ok = image->WriteMovie(out, quality, &error);
    else
        ok = image->WritePicture(out, "", quality, &error);
    if (!ok) {
        std::fprintf(stderr, "pacstool: %s: %s\n", a[1].c_str(), error.c_str());
        return 1;
    }
    return 0;
}

// Both files are opened before either is tested, so two bad files give two messages. A pair that
// yields no line is an answer, not an error: it prints "none" and returns 0.
int RefLine(const std::vector<std::string>& a)
{
    if (a.size() != 3)
        return Usage();
    auto source = Load(a[1]);
    auto target = Load(a[2]);
    if (!source || !target)
        return 1;
    const auto line = target->ReferenceLine(*source);
    if (!line)
        std::printf("none\n");
    else
        std::printf("%.3f %.3f %.3f %.3f\n", line->x1(), line->y1(), line->x2(), line->y2());
    return 0;
}

bool NeedsFonts(const std::vector<std::string>& args)
{
    // Looks at the raw words, as the application has to exist before Render parses them. The kind
    // must match from the start of the value: 7:1,2,3,4 counts and 17:1,2,3,4 does not.
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i - 1] == "--label" && (args[i].rfind("0:", 0) == 0 || args[i].rfind("7:", 0) == 0))
            return true;
    // Movies and pictures of labelled images are drawn the same way; none of them carry text here.
    return false;
}

int RunVerb(int argc, char** argv, const std::vector<std::string>& args)
{
    const std::string& verb = args[0];
    // Only text on the picture needs the font database of a GUI application; images, pictures
    // and files do without, and starting one would cost a run more than the drawing.
    std::unique_ptr<QGuiApplication> app;
    if (NeedsFonts(args))
        app = std::make_unique<QGuiApplication>(argc, argv);
    if (verb == "render")
        return Render(args);
    if (verb == "measure")
        return Measure(args);
    if (verb == "export")
        return Export(args);
    // Only refline remains here, because RunImagingVerb lets just the four names through.
    return RefLine(args);
}

int RunBatchLine(int argc, char** argv)
{
    // Drops the program name at argv[0]; what follows must start with the verb, since RunVerb
    // reads args[0] without a check.
    return RunVerb(argc, argv, std::vector<std::string>(argv + 1, argv + argc));
}

}  // namespace

int RunImagingVerb(int argc, char** argv, const std::vector<std::string>& args)
{
    if (args.empty())
        return -1;
    const std::string& verb = args[0];
    if (verb != "render" && verb != "measure" && verb != "export" && verb != "refline")
        return -1;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A batch needs exactly these three words, and its lines come back through RunBatchLine. The
    // platform variable is set before this because a Qt application reads it when it starts; a
    // value already set is kept.
    if (args.size() == 3 && args[1] == "--batch")
        return tools::RunBatch(args[2], "pacstool", verb, RunBatchLine);
    return RunVerb(argc, argv, args);
}

}  // namespace tavren::pacstool
