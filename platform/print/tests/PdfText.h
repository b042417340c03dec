#pragma once
// The text of a printed PDF as pdftotext reads it back ("" when it cannot run), with the
// typographic ligatures a font may have drawn ("fi", "fl"...) written out as their letters.

#include <QProcess>
#include <QString>

#include <utility>

namespace tavren::print::test {

inline QString PdfText(const QString& file) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
  if (!p.waitForFinished(30000)) return {};
  QString text = QString::fromUtf8(p.readAllStandardOutput());
  const std::pair<char16_t, const char*> ligatures[] = {{u'\uFB00', "ff"}, {u'\uFB01', "fi"}, {u'\uFB02', "fl"},
                                                        {u'\uFB03', "ffi"}, {u'\uFB04', "ffl"}};
  for (const auto& [ligature, letters] : ligatures) text.replace(QChar(ligature), QLatin1String(letters));
  return text;
}

}  // namespace tavren::print::test
