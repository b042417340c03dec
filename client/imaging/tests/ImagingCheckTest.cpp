#include "viewer/imaging/tests/PythonCheck.h"

namespace {

// Renders of the samples equal the viewer's, turns, flips and inversions give them back, and
// the DICOM copies, pictures and movies read back in the reference tools.
TEST(ImagingTool, MatchesViewerAndReferenceTools)
{
    tavren::imaging::testing::RunPythonCheck("client/imaging/tests/imaging_check.py", "pydicom, numpy, PIL",
                                             "client-imaging-check");
}

}  // namespace
