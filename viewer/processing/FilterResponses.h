#pragma once

#include <cstdint>

namespace tavren::processing {

// One-dimensional frequency responses of the Fourier filters: n gains for the
// frequency indices of an axis of n samples. Entries 0 .. n/2 - 1 are
// computed and mirrored to n - 1 - i; the middle entry of an odd n is left as
// the caller put it. Cut-offs are indices on the 0 .. n/2 scale.

enum FilterType : std::int32_t { kLowPass = 0, kBandPass = 1, kBandReject = 2, kHighPass = 3 };

void ButterworthResponse(std::int32_t type, double* response, std::int32_t n, std::int32_t order, std::int32_t c1,
                         std::int32_t c2);
void ChebyshevResponse(std::int32_t type, double* response, std::int32_t n, std::int32_t order, std::int32_t c1,
                       std::int32_t c2);
// min(1, 0.707 (i / cutOff)^exponent).
void InverseFilterResponse(std::int32_t n, double* response, std::int32_t exponent, std::int32_t cutOff);

// Raises the response so that a gain of 0 becomes `floor` and the largest
// gain stays; nothing when the floor is 1 or more.
void LiftResponseFloor(double* response, std::int32_t n, double floor);

}  // namespace tavren::processing
