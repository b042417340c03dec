/*
 * Matches one query key against one value held in memory, for plain text and for Patient's Names.
 * Each public matcher first splits the key at its backslashes and hands every alternative to a
 * matcher of single values, where the first hit decides. Names take a longer path: the component
 * group that the key gives is picked, the same group is cut from the name, and the two are
 * compared whole or component by component. Nothing is kept between calls.
 */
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

// Component group `index` of a name (0 alphabetic, 1 ideographic, 2 phonetic), its trailing
// carets and blanks dropped.
QString group(const QString& name, qsizetype index) {
  QString n = name.section(QLatin1Char('='), index, index).trimmed();
  while (n.endsWith(QLatin1Char('^')) || n.endsWith(QLatin1Char(' '))) n.chop(1);
  return n;
}

bool oneGroupMatches(const QString& k, const QString& whole) {
  if (k.isEmpty() || starsOnly(k)) return true;
  const bool wildcard = k.contains(QLatin1Char('*')) || k.contains(QLatin1Char('?'));
  // Without a caret the pattern runs over the joined name, so "*ANN*" reaches the second component
  // of MILLER^ANN. A plain "MILLER" goes on to the split below and is held against the first
  // component alone.
  if (wildcard && !k.contains(QLatin1Char('^'))) return oneValueMatches(k, whole, true);
  const QStringList keyParts = k.split(QLatin1Char('^'));
  const QStringList nameParts = whole.split(QLatin1Char('^'));
  // value(i) gives an empty string past the name's last component, so "DOE^JOHN" does not match
  // DOE, while "DOE^*" does.
  for (qsizetype i = 0; i < keyParts.size(); ++i)
    if (!oneValueMatches(keyParts[i], nameParts.value(i), true)) return false;
  return true;
}

// "=YAMADA*" asks for an ideographic group, which a name without one does not have.
bool oneNameMatches(const QString& key, const QString& name) {
  int index = 0;
  const QString k = DicomNameKeyGroup(key, &index);
  return oneGroupMatches(k, group(name, index));
}

template <class One>
bool anyValueMatches(const QString& key, One one) {
  if (!key.contains(QLatin1Char('\\'))) return one(key);
  // Empty parts are skipped because an empty key matches everything: "A1\" must try A1 alone.
  for (const QString& k : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
    if (one(k)) return true;
  return false;
}

}  // namespace

QString DicomNameKeyGroup(const QString& key, int* index) {
  // A key with every group empty keeps group 0 and returns an empty string, which matches any
  // name.
  int at = 0;
  for (int i = 0; i < 3; ++i)
    if (!group(key, i).isEmpty()) {
      at = i;
      break;
    }
  if (index) *index = at;
  return group(key, at);
}

bool DicomTextKeyMatches(const QString& key, const QString& value) {
  return anyValueMatches(key, [&](const QString& k) { return oneValueMatches(k, value, true); });
}

bool DicomTextKeyMatchesWithCase(const QString& key, const QString& value) {
  return anyValueMatches(key, [&](const QString& k) { return oneValueMatches(k, value, false); });
}

bool DicomTextKeyContained(const QString& key, const QString& value) {
  return anyValueMatches(key, [&](const QString& k) {
    const QString inner = k.trimmed();
    return inner.isEmpty() || oneValueMatches(QLatin1Char('*') + inner + QLatin1Char('*'), value, true);
  });
}

bool DicomNameKeyMatches(const QString& key, const QString& name) {
  return anyValueMatches(key, [&](const QString& k) { return oneNameMatches(k, name); });
}

}  // namespace tavren::dicom
