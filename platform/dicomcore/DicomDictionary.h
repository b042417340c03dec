#pragma once
// The data dictionary (tag -> name and VR), VR classification and fixed tag tests.
// Text in this library is UTF-8; names of the built-in table are UTF-8 as well.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren::dicom {

struct MCDicomDictEntry {
    uint16_t group = 0;
    uint16_t element = 0;
    std::string name;  // at most 128 bytes
    std::string vr;    // two-letter code, at most 8 bytes from a user file
};

struct BuiltInDictionaryRow {
    uint16_t group;
    uint16_t element;
    const char* name;
    const char* vr;
};
extern const BuiltInDictionaryRow kBuiltInDictionary[];
extern const std::size_t kBuiltInDictionarySize;

// Rebuilds the working dictionary from the built-in table and merges the user file at `path`
// (when given and present). False only when the file exists but cannot be read.
bool LoadDicomDictionary(const char* path = nullptr);

// The working dictionary, in its current order (read-only view for the header tools).
const std::vector<MCDicomDictEntry>& DicomDictionary();

// First entry with exactly this key, or nullptr.
const MCDicomDictEntry* FindDictionaryEntry(uint16_t group, uint16_t element);
// Group folded for the repeating groups 54xx and 60xx (50xx curves are not folded).
uint16_t NormaliseRepeatingGroup(uint16_t group);

// Dictionary name with the repeating-group folding, or nullopt.
std::optional<std::string> LookupTagName(uint16_t group, uint16_t element);
// Dictionary VR with the repeating-group folding; element 0000 falls back to "UL".
std::string LookupDictionaryVR(uint16_t group, uint16_t element);

bool IsKnownVR(std::string_view code);
bool IsTextVR(std::string_view code);
bool IsFloatVR(std::string_view code);
bool IsIntegerVR(std::string_view code);
// VRs whose explicit-VR header carries a 32-bit length.
bool IsLongLengthVR(std::string_view code);
// Case-insensitive compare of a VR code (first two characters significant for both sides).
bool VREquals(std::string_view a, std::string_view b);

bool IsEditableTag(uint16_t group, uint16_t element);
bool IsUnrestrictedTag(uint16_t group, uint16_t element);
bool IsAnnotationTag(uint16_t group, uint16_t element);

}  // namespace tavren::dicom
