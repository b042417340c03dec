// Writing a data set back as a Part 10 file or a bare data set.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/dicomcore/DicomDictionary.h"
#include "MCDicom.h"
#include "platform/dicomcore/Uid.h"
#include "platform/files/SafeWrite.h"

namespace tavren::dicom {

namespace {
// Shared by all writers in the process. A negative value, as at the start, means no limit.
std::atomic<long long> g_failAfter{-1};

// Counts bytes so that a test can make the writer fail part-way.
class FaultSink : public ByteSink {
public:
    explicit FaultSink(ByteSink& inner) : inner_(inner) {}
    bool Write(const void* data, std::size_t size) override {
        long long limit = g_failAfter.load();
        // The write that would pass the limit is refused whole. With a limit of 132 the preamble
        // (128) and "DICM" (4) still go through, and the next byte fails.
        if (limit >= 0 && written_ + (long long)size > limit) return false;
        written_ += (long long)size;
        return inner_.Write(data, size);
    }

private:
    ByteSink& inner_;
    long long written_ = 0;
};

// The descriptor is borrowed: this sink neither closes nor syncs it.
class FdSink : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    bool Write(const void* data, std::size_t size) override {
        const auto* p = static_cast<const uint8_t*>(data);
        while (size > 0) {
            // write may take only part of the data, so the loop goes on with the rest. An
            // interrupted call is repeated; a result of 0 counts as failure, as repeating it might
            // never end.
            ssize_t n = ::write(fd_, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            size -= std::size_t(n);
        }
        return true;
    }

private:
    int fd_;
};

// Gathers the many small pieces of an element-by-element write into large writes.
class BufferedSink : public ByteSink {
public:
    explicit BufferedSink(ByteSink& inner) : inner_(inner) {}
    bool Write(const void* data, std::size_t size) override {
        // Pending bytes go out before a piece that would not fit beside them, which also keeps the
        // order right when the next line sends a large piece straight through.
        if (buffer_.size() + size > kCapacity && !Flush()) return false;
        if (size >= kCapacity) return inner_.Write(data, size);
        const auto* p = static_cast<const uint8_t*>(data);
        buffer_.insert(buffer_.end(), p, p + size);
        return true;
    }
    // There is no destructor that flushes, so the owner must call this after the last write and
    // check the result. The buffer is emptied even on failure, so a sink that has failed cannot be
    // continued.
    bool Flush() {
        const bool ok = buffer_.empty() || inner_.Write(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }

private:
    static constexpr std::size_t kCapacity = 1 << 16;
    ByteSink& inner_;
    std::vector<uint8_t> buffer_;
};

class FileSink : public ByteSink {
public:
    explicit FileSink(std::FILE* f) : f_(f) {}
    bool Write(const void* data, std::size_t size) override { return std::fwrite(data, 1, size, f_) == size; }

private:
    std::FILE* f_;
};

// GetValueString adds a zero byte to the value, and a UID may carry padding of its own, so both
// are stripped; without that the comparison could not match. The UID is Deflated Explicit VR
// Little Endian.
bool IsDeflated(const MCDicom& ds) {
    MCDicomTag* ts = ds.FindTag(0x0002, 0x0010);
    if (!ts) return false;
    std::string v = ts->GetValueString();
    while (!v.empty() && (v.back() == 0 || v.back() == ' ')) v.pop_back();
    return v == "1.2.840.10008.1.2.1.99";
}

bool Deflate(const std::vector<uint8_t>& in, ByteSink& out) {
    z_stream zs{};
    // Negative window bits ask zlib for a raw deflate stream without zlib header and checksum,
    // which is what the deflated transfer syntax holds.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    uint8_t chunk[65536];
    int rc;
    do {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        // All input is given at once with Z_FINISH, so the loop only drains output, 64 KB at a
        // time, until Z_STREAM_END.
        rc = deflate(&zs, Z_FINISH);
        if (rc == Z_STREAM_ERROR) break;
        if (!out.Write(chunk, sizeof chunk - zs.avail_out)) {
            // A failed write borrows an error code so that the loop is left by the common path and
            // deflateEnd still frees the stream.
            rc = Z_STREAM_ERROR;
            break;
        }
    } while (rc != Z_STREAM_END);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return false;
    // The deflated stream is padded to an even length.
    if (zs.total_out & 1) {
        uint8_t zero = 0;
        return out.Write(&zero, 1);
    }
    return true;
}

// Gives the width of the numbers that WriteValue reverses for big endian output. A result of 0
// means the bytes go out in the order held, as for text, OB and UN.
std::size_t SwapUnit(const std::string& vr) {
    if (VREquals(vr, "OW") || VREquals(vr, "SS") || VREquals(vr, "US")) return 2;
    if (VREquals(vr, "AT") || VREquals(vr, "SL") || VREquals(vr, "UL") || VREquals(vr, "FL") || VREquals(vr, "OF") ||
        VREquals(vr, "OL"))
        return 4;
    if (VREquals(vr, "FD") || VREquals(vr, "OD") || VREquals(vr, "SV") || VREquals(vr, "UV") || VREquals(vr, "OV"))
        return 8;
    return 0;
}
}  // namespace

void MCDicom::SetWriteFailureAfterForTesting(long long bytes) { g_failAfter.store(bytes); }

// The order follows the member `littleEndian`, which WriteMetaHeader changes for a while: group
// 7FE0 is written E0 7F in little endian and 7F E0 in big endian.
bool MCDicom::WriteUInt16(ByteSink& sink, uint16_t v) {
    uint8_t b[2];
    if (littleEndian) {
        b[0] = uint8_t(v);
        b[1] = uint8_t(v >> 8);
    } else {
        b[0] = uint8_t(v >> 8);
        b[1] = uint8_t(v);
    }
    return sink.Write(b, 2);
}

bool MCDicom::WriteUInt32(ByteSink& sink, uint32_t v) {
    uint8_t b[4];
    // Byte i holds bits 8*i and up, so in big endian it lands at 3 - i: the value 10 becomes 00 00
    // 00 0A.
    for (int i = 0; i < 4; ++i) b[littleEndian ? i : 3 - i] = uint8_t(v >> (8 * i));
    return sink.Write(b, 4);
}

bool MCDicom::WriteTagNumber(MCDicomTag* el, ByteSink& sink) {
    return WriteUInt16(sink, el->group) && WriteUInt16(sink, el->element);
}

namespace {
// The VR written for an element: its own, the dictionary's, or UN when neither gives one.
std::string WrittenVR(const MCDicomTag* el) {
    std::string vr = el->GetVR();
    if (vr.size() < 2) vr = "UN";
    return vr.substr(0, 2);
}
}  // namespace

bool MCDicom::WriteVRAndLength(MCDicomTag* el, ByteSink& sink) {
    // Group 0002 carries VRs even when the data set is implicit, because the File Meta Information
    // is always explicit.
    if (explicitVR || el->group == 0x0002) {
        const std::string vr = WrittenVR(el);
        if (!sink.Write(vr.data(), 2)) return false;
        // Long-form VRs have two reserved zero bytes and a 32-bit length; the others have a 16-bit
        // length directly after the VR.
        if (IsLongLengthVR(vr)) return WriteUInt16(sink, 0) && WriteUInt32(sink, el->GetLength());
        return WriteUInt16(sink, uint16_t(el->GetLength()));
    }
    return WriteUInt32(sink, el->GetLength());
}

// Exactly GetDataLength bytes are written, to match the length already sent by WriteVRAndLength.
// An undefined length counts as none here.
bool MCDicom::WriteValue(MCDicomTag* el, ByteSink& sink) {
    const uint32_t len = el->GetDataLength();
    if (len == 0) return true;
    std::vector<uint8_t> copy;
    const uint8_t* data = el->value.data();
    if (el->value.size() < len) {
        // A length without bytes (or too few) is written as spaces, as a copy of it would hold.
        try {
            copy.assign(el->value.begin(), el->value.end());
            copy.resize(len, 0x20);
        } catch (const std::bad_alloc&) {
            return false;
        }
        data = copy.data();
    }
    if (!littleEndian) {
        if (std::size_t unit = SwapUnit(el->GetVR())) {
            try {
                // A copy already made to fill up a short value is used again. The swap never
                // touches the element's own bytes, so the data set can be written again in either
                // order.
                if (copy.empty()) copy.assign(data, data + len);
            } catch (const std::bad_alloc&) {
                return false;
            }
            // Each whole unit is reversed: the US bytes 01 02 become 02 01. Bytes that do not fill
            // a unit at the end stay as they are.
            for (std::size_t i = 0; i + unit <= copy.size(); i += unit)
                std::reverse(copy.begin() + std::ptrdiff_t(i), copy.begin() + std::ptrdiff_t(i + unit));
            data = copy.data();
        }
    }
    return sink.Write(data, len);
}

// Delimiters have no VR field, even in explicit syntaxes, so they are written as tag and zero
// length without WriteVRAndLength.
bool MCDicom::WriteSequenceDelimiter(ByteSink& sink) {
    return WriteUInt16(sink, 0xFFFE) && WriteUInt16(sink, 0xE0DD) && WriteUInt32(sink, 0);
}

bool MCDicom::WriteItemDelimiter(ByteSink& sink) {
    return WriteUInt16(sink, 0xFFFE) && WriteUInt16(sink, 0xE00D) && WriteUInt32(sink, 0);
}

namespace {
// Reads four bytes as little endian whatever the host's order. The caller must make sure that at +
// 3 lies inside the vector.
uint32_t TableEntry(const std::vector<uint8_t>& v, std::size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

// The Basic Offset Table written before the fragments: it must name where each frame starts in
// what is written now, since a reader that trusts it takes those bytes for the frame. One fragment
// per frame gives the table at once; a table kept from the source stays only where every entry
// still starts a fragment; otherwise the table is written empty, which says nothing false.
std::vector<uint8_t> OffsetTableFor(const MCDicomTag& pixels, int32_t frames) {
    std::vector<uint32_t> starts;
    uint64_t at = 0;
    // Child 0 is the table itself, so fragments begin at 1. Offsets count from the first
    // fragment's item header, and each fragment takes 8 header bytes plus its data: lengths 100,
    // 50 and 20 start at 0, 108 and 166.
    for (std::size_t i = 1; i < pixels.children.size(); ++i) {
        if (!pixels.children[i]) continue;
        // A start beyond 32 bits cannot be stored in the table, so the table is left empty.
        if (at > 0xFFFFFFFFu) return {};
        starts.push_back(uint32_t(at));
        at += 8 + uint64_t(pixels.children[i]->GetDataLength());
    }
    const MCDicomTag* table = pixels.children.empty() ? nullptr : pixels.children[0].get();
    const uint32_t tableLength = table ? table->GetDataLength() : 0;
    // A source with an empty table keeps an empty one; no table is made up for it.
    if (tableLength == 0 || starts.empty()) return {};
    std::vector<uint32_t> entries;
    if (frames > 0 && starts.size() == std::size_t(frames)) {
        entries = starts;
    } else if (tableLength % 4 == 0 && table->value.size() >= tableLength) {
        for (uint32_t i = 0; i < tableLength; i += 4) entries.push_back(TableEntry(table->value, i));
        // With fragments at 0, 108 and 166 and two frames, the table 0, 166 is kept, while 0, 100
        // is dropped because no fragment starts at 100. The binary search relies on `starts` being
        // ascending, which it is by construction.
        const bool fits = (frames <= 0 || entries.size() == std::size_t(frames)) && entries.front() == 0 &&
                          std::is_sorted(entries.begin(), entries.end()) &&
                          std::all_of(entries.begin(), entries.end(), [&](uint32_t e) {
                              return std::binary_search(starts.begin(), starts.end(), e);
                          });
        if (!fits) return {};
    }
    std::vector<uint8_t> bytes;
    for (uint32_t e : entries)
        for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(e >> (8 * k)));
    return bytes;
}
}  // namespace

bool MCDicom::WriteEncapsulatedPixelData(MCDicomTag* el, ByteSink& sink) {
    if (!WriteTagNumber(el, sink)) return false;
    if (explicitVR || el->group == 0x0002) {
        const std::string vr = WrittenVR(el);
        if (!sink.Write(vr.data(), 2) || !WriteUInt16(sink, 0)) return false;
    }
    if (!WriteUInt32(sink, kUndefinedLength)) return false;
    // The encapsulated syntaxes are little endian: the table's words are written as they are.
    if (!el->children.empty() && el->children[0]) {
        std::vector<uint8_t> table;
        try {
            // Pixel data inside an item counts as a single frame, since `frameCount` is used only
            // for the top-level element.
            table = OffsetTableFor(*el, el->parent ? 1 : frameCount);
        } catch (const std::bad_alloc&) {
            return false;
        }
        MCDicomTag& item = *el->children[0];
        // Both lengths are set because GetLength falls back to shortLength when longLength is 0;
        // an empty table would otherwise keep an old length. The rebuilt table stays in the
        // element after the write.
        item.shortLength = 0;
        item.longLength = uint32_t(table.size());
        item.value = std::move(table);
    }
    for (auto& c : el->children) {
        if (!c) continue;
        if (!WriteUInt16(sink, 0xFFFE) || !WriteUInt16(sink, 0xE000) || !WriteUInt32(sink, c->GetDataLength()) ||
            !WriteValue(c.get(), sink))
            return false;
    }
    return WriteSequenceDelimiter(sink);
}

// Writes the header, the items with their elements through WriteTag, which comes back here for
// nested sequences, and then the delimiters that undefined lengths call for. Defined lengths are
// written as stored, so they have to match the content before this runs.
bool MCDicom::WriteSequence(MCDicomTag* el, ByteSink& sink) {
    if (!WriteTagNumber(el, sink)) return false;
    if (explicitVR) {
        const std::string vr = WrittenVR(el);
        if (!sink.Write(vr.data(), 2) || !WriteUInt16(sink, 0)) return false;
    }
    if (!WriteUInt32(sink, el->GetLength())) return false;
    // The content of a sequence sent as UN is encoded with implicit VR, so explicitVR is switched
    // off around its items.
    const bool un = VREquals(el->GetVR(), "UN");
    for (auto& c : el->children) {
        if (!c) continue;
        const bool isItem = c->group == 0xFFFE && c->element == 0xE000;
        // A child that is not an item and has a defined length is written as a plain element. One
        // with undefined length is written with an item header in place of its own numbers.
        if (!c->IsUndefinedLength() && !isItem) {
            if (!WriteTag(sink, c.get())) return false;
            continue;
        }
        if (!WriteUInt16(sink, 0xFFFE) || !WriteUInt16(sink, 0xE000) || !WriteUInt32(sink, c->GetLength()))
            return false;
        const bool saved = explicitVR;
        if (un) explicitVR = false;
        bool ok = true;
        for (auto& k : c->children)
            if (k && !(ok = WriteTag(sink, k.get()))) break;
        // Restored before the result is tested, so a failed write does not leave the data set
        // marked as implicit.
        explicitVR = saved;
        if (!ok) return false;
        if (c->IsUndefinedLength() && !WriteItemDelimiter(sink)) return false;
    }
    // A sequence of defined length ends by its byte count; only an undefined length needs the
    // delimiter.
    return !el->IsUndefinedLength() || WriteSequenceDelimiter(sink);
}

// Chooses the form of one element, and the order of the tests matters: pixel data with children is
// encapsulated whatever its VR says, then come sequences, then native frames, then plain values. A
// null element writes nothing and counts as success.
bool MCDicom::WriteTag(ByteSink& sink, MCDicomTag* el) {
    if (!el) return true;
    const bool pixel = el->group == 0x7FE0 && el->element == 0x0010;
    const std::string vr = el->GetVR();
    if (pixel && !el->children.empty()) return WriteEncapsulatedPixelData(el, sink);
    if (VREquals(vr, "SQ")) return WriteSequence(el, sink);
    // Without a VR in the stream, an undefined length is what marks a sequence, so the element
    // takes that form whatever GetVR gives.
    if (!explicitVR && el->IsUndefinedLength()) return WriteSequence(el, sink);
    if (VREquals(vr, "UN") && el->IsUndefinedLength()) return WriteSequence(el, sink);
    if (!WriteTagNumber(el, sink)) return false;
    if (pixel && !el->parent && IsUncompressed() && el->IsFrameData()) {
        auto* fd = static_cast<MCFrameDataTag*>(el);
        const uint64_t total = fd->GetTotalFrameLength();
        // No frames have been set but the value is held as one block, so it is written like an
        // ordinary element.
        if (total == 0 && !el->value.empty()) return WriteVRAndLength(el, sink) && WriteValue(el, sink);
        el->shortLength = 0;
        // The length comes from the frames and is rounded up to even: 25 one-byte pixels give 26,
        // and the missing byte is written after the last frame. Both length fields are set so that
        // GetLength returns this value.
        el->longLength = uint32_t(total + (total & 1));
        if (!WriteVRAndLength(el, sink)) return false;
        const bool swap = !littleEndian && VREquals(vr, "OW");
        for (uint32_t i = 0; i < fd->GetFrameCount(); ++i) {
            const uint8_t* f = fd->GetFrame(i);
            const uint32_t n = fd->GetFrameLength(i);
            if (!swap) {
                if (n && !sink.Write(f, n)) return false;
                continue;
            }
            std::vector<uint8_t> copy;
            try {
                copy.assign(f, f + n);
            } catch (const std::bad_alloc&) {
                return false;
            }
            // Words are swapped in a copy, so the frame in memory keeps its order. The last byte
            // of an odd frame is left in place.
            for (std::size_t k = 0; k + 1 < copy.size(); k += 2) std::swap(copy[k], copy[k + 1]);
            if (!copy.empty() && !sink.Write(copy.data(), copy.size())) return false;
        }
        // An odd total keeps the value even with one padding byte.
        if (total & 1) {
            uint8_t zero = 0;
            return sink.Write(&zero, 1);
        }
        return true;
    }
    return WriteVRAndLength(el, sink) && WriteValue(el, sink);
}

// The meta group is explicit little endian whatever the data set uses, so both flags are forced
// and then put back, also after a failed write. WriteToSink needs them intact for the elements
// that follow.
bool MCDicom::WriteMetaHeader(ByteSink& sink) {
    const bool savedExplicit = explicitVR, savedLittle = littleEndian;
    explicitVR = true;
    littleEndian = true;
    bool ok = true;
    for (auto& t : tags_) {
        if (t->group != 0x0002) continue;
        if (!(ok = WriteTagNumber(t.get(), sink) && WriteVRAndLength(t.get(), sink) && WriteValue(t.get(), sink))) break;
    }
    explicitVR = savedExplicit;
    littleEndian = savedLittle;
    return ok;
}

namespace {
// An item is even in length, so a codec's stream of odd length copied from a source takes one
// trailing zero: JPEG decoders stop at the end-of-image marker and RLE finds its segments by their
// offsets, so neither reads it. Entries of the source's offset table move with the fragments they
// name; one that named no fragment is left for the table check to drop.
void PadOddFragments(MCDicomTag& pixels) {
    std::vector<std::pair<uint64_t, uint64_t>> moved;  // a fragment's start before and after padding
    uint64_t before = 0, after = 0;
    bool padded = false;
    for (std::size_t i = 1; i < pixels.children.size(); ++i) {
        MCDicomTag* fragment = pixels.children[i].get();
        if (!fragment) continue;
        const uint32_t length = fragment->GetDataLength();
        // Noted before the fragment is padded, so each pair links the old start to the new one.
        moved.emplace_back(before, after);
        before += 8 + uint64_t(length);
        // Bytes left in the file for a caller that reads them later are not made up here.
        if ((length & 1) && fragment->value.size() >= length) {
            fragment->PadToEvenLength(0x00);
            padded = true;
        }
        after += 8 + uint64_t(fragment->GetDataLength());
    }
    MCDicomTag* table = pixels.children.empty() ? nullptr : pixels.children[0].get();
    if (!padded || !table) return;
    std::vector<uint8_t>& entries = table->value;
    // Rounded down to whole 4-byte entries within the bytes really held, so TableEntry stays in
    // range.
    const std::size_t length = std::min<std::size_t>(table->GetDataLength(), entries.size()) / 4 * 4;
    for (std::size_t at = 0; at < length; at += 4) {
        const uint32_t entry = TableEntry(entries, at);
        // The pair (entry, 0) sorts at or before any pair with that old start, so lower_bound
        // lands on it if it exists. With fragments of 101 and 50 bytes the second start moves from
        // 109 to 110, and an entry of 109 is rewritten as 110.
        auto hit = std::lower_bound(moved.begin(), moved.end(), std::make_pair(uint64_t(entry), uint64_t(0)));
        if (hit == moved.end() || hit->first != entry || hit->second > 0xFFFFFFFFu) continue;
        for (int k = 0; k < 4; ++k) entries[at + std::size_t(k)] = uint8_t(hit->second >> (8 * k));
    }
}

// Every value is written at even length; odd ones copied from a source are padded by their VR.
void PadOddValues(MCDicom::TagList& elements, const MCVRPadding& table) {
    for (auto& p : elements) {
        MCDicomTag* t = p.get();
        if (!t) continue;
        const bool item = t->group == 0xFFFE && t->element == 0xE000;
        const bool pixel = t->group == 0x7FE0 && t->element == 0x0010;
        // Native frames are padded as they are written.
        if (pixel && !t->children.empty()) {
            PadOddFragments(*t);
            continue;
        }
        if (pixel && t->IsFrameData()) continue;
        if (item || VREquals(t->GetVR(), "SQ") || t->IsUndefinedLength()) {
            PadOddValues(t->children, table);
            continue;
        }
        // The VR as it will be written decides the padding byte, so an element with no known VR is
        // padded as UN.
        t->PadToEvenLength(MCVRPadding::GetEvenLengthPad(WrittenVR(t), table));
    }
}
}  // namespace

// The order of steps is fixed: the transfer syntax is applied before `explicitVR` is read, and
// values are padded before group lengths are computed, because padding changes the byte counts.
// After that come preamble, meta group and data set.
bool MCDicom::WriteToSink(ByteSink& outer) {
    if (partlyInFile_) {
        // Values left in the file it was read from would be written empty.
        errno = EINVAL;
        return false;
    }
    FaultSink sink(outer);
    ApplyTransferSyntax();
    PadOddValues(tags_, padding);
    if (explicitVR) UpdateGroupLengthsExplicit(tags_);
    else UpdateGroupLengthsImplicit(tags_);
    if (part10) {
        if (!sink.Write(preamble, 128) || !sink.Write("DICM", 4)) return false;
    }
    // Elements of groups 0000 and 0001 lead a bare data set; in a Part 10 file the meta group must
    // follow "DICM" directly, so there they come after it.
    auto writeLeading = [&](ByteSink& to) {
        for (auto& t : tags_) {
            if (t->group > 0x0001) continue;
            // Element 0000 of a group is its group length, which is written only while
            // keepGroupLengths is set.
            if (t->element == 0 && !keepGroupLengths) continue;
            if (!WriteTag(to, t.get())) return false;
        }
        return true;
    };
    if (!part10 && !writeLeading(sink)) return false;
    if (!WriteMetaHeader(sink)) return false;
    // Only what follows the meta group is compressed, so a deflated data set is first gathered in
    // memory and then passed to Deflate as a whole. Otherwise `out` is the sink itself.
    const bool deflated = IsDeflated(*this);
    MemorySink body;
    ByteSink& out = deflated ? static_cast<ByteSink&>(body) : static_cast<ByteSink&>(sink);
    if (part10 && !writeLeading(out)) return false;
    for (auto& t : tags_) {
        // Groups 0000 to 0002 have already been written by writeLeading and WriteMetaHeader.
        if (t->group <= 0x0002) continue;
        if (t->element == 0 && !keepGroupLengths) continue;
        if (!WriteTag(out, t.get())) return false;
    }
    // Goes through `out`, so these bytes become part of the compressed stream when the data set is
    // deflated.
    if (!trailingBytes.empty() && !out.Write(trailingBytes.data(), trailingBytes.size())) return false;
    if (deflated) return Deflate(body.bytes, sink);
    return true;
}

// Takes over the file: it is closed on success, on failure and when an exception passes through,
// so the caller must not close it again.
bool MCDicom::WriteToFile(std::FILE* file) {
    if (!file) return false;
    FileSink sink(file);
    bool ok = false;
    try {
        ok = WriteToSink(sink);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    // fclose writes out what stdio still buffers, so an error there means the file is incomplete
    // and the result must turn false.
    if (std::fclose(file) != 0) ok = false;
    return ok;
}

bool MCDicom::SaveFile(const std::string& path) {
    // The data set goes to a temporary file beside the target and replaces it only once it is
    // complete, so a failed save leaves the original as it was; the file keeps its owner, mode and
    // links, and a symbolic link keeps naming it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::string error;
    bool opened = false;
    // A new file gets the usual mode plus write permission for the owner: a mask of 022 gives
    // 0644, and a mask of 0222 still gives 0644.
    const bool ok = files::replaceFileSafely(
        path,
        [&](int fd) {
            // Being called at all shows that a file could be opened, which later decides between
            // the "cannot write" and "cannot open" messages.
            opened = true;
            FdSink fdSink(fd);
            BufferedSink buffered(fdSink);
            try {
                // Flush is part of the result: without it up to 64 KB at the end would be missing
                // from a save reported as good.
                return WriteToSink(buffered) && buffered.Flush();
            } catch (...) {
                // Nothing may leave the writer before its temporary is removed.
                return false;
            }
        },
        &error, (0666 & ~mask) | S_IWUSR);
    if (!ok)
        throw MCError(std::string(opened ? kCannotWriteFile : kCannotOpenFile) + ": " +
                      files::failureReason(error, path));
    return true;
}

// The padding byte is chosen here from the data set's own table and passed explicitly, so PadValue
// does not look it up in the element's table.
void MCDicom::PadTagValue(MCDicomTag* el) {
    if (!el) return;
    el->PadValue(nullptr, MCVRPadding::GetPadChar(el->GetVR(), padding));
}

void MCDicom::WriteMetaInformation(const std::string& transferSyntax, const std::string& sopClass,
                                   const std::string& sopInstance) {
    const uint8_t uiPad = MCVRPadding::GetPadChar("UI", padding);
    auto setText = [&](uint16_t e, const std::string& text, uint8_t pad) {
        std::string v = text;
        // Makes the length even before it is stored: the UID "1.2.840.10008.1.2.1" has 19
        // characters and is written as 20 bytes.
        if (v.size() & 1) v.push_back(char(pad));
        MCDicomTag t(0x0002, e);
        t.value.assign(v.begin(), v.end());
        t.SetLength(uint32_t(v.size()));
        SetTag(&t);
    };
    MCDicomTag version(0x0002, 0x0001);
    const uint8_t ver[2] = {0x00, 0x01};
    version.value.assign(ver, ver + 2);
    version.SetOwnVR("OB");
    // OB uses the long length form, so the 2 goes into longLength and the short field is cleared.
    version.shortLength = 0;
    version.longLength = 2;
    SetTag(&version);
    setText(0x0002, sopClass, uiPad);
    setText(0x0003, sopInstance, uiPad);
    setText(0x0010, transferSyntax, uiPad);
    StampImplementation();
    setText(0x0016, "QUARNETIX ", ' ');
    // StampImplementation has already updated the group length, but element 0016 was added after
    // it, so the sum is taken again.
    UpdateGroupLength(0x0002);
}

void MCDicom::StampImplementation() {
    auto setText = [&](uint16_t e, const std::string& text) {
        MCDicomTag t(0x0002, e);
        t.value.assign(text.begin(), text.end());
        t.SetLength(uint32_t(text.size()));
        // The class UID (0012) takes the padding byte for UI; the version name (0013) is text and
        // takes a space.
        t.PadToEvenLength(e == 0x0012 ? MCVRPadding::GetPadChar("UI", padding) : uint8_t(' '));
        SetTag(&t);
    };
    setText(0x0012, kImplementationClassUID);
    setText(0x0013, kImplementationVersionName);
    UpdateGroupLength(0x0002);
}

// Turns a bare data set into a Part 10 file in memory and returns at once if it already is one.
// The meta group is built last, when the syntax and both UIDs are known.
void MCDicom::PrepareForSave() {
    if (part10) return;
    // These are the UIDs of Explicit and Implicit VR Little Endian; a big endian data set replaces
    // the choice further down.
    std::string ts = explicitVR ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2";
    while (!tags_.empty() && tags_.front()->group <= 0x0002) RemoveTagAt(0);
    std::memset(preamble, 0, sizeof preamble);
    std::memcpy(magic, "DICM", 4);
    part10 = true;
    keepGroupLengths = true;
    // Defaults for a data set that names neither: the Secondary Capture class and a newly
    // generated instance UID. SOP Class UID (0008,0016) and SOP Instance UID (0008,0018) take
    // their place when present, so that the meta group agrees with the data set.
    std::string sopClass = "1.2.840.10008.5.1.4.1.1.7";
    std::string sopInstance = GenerateUID();
    // Cuts at the first zero byte, which GetValueString always supplies at the end, then drops
    // trailing spaces, so the UIDs are compared and padded afresh without old padding.
    auto raw = [](MCDicomTag* t) {
        std::string v = t->GetValueString();
        auto nul = v.find('\0');
        if (nul != std::string::npos) v.resize(nul);
        while (!v.empty() && v.back() == ' ') v.pop_back();
        return v;
    };
    if (MCDicomTag* c = FindTag(0x0008, 0x0016)) sopClass = raw(c).substr(0, 511);
    if (MCDicomTag* i = FindTag(0x0008, 0x0018)) sopInstance = raw(i).substr(0, 127);
    // DICOM defines no implicit big endian syntax, so explicit VR is switched on together with the
    // big endian UID.
    if (!littleEndian) {
        ts = "1.2.840.10008.1.2.2";
        explicitVR = true;
    }
    // Without Bits Stored (0028,0101) all allocated bits are taken as used: 16 allocated bits give
    // 16 stored and 15 as the high bit. High Bit (0028,0102) is set along with it so that the two
    // agree.
    if (!FindTag(0x0028, 0x0101)) {
        uint16_t stored = uint16_t(bitsAllocated);
        uint16_t high = uint16_t(bitsAllocated - 1);
        MCDicomTag bs(0x0028, 0x0101);
        bs.SetUInt16Value(&stored);
        PadTagValue(&bs);
        SetTag(&bs);
        MCDicomTag hb(0x0028, 0x0102);
        hb.SetUInt16Value(&high);
        PadTagValue(&hb);
        SetTag(&hb);
    }
    WriteMetaInformation(ts, sopClass, sopInstance);
}

}  // namespace tavren::dicom
