#include "IdentityRewrite.h"

#include "DicomAnswerValues.h"
#include "DicomDataSet.h"
#include "platform/files/ListedTemporary.h"
#include "platform/files/SafeWrite.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <system_error>

namespace tavren::dicom {

namespace fs = std::filesystem;

FileValues PatientFileValues(const QString& id, const QString& last, const QString& first, const QString& middle,
                             const QString& title, const std::optional<QDate>& birth, const QString& sex) {
  const QString name = DicomAnswerName(
      QStringList{last.trimmed(), first.trimmed(), middle.trimmed(), title.trimmed()}.join(QLatin1Char('^')));
  FileValues values;
  if (!id.isNull()) values.push_back({tags::PatientID, id.trimmed()});
  values.push_back({tags::PatientName, name});
  values.push_back({tags::PatientBirthDate, birth ? birth->toString(QStringLiteral("yyyyMMdd")) : QString()});
  values.push_back({tags::PatientSex, sex.trimmed()});
  return values;
}

FileValues StudyFileValues(const std::optional<QDate>& date, const std::optional<QTime>& time, const QString& accession,
                           const QString& studyID, const QString& description) {
  return {{tags::StudyDate, date ? date->toString(QStringLiteral("yyyyMMdd")) : QString()},
          {tags::StudyTime, time ? time->toString(QStringLiteral("HHmmss")) : QString()},
          {tags::AccessionNumber, accession.trimmed()},
          {tags::StudyID, studyID.trimmed()},
          {tags::StudyDescription, description.trimmed()}};
}

FileValues ChangedValues(const FileValues& before, const FileValues& after) {
  FileValues changed;
  for (const auto& [tag, value] : after) {
    bool same = false;
    for (const auto& [was, old] : before) same = same || (was == tag && old == value);
    if (!same) changed.push_back({tag, value});
  }
  return changed;
}

namespace {

// The value as a message shows it: a control character by its code.
QString shown(const QString& value) {
  QString out;
  for (const QChar c : value) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    else out += c;
  }
  return out;
}

QString refused(const QString& value, const QString& what, const QString& why) {
  return QStringLiteral("\"%1\" cannot be the %2: %3.").arg(shown(value), what, why) + kNothingChanged;
}

qsizetype characters(const QString& text) { return text.toUcs4().size(); }

// What no text value of the edits may hold, whatever its attribute; empty when it holds none.
QString textProblem(const QString& value) {
  if (value.contains(QLatin1Char('\\'))) return QStringLiteral("it holds \"\\\", which would make it two values");
  for (const QChar c : value) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
      return QStringLiteral("it holds a control character (%1), which the attribute cannot hold").arg(shown(QString(c)));
  }
  return {};
}

enum class Kind { Text, Name, Code, Sex, Number };

Kind kindOf(DicomTag tag) {
  if (tag == tags::PatientName) return Kind::Name;
  if (tag == tags::PatientSex) return Kind::Sex;
  if (tag == tags::Modality) return Kind::Code;
  if (tag == tags::SeriesNumber) return Kind::Number;
  return Kind::Text;
}

}  // namespace

QString ValueProblem(const QString& what, DicomTag tag, const QString& value) {
  const QString v = value.trimmed();
  if (QString why = textProblem(value); !why.isEmpty()) return refused(value, what, why);
  const int limit = DicomMaxValueLength(tag);
  switch (kindOf(tag)) {
    case Kind::Sex:
      if (v.isEmpty() || v == QLatin1String("M") || v == QLatin1String("F") || v == QLatin1String("O")) return {};
      return refused(value, what, QStringLiteral("it is M, F, O or empty"));
    case Kind::Code:
      for (const QChar c : v)
        if (!(c >= QLatin1Char('A') && c <= QLatin1Char('Z')) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) &&
            c != QLatin1Char(' ') && c != QLatin1Char('_'))
          return refused(value, what, QStringLiteral("a code holds only upper-case letters A to Z, digits, blanks and \"_\""));
      break;
    case Kind::Number: {
      bool number = v.isEmpty();
      if (!number) v.toInt(&number);
      if (!number) return refused(value, what, QStringLiteral("it is a whole number"));
      break;
    }
    case Kind::Name: {
      const QStringList groups = value.split(QLatin1Char('='));
      if (groups.size() > 3) return refused(value, what, QStringLiteral("a name has at most three component groups"));
      for (const QString& group : groups) {
        if (group.count(QLatin1Char('^')) > 4)
          return refused(value, what, QStringLiteral("a component group has at most five components"));
        if (limit > 0 && characters(group.trimmed()) > limit)
          return refused(value, what,
                         QStringLiteral("a component group holds at most %1 characters, not %2")
                             .arg(limit)
                             .arg(characters(group.trimmed())));
      }
      return {};
    }
    case Kind::Text:
      break;
  }
  if (limit > 0 && characters(v) > limit)
    return refused(value, what, QStringLiteral("it holds at most %1 characters, not %2").arg(limit).arg(characters(v)));
  return {};
}

QString NamePartProblem(const QString& what, const QString& value, const QString& before) {
  if (!before.isNull() && value == before) return {};
  QString part = value;
  // The groups the row appended to the box stay as they were.
  if (const qsizetype eq = before.indexOf(QLatin1Char('=')); eq >= 0 && part.endsWith(before.mid(eq)))
    part.chop(before.size() - eq);
  if (QString why = textProblem(part); !why.isEmpty()) return refused(value, what, why);
  if (part.contains(QLatin1Char('^')) || part.contains(QLatin1Char('=')))
    return refused(value, what, QStringLiteral("it holds \"^\" or \"=\", which would add name components or groups"));
  const int limit = DicomMaxValueLength(tags::PatientName);
  if (characters(part.trimmed()) > limit)
    return refused(value, what,
                   QStringLiteral("it holds at most %1 characters, not %2").arg(limit).arg(characters(part.trimmed())));
  return {};
}

QString PatientBoxesProblem(const PatientBoxes& boxes, const std::optional<PatientBoxes>& before) {
  const struct {
    const char* what;
    const QString& value;
    QString was;
  } parts[] = {{"Last name", boxes.last, before ? before->last : QString()},
               {"First name", boxes.first, before ? before->first : QString()},
               {"Middle name", boxes.middle, before ? before->middle : QString()}};
  for (const auto& p : parts)
    if (QString problem = NamePartProblem(QLatin1String(p.what), p.value, p.was); !problem.isEmpty()) return problem;
  if (!before || boxes.sex != before->sex)
    if (QString problem = ValueProblem(QStringLiteral("Sex"), tags::PatientSex, boxes.sex); !problem.isEmpty())
      return problem;
  if (before) return {};
  // A new patient's files take the boxes joined.
  const QString name = DicomAnswerName(
      QStringList{boxes.last.trimmed(), boxes.first.trimmed(), boxes.middle.trimmed()}.join(QLatin1Char('^')));
  return ValueProblem(QStringLiteral("patient's name"), tags::PatientName, name);
}

namespace {

// A name box's text without the groups the receipt appended to it.
QString alphabeticPart(const QString& box) {
  const qsizetype eq = box.indexOf(QLatin1Char('='));
  return (eq < 0 ? box : box.left(eq)).trimmed();
}

// The groups the receipt appended to one of the boxes (to one only), from their "=" on.
QString appendedGroups(const QString& last, const QString& first, const QString& middle) {
  for (const QString* box : {&middle, &first, &last})
    if (const qsizetype eq = box->indexOf(QLatin1Char('=')); eq >= 0) return box->mid(eq).trimmed();
  return {};
}

bool allDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text)
    if (!c.isDigit()) return false;
  return true;
}

}  // namespace

bool NamePartsChange::changes() const {
  return alphabeticPart(last) != alphabeticPart(newLast) || alphabeticPart(first) != alphabeticPart(newFirst) ||
         alphabeticPart(middle) != alphabeticPart(newMiddle) ||
         appendedGroups(last, first, middle) != appendedGroups(newLast, newFirst, newMiddle);
}

QString NamePartsChange::appliedTo(const QString& name) const {
  const QString last0 = alphabeticPart(last), first0 = alphabeticPart(first), middle0 = alphabeticPart(middle);
  const QString last1 = alphabeticPart(newLast), first1 = alphabeticPart(newFirst), middle1 = alphabeticPart(newMiddle);
  const QString groups0 = appendedGroups(last, first, middle), groups1 = appendedGroups(newLast, newFirst, newMiddle);
  const qsizetype eq = name.indexOf(QLatin1Char('='));
  const QString alphabetic = eq < 0 ? name : name.left(eq);
  // The file's own groups, unless the boxes dropped the ones they showed.
  const QString groups = groups0 != groups1 ? groups1 : eq < 0 ? QString() : name.mid(eq);
  if (last0 == last1 && first0 == first1 && middle0 == middle1) return groups0 == groups1 ? name : alphabetic + groups;
  QStringList parts = alphabetic.split(QLatin1Char('^'));
  // A name the receipt did not read in components ("DOE, JOHN", "John DOE", a numeric family
  // name it took together with the next component) has no component to change: it takes the
  // columns, in components.
  const bool inComponents = alphabetic.contains(QLatin1Char('^')) || alphabetic.trimmed() == last0;
  if (!inComponents || alphabetic.contains(QLatin1Char(',')) || allDigits(parts.front().trimmed()))
    return DicomAnswerName(QStringList{last1, first1, middle1}.join(QLatin1Char('^'))) + groups;
  while (parts.size() < 5) parts << QString();
  // With a name prefix the receipt keeps the given and middle names in the given-name column
  // and the prefix in the middle one.
  const bool prefix = !parts[3].trimmed().isEmpty();
  if (last0 != last1) parts[0] = last1;
  if (first0 != first1) {
    if (!prefix) {
      parts[1] = first1;
    } else {
      // The box shows both names: the files take what it then holds of each, so that the next
      // receipt of such a file reads the box as it was left.
      const QString given = parts[1].trimmed(), middleName = parts[2].trimmed();
      if (first1 == given) {
        parts[2].clear();
      } else if (!given.isEmpty() && first1 == middleName) {
        parts[1].clear();
      } else if (!middleName.isEmpty() && first1.endsWith(QLatin1Char(' ') + middleName)) {
        parts[1] = first1.left(first1.size() - middleName.size() - 1).trimmed();
      } else if (!given.isEmpty() && first1.startsWith(given + QLatin1Char(' '))) {
        parts[2] = first1.mid(given.size() + 1).trimmed();
      } else if (const qsizetype blank = first1.lastIndexOf(QLatin1Char(' ')); blank > 0) {
        parts[1] = first1.left(blank).trimmed();
        parts[2] = first1.mid(blank + 1);
      } else {
        parts[1] = first1;
        parts[2].clear();
      }
    }
  }
  if (middle0 != middle1) parts[prefix ? 3 : 2] = middle1;
  while (!parts.isEmpty() && parts.constLast().trimmed().isEmpty()) parts.removeLast();
  return parts.join(QLatin1Char('^')) + groups;
}

QString UidProblem(const QString& what, const QString& uid) {
  if (DicomIsValidUID(uid.toStdString())) return {};
  return QStringLiteral("\"%1\" is not a %2: digits and periods, at most 64 characters.").arg(uid, what) +
         kNothingChanged;
}

QString PatientIdProblem(const QString& id) {
  // A file drops the blanks around a value as padding: the ID would be another, perhaps one in use.
  if (!id.trimmed().isEmpty() && id != id.trimmed())
    return QStringLiteral("\"%1\" cannot be a Patient ID: it begins or ends with a blank, which a file does not keep.")
               .arg(shown(id)) +
           kNothingChanged;
  if (!id.contains(QLatin1Char('\\')))
    if (QString why = textProblem(id); !why.isEmpty())
      return QStringLiteral("\"%1\" cannot be a Patient ID: %2.").arg(shown(id), why) + kNothingChanged;
  // Characters, not UTF-16 units: a letter outside the Basic Multilingual Plane is one of them.
  if (!id.trimmed().isEmpty() && id.toUcs4().size() <= 64 && !id.contains(QLatin1Char('\\'))) return {};
  return QStringLiteral("\"%1\" cannot be a Patient ID: at most 64 characters, not blank, without \"\\\".").arg(id) +
         kNothingChanged;
}

QString EmptyKeyProblem(const QString& what) {
  return QStringLiteral("Enter the %1: a row without one drops out of every query.").arg(what) + kNothingChanged;
}

QString UnknownKeyProblem(const QString& what, const QString& key, const QString& table) {
  return QStringLiteral("%1 %2 not found in %3.").arg(what, key, table) + kNothingChanged;
}

namespace {

// What a file holding `ds` takes: `values`, and the name `name` makes of its own.
FileValues valuesFor(const DicomDataSet& ds, const FileValues& values, const NamePartsChange* name) {
  FileValues own = values;
  if (name && name->changes()) {
    const QString held = QString::fromStdString(ds.getString(tags::PatientName));
    if (const QString taken = name->appliedTo(held); taken != held) own.push_back({tags::PatientName, taken});
  }
  return own;
}

bool carried(const DicomDataSet& ds, const FileValues& values) {
  for (const auto& [tag, value] : values)
    if (ds.getString(tag) != value.toStdString()) return false;
  return true;
}

}  // namespace

std::string FileIdentity(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

bool FileRewrite::prepare(const fs::path& file, const FileValues& values, QString& error,
                          const NamePartsChange* name) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(file, ec);
  if (!seen_.emplace(ec ? file : real, Prepared{}).second) return true;
  Prepared& facts = seen_[ec ? file : real];
  const auto refuse = [&](const QString& why) {
    discard();
    error = QStringLiteral("The file %1 cannot be rewritten: %2.").arg(QString::fromStdString(file.string()), why) +
            kNothingChanged;
    return false;
  };
  // Taken before the file is read: a file replaced in between shows another identity than the
  // one its temporary was made from, never the same one for other bytes.
  facts.original = FileIdentity(file);
  DicomDataSet ds;
  std::string why;
  if (!ds.readFile(file.string(), &why)) return refuse(QString::fromStdString(why));
  facts.values = valuesFor(ds, values, name);
  // A name made of the file's own and the edited parts may outgrow what the attribute holds.
  if (name && facts.values.size() > values.size())
    if (const QString taken = facts.values.back().second;
        !ValueProblem(QStringLiteral("patient's name"), tags::PatientName, taken).isEmpty())
      return refuse(QStringLiteral("the name it would take, \"%1\", does not fit the attribute").arg(taken));
  if (carried(ds, facts.values)) return true;
  // One that could be written beside but not renamed into place would be found only after the
  // rows changed.
  if (const std::string problem = files::replaceProblem(file); !problem.empty())
    return refuse(QString::fromStdString(problem));
  for (const auto& [tag, value] : facts.values) {
    const std::string text = value.toStdString();
    if (ds.getString(tag) == text) continue;
    if (ds.vr(tag) == "PN" && ds.setNameKeepingGroups(tag, text)) continue;
    if (!ds.setString(tag, text))
      return refuse(QStringLiteral("the attribute (%1,%2) cannot be set")
                        .arg(tag.group, 4, 16, QLatin1Char('0'))
                        .arg(tag.element, 4, 16, QLatin1Char('0')));
  }
  const std::string syntax = ds.transferSyntax();
  std::string bytes, written;
  if (!ds.encodeFile(bytes, syntax, 0, &why, &written)) return refuse(QString::fromStdString(why));
  if (written != syntax)
    return refuse(QStringLiteral("it cannot be written in its transfer syntax ") + QString::fromStdString(syntax));
  fs::path temp = file;
  temp += suffix_;
  // An unnamed temporary is recorded nowhere else: listed until it is put in place or removed,
  // so that the next start removes what a kill left of it.
  auto listed = suffix_.empty() ? std::make_unique<files::ListedTemporary>(file) : nullptr;
  const bool inPlace = suffix_.empty() ? files::writeTempBeside(file, bytes, temp, &why, nullptr, false)
                                       : files::writeTempNamed(file, bytes, temp, &why);
  if (!inPlace) return refuse(QString::fromStdString(why));
  facts.temporary = FileIdentity(temp);
  pending_.push_back({file, temp, std::move(listed)});
  return true;
}

std::optional<bool> FileRewrite::carries(const fs::path& file, const FileValues& values, const NamePartsChange* name) {
  DicomDataSet ds;
  if (!ds.readFile(file.string())) return std::nullopt;
  return carried(ds, valuesFor(ds, values, name));
}

const FileRewrite::Prepared* FileRewrite::prepared(const fs::path& file) const {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(file, ec);
  const auto it = seen_.find(ec ? file : real);
  return it == seen_.end() ? nullptr : &it->second;
}

void FileRewrite::discard() {
  for (const Pending& p : pending_) {
    std::error_code ec;
    fs::remove(p.temp, ec);
  }
  pending_.clear();
  seen_.clear();
}

std::vector<fs::path> FileRewrite::commit(const std::function<void()>& afterEach) {
  std::vector<fs::path> failed;
  for (const Pending& p : pending_) {
    if (std::rename(p.temp.c_str(), p.file.c_str()) == 0) {
      if (afterEach) afterEach();
      continue;
    }
    std::error_code ec;
    if (suffix_.empty()) fs::remove(p.temp, ec);
    failed.push_back(p.file);
  }
  pending_.clear();
  seen_.clear();
  return failed;
}

}  // namespace tavren::dicom
