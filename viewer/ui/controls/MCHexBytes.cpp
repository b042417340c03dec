/*
 * Gives out bytes in two layers: a source, in memory or in a file behind a small page cache, and
 * MCHexBytes, which lays the edits over it. Spans map the offsets shown to offsets in the source,
 * and typed bytes are keyed by source offset, so a deletion elsewhere does not shift them. Reads
 * of the edited bytes pass through Copy. After spans are cut, Renumber must run before SpanAt can
 * search them again.
 */
#include "viewer/ui/controls/MCHexBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace tavren::ui {

std::size_t MCHexMemory::Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
    if (offset >= bytes_.size()) return 0;
    // The check above keeps this subtraction from wrapping: of 10 bytes, a read of 16 at offset 8
    // gives 2.
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
    std::memcpy(out, bytes_.data() + offset, n);
    return n;
}

namespace {

MCHexFile::Identity IdentityOfStat(const struct stat& st) {
    return {st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            st.st_mtim.tv_nsec};
}

}  // namespace

std::shared_ptr<MCHexFile> MCHexFile::Open(const std::string& path) {
    // Never waits on a pipe's writer: only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular) {
        // A mode still zero means fstat failed and errno is its own; otherwise the path is no
        // regular file and no call has set an error. The value is saved because close may
        // overwrite errno.
        const int err = st.st_mode == 0 ? errno : EINVAL;
        ::close(fd);
        errno = err;
        return nullptr;
    }
    // Until the object exists nothing else owns the descriptor, so a failed allocation has to
    // close it here.
    MCHexFile* file = new (std::nothrow) MCHexFile(fd, IdentityOfStat(st));
    if (!file) {
        ::close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    // Should the share fail, it deletes the file, which closes it.
    return std::shared_ptr<MCHexFile>(file);
}

// Follows symbolic links as Open does, so the result compares directly with identity() of an open
// file. On failure the caller's identity is left as it was.
bool MCHexFile::IdentityOf(const std::string& path, Identity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    identity = IdentityOfStat(st);
    return true;
}

MCHexFile::~MCHexFile() { ::close(fd_); }

std::size_t MCHexFile::ReadThrough(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
    std::size_t done = 0;
    while (done < n) {
        // pread takes its own offset and leaves the shared file position alone, so threads can
        // read through one descriptor without the lock. A signal only repeats the call; end of
        // file or an error ends the loop with a short count.
        const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t MCHexFile::Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
    if (offset >= Size()) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, Size() - offset));
    // Long reads (a save going through the file) pass the pages by.
    if (n >= kPageSize) return ReadThrough(offset, out, n);
    // Held until the bytes are copied out, because another reader may reorder or drop the pages.
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t at = offset + done;
        // With pages of 65536 bytes, offset 70000 falls in page 1, at 4464 within it.
        const std::uint64_t index = at / kPageSize;
        auto page = std::find_if(pages_.begin(), pages_.end(), [index](const Page& p) { return p.index == index; });
        if (page == pages_.end()) {
            Page fresh{index, std::vector<std::uint8_t>(kPageSize)};
            fresh.bytes.resize(ReadThrough(index * kPageSize, fresh.bytes.data(), kPageSize));
            // The order is by last use, so the page at the back is the one unused for longest.
            if (pages_.size() >= kPagesKept) pages_.pop_back();
            pages_.insert(pages_.begin(), std::move(fresh));
            page = pages_.begin();
        } else if (page != pages_.begin()) {
            // Brings the page to the front and keeps the order of the others: a b c d with c
            // wanted becomes c a b d.
            std::rotate(pages_.begin(), page, page + 1);
            page = pages_.begin();
        }
        const std::uint64_t within = at - index * kPageSize;
        if (within >= page->bytes.size()) break;  // the file ends early (cut since it was opened)
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, page->bytes.size() - within));
        std::memcpy(out + done, page->bytes.data() + within, take);
        done += take;
    }
    return done;
}

void MCHexBytes::SetSource(std::shared_ptr<const MCHexSource> source) {
    source_ = std::move(source);
    typed_.clear();
    spans_.clear();
    length_ = source_ ? source_->Size() : 0;
    // An empty source gets no span, which keeps every span at least one byte long.
    if (length_ > 0) spans_.push_back({0, length_, 0});
}

// Rebuilds the shown positions and the total as a running sum, so the spans adjoin without gaps
// from 0.
void MCHexBytes::Renumber() {
    length_ = 0;
    for (Span& p : spans_) {
        p.at = length_;
        length_ += p.length;
    }
}

// Finds the first span that starts past the offset and steps back one. The offset must be below
// length_: with spans at 0 and 100, offset 99 gives span 0 and 100 gives span 1.
std::size_t MCHexBytes::SpanAt(std::uint64_t offset) const {
    const auto after = std::upper_bound(spans_.begin(), spans_.end(), offset,
                                        [](std::uint64_t o, const Span& p) { return o < p.at; });
    return static_cast<std::size_t>(after - spans_.begin()) - 1;
}

std::size_t MCHexBytes::Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
    bool whole = true;
    return Copy(offset, out, n, whole);
}

bool MCHexBytes::ReadExactly(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
    bool whole = true;
    // The count alone is not enough, since Copy also counts the bytes it had to fill with zeros.
    return Copy(offset, out, n, whole) == n && whole;
}

std::size_t MCHexBytes::Copy(std::uint64_t offset, std::uint8_t* out, std::size_t n, bool& whole) const {
    if (offset >= length_) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - offset));
    std::size_t done = 0;
    // Walks on from span to span: with source bytes 0 to 9 followed by 20 onwards, four bytes at
    // offset 8 come from 8, 9, 20 and 21.
    for (std::size_t i = SpanAt(offset); done < n && i < spans_.size(); ++i) {
        const Span& p = spans_[i];
        const std::uint64_t within = offset + done - p.at;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, p.length - within));
        const std::uint64_t from = p.start + within;
        const std::size_t got = source_->Read(from, out + done, take);
        if (got < take) whole = false;
        std::fill(out + done + got, out + done + take, std::uint8_t(0));
        // Typed bytes go on last, over the source bytes and over any zeros filled in for them.
        for (auto t = typed_.lower_bound(from); t != typed_.end() && t->first < from + take; ++t)
            out[done + (t->first - from)] = t->second;
        done += take;
    }
    return done;
}

// Past the end this gives 0, so only a comparison with Length() tells that from a real zero byte.
std::uint8_t MCHexBytes::At(std::uint64_t offset) const {
    std::uint8_t b = 0;
    Read(offset, &b, 1);
    return b;
}

std::vector<std::uint8_t> MCHexBytes::All() const {
    std::vector<std::uint8_t> all(static_cast<std::size_t>(length_));
    all.resize(Read(0, all.data(), all.size()));
    return all;
}

void MCHexBytes::Overwrite(std::uint64_t offset, std::uint8_t byte) {
    if (offset >= length_) return;
    const Span& p = spans_[SpanAt(offset)];
    const std::uint64_t from = p.start + (offset - p.at);
    std::uint8_t given = 0;
    source_->Read(from, &given, 1);
    // Typing the given value back removes the edit, so Edited() can become false again and typed_
    // holds only differences.
    if (byte == given) typed_.erase(from);
    else typed_[from] = byte;
}

// Cuts the range out of each span it touches, keeping what lies before and after. Erasing 10 to 19
// from a single span of 100 bytes leaves 10 bytes from source offset 0 and 80 from offset 20. A
// span wholly inside the range disappears.
void MCHexBytes::Erase(std::uint64_t first, std::uint64_t last) {
    if (first > last || first >= length_) return;
    last = std::min(last, length_ - 1);
    std::vector<Span> kept;
    for (const Span& p : spans_) {
        const std::uint64_t end = p.at + p.length;  // one past
        if (end <= first || p.at > last) {
            kept.push_back(p);
            continue;
        }
        if (p.at < first) kept.push_back({p.start, first - p.at, 0});
        if (end - 1 > last) kept.push_back({p.start + (last + 1 - p.at), end - 1 - last, 0});
        // What was typed over the removed bytes goes with them.
        const std::uint64_t from = p.start + (std::max(first, p.at) - p.at);
        const std::uint64_t to = p.start + (std::min(last, end - 1) - p.at);
        typed_.erase(typed_.lower_bound(from), typed_.upper_bound(to));
    }
    spans_ = std::move(kept);
    // The cut pieces were stored with position 0 and get their real one here.
    Renumber();
}

std::vector<std::pair<std::uint64_t, std::string>> MCHexBytes::TypedRuns() const {
    std::vector<std::pair<std::uint64_t, std::string>> runs;
    for (const auto& [offset, byte] : typed_) {
        // The map runs in ascending order, so a byte joins the last run only if it directly
        // follows it: offsets 5, 6 and 9 give a run of two at 5 and one of one at 9.
        if (runs.empty() || runs.back().first + runs.back().second.size() != offset) runs.emplace_back(offset, "");
        runs.back().second += static_cast<char>(byte);
    }
    return runs;
}

}  // namespace tavren::ui
