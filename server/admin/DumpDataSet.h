#pragma once
// The attribute list of the maintenance screen: one line per attribute, sequences expanded
// item by item with a ">" more in front.

#include <QString>

#include <cstdint>

namespace tavren::dicom {
class DicomDataSet;
}

namespace tavren::server::Utilities {

// Upper-case hexadecimal, at least four digits kept to the last four ("0010").
QString HexWord(std::uint32_t n);

// Appends the dump of every attribute of the set, in the set's order, each line begun by prefix.
void DumpDataSet(QString& output, const QString& prefix, const dicom::DicomDataSet& attributes);

}  // namespace tavren::server::Utilities
