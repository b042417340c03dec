#include "viewer/media/ListNames.h"

#include "platform/text/TextCodec.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace tavren::media {

namespace {

std::vector<std::string> Components(const std::string& name)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('\\', start);
        parts.push_back(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A disc entry's name as the file set wrote it: an ISO 9660 file system mounted without its
// extensions may keep the version (";1") and the dot of a name without extension ("IM0001.;1").
std::string WithoutVersion(const std::string& name)
{
    std::string stem = name;
    const std::size_t semicolon = stem.rfind(';');
    if (semicolon != std::string::npos && semicolon + 1 < stem.size() &&
        stem.find_first_not_of("0123456789", semicolon + 1) == std::string::npos) {
        stem.resize(semicolon);
        if (stem.size() > 1 && stem.back() == '.')
            stem.pop_back();
    }
    return stem;
}

// The entry of `folder` that `component` names, without regard to case and, failing that, to a
// version suffix; the first in byte order when several do, so that the choice does not depend on
// the file system's order.
std::string FindNoCase(const std::string& folder, const std::string& component)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    std::string found, versioned;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (dicom::EqualsNoCase(name, component)) {
            if (found.empty() || name < found)
                found = name;
        } else if (dicom::EqualsNoCase(WithoutVersion(name), component) && (versioned.empty() || name < versioned)) {
            versioned = name;
        }
    }
    ::closedir(dir);
    return found.empty() ? versioned : found;
}

std::string RealPath(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// A list resolves all its names under one root: its real path is looked up once. Should the
// root be moved meanwhile, its names are still held to where it was.
std::string RealRoot(const std::string& root)
{
    thread_local std::string lastRoot, lastReal;
    if (root != lastRoot || lastReal.empty()) {
        lastReal = RealPath(root);
        lastRoot = root;
    }
    return lastReal;
}

}  // namespace

const char* const kFileIdRule =
    "a DICOMDIR names a file by at most 8 components of 1 to 8 characters each, upper-case letters A-Z, "
    "digits 0-9 or \"_\"";

bool IsFileId(const std::string& name)
{
    const std::vector<std::string> parts = Components(name);
    if (parts.size() > 8)
        return false;
    for (const std::string& part : parts) {
        if (part.empty() || part.size() > 8)
            return false;
        for (const char c : part)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                return false;
    }
    return true;
}

std::string WithTrailingSeparator(const std::string& folder)
{
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + "/";
}

bool IsSafeListName(const std::string& name)
{
    if (name.empty() || name.front() == '\\' || name.find_first_of(std::string(":/\0", 3)) != std::string::npos)
        return false;
    for (const std::string& part : Components(name))
        if (part.empty() || part == "." || part == "..")
            return false;
    return true;
}

const char* const kOffDiscRecordWords = "naming a file outside the disc";
const char* const kMalformedRecordWords = "with a malformed File ID (its components are separated by \"\\\" only)";

bool IsMalformedListName(const std::string& name)
{
    bool malformed = name.empty();
    int depth = 0;
    for (const std::string& part : Components(name)) {
        if (part == "..") {
            if (--depth < 0)
                return false;  // above the root: the name leads off the disc
            malformed = true;
        } else if (part.empty() || part == "." || part.find_first_of(std::string(":/\0", 3)) != std::string::npos) {
            malformed = true;
        } else {
            ++depth;
        }
    }
    return malformed;
}

std::string ResolveListName(const std::string& root, const std::string& name)
{
    if (root.empty() || !IsSafeListName(name))
        return {};
    const std::string base = WithTrailingSeparator(root);
    const std::vector<std::string> parts = Components(name);
    std::string exact = base;
    for (std::size_t i = 0; i < parts.size(); ++i)
        exact += (i ? "/" : "") + parts[i];

    // The deepest folder or file that exists on the way, so that a link there can be checked
    // even when the rest of the name does not exist (yet).
    std::string reached = base;
    std::string path = exact;
    if (Exists(exact)) {
        reached = exact;
    } else {
        std::string walked = base;
        bool matched = true;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            std::string next = walked + parts[i];
            if (!Exists(next)) {
                const std::string other = FindNoCase(walked.empty() ? "." : walked, parts[i]);
                if (other.empty()) {
                    matched = false;
                    break;
                }
                next = walked + other;
            }
            reached = next;
            walked = next + "/";
        }
        if (matched)
            path = reached;
    }

    const std::string realRoot = RealRoot(base);
    if (realRoot.empty())
        return path;  // nothing to follow yet: the clean components keep the name under the root
    const std::string realReached = RealPath(reached);
    if (realReached.empty())
        return {};
    if (realReached != realRoot && realReached.compare(0, realRoot.size() + 1, realRoot + "/") != 0 &&
        realRoot != "/")
        return {};
    return path;
}

std::string ListText(std::string value)
{
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
        value.pop_back();
    return value;
}

}  // namespace tavren::media
