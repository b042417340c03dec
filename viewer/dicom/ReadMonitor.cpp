/*
 * Keeps one monitor pointer per thread, which nested scopes save and restore. Scopes must end in
 * reverse order on their own thread, and the monitor, which they don't own, must outlive them.
 */
#include "ReadMonitor.h"

namespace tavren::dicom {

namespace {
thread_local ReadMonitor* current = nullptr;
}

ReadMonitorScope::ReadMonitorScope(ReadMonitor* monitor) : previous_(current) { current = monitor; }

ReadMonitorScope::~ReadMonitorScope() { current = previous_; }

ReadMonitor* CurrentReadMonitor() { return current; }

bool ReadGoesOn(uint64_t done, uint64_t total) { return !current || current->Progress(done, total); }

void ReportFileOpened(const std::string& path)
{
    if (current)
        current->Opened(path);
}

}  // namespace tavren::dicom
