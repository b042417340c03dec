#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Every native and RLE case of the reference set decodes to pydicom's values.
TEST(FrameDecoding, MatchesPydicomPixelValues)
{
    const std::string python = "/usr/bin/python3";
    if (!std::filesystem::exists(python) ||
        std::system((python + " -c 'import pydicom, numpy' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "the system python with pydicom and numpy is not installed";
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("tavren-decode-check-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    const std::string log = (work / "log.txt").string();
    const std::string command = python + " " TAVREN_SOURCE_DIR "/viewer/imaging/tests/decode_check.py " +
                                TAVREN_BINARY_DIR "/bin/zvtool " + work.string() + " >" + log + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove_all(work);
    EXPECT_EQ(status, 0) << text.str();
}

}  // namespace
