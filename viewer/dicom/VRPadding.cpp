/*
 * Looks up padding bytes by value representation in a small table that callers can change, with
 * fixed answers for representations that have no slot.
 */
#include "VRPadding.h"

#include "platform/dicomcore/DicomDictionary.h"

namespace tavren::dicom {

namespace {
// The position here is the index into bytes, and Reset names OB and UI by number, so a change of
// order must be made in both places.
constexpr const char* kSlots[14] = {"AE", "CS", "DS", "DT", "IS", "LO", "LT",
                                    "OB", "PN", "SH", "ST", "TM", "UI", "UT"};
}

void MCVRPadding::Reset() {
    bytes.fill(0x20);
    bytes[7] = 0;   // OB
    bytes[12] = 0;  // UI
    bytes[14] = 0;
    bytes[15] = 0;
}

int MCVRPadding::SlotOf(std::string_view vr) {
    for (int i = 0; i < 14; ++i)
        if (VREquals(vr, kSlots[i])) return i;
    return -1;
}

void MCVRPadding::Set(std::string_view vr, uint8_t pad) {
    int slot = SlotOf(vr);
    if (slot >= 0) bytes[slot] = pad;
}

uint8_t MCVRPadding::Get(std::string_view vr) const {
    int slot = SlotOf(vr);
    return slot >= 0 ? bytes[slot] : 0x20;
}

uint8_t MCVRPadding::GetPadChar(std::string_view vr, const MCVRPadding& table) {
    if (vr.empty()) return 0x20;
    // Answered before the table is read, so a byte stored for OB or UI with Set has no effect
    // here.
    if (VREquals(vr, "OB") || VREquals(vr, "UI")) return 0;
    int slot = SlotOf(vr);
    return slot >= 0 ? table.bytes[slot] : 0x20;
}

uint8_t MCVRPadding::GetEvenLengthPad(std::string_view vr, const MCVRPadding& table) {
    constexpr const char* kText[] = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT",
                                     "PN", "SH", "ST", "TM", "UC", "UR", "UT"};
    // AS, DA, UC and UR are text without a slot and get a space.
    for (const char* text : kText)
        if (VREquals(vr, text)) return SlotOf(vr) >= 0 ? table.bytes[std::size_t(SlotOf(vr))] : 0x20;
    return 0;
}

}  // namespace tavren::dicom
