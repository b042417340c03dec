// zvtool proc --batch: many `proc` runs in one process, so that the reference
// checks pay one program start (and one DICOM dictionary load) per batch
// rather than per case.
#include "tools/zvtool/Proc.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace tavren::zvtool {

int ProcBatch(const std::string& listPath)
{
    std::ifstream list(listPath);
    if (!list) {
        std::fprintf(stderr, "zvtool: cannot read %s\n", listPath.c_str());
        return 1;
    }
    int worst = 0, number = 0;
    for (std::string line; std::getline(list, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // Tab-separated, so that paths may hold spaces.
        std::vector<std::string> words = {"zvtool", "proc"};
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            words.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        int status = 1;
        try {
            status = words.size() > 2 && words[2] == "--batch" ? 2
                                                             : Proc(static_cast<int>(words.size()), argv.data());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zvtool: %s\n", e.what());
        }
        // The failure's own messages went to stderr just before its marker.
        if (status != 0)
            std::fprintf(stderr, "zvtool: line %d failed\n", number);
        std::printf("%d %d\n", number, status);
        std::fflush(stdout);
        worst = std::max(worst, status);
    }
    return worst == 0 ? 0 : 1;
}

}  // namespace tavren::zvtool
