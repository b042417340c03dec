#pragma once

#include <cstdint>
#include <string>

namespace tavren::imaging {

// A file's modification time in local time, formatted for the file lists.
class MCFileDate {
public:
    bool FromFile(const std::string& path);
    // Styles: 0 yyyy/mm/dd, 1 mm/dd/yyyy, 2 mm/dd/yy, 3 dd/mm/yyyy,
    // 4 dd/mm/yy, 5 yyyy/mm/dd hh:mm:ss; any other style gives "".
    std::string Format(int style) const;

    std::int16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
};

}  // namespace tavren::imaging
