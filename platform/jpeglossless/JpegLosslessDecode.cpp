/*
 * Turns lossless Huffman-coded JPEG streams into samples. Both Decode forms go through DecodeAny
 * to a Decoder, whose Run walks the markers, stores the frame and the tables, and passes each scan
 * to DecodeScan. There a BitReader feeds DecodeDiff, DecodeRow adds the differences to predictions
 * from the left and upper neighbours, and the finished rows are written interleaved into the
 * caller's buffer. The frame header and the tables a scan names must come before that scan. The
 * two header readers walk the markers on their own and decode no samples.
 */
#include "JpegLossless.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace tavren::jpeglossless {

namespace {

// Sets the lookup size to 4096 entries per table. A code and its extra bits that fit in 12 bits
// together are resolved in one step.
constexpr int kLookBits = 12;

// One Huffman table: a direct lookup on the next kLookBits bits that, for short codes, also
// carries the difference they decode to, and the canonical limits for the longer codes.
struct HuffTable {
  // Set once the table is built; DecodeScan refuses a scan that names a table without it.
  bool defined = false;
  // Entry: difference << 10 | kind << 8 | bits to consume.
  enum Kind { kFull = 0, kCode = 1, kSlow = 2, kBad = 3 };
  // The top bits depend on the kind: kFull holds the finished difference, kCode the number of
  // extra bits still to read. kSlow sends the code to the length search and kBad marks a symbol
  // above 16. Entries are signed so that shifting right by 10 restores negative differences.
  std::array<int32_t, 1 << kLookBits> fast{};
  std::array<int32_t, 18> maxCode{};  // largest code of each length, -1 when none
  // Added to a code of that length, gives the index of its symbol in values.
  std::array<int32_t, 18> valOffset{};
  std::array<uint8_t, 256> values{};
};

// Maps s extra bits to a signed difference; the lower half of the range is negative. For s = 3, 4
// to 7 stay as they are and 0 to 3 become -7 to -4, so 2 gives 2 - 8 + 1 = -5. s must be at least
// 1.
int32_t Extend(uint32_t v, int s) { return v < (1u << (s - 1)) ? int32_t(v) - (1 << s) + 1 : int32_t(v); }

// Hands out canonical codes: consecutive within a length, then doubled for the next. With one code
// of length 2 and two of length 3, the codes are 00, 010 and 011; valOffset[3] is 1 - 2 = -1, so
// code 3 finds values[2]. The caller has checked that total is the sum of the 16 counts, at most
// 256, and that as many values follow.
bool BuildTable(const uint8_t* counts, const uint8_t* values, int total, HuffTable& t, std::string& error) {
  std::memcpy(t.values.data(), values, size_t(total));
  // Prefixes that no short code claims stay kSlow, so codes longer than 12 bits and unassigned
  // ones both end up in the search, which rejects the latter.
  t.fast.fill(HuffTable::kSlow << 8);
  int32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    const int n = counts[len - 1];
    t.valOffset[len] = k - code;
    t.maxCode[len] = n ? code + n - 1 : -1;
    for (int i = 0; i < n; ++i, ++k, ++code) {
      // Tested before the code is used as an index, which keeps the writes to fast inside the
      // array.
      if (code >= (1 << len)) {
        error = "Huffman table has more codes than fit";
        return false;
      }
      // Longer codes need no lookup entries, but the loop still counts them so that the next code
      // and value index stay right.
      if (len > kLookBits) continue;
      const int s = values[k];
      const int spare = kLookBits - len;
      // A short code owns every entry that begins with it: one of 3 bits fills 512 of the 4096.
      for (int suffix = 0; suffix < (1 << spare); ++suffix) {
        int32_t entry;
        // Symbols 0 and 16 carry no extra bits: they stand for the differences 0 and 32768 and are
        // complete with the code alone.
        if (s > 16) entry = HuffTable::kBad << 8;
        else if (s == 0) entry = len;
        else if (s == 16) entry = (32768 << 10) | len;
        else if (len + s <= kLookBits) {
          // The extra bits follow the code, so they are the top s bits of the suffix. With len 3
          // and s 4, the suffix has 9 bits and is shifted right by 5.
          const uint32_t extra = uint32_t(suffix >> (spare - s)) & ((1u << s) - 1);
          // Shifted as unsigned because the difference may be negative. The low byte counts code
          // and extra bits together, so one Consume takes both.
          entry = int32_t(uint32_t(Extend(extra, s)) << 10) | (len + s);
        } else {
          entry = (s << 10) | (HuffTable::kCode << 8) | len;
        }
        t.fast[size_t((code << spare) | suffix)] = entry;
      }
    }
    code <<= 1;
  }
  t.maxCode[17] = 0x7FFFFFFF;  // stops the long-code search
  t.defined = true;
  return true;
}

// Entropy-coded bytes, most significant bit first, with stuffed zero bytes removed. At a
// marker or the end of the data it feeds zero bits and counts them, so a scan that used
// them is known to be cut short.
struct BitReader {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  // Left-aligned: the next bit to decode is the top one, and bits counts how many are filled.
  uint64_t buf = 0;
  int bits = 0;
  // Zero bits fed in since the last Reset, whether or not they have been used.
  int padBits = 0;
  bool atMarker = false;

  void Fill() {
    // Stops with 57 to 64 bits in the buffer; above 56 another byte would not fit.
    while (bits <= 56) {
      uint32_t b = 0;
      if (!atMarker && p < end) {
        b = *p;
        if (b != 0xFF) {
          // An FF followed by 00 is a data byte, so b stays FF and both raw bytes are passed.
          // Before anything else p stays on the FF, where TakeRestart and DecodeScan look for the
          // marker.
          ++p;
        } else if (p + 1 < end && p[1] == 0x00) {
          p += 2;
        } else {
          atMarker = true;
          b = 0;
          padBits += 8;
        }
      } else {
        padBits += 8;
      }
      buf |= uint64_t(b) << (56 - bits);
      bits += 8;
    }
  }
  void Consume(int n) {
    buf <<= n;
    bits -= n;
  }
  // Padding is the last thing in the buffer, so having fewer bits left than were padded means some
  // were used: with 16 padded and 10 left, 6 were decoded as data.
  bool Overran() const { return padBits > bits; }
  // Leaves p alone; TakeRestart has already moved it past the marker.
  void Reset() {
    buf = 0;
    bits = 0;
    padBits = 0;
    atMarker = false;
  }
};

// Returns false on a code the table does not hold.
inline bool DecodeDiff(BitReader& br, const HuffTable& t, int32_t& diff) {
  // 32 bits cover the longest case, a 16-bit code with 15 extra bits, so a single refill at the
  // start is enough.
  if (br.bits < 32) br.Fill();
  const int32_t e = t.fast[size_t(br.buf >> (64 - kLookBits))];
  const int kind = (e >> 8) & 3;
  if (kind == HuffTable::kFull) {
    br.Consume(e & 0xFF);
    diff = e >> 10;
    return true;
  }
  int s, len;
  if (kind == HuffTable::kCode) {
    s = e >> 10;
    len = e & 0xFF;
  } else if (kind == HuffTable::kSlow) {
    // Codes of up to 12 bits are in the lookup, so the search starts at 13. A length without codes
    // has a limit of -1, which every code exceeds, and is passed over.
    len = kLookBits + 1;
    int32_t code = int32_t(br.buf >> (64 - len));
    while (code > t.maxCode[size_t(len)]) {
      if (++len > 16) return false;
      code = int32_t(br.buf >> (64 - len));
    }
    s = t.values[size_t(t.valOffset[size_t(len)] + code)];
    if (s > 16) return false;
    // The same two symbols without extra bits as in BuildTable. Taking 0 out here also keeps the
    // shift by 64 - s below the full width of the buffer.
    if (s == 0 || s == 16) {
      br.Consume(len);
      diff = s ? 32768 : 0;
      return true;
    }
  } else {
    return false;
  }
  // The code has to go first so that its extra bits move to the top of the buffer.
  br.Consume(len);
  diff = Extend(uint32_t(br.buf >> (64 - s)), s);
  br.Consume(s);
  return true;
}

struct Component {
  int id = 0;
  // The raw byte with both factors; it is compared between components and not taken apart.
  int sampling = 0;
  // Set when a scan names the component. It blocks a second scan for it and lets Run find
  // components that got none.
  bool decoded = false;
};

// ra is the left neighbour, rb the one above and rc the one above left. With 100, 104 and 101,
// predictor 4 gives 103, 5 gives 101, 6 gives 103 and 7 gives 102. The shifts round down for
// negative differences too, so -1 >> 1 is -1. Pred is a template parameter, so the choice is not
// made again per sample.
template <int Pred>
inline int32_t Predict(int32_t ra, int32_t rb, int32_t rc) {
  if constexpr (Pred == 1) return ra;
  else if constexpr (Pred == 2) return rb;
  else if constexpr (Pred == 3) return rc;
  else if constexpr (Pred == 4) return ra + rb - rc;
  else if constexpr (Pred == 5) return ra + ((rb - rc) >> 1);
  else if constexpr (Pred == 6) return rb + ((ra - rc) >> 1);
  else return (ra + rb) >> 1;
}

struct Scan {
  int count = 0;
  // Maps a position in the scan to the component's index in the frame, which decides where its
  // samples go in a pixel.
  int frameIndex[4]{};
  // Points into the decoder's own tables, which stay unchanged while a scan is decoded.
  const HuffTable* table[4]{};
  int predictor = 1;
  int pointTransform = 0;
};

// One row of every component of the scan; `prev` is the row above, null on a first line.
template <int Pred>
bool DecodeRow(BitReader& br, const Scan& scan, int width, int32_t* const* cur, const int32_t* const* prev,
               int32_t initial) {
  const int n = scan.count;
  int32_t diff;
  // The first sample of a row has no left neighbour, so it is predicted from the one above, or
  // from initial on a first line, whatever the predictor is.
  for (int c = 0; c < n; ++c) {
    if (!DecodeDiff(br, *scan.table[c], diff)) return false;
    // Sums are kept modulo 65536, as the process defines them: a prediction of 65535 plus 3 gives
    // 2.
    cur[c][0] = ((prev ? prev[c][0] : initial) + diff) & 0xFFFF;
  }
  // With one component the loop over components falls away; the arithmetic is the same as below.
  if (n == 1) {
    const HuffTable& t = *scan.table[0];
    int32_t* row = cur[0];
    const int32_t* up = prev ? prev[0] : nullptr;
    for (int x = 1; x < width; ++x) {
      if (!DecodeDiff(br, t, diff)) return false;
      // A first line has no row above, so its remaining samples use the left neighbour for every
      // predictor.
      const int32_t p = up ? Predict<Pred>(row[x - 1], up[x], up[x - 1]) : row[x - 1];
      row[x] = (p + diff) & 0xFFFF;
    }
    return true;
  }
  // Interleaved components alternate pixel by pixel in the coded data, so the component loop must
  // be the inner one.
  for (int x = 1; x < width; ++x) {
    for (int c = 0; c < n; ++c) {
      if (!DecodeDiff(br, *scan.table[c], diff)) return false;
      const int32_t p = prev ? Predict<Pred>(cur[c][x - 1], prev[c][x], prev[c][x - 1]) : cur[c][x - 1];
      cur[c][x] = (p + diff) & 0xFFFF;
    }
  }
  return true;
}

using RowDecoder = bool (*)(BitReader&, const Scan&, int, int32_t* const*, const int32_t* const*, int32_t);

// Picks the row function once per scan. The default case serves predictor 7, since DecodeScan has
// refused values outside 1 to 7.
RowDecoder RowDecoderFor(int predictor) {
  switch (predictor) {
    case 1: return DecodeRow<1>;
    case 2: return DecodeRow<2>;
    case 3: return DecodeRow<3>;
    case 4: return DecodeRow<4>;
    case 5: return DecodeRow<5>;
    case 6: return DecodeRow<6>;
    default: return DecodeRow<7>;
  }
}

// Steps over the padding to the next marker, which must be the expected restart marker.
bool TakeRestart(BitReader& br, int expected) {
  const uint8_t* p = br.p;
  while (p + 1 < br.end && !(p[0] == 0xFF && p[1] != 0x00 && p[1] != 0xFF)) ++p;
  // Restart markers run from D0 to D7, and expected is the running count modulo 8.
  if (p + 1 >= br.end || p[1] != 0xD0 + expected) return false;
  br.p = p + 2;
  // Drops the bits that filled up the last byte, as the next interval starts on a byte boundary.
  br.Reset();
  return true;
}

// Holds the state of one stream: the frame's fields, the tables and the flags for decoded
// components. ReadFrame does not clear those flags, so an object serves a single Run. Out is the
// caller's sample type; the stream and the output buffer are borrowed and must outlive the call.
template <class Out>
class Decoder {
 public:
  Decoder(const uint8_t* stream, size_t length, Out* out, size_t outSamples)
      : s_(stream), n_(length), out_(out), outSamples_(outSamples) {}

  bool Run(FrameHeader& header, std::string& error) {
    if (!s_ || n_ < 4 || s_[0] != 0xFF || s_[1] != 0xD8) return Fail(error, "not a JPEG stream");
    size_t pos = 2;
    bool haveFrame = false;
    int restartInterval = 0;
    for (;;) {
      while (pos < n_ && s_[pos] != 0xFF) ++pos;
      while (pos < n_ && s_[pos] == 0xFF) ++pos;
      // The toolkit's decoder refuses a stream cut before its end, so this one does too.
      if (pos >= n_) return Fail(error, "stream ends before its end-of-image marker");
      const uint8_t marker = s_[pos++];
      if (marker == 0xD9) break;
      // These markers carry no length field, so reading a segment here would misread the bytes
      // after them.
      if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
      if (n_ - pos < 2) return Fail(error, "stream ends inside a marker segment");
      // The length counts its own two bytes, so 2 is the smallest valid value and the content is 2
      // shorter.
      const size_t len = (size_t(s_[pos]) << 8) | s_[pos + 1];
      if (len < 2 || len > n_ - pos) return Fail(error, "marker segment runs past the stream");
      const uint8_t* seg = s_ + pos + 2;
      const size_t segLen = len - 2;
      // Moved before the segment is handled because DecodeScan expects pos at the first coded
      // byte, and moves it on past the coded data itself.
      pos += len;
      if (marker == 0xC3) {
        if (haveFrame) return Fail(error, "second frame header");
        if (!ReadFrame(seg, segLen, header, error)) return false;
        haveFrame = true;
      } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        // C4, C8 and CC share the number range of the frame headers without being any; the rest
        // announce another coding process.
        return Fail(error, "not a lossless Huffman-coded stream");
      } else if (marker == 0xC4) {
        if (!ReadTables(seg, segLen, error)) return false;
      } else if (marker == 0xDD) {
        if (segLen < 2) return Fail(error, "short restart interval segment");
        // Holds for the scans that follow until another such segment replaces it; 0 means no
        // restarts.
        restartInterval = (seg[0] << 8) | seg[1];
      } else if (marker == 0xDC) {
        return Fail(error, "image height given after the scan is not supported");
      } else if (marker == 0xDA) {
        if (!haveFrame) return Fail(error, "scan before the frame header");
        if (!DecodeScan(seg, segLen, restartInterval, pos, error)) return false;
      }
    }
    if (!haveFrame) return Fail(error, "no frame header");
    // A component without a scan would leave its samples in the output unwritten.
    for (int c = 0; c < header.components; ++c)
      if (!components_[c].decoded) return Fail(error, "a component has no scan");
    return true;
  }

 private:
  static bool Fail(std::string& error, const char* what) {
    error = what;
    return false;
  }

  bool ReadFrame(const uint8_t* seg, size_t len, FrameHeader& header, std::string& error) {
    if (len < 6) return Fail(error, "short frame header");
    header.precision = seg[0];
    header.height = (seg[1] << 8) | seg[2];
    header.width = (seg[3] << 8) | seg[4];
    header.components = seg[5];
    if (header.precision < 2 || header.precision > 16) return Fail(error, "sample precision out of range");
    // Rejected before any sample is written, since wider samples would lose bits in a byte output.
    if (sizeof(Out) == 1 && header.precision > 8) return Fail(error, "samples wider than the output");
    if (header.height == 0) return Fail(error, "image height given after the scan is not supported");
    if (header.width == 0) return Fail(error, "zero image width");
    if (header.components < 1 || header.components > 4) return Fail(error, "unsupported number of components");
    // Covers the three bytes per component that the loop below reads.
    if (len < 6 + 3 * size_t(header.components)) return Fail(error, "short frame header");
    // 64 bits are needed: 65535 x 65535 pixels of 4 components exceed 32 bits. This check is what
    // keeps the row writes in DecodeScan inside the caller's buffer.
    const uint64_t samples = uint64_t(header.width) * header.height * header.components;
    if (samples > outSamples_) return Fail(error, "image larger than the frame it decodes into");
    for (int c = 0; c < header.components; ++c) {
      components_[c].id = seg[6 + 3 * c];
      components_[c].sampling = seg[7 + 3 * c];
      // Scans name components by identifier, so a duplicate would make the lookup in DecodeScan
      // ambiguous.
      for (int d = 0; d < c; ++d)
        if (components_[d].id == components_[c].id) return Fail(error, "two components with one identifier");
      // Subsampled lossless streams exist only in theory; all components share one size here.
      if (components_[c].sampling != components_[0].sampling) return Fail(error, "subsampled components");
    }
    width_ = header.width;
    height_ = header.height;
    count_ = header.components;
    precision_ = header.precision;
    return true;
  }

  bool ReadTables(const uint8_t* seg, size_t len, std::string& error) {
    size_t p = 0;
    // One segment may hold several tables back to back, each with a class and number byte, 16
    // counts and its values.
    while (p < len) {
      if (len - p < 17) return Fail(error, "short Huffman table");
      const int cls = seg[p] >> 4, id = seg[p] & 15;
      const uint8_t* counts = seg + p + 1;
      int total = 0;
      for (int i = 0; i < 16; ++i) total += counts[i];
      // The limit of 256 protects the copy into values, and the length test protects the reads
      // from the segment.
      if (cls > 1 || id > 3 || total > 256 || len - p - 17 < size_t(total)) return Fail(error, "bad Huffman table");
      // Tables of the other class belong to lossy scans and are not used here.
      if (cls == 0 && !BuildTable(counts, seg + p + 17, total, tables_[id], error)) return false;
      p += 17 + size_t(total);
    }
    return true;
  }

  bool DecodeScan(const uint8_t* seg, size_t len, int restartInterval, size_t& pos, std::string& error) {
    if (len < 1) return Fail(error, "short scan header");
    Scan scan;
    scan.count = seg[0];
    // The length covers the count byte, two bytes per component and the three parameters at the
    // end.
    if (scan.count < 1 || scan.count > count_ || len < 4 + 2 * size_t(scan.count))
      return Fail(error, "bad scan header");
    for (int i = 0; i < scan.count; ++i) {
      const int id = seg[1 + 2 * i], td = seg[2 + 2 * i] >> 4;
      int index = -1;
      for (int c = 0; c < count_; ++c)
        if (components_[c].id == id) index = c;
      if (index < 0) return Fail(error, "scan names an unknown component");
      if (components_[index].decoded) return Fail(error, "component coded twice");
      for (int j = 0; j < i; ++j)
        if (scan.frameIndex[j] == index) return Fail(error, "component coded twice");
      if (td > 3 || !tables_[td].defined) return Fail(error, "scan uses a Huffman table not given");
      scan.frameIndex[i] = index;
      scan.table[i] = &tables_[td];
    }
    const uint8_t* tail = seg + 1 + 2 * scan.count;
    // The byte between the two parameters read here is ignored.
    scan.predictor = tail[0];
    scan.pointTransform = tail[2] & 15;
    if (scan.predictor < 1 || scan.predictor > 7) return Fail(error, "bad predictor");
    // Keeps at least one coded bit, so the shift that forms initial below cannot be negative.
    if (scan.pointTransform >= precision_) return Fail(error, "bad point transform");
    for (int i = 0; i < scan.count; ++i) components_[scan.frameIndex[i]].decoded = true;

    int restartRows = 0;
    if (restartInterval > 0) {
      // Lossless restart intervals are whole rows of pixels.
      if (restartInterval % width_ != 0) return Fail(error, "restart interval is not a whole number of rows");
      // A width of 512 with an interval of 1024 gives a restart every 2 rows.
      restartRows = restartInterval / width_;
    }

    try {
      // Room for two rows per component, the current one and the one above.
      rows_.assign(size_t(scan.count) * 2 * size_t(width_), 0);
    } catch (const std::bad_alloc&) {
      return Fail(error, "out of memory");
    }
    int32_t* cur[4];
    int32_t* prev[4];
    for (int c = 0; c < scan.count; ++c) {
      cur[c] = rows_.data() + size_t(2 * c) * width_;
      prev[c] = cur[c] + width_;
    }

    BitReader br;
    br.p = s_ + pos;
    br.end = s_ + n_;
    const RowDecoder row = RowDecoderFor(scan.predictor);
    // Half of the coded range: 2048 for 12 bits, or 512 when the point transform has removed 2 of
    // them.
    const int32_t initial = 1 << (precision_ - scan.pointTransform - 1);
    const int pt = scan.pointTransform;
    constexpr uint32_t outMask = sizeof(Out) == 1 ? 0xFFu : 0xFFFFu;
    int restartsSeen = 0;
    int rowsInInterval = 0;
    for (int y = 0; y < height_; ++y) {
      // Checked before a row rather than after one, so no restart marker is demanded after the
      // last interval.
      if (restartRows && rowsInInterval == restartRows) {
        if (br.Overran() || !TakeRestart(br, restartsSeen & 7)) return Fail(error, "restart marker missing or out of order");
        ++restartsSeen;
        rowsInInterval = 0;
      }
      // An interval begins like the image itself, without a row above, so its samples do not
      // depend on the interval before.
      const bool firstLine = rowsInInterval == 0;
      // Padding bits can also form an invalid code, so the reason reports a cut-short scan first
      // when padding was used.
      if (!row(br, scan, width_, cur, firstLine ? nullptr : prev, initial) || br.Overran())
        return Fail(error, br.Overran() ? "scan data cut short" : "code not in the Huffman table");
      ++rowsInInterval;
      for (int c = 0; c < scan.count; ++c) {
        // The offset is the component's place in the frame, not in the scan, so separate scans
        // fill in the same pixels.
        Out* o = out_ + size_t(y) * width_ * count_ + scan.frameIndex[c];
        const int32_t* r = cur[c];
        if (count_ == 1) {
          for (int x = 0; x < width_; ++x) o[x] = Out((uint32_t(r[x]) << pt) & outMask);
        } else {
          for (int x = 0; x < width_; ++x) o[size_t(x) * count_] = Out((uint32_t(r[x]) << pt) & outMask);
        }
        // Swapping the pointers makes this row the upper neighbour of the next without copying;
        // the older row is overwritten.
        std::swap(cur[c], prev[c]);
      }
    }
    // The samples must end where the coded data does. Damaged data often still decodes, into
    // other samples, and then ends early or late; the only sign left is bytes between the last
    // code and the next marker, so any whole byte there makes the scan damaged.
    const size_t left = LeftoverBytes(br);
    if (left > 0) {
      error = std::to_string(left) + (left == 1 ? " byte" : " bytes") + " of scan data left over after the last sample";
      return false;
    }
    // Go on after the entropy-coded data, at the next marker that is not a restart.
    const uint8_t* p = br.p;
    while (p + 1 < br.end && !(p[0] == 0xFF && p[1] != 0x00 && p[1] != 0xFF && (p[1] < 0xD0 || p[1] > 0xD7))) ++p;
    // Run continues at the marker found here. Without one, pos becomes the stream's length and Run
    // reports the missing end-of-image marker.
    pos = size_t(p - s_);
    if (p + 1 >= br.end) pos = n_;
    return true;
  }

  // Whole coded bytes not used by the scan: those read ahead into the bit buffer and those still
  // ahead of the reader, up to the first marker that is not a restart. Fill bytes before a marker
  // and a restart marker after the last interval are allowed.
  static size_t LeftoverBytes(const BitReader& br) {
    // Real bits still in the buffer, rounded down to bytes so that up to 7 filler bits are
    // tolerated: 60 bits with 48 padded leave 12, which counts as 1 byte.
    size_t left = br.bits > br.padBits ? size_t(br.bits - br.padBits) / 8 : 0;
    const uint8_t* p = br.p;
    while (p < br.end) {
      if (p[0] != 0xFF) {
        ++left;
        ++p;
      } else if (p + 1 >= br.end) {
        break;
      } else if (p[1] == 0x00) {
        // The two raw bytes stand for a single coded one.
        ++left;
        p += 2;
      } else if (p[1] == 0xFF) {
        ++p;
      } else if (p[1] >= 0xD0 && p[1] <= 0xD7) {
        p += 2;
      } else {
        break;
      }
    }
    return left;
  }

  const uint8_t* s_;
  size_t n_;
  Out* out_;
  size_t outSamples_;
  int width_ = 0, height_ = 0, precision_ = 0;
  int count_ = 0;
  Component components_[4];
  HuffTable tables_[4];
  // Kept as a member so that later scans can reuse its memory.
  std::vector<int32_t> rows_;
};

// Runs the decoder and turns a failed allocation into false with a reason. The decoder is placed
// on the heap because its four lookup tables alone take 64 KiB. header is filled in even on
// failure, with whatever was read by then, while error is written on failure alone; rows decoded
// before an error stay in out.
template <class Out>
bool DecodeAny(const uint8_t* stream, size_t length, Out* out, size_t outSamples, FrameHeader* header,
               std::string* error) {
  FrameHeader local;
  std::string why;
  bool ok = false;
  if (!out) {
    why = "no output buffer";
  } else {
    try {
      auto decoder = std::make_unique<Decoder<Out>>(stream, length, out, outSamples);
      ok = decoder->Run(local, why);
    } catch (const std::bad_alloc&) {
      why = "out of memory";
    }
  }
  if (header) *header = local;
  if (error && !ok) *error = why;
  return ok;
}

}  // namespace

bool ReadFrameHeader(const uint8_t* stream, size_t length, FrameHeader& header, std::string* error) {
  header = FrameHeader{};
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return false;
  };
  if (!stream || length < 4 || stream[0] != 0xFF || stream[1] != 0xD8) return fail("not a JPEG stream");
  size_t pos = 2;
  while (pos < length) {
    while (pos < length && stream[pos] != 0xFF) ++pos;
    while (pos < length && stream[pos] == 0xFF) ++pos;
    if (pos >= length) break;
    const uint8_t marker = stream[pos++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    // The frame header has to come before the first scan, so the search ends there and the coded
    // data is not walked.
    if (marker == 0xD9 || marker == 0xDA) break;
    if (length - pos < 2) break;
    const size_t len = (size_t(stream[pos]) << 8) | stream[pos + 1];
    if (len < 2 || len > length - pos) break;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (marker != 0xC3) return fail("not a lossless Huffman-coded stream");
      // Two length bytes and six fixed fields, all of which are read before the component count is
      // known.
      if (len < 8) return fail("short frame header");
      const uint8_t* p = stream + pos + 2;
      header.precision = p[0];
      header.height = (p[1] << 8) | p[2];
      header.width = (p[3] << 8) | p[4];
      header.components = p[5];
      if (header.precision < 2 || header.precision > 16 || header.width == 0 || header.height == 0 ||
          header.components < 1 || header.components > 4 || len < 8 + 3 * size_t(header.components))
        return fail("bad frame header");
      return true;
    }
    pos += len;
  }
  return fail("no frame header");
}

bool ReadSingleScanSelection(const uint8_t* stream, size_t length, int& selection) {
  selection = 0;
  FrameHeader header;
  // Checks the stream and supplies the component count; the walk below then starts again from the
  // beginning to find the scan.
  if (!ReadFrameHeader(stream, length, header)) return false;
  size_t pos = 2;
  while (pos < length) {
    while (pos < length && stream[pos] != 0xFF) ++pos;
    while (pos < length && stream[pos] == 0xFF) ++pos;
    if (pos >= length) return false;
    const uint8_t marker = stream[pos++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9 || length - pos < 2) return false;
    const size_t len = (size_t(stream[pos]) << 8) | stream[pos + 1];
    if (len < 2 || len > length - pos) return false;
    if (marker == 0xDA) {
      const uint8_t* p = stream + pos + 2;
      if (len < 3) return false;
      const int components = p[0];
      // Fewer components than the frame has means that others are coded in later scans. The length
      // covers 2 bytes for itself, 1 for the count, the pairs and 3 parameters.
      if (components != header.components || len < 6 + 2 * size_t(components)) return false;
      // The selection value follows the pairs: with 3 components it is p[7].
      selection = p[1 + 2 * components];
      return true;
    }
    pos += len;
  }
  return false;
}

bool Decode(const uint8_t* stream, size_t length, uint16_t* out, size_t outSamples, FrameHeader* header,
            std::string* error) {
  return DecodeAny(stream, length, out, outSamples, header, error);
}

bool Decode(const uint8_t* stream, size_t length, uint8_t* out, size_t outSamples, FrameHeader* header,
            std::string* error) {
  // The pointer type chooses Decoder<uint8_t>, whose ReadFrame turns away streams of more than 8
  // bits.
  return DecodeAny(stream, length, out, outSamples, header, error);
}

}  // namespace tavren::jpeglossless
