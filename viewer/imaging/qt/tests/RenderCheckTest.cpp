#include "viewer/imaging/tests/PythonCheck.h"

namespace {

// CT, MR, RGB and palette-colour samples rendered by the command-line tool
// match the window, palette and colour-map arithmetic pixel for pixel.
TEST(RenderSamples, MatchWindowedReference)
{
    tavren::imaging::testing::RunPythonCheck("viewer/imaging/qt/tests/render_check.py", "pydicom, numpy, PIL",
                                             "render-check");
}

}  // namespace
