#include "ServerSettingKeys.h"

#include "platform/dicomcore/DataSetScan.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"

#include <charconv>

namespace tavren::server {

namespace {
using K = SettingKind;
using W = StoredWhen;
using S = Setting;

constexpr std::array<SettingKey, kSettingCount> kSettings{{
    {S::Port, "Port", "SERVER", "PORT", "104", K::Text, W::Change},
    {S::AEName, "AEName", "SERVER", "AEName", "TAVREN", K::Text, W::Change},
    {S::StorageNode, "StorageNode", "SERVER", "StorageNode", "", K::Text, W::Leave},
    {S::StoragePort, "StoragePort", "SERVER", "StoragePort", "", K::Text, W::Leave},
    {S::StorageAE, "StorageAE", "SERVER", "StorageAE", "", K::Text, W::Leave},
    {S::txtDrive, "txtDrive", "SERVER", "ServerDrive", "D:\\IMAGES\\", K::Text, W::Leave},
    {S::txtJPEGQuality, "txtJPEGQuality", "SERVER", "JPEGQuality", "0", K::Text, W::Leave},
    // The archive and cache folders are kept in the store like their neighbours: the store, not
    // Settings.txt, is what a restart reads.
    {S::txtArchive, "txtArchive", "SERVER", "txtArchive", "", K::Text, W::Leave},
    {S::txtCache, "txtCache", "SERVER", "txtCache", "", K::Text, W::Leave},
    {S::chkAuotEcho, "chkAuotEcho", "SERVER", "chkAuotEcho", "0", K::Check, W::Click},
    {S::chkStorebyInst, "chkStorebyInst", "SERVER", "chkStorebyInst", "1", K::Check, W::Click},
    {S::chkDisregardDuplicates, "chkDisregardDuplicates", "SERVER", "chkDisregardDuplicates", "1",
     K::Check, W::Click},
    {S::chkCheckRequestNum, "chkCheckRequestNum", "SERVER", "chkCheckRequestNum", "0", K::Check,
     W::Click},
    {S::chkCheckGender, "chkCheckGender", "SERVER", "chkCheckGender", "0", K::Check, W::Click},
    {S::chkSavetoDBbeforeSaveImage, "chkSavetoDBbeforeSaveImage", "SERVER",
     "chkSavetoDBbeforeSaveImage", "1", K::Check, W::Click},
    {S::chkUseCallingRemoteIP, "chkUseCallingRemoteIP", "SERVER", "chkUseCallingRemoteIP", "0",
     K::Check, W::Click},
    {S::chkDisregardDifferentName, "chkDisregardDifferentName", "Main", "chkDisregardDifferentName",
     "0", K::Check, W::Click},
    {S::chkHospNumExist, "chkHospNumExist", "Main", "chkHospNumExist", "0", K::Check, W::Click},
    {S::chkCreateNewStudyUID, "chkCreateNewStudyUID", "Main", "chkCreateNewStudyUID", "0", K::Check,
     W::Click},
    {S::chkAcceptTS, "chkAcceptTS", "Main", "chkAcceptTS", "0", K::Check, W::Click},
    {S::optDisregard, "optDisregard", "Main", "optDisregard", "1", K::SameIdOption, W::Select},
    {S::optCreateTempID, "optCreateTempID", "Main", "optCreateTempID", "0", K::SameIdOption,
     W::Select},
    {S::optHOMIS, "optHOMIS", "Main", "optHOMIS", "False", K::CustomDbOption, W::Select},
    {S::optQuillWell, "optQuillWell", "Main", "optQuillWell", "False", K::CustomDbOption,
     W::Select},
    {S::optPalVane, "optPalVane", "Main", "optPalVane", "False", K::CustomDbOption, W::Select},
    {S::optNone, "optNone", "Main", "optNone", "False", K::CustomDbOption, W::Select},
    {S::optCaldmoor, "optCaldmoor", "Main", "optCaldmoor", "False", K::CustomDbOption, W::Select},
}};

constexpr std::array<ServerKeyInfo, kServerKeyCount> kServerKeys{{
    {ServerKey::txtSendTO, kPacsApp, "SERVER", "txtSendTO", ""},
    {ServerKey::chkEnableLog, kPacsApp, "SERVER", "chkEnableLog", "1"},
    {ServerKey::chkLogEvents, kPacsApp, "SERVER", "chkLogEvents", "0"},
    {ServerKey::chkUpdateImageData, kPacsApp, "SERVER", "chkUpdateImageData", "0"},
    {ServerKey::chkSendEveryMin, kPacsApp, "SERVER", "chkSendEveryMin", "0"},
    {ServerKey::chkTraceMode, kPacsApp, "SERVER", "chkTraceMode", "0"},
    {ServerKey::dtPickerStart, kPacsApp, "SERVER", "dtPickerStart", ""},
    {ServerKey::TransferSyntax, kPacsApp, "Server", "TransferSyntax", ""},
    {ServerKey::TransferSyntaxDesc, kPacsApp, "Server", "TransferSyntaxDesc", ""},
    {ServerKey::txtAdditionalTransfer, kPacsApp, "Server", "txtAdditionalTransfer", ""},
    {ServerKey::FolderTransmitDir, "TAVRENSERVER", "FolderTransmit", "txtDir", "c:\\temp"},
    {ServerKey::FolderCopyDir, "TAVRENSERVER", "FolderTransmit2", "txtDir", "c:\\temp"},
    // 1: a RemoteAETs row with an address answers queries and retrieves only from that address.
    {ServerKey::chkCheckPeerAddress, kPacsApp, "SERVER", "chkCheckPeerAddress", "1"},
    // "2014", "2016", "2021": the server runs as that earlier release; anything else: the current.
    {ServerKey::Release, kPacsApp, "SERVER", "Release", ""},
    // The most associations one calling AE title may hold at once: the rest of the listener's 50
    // stay open to the other peers. A value that is not a positive number keeps the default.
    {ServerKey::MaxAssociationsPerAE, kPacsApp, "SERVER", "MaxAssociationsPerAE", "20"},
    // A deflated data set that inflates past this many megabytes is refused unread, at receive and
    // wherever the server reads a file: a small object that would fill the memory and the disc.
    {ServerKey::MaxInflatedMB, kPacsApp, "SERVER", "MaxInflatedMB", "512"},
    // A received data set larger than this many megabytes is refused as it arrives (C000, its
    // Error Comment naming the limit) and nothing of it is kept: far above the largest real
    // objects, well below what would fill the archive's disc by accident.
    {ServerKey::MaxDataSetMB, kPacsApp, "SERVER", "MaxDataSetMB", "4096"},
}};
static_assert(dicom::kDefaultMaxInflatedBytes == uint64_t(512) << 20, "MaxInflatedMB's default is the suite's");

constexpr bool tablesInOrder() {
  for (std::size_t i = 0; i < kSettings.size(); ++i)
    if (static_cast<std::size_t>(kSettings[i].setting) != i) return false;
  for (std::size_t i = 0; i < kServerKeys.size(); ++i)
    if (static_cast<std::size_t>(kServerKeys[i].id) != i) return false;
  return true;
}
static_assert(tablesInOrder(), "key tables must follow their enums");

}  // namespace

const std::array<SettingKey, kSettingCount>& settingKeys() { return kSettings; }

const SettingKey& settingKey(Setting s) { return kSettings[static_cast<std::size_t>(s)]; }

const std::array<ServerKeyInfo, kServerKeyCount>& serverKeys() { return kServerKeys; }

std::string readServerKey(ServerKey k) {
  const auto& info = kServerKeys[static_cast<std::size_t>(k)];
  return GetSetting(info.app, info.section, info.key, info.def);
}

int readServerCheck(ServerKey k) {
  const double v = vb::BankersRound(vb::Val(readServerKey(k)));
  return v >= -32768 && v <= 32767 ? static_cast<int>(v) : 0;
}

namespace {

constexpr uint64_t kMostMegabytes = uint64_t(1) << 20;  // a terabyte: the byte count cannot overflow

// A positive whole number no larger than `most`, blanks at its ends aside; 0 for any other text.
uint64_t positiveIn(std::string text, uint64_t most) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  const std::size_t first = text.find_first_not_of(" \t");
  uint64_t n = 0;
  const char* begin = text.data() + (first == std::string::npos ? text.size() : first);
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), n);
  return ec != std::errc() || end != text.data() + text.size() || n > most ? 0 : n;
}

// A usable number of megabytes in bytes; 0 for any other text.
uint64_t megabytesIn(std::string text) { return positiveIn(std::move(text), kMostMegabytes) << 20; }

// A usable count of associations; 0 for any other text.
int associationsIn(std::string text) { return static_cast<int>(positiveIn(std::move(text), 0x7FFFFFFF)); }

const ServerKeyInfo& info(ServerKey k) { return kServerKeys[static_cast<std::size_t>(k)]; }

// The key's value in bytes; its default where the value is not a usable number of megabytes.
uint64_t readMegabytes(ServerKey k) {
  const uint64_t bytes = megabytesIn(readServerKey(k));
  return bytes ? bytes : megabytesIn(std::string(info(k).def));
}

}  // namespace

uint64_t readMaxInflatedBytes() { return readMegabytes(ServerKey::MaxInflatedMB); }

uint64_t readMaxDataSetBytes() { return readMegabytes(ServerKey::MaxDataSetMB); }

int readMaxAssociationsPerAE() {
  const int n = associationsIn(readServerKey(ServerKey::MaxAssociationsPerAE));
  return n ? n : associationsIn(std::string(info(ServerKey::MaxAssociationsPerAE).def));
}

std::vector<std::string> unusableServerKeyLines() {
  std::vector<std::string> lines;
  const auto note = [&](ServerKey k, const std::string& wanted, const std::string& used) {
    const ServerKeyInfo& i = info(k);
    lines.push_back(std::string(i.key) + " \"" + readServerKey(k) + "\" under [" + std::string(i.section) + "] in " +
                    std::string(i.app) + ".ini is not " + wanted + ": " + used + " is used instead.");
  };
  for (const ServerKey k : {ServerKey::MaxInflatedMB, ServerKey::MaxDataSetMB})
    if (!megabytesIn(readServerKey(k)))
      note(k, "a whole number of megabytes from 1 to " + std::to_string(kMostMegabytes), std::to_string(readMegabytes(k) >> 20) + " MB");
  if (!associationsIn(readServerKey(ServerKey::MaxAssociationsPerAE)))
    note(ServerKey::MaxAssociationsPerAE, "a whole number from 1 up", std::to_string(readMaxAssociationsPerAE()));
  return lines;
}

bool saveServerKey(ServerKey k, std::string_view value, std::string* error) {
  const auto& info = kServerKeys[static_cast<std::size_t>(k)];
  return SaveSetting(info.app, info.section, info.key, value, error);
}

}  // namespace tavren::server
