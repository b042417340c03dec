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

// A grabbed drive, released with its list (and the disc ejected when asked).
struct GrabbedDrive {
    burn_drive_info* infos = nullptr;
    bool eject = false;
    ~GrabbedDrive()
    {
        if (!infos) return;
        burn_drive_release(infos[0].drive, eject ? 1 : 0);
        burn_drive_info_free(infos);
    }
    // Load: the tray is closed first. False with the reason when the drive cannot be taken.
    bool grab(const std::string& address, bool load, const tavren::burn::BurnReports& reports, std::string* why)
    {
        if (burn_drive_scan_and_grab(&infos, const_cast<char*>(address.c_str()), load ? 1 : 0) > 0 && infos) return true;
        infos = nullptr;
        const std::string detail = drainBurnMessages(reports);
        *why = "The drive " + address + " cannot be used" + (detail.empty() ? "." : ": " + detail);
        return false;
    }
};

// Whether the disc can be left open for another session: a file, or a disc that is overwritten in
// place, has none to add.
bool takesMoreSessions(burn_drive* drive)
{
    burn_multi_caps* caps = nullptr;
    const bool more = burn_disc_get_multi_caps(drive, BURN_WRITE_NONE, &caps, 0) > 0 && caps && caps->multi_session;
    burn_disc_free_multi_caps(&caps);
    return more;
}

// libburn counts speeds in kB/s, a CD speed being 176.4 of them; a part is rounded up.
int kilobytesPerSecond(int cdSpeed) { return cdSpeed <= 0 ? 0 : (cdSpeed * 1764 + 9) / 10; }

// Track at once where the disc takes it; otherwise, as for every other burn, the write type
// libburn finds best for the disc.
enum burn_write_types chooseWriteType(burn_write_opts* opts, burn_disc* disc, bool trackAtOnce,
                                      char (&reasons)[BURN_REASONS_LEN])
{
    if (trackAtOnce && burn_write_opts_set_write_type(opts, BURN_WRITE_TAO, BURN_BLOCK_MODE1) == 1 &&
        burn_write_opts_auto_write_type(opts, disc, reasons, 1) == BURN_WRITE_TAO)
        return BURN_WRITE_TAO;
    reasons[0] = 0;
    return burn_write_opts_auto_write_type(opts, disc, reasons, 0);
}

bool writeSession(GrabbedDrive& grabbed, const std::string& imagePath, const std::string& address,
                  const tavren::burn::BurnOptions& options, const std::atomic<bool>& abort,
                  const tavren::burn::BurnReports& reports, std::string* why)
{
    burn_drive* drive = grabbed.infos[0].drive;
    const burn_disc_status status = burn_disc_get_status(drive);
    if (status != BURN_DISC_BLANK) {
        *why = status == BURN_DISC_EMPTY ? "There is no disc in the drive " + address + "."
                                         : tavren::burn::detail::notBlank(address);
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
    burn_write_opts_set_multi(opts, !options.closeDisc && takesMoreSessions(drive) ? 1 : 0);
    burn_write_opts_set_underrun_proof(opts, options.underrunProof ? 1 : 0);
    char reasons[BURN_REASONS_LEN] = {0};
    bool ok = false;
    // A disc too small for the image is refused before the burn (a file drive's room is checked
    // by its caller, on its file system).
    std::error_code ec;
    const auto need = static_cast<std::int64_t>(std::filesystem::file_size(imagePath, ec));
    const off_t room = ec || address.rfind("stdio:", 0) == 0 ? 0 : burn_disc_available_space(drive, opts);
    if (room > 0 && room < need) {
        *why = tavren::burn::detail::notEnoughSpace("the disc image", "on the disc in the drive " + address, need, room);
    } else if (chooseWriteType(opts, disc, options.trackAtOnce, reasons) == BURN_WRITE_NONE) {
        *why = std::string("The drive cannot write this disc: ") + reasons;
    } else {
        burn_drive_set_speed(drive, 0, kilobytesPerSecond(options.speed));
        burn_disc_write(opts, disc);
        grabbed.eject = options.eject;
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

namespace {

class LibburnDrives : public DriveAccess {
public:
    bool underrunProof(const std::string& address) override
    {
        // A file takes its data as it comes.
        if (address.rfind("stdio:", 0) == 0) return false;
        std::lock_guard<std::mutex> hold(libraryLock());
        std::string why;
        GrabbedDrive grabbed;
        if (!startBurn(&why) || !grabbed.grab(address, false, {}, &why)) return false;
        // libburn answers whether the drive announces the protection as the option is set.
        burn_write_opts* opts = burn_write_opts_new(grabbed.infos[0].drive);
        const bool proof = burn_write_opts_set_underrun_proof(opts, 1) == 1;
        burn_write_opts_free(opts);
        return proof;
    }

    Disc disc(const std::string& address, bool load, std::string* why) override
    {
        std::lock_guard<std::mutex> hold(libraryLock());
        GrabbedDrive grabbed;
        if (!startBurn(why) || !grabbed.grab(address, load, {}, why)) return Disc::Unusable;
        return burn_disc_get_status(grabbed.infos[0].drive) == BURN_DISC_EMPTY ? Disc::None : Disc::In;
    }

    bool burnImage(const std::string& imagePath, const std::string& address, const BurnOptions& options,
                   const std::atomic<bool>& abort, const BurnReports& reports, std::string* why) override
    {
        std::lock_guard<std::mutex> hold(libraryLock());
        if (!startBurn(why)) return false;
        GrabbedDrive grabbed;
        if (!grabbed.grab(address, true, reports, why)) return false;
        return writeSession(grabbed, imagePath, address, options, abort, reports, why);
    }
};

}  // namespace

DriveAccess& libburnDrives()
{
    static LibburnDrives drives;
    return drives;
}

}  // namespace tavren::burn::detail
