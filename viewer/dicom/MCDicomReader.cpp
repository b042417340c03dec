// Reading a data set from a Part 10 file or a bare data set.
//
// Files come from CDs, downloads and drag-and-drop, so every length is checked against the bytes
// that remain before anything is allocated, sequence nesting is bounded and a file that cannot be
// read is refused with a false result.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/dicomcore/DataSetScan.h"
#include "platform/dicomcore/DicomDictionary.h"
#include "platform/files/RegularFile.h"
#include "MCDicom.h"
#include "ReadMemory.h"
#include "ReadMonitor.h"
#include "LargePages.h"
#include "ParallelFor.h"
#include "platform/text/CodePage.h"
#include "platform/text/TextCodec.h"

namespace tavren::dicom {

namespace {
// Fragments of at least this many bytes in all are read side by side.
constexpr uint64_t kParallelFragmentBytes = uint64_t(1) << 20;
const char* const kDeflatedSyntax = "1.2.840.10008.1.2.1.99";

// Bytes are read or inflated into the buffer right after it grows: filling it with zeros first
// would take the memory of every page at once, also of the room a deflated data set may not use.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... A>
    void construct(U* p, A&&... a) { ::new (static_cast<void*>(p)) U(std::forward<A>(a)...); }
};
using ReadBuffer = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// A read reports to its monitor this often: every so many elements and items.
constexpr uint64_t kNodesPerReport = 4096;
// A deflated data set is fed to the inflater in pieces of this size, never read whole first.
constexpr std::size_t kInflateInput = std::size_t(1) << 20;
// Gaps up to this size are read over rather than sought past.
constexpr std::size_t kSkipForward = 4096;
// Pages of the buffer are given back in steps of at least this many bytes.
constexpr uint64_t kReleaseStep = uint64_t(4) << 20;

struct FileCloser {
    std::FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};
}  // namespace

class MCDicom::Reader {
public:
    Reader(MCDicom& ds, std::FILE* file) : ds_(ds), file_(file) {}

    // bufferMode: 0 file mode, 1 whole file in memory, 2 first 4096 bytes growing on demand.
    bool Run(int bufferMode, bool raw);
    // Why the read was refused for the memory its elements need; empty otherwise.
    std::string refusal;

private:
    MCDicom& ds_;
    std::FILE* file_;
    ReadBuffer buf_;
    bool memory_ = false;
    uint64_t size_ = 0;
    uint64_t buffered_ = 0;
    uint64_t pos_ = 0;
    uint64_t filePos_ = UINT64_MAX;
    // The buffer's bytes before this offset were given back (ReleaseBuffered).
    uint64_t released_ = 0;
    // The buffer holds an inflated data set, read once from its start to its end.
    bool inflated_ = false;
    int depth_ = 0;
    // Elements and items made so far: each costs an object, and empty items cost the file eight
    // bytes apiece.
    uint64_t nodes_ = 0;
    // How many may be made: the parsers' count, or for a whole-file read (a DICOMDIR's) as many as
    // the memory available holds.
    uint64_t maxNodes_ = kMaxDataSetElements;
    bool boundByMemory_ = false;
    // False past the bound, at once (a hostile file is refused before it costs more), or when the
    // monitor stops the read.
    bool Counted() {
        if (++nodes_ > maxNodes_) return PastBound();
        return nodes_ % kNodesPerReport != 0 || ReadGoesOn(pos_, size_);
    }
    bool PastBound() {
        if (boundByMemory_) refusal = ElementsPastMemory(maxNodes_);
        return false;
    }
    // Fragments of the Pixel Data whose bytes are read once every fragment has been found.
    bool deferFragments_ = false;
    std::vector<DeferredFragment> pending_;
    // Long values not read (leaveLargeValues), handed to the data set once the read succeeded,
    // and whether bytes after the last element were passed by.
    std::vector<DeferredFragment> leftInFile_;
    bool trailingLeft_ = false;
    bool LeavesInFile(uint64_t length) const {
        return ds_.leaveLargeValues && !memory_ && file_ && fileno(file_) >= 0 && length > kLargeValueBytes;
    }
    bool KeepLeftInFile();

    bool HasBytes(uint64_t n);
    void ReleaseBuffered(uint64_t end);
    bool ReadMore(uint64_t n);
    bool ReadAt(uint64_t at, void* dst, std::size_t n);
    bool Read(void* dst, std::size_t n) {
        if (!ReadAt(pos_, dst, n)) return false;
        pos_ += n;
        return true;
    }
    uint16_t U16(const uint8_t* p) const { return ds_.littleEndian ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]); }
    uint32_t U32(const uint8_t* p) const {
        return ds_.littleEndian ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)
                                : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }

    bool Parse();
    bool IsPapyrus();
    bool Probe(bool little);
    bool ReadMetaHeader();
    bool ReadTags();
    bool ReadSequence(MCDicomTag* el);
    bool ReadItem(MCDicomTag* item);
    bool ReadEncapsulatedPixelData(MCDicomTag* el);
    bool JoinFrameFragments(MCDicomTag* el, int64_t frames);
    bool ReadOffsetTable(MCDicomTag* el);
    bool FragmentsWithinBound();
    bool ReadFragments(MCDicomTag* el);
    bool ReadFragment(MCDicomTag* el, uint16_t g, uint16_t e);
    bool ReadPendingFragments();
    bool ReadTagNumber(uint16_t& g, uint16_t& e);
    bool PeekDelimiter(uint16_t element);
    bool ReadDelimiter();
    bool ReadLength32(uint32_t& len);
    bool ReadVRAndLength(MCDicomTag* el);
    bool ReadValue(MCDicomTag* el, bool topLevel);
    bool ReadChildElements(MCDicomTag* item, uint64_t end, bool undefined);
    bool KeepTrailingBytes();
    bool ReadElementsAfterPixelData();
    bool InflateRest();
    bool InflatePass(uint64_t start, uint8_t* out, uint64_t room, uint64_t& produced);
    static bool IsSequence(const MCDicomTag* el, bool explicitVR);
};

bool MCDicom::Reader::ReadAt(uint64_t at, void* dst, std::size_t n) {
    if (n == 0) return true;
    if (at + n > size_) return false;
    if (memory_) {
        if (at + n > buffered_ && !ReadMore(at + n - buffered_)) return false;
        if (at + n > buffered_) return false;
        std::memcpy(dst, buf_.data() + at, n);
        return true;
    }
    if (!file_) return false;
    if (filePos_ != at && at > filePos_ && at - filePos_ <= kSkipForward) {
        // A short way forward is read over: a seek would throw away the stream's buffer, and a
        // file of millions of small fragments would be read again for every one of them.
        uint8_t skipped[kSkipForward];
        const std::size_t gap = std::size_t(at - filePos_);
        const std::size_t got = std::fread(skipped, 1, gap, file_);
        filePos_ += got;
        if (got != gap) return false;
    } else if (filePos_ != at && fseeko(file_, off_t(at), SEEK_SET) != 0) {
        return false;
    }
    std::size_t got = std::fread(dst, 1, n, file_);
    filePos_ = at + got;
    return got == n;
}

// The pages of the buffer up to `end` that no element after the Pixel Data reads again go back to
// the system once their frames hold the bytes: a deflated file's pixels are held once, not twice.
void MCDicom::Reader::ReleaseBuffered(uint64_t end) {
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t base = reinterpret_cast<uintptr_t>(buf_.data());
    const uintptr_t from = (base + released_ + page - 1) / page * page;
    const uintptr_t to = (base + end) / page * page;
    if (to > from + kReleaseStep) {
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        released_ = to - base;
    }
}

bool MCDicom::Reader::HasBytes(uint64_t n) {
    if (pos_ + n > size_ || pos_ + n < pos_) return false;
    if (!memory_) return true;
    if (buffered_ >= pos_ + n) return true;
    return ReadMore(pos_ + n - buffered_) && buffered_ >= pos_ + n;
}

bool MCDicom::Reader::ReadMore(uint64_t n) {
    if (buffered_ >= size_ || !file_) return false;
    uint64_t grow = std::min<uint64_t>(std::max<uint64_t>(n, 4096), size_ - buffered_);
    try {
        buf_.resize(buffered_ + grow);
    } catch (const std::bad_alloc&) {
        size_ = 0;
        return false;
    }
    if (fseeko(file_, off_t(buffered_), SEEK_SET) != 0 ||
        std::fread(buf_.data() + buffered_, 1, grow, file_) != grow) {
        return false;
    }
    buffered_ += grow;
    return true;
}

bool MCDicom::Reader::Run(int bufferMode, bool raw) {
    if (!file_) return false;
    if (fseeko(file_, 0, SEEK_END) != 0) return false;
    off_t end = ftello(file_);
    if (end < 0 || fseeko(file_, 0, SEEK_SET) != 0) return false;
    size_ = uint64_t(end);
    ds_.fileSize = size_;
    filePos_ = 0;
    if (bufferMode != 0) {
        memory_ = true;
        uint64_t want = bufferMode == 1 ? size_ : std::min<uint64_t>(size_, 4096);
        if (want > 0) {
            try {
                buf_.resize(want);
            } catch (const std::bad_alloc&) {
                return false;
            }
            if (std::fread(buf_.data(), 1, want, file_) != want) return false;
        }
        buffered_ = want;
        if (bufferMode == 1) {
            maxNodes_ = ElementsWithinMemory();
            boundByMemory_ = true;
        }
        // A file large enough to hold more elements and items than may be kept (eight bytes each
        // at the least) is walked first without building them: more directory records than the
        // memory holds are refused at the cost of the file, not of an object for each.
        if (bufferMode == 1 && size_ / 8 > maxNodes_) {
            const DataSetScan scan = ScanFileBytes(buf_.data(), size_, kDefaultMaxInflatedBytes, maxNodes_);
            if (scan.verdict == DataSetScan::Verdict::TooMany) return PastBound();
            if (scan.pastBounds()) return false;
        }
    }
    if (raw) {
        ds_.part10 = false;
        ds_.explicitVR = false;
        ds_.littleEndian = true;
        ds_.keepGroupLengths = false;
        pos_ = 0;
        return ReadTags() && KeepLeftInFile();
    }
    return Parse() && KeepLeftInFile();
}

bool MCDicom::Reader::KeepLeftInFile() {
    if (leftInFile_.empty() && !trailingLeft_) return true;
    ds_.partlyInFile_ = true;
    if (leftInFile_.empty()) return true;
    if (ds_.deferredFile_ < 0) {
        ds_.deferredFile_ = ::fcntl(fileno(file_), F_DUPFD_CLOEXEC, 0);
        if (ds_.deferredFile_ < 0) return false;
    }
    for (const DeferredFragment& p : leftInFile_) ds_.deferred_[p.item] = p;
    return true;
}

bool MCDicom::Reader::Probe(bool little) {
    uint8_t b[4];
    if (!ReadAt(pos_, b, 4)) return false;
    uint16_t g = little ? uint16_t(b[0] | (b[1] << 8)) : uint16_t((b[0] << 8) | b[1]);
    uint16_t e = little ? uint16_t(b[2] | (b[3] << 8)) : uint16_t((b[2] << 8) | b[3]);
    return g <= 0x0028 && e <= 0x0028;
}

bool MCDicom::Reader::IsPapyrus() {
    uint8_t b[7];
    if (!ReadAt(memory_ ? 0 : 132, b, 7)) return false;
    return EqualsNoCase(std::string_view(reinterpret_cast<char*>(b), 7), "PAPYRUS");
}

bool MCDicom::Reader::Parse() {
    if (size_ < 132) {
        ds_.part10 = false;
        ds_.explicitVR = false;
        pos_ = 0;
        ds_.littleEndian = Probe(true);
        if (!ds_.littleEndian && !Probe(false)) return false;
        return ReadTags();
    }
    if (!ReadAt(0, ds_.preamble, 128) || !ReadAt(128, ds_.magic, 4)) return false;
    if (IsPapyrus()) return false;
    ds_.part10 = std::memcmp(ds_.magic, "DICM", 4) == 0;
    if (ds_.part10) {
        pos_ = 132;
        if (!Probe(true) && !Probe(false)) return false;
        if (!ReadMetaHeader()) return false;
        if (!ds_.ApplyTransferSyntax()) {
            // Meta information without a transfer syntax: the data set says what it is.
            uint8_t vr[2];
            if (!ReadAt(pos_ + 4, vr, 2)) return false;
            std::string_view code(reinterpret_cast<char*>(vr), 2);
            ds_.explicitVR = EqualsNoCase(code, "AE") || IsKnownVR(code);
            ds_.littleEndian = Probe(true) || !Probe(false);
        }
        if (MCDicomTag* ts = ds_.FindTag(0x0002, 0x0010); ts && EqualsNoCase(TrimBlanks(ts->GetValueString(), true), kDeflatedSyntax)) {
            if (!InflateRest()) return false;
        }
        return ReadTags();
    }
    uint8_t vr[2];
    if (!ReadAt(4, vr, 2)) return false;
    std::string_view code(reinterpret_cast<char*>(vr), 2);
    ds_.explicitVR = EqualsNoCase(code, "AE") || IsKnownVR(code);
    pos_ = 0;
    ds_.littleEndian = Probe(true);
    if (!ds_.littleEndian && !Probe(false) && !ds_.headerOnly) return false;
    if (ds_.explicitVR) {
        if (ReadTags()) return true;
        ds_.DropDeferredFragments();
        leftInFile_.clear();
        trailingLeft_ = false;
        ds_.tags_.clear();
        ds_.sorted_ = true;
        ds_.trailingBytes.clear();
        pos_ = 0;
        ds_.explicitVR = false;
        ds_.littleEndian = Probe(true);
        if (!ds_.littleEndian && !Probe(false)) return false;
    }
    return ReadTags();
}

// One pass of the inflater over the deflated rest of the file (from `start`), fed a piece at a
// time and never read whole. With `out` the bytes land there (exactly `room` of them); without,
// they are only counted, and a stream that passes `room` stops there.
bool MCDicom::Reader::InflatePass(uint64_t start, uint8_t* out, uint64_t room, uint64_t& produced) {
    const uint64_t compressed = size_ - start;
    std::vector<uint8_t> in, scratch;
    try {
        in.resize(std::size_t(std::min<uint64_t>(compressed, kInflateInput)));
        if (!out) scratch.resize(kInflateInput);
    } catch (const std::bad_alloc&) {
        return false;
    }
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
    struct End {
        z_stream& zs;
        ~End() { inflateEnd(&zs); }
    } end{zs};
    produced = 0;
    uint64_t fed = 0;
    for (;;) {
        if (zs.avail_in == 0 && fed < compressed) {
            const std::size_t piece = std::size_t(std::min<uint64_t>(compressed - fed, in.size()));
            if (!ReadAt(start + fed, in.data(), piece)) return false;
            fed += piece;
            zs.next_in = in.data();
            zs.avail_in = uInt(piece);
            // Counting is half of the work, filling the other half.
            if (!ReadGoesOn((out ? compressed : 0) + fed, 2 * compressed)) return false;
        }
        if (out) {
            zs.next_out = out + produced;
            zs.avail_out = uInt(std::min<uint64_t>(room - produced, uint64_t(1) << 30));
        } else {
            zs.next_out = scratch.data();
            zs.avail_out = uInt(scratch.size());
        }
        const uInt before = zs.avail_out;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        if (produced > room) return false;
        if (rc == Z_STREAM_END) return !out || produced == room;
        if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
        // More to come with the room used up: past what is let in.
        if (out && produced == room && rc == Z_BUF_ERROR) return false;
        // The stream ends before its end block: the file was cut.
        if (zs.avail_in == 0 && fed == compressed && before == zs.avail_out) return false;
    }
}

// The deflated data set follows the meta group; it is parsed from an inflated copy. It is
// inflated twice from the file, a piece at a time: once only counting, so that one inflating past
// the bound is refused having held nothing, then into one buffer of the exact size.
bool MCDicom::Reader::InflateRest() {
    const uint64_t start = pos_;
    uint64_t inflated = 0;
    if (!InflatePass(start, nullptr, kDefaultMaxInflatedBytes, inflated)) return false;
    ReadBuffer out;
    try {
        out.resize(start + inflated);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!ReadAt(0, out.data(), start)) return false;
    uint64_t filled = 0;
    if (!InflatePass(start, out.data() + start, inflated, filled)) return false;
    buf_ = std::move(out);
    memory_ = true;
    inflated_ = true;
    file_ = nullptr;
    size_ = buffered_ = buf_.size();
    ds_.fileSize = size_;
    return true;
}

bool MCDicom::Reader::ReadTagNumber(uint16_t& g, uint16_t& e) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    g = U16(b);
    e = U16(b + 2);
    return true;
}

bool MCDicom::Reader::PeekDelimiter(uint16_t element) {
    uint8_t b[4];
    if (!ReadAt(pos_, b, 4)) return false;
    return U16(b) == 0xFFFE && U16(b + 2) == element;
}

bool MCDicom::Reader::ReadDelimiter() {
    uint8_t b[8];
    return Read(b, 8);
}

bool MCDicom::Reader::ReadLength32(uint32_t& len) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    len = U32(b);
    return true;
}

bool MCDicom::Reader::ReadMetaHeader() {
    for (;;) {
        uint16_t g, e;
        if (!ReadTagNumber(g, e)) return false;
        if (g != 0x0002) {
            pos_ -= 4;
            return true;
        }
        if (!Counted()) return false;
        auto el = std::make_unique<MCDicomTag>(g, e);
        if (!ReadVRAndLength(el.get())) return false;
        const uint32_t len = el->GetLength();
        if (len == kUndefinedLength || VREquals(el->OwnVR(), "SQ") || !HasBytes(len)) return false;
        if (len && !ReadValue(el.get(), false)) return false;
        pos_ += len;
        if (!ds_.AppendTag(std::move(el))) return false;
    }
}

bool MCDicom::Reader::ReadVRAndLength(MCDicomTag* el) {
    if (!ds_.explicitVR) {
        el->shortLength = 0;
        if (!ReadLength32(el->longLength)) return false;
    } else {
        uint8_t b[4];
        if (!Read(b, 4)) return false;
        char code[2] = {char(b[0]), char(b[1])};
        el->SetOwnVR(std::string_view(code, code[0] ? (code[1] ? 2 : 1) : 0));
        el->shortLength = U16(b + 2);
        el->longLength = 0;
        if (el->shortLength == 0 && IsLongLengthVR(std::string_view(code, 2))) {
            if (!ReadLength32(el->longLength)) return false;
        }
    }
    el->valueOffset = pos_;
    return true;
}

bool MCDicom::Reader::ReadValue(MCDicomTag* el, bool topLevel) {
    el->valueOffset = pos_;
    const uint32_t len = el->GetDataLength();
    if (!HasBytes(len)) return false;
    if (LeavesInFile(len)) {
        leftInFile_.push_back({el, pos_, len});
        return true;
    }
    if (topLevel && el->IsFrameData() && el->group == 0x7FE0 && el->element == 0x0010) {
        auto* fd = static_cast<MCFrameDataTag*>(el);
        const MCDicom::NativeFrames layout = ds_.NativeFrameLayout(len, ds_.framesOnDemand);
        const uint64_t block = layout.block, count = layout.count, surplus = layout.surplus;
        const bool swap = !ds_.littleEndian && VREquals(el->GetVR(), "OW");
        for (uint64_t f = 0; f < count; ++f) {
            if (!ReadGoesOn(pos_ + f * block, size_)) return false;
            std::vector<uint8_t> frame;
            const uint64_t at = pos_ + f * block, n = block + (f + 1 == count ? surplus : 0);
            try {
                if (memory_ && at + n <= buffered_) {
                    frame.assign(buf_.data() + at, buf_.data() + at + n);
                    if (inflated_) ReleaseBuffered(at + n);
                } else {
                    frame.resize(n);
                    if (!ReadAt(at, frame.data(), frame.size())) return false;
                }
            } catch (const std::bad_alloc&) {
                return false;
            }
            if (swap)
                for (std::size_t i = 0; i + 1 < frame.size(); i += 2) std::swap(frame[i], frame[i + 1]);
            fd->AddFrame(std::move(frame));
        }
        return true;
    }
    try {
        el->value.resize(len);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!ReadAt(pos_, el->value.data(), len)) return false;
    if (!ds_.littleEndian) {
        const std::string vr = el->GetVR();
        std::size_t unit = 0;
        if (VREquals(vr, "OW") || VREquals(vr, "SS") || VREquals(vr, "US")) unit = 2;
        else if (VREquals(vr, "AT") || VREquals(vr, "SL") || VREquals(vr, "UL") || VREquals(vr, "FL") ||
                 VREquals(vr, "OF") || VREquals(vr, "OL")) unit = 4;
        else if (VREquals(vr, "FD") || VREquals(vr, "OD") || VREquals(vr, "SV") || VREquals(vr, "UV") ||
                 VREquals(vr, "OV")) unit = 8;
        if (unit)
            for (std::size_t i = 0; i + unit <= el->value.size(); i += unit)
                std::reverse(el->value.begin() + std::ptrdiff_t(i), el->value.begin() + std::ptrdiff_t(i + unit));
    }
    return true;
}

bool MCDicom::Reader::IsSequence(const MCDicomTag* el, bool explicitVR) {
    const std::string vr = el->GetVR();
    const bool undefined = el->GetLength() == kUndefinedLength;
    return VREquals(vr, "SQ") || (!explicitVR && undefined) || (VREquals(vr, "UN") && undefined);
}

bool MCDicom::Reader::KeepTrailingBytes() {
    if (pos_ > size_) return false;
    const uint64_t n = size_ - pos_;
    if (n == 0) return true;
    if (LeavesInFile(n)) {
        trailingLeft_ = true;
        return true;
    }
    try {
        ds_.trailingBytes.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return ReadAt(pos_, ds_.trailingBytes.data(), n);
}

// What follows Pixel Data is read as elements when it is a well-formed run of elements of higher
// groups to the end of the file (trailing padding, signatures); anything else is kept as raw bytes
// and written back unchanged.
bool MCDicom::Reader::ReadElementsAfterPixelData() {
    const uint64_t start = pos_;
    const std::size_t kept = ds_.tags_.size();
    const std::size_t keptInFile = leftInFile_.size();
    const bool wasSorted = ds_.sorted_;
    uint32_t lastKey = 0x7FE00010;
    bool ok = true;
    while (ok && pos_ < size_) {
        uint16_t g, e;
        if (!ReadTagNumber(g, e)) {
            ok = false;
            break;
        }
        const uint32_t key = (uint32_t(g) << 16) | e;
        if (key <= lastKey || g == 0xFFFE) {
            ok = false;
            break;
        }
        lastKey = key;
        if (!Counted()) {
            ok = false;
            break;
        }
        auto el = std::make_unique<MCDicomTag>(g, e);
        if (!ReadVRAndLength(el.get())) {
            ok = false;
            break;
        }
        if (IsSequence(el.get(), ds_.explicitVR)) {
            ok = ReadSequence(el.get());
        } else {
            const uint32_t len = el->GetLength();
            ok = len != kUndefinedLength && HasBytes(len) && (len == 0 || ReadValue(el.get(), false));
            if (ok) pos_ += len;
        }
        if (ok) ok = ds_.AppendTag(std::move(el));
    }
    if (ok && pos_ == size_) return true;
    ds_.tags_.resize(kept);
    leftInFile_.resize(keptInFile);
    ds_.sorted_ = wasSorted;
    pos_ = start;
    return KeepTrailingBytes();
}

bool MCDicom::Reader::ReadTags() {
    ds_.keepGroupLengths = false;
    uint16_t g, e;
    if (!ReadTagNumber(g, e)) return false;
    int count = 0;
    for (;;) {
        if (e == 0) ds_.keepGroupLengths = true;
        const bool pixel = g == 0x7FE0 && e == 0x0010;
        if (ds_.headerOnly && pixel) return true;
        if ((count > 50 && g == 0x0000) || g == 0x8000) return false;
        if (!Counted()) return false;
        std::unique_ptr<MCDicomTag> el;
        if (pixel) {
            ds_.UpdateImageAttributes();
            el = std::make_unique<MCFrameDataTag>(g, e);
        } else {
            el = std::make_unique<MCDicomTag>(g, e);
        }
        if (!ReadVRAndLength(el.get())) return false;
        ++count;
        if (IsSequence(el.get(), ds_.explicitVR)) {
            if (!ReadSequence(el.get())) return false;
            if (!ds_.AppendTag(std::move(el))) return false;
            if (pos_ == size_) return true;
        } else if (pixel && (!ds_.IsUncompressed() || el->IsUndefinedLength())) {
            if (!ReadEncapsulatedPixelData(el.get())) return false;
            if (!ds_.AppendTag(std::move(el))) return false;
            if (pos_ == size_) return true;
            if (pos_ > size_) return false;
            return ReadElementsAfterPixelData();
        } else {
            const uint32_t len = el->GetLength();
            if (len == kUndefinedLength || !HasBytes(len)) return false;
            if (len && !ReadValue(el.get(), true)) return false;
            if (pixel && !ds_.explicitVR) {
                int16_t bits = 0;
                for (auto& t : ds_.tags_)
                    if (t->group == 0x0028 && t->element == 0x0100) bits = int16_t(t->GetUnsigned());
                if (bits > 8) el->SetOwnVR("OW");
            }
            const bool isPart10 = ds_.part10;
            const bool isSyntax = g == 0x0002 && e == 0x0010;
            if (!ds_.AppendTag(std::move(el))) return false;
            if (!isPart10 && isSyntax) ds_.ApplyTransferSyntax();
            pos_ += len;
            if (pos_ == size_) return true;
            if (pixel) {
                if (pos_ > size_) return false;
                return ReadElementsAfterPixelData();
            }
        }
        if (!ReadTagNumber(g, e)) return false;
    }
}

bool MCDicom::Reader::ReadSequence(MCDicomTag* el) {
    if (++depth_ > kMaxSequenceDepth) return false;
    struct Leave {
        int& d;
        ~Leave() { --d; }
    } leave{depth_};
    el->valueOffset = pos_;
    const bool un = VREquals(el->GetVR(), "UN");
    if (el->IsUndefinedLength()) {
        for (;;) {
            if (PeekDelimiter(0xE0DD)) return ReadDelimiter();
            uint16_t g, e;
            if (!ReadTagNumber(g, e) || g != 0xFFFE || e != 0xE000 || !Counted()) return false;
            auto item = std::make_unique<MCDicomTag>(g, e);
            if (!ReadLength32(item->longLength)) return false;
            item->shortLength = 0;
            const bool saved = ds_.explicitVR;
            if (un) ds_.explicitVR = false;
            const bool ok = ReadItem(item.get());
            ds_.explicitVR = saved;
            if (!ok) return false;
            el->AddItem(std::move(item));
        }
    }
    const uint32_t length = el->GetLength();
    if (length == 0) return true;
    if (!HasBytes(length)) return false;
    int64_t total = 0;
    while (total < int64_t(length)) {
        uint16_t g, e;
        if (!ReadTagNumber(g, e) || g != 0xFFFE || e != 0xE000 || !Counted()) return false;
        auto item = std::make_unique<MCDicomTag>(g, e);
        if (!ReadLength32(item->longLength)) return false;
        item->shortLength = 0;
        if (item->longLength != 0) {
            const bool saved = ds_.explicitVR;
            if (un) ds_.explicitVR = false;
            const bool ok = ReadItem(item.get());
            ds_.explicitVR = saved;
            if (!ok) return false;
        }
        // Measured without refreshing the item's length: it stays as the file has it.
        const uint32_t asRead = item->longLength;
        total += ds_.GetItemLength(item.get());
        item->longLength = asRead;
        el->AddItem(std::move(item));
    }
    return true;
}

bool MCDicom::Reader::ReadItem(MCDicomTag* item) {
    const uint32_t length = item->GetLength();
    item->valueOffset = pos_;
    if (length == 0) return true;
    if (length == kUndefinedLength) return ReadChildElements(item, 0, true);
    // An item whose length runs past the end of the file (seen in directories) is read up to the
    // end; its elements are still checked one by one, and a save writes its true length.
    return ReadChildElements(item, std::min<uint64_t>(pos_ + length, size_), false);
}

bool MCDicom::Reader::ReadChildElements(MCDicomTag* item, uint64_t end, bool undefined) {
    for (;;) {
        if (undefined) {
            if (PeekDelimiter(0xE00D)) return ReadDelimiter();
        } else if (pos_ >= end) {
            return true;
        }
        uint16_t g, e;
        if (!ReadTagNumber(g, e) || !Counted()) return false;
        auto el = std::make_unique<MCDicomTag>(g, e);
        el->parent = item;
        if (!ReadVRAndLength(el.get())) return false;
        const bool pixel = g == 0x7FE0 && e == 0x0010;
        bool structural = false;
        if (pixel && el->IsUndefinedLength()) {
            el->valueOffset = pos_;
            if (!ReadOffsetTable(el.get()) || !ReadFragments(el.get())) return false;
            structural = true;
        } else if (IsSequence(el.get(), ds_.explicitVR)) {
            if (!ReadSequence(el.get())) return false;
            structural = true;
        } else {
            const uint32_t len = el->GetLength();
            if (len == kUndefinedLength || !HasBytes(len)) return false;
            if (len && !ReadValue(el.get(), false)) return false;
            pos_ += len;
        }
        item->AddItem(std::move(el));
        if (structural && pos_ == size_) return true;
    }
}

// The fragments of the data set's own Pixel Data are found first and then read straight from the
// file, side by side when they are large, or left there for a caller that asked for it
// (deferFragments).
bool MCDicom::Reader::ReadEncapsulatedPixelData(MCDicomTag* el) {
    el->valueOffset = pos_;
    if (el->IsUndefinedLength() && !FragmentsWithinBound()) return false;
    deferFragments_ = !memory_ && file_ && fileno(file_) >= 0 && ds_.littleEndian;
    pending_.clear();
    const bool found = ReadOffsetTable(el) && ReadFragments(el);
    deferFragments_ = false;
    if (!found) return false;
    const int64_t frames = ds_.frameCount;
    if (!ds_.joinFrameFragments || frames <= 0 || el->children.size() <= std::size_t(frames) + 1)
        return ReadPendingFragments();
    // The frames' fragments are joined from their bytes, which are read now.
    std::vector<DeferredFragment> pending = std::move(pending_);
    pending_.clear();
    return (pending.empty() || (file_ && MCDicom::FillFragments(fileno(file_), pending))) &&
           JoinFrameFragments(el, frames);
}

namespace {

uint32_t LE32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

// Where each frame starts among the fragments (indexes into `fragments`), or empty when nothing
// tells the frames apart.
std::vector<std::size_t> FrameStarts(const MCDicomTag& table, const std::vector<MCDicomTag*>& fragments,
                                     std::size_t frames) {
    std::vector<std::size_t> starts;
    if (frames == 1) return {0};
    const uint32_t tableLength = table.GetDataLength();
    if (tableLength == frames * 4 && table.value.size() >= tableLength) {
        uint64_t at = 0;
        std::size_t entry = 0;
        for (std::size_t i = 0; i < fragments.size() && entry < frames; ++i) {
            if (at == LE32(table.value.data() + 4 * entry)) {
                starts.push_back(i);
                ++entry;
            }
            at += 8 + uint64_t(fragments[i]->GetDataLength());
        }
        if (starts.size() == frames && starts.front() == 0) return starts;
        starts.clear();
    }
    // JPEG and JPEG-LS streams begin with SOI, JPEG 2000 codestreams with SOC.
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        const std::vector<uint8_t>& v = fragments[i]->value;
        if (v.size() >= 2 && v[0] == 0xFF && (v[1] == 0xD8 || v[1] == 0x4F)) starts.push_back(i);
    }
    if (starts.size() == frames && starts.front() == 0) return starts;
    return {};
}

}  // namespace

bool MCDicom::Reader::JoinFrameFragments(MCDicomTag* el, int64_t frames) {
    std::vector<MCDicomTag*> fragments;
    for (std::size_t i = 1; i < el->children.size(); ++i) fragments.push_back(el->children[i].get());
    const std::vector<std::size_t> starts = FrameStarts(*el->children[0], fragments, std::size_t(frames));
    if (starts.empty()) return true;
    std::vector<std::unique_ptr<MCDicomTag>> joined;
    try {
        for (std::size_t f = 0; f < starts.size(); ++f) {
            const std::size_t end = f + 1 < starts.size() ? starts[f + 1] : fragments.size();
            uint64_t length = 0;
            for (std::size_t i = starts[f]; i < end; ++i) length += fragments[i]->value.size();
            if (length >= kUndefinedLength) return true;
            auto item = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
            item->parent = el;
            std::vector<uint8_t> bytes;
            bytes.reserve(std::size_t(length));
            for (std::size_t i = starts[f]; i < end; ++i)
                bytes.insert(bytes.end(), fragments[i]->value.begin(), fragments[i]->value.end());
            item->SetValueBytes(bytes.data(), uint32_t(bytes.size()));
            item->valueOffset = fragments[starts[f]]->valueOffset;
            joined.push_back(std::move(item));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    el->children.resize(1);
    for (auto& item : joined) el->children.push_back(std::move(item));
    return true;
}

// Counts the items of the Pixel Data (8 bytes each on the wire) without making them: more than the
// bound is refused before an object is built for any.
bool MCDicom::Reader::FragmentsWithinBound() {
    const uint64_t start = pos_;
    uint64_t at = start, items = 0;
    bool within = true;
    for (;;) {
        uint8_t b[8];
        if (!ReadAt(at, b, 8)) break;  // left for the reader to refuse in its own words
        if (U16(b) != 0xFFFE || U16(b + 2) != 0xE000) break;
        const uint32_t length = U32(b + 4);
        if (length == kUndefinedLength || ++items + nodes_ > maxNodes_) {
            within = length == kUndefinedLength || PastBound();
            break;
        }
        at += 8 + uint64_t(length);
        if (items % kNodesPerReport == 0 && !ReadGoesOn(at, size_)) {
            within = false;
            break;
        }
    }
    pos_ = start;
    return within;
}

bool MCDicom::Reader::ReadOffsetTable(MCDicomTag* el) {
    uint16_t g, e;
    if (!ReadTagNumber(g, e) || g != 0xFFFE || e != 0xE000) return false;
    return ReadFragment(el, g, e);
}

// The offset table and every fragment: an item with a defined length and its value.
bool MCDicom::Reader::ReadFragment(MCDicomTag* el, uint16_t g, uint16_t e) {
    if (!Counted()) return false;
    auto frag = std::make_unique<MCDicomTag>(g, e);
    if (!ReadLength32(frag->longLength) || frag->longLength == kUndefinedLength || !HasBytes(frag->longLength))
        return false;
    frag->shortLength = 0;
    if (deferFragments_ && frag->longLength) {
        frag->valueOffset = pos_;
        pending_.push_back({frag.get(), pos_, frag->longLength});
    } else if (frag->longLength && !ReadValue(frag.get(), false)) {
        return false;
    }
    pos_ += frag->longLength;
    el->AddItem(std::move(frag));
    return true;
}

bool MCDicom::Reader::ReadFragments(MCDicomTag* el) {
    if (el->IsUndefinedLength()) {
        for (;;) {
            uint16_t g, e;
            if (!ReadTagNumber(g, e) || g != 0xFFFE) return false;
            if (e == 0xE0DD) {
                uint32_t dummy;
                return ReadLength32(dummy);
            }
            if (e != 0xE000 || !ReadFragment(el, g, e)) return false;
        }
    }
    int64_t total = 0;
    for (auto& c : el->children) total += int64_t(c->GetDataLength()) + 8;
    while (total < int64_t(el->GetLength())) {
        uint16_t g, e;
        if (!ReadTagNumber(g, e) || g != 0xFFFE) return false;
        total += 4;
        if (e == 0xE0DD) {
            uint32_t dummy;
            if (!ReadLength32(dummy)) return false;
            total += 4;
        } else if (e == 0xE000) {
            if (!ReadFragment(el, g, e)) return false;
            total += int64_t(el->children.back()->GetDataLength()) + 4;
        } else {
            return false;
        }
    }
    return true;
}

namespace {

// Reads exactly `length` bytes at `offset` of the file.
bool ReadFully(int fd, uint8_t* dst, uint64_t offset, std::size_t length) {
    while (length > 0) {
        const ssize_t got = ::pread(fd, dst, length, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        dst += got;
        offset += uint64_t(got);
        length -= std::size_t(got);
    }
    return true;
}

}  // namespace

// Reads each fragment's bytes into its value, side by side when there are many.
bool MCDicom::FillFragments(int fd, const std::vector<DeferredFragment>& pending) {
    if (pending.empty()) return true;
    uint64_t total = 0;
    for (const DeferredFragment& p : pending) total += p.length;
    std::atomic<bool> failed{false};
    const unsigned threads = total >= kParallelFragmentBytes && !threads::InParallelFor() ? 0 : 1;
    threads::ParallelFor(pending.size(), [&](std::size_t i) {
        if (failed) return;
        const DeferredFragment& p = pending[i];
        try {
            p.item->value.reserve(p.length);
            memory::PopulatePages(p.item->value.data(), p.length);
            p.item->value.resize(p.length);
        } catch (const std::bad_alloc&) {
            failed = true;
            return;
        }
        if (!ReadFully(fd, p.item->value.data(), p.offset, p.length)) failed = true;
    }, threads);
    return !failed;
}

bool MCDicom::Reader::ReadPendingFragments() {
    std::vector<DeferredFragment> pending = std::move(pending_);
    pending_.clear();
    // Fragments too long to hold stay in the file as any long value does.
    const auto held = std::stable_partition(pending.begin(), pending.end(),
                                            [this](const DeferredFragment& p) { return !LeavesInFile(p.length); });
    leftInFile_.insert(leftInFile_.end(), held, pending.end());
    pending.erase(held, pending.end());
    if (pending.empty()) return true;
    if (ds_.deferFragments) {
        // Left in the file for the caller, which reads them when it needs them.
        const int fd = ::fcntl(fileno(file_), F_DUPFD_CLOEXEC, 0);
        if (fd >= 0) {
            try {
                ds_.DropDeferredFragments();
                for (const DeferredFragment& p : pending) ds_.deferred_[p.item] = p;
                ds_.deferredFile_ = fd;
                return true;
            } catch (const std::bad_alloc&) {
                ds_.deferred_.clear();
                ::close(fd);
            }
        }
    }
    return MCDicom::FillFragments(fileno(file_), pending);
}

bool MCDicom::IsDeferredFragment(const MCDicomTag* item) const {
    return deferredFile_ >= 0 && deferred_.count(item) > 0;
}

bool MCDicom::FragmentBytes(const MCDicomTag* item, std::vector<uint8_t>& scratch, const uint8_t*& data,
                            std::size_t& length) const {
    data = nullptr;
    length = 0;
    if (!item) return false;
    const auto it = deferredFile_ >= 0 ? deferred_.find(item) : deferred_.end();
    if (it == deferred_.end()) {
        data = item->value.data();
        length = item->value.size();
        return true;
    }
    try {
        if (scratch.size() < it->second.length) scratch.resize(it->second.length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!ReadFully(deferredFile_, scratch.data(), it->second.offset, it->second.length)) return false;
    data = scratch.data();
    length = it->second.length;
    return true;
}

bool MCDicom::LoadDeferredFragments() {
    if (deferredFile_ < 0) return true;
    std::vector<DeferredFragment> pending;
    bool ok = true;
    try {
        // Only the items the Pixel Data still holds: the rest went with their element.
        pending.reserve(deferred_.size());
        if (const MCDicomTag* pixels = FindTag(0x7FE0, 0x0010))
            for (const auto& child : pixels->children)
                if (const auto it = deferred_.find(child.get()); it != deferred_.end()) pending.push_back(it->second);
        ok = FillFragments(deferredFile_, pending);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    DropDeferredFragments();
    return ok;
}

bool MCDicom::ValueBytes(const MCDicomTag* element, uint64_t at, uint8_t* out, std::size_t n) const {
    if (!element) return false;
    const auto it = deferredFile_ >= 0 ? deferred_.find(element) : deferred_.end();
    const uint64_t length = it == deferred_.end() ? element->value.size() : it->second.length;
    if (at > length || n > length - at) return false;
    if (n == 0) return true;
    if (it == deferred_.end()) {
        std::memcpy(out, element->value.data() + at, n);
        return true;
    }
    return ReadFully(deferredFile_, out, it->second.offset + at, n);
}

void MCDicom::DropDeferredFragments() {
    deferred_.clear();
    if (deferredFile_ >= 0) ::close(deferredFile_);
    deferredFile_ = -1;
}

// ---------------------------------------------------------------------------------------------

bool MCDicom::ApplyTransferSyntax() {
    MCDicomTag* ts = nullptr;
    for (auto& t : tags_) {
        if (t->group > 0x0002) break;
        if (t->group == 0x0002 && t->element == 0x0010) {
            ts = t.get();
            break;
        }
    }
    if (!ts) return false;
    littleEndian = true;
    std::string v = ts->GetValueString();
    auto nul = v.find('\0');
    if (nul != std::string::npos) v.resize(nul);
    if (EqualsNoCase(v, "1.2.840.10008.1.2.1")) {
        explicitVR = true;
    } else if (EqualsNoCase(v, "1.2.840.10008.1.2.2")) {
        explicitVR = true;
        littleEndian = false;
    } else if (EqualsNoCase(v, "1.2.840.10008.1.2") || EqualsNoCase(v, "1.2.840.10008.1.20")) {
        explicitVR = false;
    } else {
        explicitVR = v.find("1.2.840.10008") != std::string::npos;
    }
    return true;
}

void MCDicom::LearnPadding() {
    for (auto& t : tags_) {
        const uint32_t len = t->GetDataLength();
        if (len == 0 || t->value.size() < len) continue;
        const uint8_t last = t->value[len - 1];
        if (last != ' ' && last != 0) continue;
        const std::string vr = t->GetVR();
        if (MCVRPadding::SlotOf(vr) >= 0) padding.Set(vr, last);
    }
}

bool MCDicom::ReadPixelAspectRatio(double& ratio) const {
    ratio = 1.0;
    MCDicomTag* t = FindTag(0x0028, 0x0034);
    if (!t || t->GetDataLength() == 0 || t->value.empty()) return false;
    std::string v = t->GetValueString();
    auto nul = v.find('\0');
    if (nul != std::string::npos) v.resize(nul);
    if (v.find('/') == std::string::npos) {
        auto bs = v.find('\\', 1);
        if (bs != std::string::npos && bs >= 1) {
            double a = ParseDecimalString(v.substr(0, bs).c_str());
            double b = ParseDecimalString(v.substr(bs + 1).c_str());
            if (a != 0.0 && b != 0.0 && a / b > 0.1 && a / b < 10.0) ratio = a / b;
        }
    }
    return ratio != 0.0;
}

MCDicom::NativeFrames MCDicom::NativeFrameLayout(uint64_t valueLength, bool firstOnly) const {
    NativeFrames layout;
    const uint64_t len = valueLength;
    uint64_t block = uint64_t(rows) * uint64_t(columns) * uint64_t(std::max<int>(0, bitsAllocated)) *
                     uint64_t(samplesPerPixel == 0 ? 1 : std::max<int>(0, samplesPerPixel)) / 8;
    if (IsYBRFull422()) block = 2 * block / 3;
    const uint64_t frames = uint64_t(std::max(0, GetFrameCount()));
    uint64_t count = frames;
    // A value far longer than its frames need is read only as far as they need (more than a
    // frame past them is no padding): 4 GB behind a small image must not be read whole.
    uint64_t used = len;
    if (block > 0 && frames > 0 && frames <= len / block && len - frames * block > block) used = frames * block;
    // Only whole blocks inside the value are taken; without image attributes the value is one block.
    if (block == 0 || count == 0) {
        block = len;
        count = len ? 1 : 0;
    }
    count = block ? std::min<uint64_t>(count, used / block) : 0;
    if (count == 0 && len > 0) {
        // A value shorter than one frame is kept as it is rather than dropped.
        block = len;
        count = 1;
    }
    // Bytes of the value beyond the last whole block stay with the last frame, so that a
    // file padded after its frames is written back whole. A read of the first frame alone takes
    // them only when it is the last: they are the padding after every frame, not frame 0's.
    const uint64_t taken = firstOnly ? std::min<uint64_t>(count, 1) : count;
    layout.block = block;
    layout.count = taken;
    layout.surplus = taken && taken == count && used >= count * block ? used - count * block : 0;
    return layout;
}

bool MCDicom::ReadWith(std::FILE* file, bool headerOnlyMode, bool lazy, int bufferMode) {
    Clear();
    headerOnly = headerOnlyMode;
    framesOnDemand = lazy;
    bool ok = false;
    std::string refusal;
    try {
        Reader reader(*this, file);
        ok = reader.Run(bufferMode, bufferMode == 2);
        refusal = std::move(reader.refusal);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        Clear();
        memoryRefusal = std::move(refusal);
        return false;
    }
    return true;
}

bool MCDicom::ReadHeaderFromFile(std::FILE* file) {
    if (!ReadWith(file, true, false, 0)) return false;
    if (GetTagCount() <= 5) {
        Clear();
        return false;
    }
    return FinishRead();
}

bool MCDicom::ReadFromMemory(std::FILE* file) { return ReadWith(file, true, false, 1); }

bool MCDicom::FinishRead() {
    UpdateImageAttributes();
    LearnPadding();
    std::string palette;
    if (IsPaletteColor() && !LoadPaletteLUTs(&palette)) {
        Clear();
        paletteRefusal = palette;
        return false;
    }
    return true;
}

bool MCDicom::ReadFromFileDirect(std::FILE* file) { return ReadWith(file, false, false, 0) && FinishRead(); }

bool MCDicom::ReadFromFileLazy(std::FILE* file) { return ReadWith(file, false, true, 0) && FinishRead(); }

bool MCDicom::ReadRawHeader(std::FILE* file) {
    if (!ReadWith(file, true, false, 2)) return false;
    UpdateImageAttributes();
    return true;
}

namespace {
template <typename F>
bool WithFile(MCDicom& ds, const std::string& path, F read) {
    // A named pipe would block the open until a writer came, and a device is no image: only a
    // regular file (or a link to one) is opened.
    const int fd = files::openRegularFile(path);
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (!f) {
        if (fd >= 0) ::close(fd);
        ds.Clear();
        return false;
    }
    // A buffer of our own: a heap one per file costs more than the read once the heap is busy.
    char buffer[8192];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    FileCloser closer{f};
    ReportFileOpened(path);
    try {
        return read(f);
    } catch (const MCDicomError&) {
        ds.Clear();
        return false;
    } catch (const std::bad_alloc&) {
        ds.Clear();
        return false;
    }
}
}  // namespace

bool MCDicom::OpenHeader(const std::string& path) {
    return WithFile(*this, path, [this](std::FILE* f) { return ReadHeaderFromFile(f); });
}
bool MCDicom::Open(const std::string& path) {
    return WithFile(*this, path, [this](std::FILE* f) { return ReadFromMemory(f); });
}
bool MCDicom::OpenDirect(const std::string& path) {
    return WithFile(*this, path, [this](std::FILE* f) { return ReadFromFileDirect(f); });
}
bool MCDicom::OpenLazy(const std::string& path) {
    return WithFile(*this, path, [this](std::FILE* f) { return ReadFromFileLazy(f); });
}
bool MCDicom::OpenRaw(const std::string& path) {
    return WithFile(*this, path, [this](std::FILE* f) { return ReadRawHeader(f); });
}

// ---------------------------------------------------------------------------------------------

void SwapBytes16(void* p) {
    auto* b = static_cast<uint8_t*>(p);
    std::swap(b[0], b[1]);
}
void SwapBytes32(void* p) {
    auto* b = static_cast<uint8_t*>(p);
    std::reverse(b, b + 4);
}
void SwapBytesFloat(void* p) { SwapBytes32(p); }
void SwapBytes64(void* p) {
    auto* b = static_cast<uint8_t*>(p);
    std::reverse(b, b + 8);
}

std::string GetCurrentFolder() {
    char buf[4096];
    std::string cwd = ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
    // The native separator: a backslash would be part of the last folder's name here, so a name
    // put after it would land in the parent folder.
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    return cwd;
}

std::string ToNarrow(const std::string& text) { return text::Utf8ToSystem(text); }

namespace {
// A native path separates with "/", and a backslash is then part of a name; only a path written
// the Windows way ("D:\\IMAGES\\x.dcm", no "/" in it) separates with "\\".
std::size_t LastSeparator(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash != std::string::npos ? slash : path.find_last_of('\\');
}
}  // namespace

std::string GetFolderOfPath(const std::string& path) {
    const auto p = LastSeparator(path);
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string GetFileNameOfPath(const std::string& path) {
    const auto p = LastSeparator(path);
    if (p != std::string::npos && p + 1 < path.size()) return path.substr(p + 1);
    return path;
}

}  // namespace tavren::dicom
