// The look at a data set before it is parsed: nesting past the bound, elements claiming more bytes
// than follow and deflated bombs are told apart; real files, and the toolkit's tolerances, pass.
#include "platform/dicomcore/DataSetScan.h"
#include "platform/testing/HostileDataSets.h"
#include "DicomTestSupport.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcstack.h>

#include <filesystem>

#include <zlib.h>

using namespace tavren::dicom;
using tavren::test::DataSetBytes;
using tavren::test::Nesting;

namespace {

using Verdict = DataSetScan::Verdict;

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

DataSetScan scanBytes(const std::string& dataSet, const char* syntax, uint64_t limit = kDefaultMaxInflatedBytes) {
  return ScanDataSetBytes(bytesOf(dataSet), dataSet.size(), syntax, limit);
}

std::string nestedDataSet(int levels, Nesting shape) {
  DataSetBytes ds(tavren::test::isExplicit(shape), tavren::test::isLittle(shape));
  return ds.imageIdentity("1.2.3.4").raw(tavren::test::nestedSequences(levels, shape)).bytes();
}

// How deep the toolkit nests the data set it parses from these bytes; -1 when it cannot parse them.
int toolkitDepth(const std::string& dataSet, const char* syntax) {
  DcmInputBufferStream in;
  in.setBuffer(dataSet.data(), offile_off_t(dataSet.size()));
  in.setEos();
  DcmDataset ds;
  ds.transferInit();
  const OFCondition cond = ds.read(in, DcmXfer(syntax).getXfer());
  ds.transferEnd();
  in.releaseBuffer();
  if (cond.bad()) return -1;
  int depth = 0;
  DcmStack stack;
  while (ds.nextObject(stack, OFTrue).good()) {
    int sequences = 0;
    for (unsigned long i = 0; i < stack.card(); ++i)
      if (stack.elem(i)->ident() == EVR_SQ || stack.elem(i)->ident() == EVR_pixelSQ) ++sequences;
    depth = std::max(depth, sequences);
  }
  return depth;
}

TEST(DataSetScan, SequencesNestedPastTheBoundAreRefusedInEveryShape) {
  const struct {
    Nesting shape;
    const char* name;
    bool toolkitFollows;  // the toolkit nests these bytes as deep as they go
  } shapes[] = {
      {Nesting::ExplicitUndefined, "explicit, undefined lengths", true},
      {Nesting::ExplicitDefined, "explicit, lengths given", true},
      {Nesting::ExplicitBigEndian, "explicit big endian", true},
      {Nesting::ImplicitDefined, "implicit, lengths given", true},
      {Nesting::ImplicitPrivate, "implicit private sequence", false},
      {Nesting::UnknownUndefined, "UN of undefined length", true},
      {Nesting::PixelItems, "Pixel Data items", false},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    const char* syntax = tavren::test::transferSyntaxOf(s.shape);
    const std::string atBound = nestedDataSet(kMaxSequenceDepth, s.shape);
    EXPECT_EQ(scanBytes(atBound, syntax).verdict, Verdict::Readable) << scanBytes(atBound, syntax).problem;
    if (s.toolkitFollows) EXPECT_EQ(toolkitDepth(atBound, syntax), kMaxSequenceDepth);
    for (int levels : {kMaxSequenceDepth + 1, 100000}) {
      const std::string deep = nestedDataSet(levels, s.shape);
      const DataSetScan scan = scanBytes(deep, syntax);
      EXPECT_EQ(scan.verdict, Verdict::TooDeep) << levels;
      EXPECT_EQ(scan.problem, "its sequences are nested deeper than 64 levels");
      // The same as a file, its syntax named in the meta information or found from its bytes.
      const std::string file = tavren::test::part10File(deep, syntax, "1.2.3.4");
      EXPECT_EQ(ScanFileBytes(bytesOf(file), file.size()).verdict, Verdict::TooDeep) << levels;
      EXPECT_EQ(ScanFileBytes(bytesOf(deep), deep.size()).verdict, Verdict::TooDeep) << levels;
      if (s.shape == Nesting::ExplicitDefined || s.shape == Nesting::ImplicitDefined) break;  // 100,000 given lengths
    }
  }
}

TEST(DataSetScan, AStructureThatBreaksOffIsUnreadableWhatTheToolkitTakesIsNot) {
  const auto ex = [] { return DataSetBytes().imageIdentity("1.2.3.4"); };
  const auto im = [] { return DataSetBytes(false).imageIdentity("1.2.3.4"); };
  const char* explicitLE = "1.2.840.10008.1.2.1";
  const char* implicitLE = "1.2.840.10008.1.2";
  const struct {
    const char* name;
    std::string bytes;
    const char* syntax;
    Verdict verdict;
    const char* problem;
  } cases[] = {
      {"an element claiming 0x7FFFFFFF bytes, none following", ex().header(0x0010, 0x4000, "UT", 0x7FFFFFFF).bytes(),
       explicitLE, Verdict::Unreadable, "element (0010,4000) claims 2147483647 bytes where 0 remain"},
      {"the same with a few bytes following", ex().header(0x0010, 0x4000, "UT", 0x7FFFFFFF).raw("abcd").bytes(),
       explicitLE, Verdict::Unreadable, "element (0010,4000) claims 2147483647 bytes where 4 remain"},
      {"the same in implicit VR", im().header(0x0010, 0x4000, "UT", 0x7FFFFFFF).bytes(), implicitLE,
       Verdict::Unreadable, "element (0010,4000) claims 2147483647 bytes where 0 remain"},
      {"an element where an item should start",
       ex().header(0x0040, 0xA730, "SQ", 0xFFFFFFFF).text(0x0040, 0xA160, "UT", "x").sequenceEnd().bytes(),
       explicitLE, Verdict::Unreadable, "it holds (0040,A160) where an item of sequence (0040,A730) should start"},
      {"a sequence without its end", ex().header(0x0040, 0xA730, "SQ", 0xFFFFFFFF).item().itemEnd().bytes(),
       explicitLE, Verdict::Unreadable, "it ends inside sequence (0040,A730)"},
      {"two bytes after the last element", ex().raw(std::string(2, '\0')).bytes(), explicitLE, Verdict::Unreadable,
       "it ends in the middle of an element's tag"},
      // What the toolkit reads all the same: an item of a given length closed by a delimiter, and
      // a private value that only begins like an item.
      {"a delimiter closing an item of a given length",
       ex().header(0x0040, 0xA730, "SQ", 0xFFFFFFFF).item(22).text(0x0040, 0xA160, "UT", "ab").itemEnd().sequenceEnd()
           .bytes(),
       explicitLE, Verdict::Readable, ""},
      {"a private value that begins like an item",
       im().text(0x0009, 0x0010, "LO", "NEST").tag(0x0009, 0x1001).u32(12).item(0x7FFFFFF0).u32(0).bytes(),
       implicitLE, Verdict::Readable, ""},
  };
  for (const auto& c : cases) {
    const DataSetScan scan = scanBytes(c.bytes, c.syntax);
    EXPECT_EQ(scan.verdict, c.verdict) << c.name << ": " << scan.problem;
    EXPECT_EQ(scan.problem, c.problem) << c.name;
  }
}

// A value that runs past the sequence or item holding it, or a sequence or item past the end of
// the data set: the toolkit reads on by the value's own length, taking in what follows (the Pixel
// Data ends up in the item). From a peer that is refused by name; a file is still read whole as it
// is (directories are seen so).
TEST(DataSetScan, AValueRunningPastWhatHoldsItIsRefusedFromAPeerAndReadFromAFile) {
  const auto ex = [] { return DataSetBytes().imageIdentity("1.2.3.4"); };
  const auto im = [] { return DataSetBytes(false).imageIdentity("1.2.3.4"); };
  const std::string pixels = DataSetBytes().header(0x7FE0, 0x0010, "OW", 4).raw("abcd").bytes();
  const std::string pixelsImplicit = DataSetBytes(false).header(0x7FE0, 0x0010, "OW", 4).raw("abcd").bytes();
  const char* explicitLE = "1.2.840.10008.1.2.1";
  const char* implicitLE = "1.2.840.10008.1.2";
  const struct {
    const char* name;
    std::string bytes;
    const char* syntax;
    const char* problem;
  } cases[] = {
      {"an item claiming more than its sequence, the pixels after it",
       ex().header(0x0040, 0xA730, "SQ", 18).item(1000).text(0x0040, 0xA160, "UT", "x").raw(pixels).bytes(), explicitLE,
       "an item of sequence (0040,A730) runs past sequence (0040,A730): it claims 1000 bytes where 10 remain"},
      {"the same in implicit VR",
       im().header(0x0040, 0xA730, "SQ", 18).item(1000).text(0x0040, 0xA160, "UT", "x").raw(pixelsImplicit).bytes(),
       implicitLE,
       "an item of sequence (0040,A730) runs past sequence (0040,A730): it claims 1000 bytes where 10 remain"},
      {"an element past the end of its item",
       ex().header(0x0040, 0xA730, "SQ", 18).item(4).text(0x0040, 0xA160, "UT", "x").raw(pixels).bytes(), explicitLE,
       "element (0040,A160) runs past its item of sequence (0040,A730)"},
      {"an element's header past the end of its item",
       ex().header(0x0040, 0xA730, "SQ", 28).item(6).text(0x0040, 0xA160, "UT", "abcdefgh").bytes(), explicitLE,
       "element (0040,A160) runs past its item of sequence (0040,A730)"},
      {"an element's value past the end of its item",
       ex().header(0x0040, 0xA730, "SQ", 28).item(12).text(0x0040, 0xA160, "UT", "abcdefgh").bytes(), explicitLE,
       "element (0040,A160) runs past its item of sequence (0040,A730): it claims 8 bytes where 0 remain"},
      {"a sequence shorter than its item",
       ex().header(0x0040, 0xA730, "SQ", 8).item(10).text(0x0040, 0xA160, "UT", "x").raw(pixels).bytes(), explicitLE,
       "an item of sequence (0040,A730) runs past sequence (0040,A730): it claims 10 bytes where 0 remain"},
      {"a sequence claiming more than its item",
       ex().header(0x0040, 0xA730, "SQ", 0xFFFFFFFF).item(20).header(0x0040, 0xA731, "SQ", 100).item(0)
           .raw(std::string(4, '\0')).sequenceEnd().raw(pixels).bytes(),
       explicitLE, "sequence (0040,A731) runs past its item of sequence (0040,A730): it claims 100 bytes where 8 remain"},
      {"an item and its sequence claiming more than follows",
       ex().header(0x0004, 0x1220, "SQ", 1008).item(1000).text(0x0040, 0xA160, "UT", "x").bytes(), explicitLE,
       "an item of sequence (0004,1220) runs past the end of the data set"},
  };
  for (const auto& c : cases) {
    const DataSetScan scan = scanBytes(c.bytes, c.syntax);
    EXPECT_EQ(scan.verdict, Verdict::Overrun) << c.name << ": " << scan.problem;
    EXPECT_EQ(scan.problem, c.problem) << c.name;
    std::vector<RawValue> values{{0x0008, 0x0018}, {0x7FE0, 0x0010}};
    EXPECT_FALSE(ReadRawValues(bytesOf(c.bytes), c.bytes.size(), c.syntax, values)) << c.name;
    const std::string file = tavren::test::part10File(c.bytes, c.syntax, "1.2.3.4");
    const DataSetScan fromFile = ScanFileBytes(bytesOf(file), file.size());
    // A sequence read past its item's end meets the item's neighbours where its own items belong.
    if (std::string(c.name) != "a sequence claiming more than its item")
      EXPECT_EQ(fromFile.verdict, Verdict::Readable) << c.name << ": " << fromFile.problem;
  }
}

// Elements and items are counted at every level, fragments of encapsulated pixels among them:
// up to the bound a data set passes, one more is refused by name, in a file too.
TEST(DataSetScan, ADataSetHoldingMoreElementsAndItemsThanTheBoundIsRefused) {
  // The identity's seven elements and the value holding the items.
  const uint64_t others = 8;
  for (const bool fragments : {false, true}) {
    SCOPED_TRACE(fragments ? "pixel fragments" : "sequence items");
    for (const uint64_t items : {kMaxDataSetElements - others, kMaxDataSetElements - others + 1}) {
      const std::string dataSet =
          DataSetBytes().imageIdentity("1.2.3.6").raw(tavren::test::wideItems(items, fragments)).bytes();
      const bool over = items + others > kMaxDataSetElements;
      const DataSetScan scan = scanBytes(dataSet, "1.2.840.10008.1.2.1");
      EXPECT_EQ(scan.verdict, over ? Verdict::TooMany : Verdict::Readable) << items << ": " << scan.problem;
      EXPECT_EQ(scan.pastBounds(), over);
      if (!over) continue;
      EXPECT_EQ(scan.problem, "it holds more than 2000000 elements and items");
      const std::string file = tavren::test::part10File(dataSet, "1.2.840.10008.1.2.1", "1.2.3.6");
      EXPECT_EQ(ScanFileBytes(bytesOf(file), file.size()).verdict, Verdict::TooMany);
    }
  }
}

// Raw deflate, as the Deflated Explicit VR syntax has it.
std::string deflatedBytes(const std::string& plain) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(plain.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = uInt(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The values of the data set itself come back byte for byte as they stand, whatever the encoding:
// a NUL and what follows it, CR and LF, a value longer than the walk's look-ahead; one inside an
// item, or absent, is not found.
TEST(DataSetScan, RawValuesOfTheDataSetComeBackAsTheyStand) {
  const std::string nul("1.2.3\0" "4.5\0", 10), long300(300, '7');
  const struct {
    const char* name;
    bool explicitVR, little, deflated;
    const char* syntax;
  } encodings[] = {{"explicit little endian", true, true, false, "1.2.840.10008.1.2.1"},
                   {"implicit little endian", false, true, false, "1.2.840.10008.1.2"},
                   {"explicit big endian", true, false, false, "1.2.840.10008.1.2.2"},
                   {"deflated", true, true, true, tavren::test::kDeflatedSyntax}};
  for (const auto& e : encodings) {
    SCOPED_TRACE(e.name);
    DataSetBytes item(e.explicitVR, e.little);
    item.text(0x0020, 0x0052, "UI", "9.9.9");
    const std::string bytes = DataSetBytes(e.explicitVR, e.little)
                                  .text(0x0008, 0x0018, "UI", "1.2.3.4")
                                  .header(0x0008, 0x1140, "SQ", 0xFFFFFFFFu)
                                  .item()
                                  .raw(item.bytes())
                                  .itemEnd()
                                  .sequenceEnd()
                                  .text(0x0010, 0x4000, "LT", long300)
                                  .text(0x0020, 0x000D, "UI", nul)
                                  .text(0x0020, 0x000E, "UI", "1.2.3\r\n7")
                                  .bytes();
    const std::string sent = e.deflated ? deflatedBytes(bytes) : bytes;
    std::vector<RawValue> values{{0x0020, 0x000D}, {0x0020, 0x000E}, {0x0010, 0x4000}, {0x0020, 0x0052}, {0x0020, 0x0010}};
    ASSERT_TRUE(ReadRawValues(bytesOf(sent), sent.size(), e.syntax, values));
    EXPECT_TRUE(values[0].found);
    EXPECT_EQ(values[0].bytes, nul);
    EXPECT_EQ(values[1].bytes, "1.2.3\r\n7");
    EXPECT_EQ(values[2].bytes, long300);
    EXPECT_FALSE(values[3].found);
    EXPECT_FALSE(values[4].found);
  }
}

TEST(DataSetScan, ADeflatedDataSetPastTheLimitIsRefusedWithoutInflatingItWhole) {
  const std::string deflated = tavren::test::deflatedZeros("1.2.3.5", uint64_t(64) << 20);
  ASSERT_LT(deflated.size(), std::size_t(1) << 20);
  const DataSetScan refused = scanBytes(deflated, tavren::test::kDeflatedSyntax, uint64_t(16) << 20);
  EXPECT_EQ(refused.verdict, Verdict::TooLarge);
  EXPECT_EQ(refused.problem,
            "it is deflated and inflates to more than 16 MB, the most a deflated data set may hold here");
  EXPECT_EQ(scanBytes(deflated, tavren::test::kDeflatedSyntax, uint64_t(65) << 20).verdict, Verdict::Readable);
  // The same in a file; and bytes that are no deflate stream at all.
  const std::string file = tavren::test::part10File(deflated, tavren::test::kDeflatedSyntax, "1.2.3.5");
  EXPECT_EQ(ScanFileBytes(bytesOf(file), file.size(), uint64_t(16) << 20).verdict, Verdict::TooLarge);
  const std::string garbage(4096, '\xFF');
  EXPECT_EQ(scanBytes(garbage, tavren::test::kDeflatedSyntax).verdict, Verdict::Unreadable);

  uint64_t size = 0;
  EXPECT_FALSE(InflatedSizeWithin(bytesOf(deflated), deflated.size(), uint64_t(16) << 20, size));
  ASSERT_TRUE(InflatedSizeWithin(bytesOf(deflated), deflated.size(), uint64_t(65) << 20, size));
  EXPECT_GT(size, uint64_t(64) << 20);
}

// Every sample file the toolkit reads passes the look; none is taken for too deep or too large.
TEST(DataSetScan, EverySampleFileTheToolkitReadsIsReadable) {
  const std::filesystem::path samples = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
  if (!std::filesystem::is_directory(samples)) GTEST_SKIP() << "pydicom's sample files are not installed";
  int read = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(samples)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    const DataSetScan scan = ScanFile(path);
    EXPECT_FALSE(scan.pastBounds()) << path << ": " << scan.problem;
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) continue;
    ++read;
    EXPECT_EQ(scan.verdict, Verdict::Readable) << path << ": " << scan.problem;
  }
  EXPECT_GT(read, 20);
}

}  // namespace
