// The picture formats the viewer reads and writes itself (JPEG 2000 files and 16-bit grey TIFF), and
// its reading of every other picture through Qt.
#include "viewer/app/ExportHelpers.h"

#include "Jpeg2000.h"
#include "MCDicom.h"
#include "viewer/imaging/codecs/Jpeg2000Codec.h"
#include "viewer/imaging/qt/MCBitmapExchange.h"
#include "platform/files/RegularFile.h"
#include "platform/files/SafeWrite.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace tavren::viewer {

namespace {

// Loads picture files into MCBitmap objects and saves pictures back to disk. The JPEG 2000 and
// TIFF loaders pull the whole file into memory here and parse it there, while the Qt loader reads
// through a descriptor; each returns null on failure. Both savers encode fully in memory and only
// then go through SaveFileBytes, so a failed encoding never touches the target file. Savers built
// on SaveFileBytes treat an empty string as success and text as the reason for failure.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  const int fd = files::openRegularFile(path);
  if (fd < 0) return false;
  bytes.clear();
  std::uint8_t buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      bytes.insert(bytes.end(), buffer, buffer + got);
    } else if (got == 0 || errno != EINTR) {
      // Reached at end of file (0) or on a real error; an interrupted read goes round the loop
      // again. After an error `bytes` still holds what came before it, so callers must check the
      // result, not the size.
      ok = got == 0;
      break;
    }
  }
  ::close(fd);
  return ok;
}

// Compares the start of the JP2 signature box: its length, 12, then its type. The size test comes
// first so that a shorter file is not read past its end.
bool IsJp2Signature(const std::vector<std::uint8_t>& data) {
  static const std::uint8_t sig[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
  return data.size() >= sizeof sig && std::memcmp(data.data(), sig, sizeof sig) == 0;
}

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would not fit. Building from bytes also lets `p` be unaligned.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::string Jpeg2000ExtensionOf(const std::string& path) {
  const std::string name = dicom::GetFileNameOfPath(path);
  // The extension runs from the first dot, not the last: "scan.jp2" gives ".jp2", but "scan.1.jp2"
  // gives ".1.jp2", which the final test turns into an empty string.
  const auto dot = name.find('.');
  if (dot == std::string::npos) return {};
  std::string extension = name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return extension == ".jp2" || extension == ".j2k" ? extension : std::string();
}

bool WriteJpeg2000File(const std::string& path, const imaging::MCDib* dib, std::uint8_t quality, std::string* why) {
  return WriteJpeg2000As(path, Jpeg2000ExtensionOf(path), dib, quality, why);
}

// `why` is written only once the encoded bytes go to disk, and is then emptied on success. The
// earlier failures return false and leave it as the caller set it.
bool WriteJpeg2000As(const std::string& path, const std::string& extension, const imaging::MCDib* dib,
                     std::uint8_t quality, std::string* why) {
  if ((extension != ".jp2" && extension != ".j2k") || !dib || !dib->dib) return false;
  jpeg2000::Image image;
  {
    // The inner block ends the 24-bit copy's life before encoding starts, so it is not held in
    // memory beside the encoder's output.
    imaging::MCBitmap bitmap = imaging::CreateFromDib(dib->dib);
    if (!bitmap.GetBlock() || bitmap.ConvertTo24Bit() == 0) return false;
    const std::int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    image.width = w;
    image.height = h;
    image.components = 3;
    image.precision = 8;
    image.samples.resize(std::size_t(w) * std::size_t(h) * 3);
    const std::uint8_t* bits = bitmap.GetBits();
    const std::int32_t rowBytes = bitmap.GetRowBytes();
    // Splits interleaved pixels into one plane per channel. Rows are stepped by rowBytes, since a
    // row may be longer than its pixels; within a row, x = 2 and c = 1 reads byte 7. Channel order
    // is kept as it lies, and LoadJpeg2000As puts plane c back at byte c.
    for (int c = 0; c < 3; ++c) {
      std::int32_t* plane = image.plane(c);
      for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
          plane[std::size_t(y) * w + x] = bits[std::size_t(y) * rowBytes + std::size_t(x) * 3 + c];
    }
  }
  jpeg2000::EncodeOptions options;
  options.format = extension == ".j2k" ? jpeg2000::Format::Codestream : jpeg2000::Format::Jp2;
  options.colourTransform = true;
  // A positive rate selects the reversible setting; otherwise quality 100 is set instead, so just
  // one of the two is filled in.
  const float rate = imaging::Jpeg2000RateForQuality(quality);
  if (rate > 0) options.reversibleRate = rate;
  else options.quality = 100;
  std::vector<std::uint8_t> encoded;
  std::string error;
  if (!jpeg2000::encode(image, options, encoded, error)) return false;
  const std::string failed =
      SaveFileBytes(path, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
  if (why) *why = failed;
  return failed.empty();
}

std::unique_ptr<imaging::MCBitmap> LoadJpeg2000File(const std::string& path) {
  return LoadJpeg2000As(path, Jpeg2000ExtensionOf(path));
}

std::unique_ptr<imaging::MCBitmap> LoadJpeg2000As(const std::string& path, const std::string& extension) {
  if (extension != ".jp2" && extension != ".j2k") return nullptr;
  std::vector<std::uint8_t> data;
  if (!ReadWholeFile(path, data) || data.empty()) return nullptr;
  // The decoder is chosen by the extension: a JP2 file named .j2k, or a bare codestream named
  // .jp2, does not decode.
  if (IsJp2Signature(data) != (extension == ".jp2")) return nullptr;
  jpeg2000::Image image;
  std::string error;
  if (!jpeg2000::decode(data.data(), data.size(), image, error)) return nullptr;
  const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
  imaging::MCBitmap bitmap;
  // Planes past the third are dropped. With one or two components only plane 0 is used, in the
  // grey branches below.
  if (image.components >= 3) {
    std::vector<std::uint8_t> rgb(pixels * 3);
    for (int c = 0; c < 3; ++c) {
      const std::int32_t* plane = image.plane(c);
      for (std::size_t i = 0; i < pixels; ++i) rgb[i * 3 + std::size_t(c)] = static_cast<std::uint8_t>(plane[i]);
    }
    bitmap = imaging::MCBitmap::CreateFromPixels(rgb.data(), 24, image.width, image.height, false, 0, 0);
  } else if (image.precision == 8) {
    std::vector<std::uint8_t> grey(pixels);
    const std::int32_t* plane = image.plane(0);
    for (std::size_t i = 0; i < pixels; ++i) grey[i] = static_cast<std::uint8_t>(plane[i]);
    bitmap = imaging::MCBitmap::CreateFromPixels(grey.data(), 8, image.width, image.height, false, 0, 0);
  } else {
    // Takes every precision other than 8, lower ones included. A negative sample keeps its bit
    // pattern, -5 becoming 65531, and isSigned tells the bitmap how to read it.
    std::vector<std::uint16_t> words(pixels);
    const std::int32_t* plane = image.plane(0);
    for (std::size_t i = 0; i < pixels; ++i) words[i] = static_cast<std::uint16_t>(plane[i]);
    bitmap = imaging::MCBitmap::CreateFromPixels(words.data(), 16, image.width, image.height, image.isSigned,
                                                 0, 0);
  }
  if (!bitmap.GetBlock()) return nullptr;
  return std::make_unique<imaging::MCBitmap>(std::move(bitmap));
}

std::unique_ptr<imaging::MCBitmap> ReadTiff16(const std::string& path) {
  std::vector<std::uint8_t> file;
  if (!ReadWholeFile(path, file)) return nullptr;
  const std::size_t size = file.size();
  const std::uint8_t* d = file.data();
  if (size < 8 || d[0] != 'I' || d[1] != 'I' || Le16(d + 2) != 42) return nullptr;
  // Held in 64 bits so that adding to an offset near the 32-bit limit cannot wrap round and pass
  // the size checks. An offset of 0 is taken as a directory right after the 8-byte header.
  std::uint64_t place = Le32(d + 4);
  if (place == 0) place = 8;
  if (place + 2 > size) return nullptr;
  const std::uint16_t entries = Le16(d + place);
  if (entries == 0) return nullptr;
  place += 2;

  // Compression and samples start at 1, so a file without those tags is accepted; bits and
  // photometric have no such default and must be present.
  std::uint32_t width = 0, height = 0, compression = 1, samples = 1;
  std::uint32_t stripOffsets = 0, stripCount = 1;
  bool haveBits = false, havePhotometric = false;
  std::uint32_t bits = 0, photometric = 0;
  // Entries are 12 bytes each. `place` moves with the loop and ends just past the last entry,
  // which the code after it relies on.
  for (std::uint16_t k = 0; k < entries; ++k, place += 12) {
    if (place + 12 > size) return nullptr;
    const std::uint16_t tag = Le16(d + place);
    const std::uint32_t count = Le32(d + place + 4);
    // Read as four bytes whatever the entry's field type: a 16-bit 512 stored as 00 02 00 00 still
    // gives 512.
    const std::uint32_t value = Le32(d + place + 8);
    switch (tag) {
      case 256: width = value; break;
      case 257: height = value; break;
      case 258: bits = value; haveBits = true; break;
      case 259: compression = value; break;
      case 262: photometric = value; havePhotometric = true; break;
      case 273: stripOffsets = value; stripCount = count; break;
      case 277: samples = value; break;
      default: break;
    }
  }
  if (width == 0 || height == 0 || !haveBits || bits != 16 || compression != 1 || samples != 1 ||
      !havePhotometric || photometric > 1)
    return nullptr;
  // The next-directory offset: a file of several images gives its first image.
  if (place + 4 > size) return nullptr;
  // Without strip offsets the pixels are taken to start here. With the directory at 8 and 10
  // entries, that is 8 + 2 + 120 + 4 = 134.
  place += 4;
  if (stripOffsets != 0) {
    // With a single strip the value is itself the offset of the pixels.
    place = stripOffsets;
    if (stripCount > 1) {
      // The value points at the table of strip offsets; the strips are read as one run from the
      // first.
      if (place + 4 > size) return nullptr;
      const std::uint32_t first = Le32(d + place);
      if (first != 0) place = first;
    }
  }
  // Sizes no file this long can hold are refused before the product can overflow.
  if (width > size || height > size) return nullptr;
  const std::uint64_t bytes = std::uint64_t(width) * height * 2;
  // `place` is checked first because size - place would wrap if it were larger. A 512 x 512 image
  // needs 524288 bytes from `place` on; anything beyond them is ignored.
  if (place > size || bytes > size - place) return nullptr;
  imaging::MCBitmap bitmap = imaging::MCBitmap::CreateFromPixels(d + place, 16, static_cast<std::int32_t>(width),
                                                                 static_cast<std::int32_t>(height), false, 0, 0);
  if (!bitmap.GetBlock()) return nullptr;
  return std::make_unique<imaging::MCBitmap>(std::move(bitmap));
}

std::unique_ptr<imaging::MCBitmap> ReadQtPicture(const std::string& path, std::string* why) {
  // Read from a descriptor of our own opening: the reader would open a named pipe and wait on it.
  std::string refused;
  const int fd = files::openRegularFile(path, &refused);
  QFile file(QString::fromStdString(path));  // named, so that the reader tries the extension first
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    // AutoCloseHandle passes the descriptor to `file` only when the open succeeds, so after a
    // failed open it must be closed here.
    if (fd >= 0) ::close(fd);
    if (why) *why = refused.empty() ? "it cannot be read" : refused;
    return nullptr;
  }
  QImageReader reader(&file);
  // JPEG 2000 opens only by its own extensions, through its own loader.
  if (reader.format() == "jp2") {
    if (why) *why = "JPEG 2000 is read only from a .jp2 or .j2k file";
    return nullptr;
  }
  const QImage image = reader.read();
  if (image.isNull() || image.width() == 0 || image.height() == 0) {
    if (why) *why = reader.errorString().toStdString();
    return nullptr;
  }
  auto bitmap = std::make_unique<imaging::MCBitmap>(imaging::CreateFromGdiplus(&image));
  if (!bitmap->GetBlock()) {
    if (why) *why = "there is not enough memory for its pixels";
    return nullptr;
  }
  return bitmap;
}

// The handlers are global to the library, so this silences its messages for all its users in the
// process.
void QuietTiffLibrary() {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
}

// Only TIFF output of an all-grey picture is changed, to one byte per pixel. allGray may have to
// look at every pixel, so the cheap tests come first.
QImage PictureForWriter(const QImage& picture, const std::string& format) {
  if (format != "tiff" || picture.isNull() || picture.format() == QImage::Format_Grayscale8 || !picture.allGray())
    return picture;
  return picture.convertToFormat(QImage::Format_Grayscale8);
}

std::string SaveFileBytes(const std::string& path, std::string_view bytes) {
  std::string error;
  if (files::writeFileSafely(path, bytes, &error)) return {};
  return files::failureReason(error, path);
}

std::string SavePicture(const QImage& picture, const std::string& path, const std::string& format, int quality) {
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  std::string by = format;
  // Without a given format the path's extension decides, less its first character: ".bmp" becomes
  // "bmp". A path without one is written as PNG.
  if (by.empty()) {
    by = PathExtension(path);
    by = by.empty() ? std::string("png") : by.substr(1);
  }
  QImageWriter writer(&buffer, QByteArray::fromStdString(by));
  // A negative quality leaves the writer's own default in place.
  if (quality >= 0) writer.setQuality(quality);
  if (!writer.write(PictureForWriter(picture, by))) return writer.errorString().toStdString();
  return SaveFileBytes(path, std::string_view(encoded.constData(), static_cast<std::size_t>(encoded.size())));
}

}  // namespace tavren::viewer
