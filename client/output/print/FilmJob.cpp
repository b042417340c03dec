/*
 * Prints the images of a layout on a DICOM film printer. Two entry points check the settings and
 * share one run: PrintToFilm follows the layout's film choices, asks first and reports the end,
 * while PrintToFilmBox uses fixed choices and is silent on success. The run first turns the images
 * into data sets in memory, then opens the association and creates the session and, sheet by
 * sheet, a film box, fills its image boxes and prints it. That order is needed because each step
 * refers to an instance an earlier one returned. A failure shows a message and returns false.
 */
#include "client/output/print/FilmJob.h"

#include "platform/dicom/DicomCalls.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/DicomPrintConnection.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"

#include <QImage>
#include <QLineF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

namespace tavren::client {

namespace tags = dicom::tags;

using dicom::DicomNAnswer;
using dicom::DicomPrintConnection;
namespace Sop = dicom::PrintSopClass;

// The defaults are what PrintToFilmBox runs with. raw, labels and realSize take effect just when
// composed is set; without it Run sends the drawn picture with its labels at no requested size.
struct FilmJob::Options {
    bool composed = false;  // "Print to Film": film boxes from the display format alone
    bool raw = false;
    bool labels = true;
    bool realSize = false;
};

namespace {

// The attributes of the image pixel module an image box's item carries; all else is dropped.
const std::set<std::uint32_t> kFilmPixelTags = {0x00280002, 0x00280004, 0x00280010, 0x00280011, 0x00280034,
                                                0x00280100, 0x00280101, 0x00280102, 0x00280103, 0x7FE00010};

// An absent attribute gives an empty string, so a comparison with a required value fails by
// itself. The trimming removes the blank DICOM uses to pad values to an even length.
QString attributeText(const DicomAttributes& attributes, dicom::DicomTag tag)
{
    const DicomAttribute a = attributes.Item(tag);
    return a.Exists() ? a.Value().toString().trimmed() : QString();
}

// The spacing Real Size measures by: the window's "CR" choice asks for the detector's, Imager
// Pixel Spacing, any other for Pixel Spacing. An image that lacks the one asked for is measured by
// the other rather than left off the film; only an image with neither has no real size.
bool realSizeSpacing(const DicomImage& image, bool imagerFirst, double& rowSpacing, double& columnSpacing) {
  // PixelSpacing falls back to Imager Pixel Spacing itself.
  if (imagerFirst && image.ImagerPixelSpacing(rowSpacing, columnSpacing)) return true;
  return image.PixelSpacing(rowSpacing, columnSpacing);
}

// The width on film of the picture as printed, turned and flipped as shown: across it lie the
// image's rows (column spacing) or, after a quarter turn, its columns (row spacing).
bool pictureWidthMillimetres(const DicomImage& image, bool imagerFirst, double& millimetres) {
  double rowSpacing = 0, columnSpacing = 0;
  if (!realSizeSpacing(image, imagerFirst, rowSpacing, columnSpacing)) return false;
  const QTransform toPicture = image.ImageToPicture();
  bool invertible = false;
  const QTransform toImage = toPicture.inverted(&invertible);
  if (!invertible) return false;
  // One step to the right on the picture, carried back to the image, tells which spacing applies
  // and cancels any zoom. Take 400 columns at 0.1 mm and 300 rows at 0.2 mm. Unturned, the step is
  // (1,0) and the width 400 x 0.1 = 40 mm; at double zoom it is 800 x 0.5 x 0.1, again 40 mm.
  // After a quarter turn the step runs along y and the width is 300 x 0.2 = 60 mm.
  const QLineF step = toImage.map(QLineF(0, 0, 1, 0));
  const double across = toPicture.mapRect(QRectF(0, 0, image.Width(), image.Height())).width();
  millimetres = across * std::hypot(step.dx() * columnSpacing, step.dy() * rowSpacing);
  // A spacing of zero gives no usable width and counts as a failure.
  return millimetres > 0;
}

bool storedAsFilmPixels(const DicomImage& image)
{
    const DicomAttributes a = image.Attributes();
    const QString frames = attributeText(a, tags::NumberOfFrames);
    // A printer lays out an image box's pixels square; pixels of another shape go resampled.
    const QSize stored(image.Width(), image.Height());
    // An unchanged size after the aspect correction means square pixels. Beyond that the image
    // must be a single 8-bit MONOCHROME2 frame, where a missing frame count means one frame.
    // Anything else, MONOCHROME1 or 16-bit pixels for instance, is drawn instead.
    return imaging::ShownSizeWithPixelAspect(stored, image.PixelShape()) == stored &&
           attributeText(a, tags::SamplesPerPixel) == "1" &&
           attributeText(a, tags::PhotometricInterpretation) == "MONOCHROME2" &&
           attributeText(a, tags::BitsAllocated) == "8" && attributeText(a, tags::BitsStored) == "8" &&
           (frames.isEmpty() || frames == "1");
}

// False means the caller has to draw the image. The data set may by then hold part of the file, so
// it must be replaced before it is used for anything else.
bool storedItem(const DicomImage& image, dicom::DicomDataSet& item)
{
    if (image.Path().empty() || !item.readFile(image.Path()))
        return false;
    // The tags are collected first and removed afterwards, so nothing is taken out of the data set
    // while its elements are being walked.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> drop;
    // Group and element are packed into one number to match the set: (0028,0010) becomes
    // 0x00280010 and stays, while the patient's name, (0010,0010), becomes 0x00100010 and goes.
    // Nested elements are passed over, as they leave with the sequence that holds them.
    for (const auto& e : item.elements())
        if (e.depth == 0 && !kFilmPixelTags.count(static_cast<std::uint32_t>(e.group) << 16 | e.element))
            drop.emplace_back(e.group, e.element);
    for (const auto& [g, el] : drop)
        item.remove(g, el);
    return item.exists(tags::PixelData);
}

// A film-box step's answer, checked; on failure the step, status and comment for the message.
bool answered(const DicomNAnswer& answer) { return answer.ok(); }

// The tag is packed with the group in the upper 16 bits and the element in the lower 16, the form
// in which Refused hands over the tags of a printer's answer.
struct AttributeName {
  std::uint32_t tag;
  const char* name;
};

// The attributes this job sends, as a printer's answer may name them.
const AttributeName kSentAttributes[] = {
    {0x20000010, "Number of Copies"},
    {0x20100010, "Image Display Format"},
    {0x20100040, "Film Orientation"},
    {0x20100050, "Film Size ID"},
    {0x20100060, "Magnification Type"},
    {0x20100100, "Border Density"},
    {0x20100110, "Empty Image Density"},
    {0x20100120, "Min Density"},
    {0x20100130, "Max Density"},
    {0x20100140, "Trim"},
    {0x20100500, "Referenced Film Session Sequence"},
    {0x20200010, "Image Box Position"},
    {0x20200030, "Requested Image Size"},
    {0x20200040, "Requested Decimate/Crop Behavior"},
    {0x20200110, "Basic Grayscale Image Sequence"},
    {0x00280010, "Rows"},
    {0x00280011, "Columns"},
    {0x00280100, "Bits Allocated"},
};

// A tag outside the table is written as its number, so the message can still name it: 0x00280102
// gives "(0028,0102)".
QString attributeName(std::uint32_t tag) {
  for (const auto& a : kSentAttributes)
    if (a.tag == tag) return QLatin1String(a.name);
  return QStringLiteral("(%1,%2)")
      .arg(tag >> 16, 4, 16, QLatin1Char('0'))
      .arg(tag & 0xFFFF, 4, 16, QLatin1Char('0'))
      .toUpper();
}

// What a failure status of DICOM print means, in a few words; empty for one without a meaning of
// its own.
QString statusWords(std::uint16_t status) {
  // Refused puts these words in the middle of its sentence, which is why they start in lower case
  // and have no full stop. With the empty default it falls back on the named attributes and the
  // bare code.
  switch (status) {
    case 0x0105:
      return QStringLiteral("an attribute it does not know");
    case 0x0106:
      return QStringLiteral("a value it does not accept");
    case 0x0110:
      return QStringLiteral("a processing failure");
    case 0x0112:
      return QStringLiteral("an object it does not hold");
    case 0x0116:
      return QStringLiteral("a value out of its range");
    case 0x0117:
      return QStringLiteral("an invalid object");
    case 0x0118:
    case 0x0122:
      return QStringLiteral("a service it does not offer");
    case 0x0119:
      return QStringLiteral("a class and instance that do not belong together");
    case 0x0120:
      return QStringLiteral("a missing attribute");
    case 0x0121:
      return QStringLiteral("a missing value");
    case 0x0124:
      return QStringLiteral("a request it does not allow");
    case 0x0211:
      return QStringLiteral("an operation it does not know");
    case 0x0213:
      return QStringLiteral("a lack of resources");
    case 0xC600:
      return QStringLiteral("a film session without film boxes");
    case 0xC601:
    case 0xC602:
      return QStringLiteral("a full print queue");
    case 0xC603:
    case 0xC613:
      return QStringLiteral("an image larger than its image box");
    case 0xC605:
      return QStringLiteral("too little memory in the printer");
    case 0xC616:
      return QStringLiteral("a film box still waiting to be printed");
    default:
      return {};
  }
}

// Gives the text that follows an attribute's name in a message. An attribute the job left out
// reads " (not sent)", a plain value is quoted, and a sequence or pixel data gives an empty
// string, by which Refused keeps it out of its list of suspects.
QString valueText(const dicom::DicomDataSet& sent, std::uint32_t tag) {
  const auto group = static_cast<std::uint16_t>(tag >> 16), element = static_cast<std::uint16_t>(tag & 0xFFFF);
  if (!sent.exists(group, element)) return QStringLiteral(" (not sent)");
  if (sent.vr(group, element) == "SQ" || sent.vr(group, element) == "OB" || sent.vr(group, element) == "OW") return {};
  return QStringLiteral(" \"%1\"").arg(QString::fromStdString(sent.getString(group, element)));
}

}  // namespace

QString FilmSizeTerm(const QString& text) {
  // Older settings hold the sizes with a lower-case "x" (14INx17IN); the terms are upper case.
  return text.trimmed().toUpper();
}

QString MagnificationTerm(const QString& text) {
  const QString term = text.trimmed().toUpper();
  // The window offered "LINEAR", which is no term; its linear choice is BILINEAR.
  return term == QLatin1String("LINEAR") ? QStringLiteral("BILINEAR") : term;
}

FilmJob::FilmJob(const PrintLayout& layout, FilmJobUi ui) : layout_(layout), ui_(std::move(ui)) {}

// Without a Message callback the text is dropped, and the caller learns of a failure from the
// return value alone.
void FilmJob::Show(const QString& text) const
{
    if (ui_.Message)
        ui_.Message(text);
}

// Fills item with one image box's pixels, either as stored in the file or drawn to 8-bit grey. On
// false, error holds the reason if the caller passed one. An exception ends here as well and
// becomes such a reason, so Run can put the image's number in front of it.
bool FilmJob::ImageItem(const DicomImage& image, bool raw, bool labels, dicom::DicomDataSet& item, QString* error)
{
    try {
        // A frame that cannot be shown whole goes on no film, stored pixels or drawn.
        if (image.FrameProblemOf()) {
            if (error)
                *error = QStringLiteral("The image cannot be drawn: %1.").arg(QString::fromStdString(image.WhyNotDrawn()));
            return false;
        }
        // Stored pixels go only when they already are what a grayscale image box holds; a colour
        // or deeper image, or pixels not square, are rendered even then.
        if (raw && storedAsFilmPixels(image) && storedItem(image, item))
            return true;
        // A failed attempt with the stored file may have left elements behind; a new data set
        // keeps them out of the drawn image.
        item = dicom::DicomDataSet();
        // One byte per pixel from here on, which the buffer size and the bit attributes below rely
        // on.
        const QImage shown = (labels ? image.Picture() : image.DisplayedImage()).convertToFormat(QImage::Format_Grayscale8);
        if (shown.isNull() || shown.width() == 0 || shown.height() == 0) {
            if (error)
                *error = QStringLiteral("The image cannot be drawn.");
            return false;
        }
        // Copied row by row because QImage pads its lines to multiples of four bytes while the
        // pixel data must have no gaps. At a width of 10 a line takes 12 bytes, so one copy of the
        // whole block would push every further row off by 2.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(shown.width()) * shown.height());
        for (int y = 0; y < shown.height(); ++y)
            std::copy_n(shown.constScanLine(y), shown.width(), pixels.begin() + static_cast<std::ptrdiff_t>(y) * shown.width());
        item.setString(tags::SamplesPerPixel, "1");
        item.setString(tags::PhotometricInterpretation, "MONOCHROME2");
        item.setString(tags::Rows, std::to_string(shown.height()));
        item.setString(tags::Columns, std::to_string(shown.width()));
        // The pixel aspect ratio, 1 to 1. The string holds a single backslash, which separates the
        // values of a DICOM attribute.
        item.setString(0x0028, 0x0034, "1\\1");
        item.setString(tags::BitsAllocated, "8");
        item.setString(tags::BitsStored, "8");
        // The highest of 8 stored bits is bit 7, counted from 0; together with the unsigned
        // representation below it gives a range of 0 to 255.
        item.setString(tags::HighBit, "7");
        item.setString(tags::PixelRepresentation, "0");
        item.setBytes(tags::PixelData.group, tags::PixelData.element, pixels);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

// Builds the text for a step and leaves closing the connection to the other overload. The status
// is shown as four hex digits: 0x0106 would print as "106" and is filled up to "0106".
bool FilmJob::Fail(DicomPrintConnection& print, const QString& step, uint16_t status, const std::string& comment)
{
    QString text = QStringLiteral("%1 failed: status %2")
                       .arg(step, QString::number(status, 16).rightJustified(4, QLatin1Char('0')).toUpper());
    if (!comment.empty())
        text += QStringLiteral(" (%1)").arg(QString::fromStdString(comment));
    return Fail(print, text);
}

bool FilmJob::Fail(DicomPrintConnection& print, const QString& text)
{
    // A printer that still talks gets an orderly release; otherwise the association is dropped.
    if (print.isOpen() && print.release().code != dicom::Status::Success)
        print.abort();
    // Comes after the association has ended, so the printer is not kept waiting while the message
    // is up. The false that follows lets callers end with "return Fail(...)".
    Show(text);
    return false;
}

// Puts the refusal into one sentence. With what "the film box", status 0x0106 and Film Size ID
// named by the printer, it reads: The film printer refused the film box: a value it does not
// accept Film Size ID "14INX17IN" (Film box N-CREATE, status 0106H). A null sent means there are
// no values to quote.
bool FilmJob::Refused(DicomPrintConnection& print, const QString& what, const QString& step, const DicomNAnswer& answer,
                      const dicom::DicomDataSet* sent) {
  // No answer came at all, so it would be wrong to say the printer refused something; the plain
  // failure text is used.
  if (!answer.answered) return Fail(print, step, answer.status, answer.errorComment);
  const QString code = QString::number(answer.status, 16).rightJustified(4, QLatin1Char('0')).toUpper();
  const QString words = statusWords(answer.status);
  QStringList named;
  for (std::uint32_t tag : answer.attributeIdentifiers)
    named << attributeName(tag) + (sent ? valueText(*sent, tag) : QString());
  QString text = QStringLiteral("The film printer refused %1").arg(what);
  if (!named.isEmpty()) {
    // Both texts go into one arg() call. In two calls, a percent sign with a digit inside a sent
    // value could be taken for a place to fill.
    text += QStringLiteral(": %1 %2").arg(words.isEmpty() ? QStringLiteral("it names") : words,
                                          named.join(QStringLiteral(", ")));
  } else if (sent && (answer.status == 0x0106 || answer.status == 0x0116)) {
    // The printer did not say which: every value it was sent is a suspect.
    QStringList values;
    // Lists what was sent at the top level. Sequences yield no text and drop out, so an image box
    // shows its position and size request but not its pixels.
    for (const auto& e : sent->elements())
      if (e.depth == 0)
        if (const QString v = valueText(*sent, static_cast<std::uint32_t>(e.group) << 16 | e.element); !v.isEmpty())
          values << attributeName(static_cast<std::uint32_t>(e.group) << 16 | e.element) + v;
    text += QStringLiteral(": %1 among %2").arg(words, values.join(QStringLiteral(", ")));
  } else if (!words.isEmpty()) {
    text += QStringLiteral(": ") + words;
  }
  text += QStringLiteral(" (%1, status %2H)").arg(step, code);
  if (!answer.errorComment.empty())
    text += QStringLiteral(". The printer says: %1").arg(QString::fromStdString(answer.errorComment));
  text += QLatin1Char('.');
  if (print.isOpen() && print.release().code != dicom::Status::Success) print.abort();
  Show(text);
  return false;
}

// Checks the settings before asking, so the user is not asked about a job that cannot start.
// Without an Ask callback it prints straight away; a "no" returns false without a message.
bool FilmJob::PrintToFilm()
{
    try {
        if (!PrinterSet())
            return false;
        const int n = layout_.Images().Count();
        if (ui_.Ask && !ui_.Ask(QStringLiteral("Print %1 images at %2?").arg(n).arg(layout_.Film.PrintFormat)))
            return false;
        if (ui_.Busy)
            ui_.Busy(true);
        Options options;
        options.composed = true;
        options.raw = layout_.Film.chkRawPrint;
        options.labels = layout_.Film.chkPrintLabels;
        options.realSize = layout_.Film.chkRealSize;
        // Run does not throw for a refusal but returns false after showing it. The busy state is
        // taken back either way, and before "Done." appears.
        const bool done = Run(options);
        if (ui_.Busy)
            ui_.Busy(false);
        if (done)
            Show(QStringLiteral("Done."));
        return done;
    } catch (const std::exception& e) {
        // An exception can also come before the busy state was set, so the callback has to accept
        // a false without an earlier true.
        if (ui_.Busy)
            ui_.Busy(false);
        Show(QString::fromUtf8(e.what()));
        return false;
    }
}

// Shows the first problem it finds and stops there. The port is not looked at here; Run checks it
// when it needs the number.
bool FilmJob::PrinterSet() const {
  const PrintLayout::FilmBoxes& film = layout_.Film;
  if (!layout_.FilmSettingsError.isEmpty()) {
    Show(layout_.FilmSettingsError);
    return false;
  }
  if (film.txtPrintNode.trimmed().isEmpty()) {
    Show(
        QStringLiteral("No film printer is set: give its address, port and AE title under \"Film Printer "
                       "Settings...\"."));
    return false;
  }
  if (film.PrintFormat.trimmed().isEmpty()) {
    Show(QStringLiteral("No print format is set: choose one under \"Print Format\"."));
    return false;
  }
  return true;
}

bool FilmJob::PrintToFilmBox()
{
    try {
        if (!PrinterSet())
            return false;
        // All choices at their defaults. There is no question, busy state or closing message on
        // this route, so success shows in the return value alone.
        return Run(Options{});
    } catch (const std::exception& e) {
        Show(QString::fromUtf8(e.what()));
        return false;
    }
}

bool FilmJob::Run(const Options& options)
{
    const PrintLayout::FilmBoxes& film = layout_.Film;
    bool portOk = false;
    // Text that is no number leaves portOk false; the range check then limits the rest to 1 to
    // 65535.
    const int port = film.txtPrintPort.trimmed().toInt(&portOk);
    if (!portOk || port <= 0 || port > 65535) {
        Show(QStringLiteral("The printer port \"%1\" is not a number.").arg(film.txtPrintPort));
        return false;
    }
    // Every image is made ready before the printer is asked anything: one that cannot be drawn
    // ends the job with nothing on film, rather than after the sheets before it were printed.
    const DicomImages& images = layout_.Images();
    const int n = images.Count();
    // A negative count would turn into a huge unsigned size, hence the max. Image i of the layout,
    // counted from 1, has its data set and its width at index i - 1 in these two lists.
    std::vector<dicom::DicomDataSet> items(static_cast<std::size_t>(std::max(n, 0)));
    std::vector<double> widths(items.size(), 0.0);
    for (int i = 1; i <= n; ++i) {
        const auto image = images.Item(i);
        if (options.composed && options.realSize) {
            // Decides which spacing is tried first, and in the message below which of the two is
            // named first.
            const bool cr = layout_.ModalityOption == QLatin1String("CR");
            if (!pictureWidthMillimetres(*image, cr, widths[std::size_t(i - 1)])) {
                const QString imager = QStringLiteral("Imager Pixel Spacing (0018,1164)");
                const QString pixel = QStringLiteral("Pixel Spacing (0028,0030)");
                Show(QStringLiteral("Image %1 has no %2 or %3 for Real Size.")
                         .arg(i)
                         .arg(cr ? imager : pixel, cr ? pixel : imager));
                return false;
            }
        }
        QString error;
        // The film-box route sends the image as the viewer shows it, labels included.
        if (!ImageItem(*image, options.composed && options.raw, !options.composed || options.labels,
                       items[std::size_t(i - 1)], &error)) {
            // Nothing the printer said: the image could not be made here, so no status is named.
            Show(QStringLiteral("Image %1 (%2) was not sent: %3").arg(i).arg(QString::fromStdString(image->Path()), error));
            return false;
        }
    }

    // A fresh root each job: the session is R1, the film boxes R2, R3 ...
    root_ = options.composed ? std::string() : dicom::DicomNewUID() + ".";
    // Number 1 is the session, and the film boxes follow from 2. On the composed route the root is
    // empty and so are these UIDs; later steps therefore refer to the affectedInstanceUid of the
    // printer's answers, which serves both routes.
    const auto uid = [&](int b) { return root_.empty() ? std::string() : root_ + std::to_string(b); };

    DicomPrintConnection print(TimeoutSeconds);
    // The grayscale meta class covers the printer, session, film box and image box classes used
    // below, so one presentation context is enough for the whole job.
    print.addPresentationContext(Sop::GrayscaleMeta, {dicom::TransferSyntax::ImplicitLittleEndian,
                                                      dicom::TransferSyntax::ExplicitLittleEndian,
                                                      dicom::TransferSyntax::ExplicitBigEndian});
    const dicom::DicomStatus opened = print.open({film.txtPrintNode.trimmed().toStdString(), port,
                                                  film.txtPrintAE.trimmed().toStdString()},
                                                 film.txtPrintCallingAE.trimmed().toStdString());
    // No association exists yet at this point, so there is nothing to release or abort.
    if (opened.code != dicom::Status::Success) {
        Show(QStringLiteral("The film printer cannot be reached: %1").arg(QString::fromStdString(opened.errorComment)));
        return false;
    }

    // Asked before anything is created: a printer that refuses even this ends the job without a
    // session on it.
    const DicomNAnswer printer = print.nGet(Sop::Printer, Sop::PrinterInstance);
    if (!answered(printer))
      return Refused(print, QStringLiteral("the printer status request"), QStringLiteral("Printer N-GET"), printer,
                     nullptr);

    dicom::DicomDataSet sessionAttributes;
    sessionAttributes.setString(0x2000, 0x0010, "1");
    const DicomNAnswer session = print.nCreate(Sop::FilmSession, uid(1), sessionAttributes);
    if (!answered(session))
      return Refused(print, QStringLiteral("the film session"), QStringLiteral("Film session N-CREATE"), session,
                     &sessionAttributes);

    // b numbers the instances and is raised before each film box, so the first is 2; i is the next
    // image and runs on across the sheets. Five images on a printer offering 2 image boxes per
    // sheet take three film boxes, with b at 2, 3 and 4, and the last one holds a single image.
    int b = 1, i = 1;
    while (i <= n) {
        ++b;
        dicom::DicomDataSet box;
        box.setString(0x2010, 0x0010, film.PrintFormat.toStdString());
        // The composed route sends format, orientation and size and leaves the remaining settings
        // to the printer. The other takes orientation and magnification from the film settings and
        // adds fixed densities and trim.
        if (options.composed) {
            box.setString(0x2010, 0x0040, layout_.Landscape ? "LANDSCAPE" : "PORTRAIT");
            box.setString(0x2010, 0x0050, FilmSizeTerm(film.FilmSize).toStdString());
        } else {
            box.setString(0x2010, 0x0040, film.PrintOrientation.toStdString());
            box.setString(0x2010, 0x0050, FilmSizeTerm(film.FilmSize).toStdString());
            box.setString(0x2010, 0x0060, MagnificationTerm(film.Magnification).toStdString());
            box.setString(0x2010, 0x0100, "BLACK");
            box.setString(0x2010, 0x0110, "BLACK");
            box.setString(0x2010, 0x0120, "6");
            box.setString(0x2010, 0x0130, "241");
            box.setString(0x2010, 0x0140, "NO");
        }
        dicom::DicomDataSet sessionRef;
        sessionRef.setString(0x0008, 0x1150, Sop::FilmSession);
        // The film box is tied to its session by the UID the printer confirmed, not by the one
        // that was asked for.
        sessionRef.setString(tags::ReferencedSOPInstanceUID, session.affectedInstanceUid);
        box.setSequence(0x2010, 0x0500, {sessionRef});
        const DicomNAnswer filmBox = print.nCreate(Sop::FilmBox, uid(b), box);
        if (!answered(filmBox))
          return Refused(print, QStringLiteral("the film box"), QStringLiteral("Film box N-CREATE"), filmBox, &box);
        // The printer's answer decides how many images fit on the sheet; the format text is not
        // interpreted here.
        const std::size_t boxes = filmBox.dataSet.itemCount(0x2010, 0x0510);
        // A film box without image boxes would take no image: the job could never end.
        if (boxes == 0)
            return Fail(print, QStringLiteral("Film box N-CREATE"), filmBox.status,
                        "the printer offered no image boxes");
        // Stops at whichever ends first, the sheet's image boxes or the images. Boxes left over on
        // the last sheet get no N-SET.
        for (std::size_t j = 1; j <= boxes && i <= n; ++j, ++i) {
            dicom::DicomDataSet imageBox;
            // Positions count from 1, while the entries of the printer's image box list, read
            // below, count from 0.
            imageBox.setString(0x2020, 0x0010, std::to_string(j));
            if (options.composed && options.realSize) {
              // The width in millimetres measured before the connection was opened. Ten
              // significant digits stay within the 16 characters DICOM allows for a decimal
              // string.
              imageBox.setString(0x2020, 0x0030, QString::number(widths[std::size_t(i - 1)], 'g', 10).toStdString());
              // Too large a picture is to be cut at the edges; shrinking it to fit would lose the
              // real size.
              imageBox.setString(0x2020, 0x0040, "CROP");
              imageBox.setString(0x2010, 0x0060, "CUBIC");
            }
            imageBox.setSequence(0x2020, 0x0110, {items[std::size_t(i - 1)]});
            const std::string instance =
                filmBox.dataSet.item(0x2010, 0x0510, j - 1).getString(tags::ReferencedSOPInstanceUID);
            const DicomNAnswer set = print.nSet(Sop::GrayscaleImageBox, instance, imageBox);
            if (!answered(set))
              return Refused(print, QStringLiteral("image %1").arg(i), QStringLiteral("Image box N-SET"), set,
                             &imageBox);
        }
        // Sent once the sheet's images are in place, with action type 1, the print request. Sheets
        // are printed one at a time, so a refusal on a later one does not take back those before
        // it. The message counts sheets from 1, hence b - 1.
        const DicomNAnswer printed = print.nAction(Sop::FilmBox, filmBox.affectedInstanceUid, 1);
        if (!answered(printed))
          return Refused(print, QStringLiteral("to print film box %1").arg(b - 1), QStringLiteral("Film box N-ACTION"),
                         printed, nullptr);
    }
    const dicom::DicomStatus released = print.release();
    // The printer has accepted every sheet by now, so a failed release drops the association but
    // does not turn the job into a failure.
    if (released.code != dicom::Status::Success)
        print.abort();
    return true;
}

}  // namespace tavren::client
