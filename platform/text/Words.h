#pragma once
// Taking a text apart word by word, as the suite's programs do with names, paths and lists.

#include <QString>

namespace tavren::text {

// The text before the first separator; the source loses that text and the separator.
// Without a separator the whole source comes back and the source becomes empty.
inline QString TakeToken(QString& source, const QString& separator) {
  const qsizetype at = separator.isEmpty() ? -1 : source.indexOf(separator);
  if (at < 0) {
    QString all = source;
    source.clear();
    return all;
  }
  QString token = source.left(at);
  source.remove(0, at + separator.size());
  return token;
}

}  // namespace tavren::text
