// The header tools' verbs: the comparison report, the element byte ranges and the header export.
#include "tools/zvtool/HeaderTools.h"
#include "tools/zvtool/WriteFailure.h"

#include "viewer/header/DictionaryFile.h"
#include "viewer/header/FileComparison.h"
#include "viewer/header/HeaderExport.h"
#include "viewer/header/HeaderRead.h"
#include "viewer/header/TagRanges.h"
#include "viewer/imaging/MCDicomFile.h"

#include <cstdio>
#include <string>

#include "OpenFailure.h"

namespace tavren::zvtool {

// Both files must read before the report is begun, so a bad input leaves OUT.html as it was.
int Compare(int argc, char** argv) {
    if (argc != 5) return 2;
    imaging::MCDicomFile left, right;
    // Pairs each object with its path, left first: if the left file fails, the right one is not
    // opened.
    for (auto [file, path] : {std::pair{&left, argv[2]}, std::pair{&right, argv[3]}}) {
        if (!header::ReadElements(*file, path)) {
            std::fprintf(stderr, "zvtool: %s\n", dicom::CannotOpenMessage(path).c_str());
            return 1;
        }
    }
    if (!header::WriteComparisonReport(argv[4], &left, argv[2], &right, argv[3])) return CannotWrite(argv[4]);
    return 0;
}

int TagRange(int argc, char** argv) {
    if (argc != 3) return 2;
    dicom::MCDicom ds;
    if (!header::ReadElements(ds, argv[2])) {
        std::fprintf(stderr, "zvtool: %s\n", dicom::CannotOpenMessage(argv[2]).c_str());
        return 1;
    }
    // The ranges refer to their tags by pointer, so `ds` must stay alive and unchanged through the
    // loop. The tag is printed in hexadecimal and the rest in decimal: group 16, element 16 shows
    // as (0010,0010).
    for (const header::TagRange& r : header::TagRanges(ds))
        std::printf("%d (%04X,%04X) %lld %lld %lld %lld\n", r.depth, r.tag->group, r.tag->element,
                    static_cast<long long>(r.tagOffset), static_cast<long long>(r.valueOffset),
                    static_cast<long long>(r.length), static_cast<long long>(r.lastByte));
    return 0;
}

int ExportHeader(int argc, char** argv) {
    if (argc != 4) return 2;
    dicom::MCDicom ds;
    if (!header::ReadElements(ds, argv[2])) {
        std::fprintf(stderr, "zvtool: %s\n", dicom::CannotOpenMessage(argv[2]).c_str());
        return 1;
    }
    // `ds` is complete by now, so a status of 1 from here on concerns the output alone.
    if (!header::WriteHeaderText(argv[3], ds)) return CannotWrite(argv[3]);
    return 0;
}

int DictFile(int argc, char** argv) {
    if (argc != 4) return 2;
    const auto rows = header::ReadDictionaryFile(argv[2]);
    // Tests whether the file was accepted as a dictionary, not how many rows it has; an accepted
    // file without rows is still written out.
    if (!rows) {
        std::fprintf(stderr, "zvtool: %s is no dictionary file\n", argv[2]);
        return 1;
    }
    // All rows are in memory before OUT is written.
    if (!header::WriteDictionaryFile(argv[3], *rows, false)) return CannotWrite(argv[3]);
    return 0;
}

}  // namespace tavren::zvtool
