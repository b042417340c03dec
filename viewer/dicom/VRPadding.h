#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace tavren::dicom {

// Padding character per VR, in the slot order AE CS DS DT IS LO LT OB PN SH ST TM UI UT + 2 spare.
class MCVRPadding {
public:
    MCVRPadding() { Reset(); }
    void Reset();
    // Slot of a VR in the table, or -1 for a VR without a slot.
    static int SlotOf(std::string_view vr);
    void Set(std::string_view vr, uint8_t pad);
    uint8_t Get(std::string_view vr) const;  // raw slot value, space for VRs without a slot
    // Padding byte to use for a VR: OB and UI always NUL, slot VRs the table's byte, others space.
    static uint8_t GetPadChar(std::string_view vr, const MCVRPadding& table);
    // The byte that brings an odd value to even length when it is written: NUL for UI and every
    // binary VR (OB, UN, an element of unknown VR), the table's byte for the text VRs.
    static uint8_t GetEvenLengthPad(std::string_view vr, const MCVRPadding& table);

    std::array<uint8_t, 16> bytes{};
};

}  // namespace tavren::dicom
