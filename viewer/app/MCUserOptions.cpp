/*
 * Ties the fields of the options object to text values in the profile section. One table,
 * ForEachKey, names each key with its kind, default and field, and both the reading constructor
 * and Save walk it, so a key added there is loaded and stored alike. The constructor repairs
 * out-of-range values once the walk is done. The object in use is reached through one shared
 * pointer that the application sets; until then CurrentOptions falls back to the built-in
 * defaults.
 */
#include "viewer/app/MCUserOptions.h"

#include "platform/settings/Settings.h"

#include <QString>

#include <charconv>
#include <optional>
#include <type_traits>
#include <functional>

namespace tavren::viewer {

namespace {

// Tells a visitor what the untyped field pointer refers to: Int an int32, Colour a uint32, Flag
// and Byte a uint8, Text a std::string. The casts in the constructor and in Save rely on this
// pairing.
enum class Kind { Int, Flag, Byte, Colour, Text };

// A stored integer: a decimal number, possibly negative; anything else counts as absent.
std::optional<std::int64_t> ParseInt(const std::string& text) {
  std::int64_t v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  auto [p, ec] = std::from_chars(b, e, v);
  // from_chars stops at the first character that is no digit, so "12px" leaves p short of e and is
  // refused; a leading blank or plus sign, or a number beyond 64 bits, fails through ec.
  if (ec != std::errc() || p != e || text.empty()) return std::nullopt;
  return v;
}

// Hands back the full 64-bit number; narrowing is left to the caller, since it differs by kind.
std::int64_t ReadInt(const std::string& key, std::int64_t def) {
  auto v = QuerySetting(kProfileApp, kUserOptionsSection, key);
  if (!v) return def;
  auto n = ParseInt(*v);
  return n ? *n : def;
}

// A face name keeps at most 31 wide characters, as its fixed field did.
std::string FitFace(const std::string& face) {
  // The length is counted in UTF-16 units, not in the bytes of the UTF-8 string, so accented
  // letters do not shorten the limit.
  const QString q = QString::fromStdString(face);
  return q.size() > 31 ? q.left(31).toStdString() : face;
}

// Returned by reference so that SetUserOptions can assign the same pointer the readers see.
MCUserOptions*& Instance() {
  static MCUserOptions* options = nullptr;
  return options;
}

}  // namespace

// Visits every key in the reading order with its kind, default and field.
template <typename Visit>
void MCUserOptions::ForEachKey(Visit&& visit) {
  // Each helper fixes the pairing of field type and kind. Numeric defaults reach the visitor as
  // int32 and text defaults as const char*, which is what the constructor branches on.
  auto i = [&](const char* k, std::int32_t& f, std::int32_t d) { visit(k, Kind::Int, &f, d); };
  auto fl = [&](const char* k, std::uint8_t& f, std::int32_t d) { visit(k, Kind::Flag, &f, d); };
  auto by = [&](const char* k, std::uint8_t& f, std::int32_t d) { visit(k, Kind::Byte, &f, d); };
  auto c = [&](const char* k, std::uint32_t& f, std::int32_t d) { visit(k, Kind::Colour, &f, d); };
  auto t = [&](const char* k, std::string& f, const char* d) { visit(k, Kind::Text, &f, d); };
  // The key is built in a temporary string that lives only for the one visit call, so a visitor
  // must not keep the pointer. The prefix "Anno" gives "AnnoHeight" to "AnnoCharFont".
  auto font = [&](const char* prefix, MCFontSettings& f) {
    const std::string p = prefix;
    i((p + "Height").c_str(), f.height, 12);
    i((p + "Weight").c_str(), f.weight, 400);
    by((p + "Italic").c_str(), f.italic, 0);
    by((p + "Underline").c_str(), f.underline, 0);
    by((p + "StrikeOut").c_str(), f.strikeOut, 0);
    by((p + "CharSet1").c_str(), f.charSet, 0);
    t((p + "CharFont").c_str(), f.faceName, "Verdana");
  };
  // These defaults repeat the member initialisers in the header, which Defaults() relies on;
  // change both together.
  i("AutoClose", autoClose, 0);
  i("AnonExports", anonExports, 1);
  // Read as 0x00BBGGRR, 65535 is yellow, 255 is red and 5263440 (0x505050) is a grey with 80 in
  // each channel.
  c("DAnnoColor", annoColor, 65535);
  c("DDistColor", distColor, 255);
  c("DAngleColor", angleColor, 255);
  t("Style", style, "blue");
  c("DocBgColor2", docBgColor, 5263440);
  fl("DefAnnotations", defAnnotations, 0);
  fl("RulersOn", rulersOn, 0);
  font("Anno", annoFont);
  font("Meas", measFont);
  i("LineWidth", lineWidth, 1);
  fl("UseVfw", useVfw, 0);
  i("VideoSource", videoSource, 0);
  i("FontSizeType", fontSizeType, 1);
  i("FontSizeFactor", fontSizeFactor, 40);
  fl("OpenStudyDlg", openStudyDlg, 0);
  fl("UpsideDown", upsideDown, 0);
  i("MiddleScroll", middleScroll, 2);
  for (int s = 0; s < 3; ++s) {
    const std::string n = std::to_string(s + 1);
    static const std::int32_t right[3] = {4, 4, 0}, middle[3] = {1, 0, 1};
    i(("RightTool" + n).c_str(), rightTool[s], right[s]);
    i(("MiddleTool" + n).c_str(), middleTool[s], middle[s]);
    i(("MiddleScroll" + n).c_str(), middleScrollSet[s], 2);
  }
  fl("SingleInstance", singleInstance, 1);
  fl("CloseOldFiles", closeOldFiles, 0);
  fl("UseSeriesTemplate", useSeriesTemplate, 0);
  t("SeriesTemplateFile", seriesTemplateFile, "");
  fl("UseDefaultWindow", useDefaultWindow, 0);
  i("DefaultLevel", defaultLevel, 0);
  i("DefaultWindow", defaultWindow, 0);
  i("DefaultFitPolicy", defaultFitPolicy, 0);
  i("DefaultRotation", defaultRotation, 0);
  fl("ShowDefaultAnnotations", showDefaultAnnotations, 0);
  i("DefaultFlipping", defaultFlipping, 0);
  for (int w = 0; w < 4; ++w) {
    // The blanks belong to the stored names: w = 0 gives "ExtraWin1 Type" and "Show ExtraWindow1".
    static const std::int32_t types[4] = {0, 1, 3, 3};
    const std::string n = std::to_string(w + 1);
    i(("ExtraWin" + n + " Type").c_str(), extraWinType[w], types[w]);
    fl(("Show ExtraWindow" + n).c_str(), showExtraWindow[w], 0);
  }
  fl("Apply Processing To All", applyProcessingToAll, 0);
  fl("Apply Window To All", applyWindowToAll, 1);
  fl("Apply Annotations To All", applyAnnotationsToAll, 0);
  fl("Apply Zoom To All", applyZoomToAll, 1);
  fl("Apply Palettes To All", applyPalettesToAll, 1);
  fl("Show Annotations In US", showAnnotationsInUS, 0);
  fl("UseExtDictionary", useExtDictionary, 0);
  t("ExtDictionaryFile", extDictionaryFile, "");
  i("Zoom Policy", zoomPolicy, 2);
  i("Paraxial Distance", paraxialDistance, 4);
  i("Paraxial Length", paraxialLength, 100);
  fl("Print Header", printHeader, 0);
  t("Header", header, "");
  fl("Print Footer", printFooter, 0);
  t("Footer", footer, "");
  fl("Print Header Date", printHeaderDate, 0);
  fl("Print Header PageNum", printHeaderPageNum, 0);
  fl("Print Footer Date", printFooterDate, 0);
  fl("Print Footer PageNum", printFooterPageNum, 0);
  fl("Use Asynchronous CStore", asyncCStore, 0);
  fl("Use Asynchronous CMove", asyncCMove, 0);
  i("Mouse Sensitivity", mouseSensitivity, 50);
  i("Video Driver", videoDriver, 0);
  t("DB Folder", dbFolder, "");
  t("Net Folder", netFolder, "");
}

MCUserOptions::MCUserOptions() {
  ForEachKey([](const char* key, Kind kind, void* field, auto def) {
    // The visitor is instantiated once per default type; without the compile-time branch the text
    // version would not compile, as ReadInt takes no string default.
    if constexpr (std::is_same_v<decltype(def), const char*>) {
      *static_cast<std::string*>(field) = GetSetting(kProfileApp, kUserOptionsSection, key, def);
    } else {
      const std::int64_t v = ReadInt(key, def);
      switch (kind) {
        // A registry integer is 32 bits wide: larger stored numbers keep their low 32 bits.
        case Kind::Int: *static_cast<std::int32_t*>(field) = static_cast<std::int32_t>(v); break;
        case Kind::Colour: *static_cast<std::uint32_t*>(field) = static_cast<std::uint32_t>(v); break;
        // Tested after narrowing to 32 bits: 2 becomes 1, while 4294967296 becomes 0.
        case Kind::Flag: *static_cast<std::uint8_t*>(field) = static_cast<std::int32_t>(v) != 0; break;
        // Keeps the low eight bits: 256 becomes 0 and -1 becomes 255.
        case Kind::Byte: *static_cast<std::uint8_t*>(field) = static_cast<std::uint8_t>(v & 0xFF); break;
        case Kind::Text: break;
      }
    }
  });
  annoFont.faceName = FitFace(annoFont.faceName);
  measFont.faceName = FitFace(measFont.faceName);
  // A value outside the range goes back to the default, not to the nearest limit: a factor of 60
  // becomes 40, while 12 and 48 are kept.
  if (fontSizeType < 0 || fontSizeType > 1) fontSizeType = 1;
  if (fontSizeFactor < 12 || fontSizeFactor > 48) fontSizeFactor = 40;
}

bool MCUserOptions::Save() const {
  bool ok = true;
  // The visit only reads the fields here.
  const_cast<MCUserOptions*>(this)->ForEachKey([&](const char* key, Kind kind, void* field, auto) {
    std::string value;
    switch (kind) {
      case Kind::Int: value = std::to_string(*static_cast<std::int32_t*>(field)); break;
      // Colours go back as the signed 32-bit integer the profile holds.
      case Kind::Colour:
        // 0xFFFFFFFF is written as "-1", which the constructor turns back into the same colour.
        value = std::to_string(static_cast<std::int32_t>(*static_cast<std::uint32_t*>(field)));
        break;
      case Kind::Flag: value = *static_cast<std::uint8_t*>(field) ? "1" : "0"; break;
      case Kind::Byte: value = std::to_string(*static_cast<std::uint8_t*>(field)); break;
      case Kind::Text: value = *static_cast<std::string*>(field); break;
    }
    // The call stands left of && so that the remaining keys are still written after one has
    // failed.
    ok = SaveSetting(kProfileApp, kUserOptionsSection, key, value) && ok;
  });
  return ok;
}

const MCUserOptions& MCUserOptions::Defaults() {
  // The NoRead constructor leaves the member initialisers as they are; the object is built on the
  // first call.
  static const MCUserOptions defaults{NoRead{}};
  return defaults;
}

MCUserOptions* UserOptions() { return Instance(); }
const MCUserOptions& CurrentOptions() { return Instance() ? *Instance() : MCUserOptions::Defaults(); }
// Stores the pointer without deleting the former object, so ownership stays with the caller; null
// brings CurrentOptions back to the defaults.
void SetUserOptions(MCUserOptions* options) { Instance() = options; }

std::int32_t GetProfileInt(const std::string& section, const std::string& key, std::int32_t def) {
  auto v = QuerySetting(kProfileApp, section, key);
  if (!v) return def;
  auto n = ParseInt(*v);
  // A number wider than 32 bits keeps its low 32 bits, as the integer options do.
  return n ? static_cast<std::int32_t>(*n) : def;
}

bool WriteProfileInt(const std::string& section, const std::string& key, std::int32_t value) {
  return SaveSetting(kProfileApp, section, key, std::to_string(value));
}

}  // namespace tavren::viewer
