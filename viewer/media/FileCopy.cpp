/*
 * Copies a regular file so that the target name holds either what it held before or the whole new
 * copy, and tells whether two paths lead to the same file or folder. ShellCopyFiles refuses to
 * copy a file onto itself, has the bytes written to a temporary file beside the target, and
 * renames that over the target once every step has succeeded. Failure shows only as a false
 * return.
 */
#include "viewer/media/FileCopy.h"
#include "platform/files/RegularFile.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tavren::media {

namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, const char* data, ssize_t length)
{
    while (length > 0) {
        // A write may take fewer bytes than asked: if 4096 of 65536 go out, the loop carries on
        // with the remaining 61440.
        const ssize_t written = ::write(fd, data, static_cast<size_t>(length));
        if (written < 0)
            return false;
        data += written;
        length -= written;
    }
    return true;
}

bool CopyBytes(const std::string& source, int out)
{
    const int in = files::openRegularFile(source);
    if (in < 0)
        return false;
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 || !WriteAll(out, buffer, got)) {
            ok = false;
            break;
        }
    }
    ::close(in);
    return ok;
}

fs::path Cleaned(const std::string& folder)
{
    std::error_code ec;
    fs::path path = fs::weakly_canonical(fs::path(folder), ec);
    if (ec)
        path = fs::path(folder).lexically_normal();
    std::string text = path.string();
    // Makes "/data/" and "/data" compare equal; the size check keeps the root "/" from becoming
    // empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

}  // namespace

bool IsSameFile(const std::string& first, const std::string& second)
{
    std::error_code ec;
    // A path that does not exist yields false, so a first copy to a new target goes ahead.
    return !first.empty() && !second.empty() && fs::equivalent(first, second, ec) && !ec;
}

bool IsSameFolder(const std::string& first, const std::string& second)
{
    if (IsSameFile(first, second))
        return true;
    return Cleaned(first) == Cleaned(second);
}

bool ShellCopyFiles(const std::string& source, const std::string& target)
{
    if (source.empty() || target.empty() || IsSameFile(source, target))
        return false;
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const fs::path to(target);
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec)
        return false;
    // The target's own folder keeps the rename within one file system, where it replaces the old
    // file in one step.
    std::string temporary = (to.parent_path() / (".~" + to.filename().string() + ".XXXXXX")).string();
    const int out = ::mkstemp(temporary.data());
    if (out < 0)
        return false;
    bool ok = CopyBytes(source, out);
    // mkstemp opens the file to its owner only, so the source's permission bits are set here. The
    // calls stand left of "&& ok" so that close runs even after an earlier failure.
    ok = ::fchmod(out, st.st_mode & 0777) == 0 && ok;
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

}  // namespace tavren::media
