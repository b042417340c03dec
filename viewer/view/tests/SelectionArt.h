/*
 * Turns a selection into text and text into a mask, so a test can compare shapes as drawings. Both
 * Art overloads end each row with a newline, so a selection and its expected rows compare as equal
 * strings.
 */
#pragma once
// Selections and masks as rows of text, for readable expectations: '#' selected, '.' not.

#include "viewer/view/MCSelection.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tavren::view::test {

inline std::string Art(const MCSelection& sel)
{
    std::string out;
    for (std::int32_t y = 0; y < sel.m_nHeight; ++y) {
        // Without a mask the answer is '.', and Contains is not asked.
        for (std::int32_t x = 0; x < sel.m_nWidth; ++x)
            out += sel.HasMask() && sel.Contains(x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

inline std::string Art(std::initializer_list<const char*> rows)
{
    std::string out;
    for (const char* row : rows)
        out += std::string(row) + '\n';
    return out;
}

// Rows are joined with no width stored, so the caller's rows must be equally long.
inline std::vector<std::uint8_t> Mask(std::initializer_list<const char*> rows)
{
    std::vector<std::uint8_t> mask;
    for (const char* row : rows)
        for (const char* c = row; *c; ++c)
            mask.push_back(*c == '#' ? MCSelection::kInside : MCSelection::kOutside);
    return mask;
}

inline MCPointList Points(std::initializer_list<MCPoint> points)
{
    MCPointList list;
    list.m_pPoints = points;
    return list;
}

}  // namespace tavren::view::test
