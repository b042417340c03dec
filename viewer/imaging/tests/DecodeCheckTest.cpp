#include "viewer/imaging/tests/PythonCheck.h"

namespace {

// Every native and RLE case of the reference set decodes to pydicom's values.
TEST(FrameDecoding, MatchesPydicomPixelValues)
{
    tavren::imaging::testing::RunPythonCheck("viewer/imaging/tests/decode_check.py", "pydicom, numpy",
                                             "decode-check");
}

// Forms a sample-for-sample check cannot compare (1-bit, 16-bit colour, a JP2-wrapped frame),
// and windows narrow and wide, render as DCMTK's dcmj2pnm renders them.
TEST(FrameDecoding, RendersLikeDcmj2pnm)
{
    tavren::imaging::testing::RunPythonCheck("viewer/imaging/tests/render_check.py", "pydicom, numpy, PIL",
                                             "render-check");
}

}  // namespace
