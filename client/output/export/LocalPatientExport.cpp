#include "client/output/export/LocalPatientExport.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/Exam.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/output/export/ExportFolder.h"
#include "platform/burn/DiscBurner.h"
#include "platform/burn/FolderLock.h"
#include "platform/dicom/DicomDataSet.h"
#include "viewer/dicom/OpenFailure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace tavren::client {

namespace {

// A folder name from outside data is used only as one plain path component.
bool isPlainName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
}

// The entries of a folder in name order (the same numbering on every run).
QStringList listed(const QString& folder, QDir::Filters filter)
{
    QStringList names = QDir(folder).entryList(filter | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end());
    return names;
}

QString numbered(const char* prefix, int number)
{
    return QLatin1String(prefix) + QStringLiteral("%1").arg(number, 5, 10, QLatin1Char('0'));
}

// "Anonymous", or the first of "Anonymous 2", "Anonymous 3" ... not yet in the destination. The
// folder is made here, where one that exists is refused, so that two exports at once never take
// one name; empty, with the reason, when none can be made.
QString anonymousName(const QString& destination, bool ownFolder, QString* why)
{
    const QString base = QStringLiteral("Anonymous");
    if (!ownFolder)
        return base;
    MakePath(destination + QLatin1Char('/'));
    for (int n = 1; n <= 10000; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char(' ') + QString::number(n);
        std::error_code ec;
        const QString path = destination + QLatin1Char('/') + name;
        if (std::filesystem::create_directory(QFile::encodeName(path).toStdString(), ec))
            return name;
        if (ec) {
            *why = QStringLiteral("Cannot create ") + path + QStringLiteral(": ") + QString::fromStdString(ec.message());
            return {};
        }
    }
    *why = QStringLiteral("No free folder name for an anonymous export in ") + destination;
    return {};
}

// The image files of a patient folder in the export's order: its study folders, their series
// folders, their files, each in name order.
QStringList imagesOf(const QString& source)
{
    QStringList images;
    for (const QString& study : listed(source, QDir::Dirs))
        for (const QString& series : listed(source + QLatin1Char('/') + study, QDir::Dirs)) {
            const QString folder = source + QLatin1Char('/') + study + QLatin1Char('/') + series;
            for (const QString& file : listed(folder, QDir::Files))
                images << folder + QLatin1Char('/') + file;
        }
    return images;
}

// The Patient ID of the patient a local folder is saved for: that of its first image whose ID the
// folder's name is made of, else (a folder named before the names of today) of its first image
// that reads. Empty when none reads. Every image of the export is compared with it, so that a
// file of another patient that came into the folder never goes on the disc under this one.
QString folderPatientID(const QString& source, const QString& folderName)
{
    std::optional<QString> first;
    for (const QString& image : imagesOf(source)) {
        dicom::DicomDataSet data;
        if (!data.readFile(image.toStdString()))
            continue;
        const QString id = UnpaddedText(data.getString(dicom::tags::PatientID));
        if (clsExam::IsPatientFolderOf(folderName, id))
            return id;
        if (!first)
            first = id;
    }
    return first.value_or(QString());
}

void letEventsRun()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// The run itself, once the patient and the destination are known good.
QString exportInto(const QString& target, bool ownFolder, const QString& patient, const ExportOptions& options,
                   const ExportProgress& progress, bool* stopped, bool* whole)
{
    // A patient folder without an image (a fetch that left nothing) would make a disc whose
    // DICOMDIR lists nothing: nothing is written, and the export is not whole.
    const QString local = Client().Settings.txtLocalFolder;
    const QString source = local + QLatin1Char('/') + patient;
    if (!local.trimmed().isEmpty() && QFileInfo(source).isDir() && imagesOf(source).isEmpty()) {
        LogMessage(QStringLiteral("The patient folder %1 holds no image: nothing was exported.").arg(source));
        return {};
    }
    QString why;
    const QString name = options.Anonymize ? anonymousName(target, ownFolder, &why) : patient;
    if (name.isEmpty()) {
        LogMessage(why + QStringLiteral(". The export stopped."));
        if (stopped)
            *stopped = true;
        return {};
    }
    ExportFolder folder(ExportWindow::Studio, ownFolder ? target + QLatin1Char('/') + name : target, options);
    folder.WriteTextFile(name + QStringLiteral(".txt"), {});
    if (options.KPACS)
        folder.MakeFolder(QStringLiteral("DICOM"));

    if (local.trimmed().isEmpty() || !QFileInfo(source).isDir())
        folder.StepFailed(QStringLiteral("Path not found: ") + source);
    ImageIdentity expected;
    expected.PatientID = folderPatientID(source, patient);
    expected.Keeper = QStringLiteral("the patient folder");
    int study = 0;
    for (const QString& studyName : listed(source, QDir::Dirs)) {
        if (folder.Stopped())
            break;
        const QString studyPath = source + QLatin1Char('/') + studyName;
        const QString studyPart = numbered("STU", ++study);
        folder.MakeFolder(studyPart);
        int series = 0;
        for (const QString& seriesName : listed(studyPath, QDir::Dirs)) {
            const QString seriesPath = studyPath + QLatin1Char('/') + seriesName;
            const QString seriesPart = studyPart + QLatin1Char('\\') + numbered("SER", ++series);
            folder.MakeFolder(seriesPart);
            int image = 0;
            // Pipes, sockets and dangling links are listed too, to be named below as no image.
            for (const QString& file : listed(seriesPath, QDir::Files | QDir::System)) {
                if (folder.Stopped())
                    break;
                // A DICOM file cut where an element ends reads as an image without its pixels, and
                // a pipe would block the copy: either is left out, named, and the export is not
                // whole. A file that is no DICOM at all goes the copy's own road, which names it.
                const QString path = seriesPath + QLatin1Char('/') + file;
                const std::string native = QFile::encodeName(path).toStdString();
                std::error_code ec;
                if (const QString problem = ImageFileProblem(path);
                    !problem.isEmpty() && (!std::filesystem::is_regular_file(native, ec) || dicom::HasDicomPreamble(native))) {
                    folder.ReportFailure(QDir::toNativeSeparators(path) + QStringLiteral(": ") + problem);
                    continue;
                }
                // No extension: the DICOMDIR names the file, and a File ID holds no ".".
                const QString stem = seriesPart + QLatin1Char('\\') + numbered("I", ++image);
                folder.WriteImage(path, stem, stem + QStringLiteral(".jpg"), stem, &expected);
                if (progress.ImageDone)
                    progress.ImageDone();
                letEventsRun();
            }
        }
        if (options.IncludeResult) {
            const QString result = studyPath + QStringLiteral("/result.txt");
            const QString target = folder.PathOf(studyPart + QStringLiteral("\\result.txt"));
            // A study fetched by retrieve is saved without a result text: its copy is logged as
            // any failed copy is, but the export is whole without it.
            if (QFileInfo(result).isFile())
                folder.CopyFileLogged(result, target);
            else if (!folder.Stopped())
                LogMessage(QStringLiteral("Cannot copy ") + result + QStringLiteral(" to ") + target);
        }
    }
    folder.Finish();
    if (whole)
        *whole = !folder.Stopped() && folder.Failures().isEmpty();
    if (folder.Stopped()) {
        if (stopped)
            *stopped = true;
        return {};
    }
    return ownFolder ? name : QString();
}

bool exportRunning = false;

}  // namespace

QString ExportPatient(const QString& destination, bool ownFolder, const QString& patientText,
                      const ExportOptions& options, const ExportProgress& progress, bool* stopped, bool* whole,
                      bool destinationHeld)
{
    if (whole)
        *whole = false;
    const QString patient = patientText.trimmed();
    if (patient.isEmpty())
        return {};
    const QString suffix = QStringLiteral(" while CreateStudy");
    if (!isPlainName(patient)) {
        LogMessage(QStringLiteral("Not a patient folder name: ") + patient + suffix);
        return {};
    }
    // Events run between images: a second press must not start a run inside this one.
    if (exportRunning) {
        LogMessage(QStringLiteral("An export is running already.") + suffix);
        return {};
    }
    QString target = NativeFolder(destination.trimmed());
    while (target.size() > 1 && (target.endsWith(QLatin1Char('/')) || target.endsWith(QLatin1Char('\\'))))
        target.chop(1);
    if (target.isEmpty()) {
        LogMessage(QStringLiteral("Path not found: ") + destination + suffix);
        return {};
    }
    // Written into the destination itself, the patient's files would take the names of the
    // export there and its DICOMDIR would list this patient alone. From the look to the last file
    // no other export (of this program or another) writes into it: one that runs now has written
    // neither its DICOMDIR nor its end yet, but holds the folder.
    burn::FolderLock hold(target);
    if (!ownFolder && !destinationHeld) {
        QString held;
        if (!hold.lock(&held)) {
            LogMessage(held + suffix);
            if (stopped)
                *stopped = true;
            return {};
        }
    }
    if (!ownFolder && (QFileInfo::exists(target + QStringLiteral("/DICOMDIR")) ||
                       QFileInfo::exists(target + QLatin1Char('/') + QLatin1String(burn::kNotWholeNote)))) {
        LogMessage(QStringLiteral("%1 holds an export already: nothing was written. Empty it first, or export into a "
                                  "folder of the patient's own.")
                       .arg(target) +
                   suffix);
        if (stopped)
            *stopped = true;
        return {};
    }
    exportRunning = true;
    QString written;
    try {
        if (progress.Loading)
            progress.Loading(true);
        letEventsRun();
        written = exportInto(target, ownFolder, patient, options, progress, stopped, whole);
    } catch (const std::exception& e) {
        LogMessage(ErrorDescription(e) + suffix);
    }
    if (progress.Loading)
        progress.Loading(false);
    exportRunning = false;
    return written;
}

}  // namespace tavren::client
