#include "platform/dicomcore/Uid.h"

#include "platform/settings/Settings.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>

namespace tavren::dicom {

namespace {
std::mutex g_rootMutex;
std::string& Override() {
    static std::string root;
    return root;
}

// Digits and dots, starting with a digit: anything else would make every UID invalid.
bool IsUIDRoot(const std::string& root) {
    if (root.empty() || root.front() == '.') return false;
    for (char c : root)
        if (c != '.' && (c < '0' || c > '9')) return false;
    return true;
}
std::atomic<uint32_t> g_counter{1};

std::string AbsDecimal(int32_t v) { return std::to_string(std::llabs(static_cast<long long>(v))); }

// A random number of 40 bits drawn once for this process (and drawn again in a forked child), in
// place of the process id: two workstations, or two containers, whose processes have one id and
// one clock still make different UIDs.
uint64_t ProcessNumber() {
    static std::mutex mutex;
    static pid_t drawnFor = 0;
    static uint64_t number = 0;
    std::lock_guard<std::mutex> lock(mutex);
    if (drawnFor != ::getpid()) {
        std::random_device source;
        const uint64_t high = source(), low = source();
        number = ((high << 32) ^ low) & ((uint64_t{1} << 40) - 1);
        drawnFor = ::getpid();
    }
    return number;
}
}  // namespace

void SetUIDRoot(std::string_view root) {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    Override() = std::string(root);
}

std::string GetUIDRoot() {
    {
        std::lock_guard<std::mutex> lock(g_rootMutex);
        if (!Override().empty()) return Override();
    }
    std::string root = GetSetting(kUIDRootApp, kUIDRootSection, kUIDRootKey, kDefaultUIDRoot);
    while (!root.empty() && root.back() == ' ') root.pop_back();
    while (!root.empty() && root.front() == ' ') root.erase(root.begin());
    return IsUIDRoot(root) ? root : std::string(kDefaultUIDRoot);
}

void AppendUIDComponent(std::string_view component, std::string& uid) {
    if (uid.size() < 64) uid.append(component.substr(0, 64 - uid.size()));
    while (!uid.empty() && uid.back() == '.') uid.pop_back();
}

std::string GenerateUID() {
    const uint32_t count = g_counter.fetch_add(1);
    std::string uid;
    AppendUIDComponent(GetUIDRoot(), uid);
    auto dotted = [](std::string digits) {
        digits.insert(digits.begin(), '.');
        return digits;
    };
    AppendUIDComponent(".1", uid);
    AppendUIDComponent(dotted(std::to_string(ProcessNumber())), uid);
    const std::string seconds = dotted(AbsDecimal(static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)))));
    const std::string counter = dotted(std::to_string(count));
    // Under a long root the time goes first: the process's number and the counter keep UIDs apart.
    if (uid.size() + seconds.size() + counter.size() <= 64) AppendUIDComponent(seconds, uid);
    AppendUIDComponent(counter, uid);
    return uid;
}

}  // namespace tavren::dicom
