#pragma once
// Inside the burner. The image side (libisofs) and the drive side (libburn) live in sources of
// their own: in C++ the two libraries declare the burn_source they share in different scopes, so
// no source may include both. Both keep process-wide state: every call below is made holding
// libraryLock(), one burn at a time; libburnDrives() takes it for each of its own calls, so that
// a wait for a disc between them holds nobody up.

#include "platform/burn/DiscBurner.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tavren::burn::detail {

std::mutex& libraryLock();

// The bytes free to this process in a folder (the probe's figure when one is set); -1 unknown.
std::int64_t freeSpace(const std::string& folder);
// "There is not enough space for <what> <where>: it needs 3.1 MB, 2.0 MB are free." (without the
// free figure when Room is negative); Where is "in <folder>" or "on the disc in ...".
std::string notEnoughSpace(const std::string& what, const std::string& where, std::int64_t need, std::int64_t room);
// "The disc in the drive <address> is not blank.": the burner never writes over a written disc.
std::string notBlank(const std::string& address);

bool writeImageFile(const std::string& folder, const std::string& imagePath, const std::string& volumeId,
                    const std::atomic<bool>& abort, const BurnReports& reports, std::string* why);

std::vector<std::string> scanWritableDrives();
LibraryVersion burnLibraryVersion(bool required);

// The drives as libburn sees them.
DriveAccess& libburnDrives();

}  // namespace tavren::burn::detail
