#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace tavren::imaging::testing {

// Runs a check script of the source tree with the system python, handing it
// the command-line tool, a scratch folder and any further arguments; the test
// fails with the script's output when it exits non-zero, and is skipped when
// the modules are missing.
inline void RunPythonCheck(const std::string& script, const std::string& modules, const std::string& name,
                           const std::string& arguments = "")
{
    const std::string python = "/usr/bin/python3";
    if (!std::filesystem::exists(python) ||
        std::system((python + " -c 'import " + modules + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "the system python with " << modules << " is not installed";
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
    EXPECT_EQ(status, 0) << text.str();
}

}  // namespace tavren::imaging::testing
