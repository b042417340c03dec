/*
 * Serves the local images folder, a tree of patient, study and series folders: it lists patients
 * and their files, sends a patient to a storage node and empties the folder. It also packs an
 * export folder into a zip archive for mailing. Folder texts are first brought to native form, and
 * a patient or file name must be one plain path component before it is joined to a path. The file
 * listing feeds the sending, which records its outcome in a TransmitReport whose lines also become
 * the caller's message. Packing, sending and clearing return false on failure and give the reason
 * through the why pointer.
 */
#include "client/output/export/ExportStudio.h"

#include "client/core/General.h"
#include "client/core/ImageFileCheck.h"
#include "client/core/TextRoutines.h"
#include "platform/dicom/DicomCalls.h"
#include "platform/dicom/DicomDataSet.h"

#include <QDir>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace tavren::client {

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kStudioPatientGroup = 0x0010;

// A name from a text box or a folder listing is used only as one plain path component.
bool isPlainComponent(const QString& name)
{
    // An empty name or "." would stand for the parent folder itself and ".." for the one above it,
    // so a joined path would miss the patient's folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        // Both separators are refused on every platform, so "a\b" is no plain name on Linux
        // either.
        return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
}

// A folder text as a native folder without its closing separators; empty when refused.
QString nativeFolderOf(const QString& text)
{
    QString folder = NativeFolder(text.trimmed());
    // Keeps a lone "/" as the root, while "/data/img//" becomes "/data/img". The link test in
    // ClearLocalImages relies on this, since a closing separator would make the path mean the
    // link's target.
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder;
}

// The visible entries of a folder in name order (the same order on every run).
QStringList sortedEntries(const QString& folder, QDir::Filters filter)
{
    QStringList names = QDir(folder).entryList(filter | QDir::NoDotAndDotDot, QDir::NoSort);
    // Compares character codes, not numbers or the locale's order: "10" comes before "2", and "B"
    // before "a".
    std::sort(names.begin(), names.end());
    return names;
}

// The zip writer, released however the packing ends.
struct ArchiveWriter {
    // May be null when memory runs out; PackExportFolder tests it before any other use, and
    // error() must not be called without it.
    archive* a = archive_write_new();
    ~ArchiveWriter()
    {
        if (a)
            archive_write_free(a);
    }
    QString error() const
    {
        const char* text = archive_error_string(a);
        return text ? QString::fromLocal8Bit(text) : QStringLiteral("The archive cannot be written.");
    }
};

bool addEntry(ArchiveWriter& w, const fs::path& path, const QString& name, bool folder, QString* why)
{
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    std::error_code ec;
    // The size goes into the entry's header before the data, so it is taken up front and checked
    // against the bytes read at the end.
    const auto size = folder ? 0 : fs::file_size(path, ec);
    if (ec) {
        *why = QStringLiteral("Cannot read ") + QString::fromStdString(path.string());
        return false;
    }
    // The name is handed over as UTF-8, in line with the "hdrcharset=UTF-8" option set when the
    // archive is opened.
    archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), folder ? 0755 : 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    const QFileInfo info(QString::fromStdString(path.string()));
    archive_entry_set_mtime(entry.get(), info.lastModified().toSecsSinceEpoch(), 0);
    // libarchive's codes fall with severity, so a mere warning lets the entry through and only a
    // failed or fatal result ends the packing.
    if (archive_write_header(w.a, entry.get()) < ARCHIVE_WARN) {
        *why = w.error();
        return false;
    }
    // A folder is a header without data.
    if (folder)
        return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = QStringLiteral("Cannot read ") + QString::fromStdString(path.string());
        return false;
    }
    std::vector<char> buffer(1 << 16);
    std::uintmax_t total = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the stream's fail state, yet its bytes
        // still count. A file of 100000 bytes arrives as 65536 and then 34464, and only after the
        // second part is written does the loop end.
        const std::streamsize n = in.gcount();
        if (n > 0 && archive_write_data(w.a, buffer.data(), static_cast<std::size_t>(n)) < 0) {
            *why = w.error();
            return false;
        }
        total += static_cast<std::uintmax_t>(std::max<std::streamsize>(n, 0));
    }
    // A file that grew or shrank while it was read no longer matches the size in its header, so
    // the packing fails rather than deliver it.
    if (in.bad() || total != size) {
        *why = QStringLiteral("Cannot read ") + QString::fromStdString(path.string());
        return false;
    }
    return true;
}

// The folder's content under Prefix, folders before their content, names in order. Links are
// left out: they could carry files from outside the export into the mail. So are the archive
// being written and the older one it replaces, should they lie inside the folder packed.
bool addFolder(ArchiveWriter& w, const fs::path& folder, const QString& prefix, const fs::path& archive,
               const fs::path& replaced, QString* why)
{
    std::vector<fs::path> entries;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        entries.push_back(e.path());
    if (ec) {
        *why = QStringLiteral("Cannot read ") + QString::fromStdString(folder.string());
        return false;
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& p : entries) {
        // Looks at the entry itself without following it; a plain status call would report a
        // link's target and hide the link.
        const auto status = fs::symlink_status(p, ec);
        // The two archives are recognised by file identity, so another spelling of the path makes
        // no difference. On a first packing there is no older archive, and the comparison simply
        // gives false.
        if (ec || fs::is_symlink(status) || fs::equivalent(p, archive, ec) || fs::equivalent(p, replaced, ec))
            continue;
        const QString name = prefix + QString::fromStdString(p.filename().string());
        // Entries that are neither folders nor regular files, such as pipes and sockets, match no
        // branch and are left out.
        if (fs::is_directory(status)) {
            // The closing "/" marks the entry as a folder and serves as the prefix of its content:
            // "P1/" leads to "P1/S1/" and then "P1/S1/a.dcm". An empty folder still gets its
            // entry.
            if (!addEntry(w, p, name + QLatin1Char('/'), true, why) ||
                !addFolder(w, p, name + QLatin1Char('/'), archive, replaced, why))
                return false;
        } else if (fs::is_regular_file(status) && !addEntry(w, p, name, false, why)) {
            return false;
        }
    }
    return true;
}

}  // namespace

QStringList StudioPatients(const QString& localFolder)
{
    const QString folder = nativeFolderOf(localFolder);
    if (folder.isEmpty())
        return {};
    return sortedEntries(folder, QDir::Dirs);
}

// "P1" gives "P1.rename to zp"; the empty name, used when the whole export folder is packed, gives
// ".rename to zp".
QString AttachmentArchiveName(const QString& file) { return file + QStringLiteral(".rename to zp"); }

// Writes the archive under a ".part" name beside the final one and renames it only once it is
// complete, so a failed run leaves an older archive as it was. An empty fileText packs the whole
// export folder, otherwise just that subfolder. The archive path is set only on success, the
// reason only on failure.
bool PackExportFolder(const QString& attachFolder, const QString& exportFolder, const QString& fileText,
                      QString* archivePath, QString* why)
{
    const QString file = fileText.trimmed();
    if (!file.isEmpty() && !isPlainComponent(file)) {
        *why = QStringLiteral("Not a patient folder name: ") + file;
        return false;
    }
    const QString target = nativeFolderOf(attachFolder);
    const QString sourceRoot = nativeFolderOf(exportFolder);
    // The attachment folder must already exist; it is not made here.
    if (target.isEmpty() || !QFileInfo(target).isDir()) {
        *why = QStringLiteral("Path not found: ") + attachFolder;
        return false;
    }
    const QString source = file.isEmpty() ? sourceRoot : sourceRoot + QLatin1Char('/') + file;
    const QFileInfo sourceInfo(source);
    // The folder to pack may not be a link itself, the same rule addFolder applies to everything
    // below it.
    if (sourceRoot.isEmpty() || !sourceInfo.isDir() || sourceInfo.isSymLink()) {
        *why = QStringLiteral("Path not found: ") + (sourceRoot.isEmpty() ? exportFolder : source);
        return false;
    }
    const QString finalPath = target + QLatin1Char('/') + AttachmentArchiveName(file);
    const QString part = finalPath + QStringLiteral(".part");
    bool packed = false;
    {
        // The inner block ends the writer's life, and with it the open file, before the ".part"
        // file is renamed or removed.
        ArchiveWriter w;
        if (!w.a || archive_write_set_format_zip(w.a) != ARCHIVE_OK ||
            archive_write_set_options(w.a, "hdrcharset=UTF-8") < ARCHIVE_WARN ||
            archive_write_open_filename(w.a, QFile::encodeName(part).constData()) != ARCHIVE_OK) {
            *why = w.a ? w.error() : QStringLiteral("The archive cannot be written.");
        } else {
            // The archive holds one top folder: "P1/" for a patient, or the export folder's own
            // name when no patient is given.
            const QString prefix = (file.isEmpty() ? sourceInfo.fileName() : file) + QLatin1Char('/');
            packed = addEntry(w, QFile::encodeName(source).toStdString(), prefix, true, why) &&
                     addFolder(w, QFile::encodeName(source).toStdString(), prefix,
                               QFile::encodeName(part).toStdString(), QFile::encodeName(finalPath).toStdString(), why);
            // Closing writes the zip's central directory, so a full disc can still show up here.
            // It runs after a failed packing too, but then the earlier reason is kept.
            if (archive_write_close(w.a) != ARCHIVE_OK && packed) {
                *why = w.error();
                packed = false;
            }
        }
    }
    std::error_code ec;
    if (packed) {
        // Source and target share a folder, so the rename replaces an older archive without
        // copying data.
        fs::rename(QFile::encodeName(part).toStdString(), QFile::encodeName(finalPath).toStdString(), ec);
        if (ec) {
            *why = QStringLiteral("Cannot write ") + finalPath + QStringLiteral(": ") + QString::fromStdString(ec.message());
            packed = false;
        }
    }
    if (!packed) {
        // The error code overload does not throw, and a ".part" file that was never made is no
        // error.
        fs::remove(QFile::encodeName(part).toStdString(), ec);
        return false;
    }
    *archivePath = finalPath;
    return true;
}

// Lists files exactly two folders below the patient, in series folders; files lying directly in
// the patient or a study folder are not included. A refused name gives an empty list, just as a
// patient without images does.
QStringList StudioPatientFiles(const QString& localFolder, const QString& patient)
{
    QStringList files;
    const QString local = nativeFolderOf(localFolder);
    if (local.isEmpty() || !isPlainComponent(patient))
        return files;
    const QString root = local + QLatin1Char('/') + patient;
    for (const QString& study : sortedEntries(root, QDir::Dirs)) {
        const QString studyPath = root + QLatin1Char('/') + study;
        for (const QString& series : sortedEntries(studyPath, QDir::Dirs)) {
            const QString seriesPath = studyPath + QLatin1Char('/') + series;
            // Pipes, sockets and dangling links too: each is named as no image, never passed over.
            for (const QString& file : sortedEntries(seriesPath, QDir::Files | QDir::System))
                files << seriesPath + QLatin1Char('/') + file;
        }
    }
    return files;
}

namespace {

// The storage class of a file by its name ("MRImageStorage"); empty when the file cannot be read.
QString storageClassOf(const QString& file)
{
    dicom::DicomDataSet data;
    if (!data.readFile(QFile::encodeName(file).toStdString()))
        return {};
    // Reads the SOP Class UID. It is needed only to describe a file whose sending failed.
    const std::string uid = data.getString(0x0008, 0x0016);
    return uid.empty() ? QString() : QString::fromStdString(dicom::DicomUidName(uid));
}

}  // namespace

QStringList TransmitReport::Lines() const
{
    QStringList lines;
    // No peer means that the name or port was refused before any sending, so there is nothing to
    // tell.
    if (Peer.isEmpty())
        return lines;
    if (Files == 0 && NotSent.isEmpty()) {
        lines << QStringLiteral("Nothing was sent to %1: the patient folder holds no image.").arg(Peer);
        return lines;
    }
    if (NotSent.isEmpty()) {
        lines << QStringLiteral("%1 %2 went to %3.").arg(Sent).arg(Sent == 1 ? "image" : "images", Peer);
        return lines;
    }
    // With 5 files, 2 sent and 3 left over, this reads "2 of 5 images went to ...; not sent (3):"
    // and the three file lines follow.
    lines << QStringLiteral("%1 of %2 images went to %3; not sent (%4):")
                 .arg(Sent)
                 .arg(Files)
                 .arg(Peer)
                 .arg(NotSent.size());
    return lines << NotSent;
}

// Sends the patient's files one after another in listing order. A file that is not whole is passed
// over and the rest go on, while a failed read or send ends the run. Once the peer is known, each
// file ends up either counted in Sent or named in NotSent, and why receives the report's lines,
// after a success as well.
bool TransmitPatient(const QString& localFolder, const QString& patientText, const StudioNode& node, bool anonymize,
                     QString* why, const std::function<void()>& sent, TransmitReport* report)
{
    TransmitReport own;
    TransmitReport& r = report ? *report : own;
    // Clears what an earlier run left in the caller's report, so that a refusal below returns it
    // without a peer.
    r = {};
    const QString patient = patientText.trimmed();
    if (!isPlainComponent(patient)) {
        *why = QStringLiteral("Not a patient folder name: ") + patient;
        return false;
    }
    bool portOk = false;
    const int port = node.Port.trimmed().toInt(&portOk);
    // Accepts 1 to 65535; " 104 " passes after trimming, "0" and "70000" do not.
    if (!portOk || port <= 0 || port > 65535) {
        *why = QStringLiteral("Not a port number: ") + node.Port;
        return false;
    }
    const dicom::DicomNode peer{node.Node.trimmed().toStdString(), port, node.CalledAE.trimmed().toStdString()};
    const std::string calling = node.CallingAE.trimmed().toStdString();
    r.Peer = QStringLiteral("%1 at %2:%3").arg(node.CalledAE.trimmed(), node.Node.trimmed()).arg(port);
    const QStringList files = StudioPatientFiles(localFolder, patient);
    r.Files = static_cast<int>(files.size());
    if (files.isEmpty()) {
        *why = r.Lines().join(QLatin1Char('\n'));
        return false;
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        // A file cut short still reads (as an image without its pixels) and would arrive as the
        // image; a pipe would block the send. Either is named and left out, and the rest still go.
        if (const QString problem = ImageFileProblem(file); !problem.isEmpty()) {
            r.NotSent << file + QStringLiteral(": not whole: ") + problem;
            continue;
        }
        dicom::DicomStatus status;
        if (anonymize) {
            dicom::DicomDataSet copy;
            std::string error;
            // A failed read is turned into a failure status, so it takes the same way out below as
            // a refusal by the node.
            if (!copy.readFile(QFile::encodeName(file).toStdString(), &error))
                status = {dicom::Status::UnableToProcess, error};
            else {
                // Removes the group from the data set in memory only; the local file keeps it.
                copy.removeGroup(kStudioPatientGroup);
                status = dicom::DicomSendDataSet(peer, calling, copy);
            }
        } else {
            status = dicom::DicomSendFile(peer, calling, QFile::encodeName(file).toStdString());
        }
        // Without an error text the reason shows the status as four upper-case hex digits, so
        // 0x110 appears as "0110".
        if (dicom::isFailureStatus(status.code)) {
            // The first failure ends the sending: it is named with its class and why, and every
            // file after it as not tried.
            const QString reason = !status.errorComment.empty()
                                       ? QString::fromStdString(status.errorComment)
                                       : QStringLiteral("the storage node answered status %1")
                                             .arg(QStringLiteral("%1").arg(status.code, 4, 16, QLatin1Char('0')).toUpper());
            const QString storage = storageClassOf(file);
            r.NotSent << file + QStringLiteral(": ") + (storage.isEmpty() ? QString() : storage + QStringLiteral(": ")) +
                             reason;
            // If the third of 5 files fails, files 4 and 5 are added here, which keeps Sent and
            // NotSent adding up to Files.
            for (qsizetype j = i + 1; j < files.size(); ++j)
                r.NotSent << files[j] + QStringLiteral(": not tried, the sending ended at the failure above");
            *why = r.Lines().join(QLatin1Char('\n'));
            return false;
        }
        ++r.Sent;
        // Called once for each file that went, after the count is raised; files left out do not
        // call it.
        if (sent)
            sent();
    }
    *why = r.Lines().join(QLatin1Char('\n'));
    return r.Whole();
}

// Deletes the local images folder with its content and makes it again empty. All refusals come
// before the deletion, so their message that nothing was deleted holds.
bool ClearLocalImages(const QString& localFolder, QString* why)
{
    if (localFolder.trimmed().isEmpty()) {
        *why = QStringLiteral("No local images folder is set: nothing was deleted.");
        return false;
    }
    const QString folder = nativeFolderOf(localFolder);
    const QString refused = QStringLiteral("The local images folder %1 is %2: nothing was deleted.");
    if (folder.isEmpty()) {
        *why = refused.arg(localFolder, QStringLiteral("outside its drive"));
        return false;
    }
    const QFileInfo info(folder);
    // Tested before the canonical paths below, which resolve links and would no longer show that
    // the folder is one.
    if (info.isSymLink()) {
        *why = refused.arg(localFolder, QStringLiteral("a link"));
        // Canonical paths on both sides recognise the home folder even when it is reached through
        // ".." or a linked parent.
        return false;
    } else if (info.exists() && info.canonicalFilePath() == QFileInfo(QDir::homePath()).canonicalFilePath()) {
        *why = refused.arg(localFolder, QStringLiteral("the home folder"));
        return false;
    } else if (info.exists() && QDir(info.canonicalFilePath()).isRoot()) {
        *why = refused.arg(localFolder, QStringLiteral("a root folder"));
        return false;
    }
    // A folder that does not exist yet is no failure; it is simply made below.
    if (info.exists() && !RemoveFolder(folder)) {
        *why = refused.arg(localFolder, QStringLiteral("not one the client may delete, or in use"));
        return false;
    }
    // Makes missing parents as well, so the folder exists again whenever this function returns
    // true.
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("Cannot make the folder ") + folder;
        return false;
    }
    return true;
}

}  // namespace tavren::client
