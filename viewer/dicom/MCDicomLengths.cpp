// Encoded lengths of elements and the group length elements that depend on them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dicomcore/DicomDictionary.h"
#include "MCDicom.h"

namespace tavren::dicom {

namespace {
bool IsItem(const MCDicomTag* t) { return t->group == 0xFFFE && t->element == 0xE000; }
bool HeaderIs12(std::string_view vr) {
    // The explicit header with a 32-bit length; an element without VR is written as UN.
    return vr.empty() || IsLongLengthVR(vr);
}
// Writes the low 32 bits into the value, growing it if it is shorter than four bytes. The length
// fields are not touched, so a newly built element needs them set by the caller.
void SetUL(MCDicomTag* t, int64_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    if (t->value.size() < 4) t->value.resize(4, 0);
    std::memcpy(t->value.data(), &u, 4);
}
}  // namespace

// Returns the bytes an element takes in the file, header included, under the current explicitVR
// setting. It is not a pure query: on the way it refreshes the stored lengths of items with
// defined length and of native pixel data.
int64_t MCDicom::GetEncodedLength(MCDicomTag* el) {
    if (!el) return 0;
    const int64_t header = explicitVR ? 12 : 8;
    const std::string vr = el->GetVR();
    const bool undefined = el->IsUndefinedLength();
    if (VREquals(vr, "SQ") || (VREquals(vr, "UN") && undefined)) {
        const bool un = VREquals(vr, "UN");
        const bool saved = explicitVR;
        // The content of a UN element of undefined length is encoded as implicit VR, so its
        // children are measured that way. The element's own header was measured before the switch,
        // and the old setting must be restored before returning.
        if (un) explicitVR = false;
        int64_t sum = 0;
        for (auto& c : el->children) {
            if (!c) continue;
            sum += c->IsUndefinedLength() ? GetItemLength(c.get()) : GetEncodedLength(c.get());
        }
        explicitVR = saved;
        // The extra 8 bytes are the sequence delimiter. In explicit VR, an undefined-length
        // sequence with one undefined-length item holding 18 bytes takes 12 + (8 + 18 + 8) + 8 =
        // 54.
        return header + sum + (undefined ? 8 : 0);
    }
    if (el->group == 0x7FE0 && el->element == 0x0010) {
        // Undefined length here means encapsulated frames: each fragment has an 8-byte item header
        // and a delimiter closes the list. An empty first item and a fragment of 1000 bytes give
        // 12 + 8 + 1008 + 8 = 1036 in explicit VR.
        if (undefined) {
            int64_t sum = 0;
            for (auto& c : el->children)
                if (c) sum += int64_t(c->GetDataLength()) + 8;
            return header + sum + 8;
        }
        if (!el->parent && IsUncompressed() && el->IsFrameData()) {
            // The length of native pixel data is worked out from its frames and stored before
            // GetDataLength reads it below. Three frames of 35 bytes make 105, stored as 106.
            uint64_t total = static_cast<MCFrameDataTag*>(el)->GetTotalFrameLength();
            // Native frames of odd total size are written with one padding byte.
            if (total & 1) total += 1;
            el->shortLength = 0;
            el->longLength = static_cast<uint32_t>(total);
            if (total == 0 && !el->value.empty()) el->longLength = uint32_t(el->value.size());
        }
        return int64_t(el->GetDataLength()) + header;
    }
    // File meta information, group 0002, is encoded as explicit VR even when the rest of the data
    // set is implicit.
    if (explicitVR || el->group == 0x0002) {
        if (IsItem(el)) return GetItemLength(el);
        return (HeaderIs12(vr) ? 12 : 8) + int64_t(el->GetDataLength());
    }
    if (IsItem(el)) return GetItemLength(el);
    return 8 + int64_t(el->GetDataLength());
}

// Returns the size with the 8-byte item header, but stores the length without it: 18 bytes of
// elements give a stored 18 and a result of 26. An item of undefined length keeps that mark and
// adds 8 for its delimiter.
int64_t MCDicom::GetItemLength(MCDicomTag* item) {
    if (!item) return 0;
    int64_t result = 8;
    for (auto& c : item->children)
        if (c) result += GetEncodedLength(c.get());
    if (item->IsUndefinedLength()) return result + 8;
    item->shortLength = 0;
    item->longLength = static_cast<uint32_t>(result - 8);
    return result;
}

// Sums the items without the sequence's own header, which is the value NormaliseLengths stores as
// the length of a defined-length sequence.
int64_t MCDicom::GetItemsLength(MCDicomTag* el) {
    if (!el) return 0;
    int64_t sum = 0;
    for (auto& c : el->children) sum += GetItemLength(c.get());
    return sum;
}

// Recomputes the group length inside sequences first, then at the top level, where the element is
// replaced or removed according to keepGroupLengths. It can change tags_, so do not call it while
// iterating over that list.
void MCDicom::UpdateGroupLength(uint16_t group) {
    if (group == 0xFFFE) return;
    int64_t sum = 0;
    // Only sequences with items can hold group lengths of their own.
    for (std::size_t i = 0; i < tags_.size(); ++i) {
        MCDicomTag* t = tags_[i].get();
        if (!t->children.empty() && VREquals(t->GetVR(), "SQ")) UpdateSequenceGroupLength(t, group);
    }
    std::size_t first = 0, last = tags_.size();
    // In a sorted list the group is one contiguous run, found by binary search: group 0010 spans
    // the keys from 00100000 up to but not including 00110000. An unsorted list is scanned in
    // full.
    if (sorted_) {
        auto byKey = [](const std::unique_ptr<MCDicomTag>& t, uint32_t k) {
            return ((uint32_t(t->group) << 16) | t->element) < k;
        };
        first = std::size_t(std::lower_bound(tags_.begin(), tags_.end(), uint32_t(group) << 16, byKey) - tags_.begin());
        last = std::size_t(std::lower_bound(tags_.begin(), tags_.end(), (uint32_t(group) + 1) << 16, byKey) -
                           tags_.begin());
    }
    for (std::size_t i = first; i < last; ++i) {
        MCDicomTag* t = tags_[i].get();
        if (t->group == group && t->element != 0) sum += GetEncodedLength(t);
    }
    // Nothing but the group length itself is left in this group, so that goes as well.
    if (sum == 0) {
        RemoveTag(group, 0);
        return;
    }
    if (!keepGroupLengths) {
        // With group lengths switched off, existing ones are dropped except in the file meta
        // group, where one is updated if present but not added.
        if (group != 0x0002) {
            RemoveTag(group, 0);
            return;
        }
        if (!FindTag(0x0002, 0)) return;
    }
    MCDicomTag gl(group, 0);
    gl.SetOwnVR("UL");
    SetUL(&gl, sum);
    // Explicit VR keeps the length of a UL value in the 16-bit field, implicit VR in the 32-bit
    // one; the file meta group of a Part 10 file follows the explicit form.
    if (explicitVR || (part10 && group == 0x0002)) {
        gl.shortLength = 4;
        gl.longLength = 0;
    } else {
        gl.shortLength = 0;
        gl.longLength = 4;
    }
    gl.PadValue(&padding);
    SetTag(&gl);
}

// Refreshes group lengths that exist inside the items and adds none. The sum leaves out element 0,
// because a group length counts the bytes that follow it.
void MCDicom::UpdateSequenceGroupLength(MCDicomTag* seq, uint16_t group) {
    if (!seq || seq->children.empty()) return;
    for (auto& item : seq->children) {
        if (!item || item->children.empty()) continue;
        int64_t sum = 0;
        MCDicomTag* gl = nullptr;
        for (auto& c : item->children) {
            if (!c || c->group != group) continue;
            if (VREquals(c->GetVR(), "SQ")) UpdateSequenceGroupLength(c.get(), group);
            if (c->element == 0) {
                if (!gl) gl = c.get();
            } else {
                sum += GetEncodedLength(c.get());
            }
        }
        if (gl) SetUL(gl, sum);
    }
}

// Elements are added just on the change from off to on. Switching off removes nothing at once; the
// next UpdateGroupLength of a group does that.
void MCDicom::SetKeepGroupLengths(bool keep) {
    const bool was = keepGroupLengths;
    keepGroupLengths = keep;
    if (was || !keep) return;
    // Collected in advance because SetTag below inserts into tags_.
    std::vector<uint16_t> groups;
    for (auto& t : tags_)
        if (groups.empty() || groups.back() != t->group) groups.push_back(t->group);
    // Sequences come first: the elements added inside them make them longer, and the top-level
    // sums have to include that.
    for (std::size_t i = 0; i < tags_.size(); ++i)
        if (VREquals(tags_[i]->GetVR(), "SQ")) AddSequenceGroupLengths(tags_[i].get());
    for (uint16_t g : groups) {
        if (g == 0xFFFE || FindTag(g, 0)) continue;
        MCDicomTag gl(g, 0);
        SetTag(&gl);
        UpdateGroupLength(g);
    }
}

void MCDicom::AddSequenceGroupLengths(MCDicomTag* seq) {
    if (!seq || seq->children.empty()) return;
    std::vector<uint16_t> groups;
    bool havePrevious = false;
    uint16_t previous = 0;
    for (auto& item : seq->children) {
        if (!item) continue;
        for (auto& c : item->children) {
            if (!c) continue;
            if (!havePrevious || c->group != previous) groups.push_back(c->group);
            previous = c->group;
            havePrevious = true;
        }
    }
    for (uint16_t g : groups) {
        for (auto& item : seq->children) {
            if (!item) continue;
            int64_t sum = 0;
            MCDicomTag* gl = nullptr;
            for (auto& c : item->children) {
                if (!c || c->group != g) continue;
                if (c->element == 0) {
                    if (!gl) gl = c.get();
                    continue;
                }
                // A nested sequence gets its group lengths before it is measured, since they add
                // to its size.
                if (VREquals(c->GetVR(), "SQ")) AddSequenceGroupLengths(c.get());
                sum += GetEncodedLength(c.get());
            }
            if (gl) {
                SetUL(gl, sum);
            } else {
                uint32_t v = static_cast<uint32_t>(sum);
                MCDicomTag fresh;
                fresh.SetTagAndValue(g, 0, 4, &v);
                // Added after the loop over the item's children has ended, because inserting into
                // that list during the loop could invalidate its iterators.
                item->SetChild(&fresh);
            }
        }
    }
}

namespace {
// Applies step to an element, then to its descendants, and last computes the length of a
// defined-length sequence. This order matters because the sequence length is summed from lengths
// that step has already put into the right field.
template <typename Step>
void NormaliseLengths(MCDicom& ds, MCDicom::TagList& elements, Step step) {
    for (auto& p : elements) {
        MCDicomTag* t = p.get();
        if (!t) continue;
        step(t);
        if (!t->children.empty()) NormaliseLengths(ds, t->children, step);
        if (VREquals(t->GetVR(), "SQ") && !t->IsUndefinedLength()) {
            t->shortLength = 0;
            t->longLength = static_cast<uint32_t>(ds.GetItemsLength(t));
        }
    }
}
bool IsLongListed(std::string_view vr) { return IsLongLengthVR(vr); }
}  // namespace

// Prepares the length fields for explicit VR and then updates the group lengths. The sums follow
// the explicitVR member, which is not set here, so it has to be right before the call.
void MCDicom::UpdateGroupLengthsExplicit(TagList& elements) {
    NormaliseLengths(*this, elements, [](MCDicomTag* t) {
        if (!IsLongListed(t->GetVR()) && t->group != 0xFFFE && t->element != 0xE000 && t->longLength != 0 &&
            t->longLength != kUndefinedLength && t->shortLength == 0 && t->longLength < 0xFFFF &&
            !t->GetVR().empty()) {
            // Short-form VRs carry a 16-bit length, so a length of 10 moves from longLength to
            // shortLength. Values of 0xFFFF and above stay in the 32-bit field.
            t->shortLength = static_cast<uint16_t>(t->longLength);
            t->longLength = 0;
        }
    });
    std::vector<uint16_t> groups;
    for (auto& t : elements)
        if (t && (groups.empty() || groups.back() != t->group)) groups.push_back(t->group);
    for (uint16_t g : groups) UpdateGroupLength(g);
}

// The counterpart for implicit VR, where lengths belong in the 32-bit field. The file meta group
// of a Part 10 file is the exception and is moved to the 16-bit field instead.
void MCDicom::UpdateGroupLengthsImplicit(TagList& elements) {
    const bool isPart10 = part10;
    NormaliseLengths(*this, elements, [isPart10](MCDicomTag* t) {
        if (IsLongListed(t->GetVR())) return;
        if (isPart10 && t->group == 0x0002) {
            if (t->shortLength == 0 && t->longLength != kUndefinedLength && t->longLength < 0xFFFF) {
                t->shortLength = static_cast<uint16_t>(t->longLength);
                t->longLength = 0;
            }
        } else if (t->longLength == 0 && t->shortLength != 0) {
            // A length of 10 in shortLength ends up in longLength; leaving both fields filled
            // would make the length ambiguous.
            t->longLength = t->shortLength;
            t->shortLength = 0;
        }
    });
    // Neighbouring elements of one group yield a single entry. The list is complete before the
    // updates start, as they may insert or remove elements.
    std::vector<uint16_t> groups;
    for (auto& t : elements)
        if (t && (groups.empty() || groups.back() != t->group)) groups.push_back(t->group);
    for (uint16_t g : groups) UpdateGroupLength(g);
}

}  // namespace tavren::dicom
