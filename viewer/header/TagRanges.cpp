// Byte ranges of the elements of a read file.
#include "viewer/header/TagRanges.h"

#include "platform/dicomcore/DicomDictionary.h"

#include <algorithm>

namespace tavren::header {

namespace {

using dicom::MCDicomTag;

bool IsItemTag(const MCDicomTag* t) { return t->group == 0xFFFE; }

// The byte after the element's last one as the file has it: its value's end, or for an
// undefined length the end of the delimiter behind its last child.
std::int64_t EndOf(const MCDicomTag* el) {
    if (!el->IsUndefinedLength()) return std::int64_t(el->valueOffset) + std::int64_t(el->GetLength());
    std::int64_t end = std::int64_t(el->valueOffset);
    for (const auto& c : el->children)
        if (c) end = std::max(end, EndOf(c.get()));
    return end + 8;
}

struct Walk {
    std::vector<TagRange>& out;
    std::int64_t fileSize;
    bool explicitVR;

    void Add(MCDicomTag* el, int depth, bool implicitInside) {
        // The long header (VR, two reserved bytes, 32-bit length) is written by the long-form VRs
        // in explicit VR; the file meta information is explicit whatever the data set is.
        const bool isExplicit = !IsItemTag(el) && (el->group == 0x0002 || (explicitVR && !implicitInside));
        const std::string vr = el->GetVR();
        const std::int64_t header = isExplicit && dicom::IsLongLengthVR(vr) ? 12 : 8;
        TagRange r;
        r.tag = el;
        r.depth = depth;
        r.valueOffset = std::int64_t(el->valueOffset);
        r.tagOffset = std::max<std::int64_t>(0, r.valueOffset - header);
        std::int64_t end = EndOf(el);
        if (fileSize > 0) end = std::min(end, fileSize);
        r.length = std::max<std::int64_t>(0, end - r.valueOffset);
        r.lastByte = r.valueOffset + r.length - 1;
        out.push_back(r);
        // An undefined-length UN element's items are read in implicit VR.
        const bool inner = implicitInside || (dicom::VREquals(vr, "UN") && el->IsUndefinedLength());
        for (const auto& c : el->children)
            if (c) Add(c.get(), depth + 1, inner);
    }
};

}  // namespace

std::vector<TagRange> TagRanges(const dicom::MCDicom& ds) {
    std::vector<TagRange> out;
    Walk walk{out, std::int64_t(ds.fileSize), ds.explicitVR};
    for (const auto& t : ds.Tags())
        if (t) walk.Add(t.get(), 0, false);
    return out;
}

int RangeIndexAt(const std::vector<TagRange>& ranges, std::int64_t offset) {
    if (offset < 0) return -1;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        if (offset >= ranges[i].tagOffset && offset <= ranges[i].lastByte) return int(i);
    return -1;
}

}  // namespace tavren::header
