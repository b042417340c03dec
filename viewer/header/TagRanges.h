#pragma once
// Where each element of a read file lies in its bytes: from the start of its tag to the last byte
// of its value (for an undefined length, to the end of its delimiter). The hex viewer highlights
// these ranges and finds the element under a clicked byte with them.

#include "MCDicom.h"

#include <cstdint>
#include <vector>

namespace tavren::header {

struct TagRange {
    dicom::MCDicomTag* tag = nullptr;
    int depth = 0;               // 0 for the data set's own elements
    std::int64_t tagOffset = 0;  // first byte of the tag number
    std::int64_t valueOffset = 0;
    std::int64_t length = 0;     // value bytes; for an undefined length up to the delimiter's end
    std::int64_t lastByte = 0;   // valueOffset + length - 1, never past the file
};

// Every element of the data set, sequences' items, items' elements and Pixel Data fragments
// included, in tree pre-order (an element before everything inside it).
std::vector<TagRange> TagRanges(const dicom::MCDicom& ds);

// The first range (pre-order) holding the byte; -1 when none does.
int RangeIndexAt(const std::vector<TagRange>& ranges, std::int64_t offset);

}  // namespace tavren::header
