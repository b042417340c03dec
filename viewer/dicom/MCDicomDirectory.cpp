// Byte offsets that link the records of a media directory.
#include <cctype>
#include <cstring>

#include "platform/dicomcore/DicomDictionary.h"
#include "MCDicom.h"
#include "platform/text/TextCodec.h"

namespace tavren::dicom {

namespace {
// Stores the offset as a four-byte value in the machine's byte order, with the length in the
// 16-bit field. A null element is ignored, so callers may pass the result of a failed search.
void SetOffset(MCDicomTag* el, uint32_t offset) {
    if (!el) return;
    el->value.assign(4, 0);
    std::memcpy(el->value.data(), &offset, 4);
    el->shortLength = 4;
    el->longLength = 0;
    el->PadValue();
}

}  // namespace

// Computes where each directory record starts in the encoded file, then writes the links between
// records. The positions come from the present lengths and element order, so edits that change the
// size of anything before or inside the records have to come before this call.
void MCDicom::UpdateDirectoryOffsets() {
    MCDicomTag* records = FindTag(0x0004, 0x1220);
    if (!records) return;
    // A Part 10 file starts with a 128-byte preamble and the four characters DICM.
    int64_t position = part10 ? 132 : 0;
    MCDicomTag* first = FindTag(0x0004, 0x1200);
    for (auto& t : tags_) {
        if (t.get() == records) break;
        position += GetEncodedLength(t.get());
    }
    // Steps over the header of the record sequence to its first item. With 300 bytes of elements
    // before it in an explicit VR Part 10 file, the first record is at 132 + 300 + 12 = 444.
    position += explicitVR ? 12 : 8;
    SetOffset(first, uint32_t(position));

    std::vector<MCDicomTag*> nextElements, lowerElements;
    std::vector<int64_t> offsets;
    std::vector<std::string> types;
    for (auto& record : records->children) {
        if (!record) continue;
        // The offset of a record is where its item starts, whatever element comes first in it.
        const int64_t start = position;
        bool haveNext = false;
        for (auto& el : record->children) {
            if (!el) continue;
            if (el->group == 0x0004 && el->element == 0x1400) {
                nextElements.push_back(el.get());
                haveNext = true;
            } else if (el->group == 0x0004 && el->element == 0x1420) {
                lowerElements.push_back(el.get());
            } else if (el->group == 0x0004 && el->element == 0x1430) {
                types.push_back(TrimBlanks(el->GetValueText(""), true));
            }
        }
        // An offset is stored just for records that have a next-record element, so that index k
        // means the same record in all four lists.
        if (haveNext) offsets.push_back(start);
        // The item length includes the item header and, for undefined length, the delimiter, so
        // this is the start of the next record.
        position = start + GetItemLength(record.get());
    }
    const std::size_t n = nextElements.size();
    // If some record lacks one of the three elements or repeats it so that the counts differ, the
    // lists no longer line up and the record links are left untouched.
    if (lowerElements.size() != n || types.size() != n || offsets.size() != n) return;

    // Next links join siblings under one parent; zero means there is none. In PATIENT, STUDY,
    // SERIES, IMAGE, IMAGE, SERIES, the first IMAGE links to the second, the second gets zero
    // because a SERIES follows, and the first SERIES links to the last one.
    for (std::size_t k = 0; k < n; ++k) {
        int64_t result = 0;
        for (std::size_t m = k + 1; m < n; ++m) {
            if (types[m] == types[k]) {
                result = offsets[m];
                break;
            }
            if (EqualsNoCase(types[k], "PATIENT")) continue;
            if (EqualsNoCase(types[k], "STUDY")) {
                // A record of a higher level closes the parent, so a later record of the same type
                // belongs to another one.
                if (EqualsNoCase(types[m], "PATIENT")) break;
                continue;
            }
            if (EqualsNoCase(types[k], "SERIES")) {
                if (EqualsNoCase(types[m], "PATIENT") || EqualsNoCase(types[m], "STUDY")) break;
                continue;
            }
            // The records below one series form one entity, whatever their types (IMAGE,
            // SR DOCUMENT, PRESENTATION...): the next one of any such type follows.
            if (!EqualsNoCase(types[m], "PATIENT") && !EqualsNoCase(types[m], "STUDY") &&
                !EqualsNoCase(types[m], "SERIES"))
                result = offsets[m];
            break;
        }
        SetOffset(nextElements[k], uint32_t(result));
    }
    for (std::size_t k = 0; k < n; ++k) {
        int64_t result = 0;
        for (std::size_t m = k + 1; m < n; ++m) {
            if (types[m] == types[k]) continue;
            // The link leads one level down. Below a series any type other than PATIENT and STUDY
            // counts, as its records may be of many kinds; records at that lowest level match no
            // case and get zero.
            const bool link = (EqualsNoCase(types[k], "PATIENT") && EqualsNoCase(types[m], "STUDY")) ||
                              (EqualsNoCase(types[k], "STUDY") && EqualsNoCase(types[m], "SERIES")) ||
                              (EqualsNoCase(types[k], "SERIES") && !EqualsNoCase(types[m], "PATIENT") &&
                               !EqualsNoCase(types[m], "STUDY"));
            if (link) result = offsets[m];
            break;
        }
        SetOffset(lowerElements[k], uint32_t(result));
    }
    // The last record of the root entity: follow the next-record chain from the first record.
    if (MCDicomTag* last = FindTag(0x0004, 0x1202)) {
        int64_t lastOffset = n ? offsets[0] : position;
        if (n) {
            std::size_t k = 0;
            for (;;) {
                uint32_t next = 0;
                // Reads back the links written above, so this has to come after the loop over
                // nextElements, which also gave each value its four bytes.
                std::memcpy(&next, nextElements[k]->value.data(), 4);
                if (next == 0) break;
                // Searching from k + 1 on makes k grow with each step, so the walk ends even if a
                // link matches no record.
                std::size_t m = k + 1;
                while (m < n && offsets[m] != int64_t(next)) ++m;
                if (m >= n) break;
                k = m;
            }
            lastOffset = offsets[k];
        }
        SetOffset(last, uint32_t(lastOffset));
    }
}

}  // namespace tavren::dicom
