// The natural spline of the curve editor and the histogram picture's scales, without widgets.
#include "viewer/processing/dialogs/HistogramPicture.h"
#include "viewer/processing/dialogs/Spline.h"

#include "platform/testing/TestSupport.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace tavren::processing {
namespace {

// Knots on a straight line have no curvature, so each sample has to equal i / (s - 1), first and
// last included. The comparison is exact, so even a rounding difference in the evaluation fails
// here.
TEST(Spline, IdentityKnotsSampleTheDiagonal) {
  const std::vector<double> x = {0, 0.5, 1}, y = {0, 0.5, 1};
  for (int s : {3, 256, 4096}) {
    const std::vector<double> c = SampleCurve(x, y, s);
    ASSERT_EQ(c.size(), static_cast<std::size_t>(s));
    for (int i = 0; i < s; ++i) EXPECT_EQ(c[i], static_cast<double>(i) / (s - 1)) << i;
  }
}

// The return value is 2 for refused input and 0 for success. Each refused call has one thing
// wrong, and the output arrays hold at least as many entries as the samples asked for.
TEST(Spline, RefusesTooFewKnotsSamplesAndCloseKnots) {
  std::vector<double> sx(8), sy(8);
  const double one[] = {0}, x[] = {0, 0.5, 1}, y[] = {0, 0.7, 1}, close[] = {0, 0.5, 0.50009, 1},
               yc[] = {0, 0.5, 0.5, 1}, falling[] = {0, 0.6, 0.4, 1};
  EXPECT_EQ(SplineEvaluate(one, 1, one, 8, sx.data(), sy.data()), 2);
  EXPECT_EQ(SplineEvaluate(x, 3, y, 2, sx.data(), sy.data()), 2);
  // The two middle knots are only 0.00009 apart. The slope between knots divides by that gap, so
  // knots this close are refused, as are the falling ones in the next call.
  EXPECT_EQ(SplineEvaluate(close, 4, yc, 8, sx.data(), sy.data()), 2);
  EXPECT_EQ(SplineEvaluate(falling, 4, yc, 8, sx.data(), sy.data()), 2);
  // Three samples over 0 to 1 fall on 0, 0.5 and 1, so the middle one lies on the middle knot and
  // must return its 0.7.
  EXPECT_EQ(SplineEvaluate(x, 3, y, 3, sx.data(), sy.data()), 0);
  EXPECT_DOUBLE_EQ(sy[1], 0.7);
  // Two knots: the straight line.
  const double two[] = {0, 1}, ytwo[] = {0.2, 0.8};
  ASSERT_EQ(SplineEvaluate(two, 2, ytwo, 3, sx.data(), sy.data()), 0);
  EXPECT_NEAR(sy[1], 0.5, 1e-15);
  // The solver's table ends at 102 knots.
  std::vector<double> many(103), flat(103, 0.5);
  for (int i = 0; i < 103; ++i) many[i] = i / 102.0;
  std::vector<double> ox(200), oy(200);
  // 200 samples are enough for either count and the knots are evenly spaced, which leaves their
  // number as the only reason for the refusal. With 102 knots the same array ends at 101 / 102, so
  // the last knot need not be 1.
  EXPECT_EQ(SplineEvaluate(many.data(), 103, flat.data(), 200, ox.data(), oy.data()), 2);
  EXPECT_EQ(SplineEvaluate(many.data(), 102, flat.data(), 200, ox.data(), oy.data()), 0);
}

// Random knot sets against numpy solving the natural spline's full system.
TEST(Spline, AgreesWithANumpyNaturalSpline) {
  test::TempDir dir;
  // A fixed seed repeats the same knots on each run with the same standard library, so a failing
  // set can be looked into again.
  std::mt19937 random(93);
  std::uniform_real_distribution<double> unit(0, 1);
  std::ostringstream knots;
  std::vector<std::vector<double>> ours;
  // Seventeen significant digits bring a double back unchanged from text. With fewer, numpy would
  // solve slightly different knots.
  knots.precision(17);
  for (int set = 0; set < 12; ++set) {
    // The twelve sets have 3 to 10 knots and 50 to 457 samples, so small and larger systems are
    // both solved.
    const int n = 3 + set % 8, m = 50 + 37 * set;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
      // The shift is at most 0.3 of a step, so neighbouring knots stay at least 0.7 / (n - 1)
      // apart, about 0.078 for ten knots. That keeps them rising and far from the refusal for
      // close ones.
      x[i] = (i + 0.3 * unit(random)) / (n - 1);
      y[i] = unit(random);
    }
    // The ends are pinned after the loop, because the shift would otherwise put the last knot
    // beyond 1.
    x[0] = 0, x[n - 1] = 1;
    std::vector<double> sx(m), sy(m);
    ASSERT_EQ(SplineEvaluate(x.data(), n, y.data(), m, sx.data(), sy.data()), 0);
    ours.push_back(sy);
    // One line per set: the sample count, then x and y in turn, which the script takes apart by
    // every second value.
    knots << m;
    for (int i = 0; i < n; ++i) knots << ' ' << x[i] << ' ' << y[i];
    knots << '\n';
  }
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before Python opens it.
  std::ofstream(dir / "knots.txt") << knots.str();
  // The first and last rows of the matrix set the second derivative at both ends to zero, which is
  // what makes the spline natural. The other rows make the slopes of neighbouring pieces meet at
  // each inner knot. A sample on a knot is given to the piece on its left, where both pieces
  // agree.
  const char* script = R"(
import sys, numpy as np
out = open(sys.argv[2], 'w')
for line in open(sys.argv[1]):
    v = [float(t) for t in line.split()]
    m = int(v[0]); x = np.array(v[1::2]); y = np.array(v[2::2]); n = len(x); h = np.diff(x)
    A = np.zeros((n, n)); b = np.zeros(n); A[0, 0] = A[-1, -1] = 1
    for j in range(1, n - 1):
        A[j, j - 1] = h[j - 1]; A[j, j] = 2 * (h[j - 1] + h[j]); A[j, j + 1] = h[j]
        b[j] = 6 * ((y[j + 1] - y[j]) / h[j] - (y[j] - y[j - 1]) / h[j - 1])
    M = np.linalg.solve(A, b)
    s = np.linspace(x[0], x[-1], m)
    i = np.clip(np.searchsorted(x, s, side='left') - 1, 0, n - 2)
    t = s - x[i]
    v = (M[i + 1] - M[i]) / (6 * h[i]) * t**3 + M[i] / 2 * t**2 + ((y[i + 1] - y[i]) / h[i] - h[i] * (2 * M[i] + M[i + 1]) / 6) * t + y[i]
    out.write(' '.join(repr(float(a)) for a in v) + '\n')
)";
  if (test::RunProgram({TAVREN_TEST_PYTHON, "-c", script, (dir / "knots.txt").string(), (dir / "ref.txt").string()}) != 0)
    TAVREN_MISSING_TOOL() << "numpy is not at hand";
  std::ifstream ref(dir / "ref.txt");
  std::string line;
  // The reference has one line per set in the order they were written, so both sides are walked
  // together and a missing line or value stops the test.
  for (std::size_t set = 0; set < ours.size(); ++set) {
    ASSERT_TRUE(std::getline(ref, line)) << set;
    std::istringstream values(line);
    for (std::size_t k = 0; k < ours[set].size(); ++k) {
      double v = 0;
      ASSERT_TRUE(values >> v) << set << " " << k;
      EXPECT_NEAR(ours[set][k], v, 1e-9) << set << " " << k;
    }
  }
}

TEST(HistogramPicture, ScalesResamplingAndMarkers) {
  // Half black, half white: the scale is the second spike, both drawn 100 high, and levelled away.
  Histogram256 bins{};
  bins[0] = bins[255] = 500;
  Histogram256 levelled{};
  EXPECT_EQ(LevelledScale(bins, &levelled), 500);
  EXPECT_EQ(BarHeight(bins[0], 500), 100);
  EXPECT_EQ(levelled[0], 0);
  EXPECT_EQ(levelled[255], 0);
  // An empty histogram still gives a scale of 1, so the bar height never divides by zero.
  EXPECT_EQ(LevelledScale(Histogram256{}), 1);
  // A single count at this scale would be far less than a pixel high, yet it is drawn as one so
  // that it stays visible. In the next line the bar is cut at 115, the space above the base row.
  EXPECT_EQ(BarHeight(1, 100000), 1);
  EXPECT_EQ(BarHeight(5000, 1), 115);
  // 4096 values to 256 bins pick every 16th count (rounded), the last within the counts.
  std::vector<std::int32_t> counts(4096);
  for (int i = 0; i < 4096; ++i) counts[i] = i;
  const Histogram256 resampled = ResampleHistogram(counts);
  EXPECT_EQ(resampled[0], 0);
  EXPECT_EQ(resampled[1], 16);
  EXPECT_EQ(resampled[255], 4080);
  const std::vector<std::int32_t> three = {7, 8, 9};
  // The last bin would pick 255 * 3 / 256 = 2.99, rounded to 3, which is past the end. It is held
  // to index 2, whose count is 9.
  EXPECT_EQ(ResampleHistogram(three)[255], 9);
  // Zoom: c = 100, the three highest gone, f = 25.
  Histogram256 lum{};
  lum[10] = 100, lum[20] = 90, lum[30] = 80, lum[40] = 25;
  EXPECT_EQ(ThresholdZoom(lum), 80);
  EXPECT_EQ(ThresholdZoom(Histogram256{}), 0);
  // A zoom of 80 leaves 20 percent of the highest count of 100 as the scale. Without any counts
  // the scale stays at 1, as for the levelled one.
  EXPECT_EQ(ZoomScale(lum, 80), 20);
  EXPECT_EQ(ZoomScale(Histogram256{}, 50), 1);
  EXPECT_EQ(MarkerColumn(85, 0, 255), 85);
  EXPECT_EQ(MarkerColumn(2047, 0, 4095), 128);
  // A range of one value has no width to divide by, so the marker goes to column 0.
  EXPECT_EQ(MarkerColumn(7, 7, 7), 0);
  // The picture: spikes of 100 pixels from row 115 up, the ramp below.
  const QImage picture = HistogramPicture(bins, 500, QColor(0, 128, 0));
  EXPECT_EQ(picture.size(), QSize(260, 144));
  // Bin 0 is drawn at column 2 and bin 255 at column 257, leaving a margin of two pixels on each
  // side. Rows 16 to 115 are the hundred pixels of the bar, so row 15 must show the background.
  EXPECT_EQ(picture.pixelColor(2, 115), QColor(0, 128, 0));
  EXPECT_EQ(picture.pixelColor(2, 16), QColor(0, 128, 0));
  EXPECT_EQ(picture.pixelColor(2, 15), QColor(192, 188, 180));
  EXPECT_EQ(picture.pixelColor(257, 16), QColor(0, 128, 0));
  EXPECT_EQ(picture.pixelColor(3, 115), QColor(192, 188, 180));
  EXPECT_EQ(picture.pixelColor(257, 135), QColor(255, 255, 255));
}

}  // namespace
}  // namespace tavren::processing
