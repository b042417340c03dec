// TOOL VERB --batch: many runs of one verb in one process.
#include "tools/batch/Batch.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace tavren::tools {

// Turns each list line into an argument vector and passes it to the callback, one after another. A
// failed line does not end the batch: a std::exception leaves its status at 1 and the loop goes
// on. The single statuses are printed, while the return value only tells whether the worst was 0.
int RunBatch(const std::string& listPath, const std::string& program, const std::string& verb,
             int (*run)(int argc, char** argv))
{
    std::ifstream list(listPath);
    if (!list) {
        std::fprintf(stderr, "%s: cannot read %s\n", program.c_str(), listPath.c_str());
        return 1;
    }
    int worst = 0, number = 0;
    for (std::string line; std::getline(list, line);) {
        // Blank lines count too, so the printed number matches the line in the list.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // Tab-separated, so that paths may hold spaces.
        std::vector<std::string> words = {program, verb};
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            // Two tabs in a row give an empty word.
            words.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        // As in main, a null pointer follows the last argument; the pointers stay valid while
        // words is unchanged.
        argv.push_back(nullptr);
        int status = 1;
        try {
            // A nested batch gets status 2 without being run.
            status = words.size() > 2 && words[2] == "--batch" ? 2 : run(static_cast<int>(words.size()), argv.data());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
        }
        // The failure's own messages went to stderr just before its marker.
        if (status != 0)
            std::fprintf(stderr, "%s: line %d failed\n", program.c_str(), number);
        std::printf("%d %d\n", number, status);
        std::fflush(stdout);
        worst = std::max(worst, status);
    }
    return worst == 0 ? 0 : 1;
}

}  // namespace tavren::tools
