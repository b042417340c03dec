#pragma once
// The text of a printed PDF as pdftotext reads it back ("" when it cannot run).

#include <QProcess>
#include <QString>

namespace tavren::print::test {

inline QString PdfText(const QString& file) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
  if (!p.waitForFinished(30000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace tavren::print::test
