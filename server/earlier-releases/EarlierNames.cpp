// Person-name splitting of the earlier releases. The 2014 and 2016 releases share one routine;
// the 2021 routine also reads a numeric family name as a number in front of the name. Names
// are stored as received: the quote doubling of the original clean-up built SQL text and is not
// applied here.
#include "EarlierRoutines.h"

#include "platform/text/VbRuntime.h"

namespace tavren::server {

namespace {

// Leading and trailing blanks (space characters only).
QString trimBlanks(const QString& text) {
  qsizetype from = 0, to = text.size();
  while (from < to && text.at(from) == QLatin1Char(' ')) ++from;
  while (to > from && text.at(to - 1) == QLatin1Char(' ')) --to;
  return text.mid(from, to - from);
}

// The text before the first separator; `rest` keeps what follows it.
QString cutAt(QString& rest, QChar separator) {
  const qsizetype at = rest.indexOf(separator);
  const QString before = rest.left(at);
  rest = rest.mid(at + 1);
  return before;
}

void commaForm(QString name, PersonNameParts& p) {
  const qsizetype comma = name.indexOf(QLatin1Char(','));
  name += QStringLiteral("^^^^^");
  p.last = name.left(comma);
  // The comma and the one character after it are dropped.
  QString rest = name.mid(comma + 2);
  p.first = cutAt(rest, rest.contains(QLatin1Char(',')) ? QLatin1Char(',') : QLatin1Char('^'));
  p.middle = cutAt(rest, QLatin1Char('^'));
  p.title = cutAt(rest, QLatin1Char('^'));
}

void componentForm(QString name, PersonNameParts& p, bool numberFirst) {
  name += QStringLiteral("^^^^^");
  QString rest = name;
  p.last = cutAt(rest, QLatin1Char('^'));
  if (numberFirst && vb::IsNumeric(p.last.toStdString())) {
    p.extra = p.last;
    p.last = QStringLiteral("(") + p.extra + QStringLiteral(") ") + cutAt(rest, QLatin1Char('^'));
  }
  p.first = cutAt(rest, QLatin1Char('^'));
  p.middle = cutAt(rest, QLatin1Char('^'));
  p.title = cutAt(rest, QLatin1Char('^'));
  if (!p.title.isEmpty()) {
    p.first = p.first + QLatin1Char(' ') + p.middle;
    p.middle = p.title;
    p.title.clear();
  }
}

void plainForm(const QString& name, PersonNameParts& p) {
  qsizetype at = name.indexOf(QLatin1Char(','));
  if (at < 0) at = name.indexOf(QLatin1Char(' '));
  if (at < 0) {
    p.last = name;
    return;
  }
  p.last = name.left(at);
  p.first = name.mid(at + 1);
  const QString word = name.mid(name.lastIndexOf(QLatin1Char(' ')) + 1);
  // A final word without lower-case letters in a name that has some is the family name.
  if (word == word.toUpper() && name != name.toUpper()) {
    p.last = word;
    p.first = name.left(name.size() - word.size() - 1);
  }
}

void cleanPart(QString& part) {
  part.remove(QLatin1Char(','));
  part.replace(QLatin1Char('^'), QLatin1Char(' '));
  part = trimBlanks(part);
}

PersonNameParts split(const std::optional<QString>& name, ServerLog* log, bool numberFirst) {
  PersonNameParts p;
  if (!name) {
    if (log) log->AddLog(QStringLiteral("No Name."));
    return p;
  }
  const QString n = trimBlanks(*name);
  const bool caret = n.contains(QLatin1Char('^'));
  if (caret && n.contains(QLatin1Char(','))) commaForm(n, p);
  else if (caret) componentForm(n, p, numberFirst);
  else plainForm(n, p);
  p.title = trimBlanks(p.title);
  cleanPart(p.first);
  cleanPart(p.last);
  cleanPart(p.middle);
  return p;
}

}  // namespace

PersonNameParts Release2014::SplitPersonName(const std::optional<QString>& name, ServerLog* log) {
  return split(name, log, false);
}

PersonNameParts Release2021::SplitPersonName(const std::optional<QString>& name, ServerLog* log) {
  return split(name, log, true);
}

}  // namespace tavren::server
