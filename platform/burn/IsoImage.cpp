// The image side of the burner: a folder as an ISO 9660 image with Rock Ridge and Joliet.
#include "platform/burn/BurnLibraries.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

// This source hands libisofs' output to no libburn: it takes libisofs' own copy of burn_source.
#define LIBISOFS_WITHOUT_LIBBURN
#include <libisofs/libisofs.h>

namespace tavren::burn::detail {

namespace {

namespace fs = std::filesystem;

constexpr int kBlock = 2048;

// The library is started once per process and the result kept: after a failed start, later calls
// fail at once with the same text. Messages below FAILURE are not queued, and none is printed.
bool startIsofs(std::string* why)
{
    static int state = 0;  // 0 not tried, 1 ready, -1 failed
    if (state == 0) {
        state = iso_init() < 0 ? -1 : 1;
        if (state == 1)
            iso_set_msgs_severities(const_cast<char*>("FAILURE"), const_cast<char*>("NEVER"), const_cast<char*>("libisofs"));
    }
    if (state < 0) *why = "The disc image library cannot start.";
    return state == 1;
}

// The library's queued complaints as log lines; the last one explains a failure best.
std::string drainIsoMessages(const BurnReports& reports)
{
    std::string last;
    char text[ISO_MSGS_MESSAGE_LEN];
    char severity[80];
    int code = 0, id = 0;
    // Each call takes one message off the queue; any result other than 1 ends the loop, whether
    // the queue is empty or the call failed.
    while (iso_obtain_msgs(const_cast<char*>("ALL"), &code, &id, text, severity) == 1) {
        last = text;
        if (reports.log) reports.log(std::string("libisofs ") + severity + ": " + text);
    }
    return last;
}

}  // namespace

// Builds the image tree in memory, lets libisofs produce the image as a stream of blocks, and
// copies that stream into a ".part" file that takes the final name at the end. Failures before the
// source exists return directly. Once it exists, they only set the reason and clear ok, so that
// one cleanup path stops the source, closes the file and removes the part.
bool writeImageFile(const std::string& folder, const std::string& imagePath, const std::string& volumeId,
                    const std::atomic<bool>& abort, const BurnReports& reports, std::string* why)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        *why = "Folder not found: " + folder;
        return false;
    }
    if (!startIsofs(why)) return false;
    IsoImage* image = nullptr;
    if (iso_image_new(volumeId.empty() ? "TAVREN" : volumeId.c_str(), &image) < 0) {
        *why = "The disc image cannot be made.";
        return false;
    }
    // Symbolic links go in as links, so nothing outside the folder is pulled in through them;
    // access lists and extended attributes are left out.
    iso_tree_set_follow_symlinks(image, 0);
    iso_image_set_ignore_aclea(image, 1 | 2);
    int rc = iso_tree_add_dir_rec(image, iso_image_get_root(image), folder.c_str());
    if (rc < 0) {
        *why = std::string("The folder cannot be read: ") + iso_error_to_msg(rc);
        iso_image_unref(image);
        return false;
    }
    IsoWriteOpts* opts = nullptr;
    // Profile 2 (distribution): Rock Ridge and Joliet, ownership and modes made neutral.
    iso_write_opts_new(&opts, 2);
    iso_write_opts_set_rockridge(opts, 1);
    iso_write_opts_set_joliet(opts, 1);
    iso_write_opts_set_joliet_longer_paths(opts, 1);
    iso_write_opts_set_joliet_long_names(opts, 1);
    // Folders may nest deeper than the eight levels plain ISO 9660 allows, without being moved
    // elsewhere in the tree.
    iso_write_opts_set_allow_deep_paths(opts, 1);
    burn_source* source = nullptr;
    rc = iso_image_create_burn_source(image, opts, &source);
    iso_write_opts_free(opts);
    if (rc < 0 || !source) {
        *why = std::string("The disc image cannot be made: ") + iso_error_to_msg(rc);
        iso_image_unref(image);
        return false;
    }
    const std::string part = imagePath + ".part";
    // The size is known before the first read, as the layout is computed when the source is
    // created; the room check and the percentages both rest on it.
    const off_t total = source->get_size(source);
    const fs::path parent = fs::path(imagePath).parent_path();
    const std::string folderText = parent.empty() ? std::string(".") : parent.string();
    // A folder without room for the whole image is refused before a byte is written.
    const std::int64_t room = freeSpace(folderText);
    std::FILE* out = nullptr;
    // A negative room means the free space is unknown: the write is then tried, and a full disk
    // shows up as ENOSPC below. After a refusal here out stays null, which skips the loop but not
    // the cleanup.
    if (room >= 0 && total > 0 && room < static_cast<std::int64_t>(total))
        *why = notEnoughSpace("the disc image", "in " + folderText, total, room);
    else if (!(out = std::fopen(part.c_str(), "wb")))
        *why = "Cannot write " + part;
    bool ok = out != nullptr;
    unsigned char buffer[kBlock];
    off_t written = 0;
    int lastPercent = -1;
    while (ok) {
        if (abort) {
            *why = "The disc image was aborted.";
            ok = false;
            break;
        }
        // A source offers one of two read calls, so read_xt is taken where it is set. Zero is the
        // end of the image, a negative result a failure.
        const int n = source->read_xt ? source->read_xt(source, buffer, kBlock) : source->read(source, buffer, kBlock);
        if (n == 0) break;
        if (n < 0 || std::fwrite(buffer, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            *why = n < 0 ? "The disc image could not be made."
                   : errno == ENOSPC ? notEnoughSpace("the disc image", "in " + folderText, total, -1)
                                     : "Cannot write " + part;
            ok = false;
            break;
        }
        written += n;
        // With a total of 409600 bytes (200 blocks), the first block gives 0 and the second 1.
        // Starting lastPercent at -1 lets the 0 through, and repeats are not reported.
        const int percent = total > 0 ? static_cast<int>(written * 100 / total) : 0;
        if (percent != lastPercent && reports.progress) reports.progress(lastPercent = percent);
    }
    // An unfinished image stops the library's writer thread before the source goes.
    if (!ok && source->cancel) source->cancel(source);
    if (source->free_data) source->free_data(source);
    std::free(source);
    iso_image_unref(image);
    // Buffered bytes may reach the disk only now, so a full disk can first show here. The file is
    // closed after a failure too, but the earlier reason is then kept.
    if (out && std::fclose(out) != 0 && ok) {
        *why = errno == ENOSPC ? notEnoughSpace("the disc image", "in " + folderText, total, -1) : "Cannot write " + part;
        ok = false;
    }
    if (ok) {
        // The part lies in the same folder, so this is a plain rename. An older image under that
        // name stays untouched until this point and survives a failed or aborted write.
        fs::rename(part, imagePath, ec);
        if (ec) {
            *why = "Cannot write " + imagePath + ": " + ec.message();
            ok = false;
        }
    }
    if (!ok) {
        fs::remove(part, ec);
        const std::string detail = drainIsoMessages(reports);
        if (why->empty()) *why = detail;
    }
    return ok;
}

}  // namespace tavren::burn::detail
