#include "ServerSettings.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>

#include "ReplaceFile.h"
#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"

namespace tavren::server {

namespace {

using S = Setting;

std::size_t idx(Setting s) { return static_cast<std::size_t>(s); }

struct FileLine {
  std::string_view label;
  Setting setting;
  std::string_view def;  // when the value part is empty
};

// Settings.txt, line by line. The file is read by position: labels are written,
// never compared.
constexpr std::array<FileLine, 25> kFileLines{{
    {"Drive:", S::txtDrive, "d:\\"},
    {"AutoEcho:", S::chkAuotEcho, "0"},
    {"StorebyInst:", S::chkStorebyInst, "0"},
    {"DisregardDuplicates:", S::chkDisregardDuplicates, "1"},
    {"DisregardDifferentName:", S::chkDisregardDifferentName, "0"},
    {"CheckRequestNum:", S::chkCheckRequestNum, "0"},
    {"CheckGender:", S::chkCheckGender, "0"},  // the same default as the store's
    {"SavetoDBbeforeSaveImage:", S::chkSavetoDBbeforeSaveImage, "1"},
    {"Port:", S::Port, "104"},
    {"AEName:", S::AEName, "TAVREN"},
    {"StorageAE:", S::StorageAE, ""},
    {"StorageNode:", S::StorageNode, ""},
    {"StoragePort:", S::StoragePort, ""},
    {"chkUseCallingRemoteIP:", S::chkUseCallingRemoteIP, "0"},
    {"optDisregard:", S::optDisregard, "False"},
    {"optCreateTempID:", S::optCreateTempID, "False"},
    {"txtJPEGQuality:", S::txtJPEGQuality, "0"},
    {"chkHospNumExist:", S::chkHospNumExist, "0"},
    {"optHOMIS:", S::optHOMIS, "False"},
    {"optQuillWell:", S::optQuillWell, "False"},
    {"optPalvane.Value:", S::optPalVane, "False"},
    {"optNone:", S::optNone, "True"},
    {"CreateNewStudyUID:", S::chkCreateNewStudyUID, "0"},
    {"txtArchive:", S::txtArchive, ""},
    {"txtCache:", S::txtCache, ""},
}};

// The order in which a load from the store fills the values; when several options of a frame
// hold "True", the last one stays selected.
// clang-format off
constexpr std::array<Setting, 26> kStoreLoadOrder{{
    S::chkAuotEcho, S::chkStorebyInst, S::chkDisregardDuplicates, S::chkDisregardDifferentName,
    S::chkCheckRequestNum, S::chkCheckGender, S::chkSavetoDBbeforeSaveImage, S::optHOMIS,
    S::optQuillWell, S::optPalVane, S::optCaldmoor, S::optNone, S::Port, S::AEName, S::StorageAE,
    S::StorageNode, S::StoragePort, S::optDisregard, S::optCreateTempID, S::txtDrive,
    S::txtJPEGQuality, S::chkHospNumExist, S::chkUseCallingRemoteIP, S::chkCreateNewStudyUID,
    S::txtArchive, S::txtCache}};
// clang-format on

constexpr std::string_view kDefaultDrive = "D:\\IMAGES\\";

bool isOption(Setting s) {
  const auto k = settingKey(s).kind;
  return k == SettingKind::SameIdOption || k == SettingKind::CustomDbOption;
}

// A check box holds 0, 1 or 2; anything else is refused.
std::optional<int> checkValue(std::string_view text) {
  const double v = vb::BankersRound(vb::Val(text));
  if (v < 0 || v > 2) return std::nullopt;
  return static_cast<int>(v);
}

// The JPEG quality box shows the number its text stands for.
std::string decimalForm(std::string_view text) { return vb::NumberText(vb::Val(text)); }

std::string storedForm(const SettingKey& k, const std::string& text, int value) {
  switch (k.kind) {
    case SettingKind::Text:
      return text;
    case SettingKind::Check:
      return std::to_string(value);
    case SettingKind::SameIdOption:
      return value ? "1" : "0";
    case SettingKind::CustomDbOption:
      return value ? "True" : "False";
  }
  return text;
}

// The number boxes of the window with their captions and ranges; an empty text is allowed
// where the setting may be left unset. A box whose 0 stands for "none" says so.
struct NumberBox {
  Setting setting;
  std::string_view caption;
  long low, high;
  bool emptyAllowed;
  std::string_view zeroMeans;  // with low 0: what 0 stands for
};
constexpr NumberBox kNumberBoxes[] = {
    {S::Port, "Port to Listen On", 1, 65535, false, {}},
    {S::StoragePort, "Port Number (Remote SCP Storage)", 1, 65535, true, {}},
    {S::txtJPEGQuality, "JPEG Quality", 0, 100, false, "no JPEG"},
};

constexpr std::size_t kMaxAETitle = 16;

std::string trimmedBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// An AE title is at most 16 characters of the basic set, blanks at its ends aside, and never
// holds a backslash (it would split the value) or a control character.
bool usableAETitle(std::string_view text) {
  const std::string t = trimmedBlanks(text);
  if (t.empty() || t.size() > kMaxAETitle) return false;
  for (const char c : t)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E || c == '\\') return false;
  return true;
}

}  // namespace

ServerSettings::ServerSettings() = default;

std::string ServerSettings::RangeProblem(Setting s, std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\" is not allowed; ";
  if (s == S::AEName) {
    if (usableAETitle(text)) return {};
    return "This Application Entity Title: " + quoted + "enter 1 to " + std::to_string(kMaxAETitle) +
           " characters (letters, digits, blanks or punctuation other than a backslash).";
  }
  if (s == S::txtDrive) {
    if (!trimmedBlanks(text).empty()) return {};
    return "Drive: " + quoted + "enter the drive or folder new images are stored under, such as D:\\IMAGES\\.";
  }
  for (const NumberBox& box : kNumberBoxes) {
    if (box.setting != s) continue;
    const std::string t = trimmedBlanks(text);
    if (t.empty() && box.emptyAllowed) return {};
    bool whole = !t.empty() && t.size() <= 9;
    for (const char c : t) whole = whole && c >= '0' && c <= '9';
    if (whole) {
      const long v = std::stol(t);
      if (v >= box.low && v <= box.high) return {};
    }
    const long low = box.zeroMeans.empty() ? box.low : 1;
    return std::string(box.caption) + ": " + quoted + "enter a whole number from " + std::to_string(low) + " to " +
           std::to_string(box.high) +
           (box.zeroMeans.empty() ? "" : ", or 0 for " + std::string(box.zeroMeans)) +
           (box.emptyAllowed ? ", or leave it empty." : ".");
  }
  return {};
}

void ServerSettings::setLog(LogSink sink) { log_ = std::move(sink); }

void ServerSettings::log(const std::string& line) const {
  if (log_)
    log_(line);
  else
    std::cerr << line << '\n';
}

std::filesystem::path ServerSettings::settingsTextFile() {
  return files::configDir() / "Settings.txt";
}

const std::string& ServerSettings::text(Setting s) const { return text_[idx(s)]; }
int ServerSettings::value(Setting s) const { return value_[idx(s)]; }
bool ServerSettings::selected(Setting s) const { return isOption(s) && value_[idx(s)] != 0; }

HisLink ServerSettings::hisLink() const {
  if (selected(S::optHOMIS)) return HisLink::HOMIS;
  if (selected(S::optCaldmoor)) return HisLink::Caldmoor;
  if (selected(S::optPalVane)) return HisLink::PalVane;
  return HisLink::None;
}

void ServerSettings::store(Setting s) {
  const auto& k = settingKey(s);
  std::string error;
  if (!SaveSetting(kPacsApp, k.section, k.key, storedForm(k, text_[idx(s)], value_[idx(s)]),
                   &error))
    log("Settings " + std::string(k.key) + ": " + error);
  storeWritten_ = true;
}

void ServerSettings::storeAll() {
  for (const auto& line : kFileLines) store(line.setting);
  // An imported option clears the keys of its siblings that the file does not carry.
  if (selected(S::optHOMIS) || selected(S::optQuillWell) || selected(S::optPalVane) ||
      selected(S::optNone))
    store(S::optCaldmoor);
}

void ServerSettings::changed() {
  if (!loading_) ExportSettings();
}

void ServerSettings::setSelected(Setting s, bool on) {
  if (!on) {
    value_[idx(s)] = 0;
    return;
  }
  const auto kind = settingKey(s).kind;
  for (const auto& k : settingKeys())
    if (k.kind == kind) value_[idx(k.setting)] = 0;
  value_[idx(s)] = 1;
}

void ServerSettings::changeText(Setting s, std::string_view text) {
  const auto& k = settingKey(s);
  if (k.kind != SettingKind::Text || text_[idx(s)] == text) return;
  text_[idx(s)] = std::string(text);
  // While the port is typed its text is in force, but only a port in range is stored.
  if (k.stored == StoredWhen::Change && (loading_ || RangeProblem(s, text).empty())) {
    store(s);
    changed();
  }
}

std::string ServerSettings::leaveText(Setting s) {
  const auto& k = settingKey(s);
  if (k.kind != SettingKind::Text) return {};
  if (std::string problem = RangeProblem(s, text_[idx(s)]); !problem.empty()) {
    // Back to the value the box held before it was typed into; the port stored the keystrokes
    // in range on the way, so it is stored again.
    text_[idx(s)] = inForce_[idx(s)];
    if (k.stored == StoredWhen::Change) {
      store(s);
      changed();
    }
    return problem;
  }
  inForce_[idx(s)] = text_[idx(s)];
  if (k.stored != StoredWhen::Leave) return {};
  std::string warning;
  const std::string& t = text_[idx(s)];
  if (s == S::txtDrive && (t.empty() || t.back() != '\\')) warning = "End with '\\'";
  store(s);
  changed();
  return warning;
}

void ServerSettings::click(Setting s, int v) {
  if (settingKey(s).kind != SettingKind::Check || v < 0 || v > 2) return;
  value_[idx(s)] = v;
  store(s);
  if (s == S::chkSavetoDBbeforeSaveImage) saveDataBeforeImage_ = v;
  changed();
}

void ServerSettings::select(Setting s) {
  if (!isOption(s) || selected(s)) return;
  setSelected(s, true);
  const auto kind = settingKey(s).kind;
  for (const auto& k : settingKeys())
    if (k.kind == kind) store(k.setting);
  changed();
}

// Loading puts values into the controls; a value that differs from what the control showed
// runs the control's handler, which stores it.
void ServerSettings::applyCheck(Setting s, int v) {
  if (value_[idx(s)] != v) click(s, v);
}

void ServerSettings::applyText(Setting s, std::string_view v) {
  if (settingKey(s).stored == StoredWhen::Change)
    changeText(s, v);
  else
    text_[idx(s)] = std::string(v);
}

void ServerSettings::applyOption(Setting s, bool on) {
  if (on)
    select(s);
  else
    setSelected(s, false);
}

bool ServerSettings::storeHasOptionsKeys() const {
  for (const auto& k : settingKeys())
    if (QuerySetting(kPacsApp, k.section, k.key)) return true;
  return false;
}

void ServerSettings::loadFromStore() {
  // Read every key before applying any: selecting an option rewrites its siblings' keys.
  std::array<std::string, kSettingCount> stored;
  for (const auto& k : settingKeys())
    stored[idx(k.setting)] = GetSetting(kPacsApp, k.section, k.key, k.def);

  for (Setting s : kStoreLoadOrder) {
    const auto& k = settingKey(s);
    const std::string& v = stored[idx(s)];
    switch (k.kind) {
      case SettingKind::Text:
        applyText(s, s == S::txtJPEGQuality ? decimalForm(v) : v);
        break;
      case SettingKind::Check:
        // A number a check box cannot show falls back to the key's default.
        applyCheck(s, checkValue(v).value_or(checkValue(k.def).value_or(0)));
        break;
      case SettingKind::SameIdOption:
        applyOption(s, vb::Val(v) == 1);
        break;
      case SettingKind::CustomDbOption:
        applyOption(s, v == "True");
        break;
    }
  }
}

void ServerSettings::load() {
  loading_ = true;
  storeWritten_ = false;

  if (storeHasOptionsKeys() || !ImportSettings()) loadFromStore();

  const auto& accept = settingKey(S::chkAcceptTS);
  applyCheck(S::chkAcceptTS,
             checkValue(GetSetting(kPacsApp, accept.section, accept.key, accept.def)).value_or(0));
  saveDataBeforeImage_ = value(S::chkSavetoDBbeforeSaveImage);

  const std::string& drive = text(S::txtDrive);
  if (drive.empty() || drive == "0") {
    text_[idx(S::txtDrive)] = std::string(kDefaultDrive);
    store(S::txtDrive);
  }
  if (text(S::Port).empty()) changeText(S::Port, "104");

  loading_ = false;
  inForce_ = text_;
  if (storeWritten_) ExportSettings();
}

bool ServerSettings::ReadSettingsItem(std::istream& in, std::string_view def, std::string& value) {
  std::string line;
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const auto colon = line.find(':');
  value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
  if (value.empty()) value = std::string(def);
  return true;
}

bool ServerSettings::ImportSettings() {
  std::ifstream in(settingsTextFile(), std::ios::binary);
  if (!in) {
    const int err = errno;
    log("Settings.txt " + std::string(err == ENOENT ? "File not found" : std::strerror(err)));
    return false;
  }

  if (in.peek() == '#') {
    std::string note;
    std::getline(in, note);
  }
  // Read everything first: a short or faulty file changes nothing.
  std::array<std::string, kFileLines.size()> items;
  for (std::size_t i = 0; i < kFileLines.size(); ++i) {
    const auto& line = kFileLines[i];
    if (!ReadSettingsItem(in, line.def, items[i])) {
      log("Settings.txt Input past end of file");
      return false;
    }
    if (settingKey(line.setting).kind == SettingKind::Check && !checkValue(items[i])) {
      log("Settings.txt Invalid property value");
      return false;
    }
  }

  for (std::size_t i = 0; i < kFileLines.size(); ++i) {
    const Setting s = kFileLines[i].setting;
    const std::string& v = items[i];
    switch (settingKey(s).kind) {
      case SettingKind::Text:
        text_[idx(s)] = s == S::txtJPEGQuality ? decimalForm(v) : v;
        break;
      case SettingKind::Check:
        value_[idx(s)] = *checkValue(v);
        break;
      case SettingKind::SameIdOption:
      case SettingKind::CustomDbOption:
        setSelected(s, v == "True");
        break;
    }
  }
  saveDataBeforeImage_ = value(S::chkSavetoDBbeforeSaveImage);
  storeAll();
  inForce_ = text_;
  return true;
}

bool ServerSettings::ExportSettings() {
  // The 25 labelled lines alone, read back by position. (The reader still passes over a first
  // line opening with "#", which earlier exports began with.)
  std::string content;
  for (const auto& line : kFileLines) {
    const auto& k = settingKey(line.setting);
    content += line.label;
    if (k.kind == SettingKind::Text)
      content += text(line.setting);
    else if (k.kind == SettingKind::Check)
      content += std::to_string(value(line.setting));
    else
      content += selected(line.setting) ? "True" : "False";
    content += "\r\n";
  }

  const auto target = settingsTextFile();
  std::string error;
  if (!files::ensureDir(target.parent_path(), &error)) {
    log("Settings.txt " + error);
    return false;
  }
  if (!replaceFile(target, content, &error)) {
    log("Settings.txt " + error);
    return false;
  }
  return true;
}

namespace {
ServerSettings::LogSink& serverLogSink() {
  static ServerSettings::LogSink sink;
  return sink;
}
}  // namespace

void setServerSettingsLog(ServerSettings::LogSink sink) { serverLogSink() = std::move(sink); }

ServerSettings& serverSettings() {
  static ServerSettings* settings = [] {
    auto* s = new ServerSettings;
    // The sink is looked up at each line: the server's log may be set (and gone) after the
    // one settings object was made.
    s->setLog([](const std::string& line) {
      if (const auto& sink = serverLogSink()) sink(line);
      else std::cerr << line << '\n';
    });
    s->load();
    return s;
  }();
  return *settings;
}

}  // namespace tavren::server
