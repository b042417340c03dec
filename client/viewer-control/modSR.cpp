/*
 * Flattens a report's tree of content items into text by walking it depth first, so that lines
 * come out in the order of the items. ReportText starts the walk on the object's own sequence, and
 * AppendSRContent calls itself for a container's children. Each line goes through AppendSRLine
 * into one string passed down by reference, and no state is kept between calls. The helpers in the
 * unnamed namespace read the elements and answer a missing sequence with false, which lets the
 * walk skip an item and go on.
 */
#include "client/viewer-control/modSR.h"

namespace tavren::client::modSR {

namespace tags = dicom::tags;

namespace {

// Item 1 of a sequence, when the element is a sequence with an item.
bool FirstItem(const DicomAttributes& in, std::uint16_t group, std::uint16_t element, DicomAttributes& item) {
  const DicomAttribute a = in.Item(group, element);
  if (!a.Exists() || !a.IsSequence()) return false;
  const DicomDataSets sets = a.DataSets();
  // Items count from 1, so an empty sequence has to be turned away before Item(1). The caller's
  // `item` is assigned only on success.
  if (sets.Count() < 1) return false;
  item = sets.Item(1).Attributes();
  return true;
}

QString Text(const DicomAttributes& in, std::uint16_t group, std::uint16_t element) {
  const QVariant v = in.Item(group, element).Value();
  // An element with several values is joined by backslashes, as DICOM writes them: "A" and "B"
  // give A\B.
  if (v.typeId() == QMetaType::QVariantList) {
    QStringList parts;
    for (const QVariant& p : v.toList()) parts << p.toString();
    return parts.join(QLatin1Char('\\'));
  }
  return v.toString();
}
QString Text(const DicomAttributes& in, dicom::DicomTag tag) { return Text(in, tag.group, tag.element); }

// The Code Meaning of item 1 of a code sequence.
bool Meaning(const DicomAttributes& in, std::uint16_t group, std::uint16_t element, QString& meaning) {
  DicomAttributes code;
  if (!FirstItem(in, group, element, code)) return false;
  // True says only that the sequence has an item; the meaning itself can be empty.
  meaning = Text(code, tags::CodeMeaning);
  return true;
}

}  // namespace

void AppendSRLine(QString& text, const QString& line, std::int16_t level) {
  const QString indent = level >= 1 && level <= 5 ? QString(level, QLatin1Char(' ')) : QString();
  text += indent + line + QStringLiteral("\r\n");
}

void AppendSRContent(const DicomAttributes& item, QString& text, std::int16_t level) {
  const QString type = Text(item, 0x0040, 0xA040);
  QString name;
  const bool named = Meaning(item, 0x0040, 0xA043, name);
  if (type == QLatin1String("CONTAINER")) {
    // This drops the whole subtree, not just the container's own line.
    if (!named) return;
    AppendSRLine(text, name, level);
    const DicomAttribute children = item.Item(0x0040, 0xA730);
    if (!children.IsSequence()) return;
    const DicomDataSets sets = children.DataSets();
    for (int i = 1; i <= sets.Count(); ++i)
      AppendSRContent(sets.Item(i).Attributes(), text, static_cast<std::int16_t>(level + 1));
    return;
  }
  // The other kinds print "name : value"; one without the name or the value's sequence is passed over.
  if (!named) return;
  // At level 2, a name "Finding" with the value "Mass" gives two blanks and then "Finding : Mass".
  if (type == QLatin1String("CODE")) {
    QString value;
    if (Meaning(item, 0x0040, 0xA168, value)) AppendSRLine(text, name + QStringLiteral(" : ") + value, level);
  } else if (type == QLatin1String("TEXT")) {
    // TEXT and IMAGE lines carry one more blank in front and two before the colon, so at level 2
    // the name starts after three blanks.
    AppendSRLine(text, QLatin1Char(' ') + name + QStringLiteral("  : ") + Text(item, 0x0040, 0xA160), level);
  } else if (type == QLatin1String("IMAGE")) {
    DicomAttributes reference;
    if (FirstItem(item, 0x0008, 0x1199, reference))
      AppendSRLine(text,
                   QLatin1Char(' ') + name + QStringLiteral("  : ") + Text(reference, tags::ReferencedSOPInstanceUID),
                   level);
  } else if (type == QLatin1String("PNAME")) {
    // From here on the value is not checked: an empty one still prints the name and colon.
    AppendSRLine(text, name + QStringLiteral(" : ") + Text(item, 0x0040, 0xA123), level);
  } else if (type == QLatin1String("DATE")) {
    AppendSRLine(text, name + QStringLiteral(" : ") + Text(item, 0x0040, 0xA121), level);
  } else if (type == QLatin1String("TIME")) {
    AppendSRLine(text, name + QStringLiteral(" : ") + Text(item, 0x0040, 0xA122), level);
  } else if (type == QLatin1String("DATETIME")) {
    AppendSRLine(text, name + QStringLiteral(" : ") + Text(item, 0x0040, 0xA120), level);
  }
}

QString ReportText(const DicomAttributes& object) {
  QString text;
  const DicomAttribute content = object.Item(0x0040, 0xA730);
  // The object's own type and name are not read, so the root itself gets no line; without the
  // sequence the report is empty.
  if (!content.IsSequence()) return text;
  const DicomDataSets sets = content.DataSets();
  for (int i = 1; i <= sets.Count(); ++i) AppendSRContent(sets.Item(i).Attributes(), text, 1);
  return text;
}

}  // namespace tavren::client::modSR
