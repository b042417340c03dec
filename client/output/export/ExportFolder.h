#pragma once
// The writer of an export folder, the self-contained tree that carries studies to a CD, a
// removable drive or a mail archive: the image files with their pictures, the result texts, the
// autorun and setup files, the viewers with their start files, and the DICOMDIR. Both export
// builders write through it; a builder only chooses the export root, the names and the sources.
//
// Relative names (image files, pictures, viewer-list entries) use "\" between their parts, as the
// viewers on the disc read them; the writer turns them into paths under the export root and
// refuses any name that would leave it. An image's name is also its Referenced File ID in the
// DICOMDIR, so it keeps the File ID rule (upper-case letters, digits and "_", 8 characters a part).
// No step stops an export but one: each failure is reported (see Report) and the next step runs;
// a folder that cannot be made or a file that cannot be written (no permission, a full disc) is
// reported once and ends the export (see Stopped), since every file after it would fail the same
// way. What the stopped export wrote is removed again.
// While it is written, and after it finished with a failure, the export's root holds the burner's
// note (burn::kNotWholeNote) with what it lacks, so that no disc is burnt of it as though it were
// whole; an export that finished without one removes the note.
// Installation resources are only read, never written; those the installation does not hold (a
// Linux installation has no Windows viewers or run-time files) are left out with one log line.

#include "client/core/ImageFileCheck.h"
#include "client/output/export/ExportOptions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace tavren::client {

class DicomImage;

// The folder the installation resources ("AutoRun", "viewer", the logo pictures) are read from:
// the settings key "PACS"/"MAIN"/"ExportResourceFolder" when it names one, else the installation's
// folder (the shell's EXEPath, else the running program's own folder).
QString ExportResourceFolder();

class ExportFolder {
public:
    // Root: the export root as a native path; it is made when missing. Report: see below.
    ExportFolder(ExportWindow builder, const QString& root, const ExportOptions& options,
                 std::function<void(const QString&)> report = {});

    // Where each failure goes as a complete line; the client log (at the top) unless set.
    std::function<void(const QString&)> Report;
    // A folder of the export could not be made or a file not written: that was reported, the
    // files written so far removed, and every later step does nothing (and says nothing).
    bool Stopped() const { return stopped_; }
    // Every failure reported so far; none for a whole export.
    const QStringList& Failures() const { return failures_; }
    // Put after the description of a failed step (the Export Manager's image copy says
    // " while Loading Images.").
    QString StepSuffix = QStringLiteral(" while CreateStudy");
    // The installation resources; ExportResourceFolder() unless set.
    QString ResourceFolder;

    const QString& Root() const { return root_; }
    const ExportOptions& Options() const { return options_; }
    // The viewer list: " " and the entry of every image written, in writing order.
    const QString& ViewerList() const { return viewerList_; }
    // The image files written so far, relative to the root.
    const QStringList& Images() const { return images_; }

    // The native path of a relative name under the root; empty when the name would leave it.
    QString PathOf(const QString& relative) const;
    // Makes the folder (relative to the root, "" for the root) with every missing parent; false,
    // after its one report, when it cannot be made (the export is stopped then).
    bool MakeFolder(const QString& relative);

    // Copies one file, replacing the target; a failure is reported ("Cannot copy <source> to
    // <target>" in the Export Studio, the reason and StepSuffix in the Export Manager).
    bool CopyFileLogged(const QString& source, const QString& target);
    // A resource ("AutoRun\autorun.inf") as a native path; its parts match without regard to case.
    QString Resource(const QString& relative) const;
    // Copies a resource to a target under the root; one the installation does not hold is only
    // noted for the line Finish logs. True when it was copied.
    bool CopyResource(const QString& source, const QString& target);
    // A failed step: its description with StepSuffix.
    void StepFailed(const QString& description);
    // A failure the builder found itself (images it could not find), reported as it is given.
    void ReportFailure(const QString& line) { report(line); }

    // One image under dicomName (a name that breaks the File ID rule is refused): read whole from
    // Source (a file that cannot be read is a failure on every road), with Anonymize written
    // without the patient group (a file that cannot be read is left out then), else copied as it
    // is; with UseJPEG and a picture name, the picture as displayed beside it (made after the
    // removal; an object without pixels, such as a report, has none and is no failure). A file
    // whose identity differs from Expected is named as a failure and left out. A written file gets
    // its viewer-list entry and its DICOMDIR record; with AlsoAs, the written file is placed once
    // more under that name (a plain name under the root, which the DICOMDIR does not list). True
    // when the file was written.
    bool WriteImage(const QString& source, const QString& dicomName, const QString& pictureName,
                    const QString& viewerEntry, const ImageIdentity* expected = nullptr,
                    const QString& alsoAs = QString());

    // Writes a text file (lines ended by CR LF) under the root, replacing an old one.
    bool WriteTextFile(const QString& relative, const QStringList& lines);

    // The finishing steps in the builder's order: autorun files, "setup.bat", the logos and the
    // K-PACS files (Export Studio), the TAVREN viewer, the result text (Export Manager, when
    // given), the EZ control, the run-time files, the MD and Zeltoe viewers with their batch files,
    // the one line of the resources left out, and the DICOMDIR with the File-set ID "DO_DICOM_DIR".
    void Finish(const std::optional<QString>& managerResult = std::nullopt);

private:
    bool writeImage(const QString& source, const QString& dicomName, const QString& pictureName,
                    const QString& viewerEntry, const ImageIdentity* expected, const QString& alsoAs);
    void writePicture(const DicomImage& image, const QString& picture);
    void finish(const std::optional<QString>& managerResult);
    void report(const QString& line);
    void stop(const QString& why);
    void copyResourceFolder(const QString& source, const QString& target);
    void writeDicomdir();
    void writeNote(const QStringList& lines);

    ExportWindow builder_;
    QString root_;
    ExportOptions options_;
    QString viewerList_;
    QStringList images_;
    QStringList leftOut_;  // resources the installation does not hold, as named in the steps
    bool stopped_ = false;
    QStringList written_;      // the files this export placed
    QStringList madeFolders_;  // the folders it made
    QStringList failures_;     // every failure reported, for the note
};

}  // namespace tavren::client
