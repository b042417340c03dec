/*
 * Lays out a list of images as a grid of cells on pages, in twips (1440 to the inch), and draws
 * them through a target that records the calls, paints on a printer or fills preview pictures. The
 * paper and preview entry points run the same job, so both get the same layout. The job walks the
 * images row by row; at the start of each sheet it opens a page and draws the header, which also
 * decides how far down the cells begin and whether cells carry a patient name. Cell size and
 * position are shared members set by the run, so the drawing steps depend on being called from it,
 * in that order. Drawing failures travel as exceptions, which the run turns into a message and a
 * false result.
 */
#include "client/output/print/PageJob.h"

#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "client/core/StartUp.h"
#include "client/imaging/VolumeView.h"
#include "platform/db/Connection.h"
#include "platform/files/Folders.h"
#include "platform/ui/FontMap.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

// Read in the C locale, so "2.5" means the same whatever the user's regional settings. Text that
// is no number gives 0, which Run treats as a size that was not entered.
double boxNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? v : 0;
}

// Width and height of a picture of this aspect fitted into the box.
QSizeF fitted(double aspect, double boxW, double boxH)
{
    // Compares the shapes to find the limiting side. In a 3000 x 2000 box (1.5), aspect 2 is
    // limited by the width and gives 3000 x 1500; aspect 1 is limited by the height and gives 2000
    // x 2000. The height and the aspect must not be zero.
    if (boxW / boxH <= aspect)
        return {boxW, boxW / aspect};
    return {aspect * boxH, boxH};
}

// The image as displayed with its labels. A small image is drawn as a larger tile of the same
// shape, so its labels keep a readable size against the picture instead of covering it.
QImage CellPicture(const DicomImage& image)
{
    const QImage picture = image.Picture();
    const int longest = std::max(picture.width(), picture.height());
    // A null picture has side 0 and leaves here, before the division below; the callers test for
    // it.
    if (longest <= 0 || longest >= kCellPictureSide)
        return picture;
    // Rounded up to a whole factor, so the longer side reaches at least the wanted one. With a
    // wanted side of 1000 and a picture of 300, (1000 + 299) / 300 gives 4 and the tile is 1200.
    const int scale = (kCellPictureSide + longest - 1) / longest;
    return image.RenderTile(picture.size() * scale);
}

bool parseHex(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok, 16);
    // Zero counts as a failure too, so an element number of 0000 cannot be asked for.
    return ok && value > 0;
}

// The fields one after another, each after its separator; an empty field keeps its separator.
QString JoinFields(std::initializer_list<std::pair<const char*, QString>> parts)
{
    QString line;
    for (const auto& [separator, value] : parts)
        line += QString::fromLatin1(separator) + value.trimmed();
    return line;
}

// A date as the page prints its dates (year-month-day), from the forms a birth date comes in:
// DICOM's "19600214", the exam's "2/14/1960" or already "1960-02-14". Anything else stays as given.
QString PageDate(const QString& text)
{
    const QString t = text.trimmed();
    // A form must match the whole text. The slashed form is month first: "3/4/1960" becomes
    // 1960-03-04.
    for (const char* form : {"yyyyMMdd", "M/d/yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(t, QLatin1String(form));
        if (d.isValid())
            return d.toString(QStringLiteral("yyyy-MM-dd"));
    }
    return t;
}

// One patient as the header names it: "LAST, FIRST MIDDLE (ID:x) BDate: yyyy-mm-dd".
QString PatientText(const QString& last, const QString& first, const QString& middle, const QString& id,
                    const QString& birth)
{
    // Since empty fields keep their separators, a patient without a middle name prints with two
    // spaces before "(ID:".
    return JoinFields({{"", last}, {", ", first}, {" ", middle}, {" (ID:", id}}) + QStringLiteral(") BDate: ") +
           PageDate(birth);
}

// The patient an image belongs to, as its file names it; empty when the file names none.
QString ImagePatientText(const DicomImage& image, QString* id)
{
    const DicomAttributes a = image.Attributes();
    const auto text = [&](std::uint16_t element) { return a.Item(0x0010, element).Value().toString().trimmed(); };
    *id = text(0x0020);
    // DICOM parts a person name with carets: family, given, middle. Parts that are absent come
    // back as empty strings from value().
    const QStringList name = text(0x0010).split(QLatin1Char('^'));
    // An ID or a name alone is enough to name a patient; a birth date alone is not.
    if (id->isEmpty() && name.join(QString()).trimmed().isEmpty())
        return {};
    return PatientText(name.value(0), name.value(1), name.value(2), *id, text(0x0030));
}

}  // namespace

// ---- Recording target ----

void RecordingTarget::StartPage(int page)
{
    page_ = page;
    ops.push_back(Op{Op::Page, page, {}, {}, {}, {}, 0, {}});
}

// Setting the font adds no entry of its own; it is remembered and stamped on each text recorded
// afterwards.
void RecordingTarget::SetFont(const QString& family, double size)
{
    font_ = family;
    fontSize_ = size;
}

void RecordingTarget::PrintText(double x, double y, const QString& text)
{
    ops.push_back(Op{Op::Text, page_, QRectF(x, y, 0, 0), text, colour_, font_, fontSize_, {}});
}

void RecordingTarget::PaintPicture(const QImage& picture, const QRectF& box)
{
    // Keeps the picture's pixel size, not its pixels, so a long job stays small in memory.
    ops.push_back(Op{Op::Picture, page_, box, {}, {}, {}, 0, picture.size()});
}

std::vector<RecordingTarget::Op> RecordingTarget::Pictures() const
{
    std::vector<Op> out;
    for (const Op& op : ops)
        if (op.kind == Op::Picture)
            out.push_back(op);
    return out;
}

std::vector<RecordingTarget::Op> RecordingTarget::Texts() const
{
    std::vector<Op> out;
    for (const Op& op : ops)
        if (op.kind == Op::Text)
            out.push_back(op);
    return out;
}

// ---- Painter target ----

PainterTarget::PainterTarget(QPrinter& printer) : printer_(&printer) {}
// The list is borrowed, not owned, and must outlive the target.
PainterTarget::PainterTarget(std::vector<QPicture>* pages) : pages_(pages) {}
// Closes a page still open when the job ended without Finish, while the printer or picture it
// paints on still exists.
PainterTarget::~PainterTarget()
{
    if (painter_ && painter_->isActive())
        painter_->end();
}

// A new QPainter starts with default hints, font and pen, so what was set on an earlier page, or
// before the first one, is applied again here.
void PainterTarget::prepare()
{
    painter_->setRenderHint(QPainter::SmoothPixmapTransform);
    painter_->setRenderHint(QPainter::Antialiasing);
    painter_->setRenderHint(QPainter::TextAntialiasing);
    SetFont(family_, size_);
    painter_->setPen(colour_);
}

void PainterTarget::StartPage(int)
{
    if (failed_)
        throw std::runtime_error("The printer stopped.");
    if (printer_) {
        // begin() already opens the printer's first page, so newPage() is called from the second
        // page on; calling it for the first would leave a blank sheet.
        if (!started_) {
            painter_ = std::make_unique<QPainter>();
            if (!painter_->begin(printer_)) {
                failed_ = true;
                throw std::runtime_error("The printer cannot print.");
            }
            // Print quality is the printer's resolution: twips are scaled to its dots.
            const double scale = printer_->resolution() / 1440.0;
            // At 600 dots per inch the scale is 600 / 1440, so x = 1400 twips falls at about dot
            // 583.
            painter_->scale(scale, scale);
        } else if (!printer_->newPage()) {
            failed_ = true;
            throw std::runtime_error("The printer refused a new page.");
        }
        started_ = true;
        prepare();
        return;
    }
    // The old painter must end before the list grows, because growing can move the picture it is
    // painting on. The new painter takes the address of the last picture only after that. No scale
    // is set, so preview pages stay in twips.
    if (painter_ && painter_->isActive())
        painter_->end();
    pages_->emplace_back();
    painter_ = std::make_unique<QPainter>(&pages_->back());
    started_ = true;
    prepare();
}

void PainterTarget::SetFont(const QString& family, double size)
{
    family_ = family;
    size_ = size;
    // Before the first page there is no painter; the values are kept and prepare() applies them.
    if (!painter_)
        return;
    QFont font(ui::InstalledFontFamily(family));
    // One unit of the painter is a twip, so 10 points become 200. QFont takes no pixel size below
    // 1, hence the lower limit.
    font.setPixelSize(std::max(1, qRound(size * 20)));  // points to twips
    painter_->setFont(font);
}

void PainterTarget::SetForeColour(const QColor& colour)
{
    colour_ = colour;
    if (painter_)
        painter_->setPen(colour);
}

void PainterTarget::PrintText(double x, double y, const QString& text)
{
    if (!painter_)
        return;
    // Callers give the top of the text, but drawText wants the baseline, so the ascent is added.
    const QFontMetricsF metrics(painter_->font());
    painter_->drawText(QPointF(x, y + metrics.ascent()), text);
}

void PainterTarget::PaintPicture(const QImage& picture, const QRectF& box)
{
    if (painter_ && !picture.isNull())
        painter_->drawImage(box, picture);
}

bool PainterTarget::Finish(QString* error)
{
    // The order of the conditions matters: end() runs on an open painter for previews as well, but
    // its failure counts only for a printer. A failure from StartPage returns false below with the
    // error text left untouched, since the exception already carried it.
    if (painter_ && painter_->isActive() && !painter_->end() && printer_) {
        if (error)
            *error = QStringLiteral("The printer did not take the job.");
        return false;
    }
    return !failed_;
}

// ---- Header data and the photo ----

PageHeaderData ClientHeaderData()
{
    PageHeaderData data;
    const ClientState& s = Client();
    data.CompanyName = s.SiteName;
    auto text = [&](const char* key) {
        const auto it = s.CompanyTexts.find(QString::fromLatin1(key));
        return it == s.CompanyTexts.end() ? QString() : it->second;
    };
    data.CopmanyInfo1 = text("CopmanyInfo1");
    data.CopmanyInfo3 = text("CopmanyInfo3");
    const QString candidates[] = {QString::fromStdString((files::configDir() / "logo.jpg").string()),
                                  ProgramFolder() + QStringLiteral("/logo.jpg")};
    // A logo file that exists but does not load falls through to the next folder. When none loads,
    // the logo stays null and the header leaves it out.
    for (const QString& path : candidates)
        if (QFileInfo::exists(path) && data.Logo.load(path))
            break;
    return data;
}

// Empty or undecodable bytes give a null image, which the header takes as no photo.
QImage PhotoFromBytes(const QByteArray& bytes)
{
    QImage photo;
    if (!bytes.isEmpty())
        photo.loadFromData(bytes);
    return photo;
}

QImage LoadPatientPhoto(const QString& patientId)
{
    const ClientState& s = Client();
    // A row without a key belongs to no patient.
    if (s.NoDatabaseMode != 0 || !s.DBConnection || db::Dialect::keyValue(patientId).isEmpty())
        return {};
    db::Connection& connection = *s.DBConnection;
    const db::Dialect& d = connection.dialect();
    // The row the webcam library keeps for the patient, keyed as the archive keys patients.
    db::Cursor row = connection.exec(db::Statement(
        QStringLiteral("SELECT DbImage FROM %1 WHERE %2 AND %3 AND %4")
            .arg(d.table(QStringLiteral("patient_data"), QStringLiteral("tbdbimage")), d.textEquals(QStringLiteral("TableName")),
                 d.textEquals(QStringLiteral("FieldName")), d.keyEquals(QStringLiteral("IDKEY"))),
        {QStringLiteral("tbMaster"), QStringLiteral("PatientPhoto"), db::Dialect::keyValue(patientId)}));
    // A failed query is logged and the page prints without the photo; it does not stop the job.
    if (!row.ok()) {
        LogMessage(QStringLiteral("Print: the patient photo cannot be read: %1").arg(row.error()));
        return {};
    }
    return row.next() ? PhotoFromBytes(row.value(0).toByteArray()) : QImage();
}

// ---- The job ----

QString PageJob::AdditionalElementsLine() const
{
    const auto image = layout_.Images().Item(1);
    if (!image)
        return {};
    QString line;
    const DicomAttributes attributes = image->Attributes();
    // Each box holds "group,element" in hexadecimal, so "0008,0060" asks for group 8, element
    // 0x60. Boxes that do not parse are passed over without a message.
    for (const QString& box : layout_.txtAddElement) {
        const int comma = box.indexOf(QLatin1Char(','));
        int group = 0, element = 0;
        // The upper limits keep the casts below from wrapping: 10008 would otherwise turn into
        // group 0008.
        if (box.trimmed().isEmpty() || comma < 0 || !parseHex(box.left(comma), group) ||
            !parseHex(box.mid(comma + 1), element) || group > 0xFFFF || element > 0xFFFF)
            continue;
        const DicomAttribute a = attributes.Item(static_cast<std::uint16_t>(group), static_cast<std::uint16_t>(element));
        if (!a.Exists())
            continue;  // an attribute image 1 lacks is skipped
        const QVariant value = a.IsMultiValued() ? a.ValueAt(1) : a.Value();
        line += a.Description() + QStringLiteral(": ") + value.toString() + QStringLiteral("  ");
    }
    return line;
}

// Returns the distinct patients in order of first appearance, never an empty list. ofImage gets
// one entry per number in the range, even for a missing image, so entry k belongs to image
// firstImage + k.
QStringList PageJob::SheetPatients(int firstImage, int lastImage, std::vector<QString>* ofImage) const
{
    const clsExam& exam = layout_.Exam();
    const QString examPatient =
        PatientText(exam.Name_Last, exam.Name_First, exam.Name_Middle, exam.PatientID, exam.Age);
    QStringList patients;
    if (ofImage)
        ofImage->clear();
    for (int i = firstImage; i <= lastImage; ++i) {
        const auto image = layout_.Images().Item(i);
        QString id, patient = image ? ImagePatientText(*image, &id) : QString();
        // An image that names no patient, or the exam's own patient ID, is the exam's patient.
        if (patient.isEmpty() || (!id.isEmpty() && id.compare(exam.PatientID.trimmed(), Qt::CaseInsensitive) == 0))
            patient = examPatient;
        if (ofImage)
            ofImage->push_back(patient);
        // The whole text is compared, so apart from the exam's own ID, one ID under two spellings
        // of a name counts as two patients.
        if (!patients.contains(patient))
            patients << patient;
    }
    if (patients.isEmpty())
        patients << examPatient;
    return patients;
}

void PageJob::DrawPageHeader(PageTarget& target, int firstImage, int lastImage)
{
    // The offset and the cell names are set before the header switch is looked at. Nothing is
    // carried over from the last sheet, and a sheet of several patients is still labelled when the
    // header is off.
    top_ = 0;
    std::vector<QString> ofImage;
    const QStringList patients = SheetPatients(firstImage, lastImage, &ofImage);
    // A sheet of several patients names each one at each of their images too.
    cellPatients_.clear();
    if (patients.size() > 1)
        for (std::size_t k = 0; k < ofImage.size(); ++k)
            cellPatients_[firstImage + static_cast<int>(k)] = ofImage[k];
    if (!layout_.chkShowHeader)
        return;
    const clsExam& exam = layout_.Exam();
    if (!header_.Logo.isNull())
        target.PaintPicture(header_.Logo, QRectF(0, 50, 1000, 1000));
    // The cell texts drawn later use this font too, as DrawImageCell sets none.
    target.SetFont(QStringLiteral("Arial"), 10);
    target.PrintText(
        1400, 50,
        JoinFields({{"", header_.CompanyName}, {", ", header_.CopmanyInfo1}, {" | ", header_.CopmanyInfo3}}));
    target.PrintText(1400, 350, patients.join(QStringLiteral("; ")));
    const QString studyDate = exam.StudyDate == clsExam::ZeroDate() || !exam.StudyDate.isValid()
                                  ? QString()
                                  : exam.StudyDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    target.PrintText(1400, 650,
                     JoinFields({{"", exam.RevenueID}, {" - ", exam.ExamName}, {", Trans. Date: ", studyDate}}));
    const QString extra = AdditionalElementsLine();
    // The cells begin below the header: at 1000, or at 1300 when the line of extra elements is
    // printed.
    top_ = 1000;
    if (!extra.isEmpty()) {
        target.PrintText(1400, 950, extra);
        top_ = 1300;
    }
    // The photo ends 100 twips short of the right paper edge: on paper 12240 wide it runs from
    // 10860 to 12140.
    if (layout_.chkwPhoto && !header_.Photo.isNull())
        target.PaintPicture(header_.Photo, QRectF(boxNumber(layout_.txtPaperW) - 1380, 10, 1280, 960));
}

void PageJob::DrawImageCell(int index, PageTarget& target)
{
    const auto image = layout_.Images().Item(index);
    // A missing image leaves its cell blank; Run still moves on to the next position.
    if (!image)
        return;
    const QImage picture = CellPicture(*image);
    // An image that cannot be drawn ends the whole job through Run's handler, so that no sheet
    // goes on with an unexplained gap.
    if (picture.isNull() || picture.height() == 0)
        throw std::runtime_error("The image " + image->Path() + " cannot be drawn" +
                                 (image->FrameProblemOf() ? ": " + image->WhyNotDrawn() : std::string()) + ".");
    const double aspect = double(picture.width()) / picture.height();
    const QSizeF drawn = fitted(aspect, cellW_, cellH_);
    const double y = y_ + top_;
    // Centred in the cell: a square picture in a 3000 x 2000 cell is drawn 2000 wide, 500 in from
    // the left. The texts come afterwards so that they lie on top of it.
    target.PaintPicture(picture, QRectF(x_ + (cellW_ - drawn.width()) / 2, y + (cellH_ - drawn.height()) / 2,
                                        drawn.width(), drawn.height()));
    target.SetForeColour(QColor(200, 200, 200));
    target.PrintText(x_, y, image->Attributes().Item(tags::InstanceNumber).Value().toString());
    if (const auto patient = cellPatients_.find(index); patient != cellPatients_.end())
        target.PrintText(x_, y + 250, patient->second);
    // The target keeps its colour between calls, so without this the next page header would print
    // in grey.
    target.SetForeColour(Qt::black);

    if (index == 1 || !layout_.SliceInletEnabled || !layout_.chkPrintWSlice)
        return;
    const auto scout = layout_.Images().Item(1);
    // Works on the layout's own image 1, not a copy. Clearing for each cell keeps the lines of
    // earlier cells from piling up; Run puts the original labels back.
    scout->Labels().Clear();
    auto line = scout->Labels().AddNew();
    line->LabelType = DicomLabel::ReferenceLine;
    line->LineWidth = 10;
    line->ForeColour = 0xFFFFFF;
    line->Bind(image);
    UpdateReferenceLines(*scout);
    const QImage inlet = CellPicture(*scout);
    // Unlike the main picture, an inlet that cannot be drawn is simply left out.
    if (inlet.isNull() || inlet.height() == 0)
        return;
    const QSizeF inletSize = fitted(double(inlet.width()) / inlet.height(), drawn.width() / 3, drawn.height() / 3);
    target.PaintPicture(inlet, QRectF(x_ + drawn.width() - inletSize.width(), y + drawn.height() - inletSize.height(),
                                      inletSize.width(), inletSize.height()));
}

// Returns false only with a reason, written to message when one is given. A width of zero or an
// empty grid ends as success with no page started, while a missing height is reported.
bool PageJob::Run(PageTarget& target, QString* message)
{
    page_ = finished_ = 0;
    cellW_ = boxNumber(layout_.txtIMGW);
    cellH_ = boxNumber(layout_.txtIMGH);
    const int columns = layout_.Columns(), rows = layout_.Rows();
    if (cellW_ <= 0)
        return true;
    if (cellH_ <= 0) {
        if (message)
            *message = QStringLiteral("ENTER HEIGHT.");
        return false;
    }
    if (columns <= 0 || rows <= 0)
        return true;

    // The inlets put reference lines on image 1; it gets its own labels back after the job.
    const auto scout = layout_.Images().Item(1);
    // A copy of the shared pointers, which keeps the label objects alive while the inlets clear
    // the image's list.
    const std::vector<std::shared_ptr<DicomLabel>> scoutLabels = scout ? scout->Labels().All() : decltype(scoutLabels){};
    auto restoreScout = [&] {
        if (!scout)
            return;
        scout->Labels().Clear();
        for (const auto& l : scoutLabels)
            scout->Labels().Add(l);
    };
    const int n = columns * rows;
    const int maxPages = layout_.MaxPages();
    x_ = y_ = top_ = 0;
    try {
        for (int i = 1; i <= layout_.Images().Count(); ++i) {
            // Image numbers start at 1. With 2 columns and 3 rows, n is 6 and pages begin at
            // images 1, 7 and 13. With one cell per page i % 1 is 0, not 1, so that case is tested
            // by itself.
            if (n == 1 || i % n == 1) {
                ++page_;
                target.StartPage(page_);
                // The range is cut at the last image: with 8 images and 6 cells, the second sheet
                // names the patients of images 7 and 8.
                DrawPageHeader(target, i, std::min(i + n - 1, layout_.Images().Count()));
            }
            DrawImageCell(i, target);
            // One column right, or back to the left and a row down. With 2 columns and 3 rows,
            // image 2 wraps to the second row, while image 6 fills the page and y is reset below
            // instead.
            if (i % columns != 0) {
                x_ += cellW_;
            } else {
                x_ = 0;
                if (i % n != 0)
                    y_ += cellH_;
            }
            if (i % n == 0) {
                // Only full pages are counted. With a limit of 1 and 6 cells the job stops after
                // image 6; a limit of 0 means none.
                ++finished_;
                y_ = 0;
                if (maxPages > 0 && finished_ >= maxPages)
                    break;
            }
        }
    } catch (const std::exception& e) {
        restoreScout();
        // Closes the open page; no error text is asked for, because the exception's own text is
        // the message.
        target.Finish(nullptr);
        if (message)
            *message = QString::fromUtf8(e.what());
        return false;
    }
    // Done before Finish, so the labels are back even when the printer does not take the job.
    restoreScout();
    QString error;
    if (!target.Finish(&error)) {
        if (message)
            *message = error;
        return false;
    }
    return true;
}

bool PrintOnPrinter(PrintLayout& layout, const PageHeaderData& header, QPrinter& printer, QString* message)
{
    // The paper job uses none of the film printer's settings: one that cannot be read stops only
    // the film routes.
    try {
        // Orientation and resolution must be set before the painter begins on the printer, and
        // StartPage takes its scale from this resolution. A quality that is no positive whole
        // number leaves the printer's own resolution.
        printer.setPageOrientation(layout.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        const int quality = layout.txtPrintQuality.trimmed().toInt();
        if (quality > 0)
            printer.setResolution(quality);
        PageJob job(layout, header);
        PainterTarget target(printer);
        return job.Run(target, message);
    } catch (const std::exception& e) {
        if (message)
            *message = QString::fromUtf8(e.what());
        return false;
    }
}

bool PreparePreview(PrintLayout& layout, const PageHeaderData& header, std::vector<QPicture>& pages, QString* message)
{
    // Pages of an earlier preview go first. After a failure the list can still hold the pages
    // begun before it, so the result has to be checked.
    pages.clear();
    try {
        PageJob job(layout, header);
        PainterTarget target(&pages);
        return job.Run(target, message);
    } catch (const std::exception& e) {
        if (message)
            *message = QString::fromUtf8(e.what());
        return false;
    }
}

}  // namespace tavren::client
