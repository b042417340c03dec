/*
 * Drives the DICOMDIR dialogs through their own controls on a small disc tree in a temporary
 * folder and checks what they show, open, copy and export. The fixture supplies the tree, the
 * opened DICOMDIR and an opener that keeps the documents made and the paths asked for, while a
 * scripted prompt service answers the questions and keeps a transcript. A typical test selects a
 * tree item, clicks a button and reads the outcome from the transcript, the opener's vectors or
 * the disc. Answers have to be queued before the click, because the click runs the whole
 * operation.
 */
#include "viewer/app/BackgroundRead.h"
#include "viewer/dicom/ReadMonitor.h"
#include "viewer/media/dialogs/MCDlgOpenDicomdir.h"
#include "viewer/media/dialogs/MCDlgOpenDicomdirNew.h"
#include "viewer/media/dialogs/MCDlgOpenLargeDataset.h"
#include "viewer/media/dialogs/MCFileDialog.h"
#include "viewer/media/dialogs/MCTreeDicomDir.h"
#include "viewer/media/dialogs/tests/DicomdirFixture.h"

#include "viewer/ui/controls/MCDlgWait.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace tavren::media::testing {
namespace {

using Level = MCTreeItemRecord::Level;

// Each test gets a fresh tree, DICOMDIR and document store, so a test may rename, delete or alter
// the source files without touching the next one.
class DicomdirBrowser : public DicomdirDialogTest {
protected:
    // The dialog is given a plain pointer to the fixture's DICOMDIR, so it must end before the
    // fixture does; a local in the test body does.
    std::unique_ptr<MCDlgOpenDicomdir> Open()
    {
        auto dlg = std::make_unique<MCDlgOpenDicomdir>(tree_.Root().string(), tree_.dicomdir.get(),
                                                       documents_.Opener());
        // An ASSERT cannot stand in a function that returns a value, so a failed start is recorded
        // and the dialog is still returned.
        EXPECT_TRUE(dlg->OnInitDialog());
        dlg->show();
        return dlg;
    }
    // Copies the item at (level, n) into `target` with the queued answers after the folder's.
    void Copy(MCDlgOpenDicomdir& dlg, Level level, int n, const fs::path& target,
              std::vector<std::string> answers = {})
    {
        // A failed ASSERT leaves only this helper, before anything is queued; the calling test
        // goes on.
        ASSERT_TRUE(dlg.Tree()->SelectLevelItem(level, n));
        // Answers are taken in the order queued: the target folder comes first, then one for each
        // question about an existing file.
        ui::prompts().queueAnswer(target.string());
        for (auto& a : answers)
            ui::prompts().queueAnswer(a);
        dlg.m_btnCopy->click();
        // Drops what the copy did not ask for; a spare "yes" would otherwise be taken as the
        // folder of the next copy.
        ui::prompts().clearAnswers();
    }
};

TEST_F(DicomdirBrowser, RootListsTheDicomdirsElementsAndOpensItsRecordSequence)
{
    auto dlg = Open();
    ui::test::SaveScreenshot(*dlg, "MCDlgOpenDicomdir");
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Open DICOMDIR (" + tree_.Root().string() + "/)");
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kRoot, 0));
    QTreeWidget* list = dlg->RecordList();
    QTreeWidgetItem* records = nullptr;
    // Columns 0 and 1 hold group and element as four-digit text, so the record sequence is found
    // by its tag and not by its row.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == "0004" && list->topLevelItem(i)->text(1) == "1220")
            records = list->topLevelItem(i);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->text(4).toStdString(), std::to_string(tree_.dicomdir->dicom.FindTag(0x0004, 0x1220)->GetLength()));
    EXPECT_FALSE(dlg->m_btnOpenSeries->isEnabled());

    // The double click is called directly, without a mouse event, so the row it acts on must be
    // made current first.
    list->setCurrentItem(records);
    dlg->OnListDoubleClick();
    ASSERT_FALSE(ui::prompts().transcript().empty());
    EXPECT_EQ(ui::prompts().transcript().back().kind, ui::PromptKind::Dialog);
    EXPECT_EQ(ui::prompts().transcript().back().text, "SQ Tag List");

    // A series lists its record; a file its IMAGE record, and its image number is its index + 1.
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kFile, 1));
    EXPECT_EQ(dlg->ImageNumber(), 2);
    EXPECT_TRUE(dlg->m_btnOpenFile->isEnabled());
    dlg->m_btnOpenFile->click();
    // The fixture's file opener only notes the path and returns no document, so the noted path is
    // the whole evidence.
    ASSERT_EQ(documents_.files.size(), 1u);
    EXPECT_EQ(fs::path(documents_.files[0]), tree_.Root() / "SE1" / "IM2");
}

TEST_F(DicomdirBrowser, OpenSeriesGivesADocumentWithThatSeriesAndTheWholeList)
{
    auto dlg = Open();
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kSeries, 0));
    // Comparing with the placeholder shows that some image was drawn; the click that follows must
    // bring the placeholder back while the same series stays selected.
    EXPECT_NE(dlg->PreviewPicture(), MCFileDialog::PlaceholderPicture());
    QTest::mouseClick(dlg->findChild<QWidget*>("1240"), Qt::LeftButton);
    EXPECT_EQ(dlg->PreviewPicture(), MCFileDialog::PlaceholderPicture());
    dlg->m_btnOpenSeries->click();
    ASSERT_EQ(documents_.docs.size(), 1u);
    const viewer::CZeltoDICOMDoc& doc = *documents_.docs[0];
    EXPECT_EQ(doc.GetFrameCount(), 2);
    // Only one series is loaded, yet the document's list still has both patients: the opener
    // passes on the request for the whole list.
    EXPECT_EQ(doc.m_ImageList.StudyList().GetPatientCount(), 2u);
    // The expected UID has 32 characters, 27 up to the last dot of the prefix and 5 for "1.1.2".
    // The cut at 33 therefore keeps its last digit, which tells IM2 from IM1, and one extra
    // character in the file's value would still fail.
    EXPECT_EQ(doc.m_ImageList.files[1]->dicom.FindTag(0x0008, 0x0018)->GetValueString().substr(0, 33),
              Spec(1, 1, 1, 2).sopInstance.substr(0, 33));
    EXPECT_FALSE(dlg->IsBusy());
}

// A disc Linux mounted in lower case, keeping the versions, while its DICOMDIR names SE1\IM1: the
// preview, Open File and Open Series find the files.
TEST_F(DicomdirBrowser, ADiscMountedInLowerCaseShowsAndOpensItsFiles)
{
    // The paths are gathered before any rename, since renaming entries under a running directory
    // iterator could skip or repeat some.
    std::vector<fs::path> names;
    for (const auto& entry : fs::recursive_directory_iterator(tree_.Root()))
        if (entry.path().filename() != "DICOMDIR")
            names.push_back(entry.path());
    std::sort(names.rbegin(), names.rend());  // a folder's files before the folder
    for (const fs::path& path : names) {
        std::string lower = path.filename().string();
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // Only the last component changes in each step: SE1/IM2 becomes SE1/im2;1, and later SE1
        // becomes se1. Folders get no version suffix.
        fs::rename(path, path.parent_path() / (fs::is_directory(path) ? lower : lower + ";1"));
    }
    auto dlg = Open();
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kSeries, 0));
    EXPECT_NE(dlg->PreviewPicture(), MCFileDialog::PlaceholderPicture());
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kFile, 1));
    dlg->m_btnOpenFile->click();
    ASSERT_EQ(documents_.files.size(), 1u);
    EXPECT_EQ(fs::path(documents_.files[0]), tree_.Root() / "se1" / "im2;1");
    ASSERT_TRUE(dlg->Tree()->SelectLevelItem(Level::kSeries, 0));
    dlg->m_btnOpenSeries->click();
    ASSERT_EQ(documents_.docs.size(), 1u);
    EXPECT_EQ(documents_.docs[0]->GetFrameCount(), 2);
}

// The export is read back as raw bytes, because the byte order mark and the zero high bytes are
// what is being checked.
TEST_F(DicomdirBrowser, ExportWritesTheUtf16Text)
{
    auto dlg = Open();
    const fs::path out = tree_.Out("dicomdir.txt");
    ui::prompts().queueAnswer("1152=" + out.string());
    dlg->m_btnExport->click();
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
    // "(0004,1220)" in UTF-16LE
    std::string wide;
    // The two-element list keeps the zero byte, which a C string would lose: "(" becomes 28 00.
    for (char c : std::string("(0004,1220)"))
        wide += std::string{c, '\0'};
    EXPECT_NE(bytes.find(wide), std::string::npos);
    ASSERT_FALSE(ui::prompts().transcript().empty());
    EXPECT_EQ(ui::prompts().transcript().back().kind, ui::PromptKind::Dialog);
    EXPECT_EQ(ui::prompts().transcript().back().caption, "Export to text file");
}

// The read wait window a test installs: it lets events through as the program's does and presses
// Cancel when told; the reads it stands over run on a worker.
class TestReadWindow : public viewer::MCSeriesProgress {
public:
    // `pumped` may be null when nobody waits for the first pump; otherwise it must outlive the
    // window.
    explicit TestReadWindow(bool cancel, std::promise<void>* pumped) : cancel_(cancel), pumped_(pumped) {}
    void SetRange(std::int32_t, std::int32_t) override {}
    void SetPosition(std::int32_t) override {}
    void SetText(const std::string&) override {}
    void PumpMessages() override
    {
        QApplication::processEvents();
        // The loader may pump many times, but a promise accepts one value and throws on a second,
        // so only the first pump signals.
        if (pumped_ && !said_) {
            said_ = true;
            pumped_->set_value();
        }
    }
    bool Cancelled() const override { return cancel_; }

private:
    bool cancel_;
    std::promise<void>* pumped_;
    bool said_ = false;
};

// The files the main thread's reads open.
class MainThreadOpens : public dicom::ReadMonitor {
public:
    void Opened(const std::string& path) override
    {
        // Reads are reported from the worker as well as the main thread, so the lock covers the
        // list.
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::this_thread::get_id() == main_)
            paths.push_back(path);
    }
    std::vector<std::string> paths;

private:
    std::mutex mutex_;
    // Taken when the object is built, so it has to be built on the main thread.
    const std::thread::id main_ = std::this_thread::get_id();
};

// The three browsers read the DICOMDIR's files on a worker: the headers for their list, the file a
// preview shows and the sizes of the memory estimate, while the main thread reads none of them; a
// list build the user cancels opens no dialog.
TEST_F(DicomdirBrowser, TheBrowsersReadTheDiscAwayFromTheWindows)
{
    const std::string folder = tree_.Root().string();
    imaging::MCDicomFile* dicomdir = tree_.dicomdir.get();
    const struct {
        const char* name;
        std::function<std::unique_ptr<MCDicomdirDialog>()> make;
        Level select;
    } dialogs[] = {
        {"Open DICOMDIR",
         [&] { return std::make_unique<MCDlgOpenDicomdir>(folder, dicomdir, documents_.Opener()); }, Level::kSeries},
        // The study's first series is then chosen in the list.
        {"Open Many Series",
         [&] { return std::make_unique<MCDlgOpenDicomdirNew>(folder, dicomdir, documents_.Opener()); }, Level::kStudy},
        {"Open Large Dataset",
         [&] { return std::make_unique<MCDlgOpenLargeDataset>(folder, dicomdir, documents_.Opener()); },
         Level::kSeries},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        viewer::SetReadProgressRoute([] { return std::make_unique<TestReadWindow>(false, nullptr); });
        // Declared outside the inner block so that its paths can be read once the dialog and the
        // monitor scope are gone.
        MainThreadOpens opens;
        {
            // Set up before the dialog and so removed after it, which keeps the dialog's
            // construction, its use and its destruction under watch.
            dicom::ReadMonitorScope scope(&opens);
            const std::unique_ptr<MCDicomdirDialog> dlg = d.make();
            ASSERT_TRUE(dlg->OnInitDialog());
            dlg->show();
            ASSERT_TRUE(dlg->Tree()->SelectLevelItem(d.select, 0));
            if (auto* many = dynamic_cast<MCDlgOpenDicomdirNew*>(dlg.get()))
                many->SeriesList()->topLevelItem(0)->setSelected(true);
            EXPECT_NE(dlg->PreviewPicture(), MCFileDialog::PlaceholderPicture());
            // A size above zero proves that files were really read; without it the empty list of
            // main-thread reads could mean that nothing was read at all.
            EXPECT_GT(dlg->StudyList().GetPatient(0)->GetStudy(0)->GetSeries(0)->totalSize, 0u);
        }
        EXPECT_EQ(opens.paths, std::vector<std::string>{});

        // Cancel pressed while the list is built: the dialog ends at once, its list empty.
        std::promise<void> pumped;
        // A shared future can be copied along with the hook and waited on more than once; a plain
        // one allows neither.
        std::shared_future<void> seen = pumped.get_future().share();
        viewer::SetReadProgressRoute([&] { return std::make_unique<TestReadWindow>(true, &pumped); });
        // Holds the worker until the window has pumped once. Otherwise a quick read could finish
        // before Cancel is noticed.
        viewer::SetBackgroundReadHook([seen] { seen.wait(); });
        const std::unique_ptr<MCDicomdirDialog> cancelled = d.make();
        EXPECT_EQ(cancelled->exec(), -1);
        EXPECT_TRUE(cancelled->StudyList().patients.empty());
        // Both callbacks refer to this round's promise, so they are taken out before it goes out
        // of scope.
        viewer::SetBackgroundReadHook(nullptr);
        viewer::SetReadProgressRoute(nullptr);
    }
}

TEST_F(DicomdirBrowser, MemoryOfASeriesAndItsBlink)
{
    // 200 files of one series whose first opens to an estimate of 524288 bytes: a file of 262144
    // bytes held once and 256 x 256 x 4 bytes of a frame shown.
    const fs::path root = tree_.Out("big");
    FileSpec spec = Spec(1, 1, 1, 1);
    spec.rows = 256;
    // Writes the series' first file with `pad` filler bytes, replacing the earlier one, so the
    // file's size can be steered.
    const auto writeFirst = [&](std::size_t pad) {
        dicom::MCDicom ds;
        Fill(ds, spec);
        std::vector<char> bytes(pad, 'x');
        dicom::MCDicomTag el(0x0042, 0x0011);
        el.SetValueBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        ds.SetTag(&el);
        ds.PrepareForSave();
        ds.SaveFile((root / "IM0001").string());
    };
    fs::create_directories(root);
    writeFirst(1000);
    // The first write measures the overhead. If it gave 1500 bytes, 500 were overhead, and a pad
    // of 1000 + 262144 - 1500 = 261644 brings the file to exactly 262144.
    writeFirst(1000 + 262144 - fs::file_size(root / "IM0001"));
    ASSERT_EQ(fs::file_size(root / "IM0001"), 262144u);
    for (int i = 2; i <= 200; ++i) {
        spec.instance = std::to_string(i);
        spec.sopInstance = "1.2.3." + std::to_string(i);
        char name[16];
        std::snprintf(name, sizeof name, "IM%04d", i);
        WriteFile(root / name, spec);
    }
    MCStudyList folder;
    folder.LoadFolder(root.string(), false, "");
    ASSERT_TRUE(WriteDicomdir(folder));
    imaging::MCDicomFile dicomdir;
    ASSERT_TRUE(dicomdir.Open((root / "DICOMDIR").string()));

    // The dialog shows four fifths of what the source reports: 112.5 becomes 90.00MB.
    viewer::SetAvailableMemorySource([] { return 90 * 1.25; });
    MCDlgOpenDicomdir dlg(root.string(), &dicomdir, documents_.Opener());
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    EXPECT_EQ(dlg.AvailableText()->text(), "90.00MB");
    ASSERT_TRUE(dlg.Tree()->SelectLevelItem(Level::kSeries, 0));
    // 200 files at the first file's 524288 bytes make 104857600 bytes, or 100 MB, though the other
    // files are far smaller. That exceeds the 90 available, hence the blinking.
    EXPECT_EQ(dlg.RequiredText()->text(), "100.00MB");
    EXPECT_TRUE(dlg.IsBlinking());
    // Called by hand so that the blink does not depend on real time: one tick clears the figure,
    // the next restores it.
    dlg.OnTimer();
    EXPECT_EQ(dlg.RequiredText()->text(), "");
    dlg.OnTimer();
    EXPECT_EQ(dlg.RequiredText()->text(), "100.00MB");

    // Off: no figure and nothing computed for a series not yet estimated.
    MCDlgOpenDicomdir off(root.string(), &dicomdir, documents_.Opener());
    ASSERT_TRUE(off.OnInitDialog());
    QTest::mouseClick(off.findChild<QWidget*>("1604"), Qt::LeftButton);
    // The default passed is 1, so a setting that was never stored would fail here.
    EXPECT_EQ(viewer::GetProfileInt("Settings", "Calculate Memory", 1), 0);
    ASSERT_TRUE(off.Tree()->SelectLevelItem(Level::kSeries, 0));
    EXPECT_EQ(off.RequiredText()->text(), "");
    EXPECT_FALSE(off.IsBlinking());
    // This dialog has a list of its own, so the size the first dialog worked out cannot appear in
    // it.
    EXPECT_EQ(off.StudyList().GetPatient(0)->GetStudy(0)->GetSeries(0)->totalSize, 0u);
}

TEST_F(DicomdirBrowser, CopiesEachLevelWithItsFoldersAndANewDicomdir)
{
    // `n` counts through the whole tree, not within a parent: study 1 is the second patient's only
    // study, and file 2 is the first series' successor, SE2/IM1.
    struct Case {
        Level level;
        int n;
        std::set<std::string> files;
        const char* message;
    };
    const Case cases[] = {
        {Level::kPatient, 0, {"SE1/IM1", "SE1/IM2", "SE2/IM1", "DICOMDIR"}, kPatientCopied},
        {Level::kStudy, 1, {"T2/IM1", "DICOMDIR"}, kStudyCopied},
        {Level::kSeries, 0, {"SE1/IM1", "SE1/IM2", "DICOMDIR"}, kSeriesCopied},
        {Level::kFile, 2, {"SE2/IM1"}, kFileCopied},
    };
    auto dlg = Open();
    for (const Case& c : cases) {
        // A folder per level, so no case meets files of an earlier one and no replace question
        // comes up.
        const fs::path out = tree_.Out("out" + std::to_string(int(c.level)));
        Copy(*dlg, c.level, c.n, out);
        EXPECT_EQ(FilesUnder(out), c.files) << c.message;
        EXPECT_EQ(MessageTexts().back(), c.message);
        // A single file is copied without a DICOMDIR. In the other cases the DICOMDIR is itself
        // among the names, so a patient's 4 names mean 3 images.
        if (c.level != Level::kFile)
            ExpectValidDicomdir(out, int(c.files.size()) - 1);
    }
}

TEST_F(DicomdirBrowser, TheDicomdirsOwnFolderIsRefusedAlsoThroughALink)
{
    auto dlg = Open();
    const std::set<std::string> before = FilesUnder(tree_.Root());
    fs::create_directory_symlink(tree_.Root(), tree_.Out("link"));
    // The same folder spelled three ways: directly, through a symbolic link and by way of "..".
    // Comparing path text alone would miss the last two.
    for (const fs::path& target : {tree_.Root(), tree_.Out("link"), tree_.Root() / "SE1" / ".."}) {
        Copy(*dlg, Level::kSeries, 0, target, {"yes", "yes"});
        EXPECT_EQ(MessageTexts().back(), kSourceIsDestination) << target;
    }
    EXPECT_EQ(FilesUnder(tree_.Root()), before);
}

TEST_F(DicomdirBrowser, NoForAnExistingFileStillEndsWithSuccess)
{
    auto dlg = Open();
    const fs::path out = tree_.Out("out");
    // The existing file has another patient with a longer name, so its size tells it apart from
    // the source's IM2.
    WriteImage(out / "SE1" / "IM2", Spec(9, 9, 9, 9), "Old");
    const auto oldSize = fs::file_size(out / "SE1" / "IM2");
    Copy(*dlg, Level::kStudy, 0, out, {"no"});
    EXPECT_EQ(MessageTexts().back(), kStudyCopied);
    EXPECT_EQ(fs::file_size(out / "SE1" / "IM2"), oldSize);
    EXPECT_TRUE(fs::exists(out / "SE2" / "IM1"));
    const std::vector<std::string> texts = MessageTexts();
    EXPECT_EQ(texts[texts.size() - 2], "The file SE1\\IM2 already exists.   \nReplace the existing file?");
    // The file that was kept counts too: the new DICOMDIR lists SE1/IM1, SE1/IM2 and SE2/IM1.
    ExpectValidDicomdir(out, 3);

    // Yes replaces a read-only file; Cancel ends without a word and without a DICOMDIR.
    fs::permissions(out / "SE1" / "IM2", fs::perms::owner_read);
    // With the old DICOMDIR gone, the two answers go to IM1 and IM2, both present since the first
    // copy.
    fs::remove(out / "DICOMDIR");
    Copy(*dlg, Level::kSeries, 0, out, {"yes", "yes"});
    EXPECT_EQ(MessageTexts().back(), kSeriesCopied);
    EXPECT_EQ(fs::file_size(out / "SE1" / "IM2"), fs::file_size(tree_.Root() / "SE1" / "IM2"));
    // Removed again so that its absence after the cancelled copy shows that none was written.
    fs::remove(out / "DICOMDIR");
    const std::size_t shown = MessageTexts().size();
    Copy(*dlg, Level::kSeries, 0, out, {"cancel"});
    EXPECT_EQ(MessageTexts().size(), shown + 1);  // the question only
    EXPECT_FALSE(fs::exists(out / "DICOMDIR"));
}

TEST_F(DicomdirBrowser, ALinkInTheDestinationNeverLeadsAReplaceOntoTheSource)
{
    // out/SE1 leads back into the DICOMDIR's folder: "Yes" there would delete the only copy.
    auto dlg = Open();
    // The destination itself differs from the DICOMDIR's folder and so passes the check on the
    // folder; the clash only appears file by file, below the link.
    const fs::path out = tree_.Out("out");
    fs::create_directories(out);
    fs::create_directory_symlink(tree_.Root() / "SE1", out / "SE1");
    const auto size = fs::file_size(tree_.Root() / "SE1" / "IM1");
    Copy(*dlg, Level::kSeries, 0, out, {"yes", "yes"});
    EXPECT_EQ(MessageTexts().back(), kSomeFilesNotCopied);
    EXPECT_EQ(fs::file_size(tree_.Root() / "SE1" / "IM1"), size);
    EXPECT_TRUE(fs::exists(tree_.Root() / "SE1" / "IM2"));
}

TEST_F(DicomdirBrowser, AFailedSecondFileLeavesTheRestAndWritesNoDicomdir)
{
    auto dlg = Open();
    // Deleted after the dialog has built its list, so the copy meets a file that is still listed.
    fs::remove(tree_.Root() / "SE1" / "IM2");
    const fs::path out = tree_.Out("out");
    Copy(*dlg, Level::kStudy, 0, out);
    // SE2/IM1 belongs to the same study but is absent: the copy ends at the first failure and
    // keeps what it had already written.
    EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"SE1/IM1"}));
    EXPECT_EQ(MessageTexts().back(), kSomeFilesNotCopied);
}

TEST_F(DicomdirBrowser, CancelInTheWaitWindowStopsBeforeTheNextFile)
{
    auto dlg = Open();
    // Runs after a file is copied and presses Cancel in the wait window on screen, so the request
    // is pending before IM2 is begun.
    dlg->m_AfterCopyFile = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* wait = qobject_cast<ui::MCDlgWaitCancel*>(w); wait && wait->IsWindow())
                wait->m_btnCancel->click();
    };
    const fs::path out = tree_.Out("out");
    const std::size_t shown = MessageTexts().size();
    Copy(*dlg, Level::kStudy, 0, out);
    EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"SE1/IM1"}));
    EXPECT_EQ(MessageTexts().size(), shown);
}

TEST_F(DicomdirBrowser, FileIdsThatClimbOutOfTheRootCopyNothingOutsideTheDestination)
{
    // A record naming ..\ESCAPE\IM1, and a file there that a blind copy would take.
    WriteImage(tree_.dir.path() / "ESCAPE" / "IM1", Spec(1, 1, 1, 3), "Head");
    dicom::MCDicomTag* records = tree_.dicomdir->dicom.FindTag(0x0004, 0x1220);
    ASSERT_NE(records, nullptr);
    bool changed = false;
    // The loops run to the end, but `changed` limits the edit to the first record that has a file
    // ID.
    for (auto& item : records->children)
        for (auto& el : item->children)
            if (!changed && el->group == 0x0004 && el->element == 0x1500) {
                // The 14 bytes include one trailing blank, as DICOM values have an even length.
                el->SetValueBytes("..\\ESCAPE\\IM1 ", 14);
                changed = true;
            }
    ASSERT_TRUE(changed);
    auto dlg = Open();
    // One level deeper than usual, so that a climbing copy would land in deep/ESCAPE, where the
    // test can look for it.
    const fs::path out = tree_.Out("deep") / "out";
    Copy(*dlg, Level::kPatient, 0, out);
    EXPECT_EQ(MessageTexts().back(), kSomeFilesNotCopied);
    EXPECT_FALSE(fs::exists(tree_.Out("deep") / "ESCAPE"));
    // The altered record comes first, so the copy fails before any file is written; a folder that
    // was never made also gives an empty set.
    EXPECT_TRUE(FilesUnder(out).empty());
}

TEST_F(DicomdirBrowser, TheToolsDialogStepCopiesASeriesAsTheButtonDoes)
{
    const fs::path out = tree_.Out("out");
    const fs::path shots = tree_.Out("shots");
    fs::create_directories(shots);
    // The variable in front of the command applies to the tool's process only. The tool counts
    // from 1, so series:1 is the item the tree selects as 0.
    const std::string command = "TAVREN_SCREENSHOT_DIR=" + shots.string() + " " TAVREN_BINARY_DIR "/bin/zvtool run " +
                                "--dialog dicomdir --path " + tree_.Root().string() + " --select series:1 --copy-to " +
                                out.string() + " >" + tree_.Out("log.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The same names as in the series case of the button test.
    EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"SE1/IM1", "SE1/IM2", "DICOMDIR"}));
    ExpectValidDicomdir(out, 2);
    EXPECT_TRUE(fs::exists(shots / "dicomdir.png"));
    EXPECT_TRUE(fs::exists(shots / "MCDlgOpenDicomdir.png"));
}

}  // namespace
}  // namespace tavren::media::testing
