#pragma once
// A look at a data set's encoding before it is parsed.
//
// The toolkit's parser, and every parser that builds a tree, follows a data set's nesting on the
// stack of the thread that reads it: a sequence nested a hundred thousand levels deep (a few
// megabytes from any caller) ends the whole program. A deflated data set inflates in memory: one
// megabyte of zeros from a caller becomes a gigabyte. A parser keeps an object of some hundred
// bytes for every element and item: millions of empty items (eight bytes each on the wire) take
// gigabytes. This walk goes over the encoded elements with a list of its own in place of
// recursion, inflates a deflated data set piece by piece without keeping it, counts what it
// passes, and tells such a data set apart before anything reads it for real.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavren::dicom {

// Sequences nested deeper than this are refused. Real objects stay far below it: a structured
// report, the deepest of them, nests its content a dozen levels or so.
inline constexpr int kMaxSequenceDepth = 64;

// Data sets holding more elements and items than this (all levels, fragments of encapsulated
// pixels among the items) are refused. The largest real objects (enhanced multi-frame images, RT
// structure sets, segmentations) hold some hundreds of thousands.
inline constexpr uint64_t kMaxDataSetElements = 2000000;

// The most a deflated data set may inflate to unless the program sets its own: far above any
// real deflated object, far below a deflated bomb's gigabytes.
inline constexpr uint64_t kDefaultMaxInflatedBytes = uint64_t(512) << 20;

struct DataSetScan {
  enum class Verdict {
    Readable,    // as far as its nesting and size go
    TooDeep,     // sequences nested deeper than kMaxSequenceDepth
    TooLarge,    // a deflated data set that inflates past the limit
    TooMany,     // more than kMaxDataSetElements elements and items
    Unreadable,  // an element runs past the end of the data set, or its structure breaks off
    Overrun,     // a sequence, item or element runs past the sequence or item holding it
  };
  Verdict verdict = Verdict::Readable;
  // What is wrong, in words that follow "the data set cannot be read: "; empty when readable.
  std::string problem;
  bool readable() const { return verdict == Verdict::Readable; }
  // Past one of the bounds that keep a reader's stack and memory in check (too deep, too large,
  // too many): no parser may be given it. Other breaks are left for the parser to name.
  bool pastBounds() const {
    return verdict == Verdict::TooDeep || verdict == Verdict::TooLarge || verdict == Verdict::TooMany;
  }
};

// A data set as a network peer sends it, in the transfer syntax of its presentation context.
// Every value is held to the sequence or item that holds it, and those to the data set: the
// toolkit reads an item that claims more than its sequence holds by its own length, taking in
// whatever follows (the Pixel Data among it), and writes it back so restructured.
DataSetScan ScanDataSetBytes(const uint8_t* data, std::size_t size, const std::string& transferSyntax,
                             uint64_t maxInflated = kDefaultMaxInflatedBytes);

// A Part 10 file (preamble, meta information, data set), or a bare data set, in memory. Sequences
// and items whose given length runs past what holds them are taken as the toolkit takes them,
// so a file is read whole as it is. A reader that bounds what it keeps by its memory rather than
// by the count gives its own bound of elements and items.
DataSetScan ScanFileBytes(const uint8_t* data, std::size_t size, uint64_t maxInflated = kDefaultMaxInflatedBytes,
                          uint64_t maxElements = kMaxDataSetElements);

// The same for a file on disk, read forward once without holding it; Unreadable with the reason
// when the file cannot be opened.
DataSetScan ScanFile(const std::string& path, uint64_t maxInflated = kDefaultMaxInflatedBytes);

// A data set as a network peer sent it, kept in a file from `offset` on (after the meta
// information the receiver wrote before it), scanned as ScanDataSetBytes scans it in memory.
DataSetScan ScanDataSetFile(const std::string& path, uint64_t offset, const std::string& transferSyntax,
                            uint64_t maxInflated = kDefaultMaxInflatedBytes);

// A value of the data set itself (not of an item) as its bytes stand, before a parser trims,
// pads or drops a character: a UID's toolkit reading drops embedded blanks and ends at a NUL.
struct RawValue {
  uint16_t group = 0, element = 0;
  bool found = false;
  std::string bytes;  // its first kMaxRawValueBytes bytes
};
inline constexpr std::size_t kMaxRawValueBytes = 1024;

// Fills in each of `values` (group and element given) from the first such element of a data set
// as a network peer sends it, in the transfer syntax of its presentation context; false when the
// data set cannot be walked (scan it first).
bool ReadRawValues(const uint8_t* data, std::size_t size, const std::string& transferSyntax,
                   std::vector<RawValue>& values, uint64_t maxInflated = kDefaultMaxInflatedBytes);

// The same over a data set kept in a file from `offset` on (see ScanDataSetFile).
bool ReadRawValuesFromFile(const std::string& path, uint64_t offset, const std::string& transferSyntax,
                           std::vector<RawValue>& values, uint64_t maxInflated = kDefaultMaxInflatedBytes);

// How many bytes a raw deflate stream inflates to, inflated piece by piece: false (size past the
// limit) as soon as it passes `limit`, false when the stream is damaged or cut short.
bool InflatedSizeWithin(const uint8_t* data, std::size_t size, uint64_t limit, uint64_t& inflated);

// "512 MB": a byte count as a user reads a limit.
std::string ByteCountText(uint64_t bytes);

}  // namespace tavren::dicom
