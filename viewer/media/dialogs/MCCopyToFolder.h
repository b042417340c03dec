#pragma once
// "Copy to folder..." of the media dialogs: a patient, a study, one or several series, or one file
// of a study list copied into a folder the user chose, with the relative folders of the list kept.
// The loops, their wait windows, the replace question and the closing messages are the same for
// every dialog; what differs is whether the first file that fails ends the copying (the DICOMDIR
// and series browsers) or the other files are still copied (the folder contents dialog).
//
// Every name goes through the list's name resolver twice: under the list's root for the source and
// under the chosen folder for the target. A name that would leave either folder is not copied and
// counts as a failed file. A target that turns out to be its own source is never replaced.
// Messages go through the prompt service.

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tavren::media {

class MCStudyList;
class MCPatientEntry;
class MCStudyEntry;
class MCSeriesEntry;
struct MCTreeItemRecord;

inline constexpr const char* kSelectFolder = "Select Folder";
inline constexpr const char* kSelectFolderLower = "Select folder";  // the series lists' chooser
inline constexpr const char* kSourceIsDestination = "The source and the destination are the same    ";
inline constexpr const char* kPatientNotFound = "The patient was not found   ";
inline constexpr const char* kStudyNotFound = "The study was not found   ";
inline constexpr const char* kSeriesNotFound = "The series was not found   ";
inline constexpr const char* kFilenameIsNull = "The filename is null   ";
inline constexpr const char* kPatientCopied = "The patient was copied successfully   ";
inline constexpr const char* kStudyCopied = "The study was copied successfully   ";
inline constexpr const char* kSeriesCopied = "The series was copied successfully   ";
// Under the copy's own message when the DICOMDIR of the folder could not be written, with why.
inline constexpr const char* kNoDicomdirWritten = "No DICOMDIR was written";
inline constexpr const char* kSomeFilesNotCopied = "Some files were not copied   ";
// The end of a copy of several selected series.
inline constexpr const char* kSeriesListCopied = "Series was copied successfully   ";
inline constexpr const char* kSomeSeriesNotCopied = "Some series/files were not copied   ";
inline constexpr const char* kFileCopied = "The file was copied successfully   ";
inline constexpr const char* kFileNotCopied = "The file was not copied   ";
inline constexpr const char* kFileExists = "The file %s already exists.   \nReplace the existing file?";
inline constexpr const char* kCopyStudyOf = "Copy study %d from %d";
inline constexpr const char* kCopySeriesOf = "Copy series %d from %d";

class MCCopyToFolder {
public:
    enum class Outcome {
        Copied,     // every file copied or passed over by No
        Failed,     // at least one file was not copied
        Cancelled,  // Cancel in the wait window or at the replace question: nothing more is said
    };

    // `list` is the list whose root the names are relative to; `owner` parents the windows.
    MCCopyToFolder(QWidget* owner, const MCStudyList& list, bool stopAtFailure);

    // The folder chooser with `title`, starting in `start`: the chosen folder ending in "/", or
    // none on cancel.
    static std::optional<std::string> ChooseFolder(QWidget* owner, const std::string& title, const std::string& start);
    // False, after saying so, when `destination` is the list's root folder (also through a link).
    bool CheckDestination(const std::string& destination) const;

    // A patient under the two-bar wait window (studies, series), a study under the one-bar window
    // (series), a series under the wait cursor, several series under the one-bar window.
    Outcome CopyPatient(const MCPatientEntry& patient, const std::string& destination);
    Outcome CopyStudy(const MCStudyEntry& study, const std::string& destination);
    Outcome CopySeries(const MCSeriesEntry& series, const std::string& destination);
    Outcome CopySeriesList(const std::vector<const MCSeriesEntry*>& series, const std::string& destination);
    // One file, with Yes and No on an existing target (No ends as Cancelled); says how it went.
    Outcome CopyFile(const MCSeriesEntry& series, std::size_t index, const std::string& destination);

    // The end of a patient, study or series copy: unless cancelled, a DICOMDIR for the destination
    // (with its subfolders when `recursive`), written under the wait window, and `success` (with kNoDicomdirWritten and the reason
    // when the DICOMDIR could not be written), or "Some files were not copied   ".
    void Finish(Outcome outcome, const std::string& destination, bool recursive, const char* success,
                const char* failure = kSomeFilesNotCopied) const;
    // What a DICOMDIR tree record stands for: its patient, study or series, ended by Finish, or its
    // one file; nothing for the root. A level the list no longer holds is said and ends the copy.
    // Taken by value: the tree may refill while the copy lets events through.
    void CopyRecord(MCTreeItemRecord record, const std::string& destination);

    // Runs after every file step (tests press Cancel there).
    std::function<void()> afterFile;

private:
    enum class Step { Next, Stop, Cancel };
    // One file of a group: empty name, replace question (Yes, No, Cancel), copy.
    Step GroupFileStep(const MCSeriesEntry& series, std::size_t index, const std::string& destination);
    // The files of `series` (none: nothing) under a wait window whose Cancel sets `cancel`, served
    // between the files: Cancel at the replace question, Stop on a failure that ends the copy, else Next.
    Step SeriesFilesStep(const MCSeriesEntry* series, const std::string& destination, const int& cancel);
    bool CopyOne(const std::string& name, const std::string& destination) const;
    // The target's native path; empty when the name is refused.
    std::string TargetOf(const std::string& name, const std::string& destination) const;
    std::string SourceOf(const std::string& name) const;
    bool Go() const { return !stopAtFailure_ || allCopied_; }

    QWidget* owner_;
    const MCStudyList& list_;
    bool stopAtFailure_;
    bool allCopied_ = true;
};

}  // namespace tavren::media
