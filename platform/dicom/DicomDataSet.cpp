#include "DicomDataSet.h"

#include "DicomCodecSupport.h"
#include "DicomCodecs.h"
#include "DicomDataSetImpl.h"
#include "DicomNetUtil.h"
#include "DicomReceivedFile.h"
#include "platform/files/ListedTemporary.h"
#include "platform/files/SafeWrite.h"
#include "platform/dicomcore/DataSetScan.h"
#include "platform/text/ValueText.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcspchrs.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <filesystem>
#include <unistd.h>

namespace tavren::dicom {

namespace {

bool isCharsetText(DcmEVR vr) {
  switch (vr) {
    case EVR_PN:
    case EVR_LO:
    case EVR_SH:
    case EVR_ST:
    case EVR_LT:
    case EVR_UT:
    case EVR_UC:
      return true;
    default:
      return false;
  }
}

// Value representations whose values the toolkit reads as text or numbers. Any other (bytes,
// words, sequences, and a VR code the toolkit does not know, whose value it keeps as bytes) would
// read as hexadecimal digits: such a value has no text, so it can never become a key or a name.
bool readsAsText(DcmEVR vr) {
  switch (vr) {
    case EVR_AE:
    case EVR_AS:
    case EVR_AT:
    case EVR_CS:
    case EVR_DA:
    case EVR_DS:
    case EVR_DT:
    case EVR_FL:
    case EVR_FD:
    case EVR_IS:
    case EVR_LO:
    case EVR_LT:
    case EVR_PN:
    case EVR_SH:
    case EVR_SL:
    case EVR_SS:
    case EVR_ST:
    case EVR_SV:
    case EVR_TM:
    case EVR_UC:
    case EVR_UI:
    case EVR_UL:
    case EVR_UR:
    case EVR_US:
    case EVR_UT:
    case EVR_UV:
    case EVR_xs:
    case EVR_up:
      return true;
    default:
      return false;
  }
}

bool isAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool isUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || (extra > 0 && i + extra >= s.size())) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += extra + 1;
  }
  return true;
}

// UTF-8 text as Latin-1 bytes; false when a character lies outside Latin-1.
bool toLatin1(const std::string& utf8, std::string& latin1) {
  latin1.clear();
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      latin1 += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      latin1 += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string trimmedCharset(DcmItem* ds) {
  OFString cs;
  if (ds->findAndGetOFStringArray(DCM_SpecificCharacterSet, cs).bad()) return {};
  std::string s = cs.c_str();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

namespace {

bool isUtf8Charset(const std::string& cs) { return cs.empty() || cs == "ISO_IR 192" || cs == "ISO_IR 6"; }

}  // namespace

DicomDataSet::DicomDataSet() : d_(std::make_unique<Impl>()) {}
DicomDataSet::~DicomDataSet() = default;

DicomDataSet::DicomDataSet(const DicomDataSet& other) : d_(std::make_unique<Impl>()) {
  d_->file = std::make_unique<DcmFileFormat>(*other.d_->file);
  d_->backing = other.d_->backing;
}

DicomDataSet& DicomDataSet::operator=(const DicomDataSet& other) {
  if (this != &other) {
    d_->file = std::make_unique<DcmFileFormat>(*other.d_->file);
    d_->backing = other.d_->backing;
    d_->pixelJob.reset();
    d_->received.reset();
  }
  return *this;
}

DicomDataSet::DicomDataSet(DicomDataSet&& other) noexcept : d_(std::move(other.d_)) {
  other.d_ = std::make_unique<Impl>();
}

DicomDataSet& DicomDataSet::operator=(DicomDataSet&& other) noexcept {
  std::swap(d_, other.d_);
  return *this;
}

bool DicomDataSet::readFile(const std::string& path, std::string* error) {
  registerDicomCodecs();
  // The file is read in one go and parsed in memory; its pixels stay in that memory, where the
  // codecs decode them, so the file can be replaced or deleted once this returns.
  auto bytes = std::make_shared<MemoryBlock>();
  std::string reason;
  if (!readWholeFile(path.c_str(), *bytes, reason)) {
    if (error) *error = std::string("cannot read ") + path + ": " + reason;
    return false;
  }
  // The toolkit's parser would follow the nesting on this thread's stack, inflate a deflated data
  // set whole and keep an object for every element and item; what that could not survive is
  // refused by name first. Whatever else breaks
  // off, the toolkit's own read tells.
  const DataSetScan scan = ScanFileBytes(bytes->data(), bytes->length(), maxInflatedSize());
  if (scan.pastBounds()) {
    if (error) *error = "cannot read " + path + ": " + scan.problem;
    return false;
  }
  auto file = std::make_unique<DcmFileFormat>();
  OFCondition cond = parseFileBytes(*file, std::move(bytes));
  if (cond.bad()) {
    if (error) *error = std::string("cannot read ") + path + ": " + cond.text();
    return false;
  }
  d_->file = std::move(file);
  return true;
}

bool DicomDataSet::readFileAttributes(const std::string& path, std::string* error) {
  // The same bounds as readFile's, looked at as the file is read forward, never held. The walk
  // steps over each value by its length, so Pixel Data (or a fragment of it) that claims more than
  // the file holds is found without a byte of the pixels read: such a file is no readable image.
  const DataSetScan scan = ScanFile(path, maxInflatedSize());
  if (!scan.readable()) {
    if (error) *error = "cannot read " + path + ": " + scan.problem;
    return false;
  }
  // Values longer than the read length, the pixels among them, are left in the file unread; a
  // read that stopped at the Pixel Data would have the toolkit warn on the console each time.
  auto file = std::make_unique<DcmFileFormat>();
  const OFCondition cond = file->loadFile(path.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect);
  if (cond.bad()) {
    if (error) *error = std::string("cannot read ") + path + ": " + cond.text();
    return false;
  }
  d_->file = std::move(file);
  d_->received.reset();
  d_->backing.reset();
  d_->pixelJob.reset();
  return true;
}

namespace {

// Reads a file's attributes for the checks below, values past a few kilobytes (the pixels) left in
// the file, since only their lengths are wanted; why it does not read, else empty.
std::string readHeaderForCheck(const std::string& path, DcmFileFormat& file) {
  const DataSetScan scan = ScanFile(path, maxInflatedSize());
  if (!scan.readable()) return scan.problem;
  const OFCondition cond = file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
  if (cond.bad()) return std::string("it cannot be read: ") + cond.text();
  return {};
}

std::string pixelDataProblem(DcmDataset* ds) {
  Uint16 rows = 0, columns = 0, samples = 1, bits = 0;
  ds->findAndGetUint16(DCM_Rows, rows);
  ds->findAndGetUint16(DCM_Columns, columns);
  DcmElement* pixels = nullptr;
  // Parametric maps hold their pixels as floating point values, in elements of their own.
  for (const DcmTagKey& tag : {DCM_PixelData, DCM_FloatPixelData, DCM_DoubleFloatPixelData})
    if (!pixels) ds->findAndGetElement(tag, pixels);
  // A file cut where an element ends reads as a whole data set: an image without its pixels.
  if (!pixels) return rows > 0 && columns > 0 ? "it has no pixel data: it may be truncated" : std::string();
  const DcmXfer syntax(ds->getOriginalXfer());
  if (syntax.isEncapsulated() || pixels->getLength() == DCM_UndefinedLength) return {};
  ds->findAndGetUint16(DCM_SamplesPerPixel, samples);
  ds->findAndGetUint16(DCM_BitsAllocated, bits);
  Sint32 frames = 1;
  if (ds->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
  OFString photometric;
  ds->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
  uint64_t bitsNeeded = uint64_t(rows) * columns * std::max<Uint16>(samples, 1) * bits * uint64_t(frames);
  if (photometric == "YBR_FULL_422") bitsNeeded = bitsNeeded * 2 / 3;
  const uint64_t needed = (bitsNeeded + 7) / 8;
  if (pixels->getLength() >= needed) return {};
  return "its Pixel Data holds " + std::to_string(pixels->getLength()) + " bytes where its " + std::to_string(rows) +
         " rows of " + std::to_string(columns) + " pixels" +
         (frames > 1 ? " in " + std::to_string(frames) + " frames" : std::string()) + " need " +
         std::to_string(needed) + ": it is truncated";
}

}  // namespace

std::string imageFileProblem(const std::string& path) {
  DcmFileFormat file;
  const std::string problem = readHeaderForCheck(path, file);
  return problem.empty() ? pixelDataProblem(file.getDataset()) : problem;
}

std::string storedImageProblem(const std::string& path, const std::string& instanceUid) {
  DcmFileFormat file;
  if (std::string problem = readHeaderForCheck(path, file); !problem.empty()) return problem;
  DcmDataset* ds = file.getDataset();
  // Cut before its identity, a file reads as a data set without it; its meta header still names
  // the instance.
  const auto uid = [ds](const DcmTagKey& tag) {
    OFString value;
    ds->findAndGetOFString(tag, value);
    return std::string(value.c_str());
  };
  const std::string instance = uid(DCM_SOPInstanceUID);
  if (instance.empty()) return "it has no SOP Instance UID: it may be truncated";
  if (!instanceUid.empty() && instance != instanceUid) return "it holds the image " + instance + ", not " + instanceUid;
  if (uid(DCM_StudyInstanceUID).empty()) return "it has no Study Instance UID: it may be truncated";
  if (uid(DCM_SeriesInstanceUID).empty()) return "it has no Series Instance UID: it may be truncated";
  return pixelDataProblem(ds);
}

namespace {

// The syntax a file of the data set gets when `target` is asked for: the pixels are converted
// through the registered codecs, and kept as they came when they cannot be. Unknown when the
// target is not a transfer syntax.
E_TransferSyntax fileSyntax(DicomDataSet::Impl& impl, const std::string& target, int quality, std::string* error) {
  registerDicomCodecs();
  DcmDataset* ds = impl.dataset();
  DcmXfer wanted(target.c_str());
  if (wanted.getXfer() == EXS_Unknown) {
    if (error) *error = "unknown transfer syntax " + target;
    return EXS_Unknown;
  }
  E_TransferSyntax xfer = wanted.getXfer();
  const E_TransferSyntax original = ds->getOriginalXfer();
  impl.conversionFailure.clear();
  if (impl.pixelJob && quality == 0 && impl.pixelJob->takeInto(*ds, xfer, nullptr)) impl.pixelJob.reset();
  if (ds->tagExists(DCM_PixelData)) {
    // Pixels too large to be coded again in memory stay as they are, as those that cannot be.
    if (recodesPixels(ds->getCurrentXfer(), xfer))
      impl.conversionFailure = tooLargeToConvert(pixelBytesInMemory(ds));
    if (!impl.conversionFailure.empty() || !convertDataSet(ds, xfer, quality, &impl.conversionFailure)) {
      if (impl.conversionFailure.empty()) impl.conversionFailure = "the pixels cannot be converted";
      xfer = original != EXS_Unknown ? original : EXS_LittleEndianExplicit;
      if (!convertDataSet(ds, xfer, 0)) xfer = EXS_LittleEndianExplicit;
    }
  } else if (wanted.isEncapsulated()) {
    xfer = EXS_LittleEndianExplicit;
  }
  return xfer;
}

}  // namespace

bool DicomDataSet::writeFile(const std::string& path, const std::string& transferSyntaxUid, int quality,
                             std::string* error, std::string* writtenSyntax) {
  const E_TransferSyntax xfer = fileSyntax(*d_, transferSyntaxUid, quality, error);
  if (xfer == EXS_Unknown) return false;
  namespace fs = std::filesystem;
  fs::path finalPath(path);
  const fs::path temp = files::temporaryBeside(finalPath);
  const files::ListedTemporary listed(finalPath);
  OFCondition cond = d_->file->saveFile(temp.c_str(), xfer, EET_ExplicitLength, EGL_recalcGL, EPD_noChange, 0, 0,
                                        EWM_createNewMeta);
  if (cond.bad()) {
    std::error_code ec;
    fs::remove(temp, ec);
    if (error) *error = std::string("cannot write ") + path + ": " + cond.text();
    return false;
  }
  std::error_code ec;
  fs::rename(temp, finalPath, ec);
  if (ec) {
    fs::remove(temp, ec);
    if (error) *error = "cannot rename into " + path + ": " + ec.message();
    return false;
  }
  if (writtenSyntax) *writtenSyntax = DcmXfer(xfer).getXferID();
  return true;
}

bool DicomDataSet::hasReceivedBytes() const { return d_->received != nullptr; }

std::optional<std::string> DicomDataSet::receivedValue(DicomTag t) const {
  const auto received = d_->received;
  if (!received) return std::nullopt;
  std::vector<RawValue> values{RawValue{t.group, t.element}};
  const bool read = received->inMemory()
                        ? ReadRawValues(reinterpret_cast<const uint8_t*>(received->bytes().data()),
                                        received->bytes().size(), received->transferSyntax(), values, maxInflatedSize())
                        : ReadRawValuesFromFile(received->path(), received->dataSetOffset(), received->transferSyntax(),
                                                values, maxInflatedSize());
  if (!read || !values.front().found)
    return std::nullopt;
  return std::move(values.front().bytes);
}

bool DicomDataSet::writeReceivedFile(const std::string& path, std::string* error) const {
  const auto received = d_->received;
  if (!received) {
    if (error) *error = "no received bytes";
    return false;
  }
  return received->placeAt(path, error);
}

namespace {
std::atomic<uint64_t> inflateLimit{kDefaultMaxInflatedBytes};
}  // namespace

uint64_t maxInflatedSize() { return inflateLimit.load(std::memory_order_relaxed); }

void setMaxInflatedSize(uint64_t bytes) { inflateLimit.store(bytes, std::memory_order_relaxed); }

bool isLossyTransferSyntax(const std::string& uid) {
  const DcmXfer x(uid.c_str());
  return x.getXfer() != EXS_Unknown && x.isEncapsulated() && x.isLossy();
}

bool DicomDataSet::encodeFile(std::string& bytes, const std::string& transferSyntaxUid, int quality,
                              std::string* error, std::string* writtenSyntax) {
  bytes.clear();
  const bool ok = encodeFileTo(
      [&](const char* data, std::size_t length) {
        bytes.append(data, length);
        return true;
      },
      transferSyntaxUid, quality, error, writtenSyntax);
  if (!ok) bytes.clear();
  return ok;
}

bool DicomDataSet::encodeFileTo(const ByteSink& sink, const std::string& transferSyntaxUid, int quality,
                                std::string* error, std::string* writtenSyntax) {
  d_->conversionFailure.clear();
  if (d_->pixelJob && quality == 0) {
    // The worker wrote the file of the image as it arrived; unchanged since, that is the file.
    const E_TransferSyntax wanted = DcmXfer(transferSyntaxUid.c_str()).getXfer();
    std::string bytes;
    if (d_->pixelJob->takeInto(*d_->dataset(), wanted, d_->changes == d_->changesAtJob ? &bytes : nullptr))
      d_->pixelJob.reset();
    if (!bytes.empty()) {
      if (!sink(bytes.data(), bytes.size())) return false;
      if (writtenSyntax) *writtenSyntax = transferSyntaxUid;
      return true;
    }
  }
  const E_TransferSyntax xfer = fileSyntax(*d_, transferSyntaxUid, quality, error);
  if (xfer == EXS_Unknown) return false;
  if (!writeFileBytes(*d_->file, xfer, sink, error)) return false;
  if (writtenSyntax) *writtenSyntax = DcmXfer(xfer).getXferID();
  return true;
}

const std::string& DicomDataSet::pixelConversionFailure() const { return d_->conversionFailure; }

uint64_t DicomDataSet::pixelBytes() const { return pixelBytesInMemory(d_->dataset()); }

std::string DicomDataSet::transferSyntax() const {
  E_TransferSyntax x = d_->dataset()->getOriginalXfer();
  if (x == EXS_Unknown) {
    OFString ts;
    if (d_->file->getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, ts).good()) return ts.c_str();
    return {};
  }
  return DcmXfer(x).getXferID();
}

bool DicomDataSet::exists(uint16_t group, uint16_t element) const {
  return d_->dataset()->tagExists(DcmTagKey(group, element));
}

namespace {

const char* delimitersOf(DcmEVR vr) { return vr == EVR_PN ? "\\^=" : "\\"; }

// The toolkit's reading of text in a declared character set; nothing where it cannot read it.
std::optional<std::string> toolkitDecoded(const std::string& bytes, const std::string& cs, DcmEVR vr) {
  DcmSpecificCharacterSet converter;
  OFString converted;
  if (converter.selectCharacterSet(cs.c_str(), "ISO_IR 192").good() &&
      converter.convertString(OFString(bytes.c_str(), bytes.size()), converted, delimitersOf(vr)).good())
    return std::string(converted.c_str(), converted.length());
  return std::nullopt;
}

// The sets of Japanese text the toolkit's converter cannot read here, which the suite's own
// character-set code reads.
bool isJapaneseExtension(const std::string& cs) {
  return cs.find("ISO 2022 IR 87") != std::string::npos || cs.find("ISO 2022 IR 159") != std::string::npos;
}

// Whether every escape sequence in `bytes` designates a set that `cs` declares: a reader finds
// no other one there.
bool escapesDeclared(const std::string& bytes, const std::string& cs) {
  static const struct {
    const char* term;
    const char* escape;
  } kEscapes[] = {{"ISO 2022 IR 6", "\x1b(B"},     {"ISO 2022 IR 13", "\x1b)I"},  {"ISO 2022 IR 13", "\x1b(J"},
                  {"ISO 2022 IR 87", "\x1b$B"},    {"ISO 2022 IR 159", "\x1b$(D"}, {"ISO 2022 IR 149", "\x1b$)C"},
                  {"ISO 2022 IR 58", "\x1b$)A"},   {"ISO 2022 IR 100", "\x1b-A"}, {"ISO 2022 IR 101", "\x1b-B"},
                  {"ISO 2022 IR 109", "\x1b-C"},   {"ISO 2022 IR 110", "\x1b-D"}, {"ISO 2022 IR 144", "\x1b-L"},
                  {"ISO 2022 IR 127", "\x1b-G"},   {"ISO 2022 IR 126", "\x1b-F"}, {"ISO 2022 IR 138", "\x1b-H"},
                  {"ISO 2022 IR 148", "\x1b-M"},   {"ISO 2022 IR 166", "\x1b-T"}};
  // Without a first value the default repertoire (ASCII) is the set the text returns to.
  const bool asciiDefault = cs.empty() || cs.front() == '\\' || cs.rfind("ISO 2022 IR 6", 0) == 0 ||
                            (cs.rfind("ISO 2022 IR 13", 0) != 0 && cs.rfind("ISO 2022", 0) == 0);
  for (std::size_t at = bytes.find('\x1b'); at != std::string::npos; at = bytes.find('\x1b', at + 1)) {
    bool known = asciiDefault && bytes.compare(at, 3, "\x1b(B") == 0;
    for (const auto& e : kEscapes)
      known = known || (cs.find(e.term) != std::string::npos && bytes.compare(at, std::strlen(e.escape), e.escape) == 0);
    if (!known) return false;
  }
  return true;
}

// UTF-8 text in a data set's own (non-UTF-8) character set, for an element of that VR; nothing
// when a character lies outside it, so that the caller moves the set to UTF-8 instead. The bytes
// are kept only when a reader decodes them back to the very text given.
std::optional<std::string> inOwnCharset(const std::string& utf8, const std::string& cs, DcmEVR vr) {
  std::string bytes;
  if (cs == "ISO_IR 100") {
    if (!toLatin1(utf8, bytes)) return std::nullopt;
    return bytes;
  }
  bytes = EncodeValueText(utf8, cs);
  if (bytes.empty() || bytes.find('\0') != std::string::npos) return std::nullopt;
  if (cs.find("ISO 2022") != std::string::npos ? !escapesDeclared(bytes, cs) : bytes.find('\x1b') != std::string::npos)
    return std::nullopt;
  auto back = toolkitDecoded(bytes, cs, vr);
  if (!back && isJapaneseExtension(cs)) back = DecodeValueText(bytes, cs);
  if (!back || *back != utf8) return std::nullopt;
  return bytes;
}

}  // namespace

std::string elementText(DcmElement* elem, DcmItem* charsetHolder) {
  const DcmEVR vr = elem->getTag().getEVR();
  if (!readsAsText(vr)) return {};
  OFString value;
  if (elem->getOFStringArray(value).bad()) return {};
  std::string text = value.c_str();
  // ISO 2022 text switches sets with escape sequences in plain 7-bit bytes.
  if (!isCharsetText(vr) || (isAscii(text) && text.find('\x1b') == std::string::npos)) return text;
  std::string cs = trimmedCharset(charsetHolder);
  if (cs.empty() && !isUtf8(text)) cs = "ISO_IR 100";  // undeclared 8-bit text: Latin-1 by custom
  if (isUtf8Charset(cs)) return text;
  if (auto converted = toolkitDecoded(text, cs, vr)) return *converted;
  // The system's converter lacks some ISO 2022 sets (JIS X 0208 among them): the suite's own
  // character-set code reads them, one component group at a time.
  return DecodeValueText(text, cs);
}

namespace {

// Every text of an item, and of its sequences' items, in UTF-8 as this layer reads it, for the
// sets the toolkit's converter cannot read here; an item's own Specific Character Set goes once
// its texts are moved.
void textsToUtf8(DcmItem* item, DcmItem* charsetHolder) {
  for (unsigned long i = 0; i < item->card(); ++i) {
    DcmElement* e = item->getElement(i);
    if (e == nullptr) continue;
    if (e->ident() == EVR_SQ) {
      auto* sequence = static_cast<DcmSequenceOfItems*>(e);
      for (unsigned long k = 0; k < sequence->card(); ++k) {
        DcmItem* nested = sequence->getItem(k);
        if (nested == nullptr) continue;
        textsToUtf8(nested, nested->tagExists(DCM_SpecificCharacterSet) ? nested : charsetHolder);
        nested->findAndDeleteElement(DCM_SpecificCharacterSet);
      }
      continue;
    }
    if (e->getTag() == DCM_SpecificCharacterSet || !isCharsetText(e->getTag().getEVR())) continue;
    e->putString(elementText(e, charsetHolder).c_str());
  }
}

}  // namespace

std::string DicomDataSet::getString(uint16_t group, uint16_t element) const {
  DcmElement* elem = nullptr;
  DcmDataset* ds = d_->dataset();
  if (ds->findAndGetElement(DcmTagKey(group, element), elem).bad() || elem == nullptr) return {};
  return elementText(elem, ds);
}

bool DicomDataSet::range(uint16_t group, uint16_t element, std::string& low, std::string& high) const {
  low.clear();
  high.clear();
  std::string text = getString(group, element);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty()) return false;
  const auto dash = text.find('-');
  if (dash == std::string::npos) {
    low = high = text;
  } else {
    low = text.substr(0, dash);
    high = text.substr(dash + 1);
  }
  return true;
}

std::string DicomDataSet::vr(uint16_t group, uint16_t element) const {
  DcmElement* elem = nullptr;
  if (d_->dataset()->findAndGetElement(DcmTagKey(group, element), elem).bad() || elem == nullptr) return {};
  return DcmVR(elem->getTag().getEVR()).getVRName();
}

bool DicomDataSet::setString(uint16_t group, uint16_t element, const std::string& utf8) {
  ++d_->changes;
  DcmDataset* ds = d_->dataset();
  const DcmTagKey key(group, element);
  if (!isAscii(utf8)) {
    const std::string cs = trimmedCharset(ds);
    // A set stays in its own character set while the text fits it: moving it to UTF-8 would
    // rewrite every other text of the set as well.
    const DcmEVR vr = DcmTag(key).getEVR();
    if (!isUtf8Charset(cs) && isCharsetText(vr))
      if (const auto own = inOwnCharset(utf8, cs, vr)) return ds->putAndInsertString(key, own->c_str()).good();
    if (isJapaneseExtension(cs)) {
      textsToUtf8(ds, ds);
      ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    } else if (!isUtf8Charset(cs)) {
      if (ds->convertToUTF8().bad()) return false;
    } else if (cs != "ISO_IR 192") {
      ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    }
  }
  return ds->putAndInsertString(key, utf8.c_str()).good();
}

namespace {

// Where the second component group of a person name's bytes begins (its "="), or npos. In the
// ISO 2022 sets a two-byte set designated into G0 (JIS X 0208, JIS X 0212) uses the bytes of "="
// and "^" for its characters: there the scan follows the escape sequences.
std::size_t groupDelimiter(const std::string& bytes, const std::string& cs) {
  const bool escapes = cs.find("ISO 2022") != std::string::npos;
  bool twoByteG0 = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (escapes && bytes[i] == '\x1b') {
      if (bytes.compare(i, 3, "\x1b$B") == 0 || bytes.compare(i, 3, "\x1b$@") == 0 || bytes.compare(i, 4, "\x1b$(D") == 0)
        twoByteG0 = true;
      else if (bytes.compare(i, 2, "\x1b(") == 0)
        twoByteG0 = false;
      continue;
    }
    if (bytes[i] == '=' && !twoByteG0) return i;
  }
  return std::string::npos;
}

}  // namespace

bool DicomDataSet::setNameKeepingGroups(uint16_t group, uint16_t element, const std::string& utf8) {
  DcmDataset* ds = d_->dataset();
  const DcmTagKey key(group, element);
  DcmElement* elem = nullptr;
  if (ds->findAndGetElement(key, elem).bad() || elem == nullptr || elem->getTag().getEVR() != EVR_PN) return false;
  OFString raw;
  if (elem->getOFStringArray(raw).bad()) return false;
  const std::string held(raw.c_str(), raw.length());
  const std::string text = elementText(elem, ds);
  const std::size_t textAt = text.find('='), newAt = utf8.find('=');
  if (textAt == std::string::npos || newAt == std::string::npos || text.compare(textAt, std::string::npos, utf8, newAt) != 0)
    return false;
  const std::string cs = trimmedCharset(ds);
  const std::size_t rawAt = groupDelimiter(held, cs);
  if (rawAt == std::string::npos) return false;
  const std::string first = utf8.substr(0, newAt);
  std::string firstBytes = first;
  if (!isAscii(first) && !isUtf8Charset(cs)) {
    const auto own = inOwnCharset(first, cs, EVR_PN);
    if (!own) return false;
    firstBytes = *own;
  } else if (!isAscii(first) && !isUtf8(first)) {
    return false;
  }
  if (elem->putString((firstBytes + held.substr(rawAt)).c_str()).bad()) return false;
  // Kept only when a reader finds the very name asked for.
  if (elementText(elem, ds) != utf8) {
    elem->putString(held.c_str());
    return false;
  }
  ++d_->changes;
  return true;
}

bool DicomDataSet::setBytes(uint16_t group, uint16_t element, const std::vector<uint8_t>& bytes) {
  ++d_->changes;
  return d_->dataset()
      ->putAndInsertUint8Array(DcmTagKey(group, element), bytes.data(), static_cast<unsigned long>(bytes.size()))
      .good();
}

bool DicomDataSet::remove(uint16_t group, uint16_t element) {
  ++d_->changes;
  return d_->dataset()->findAndDeleteElement(DcmTagKey(group, element)).good();
}

std::size_t DicomDataSet::removeGroup(uint16_t group) {
  ++d_->changes;
  DcmDataset* ds = d_->dataset();
  std::size_t removed = 0;
  // From the last element to the first, so that removing one leaves the positions before it.
  for (unsigned long i = ds->card(); i-- > 0;) {
    DcmElement* elem = ds->getElement(i);
    if (elem == nullptr || elem->getGTag() != group) continue;
    delete ds->remove(i);
    ++removed;
  }
  return removed;
}

bool DicomDataSet::empty() const { return d_->dataset()->card() == 0; }

}  // namespace tavren::dicom
