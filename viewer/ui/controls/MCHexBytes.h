#pragma once
// The bytes the hex editor shows: those it was given (a block in memory, or a file read a page at
// a time as it is shown, so that a file of any size costs what is on the screen) with the edits
// made over them, bytes typed over and runs deleted. What was given never changes: the edits are
// kept beside it, and dropping them brings it back.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavren::ui {

// Bytes as they were given. Reads may come from any thread.
class MCHexSource {
public:
    virtual ~MCHexSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Copies up to `n` bytes from `offset` into `out`: fewer at the end, or where the read fails.
    virtual std::size_t Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const = 0;
};

class MCHexMemory : public MCHexSource {
public:
    explicit MCHexMemory(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override;

private:
    const std::vector<std::uint8_t> bytes_;
};

// A file open for reading, read where it is shown; the last pages read are kept.
class MCHexFile : public MCHexSource {
public:
    // What tells the file as it was read from a file written since.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        long modifiedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };

    // Opens `path` (a regular file) for reading; null, with errno, when it cannot be.
    static std::shared_ptr<MCHexFile> Open(const std::string& path);
    // The file `path` names now; false, with errno, when there is none.
    static bool IdentityOf(const std::string& path, Identity& identity);
    ~MCHexFile() override;
    MCHexFile(const MCHexFile&) = delete;
    MCHexFile& operator=(const MCHexFile&) = delete;

    std::uint64_t Size() const override { return identity_.size; }
    std::size_t Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override;
    const Identity& identity() const { return identity_; }

    static constexpr std::size_t kPageSize = 64 * 1024;
    static constexpr std::size_t kPagesKept = 8;

private:
    MCHexFile(int fd, const Identity& identity) : fd_(fd), identity_(identity) {}
    std::size_t ReadThrough(std::uint64_t offset, std::uint8_t* out, std::size_t n) const;

    const int fd_;
    const Identity identity_;
    struct Page {
        std::uint64_t index = 0;
        std::vector<std::uint8_t> bytes;
    };
    mutable std::mutex mutex_;
    mutable std::vector<Page> pages_;  // the most recently read first
};

class MCHexBytes {
public:
    MCHexBytes() = default;
    explicit MCHexBytes(std::shared_ptr<const MCHexSource> source) { SetSource(std::move(source)); }

    // The bytes as given, without edits; null shows nothing.
    void SetSource(std::shared_ptr<const MCHexSource> source);
    const std::shared_ptr<const MCHexSource>& Source() const { return source_; }
    // Drops every edit.
    void Reset() { SetSource(source_); }

    std::uint64_t Length() const { return length_; }
    std::uint8_t At(std::uint64_t offset) const;
    // Copies up to `n` bytes from `offset` as they are now; the count copied. Bytes that cannot be
    // read any more (a file cut since) show as zeros.
    std::size_t Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const;
    // The same, false where a byte could not be read: what is written out is never made up.
    bool ReadExactly(std::uint64_t offset, std::uint8_t* out, std::size_t n) const;
    // All of them, for a block small enough to hold.
    std::vector<std::uint8_t> All() const;

    void Overwrite(std::uint64_t offset, std::uint8_t byte);
    // Removes the bytes from `first` to `last`, both included.
    void Erase(std::uint64_t first, std::uint64_t last);

    // Whether any byte was removed.
    bool Deleted() const { return source_ && length_ != source_->Size(); }
    // Whether the bytes differ from those given.
    bool Edited() const { return Deleted() || !typed_.empty(); }
    // The bytes typed over that differ from those given, by their offset in them (while nothing
    // was removed, also their offset now), in runs of neighbouring bytes.
    std::vector<std::pair<std::uint64_t, std::string>> TypedRuns() const;

private:
    // A run of the given bytes, in the order they are shown.
    struct Span {
        std::uint64_t start = 0;   // in the given bytes
        std::uint64_t length = 0;
        std::uint64_t at = 0;      // where it is shown
    };
    std::size_t SpanAt(std::uint64_t offset) const;
    std::size_t Copy(std::uint64_t offset, std::uint8_t* out, std::size_t n, bool& whole) const;
    void Renumber();

    std::shared_ptr<const MCHexSource> source_;
    std::vector<Span> spans_;
    std::uint64_t length_ = 0;
    // Bytes typed over, by their offset in the given bytes.
    std::map<std::uint64_t, std::uint8_t> typed_;
};

}  // namespace tavren::ui
