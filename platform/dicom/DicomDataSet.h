#pragma once

#include "DicomTags.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren::dicom {

// Well-known transfer syntax UIDs, for callers that choose one.
namespace TransferSyntax {
inline constexpr const char* ImplicitLittleEndian = "1.2.840.10008.1.2";
inline constexpr const char* ExplicitLittleEndian = "1.2.840.10008.1.2.1";
inline constexpr const char* DeflatedExplicitLittleEndian = "1.2.840.10008.1.2.1.99";
inline constexpr const char* ExplicitBigEndian = "1.2.840.10008.1.2.2";
inline constexpr const char* JpegBaseline = "1.2.840.10008.1.2.4.50";
inline constexpr const char* JpegExtended = "1.2.840.10008.1.2.4.51";
inline constexpr const char* JpegLossless = "1.2.840.10008.1.2.4.57";
inline constexpr const char* JpegLosslessSV1 = "1.2.840.10008.1.2.4.70";
inline constexpr const char* JpegLsLossless = "1.2.840.10008.1.2.4.80";
inline constexpr const char* JpegLsNearLossless = "1.2.840.10008.1.2.4.81";
inline constexpr const char* Jpeg2000Lossless = "1.2.840.10008.1.2.4.90";
inline constexpr const char* Jpeg2000 = "1.2.840.10008.1.2.4.91";
inline constexpr const char* Rle = "1.2.840.10008.1.2.5";
}  // namespace TransferSyntax

// The most a deflated data set may inflate to when it is read from a file or received; one that
// inflates past it is refused before it is inflated whole. The suite's default until a program
// sets its site's value (the archive server does, from its settings).
uint64_t maxInflatedSize();
void setMaxInflatedSize(uint64_t bytes);

// The most pixel data (stored or decoded, whichever is larger) whose conversion to another
// transfer syntax the suite takes on: the codecs hold the pixels whole in memory, coded and
// decoded. Larger pixels (a tomosynthesis, a long loop, a whole slide) are written and sent in
// the syntax they are in, as pixels that cannot be converted are.
inline constexpr uint64_t kMaxConvertedPixelBytes = uint64_t(256) << 20;

// Whether a transfer syntax loses detail (JPEG baseline and extended, JPEG-LS near-lossless,
// JPEG 2000 that may be lossy...): pixels in it are kept as they came, since coding them
// again without loss only makes them larger.
bool isLossyTransferSyntax(const std::string& uid);

// Why a file is not the whole image it claims to be, found without decoding its pixels: a value
// cut short or running past the end, a header that does not read, an image (Rows and Columns)
// without Pixel Data, or native Pixel Data shorter than its Rows, Columns, samples, bits and
// frames need. Empty for a file that reads whole.
std::string imageFileProblem(const std::string& path);

// Why a stored file is not the whole image that an archive lists as `instanceUid` (any instance
// when empty), so that it must not leave the archive as that image: what imageFileProblem finds,
// another SOP Instance UID than the listed one, or no Study or Series Instance UID (a file cut
// where an element ends, before them). Empty for a file that is that image whole.
std::string storedImageProblem(const std::string& path, const std::string& instanceUid);

// One DICOM data set. Text goes in and out as UTF-8 whatever the set's own
// Specific Character Set; the toolkit object stays behind the pimpl so that
// no caller needs the toolkit's headers.
class DicomDataSet {
 public:
  DicomDataSet();
  ~DicomDataSet();
  DicomDataSet(const DicomDataSet& other);
  DicomDataSet& operator=(const DicomDataSet& other);
  DicomDataSet(DicomDataSet&& other) noexcept;
  DicomDataSet& operator=(DicomDataSet&& other) noexcept;

  // Reads a Part 10 file (or a bare data set). False with a reason on failure, among them a
  // data set nested deeper than any real one, one holding more elements and items than any real
  // one, or a deflated one past maxInflatedSize(), which are refused before they are parsed.
  bool readFile(const std::string& path, std::string* error = nullptr);
  // Reads a file's attributes without its pixels: for callers that need to know the file is a
  // readable image, or its header, and not its pixels, which are neither read nor held. A value
  // of more than a few kilobytes stays in the file until it is asked for. False with a reason as
  // readFile, and also when a value (Pixel Data, a fragment of it) claims more than the file holds.
  bool readFileAttributes(const std::string& path, std::string* error = nullptr);

  // Writes a Part 10 file in the given transfer syntax, converting the pixel
  // data through the registered codecs. quality: 1..100 for the lossy JPEG and
  // JPEG 2000 syntaxes (0 = the codec's default). Pixels that cannot be
  // converted are written as they are; writtenSyntax tells which syntax the
  // file got. The file appears under its name only once it is complete.
  bool writeFile(const std::string& path, const std::string& transferSyntaxUid, int quality = 0,
                 std::string* error = nullptr, std::string* writtenSyntax = nullptr);

  // The bytes of the pixels, the larger of as held and as decoded (0 without Pixel Data).
  uint64_t pixelBytes() const;

  // Why the last writeFile or encodeFile kept the pixels as they were instead of converting them
  // (a damaged frame names itself here); empty when they went into the syntax asked for.
  const std::string& pixelConversionFailure() const;

  // The bytes writeFile would write, for callers that write the file themselves.
  bool encodeFile(std::string& bytes, const std::string& transferSyntaxUid, int quality = 0,
                  std::string* error = nullptr, std::string* writtenSyntax = nullptr);
  // The same handed to `sink` a piece at a time, for a file of any size: values still in the
  // file they came from (a received image's pixels) pass through a piece at a time too. A sink
  // that fails (false) ends it; false then, with no reason of the encoder's.
  using ByteSink = std::function<bool(const char* data, std::size_t length)>;
  bool encodeFileTo(const ByteSink& sink, const std::string& transferSyntaxUid, int quality = 0,
                    std::string* error = nullptr, std::string* writtenSyntax = nullptr);

  // An image received over the network keeps its data set's bytes as they came: in memory when
  // they are few, else in the file they were written to as they arrived. A Part 10 file of
  // them: a meta header of its own before those bytes, so that writing it cannot fail on what
  // they hold (nor show a change made since); a second name of that file where `path` lies on
  // its file system, else a copy. False without such bytes or with a reason.
  bool hasReceivedBytes() const;
  bool writeReceivedFile(const std::string& path, std::string* error = nullptr) const;
  // The bytes of an element of the set itself (not of an item) as they came over the network,
  // before the toolkit's reading trimmed or dropped any character (its UIDs lose embedded blanks
  // and everything from a NUL on); nothing without received bytes or without such an element.
  std::optional<std::string> receivedValue(DicomTag t) const;

  // Transfer syntax the data set was read or received in.
  std::string transferSyntax() const;

  bool exists(uint16_t group, uint16_t element) const;
  // All values of the element as one text (values joined by "\"), in UTF-8.
  // Empty when absent.
  std::string getString(uint16_t group, uint16_t element) const;
  // The two ends of a date or time range value ("a-b", "a-", "-b" or a single
  // "a", which gives equal ends); an open end comes back empty. False when
  // the element is absent or empty.
  bool range(uint16_t group, uint16_t element, std::string& low, std::string& high) const;
  // Two-letter value representation of the element, empty when absent.
  std::string vr(uint16_t group, uint16_t element) const;
  // Sets (or adds) the element from UTF-8 text; the data set's character
  // set is switched to UTF-8 when the text needs it.
  bool setString(uint16_t group, uint16_t element, const std::string& utf8);
  bool remove(uint16_t group, uint16_t element);
  // Sets a person name whose component groups after the first (the ideographic and phonetic
  // ones) are those the element holds: they keep their bytes (an encoder may write the same text
  // with other escape sequences), and the first group goes in the set's own character set. False,
  // changing nothing, where that cannot be done (no such element, other groups, a first group
  // the set's character set cannot hold): setString then serves.
  bool setNameKeepingGroups(uint16_t group, uint16_t element, const std::string& utf8);
  // A binary value of 8-bit words (OB; Pixel Data of an 8-bit image).
  bool setBytes(uint16_t group, uint16_t element, const std::vector<uint8_t>& bytes);
  // Removes every top-level element of the group (0x0010: the patient group, for an anonymous
  // copy); the file meta information and the other groups stay. The number removed.
  std::size_t removeGroup(uint16_t group);
  bool empty() const;

  // Each value of a multi-valued element ("A1\A2" gives two); empty when absent.
  std::vector<std::string> values(uint16_t group, uint16_t element) const;
  // One end of a date or time range, or the given default when that end is
  // open or the element is absent or empty.
  std::string rangeLow(uint16_t group, uint16_t element, const std::string& openEnd) const;
  std::string rangeHigh(uint16_t group, uint16_t element, const std::string& openEnd) const;

  // A date written YYYYMMDD and a time HHMMSS, whatever the user's locale;
  // false for a day or time that does not exist.
  bool setDate(uint16_t group, uint16_t element, int year, int month, int day);
  bool setTime(uint16_t group, uint16_t element, int hour, int minute, int second);

  // Sequence items. An item comes out as a data set of its own (a copy,
  // carrying the set's Specific Character Set); a change to it is made in the
  // sequence with setItem. Nested sequences work the same way one level down.
  // Items are counted from 0; 0 items when the sequence is absent.
  std::size_t itemCount(uint16_t group, uint16_t element) const;
  // An empty data set when there is no such item.
  DicomDataSet item(uint16_t group, uint16_t element, std::size_t index) const;
  // Replaces the item at index; false when there is no such item.
  bool setItem(uint16_t group, uint16_t element, std::size_t index, const DicomDataSet& item);
  // Appends an item, making the sequence when absent.
  bool addItem(uint16_t group, uint16_t element, const DicomDataSet& item);
  // Makes the element a sequence of these items (none: an empty sequence).
  bool setSequence(uint16_t group, uint16_t element, const std::vector<DicomDataSet>& items);

  // The same by a named tag.
  bool exists(DicomTag t) const { return exists(t.group, t.element); }
  std::string getString(DicomTag t) const { return getString(t.group, t.element); }
  bool range(DicomTag t, std::string& low, std::string& high) const { return range(t.group, t.element, low, high); }
  std::string vr(DicomTag t) const { return vr(t.group, t.element); }
  bool setString(DicomTag t, const std::string& utf8) { return setString(t.group, t.element, utf8); }
  bool remove(DicomTag t) { return remove(t.group, t.element); }
  bool setNameKeepingGroups(DicomTag t, const std::string& utf8) { return setNameKeepingGroups(t.group, t.element, utf8); }
  std::vector<std::string> values(DicomTag t) const { return values(t.group, t.element); }
  std::string rangeLow(DicomTag t, const std::string& openEnd) const { return rangeLow(t.group, t.element, openEnd); }
  std::string rangeHigh(DicomTag t, const std::string& openEnd) const { return rangeHigh(t.group, t.element, openEnd); }
  bool setDate(DicomTag t, int year, int month, int day) { return setDate(t.group, t.element, year, month, day); }
  bool setTime(DicomTag t, int hour, int minute, int second) { return setTime(t.group, t.element, hour, minute, second); }
  std::size_t itemCount(DicomTag t) const { return itemCount(t.group, t.element); }
  DicomDataSet item(DicomTag t, std::size_t index) const { return item(t.group, t.element, index); }
  bool setItem(DicomTag t, std::size_t index, const DicomDataSet& i) { return setItem(t.group, t.element, index, i); }
  bool addItem(DicomTag t, const DicomDataSet& i) { return addItem(t.group, t.element, i); }
  bool setSequence(DicomTag t, const std::vector<DicomDataSet>& items) { return setSequence(t.group, t.element, items); }

  // One element of the walk over the set, in order; the elements of a
  // sequence's items follow the sequence, one level deeper.
  struct Element {
    uint16_t group = 0;
    uint16_t element = 0;
    std::string vr;
    std::string value;  // UTF-8 text; empty for binary values and sequences
    std::string name;   // the suite's data dictionary's name ("Patient's Name")
    int depth = 0;      // 0 in the set, 1 in an item of a top-level sequence ...
    int item = -1;      // the item's index for elements inside an item
  };
  std::vector<Element> elements() const;

  struct Impl;
  Impl& impl() { return *d_; }
  const Impl& impl() const { return *d_; }

 private:
  std::unique_ptr<Impl> d_;
};

}  // namespace tavren::dicom
