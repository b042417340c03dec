#pragma once
// Where each archive server setting lives in the settings store, and its default.
//
// `Setting` names the values of the Options window (named after its controls); `ServerKey` the
// other keys the server program reads and writes (service window, transfer syntax, folder
// windows). All names compare without regard to case in the store.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavren::server {

inline constexpr std::string_view kPacsApp = "PACS";

enum class Setting {
  Port,
  AEName,
  StorageNode,
  StoragePort,
  StorageAE,
  txtDrive,
  txtJPEGQuality,
  txtArchive,
  txtCache,
  chkAuotEcho,
  chkStorebyInst,
  chkDisregardDuplicates,
  chkCheckRequestNum,
  chkCheckGender,
  chkSavetoDBbeforeSaveImage,
  chkUseCallingRemoteIP,
  chkDisregardDifferentName,
  chkHospNumExist,
  chkCreateNewStudyUID,
  chkAcceptTS,
  optDisregard,
  optCreateTempID,
  optHOMIS,
  optQuillWell,
  optPalVane,
  optNone,
  optCaldmoor,
};
inline constexpr std::size_t kSettingCount = static_cast<std::size_t>(Setting::optCaldmoor) + 1;

enum class SettingKind {
  Text,           // a text box
  Check,          // a check box: "0", "1" (2 = grey)
  SameIdOption,   // option of the frame "Same ID but different Name": "1" when selected, else "0"
  CustomDbOption  // option of the frame "CustomDB": "True" when selected, else "False"
};

enum class StoredWhen {
  Change,  // at every change of the text
  Leave,   // when the box is left
  Click,   // check box click
  Select,  // an option becoming selected (its siblings are cleared)
};

struct SettingKey {
  Setting setting;
  std::string_view control;  // the control's name in the Options window
  std::string_view section;
  std::string_view key;
  std::string_view def;  // the value when the key is absent
  SettingKind kind;
  StoredWhen stored;
};

const std::array<SettingKey, kSettingCount>& settingKeys();
const SettingKey& settingKey(Setting s);

enum class ServerKey {
  txtSendTO,
  chkEnableLog,
  chkLogEvents,
  chkUpdateImageData,
  chkSendEveryMin,
  chkTraceMode,
  dtPickerStart,
  TransferSyntax,
  TransferSyntaxDesc,
  txtAdditionalTransfer,
  FolderTransmitDir,
  FolderCopyDir,
  chkCheckPeerAddress,
  Release,
  MaxAssociationsPerAE,
  MaxInflatedMB,
  MaxDataSetMB,
};
inline constexpr std::size_t kServerKeyCount = static_cast<std::size_t>(ServerKey::MaxDataSetMB) + 1;

struct ServerKeyInfo {
  ServerKey id;
  std::string_view app;
  std::string_view section;
  std::string_view key;
  std::string_view def;
};

const std::array<ServerKeyInfo, kServerKeyCount>& serverKeys();

// The stored text, or the key's default when it is absent.
std::string readServerKey(ServerKey k);
// The stored text as a check box value (empty or unreadable gives 0).
int readServerCheck(ServerKey k);
// False (with a reason) when the store cannot be written.
bool saveServerKey(ServerKey k, std::string_view value, std::string* error = nullptr);

// The most a deflated data set may inflate to, in bytes, as MaxInflatedMB sets it; a value that is
// not a positive whole number of megabytes keeps the default.
uint64_t readMaxInflatedBytes();
// The largest data set a C-STORE may bring, in bytes, as MaxDataSetMB sets it; the same rule.
uint64_t readMaxDataSetBytes();
// The most associations one calling AE title may hold at once, as MaxAssociationsPerAE sets it;
// a value that is not a positive whole number keeps the default.
int readMaxAssociationsPerAE();
// One line for each of those three keys whose stored value is not taken, naming the key, the
// value and the limit used instead; the server logs them once as it starts.
std::vector<std::string> unusableServerKeyLines();

}  // namespace tavren::server
