/*
 * Works out the smallest and largest stored sample of a frame and, from them, the window the frame
 * opens in, and converts values between stored samples and rescaled modality units.
 * GetPixelRangeRule reads the data set's padding or declared limits, ScanPixelRange applies that
 * rule to the samples, and GetDefaultWindow turns the range into a window without changing the
 * object. GetPixelRange, GetPixelRange8 and ComputeDefaultWindow save their results in the
 * object's fields, so they belong in frame order. The rule has to be ready before frames are
 * scanned in parallel, because building it can change an element's VR.
 */
#include "viewer/imaging/MCDicomFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavren::imaging {

namespace {

// The pair starts inverted, so the first counted sample replaces both; signed data without one
// keeps this inverted pair as its result.
constexpr std::int32_t kMaximumStart = -268435455;
constexpr std::int32_t kMinimumStart = 268435455;

// Drops the fraction toward zero (-2.7 gives -2) and clamps first, since casting a double outside
// the int32 range is undefined.
std::int32_t Truncate(double v)
{
    return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// Unsigned data: a range inside 0 .. 255 widens to it.
void FixUnsignedRange(std::int32_t& minimum, std::int32_t& maximum)
{
    if (maximum < 255) {
        maximum = 255;
        minimum = 0;
    } else if (maximum == 255) {
        minimum = 0;
    }
    if (minimum > maximum)
        minimum = 0;
}

// Value of an element as the range getters read it; false without a value.
bool ReadNumber(const dicom::MCDicomTag* el, bool usUnsigned, bool twoBytesUnsigned, std::int32_t& value)
{
    if (!el || el->value.empty())
        return false;
    const std::string vr = el->GetVR();
    const std::uint32_t length = el->GetLength();
    std::uint16_t u16 = 0;
    if (el->value.size() >= 2)
        std::memcpy(&u16, el->value.data(), 2);
    if (vr == "US" && usUnsigned && el->value.size() >= 2) {
        value = u16;
    } else if (vr == "SS" && el->value.size() >= 2) {
        value = static_cast<std::int16_t>(u16);
    } else if (vr != "US" && vr != "SS" && length == 2 && el->value.size() >= 2) {
        // Other VRs leave the sign to the caller: bytes FF FF read as 65535 or as -1.
        value = twoBytesUnsigned ? std::int32_t{u16} : std::int32_t{static_cast<std::int16_t>(u16)};
    } else if (vr != "US" && vr != "SS" && length == 4 && el->value.size() >= 4) {
        std::memcpy(&value, el->value.data(), 4);
    } else {
        return false;
    }
    return true;
}

}  // namespace

double MCDicomFile::EffectiveSlope() const
{
    const double s = std::abs(dicom.rescaleSlope);
    return s == 0.0 ? 1.0 : s;
}

// Width comes before centre here, and both are int32, so swapped arguments would compile. The
// intercept moves only the centre, a width being a difference: with slope 2 and intercept -1024,
// centre 40 and width 400 become 532 and 200.
void MCDicomFile::WindowToStored(std::int32_t& width, std::int32_t& centre) const
{
    if (!dicom.rescaleGiven)
        return;
    const double s = EffectiveSlope();
    centre = Truncate((centre - dicom.rescaleIntercept) / s);
    width = Truncate(width / s);
}

void MCDicomFile::WindowToModality(std::int32_t& width, std::int32_t& centre) const
{
    if (!dicom.rescaleGiven)
        return;
    const double s = EffectiveSlope();
    centre = Truncate(s * centre + dicom.rescaleIntercept);
    width = Truncate(s * width);
}

std::int32_t MCDicomFile::StoredToModality(std::int32_t value) const
{
    return dicom.rescaleGiven ? Truncate(EffectiveSlope() * value + dicom.rescaleIntercept) : value;
}

// Looks for the stored value that StoredToModality turns back into `value`, trying two either side
// of the rounded quotient. With slope 0.7 and intercept 0, value 1 gives 1.43, rounded to 1, but 1
// maps to 0 while 2 maps to 1, so 2 is returned.
std::int32_t MCDicomFile::ModalityToStored(std::int32_t value) const
{
    if (!dicom.rescaleGiven)
        return value;
    // The modality values are truncated: with a slope below 1 several stored values give one.
    const double exact = (value - dicom.rescaleIntercept) / EffectiveSlope();
    const std::int32_t nearest = Truncate(std::round(exact));
    std::int32_t best = nearest;
    double bestDistance = -1;
    // 64-bit, so that stepping past either int32 limit does not wrap; the range test comes before
    // the narrowing cast.
    for (std::int64_t candidate = std::int64_t{nearest} - 2; candidate <= std::int64_t{nearest} + 2; ++candidate) {
        if (candidate < INT32_MIN || candidate > INT32_MAX ||
            StoredToModality(static_cast<std::int32_t>(candidate)) != value)
            continue;
        const double distance = std::abs(static_cast<double>(candidate) - exact);
        if (bestDistance < 0 || distance < bestDistance) {
            best = static_cast<std::int32_t>(candidate);
            bestDistance = distance;
        }
    }
    // With a slope above 1 there may be no match: slope 2, intercept 0 and value 3 give 1.5, and
    // its rounded 2 is returned.
    return best;
}

// Limits that Bits Stored allows, with 16 assumed outside 1 .. 16: 12 bits give -2048 .. 2047
// signed and 0 .. 4095 unsigned.
void MCDicomFile::GetStoredRange(std::int32_t& lowest, std::int32_t& highest) const
{
    const int bits = dicom.bitsStored >= 1 && dicom.bitsStored <= 16 ? dicom.bitsStored : 16;
    if (dicom.pixelRepresentation == 1) {
        lowest = -(1 << (bits - 1));
        highest = (1 << (bits - 1)) - 1;
    } else {
        lowest = 0;
        highest = (1 << bits) - 1;
    }
}

std::int32_t MCDicomFile::ScaleToModality(std::int32_t value) const
{
    return dicom.rescaleGiven ? Truncate(EffectiveSlope() * value) : value;
}

std::int32_t MCDicomFile::GetDefaultCentreModality() const
{
    return dicom.rescaleGiven ? Truncate(dicom.rescaleIntercept + windowCentre * EffectiveSlope()) : windowCentre;
}

bool MCDicomFile::GetPixelPaddingValue(std::int32_t& value) const
{
    return ReadNumber(dicom.FindTag(0x0028, 0x0120), true, true, value);
}

bool MCDicomFile::GetSmallestPixelValue(std::int32_t& value)
{
    dicom::MCDicomTag* el = dicom.FindTag(0x0028, 0x0106);
    if (!el || el->value.empty())
        el = dicom.FindTag(0x0028, 0x0104);
    if (!ReadNumber(el, true, false, value))
        return false;
    std::int32_t largest;
    // For example, 64536 beside a largest value of 3000 is read again as -1000. The VR is changed
    // on the element itself, which is why this getter is not const.
    if (el->GetVR() == "US" && GetLargestPixelValue(largest) && largest < value) {
        // An unsigned smallest value above the largest one was meant signed.
        el->SetOwnVR("SS");
        ReadNumber(el, true, false, value);
    }
    return true;
}

bool MCDicomFile::GetLargestPixelValue(std::int32_t& value) const
{
    const dicom::MCDicomTag* el = dicom.FindTag(0x0028, 0x0107);
    if (!el || el->value.empty())
        el = dicom.FindTag(0x0028, 0x0105);
    return ReadNumber(el, true, true, value);
}

MCDicomFile::PixelRangeRule MCDicomFile::GetPixelRangeRule()
{
    PixelRangeRule rule;
    rule.isSigned = dicom.pixelRepresentation > 0;
    std::int32_t padding, smallest, largest;
    // Padding takes precedence over declared limits, and limits that are both 0 count as not
    // given.
    if (GetPixelPaddingValue(padding)) {
        rule.kind = PixelRangeRule::kSkipPadding;
        // Kept as a bit pattern, which the scan casts to the sample type: -2000 becomes 63536 here
        // and -2000 again for signed samples.
        rule.padding = static_cast<std::uint16_t>(padding);
    } else if (GetSmallestPixelValue(smallest) && GetLargestPixelValue(largest) && !(smallest == 0 && largest == 0)) {
        if (!rule.isSigned) {
            // Unsigned samples compare by bit pattern, so a limit read as -1 becomes 65535.
            smallest = smallest < 0 ? static_cast<std::uint16_t>(smallest) : smallest;
            largest = largest < 0 ? static_cast<std::uint16_t>(largest) : largest;
        }
        rule.kind = PixelRangeRule::kClamp;
        // std::clamp in the scan needs low <= high, whichever way round the file gives them.
        rule.low = std::min(smallest, largest);
        rule.high = std::max(smallest, largest);
    }
    return rule;
}

namespace {

// Smallest and largest of `n` 16-bit samples of type T, leaving out those equal to `skip` when
// `skipping`; false when no sample counts. Written so that the compiler can vectorise it.
template <typename T>
bool ScanSamples(const std::uint8_t* samples, std::size_t n, bool skipping, T skip, std::int32_t& smallest,
                 std::int32_t& largest)
{
    // Each bound starts at the opposite extreme, and padding samples are replaced by that same
    // neutral value, so they never move a bound.
    T lo = std::numeric_limits<T>::max(), hi = std::numeric_limits<T>::min();
    std::size_t skipped = 0;
    if (skipping) {
        for (std::size_t i = 0; i < n; ++i) {
            T v;
            std::memcpy(&v, samples + 2 * i, 2);
            const bool pad = v == skip;
            skipped += pad;
            lo = std::min(lo, pad ? std::numeric_limits<T>::max() : v);
            hi = std::max(hi, pad ? std::numeric_limits<T>::min() : v);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            T v;
            std::memcpy(&v, samples + 2 * i, 2);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    smallest = lo;
    largest = hi;
    // False for an empty buffer or one that is all padding; the bounds are then just the start
    // values.
    return skipped < n;
}

}  // namespace

// Touches no member, so frames can be scanned side by side. Maximum comes before minimum here, the
// reverse of GetDefaultWindow and ComputeDefaultWindow.
void MCDicomFile::ScanPixelRange(const PixelRangeRule& rule, const std::uint8_t* samples, std::size_t byteLength,
                                 std::int32_t& maximum, std::int32_t& minimum)
{
    maximum = kMaximumStart;
    minimum = kMinimumStart;
    const std::size_t n = samples ? byteLength / 2 : 0;
    const bool skipping = rule.kind == PixelRangeRule::kSkipPadding;
    std::int32_t smallest = 0, largest = 0;
    const bool any = rule.isSigned
                         ? ScanSamples<std::int16_t>(samples, n, skipping, static_cast<std::int16_t>(rule.padding),
                                                     smallest, largest)
                         : ScanSamples<std::uint16_t>(samples, n, skipping, rule.padding, smallest, largest);
    if (any) {
        // The declared range bounds the stored range only: a sample outside it (files that
        // declare 0 as their smallest value while holding negative samples exist) keeps its
        // value, or it would be lost for every reader and written back by a save.
        if (rule.kind == PixelRangeRule::kClamp) {
            smallest = std::clamp(smallest, rule.low, rule.high);
            largest = std::clamp(largest, rule.low, rule.high);
        }
        maximum = std::max(maximum, largest);
        minimum = std::min(minimum, smallest);
    }
    if (!rule.isSigned)
        FixUnsignedRange(minimum, maximum);
}

void MCDicomFile::GetPixelRange(const std::uint8_t* samples, std::size_t byteLength, std::int32_t& maximum,
                                std::int32_t& minimum, bool& isSigned)
{
    const PixelRangeRule rule = GetPixelRangeRule();
    isSigned = rule.isSigned;
    ScanPixelRange(rule, samples, byteLength, maximum, minimum);
    storedMinimum = minimum;
    storedMaximum = maximum;
}

// Applies padding but not the declared limits. As a byte is at most 255, FixUnsignedRange brings
// every outcome to 0 .. 255.
void MCDicomFile::GetPixelRange8(const std::uint8_t* bytes, std::size_t byteLength, std::int32_t& maximum,
                                 std::int32_t& minimum, bool& isSigned)
{
    isSigned = false;
    maximum = kMaximumStart;
    minimum = kMinimumStart;
    std::int32_t padding;
    const bool skip = GetPixelPaddingValue(padding);
    for (std::size_t i = 0; bytes && i < byteLength; ++i) {
        if (skip && bytes[i] == padding)
            continue;
        maximum = std::max<std::int32_t>(maximum, bytes[i]);
        minimum = std::min<std::int32_t>(minimum, bytes[i]);
    }
    FixUnsignedRange(minimum, maximum);
    storedMinimum = minimum;
    storedMaximum = maximum;
}

MCDicomFile::DefaultWindow MCDicomFile::GetDefaultWindow(std::int32_t minimum, std::int32_t maximum,
                                                         std::uint32_t frame) const
{
    std::int64_t m = minimum, top = maximum;
    if (m >= 0 && top <= 255) {
        m = 0;
        top = 255;
    }
    const std::int64_t range = top - m + 1;
    std::int64_t centre, width;
    if (dicom.windowGiven) {
        std::int32_t c = dicom.windowCenter, w = dicom.windowWidth;
        // Without a window of the whole image, each frame opens in its own Frame VOI LUT's.
        if (frame > 0 && !dicom.FindTag(0x0028, 0x1050)) {
            std::int32_t fc = 0, fw = 0;
            if (dicom.GetFrameVoiWindow(fc, fw, frame)) {
                c = fc;
                w = fw;
            }
        }
        WindowToStored(w, c);
        centre = c;
        width = w;
        // For samples 0 .. 4095 the file's centre is kept from -2048 to 6143, else the middle,
        // 2048, is taken; a width above 8192 falls back to 4096.
        if (centre > top + range / 2 || centre < m - range / 2)
            centre = m + range / 2;
        if (width > 2 * range)
            width = range;
    } else {
        // The middle of the range as the window function takes it: its ends show black and white.
        centre = m + range / 2;
        // Samples -1000 .. 3000 give width 4001 and centre 1000.
        width = range;
    }
    auto to32 = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    DefaultWindow w;
    w.centre = to32(centre);
    w.width = to32(width);
    w.centreMinimum = to32(m);
    w.centreMaximum = to32(2 * top);
    w.widthMaximum = to32(2 * range);
    return w;
}

// Overwrites both the current and the default window, so the object ends with those of the last
// frame passed. DecodeIntoBitmapsAtOpen therefore calls it in frame order, after its parallel
// part.
void MCDicomFile::ComputeDefaultWindow(std::int32_t minimum, std::int32_t maximum, std::uint32_t frame)
{
    const DefaultWindow w = GetDefaultWindow(minimum, maximum, frame);
    windowGiven = dicom.windowGiven;
    windowCentre = defaultWindowCentre = w.centre;
    windowWidth = defaultWindowWidth = w.width;
    centreMinimum = w.centreMinimum;
    centreMaximum = w.centreMaximum;
    widthMinimum = 0;
    widthMaximum = w.widthMaximum;
}

}  // namespace tavren::imaging
