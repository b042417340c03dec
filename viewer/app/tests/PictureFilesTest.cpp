/*
 * Checks the viewer's reading of 16-bit TIFF, JPEG 2000 and ordinary picture files, and its
 * writing of JPEG 2000. Inputs are built in memory with a known formula, stored in a temporary
 * folder and handed to the reader under test, so expected pixels can be computed and not looked
 * up. Refusals are checked as closely as successes: a null bitmap or a false result is the
 * required answer for unsupported, damaged or misnamed files. Parts of the JPEG 2000 checks use
 * the OpenJPEG command-line tools as an independent encoder and decoder, and those parts need the
 * tools installed.
 */
#include "viewer/app/ExportHelpers.h"
#include "viewer/app/tests/AppFixtures.h"

#include "Jpeg2000.h"

#include <gtest/gtest.h>

#include "platform/testing/PipeWatch.h"
#include "viewer/dicom/OpenFailure.h"

#include <array>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace tavren::viewer {
namespace {

// Stream-buffer iterators copy the bytes unformatted, so whitespace values survive. A file that
// cannot be opened gives an empty vector, which is why callers assert a minimum size before they
// look at the content.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement and
  // the next reader sees all of it. An existing file is truncated, which lets cases share one
  // path.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// A one-image TIFF of 4 x 3 pixels with value 1000 + index, built entry by entry so that each
// case can change one thing.
struct TiffSpec {
  // The cases set these fields with designated initializers, which C++ accepts only in declaration
  // order, so reordering the fields breaks the case table.
  bool bigEndian = false;
  std::uint32_t bits = 16, compression = 1, samples = 1, photometric = 1;
  bool withBits = true, withPhotometric = true;
  int strips = 1;              // rows split over this many strips, stored one after another
  std::uint32_t stripShift = 0;  // moved further into (or past) the file
  std::size_t cut = 0;         // bytes taken off the end
  bool secondImage = false;    // a next-directory offset that points at another directory
};

// Lays the file out as an 8-byte header, the directory, a table of strip offsets, then the pixels.
// All offsets are computed before anything is written, so the order of the writes below must match
// that arithmetic.
std::vector<std::uint8_t> MakeTiff(const TiffSpec& s) {
  const std::uint32_t w = 4, h = 3;
  std::vector<std::uint8_t> out;
  auto u16 = [&](std::uint32_t v) {
    if (s.bigEndian) out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  };
  auto u32 = [&](std::uint32_t v) {
    if (s.bigEndian) out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    else out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
  };
  // Each entry is tag, type, count and value, with type 3 for a 16-bit and 4 for a 32-bit number.
  // TIFF wants entries in ascending tag order, so new ones must be pushed in their place.
  std::vector<std::array<std::uint32_t, 4>> entries = {{256, 4, 1, w}, {257, 4, 1, h}};
  if (s.withBits) entries.push_back({258, 3, 1, s.bits});
  entries.push_back({259, 3, 1, s.compression});
  if (s.withPhotometric) entries.push_back({262, 3, 1, s.photometric});
  // The size is needed before the last two entries exist, hence the + 2. With all optional entries
  // there are 7, so the directory takes 2 + 84 + 4 = 90 bytes, the table starts at 98 and a single
  // strip's pixels at 102.
  const std::uint32_t dirSize = 2 + 12 * (static_cast<std::uint32_t>(entries.size()) + 2) + 4;  // with 273 and 277
  const std::uint32_t table = 8 + dirSize;
  const std::uint32_t pixels = table + 4 * static_cast<std::uint32_t>(s.strips);
  const std::uint32_t stored = pixels + s.stripShift;
  // A single offset fits in the entry's own value field; several do not, so the field then holds
  // the position of the table. The shift changes only the recorded offsets, and the pixels stay
  // where they are.
  entries.push_back({273, 4, static_cast<std::uint32_t>(s.strips), s.strips > 1 ? table : stored});
  entries.push_back({277, 3, 1, s.samples});
  out.insert(out.end(), s.bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'}
                                    : std::initializer_list<std::uint8_t>{'I', 'I'});
  u16(42);
  u32(8);
  u16(static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) {
    u16(e[0]);
    u16(e[1]);
    u32(e[2]);
    u32(e[3]);
  }
  // Offset 8 is this same directory, so a reader that followed the chain would come round to it
  // again.
  u32(s.secondImage ? 8 : 0);
  // Rounded up so that the strips cover all rows. Three strips give one row each, 8 bytes apart,
  // at 110, 118 and 126.
  const std::uint32_t rowsPerStrip = (h + s.strips - 1) / s.strips;
  for (int k = 0; k < s.strips; ++k) u32(stored + k * rowsPerStrip * w * 2);
  out.resize(pixels);
  for (std::uint32_t i = 0; i < w * h; ++i) u16(1000 + i);
  // Cutting 3 bytes from the 126-byte plain file removes the last pixel and half of the one before
  // it, while the directory still describes the full picture.
  out.resize(out.size() - s.cut);
  return out;
}

TEST(Tiff16, ReadsLittleEndianGreyAndRefusesTheRest) {
  test::TempDir dir;
  struct Case {
    const char* name;
    TiffSpec spec;
    bool read;
  };
  const Case cases[] = {
      {"plain", {}, true},
      {"white is zero", {.photometric = 0}, true},
      {"several strips", {.strips = 3}, true},
      {"several images", {.secondImage = true}, true},
      {"big-endian", {.bigEndian = true}, false},
      {"8-bit", {.bits = 8}, false},
      {"compressed", {.compression = 5}, false},
      {"RGB", {.samples = 3, .photometric = 2}, false},
      {"no bits per sample", {.withBits = false}, false},
      {"no photometric", {.withPhotometric = false}, false},
      {"truncated", {.cut = 3}, false},
      {"strip beyond the end", {.stripShift = 1000}, false},
  };
  for (const Case& c : cases) {
    const auto path = dir / "image.tif";
    WriteBytes(path, MakeTiff(c.spec));
    const auto bitmap = ReadTiff16(path.string());
    // Asserted, not just expected, so that a bitmap is never missing where the checks below use
    // it.
    ASSERT_EQ(bitmap != nullptr, c.read) << c.name;
    if (!bitmap) continue;
    const auto h = bitmap->GetHeader();
    EXPECT_EQ(h.width, 4) << c.name;
    EXPECT_EQ(h.height, 3) << c.name;
    EXPECT_EQ(h.bitsPerPixel, 16) << c.name;
    const auto* words = reinterpret_cast<const std::uint16_t*>(bitmap->GetBits());
    EXPECT_EQ(words[0], 1000) << c.name;
    // Index 11 is the last pixel, which lies in the third strip when there are three. The
    // white-is-zero case expects the same 1011, so stored values must come back without inversion.
    EXPECT_EQ(words[11], 1011) << c.name;
  }
  // A size whose byte count overflows is refused before anything is read.
  auto huge = MakeTiff({});
  // The directory's count begins at 8 and its first entry, the width, at 10; that entry's value
  // field is 8 bytes further on.
  huge[8 + 2 + 8] = huge[8 + 2 + 9] = huge[8 + 2 + 10] = huge[8 + 2 + 11] = 0xFF;  // width 2^32 - 1
  WriteBytes(dir / "huge.tif", huge);
  EXPECT_EQ(ReadTiff16((dir / "huge.tif").string()), nullptr);
  EXPECT_EQ(ReadTiff16((dir / "missing.tif").string()), nullptr);
}

// A 24-bit DIB of a small colour picture.
imaging::MCDib MakeDib(int w, int h) {
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
  // Since 37 is odd, values repeat only after 256 bytes. The 9 x 7 picture has 189, all different,
  // so a swapped channel or row shows up.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 37 % 256);
  imaging::MCBitmap bitmap = imaging::MCBitmap::CreateFromPixels(rgb.data(), 24, w, h, false, 0, 0);
  imaging::MCDib dib;
  imaging::MCPixelBlock block = imaging::NewDib24(w, h);
  bool noTable = false;
  std::uint8_t* bits = imaging::GetDibBits(block.get(), noTable);
  const int row = imaging::GetDibRowBytes(block.get());
  // A DIB stores the bottom row first and each pixel as blue, green, red, so both the row and the
  // channel index are reversed. The step between rows comes from the block because rows are padded
  // to four bytes: 27 bytes of pixels take 28.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        bits[std::size_t(h - 1 - y) * row + x * 3 + c] = rgb[(std::size_t(y) * w + x) * 3 + (2 - c)];
  dib.Reset(std::move(block));
  return dib;
}

TEST(Jpeg2000Files, WritesByExtensionAndQuality) {
  test::TempDir dir;
  const imaging::MCDib dib = MakeDib(9, 7);
  ASSERT_TRUE(WriteJpeg2000File((dir / "image.J2K").string(), &dib, 96));
  const auto j2k = ReadBytes(dir / "image.J2K");
  ASSERT_GE(j2k.size(), 4u);
  // A bare codestream opens with its start and size markers, while a JP2 file opens with a 12-byte
  // signature box. The upper-case name shows that the extension is matched without regard to case.
  EXPECT_EQ(std::vector<std::uint8_t>(j2k.begin(), j2k.begin() + 4), (std::vector<std::uint8_t>{0xFF, 0x4F, 0xFF, 0x51}));
  ASSERT_TRUE(WriteJpeg2000File((dir / "image.jp2").string(), &dib, 75));
  const auto jp2 = ReadBytes(dir / "image.jp2");
  ASSERT_GE(jp2.size(), 12u);
  EXPECT_EQ(std::vector<std::uint8_t>(jp2.begin(), jp2.begin() + 12),
            (std::vector<std::uint8_t>{0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}));
  // Only the last extension counts, and a refused name must leave no file behind.
  EXPECT_FALSE(WriteJpeg2000File((dir / "image.jp2.bak").string(), &dib, 100));
  EXPECT_FALSE(std::filesystem::exists(dir / "image.jp2.bak"));
  EXPECT_FALSE(WriteJpeg2000File((dir / "none.jp2").string(), nullptr, 100));
  EXPECT_FALSE(WriteJpeg2000File((dir / "no-folder" / "x.jp2").string(), &dib, 100));

  // Qualities 100 and 99 are lossless: the reference decoder gives the picture back.
  if (test::RunProgram({"opj_decompress", "-h"}) < 0) TAVREN_MISSING_TOOL() << "opj_decompress is not installed";
  std::vector<std::uint8_t> expected;
  {
    imaging::MCBitmap b = imaging::CreateFromDib(dib.dib);
    ASSERT_GT(b.ConvertTo24Bit(), 0);
    // Copies 27 bytes from each row, 9 pixels of 3 bytes, so that any row padding stays out of the
    // comparison.
    for (int y = 0; y < 7; ++y)
      expected.insert(expected.end(), b.GetBits() + y * b.GetRowBytes(), b.GetBits() + y * b.GetRowBytes() + 27);
  }
  for (int quality : {100, 99}) {
    const auto path = dir / ("q" + std::to_string(quality) + ".j2k");
    ASSERT_TRUE(WriteJpeg2000File(path.string(), &dib, static_cast<std::uint8_t>(quality)));
    const auto ppm = dir / "out.ppm";
    ASSERT_EQ(test::RunProgram({"opj_decompress", "-quiet", "-i", path.string(), "-o", ppm.string()}), 0) << quality;
    const auto bytes = ReadBytes(ppm);
    ASSERT_GE(bytes.size(), expected.size());
    // The PPM's text header comes first and its length is not assumed; the pixels are the last 189
    // bytes, so the comparison runs from the end.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(expected.size()), bytes.end()), expected)
        << quality;
  }
}

TEST(Jpeg2000Files, LoadsGreyColourAndRefusesSubsampling) {
  test::TempDir dir;
  // Writes a 5 x 4 picture and returns its samples for comparison. Failures use EXPECT because the
  // fatal ASSERT macros cannot be used in a function that returns a value.
  auto encode = [&](const char* name, int components, int precision, bool isSigned, jpeg2000::Format format) {
    jpeg2000::Image image;
    image.width = 5;
    image.height = 4;
    image.components = components;
    image.precision = precision;
    image.isSigned = isSigned;
    image.samples.resize(std::size_t(20) * components);
    for (std::size_t i = 0; i < image.samples.size(); ++i)
      image.samples[i] = static_cast<std::int32_t>((i * 97) % (1u << precision)) - (isSigned ? (1 << (precision - 1)) : 0);
    jpeg2000::EncodeOptions options;
    options.format = format;
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(jpeg2000::encode(image, options, bytes, error)) << error;
    WriteBytes(dir / name, bytes);
    return image;
  };
  struct Case {
    const char* name;
    int components, precision;
    bool isSigned;
    jpeg2000::Format format;
    int bits;
  };
  const Case cases[] = {
      {"grey8.j2k", 1, 8, false, jpeg2000::Format::Codestream, 8},
      {"grey12.jp2", 1, 12, false, jpeg2000::Format::Jp2, 16},
      {"signed12.j2k", 1, 12, true, jpeg2000::Format::Codestream, 16},
      {"two.j2k", 2, 8, false, jpeg2000::Format::Codestream, 8},
      {"rgb.JP2", 3, 8, false, jpeg2000::Format::Jp2, 24},
  };
  for (const Case& c : cases) {
    const jpeg2000::Image source = encode(c.name, c.components, c.precision, c.isSigned, c.format);
    const auto bitmap = LoadJpeg2000File((dir / c.name).string());
    ASSERT_NE(bitmap, nullptr) << c.name;
    const auto h = bitmap->GetHeader();
    EXPECT_EQ(h.width, 5) << c.name;
    EXPECT_EQ(h.height, 4) << c.name;
    EXPECT_EQ(h.bitsPerPixel, c.bits) << c.name;
    // Pixel 7 is the third pixel of the second row, so indexing it directly also requires rows
    // without padding. For 8-bit grey its value is 7 * 97 % 256 = 167; for signed 12-bit it is 679
    // - 2048 = -1369, which would expose a lost sign.
    const std::uint8_t* bits = bitmap->GetBits();
    if (c.bits == 8) {
      EXPECT_EQ(bits[7], static_cast<std::uint8_t>(source.samples[7])) << c.name;
    } else if (c.bits == 16) {
      EXPECT_EQ(reinterpret_cast<const std::int16_t*>(bits)[7], source.samples[7]) << c.name;
      EXPECT_EQ(h.isSigned != 0, c.isSigned) << c.name;
    } else {
      // The third component must be the last byte of the pixel, so colour comes back in component
      // order and not reversed as in a DIB.
      EXPECT_EQ(bits[3 * 7 + 2], static_cast<std::uint8_t>(source.plane(2)[7])) << c.name;
    }
  }
  // The extension picks the decoder.
  std::filesystem::copy_file(dir / "grey8.j2k", dir / "grey8.jp2");
  EXPECT_EQ(LoadJpeg2000File((dir / "grey8.jp2").string()), nullptr);
  EXPECT_EQ(LoadJpeg2000File((dir / "grey8.j2k.bak").string()), nullptr);

  // Colour components at half the size of the first.
  std::vector<std::uint8_t> raw(8 * 8 + 4 * 4 * 2, 100);
  WriteBytes(dir / "sub.raw", raw);
  const int made = test::RunProgram({"opj_compress", "-i", (dir / "sub.raw").string(), "-o", (dir / "sub.j2k").string(),
                                     "-n", "2", "-F", "8,8,3,8,u@1x1:2x2:2x2"});
  if (made < 0) TAVREN_MISSING_TOOL() << "opj_compress is not installed";
  ASSERT_EQ(made, 0);
  EXPECT_EQ(LoadJpeg2000File((dir / "sub.j2k").string()), nullptr);
}

// A named pipe under any picture name is refused by name and never opened: its open would wait
// for a writer for good.
TEST(PictureFiles, ANamedPipeIsRefusedWithoutBeingOpened) {
  test::TempDir dir;
  for (const char* name : {"pipe.png", "pipe.tif", "pipe.jp2", "pipe.dcm"}) {
    const std::string fifo = (dir.path() / name).string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The watch needs an existing pipe and must be in place before the first reader runs, since
    // its verdict at the end covers all the calls in between.
    test::PipeWatch watch(fifo);
    std::string why;
    EXPECT_EQ(ReadQtPicture(fifo, &why), nullptr) << name;
    EXPECT_EQ(why, "not a regular file") << name;
    EXPECT_EQ(ReadTiff16(fifo), nullptr) << name;
    EXPECT_EQ(LoadJpeg2000File(fifo), nullptr) << name;
    EXPECT_FALSE(dicom::HasDicomPreamble(fifo)) << name;
    EXPECT_EQ(dicom::CannotOpenMessage(fifo), "cannot open " + fifo + ": it is not a regular file");
    EXPECT_FALSE(watch.opened()) << name;
  }
}

}  // namespace
}  // namespace tavren::viewer
