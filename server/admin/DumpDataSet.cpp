#include "DumpDataSet.h"

#include "platform/dicom/DicomDataSet.h"

#include <QStringList>

#include <set>
#include <vector>

namespace tavren::server::Utilities {

QString HexWord(std::uint32_t n) {
  return (QStringLiteral("000") + QString::number(n, 16).toUpper()).right(4);
}

namespace {

using Tag = std::uint32_t;
Tag tagOf(std::uint16_t group, std::uint16_t element) { return (Tag(group) << 16) | element; }

// `only`: the attributes the item really holds (an item copy carries the set's character set
// besides them); empty for the set itself.
void dump(QString& output, const QString& prefix, const dicom::DicomDataSet& attributes, const std::set<Tag>* only) {
  const QString rule = prefix + QStringLiteral(">---------------\n");
  const std::vector<dicom::DicomDataSet::Element> all = attributes.elements();
  for (std::size_t at = 0; at < all.size(); ++at) {
    const auto& e = all[at];
    // The walk lists item contents after their sequence; the items are dumped from the sequence.
    if (e.depth != 0 || (only && !only->count(tagOf(e.group, e.element)))) continue;
    QString name = QString::fromStdString(e.name);
    if (name.isEmpty()) name = QStringLiteral("Unknown");
    // The service library's HexWord(qint64) can be in view too (unity batches): name the width.
    output += prefix + QLatin1Char('(') + HexWord(std::uint32_t{e.group}) + QLatin1Char(',') +
              HexWord(std::uint32_t{e.element}) +
              QStringLiteral(") : ") + name.leftJustified(30, QLatin1Char(' '), true) + QStringLiteral(": ");
    if (e.group == 0x7FE0) {
      output += QStringLiteral("Pixel data\n");
      continue;
    }
    if (e.vr == "SQ") {
      const std::size_t items = attributes.itemCount(e.group, e.element);
      output += QStringLiteral("Sequence of %1 items:\n").arg(items);
      for (std::size_t i = 0; i < items; ++i) {
        std::set<Tag> held;
        for (std::size_t k = at + 1; k < all.size() && all[k].depth > 0; ++k)
          if (all[k].depth == 1 && all[k].item == static_cast<int>(i)) held.insert(tagOf(all[k].group, all[k].element));
        output += rule;
        dump(output, prefix + QLatin1Char('>'), attributes.item(e.group, e.element, i), &held);
      }
      output += rule;
      continue;
    }
    const QString value = QString::fromStdString(e.value);
    if (value.contains(QLatin1Char('\\'))) {
      const QStringList values = value.split(QLatin1Char('\\'));
      const qsizetype upper = values.size() - 1;  // the array counts from 0
      output += QStringLiteral("Multiple values :\n") + QString(14, QLatin1Char(' '));
      output += upper <= 32 ? values.join(QStringLiteral(" : ")) : QStringLiteral("Array of %1 elements").arg(upper);
      output += QLatin1Char('\n');
      continue;
    }
    output += value + QLatin1Char('\n');
  }
}

}  // namespace

void DumpDataSet(QString& output, const QString& prefix, const dicom::DicomDataSet& attributes) {
  dump(output, prefix, attributes, nullptr);
}

}  // namespace tavren::server::Utilities
