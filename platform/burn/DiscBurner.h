#pragma once
// The suite's disc burner: a folder becomes an ISO 9660 image with Rock Ridge and Joliet names
// (so long and mixed-case names survive on every reader), written to a file under the data
// folder, and that image is burnt as one closed data session when a writable drive is there.
// Without a drive the image stays where it was written and the outcome says so.
//
// Drive addresses are libburn's: a device ("/dev/sr0") or a "stdio:" pseudo-drive, which writes
// the session into a file. That file is written under a temporary name beside it and takes its
// own name only once the burn succeeded; a disc or a folder without room for the image is refused
// before the burn, saying "not enough space". A burn that asks to wait for a disc waits, until one is
// put in or the burn is aborted, where a drive holds none. Threading: burnFolderNow runs on any
// thread and only reads the abort flag; the Burner object does the work on a worker thread and
// hands every report to the thread that owns it, through queued signals.

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavren::burn {

// How the session goes onto the disc. The defaults make one closed disc at the drive's fastest
// speed, as every burn that does not ask otherwise.
struct BurnOptions {
    int speed = 0;              // in CD speeds (4: 4x, 706 kB/s); 0: the drive's fastest
    bool closeDisc = true;      // false: the session is closed, the disc left open for more where it takes more
    bool underrunProof = true;  // buffer-underrun protection, where the drive has it
    bool trackAtOnce = false;   // track at once where the disc takes it; false: the best the disc takes
    bool eject = false;         // the disc comes out once the write ran
    bool waitForDisc = false;   // a drive without a disc is waited on rather than refused
};

struct BurnRequest {
    std::string folder;       // what goes onto the disc, as it stands
    std::string drive;        // a drive address; empty: the first writable drive found
    std::string imageFolder;  // where the image file goes; empty: "<data folder>/disc images"
    std::string volumeId;     // empty: "TAVREN"
    BurnOptions options;
};

struct BurnOutcome {
    bool ok = false;
    bool burnt = false;      // a drive took the session (otherwise only the image was written)
    std::string imagePath;   // the image file, when one was written
    std::string message;     // one line for the user
};

// The steps of a wait for a disc: it starts (with the text to show), it is still on (now and
// then), the disc is in.
enum class MediaWait { Waiting, Reminder, Arrived };

// Progress in percent (0..100), log lines and a wait for a disc, called on the working thread.
struct BurnReports {
    std::function<void(int)> progress;
    std::function<void(const std::string&)> log;
    std::function<void(MediaWait, const std::string&)> media;
};

// What a burn asks of a drive: libburn's answers, or a stand-in's in tests.
class DriveAccess {
public:
    enum class Disc { None, In, Unusable };
    virtual ~DriveAccess() = default;
    // Whether the drive writes with buffer-underrun protection.
    virtual bool underrunProof(const std::string& address) = 0;
    // Whether a disc is in the drive now (Load: the tray is closed first); Unusable with the
    // reason when the drive cannot be asked.
    virtual Disc disc(const std::string& address, bool load, std::string* why) = 0;
    // Burns the image as one data session on the drive, which must hold a blank disc.
    virtual bool burnImage(const std::string& imagePath, const std::string& address, const BurnOptions& options,
                           const std::atomic<bool>& abort, const BurnReports& reports, std::string* why) = 0;
};
// Null puts libburn's back.
void setDriveAccess(std::shared_ptr<DriveAccess> access);
bool driveUnderrunProof(const std::string& address);

// How often a wait for a disc looks into the drive and reminds that it still waits; tests shorten
// both.
struct MediaWaitTiming {
    std::chrono::milliseconds look{1000};
    std::chrono::milliseconds reminder{10000};
};
void setMediaWaitTiming(const MediaWaitTiming& timing);

// The note an export keeps in its folder while it is written and after an export that was not
// whole, with what the folder lacks, one line each. No disc is made of a folder that holds one
// anywhere inside it: the burn is refused, saying what the notes say.
inline constexpr const char* kNotWholeNote = "EXPORT NOT WHOLE.txt";
// The lines of every such note under Folder, each after its note's path relative to Folder;
// empty when there is none.
std::vector<std::string> notWholeNotes(const std::string& folder);

// Writes the image of Folder into ImagePath (replaced when it exists; a failed or aborted write
// leaves no file, and a folder without room for the image is refused before it is written, the
// reason saying "not enough space"). False with the reason otherwise.
bool writeFolderImage(const std::string& folder, const std::string& imagePath, const std::string& volumeId,
                      const std::atomic<bool>& abort, const BurnReports& reports, std::string* why);

// The addresses of the writable optical drives on this machine (none in a container), or what
// the lister set for tests answers; an empty lister puts the scan back.
std::vector<std::string> writableDrives();
void setDriveLister(std::function<std::vector<std::string>()> lister);

// For tests: the free bytes of a folder as the room checks see them (negative: unknown); an
// empty probe puts the file system's figure back.
void setFreeSpaceProbe(std::function<std::int64_t(const std::string& folder)> probe);

// libburn's version, and the oldest one this build needs (the one it was built against).
struct LibraryVersion {
    int major = 0, minor = 0, micro = 0;
    bool below(const LibraryVersion& other) const;
};
LibraryVersion libraryVersion();
LibraryVersion requiredLibraryVersion();

// Builds the image and burns it where a drive is, holding the folder (FolderLock) while it is read;
// a folder that holds a note of an export that was not whole is refused first, as is one that
// holds no file ("Nothing to burn") and one another export or burn holds past the wait. Never throws.
BurnOutcome burnFolderNow(const BurnRequest& request, const std::atomic<bool>& abort, const BurnReports& reports);

// One burn at a time per object, started from and reporting to the owning thread.
class Burner : public QObject {
    Q_OBJECT
public:
    explicit Burner(QObject* parent = nullptr);
    ~Burner() override;  // aborts a running burn and waits for it

    // The folder that collects what the next disc holds: the setting "PACS"/"Burn"/"StagingFolder"
    // when set, else "<data folder>/CD Staging".
    static QString StagingFolder();

    // Starts burning Folder (the staging folder when empty) under the volume name VolumeId (the
    // default when empty); false when a burn runs already.
    bool burnFolder(const QString& folder = QString(), const QString& drive = QString(),
                    const QString& volumeId = QString(), const BurnOptions& options = {});
    void abort();
    bool running() const { return running_; }
    const BurnOutcome& lastOutcome() const { return outcome_; }

signals:
    void Progress(int percent);
    void LogLine(const QString& line);
    void MediaWaiting(const QString& text);
    void MediaReminder();
    void MediaArrived();
    void Finished(bool ok, const QString& message);

private:
    void done(const BurnOutcome& outcome);

    std::thread worker_;
    std::atomic<bool> abort_{false};
    bool running_ = false;
    BurnOutcome outcome_;
};

}  // namespace tavren::burn
