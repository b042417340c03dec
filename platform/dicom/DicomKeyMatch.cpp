#include "DicomKeyMatch.h"

#include "platform/text/Wildcard.h"

#include <QStringList>

namespace tavren::dicom {

namespace {

bool starsOnly(const QString& key) { return !key.isEmpty() && key.count(QLatin1Char('*')) == key.size(); }

// One value of a key; `fold` drops case on both sides.
bool oneValueMatches(const QString& key, const QString& value, bool fold) {
  const QString k = key.trimmed();
  if (k.isEmpty() || starsOnly(k)) return true;
  const QString v = value.trimmed();
  return fold ? text::WildcardMatch(k.toCaseFolded(), v.toCaseFolded()) : text::WildcardMatch(k, v);
}

// The first component group of a name, its trailing carets and blanks dropped.
QString firstGroup(const QString& name) {
  QString n = name.section(QLatin1Char('='), 0, 0).trimmed();
  while (n.endsWith(QLatin1Char('^')) || n.endsWith(QLatin1Char(' '))) n.chop(1);
  return n;
}

bool oneNameMatches(const QString& key, const QString& name) {
  const QString k = firstGroup(key);
  if (k.isEmpty() || starsOnly(k)) return true;
  const QString whole = firstGroup(name);
  const bool wildcard = k.contains(QLatin1Char('*')) || k.contains(QLatin1Char('?'));
  if (wildcard && !k.contains(QLatin1Char('^'))) return oneValueMatches(k, whole, true);
  const QStringList keyParts = k.split(QLatin1Char('^'));
  const QStringList nameParts = whole.split(QLatin1Char('^'));
  for (qsizetype i = 0; i < keyParts.size(); ++i)
    if (!oneValueMatches(keyParts[i], nameParts.value(i), true)) return false;
  return true;
}

template <class One>
bool anyValueMatches(const QString& key, One one) {
  if (!key.contains(QLatin1Char('\\'))) return one(key);
  for (const QString& k : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
    if (one(k)) return true;
  return false;
}

}  // namespace

bool DicomTextKeyMatches(const QString& key, const QString& value) {
  return anyValueMatches(key, [&](const QString& k) { return oneValueMatches(k, value, true); });
}

bool DicomNameKeyMatches(const QString& key, const QString& name) {
  return anyValueMatches(key, [&](const QString& k) { return oneNameMatches(k, name); });
}

}  // namespace tavren::dicom
