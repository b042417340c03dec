#include "viewer/imaging/tests/PythonCheck.h"

namespace {

// Every operation of `zvtool proc` equals the plain reference on grey, signed,
// unsigned and colour frames, with and without a selection.
TEST(ImageOperations, MatchThePlainReference)
{
    tavren::imaging::testing::RunPythonCheck("viewer/processing/tests/proc_check.py", "pydicom, numpy, PIL",
                                             "proc-check");
}

}  // namespace

namespace {

// The frequency filters agree with a numpy model of the engine within 1, the
// power spectra on nearly every pixel.
TEST(FrequencyOperations, MatchTheNumpyModel)
{
    tavren::imaging::testing::RunPythonCheck("viewer/processing/tests/fft_check.py", "pydicom, numpy, PIL",
                                             "fft-check");
}

}  // namespace

namespace {

// Levels, tone curves, thresholds and subtraction equal the numpy model of
// their tables on grey, palette, signed, unsigned and colour frames.
TEST(ToneOperations, MatchTheNumpyModel)
{
    tavren::imaging::testing::RunPythonCheck("viewer/processing/tests/tone_check.py", "pydicom, numpy, PIL",
                                             "tone-check");
}

}  // namespace
