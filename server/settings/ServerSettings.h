#pragma once
// The archive server's settings as one live object: every part of the server reads the current
// value here at each use, so a change made in the Options window takes effect at the next use.
//
// Values are kept in the settings store (application "PACS"); each change is written to the
// store at once and Settings.txt in the configuration folder is rewritten, so the file always
// mirrors the store. Settings.txt is read only on a first start (no Options key in the store),
// which carries over a file brought from another installation.
//
// Not thread-safe: it belongs to the server's logic thread.

#include <array>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "ServerSettingKeys.h"

namespace tavren::server {

// The HIS link the server opens, from the "CustomDB" options (QuillWell links nothing).
enum class HisLink { None, HOMIS, Caldmoor, PalVane };

class ServerSettings {
 public:
  using LogSink = std::function<void(const std::string&)>;

  ServerSettings();

  // Where "Settings.txt ..." errors go; by default standard error.
  void setLog(LogSink sink);

  // Fills every value: from Settings.txt into an empty store, otherwise from the store, with the
  // defaults of the key table; then the drive and port fixes. Values that loading changes are
  // stored as if their control had changed.
  void load();

  const std::string& text(Setting s) const;  // text boxes
  int value(Setting s) const;                // check boxes: 0, 1 (2 = grey)
  bool selected(Setting s) const;            // option buttons

  // Mirrors "Save image data to DB before saving image.".
  int SaveDataBeforeImage() const { return saveDataBeforeImage_; }
  // The frame "Same ID but different Name" is usable only with its check box ticked.
  bool fraSameIDEnabled() const { return value(Setting::chkDisregardDifferentName) == 1; }
  // Tested in the order HOMIS, Caldmoor, PalVane.
  HisLink hisLink() const;

  // Control events. A text box changes at every keystroke (the port and AE title are stored
  // then); the other boxes are stored when left.
  void changeText(Setting s, std::string_view text);
  // Stores a box that is left; returns the warning to show ("End with '\'" for a drive text
  // without its closing backslash), else empty. A number box holding a value out of its range,
  // an AE title the server cannot go by or an empty drive is not stored: it goes back to the
  // value in force before it was typed, and the warning names the field and what it takes. The
  // port and the AE title, stored at each keystroke, store only values that can be used and are
  // checked the same way when left.
  std::string leaveText(Setting s);
  // Why `text` cannot be the value of the box `s` ("Port to Listen On: ..." with the range; the
  // AE title: empty, over 16 characters, a backslash or a character outside the basic set; the
  // drive: empty); empty when it can, and for every other box.
  static std::string RangeProblem(Setting s, std::string_view text);
  void click(Setting s, int value);
  // Selects an option, stores it and clears its siblings' keys.
  void select(Setting s);

  // Reads Settings.txt; true when all 25 items were read, which then replace the values and are
  // stored. On any error nothing changes, and "Settings.txt " with the reason goes to the log.
  bool ImportSettings();
  // Writes Settings.txt (replacing it whole); false with the reason in the log.
  bool ExportSettings();
  // The next item of Settings.txt: the line's value part after its first ":", or `def` when that
  // part is empty. False at the end of the file.
  static bool ReadSettingsItem(std::istream& in, std::string_view def, std::string& value);

  static std::filesystem::path settingsTextFile();

 private:
  void log(const std::string& line) const;
  void store(Setting s);
  void storeAll();
  void changed();
  bool storeHasOptionsKeys() const;
  void loadFromStore();
  void applyCheck(Setting s, int v);
  void applyText(Setting s, std::string_view v);
  void applyOption(Setting s, bool on);
  void setSelected(Setting s, bool on);

  std::array<std::string, kSettingCount> text_{};
  // The text of each box when it was last left or loaded: what a refused value goes back to.
  std::array<std::string, kSettingCount> inForce_{};
  std::array<int, kSettingCount> value_{};
  int saveDataBeforeImage_ = 0;
  bool loading_ = false;
  bool storeWritten_ = false;
  LogSink log_;
};

// The server's one settings object, loaded on first use.
ServerSettings& serverSettings();
// Where the one settings object logs, its first load included; empty: standard error.
void setServerSettingsLog(ServerSettings::LogSink sink);

}  // namespace tavren::server
