#pragma once
// The client's image: one DICOM file (frames decoded on demand by the viewer's image core) with
// its display state, its labels and its attributes, drawn through the suite's one display
// conversion, and what it writes (DICOM copy, picture, movie, capture, storage send).

#include "client/imaging/DicomAttributes.h"
#include "client/imaging/DicomLabel.h"
#include "viewer/imaging/qt/FrameNote.h"

#include <QImage>
#include <QLineF>
#include <QRect>
#include <QSize>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren::imaging {
class MCDicomFile;
class MCBitmap;
}  // namespace tavren::imaging

namespace tavren::client {

class VolumeView;

class DicomImage : public std::enable_shared_from_this<DicomImage> {
public:
    ~DicomImage();
    DicomImage(const DicomImage&) = delete;
    DicomImage& operator=(const DicomImage&) = delete;

    // Null with the reason when the file is no DICOM image.
    static std::shared_ptr<DicomImage> Open(const std::string& path, std::string* error = nullptr);
    // Any DICOM object, as a viewer holds it: an image as Open gives it; an object without Pixel
    // Data (a structured report, a key-object note) as an image of no size and no frames, which
    // shows as a blank tile with its labels and answers its attributes. Null with the reason when
    // the file is no DICOM object, or an image whose first frame cannot be decoded.
    static std::shared_ptr<DicomImage> OpenObject(const std::string& path, std::string* error = nullptr);
    // OpenObject for a series shown in tiles: an image whose first frame cannot be decoded is kept
    // too, with its frame problem, so that its tile says so instead of the image going missing.
    static std::shared_ptr<DicomImage> OpenShown(const std::string& path, std::string* error = nullptr);
    // An image object with no file: no pixels, no attributes, a blank tile. What a viewer hands
    // out as its current image while it shows none.
    static std::shared_ptr<DicomImage> Empty();
    bool IsEmpty() const { return empty_; }
    // False for an object without pixels: nothing to draw, capture, measure or reformat.
    bool HasPixels() const;

    // ---- Size and frames ----
    int Width() const;   // columns
    int Height() const;  // rows
    int FrameCount() const;
    int Frame() const { return frame_; }  // the frame shown, from 1
    void SetFrame(int frame);
    // Play mode of the viewer's cine playback: 0 stop, 2 reverse, 3 forward, 4 oscillate, 6 forward
    // (played without sound). The viewer plays at the image's Frame Time or Cine Rate times
    // CineSpeedFactor (0 counts as 1).
    int CineMode = 0;
    double CineSpeedFactor = 1;
    double CineSpeed = 0;  // frames a second of a written movie
    // Milliseconds between frames in playback: Frame Time, else 1000 / Cine Rate, else 100; divided
    // by the speed factor.
    double CineInterval() const;

    // ---- Window, in modality values; a negative width shows the image inverted ----
    int WindowLevel() const { return level_; }
    int WindowWidth() const { return width_; }
    void SetWindow(int level, int width);
    void DefaultWindow(int& level, int& width) const;
    void ResetWindow();
    bool UseVOILUT = false;

    // ---- Placement in a tile ----
    double Zoom = 1;
    double OffsetX = 0;  // tile pixels of the picture's top-left corner
    double OffsetY = 0;
    bool StretchToFit = false;
    struct Placement {
        double zoom = 1;
        double offsetX = 0;
        double offsetY = 0;
    };
    // The zoom and offsets actually shown in a tile of this size (fitted and centred when
    // stretched to fit).
    Placement ActualPlacement(QSize tile) const;
    // Image pixels to the pixels of a tile of this size, as RenderTile draws them.
    QTransform ImageToTile(QSize tile) const;
    int MagMode = 0;  // passed through; 0 draws enlarged pixels as blocks, others smooth them
    int MinMode = 0;
    int FrameWidth = 0;  // the tile's frame
    std::uint32_t FrameColour = 0xFFFFFF;

    // ---- Orientation and processing ----
    int Rotation() const { return rotation_; }  // clockwise quarter turns
    void SetRotation(int rotation) { rotation_ = ((rotation % 4) + 4) % 4; }
    int Flip() const { return flip_; }  // bit 1 across, bit 2 up and down; applied before the rotation
    void SetFlip(int flip) { flip_ = flip & 3; }
    int SharpenLength = 0;
    double SharpenStrength = 0;  // 0 leaves the image as it is
    bool OverlaysOn = false;

    DicomLabels& Labels() { return labels_; }
    const DicomLabels& Labels() const { return labels_; }

    // ---- Identity and attributes ----
    QString PatientName() const;
    QString SeriesDescription() const;
    QString StudyDescription() const;
    QString StudyInstanceUID() const;
    QString SeriesInstanceUID() const;
    QString SOPInstanceUID() const;
    DicomAttributes Attributes() const;
    const std::string& Path() const { return path_; }

    // Row and column spacing in millimetres of the frame shown, where the file gives them
    // (imaging::MCDicomFile::GetPixelSpacing); false for pixels of no known size.
    bool PixelSpacing(double& rowSpacing, double& columnSpacing) const;
    // Imager Pixel Spacing (0018,1164) alone, where the file gives it: the spacing at the detector.
    bool ImagerPixelSpacing(double& rowSpacing, double& columnSpacing) const;
    // A pixel's height over its width for the frame shown, as every picture of it is drawn
    // (imaging::MCDicomFile::GetPixelShape: the spacing's, else the Pixel Aspect Ratio's).
    double PixelShape() const;
    // Modality value of a pixel of the frame shown (grey for colour); false outside.
    bool ModalityValue(int x, int y, double& value) const;
    // The patient letters of the edges of the stored image; false when the orientation is unknown.
    bool EdgeLetters(QString& left, QString& right, QString& top, QString& bottom) const;

    // ---- Frames that cannot be shown whole ----
    // Why frame `frame` (from 1; 0 for the frame shown) cannot be shown whole: a form no decoder
    // here covers, or a stream that decoded only in part or not at all. Nothing for a sound
    // frame. Such a frame is drawn nowhere (no displayed image, a black tile, no picture, no
    // movie, no capture, no volume); a viewer notes it on its tile instead.
    std::optional<imaging::FrameProblem> FrameProblemOf(int frame = 0) const;
    // For messages: "frame N cannot be shown whole: REASON", else "the image cannot be drawn".
    std::string WhyNotDrawn(int frame = 0) const;

    // ---- Display ----
    // The frame through the window, VOI LUT, sharpening and overlays, its pixels drawn to their
    // shape (PixelShape), rotated and flipped.
    QImage DisplayedImage() const;
    // Image pixels to the displayed picture's pixels (the pixels' shape, the flip, the turn).
    QTransform ImageToPicture() const;
    // The picture as displayed at 1:1: DisplayedImage with the labels.
    QImage Picture() const;
    // The tile as the viewer shows it: placement, smoothing, labels and frame. With a label
    // scale below 1 the labels are drawn as on a tile that much larger, shrunk with it: as they
    // come out where the tile stands for a larger picture (a printed cell).
    QImage RenderTile(QSize tile, double labelScale = 1.0) const;
    // A new image cut from a frame (image pixels), resampled by `zoom`, with a new series and
    // instance; null with the reason when the rectangle leaves the image.
    std::shared_ptr<DicomImage> SubImage(int left, int top, int width, int height, double zoom, int frame = 1,
                                         std::string* error = nullptr) const;

    // ---- Output ----
    // A copy of the data set with meta information in the transfer syntax (every frame coded
    // again from its decoded pixels); a lossy source keeps Lossy Image Compression "01".
    bool WriteDicom(const std::string& path, const std::string& transferSyntax, std::string* error = nullptr) const;
    // BMP or JPEG (quality 1-100) of the picture as displayed, by the file name's suffix or `format`.
    bool WritePicture(const std::string& path, const std::string& format, int quality,
                      std::string* error = nullptr) const;
    // An AVI of JPEG frames, every frame as displayed, at CineSpeed (10 a second when unset).
    bool WriteMovie(const std::string& path, int quality = 90, std::string* error = nullptr) const;
    // The picture as displayed as an RGB Secondary Capture of the same patient and study.
    std::shared_ptr<DicomImage> Capture(std::string* error = nullptr) const;
    // Sends the image as a storage request; false with the peer's or the network's reason.
    bool Send(const std::string& node, int port, const std::string& callingAe, const std::string& calledAe,
              std::string* error = nullptr) const;

    // Where `other`'s plane cuts this image's, in this image's pixels, clipped to it; none for
    // parallel planes, planes that miss the image or images without position.
    std::optional<QLineF> ReferenceLine(const DicomImage& other) const;

    const imaging::MCDicomFile& File() const { return *file_; }

    // ---- Images made from a volume ----
    // The 3D view of an image made from a volume (reformatted, projection or rendering image);
    // null for an ordinary image.
    const std::shared_ptr<VolumeView>& View3D() const { return view3D_; }
    bool MadeFromVolume() const { return view3D_ != nullptr; }
    // 0 for an ordinary image; 1 reformatted, 2 projection, 3 rendering.
    int View3DKind() const;

private:
    friend class DicomVolume;
    friend class VolumeView;
    DicomImage();
    static std::shared_ptr<DicomImage> OpenFile(const std::string& path, bool withoutPixels, std::string* error,
                                                bool keepDamaged = false);
    // Writes the file to a temporary file that lives as long as the image made from it.
    static std::shared_ptr<DicomImage> FromWritten(imaging::MCDicomFile& file, std::string* error);
    const imaging::MCBitmap* CurrentFrame() const;
    QImage DisplayFrame(int frame) const;  // null when it cannot be drawn
    QImage DisplayFrameOrThrow(int frame) const;
    QImage PictureOf(int frame) const;
    // PixelShape, ImageToPicture and the displayed picture's size for frame `frame` (from 1):
    // each frame of an enhanced image may have Pixel Measures of its own.
    double PixelShapeOf(int frame) const;
    QTransform ImageToPictureOf(int frame) const;
    QSize PictureSizeOf(int frame) const;
    void DrawOverlays(QImage& image) const;
    void DrawLabels(QPainter& painter, const QTransform& imageToTile, QSizeF tile) const;
    QTransform PictureToTile(QSize tile) const;

    std::shared_ptr<imaging::MCDicomFile> file_;
    std::string path_;
    std::string backing_;  // a temporary file behind a captured image, removed with it
    int frame_ = 1;
    int level_ = 0;
    int width_ = 0;
    int defaultLevel_ = 0;
    int defaultWidth_ = 0;
    bool windowSet_ = false;
    int rotation_ = 0;
    int flip_ = 0;
    bool noPixels_ = false;  // an object without Pixel Data (OpenObject)
    bool empty_ = false;     // no file at all (Empty)
    DicomLabels labels_;
    std::shared_ptr<VolumeView> view3D_;
};

// The images of a viewer, counted from 1.
class DicomImages {
public:
    int Count() const { return static_cast<int>(images_.size()); }
    std::shared_ptr<DicomImage> Item(int index) const
    {
        return index >= 1 && index <= Count() ? images_[static_cast<std::size_t>(index - 1)] : nullptr;
    }
    void Add(std::shared_ptr<DicomImage> image)
    {
        if (image)
            images_.push_back(std::move(image));
    }
    bool Remove(int index)
    {
        if (index < 1 || index > Count())
            return false;
        images_.erase(images_.begin() + (index - 1));
        return true;
    }
    void Clear() { images_.clear(); }
    // Reads a file into the collection, an object without pixels and an image whose first frame
    // is damaged too (OpenShown); false with the reason when it is no DICOM object.
    bool ReadFile(const std::string& path, std::string* error = nullptr)
    {
        auto image = DicomImage::OpenShown(path, error);
        Add(image);
        return image != nullptr;
    }

private:
    std::vector<std::shared_ptr<DicomImage>> images_;
};

}  // namespace tavren::client
