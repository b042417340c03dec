#include "DumpDataSet.h"

#include "platform/dicom/DicomDataSet.h"

#include <QStringList>

namespace tavren::server::Utilities {

QString HexWord(std::uint32_t n) {
  return (QStringLiteral("000") + QString::number(n, 16).toUpper()).right(4);
}

void DumpDataSet(QString& output, const QString& prefix, const dicom::DicomDataSet& attributes) {
  const QString rule = prefix + QStringLiteral(">---------------\n");
  for (const auto& e : attributes.elements()) {
    // The walk lists item contents after their sequence; the items are dumped from the sequence.
    if (e.depth != 0) continue;
    QString name = QString::fromStdString(e.name);
    if (name.isEmpty()) name = QStringLiteral("Unknown");
    output += prefix + QLatin1Char('(') + HexWord(e.group) + QLatin1Char(',') + HexWord(e.element) +
              QStringLiteral(") : ") + name.leftJustified(30, QLatin1Char(' '), true) + QStringLiteral(": ");
    if (e.group == 0x7FE0) {
      output += QStringLiteral("Pixel data\n");
      continue;
    }
    if (e.vr == "SQ") {
      const std::size_t items = attributes.itemCount(e.group, e.element);
      output += QStringLiteral("Sequence of %1 items:\n").arg(items);
      for (std::size_t i = 0; i < items; ++i) {
        output += rule;
        DumpDataSet(output, prefix + QLatin1Char('>'), attributes.item(e.group, e.element, i));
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

}  // namespace tavren::server::Utilities
