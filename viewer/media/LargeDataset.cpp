/*
 * Turns a file count and two megabyte totals into a per-file size and a fit, derives default cuts
 * from them, and prices a cut as text. The figures travel by value from LargeDatasetFiguresOf into
 * the proposal and fit functions, while the cutting functions edit series nodes in place and know
 * nothing of memory. Both cutters trim the front, then the back, and thin last, because ThinSeries
 * counts from whatever file stands first at that moment.
 */
#include "viewer/media/LargeDataset.h"

#include "viewer/media/MCStudyList.h"

#include <algorithm>
#include <cstdio>

namespace tavren::media {

LargeDatasetFigures LargeDatasetFiguresOf(std::int32_t files, double totalMB, double availableMB)
{
    LargeDatasetFigures f;
    f.n = std::max(0, files);
    f.T = totalMB;
    f.A = availableMB;
    f.P = f.n > 0 ? f.T / f.n : 0;
    // P is tested first so that the division below never meets a zero. 100 files of 400 MB against
    // 100 MB give P = 4 and m = 25.
    if (f.P == 0 || f.T < f.A)
        f.m = f.n;
    else
        f.m = std::max(1, static_cast<std::int32_t>(f.A / f.P));
    return f;
}

std::int32_t CeilDiv(std::int32_t a, std::int32_t b)
{
    if (b <= 0)
        return 0;
    // Division truncates toward zero, which is already the ceiling when a is not positive: -7 / 2
    // is -3. For 7 and 2 the other branch gives 8 / 2 = 4.
    return a <= 0 ? a / b : (a + b - 1) / b;
}

LargeDatasetProposal ProposeLargeDataset(const LargeDatasetFigures& f)
{
    LargeDatasetProposal p;
    if (f.n < 1)
        return p;
    const bool fits = f.T < f.A;
    // Default-constructed figures hold m = 0, and m is a divisor below.
    const std::int32_t m = std::max(1, f.m);
    p.from = 0;
    p.to = f.n - 1;
    // One more than the quotient, so the thinned range stays within the fit: with n = 100 and m =
    // 25 the step is 5, which leaves 20 files, while the subset step of 4 leaves 25.
    p.rangeStep = fits ? 1 : f.n / m + 1;
    p.subseriesSize = fits ? f.n : m;
    p.subsetStep = CeilDiv(f.n, m);
    p.subseriesStep = 1;
    return p;
}

std::int32_t FitOfCount(const LargeDatasetFigures& f, std::int32_t count)
{
    if (f.P == 0 || f.A > f.P * count)
        return count;
    return std::max(1, static_cast<std::int32_t>(f.A / f.P));
}

std::int32_t FilesInMemory(const LargeDatasetFigures& f, std::int32_t whenFree)
{
    if (f.P == 0)
        return whenFree;
    return static_cast<std::int32_t>(f.A / f.P);
}

std::string MegabytesText(double megabytes)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2fMB", megabytes);
    return text;
}

std::string RangeRequiredText(std::int32_t from, std::int32_t to, std::int32_t step, double perFile)
{
    const std::int32_t count = to - from + 1;
    if (step <= 0 || count <= 0)
        return "0";
    // The division is done in integers before the size is applied: 10 files at step 4 are priced
    // as 2 files.
    return MegabytesText((count / step) * perFile);
}

std::string SubseriesRequiredText(std::int32_t size, std::int32_t step, double perFile)
{
    return MegabytesText(CeilDiv(size, step == 0 ? 1 : step) * perFile);
}

std::string SubsetRequiredText(std::int32_t files, std::int32_t step, double totalMB, double perFile)
{
    return MegabytesText(step == 0 ? totalMB : (files / step) * perFile);
}

void ThinSeries(MCSeriesEntry& series, std::int32_t every)
{
    if (every <= 1)
        return;
    const std::size_t drop = static_cast<std::size_t>(every - 1);
    // Each pass keeps the file at i - 1 and removes up to every - 1 files at i, where the next
    // ones slide in. With 7 files and every = 3, the first pass drops files 1 and 2, the second
    // drops 4 and 5, and 0, 3 and 6 remain. Since i never exceeds the count inside the loop, the
    // subtraction below cannot wrap.
    for (std::size_t i = 1; i - 1 < series.GetFileCount(); ++i) {
        const std::size_t after = series.GetFileCount() - i;
        for (std::size_t k = std::min(drop, after); k > 0; --k)
            series.RemoveFile(i);
    }
}

void CutRange(MCSeriesEntry& series, std::int32_t from, std::int32_t count, std::int32_t step)
{
    for (std::int32_t k = 0; k < from && series.GetFileCount() > 0; ++k)
        series.RemoveFile(0);
    // The front is gone by now, so the count applies to what is left; a negative count empties the
    // series.
    while (series.GetFileCount() > static_cast<std::size_t>(std::max(0, count)))
        series.RemoveFile(series.GetFileCount() - 1);
    if (step >= 2)
        ThinSeries(series, step);
}

void CutSubseries(MCStudyEntry& study, std::int32_t size, std::int32_t step)
{
    MCSeriesEntry* first = study.GetSeries(0);
    if (!first || size <= 0)
        return;
    const std::int32_t n = static_cast<std::int32_t>(first->GetFileCount());
    const std::int32_t parts = CeilDiv(n, size);
    // All copies are made before anything is cut, since the first series is itself trimmed in the
    // next loop. The pointer to it survives push_back because the vector holds unique_ptrs.
    for (std::int32_t j = 1; j < parts; ++j) {
        auto copy = std::make_unique<MCSeriesEntry>(&study);
        copy->CopyFrom(*first);
        study.series.push_back(std::move(copy));
    }
    // An empty series gives 0 parts; the maximum of 1 still lets the loop visit the first series.
    for (std::int32_t j = 0; j < std::max(1, parts); ++j) {
        MCSeriesEntry& part = *study.series[static_cast<std::size_t>(j)];
        // Part j skips the files of the parts before it: 10 files in size 4 become 0-3, 4-7 and
        // 8-9. Index j matches copy j only if the study held one series on entry.
        for (std::int32_t k = 0; k < j * size && part.GetFileCount() > 0; ++k)
            part.RemoveFile(0);
        while (part.GetFileCount() > static_cast<std::size_t>(size))
            part.RemoveFile(part.GetFileCount() - 1);
        if (step >= 2)
            ThinSeries(part, step);
    }
}

}  // namespace tavren::media
