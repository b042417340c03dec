#include "DataSetScan.h"

#include "DicomDictionary.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

namespace tavren::dicom {

namespace {

constexpr uint32_t kUndefinedLength = 0xFFFFFFFFu;
constexpr uint64_t kOpenEnd = UINT64_MAX;

// Bytes read forward once.
class Source {
 public:
  virtual ~Source() = default;
  // Up to n of the next bytes; fewer only where they end.
  virtual std::size_t read(uint8_t* dst, std::size_t n) = 0;
  // Passes over up to n bytes; the number passed, fewer only where they end.
  virtual uint64_t skip(uint64_t n) = 0;
  // The bytes left, where they are known before they are read (an inflating stream's are not).
  virtual std::optional<uint64_t> left() const = 0;
  // Why the bytes ended early, where that is not simply their end.
  virtual DataSetScan::Verdict endVerdict() const { return DataSetScan::Verdict::Readable; }
  virtual std::string endProblem() const { return {}; }
};

class MemorySource : public Source {
 public:
  MemorySource(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t read(uint8_t* dst, std::size_t n) override {
    n = std::min(n, size_ - pos_);
    if (n > 0) std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  uint64_t skip(uint64_t n) override {
    n = std::min<uint64_t>(n, size_ - pos_);
    pos_ += std::size_t(n);
    return n;
  }
  std::optional<uint64_t> left() const override { return size_ - pos_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The bytes of a file from `start` to its end.
class FileSource : public Source {
 public:
  FileSource(int fd, uint64_t size, uint64_t start = 0)
      : fd_(fd), size_(size), pos_(std::min(start, size)), buffer_(std::size_t(1) << 16) {}
  std::size_t read(uint8_t* dst, std::size_t n) override {
    std::size_t done = 0;
    while (done < n && pos_ < size_) {
      if (pos_ < bufferStart_ || pos_ >= bufferStart_ + bufferLength_) {
        const ssize_t got = ::pread(fd_, buffer_.data(), buffer_.size(), off_t(pos_));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          failure_ = got < 0 ? std::strerror(errno) : "the file shrank while it was read";
          size_ = pos_;
          break;
        }
        bufferStart_ = pos_;
        bufferLength_ = std::size_t(got);
      }
      const std::size_t at = std::size_t(pos_ - bufferStart_);
      const std::size_t take = std::min(n - done, bufferLength_ - at);
      std::memcpy(dst + done, buffer_.data() + at, take);
      done += take;
      pos_ += take;
    }
    return done;
  }
  uint64_t skip(uint64_t n) override {
    n = std::min(n, size_ - pos_);
    pos_ += n;
    return n;
  }
  std::optional<uint64_t> left() const override { return size_ - pos_; }
  DataSetScan::Verdict endVerdict() const override {
    return failure_.empty() ? DataSetScan::Verdict::Readable : DataSetScan::Verdict::Unreadable;
  }
  std::string endProblem() const override { return failure_.empty() ? std::string() : "it cannot be read: " + failure_; }

 private:
  int fd_;
  uint64_t size_;
  uint64_t pos_;
  std::vector<uint8_t> buffer_;
  uint64_t bufferStart_ = 0;
  std::size_t bufferLength_ = 0;
  std::string failure_;
};

// Inflates a raw deflate stream (a deflated data set has neither zlib header nor trailer) as it
// is read, holding no more than its window; it stops one byte past the limit.
class InflateSource : public Source {
 public:
  InflateSource(Source& raw, uint64_t limit) : raw_(raw), limit_(limit), input_(std::size_t(1) << 16) {
    ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
    if (!ready_) damaged_ = ended_ = true;
  }
  ~InflateSource() override {
    if (ready_) inflateEnd(&stream_);
  }
  InflateSource(const InflateSource&) = delete;
  InflateSource& operator=(const InflateSource&) = delete;

  std::size_t read(uint8_t* dst, std::size_t n) override { return produce(dst, n); }
  uint64_t skip(uint64_t n) override {
    uint8_t scratch[16384];
    uint64_t done = 0;
    while (done < n) {
      const std::size_t want = std::size_t(std::min<uint64_t>(sizeof scratch, n - done));
      const std::size_t got = produce(scratch, want);
      done += got;
      if (got < want) break;
    }
    return done;
  }
  std::optional<uint64_t> left() const override { return std::nullopt; }
  DataSetScan::Verdict endVerdict() const override {
    if (produced_ > limit_) return DataSetScan::Verdict::TooLarge;
    return damaged_ ? DataSetScan::Verdict::Unreadable : DataSetScan::Verdict::Readable;
  }
  std::string endProblem() const override {
    if (produced_ > limit_)
      return "it is deflated and inflates to more than " + ByteCountText(limit_) +
             ", the most a deflated data set may hold here";
    return damaged_ ? std::string("its deflated bytes cannot be inflated") : std::string();
  }
  bool complete() const { return ended_ && !damaged_ && !cut_ && produced_ <= limit_; }
  uint64_t produced() const { return produced_; }

 private:
  std::size_t produce(uint8_t* dst, std::size_t n) {
    if (ended_ || n == 0 || produced_ > limit_) return 0;
    n = std::size_t(std::min<uint64_t>(n, limit_ + 1 - produced_));
    stream_.next_out = dst;
    stream_.avail_out = uInt(n);
    while (stream_.avail_out > 0 && !ended_) {
      if (stream_.avail_in == 0 && !rawDone_) {
        const std::size_t got = raw_.read(input_.data(), input_.size());
        rawDone_ = got == 0;
        stream_.next_in = input_.data();
        stream_.avail_in = uInt(got);
      }
      const uInt outBefore = stream_.avail_out, inBefore = stream_.avail_in;
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      const bool stuck = stream_.avail_out == outBefore && stream_.avail_in == inBefore;
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if ((rc != Z_OK && rc != Z_BUF_ERROR) || (stuck && inBefore > 0)) {
        damaged_ = ended_ = true;
      } else if (stuck && rawDone_) {
        // No way forward once the input is spent: the stream was cut short.
        cut_ = ended_ = true;
      }
    }
    const std::size_t got = n - stream_.avail_out;
    produced_ += got;
    return got;
  }

  Source& raw_;
  uint64_t limit_;
  std::vector<uint8_t> input_;
  z_stream stream_{};
  bool ready_ = false;
  bool rawDone_ = false;
  bool ended_ = false;
  bool damaged_ = false;
  bool cut_ = false;
  uint64_t produced_ = 0;
};

// A source with a little look-ahead, counting the position it has read to.
class Reader {
 public:
  explicit Reader(Source& source) : source_(source) {}
  bool peek(uint8_t* dst, std::size_t n) {
    while (lookLength_ < n) {
      const std::size_t got = source_.read(look_ + lookLength_, n - lookLength_);
      if (got == 0) break;
      lookLength_ += got;
    }
    if (lookLength_ < n) return false;
    std::memcpy(dst, look_, n);
    return true;
  }
  bool read(uint8_t* dst, std::size_t n) {
    if (!peek(dst, n)) return false;
    consume(n);
    return true;
  }
  // Up to n bytes, fewer only where they end.
  std::size_t readSome(uint8_t* dst, std::size_t n) {
    const std::size_t fromLook = std::min(n, lookLength_);
    std::memcpy(dst, look_, fromLook);
    consume(fromLook);
    const std::size_t more = n > fromLook ? source_.read(dst + fromLook, n - fromLook) : 0;
    pos_ += more;
    return fromLook + more;
  }
  uint64_t skip(uint64_t n) {
    const std::size_t fromLook = std::size_t(std::min<uint64_t>(n, lookLength_));
    consume(fromLook);
    const uint64_t more = n > fromLook ? source_.skip(n - fromLook) : 0;
    pos_ += more;
    return fromLook + more;
  }
  std::optional<uint64_t> left() const {
    const auto l = source_.left();
    if (!l) return std::nullopt;
    return *l + lookLength_;
  }
  bool atEnd() {
    uint8_t b;
    return !peek(&b, 1);
  }
  uint64_t pos() const { return pos_; }
  const Source& source() const { return source_; }

  static constexpr std::size_t kMaxLook = 256;

 private:
  void consume(std::size_t n) {
    std::memmove(look_, look_ + n, lookLength_ - n);
    lookLength_ -= n;
    pos_ += n;
  }

  Source& source_;
  uint8_t look_[kMaxLook];
  std::size_t lookLength_ = 0;
  uint64_t pos_ = 0;
};

// The rest of what a reader holds, as a source of its own (the deflated part of a file).
class ReaderSource : public Source {
 public:
  explicit ReaderSource(Reader& reader) : reader_(reader) {}
  std::size_t read(uint8_t* dst, std::size_t n) override { return reader_.readSome(dst, n); }
  uint64_t skip(uint64_t n) override { return reader_.skip(n); }
  std::optional<uint64_t> left() const override { return reader_.left(); }
  DataSetScan::Verdict endVerdict() const override { return reader_.source().endVerdict(); }
  std::string endProblem() const override { return reader_.source().endProblem(); }

 private:
  Reader& reader_;
};

uint32_t tagKey(uint16_t group, uint16_t element) { return uint32_t(group) << 16 | element; }

// The built-in dictionary, read once: its tags, and those of them that are sequences. The working
// dictionary is not used, since a user's file may reload it while a network worker reads.
struct DictionaryTags {
  std::unordered_set<uint32_t> all, sequences;
  DictionaryTags() {
    for (std::size_t i = 0; i < kBuiltInDictionarySize; ++i) {
      const auto& row = kBuiltInDictionary[i];
      all.insert(tagKey(row.group, row.element));
      if (row.vr && std::strncmp(row.vr, "SQ", 2) == 0) sequences.insert(tagKey(row.group, row.element));
    }
  }
};

const DictionaryTags& dictionaryTags() {
  static const DictionaryTags tags;
  return tags;
}

bool isDictionarySequence(uint16_t group, uint16_t element) {
  return dictionaryTags().sequences.count(tagKey(NormaliseRepeatingGroup(group), element)) > 0;
}

bool isDictionaryTag(uint16_t group, uint16_t element) {
  return element == 0 || dictionaryTags().all.count(tagKey(NormaliseRepeatingGroup(group), element)) > 0;
}

// Value representations as the toolkit tells them in explicit VR: exact upper-case codes. An
// unknown code of two capitals is a newer one with the long length form; any other bytes are
// taken for a damaged code with the short form.
bool isLongVR(const char vr[2]) {
  static const char* const kLong[] = {"OB", "OW", "OF", "OD", "OL", "OV", "SQ", "UT", "UN", "UC", "UR", "SV", "UV"};
  for (const char* v : kLong)
    if (vr[0] == v[0] && vr[1] == v[1]) return true;
  return false;
}

bool isStandardVR(const char vr[2]) {
  static const char* const kShort[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                       "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};
  for (const char* v : kShort)
    if (vr[0] == v[0] && vr[1] == v[1]) return true;
  return isLongVR(vr);
}

bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

uint16_t read16(const uint8_t* p, bool little) {
  return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

uint32_t read32(const uint8_t* p, bool little) {
  return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

std::string tagText(uint16_t group, uint16_t element) {
  char text[16];
  std::snprintf(text, sizeof text, "(%04X,%04X)", group, element);
  return text;
}

struct Encoding {
  bool explicitVR = true;
  bool little = true;
  bool deflated = false;
};

std::optional<Encoding> encodingOf(std::string uid) {
  while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0')) uid.pop_back();
  if (uid == "1.2.840.10008.1.2") return Encoding{false, true, false};
  if (uid == "1.2.840.10008.1.2.2") return Encoding{true, false, false};
  if (uid == "1.2.840.10008.1.2.1.99" || uid == "1.2.840.10008.1.2.4.95") return Encoding{true, true, true};
  if (uid.rfind("1.2.840.10008.1.2.", 0) == 0) return Encoding{};
  return std::nullopt;
}

// What a data set without a known transfer syntax is taken for, as the toolkit tells it from its
// first element: explicit VR where two letters follow the tag, the byte order whose reading of the
// tag the dictionary knows.
Encoding detectEncoding(Reader& in) {
  Encoding e;
  uint8_t head[6];
  if (!in.peek(head, sizeof head)) return e;
  e.explicitVR = std::isalpha(head[4]) && std::isalpha(head[5]);
  e.little = isDictionaryTag(read16(head, true), read16(head + 2, true)) ||
             !isDictionaryTag(read16(head, false), read16(head + 2, false));
  return e;
}

// The walk itself. Frames stand for the open data set, items and sequences; a sequence frame
// counts one level of nesting.
class Walker {
 public:
  Walker(Reader& in, Encoding encoding, bool contained = false)
      : in_(in), encoding_(encoding), contained_(contained) {}
  // The walk reads these values of the data set itself as it passes them, and ends once it has
  // them all.
  void collect(std::vector<RawValue>& values) { collect_ = &values; }
  // A bound of its own in place of kMaxDataSetElements.
  void bound(uint64_t maxElements) { maxElements_ = maxElements; }

  // Walks to the end of the bytes, or, for the meta information, to the first element outside
  // group 0002 (whose transfer syntax lands in *transferSyntax).
  DataSetScan walk(bool metaOnly = false, std::string* transferSyntax = nullptr);

 private:
  enum class Kind { Elements, Sequence };
  struct Frame {
    Kind kind = Kind::Elements;
    uint64_t end = kOpenEnd;
    bool explicitVR = true;
    bool little = true;
    bool item = false;         // an item, not the data set itself
    bool speculative = false;  // a value taken for a sequence since it begins like one
    bool opaqueItems = false;  // encapsulated pixel data: items of a defined length are fragments
    uint16_t group = 0, element = 0;
  };

  // The innermost frame whose end nothing inside may pass: a value taken for a sequence on trust
  // and, where the walk holds every value to its container, each sequence and item of a given
  // length.
  const Frame* bounding() const {
    for (auto f = frames_.rbegin(); f != frames_.rend(); ++f)
      if (f->speculative || (contained_ && f->end != kOpenEnd)) return &*f;
    return nullptr;
  }
  uint64_t trustedEnd() const {
    const Frame* b = bounding();
    return b ? b->end : kOpenEnd;
  }
  static std::string frameText(const Frame& f) {
    return (f.kind == Kind::Sequence ? "sequence " : "an item of sequence ") + tagText(f.group, f.element);
  }
  // `need` bytes of a header, or a value that claims them, running past the sequence or item
  // holding it, where the walk holds values to their container; nothing when they fit. A value
  // taken on trust is left to recover(). `what` names the header only once it runs past: the walk
  // passes here for every element and item, and millions of them must cost no allocation each.
  template <typename What>
  std::optional<DataSetScan> overrun(const What& what, uint64_t need, bool claimed = true) const {
    const Frame* b = bounding();
    if (b == nullptr || b->speculative || in_.pos() + need <= b->end) return std::nullopt;
    const std::string holder = b->kind == Kind::Sequence ? "sequence " + tagText(b->group, b->element)
                                                         : "its item of sequence " + tagText(b->group, b->element);
    std::string problem = what() + " runs past " + holder;
    if (claimed)
      problem += ": it claims " + std::to_string(need) + " bytes where " +
                 std::to_string(b->end - std::min(b->end, in_.pos())) + " remain";
    return DataSetScan{DataSetScan::Verdict::Overrun, problem};
  }
  bool headerFits(uint64_t n) const {
    const uint64_t end = trustedEnd();
    return end == kOpenEnd || in_.pos() + n <= end;
  }
  // Whether a sequence or item of this length stays within the value taken on trust; `have`
  // tells what is left there, for the words of a refusal.
  bool withinTrusted(uint64_t length, std::string& have) const {
    const uint64_t end = trustedEnd();
    if (end != kOpenEnd && in_.pos() + length > end) {
      have = std::to_string(end - std::min(end, in_.pos())) + " remain in the value holding it";
      return false;
    }
    return true;
  }
  // Whether a value of this length can follow: within the value taken on trust, and within what
  // is left where that is known.
  bool valueFits(uint64_t length, std::string& have) const {
    if (!withinTrusted(length, have)) return false;
    if (const auto left = in_.left(); left && length > *left) {
      have = std::to_string(*left) + " remain";
      return false;
    }
    return true;
  }
  int depth() const {
    return int(std::count_if(frames_.begin(), frames_.end(), [](const Frame& f) { return f.kind == Kind::Sequence; }));
  }
  // After a break in the structure: a value taken for a sequence on trust was not one after
  // all, and is passed over as the value it is; without one, the data set cannot be read.
  bool recover() {
    std::size_t at = frames_.size();
    while (at > 1 && !frames_[at - 1].speculative) --at;
    if (at <= 1) return false;
    const uint64_t end = frames_[at - 1].end;
    if (in_.pos() > end) return false;
    frames_.resize(at - 1);
    const uint64_t rest = end - in_.pos();
    return in_.skip(rest) == rest;
  }
  DataSetScan endOfBytes(const std::string& problem) const {
    const Source& source = in_.source();
    if (source.endVerdict() != DataSetScan::Verdict::Readable) return {source.endVerdict(), source.endProblem()};
    return {DataSetScan::Verdict::Unreadable, problem};
  }
  DataSetScan tooDeep() const {
    return {DataSetScan::Verdict::TooDeep,
            "its sequences are nested deeper than " + std::to_string(kMaxSequenceDepth) + " levels"};
  }
  DataSetScan tooMany() const {
    return {DataSetScan::Verdict::TooMany,
            "it holds more than " + std::to_string(maxElements_) + " elements and items"};
  }
  // One more element or item; false past the bound.
  bool counted() { return ++count_ <= maxElements_; }
  bool pushSequence(Frame f) {
    f.kind = Kind::Sequence;
    frames_.push_back(f);
    return depth() <= kMaxSequenceDepth;
  }

  Reader& in_;
  Encoding encoding_;
  std::vector<Frame> frames_;
  uint64_t count_ = 0;
  uint64_t maxElements_ = kMaxDataSetElements;
  std::vector<RawValue>* collect_ = nullptr;
  // Every value held to the sequence or item holding it; otherwise only values taken on trust.
  bool contained_ = false;
};

DataSetScan Walker::walk(bool metaOnly, std::string* transferSyntax) {
  frames_.clear();
  count_ = 0;
  Frame top;
  top.explicitVR = encoding_.explicitVR;
  top.little = encoding_.little;
  frames_.push_back(top);
  std::string problem;
  // Every `continue` below goes on with the next header; a break in the structure goes to
  // `broken`, which either recovers or ends the walk.
  while (true) {
    Frame& f = frames_.back();
    if (f.end != kOpenEnd && in_.pos() >= f.end) {
      frames_.pop_back();
      continue;
    }
    uint8_t h[8];
    if (!in_.peek(h, 4)) {
      const bool atEnd = in_.atEnd();
      // Sequences and items whose given length runs past the end end with it, as the toolkit
      // takes them (directories are seen so); one of undefined length was cut short.
      const bool allGiven = std::all_of(frames_.begin() + 1, frames_.end(), [](const Frame& o) { return o.end != kOpenEnd; });
      if (atEnd && allGiven) {
        const Source& source = in_.source();
        if (source.endVerdict() != DataSetScan::Verdict::Readable) return {source.endVerdict(), source.endProblem()};
        if (contained_ && frames_.size() > 1)
          return {DataSetScan::Verdict::Overrun, frameText(f) + " runs past the end of the data set"};
        return {};
      }
      problem = atEnd ? (f.kind == Kind::Sequence ? "it ends inside sequence " + tagText(f.group, f.element)
                                                  : "it ends inside an item of sequence " + tagText(f.group, f.element))
                      : "it ends in the middle of an element's tag";
      if (recover()) continue;
      return endOfBytes(problem);
    }
    const uint16_t group = read16(h, f.little), element = read16(h + 2, f.little);
    if (metaOnly && frames_.size() == 1 && read16(h, true) != 0x0002) return {};
    const auto header = [&] { return f.kind == Kind::Sequence ? frameText(f) : "element " + tagText(group, element); };
    if (auto o = overrun(header, 4, false)) return *o;
    if (!headerFits(4)) {
      problem = "element " + tagText(group, element) + " runs past the value holding it";
      if (recover()) continue;
      return {DataSetScan::Verdict::Unreadable, problem};
    }
    in_.skip(4);

    if (f.kind == Kind::Sequence) {
      uint32_t length = 0;
      if (group == 0xFFFE && (element == 0xE000 || element == 0xE0DD)) {
        if (!headerFits(4) || !in_.read(h, 4)) {
          problem = "an item of sequence " + tagText(f.group, f.element) + " is cut short";
          if (recover()) continue;
          return endOfBytes(problem);
        }
        length = read32(h, f.little);
      }
      if (group == 0xFFFE && element == 0xE0DD) {
        frames_.pop_back();
        continue;
      }
      if (group != 0xFFFE || element != 0xE000) {
        problem = "it holds " + tagText(group, element) + " where an item of sequence " + tagText(f.group, f.element) +
                  " should start";
        if (recover()) continue;
        return {DataSetScan::Verdict::Unreadable, problem};
      }
      if (!counted()) return tooMany();
      Frame item;
      item.item = true;
      item.explicitVR = f.explicitVR;
      item.little = f.little;
      item.group = f.group;
      item.element = f.element;
      if (length != kUndefinedLength) {
        if (auto o = overrun([&] { return frameText(item); }, length)) return *o;
        std::string have;
        if (!withinTrusted(length, have)) {
          problem = "an item of sequence " + tagText(f.group, f.element) + " claims " + std::to_string(length) +
                    " bytes where " + have;
          if (recover()) continue;
          return {DataSetScan::Verdict::Unreadable, problem};
        }
        if (f.opaqueItems) {
          if (in_.skip(length) != length) return endOfBytes("a fragment of " + tagText(f.group, f.element) + " is cut short");
          continue;
        }
        item.end = in_.pos() + length;
      }
      frames_.push_back(item);
      continue;
    }

    // An element of the data set or of an item.
    if (group == 0xFFFE) {
      if (element == 0xE00D && headerFits(4) && in_.read(h, 4)) {
        // The end of an item; one of a defined length may carry it as well.
        if (f.item) frames_.pop_back();
        continue;
      }
      problem = "it holds a stray " + tagText(group, element);
      if (recover()) continue;
      return {DataSetScan::Verdict::Unreadable, problem};
    }
    char vr[2] = {0, 0};
    uint32_t length = 0;
    bool read = true;
    if (f.explicitVR) {
      read = headerFits(2) && in_.read(h, 2);
      if (read) {
        vr[0] = char(h[0]);
        vr[1] = char(h[1]);
        const bool longForm = isLongVR(vr) || (!isStandardVR(vr) && isCapital(vr[0]) && isCapital(vr[1]));
        if (longForm) {
          read = headerFits(6) && in_.read(h, 6);
          length = read ? read32(h + 2, f.little) : 0;
        } else {
          read = headerFits(2) && in_.read(h, 2);
          length = read ? read16(h, f.little) : 0;
        }
      }
    } else {
      read = headerFits(4) && in_.read(h, 4);
      length = read ? read32(h, f.little) : 0;
    }
    if (!read) {
      // The rest of a header is at most eight bytes.
      if (auto o = overrun([&] { return "element " + tagText(group, element); }, 8, false)) return *o;
      problem = "element " + tagText(group, element) + " is cut short";
      if (recover()) continue;
      return endOfBytes(problem);
    }
    if (!counted()) return tooMany();
    const bool pixelData = group == 0x7FE0 && element == 0x0010;
    const bool sqVR = f.explicitVR && vr[0] == 'S' && vr[1] == 'Q';
    Frame value;
    value.explicitVR = f.explicitVR;
    value.little = f.little;
    value.group = group;
    value.element = element;
    if (length == kUndefinedLength) {
      // Whatever its representation, a value of undefined length is read as items: a sequence,
      // or the fragments of encapsulated pixels. Unknown values hold implicit little endian.
      value.opaqueItems = pixelData && !sqVR;
      const bool unknownVR = f.explicitVR && ((vr[0] == 'U' && vr[1] == 'N') ||
                                              (!isStandardVR(vr) && isCapital(vr[0]) && isCapital(vr[1])));
      if (unknownVR) {
        value.explicitVR = false;
        value.little = true;
      }
      if (!pushSequence(value)) return tooDeep();
      continue;
    }
    std::string have;
    bool sequence = f.explicitVR ? sqVR : isDictionarySequence(group, element);
    const auto valueName = [&] { return (sequence ? "sequence " : "element ") + tagText(group, element); };
    if (auto o = overrun(valueName, length)) return *o;
    if (!sequence && !valueFits(length, have)) {
      problem = "element " + tagText(group, element) + " claims " + std::to_string(length) + " bytes where " + have;
      if (recover()) continue;
      return {DataSetScan::Verdict::Unreadable, problem};
    }
    if (!sequence && !f.explicitVR && !pixelData && length >= 8) {
      // A private sequence is known to the toolkit by its creator; a value that begins with an
      // item is walked as one, and passed over should it prove not to be.
      uint8_t first[4];
      if (in_.peek(first, 4) && read16(first, f.little) == 0xFFFE && read16(first + 2, f.little) == 0xE000)
        sequence = value.speculative = true;
    }
    if (sequence) {
      if (!value.speculative && !withinTrusted(length, have)) {
        problem = "sequence " + tagText(group, element) + " claims " + std::to_string(length) + " bytes where " + have;
        if (recover()) continue;
        return {DataSetScan::Verdict::Unreadable, problem};
      }
      value.end = in_.pos() + length;
      if (!pushSequence(value)) return tooDeep();
      continue;
    }
    if (collect_ && frames_.size() == 1) {
      const auto wanted = std::find_if(collect_->begin(), collect_->end(), [&](const RawValue& v) {
        return !v.found && v.group == group && v.element == element;
      });
      if (wanted != collect_->end()) {
        const std::size_t kept = std::size_t(std::min<uint64_t>(length, kMaxRawValueBytes));
        wanted->bytes.resize(kept);
        // Past the look-ahead's few bytes: read straight from the source.
        if (in_.readSome(reinterpret_cast<uint8_t*>(wanted->bytes.data()), kept) != kept ||
            in_.skip(length - kept) != length - kept)
          return endOfBytes("element " + tagText(group, element) + " is cut short");
        wanted->found = true;
        if (std::all_of(collect_->begin(), collect_->end(), [](const RawValue& v) { return v.found; })) return {};
        continue;
      }
    }
    if (metaOnly && transferSyntax && frames_.size() == 1 && group == 0x0002 && element == 0x0010 && length <= 64) {
      char uid[64];
      if (!in_.read(reinterpret_cast<uint8_t*>(uid), length)) return endOfBytes("the transfer syntax is cut short");
      transferSyntax->assign(uid, length);
      continue;
    }
    if (in_.skip(length) != length) {
      problem = "element " + tagText(group, element) + " claims " + std::to_string(length) +
                " bytes where the data set ends first";
      if (recover()) continue;
      return endOfBytes(problem);
    }
  }
}

DataSetScan scanDataSet(Reader& in, Encoding encoding, uint64_t maxInflated, std::vector<RawValue>* values = nullptr,
                        bool contained = false, uint64_t maxElements = kMaxDataSetElements) {
  const auto walk = [&](Reader& from, Encoding e) {
    Walker walker(from, e, contained);
    walker.bound(maxElements);
    if (values) walker.collect(*values);
    return walker.walk();
  };
  if (!encoding.deflated) return walk(in, encoding);
  ReaderSource rest(in);
  InflateSource inflated(rest, maxInflated);
  Reader plain(inflated);
  return walk(plain, Encoding{});
}

// A Part 10 file: the preamble, the meta information, then the data set in the syntax the meta
// information names; without the preamble the meta information may still lead, or the data set
// stands alone. Each part as the toolkit's file reader takes it.
DataSetScan scanFile(Source& source, uint64_t maxInflated, uint64_t maxElements = kMaxDataSetElements) {
  Reader in(source);
  uint8_t head[132];
  if (in.peek(head, sizeof head) && std::memcmp(head + 128, "DICM", 4) == 0) in.skip(sizeof head);
  std::string syntax;
  if (in.peek(head, 6) && read16(head, true) == 0x0002) {
    Encoding meta;
    meta.explicitVR = std::isalpha(head[4]) && std::isalpha(head[5]);
    const DataSetScan scan = Walker(in, meta).walk(true, &syntax);
    if (!scan.readable()) return scan;
  }
  const auto encoding = encodingOf(syntax);
  return scanDataSet(in, encoding ? *encoding : detectEncoding(in), maxInflated, nullptr, false, maxElements);
}

// A data set as a network peer sends it, in the transfer syntax of its presentation context.
DataSetScan scanSentDataSet(Source& source, const std::string& transferSyntax, uint64_t maxInflated,
                            std::vector<RawValue>* values = nullptr) {
  Reader in(source);
  const auto encoding = encodingOf(transferSyntax);
  return scanDataSet(in, encoding ? *encoding : detectEncoding(in), maxInflated, values, true);
}

std::vector<RawValue>& clearedValues(std::vector<RawValue>& values) {
  for (RawValue& v : values) {
    v.found = false;
    v.bytes.clear();
  }
  return values;
}

}  // namespace

DataSetScan ScanDataSetBytes(const uint8_t* data, std::size_t size, const std::string& transferSyntax,
                             uint64_t maxInflated) {
  MemorySource source(data, size);
  return scanSentDataSet(source, transferSyntax, maxInflated);
}

bool ReadRawValues(const uint8_t* data, std::size_t size, const std::string& transferSyntax,
                   std::vector<RawValue>& values, uint64_t maxInflated) {
  MemorySource source(data, size);
  return scanSentDataSet(source, transferSyntax, maxInflated, &clearedValues(values)).readable();
}

DataSetScan ScanFileBytes(const uint8_t* data, std::size_t size, uint64_t maxInflated, uint64_t maxElements) {
  MemorySource source(data, size);
  return scanFile(source, maxInflated, maxElements);
}

namespace {

// Runs `walk` over the file's bytes from `start` on; Unreadable with the reason when the file
// cannot be opened. Not blocking: a named pipe is refused rather than waited on.
template <typename Walk>
DataSetScan withFileSource(const std::string& path, uint64_t start, Walk walk) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {DataSetScan::Verdict::Unreadable, std::string("it cannot be opened: ") + std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {DataSetScan::Verdict::Unreadable, "it is not a file that can be read"};
  }
  FileSource source(fd, uint64_t(st.st_size), start);
  DataSetScan scan = walk(source);
  ::close(fd);
  return scan;
}

}  // namespace

DataSetScan ScanFile(const std::string& path, uint64_t maxInflated) {
  return withFileSource(path, 0, [&](Source& source) { return scanFile(source, maxInflated); });
}

DataSetScan ScanDataSetFile(const std::string& path, uint64_t offset, const std::string& transferSyntax,
                            uint64_t maxInflated) {
  return withFileSource(path, offset,
                        [&](Source& source) { return scanSentDataSet(source, transferSyntax, maxInflated); });
}

bool ReadRawValuesFromFile(const std::string& path, uint64_t offset, const std::string& transferSyntax,
                           std::vector<RawValue>& values, uint64_t maxInflated) {
  return withFileSource(path, offset, [&](Source& source) {
           return scanSentDataSet(source, transferSyntax, maxInflated, &clearedValues(values));
         }).readable();
}

bool InflatedSizeWithin(const uint8_t* data, std::size_t size, uint64_t limit, uint64_t& inflated) {
  MemorySource raw(data, size);
  InflateSource stream(raw, limit);
  while (stream.skip(uint64_t(1) << 20) == uint64_t(1) << 20) {
  }
  inflated = stream.produced();
  return stream.complete();
}

std::string ByteCountText(uint64_t bytes) {
  constexpr uint64_t kMB = uint64_t(1) << 20;
  if (bytes >= kMB && bytes % kMB == 0) return std::to_string(bytes / kMB) + " MB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace tavren::dicom
