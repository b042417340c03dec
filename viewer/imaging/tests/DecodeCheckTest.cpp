#include "viewer/imaging/tests/PythonCheck.h"

namespace {

// Every native and RLE case of the reference set decodes to pydicom's values.
TEST(FrameDecoding, MatchesPydicomPixelValues)
{
    tavren::imaging::testing::RunPythonCheck("viewer/imaging/tests/decode_check.py", "pydicom, numpy",
                                             "decode-check");
}

}  // namespace
