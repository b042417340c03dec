#pragma once
// Builds small DICOM byte streams for reader and writer tests.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavren::dicom::test {

class ByteBuilder {
public:
    explicit ByteBuilder(bool little = true) : little_(little) {}
    ByteBuilder& U16(uint16_t v) {
        if (little_) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
        else { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
        return *this;
    }
    ByteBuilder& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * (little_ ? i : 3 - i))));
        return *this;
    }
    ByteBuilder& Raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    ByteBuilder& Tag(uint16_t g, uint16_t e) { return U16(g).U16(e); }
    // Explicit VR element with a 16-bit or 32-bit length by its VR.
    ByteBuilder& Ex(uint16_t g, uint16_t e, const char* vr, const std::string& v) {
        Tag(g, e).Raw(vr);
        std::string code(vr);
        if (code == "OB" || code == "OW" || code == "SQ" || code == "UN" || code == "UT") U16(0).U32(uint32_t(v.size()));
        else U16(uint16_t(v.size()));
        return Raw(v);
    }
    ByteBuilder& Im(uint16_t g, uint16_t e, const std::string& v) { return Tag(g, e).U32(uint32_t(v.size())).Raw(v); }
    // Preamble, "DICM" and a meta group naming the transfer syntax (always explicit little endian).
    static ByteBuilder Part10(const std::string& ts) {
        ByteBuilder m;
        std::string uid = ts;
        if (uid.size() & 1) uid.push_back('\0');
        m.Raw(std::string(128, '\0')).Raw("DICM");
        m.Ex(0x0002, 0x0010, "UI", uid);
        return m;
    }
    std::string Str() const { return std::string(b.begin(), b.end()); }
    std::vector<uint8_t> b;

private:
    bool little_;
};

// A read-only stream over bytes, for the reader's handle operations.
inline std::FILE* MemoryFile(const std::string& bytes) {
    // fmemopen of an empty buffer is refused; a file of one byte is as unreadable as an empty one.
    static thread_local std::string keep;
    keep = bytes;
    if (keep.empty()) return fmemopen(nullptr, 1, "w+b");
    return fmemopen(keep.data(), keep.size(), "rb");
}

}  // namespace tavren::dicom::test
