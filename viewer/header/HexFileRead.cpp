// Opening a file for the hex windows.
#include "viewer/header/HexFileRead.h"

#include "viewer/app/BackgroundRead.h"

#include <cerrno>
#include <cstdint>
#include <exception>

namespace tavren::header {

// Opens a file on a background worker and returns it with its error number and whether the wait
// was completed. The worker fills local variables, which move into the result afterwards.
HexFileRead OpenHexFile(const std::string& path, const std::function<void()>& alongside) {
    HexFileRead read;
    std::shared_ptr<ui::MCHexFile> file;
    int error = 0;
    read.finished = viewer::ReadInBackground("Reading " + path + "...", [&] {
        try {
            file = ui::MCHexFile::Open(path);
            // errno is taken straight after the open, before later calls can overwrite it.
            error = file ? 0 : errno;
            std::uint8_t first[16];
            if (file) file->Read(0, first, sizeof first);
            if (alongside) alongside();
        } catch (const std::exception&) {
            file.reset();
            error = ENOMEM;
        }
    });
    read.file = std::move(file);
    read.error = error;
    return read;
}

}  // namespace tavren::header
