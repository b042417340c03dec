/*
 * Builds UIDs by appending dotted components to a configurable root, cutting at 64 characters. The
 * mutex guards the root, which is handed out as a copy, and the atomic counter gives concurrent
 * calls different numbers without a lock.
 */
#include "Uid.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace tavren::dicom {

namespace {
std::mutex g_rootMutex;
std::string& Root() {
    static std::string root = kDefaultUIDRoot;
    return root;
}
std::atomic<uint32_t> g_counter{1};

// Widened before taking the absolute value, because the smallest int32_t has no positive
// counterpart in 32 bits. A minus sign has no place in a UID.
std::string AbsDecimal(int32_t v) { return std::to_string(std::llabs(static_cast<long long>(v))); }
}  // namespace

void SetUIDRoot(std::string_view root) {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    Root() = root.empty() ? std::string(kDefaultUIDRoot) : std::string(root);
}

std::string GetUIDRoot() {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    return Root();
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
    // The root has already lost its trailing dots, so a root of "1.2." gives "1.2.1" and not
    // "1.2..1".
    AppendUIDComponent(".1", uid);
    AppendUIDComponent(dotted(AbsDecimal(static_cast<int32_t>(::getpid()))), uid);
    AppendUIDComponent(dotted(AbsDecimal(static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr))))), uid);
    AppendUIDComponent(dotted(std::to_string(count)), uid);
    return uid;
}

}  // namespace tavren::dicom
