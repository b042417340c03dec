#include "client/output/import/ImageImport.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/General.h"
#include "platform/dicom/DicomCalls.h"
#include "platform/dicom/DicomDataSet.h"
#include "viewer/media/MCStudyList.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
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

// The ".dcm" files of the folder in name order; none when it cannot be listed.
QStringList dicomFiles(const QString& folder)
{
    QString text = folder;
    while (text.size() > 1 && (text.endsWith(QLatin1Char('\\')) || text.endsWith(QLatin1Char('/'))))
        text.chop(1);
    const QString native = NativeFolder(text);
    if (native.isEmpty())
        return {};
    QStringList names;
    for (const QString& name : QDir(native).entryList(QDir::Files, QDir::NoSort))
        if (name.endsWith(QStringLiteral(".dcm"), Qt::CaseInsensitive))
            names << name;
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

// The files the folder's DICOMDIR names (a disc's images have no ".dcm"), each found on the disc
// as every reader of a DICOMDIR finds it, in the order of its records; none without a DICOMDIR.
QStringList dicomdirFiles(const QString& folder)
{
    const QString native = nativeFile(folder, QString());
    media::MCStudyList list;
    list.LoadDicomdir("DICOMDIR", native.toStdString());
    QStringList files;
    for (const auto& patient : list.patients)
        for (const auto& study : patient->studies)
            for (const auto& series : study->series)
                for (const auto& file : series->files)
                    if (const std::string path = file->GetFullPath(); !path.empty())
                        files << QString::fromStdString(path);
    files.removeDuplicates();
    return files;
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
    // Each file as the log shows it and as it is read: the ".dcm" files, then those a DICOMDIR names.
    std::vector<std::pair<QString, QString>> files;
    for (const QString& name : dicomFiles(folder))
        files.emplace_back(folder + name, nativeFile(folder, name));
    for (const QString& path : dicomdirFiles(folder))
        if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return f.second == path; }))
            files.emplace_back(path, path);
    result.found = static_cast<int>(files.size());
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
        return false;
    for (const auto& [path, file] : files) {
        failure.clear();
        bool sent = false;
        // A file the import ends on (a No) is not sent either.
        const auto notSent = [&, shown = path] {
            result.failed << shown + QStringLiteral(": ") + (failure.isEmpty() ? QStringLiteral("not sent") : failure);
            return false;
        };
        if (!log(path))
            return notSent();
        // The image collection: the file read, or nothing when it could not be.
        std::optional<QString> held;
        if (!step([&] {
                dicom::DicomDataSet data;
                std::string why;
                if (!data.readFile(QFile::encodeName(file).toStdString(), &why))
                    throw ClientError(QString::fromStdString(why));
                held = file;
            }))
            return notSent();
        if (!log(QStringLiteral("sending...")))
            return notSent();
        if (!step([&] {
                if (!held)
                    throw ClientError(QStringLiteral("No image to send"));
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
                sent = true;
            }))
            return notSent();
        if (sent && failure.isEmpty())
            ++result.sent;
        else
            notSent();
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
    if (summary.found == 0)
        return {QStringLiteral("Nothing to import: no .dcm file and no DICOMDIR in ") + ImportFolderText(folderText)};
    QStringList lines{QStringLiteral("%1 of %2 files sent.").arg(summary.sent).arg(summary.found)};
    if (!summary.failed.isEmpty())
        lines << QStringLiteral("Not sent (%1):").arg(summary.failed.size()) << summary.failed;
    return lines;
}

}  // namespace tavren::client
