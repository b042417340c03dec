#pragma once

#include <algorithm>
#include <cmath>

namespace tavren::client {

// Narrows [t0, t1] to where the line (x0 + t dx, y0 + t dy) lies inside the box
// [xMin, xMax] x [yMin, yMax] (Liang-Barsky); false when no part of it does.
inline bool ClipLineToBox(double x0, double y0, double dx, double dy, double xMin, double yMin, double xMax,
                          double yMax, double& t0, double& t1)
{
    // Keeps the t where p * t <= q: the line's side of one edge of the box.
    const auto side = [&](double p, double q) {
        if (std::abs(p) < 1e-12)
            return q >= 0;
        const double t = q / p;
        if (p < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        return true;
    };
    return side(-dx, x0 - xMin) && side(dx, xMax - x0) && side(-dy, y0 - yMin) && side(dy, yMax - y0) && t0 <= t1;
}

}  // namespace tavren::client
