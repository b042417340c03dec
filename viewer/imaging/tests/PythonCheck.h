#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "platform/testing/TestSupport.h"
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tavren::imaging::testing {

// Runs a check script of the source tree with the system python, handing it
// the command-line tool, a scratch folder and any further arguments; the test
// fails with the script's output when it exits non-zero. Missing modules, and a
// script's exit 77 (a tool it needs is missing), are reported through
// TAVREN_MISSING_TOOL.
inline void RunPythonCheck(const std::string& script, const std::string& modules, const std::string& name,
                           const std::string& arguments = "")
{
    const std::string python = TAVREN_TEST_PYTHON;
    if (!std::filesystem::exists(python) ||
        std::system((python + " -c 'import " + modules + "' >/dev/null 2>&1").c_str()) != 0)
        TAVREN_MISSING_TOOL() << "the system python with " << modules << " is not installed";
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("tavren-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    const std::string log = (work / "log.txt").string();
    const std::string command = python + " " TAVREN_SOURCE_DIR "/" + script + " " TAVREN_BINARY_DIR "/bin/zvtool " +
                                work.string() + (arguments.empty() ? "" : " " + arguments) + " >" + log + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove_all(work);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        TAVREN_MISSING_TOOL() << text.str();
    EXPECT_EQ(status, 0) << text.str();
}

}  // namespace tavren::imaging::testing
