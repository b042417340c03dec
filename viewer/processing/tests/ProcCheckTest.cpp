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
