/*
 * Turns text from orders into values a DICOM answer can carry, and shortens a finished answer to
 * what its attributes hold. Cleaning serves while a value is built: separators and control
 * characters become blanks, and names lose their empty tails. DicomFitAnswer belongs last, because
 * it measures what the data set holds at that moment; it reads the character set once, and
 * fitLevel then walks the elements and leaves the cutting to fitted. The order checks count with
 * the same byteLength and maxLengthOf, so they judge a number by the measure an answer is cut by.
 * Nothing is kept between calls.
 */
#include "DicomAnswerValues.h"

#include "DicomCalls.h"

#include <dcmtk/dcmdata/dctag.h>

#include <QStringList>

namespace tavren::dicom {

bool DicomIsValidUID(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  size_t start = 0;
  for (;;) {
    // A trailing dot needs no check of its own: after "1.2." start equals the size, find gives
    // npos and the component comes out empty, which fails.
    const size_t dot = text.find('.', start);
    const std::string_view component = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (component.empty() || (component.size() > 1 && component.front() == '0')) return false;
    for (const char c : component)
      if (c < '0' || c > '9') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::string DicomDerivedUID(std::string_view branch, const std::string& seed) {
  std::string uid = DicomUIDRoot() + '.' + std::string(branch) + '.';
  // At 64 characters or more the prefix leaves no room for a digit. The UID made instead does not
  // depend on the seed, so a repeated call gives another one.
  if (uid.size() >= 64) return DicomNewUID();
  std::string digits = DicomDigestComponent(seed);
  // The digest loses its end, not its front: a prefix of 30 characters and 39 digits make 69, so
  // 34 digits stay.
  if (uid.size() + digits.size() > 64) digits.resize(64 - uid.size());
  return uid + digits;
}

bool DicomIsFullUID(std::string_view text) {
  // Validity comes first because front() needs a text that is not empty.
  if (!DicomIsValidUID(text) || text.front() > '2') return false;
  if (text.size() > 1 && text[1] != '.') return false;
  size_t dots = 0;
  for (const char c : text) dots += c == '.';
  return dots >= 3;
}

std::string DicomOrderStudyUID(const std::string& accession, const std::string& patient, const std::string& orderSeed) {
  if (DicomIsFullUID(accession)) return accession;
  // Each branch keeps its seeds apart from the others'. Branch 11 held UIDs derived from the
  // accession number alone, which two patients could share: it is not used again.
  if (accession.find_first_not_of(' ') != std::string::npos)
    return DicomDerivedUID("13", accession + '\x1f' + patient);
  // Reached with an accession number that is empty or all blanks; the patient plays no part here,
  // so orderSeed alone has to tell orders apart.
  return DicomDerivedUID("12", orderSeed);
}

QString DicomAnswerName(const QString& name) {
  QStringList groups = name.split(QLatin1Char('='));
  for (QString& group : groups) {
    QStringList components = group.split(QLatin1Char('^'));
    while (!components.isEmpty() && components.constLast().trimmed().isEmpty()) components.removeLast();
    // A group of nothing but blank components joins to an empty text, which lets the loop below
    // drop it from the end. An empty group in front stays, since its position says which group
    // follows: "=A^B^" becomes "=A^B".
    group = components.join(QLatin1Char('^'));
  }
  while (!groups.isEmpty() && groups.constLast().isEmpty()) groups.removeLast();
  return groups.join(QLatin1Char('='));
}

namespace {

// Replaces one character by one blank, so the length stays as it was; callers that want no blanks
// at the ends trim afterwards.
QString blanked(const QString& text, bool nameComponent) {
  QString out = text;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    // C1 controls (0x80-0x9F) too: no character set an answer declares holds them.
    if (u == u'\\' || u < 0x20 || (u >= 0x7F && u <= 0x9F) || (nameComponent && (u == u'^' || u == u'=')))
      c = QLatin1Char(' ');
  }
  return out;
}

}  // namespace

QString DicomValueText(const QString& text) { return blanked(text, false); }

QString DicomNameComponent(const QString& text) { return blanked(text, true); }

QString DicomPersonName(const QStringList& components) {
  QStringList cleaned;
  // An empty column still adds a component, so later ones keep their position: "DOE", "", "Q"
  // gives "DOE^^Q".
  for (const QString& c : components) cleaned << DicomNameComponent(c).trimmed();
  return DicomAnswerName(cleaned.join(QLatin1Char('^')));
}

QString DicomErrorCommentText(const QString& text) {
  constexpr qsizetype kMost = 64;
  QString out = text.trimmed();
  if (out.size() > kMost) {
    // The search starts at index 64, one past the last character that fits: a blank there means
    // the first 64 end on a whole word. Without a blank the text is cut hard at 64.
    const qsizetype space = out.lastIndexOf(QLatin1Char(' '), kMost);
    out.truncate(space > 0 ? space : kMost);
  }
  while (!out.isEmpty() && QStringLiteral(":;,( ").contains(out.back())) out.chop(1);
  return out;
}

namespace {

// Limits in bytes for one value, or for one component group of a person name. The 0 of the default
// also covers binary representations, and fitted and fitLevel take it as "leave alone".
int maxLengthOf(DcmEVR vr) {
  switch (vr) {
    case EVR_AS:
      return 4;
    case EVR_DA:
      return 8;
    case EVR_IS:
      return 12;
    case EVR_TM:
      return 14;
    case EVR_AE:
    case EVR_CS:
    case EVR_DS:
    case EVR_SH:
      return 16;
    case EVR_DT:
      return 26;
    case EVR_LO:
    case EVR_PN:
    case EVR_UI:
      return 64;
    case EVR_ST:
      return 1024;
    case EVR_LT:
      return 10240;
    default:
      return 0;
  }
}

DcmEVR dictionaryVR(DicomTag tag) { return DcmTag(DcmTagKey(tag.group, tag.element)).getEVR(); }

// The bytes of one character (a surrogate pair counts as one character of four UTF-8 bytes).
qsizetype characterBytes(char32_t c, bool latin1) {
  if (latin1 || c < 0x80) return 1;
  return c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Half of a surrogate pair standing alone counts as three bytes, here as the replacement character
// toUcs4 puts in its place and in firstBytes by its own code, so both give the same length.
qsizetype byteLength(const QString& text, bool latin1) {
  qsizetype n = 0;
  for (const char32_t c : text.toUcs4()) n += characterBytes(c, latin1);
  return n;
}

// The longest start of `text` that takes at most `limit` bytes; a pair of surrogates stays
// whole or goes whole.
QString firstBytes(const QString& text, qsizetype limit, bool latin1) {
  qsizetype units = 0, bytes = 0;
  while (units < text.size()) {
    const bool pair =
        text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate();
    const char32_t c = pair ? QChar::surrogateToUcs4(text.at(units), text.at(units + 1)) : text.at(units).unicode();
    bytes += characterBytes(c, latin1);
    // Stops before the character that would pass the limit, so the result may be shorter than the
    // limit: with 64 bytes and characters of three, 21 fit (63 bytes) and the 22nd would make 66.
    if (bytes > limit) break;
    units += pair ? 2 : 1;
  }
  return text.left(units);
}

QString withoutTrailingBlanks(QString text) {
  while (text.endsWith(QLatin1Char(' '))) text.chop(1);
  return text;
}

QString fitted(const QString& text, DcmEVR vr, bool latin1, bool* cut) {
  if (cut) *cut = false;
  const int limit = maxLengthOf(vr);
  // A person name that fits as a whole has no group over the limit, so this early return holds for
  // names too.
  if (limit == 0 || byteLength(text, latin1) <= limit) return text;
  const bool name = vr == EVR_PN;
  QStringList groups = name ? text.split(QLatin1Char('=')) : QStringList{text};
  bool dropped = false;
  for (QString& group : groups) {
    // Padding goes before measuring, and dropping it does not count as a cut: a text of 64 letters
    // and two blanks comes back without the blanks and with cut false.
    group = withoutTrailingBlanks(group);
    if (byteLength(group, latin1) <= limit) continue;
    group = firstBytes(group, limit, latin1);
    dropped = true;
  }
  if (cut) *cut = dropped;
  const QString joined = groups.join(QLatin1Char('='));
  // A cut can end right behind a caret: 63 letters followed by "^JOHN" keep 64 bytes, the last of
  // them the caret, which DicomAnswerName takes off.
  return name ? DicomAnswerName(joined) : joined;
}

QString tagText(DicomTag tag) {
  return QStringLiteral("(%1,%2)").arg(QString::number(tag.group, 16).toUpper().rightJustified(4, QLatin1Char('0')),
                                       QString::number(tag.element, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

void fitLevel(DicomDataSet& level, bool latin1, bool inItem, std::vector<DicomValueCut>& cuts) {
  for (const DicomDataSet::Element& el : level.elements()) {
    // Elements inside items are reached through the recursion below, where they stand at depth 0
    // of their own item.
    if (el.depth != 0) continue;
    const DicomTag tag{el.group, el.element};
    if (el.vr == "SQ") {
      for (std::size_t i = 0; i < level.itemCount(tag); ++i) {
        DicomDataSet item = level.item(tag, i);
        // The list of cuts is shared by all levels, so its growth tells that something in this
        // item or deeper changed and the item has to be written back.
        const std::size_t before = cuts.size();
        fitLevel(item, latin1, true, cuts);
        if (cuts.size() != before) level.setItem(tag, i, item);
      }
      continue;
    }
    const DcmEVR vr = DcmVR(el.vr.c_str()).getEVR();
    // Specific Character Set stays as it is, because the byte counts of all other values rest on
    // it.
    if (maxLengthOf(vr) == 0 || (el.group == 0x0008 && el.element == 0x0005)) continue;
    if (tag == tags::AccessionNumber) {
      const QString number = QString::fromStdString(el.value);
      // Trailing blanks do not count against the number, so padding alone does not empty it.
      const qsizetype bytes = byteLength(withoutTrailingBlanks(number), latin1);
      if (bytes > maxLengthOf(vr)) {
        cuts.push_back({tag, inItem, bytes, maxLengthOf(vr), true});
        level.setString(tag, {});
      }
      continue;
    }
    QStringList values = QString::fromStdString(el.value).split(QLatin1Char('\\'));
    bool changed = false;
    for (QString& value : values) {
      bool cut = false;
      // Measured before fitted shortens the value, since the log reports what it took originally.
      const qsizetype bytes = byteLength(value, latin1);
      value = fitted(value, vr, latin1, &cut);
      if (!cut) continue;
      changed = true;
      cuts.push_back({tag, inItem, bytes, maxLengthOf(vr)});
    }
    if (changed) level.setString(tag, values.join(QLatin1Char('\\')).toStdString());
  }
}

}  // namespace

int DicomMaxValueLength(DicomTag tag) { return maxLengthOf(dictionaryVR(tag)); }

QString DicomFitValue(DicomTag tag, const QString& text, bool latin1, bool* cut) {
  return fitted(text, dictionaryVR(tag), latin1, cut);
}

std::vector<DicomValueCut> DicomFitAnswer(DicomDataSet& answer) {
  std::vector<DicomValueCut> cuts;
  // An answer holds Latin-1 only while it is labelled so; every other set this suite answers in
  // takes no more bytes than UTF-8 for any character.
  const bool latin1 = answer.getString(tags::SpecificCharacterSet) == "ISO_IR 100";
  // The character set of the top level is applied to the items as well.
  fitLevel(answer, latin1, false, cuts);
  return cuts;
}

QString DicomValueCutText(const DicomValueCut& cut) {
  if (cut.emptied)
    return QStringLiteral("%1 of %2 bytes, more than the %3 the attribute holds, answered empty (a cut number "
                          "would name another order)")
        .arg(tagText(cut.tag), QString::number(cut.bytes), QString::number(cut.limit));
  return QStringLiteral("%1 of %2 bytes cut to the %3 the attribute holds")
      .arg(tagText(cut.tag), QString::number(cut.bytes), QString::number(cut.limit));
}

QString DicomOrderIdentityProblem(const QString& accession, const QString& patientId, bool accessionIsStudyUid) {
  const bool uidAccession = accessionIsStudyUid && DicomIsFullUID(accession.trimmed().toStdString());
  const struct {
    const char* what;
    DicomTag tag;
    QString value;
  } numbers[] = {{"Accession Number", tags::AccessionNumber, accession.trimmed()},
                 {"Patient ID", tags::PatientID, patientId.trimmed()}};
  // The accession number is checked first, and the first number that does not fit gives the
  // answer; a second problem is not reported.
  for (const auto& n : numbers) {
    if (uidAccession && n.tag == tags::AccessionNumber) continue;
    const qsizetype length = byteLength(n.value, false);
    // The texts go in through one call of arg, so a "%1" inside an order's own number is not taken
    // for a placeholder.
    if (length > DicomMaxValueLength(n.tag))
      // The log line names the number without carrying all of a runaway value.
      return QStringLiteral("its %1 \"%2\" takes %3 bytes, more than the %4 the attribute holds")
          .arg(QString::fromLatin1(n.what), n.value.size() > 80 ? n.value.left(64) + QStringLiteral("...") : n.value,
               QString::number(length), QString::number(DicomMaxValueLength(n.tag)));
  }
  return {};
}

QString DicomOrderPatientProblem(const QString& patientId, const QString& name) {
  // Cleaned before the test, so an ID of tabs or backslashes alone counts as none.
  const bool noId = DicomValueText(patientId).trimmed().isEmpty();
  QString plain = name;
  plain.remove(QLatin1Char('^')).remove(QLatin1Char('='));
  const bool noName = DicomValueText(plain).trimmed().isEmpty();
  if (noId && noName) return QStringLiteral("it has no Patient ID and no patient name");
  if (noId) return QStringLiteral("it has no Patient ID");
  if (noName) return QStringLiteral("it has no patient name");
  return {};
}

}  // namespace tavren::dicom
