#pragma once
// A drive for tests in place of libburn's: it finds no disc for the first looks and a blank one
// after them, refuses a burn before that as libburn does, takes every other (a file drive's as a
// copy of the image), and keeps what each burn asked of it. Installed for its lifetime,
// with waits for a disc that look and remind at every turn.
#include "platform/burn/DiscBurner.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace tavren::burn::test {

class FakeDrive : public DriveAccess {
public:
    struct Burn {
        std::string address;
        BurnOptions options;
    };

    int emptyLooks = 0;                // looks that find no disc; negative: never one
    bool proof = false;                // what underrunProof answers
    std::function<void(int)> onLook;   // called with the count of looks so far

    bool underrunProof(const std::string&) override { return proof; }

    Disc disc(const std::string&, bool load, std::string*) override
    {
        int n = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            loads_.push_back(load);
            n = static_cast<int>(loads_.size());
        }
        if (onLook) onLook(n);
        return emptyLooks < 0 || n <= emptyLooks ? Disc::None : Disc::In;
    }

    bool burnImage(const std::string& imagePath, const std::string& address, const BurnOptions& options,
                   const std::atomic<bool>&, const BurnReports& reports, std::string* why) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        burns_.push_back({address, options});
        // As libburn's: a drive whose disc has not come yet refuses the burn.
        const int looks = static_cast<int>(loads_.size());
        if (address.rfind("stdio:", 0) != 0 && (emptyLooks < 0 || looks < emptyLooks + 1)) {
            *why = "There is no disc in the drive " + address + ".";
            return false;
        }
        // A file drive gets the image as its file.
        if (address.rfind("stdio:", 0) == 0) {
            std::error_code ec;
            std::filesystem::copy_file(imagePath, address.substr(6), std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) {
                *why = ec.message();
                return false;
            }
        }
        if (reports.progress) reports.progress(100);
        return true;
    }

    std::vector<Burn> burns() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return burns_;
    }
    // Whether each look so far closed the tray first.
    std::vector<bool> loads() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return loads_;
    }

private:
    mutable std::mutex lock_;
    std::vector<Burn> burns_;
    std::vector<bool> loads_;
};

// Puts a FakeDrive in libburn's place (and the drive scan finding Address) while it lives.
class FakeDriveInstalled {
public:
    explicit FakeDriveInstalled(const std::string& address = "/dev/sr7") : drive(std::make_shared<FakeDrive>())
    {
        setDriveAccess(drive);
        setDriveLister([address] { return std::vector<std::string>{address}; });
        setMediaWaitTiming({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    }
    ~FakeDriveInstalled()
    {
        setDriveAccess(nullptr);
        setDriveLister(nullptr);
        setMediaWaitTiming({});
    }
    FakeDriveInstalled(const FakeDriveInstalled&) = delete;
    FakeDriveInstalled& operator=(const FakeDriveInstalled&) = delete;

    std::shared_ptr<FakeDrive> drive;
};

}  // namespace tavren::burn::test
