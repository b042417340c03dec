// Re-encoding text values when Specific Character Set changes.
#include <cstring>
#include "platform/dicomcore/DicomDictionary.h"
#include "MCDicom.h"

namespace tavren::dicom {

namespace {
// Elements with any other VR keep their bytes when the character set changes; sequences are not in
// this list because the callers descend into them separately.
bool IsReencodedVR(std::string_view vr) {
    for (const char* c : {"SH", "LO", "ST", "LT", "PN", "UT"})
        if (VREquals(vr, c)) return true;
    return false;
}
}  // namespace

std::string MCDicom::GetSpecificCharacterSet() const {
    MCDicomTag* t = FindTag(0x0008, 0x0005);
    return t ? t->GetValueText("") : std::string();
}

// Decodes the value with the old set, builds a temporary element from that text in the new set,
// and takes over its bytes. The element object itself stays, so its place in the tree and pointers
// to it remain valid.
void MCDicom::ReencodeElement(MCDicomTag* el, const std::string& from, const std::string& to) {
    if (!el || el->value.empty()) return;
    const std::string text = el->GetValueText(from);
    MCDicomTag temp;
    // Multi-valued text keeps its "\" separators when it is re-encoded.
    temp.ConstructFromText(el->group, el->element, text, to, true);
    // When the conversion yields nothing, the old bytes are kept rather than wiping the value.
    if (temp.value.empty()) return;
    // Value and both length fields move together, because the length sums read the fields and not
    // the size of the value.
    el->value = temp.value;
    el->shortLength = temp.shortLength;
    el->longLength = temp.longLength;
}

// Converts the top-level elements and lets sequences convert their own items. Specific Character
// Set itself is not written here, so setting it to the new name is up to the caller.
void MCDicom::ChangeCharacterSet(const std::string& oldSet, const std::string& newSet) {
    for (std::size_t i = 0; i < tags_.size(); ++i) {
        MCDicomTag* t = tags_[i].get();
        const std::string vr = t->GetVR();
        if (IsReencodedVR(vr)) ReencodeElement(t, oldSet, newSet);
        else if (VREquals(vr, "SQ")) ChangeCharacterSetInSequence(t, oldSet, newSet);
    }
    // The groups are collected first because UpdateGroupLength can add or remove elements of
    // tags_, which would upset a loop running over it.
    std::vector<uint16_t> groups;
    for (auto& t : tags_)
        if (t->element == 0) groups.push_back(t->group);
    for (uint16_t g : groups) UpdateGroupLength(g);
}

void MCDicom::ChangeCharacterSetInSequence(MCDicomTag* seq, const std::string& oldSet, const std::string& newSet) {
    if (!seq) return;
    for (auto& item : seq->children) {
        if (!item) continue;
        // An item may name its own character set, which then holds for its elements and the
        // sequences nested in it; an absent or empty one leaves the inherited set in force.
        std::string itemSet = oldSet;
        for (auto& c : item->children)
            if (c && c->group == 0x0008 && c->element == 0x0005) {
                std::string own = c->GetValueText("");
                if (!own.empty()) itemSet = own;
                break;
            }
        for (auto& c : item->children) {
            if (!c) continue;
            const std::string vr = c->GetVR();
            if (IsReencodedVR(vr)) {
                ReencodeElement(c.get(), itemSet, newSet);
                UpdateSequenceGroupLength(seq, c->group);
            } else if (VREquals(vr, "SQ") || (!explicitVR && c->IsUndefinedLength()) ||
                       (VREquals(vr, "UN") && c->IsUndefinedLength())) {
                // Undefined length marks nested items even where the VR does not say SQ, as with
                // UN or implicit VR data. The recursion passes on this item's set, not that of the
                // outer data set.
                ChangeCharacterSetInSequence(c.get(), itemSet, newSet);
            }
        }
    }
    RefreshEnclosingLengths(seq);
}

// Climbs from the changed element to the top level. The inner lengths have to be right first,
// since an outer length is the sum of what it encloses. Undefined lengths are left as they are.
void MCDicom::RefreshEnclosingLengths(MCDicomTag* el) {
    MCDicomTag* top = el;
    for (MCDicomTag* cur = el; cur; cur = cur->parent) {
        top = cur;
        if (cur->IsUndefinedLength()) continue;
        int64_t sum = 0;
        for (auto& c : cur->children)
            if (c) sum += GetEncodedLength(c.get());
        if (!cur->children.empty()) {
            cur->shortLength = 0;
            // The length excludes the element's own header: an item holding one element of 18
            // bytes gets 18 here and adds 26 to its sequence.
            cur->longLength = static_cast<uint32_t>(sum);
        }
        for (auto& c : cur->children) {
            if (c && c->group == cur->group && c->element == 0) {
                int64_t groupSum = 0;
                for (auto& k : cur->children)
                    if (k && k->group == cur->group && k->element != 0) groupSum += GetEncodedLength(k.get());
                uint32_t v = static_cast<uint32_t>(groupSum);
                if (c->value.size() < 4) c->value.resize(4, 0);
                std::memcpy(c->value.data(), &v, 4);
                break;
            }
        }
    }
    // The outermost element has grown or shrunk too, so the group length of its top-level group is
    // recomputed last.
    if (top) UpdateGroupLength(top->group);
}

}  // namespace tavren::dicom
