/*
 * Opens DICOM files and turns their frames into pictures for a viewer tile. DisplayFrame refuses a
 * damaged frame, then draws in a fixed order: window, sharpening, overlays, pixel shape, flip,
 * turn. ImageToPictureOf repeats the last three steps as a transform, so that labels land where
 * the pixels went, and the two must change together. RenderTile adds zoom, offset, labels and a
 * border. Frames count from 1 here but from 0 in the file object, and an image without pixels
 * reports zero size and no frames.
 */
#include "client/imaging/DicomImage.h"
#include "client/imaging/VolumeView.h"

#include "MCDicom.h"
#include "OpenFailure.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// Unsharp masking: each channel pushed away from its box-blurred neighbourhood.
void Sharpen(QImage& image, int length, double strength)
{
    const int w = image.width(), h = image.height();
    if (length <= 0 || strength == 0 || w == 0 || h == 0)
        return;
    const int r = length;
    std::vector<int> src(static_cast<std::size_t>(w) * h * 3), tmp(src.size()), blur(src.size());
    for (int y = 0; y < h; ++y) {
        const uchar* line = image.constScanLine(y);
        // Rows are copied one at a time because scan lines may end in padding. Each pixel must be
        // three bytes, which the caller sees to by converting to RGB888.
        std::copy(line, line + 3 * w, src.begin() + static_cast<std::ptrdiff_t>(y) * w * 3);
    }
    auto at = [&](int x, int y, int c) { return static_cast<std::size_t>((y * w + x) * 3 + c); };
    // The box blur runs along the rows first and then down the columns of that result, which costs
    // far less than summing a whole square for each pixel.
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < 3; ++c)
            for (int x = 0; x < w; ++x) {
                int sum = 0, n = 0;
                // At the border the window is cut and n counts only the pixels inside: at x = 0
                // with r = 2 the mean is over 3 pixels, so edges do not darken.
                for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k, ++n)
                    sum += src[at(k, y, c)];
                tmp[at(x, y, c)] = sum / n;
            }
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < h; ++y) {
                int sum = 0, n = 0;
                for (int k = std::max(0, y - r); k <= std::min(h - 1, y + r); ++k, ++n)
                    sum += tmp[at(x, k, c)];
                blur[at(x, y, c)] = sum / n;
            }
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int i = 0; i < 3 * w; ++i) {
            const std::size_t k = static_cast<std::size_t>(y) * w * 3 + i;
            // With strength 0.5, a value of 120 over a blur of 100 becomes 130; 250 over 200 would
            // be 275 and is held at 255.
            const double v = src[k] + strength * (src[k] - blur[k]);
            line[i] = static_cast<uchar>(std::clamp(std::lround(v), 0L, 255L));
        }
    }
}

// Reads the first two bytes, low byte first. A missing or short element gives 0 with ok false, so
// callers must test ok to tell it from a stored 0.
std::uint16_t ReadUS(const dicom::MCDicom& ds, std::uint16_t group, std::uint16_t element, bool& ok)
{
    const dicom::MCDicomTag* tag = ds.FindTag(group, element);
    ok = tag && tag->value.size() >= 2;
    return ok ? static_cast<std::uint16_t>(tag->value[0] | (tag->value[1] << 8)) : 0;
}

}  // namespace

DicomImage::DicomImage() : file_(std::make_shared<imaging::MCDicomFile>()) {}

// A file named in backing_ belongs to this image and is deleted from disk with it.
DicomImage::~DicomImage()
{
    if (!backing_.empty())
        std::remove(backing_.c_str());
}

std::shared_ptr<DicomImage> DicomImage::Open(const std::string& path, std::string* error)
{
    return OpenFile(path, false, error);
}

// Unlike Open, this also takes an object that has no pixel data.
std::shared_ptr<DicomImage> DicomImage::OpenObject(const std::string& path, std::string* error)
{
    return OpenFile(path, true, error);
}

// The most lenient way in: it takes objects without pixels and also an image whose first frame is
// known to be damaged.
std::shared_ptr<DicomImage> DicomImage::OpenShown(const std::string& path, std::string* error)
{
    return OpenFile(path, true, error, true);
}

// Gives an image, or null with the reason in error; an exception thrown while reading ends as such
// a reason too.
std::shared_ptr<DicomImage> DicomImage::OpenFile(const std::string& path, bool withoutPixels, std::string* error,
                                                 bool keepDamaged)
{
    try {
        std::shared_ptr<DicomImage> image(new DicomImage());
        const bool read = image->file_->OpenOnDemand(path, true);
        const bool hasImage = read && image->file_->contentKind == imaging::MCDicomFile::kContentImage &&
                              image->FrameCount() > 0;
        if (!hasImage) {
            // Only an object that has no Pixel Data at all stands in a viewer without pixels; a
            // damaged image stays refused.
            if (withoutPixels) {
                // A fresh file object drops whatever the failed attempt left behind before the
                // data set is read again.
                image->file_ = std::make_shared<imaging::MCDicomFile>();
                dicom::MCDicom& ds = image->file_->dicom;
                // 7FE0,0008 and 7FE0,0009 are the float and double forms of Pixel Data; an object
                // with either does have pixels and must not pass as one without.
                if (ds.Open(path) && !ds.FindTag(tags::PixelData.group, tags::PixelData.element) &&
                    !ds.FindTag(0x7FE0, 0x0008) && !ds.FindTag(0x7FE0, 0x0009)) {
                    image->file_->SetPath(path);
                    image->path_ = path;
                    image->noPixels_ = true;
                    return image;
                }
            }
            // Why it was not read, in the viewer's own words (a pipe, a loop, nesting, a cut).
            SetError(error, read ? path + " holds no image"
                                 : "cannot read " + path + " as DICOM: " + dicom::DescribeOpenFailure(path));
            return nullptr;
        }
        image->path_ = path;
        const imaging::MCBitmap* first = image->CurrentFrame();
        if (!first || !first->GetBlock()) {
            // Kept only when the damage is known, so that every road refuses the frame by it.
            if (keepDamaged && image->FrameProblemOf(1))
                return image;
            const std::string why = image->file_->DescribeFrameProblem(0);
            SetError(error, "the first frame of " + path + " cannot be decoded" + (why.empty() ? "" : ": " + why));
            return nullptr;
        }
        const imaging::MCBitmapHeader h = first->GetHeader();
        int width = h.windowWidth, centre = h.windowCenter;
        // The header holds the window in stored values, while level_ and width_ are kept in
        // modality units. DisplayFrameOrThrow converts the other way before drawing.
        image->file_->WindowToModality(width, centre);
        image->defaultLevel_ = image->level_ = centre;
        image->defaultWidth_ = image->width_ = width;
        return image;
    } catch (const std::exception& e) {
        SetError(error, e.what());
        return nullptr;
    }
}

std::shared_ptr<DicomImage> DicomImage::Empty()
{
    std::shared_ptr<DicomImage> image(new DicomImage());
    image->noPixels_ = true;
    image->empty_ = true;
    return image;
}

bool DicomImage::HasPixels() const { return !noPixels_; }

int DicomImage::Width() const { return noPixels_ ? 0 : file_->dicom.columns; }
int DicomImage::Height() const { return noPixels_ ? 0 : file_->dicom.rows; }
int DicomImage::FrameCount() const { return noPixels_ ? 0 : file_->GetFrameCount(); }

// Out-of-range numbers go to the nearest frame: of 10 frames, 0 gives 1 and 12 gives 10. The inner
// max keeps the upper bound from falling below the lower when there are no frames, which
// std::clamp does not allow.
void DicomImage::SetFrame(int frame) { frame_ = std::clamp(frame, 1, std::max(1, FrameCount())); }

void DicomImage::SetWindow(int level, int width)
{
    level_ = level;
    // A width of 0 becomes 1. A negative width is kept, since its sign asks for inverted grey
    // levels when drawn.
    width_ = width == 0 ? 1 : width;
    windowSet_ = true;
}

void DicomImage::DefaultWindow(int& level, int& width) const
{
    level = defaultLevel_;
    width = defaultWidth_;
}

void DicomImage::ResetWindow()
{
    level_ = defaultLevel_;
    width_ = defaultWidth_;
    // Clearing the flag matters as much as the values: drawing then leaves the window in the
    // frame's own header alone.
    windowSet_ = false;
}

DicomImage::Placement DicomImage::ActualPlacement(QSize tile) const
{
    // Measured after shape and turn, so a picture lying on its side is fitted by the sides it
    // shows.
    const QSizeF picture = ImageToPicture().mapRect(QRectF(0, 0, Width(), Height())).size();
    if (!StretchToFit || picture.isEmpty() || tile.isEmpty())
        return {Zoom, OffsetX, OffsetY};
    // The smaller ratio fits both sides and the rest is shared equally: 512 x 256 in a 256 x 256
    // tile gives zoom 0.5 and offsets 0 and 64.
    const double zoom = std::min(tile.width() / picture.width(), tile.height() / picture.height());
    return {zoom, (tile.width() - picture.width() * zoom) / 2, (tile.height() - picture.height() * zoom) / 2};
}

QString DicomImage::PatientName() const { return QString::fromStdString(file_->dicom.GetPatientName()); }
QString DicomImage::SeriesDescription() const { return QString::fromStdString(file_->dicom.GetSeriesDescription()); }
QString DicomImage::StudyDescription() const { return QString::fromStdString(file_->dicom.GetStudyDescription()); }
QString DicomImage::StudyInstanceUID() const { return QString::fromStdString(file_->dicom.GetStudyInstanceUID()); }
QString DicomImage::SeriesInstanceUID() const { return QString::fromStdString(file_->dicom.GetSeriesInstanceUID()); }
QString DicomImage::SOPInstanceUID() const
{
    return Attributes().Item(tags::SOPInstanceUID).Value().toString();
}

DicomAttributes DicomImage::Attributes() const
{
    // The data set lives inside the file object, so sharing that object lets attributes outlive
    // the image.
    return DicomAttributes(std::shared_ptr<const void>(file_), &file_->dicom, nullptr,
                           file_->dicom.GetSpecificCharacterSet());
}

bool DicomImage::PixelSpacing(double& rowSpacing, double& columnSpacing) const
{
    return file_->GetPixelSpacing(static_cast<std::uint32_t>(std::max(frame_ - 1, 0)), rowSpacing, columnSpacing);
}

bool DicomImage::ImagerPixelSpacing(double& rowSpacing, double& columnSpacing) const
{
    return file_->dicom.GetImagerPixelSpacing(rowSpacing, columnSpacing);
}

const imaging::MCBitmap* DicomImage::CurrentFrame() const
{
    // A 3D view is refreshed before the frame is fetched, as in DisplayFrameOrThrow.
    if (view3D_)
        view3D_->Refresh();
    const imaging::MCBitmap* frame = file_->GetFrame(static_cast<std::uint32_t>(frame_ - 1));
    // A bitmap without a pixel block counts as no frame, so callers need test only the pointer.
    return frame && frame->GetBlock() ? frame : nullptr;
}

// Here x and y are stored pixels, before shape, flip and turn; a position outside the frame gives
// false and leaves value unset.
bool DicomImage::ModalityValue(int x, int y, double& value) const
{
    const imaging::MCBitmap* frame = CurrentFrame();
    if (!frame || x < 0 || y < 0 || x >= frame->GetWidth() || y >= frame->GetHeight())
        return false;
    std::int32_t stored = 0;
    std::uint8_t r, g, b;
    const bool colour = imaging::MCBitmap::GetPixelValue(frame, frame->GetBlock(), x, y, stored, r, g, b);
    value = stored;
    if (!colour && file_->dicom.rescaleGiven) {
        // A slope of 0 counts as 1, or each pixel would read as the intercept. With slope 1 and
        // intercept -1024, a stored 1024 gives 0.
        const double slope = file_->dicom.rescaleSlope == 0 ? 1.0 : file_->dicom.rescaleSlope;
        value = stored * slope + file_->dicom.rescaleIntercept;
    }
    return true;
}

bool DicomImage::EdgeLetters(QString& left, QString& right, QString& top, QString& bottom) const
{
    // From the cosines only (top level or functional groups).
    double c[6];
    // Without an orientation the four letters are left untouched.
    if (!file_->GetImageOrientation(static_cast<std::uint32_t>(std::max(frame_ - 1, 0)), c))
        return false;
    std::string l, r, t, b;
    dicom::MCDicom::OrientationLabelsOf(c, l, r, t, b);
    left = QString::fromStdString(l);
    right = QString::fromStdString(r);
    top = QString::fromStdString(t);
    bottom = QString::fromStdString(b);
    return true;
}

double DicomImage::PixelShape() const { return PixelShapeOf(frame_); }

double DicomImage::PixelShapeOf(int frame) const
{
    return noPixels_ ? 1.0 : file_->GetPixelShape(static_cast<std::uint32_t>(std::max(frame - 1, 0)));
}

QTransform DicomImage::ImageToPicture() const { return ImageToPictureOf(frame_); }

QSize DicomImage::PictureSizeOf(int frame) const
{
    const QSize shown = imaging::ShownSizeWithPixelAspect(QSize(Width(), Height()), PixelShapeOf(frame));
    // Turns count in quarters, so an odd number swaps width and height.
    return rotation_ % 2 ? shown.transposed() : shown;
}

QTransform DicomImage::ImageToPictureOf(int frame) const
{
    // Stored pixels are drawn to their shape first, then flipped and turned.
    const QSize shown = imaging::ShownSizeWithPixelAspect(QSize(Width(), Height()), PixelShapeOf(frame));
    const double w = shown.width(), h = shown.height();
    QTransform shape;
    // Without pixels the scale stays the identity, which avoids dividing by zero.
    if (Width() > 0 && Height() > 0)
        shape = QTransform::fromScale(w / Width(), h / Height());
    QTransform flip;
    // Mirroring alone would move the picture to negative coordinates; adding w or h brings it
    // back, so x becomes w - x.
    if (flip_ & 1)
        flip = flip * QTransform(-1, 0, 0, 1, w, 0);
    if (flip_ & 2)
        flip = flip * QTransform(1, 0, 0, -1, 0, h);
    QTransform turn;
    switch (rotation_) {
    case 1:
        // A clockwise quarter turn: x becomes h - y and y becomes x. With w = 4 and h = 3, the top
        // left corner (0, 0) moves to (3, 0), the top right.
        turn = QTransform(0, 1, -1, 0, h, 0);
        break;
    case 2:
        turn = QTransform(-1, 0, 0, -1, w, h);
        break;
    case 3:
        turn = QTransform(0, -1, 1, 0, 0, w);
        break;
    default:
        break;
    }
    // Qt applies the left factor first, so this reads as shape, flip, turn, the order in which
    // DisplayFrameOrThrow changes the pixels.
    return shape * flip * turn;
}

void DicomImage::DrawOverlays(QImage& image) const
{
    const dicom::MCDicom& ds = file_->dicom;
    // Overlays sit in the even groups from 6000 to 601E, sixteen at most.
    for (std::uint16_t group = 0x6000; group <= 0x601E; group += 2) {
        const dicom::MCDicomTag* data = ds.FindTag(group, 0x3000);
        bool okRows = false, okCols = false;
        const int rows = ReadUS(ds, group, 0x0010, okRows), cols = ReadUS(ds, group, 0x0011, okCols);
        // One bit a pixel: 512 x 512 needs 32768 bytes. An overlay with less data or without its
        // size is skipped, so the bit reads below stay inside the value.
        if (!data || !okRows || !okCols || data->value.size() * 8 < static_cast<std::size_t>(rows) * cols)
            continue;
        int originRow = 1, originCol = 1;
        if (const dicom::MCDicomTag* origin = ds.FindTag(group, 0x0050); origin && origin->value.size() >= 4) {
            // The origin counts from 1 and is signed, so an overlay may begin above or left of the
            // image; the parts outside are clipped below.
            originRow = static_cast<std::int16_t>(origin->value[0] | (origin->value[1] << 8));
            originCol = static_cast<std::int16_t>(origin->value[2] | (origin->value[3] << 8));
        }
        for (int y = 0; y < rows; ++y) {
            const int iy = y + originRow - 1;
            if (iy < 0 || iy >= image.height())
                continue;
            uchar* line = image.scanLine(iy);
            for (int x = 0; x < cols; ++x) {
                // Bits run on from row to row without padding, lowest bit first: with 10 columns,
                // row 1 and column 2 is bit 12, which is bit 4 of byte 1.
                const std::size_t bit = static_cast<std::size_t>(y) * cols + x;
                const int ix = x + originCol - 1;
                if (ix < 0 || ix >= image.width() || !((data->value[bit / 8] >> (bit % 8)) & 1))
                    continue;
                line[3 * ix] = line[3 * ix + 1] = line[3 * ix + 2] = 255;
            }
        }
    }
}

std::optional<imaging::FrameProblem> DicomImage::FrameProblemOf(int frame) const
{
    // Objects without pixels and 3D views are not checked for damage.
    if (noPixels_ || view3D_)
        return std::nullopt;
    // A frame of 0 or less stands for the current one.
    const int shown = frame > 0 ? frame : frame_;
    const auto index = static_cast<std::uint32_t>(shown - 1);
    // Decoding notes the damage it meets.
    const imaging::MCBitmap* bitmap = file_->GetFrame(index);
    // Must follow GetFrame, since damage is noted during decoding. It comes before the test for a
    // pixel block, so a frame that has pixels can still be refused.
    if (auto problem = imaging::FindFrameProblem(*file_, shown - 1))
        return problem;
    if (bitmap && bitmap->GetBlock())
        return std::nullopt;
    const std::string why = file_->DescribeFrameProblem(index);
    return imaging::FrameProblem{false, why.empty() ? std::string("it cannot be decoded") : why};
}

std::string DicomImage::WhyNotDrawn(int frame) const
{
    const auto problem = FrameProblemOf(frame);
    // Drawing can fail on a frame with no known problem, for instance by an exception, so a
    // general text is given.
    if (!problem)
        return "the image cannot be drawn";
    return "frame " + std::to_string(frame > 0 ? frame : frame_) + " cannot be shown whole: " + problem->reason;
}

QImage DicomImage::DisplayFrame(int frame) const
{
    // A frame that did not decode whole is no picture of the patient: nothing of it is drawn.
    if (FrameProblemOf(frame))
        return QImage();
    // An exception while drawing ends as a null image, the same answer as for a damaged frame.
    try {
        return DisplayFrameOrThrow(frame);
    } catch (const std::exception&) {
        return QImage();
    }
}

QImage DicomImage::DisplayFrameOrThrow(int frame) const
{
    if (view3D_)
        view3D_->Refresh();
    const imaging::MCBitmap* source = file_->GetFrame(static_cast<std::uint32_t>(frame - 1));
    if (!source || !source->GetBlock())
        return QImage();
    imaging::MCBitmap shown(*source);
    // MONOCHROME1 shows low values bright, so it starts inverted; a negative window width inverts
    // once more, and the two together cancel out.
    bool invert = file_->dicom.IsMonochrome1();
    if (windowSet_) {
        int width = std::max(1, std::abs(width_)), centre = level_;
        // The chosen window is in modality units and the header wants stored values. The width is
        // held at 1 or more both before and after the conversion.
        file_->WindowToStored(width, centre);
        imaging::MCBitmapHeader h = shown.GetHeader();
        h.windowCenter = centre;
        h.windowWidth = std::max(1, width);
        // Here h is a local header, so the new window reaches the bitmap only through this write.
        h.Write(shown.GetBlock());
        invert = invert != (width_ < 0);
    }
    // Colour keeps its stored values until the window is moved off the file's own.
    const bool windowColour = windowSet_ && (level_ != defaultLevel_ || std::abs(width_) != std::abs(defaultWidth_));
    QImage image = imaging::MCBitmapToGdiplusBitmap(shown, file_.get(), invert, UseVOILUT, windowColour);
    if (image.isNull())
        return image;
    // Sharpen and DrawOverlays address three bytes a pixel and would misread any other layout.
    if (image.format() != QImage::Format_RGB888)
        image = image.convertToFormat(QImage::Format_RGB888);
    // Comes before the overlays so that their white marks get no halo, and before the reshaping so
    // that the length counts stored pixels.
    Sharpen(image, SharpenLength, SharpenStrength);
    if (OverlaysOn)
        DrawOverlays(image);
    image = imaging::ShownWithPixelAspect(image, PixelShapeOf(frame));
    if (flip_)
        image = image.mirrored((flip_ & 1) != 0, (flip_ & 2) != 0);
    // QImage moves the turned picture back to the origin by itself, whereas ImageToPictureOf has
    // to add that shift.
    if (rotation_)
        image = image.transformed(QTransform().rotate(90.0 * rotation_));
    return image;
}

QImage DicomImage::DisplayedImage() const { return DisplayFrame(frame_); }

void DicomImage::DrawLabels(QPainter& painter, const QTransform& imageToTile, QSizeF tile) const
{
    for (const auto& label : labels_.All())
        if (label)
            label->Draw(painter, imageToTile, tile);
}

QImage DicomImage::PictureOf(int frame) const
{
    QImage picture = DisplayFrame(frame);
    // With no labels the picture goes back as it is; a null one must leave here too, as no painter
    // can work on it.
    if (picture.isNull() || labels_.Count() == 0)
        return picture;
    QPainter painter(&picture);
    // Placed on this frame's shape, which another frame of an enhanced image need not share.
    DrawLabels(painter, ImageToPictureOf(frame), QSizeF(picture.size()));
    return picture;
}

QImage DicomImage::Picture() const { return PictureOf(frame_); }

QTransform DicomImage::PictureToTile(QSize tile) const
{
    const Placement p = ActualPlacement(tile);
    return QTransform(p.zoom, 0, 0, p.zoom, p.offsetX, p.offsetY);
}

// The left factor applies first: stored pixels to picture, then zoom and offset into the tile.
QTransform DicomImage::ImageToTile(QSize tile) const { return ImageToPicture() * PictureToTile(tile); }

// Milliseconds a frame: the frame time if positive, else 1000 over the frame rate, else 100. A
// rate of 25 gives 40 ms, and a speed factor of 2 halves that to 20.
double DicomImage::CineInterval() const
{
    double ms = 100;
    const DicomAttributes attributes = Attributes();
    bool ok = false;
    // An absent attribute yields an empty text, which fails to parse and sets ok to false.
    const double frameTime = attributes.Item(0x0018, 0x1063).Value().toString().trimmed().toDouble(&ok);
    if (ok && frameTime > 0) {
        ms = frameTime;
    } else {
        const double rate = attributes.Item(0x0018, 0x0040).Value().toString().trimmed().toDouble(&ok);
        if (ok && rate > 0)
            ms = 1000.0 / rate;
    }
    return CineSpeedFactor > 0 ? ms / CineSpeedFactor : ms;
}

QImage DicomImage::RenderTile(QSize tile, double labelScale) const
{
    if (tile.isEmpty())
        return QImage();
    QImage out(tile, QImage::Format_RGB888);
    out.fill(Qt::black);
    const QImage picture = DisplayedImage();
    QPainter painter(&out);
    // A frame that cannot be drawn leaves the tile black, but labels and border are still painted.
    if (!picture.isNull()) {
        const Placement p = ActualPlacement(tile);
        // Enlarging and shrinking have their own modes; mode 0 turns smoothing off, so the pixels
        // stay hard-edged.
        const int mode = p.zoom >= 1 ? MagMode : MinMode;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, mode != 0);
        painter.drawImage(QRectF(p.offsetX, p.offsetY, picture.width() * p.zoom, picture.height() * p.zoom), picture);
    }
    if (labelScale > 0 && labelScale < 1) {
        // Labels are laid out on a larger tile and shrunk with it: at 0.5, a 200 x 100 tile is
        // treated as 400 x 200, so text comes out at half size. With StretchToFit on, the picture
        // grows along and the labels keep their places.
        const QSize larger = (QSizeF(tile) / labelScale).toSize();
        painter.save();
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The ratios come from the rounded size rather than from labelScale, so the larger tile
        // fills this one exactly. The restore below keeps the scale off the border.
        painter.scale(double(tile.width()) / larger.width(), double(tile.height()) / larger.height());
        DrawLabels(painter, ImageToTile(larger), QSizeF(larger));
        painter.restore();
    } else {
        DrawLabels(painter, ImageToTile(tile), QSizeF(tile));
    }
    if (FrameWidth > 0) {
        QPen pen(ColourOf(FrameColour));
        pen.setWidth(FrameWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its line, so the rectangle moves in by half the width to keep the
        // border inside the tile: a width of 4 starts it at 2 and makes it 4 smaller each way.
        const double inset = FrameWidth / 2.0;
        painter.drawRect(QRectF(inset, inset, tile.width() - FrameWidth, tile.height() - FrameWidth));
    }
    return out;
}

}  // namespace tavren::client
