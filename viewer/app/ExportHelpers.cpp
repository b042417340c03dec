/*
 * Small helpers for export and save: they derive extensions and default titles from a path, turn a
 * point about a centre and look up a Qt image writer by MIME type. They keep no state, and lengths
 * are counted in UTF-8 characters, not bytes.
 */
#include "viewer/app/ExportHelpers.h"

#include "MCDicom.h"

#include <QImageWriter>

#include <cmath>
#include <cstdio>

namespace tavren::viewer {

namespace {

// Skips UTF-8 continuation bytes (10xxxxxx), so "é", two bytes, counts as one.
std::int32_t CharacterCount(const std::string& text) {
  std::int32_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::string PathExtension(const std::string& path) {
  const std::string name = dicom::GetFileNameOfPath(path);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = name.substr(dot);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return extension;
}

std::string GetExportFileTitle(const std::string& path) {
  const std::string name = dicom::GetFileNameOfPath(path);
  const auto firstDot = name.find('.');
  // The test looks at the text after the first dot, the cut is made at the last: "scan.dcm" gives
  // "scan", but "a.b.dcm" stays whole because "b.dcm" has five characters.
  const std::string extension = firstDot == std::string::npos ? name : name.substr(firstDot + 1);
  const std::int32_t length = CharacterCount(extension);
  if (extension.empty() || (length != 3 && length != 4)) return name;
  int number = 0;
  // A numbered ending belongs to the name: "IM.001" stays whole, while "IM.000" reads as zero and
  // becomes "IM".
  if (std::sscanf(extension.c_str(), "%d", &number) == 1 && number != 0) return name;
  const auto lastDot = name.rfind('.');
  return lastDot == std::string::npos ? std::string() : name.substr(0, lastDot);
}

std::int32_t ReplaceDotsWithUnderscores(std::string& text) {
  for (char& c : text)
    if (c == '.') c = '_';
  return CharacterCount(text);
}

void RotatePoint(double theta, std::int32_t cx, std::int32_t cy, std::int32_t& px, std::int32_t& py) {
  const double dx = px - cx;
  const double dy = py - cy;
  const double c = std::cos(theta), s = std::sin(theta);
  px = static_cast<std::int32_t>(cx + c * dx - s * dy + 0.5);
  py = static_cast<std::int32_t>(cy - s * dx - c * dy + 0.5);
}

std::int32_t GetEncoderClsid(const std::string& mimeType, std::string& format) {
  const QList<QByteArray> types = QImageWriter::supportedMimeTypes();
  for (qsizetype i = 0; i < types.size(); ++i) {
    if (types[i] != QByteArray::fromStdString(mimeType)) continue;
    const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(types[i]);
    if (formats.isEmpty()) continue;
    format = formats.front().toStdString();
    return static_cast<std::int32_t>(i);
  }
  return -1;
}

}  // namespace tavren::viewer
