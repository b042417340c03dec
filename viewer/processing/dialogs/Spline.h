#pragma once
// The natural cubic spline of the curve editor, and the sampling of a tone curve from its knots.
// Results: 0 done, 1 working memory could not be had, 2 the input is refused (fewer than two
// knots, fewer samples than knots, abscissae not rising by at least 0.0001, more knots than the
// solver's table holds).

#include <cstdint>
#include <span>
#include <vector>

namespace tavren::processing {

inline constexpr int kSplineMaxKnots = 102;  // the solver's table holds 100 interior rows
inline constexpr double kSplineMinGap = 0.0001;

// Second derivatives at the knots, M[0] = M[n-1] = 0; refuses fewer than three knots and a
// diagonal entry below 0.0001 in magnitude.
int SplineSolveTridiagonal(std::span<const double> x, std::span<const double> y, std::span<double> m);
// Segment coefficients a0..a3 of the n - 1 segments.
int SplineSetup(std::span<const double> x, std::span<const double> y, std::span<double> a0, std::span<double> a1,
                std::span<double> a2, std::span<double> a3);
// The spline through the n knots (x, y) sampled at m evenly spread abscissae from x[0] to x[n-1]:
// their abscissae into `sampleX`, the values into `sampleY` (m each).
int SplineEvaluate(const double* x, int n, const double* y, int m, double* sampleX, double* sampleY);

// A tone curve of `samples` values from its knots; empty when the spline refuses them.
std::vector<double> SampleCurve(std::span<const double> x, std::span<const double> y, int samples);

}  // namespace tavren::processing
