#include "IdentityRewrite.h"

#include "DicomAnswerValues.h"
#include "DicomDataSet.h"
#include "platform/files/SafeWrite.h"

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

QString UidProblem(const QString& what, const QString& uid) {
  if (DicomIsValidUID(uid.toStdString())) return {};
  return QStringLiteral("\"%1\" is not a %2: digits and periods, at most 64 characters.").arg(uid, what) +
         kNothingChanged;
}

QString PatientIdProblem(const QString& id) {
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

bool FileRewrite::prepare(const fs::path& file, const FileValues& values, QString& error) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(file, ec);
  if (!seen_.insert(ec ? file : real).second) return true;
  const auto refuse = [&](const QString& why) {
    discard();
    error = QStringLiteral("The file %1 cannot be rewritten: %2.").arg(QString::fromStdString(file.string()), why) +
            kNothingChanged;
    return false;
  };
  DicomDataSet ds;
  std::string why;
  if (!ds.readFile(file.string(), &why)) return refuse(QString::fromStdString(why));
  bool same = true;
  for (const auto& [tag, value] : values) same = same && ds.getString(tag) == value.toStdString();
  if (same) return true;
  // One that could be written beside but not renamed into place would be found only after the
  // rows changed.
  if (const std::string problem = files::replaceProblem(file); !problem.empty())
    return refuse(QString::fromStdString(problem));
  for (const auto& [tag, value] : values)
    if (ds.getString(tag) != value.toStdString() && !ds.setString(tag, value.toStdString()))
      return refuse(QStringLiteral("the attribute (%1,%2) cannot be set")
                        .arg(tag.group, 4, 16, QLatin1Char('0'))
                        .arg(tag.element, 4, 16, QLatin1Char('0')));
  const std::string syntax = ds.transferSyntax();
  std::string bytes, written;
  if (!ds.encodeFile(bytes, syntax, 0, &why, &written)) return refuse(QString::fromStdString(why));
  if (written != syntax)
    return refuse(QStringLiteral("it cannot be written in its transfer syntax ") + QString::fromStdString(syntax));
  fs::path temp = file;
  temp += suffix_;
  const bool inPlace = suffix_.empty() ? files::writeTempBeside(file, bytes, temp, &why, nullptr, false)
                                       : files::writeTempNamed(file, bytes, temp, &why);
  if (!inPlace) return refuse(QString::fromStdString(why));
  pending_.push_back({file, temp});
  return true;
}

std::optional<bool> FileRewrite::carries(const fs::path& file, const FileValues& values) {
  DicomDataSet ds;
  if (!ds.readFile(file.string())) return std::nullopt;
  for (const auto& [tag, value] : values)
    if (ds.getString(tag) != value.toStdString()) return false;
  return true;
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
