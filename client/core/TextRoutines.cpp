/*
 * Holds stand-alone helpers for names, files, geometry, settings and result texts, which share no
 * state of their own. The folder removal, the node settings and the gender check read the client's
 * settings and options or its settings stores, so their answers change with the configuration.
 * Both public angle functions reduce their points to coordinate differences and leave the
 * calculation to AngleOfDifferences. File copying reports failure by ClientError, while folder
 * removal and the gender check answer false.
 */
#include "TextRoutines.h"

#include "ClientError.h"
#include "ClientState.h"
#include "General.h"
#include "IniStore.h"
#include "LogRoutines.h"

#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/PromptService.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <filesystem>

namespace tavren::client {

namespace fs = std::filesystem;

namespace {

QString trimBlanks(const QString& s) { return QString::fromStdString(vb::Trim(s.toStdString())); }

QString withSeparator(QString folder) {
  if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\'))) folder += QLatin1Char('/');
  return folder;
}

// The folder's real place, or nothing when it cannot be found.
std::optional<fs::path> realPath(const QString& folder) {
  // weakly_canonical resolves links in the part of the path that exists and keeps the rest, so a
  // folder not yet made still gives a path to compare.
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(fs::path(folder.toStdString()), ec), ec);
  if (ec) return std::nullopt;
  return p.lexically_normal();
}

// Compares whole path elements, so both paths must already be resolved by realPath. Against
// "/data/cache", "/data/cache/ct1" gives "ct1" and is inside, while "/data/cache2" gives
// "../cache2" and is not.
bool within(const fs::path& p, const fs::path& root) {
  const fs::path rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

void SplitPatientName(const QString& name, QString& title, QString& first, QString& middle, QString& last) {
  const QString n = trimBlanks(name);
  if (n.contains(QLatin1Char('^'))) {
    // The added carets guarantee that parts[0] to parts[3] exist: "SMITH^JOHN" yields empty middle
    // and title parts. In this form all four outputs are therefore overwritten.
    const QStringList parts = (n + QStringLiteral("^^^^^")).split(QLatin1Char('^'));
    last = parts[0];
    first = parts[1];
    middle = parts[2];
    title = parts[3];
  } else {
    qsizetype p = n.indexOf(QLatin1Char(','));
    // A comma wins over a blank, so a family name of several words before a comma stays whole.
    if (p < 0) p = n.indexOf(QLatin1Char(' '));
    if (p >= 0) {
      last = n.left(p);
      first = n.mid(p + 1);
      title.clear();
      // "Mary Ann SMITH": an upper-case last word of a mixed-case name is the family name.
      const qsizetype blank = n.lastIndexOf(QLatin1Char(' '));
      const QString word = n.mid(blank + 1);
      // "Mary Ann SMITH" was first cut into last "Mary" and first "Ann SMITH"; here it becomes
      // last "SMITH", first "Mary Ann". An all-capitals "SMITH JOHN" keeps the first cut, since
      // case tells nothing there.
      if (word == word.toUpper() && n != n.toUpper()) {
        last = word;
        first = blank > 0 ? n.left(blank) : QString();
      }
    } else {
      last = n;
    }
  }
  title = trimBlanks(title);
  // This also runs over parts the name did not give, so a value the caller left in them is trimmed
  // and loses its commas too.
  for (QString* part : {&first, &middle, &last}) *part = trimBlanks(*part).remove(QLatin1Char(','));
}

QString CleanFileName(QString& text) {
  for (QChar c : {QLatin1Char('^'), QLatin1Char('/'), QLatin1Char('+')}) text.replace(c, QLatin1Char('_'));
  text.remove(QLatin1Char('\'')).remove(QLatin1Char('*'));
  return trimBlanks(text);
}

void CopyFilesByExtension(QString& fromFolder, QString& toFolder, const QString& extension, const QString& mode) {
  fromFolder = withSeparator(fromFolder);
  toFolder = withSeparator(toFolder);
  const QDir from(NativeFolder(fromFolder)), to(NativeFolder(toFolder));
  if (!from.exists()) throw ClientError(QStringLiteral("Path not found: ") + fromFolder);
  const QStringList pattern{extension == QStringLiteral("*") ? QStringLiteral("*") : QStringLiteral("*.") + extension};
  const QStringList files = from.entryList(pattern, QDir::Files | QDir::NoDotAndDotDot);
  // Deletion waits until every copy has succeeded. A failure part-way through a move throws with
  // all source files still in place, though targets already written remain.
  QStringList copied;
  for (const QString& f : files) {
    const QString target = to.filePath(f);
    // QFile::copy does not overwrite, so an existing target has to go first.
    if (QFile::exists(target) && !QFile::remove(target)) throw ClientError(QStringLiteral("Permission denied: ") + target);
    if (!QFile::copy(from.filePath(f), target)) throw ClientError(QStringLiteral("Cannot copy ") + f + QStringLiteral(" to ") + toFolder);
    copied << f;
  }
  // A move deletes what it copied, not whatever matches the pattern by then.
  if (mode == QStringLiteral("M"))
    for (const QString& f : copied)
      if (!QFile::remove(from.filePath(f))) throw ClientError(QStringLiteral("Permission denied: ") + from.filePath(f));
}

bool RemoveFolder(const QString& path) {
  QString folder = path;
  // With a trailing separator the link test below would look at the link's target instead of the
  // link. A lone "/" becomes empty here and is refused.
  if (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  if (folder.trimmed().isEmpty()) return false;
  folder = NativeFolder(folder);
  if (folder.isEmpty()) return false;
  std::error_code ec;
  const fs::path given(folder.toStdString());
  // This must come before is_directory, which follows links and would accept a link to a folder.
  if (fs::is_symlink(given, ec)) return false;
  if (!fs::is_directory(given, ec)) return false;
  const auto target = realPath(folder);
  // Only a root is its own parent.
  if (!target || target->parent_path() == *target) return false;
  if (const auto home = realPath(QDir::homePath()); home && *target == *home) return false;
  const ClientSettings& s = Client().Settings;
  bool allowed = false;
  for (const QString& root : {s.txtLocalFolder, s.txtLocalCacheFolder, s.txtCacheFolder}) {
    if (root.trimmed().isEmpty()) continue;
    const auto r = realPath(NativeFolder(root));
    // A configured root of "/" is passed over, as it would otherwise permit every folder on the
    // machine.
    if (!r || r->parent_path() == *r) continue;
    // Both sides are resolved paths, so "/data/cache/../x" is judged as "/data/x" and does not
    // count as inside "/data/cache".
    if (*target == *r || within(*target, *r)) allowed = true;
  }
  if (!allowed) return false;
  // remove_all takes symbolic links away without following them.
  fs::remove_all(given, ec);
  return !ec && !fs::exists(given);
}

namespace {

double AngleOfDifferences(double dx1, double dy1, double dx2, double dy2) {
  constexpr double kPi = 3.1415926;
  const auto deg = [&](double radians) { return radians * 180.0 / kPi; };
  const auto two = [](double v) { return vb::BankersRound(v * 100.0) / 100.0; };
  // A zero dx means a vertical line, which has no slope; two of them are parallel. The cases below
  // rely on this test having run first.
  if (dx1 == 0 && dx2 == 0) return 0;
  // Against a vertical line the angle is 90 less the other line's steepness: differences of 10 and
  // 10 give 90 - 45 = 45.
  if (dx2 == 0) return two(90 - std::fabs(deg(std::atan(-(dy1 / dx1)))));
  if (dx1 == 0) return two(90 - std::fabs(deg(std::atan(dy2 / dx2))));
  const double m1 = dy1 / dx1, m2 = dy2 / dx2;
  // Perpendicular lines where neither is vertical: the formula divides by zero.
  if (m2 * m1 + 1 == 0) return 90.00;
  // The tangent of the angle between two slopes; fabs keeps it acute. Slopes 1 and -2 give -3 / -1
  // = 3, whose arctangent is 71.57 degrees.
  return two(std::fabs(deg(std::atan((m2 - m1) / (m2 * m1 + 1)))));
}

}  // namespace

double AngleBetweenLines(const std::array<short, 8>& pt) {
  const auto diff = [](short a, short b) {
    try {
      // CInt holds the difference to the 16-bit range: 30000 - (-10000) = 40000 exceeds 32767 and
      // ends as a ClientError.
      return static_cast<double>(vb::CInt(static_cast<double>(a) - b));
    } catch (const vb::VbError& e) {
      throw ClientError(QString::fromStdString(e.what()));
    }
  };
  return AngleOfDifferences(diff(pt[0], pt[2]), diff(pt[1], pt[3]), diff(pt[4], pt[6]), diff(pt[5], pt[7]));
}

double AngleBetweenMeasuredLines(const std::array<double, 8>& pt) {
  return AngleOfDifferences(pt[0] - pt[2], pt[1] - pt[3], pt[4] - pt[6], pt[5] - pt[7]);
}

QString GetNodeSetting(const QString& key, const QString& defaultValue) {
  QString value = QString::fromStdString(GetSetting("TAVRENPACS", "MAIN", key.toStdString(), ""));
  if (!value.isEmpty()) return value;
  // A key the file does not hold reads as 0; only an entry with nothing after "=" takes the default.
  value = ReadINIText(key);
  return value.isEmpty() ? defaultValue : value;
}

bool CheckGenderKeywords(const QString& sex, const QString& resultText, bool interactive) {
  const QString result = resultText.toUpper();
  // Tested before the sex, so such a text passes even for a patient without one.
  if (result.contains(QStringLiteral("FETAL"))) return true;
  const OptionsModel& o = Client().Options;
  QStringList words;
  QString who, gap;
  if (sex == QStringLiteral("M")) {
    words = o.FemaleKeywords;
    who = QStringLiteral("MALE");
    gap = QStringLiteral("  ");
  } else if (sex == QStringLiteral("F")) {
    words = o.MaleKeywords;
    who = QStringLiteral("FEMALE");
    gap = QStringLiteral(" ");
  } else {
    if (interactive) ui::prompts().message("Warning: no Gender");
    else LogMessage(QStringLiteral("No Gender"));
    return false;
  }
  // Entry 0 is not compared; keywords count from index 1. They are matched as substrings of the
  // upper-cased text, so a keyword must itself be in capitals to be found.
  for (qsizetype i = 1; i < words.size(); ++i) {
    const QString& word = words[i];
    // An empty keyword (two commas in a row) would match every result.
    if (word.isEmpty() || !result.contains(word)) continue;
    if (interactive) {
      const auto answer = ui::prompts().messageBox(
          {("Warning: word '" + word + "' found, this is a " + who + " patient. Do you wish to continue?").toStdString(),
           std::string(), ui::MsgButtons::YesNo});
      if (answer == ui::MsgResult::No) return false;
      // Yes covers this word only; a further keyword found asks again, and one No fails the whole
      // check.
      continue;
    }
    LogMessage(QStringLiteral(" Result: ") + resultText);
    LogMessage(QStringLiteral("FAIL: gender:") + sex + gap + QStringLiteral("keyword:") + word);
    return false;
  }
  return true;
}

}  // namespace tavren::client
