/*
 * Holds the list of transfer syntaxes on offer and two program-wide texts, the UID in force and
 * the additional contexts. The store is the lasting copy: saving writes three keys and then
 * reloads both texts from it, while SetOutgoingTransferSyntax changes only the copy in memory. One
 * mutex guards both texts, and readers receive copies.
 */
#include "TransferSyntaxSettings.h"

#include <mutex>

#include "ServerSettingKeys.h"

namespace tavren::server {

namespace {

constexpr std::array<TransferSyntaxRow, 16> kRows{{
    {" Default", ""},
    {" 1.1 Implicit VR Little-endian", "1.2.840.10008.1.2"},
    {" 1.2 Explicit VR Little-endian", "1.2.840.10008.1.2.1"},
    {" 1.3 Explicit VR Big-endian", "1.2.840.10008.1.2.2"},
    {" 2.1 JPEG Lossless", "1.2.840.10008.1.2.4.57"},
    {" 2.2 JPEG Lossless First Order", "1.2.840.10008.1.2.4.70"},
    {" 2.3 RLE Lossless", "1.2.840.10008.1.2.5"},
    {" 2.4 JPEG 2000 (Lossless)", "1.2.840.10008.1.2.4.90"},
    {" 2.5 JPEG-LS (Lossless)", "1.2.840.10008.1.2.4.80"},
    {" 3.1 JPEG Baseline", "1.2.840.10008.1.2.4.50"},
    {" 3.2 JPEG Extended", "1.2.840.10008.1.2.4.51"},
    {" 3.3 JPEG 2000 (Lossy)", "1.2.840.10008.1.2.4.91"},
    {" 3.4 JPEG-LS (Lossy)", "1.2.840.10008.1.2.4.81"},
    {" Deflate", "1.2.840.10008.1.2.1.99"},
    {" JPIP", "1.2.840.10008.1.2.4.94"},
    {" JPIP-Deflate", "1.2.840.10008.1.2.4.95"},
}};

// The send queue may read these from a DICOM worker thread.
std::mutex gMutex;
std::string gOutgoingTransferSyntax;
std::string gAdditionalContexts;

}  // namespace

const std::array<TransferSyntaxRow, 16>& transferSyntaxRows() { return kRows; }

std::string OutgoingTransferSyntax() {
  // The copy is made while the lock is held, so a load on another thread cannot change the string
  // halfway through.
  std::lock_guard lock(gMutex);
  return gOutgoingTransferSyntax;
}

std::string AdditionalContexts() {
  std::lock_guard lock(gMutex);
  return gAdditionalContexts;
}

void LoadTransferSyntaxSettings() {
  // The store is read before the lock is taken, so readers wait only for the two moves and not for
  // the store.
  std::string uid = readServerKey(ServerKey::TransferSyntax);
  std::string contexts = readServerKey(ServerKey::txtAdditionalTransfer);
  std::lock_guard lock(gMutex);
  gOutgoingTransferSyntax = std::move(uid);
  gAdditionalContexts = std::move(contexts);
}

void SetOutgoingTransferSyntax(std::string_view uid) {
  std::lock_guard lock(gMutex);
  gOutgoingTransferSyntax = std::string(uid);
}

bool SaveTransferSyntaxSettings(std::string_view description, std::string_view uid,
                                std::string_view additionalContexts, std::string* error) {
  // Writing stops at the first key that fails, and keys written before it keep their new text. If
  // the UID fails, the store holds the new description beside the old UID.
  const bool ok = saveServerKey(ServerKey::TransferSyntaxDesc, description, error) &&
                  saveServerKey(ServerKey::TransferSyntax, uid, error) &&
                  saveServerKey(ServerKey::txtAdditionalTransfer, additionalContexts, error);
  LoadTransferSyntaxSettings();
  return ok;
}

}  // namespace tavren::server
