#include "viewer/imaging/tests/PythonCheck.h"

namespace {

// The study list and DICOMDIR of a small tree, checked with pydicom, dcmdump and dciodvfy.
TEST(MediaTool, StudyListAndDicomdirPassTheReferenceTools)
{
    tavren::imaging::testing::RunPythonCheck("viewer/media/tests/media_check.py", "pydicom", "media-check");
}

}  // namespace
