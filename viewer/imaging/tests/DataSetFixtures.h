#pragma once

#include "viewer/dicom/MCDicom.h"

#include <cstdint>
#include <string>

namespace tavren::imaging::testing {

// Sets an element from its raw value bytes.
inline void PutRaw(dicom::MCDicom& ds, std::uint16_t g, std::uint16_t e, const char* vr, const std::string& bytes)
{
    dicom::MCDicomTag el(g, e);
    el.SetOwnVR(vr);
    el.SetValueBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ds.SetTag(&el);
}

// An element's raw value bytes, or "<none>" when it is absent.
inline std::string Text(const dicom::MCDicom& ds, std::uint16_t g, std::uint16_t e)
{
    const dicom::MCDicomTag* el = ds.FindTag(g, e);
    return el ? std::string(el->value.begin(), el->value.end()) : std::string("<none>");
}

// A little-endian US value.
inline std::string U16(std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

}  // namespace tavren::imaging::testing
