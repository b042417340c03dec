#include "viewer/imaging/tests/PythonCheck.h"

#include <string>

namespace {

// Each reference check runs once per fixture, so the cases spread over the
// test runners.
class ReferenceCheck : public ::testing::TestWithParam<const char*> {
protected:
    void Run(const std::string& script, const std::string& name)
    {
        tavren::imaging::testing::RunPythonCheck("viewer/processing/tests/" + script, "pydicom, numpy, PIL",
                                                 name + "-" + GetParam(), GetParam());
    }
};

// Every operation of `zvtool proc` equals the plain reference on grey, signed,
// unsigned and colour frames, with and without a selection.
using ImageOperations = ReferenceCheck;
TEST_P(ImageOperations, MatchThePlainReference) { Run("proc_check.py", "proc-check"); }
INSTANTIATE_TEST_SUITE_P(Fixtures, ImageOperations, ::testing::Values("grey8", "signed16", "unsigned16", "rgb"));

// The frequency filters agree with a numpy model of the engine within 1, the
// power spectra on nearly every pixel.
using FrequencyOperations = ReferenceCheck;
TEST_P(FrequencyOperations, MatchTheNumpyModel) { Run("fft_check.py", "fft-check"); }
INSTANTIATE_TEST_SUITE_P(Fixtures, FrequencyOperations, ::testing::Values("grey8", "signed16", "unsigned16", "rgb"));

// Levels, tone curves, thresholds and subtraction equal the numpy model of
// their tables on grey, palette, signed, unsigned and colour frames.
using ToneOperations = ReferenceCheck;
TEST_P(ToneOperations, MatchTheNumpyModel) { Run("tone_check.py", "tone-check"); }
INSTANTIATE_TEST_SUITE_P(Fixtures, ToneOperations,
                         ::testing::Values("grey8", "palette", "signed16", "unsigned16", "rgb"));

}  // namespace
