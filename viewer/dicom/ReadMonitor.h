#pragma once
// How a long read tells how far it is, and how the user stops it. A read of a large file or disc
// runs on a worker thread while the window stays alive: the reader reports to the monitor of the
// thread it runs on, which carries the figures over to the window and answers whether to go on.
// Without a monitor a read goes on to its end, reporting to nobody.

#include <cstdint>
#include <string>

namespace tavren::dicom {

class ReadMonitor {
public:
    virtual ~ReadMonitor() = default;
    // `done` of `total` (bytes of the file being read, or files of a disc); false stops the read,
    // which then fails as a whole.
    virtual bool Progress(uint64_t done, uint64_t total)
    {
        (void)done;
        (void)total;
        return true;
    }
    // A file is opened for reading: the counts a disc load keeps to read each file once.
    virtual void Opened(const std::string& path) { (void)path; }
};

// Installs a monitor for the reads of the calling thread for as long as it lives; the one before
// comes back after it.
class ReadMonitorScope {
public:
    explicit ReadMonitorScope(ReadMonitor* monitor);
    ~ReadMonitorScope();
    ReadMonitorScope(const ReadMonitorScope&) = delete;
    ReadMonitorScope& operator=(const ReadMonitorScope&) = delete;

private:
    ReadMonitor* previous_;
};

// The monitor of the calling thread, or none.
ReadMonitor* CurrentReadMonitor();
// Reports to the thread's monitor; true (go on) without one.
bool ReadGoesOn(uint64_t done, uint64_t total);
// Tells the thread's monitor that `path` is opened for reading.
void ReportFileOpened(const std::string& path);

}  // namespace tavren::dicom
