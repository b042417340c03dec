/*
 * Reads a file's modification time through stat and localtime_r and prints it in a numbered
 * layout; the fields are assigned only after both calls succeed, so a failed read keeps their
 * earlier values.
 */
#include "viewer/imaging/MCFileDate.h"

#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace tavren::imaging {

bool MCFileDate::FromFile(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    std::tm local {};
    if (!::localtime_r(&status.st_mtime, &local))
        return false;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
    year = static_cast<std::int16_t>(local.tm_year + 1900);
    month = static_cast<std::uint8_t>(local.tm_mon + 1);
    day = static_cast<std::uint8_t>(local.tm_mday);
    hour = static_cast<std::uint8_t>(local.tm_hour);
    minute = static_cast<std::uint8_t>(local.tm_min);
    second = static_cast<std::uint8_t>(local.tm_sec);
    return true;
}

// Fields still at their defaults print as zeros, 0000/00/00 in style 0.
std::string MCFileDate::Format(int style) const
{
    const char s = '/';
    // Starts empty because the default case writes nothing.
    char text[64] = "";
    switch (style) {
    case 0: std::snprintf(text, sizeof text, "%04d%c%02d%c%02d", year, s, month, s, day); break;
    case 1: std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", month, s, day, s, year); break;
    // The remainder keeps two digits: 2005 gives 05.
    case 2: std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", month, s, day, s, year % 100); break;
    case 3: std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", day, s, month, s, year); break;
    case 4: std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", day, s, month, s, year % 100); break;
    case 5:
        std::snprintf(text, sizeof text, "%04d%c%02d%c%02d %02d:%02d:%02d", year, s, month, s, day, hour, minute,
                      second);
        break;
    default: break;
    }
    return text;
}

}  // namespace tavren::imaging
