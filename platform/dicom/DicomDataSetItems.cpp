// Sequences, multi-valued elements, range ends and the element walk of DicomDataSet.

#include "DicomDataSet.h"
#include "DicomDataSetImpl.h"
#include "platform/dicomcore/DicomDictionary.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <cstdio>

namespace tavren::dicom {

// Reads and edits a data set's nested items by cloning toolkit elements in both directions, so an
// item handed out shares nothing with its sequence. Writers pass the incoming item through
// itemFor, which settles its character set against the root and may convert the whole root to
// UTF-8. They therefore fetch or refetch the sequence pointer afterwards, and they raise the
// change counter in Impl. Value, range, date and time helpers work on text through getString,
// range and setString.
bool hasNonAsciiText(DcmItem* item) {
  for (unsigned long i = 0; i < item->card(); ++i) {
    DcmElement* e = item->getElement(i);
    if (e == nullptr) continue;
    if (e->ident() == EVR_SQ) {
      auto* sq = static_cast<DcmSequenceOfItems*>(e);
      for (unsigned long k = 0; k < sq->card(); ++k)
        if (hasNonAsciiText(sq->getItem(k))) return true;
      continue;
    }
    if (!e->isaString()) continue;
    char* s = nullptr;
    if (e->getString(s).good() && s)
      for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
        if (*p >= 0x80) return true;
  }
  return false;
}

namespace {

// Gives null both for an absent element and for one that is not a sequence, so callers treat the
// two alike. The pointer still belongs to the data set.
DcmSequenceOfItems* sequenceOf(DcmItem* ds, uint16_t group, uint16_t element) {
  DcmElement* elem = nullptr;
  if (ds->findAndGetElement(DcmTagKey(group, element), elem).bad() || elem == nullptr) return nullptr;
  if (elem->ident() != EVR_SQ) return nullptr;
  return static_cast<DcmSequenceOfItems*>(elem);
}

// Clones, because each element is owned by the item that holds it; an element of the same tag
// already in the target is replaced.
void copyElements(DcmItem& from, DcmItem& to) {
  for (unsigned long i = 0; i < from.card(); ++i)
    if (DcmElement* e = from.getElement(i)) to.insert(static_cast<DcmElement*>(e->clone()), OFTrue);
}

// The toolkit item for `source`, to go into `root`: the two are brought to one character set
// (UTF-8 when they differ and the item holds more than ASCII), and the item's own declaration
// is dropped, as an item speaks in the set's.
DcmItem* itemFor(const DicomDataSet& source, DcmDataset* root) {
  // Works on a copy, so that neither the conversion nor the dropped declaration reaches the
  // caller's data set.
  DcmDataset copy(*source.impl().dataset());
  const std::string rootCs = trimmedCharset(root);
  const std::string itemCs = trimmedCharset(&copy);
  // An item in ISO_IR 100 holding an accented name, bound for a root in ISO_IR 192, is converted
  // alone; bound for a root in ISO_IR 101, both are converted. The scan for high bytes comes last,
  // as it walks the whole item.
  if (itemCs != rootCs && !(itemCs.empty() && rootCs == "ISO_IR 6") && hasNonAsciiText(&copy)) {
    copy.convertToUTF8();
    if (rootCs != "ISO_IR 192") root->convertToUTF8();
    if (!root->tagExists(DCM_SpecificCharacterSet)) root->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
  }
  copy.findAndDeleteElement(DCM_SpecificCharacterSet);
  // The caller owns the new item until a sequence accepts it.
  auto* item = new DcmItem();
  copyElements(copy, *item);
  return item;
}

DcmSequenceOfItems* makeSequence(DcmDataset* ds, uint16_t group, uint16_t element) {
  if (DcmSequenceOfItems* sq = sequenceOf(ds, group, element)) return sq;
  // An element of this tag with another value representation is discarded to make room for the
  // sequence.
  ds->findAndDeleteElement(DcmTagKey(group, element));
  auto* sq = new DcmSequenceOfItems(DcmTag(group, element, EVR_SQ));
  if (ds->insert(sq, OFTrue).bad()) {
    // A refused insert leaves ownership here.
    delete sq;
    return nullptr;
  }
  return sq;
}

// Goes depth first. The same charsetHolder is passed to every level, so nested text is decoded by
// the outer set's declaration. An element in the second item of a top-level sequence gets depth 1
// and item 1.
void walk(DcmItem* item, DcmItem* charsetHolder, int depth, int itemIndex,
          std::vector<DicomDataSet::Element>& out) {
  for (unsigned long i = 0; i < item->card(); ++i) {
    DcmElement* e = item->getElement(i);
    if (e == nullptr) continue;
    DcmTag tag = e->getTag();
    DicomDataSet::Element info;
    info.group = tag.getGTag();
    info.element = tag.getETag();
    info.vr = DcmVR(tag.getEVR()).getVRName();
    // The suite's own dictionary names the tags as the rest of the suite shows them.
    info.name = LookupTagName(info.group, info.element).value_or(tag.getTagName());
    info.depth = depth;
    info.item = itemIndex;
    if (e->ident() != EVR_SQ) info.value = elementText(e, charsetHolder);
    // Stored before descending, so a sequence precedes the elements of its items.
    out.push_back(std::move(info));
    if (e->ident() == EVR_SQ) {
      auto* sq = static_cast<DcmSequenceOfItems*>(e);
      for (unsigned long k = 0; k < sq->card(); ++k)
        walk(sq->getItem(k), charsetHolder, depth + 1, static_cast<int>(k), out);
    }
  }
}

}  // namespace

std::vector<std::string> DicomDataSet::values(uint16_t group, uint16_t element) const {
  std::vector<std::string> out;
  // Tells absent from empty: an absent element gives no values, a present but empty one gives a
  // single empty string.
  if (!exists(group, element)) return out;
  const std::string text = getString(group, element);
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('\\', start);
    // For "A1\A2" the first pass finds the backslash at 2 and takes "A1"; the next starts at 3,
    // finds none and takes "A2". A trailing backslash yields a last empty value.
    out.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// For "-20240131" the low end is empty, so openEnd is returned; a single date comes back from both
// rangeLow and rangeHigh.
std::string DicomDataSet::rangeLow(uint16_t group, uint16_t element, const std::string& openEnd) const {
  std::string low, high;
  return range(group, element, low, high) && !low.empty() ? low : openEnd;
}

std::string DicomDataSet::rangeHigh(uint16_t group, uint16_t element, const std::string& openEnd) const {
  std::string low, high;
  return range(group, element, low, high) && !high.empty() ? high : openEnd;
}

bool DicomDataSet::setDate(uint16_t group, uint16_t element, int year, int month, int day) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is checked before it indexes the table, which allows 29 days in February; the last
  // test then refuses 29 February 1900 but accepts it for 2000.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days[month - 1] ||
      (month == 2 && day == 29 && !leap))
    return false;
  // Eight digits and the terminator; the year limit of 9999 keeps the text to that length.
  char text[9];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return setString(group, element, text);
}

bool DicomDataSet::setTime(uint16_t group, uint16_t element, int hour, int minute, int second) {
  // Second 60 is refused, so a leap second cannot be stored.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
  char text[7];
  std::snprintf(text, sizeof text, "%02d%02d%02d", hour, minute, second);
  return setString(group, element, text);
}

std::size_t DicomDataSet::itemCount(uint16_t group, uint16_t element) const {
  DcmSequenceOfItems* sq = sequenceOf(d_->dataset(), group, element);
  return sq ? sq->card() : 0;
}

DicomDataSet DicomDataSet::item(uint16_t group, uint16_t element, std::size_t index) const {
  DicomDataSet out;
  DcmDataset* ds = d_->dataset();
  DcmSequenceOfItems* sq = sequenceOf(ds, group, element);
  if (sq == nullptr || index >= sq->card()) return out;
  DcmDataset* target = out.d_->dataset();
  copyElements(*sq->getItem(static_cast<unsigned long>(index)), *target);
  // The item's text is read in the set's character set.
  const std::string cs = trimmedCharset(ds);
  // A declaration of the item's own takes precedence over the set's.
  if (!cs.empty() && !target->tagExists(DCM_SpecificCharacterSet))
    target->putAndInsertString(DCM_SpecificCharacterSet, cs.c_str());
  return out;
}

bool DicomDataSet::setItem(uint16_t group, uint16_t element, std::size_t index, const DicomDataSet& item) {
  DcmDataset* ds = d_->dataset();
  DcmSequenceOfItems* sq = sequenceOf(ds, group, element);
  if (sq == nullptr || index >= sq->card()) return false;
  ++d_->changes;
  // Built before the old item is removed, since itemFor may convert the root, old item included.
  DcmItem* replacement = itemFor(item, ds);
  // The character set change may have rebuilt the sequence's values, not the sequence itself.
  sq = sequenceOf(ds, group, element);
  // remove detaches the item and passes ownership to the caller, hence the delete.
  delete sq->remove(static_cast<unsigned long>(index));
  if (sq->insert(replacement, static_cast<unsigned long>(index)).bad()) {
    delete replacement;
    return false;
  }
  return true;
}

bool DicomDataSet::addItem(uint16_t group, uint16_t element, const DicomDataSet& item) {
  DcmDataset* ds = d_->dataset();
  // Counted before the outcome is known, so a failed call counts as a change too.
  ++d_->changes;
  DcmItem* added = itemFor(item, ds);
  DcmSequenceOfItems* sq = makeSequence(ds, group, element);
  // append takes ownership when it succeeds; otherwise the item is freed here.
  if (sq == nullptr || sq->append(added).bad()) {
    delete added;
    return false;
  }
  return true;
}

bool DicomDataSet::setSequence(uint16_t group, uint16_t element, const std::vector<DicomDataSet>& items) {
  DcmDataset* ds = d_->dataset();
  ++d_->changes;
  // Without this, makeSequence would return the existing sequence and the new items would follow
  // the old ones.
  ds->findAndDeleteElement(DcmTagKey(group, element));
  if (makeSequence(ds, group, element) == nullptr) return false;
  // A failure partway leaves the items added so far in place; the former sequence is already gone.
  for (const auto& item : items)
    if (!addItem(group, element, item)) return false;
  return true;
}

std::vector<DicomDataSet::Element> DicomDataSet::elements() const {
  std::vector<Element> out;
  DcmDataset* ds = d_->dataset();
  // The set is its own character set holder, and -1 marks top-level elements as outside any item.
  walk(ds, ds, 0, -1, out);
  return out;
}

}  // namespace tavren::dicom
