#pragma once
// The file comparison without its windows: the merge of two files' (or two items') element lists
// by tag number, the cell texts and difference classes of a row, and the HTML report.

#include "viewer/imaging/MCDicomFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavren::header {

using dicom::MCDicomTag;
using imaging::MCDicomFile;
using TagVector = std::vector<std::unique_ptr<MCDicomTag>>;

// One row of a comparison: the tag number and the element of each side that has it.
struct ComparisonRow {
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    MCDicomTag* left = nullptr;
    MCDicomTag* right = nullptr;
};

// Walks two lists sorted by (group, element) with one index each until both are used up: equal
// numbers make one row, otherwise the smaller (or the only one left) makes a one-sided row.
// Either list may be missing.
std::vector<ComparisonRow> MergeTags(const TagVector* left, const TagVector* right);

enum class RowDifference { Equal, Different, LeftOnly, RightOnly };
// How a row's cells are coloured; `bothLoaded` false leaves every side cell plain.
RowDifference ClassifyRow(const ComparisonRow& row, MCDicomFile* leftFile, MCDicomFile* rightFile);

// "FFFFFFFF" for the undefined length, else the length in decimal (32-bit field, else 16-bit).
std::string LengthText(const MCDicomTag* tag);
// "%04X, %04X"
std::string TagText(std::uint16_t group, std::uint16_t element);
// Parses "%04X, %04X" (or "%04X,%04X"); false when it is not a tag.
bool ParseTagText(const std::string& text, std::uint16_t& group, std::uint16_t& element);

// The report page as the bytes of the file (CR LF line ends, no final line break); empty when
// either file is missing. Paths are written in UTF-8 as the page declares; paths, descriptions and
// VRs are escaped; values are numeric references, one per character.
std::string ComparisonReportHtml(MCDicomFile* leftFile, const std::string& leftPath, MCDicomFile* rightFile,
                                 const std::string& rightPath);
// Writes the report through a temporary name; false when the file cannot be written.
bool WriteComparisonReport(const std::string& outPath, MCDicomFile* leftFile, const std::string& leftPath,
                           MCDicomFile* rightFile, const std::string& rightPath);

}  // namespace tavren::header
