#include "platform/burn/DiscBurner.h"

#include "platform/burn/BurnLibraries.h"
#include "platform/burn/FolderLock.h"
#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"

#include <QDateTime>
#include <QMetaObject>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

namespace tavren::burn {

namespace {

namespace fs = std::filesystem;

std::function<std::vector<std::string>()>& driveLister()
{
    static std::function<std::vector<std::string>()> lister;
    return lister;
}

std::function<std::int64_t(const std::string&)>& freeSpaceProbe()
{
    static std::function<std::int64_t(const std::string&)> probe;
    return probe;
}

struct SetDriveAccess {
    std::mutex lock;
    std::shared_ptr<DriveAccess> access;
};

SetDriveAccess& driveAccessSet()
{
    static SetDriveAccess set;
    return set;
}

// The access in use for one burn: a stand-in set for tests outlives the burn that took it.
std::shared_ptr<DriveAccess> driveAccess()
{
    SetDriveAccess& set = driveAccessSet();
    std::lock_guard<std::mutex> hold(set.lock);
    if (set.access) return set.access;
    return std::shared_ptr<DriveAccess>(&detail::libburnDrives(), [](DriveAccess*) {});
}

MediaWaitTiming& mediaWaitTiming()
{
    static MediaWaitTiming timing;
    return timing;
}

// Until a disc is in Drive: false, with the reason, when the burn is aborted meanwhile or the
// drive cannot be asked. The first look closes the tray; later ones leave it to the user.
bool waitForDisc(DriveAccess& access, const std::string& drive, const std::atomic<bool>& abort,
                 const BurnReports& reports, std::string* why)
{
    using Clock = std::chrono::steady_clock;
    DriveAccess::Disc disc = access.disc(drive, true, why);
    if (disc == DriveAccess::Disc::In) return true;
    if (disc == DriveAccess::Disc::Unusable) return false;
    if (reports.media) reports.media(MediaWait::Waiting, "Please insert a blank disc into the drive " + drive + ".");
    const MediaWaitTiming timing = mediaWaitTiming();
    Clock::time_point reminded = Clock::now();
    for (;;) {
        // Short naps between looks, so that an abort is taken at once.
        const Clock::time_point next = Clock::now() + timing.look;
        while (!abort && Clock::now() < next)
            std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), next - Clock::now()));
        if (abort) {
            *why = "The burn was aborted while it waited for a disc.";
            return false;
        }
        disc = access.disc(drive, false, why);
        if (disc == DriveAccess::Disc::Unusable) return false;
        if (disc == DriveAccess::Disc::In) {
            if (reports.media) reports.media(MediaWait::Arrived, {});
            return true;
        }
        if (Clock::now() - reminded >= timing.reminder) {
            reminded = Clock::now();
            if (reports.media) reports.media(MediaWait::Reminder, {});
        }
    }
}

std::string megabytes(std::int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// The folder a file lies in, "." for a bare name.
std::string folderOf(const std::string& file)
{
    const fs::path parent = fs::path(file).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

constexpr const char* kFileDrive = "stdio:";

// The refusal of a folder whose export was not whole, in one line with what its notes say (the
// first lines; the notes hold the rest).
std::string notWholeRefusal(const std::vector<std::string>& notes)
{
    constexpr std::size_t kShown = 10;
    std::string text = "Not burnt: the last export into this folder was not whole (";
    for (std::size_t i = 0; i < notes.size() && i < kShown; ++i) text += (i ? "; " : "") + notes[i];
    if (notes.size() > kShown) text += "; and " + std::to_string(notes.size() - kShown) + " more lines in the notes";
    return text + "). Export it again, or start a new CD, before burning.";
}

// Whether the folder holds a file anywhere inside it; an empty folder, or one of empty folders,
// would make a disc that carries nothing.
bool holdsFile(const std::string& folder)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec)) return true;
    return false;
}

}  // namespace

std::vector<std::string> notWholeNotes(const std::string& folder)
{
    std::vector<std::string> lines;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() != kNotWholeNote || !it->is_regular_file(ec)) continue;
        const std::string where = fs::relative(it->path(), folder, ec).string();
        std::ifstream in(it->path());
        std::string line;
        bool any = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            lines.push_back(where + ": " + line);
            any = true;
        }
        // An empty or unreadable note still says the export was not whole.
        if (!any) lines.push_back(where);
    }
    return lines;
}

void setDriveAccess(std::shared_ptr<DriveAccess> access)
{
    SetDriveAccess& set = driveAccessSet();
    std::lock_guard<std::mutex> hold(set.lock);
    set.access = std::move(access);
}

bool driveUnderrunProof(const std::string& address)
{
    try {
        return driveAccess()->underrunProof(address);
    } catch (const std::exception&) {
        return false;
    }
}

void setMediaWaitTiming(const MediaWaitTiming& timing) { mediaWaitTiming() = timing; }

void setFreeSpaceProbe(std::function<std::int64_t(const std::string&)> probe) { freeSpaceProbe() = std::move(probe); }

std::int64_t detail::freeSpace(const std::string& folder)
{
    if (freeSpaceProbe()) return freeSpaceProbe()(folder);
    std::error_code ec;
    const fs::space_info info = fs::space(folder, ec);
    return ec ? -1 : static_cast<std::int64_t>(info.available);
}

std::string detail::notEnoughSpace(const std::string& what, const std::string& where, std::int64_t need,
                                   std::int64_t room)
{
    return "There is not enough space for " + what + " " + where + ": it needs " + megabytes(need) +
           (room >= 0 ? ", " + megabytes(room) + " are free." : ".");
}

std::string detail::notBlank(const std::string& address)
{
    return "The disc in the drive " + address + " is not blank.";
}

void setDriveLister(std::function<std::vector<std::string>()> lister) { driveLister() = std::move(lister); }

std::vector<std::string> writableDrives()
{
    if (driveLister()) return driveLister()();
    std::lock_guard<std::mutex> hold(detail::libraryLock());
    return detail::scanWritableDrives();
}

bool writeFolderImage(const std::string& folder, const std::string& imagePath, const std::string& volumeId,
                      const std::atomic<bool>& abort, const BurnReports& reports, std::string* why)
{
    std::lock_guard<std::mutex> hold(detail::libraryLock());
    return detail::writeImageFile(folder, imagePath, volumeId, abort, reports, why);
}

bool LibraryVersion::below(const LibraryVersion& other) const
{
    if (major != other.major) return major < other.major;
    if (minor != other.minor) return minor < other.minor;
    return micro < other.micro;
}

LibraryVersion libraryVersion() { return detail::burnLibraryVersion(false); }
LibraryVersion requiredLibraryVersion() { return detail::burnLibraryVersion(true); }

std::mutex& detail::libraryLock()
{
    static std::mutex lock;
    return lock;
}

BurnOutcome burnFolderNow(const BurnRequest& request, const std::atomic<bool>& abort, const BurnReports& reports)
{
    BurnOutcome outcome;
    try {
        // The folder is read whole while no export writes into it or empties it.
        FolderLock reading(QString::fromStdString(request.folder));
        QString held;
        if (!reading.lock(&held)) {
            outcome.message = held.toStdString();
            return outcome;
        }
        // A short disc is not made as though it were whole.
        if (const auto notes = notWholeNotes(request.folder); !notes.empty()) {
            outcome.message = notWholeRefusal(notes);
            return outcome;
        }
        std::error_code ec;
        if (fs::is_directory(request.folder, ec) && !holdsFile(request.folder)) {
            outcome.message = "Nothing to burn: " + request.folder + " holds no file. No disc image was written.";
            return outcome;
        }
        const fs::path imageFolder =
            request.imageFolder.empty() ? files::dataDir() / "disc images" : fs::path(request.imageFolder);
        std::string why;
        if (!files::ensureDir(imageFolder, &why)) {
            outcome.message = "Cannot make the folder " + imageFolder.string() + ": " + why;
            return outcome;
        }
        const std::string stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")).toStdString();
        const std::string image = (imageFolder / ("disc-" + stamp + ".iso")).string();
        if (reports.log) reports.log("Making the disc image " + image + " of " + request.folder);
        if (!writeFolderImage(request.folder, image, request.volumeId, abort, reports, &why)) {
            outcome.message = why;
            return outcome;
        }
        reading.unlock();
        outcome.imagePath = image;
        std::string drive = request.drive;
        if (drive.empty()) {
            const std::vector<std::string> drives = writableDrives();
            if (!drives.empty()) drive = drives.front();
        }
        if (drive.empty()) {
            outcome.ok = true;
            outcome.message = "No CD/DVD writer found. The disc image was written to " + image + ".";
            return outcome;
        }
        const std::shared_ptr<DriveAccess> access = driveAccess();
        // A file takes the image whenever it comes: only a drive may be without a disc.
        const bool fileDrive = drive.rfind(kFileDrive, 0) == 0;
        if (!fileDrive && request.options.waitForDisc && !waitForDisc(*access, drive, abort, reports, &why)) {
            outcome.message = why + " The disc image was kept at " + image + ".";
            return outcome;
        }
        if (reports.log) reports.log("Burning " + image + " on " + drive);
        // A file drive writes its file under a temporary name and gives it its own name once it
        // is whole: a burn that fails leaves no image that looks like a finished one.
        const std::string target = fileDrive ? drive.substr(std::strlen(kFileDrive)) : std::string();
        const std::string part = target + ".part";
        const std::int64_t need = static_cast<std::int64_t>(fs::file_size(image, ec));
        if (fileDrive) {
            // The file is the disc: one that holds data is a written disc, which the new file
            // would replace whole. It is refused as libburn refuses a written disc in a drive.
            std::error_code seen;
            const bool written = fs::is_regular_file(target, seen) && fs::file_size(target, seen) > 0 && !seen;
            if (written) {
                outcome.message = detail::notBlank(drive) + " The disc image was kept at " + image + ".";
                return outcome;
            }
            const std::int64_t room = detail::freeSpace(folderOf(target));
            if (!ec && room >= 0 && room < need) {
                outcome.message = detail::notEnoughSpace("the disc image", "in " + folderOf(target), need, room) +
                                  " The disc image was kept at " + image + ".";
                return outcome;
            }
            fs::remove(part, ec);
        }
        const std::string address = fileDrive ? kFileDrive + part : drive;
        if (!access->burnImage(image, address, request.options, abort, reports, &why)) {
            if (fileDrive) {
                // A write that stopped short for want of room says so.
                const std::int64_t written = static_cast<std::int64_t>(fs::file_size(part, ec));
                const std::int64_t room = detail::freeSpace(folderOf(target));
                if (!ec && room >= 0 && written + room < need)
                    why = detail::notEnoughSpace("the disc image", "in " + folderOf(target), need, written + room);
                fs::remove(part, ec);
                for (std::size_t at; (at = why.find(address)) != std::string::npos;) why.replace(at, address.size(), drive);
            }
            outcome.message = why + " The disc image was kept at " + image + ".";
            return outcome;
        }
        if (fileDrive) {
            fs::rename(part, target, ec);
            if (ec) {
                outcome.message = "Cannot write " + target + ": " + ec.message() + " The disc image was kept at " + image + ".";
                fs::remove(part, ec);
                return outcome;
            }
        }
        if (reports.progress) reports.progress(100);
        outcome.ok = outcome.burnt = true;
        outcome.message = "The disc was written on " + drive + ".";
        // The burnt session has its image; only a failed burn keeps the file for another try.
        fs::remove(image, ec);
        outcome.imagePath.clear();
    } catch (const std::exception& e) {
        outcome.ok = false;
        outcome.message = e.what();
    }
    return outcome;
}

Burner::Burner(QObject* parent) : QObject(parent) {}

Burner::~Burner()
{
    abort_ = true;
    if (worker_.joinable()) worker_.join();
}

QString Burner::StagingFolder()
{
    const QString setting = QString::fromStdString(GetSetting("PACS", "Burn", "StagingFolder")).trimmed();
    if (!setting.isEmpty()) return setting;
    return QString::fromStdString((files::dataDir() / "CD Staging").string());
}

bool Burner::burnFolder(const QString& folder, const QString& drive, const QString& volumeId,
                        const BurnOptions& options)
{
    if (running_) return false;
    if (worker_.joinable()) worker_.join();
    running_ = true;
    abort_ = false;
    BurnRequest request;
    request.folder = (folder.trimmed().isEmpty() ? StagingFolder() : folder).toStdString();
    request.drive = drive.trimmed().toStdString();
    request.volumeId = volumeId.trimmed().toStdString();
    request.options = options;
    BurnReports reports;
    // Reports cross to the owning thread; a Burner that is gone drops them.
    reports.progress = [this](int percent) {
        QMetaObject::invokeMethod(this, [this, percent] { emit Progress(percent); }, Qt::QueuedConnection);
    };
    reports.log = [this](const std::string& line) {
        const QString text = QString::fromStdString(line);
        QMetaObject::invokeMethod(this, [this, text] { emit LogLine(text); }, Qt::QueuedConnection);
    };
    reports.media = [this](MediaWait step, const std::string& line) {
        const QString text = QString::fromStdString(line);
        QMetaObject::invokeMethod(
            this,
            [this, step, text] {
                if (step == MediaWait::Waiting) emit MediaWaiting(text);
                else if (step == MediaWait::Reminder) emit MediaReminder();
                else emit MediaArrived();
            },
            Qt::QueuedConnection);
    };
    try {
        worker_ = std::thread([this, request, reports] {
            const BurnOutcome outcome = burnFolderNow(request, abort_, reports);
            QMetaObject::invokeMethod(this, [this, outcome] { done(outcome); }, Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {
        running_ = false;
        outcome_ = {};
        outcome_.message = e.what();
        return false;
    }
    return true;
}

void Burner::abort() { abort_ = true; }

void Burner::done(const BurnOutcome& outcome)
{
    if (worker_.joinable()) worker_.join();
    running_ = false;
    outcome_ = outcome;
    emit Finished(outcome.ok, QString::fromStdString(outcome.message));
}

}  // namespace tavren::burn
