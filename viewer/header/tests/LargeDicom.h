#pragma once
// A DICOM file past 4 GiB that costs no disc, for the header tools' tests: a few elements, a
// private value of 2 MiB, Pixel Data of 4,094 frames of 1024 x 1024 bytes (none written: the file
// is sparse), then Data Set Trailing Padding up to the size asked for, its tag past 2^32.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace tavren::test {

struct LargeDicom {
    std::uint64_t size = 0;
    std::uint32_t pixels = 4094u * 1024 * 1024;  // Pixel Data's length
    std::uint64_t padding = 0;                   // the trailing padding's tag
};

inline LargeDicom WriteLargeDicom(const std::filesystem::path& file,
                                  std::uint64_t size = (std::uint64_t(1) << 32) + 4868) {
    LargeDicom made;
    made.size = size;
    std::string head(128, '\0');
    const auto element = [&head](std::uint16_t g, std::uint16_t e, const char* vr, std::uint32_t length,
                                 const std::string& value) {
        head += std::string{char(g), char(g >> 8), char(e), char(e >> 8), vr[0], vr[1]};
        if (std::string(vr) == "OB")
            head += std::string{'\0', '\0', char(length), char(length >> 8), char(length >> 16), char(length >> 24)};
        else
            head += std::string{char(length), char(length >> 8)};
        head += value;
    };
    const auto us = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    head += "DICM";
    element(0x0002, 0x0010, "UI", 20, std::string("1.2.840.10008.1.2.1\0", 20));
    element(0x0010, 0x0010, "PN", 8, "BIG^FILE");
    element(0x0028, 0x0002, "US", 2, us(1));
    element(0x0028, 0x0008, "IS", 4, "4094");
    element(0x0028, 0x0010, "US", 2, us(1024));
    element(0x0028, 0x0011, "US", 2, us(1024));
    element(0x0028, 0x0100, "US", 2, us(8));
    element(0x0029, 0x1010, "OB", 2 << 20, std::string(2 << 20, 'v'));
    element(0x7FE0, 0x0010, "OB", made.pixels, "");
    made.padding = head.size() + std::uint64_t(made.pixels);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << head;
    std::filesystem::resize_file(file, size);
    head.clear();
    element(0xFFFC, 0xFFFC, "OB", std::uint32_t(size - made.padding - 12), "");
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(made.padding));
    f << head;
    return made;
}

}  // namespace tavren::test
