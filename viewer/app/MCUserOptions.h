#pragma once
// The viewer's user options: read once at start-up from the profile section "UserOptions" of the
// application "ZeltoViewer", changed in memory while the program runs, written back whole at exit.

#include <cstdint>
#include <string>

namespace tavren::viewer {

// The profile's application name and the options' section.
inline constexpr const char* kProfileApp = "ZeltoViewer";
inline constexpr const char* kUserOptionsSection = "UserOptions";

struct MCFontSettings {
  std::int32_t height = 12;
  std::int32_t weight = 400;
  std::uint8_t italic = 0;
  std::uint8_t underline = 0;
  std::uint8_t strikeOut = 0;
  std::uint8_t charSet = 0;
  std::string faceName = "Verdana";  // at most 31 characters
};

class MCUserOptions {
 public:
  // Reads every key (absent keys take their defaults), then applies the range tests.
  MCUserOptions();
  // The defaults of every key, without reading the profile.
  static const MCUserOptions& Defaults();
  // Writes all 84 keys back in the reading order; false when the profile cannot be written.
  bool Save() const;
  // Copies the two fonts and the three colours into the application's annotation defaults.
  void CopyFontsToApp() const;

  std::string GetSeriesTemplateFile() const { return seriesTemplateFile; }
  std::string GetExtDictionaryFile() const { return extDictionaryFile; }
  std::string GetHeader() const { return header; }
  std::string GetFooter() const { return footer; }

  // Colours are 0x00BBGGRR; flags hold 0 or 1.
  std::int32_t autoClose = 0;
  std::int32_t anonExports = 1;
  std::uint32_t annoColor = 65535;   // "DAnnoColor"
  std::uint32_t distColor = 255;     // "DDistColor"
  std::uint32_t angleColor = 255;    // "DAngleColor"
  std::string style = "blue";
  std::uint32_t docBgColor = 5263440;  // "DocBgColor2"
  std::uint8_t defAnnotations = 0;
  std::uint8_t rulersOn = 0;
  std::uint8_t useVfw = 0;
  std::int32_t videoSource = 0;
  MCFontSettings annoFont;
  MCFontSettings measFont;
  std::int32_t lineWidth = 1;
  std::int32_t fontSizeType = 1;
  std::int32_t fontSizeFactor = 40;
  std::uint8_t openStudyDlg = 0;
  std::uint8_t upsideDown = 0;
  std::int32_t middleScroll = 2;
  std::int32_t rightTool[3] = {4, 4, 0};     // "RightTool1".."RightTool3"
  std::int32_t middleTool[3] = {1, 0, 1};    // "MiddleTool1".."MiddleTool3"
  std::int32_t middleScrollSet[3] = {2, 2, 2};  // "MiddleScroll1".."MiddleScroll3"
  std::uint8_t singleInstance = 1;
  std::uint8_t closeOldFiles = 0;
  std::uint8_t useSeriesTemplate = 0;
  std::string seriesTemplateFile;
  std::uint8_t useDefaultWindow = 0;
  std::int32_t defaultLevel = 0;
  std::int32_t defaultWindow = 0;
  std::int32_t defaultFitPolicy = 0;
  std::int32_t defaultRotation = 0;
  std::uint8_t showDefaultAnnotations = 0;
  std::int32_t defaultFlipping = 0;
  std::int32_t extraWinType[4] = {0, 1, 3, 3};
  std::uint8_t showExtraWindow[4] = {0, 0, 0, 0};
  std::uint8_t applyProcessingToAll = 0;
  std::uint8_t applyWindowToAll = 1;
  std::uint8_t applyAnnotationsToAll = 0;
  std::uint8_t applyZoomToAll = 1;
  std::uint8_t showAnnotationsInUS = 0;
  std::uint8_t useExtDictionary = 0;
  std::string extDictionaryFile;
  std::int32_t zoomPolicy = 2;
  std::uint8_t applyPalettesToAll = 1;
  std::int32_t paraxialDistance = 4;
  std::int32_t paraxialLength = 100;
  std::uint8_t printHeader = 0;
  std::string header;
  std::uint8_t printFooter = 0;
  std::string footer;
  std::uint8_t printHeaderDate = 0;
  std::uint8_t printHeaderPageNum = 0;
  std::uint8_t printFooterDate = 0;
  std::uint8_t printFooterPageNum = 0;
  std::uint8_t asyncCStore = 0;
  std::uint8_t asyncCMove = 0;
  std::int32_t mouseSensitivity = 50;
  std::int32_t videoDriver = 0;
  std::string dbFolder;
  std::string netFolder;

 private:
  struct NoRead {};
  explicit MCUserOptions(NoRead) {}
  template <typename Visit>
  void ForEachKey(Visit&& visit);
};

// The one instance while the program runs (set by the application; none in tests that do not).
MCUserOptions* UserOptions();
// The instance, or the defaults when none is set.
const MCUserOptions& CurrentOptions();
void SetUserOptions(MCUserOptions* options);

// Integer profile values of other sections ("Tiles Layout", ...): the default when absent or
// not a number.
std::int32_t GetProfileInt(const std::string& section, const std::string& key, std::int32_t def);
bool WriteProfileInt(const std::string& section, const std::string& key, std::int32_t value);

}  // namespace tavren::viewer
