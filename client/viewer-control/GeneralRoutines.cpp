/*
 * Turns the data elements of a DICOM object into readable text and opens such objects from disk.
 * ReadObject opens the file and returns a collection that keeps the opened object alive;
 * AttributesToText walks a collection and appends to the caller's string. A sequence makes it call
 * itself for each item with a longer prefix, while other values pass through ArrayOf and
 * ValueText. Nothing is kept between calls.
 */
#include "client/viewer-control/GeneralRoutines.h"

#include "MCDicom.h"
#include "OpenFailure.h"

#include <QLocale>
#include <QVariantList>

#include <exception>
#include <memory>

namespace tavren::client::GeneralRoutines {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kItemSeparator = QStringLiteral(">---------------");
constexpr int kDescriptionWidth = 30;
// Arrays whose upper bound is above this are summed up, not listed.
constexpr int kListedUpperBound = 32;

QString ValueText(const QVariant& value) {
  // Writes the fewest digits that read back as the same number, so 0.1 appears as 0.1 without a
  // tail of rounding digits.
  if (value.typeId() == QMetaType::Double) return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
  return value.toString();
}

// The values of an element as the component hands them: several values, or the bytes of a
// binary element, are an array (counted from 0); anything else one value.
QVariantList ArrayOf(const QVariant& value) {
  if (value.typeId() == QMetaType::QVariantList) return value.toList();
  if (value.typeId() == QMetaType::QByteArray) {
    const QByteArray bytes = value.toByteArray();
    // An empty list tells AttributesToText to treat the value as a single one, so arrays of no or
    // one byte are not listed as multiple values.
    if (bytes.size() < 2) return {};
    QVariantList out;
    out.reserve(bytes.size());
    // Going through unsigned char lists byte FF as 255 and not as -1 where char is signed.
    for (const char b : bytes) out.push_back(static_cast<int>(static_cast<unsigned char>(b)));
    return out;
  }
  return {};
}

}  // namespace

QString Hex4(std::int32_t number) {
  // The mask keeps the low 16 bits, so 16 gives 0010 and a negative number such as -1 gives FFFF
  // and not eight digits.
  return QStringLiteral("%1").arg(static_cast<std::uint32_t>(number) & 0xFFFFu, 4, 16, QLatin1Char('0')).toUpper();
}

void AttributesToText(QString& text, const QString& prefix, const DicomAttributes& attributes) {
  const int count = attributes.Count();
  for (int i = 1; i <= count; ++i) {
    const DicomAttribute a = attributes.ItemAt(i);
    text += prefix + QLatin1Char('(') + Hex4(a.Group()) + QLatin1Char(',') + Hex4(a.Element()) + QStringLiteral(") : ");
    text += a.Description().leftJustified(kDescriptionWidth, QLatin1Char(' '), true) + QStringLiteral(": ");
    if (a.Group() == 0x7FE0) {
      text += QStringLiteral("Pixel data") + kCrLf;
      continue;
    }
    if (a.IsSequence()) {
      const DicomDataSets items = a.DataSets();
      text += QStringLiteral("Sequence of %1 items:").arg(items.Count()) + kCrLf;
      for (int d = 1; d <= items.Count(); ++d) {
        text += prefix + kItemSeparator + kCrLf;
        AttributesToText(text, prefix + QLatin1Char('>'), items.Item(d).Attributes());
      }
      text += prefix + kItemSeparator + kCrLf;
      continue;
    }
    const QVariant value = a.Value();
    const QVariantList array = ArrayOf(value);
    if (!array.isEmpty()) {
      text += QStringLiteral("Multiple values :") + kCrLf + QString(14, QLatin1Char(' '));
      const int upper = static_cast<int>(array.size()) - 1;
      // The test is on the upper bound, not the count: 33 values are listed, while 34 give "Array
      // of 33 elements".
      if (upper <= kListedUpperBound) {
        QStringList values;
        for (const QVariant& v : array) values << ValueText(v);
        text += values.join(QStringLiteral(" : "));
      } else {
        text += QStringLiteral("Array of %1 elements").arg(upper);
      }
      text += kCrLf;
      continue;
    }
    text += ValueText(value) + kCrLf;
  }
}

DicomAttributes ReadObject(const std::string& path, std::string* error) {
  try {
    auto object = std::make_shared<dicom::MCDicom>();
    if (!object->Open(path)) {
      if (error) *error = "cannot read " + path + " as DICOM: " + dicom::DescribeOpenFailure(path);
      return {};
    }
    const std::string charset = object->GetSpecificCharacterSet();
    // Taken before the move below empties `object`; the shared pointer handed over with it keeps
    // the address valid.
    const dicom::MCDicom* dataSet = object.get();
    return DicomAttributes(std::shared_ptr<const void>(std::move(object)), dataSet, nullptr, charset);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return {};
  }
}

}  // namespace tavren::client::GeneralRoutines
