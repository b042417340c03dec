/*
 * Copies the files of a study list's patients, studies, series or single files into a chosen
 * folder. CopyRecord resolves a tree record to its list entry and starts the matching copy; the
 * group copies walk down to GroupFileStep, which handles one file and answers with a Step that
 * tells the loops above whether to go on. Failures gather in allCopied_, which each group copy
 * resets at its start and turns into an Outcome at its end. Finish takes that Outcome, writes the
 * DICOMDIR and shows the closing message. The source folder check is not part of any copy, so a
 * caller runs CheckDestination first.
 */
#include "viewer/media/dialogs/MCCopyToFolder.h"

#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/media/FileCopy.h"
#include "viewer/media/ListNames.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/media/dialogs/MCTreeDicomDir.h"
#include "viewer/ui/controls/MCDlgWait.h"
#include "viewer/ui/controls/PumpMessages.h"

#include <QApplication>

#include <cstdio>
#include <filesystem>

namespace tavren::media {

namespace {

// The format must hold exactly two %d, the current number and then the total; both sizes are
// narrowed to int to match them.
QString Counted(const char* format, std::size_t n, std::size_t total)
{
    char text[96];
    std::snprintf(text, sizeof text, format, static_cast<int>(n), static_cast<int>(total));
    return QString::fromLatin1(text);
}

void Say(QWidget* owner, const std::string& text, ui::MsgIcon icon)
{
    ui::prompts().message(text, {}, icon, owner);
}

// A name too long for the buffer shortens the question instead of overrunning it, since snprintf
// stops at the given size.
ui::MsgResult Ask(QWidget* owner, const std::string& name, ui::MsgButtons buttons)
{
    char text[1200];
    std::snprintf(text, sizeof text, kFileExists, name.c_str());
    ui::MessageRequest request;
    request.text = text;
    request.buttons = buttons;
    request.icon = ui::MsgIcon::Question;
    return ui::prompts().messageBox(request, owner);
}

// Ties the cursor to a scope, so that early returns, such as a cancel in the middle of CopySeries,
// restore it too.
struct CopyWaitCursor {
    CopyWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CopyWaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

MCCopyToFolder::MCCopyToFolder(QWidget* owner, const MCStudyList& list, bool stopAtFailure)
    : owner_(owner), list_(list), stopAtFailure_(stopAtFailure)
{
}

std::optional<std::string> MCCopyToFolder::ChooseFolder(QWidget* owner, const std::string& title,
                                                        const std::string& start)
{
    ui::FileRequest request;
    request.caption = title;
    request.folder = start;
    const auto chosen = ui::prompts().folderName(request, owner);
    if (!chosen || chosen->empty())
        return std::nullopt;
    // A dismissed chooser and an empty path have both returned above, so a caller that gets a
    // value has a non-empty folder.
    return WithTrailingSeparator(*chosen);
}

bool MCCopyToFolder::CheckDestination(const std::string& destination) const
{
    if (!IsSameFolder(destination, list_.GetFolder()))
        return true;
    Say(owner_, kSourceIsDestination, ui::MsgIcon::Critical);
    return false;
}

std::string MCCopyToFolder::SourceOf(const std::string& name) const
{
    return ResolveListName(list_.GetFolder(), name);
}

std::string MCCopyToFolder::TargetOf(const std::string& name, const std::string& destination) const
{
    return ResolveListName(destination, name);
}

bool MCCopyToFolder::CopyOne(const std::string& name, const std::string& destination) const
{
    return ShellCopyFiles(SourceOf(name), TargetOf(name, destination));
}

// Reports one file's fate in two ways: the Step steers the loops, while allCopied_ remembers a
// failure for the final Outcome. An empty name and a No both return Next and leave allCopied_ as
// it was.
MCCopyToFolder::Step MCCopyToFolder::GroupFileStep(const MCSeriesEntry& series, std::size_t index,
                                                  const std::string& destination)
{
    const std::string name = series.GetFileName(index);
    if (name.empty()) {
        Say(owner_, kFilenameIsNull, ui::MsgIcon::Information);
        return Step::Next;
    }
    const std::string source = SourceOf(name);
    const std::string target = TargetOf(name, destination);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing and brings up the question. With the error code it does not throw; a target that
    // cannot be examined is taken as absent and the copy is tried.
    if (!target.empty() && std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
        const ui::MsgResult answer = Ask(owner_, name, ui::MsgButtons::YesNoCancel);
        if (answer == ui::MsgResult::No)
            return Step::Next;
        // Anything other than Yes or No ends the whole copy, not just this file.
        if (answer != ui::MsgResult::Yes)
            return Step::Cancel;
        // The old target is replaced by the complete copy, not deleted before it: should the copy
        // fail, the old file stays.
    }
    if (!ShellCopyFiles(source, target))
        allCopied_ = false;
    // After a failure this gives Stop when the dialog stops at the first one; otherwise it gives
    // Next and the failure shows only in the Outcome.
    return Go() ? Step::Next : Step::Stop;
}

// A cancel from the wait window ends the loop but still returns Next, so callers must test their
// flag afterwards; Step::Cancel comes only from the replace question. A null series copies nothing
// and returns Next.
MCCopyToFolder::Step MCCopyToFolder::SeriesFilesStep(const MCSeriesEntry* series, const std::string& destination,
                                                    const int& cancel)
{
    for (std::size_t f = 0; series && f < series->GetFileCount() && !cancel; ++f) {
        // The window's Cancel is served between the files.
        ui::PumpMessages();
        // Pumping messages may have just run the window's Cancel, which changes the int behind
        // this reference, so it is tested again before the next file is touched.
        if (cancel)
            break;
        const Step step = GroupFileStep(*series, f, destination);
        if (afterFile)
            afterFile();
        if (step != Step::Next)
            return step;
    }
    return Step::Next;
}

// Runs without a wait window and without pumping messages, so the replace question is the one
// place where the user can cancel. A series with no files ends as Copied.
MCCopyToFolder::Outcome MCCopyToFolder::CopySeries(const MCSeriesEntry& series, const std::string& destination)
{
    allCopied_ = true;
    CopyWaitCursor wait;
    for (std::size_t f = 0; f < series.GetFileCount(); ++f) {
        const Step step = GroupFileStep(series, f, destination);
        if (afterFile)
            afterFile();
        if (step == Step::Cancel)
            return Outcome::Cancelled;
        if (step == Step::Stop)
            break;
    }
    return allCopied_ ? Outcome::Copied : Outcome::Failed;
}

// Hands CopySeriesList a list of borrowed pointers; the study keeps ownership and must stay alive
// until the copy returns.
MCCopyToFolder::Outcome MCCopyToFolder::CopyStudy(const MCStudyEntry& study, const std::string& destination)
{
    return CopySeriesList([&] {
        std::vector<const MCSeriesEntry*> all;
        for (const auto& s : study.series)
            all.push_back(s.get());
        return all;
    }(), destination);
}

MCCopyToFolder::Outcome MCCopyToFolder::CopySeriesList(const std::vector<const MCSeriesEntry*>& series,
                                                      const std::string& destination)
{
    allCopied_ = true;
    int cancel = 0;
    ui::MCDlgWaitCancel wait;
    // The window reports its Cancel through this pointer, so it is connected before the window is
    // created, and the int outlives the loop that reads it.
    wait.m_pCancel = &cancel;
    wait.Create(owner_);
    wait.m_Progress->SetRange(1, static_cast<int>(series.size()));
    bool stopped = false;
    for (std::size_t r = 0; r < series.size() && !cancel && !stopped; ++r) {
        // The bar runs from 1 to the number of series, so for three series the positions are 1, 2
        // and 3 and the text counts along with them.
        wait.m_Progress->SetPos(static_cast<int>(r + 1));
        wait.SetText(Counted(kCopySeriesOf, r + 1, series.size()));
        const Step step = SeriesFilesStep(series[r], destination, cancel);
        if (step == Step::Cancel) {
            wait.DestroyWindow();
            return Outcome::Cancelled;
        }
        stopped = step == Step::Stop;
    }
    wait.DestroyWindow();
    // Cancel is tested before allCopied_, so a cancelled copy is reported as Cancelled even when a
    // file had failed earlier.
    if (cancel)
        return Outcome::Cancelled;
    return allCopied_ ? Outcome::Copied : Outcome::Failed;
}

MCCopyToFolder::Outcome MCCopyToFolder::CopyPatient(const MCPatientEntry& patient, const std::string& destination)
{
    allCopied_ = true;
    ui::MCDlgWaitCancel2 wait;
    wait.Create(owner_);
    const std::size_t studies = patient.GetStudyCount();
    wait.m_ProgressMain->SetRange(1, static_cast<int>(studies));
    bool stopped = false;
    // A Stop from any series sets stopped, which ends both this loop and the inner one; a cancel
    // does the same through the window's own m_nCancel.
    for (std::size_t s = 0; s < studies && !wait.m_nCancel && !stopped; ++s) {
        wait.m_ProgressMain->SetPos(static_cast<int>(s + 1));
        wait.SetMainText(Counted(kCopyStudyOf, s + 1, studies));
        const MCStudyEntry* study = patient.GetStudy(s);
        if (!study)
            continue;
        const std::size_t count = study->GetSeriesCount();
        // The detail bar gets a new range for each study, as the number of series differs between
        // them.
        wait.m_ProgressDetail->SetRange(1, static_cast<int>(count));
        for (std::size_t r = 0; r < count && !wait.m_nCancel && !stopped; ++r) {
            wait.m_ProgressDetail->SetPos(static_cast<int>(r + 1));
            wait.SetDetailText(Counted(kCopySeriesOf, r + 1, count));
            const Step step = SeriesFilesStep(study->GetSeries(r), destination, wait.m_nCancel);
            if (step == Step::Cancel) {
                wait.DestroyWindow();
                return Outcome::Cancelled;
            }
            stopped = step == Step::Stop;
        }
    }
    // Read before the window is destroyed, so the result does not depend on what DestroyWindow
    // does to the window's fields.
    const bool cancelled = wait.m_nCancel != 0;
    wait.DestroyWindow();
    if (cancelled)
        return Outcome::Cancelled;
    return allCopied_ ? Outcome::Copied : Outcome::Failed;
}

// Stands apart from the group copies: it neither reads nor sets allCopied_, shows its own result
// and does not go through Finish, so no DICOMDIR is written for a single file.
MCCopyToFolder::Outcome MCCopyToFolder::CopyFile(const MCSeriesEntry& series, std::size_t index,
                                                const std::string& destination)
{
    const std::string name = series.GetFileName(index);
    if (name.empty()) {
        Say(owner_, kFilenameIsNull, ui::MsgIcon::Critical);
        return Outcome::Failed;
    }
    const std::string target = TargetOf(name, destination);
    std::error_code ec;
    if (!target.empty() && std::filesystem::exists(std::filesystem::symlink_status(target, ec)) &&
        Ask(owner_, name, ui::MsgButtons::YesNo) != ui::MsgResult::Yes)
        return Outcome::Cancelled;
    const bool copied = CopyOne(name, destination);
    if (afterFile)
        afterFile();
    Say(owner_, copied ? kFileCopied : kFileNotCopied, copied ? ui::MsgIcon::Information : ui::MsgIcon::Critical);
    return copied ? Outcome::Copied : Outcome::Failed;
}

void MCCopyToFolder::Finish(Outcome outcome, const std::string& destination, bool recursive, const char* success,
                            const char* failure) const
{
    if (outcome == Outcome::Cancelled)
        return;
    if (outcome == Outcome::Copied) {
        std::string why;
        int written = 0;
        {
            // The folder is searched again and every header read: a while for a disc's worth.
            CopyWaitCursor cursor;
            ui::MCDlgWaitProgress wait;
            wait.Create(owner_);
            // Lets the new window paint before the long write blocks the event loop, while clicks
            // and keys are held back so that they cannot start anything in between.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            written = viewer::WriteDicomdirForFolder(destination, recursive, &why);
            wait.DestroyWindow();
        }
        // Exactly 1 counts as written. The inner scope has already closed the wait window and
        // restored the cursor, so neither is left over behind the message.
        if (written == 1) {
            Say(owner_, success, ui::MsgIcon::Information);
        } else {
            // The files are there, but a reader of the folder will not find them through a DICOMDIR.
            Say(owner_, std::string(success) + "\n" + kNoDicomdirWritten + (why.empty() ? "" : ":\n" + why),
                ui::MsgIcon::Exclamation);
        }
    } else {
        Say(owner_, failure, ui::MsgIcon::Critical);
    }
}

// Goes down the list one level at a time and stops at the record's own level; an entry is checked
// for null before anything is read from it. The entries belong to the list, which must keep them
// until the copy is done.
void MCCopyToFolder::CopyRecord(MCTreeItemRecord record, const std::string& destination)
{
    if (record.level == MCTreeItemRecord::kRoot)
        return;
    const MCPatientEntry* patient = list_.GetPatient(record.patient);
    if (!patient) {
        Say(owner_, kPatientNotFound, ui::MsgIcon::Critical);
        return;
    }
    if (record.level == MCTreeItemRecord::kPatient) {
        // The copy runs as an argument, so it is complete before Finish starts to search the
        // destination for the DICOMDIR.
        Finish(CopyPatient(*patient, destination), destination, true, kPatientCopied);
        return;
    }
    const MCStudyEntry* study = patient->GetStudy(record.study);
    if (!study) {
        Say(owner_, kStudyNotFound, ui::MsgIcon::Critical);
        return;
    }
    if (record.level == MCTreeItemRecord::kStudy) {
        Finish(CopyStudy(*study, destination), destination, true, kStudyCopied);
        return;
    }
    const MCSeriesEntry* series = study->GetSeries(record.series);
    if (!series) {
        Say(owner_, kSeriesNotFound, ui::MsgIcon::Critical);
        return;
    }
    if (record.level == MCTreeItemRecord::kSeries)
        Finish(CopySeries(*series, destination), destination, true, kSeriesCopied);
    else
        CopyFile(*series, record.file, destination);
}

}  // namespace tavren::media
