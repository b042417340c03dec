// The colour and font choosers of the prompt service: a queued answer first, else the service's
// own chooser.
#include "platform/ui/PromptService.h"
#include "platform/ui/PackedColour.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace tavren::ui {

namespace {

// Trims as well as lowers, so " OK " counts as the word "ok".
std::string Lowered(const std::string& text) { return QString::fromStdString(text).trimmed().toLower().toStdString(); }

}  // namespace

// Reads three notations of one colour: "&H80FF", "#FF8000" and "33023" all give 0x0080FF, which is
// red 255, green 128 and blue 0.
std::optional<std::uint32_t> ParseColourAnswer(const std::string& answer) {
  const QString text = QString::fromStdString(answer).trimmed();
  bool ok = false;
  std::uint32_t value = 0;
  if (text.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) {
    value = text.mid(2).toUInt(&ok, 16);
  } else if (text.startsWith(QLatin1Char('#')) && text.size() == 7) {
    // The '#' form has red first, so its outer bytes are swapped: 0xFF8000 becomes 0x0080FF. A '#'
    // text of another length goes to the decimal branch and fails there.
    const std::uint32_t rgb = text.mid(1).toUInt(&ok, 16);
    value = PackedOfRgb(rgb);
  } else {
    value = text.toUInt(&ok, 10);
  }
  // Only three channels are allowed; a value with anything in the top byte is refused, not cut
  // down.
  if (!ok || value > 0xFFFFFF) return std::nullopt;
  return value;
}

// Reads "NAME,SIZE" with optional style words: "Sans, 9.5, Bold" gives Sans at 9.5 in bold. Any
// part that cannot be read refuses the whole answer.
std::optional<FontChoice> ParseFontAnswer(const std::string& answer) {
  const QStringList parts = QString::fromStdString(answer).split(QLatin1Char(','));
  if (parts.size() < 2 || parts[0].trimmed().isEmpty()) return std::nullopt;
  FontChoice font;
  font.name = parts[0].trimmed().toStdString();
  bool ok = false;
  font.size = parts[1].trimmed().toDouble(&ok);
  if (!ok || font.size <= 0) return std::nullopt;
  // The styles may come in either order and be repeated. An empty field, as after a trailing
  // comma, is no style and refuses the answer.
  for (int i = 2; i < parts.size(); ++i) {
    const QString word = parts[i].trimmed().toLower();
    if (word == QLatin1String("bold"))
      font.bold = true;
    else if (word == QLatin1String("italic"))
      font.italic = true;
    else
      return std::nullopt;
  }
  return font;
}

// Writes a form ParseColourAnswer reads back: 0x0080FF becomes "&H000080FF", ten characters, well
// inside the buffer.
std::string ColourAnswer(std::uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof text, "&H%08X", static_cast<unsigned>(colour));
  return text;
}

// Writes the fields in the order ParseFontAnswer expects, the styles only when set.
std::string FontAnswer(const FontChoice& font) {
  std::string text = font.name + "," + QString::number(font.size).toStdString();
  if (font.bold) text += ",bold";
  if (font.italic) text += ",italic";
  return text;
}

// A queued "ok" returns the initial colour as it came, and "cancel" or an unreadable answer
// returns nothing. The transcript holds the resulting colour, not the words of the script, so an
// unreadable answer shows there as "cancel".
std::optional<std::uint32_t> PromptService::colourBox(std::uint32_t initial, const std::string& title,
                                                      QWidget* parent) {
  PromptRecord rec{PromptKind::Colour, title, title, {}, false};
  std::optional<std::uint32_t> colour;
  if (auto answer = takeAnswer()) {
    rec.scripted = true;
    const std::string word = Lowered(*answer);
    if (word == "ok")
      colour = initial;
    else if (word != "cancel")
      colour = ParseColourAnswer(*answer);
  } else {
    colour = showColour(initial, title, parent);
  }
  rec.answer = colour ? ColourAnswer(*colour) : "cancel";
  record(std::move(rec));
  return colour;
}

// Works as colourBox does, with the font notation: "ok" keeps the initial font, and an answer
// ParseFontAnswer refuses ends as a cancel.
std::optional<FontChoice> PromptService::fontBox(const FontChoice& initial, const std::string& title,
                                                 QWidget* parent) {
  PromptRecord rec{PromptKind::Font, title, title, {}, false};
  std::optional<FontChoice> font;
  if (auto answer = takeAnswer()) {
    rec.scripted = true;
    const std::string word = Lowered(*answer);
    if (word == "ok")
      font = initial;
    else if (word != "cancel")
      font = ParseFontAnswer(*answer);
  } else {
    font = showFont(initial, title, parent);
  }
  rec.answer = font ? FontAnswer(*font) : "cancel";
  record(std::move(rec));
  return font;
}

std::optional<std::uint32_t> QtPromptService::showColour(std::uint32_t initial, const std::string& title,
                                                         QWidget* parent) {
  // Only the three channels are passed on; a top byte in the initial value is dropped here.
  const QColor start = ColourOfPacked(initial);
  const QColor chosen =
      QColorDialog::getColor(start, parent, QString::fromStdString(title), QColorDialog::DontUseNativeDialog);
  // getColor tells a cancel by an invalid colour, which must not be converted as if it were black.
  if (!chosen.isValid()) return std::nullopt;
  return PackedOfColour(chosen);
}

std::optional<FontChoice> QtPromptService::showFont(const FontChoice& initial, const std::string& title,
                                                    QWidget* parent) {
  QFont start(QString::fromStdString(initial.name));
  // Qt does not accept a point size of zero or less, so such a request keeps the default size.
  if (initial.size > 0) start.setPointSizeF(initial.size);
  start.setBold(initial.bold);
  start.setItalic(initial.italic);
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, start, parent, QString::fromStdString(title),
                                            QFontDialog::DontUseNativeDialog | QFontDialog::ScalableFonts |
                                                QFontDialog::NonScalableFonts);
  // On a cancel getFont still returns a font, the starting one, so only the flag tells the two
  // apart.
  if (!ok) return std::nullopt;
  return FontChoice{chosen.family().toStdString(), chosen.pointSizeF(), chosen.bold(), chosen.italic()};
}

}  // namespace tavren::ui
