/*
 * Keeps prepared result texts in the settings store and fetches a short list of template texts
 * from the database. Saving passes a text through EncodeStoredText and reading through
 * DecodeStoredText, and both build their key with NormalResultKey, so changing the key or the
 * escaping on one side cuts off texts already stored. The template list shares none of this and is
 * queried anew on each call.
 */
#include "PreparedText.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/results/TemplateQueries.h"
#include "platform/db/Connection.h"
#include "platform/settings/Settings.h"

namespace tavren::client::resultentry {

namespace {

constexpr const char* kNormalApp = "TAVRENPACS";
constexpr const char* kNormalSection = "TEMPLATES";

}  // namespace

QString NormalResultKey(int slot, const QString& examLine) {
  return QStringLiteral("NormalInterpretation") + QString::number(slot) + QLatin1Char('-') + examLine;
}

// Walks the text one character at a time. A CR directly before an LF is skipped, so the pair
// yields a single \n, while a lone CR yields one of its own; NUL characters are dropped. Doubling
// the backslash keeps a typed \n distinct from a real line break.
QString EncodeStoredText(const QString& text) {
  QString out;
  out.reserve(text.size() + 16);
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) continue;
    else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) out += QStringLiteral("\\n");
    else if (c == QChar(0)) continue;
    else out += c;
  }
  return out;
}

QString DecodeStoredText(const QString& stored) {
  QString out;
  out.reserve(stored.size());
  for (int i = 0; i < stored.size(); ++i) {
    const QChar c = stored.at(i);
    // Both characters of an escape are consumed together, so a stored \\n gives a backslash and an
    // n, not a line break. A trailing backslash or an unknown pair is copied unchanged.
    if (c == QLatin1Char('\\') && i + 1 < stored.size()) {
      const QChar n = stored.at(i + 1);
      if (n == QLatin1Char('n')) {
        out += QLatin1Char('\n');
        ++i;
        continue;
      }
      if (n == QLatin1Char('\\')) {
        out += QLatin1Char('\\');
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

QString ReadNormalResult(int slot, const QString& examLine) {
  return DecodeStoredText(
      QString::fromStdString(GetSetting(kNormalApp, kNormalSection, NormalResultKey(slot, examLine).toStdString())));
}

bool StoreNormalResult(int slot, const QString& examLine, const QString& text, QString* error) {
  std::string why;
  if (SaveSetting(kNormalApp, kNormalSection, NormalResultKey(slot, examLine).toStdString(),
                  EncodeStoredText(text).toStdString(), &why))
    return true;
  if (error) *error = QString::fromStdString(why);
  return false;
}

std::optional<QStringList> QuickTemplates(const QString& modality, const QString& radId, const QString& sex,
                                          QString* error) {
  const db::Connection* c = Client().DBConnection;
  const db::Dialect d = c ? c->dialect() : db::Dialect(db::Backend::SQLite);
  results::TemplateFilter filter;
  // An exam without a modality lists the templates of areas without one, not every modality's.
  filter.modality = modality;
  filter.exactModality = true;
  filter.radId = radId.trimmed();
  filter.sex = sex;
  const results::ListQuery q = results::TemplateList(d, filter);
  db::Cursor rows = RunOnClient(q.statement);
  if (!rows.ok()) {
    if (error) *error = rows.error();
    return std::nullopt;
  }
  // The count is tested before next(), so no row beyond the limit is fetched; fewer rows simply
  // give a shorter list.
  QStringList texts;
  while (texts.size() < kQuickTemplateCount && rows.next()) texts << rows.text(QStringLiteral("examcode"));
  return texts;
}

}  // namespace tavren::client::resultentry
