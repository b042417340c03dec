#include "PatientList.h"

#include "RegistrationLog.h"
#include "platform/files/Folders.h"
#include "platform/text/CodePage.h"
#include "platform/text/VbRuntime.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

namespace tavren::registration {
namespace {

QString fromPath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Blank means spaces only, as the list was always trimmed.
bool isBlankLine(const QString& line) {
  for (QChar c : line)
    if (c != QLatin1Char(' ')) return false;
  return true;
}

double leadingNumber(const QString& text) { return vb::Val(text.toStdString()); }

}  // namespace

std::filesystem::path PatientList::DefaultPath() { return files::dataDir() / "PatientList.txt"; }

PatientList::PatientList(std::filesystem::path path) : path_(std::move(path)) {}

ExamRow PatientList::Normalized(const QStringList& values) {
  ExamRow row = values.mid(0, FieldCount);
  while (row.size() < FieldCount) row.append(QString());
  return row;
}

QString PatientList::FieldProblem(const QString& value) {
  if (value.contains(QLatin1Char('^'))) return QStringLiteral("holds the separator \"^\"");
  if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
    return QStringLiteral("holds a line break");
  return {};
}

void PatientList::setRow(int index, const ExamRow& values) {
  if (index >= 0 && index < rowCount()) rows_[static_cast<size_t>(index)] = Normalized(values);
}

void PatientList::addRow(const ExamRow& values) { rows_.push_back(Normalized(values)); }

bool PatientList::ReadPatientList() {
  rows_.clear();
  queue_.clear();
  skipped_.clear();
  QStringList skippedReasons;
  count_ = 0;
  bool ok = true;
  const auto failed = [this](const QString& why) {
    if (log_) {
      log_->AddLogLine(why);
      log_->KeepLogLine(why);
    }
    return false;
  };
  const QString name = fromPath(path_);
  QFile file(name);
  if (!file.exists()) {
    files::ensureDir(path_.parent_path());
    if (!file.open(QIODevice::WriteOnly)) {
      ok = failed(QStringLiteral("Cannot create ") + name + QStringLiteral(": ") + file.errorString());
    }
    file.close();
  } else if (!file.open(QIODevice::ReadOnly)) {
    ok = failed(QStringLiteral("Cannot read ") + name + QStringLiteral(": ") + file.errorString());
  } else {
    const QByteArray bytes = file.readAll();
    // Each line is read by its own bytes: a list that several programs wrote may hold UTF-8
    // lines beside Windows-1252 ones. Plain ASCII reads the same either way.
    QStringList lines;
    utf8_ = false;
    for (const QByteArray& raw : bytes.split('\n')) {
      const bool ascii =
          std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
      const QString utf8 = decoder.decode(raw);
      if (!ascii && !decoder.hasError()) {
        utf8_ = true;
        lines << utf8;
      } else {
        lines << (ascii ? QString::fromLatin1(raw) : QString::fromStdString(text::SystemToUtf8(raw.toStdString())));
      }
    }
    // The last line's CR LF ends it; it does not start one more.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QString line : lines) {
      if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
      ++count_;
      if (isBlankLine(line)) continue;
      const QStringList fields = line.split(QLatin1Char('^'));
      // Twelve fields each followed by "^": eleven carets at least, twelve as written.
      if (fields.size() < FieldCount) {
        skipped_ << line;
        skippedReasons << QStringLiteral("%1 line %2 skipped: %3 of %4 fields")
                              .arg(fromPath(path_.filename()))
                              .arg(count_)
                              .arg(fields.size())
                              .arg(int(FieldCount));
        if (log_) log_->AddLogLine(skippedReasons.last());
        continue;
      }
      rows_.push_back(Normalized(fields));
      const ExamRow& row = rows_.back();
      if (row[Done] != QLatin1String("N")) continue;
      if (queue_.isEmpty()) queue_ = row[AccessionNumber];
      if (leadingNumber(queue_) > leadingNumber(row[AccessionNumber])) queue_ = row[AccessionNumber];
    }
  }
  // The log file hears of a skipped line once, not at every reading.
  if (log_ && skippedReasons != keptReasons_)
    for (const QString& reason : skippedReasons) log_->KeepLogLine(reason);
  keptReasons_ = skippedReasons;
  if (changed) changed();
  return ok;
}

bool PatientList::SaveFile(QString* error) {
  QString problem;
  for (int r = 0; r < rowCount() && problem.isEmpty(); ++r)
    for (int f = 0; f < FieldCount; ++f) {
      const QString why = FieldProblem(rows_[static_cast<size_t>(r)][f]);
      if (!why.isEmpty()) {
        problem = QStringLiteral("Row %1, column %2 %3; the list was not saved.").arg(r + 1).arg(f).arg(why);
        break;
      }
    }
  if (problem.isEmpty()) {
    QString text;
    for (const ExamRow& row : rows_) {
      for (const QString& value : row) text += value + QLatin1Char('^');
      text += QStringLiteral("\r\n");
    }
    // Lines that are no exam stay in the file for whoever mends them.
    for (const QString& line : skipped_) text += line + QStringLiteral("\r\n");
    files::ensureDir(path_.parent_path());
    QSaveFile file(fromPath(path_));
    std::string bytes = text.toStdString();
    if (!utf8_) {
      std::string ansi;
      if (text::FromUtf8(bytes, text::kSystemCodePage, ansi) && QString::fromStdString(text::SystemToUtf8(ansi)) == text)
        bytes = ansi;
    }
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit())
      problem = QStringLiteral("Cannot write ") + fromPath(path_) + QStringLiteral(": ") + file.errorString();
  }
  if (!problem.isEmpty() && log_) log_->AddLogLine(problem);
  if (error) *error = problem;
  ReadPatientList();
  return problem.isEmpty();
}

QDate ParseListDate(const QString& text) {
  static const QRegularExpression monthFirst(QStringLiteral("^\\s*(\\d{1,2})([/-])(\\d{1,2})\\2(\\d{4})\\s*$"));
  static const QRegularExpression yearFirst(QStringLiteral("^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})\\s*$"));
  static const QRegularExpression compact(QStringLiteral("^\\s*(\\d{4})(\\d{2})(\\d{2})\\s*$"));
  if (auto m = monthFirst.match(text); m.hasMatch())
    return QDate(m.captured(4).toInt(), m.captured(1).toInt(), m.captured(3).toInt());
  for (const auto* re : {&yearFirst, &compact})
    if (auto m = re->match(text); m.hasMatch())
      return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  return {};
}

QString PatientPicturePath(const QString& patientId) {
  QString name = patientId;
  name.remove(QLatin1Char('/')).remove(QLatin1Char('\\'));
  while (name.contains(QStringLiteral(".."))) name.remove(QStringLiteral(".."));
  if (patientId.isEmpty() || patientId == QLatin1String("0") || name.isEmpty()) return {};
  return fromPath(files::dataDir() / "patimg") + QLatin1Char('/') + name + QStringLiteral(".bmp");
}

}  // namespace tavren::registration
