// The drive side of the burner: the writable drives and one closed data session from an image.
#include "platform/burn/BurnLibraries.h"

#include <libburn/libburn.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

// libburn declares its C interface inside the namespace "burn".
using namespace ::burn;

bool startBurn(std::string* why)
{
    static int state = 0;  // 0 not tried, 1 ready, -1 failed
    if (state == 0) {
        state = burn_initialize() ? 1 : -1;
        if (state == 1) burn_msgs_set_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"), const_cast<char*>("libburn"));
    }
    if (state < 0) *why = "The burning library cannot start.";
    return state == 1;
}

std::string drainBurnMessages(const tavren::burn::BurnReports& reports)
{
    std::string last;
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    int code = 0, osErrno = 0;
    while (burn_msgs_obtain(const_cast<char*>("ALL"), &code, text, &osErrno, severity) == 1) {
        last = text;
        if (reports.log) reports.log(std::string("libburn ") + severity + ": " + text);
    }
    return last;
}

// A grabbed drive, released with its list.
struct GrabbedDrive {
    burn_drive_info* infos = nullptr;
    ~GrabbedDrive()
    {
        if (!infos) return;
        burn_drive_release(infos[0].drive, 0);
        burn_drive_info_free(infos);
    }
};

bool writeSession(burn_drive* drive, const std::string& imagePath, const std::string& address,
                  const std::atomic<bool>& abort, const tavren::burn::BurnReports& reports, std::string* why)
{
    const burn_disc_status status = burn_disc_get_status(drive);
    if (status != BURN_DISC_BLANK) {
        *why = status == BURN_DISC_EMPTY ? "There is no disc in the drive " + address + "."
                                         : "The disc in the drive " + address + " is not blank.";
        return false;
    }
    burn_source* source = burn_file_source_new(imagePath.c_str(), nullptr);
    if (!source) {
        *why = "The disc image " + imagePath + " cannot be read.";
        return false;
    }
    burn_disc* disc = burn_disc_create();
    burn_session* session = burn_session_create();
    burn_disc_add_session(disc, session, BURN_POS_END);
    burn_track* track = burn_track_create();
    burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
    burn_track_set_source(track, source);
    burn_session_add_track(session, track, BURN_POS_END);
    burn_source_free(source);
    burn_write_opts* opts = burn_write_opts_new(drive);
    burn_write_opts_set_perform_opc(opts, 0);
    burn_write_opts_set_multi(opts, 0);  // the session is closed
    burn_write_opts_set_underrun_proof(opts, 1);
    char reasons[BURN_REASONS_LEN] = {0};
    bool ok = false;
    // A disc too small for the image is refused before the burn (a file drive's room is checked
    // by its caller, on its file system).
    std::error_code ec;
    const auto need = static_cast<std::int64_t>(std::filesystem::file_size(imagePath, ec));
    const off_t room = ec || address.rfind("stdio:", 0) == 0 ? 0 : burn_disc_available_space(drive, opts);
    if (room > 0 && room < need) {
        *why = tavren::burn::detail::notEnoughSpace("the disc image", "on the disc in the drive " + address, need, room);
    } else if (burn_write_opts_auto_write_type(opts, disc, reasons, 0) == BURN_WRITE_NONE) {
        *why = std::string("The drive cannot write this disc: ") + reasons;
    } else {
        burn_drive_set_speed(drive, 0, 0);
        burn_disc_write(opts, disc);
        while (burn_drive_get_status(drive, nullptr) == BURN_DRIVE_SPAWNING)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        burn_progress progress{};
        bool cancelled = false;
        while (burn_drive_get_status(drive, &progress) != BURN_DRIVE_IDLE) {
            if (abort && !cancelled) {
                burn_drive_cancel(drive);
                cancelled = true;
            }
            if (progress.sectors > 0 && reports.progress)
                reports.progress(static_cast<int>(100LL * progress.sector / progress.sectors));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ok = !cancelled && burn_drive_wrote_well(drive);
        if (cancelled) {
            *why = "The burn was aborted.";
        } else if (!ok) {
            const std::string detail = drainBurnMessages(reports);
            *why = "The burn failed" + (detail.empty() ? std::string(".") : ": " + detail);
        }
    }
    burn_write_opts_free(opts);
    burn_track_free(track);
    burn_session_free(session);
    burn_disc_free(disc);
    return ok;
}

}  // namespace

namespace tavren::burn::detail {

std::vector<std::string> scanWritableDrives()
{
    std::vector<std::string> found;
    std::string why;
    if (!startBurn(&why)) return found;
    burn_drive_info* infos = nullptr;
    unsigned count = 0;
    int rc = 0;
    while ((rc = burn_drive_scan(&infos, &count)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (unsigned i = 0; rc > 0 && i < count; ++i) {
        if (!(infos[i].write_cdr || infos[i].write_cdrw || infos[i].write_dvdr || infos[i].write_dvdram)) continue;
        char address[BURN_DRIVE_ADR_LEN] = {0};
        if (burn_drive_get_adr(&infos[i], address) > 0) found.emplace_back(address);
    }
    // A scan grabs nothing: forgetting the list is all.
    if (infos) burn_drive_info_free(infos);
    return found;
}

LibraryVersion burnLibraryVersion(bool required)
{
    LibraryVersion v;
    if (required) {
        v.major = burn_header_version_major;
        v.minor = burn_header_version_minor;
        v.micro = burn_header_version_micro;
    } else {
        burn_version(&v.major, &v.minor, &v.micro);
    }
    return v;
}

bool burnImageOnDrive(const std::string& imagePath, const std::string& address, const std::atomic<bool>& abort,
                      const BurnReports& reports, std::string* why)
{
    if (!startBurn(why)) return false;
    GrabbedDrive grabbed;
    if (burn_drive_scan_and_grab(&grabbed.infos, const_cast<char*>(address.c_str()), 1) <= 0 || !grabbed.infos) {
        grabbed.infos = nullptr;
        const std::string detail = drainBurnMessages(reports);
        *why = "The drive " + address + " cannot be used" + (detail.empty() ? "." : ": " + detail);
        return false;
    }
    return writeSession(grabbed.infos[0].drive, imagePath, address, abort, reports, why);
}

}  // namespace tavren::burn::detail
