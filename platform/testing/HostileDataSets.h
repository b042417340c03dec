#pragma once
// Hostile data sets made on the spot for the readers' tests, byte by byte so that no parser has
// to take them in first: sequences nested far deeper than any real object, millions of empty
// items, an element claiming more bytes than follow, a small deflated object that inflates to a
// gigabyte of zeros.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavren::test {

// Elements written one after another in one encoding.
class DataSetBytes {
 public:
  explicit DataSetBytes(bool explicitVR = true, bool little = true) : explicit_(explicitVR), little_(little) {}

  DataSetBytes& u16(uint16_t v) {
    put(v, 2);
    return *this;
  }
  DataSetBytes& u32(uint32_t v) {
    put(v, 4);
    return *this;
  }
  DataSetBytes& tag(uint16_t group, uint16_t element) { return u16(group).u16(element); }
  // An element header claiming `length` bytes, whatever follows; the VR is left out in implicit VR.
  DataSetBytes& header(uint16_t group, uint16_t element, const char* vr, uint32_t length) {
    tag(group, element);
    if (!explicit_) return u32(length);
    bytes_.append(vr, 2);
    const std::string v(vr, 2);
    if (v == "OB" || v == "OW" || v == "SQ" || v == "UN" || v == "UT" || v == "UC" || v == "UR") return u16(0).u32(length);
    return u16(uint16_t(length));
  }
  // A text element, padded to even length (a UID with NUL, other text with a blank).
  DataSetBytes& text(uint16_t group, uint16_t element, const char* vr, std::string value) {
    if (value.size() % 2) value += std::string(vr, 2) == "UI" ? '\0' : ' ';
    header(group, element, vr, uint32_t(value.size()));
    bytes_ += value;
    return *this;
  }
  DataSetBytes& item(uint32_t length = 0xFFFFFFFFu) { return tag(0xFFFE, 0xE000).u32(length); }
  DataSetBytes& itemEnd() { return tag(0xFFFE, 0xE00D).u32(0); }
  DataSetBytes& sequenceEnd() { return tag(0xFFFE, 0xE0DD).u32(0); }
  DataSetBytes& raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  // The identity of a Secondary Capture image: class, instance, patient, study and series.
  DataSetBytes& imageIdentity(const std::string& uid, const std::string& patientId = "DEEP1") {
    return text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .text(0x0008, 0x0018, "UI", uid)
        .text(0x0008, 0x0060, "CS", "OT")
        .text(0x0010, 0x0010, "PN", "HOSTILE^NEST")
        .text(0x0010, 0x0020, "LO", patientId)
        .text(0x0020, 0x000D, "UI", uid + ".1")
        .text(0x0020, 0x000E, "UI", uid + ".2");
  }

  const std::string& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  void put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_ += char(little_ ? v >> (8 * i) : v >> (8 * (n - 1 - i)));
  }

  bool explicit_, little_;
  std::string bytes_;
};

// The shapes a sequence can be nested in, each the way a parser must follow it.
enum class Nesting {
  ExplicitUndefined,  // SQ and items of undefined length, explicit VR little endian
  ExplicitDefined,    // the same with every length given
  ExplicitBigEndian,  // undefined lengths, explicit VR big endian
  ImplicitDefined,    // a sequence the dictionary knows, implicit VR, lengths given
  ImplicitPrivate,    // a private sequence known only by its creator, implicit VR, lengths given
  UnknownUndefined,   // an explicit UN value of undefined length holding implicit items
  PixelItems,         // encapsulated Pixel Data whose items hold Pixel Data again
};

inline bool isExplicit(Nesting n) {
  return n == Nesting::ExplicitUndefined || n == Nesting::ExplicitDefined || n == Nesting::ExplicitBigEndian ||
         n == Nesting::UnknownUndefined || n == Nesting::PixelItems;
}
inline bool isLittle(Nesting n) { return n != Nesting::ExplicitBigEndian; }
inline const char* transferSyntaxOf(Nesting n) {
  return !isExplicit(n) ? "1.2.840.10008.1.2" : isLittle(n) ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2.2";
}

// Sequences nested `levels` deep, innermost a short text; written outside in, so that a hundred
// thousand levels take no longer than their bytes.
inline std::string nestedSequences(int levels, Nesting shape) {
  const bool ex = isExplicit(shape), little = isLittle(shape);
  const bool implicitInside = shape == Nesting::UnknownUndefined;
  DataSetBytes inner(ex && !implicitInside, little);
  inner.text(0x0040, 0xA160, "UT", "x");
  DataSetBytes out(ex, little);
  switch (shape) {
    case Nesting::ExplicitUndefined:
    case Nesting::ExplicitBigEndian:
    case Nesting::PixelItems: {
      const bool pixels = shape == Nesting::PixelItems;
      for (int i = 0; i < levels; ++i) {
        if (pixels)
          out.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu);
        else
          out.header(0x0040, 0xA730, "SQ", 0xFFFFFFFFu);
        out.item();
      }
      out.raw(inner.bytes());
      for (int i = 0; i < levels; ++i) out.itemEnd().sequenceEnd();
      return out.bytes();
    }
    case Nesting::UnknownUndefined: {
      out.text(0x0009, 0x0010, "LO", "NEST").header(0x0009, 0x1010, "UN", 0xFFFFFFFFu).item();
      DataSetBytes in(false, true);
      for (int i = 1; i < levels; ++i) in.header(0x0009, 0x1010, "UN", 0xFFFFFFFFu).item();
      in.raw(inner.bytes());
      for (int i = 1; i < levels; ++i) in.itemEnd().sequenceEnd();
      return out.raw(in.bytes()).itemEnd().sequenceEnd().bytes();
    }
    case Nesting::ExplicitDefined:
    case Nesting::ImplicitDefined:
    case Nesting::ImplicitPrivate: {
      const bool creator = shape == Nesting::ImplicitPrivate;
      const uint16_t group = creator ? 0x0009 : 0x0040, element = creator ? 0x1010 : 0xA730;
      const uint32_t creatorSize = creator ? 12 : 0;
      const uint32_t sequenceHeader = ex ? 12 : 8;
      // Level k (innermost 1) holds a sequence of one item around level k - 1.
      std::vector<uint32_t> itemLength(std::size_t(levels) + 1);
      itemLength[0] = uint32_t(inner.size());
      for (int k = 1; k <= levels; ++k)
        itemLength[std::size_t(k)] = itemLength[std::size_t(k) - 1] + creatorSize + sequenceHeader + 8;
      for (int k = levels; k >= 1; --k) {
        if (creator) out.text(0x0009, 0x0010, "LO", "NEST");
        out.header(group, element, "SQ", itemLength[std::size_t(k) - 1] + creatorSize + 8);
        out.item(itemLength[std::size_t(k) - 1] + creatorSize);
      }
      if (creator) out.text(0x0009, 0x0010, "LO", "NEST");
      return out.raw(inner.bytes()).bytes();
    }
  }
  return {};
}

// One value holding `items` empty items of eight bytes each (explicit VR little endian): a
// sequence of undefined length, or encapsulated Pixel Data whose fragments are the items. A parser
// keeps an object per item, so a few megabytes of them cost it gigabytes.
inline std::string wideItems(uint64_t items, bool pixelFragments = false) {
  DataSetBytes out;
  if (pixelFragments)
    out.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu);
  else
    out.header(0x0040, 0xA730, "SQ", 0xFFFFFFFFu);
  std::string all = out.bytes();
  const std::string item = DataSetBytes().item(0).bytes();
  all.reserve(all.size() + item.size() * (items + 1));
  for (uint64_t i = 0; i < items; ++i) all += item;
  return all + DataSetBytes().sequenceEnd().bytes();
}

// A Part 10 file of a data set: the preamble, the meta information (explicit VR little endian)
// and the data set's bytes as they are.
inline std::string part10File(const std::string& dataSet, const std::string& transferSyntax,
                              const std::string& sopInstance,
                              const std::string& sopClass = "1.2.840.10008.5.1.4.1.1.7") {
  DataSetBytes meta;
  meta.header(0x0002, 0x0001, "OB", 2).raw(std::string("\0\1", 2));
  meta.text(0x0002, 0x0002, "UI", sopClass).text(0x0002, 0x0003, "UI", sopInstance);
  meta.text(0x0002, 0x0010, "UI", transferSyntax).text(0x0002, 0x0012, "UI", "1.2.826.0.1.3680043.2.1143.107");
  DataSetBytes head;
  head.header(0x0002, 0x0000, "UL", 4).u32(uint32_t(meta.size()));
  return std::string(128, '\0') + "DICM" + head.bytes() + meta.bytes() + dataSet;
}

// A data set (explicit VR little endian) of an image identity and `zeros` bytes of zeroed Pixel
// Data, deflated (raw deflate, padded to even length, as the Deflated Explicit VR syntax has it):
// a gigabyte of zeros comes to about a megabyte. Each megabyte of zeros is deflated from a flushed
// state, so its bytes are the same every time and are deflated once.
inline std::string deflatedZeros(const std::string& uid, uint64_t zeros) {
  DataSetBytes plain;
  plain.imageIdentity(uid).text(0x0028, 0x0002, "US", std::string("\1\0", 2));
  plain.header(0x7FE0, 0x0010, "OB", uint32_t(zeros));
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  char buffer[1 << 16];
  const auto deflated = [&](const std::string& data, int flush) {
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
    return out;
  };
  constexpr uint64_t kMegabyte = uint64_t(1) << 20;
  std::string out = deflated(plain.bytes(), Z_FULL_FLUSH);
  const std::string megabyte = zeros >= kMegabyte ? deflated(std::string(kMegabyte, '\0'), Z_FULL_FLUSH) : "";
  for (uint64_t i = 1; i < zeros / kMegabyte; ++i) out += megabyte;
  out = out + megabyte + deflated(std::string(std::size_t(zeros % kMegabyte), '\0'), Z_FINISH);
  deflateEnd(&z);
  // Data sets go out in fragments of even length: a blank byte follows an odd stream.
  if (out.size() % 2) out += '\0';
  return out;
}

inline constexpr const char* kDeflatedSyntax = "1.2.840.10008.1.2.1.99";

inline bool writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(f);
}

inline std::string readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Writes to `out` the Part 10 file `path` (its data set in explicit little endian) up to where
// the element (group,element) of its data set begins: what a writer that stopped there leaves,
// which reads as a whole data set without that element and those after it. False when the file
// has no such element.
inline bool cutBeforeElement(const std::string& path, const std::string& out, uint16_t group, uint16_t element) {
  const std::string bytes = readBytes(path);
  const char tag[] = {char(group & 0xFF), char(group >> 8), char(element & 0xFF), char(element >> 8)};
  const std::size_t at = bytes.find(std::string(tag, 4), 132);
  return at != std::string::npos && writeBytes(out, bytes.substr(0, at));
}

}  // namespace tavren::test
