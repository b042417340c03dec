#include "client/output/export/ExportFolder.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/core/TextRoutines.h"
#include "client/imaging/DicomImage.h"
#include "platform/burn/DiscBurner.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/settings/Settings.h"
#include "viewer/media/DicomdirWriter.h"
#include "viewer/media/ListNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tavren::client {

namespace {

namespace fs = std::filesystem;

// The picture's quality when the caller names none (the imaging component's own default).
constexpr int kPictureQuality = 90;
constexpr std::uint16_t kPatientGroup = 0x0010;

const char* const kRunTimeFiles[] = {"MSCOMCTL.OCX", "MSHFLXGD.OCX", "MSVBVM60.dll", "scrrun.dll", "STDOLE2.TLB", "VB6.OLB"};
const char* const kKpacsFiles[] = {"BANNER.JPG", "custom.ini",      "dcmtkdll.dll", "dicomdll.dll",
                                   "IQ.dll",     "K-Pacs-Lite.exe", "windows.txt"};
const QString kRegisterLine = QStringLiteral("for %%f  in (*.dll *.ocx) do c:\\windows\\system32\\regsvr32.exe %%f /s");

// Puts the finished temporary file in the target's place; the temporary one goes on failure.
bool placeFile(const QString& part, const QString& target, QString* why)
{
    std::error_code ec;
    fs::rename(part.toStdString(), target.toStdString(), ec);
    if (!ec)
        return true;
    *why = QString::fromStdString(ec.message());
    QFile::remove(part);
    return false;
}

// Copies Source to Part. A failure on the copy's side (it cannot be made or written: no
// permission, a full disc, the file size limit) sets TargetSide: every later file would fail alike.
bool copyToPart(const QString& source, const QString& part, QString* why, bool* targetSide)
{
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly)) {
        *why = from.errorString();
        return false;
    }
    QFile to(part);
    if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *why = QStringLiteral("Cannot create ") + part + QStringLiteral(": ") + to.errorString();
        *targetSide = true;
        return false;
    }
    QByteArray block;
    bool written = true;
    while (written && !(block = from.read(1 << 16)).isEmpty()) {
        // A short write is followed by one more, which fails with the reason (a full disc, the
        // file size limit).
        for (qint64 done = 0, n = 0; written && done < block.size(); done += n)
            written = (n = to.write(block.constData() + done, block.size() - done)) > 0;
    }
    if (written && from.error() != QFileDevice::NoError) {
        *why = from.errorString();
    } else {
        if (written && to.flush()) {
            to.close();
            if (to.error() == QFileDevice::NoError)
                return true;
        }
        *targetSide = true;
        *why = QStringLiteral("Cannot write ") + part + QStringLiteral(": ") + to.errorString();
    }
    to.close();
    QFile::remove(part);
    return false;
}

}  // namespace

QString ExportResourceFolder()
{
    const QString setting = QString::fromStdString(GetSetting("PACS", "MAIN", "ExportResourceFolder")).trimmed();
    if (!setting.isEmpty())
        return NativeFolder(setting);
    if (!Client().EXEPath.isEmpty())
        return Client().EXEPath;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

ExportFolder::ExportFolder(ExportWindow builder, const QString& root, const ExportOptions& options,
                           std::function<void(const QString&)> report)
    : Report(std::move(report)), builder_(builder), root_(root), options_(options)
{
    while (root_.size() > 1 && root_.endsWith(QLatin1Char('/')))
        root_.chop(1);
    ResourceFolder = ExportResourceFolder();
    // An export that ends half way (the program killed) leaves the note saying so.
    if (MakeFolder(QString()))
        writeNote({QStringLiteral("The export into this folder has not finished.")});
}

void ExportFolder::writeNote(const QStringList& lines)
{
    const QString path = root_ + QLatin1Char('/') + QLatin1String(burn::kNotWholeNote);
    QByteArray text;
    for (const QString& line : lines)
        text += line.toUtf8() + "\r\n";
    QSaveFile note(path);
    if (note.open(QIODevice::WriteOnly) && note.write(text) == text.size() && note.commit()) {
        if (!written_.contains(path))
            written_ << path;
        return;
    }
    LogMessage(QStringLiteral("Cannot write %1: %2").arg(path, note.errorString()));
}

void ExportFolder::report(const QString& line)
{
    failures_ << line;
    if (Report)
        Report(line);
    else
        LogMessage(line);
}

void ExportFolder::StepFailed(const QString& description) { report(description + StepSuffix); }

QString ExportFolder::PathOf(const QString& relative) const
{
    if (relative.isEmpty())
        return root_;
    if (!media::IsSafeListName(relative.toStdString()))
        return QString();
    QString path = relative;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return root_ + QLatin1Char('/') + path;
}

bool ExportFolder::MakeFolder(const QString& relative)
{
    if (stopped_)
        return false;
    const QString path = PathOf(relative);
    if (path.isEmpty()) {
        StepFailed(QStringLiteral("Bad folder name ") + relative);
        return false;
    }
    // The folders this makes, deepest first, go again when the export stops.
    QStringList missing;
    for (QString at = QDir::cleanPath(path); !at.isEmpty() && !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing << at;
        if (at == QFileInfo(at).path())
            break;
    }
    MakePath(path + QLatin1Char('/'));
    std::error_code ec;
    if (!QFileInfo(path).isDir())
        // The reason is the file system's own (no permission, a file in the way, a full disc).
        fs::create_directories(path.toStdString(), ec);
    for (const QString& folder : missing)
        if (QFileInfo(folder).isDir())
            madeFolders_ << folder;
    if (!ec && QFileInfo(path).isDir())
        return true;
    stop(QStringLiteral("Cannot create ") + path + QStringLiteral(": ") +
         (ec ? QString::fromStdString(ec.message()) : QStringLiteral("not a folder")));
    return false;
}

void ExportFolder::stop(const QString& why)
{
    stopped_ = true;
    report(why + QStringLiteral(". The export stopped."));
    // Half an export is no export: what this one wrote goes, and the folders it made when empty.
    for (const QString& file : written_)
        QFile::remove(file);
    // A folder's path is longer than its parent's: the deepest go first.
    std::sort(madeFolders_.begin(), madeFolders_.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : madeFolders_)
        QDir().rmdir(folder);
    written_.clear();
    madeFolders_.clear();
}

QString ExportFolder::Resource(const QString& relative) const
{
    const std::string path = media::ResolveListName(ResourceFolder.toStdString(), relative.toStdString());
    return QString::fromStdString(path);
}

bool ExportFolder::CopyFileLogged(const QString& source, const QString& target)
{
    if (stopped_)
        return false;
    QString why = QStringLiteral("File not found");
    if (!source.isEmpty() && !target.isEmpty()) {
        const QString part = target + QStringLiteral(".part");
        QFile::remove(part);
        bool targetSide = false;
        if (!copyToPart(source, part, &why, &targetSide)) {
            if (targetSide) {
                stop(why);
                return false;
            }
        } else if (placeFile(part, target, &why)) {
            written_ << target;
            return true;
        }
    }
    if (builder_ == ExportWindow::Studio)
        report(QStringLiteral("Cannot copy ") + source + QStringLiteral(" to ") + target);
    else
        StepFailed(why);
    return false;
}

bool ExportFolder::CopyResource(const QString& source, const QString& target)
{
    if (stopped_)
        return false;
    const QString from = Resource(source);
    if (!QFileInfo(from).isFile()) {
        leftOut_ << source;
        return false;
    }
    return CopyFileLogged(from, PathOf(target));
}

void ExportFolder::copyResourceFolder(const QString& source, const QString& target)
{
    QString from = Resource(source);
    if (!QFileInfo(from).isDir()) {
        leftOut_ << source;
        return;
    }
    if (!MakeFolder(target))
        return;
    QString toFolder = PathOf(target);
    try {
        CopyFilesByExtension(from, toFolder, QStringLiteral("*"), QStringLiteral("C"));
    } catch (const std::exception& e) {
        StepFailed(ErrorDescription(e));
    }
}

bool ExportFolder::WriteImage(const QString& source, const QString& dicomName, const QString& pictureName,
                              const QString& viewerEntry, const ImageIdentity* expected, const QString& alsoAs)
{
    if (stopped_)
        return false;
    try {
        return writeImage(source, dicomName, pictureName, viewerEntry, expected, alsoAs);
    } catch (const std::exception& e) {
        StepFailed(ErrorDescription(e));
        return false;
    }
}

bool ExportFolder::writeImage(const QString& source, const QString& dicomName, const QString& pictureName,
                              const QString& viewerEntry, const ImageIdentity* expected, const QString& alsoAs)
{
    // The DICOMDIR names the file as it lies on the disc, so its name keeps the File ID rule.
    const QString target = media::IsFileId(dicomName.toStdString()) ? PathOf(dicomName) : QString();
    if (target.isEmpty()) {
        StepFailed(QStringLiteral("Bad file name ") + dicomName + QStringLiteral(" (") +
                   QString::fromLatin1(media::kFileIdRule) + QLatin1Char(')'));
        return false;
    }
    const bool wantPicture = options_.UseJPEG && !pictureName.isEmpty();
    const QString picture = wantPicture ? PathOf(pictureName) : QString();
    std::string why;
    // Every road reads the file whole first: the picture's reader takes a file cut short before
    // its pixels for an object without any, and only a whole read tells the two apart.
    dicom::DicomDataSet data;
    const bool readable = data.readFile(source.toStdString(), &why);
    const QString unreadable = QString::fromStdString(why);
    // With a picture wanted, the picture's reader says first why a file that is no DICOM is none.
    if (!readable && (options_.Anonymize || !wantPicture)) {
        StepFailed(unreadable);
    } else if (readable && expected) {
        const QString other = IdentityDifference(data, *expected);
        if (!other.isEmpty()) {
            report(QStringLiteral("%1 holds %2: not exported.").arg(QDir::toNativeSeparators(source), other));
            return false;
        }
    }
    bool written = false;
    // Written from the changed data set, never copied: a file that cannot be read cannot be
    // cleaned either, so it stays out of the export.
    if (options_.Anonymize && readable) {
        data.removeGroup(kPatientGroup);
        written = data.writeFile(target.toStdString(), data.transferSyntax(), 0, &why);
        if (!written) {
            // The file was read: the failure is the export's own folder, and so is every later one.
            stop(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + QString::fromStdString(why));
            return false;
        }
        written_ << target;
    }
    if (wantPicture) {
        // Only the picture needs the pixels decoded. An object without Pixel Data (a report, a
        // presentation state, a plan) is copied whole and has no picture.
        std::shared_ptr<DicomImage> image;
        // An anonymized file that could not be read was said above.
        if ((!options_.Anonymize || written) &&
            !(image = DicomImage::OpenObject((options_.Anonymize ? target : source).toStdString(), &why)))
            StepFailed(QString::fromStdString(why));
        // What the picture's reader takes for an object without pixels may be a file cut short.
        if (!readable && image)
            StepFailed(unreadable);
        if (picture.isEmpty())
            StepFailed(QStringLiteral("Bad file name ") + pictureName);
        else if (!image)
            StepFailed(QStringLiteral("No image for ") + picture);
        else if (image->HasPixels())
            writePicture(*image, picture);
    }
    if (!options_.Anonymize)
        written = CopyFileLogged(source, target);
    if (written && !alsoAs.isEmpty()) {
        // The second name carries the file as written, anonymized or not.
        const QString second = PathOf(alsoAs);
        if (second.isEmpty())
            StepFailed(QStringLiteral("Bad file name ") + alsoAs);
        else
            CopyFileLogged(target, second);
    }
    if (written) {
        viewerList_ += QLatin1Char(' ') + viewerEntry;
        images_ << dicomName;
    }
    return written;
}

void ExportFolder::writePicture(const DicomImage& image, const QString& picture)
{
    // Under a temporary name until it is whole; the format follows the picture's own name.
    const QString part = picture + QStringLiteral(".part");
    std::string why;
    QString placed;
    if (!image.WritePicture(part.toStdString(), QFileInfo(picture).suffix().toStdString(), kPictureQuality, &why)) {
        QFile::remove(part);
        StepFailed(QString::fromStdString(why));
    } else if (!placeFile(part, picture, &placed)) {
        StepFailed(QStringLiteral("Cannot write ") + picture + QStringLiteral(": ") + placed);
    } else {
        written_ << picture;
    }
}

bool ExportFolder::WriteTextFile(const QString& relative, const QStringList& lines)
{
    if (stopped_)
        return false;
    const QString target = PathOf(relative);
    if (target.isEmpty()) {
        StepFailed(QStringLiteral("Bad file name ") + relative);
        return false;
    }
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toLatin1() + "\r\n";
    QFile part(target + QStringLiteral(".part"));
    QString why;
    // The export's own folder refuses the file: every later one would be refused too.
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate) || part.write(bytes) != bytes.size() || !part.flush()) {
        why = part.errorString();
        part.close();
        part.remove();
        stop(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + why);
        return false;
    }
    part.close();
    if (!placeFile(part.fileName(), target, &why)) {
        stop(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + why);
        return false;
    }
    written_ << target;
    return true;
}

void ExportFolder::writeDicomdir()
{
    media::FileNameList names;
    for (const QString& image : images_)
        names.push_back(image.toStdString());
    std::string why;
    if (!media::WriteFilesDicomdir(root_.toStdString(), names, "DO_DICOM_DIR", &why))
        StepFailed(QStringLiteral("Cannot write ") + PathOf(QStringLiteral("DICOMDIR")) + QStringLiteral(": ") +
                   QString::fromStdString(why));
}

void ExportFolder::Finish(const std::optional<QString>& managerResult)
{
    // No DICOMDIR for a disc whose folders could not be made.
    if (stopped_)
        return;
    try {
        finish(managerResult);
    } catch (const std::exception& e) {
        StepFailed(ErrorDescription(e));
    }
    if (stopped_)
        return;
    if (!leftOut_.isEmpty()) {
        // An installation without the Windows viewers and run-time files is normal here: one
        // line says what the export goes without, never a failure per file (nor per series).
        leftOut_.removeDuplicates();
        LogMessage(QStringLiteral("Not in the installation folder %1, left out of the export: %2")
                       .arg(ResourceFolder, leftOut_.join(QStringLiteral(", "))));
        leftOut_.clear();
    }
    // The directory is written whatever went wrong before it.
    try {
        writeDicomdir();
    } catch (const std::exception& e) {
        StepFailed(ErrorDescription(e));
    }
    if (!failures_.isEmpty()) {
        writeNote(failures_);
        return;
    }
    const QString note = root_ + QLatin1Char('/') + QLatin1String(burn::kNotWholeNote);
    if (QFile::exists(note) && !QFile::remove(note))
        LogMessage(QStringLiteral("Cannot delete %1: the folder will not be burnt.").arg(note));
    written_.removeAll(note);
}

void ExportFolder::finish(const std::optional<QString>& managerResult)
{
    const bool studio = builder_ == ExportWindow::Studio;
    const ExportOptions& o = options_;
    const auto autorun = [&](const char* name) {
        CopyResource(QStringLiteral("AutoRun\\") + QLatin1String(name), QLatin1String(name));
    };
    if (studio) {
        for (const char* name : {"pacs.ico", "TavrenPACSAutoRun.exe", "ReadMe.txt", "autorun.inf"})
            autorun(name);
    } else {
        for (const char* name : {"autorun.inf", "pacs.ico", "TavrenPACSAutoRun.exe", "ReadMe.txt"})
            autorun(name);
    }
    if (!studio) {
        MakeFolder(QStringLiteral("setup"));
        WriteTextFile(QStringLiteral("setup\\setup.bat"), {QStringLiteral("@echo off"), kRegisterLine});
    } else if (o.SetupViewer()) {
        MakeFolder(QStringLiteral("setup"));
        WriteTextFile(QStringLiteral("setup\\setup.bat"),
                      {QStringLiteral("@echo off"), QStringLiteral("pushd \"%~dp0\""), kRegisterLine});
    }
    if (studio) {
        CopyResource(QStringLiteral("logo.JPG"), QStringLiteral("logo.JPG"));
        CopyResource(QStringLiteral("logobig.JPG"), QStringLiteral("logobig.JPG"));
        if (o.KPACS)
            for (const char* name : kKpacsFiles)
                CopyResource(QStringLiteral("AutoRun\\KPACS\\") + QLatin1String(name), QLatin1String(name));
    }
    if (o.IncludeViewerTAVREN) {
        autorun("TAVRENPACSViewerCD.exe");
        CopyResource(QStringLiteral("AutoRun\\do.ocx"), QStringLiteral("setup\\do.ocx"));
    }
    if (!studio && o.IncludeResult)
        WriteTextFile(QStringLiteral("result.txt"), {managerResult.value_or(QString())});
    if (o.IncludeViewerEZ)
        CopyResource(QStringLiteral("viewer\\ezDICOMax.ocx"), QStringLiteral("setup\\ezDICOMax.ocx"));
    if (o.IncludeViewerTAVREN || o.IncludeViewerEZ)
        for (const char* name : kRunTimeFiles)
            CopyResource(QStringLiteral("AutoRun\\") + QLatin1String(name), QStringLiteral("setup\\") + QLatin1String(name));
    if (o.IncludeFreeViewer1) {
        for (const char* folder : {"VIEWERMD", "VIEWERMD\\settings"})
            copyResourceFolder(QStringLiteral("AutoRun\\") + QLatin1String(folder), QLatin1String(folder));
        WriteTextFile(QStringLiteral("RUNMD.bat"), {QStringLiteral("@echo off"), QStringLiteral("viewermd\\mDicom.exe DICOMDIR")});
    }
    if (o.IncludeFreeViewer2) {
        autorun("ZeltoViewer.exe");
        // The viewer's batch file is written even when its program could not be copied.
        WriteTextFile(QStringLiteral("OpenViewer.bat"), {QStringLiteral("@echo off"), QStringLiteral("ZELTOViewer.exe") + viewerList_});
    }
}

}  // namespace tavren::client
