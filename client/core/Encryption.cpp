#include "Encryption.h"

#include "ClientError.h"

#include "platform/settings/Settings.h"
#include "platform/text/CodePage.h"

#include <array>

namespace tavren::client {

namespace {

constexpr const char* kDefaultKey = "QUILMANTOVERB";
// A site that scrambled texts before sets its own offset; any value from 16 to 254 keeps the
// two-digit form, and unscrambling reads it from the text.
constexpr int kDefaultOffset = 0x5A;

// Windows-1252 both ways; the five codes the code page leaves undefined stand for themselves
// (U+0081 ...), as the system's conversion does, so every code from 1 to 255 goes and comes back.
const std::array<QChar, 256>& ansiChars() {
  static const std::array<QChar, 256> table = [] {
    std::array<QChar, 256> t{};
    for (int code = 0; code < 256; ++code) {
      const QString u = QString::fromStdString(text::SystemToUtf8(std::string(1, static_cast<char>(code))));
      t[code] = u.size() == 1 && u.at(0) != QChar(0xFFFD) ? u.at(0) : QChar(code);
    }
    return t;
  }();
  return table;
}

int ansiCode(QChar c) {
  const auto& t = ansiChars();
  for (int code = 0; code < 256; ++code)
    if (t[code] == c) return code;
  return '?';
}

int hexValue(const QString& digits) {
  // The leading hexadecimal number (none gives 0).
  int v = 0;
  for (QChar ch : digits) {
    const int d = QStringLiteral("0123456789ABCDEF").indexOf(ch.toUpper());
    if (d < 0) break;
    v = v * 16 + d;
  }
  return v;
}

int nextKeyPosition(int position, const QString& key) {
  const int next = position < key.size() ? position + 1 : 1;
  if (next > key.size()) throw ClientError(QStringLiteral("Invalid procedure call or argument"));
  return next;
}

}  // namespace

QString Encryption::Crypt(QString& Action, QString& Key, QString& Src) {
  QString out;
  int position = 0;
  if (Action == QLatin1String("E")) {
    int offset = CryptOffset();
    out = QStringLiteral("%1").arg(offset, 2, 16, QLatin1Char(' ')).toUpper();
    for (QChar ch : Src) {
      int v = (ansiCode(ch) + offset) % 255;
      position = nextKeyPosition(position, Key);
      v ^= ansiCode(Key.at(position - 1));
      out += QStringLiteral("%1").arg(v, 2, 16, QLatin1Char(' ')).toUpper();
      offset = v;
    }
  } else if (Action == QLatin1String("D")) {
    int offset = hexValue(Src.left(2).remove(QLatin1Char(' ')));
    for (qsizetype i = 2; i < Src.size(); i += 2) {
      const int v = hexValue(Src.mid(i, 2).remove(QLatin1Char(' ')));
      position = nextKeyPosition(position, Key);
      int t = ansiCode(Key.at(position - 1)) ^ v;
      t = t <= offset ? 255 + t - offset : t - offset;
      out += ansiChars()[t & 0xFF];
      offset = v;
    }
  }
  return out;
}

QString CryptKey() { return QString::fromStdString(GetSetting("PACS", "Encryption", "Key", kDefaultKey)); }

int CryptOffset() {
  bool ok = false;
  const int offset = QString::fromStdString(GetSetting("PACS", "Encryption", "Offset", "")).trimmed().toInt(&ok);
  return ok && offset >= 16 && offset <= 254 ? offset : kDefaultOffset;
}

}  // namespace tavren::client
