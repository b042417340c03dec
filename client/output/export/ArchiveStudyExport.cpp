#include "client/output/export/ArchiveStudyExport.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/Exam.h"
#include "client/core/ImageLocation.h"
#include "client/core/LogRoutines.h"
#include "client/output/export/ExportFolder.h"
#include "platform/files/Folders.h"
#include "viewer/media/ListNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <map>
#include <optional>
#include <vector>

namespace tavren::client {

namespace {

struct SeriesRow {
    QString uid, modality, number;
};

struct ImageRow {
    QString instanceUID, filename;
};

void runPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// A text from the database used as one path component must be exactly that.
bool plainComponent(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            return false;
    return true;
}

// The image's copy in the local images folder: "<StudyUID>/<SeriesUID>/<last UID part as 0000>
// <InstanceUID>.dcm"; empty when there is none.
QString localCopy(const QString& studyUID, const QString& seriesUID, const QString& instanceUID)
{
    const QString local = Client().Settings.txtLocalFolder.trimmed();
    if (local.isEmpty() || !plainComponent(studyUID) || !plainComponent(seriesUID) || !plainComponent(instanceUID))
        return QString();
    QString last = instanceUID.section(QLatin1Char('.'), -1);
    bool digits = !last.isEmpty();
    for (const QChar c : last)
        digits = digits && c.isDigit();
    if (digits)
        last = last.rightJustified(4, QLatin1Char('0'));
    const QString file = NativeFolder(local) + QLatin1Char('/') + studyUID + QLatin1Char('/') + seriesUID +
                         QLatin1Char('/') + last + QLatin1Char(' ') + instanceUID + QStringLiteral(".dcm");
    return QFileInfo(file).isFile() ? file : QString();
}

std::vector<SeriesRow> listSeries(const QString& studyUID)
{
    db::Connection* c = Client().DBConnection;
    if (!c)
        throw ClientError(QStringLiteral("The database connection is not open."));
    db::Cursor r = RunOnClient(db::Statement(
        QStringLiteral("SELECT SeriesUID, Modality, SeriesNumber, SeriesDescription FROM %1 WHERE StudyUID_FKey = ? "
                       "ORDER BY %2, SeriesUID")
            .arg(clsExam::DicomTable("SeriesTable"), c->dialect().safeInteger(QStringLiteral("SeriesNumber"))),
        {studyUID}));
    if (!r.ok())
        throw ClientError(r.error());
    std::vector<SeriesRow> rows;
    while (r.next())
        rows.push_back({r.text(QStringLiteral("SeriesUID")), r.text(QStringLiteral("Modality")),
                        r.text(QStringLiteral("SeriesNumber")).trimmed()});
    return rows;
}

// One image's source file with the instance UID of the row that named it.
struct PlannedImage {
    QString source, instanceUID;
};

// One series with the source file of each of its images; an image without one is left out.
struct PlannedSeries {
    SeriesRow row;
    std::vector<PlannedImage> sources;
    QString listError;  // why its images could not be listed
};

// Images not found, said once after the images: folders that cannot be reached by folder, the
// other files one line each.
struct UnfoundImages {
    MissingImageFolders folders;
    QStringList files;
    bool Any() const { return !files.isEmpty() || !folders.Folders().empty(); }
    QString Message() const { return UnreadImagesLines(folders.Lines(), folders.Images(), files).join(QLatin1Char('\n')); }
};

std::optional<std::vector<ImageRow>> listImages(const QString& seriesUID, QString* error)
{
    db::Connection* c = Client().DBConnection;
    if (!c) {
        *error = QStringLiteral("The database connection is not open.");
        return std::nullopt;
    }
    const QString number = c->dialect().safeInteger(QStringLiteral("InstanceNumber"));
    db::Cursor r = RunOnClient(db::Statement(
        QStringLiteral("SELECT InstanceUID, Filename, %1 AS InstanceNum FROM %2 WHERE SeriesUID_FKey = ? "
                       "ORDER BY %1, InstanceUID")
            .arg(number, clsExam::DicomTable("ImageTable")),
        {seriesUID}));
    if (!r.ok()) {
        *error = r.error();
        return std::nullopt;
    }
    std::vector<ImageRow> rows;
    while (r.next())
        rows.push_back({r.text(QStringLiteral("InstanceUID")), r.text(QStringLiteral("Filename"))});
    return rows;
}

// The source of every image of the study, found before anything is written, so that a study
// whose files are all gone makes no disc.
std::vector<PlannedSeries> planStudy(const QString& studyUID, UnfoundImages& unfound)
{
    std::vector<PlannedSeries> plan;
    for (const SeriesRow& series : listSeries(studyUID)) {
        PlannedSeries planned{series, {}, {}};
        const auto rows = listImages(series.uid, &planned.listError);
        if (rows && rows->empty())
            LogMessage(QStringLiteral("Series does not contain any image!"));
        for (const ImageRow& row : rows ? *rows : std::vector<ImageRow>()) {
            QString shown;
            QString source;
            try {
                QString why;
                source = localCopy(studyUID, series.uid, row.instanceUID);
                if (source.isEmpty()) {
                    const QString resolved = ImageFilePath(row.filename, &why, &shown);
                    // A pipe or a link loop stands there, but is no image: said with why below.
                    if (!resolved.isEmpty() && (QFileInfo(resolved).exists() || QFileInfo(resolved).isSymLink()))
                        source = resolved;
                    else if (unfound.folders.Note(row.filename, resolved))
                        continue;
                }
                // Nor is a file cut short (where an element ends it still reads, without its pixels).
                if (const QString problem = source.isEmpty() ? QString() : ImageFileProblem(source); !problem.isEmpty()) {
                    const QString line = QDir::toNativeSeparators(source) + QStringLiteral(": ") + problem;
                    LogMessage(line);
                    unfound.files << line;
                    continue;
                }
            } catch (const std::exception& e) {
                shown = row.filename + QStringLiteral(": ") + ErrorDescription(e) + QLatin1Char(',');
            }
            if (source.isEmpty()) {
                const QString line = (shown.isEmpty() ? row.filename : shown) + QStringLiteral(" not found");
                LogMessage(line);
                unfound.files << line;
                continue;
            }
            planned.sources.push_back({source, row.instanceUID});
        }
        plan.push_back(std::move(planned));
    }
    return plan;
}

// One series into the current SERIES folder; Copies counts the images of that folder. Each file
// must hold the image its row names (PatientID: the study's patient).
void copySeriesImages(ExportFolder& folder, const PlannedSeries& series, const QString& studyUID,
                      const QString& patientID, const QString& relative, int& copies, const ArchiveExportHooks& hooks)
{
    if (!series.listError.isEmpty())
        return folder.StepFailed(series.listError);
    for (const auto& [source, instanceUID] : series.sources) {
        if (folder.Stopped())
            return;
        try {
            // The image goes under its number, the name the viewer list gives it and the one the
            // DICOMDIR holds (an instance UID is no File ID), and beside it under its instance UID
            // without dots and ".dcm".
            const int k = copies + 1;
            const QString dicomName = relative + QLatin1Char('\\') + QString::number(k);
            const QString pictureName =
                relative + QLatin1Char('\\') + QFileInfo(source).fileName() + QStringLiteral(".jpg");
            const QString uidName = QString(instanceUID).remove(QLatin1Char('.')) + QStringLiteral(".dcm");
            const ImageIdentity expected{patientID, studyUID, series.row.uid, instanceUID};
            if (folder.WriteImage(source, dicomName, pictureName, dicomName, &expected,
                                  relative + QLatin1Char('\\') + uidName))
                copies = k;
        } catch (const std::exception& e) {
            folder.StepFailed(ErrorDescription(e));
        }
        if (hooks.ImageDone)
            hooks.ImageDone();
        runPendingEvents();
    }
}

// "SERIES" and the series number where that is a File ID part; else "SER" and the folder's place.
QString seriesFolderName(const QString& number, int place)
{
    const QString name = QStringLiteral("SERIES") + number;
    if (media::IsFileId(name.toStdString()))
        return name;
    return QStringLiteral("SER%1").arg(place, 5, 10, QLatin1Char('0'));
}

void copyStudySeries(ExportFolder& folder, const std::vector<PlannedSeries>& plan, const QString& studyUID,
                     const QString& patientID, const ArchiveExportHooks& hooks)
{
    if (plan.empty())
        return;
    const QString& first = plan.front().row.modality;
    const bool perSeriesFolders = first == QLatin1String("CT") || first == QLatin1String("MR");
    bool newFolder = true;
    QString relative;
    // Images are numbered per folder: two series with one number share it and go on counting.
    std::map<QString, int> copies;
    folder.StepSuffix = QStringLiteral(" while Loading Images.");
    for (const PlannedSeries& series : plan) {
        if (folder.Stopped())
            return;
        if (newFolder) {
            relative = seriesFolderName(series.row.number, static_cast<int>(copies.size()) + 1);
            copies.try_emplace(relative, 0);
            folder.MakeFolder(relative);
        }
        copySeriesImages(folder, series, studyUID, patientID, relative, copies[relative], hooks);
        if (folder.Options().IncludeViewerEZ)
            folder.CopyResource(QStringLiteral("viewer\\viewer.exe"), relative + QStringLiteral("\\viewer.exe"));
        runPendingEvents();
        newFolder = perSeriesFolders;
    }
    folder.StepSuffix = QStringLiteral(" while CreateStudy");
}

// The Patient ID of the study's row; empty (nothing compared) when the row has none.
QString studyPatientID(const QString& studyUID)
{
    db::Cursor r = RunOnClient(db::Statement(
        QStringLiteral("SELECT PatientID_FKey FROM %1 WHERE StudyUID = ?").arg(clsExam::DicomTable("StudyTable")),
        {studyUID}));
    if (!r.ok())
        throw ClientError(r.error());
    return r.next() ? r.text(QStringLiteral("PatientID_FKey")) : QString();
}

QString canonical(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    const QString real = QFileInfo(clean).canonicalFilePath();
    return real.isEmpty() ? clean : real;
}

// True when Inner is Outer or lies under it.
bool within(const QString& inner, const QString& outer)
{
    return inner == outer || outer == QLatin1String("/") || inner.startsWith(outer + QLatin1Char('/'));
}

}  // namespace

bool WriteArchiveStudy(const QString& root, const QString& studyUID, const ExportOptions& options,
                       const ArchiveExportHooks& hooks)
{
    UnfoundImages unfound;
    std::vector<PlannedSeries> plan;
    QString patientID;
    if (Client().NoDatabaseMode != 1) {
        // A study the archive does not hold would make a disc with an empty DICOMDIR.
        if (!clsExam::StudyInArchive(studyUID)) {
            if (hooks.Message)
                hooks.Message(clsExam::NoSuchStudy(studyUID));
            return false;
        }
        plan = planStudy(studyUID, unfound);
        patientID = studyPatientID(studyUID);
    }
    bool anyImage = false;
    for (const PlannedSeries& series : plan)
        anyImage = anyImage || !series.sources.empty();
    if (unfound.Any() && !anyImage) {
        if (hooks.Message)
            hooks.Message(unfound.Message() + QStringLiteral("\nNo image of the study was found: nothing is written to ") +
                          QDir::toNativeSeparators(root) + QLatin1Char('.'));
        return false;
    }
    ExportFolder folder(ExportWindow::Manager, root, options, hooks.Message);
    folder.MakeFolder(QStringLiteral("setup"));
    copyStudySeries(folder, plan, studyUID, patientID, hooks);
    if (folder.Stopped())
        return false;
    if (unfound.Any())
        folder.ReportFailure(unfound.Message());
    std::optional<QString> result;
    if (options.IncludeResult) {
        try {
            result = clsExam::StudyResultText(studyUID);
        } catch (const std::exception& e) {
            folder.StepFailed(ErrorDescription(e));
            result = QString();
        }
    }
    folder.Finish(result);
    return true;
}

QString MultiPatientFolderName(const QString& patientID, const QString& patientName, const QDateTime& when,
                               bool anonymize)
{
    // A part that is missing leaves no blank behind: a name that begins with blanks is lost on
    // many a reader of the disc.
    QStringList parts;
    if (anonymize)
        parts << QStringLiteral("Anonymous");
    for (const QString& part : anonymize ? QStringList() : QStringList{patientID, patientName})
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    parts << QStringLiteral("burn") << when.toString(QStringLiteral("MMddyyyyHHmmss"));
    QString name = parts.join(QLatin1Char(' '));
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || forbidden.contains(c))
            c = QLatin1Char('_');
    name.replace(QStringLiteral(".."), QStringLiteral("__"));
    // Nor is the folder hidden from the CD list.
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return name;
}

bool StagingHoldsStudy(const QString& folder, bool multiPatient)
{
    const QString trimmed = folder.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (multiPatient)
        return QFileInfo::exists(trimmed + QStringLiteral("/DICOMDIR"));
    return !QDir(trimmed).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

bool SafeToEmpty(const QString& folder, QString* why)
{
    const QString trimmed = folder.trimmed();
    if (trimmed.isEmpty()) {
        *why = QStringLiteral("No staging folder is set.");
        return false;
    }
    const QString target = canonical(trimmed);
    const QStringList kept = {QDir::homePath(), QString::fromStdString(files::dataDir().string()),
                              QString::fromStdString(files::configDir().string())};
    if (target == QLatin1String("/")) {
        *why = QStringLiteral("The staging folder cannot be emptied: ") + trimmed;
        return false;
    }
    for (const QString& k : kept)
        if (within(canonical(k), target)) {
            *why = QStringLiteral("The staging folder cannot be emptied: ") + trimmed;
            return false;
        }
    return true;
}

bool EmptyStagingFolder(const QString& folder, QString* why)
{
    if (!SafeToEmpty(folder, why))
        return false;
    QDir dir(folder.trimmed());
    if (dir.exists() && !dir.removeRecursively()) {
        *why = QStringLiteral("Cannot delete ") + dir.path();
        return false;
    }
    std::string reason;
    if (!files::ensureDir(dir.path().toStdString(), &reason)) {
        *why = QString::fromStdString(reason);
        return false;
    }
    return true;
}

}  // namespace tavren::client
