#include "client/output/import/ImageImport.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/General.h"
#include "platform/dicom/DicomCalls.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/text/TextCodec.h"
#include "viewer/dicom/OpenFailure.h"
#include "viewer/media/FolderSearch.h"
#include "viewer/media/ListNames.h"
#include "viewer/media/MCStudyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace tavren::client {

namespace {

bool driveForm(const QString& text)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:([\\\\/]|$)"));
    return drive.match(text).hasMatch() || text.contains(QLatin1Char('\\'));
}

// The ".dcm" files of the folder in name order; none when it cannot be listed. Links are read as
// the DICOMDIR road reads its records: a ".dcm" link to a file outside the folder is refused, and
// a linked subfolder, whose files would lie elsewhere, is left out; each is named.
QStringList dicomFiles(const QString& folder, ImportSummary& result)
{
    QString text = folder;
    while (text.size() > 1 && (text.endsWith(QLatin1Char('\\')) || text.endsWith(QLatin1Char('/'))))
        text.chop(1);
    const QString native = NativeFolder(text);
    if (native.isEmpty())
        return {};
    const QString root = QFileInfo(native).canonicalFilePath();
    const auto inside = [&](const QString& target) {
        return !root.isEmpty() && !target.isEmpty() && (target.startsWith(root + QLatin1Char('/')) || root == QLatin1String("/"));
    };
    QStringList names;
    // Pipes, devices and links that lead nowhere are listed too, so that each is named as not read.
    for (const QFileInfo& entry : QDir(native).entryInfoList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot,
                                                             QDir::Name)) {
        if (!entry.isSymLink()) {
            if (!entry.isDir() && entry.fileName().endsWith(QStringLiteral(".dcm"), Qt::CaseInsensitive))
                names << entry.fileName();
            continue;
        }
        const QString target = entry.canonicalFilePath();
        if (entry.isDir())
            result.refusedLinks << folder + entry.fileName() + QStringLiteral(": a linked folder, not read");
        else if (entry.fileName().endsWith(QStringLiteral(".dcm"), Qt::CaseInsensitive)) {
            if (target.isEmpty() || inside(target))
                names << entry.fileName();
            else
                result.refusedLinks << folder + entry.fileName() +
                                           QStringLiteral(": a link to %1, outside the folder, not read").arg(target);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

QString nativeFile(const QString& folder, const QString& name)
{
    QString text = folder;
    while (text.size() > 1 && (text.endsWith(QLatin1Char('\\')) || text.endsWith(QLatin1Char('/'))))
        text.chop(1);
    return NativeFolder(text) + QLatin1Char('/') + name;
}

// The files the folder's DICOMDIR names (a disc's images have no ".dcm"), or those of its patient
// folders' DICOMDIRs on a multi-patient disc, each found on the disc as every reader of a DICOMDIR
// finds it, in the order of their records; the DICOMDIRs that could not be opened, the subfolders
// holding DICOM files but no DICOMDIR (with or without ".dcm" files beside them) and the records
// whose File ID is refused (leaving the disc, or malformed) are named.
QStringList dicomdirFiles(const QString& folder, ImportSummary& result)
{
    const std::string native = nativeFile(folder, QString()).toStdString();
    media::MCStudyList list;
    list.listsEveryObject = true;
    media::FileNameList bare;
    list.LoadFileSets(native, media::FindFileSetDicomdirs(native, 1, &bare));
    const QString root = QString::fromStdString(list.rootFolder);
    QStringList files;
    for (const auto& patient : list.patients)
        for (const auto& study : patient->studies)
            for (const auto& series : study->series)
                for (const auto& file : series->files) {
                    if (const std::string path = file->GetFullPath(); !path.empty())
                        files << QString::fromStdString(path);
                    else if (media::IsMalformedListName(file->GetFileName()))
                        result.malformedRecords << root + QString::fromStdString(file->GetFileName());
                    else
                        result.refusedRecords << root + QString::fromStdString(file->GetFileName());
                }
    files.removeDuplicates();
    // Each with why, in the viewer's words (too many records, nested too deep, cut short...).
    const auto unread = [&](const std::string& path, const std::string& why) {
        result.unreadDicomdirs << QString::fromStdString(path) + QStringLiteral(": ") +
                                      QString::fromStdString(why.empty() ? dicom::DescribeOpenFailure(path) : why);
    };
    for (std::size_t i = 0; i < list.unreadable.size(); ++i) {
        const std::string& path = list.unreadable[i];
        // Refused before it was opened, as a record naming a file off the disc is: a link that
        // leads out of the disc would be read as another disc's index.
        std::string name = path.compare(0, list.rootFolder.size(), list.rootFolder) == 0 ? path.substr(list.rootFolder.size())
                                                                                          : std::string();
        std::replace(name.begin(), name.end(), '/', '\\');
        const bool offDisc = !name.empty() && media::ResolveListName(list.rootFolder, name).empty() &&
                             !media::IsMalformedListName(name);
        // Why its read refused it (more records than the memory holds), where it said.
        const std::string said = i < list.unreadableReasons.size() ? list.unreadableReasons[i] : std::string();
        unread(path, offDisc ? "it is a link to a file outside the disc" : said);
    }
    // The file-set search passes over a DICOMDIR that is no regular file (it would never end, or
    // block, or is a folder): it is the disc's index all the same, and what it is is said. Its
    // folders are then not listed as holding images without a DICOMDIR: the disc has one, refused.
    bool refusedIndex = false;
    for (const QFileInfo& entry : QDir(QString::fromStdString(native))
                                      .entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                                                     QDir::Name))
        if (entry.fileName().compare(QStringLiteral("DICOMDIR"), Qt::CaseInsensitive) == 0) {
            const std::string path = QFile::encodeName(entry.filePath()).toStdString();
            std::error_code ec;
            if (!std::filesystem::is_regular_file(path, ec)) {
                unread(path, std::string());
                refusedIndex = true;
            }
        }
    if (refusedIndex)
        bare.clear();
    for (const std::string& name : bare)
        result.foldersWithoutDicomdir << root + QString::fromStdString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return files;
}

// Why the file is not read, empty for a regular file or one that is not there (whose read says
// why): the open of a named pipe waits for a writer for ever and a device never ends.
QString notARegularFile(const QString& file)
{
    std::error_code ec;
    const std::filesystem::file_type type = std::filesystem::status(QFile::encodeName(file).toStdString(), ec).type();
    const char* kind = nullptr;
    switch (type) {
    case std::filesystem::file_type::regular:
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none:
        return {};
    case std::filesystem::file_type::fifo: kind = "a named pipe"; break;
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block: kind = "a device"; break;
    case std::filesystem::file_type::directory: kind = "a folder"; break;
    case std::filesystem::file_type::socket: kind = "a socket"; break;
    default: kind = "of an unknown kind"; break;
    }
    return QStringLiteral("not a regular file but %1, not read").arg(QLatin1String(kind));
}

// Why the folder cannot be listed, empty when it can: a folder whose mode refuses its reader
// lists as empty, which would pass for a folder without images.
QString unlistable(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::directory_iterator list(folder, ec);
    return ec ? QString::fromStdString(ec.message()) : QString();
}

// The folders under Folder that cannot be listed, each "<path>: why", down to Depth levels. A
// folder with a DICOMDIR is not entered (its records name its images, and each that cannot be
// read is said), nor is a link.
void addUnreadFolders(const std::filesystem::path& folder, int depth, QStringList& unread)
{
    namespace fs = std::filesystem;
    const auto said = [&](const fs::path& path, const std::error_code& ec) {
        unread << QFile::decodeName(path.c_str()) + QStringLiteral(": ") + QString::fromStdString(ec.message());
    };
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return said(folder, ec);
    std::vector<fs::path> folders;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return said(folder, ec);
        std::error_code kind;
        if (it->is_symlink(kind))
            continue;
        if (it->is_directory(kind))
            folders.push_back(it->path());
        else if (dicom::EqualsNoCase(it->path().filename().string(), "DICOMDIR"))
            return;
    }
    if (depth <= 0)
        return;
    std::sort(folders.begin(), folders.end());
    for (const fs::path& sub : folders)
        addUnreadFolders(sub, depth - 1, unread);
}

bool folderExists(const QString& folder)
{
    QString text = folder;
    while (text.size() > 1 && (text.endsWith(QLatin1Char('\\')) || text.endsWith(QLatin1Char('/'))))
        text.chop(1);
    const QString native = NativeFolder(text);
    return !native.isEmpty() && QFileInfo(native).isDir();
}

}  // namespace

QString ImportFolderText(const QString& folderText)
{
    QString folder = folderText;
    if (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + (driveForm(folder) ? QLatin1Char('\\') : QLatin1Char('/'));
}

ImportNode SettingsImportNode()
{
    const OptionsModel& o = Client().Options;
    return {o.text(QStringLiteral("StorageNode")), o.text(QStringLiteral("StoragePort")),
            o.text(QStringLiteral("AEName")), o.text(QStringLiteral("CallingAE"))};
}

std::optional<bool> ArchiveHoldsImage(const QString& instanceUID)
{
    try {
        if (Client().NoDatabaseMode == 1 || !Client().DBConnection || instanceUID.isEmpty())
            return std::nullopt;
        db::Cursor c = RunOnClient(db::Statement(
            QStringLiteral("SELECT COUNT(*) FROM %1 WHERE InstanceUID = ?").arg(ClientTable("DICOM", "ImageTable")),
            {instanceUID}));
        if (!c.ok() || !c.next())
            return std::nullopt;
        return c.value(0).toLongLong() > 0;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString ImportNodeRefusal(const ImportNode& node)
{
    // Every file would fail on its own and be asked about: the import stops before the first one.
    bool ok = false;
    const int port = node.Port.trimmed().toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        return node.Port.trimmed().isEmpty()
                   ? QStringLiteral("The storage port (StoragePort) is not set: nothing was imported.")
                   : QStringLiteral("The storage port (StoragePort) is not a port number: ") + node.Port +
                         QStringLiteral(". Nothing was imported.");
    if (node.Node.trimmed().isEmpty())
        return QStringLiteral("The storage node (StorageNode) is not set: nothing was imported.");
    return {};
}

bool RunImageImport(const QString& folderText, const ImportHooks& hooks, ImportSummary* summary)
{
    ImportSummary own;
    ImportSummary& result = summary ? *summary : own;
    result = {};
    if (const QString why = ImportNodeRefusal(hooks.Node ? hooks.Node() : SettingsImportNode()); !why.isEmpty()) {
        if (hooks.Refused)
            hooks.Refused(why);
        return false;
    }
    const QString folder = ImportFolderText(folderText);
    result.folderFound = folderExists(folder);
    if (result.folderFound) {
        const std::filesystem::path native = QFile::encodeName(nativeFile(folder, QString())).toStdString();
        result.folderUnreadable = unlistable(native);
        if (result.folderUnreadable.isEmpty())
            addUnreadFolders(native, media::kMaxDiscDepth, result.unreadFolders);
    }
    // Each file as the log shows it and as it is read: the ".dcm" files, then those a DICOMDIR names.
    std::vector<std::pair<QString, QString>> files;
    for (const QString& name : dicomFiles(folder, result))
        files.emplace_back(folder + name, nativeFile(folder, name));
    for (const QString& path : dicomdirFiles(folder, result))
        if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return f.second == path; }))
            files.emplace_back(path, path);
    result.found = static_cast<int>(files.size());
    // The files a "no" leaves untried count as not sent, so that every file found is accounted for.
    const auto untriedFrom = [&](std::size_t first) {
        for (std::size_t i = first; i < files.size(); ++i)
            result.failed << files[i].first + QStringLiteral(": not tried, the import was ended");
        return false;
    };
    // The first failure of the file at hand: why it was not sent.
    QString failure;
    // One guarded step: a failure asks whether to go on with the next one.
    const auto step = [&](const std::function<void()>& f) {
        try {
            f();
            return true;
        } catch (const std::exception& e) {
            const QString why = ErrorDescription(e);
            if (failure.isEmpty())
                failure = why;
            return hooks.Resume && hooks.Resume(why + QStringLiteral(". Resume?"));
        }
    };
    const auto log = [&](const QString& text) {
        return step([&] {
            if (hooks.Log)
                hooks.Log(text);
        });
    };
    if (!log(QStringLiteral("starting")))
        return untriedFrom(0);
    // Nothing of an unlistable folder was looked at: its summary says why, with no "done" before it.
    if (!result.folderUnreadable.isEmpty())
        return false;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const auto& [path, file] = files[index];
        failure.clear();
        bool sent = false;
        // The node's own word on an image it took: a warning status and its comment.
        QString warning;
        std::optional<bool> heldBefore;
        const auto notSent = [&, shown = path] {
            result.failed << shown + QStringLiteral(": ") + (failure.isEmpty() ? QStringLiteral("not sent") : failure);
        };
        // A file the import ends on (a No) is not sent either, nor are those after it.
        const auto endedHere = [&] {
            notSent();
            return untriedFrom(index + 1);
        };
        if (!log(path))
            return endedHere();
        // The image collection: the file read, or nothing when it could not be.
        std::optional<QString> held;
        QString instance;
        if (!step([&] {
                if (const QString kind = notARegularFile(file); !kind.isEmpty())
                    throw ClientError(kind);
                dicom::DicomDataSet data;
                std::string why;
                if (!data.readFile(QFile::encodeName(file).toStdString(), &why))
                    throw ClientError(QString::fromStdString(why));
                held = file;
                instance = QString::fromStdString(data.getString(dicom::tags::SOPInstanceUID)).trimmed();
            }))
            return endedHere();
        // Asked before the send, after which the archive holds every image it took.
        if (held)
            heldBefore = hooks.Held ? hooks.Held(instance) : ArchiveHoldsImage(instance);
        if (!log(QStringLiteral("sending...")))
            return endedHere();
        // A file that could not be read was asked about once already: it is not sent, and asks
        // nothing more.
        if (held && !step([&] {
                const ImportNode node = hooks.Node ? hooks.Node() : SettingsImportNode();
                bool ok = false;
                const int port = node.Port.trimmed().toInt(&ok);
                if (!ok || port <= 0 || port > 65535)
                    throw ClientError(QStringLiteral("Not a port number: ") + node.Port);
                const dicom::DicomStatus status = dicom::DicomSendFile(
                    {node.Node.trimmed().toStdString(), port, node.CalledAE.trimmed().toStdString()},
                    node.CallingAE.trimmed().toStdString(), QFile::encodeName(*held).toStdString());
                if (dicom::isFailureStatus(status.code))
                    throw ClientError(status.errorComment.empty()
                                          ? QStringLiteral("The storage node answered status %1")
                                                .arg(QStringLiteral("%1").arg(status.code, 4, 16, QLatin1Char('0')).toUpper())
                                          : QString::fromStdString(status.errorComment));
                if (status.code != dicom::Status::Success)
                    warning = QStringLiteral("status %1H").arg(QStringLiteral("%1").arg(status.code, 4, 16, QLatin1Char('0')).toUpper()) +
                              (status.errorComment.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(status.errorComment));
                sent = true;
            }))
            return endedHere();
        if (sent && failure.isEmpty()) {
            ++result.sent;
            if (heldBefore.value_or(false))
                ++result.sentHeldBefore;
            if (!warning.isEmpty())
                result.sentWithWarning << path + QStringLiteral(": ") + warning;
        } else {
            notSent();
        }
        held.reset();
        if (hooks.LetEventsRun)
            hooks.LetEventsRun();
    }
    // A failed "done" entry ends the import all the same.
    log(QStringLiteral("done"));
    return true;
}

QStringList ImportSummaryLines(const ImportSummary& summary, const QString& folderText)
{
    if (!summary.folderFound)
        return {QStringLiteral("Folder not found: ") + ImportFolderText(folderText)};
    if (!summary.folderUnreadable.isEmpty())
        return {QStringLiteral("Folder cannot be read: %1 (%2)")
                    .arg(ImportFolderText(folderText), summary.folderUnreadable)};
    QStringList lines;
    if (summary.found == 0) {
        // A DICOMDIR that is there but cannot be read is named below, with why.
        lines << (summary.unreadDicomdirs.isEmpty()
                      ? QStringLiteral("Nothing to import: no .dcm file and no DICOMDIR in ")
                      : QStringLiteral("Nothing to import: no .dcm file and no DICOMDIR that can be read in ")) +
                     ImportFolderText(folderText);
    } else {
        lines << QStringLiteral("%1 of %2 files sent.").arg(summary.sent).arg(summary.found);
        // Both words, each from where it comes: the archive's index on the images it held before
        // (an archive takes those as it takes new ones), the node's answer on those it warned of.
        if (summary.sentHeldBefore > 0)
            lines << QStringLiteral("%1 of them %2 in the archive already.")
                         .arg(summary.sentHeldBefore)
                         .arg(summary.sentHeldBefore == 1 ? QStringLiteral("was") : QStringLiteral("were"));
        if (!summary.sentWithWarning.isEmpty())
            lines << QStringLiteral("%1 of them the node took with a warning:").arg(summary.sentWithWarning.size())
                  << summary.sentWithWarning;
        if (!summary.failed.isEmpty())
            lines << QStringLiteral("Not sent (%1):").arg(summary.failed.size()) << summary.failed;
    }
    if (!summary.unreadDicomdirs.isEmpty())
        lines << QStringLiteral("DICOMDIR that cannot be read, its images not imported (%1):")
                     .arg(summary.unreadDicomdirs.size())
              << summary.unreadDicomdirs;
    if (!summary.unreadFolders.isEmpty())
        lines << QStringLiteral("Folder that cannot be read, its images not imported (%1):")
                     .arg(summary.unreadFolders.size())
              << summary.unreadFolders;
    if (!summary.foldersWithoutDicomdir.isEmpty())
        lines << QStringLiteral("Folder holding DICOM files but no DICOMDIR, its images not imported (%1):")
                     .arg(summary.foldersWithoutDicomdir.size())
              << summary.foldersWithoutDicomdir;
    // Records refused by their File ID, under the words the viewer heads them with: one that
    // leads off the disc is told from one that is no File ID at all ("IMAGES/IM2").
    const auto refused = [&lines](const QStringList& records, const char* words) {
        if (!records.isEmpty())
            lines << QStringLiteral("DICOMDIR record %1, not imported (%2):")
                         .arg(QString::fromUtf8(words))
                         .arg(records.size())
                  << records;
    };
    refused(summary.refusedRecords, media::kOffDiscRecordWords);
    refused(summary.malformedRecords, media::kMalformedRecordWords);
    if (!summary.refusedLinks.isEmpty())
        lines << QStringLiteral("Link left out, not imported (%1):").arg(summary.refusedLinks.size()) << summary.refusedLinks;
    return lines;
}

bool ImportWhole(const ImportSummary& summary)
{
    return summary.found > 0 && summary.failed.isEmpty() && summary.unreadDicomdirs.isEmpty() &&
           summary.foldersWithoutDicomdir.isEmpty() && summary.refusedRecords.isEmpty() && summary.malformedRecords.isEmpty() &&
           summary.refusedLinks.isEmpty() && summary.unreadFolders.isEmpty();
}

}  // namespace tavren::client
