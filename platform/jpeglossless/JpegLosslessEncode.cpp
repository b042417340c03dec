/*
 * Codes interleaved images of 1 to 4 components as lossless JPEG, in two passes. Each sample
 * becomes its difference from a value predicted from its neighbours; the first pass counts how
 * many bits those differences need, one Huffman table per component is built from the counts, and
 * the second pass writes codes and extra bits behind the header. Encode does all this in one call
 * over a whole image. StripEncoder takes the rows in strips: Start, then Count over the whole
 * image, Code over the same rows again, and Finish. Both routes share the helpers in the encoding
 * namespace.
 */
#include "JpegLossless.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace tavren::jpeglossless {

// Named rather than anonymous: the strip encoder's state, declared in the header, holds its types.
namespace encoding {

// Difference category: the number of bits of |d|; 16 for the one difference, -32768, that
// the category system spells without extra bits.
inline int Category(int32_t d) {
  const uint32_t a = uint32_t(d < 0 ? -d : d);
  // The shift and the set low bit keep the argument of clz nonzero, as clz of 0 is undefined. For
  // d = 0 it sees 1 and gives 0; for d = -5 it sees 11, which has 28 leading zeros, and gives 3.
  return 31 - __builtin_clz((a << 1) | 1);
}

// The differences of every sample, wrapped into -32768..32767 as the decoder adds modulo 2^16.
// C components interleaved: a sample's left neighbour is C samples back. `above` is the row
// before the first one given (null: the first given is the image's first row).
template <int Pred, int C, class In>
void Differences(const In* in, const In* above, int width, int height, uint32_t mask, int pt, int precision,
                 int32_t* diffs) {
  // The prediction for the image's very first sample: half the range left after the point
  // transform. With precision 8 and pt 2 it is 32, so a first sample of 130, shifted to 32, has
  // difference 0.
  const int32_t initial = 1 << (precision - pt - 1);
  const size_t stride = size_t(width) * C;
  // Brings differences of 16-bit samples back into range: 65535 predicted as 0 gives 65535, which
  // becomes -1.
  const auto wrap = [](int32_t v) { return int32_t(int16_t(uint16_t(v))); };
  for (int y = 0; y < height; ++y) {
    const In* row = in + size_t(y) * stride;
    const In* up = y ? row - stride : above;
    int32_t* d = diffs + size_t(y) * stride;
    const auto s = [&](const In* p, size_t i) { return int32_t((uint32_t(p[i]) & mask) >> pt); };
    // The first sample of a row has no left neighbour, so whatever Pred is, it is predicted from
    // the sample above.
    for (size_t c = 0; c < C; ++c) d[c] = wrap(s(row, c) - (up ? s(up, c) : initial));
    // Without a row above, only the left neighbour exists, so the image's first row uses it for
    // every Pred.
    if (!up) {
      for (size_t i = C; i < stride; ++i) d[i] = wrap(s(row, i) - s(row, i - C));
      continue;
    }
    for (size_t i = C; i < stride; ++i) {
      const int32_t ra = s(row, i - C), rb = s(up, i), rc = s(up, i - C);
      int32_t p;
      if constexpr (Pred == 1) p = ra;
      else if constexpr (Pred == 2) p = rb;
      else if constexpr (Pred == 3) p = rc;
      else if constexpr (Pred == 4) p = ra + rb - rc;
      else if constexpr (Pred == 5) p = ra + ((rb - rc) >> 1);
      else if constexpr (Pred == 6) p = rb + ((ra - rc) >> 1);
      else p = (ra + rb) >> 1;
      d[i] = wrap(s(row, i) - p);
    }
  }
}

template <int C, class In>
void DifferencesFor(int predictor, const In* in, const In* above, int width, int height, uint32_t mask, int pt,
                    int precision, int32_t* diffs) {
  using Fn = void (*)(const In*, const In*, int, int, uint32_t, int, int, int32_t*);
  // Indexed by predictor - 1, so the predictor must already be known to be 1 to 7. Choosing here,
  // once per call, keeps the choice out of the sample loop.
  static constexpr Fn kDiff[] = {Differences<1, C, In>, Differences<2, C, In>, Differences<3, C, In>,
                                 Differences<4, C, In>, Differences<5, C, In>, Differences<6, C, In>,
                                 Differences<7, C, In>};
  kDiff[predictor - 1](in, above, width, height, mask, pt, precision, diffs);
}

template <class In>
void AllDifferences(const EncodeOptions& o, int comps, const In* in, const In* above, int width, int height,
                    int32_t* diffs) {
  // Bits of a sample above the precision are dropped before prediction, so stray high bits don't
  // reach the stream.
  const uint32_t mask = (1u << o.precision) - 1;
  switch (comps) {
    case 1: DifferencesFor<1>(o.predictor, in, above, width, height, mask, o.pointTransform, o.precision, diffs); break;
    case 2: DifferencesFor<2>(o.predictor, in, above, width, height, mask, o.pointTransform, o.precision, diffs); break;
    case 3: DifferencesFor<3>(o.predictor, in, above, width, height, mask, o.pointTransform, o.precision, diffs); break;
    default: DifferencesFor<4>(o.predictor, in, above, width, height, mask, o.pointTransform, o.precision, diffs); break;
  }
}

using Counts = std::array<std::array<uint64_t, 17>, 4>;

// The differences must start at component 0, since the index modulo comps picks the component's
// counts.
void CountCategories(const int32_t* diffs, size_t n, int comps, Counts& counts) {
  if (comps == 1) {
    for (size_t i = 0; i < n; ++i) ++counts[0][size_t(Category(diffs[i]))];
  } else {
    for (size_t i = 0; i < n; ++i) ++counts[i % size_t(comps)][size_t(Category(diffs[i]))];
  }
}

// Code lengths of at most 16 bits from symbol counts, with no code of all ones: the
// construction of the JPEG standard's Annex K.2.
void OptimalTable(const std::array<uint64_t, 17>& counts, uint8_t bits[16], std::vector<uint8_t>& values) {
  constexpr int kSymbols = 18;  // 17 categories and the reserved all-ones code point
  uint64_t freq[kSymbols];
  for (int i = 0; i < 17; ++i) freq[i] = counts[size_t(i)];
  // The reserved symbol takes part in the merging with a count of 1, so that a code is set aside
  // for it. At least one real count must be nonzero, or there is nothing to merge it with.
  freq[17] = 1;
  int codeSize[kSymbols] = {};
  int others[kSymbols];
  for (int& o : others) o = -1;
  for (;;) {
    // Finds the two smallest nonzero counts. Ties go to the higher index, so the reserved symbol,
    // last and with count 1, is in the first merge.
    int c1 = -1, c2 = -1;
    for (int i = 0; i < kSymbols; ++i)
      if (freq[i] && (c1 < 0 || freq[i] <= freq[c1])) c1 = i;
    for (int i = 0; i < kSymbols; ++i)
      if (freq[i] && i != c1 && (c2 < 0 || freq[i] <= freq[c2])) c2 = i;
    if (c2 < 0) break;
    // Merges the second tree into the first. `others` chains the symbols of a tree together, and
    // each of them ends up one bit deeper.
    freq[c1] += freq[c2];
    freq[c2] = 0;
    ++codeSize[c1];
    while (others[c1] >= 0) ++codeSize[c1 = others[c1]];
    others[c1] = c2;
    ++codeSize[c2];
    while (others[c2] >= 0) ++codeSize[c2 = others[c2]];
  }
  int lengthCount[40] = {};
  for (int i = 0; i < kSymbols; ++i)
    if (codeSize[i]) ++lengthCount[codeSize[i]];
  // Shortens codes over 16 bits while keeping the code complete. Two codes of length i go: one
  // moves up to their shared prefix at i - 1, the other pairs with a shorter code of length j, and
  // both of these get length j + 1. With i = 17 and j = 15, two codes of 17 bits and one of 15
  // become three of 16.
  for (int i = 39; i > 16; --i) {
    while (lengthCount[i] > 0) {
      int j = i - 2;
      while (lengthCount[j] == 0) --j;
      lengthCount[i] -= 2;
      ++lengthCount[i - 1];
      lengthCount[j + 1] += 2;
      --lengthCount[j];
    }
  }
  int longest = 16;
  while (lengthCount[longest] == 0) --longest;
  // Dropping one code of the greatest length leaves the last code, all ones, unassigned. If a
  // single category occurs, it and the reserved symbol have one bit each, and the category keeps
  // code 0.
  --lengthCount[longest];  // the reserved code point
  for (int i = 0; i < 16; ++i) bits[i] = uint8_t(lengthCount[i + 1]);
  values.clear();
  // Symbols are ordered by their lengths before the limit, hence the bound of 40. Only the order
  // matters here: `bits` deals out the final lengths along it.
  for (int len = 1; len < 40; ++len)
    for (int i = 0; i < 17; ++i)
      if (codeSize[i] == len) values.push_back(uint8_t(i));
}

struct CodeTable {
  uint8_t bits[16]{};
  std::vector<uint8_t> values;
  // Per category: the code shifted over its extra bits, the extra bits' mask, the total size.
  uint32_t code[17]{};
  uint32_t extraMask[17]{};
  int size[17]{};

  // Numbers the codes in order: consecutive within a length, with a zero bit appended on moving to
  // the next. Code and extra bits then go out in one Put: category 3 with the 3-bit code 100 gives
  // code 100000 and size 6. Categories absent from `values` keep size 0 and would write nothing,
  // so only counted ones may be coded.
  void Assign() {
    uint32_t c = 0;
    size_t k = 0;
    for (int len = 1; len <= 16; ++len, c <<= 1)
      for (int i = 0; i < bits[len - 1]; ++i, ++c, ++k) {
        const int s = values[k];
        const int extra = s == 16 ? 0 : s;  // -32768 has no extra bits
        code[s] = c << extra;
        extraMask[s] = (1u << extra) - 1;
        size[s] = len + extra;
      }
  }
};

class BitWriter {
 public:
  // Writes into `out` from `at` on.
  BitWriter(std::vector<uint8_t>& out, size_t at) : out_(out), at_(at) {}
  // The vector's size serves as room to write in, with at_ marking the end of the real data. Put
  // and Byte don't check for room, so it must be reserved before them.
  void Reserve(size_t more) {
    if (out_.size() - at_ < more) out_.resize(at_ + more + out_.size() / 2);
  }
  // `value` must have no bits above `count`. Fewer than 32 bits are pending between calls and a
  // sample adds at most 31, so the 64-bit accumulator can't lose any.
  void Put(uint32_t value, int count) {
    acc_ = (acc_ << count) | value;
    n_ += count;
    if (n_ >= 32) {
      n_ -= 32;
      Emit32(uint32_t(acc_ >> n_));
    }
  }
  void Finish() {
    Reserve(16);
    // Pad the last byte with ones.
    const int pad = (8 - n_ % 8) % 8;
    // With 13 bits pending, pad is 3 and the value 7. The padding can fill up 32 bits, in which
    // case Put writes them and the loop below has nothing left.
    if (pad) Put((1u << pad) - 1, pad);
    while (n_ >= 8) {
      n_ -= 8;
      Byte(uint8_t(acc_ >> n_));
    }
    // Cuts off the reserved room that was not used, so that the caller can append right behind the
    // data.
    out_.resize(at_);
  }
  // Copies without byte stuffing, as markers need, and past the accumulator, so it belongs before
  // the first Put.
  void Raw(const uint8_t* p, size_t n) {
    Reserve(n);
    std::memcpy(out_.data() + at_, p, n);
    at_ += n;
  }
  // Appends the whole bytes written so far to `sink` and starts the buffer over; the bits of a
  // byte not yet whole stay.
  void Drain(std::vector<uint8_t>& sink) {
    sink.insert(sink.end(), out_.begin(), out_.begin() + std::ptrdiff_t(at_));
    at_ = 0;
  }

 private:
  void Byte(uint8_t b) {
    out_[at_++] = b;
    // A zero follows each 0xFF of coded data, so that a decoder doesn't take it for a marker.
    if (b == 0xFF) out_[at_++] = 0;
  }
  void Emit32(uint32_t w) {
    const uint32_t inverted = ~w;
    // Tests all four bytes at once: a 0xFF in w is a zero byte in `inverted`, which this
    // expression detects. Words without one skip the stuffing.
    if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
      uint8_t* p = out_.data() + at_;
      p[0] = uint8_t(w >> 24);
      p[1] = uint8_t(w >> 16);
      p[2] = uint8_t(w >> 8);
      p[3] = uint8_t(w);
      at_ += 4;
      return;
    }
    Byte(uint8_t(w >> 24));
    Byte(uint8_t(w >> 16));
    Byte(uint8_t(w >> 8));
    Byte(uint8_t(w));
  }

  std::vector<uint8_t>& out_;
  size_t at_ = 0;
  // The low n_ bits are pending, oldest highest. Bits above them were already written and are cut
  // off by the casts.
  uint64_t acc_ = 0;
  int n_ = 0;
};

inline void PutRow(BitWriter& w, const int32_t* d, size_t n, const CodeTable& t) {
  for (size_t i = 0; i < n; ++i) {
    const int32_t v = d[i];
    // For v = 5, s is 3 and the extra bits are 101; for v = -5 they are the low three bits of -6,
    // 010. The leading bit thus tells the sign.
    const int s = Category(v);
    // Negative differences are sent as v - 1 in their category's bits.
    w.Put(t.code[s] | (uint32_t(v + (v >> 31)) & t.extraMask[s]), t.size[s]);
  }
}

void PutRows(BitWriter& w, const int32_t* diffs, int rows, size_t stride, int comps, const CodeTable* tables) {
  for (int y = 0; y < rows; ++y) {
    // A sample takes at most 31 bits, 8 bytes when every byte is stuffed.
    w.Reserve(stride * 8 + 16);
    const int32_t* d = diffs + size_t(y) * stride;
    if (comps == 1) {
      PutRow(w, d, stride, tables[0]);
    } else {
      for (size_t i = 0; i < stride; ++i) PutRow(w, d + i, 1, tables[i % size_t(comps)]);
    }
  }
}

void Put16(std::vector<uint8_t>& h, unsigned v) {
  h.push_back(uint8_t(v >> 8));
  h.push_back(uint8_t(v));
}

void MakeTables(const Counts& counts, int comps, CodeTable* tables) {
  for (int c = 0; c < comps; ++c) {
    OptimalTable(counts[size_t(c)], tables[c].bits, tables[c].values);
    tables[c].Assign();
  }
}

// The stream up to its first coded byte: start of image, frame header, the Huffman tables and
// the scan header.
std::vector<uint8_t> StreamHeader(int width, int height, int comps, const EncodeOptions& o, const CodeTable* tables) {
  // Start of image, then the frame marker for lossless Huffman coding. Segment lengths below count
  // their own two bytes but not the marker.
  std::vector<uint8_t> h = {0xFF, 0xD8, 0xFF, 0xC3};
  Put16(h, unsigned(8 + 3 * comps));
  h.push_back(uint8_t(o.precision));
  Put16(h, unsigned(height));
  Put16(h, unsigned(width));
  h.push_back(uint8_t(comps));
  for (int c = 0; c < comps; ++c) {
    h.push_back(uint8_t(c + 1));
    // Sampling factors 1 by 1: all components have full resolution.
    h.push_back(0x11);
    h.push_back(0);
  }
  h.push_back(0xFF);
  h.push_back(0xC4);
  size_t dhtLength = 2;
  for (int c = 0; c < comps; ++c) dhtLength += 17 + tables[c].values.size();
  Put16(h, unsigned(dhtLength));
  for (int c = 0; c < comps; ++c) {
    h.push_back(uint8_t(c));
    h.insert(h.end(), tables[c].bits, tables[c].bits + 16);
    h.insert(h.end(), tables[c].values.begin(), tables[c].values.end());
  }
  h.push_back(0xFF);
  h.push_back(0xDA);
  Put16(h, unsigned(6 + 2 * comps));
  h.push_back(uint8_t(comps));
  for (int c = 0; c < comps; ++c) {
    h.push_back(uint8_t(c + 1));
    // The high half names the Huffman table; each component uses the one with its own index.
    h.push_back(uint8_t(c << 4));
  }
  h.push_back(uint8_t(o.predictor));
  h.push_back(0);
  h.push_back(uint8_t(o.pointTransform));
  return h;
}

// Why an image cannot be coded with these parameters; null when it can.
const char* Unsupported(int width, int height, int comps, int sampleBits, const EncodeOptions& o) {
  // The header stores width and height in 16 bits each.
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return "bad image size";
  if (comps < 1 || comps > 4) return "unsupported number of components";
  // A point transform below the precision leaves at least one bit per sample and keeps the shift
  // for the first prediction from going negative.
  if (o.precision < 2 || o.precision > sampleBits || o.predictor < 1 || o.predictor > 7 || o.pointTransform < 0 ||
      o.pointTransform >= o.precision)
    return "bad coding parameters";
  return nullptr;
}

template <class In>
bool EncodeAny(const In* in, int width, int height, int comps, const EncodeOptions& o, std::vector<uint8_t>& out,
               std::string* error) {
  out.clear();
  auto fail = [&](const char* what) {
    if (error) *error = what;
    out.clear();
    return false;
  };
  if (!in) return fail("bad image size");
  if (const char* why = Unsupported(width, height, comps, int(8 * sizeof(In)), o)) return fail(why);
  try {
    const size_t total = size_t(width) * height * comps;
    std::vector<int32_t> diffs(total);
    AllDifferences(o, comps, in, static_cast<const In*>(nullptr), width, height, diffs.data());
    Counts counts{};
    CountCategories(diffs.data(), total, comps, counts);
    CodeTable tables[4];
    MakeTables(counts, comps, tables);
    const std::vector<uint8_t> h = StreamHeader(width, height, comps, o, tables);
    // Only a first guess at the size; PutRows reserves more when the data needs it.
    out.resize(h.size() + total * 2 + 64);
    BitWriter w(out, 0);
    w.Raw(h.data(), h.size());
    PutRows(w, diffs.data(), height, size_t(width) * comps, comps, tables);
    w.Finish();
    // The end marker goes in after Finish has trimmed `out`, and past the writer, which would
    // stuff its 0xFF.
    out.push_back(0xFF);
    out.push_back(0xD9);
    return true;
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
}

}  // namespace encoding

bool Encode(const uint16_t* samples, int width, int height, int components, const EncodeOptions& options,
            std::vector<uint8_t>& out, std::string* error) {
  return encoding::EncodeAny(samples, width, height, components, options, out, error);
}

bool Encode(const uint8_t* samples, int width, int height, int components, const EncodeOptions& options,
            std::vector<uint8_t>& out, std::string* error) {
  return encoding::EncodeAny(samples, width, height, components, options, out, error);
}

// What lasts between strips. The writer refers to `buffer` in the same object, so a State must
// stay where it was built and not be copied or moved.
struct StripEncoder::State {
  int width = 0, height = 0, comps = 0;
  size_t stride = 0;
  EncodeOptions options;
  encoding::Counts counts{};
  encoding::CodeTable tables[4];
  int counted = 0, coded = 0;  // rows through each pass
  bool headed = false;
  // The last row of the strip before, as it was handed over.
  std::vector<uint8_t> above;
  std::vector<int32_t> diffs;
  std::vector<uint8_t> buffer;
  encoding::BitWriter writer{buffer, 0};

  // The differences of `count` rows that follow the `done` rows of the pass before them.
  template <class In>
  const int32_t* StripDifferences(const In* rows, int count, int done) {
    diffs.resize(size_t(count) * stride);
    // At the start of either pass `done` is 0, so the row that counting left in `above` is not
    // used for the first row coded. The bytes are read back as In, so the sample type must stay
    // the same throughout a pass.
    const In* up = done ? reinterpret_cast<const In*>(above.data()) : nullptr;
    encoding::AllDifferences(options, comps, rows, up, width, count, diffs.data());
    const auto* last = reinterpret_cast<const uint8_t*>(rows + size_t(count - 1) * stride);
    // Has to come after the differences, which still read the previous row through `up`.
    above.assign(last, last + stride * sizeof(In));
    return diffs.data();
  }

  template <class In>
  void Count(const In* rows, int count) {
    // Rows beyond the image's height are ignored.
    count = std::min(count, height - counted);
    if (count <= 0) return;
    encoding::CountCategories(StripDifferences(rows, count, counted), size_t(count) * stride, comps, counts);
    counted += count;
  }

  template <class In>
  void Code(const In* rows, int count, std::vector<uint8_t>& out) {
    // The first call fixes the tables, so all counting must be done by then. Later rows must give
    // the differences that were counted, or a category may have no code.
    if (!headed) {
      headed = true;
      encoding::MakeTables(counts, comps, tables);
      const std::vector<uint8_t> h = encoding::StreamHeader(width, height, comps, options, tables);
      out.insert(out.end(), h.begin(), h.end());
    }
    count = std::min(count, height - coded);
    if (count <= 0) return;
    encoding::PutRows(writer, StripDifferences(rows, count, coded), count, stride, comps, tables);
    // Up to 31 bits stay in the accumulator and lead the next strip's output, so strips join
    // without padding.
    writer.Drain(out);
    coded += count;
  }
};

StripEncoder::StripEncoder() = default;
StripEncoder::~StripEncoder() = default;

bool StripEncoder::Start(int width, int height, int components, int sampleBits, const EncodeOptions& options,
                         std::string* error) {
  // After a failed Start there is no state, and the other methods need one: they may be called
  // only once Start has returned true.
  state_.reset();
  // Any other sample size becomes 0, which Unsupported refuses because the precision must be at
  // least 2.
  if (sampleBits != 8 && sampleBits != 16) sampleBits = 0;
  if (const char* why = encoding::Unsupported(width, height, components, sampleBits, options)) {
    if (error) *error = why;
    return false;
  }
  state_ = std::make_unique<State>();
  state_->width = width;
  state_->height = height;
  state_->comps = components;
  state_->stride = size_t(width) * components;
  state_->options = options;
  return true;
}

void StripEncoder::Count(const uint16_t* rows, int count) { state_->Count(rows, count); }
void StripEncoder::Count(const uint8_t* rows, int count) { state_->Count(rows, count); }
void StripEncoder::Code(const uint16_t* rows, int count, std::vector<uint8_t>& out) { state_->Code(rows, count, out); }
void StripEncoder::Code(const uint8_t* rows, int count, std::vector<uint8_t>& out) { state_->Code(rows, count, out); }

// Call once, after the last row is coded: it pads and flushes the pending bits, then ends the
// image. Another image needs a new Start.
void StripEncoder::Finish(std::vector<uint8_t>& out) {
  state_->writer.Finish();
  state_->writer.Drain(out);
  out.push_back(0xFF);
  out.push_back(0xD9);
}

}  // namespace tavren::jpeglossless
