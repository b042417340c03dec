// What an image writes: a DICOM copy in a chosen transfer syntax, pictures, movies, the capture
// of the picture as displayed, and the storage send.
#include "client/imaging/AviWriter.h"
#include "client/imaging/DicomImage.h"

#include "DicomCalls.h"
#include "MCDicom.h"
#include "platform/dicomcore/Uid.h"
#include "viewer/imaging/DataSetValues.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/MCGeometryUpdates.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryFile>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

// Turns an image into files or a network transfer, reporting failure through a false or null
// result and an optional error text. WriteDicom works on a second copy read from path_, so display
// state such as window and labels stays out of it, while WritePicture, WriteMovie and Capture
// start from the rendered picture and carry that state. SubImage and Capture build a new data set
// in memory and hand it to FromWritten, which saves it to a temporary file and opens that as a
// fresh image. Both they and WriteDicom pass through StartPart10 once the class and instance UIDs
// are known, before saving.
constexpr const char* kImplicitLittle = "1.2.840.10008.1.2";
constexpr const char* kExplicitBig = "1.2.840.10008.1.2.2";
constexpr const char* kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";

// The error pointer may be null, so callers report through here without testing it themselves.
void SetOutputError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// Takes the result of FindTag directly: a missing element and an empty one both come back as an
// empty string, which is what the callers' fallbacks test for.
std::string Trimmed(const dicom::MCDicomTag* tag)
{
    if (!tag)
        return {};
    std::string v = tag->GetValueString();
    // DICOM values are padded to even length, UIDs with a NUL and other text with a space. Cutting
    // at the first NUL before dropping spaces handles both, so "01" or a UID compares equal to its
    // unpadded form. Leading spaces are kept.
    if (auto nul = v.find('\0'); nul != std::string::npos)
        v.resize(nul);
    while (!v.empty() && v.back() == ' ')
        v.pop_back();
    return v;
}

// Checks length and characters only: 1 to 64 digits and dots, with no dot at either end. Whether
// images can be written in that syntax is a separate question, which WriteDicom puts to
// CompressionNameFor later.
bool IsUid(const std::string& text)
{
    if (text.empty() || text.size() > 64 || text.front() == '.' || text.back() == '.')
        return false;
    for (char c : text)
        if (!(c == '.' || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Makes the data set's header state agree with the syntax it will be saved in. The two flags are
// derived by exclusion: only the big endian UID clears littleEndian and only the implicit UID
// clears explicitVR, so 1.2.840.10008.1.2.1 and the compressed syntaxes all come out as explicit
// little endian. A syntax passed in with padding would miss both comparisons.
void StartPart10(dicom::MCDicom& ds, const std::string& syntax, const std::string& sopClass, const std::string& sopInstance)
{
    ds.part10 = true;
    std::memset(ds.preamble, 0, sizeof ds.preamble);
    std::memcpy(ds.magic, "DICM", 4);
    ds.littleEndian = syntax != kExplicitBig;
    ds.explicitVR = syntax != kImplicitLittle;
    ds.WriteMetaInformation(syntax, sopClass, sopInstance);
}

// Encodes in memory, for movie frames. An empty array means the encoder failed, and WriteMovie
// relies on that.
QByteArray Jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

}  // namespace

// The order matters: the source's lossy state and its frames are read while the copy still has its
// own syntax and Pixel Data, and only then is the copy relabelled, stripped and saved. Every
// refusal before SaveAs leaves the target path untouched.
bool DicomImage::WriteDicom(const std::string& path, const std::string& transferSyntax, std::string* error) const
{
    try {
        const std::string syntax = transferSyntax.empty() ? std::string(kImplicitLittle) : transferSyntax;
        if (!IsUid(syntax)) {
            SetOutputError(error, "not a transfer syntax: " + syntax);
            return false;
        }
        // A copy of its own, so the shown image keeps its frames and attributes.
        imaging::MCDicomFile copy;
        if (!copy.OpenOnDemand(path_, true)) {
            SetOutputError(error, "cannot read " + path_);
            return false;
        }
        // The source's own flag holds; without one, a syntax that may lose data counts as lossy.
        const std::string flag = Trimmed(copy.dicom.FindTag(0x0028, 0x2110));
        // An explicit flag outranks the syntax: a source marked "00" is not counted as lossy here
        // even if its syntax is a lossy one, though the target syntax can still make it so further
        // down.
        bool lossy = flag == "01" || (flag.empty() && (copy.dicom.IsJPEGLossy() || copy.dicom.IsJPEGLSLossy() ||
                                                             copy.dicom.IsJPEG2000Lossy()));
        // Every frame is coded again from what decoded: a frame that decoded only in part would
        // go out as if whole.
        for (int i = 0; i < copy.GetFrameCount(); ++i) {
            const auto index = static_cast<std::uint32_t>(i);
            // The frame is requested before its damage is asked for, so the answer reflects a
            // decoding attempt. A non-null frame alone is not enough, since a partly decoded one
            // also yields a bitmap.
            const bool decoded = copy.GetFrame(index) != nullptr;
            const std::string damage = copy.GetFrameDamage(index);
            if (!decoded || !damage.empty()) {
                // Damage text gives "frame 3 cannot be decoded whole: ..."; without it the frame
                // gave nothing at all, and the wording drops "whole" and takes its reason from
                // DescribeFrameProblem.
                const std::string why = damage.empty() ? copy.DescribeFrameProblem(index) : damage;
                SetOutputError(error, "frame " + std::to_string(i + 1) + " cannot be decoded" +
                                          (damage.empty() ? "" : " whole") + (why.empty() ? "" : ": " + why));
                return false;
            }
        }
        std::string sopClass = Trimmed(copy.dicom.FindTag(tags::SOPClassUID.group, tags::SOPClassUID.element));
        std::string sopInstance = Trimmed(copy.dicom.FindTag(tags::SOPInstanceUID.group, tags::SOPInstanceUID.element));
        if (sopClass.empty())
            sopClass = kSecondaryCapture;
        if (sopInstance.empty())
            sopInstance = dicom::GenerateUID();
        // A well-formed UID can still name a syntax without a known coding. Asking here stops the
        // export before the copy is relabelled.
        if (dicom::MCDicom::CompressionNameFor(syntax) == "UNKNOWN") {
            SetOutputError(error, "images are not written in " + syntax);
            return false;
        }
        StartPart10(copy.dicom, syntax, sopClass, sopInstance);
        // Coding into a lossy syntax loses data as well.
        lossy = lossy || copy.dicom.IsJPEGLossy() || copy.dicom.IsJPEGLSLossy() || copy.dicom.IsJPEG2000Lossy();
        // Without Pixel Data and without a file to read it back from, every frame is coded again
        // from its decoded pixels in the new syntax.
        copy.dicom.RemoveTag(tags::PixelData.group, tags::PixelData.element);
        copy.SetPath("");
        // The flag is only ever raised: when nothing was lossy, whatever value the source carried,
        // or its absence, is left alone.
        if (lossy)
            imaging::SetTextValue(copy.dicom, 0x0028, 0x2110, "01");
        if (!copy.SaveAs(path)) {
            SetOutputError(error, "cannot write " + path + " in " + syntax);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        SetOutputError(error, e.what());
        return false;
    }
}

// An explicit format wins over the suffix, so "a.bmp" with format "jpeg" is written as JPEG. The
// suffix counts only when the format is empty.
bool DicomImage::WritePicture(const std::string& path, const std::string& format, int quality, std::string* error) const
{
    QByteArray kind = QByteArray::fromStdString(format).toLower();
    if (kind.isEmpty())
        kind = QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1();
    // Both spellings are folded into one, because the quality setting below is applied by
    // comparing with "jpeg".
    if (kind == "jpg")
        kind = "jpeg";
    if (kind != "bmp" && kind != "jpeg" && kind != "png") {
        SetOutputError(error, "no picture format for " + path);
        return false;
    }
    const QImage picture = Picture();
    if (picture.isNull()) {
        SetOutputError(error, WhyNotDrawn());
        return false;
    }
    QImageWriter writer(QString::fromStdString(path), kind);
    if (kind == "jpeg")
        writer.setQuality(std::clamp(quality, 1, 100));
    if (!writer.write(picture)) {
        SetOutputError(error, writer.errorString().toStdString());
        return false;
    }
    return true;
}

// Frames are encoded one after another into the AviWriter, which learns the path only in Write. A
// frame that fails midway therefore ends the export without a file having been started at that
// path.
bool DicomImage::WriteMovie(const std::string& path, int quality, std::string* error) const
{
    const QImage first = PictureOf(1);
    if (first.isNull()) {
        SetOutputError(error, WhyNotDrawn(1));
        return false;
    }
    // A movie has one frame size, and players stretch every frame to it; the frames of an
    // enhanced image may have shapes of their own, so each is drawn whole at its shape, centred
    // on black in a size that holds them all.
    QSize size = first.size();
    // Starts at 2 because frame 1 already set the size. PictureSizeOf gives the size without
    // rendering, so the whole movie's size is known before the writer, which needs it at
    // construction, is made.
    for (int f = 2; f <= FrameCount(); ++f)
        size = size.expandedTo(PictureSizeOf(f));
    AviWriter movie(size.width(), size.height(), CineSpeed > 0 ? CineSpeed : 10.0);
    for (int f = 1; f <= FrameCount(); ++f) {
        QImage picture = f == 1 ? first : PictureOf(f);
        if (!picture.isNull() && picture.size() != size) {
            QImage framed(size, QImage::Format_RGB888);
            framed.fill(Qt::black);
            QPainter painter(&framed);
            // Half of the spare space goes on each side: a 512 by 256 picture in a 512 by 512
            // movie is drawn at (0, 128).
            painter.drawImage((size.width() - picture.width()) / 2, (size.height() - picture.height()) / 2, picture);
            painter.end();
            picture = framed;
        }
        const QByteArray jpeg = picture.isNull() ? QByteArray() : Jpeg(picture, std::clamp(quality, 1, 100));
        if (jpeg.isEmpty()) {
            // A null picture means the frame itself could not be shown, and WhyNotDrawn has the
            // reason; a picture with no bytes means the JPEG encoding failed.
            SetOutputError(error, picture.isNull() ? WhyNotDrawn(f) : "frame " + std::to_string(f) + " cannot be drawn");
            return false;
        }
        movie.AddFrame(jpeg);
    }
    QString why;
    if (!movie.Write(QString::fromStdString(path), &why)) {
        SetOutputError(error, why.toStdString());
        return false;
    }
    return true;
}

// Saving and reopening gives the new image the same on-demand file behind it as any opened one, so
// path_ is valid for WriteDicom and Send. The file must outlive this function, hence ownership
// passes to backing_ on success, and on failure it is deleted here.
std::shared_ptr<DicomImage> DicomImage::FromWritten(imaging::MCDicomFile& file, std::string* error)
{
    QTemporaryFile temp(QDir::tempPath() + QStringLiteral("/tavren-image-XXXXXX.dcm"));
    // Without this the QTemporaryFile destructor would delete the file on return, while the image
    // still reads from it.
    temp.setAutoRemove(false);
    if (!temp.open()) {
        SetOutputError(error, "no temporary file for the new image");
        return nullptr;
    }
    const std::string backing = temp.fileName().toStdString();
    // The name exists only after open; the handle is then closed so that SaveAs can write the file
    // by name.
    temp.close();
    std::shared_ptr<DicomImage> image;
    if (file.SaveAs(backing))
        image = Open(backing, error);
    else
        SetOutputError(error, "the new image cannot be written");
    if (!image) {
        std::remove(backing.c_str());
        return nullptr;
    }
    image->backing_ = backing;
    return image;
}

// Works on stored pixels of the requested frame, not on the displayed picture, so window,
// rotation, flip and labels have no effect on the cut. A frame number below 1 is taken as 1.
std::shared_ptr<DicomImage> DicomImage::SubImage(int left, int top, int width, int height, double zoom, int frame,
                                                 std::string* error) const
{
    try {
        // Touching the far edge is allowed: in an image 512 wide, left 412 with width 100 passes
        // and left 413 fails. An image of no size fails for every rectangle.
        if (width <= 0 || height <= 0 || zoom <= 0 || left < 0 || top < 0 || left + width > Width() ||
            top + height > Height()) {
            SetOutputError(error, "the rectangle leaves no area of the image to cut");
            return nullptr;
        }
        const imaging::MCBitmap* source = file_->GetFrame(static_cast<std::uint32_t>(std::max(frame, 1) - 1));
        if (!source || !source->GetBlock()) {
            SetOutputError(error, "the frame cannot be decoded");
            return nullptr;
        }
        // A copy is cut, because the source bitmap belongs to file_ and is still being shown.
        auto cut = std::make_unique<imaging::MCBitmap>(*source);
        // Rounded to the nearest pixel and never below 1: width 101 at zoom 0.5 is 50.5 and
        // becomes 51, and a tiny zoom still leaves one pixel.
        const int w = std::max(1, static_cast<int>(std::lround(width * zoom)));
        const int h = std::max(1, static_cast<int>(std::lround(height * zoom)));
        // Crop takes inclusive corners, hence the -1: left 10 and width 100 ends at column 109.
        // Resizing is skipped when the size is unchanged. Palette images pass another mode because
        // their pixels are table indices, where a value between 10 and 20 may stand for an
        // unrelated colour.
        if (!cut->Crop(left, top, left + width - 1, top + height - 1) ||
            ((w != width || h != height) && !cut->Resize(w, h, file_->dicom.IsPaletteColor() ? 0 : 1))) {
            SetOutputError(error, "the image cannot be cut");
            return nullptr;
        }
        imaging::MCDicomFile copy;
        copy.CopyConstruct(file_.get());
        dicom::MCDicom& ds = copy.dicom;
        // The result holds a single frame, so the source's frame count must not survive in it.
        ds.RemoveTag(tags::NumberOfFrames.group, tags::NumberOfFrames.element);
        // An enhanced image's cut keeps the functional groups of its own frame alone.
        if (dicom::MCDicomTag* perFrame = ds.FindTag(0x5200, 0x9230)) {
            const auto index = static_cast<std::size_t>(std::max(frame, 1) - 1);
            if (index < perFrame->children.size()) {
                // The wanted item is moved out first, since clear destroys everything still in the
                // list.
                auto own = std::move(perFrame->children[index]);
                perFrame->children.clear();
                perFrame->children.push_back(std::move(own));
                // The sequence has shrunk, so the lengths it was read with no longer fit; it is
                // marked as undefined length instead.
                perFrame->shortLength = 0;
                perFrame->longLength = dicom::kUndefinedLength;
            } else {
                ds.RemoveTag(0x5200, 0x9230);
            }
        }
        copy.SetImageSize(w, h);
        // The cut's first pixel lies where the source's pixel (left, top) did; the zoom resamples
        // the cut over the same extent. Position, spacings and regions follow through the one
        // geometry routine.
        using Grid = imaging::PixelGridChange;
        // The steps chain in this order because the resampling starts from the cut's grid: 200 by
        // 100 at zoom 2 is a crop to 200 by 100, then a resample from that to 400 by 200. Using w
        // and h rather than the zoom keeps the spacing true to the rounded size.
        imaging::FollowPixelGrid(ds, Grid::Crop(Width(), Height(), left, top, width, height)
                                         .Then(Grid::Resample(width, height, w, h)));
        // A new image carries a new series.
        std::string sopClass = Trimmed(ds.FindTag(tags::SOPClassUID.group, tags::SOPClassUID.element));
        if (sopClass.empty())
            sopClass = kSecondaryCapture;
        const std::string sopInstance = dicom::GenerateUID();
        imaging::SetTextValue(ds, tags::SOPInstanceUID, sopInstance.c_str());
        imaging::SetTextValue(ds, tags::SeriesInstanceUID, dicom::GenerateUID().c_str());
        StartPart10(ds, "1.2.840.10008.1.2.1", sopClass, sopInstance);
        copy.contentKind = imaging::MCDicomFile::kContentImage;
        // The copy takes over the bitmap released on the next line and must free it, so the flag
        // and the release belong together.
        copy.ownsFrames = true;
        copy.frames = {cut.release()};
        copy.frameCount = 1;
        copy.editedFrames = {true};
        copy.SetPath("");
        return FromWritten(copy, error);
    } catch (const std::exception& e) {
        SetOutputError(error, e.what());
        return nullptr;
    }
}

// Builds a data set from nothing rather than copying the source's, so only the listed patient and
// study elements and the values set here reach the capture. The pixels are the rendered picture
// with its labels burned in.
std::shared_ptr<DicomImage> DicomImage::Capture(std::string* error) const
{
    try {
        // Converting a null picture yields another null one, so the single test below covers an
        // undrawable frame as well. RGB888 stores red, green and blue bytes in turn, matching the
        // RGB and planar configuration 0 written further down.
        const QImage picture = Picture().convertToFormat(QImage::Format_RGB888);
        if (picture.isNull()) {
            SetOutputError(error, WhyNotDrawn());
            return nullptr;
        }
        imaging::MCDicomFile capture;
        dicom::MCDicom& ds = capture.dicom;
        // The patient and the study stay; the series and the instance are new.
        static const dicom::DicomTag kKept[] = {
            tags::SpecificCharacterSet,
            tags::StudyDate,
            tags::StudyTime,
            tags::AccessionNumber,
            tags::ReferringPhysicianName,
            tags::StudyDescription,
            tags::PatientName,
            tags::PatientID,
            tags::PatientBirthDate,
            tags::PatientSex,
            tags::PatientAge,
            tags::StudyInstanceUID,
            tags::StudyID,
        };
        for (const auto& k : kKept)
            if (auto tag = file_->dicom.CloneTag(k.group, k.element))
                ds.AttachTag(std::move(tag));
        const std::string sopInstance = dicom::GenerateUID();
        imaging::SetTextValue(ds, tags::SOPClassUID, kSecondaryCapture);
        imaging::SetTextValue(ds, tags::SOPInstanceUID, sopInstance.c_str());
        imaging::SetTextValue(ds, tags::Modality, "OT");
        imaging::SetTextValue(ds, tags::ConversionType, "WSD");
        imaging::SetTextValue(ds, tags::SeriesInstanceUID, dicom::GenerateUID().c_str());
        imaging::SetTextValue(ds, tags::InstanceNumber, "1");
        // The elements a Secondary Capture must carry even when empty, where the source had none.
        static const dicom::DicomTag kTypeTwo[] = {
            tags::StudyDate,   tags::StudyTime,    tags::AccessionNumber,    tags::ReferringPhysicianName,
            tags::PatientName, tags::PatientID,    tags::PatientBirthDate,   tags::PatientSex,
            tags::StudyID,     tags::SeriesNumber, tags::PatientOrientation, tags::Laterality};
        // Must run after the kept elements are attached: the FindTag test is what stops an empty
        // value from replacing a real patient name or date.
        for (const auto& k : kTypeTwo)
            if (!ds.FindTag(k.group, k.element))
                imaging::SetTextValue(ds, k, "");
        imaging::SetUSValue(ds, tags::SamplesPerPixel, 3);
        imaging::SetTextValue(ds, tags::PhotometricInterpretation, "RGB");
        imaging::SetUSValue(ds, tags::PlanarConfiguration, 0);
        imaging::SetUSValue(ds, tags::Rows, static_cast<std::uint16_t>(picture.height()));
        imaging::SetUSValue(ds, tags::Columns, static_cast<std::uint16_t>(picture.width()));
        imaging::SetUSValue(ds, tags::BitsAllocated, 8);
        imaging::SetUSValue(ds, tags::BitsStored, 8);
        imaging::SetUSValue(ds, tags::HighBit, 7);
        imaging::SetUSValue(ds, tags::PixelRepresentation, 0);
        // A distance measures on the capture what it measures on the image: the spacing its
        // measurements use, along the axes a quarter turn puts them on, over the picture's pixels.
        if (double rowSpacing = 0, columnSpacing = 0; PixelSpacing(rowSpacing, columnSpacing)) {
            // After an odd number of quarter turns the picture's width runs along the stored rows'
            // direction of stacking. With 256 rows 1 mm apart and 512 columns 0.5 mm apart, a
            // turned picture is 256 * 1 = 256 mm wide and 512 * 0.5 = 256 mm high; at 512 by 512
            // pixels both spacings come out as 0.5 mm. Without a known spacing none is written.
            const bool across = rotation_ % 2 == 1;
            const double extentX = across ? Height() * rowSpacing : Width() * columnSpacing;
            const double extentY = across ? Width() * columnSpacing : Height() * rowSpacing;
            imaging::SetPixelSpacing(ds, extentY / picture.height(), extentX / picture.width());
        }
        std::vector<std::uint8_t> rgb;
        rgb.reserve(static_cast<std::size_t>(picture.width()) * picture.height() * 3 + 1);
        for (int y = 0; y < picture.height(); ++y) {
            const uchar* line = picture.constScanLine(y);
            // Copied line by line because QImage pads scan lines to four bytes: a line of 3 pixels
            // occupies 12 bytes, of which only 9 are pixels.
            rgb.insert(rgb.end(), line, line + 3 * picture.width());
        }
        // DICOM values have even length: 3 by 3 pixels give 27 bytes and get one zero. The extra
        // byte in the reserve above is for this.
        if (rgb.size() % 2)
            rgb.push_back(0);
        auto pixels = std::make_unique<dicom::MCDicomTag>(tags::PixelData.group, tags::PixelData.element);
        pixels->SetOwnVR("OB");
        pixels->SetValueBytes(rgb.data(), static_cast<std::uint32_t>(rgb.size()));
        ds.AttachTag(std::move(pixels));
        StartPart10(ds, "1.2.840.10008.1.2.1", kSecondaryCapture, sopInstance);
        return FromWritten(capture, error);
    } catch (const std::exception& e) {
        SetOutputError(error, e.what());
        return nullptr;
    }
}

// Sends the file at path_ as it is on disk, so changes to window, labels or orientation do not
// travel with it. To send those, a Capture has to be made and sent.
bool DicomImage::Send(const std::string& node, int port, const std::string& callingAe, const std::string& calledAe,
                      std::string* error) const
{
    try {
        const dicom::DicomStatus status = dicom::DicomSendFile(dicom::DicomNode{node, port, calledAe}, callingAe, path_);
        // Warnings still mean the peer took the image.
        if (status.code == 0 || (status.code & 0xF000) == 0xB000)
            return true;
        char code[16];
        std::snprintf(code, sizeof code, "%04X", status.code);
        SetOutputError(error,
                       "status " + std::string(code) + (status.errorComment.empty() ? "" : ": " + status.errorComment));
        return false;
    } catch (const std::exception& e) {
        SetOutputError(error, e.what());
        return false;
    }
}

}  // namespace tavren::client
