#include "viewer/processing/dialogs/Spline.h"

#include <cmath>
#include <new>

namespace tavren::processing {

namespace {

bool KnotsAccepted(std::span<const double> x, std::span<const double> y) {
    if (x.size() < 2 || y.size() != x.size()) return false;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (!(x[i] - x[i - 1] >= kSplineMinGap)) return false;  // NaN refused as well
    return true;
}

}  // namespace

int SplineSolveTridiagonal(std::span<const double> x, std::span<const double> y, std::span<double> m) {
    const std::size_t n = x.size();
    if (n < 3 || !KnotsAccepted(x, y) || m.size() < n || n - 2 > kSplineMaxKnots - 2) return 2;
    const std::size_t k = n - 2;
    std::vector<double> sub, diag, super, rhs;
    try {
        sub.resize(k), diag.resize(k), super.resize(k), rhs.resize(k);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    for (std::size_t j = 0; j < k; ++j) {
        const double h0 = x[j + 1] - x[j], h1 = x[j + 2] - x[j + 1];
        sub[j] = h0;
        diag[j] = 2 * (h0 + h1);
        super[j] = h1;
        rhs[j] = 6 * ((y[j + 2] - y[j + 1]) / h1 - (y[j + 1] - y[j]) / h0);
        if (std::fabs(diag[j]) < kSplineMinGap) return 2;
    }
    // Forward elimination and back substitution, without pivoting: the system is diagonally dominant.
    for (std::size_t j = 1; j < k; ++j) {
        const double f = sub[j] / diag[j - 1];
        diag[j] -= f * super[j - 1];
        rhs[j] -= f * rhs[j - 1];
    }
    m[0] = m[n - 1] = 0;
    for (std::size_t j = k; j-- > 0;) {
        const double next = j + 1 < k ? m[j + 2] : 0.0;
        m[j + 1] = (rhs[j] - super[j] * next) / diag[j];
    }
    return 0;
}

int SplineSetup(std::span<const double> x, std::span<const double> y, std::span<double> a0, std::span<double> a1,
                std::span<double> a2, std::span<double> a3) {
    const std::size_t n = x.size();
    if (!KnotsAccepted(x, y) || n > static_cast<std::size_t>(kSplineMaxKnots)) return 2;
    if (a0.size() < n - 1 || a1.size() < n - 1 || a2.size() < n - 1 || a3.size() < n - 1) return 2;
    std::vector<double> m;
    try {
        m.assign(n, 0.0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // Two knots make a straight line: both second derivatives are 0 by the natural end conditions.
    if (n > 2)
        if (const int r = SplineSolveTridiagonal(x, y, m); r != 0) return r;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double h = x[i + 1] - x[i];
        a3[i] = (m[i + 1] - m[i]) / (6 * h);
        a2[i] = m[i] / 2;
        a1[i] = (y[i + 1] - y[i]) / h - h * (2 * m[i] + m[i + 1]) / 6;
        a0[i] = y[i];
    }
    return 0;
}

int SplineEvaluate(const double* x, int n, const double* y, int m, double* sampleX, double* sampleY) {
    if (!x || !y || !sampleX || !sampleY || n < 2 || m < n) return 2;
    const std::span<const double> xs(x, static_cast<std::size_t>(n)), ys(y, static_cast<std::size_t>(n));
    std::vector<double> a0, a1, a2, a3;
    try {
        a0.resize(n - 1), a1.resize(n - 1), a2.resize(n - 1), a3.resize(n - 1);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    if (const int r = SplineSetup(xs, ys, a0, a1, a2, a3); r != 0) return r;
    int segment = 0;
    for (int k = 0; k < m; ++k) {
        // The span times k divided last: the identity then samples to exactly i / (m - 1), which the
        // operations' truncation turns back into the same value.
        const double at = x[0] + (x[n - 1] - x[0]) * k / (m - 1);
        // The abscissae rise, so the segment only moves on; a last sample that rounding puts beyond
        // the last knot stays on the last segment.
        while (segment < n - 2 && at > x[segment + 1]) ++segment;
        const double t = at - x[segment];
        sampleX[k] = at;
        sampleY[k] = ((a3[segment] * t + a2[segment]) * t + a1[segment]) * t + a0[segment];
    }
    return 0;
}

std::vector<double> SampleCurve(std::span<const double> x, std::span<const double> y, int samples) {
    if (x.size() != y.size() || samples < 1) return {};
    std::vector<double> sx(samples), sy(samples);
    if (SplineEvaluate(x.data(), static_cast<int>(x.size()), y.data(), samples, sx.data(), sy.data()) != 0) return {};
    return sy;
}

}  // namespace tavren::processing
