/*
 * Filters images through a one-dimensional frequency response and draws their power spectra, with
 * MC2DFFT doing the transforms. The methods for standard shapes go to FrequencyFilter, which
 * builds the response, and on to FilterThrough; FFTCustomFilter checks a caller's response and
 * joins at FilterThrough. FilterThrough and Spectrum work on a copy of the source, and with a
 * selection they transform just its bounding box and paste the outcome back. Running out of memory
 * during the transform gives a null result.
 */
#include "viewer/processing/FilterResponses.h"
#include "viewer/processing/MC2DFFT.h"
#include "viewer/processing/MCImageProc.h"
#include "viewer/processing/MCImageProcPlanes.h"

#include <cstring>
#include <new>
#include <vector>

namespace tavren::processing {

using imaging::MCBitmapHeader;

namespace {

// Widens packed two-byte samples to the 32-bit values that PowerSpectrumPlane16 takes; bits must
// hold 2 * count bytes.
std::vector<std::int32_t> Read16(const std::uint8_t* bits, std::size_t count, bool isSigned)
{
    std::vector<std::int32_t> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = detail::Load16(bits + 2 * i, isSigned);
    return values;
}

// The reverse of Read16: bits needs room for 2 * count bytes.
void Write16(std::uint8_t* bits, const std::int32_t* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        detail::Store16(bits + 2 * i, values[i]);
}

// Filters a width x height block of pixels of the given depth into `out`
// (same layout).
void FilterPixels(const MCBitmapHeader& h, std::int32_t width, std::int32_t height, const std::uint8_t* in,
                  std::uint8_t* out, std::span<const double> response)
{
    // The engine gets a bare pointer, so the length of response is not checked here; callers must
    // make it long enough for this width and height. Rows are taken as packed, without padding.
    MC2DFFT engine(width, height);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (h.bitsPerPixel == 8) {
        // Filtered where it lands: one plane of the frame's size less to fault in.
        std::memcpy(out, in, count);
        engine.FilterChannel8(out, response.data());
    } else if (h.bitsPerPixel == 16) {
        engine.FilterSamples16(in, h.isSigned != 0, out, response.data());
    } else {
        auto pixels = engine.FilterColor(h.bitsPerPixel, in, response.data());
        // The colour result arrives in a buffer of its own with the source's pixel layout, so it
        // is copied whole, the fourth byte of 32-bit pixels included.
        std::memcpy(out, pixels.get(), count * (h.bitsPerPixel / 8));
    }
}

}  // namespace

std::unique_ptr<MCBitmap> MCImageProc::FilterThrough(std::span<const double> response) const
{
    std::unique_ptr<MCBitmap> result = CopySource();
    // A source without pixels, a depth that is not filtered or an unsaved selection box gives back
    // the plain copy rather than null.
    if (!result || !result->GetBlock())
        return result;
    const MCBitmapHeader h = m_pSource->GetHeader();
    if (!detail::IsFilteredDepth(h.bitsPerPixel))
        return result;
    try {
        if (!m_pSelection) {
            FilterPixels(h, h.width, h.height, m_pSource->GetBits(), result->GetBits(), response);
            if (h.bitsPerPixel == 16)
                MCBitmap::UpdateMinMax(result->GetBlock());
            return result;
        }
        MCSelectionBox box = SaveSelectionBox();
        if (!box)
            return result;
        const MCRect& r = m_pSelection->m_rcBounds;
        // Bounds are inclusive, hence the + 1: left 10 and right 19 make 10 columns.
        const std::int32_t boxWidth = r.right - r.left + 1, boxHeight = r.bottom - r.top + 1;
        MCSelectionBox filtered(new std::uint8_t[static_cast<std::size_t>(boxWidth) * boxHeight * (h.bitsPerPixel / 8)]);
        FilterPixels(h, boxWidth, boxHeight, box.get(), filtered.get(), response);
        // The whole box took part in the transform, but the mask decides which of its pixels are
        // replaced.
        PasteSelectionMasked(result->GetBits(), filtered.get());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return result;
}

std::unique_ptr<MCBitmap> MCImageProc::FrequencyFilter(bool inverse, std::int32_t family, std::int32_t type,
                                                       std::int32_t order, std::int32_t low, std::int32_t high,
                                                       double floor) const
{
    // Family 0 is Butterworth and 1 Chebyshev; others are refused unless inverse is set, which
    // ignores family, type and high.
    if (!m_pSource || (!inverse && family != 0 && family != 1))
        return nullptr;
    if (!m_pSource->GetBlock())
        return CopySource();
    try {
        // The longer side sets the length, so the array has at least the n / 2 + 1 entries that
        // FFTCustomFilter asks of a caller's response.
        const std::int32_t n = std::max(m_pSource->GetWidth(), m_pSource->GetHeight());
        std::vector<double> response(static_cast<std::size_t>(n), 0.0);
        if (inverse)
            InverseFilterResponse(n, response.data(), order, low);
        else if (family == 0)
            ButterworthResponse(type, response.data(), n, order, low, high);
        else if (family == 1)
            ChebyshevResponse(type, response.data(), n, order, low, high);
        // The floor comes last because it works on the finished response.
        LiftResponseFloor(response.data(), n, floor);
        return FilterThrough(response);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<MCBitmap> MCImageProc::FFTLowPass(std::int32_t family, std::int32_t order, std::int32_t cutOff,
                                                  double floor) const
{
    // A single cut-off travels in the low slot; high is passed as 0.
    return FrequencyFilter(false, family, kLowPass, order, cutOff, 0, floor);
}

std::unique_ptr<MCBitmap> MCImageProc::FFTHighPass(std::int32_t family, std::int32_t order, std::int32_t cutOff,
                                                   double floor) const
{
    return FrequencyFilter(false, family, kHighPass, order, cutOff, 0, floor);
}

std::unique_ptr<MCBitmap> MCImageProc::FFTBandPass(std::int32_t family, std::int32_t order, std::int32_t lowCutOff,
                                                   std::int32_t highCutOff, double floor) const
{
    return FrequencyFilter(false, family, kBandPass, order, lowCutOff, highCutOff, floor);
}

std::unique_ptr<MCBitmap> MCImageProc::FFTBandReject(std::int32_t family, std::int32_t order, std::int32_t lowCutOff,
                                                     std::int32_t highCutOff, double floor) const
{
    return FrequencyFilter(false, family, kBandReject, order, lowCutOff, highCutOff, floor);
}

std::unique_ptr<MCBitmap> MCImageProc::FFTInverseFilter(std::int32_t exponent, std::int32_t cutOff, double shift) const
{
    // The exponent takes the place of order and shift that of floor; the zeros for family and type
    // are not read on the inverse path.
    return FrequencyFilter(true, 0, 0, exponent, cutOff, 0, shift);
}

std::unique_ptr<MCBitmap> MCImageProc::FFTCustomFilter(std::span<const double> response) const
{
    if (!m_pSource)
        return nullptr;
    // The engine reads the response over the area it filters: with a selection that is the
    // selection's box, whose side sets the length of the custom dialog's array.
    std::int32_t n = std::max(m_pSource->GetWidth(), m_pSource->GetHeight());
    if (m_pSelection) {
        const MCRect& box = m_pSelection->m_rcBounds;
        n = std::max(box.right - box.left + 1, box.bottom - box.top + 1);
    }
    // Half the longer side plus one: a 512 x 300 image needs 257 entries, a 100 x 40 selection 51.
    // max(n, 0) keeps a negative side from turning into a huge unsigned size.
    if (response.size() < static_cast<std::size_t>(std::max(n, 0) / 2 + 1))
        return nullptr;
    return FilterThrough(response);
}

// channel -1: luminance (and the plane itself for grey sources); 0..2 one colour byte. With a
// held selection only its bounding box is transformed: a grey box goes back through the mask, the
// grey spectrum of a colour box replaces the whole box.
std::unique_ptr<MCBitmap> MCImageProc::Spectrum(int channel) const
{
    if (!m_pSource || !m_pSource->GetBlock())
        return nullptr;
    const MCBitmapHeader h = m_pSource->GetHeader();
    // 16-bit images have no colour bytes to choose from, so a request for one is refused. An 8-bit
    // source ignores channel.
    if (!detail::IsFilteredDepth(h.bitsPerPixel) || (h.bitsPerPixel == 16 && channel >= 0))
        return nullptr;
    std::unique_ptr<MCBitmap> result = CopySource();
    if (!result)
        return nullptr;
    try {
        std::int32_t width = h.width, height = h.height;
        const std::uint8_t* pixels = m_pSource->GetBits();
        MCSelectionBox box;
        if (m_pSelection) {
            box = SaveSelectionBox();
            if (!box)
                return result;
            const MCRect& r = m_pSelection->m_rcBounds;
            width = r.right - r.left + 1;
            height = r.bottom - r.top + 1;
            pixels = box.get();
        }
        MC2DFFT engine(width, height);
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        std::uint8_t* out = result->GetBits();
        if (h.bitsPerPixel == 8) {
            auto plane = engine.PowerSpectrumPlane8(pixels);
            if (m_pSelection)
                PasteSelectionMasked8(out, plane.get());
            else
                std::memcpy(out, plane.get(), count);
        } else if (h.bitsPerPixel == 16) {
            const std::vector<std::int32_t> values = Read16(pixels, count, h.isSigned != 0);
            auto plane = engine.PowerSpectrumPlane16(values.data());
            if (m_pSelection) {
                // PasteSelectionMasked expects bytes in the image's own depth, so the 32-bit
                // spectrum values are packed first.
                std::vector<std::uint8_t> samples(count * 2);
                Write16(samples.data(), plane.get(), count);
                PasteSelectionMasked(out, samples.data());
            } else {
                Write16(out, plane.get(), count);
            }
            // The stored extremes belong to the old samples, and the 16-bit scaling in Threshold
            // and Subtract starts from them.
            MCBitmap::UpdateMinMax(result->GetBlock());
        } else {
            // Computed from pixels, which points at the source or the saved box, so converting
            // result below does not disturb it. Channel values other than 0 to 2 mean luminance.
            auto plane = channel == 0   ? engine.PowerSpectrumRed(h.bitsPerPixel, pixels)
                         : channel == 1 ? engine.PowerSpectrumGreen(h.bitsPerPixel, pixels)
                         : channel == 2 ? engine.PowerSpectrumBlue(h.bitsPerPixel, pixels)
                                        : engine.PowerSpectrumLuminance(h.bitsPerPixel, pixels);
            // Conversion changes the pixel layout, so GetBits is asked again and the earlier out
            // is not used.
            if (result->ConvertToGray() == 0)
                return nullptr;
            if (m_pSelection)
                PasteSelectionBox8(result->GetBits(), plane.get());
            else
                std::memcpy(result->GetBits(), plane.get(), count);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return result;
}

std::unique_ptr<MCBitmap> MCImageProc::PowerSpectrum() const { return Spectrum(-1); }
std::unique_ptr<MCBitmap> MCImageProc::PowerSpectrumRed() const { return Spectrum(0); }
std::unique_ptr<MCBitmap> MCImageProc::PowerSpectrumGreen() const { return Spectrum(1); }
std::unique_ptr<MCBitmap> MCImageProc::PowerSpectrumBlue() const { return Spectrum(2); }

}  // namespace tavren::processing
