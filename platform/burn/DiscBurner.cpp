#include "platform/burn/DiscBurner.h"

#include "platform/burn/BurnLibraries.h"
#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"

#include <QDateTime>
#include <QMetaObject>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace tavren::burn {

namespace {

namespace fs = std::filesystem;

std::function<std::vector<std::string>()>& driveLister()
{
    static std::function<std::vector<std::string>()> lister;
    return lister;
}

}  // namespace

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
        std::error_code ec;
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
        if (reports.log) reports.log("Burning " + image + " on " + drive);
        std::lock_guard<std::mutex> hold(detail::libraryLock());
        if (!detail::burnImageOnDrive(image, drive, abort, reports, &why)) {
            outcome.message = why + " The disc image was kept at " + image + ".";
            return outcome;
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

bool Burner::burnFolder(const QString& folder, const QString& drive, const QString& volumeId)
{
    if (running_) return false;
    if (worker_.joinable()) worker_.join();
    running_ = true;
    abort_ = false;
    BurnRequest request;
    request.folder = (folder.trimmed().isEmpty() ? StagingFolder() : folder).toStdString();
    request.drive = drive.trimmed().toStdString();
    request.volumeId = volumeId.trimmed().toStdString();
    BurnReports reports;
    // Reports cross to the owning thread; a Burner that is gone drops them.
    reports.progress = [this](int percent) {
        QMetaObject::invokeMethod(this, [this, percent] { emit Progress(percent); }, Qt::QueuedConnection);
    };
    reports.log = [this](const std::string& line) {
        const QString text = QString::fromStdString(line);
        QMetaObject::invokeMethod(this, [this, text] { emit LogLine(text); }, Qt::QueuedConnection);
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
