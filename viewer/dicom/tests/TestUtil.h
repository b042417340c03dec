#pragma once

#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>

#include "MCDicom.h"

namespace tavren::dicom::test {

// An element with the given VR and raw value bytes (no padding applied).
inline std::unique_ptr<MCDicomTag> Raw(uint16_t g, uint16_t e, const char* vr, const std::string& bytes) {
    auto t = std::make_unique<MCDicomTag>(g, e);
    t->SetOwnVR(vr);
    t->value.assign(bytes.begin(), bytes.end());
    t->shortLength = 0;
    t->longLength = 0;
    t->SetLength(uint32_t(bytes.size()));
    return t;
}

// Sets an element with raw value bytes into a data set.
inline void Put(MCDicom& ds, uint16_t g, uint16_t e, const char* vr, const std::string& bytes) {
    auto t = Raw(g, e, vr, bytes);
    ds.SetTag(t.get());
}

inline std::string U16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

inline std::string ValueOf(const MCDicomTag& t) {
    return std::string(reinterpret_cast<const char*>(t.value.data()), t.value.size());
}

inline std::string TempPath(const std::string& name) {
    // Every test case runs in its own process, several at once: the process id keeps them apart.
    return std::string(TAVREN_BINARY_DIR) + "/viewer_dicom_test_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace tavren::dicom::test
