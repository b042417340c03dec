#pragma once
// The figures behind opening part of a series too large for the memory: how many files fit, what
// to propose (a thinned range, sub-series, a subset), the memory a choice needs, and the cutting of
// a copied series into that choice. Integer divisions and ceilings are as the dialog shows them.

#include <cstdint>
#include <optional>
#include <string>

namespace tavren::media {

class MCSeriesEntry;
class MCStudyEntry;

// n files of T megabytes in all against A megabytes available: P = T / n per file, and the fit m
// (n when P is 0 or T < A, else the integer part of A / P, at least 1).
struct LargeDatasetFigures {
    std::int32_t n = 0;
    double T = 0;
    double A = 0;
    double P = 0;
    std::int32_t m = 0;
};
LargeDatasetFigures LargeDatasetFiguresOf(std::int32_t files, double totalMB, double availableMB);

struct LargeDatasetProposal {
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::int32_t rangeStep = 1;
    std::int32_t subseriesSize = 0;
    std::int32_t subsetStep = 1;
    std::int32_t subseriesStep = 1;
};
// What a series item proposes (n of at least 1).
LargeDatasetProposal ProposeLargeDataset(const LargeDatasetFigures& f);

std::int32_t CeilDiv(std::int32_t a, std::int32_t b);
// How many of `count` files fit: count when P is 0 or A > P x count, else the integer part of
// A / P, at least 1.
std::int32_t FitOfCount(const LargeDatasetFigures& f, std::int32_t count);
// The integer part of A / P (the files the memory holds); `whenFree` when P is 0.
std::int32_t FilesInMemory(const LargeDatasetFigures& f, std::int32_t whenFree);

// The memory a choice needs, as the dialog shows it ("%.2fMB", or "0" for an empty range).
std::string RangeRequiredText(std::int32_t from, std::int32_t to, std::int32_t step, double perFile);
std::string SubseriesRequiredText(std::int32_t size, std::int32_t step, double perFile);
std::string SubsetRequiredText(std::int32_t files, std::int32_t step, double totalMB, double perFile);
std::string MegabytesText(double megabytes);

// Keeps the files at positions 0, N, 2N, ...; N of 1 or less keeps all.
void ThinSeries(MCSeriesEntry& series, std::int32_t every);
// Files from..from+count-1 of the series, one in `step`.
void CutRange(MCSeriesEntry& series, std::int32_t from, std::int32_t count, std::int32_t step);
// The study's only series cut into the ceiling of n / size sub-series of `size` files, each one in
// `step`, appended in order after the first.
void CutSubseries(MCStudyEntry& study, std::int32_t size, std::int32_t step);

}  // namespace tavren::media
