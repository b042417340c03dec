#pragma once

#include "viewer/imaging/MCBitmap.h"
#include "viewer/processing/MCConvolutionMask.h"
#include "viewer/view/MCSelection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace tavren::processing {

using imaging::MCBitmap;
using view::MCRect;
using view::MCSelection;

// Selection-box buffer: the bounding box's pixels row by row, unpadded.
using MCSelectionBox = std::unique_ptr<std::uint8_t[]>;

// One image operation over one frame: a caller wraps the frame's bitmap (and
// its selection where the operation honours one), runs one operation and drops
// the object. Every operation reads the source only and returns a new bitmap
// that the caller owns, or none when there is no source or memory runs out;
// a result is always complete, never half made.
//
// Pixels the held selection does not contain, byte 3 of 32-bit pixels, the
// palette of 8-bit images and the colour table of 16-bit images always keep
// the source's values. Computed values are clamped to the header's minimum
// and maximum and truncated toward zero.
class MCImageProc {
public:
    class MCError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;  // UTF-8 text
    };

    explicit MCImageProc(const MCBitmap* source);
    // Holds the selection only when it restricts anything: outline points
    // present and not every pixel selected.
    MCImageProc(const MCBitmap* source, const MCSelection* selection);

    const MCBitmap* Source() const { return m_pSource; }
    const MCSelection* Selection() const { return m_pSelection; }
    const MCRect& Region() const { return m_rcRegion; }

    std::unique_ptr<MCBitmap> CopySource() const;

    // Bounding-box copy of a held selection and the pastes back into a pixel
    // array of the source's size and depth.
    MCSelectionBox SaveSelectionBox() const;
    void PasteSelectionMasked(std::uint8_t* destination, const std::uint8_t* box) const;
    void PasteSelectionBox(std::uint8_t* destination, const std::uint8_t* box) const;
    void PasteSelectionMasked8(std::uint8_t* destination, const std::uint8_t* box) const;
    void PasteSelectionBox8(std::uint8_t* destination, const std::uint8_t* box) const;

    // Neighbourhood means
    std::unique_ptr<MCBitmap> Blur(std::int32_t radius) const;
    std::unique_ptr<MCBitmap> LocalAverage(std::int32_t radius, std::int32_t threshold) const;
    std::unique_ptr<MCBitmap> SharpenMore() const;
    std::unique_ptr<MCBitmap> UnsharpMask(std::int32_t radius, std::int32_t amount, std::int32_t threshold) const;

    // Rank filters
    std::unique_ptr<MCBitmap> MinFilter(std::int32_t radius) const;
    std::unique_ptr<MCBitmap> MedianFilter(std::int32_t radius) const;
    std::unique_ptr<MCBitmap> MaxFilter(std::int32_t radius) const;
    std::unique_ptr<MCBitmap> DustAndScratches(std::int32_t radius, std::int32_t threshold) const;

    // Edges
    std::unique_ptr<MCBitmap> Laplacian() const;
    std::unique_ptr<MCBitmap> Kirsch() const;
    std::unique_ptr<MCBitmap> Sobel() const;
    std::unique_ptr<MCBitmap> Prewitt() const;
    std::unique_ptr<MCBitmap> EnhanceEdgesLaplacian() const;
    std::unique_ptr<MCBitmap> EnhanceEdgesKirsch() const;
    std::unique_ptr<MCBitmap> EnhanceEdgesSobel() const;
    std::unique_ptr<MCBitmap> EnhanceEdgesPrewitt() const;

    // amount / 100 x the Prewitt magnitude plus the rest of the pixel.
    std::unique_ptr<MCBitmap> EnhanceEdges(std::int32_t amount) const;

    // Frequency filters through a response of max(width, height) entries of
    // the whole image; family 0 Butterworth, 1 Chebyshev (another family gives
    // none). A floor below 1 lifts the response to start there. With a held
    // selection only its bounding box is transformed and pasted back through
    // the mask.
    std::unique_ptr<MCBitmap> FFTLowPass(std::int32_t family, std::int32_t order, std::int32_t cutOff,
                                         double floor) const;
    std::unique_ptr<MCBitmap> FFTHighPass(std::int32_t family, std::int32_t order, std::int32_t cutOff,
                                          double floor) const;
    std::unique_ptr<MCBitmap> FFTBandPass(std::int32_t family, std::int32_t order, std::int32_t lowCutOff,
                                          std::int32_t highCutOff, double floor) const;
    std::unique_ptr<MCBitmap> FFTBandReject(std::int32_t family, std::int32_t order, std::int32_t lowCutOff,
                                            std::int32_t highCutOff, double floor) const;
    std::unique_ptr<MCBitmap> FFTInverseFilter(std::int32_t exponent, std::int32_t cutOff, double shift) const;
    // The caller's response as it is; none when it holds fewer than
    // max(width, height) / 2 + 1 entries of the filtered area (the
    // selection's bounding box when one is held, else the whole image).
    std::unique_ptr<MCBitmap> FFTCustomFilter(std::span<const double> response) const;

    // Power-spectrum images: 8-bit and 16-bit sources keep their depth,
    // colour sources give an 8-bit grey image of the luminance or of one
    // colour byte. The channel forms give none for 16-bit sources. With a held
    // selection only its bounding box is replaced (through the mask for grey
    // sources, the whole box for colour ones).
    std::unique_ptr<MCBitmap> PowerSpectrum() const;
    std::unique_ptr<MCBitmap> PowerSpectrumRed() const;
    std::unique_ptr<MCBitmap> PowerSpectrumGreen() const;
    std::unique_ptr<MCBitmap> PowerSpectrumBlue() const;

    // Geometry of the whole image; none when the reshaping fails. Resampling
    // methods 0 nearest, 1 bilinear, 2 bicubic; canvas anchors 0..8 row by
    // row from the top left; direction 0 left (counter-clockwise), 1 right.
    std::unique_ptr<MCBitmap> ImageSize(std::int32_t width, std::int32_t height, std::int32_t method) const;
    std::unique_ptr<MCBitmap> CanvasSize(std::int32_t width, std::int32_t height, std::int32_t anchor,
                                         std::uint32_t fill) const;
    std::unique_ptr<MCBitmap> Rotate90(std::int32_t direction) const;
    std::unique_ptr<MCBitmap> Rotate180() const;
    std::unique_ptr<MCBitmap> RotateCustom(std::int32_t direction, std::int32_t method, std::uint32_t fill,
                                           double angle) const;
    std::unique_ptr<MCBitmap> FlipHorizontal() const;
    std::unique_ptr<MCBitmap> FlipVertical() const;

    // Levels. An 8-bit palette image is processed as a 24-bit copy and gives
    // a 24-bit result, except for Invert, which inverts its palette.
    std::unique_ptr<MCBitmap> AutoLevels() const;
    std::unique_ptr<MCBitmap> AutoContrast() const;
    std::unique_ptr<MCBitmap> Invert() const;
    // Throws MCError("Memory allocation error") when the second 16-bit table
    // cannot be allocated.
    std::unique_ptr<MCBitmap> Equalize() const;
    std::unique_ptr<MCBitmap> EqualizePerChannel() const;

    // Tone curves. Gammas are held to 0.2 .. 5; brightness and contrast are
    // percents (-100 .. 100), the brightness negated for MONOCHROME1 images;
    // `histogram`, when given, receives the counts of the output values of the
    // processed pixels (256, or maximum - minimum + 1 for 16-bit images).
    std::unique_ptr<MCBitmap> GammaColor(double red, double green, double blue) const;
    std::unique_ptr<MCBitmap> GammaMono(double gamma) const;
    std::unique_ptr<MCBitmap> BrightnessContrast(std::span<std::int32_t> histogram, std::int32_t brightness,
                                                 std::int32_t contrast) const;
    // Curves of 256 values in 0 .. 1; a 16-bit image needs a mono curve of
    // maximum - minimum + 1 values and gives none with a shorter one.
    std::unique_ptr<MCBitmap> Curves(std::span<const double> red, std::span<const double> green,
                                     std::span<const double> blue) const;
    std::unique_ptr<MCBitmap> CurvesMono(std::span<const double> curve) const;
    std::unique_ptr<MCBitmap> HueSaturationValue(std::int32_t hue, std::int32_t saturation, std::int32_t value) const;

    // Whole-image conversions (the selection plays no part).
    std::unique_ptr<MCBitmap> Crop(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) const;
    std::unique_ptr<MCBitmap> ToGrayscale() const;
    std::unique_ptr<MCBitmap> Discolor(double red, double green, double blue) const;
    std::unique_ptr<MCBitmap> ToRGB() const;

    // Modes: 0 keep values, 1 apply window, 2 black and white, 3 stretch.
    std::unique_ptr<MCBitmap> Threshold(std::int32_t lower, std::int32_t upper, std::int32_t mode) const;
    std::unique_ptr<MCBitmap> ThresholdRed(std::int32_t lower, std::int32_t upper, std::int32_t mode) const;
    std::unique_ptr<MCBitmap> ThresholdGreen(std::int32_t lower, std::int32_t upper, std::int32_t mode) const;
    std::unique_ptr<MCBitmap> ThresholdBlue(std::int32_t lower, std::int32_t upper, std::int32_t mode) const;

    // The source minus the mask moved by (dx, dy) (the mask minus the source
    // when `invert`), scaled around the middle grey; none when the mask's size
    // or depth differs from the source's; colour images come back unchanged.
    std::unique_ptr<MCBitmap> Subtract(const MCBitmap* mask, std::int32_t dx, std::int32_t dy, bool invert) const;

    // Gaussian and kernels
    std::unique_ptr<MCBitmap> GaussianBlur(double sigma) const;
    std::unique_ptr<MCBitmap> Convolve(const MCConvolutionMask& mask) const;
    std::unique_ptr<MCBitmap> ConvolveSingle(const MCConvolutionMask& mask) const;

private:
    template <typename Compute>
    std::unique_ptr<MCBitmap> RunOnPlanes(Compute&& compute) const;
    bool Inside(std::int32_t x, std::int32_t y) const { return !m_pSelection || m_pSelection->Contains(x, y); }
    std::unique_ptr<MCBitmap> Rank(std::int32_t radius, int statistic, std::int32_t threshold) const;
    std::unique_ptr<MCBitmap> Gradient(int kind, bool enhance, double amount = 0.5) const;
    std::unique_ptr<MCBitmap> FrequencyFilter(bool inverse, std::int32_t family, std::int32_t type,
                                              std::int32_t order, std::int32_t low, std::int32_t high,
                                              double floor) const;
    std::unique_ptr<MCBitmap> FilterThrough(std::span<const double> response) const;
    std::unique_ptr<MCBitmap> Spectrum(int channel) const;
    std::unique_ptr<MCBitmap> LaplacianFamily(bool enhance) const;
    std::unique_ptr<MCBitmap> Reshaped(const std::function<bool(MCBitmap&)>& reshape) const;
    // The same operation on a 24-bit copy of an 8-bit palette image.
    std::unique_ptr<MCBitmap> ViaRgb(const std::function<std::unique_ptr<MCBitmap>(const MCImageProc&)>& op) const;
    bool IsPaletteImage() const;
    std::unique_ptr<MCBitmap> LevelsWith(bool sameForAllChannels) const;
    std::unique_ptr<MCBitmap> EqualizeColour(bool perChannel) const;
    std::unique_ptr<MCBitmap> ChannelThreshold(int channel, std::int32_t lower, std::int32_t upper, std::int32_t mode) const;
    void PasteBox(std::uint8_t* destination, const std::uint8_t* box, int bytesPerPixel, bool masked) const;

    const MCBitmap* m_pSource = nullptr;
    const MCSelection* m_pSelection = nullptr;
    MCRect m_rcRegion{0, 0, 0, 0};
};

// Colour models of the hue, saturation and value adjustment: hue in degrees,
// saturation and value in 0 .. 1.
void RgbToHsv(std::uint8_t red, std::uint8_t green, std::uint8_t blue, double& hue, double& saturation, double& value);
void HsvToRgb(double hue, double saturation, double value, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);

}  // namespace tavren::processing
