/*
 * Fills arrays with gains for Fourier filters. The Butterworth and Chebyshev functions turn each
 * index into a frequency ratio x, scaled so that the pass band is |x| <= 1, and map a growing |x|
 * to a falling gain. They and the inverse filter compute the lower half and write each gain twice
 * through a shared mirror step. Raising the floor is a separate pass over a response that is
 * already filled.
 */
#include "viewer/processing/FilterResponses.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavren::processing {

namespace {

// At a cut-off, x = 1 gives 1 / (1 + 0.414), about 0.707.
constexpr double kShape = 0.414;
// The largest float to the power 1/8: stands for an infinite frequency ratio.
constexpr double kPole = 65535.9995;

// The normalised frequency of index i; `pole` stands in where it is infinite.
double NormalisedFrequency(std::int32_t type, std::int32_t i, std::int32_t c1, std::int32_t c2, double pole)
{
    // Halves are kept: cut-offs 3 and 8 give h = 2.5 and centre 5.5, so index 3 maps to -1 and 8
    // to 1 in a band pass.
    const double h = (c2 - c1) / 2.0;
    const double centre = c1 + h;
    switch (type) {
    case kLowPass:
        // A cut-off of 0 passes the zero frequency: the formula's value at x = 0.
        return c1 == 0 ? (i == 0 ? 0.0 : std::numeric_limits<double>::infinity()) : static_cast<double>(i) / c1;
    case kBandPass:
        return (i - centre) / h;
    case kBandReject:
        return i == centre ? pole : h / (i - centre);
    // Both callers reject types outside the enum, so this is the high pass.
    default:
        return i == 0 ? pole : static_cast<double>(c1) / i;
    }
}

void Store(double* response, std::int32_t n, std::int32_t i, double value)
{
    response[i] = value;
    response[n - 1 - i] = value;
}

}  // namespace

void ButterworthResponse(std::int32_t type, double* response, std::int32_t n, std::int32_t order, std::int32_t c1,
                         std::int32_t c2)
{
    if (!response || type < kLowPass || type > kHighPass)
        return;
    // Widening first lets the lowest 32-bit order be negated without overflow.
    const std::uint32_t power = static_cast<std::uint32_t>(order < 0 ? -static_cast<std::int64_t>(order) : order);
    for (std::int32_t i = 0; i < n / 2; ++i) {
        const double x = NormalisedFrequency(type, i, c1, c2, kPole);
        // (x^2)^|order| by squaring.
        double base = x * x, t = 1.0;
        // Order 5 is binary 101, so t collects x^2 and x^8, giving x^10.
        for (std::uint32_t bits = power; bits; bits >>= 1) {
            if (bits & 1U)
                t *= base;
            base *= base;
        }
        if (order < 0)
            t = 1.0 / t;
        Store(response, n, i, 1.0 / (1.0 + kShape * t));
    }
}

void ChebyshevResponse(std::int32_t type, double* response, std::int32_t n, std::int32_t order, std::int32_t c1,
                       std::int32_t c2)
{
    if (!response || type < kLowPass || type > kHighPass)
        return;
    auto cosineForm = [&](double x) { return std::cos(order * std::acos(x)); };
    auto hyperbolicForm = [&](double x) {
        const double a = std::fabs(x);
        // The inverse hyperbolic cosine of a, real only for a >= 1. The sign dropped by fabs
        // doesn't matter, as the result is squared in the gain.
        const double u = std::log(a + std::sqrt(x * x - 1.0));
        return (std::pow(2.7, order * u) + std::pow(2.7, -order * u)) / 2.0;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    for (std::int32_t i = 0; i < n / 2; ++i) {
        const double x = NormalisedFrequency(type, i, c1, c2, infinity);
        bool cosine = false;
        // acos needs |x| <= 1, so the index range picks the form. At a band pass's upper cut-off x
        // is 1 and both forms give 1.
        switch (type) {
        case kLowPass: cosine = i <= c1; break;
        case kBandPass: cosine = i >= c1 && i < c2; break;
        case kBandReject: cosine = i <= c1 || i >= c2; break;
        default: cosine = i >= c1; break;
        }
        double gain;
        if (type == kLowPass && c1 == 0 && i == 0) {
            gain = 1.0;  // as the formula gives at x = 0
        } else if (type == kHighPass && i == 0 && c1 > 0) {
            gain = 0.0;  // infinite ratio
        } else {
            const double t = cosine ? cosineForm(x) : hyperbolicForm(x);
            // An infinite or undefined t, as at the centre of a band reject, becomes a gain of 0.
            gain = std::isfinite(t) ? 1.0 / (1.0 + kShape * t * t) : 0.0;
        }
        Store(response, n, i, gain);
    }
}

void InverseFilterResponse(std::int32_t n, double* response, std::int32_t exponent, std::int32_t cutOff)
{
    if (!response)
        return;
    for (std::int32_t i = 0; i < n / 2; ++i) {
        // The gain is 0.707 at the cut-off; with exponent 1, twice the cut-off gives 1.414, capped
        // to 1 below.
        const double gain = 0.707 * std::pow(static_cast<double>(i) / cutOff, static_cast<double>(exponent));
        // An undefined ratio (0 / 0) is capped like an infinite one.
        Store(response, n, i, std::isnan(gain) ? 1.0 : std::min(1.0, gain));
    }
}

void LiftResponseFloor(double* response, std::int32_t n, double floor)
{
    // Written as a negation so that a NaN floor is refused too.
    if (!response || n <= 0 || !(floor < 1.0))
        return;
    // All n entries are read, so for an odd n the caller must have set the middle one.
    const double top = *std::max_element(response, response + n);
    // Either case would make the divider below zero or infinite.
    if (top == 0.0 || top == floor)
        return;
    // With top 1 and floor 0.2 the divider is 1.25: gain 0 becomes 0.2, 0.5 becomes 0.6 and 1
    // stays 1.
    const double divider = top / (top - floor);
    for (std::int32_t i = 0; i < n; ++i)
        response[i] = response[i] / divider + floor;
}

}  // namespace tavren::processing
