// The two file searches offscreen: what they list against the command-line tool, stopping with
// "Search" and "Close", opening and previewing rows, the browsed folder, and the tag search's
// element edits, dictionary pick and value entry.
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/header/MCDlgSearchForTag.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"
#include "viewer/media/tests/MediaFixtures.h"
#include "viewer/ui/controls/MCEditTag.h"
#include "viewer/ui/dialogs/MCDlgSearch.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavren::ui {
namespace {

namespace fs = std::filesystem;

// Runs the file search and the tag search dialogs on a small generated folder tree and compares
// their rows with what the command-line tool prints for the same tree. SetUp writes the tree and
// fills a services struct whose callbacks record opened files and the stored folder in the
// fixture; the dialogs are built from that struct. A search runs to its end inside the click that
// starts it, so a test that wants to stop one hooks the status callback beforehand. Answers to
// prompts are likewise queued before the click that opens them. Screenshots are saved only when
// the environment names a folder.
void SaveSearchScreenshot(QWidget& window, const char* className)
{
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
        window.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(className) +
                           QStringLiteral(".png"));
}

// A test that needs another folder or another way to open files changes services_ before it builds
// its dialog.
class SearchDialogs : public viewer::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        root_ = folders_.root() / "tree";
        // Sub/dicomdir carries a name that the doe^j* pattern would match, so listing it would
        // show at once: 5 rows instead of 4 without a filter, and 4 instead of 3 with the pattern.
        const struct {
            const char* path;
            const char* patient;
        } images[] = {{"IM_a", "Doe^Jane"},
                      {"Sub/im_B", "Roe^Richard"},
                      {"Sub/Deeper/Im_c", "Doe^John"},
                      {"Sub/Deeper/Im_d", "Doe^Jim"},
                      {"Sub/dicomdir", "Doe^Jane"}};
        for (const auto& image : images) {
            media::testing::FileSpec spec;
            spec.patientName = image.patient;
            media::testing::WriteFile(root_ / image.path, spec);
        }
        // An empty file that is no image, which the searches have to pass over.
        media::testing::Touch(root_ / "notes.txt");
        // ToolSearch passes the folder with the same trailing slash, so both sides start from one
        // spelling and their paths can be compared as plain strings.
        services_.lastFolder = root_.string() + "/";
        // The callbacks hold the fixture itself. The dialogs are locals of the test bodies and so
        // are gone before it is.
        services_.openFile = [this](const std::string& path) { opened_.push_back(path); };
        services_.setLastFolder = [this](const std::string& folder) { stored_ = folder; };
    }

    // Keeps the row order, so comparing the result with ToolSearch checks the order of the files
    // as well as which ones were found.
    static std::vector<std::string> Paths(const media::MCFileList& list)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < list.GetRowCount(); ++i)
            paths.push_back(list.GetFilePath(i));
        return paths;
    }

    // Puts the program, its command and the folder in front of the caller's filters, then reads
    // one path from each output line. The exit code is checked with EXPECT because the fatal
    // ASSERT forms of gtest work only in functions that return void.
    std::vector<std::string> ToolSearch(std::vector<std::string> args)
    {
        args.insert(args.begin(),
                    {std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "search", root_.string() + "/", "--subfolders"});
        std::string out;
        EXPECT_EQ(tavren::test::RunProgram(args, &out), 0);
        std::vector<std::string> paths;
        std::istringstream lines(out);
        // The path is the text before the first tab; a line without a tab is kept whole, since
        // find then returns npos.
        for (std::string line; std::getline(lines, line);)
            paths.push_back(line.substr(0, line.find('\t')));
        return paths;
    }

    // Clicks `button` from inside the search once `rows` rows are in, as a user would.
    static void PressDuringSearch(header::MCSearchDialog& dialog, QPushButton* button, int rows)
    {
        // The target already set is kept and called first, so the dialog still shows its status.
        // Calling this helper again on the same dialog stacks one wrapper on another, and each
        // keeps its own pressed flag across searches. Without that flag the wrapper for 1 row
        // would fire again in the next search and end it before it reached 2.
        auto status = dialog.m_List->m_StatusTarget;
        dialog.m_List->m_StatusTarget = [&dialog, button, rows, status,
                                         pressed = false](const std::string& text) mutable {
            status(text);
            if (!pressed && dialog.m_List->GetRowCount() == rows) {
                pressed = true;
                // The press is posted with a zero timer, not made here: it arrives when the search
                // next lets Qt handle events, as a real click would, and not in the middle of the
                // status callback. A null button stands for the Esc key.
                if (button)
                    QTimer::singleShot(0, button, &QPushButton::click);
                else
                    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
            }
        };
    }

    fs::path root_;
    header::MCSearchServices services_;
    // Paths handed to openFile, in the order of the calls.
    std::vector<std::string> opened_;
    // The folder last passed to setLastFolder; empty until the first call, which lets a test prove
    // that no call was made.
    std::string stored_;
};

TEST_F(SearchDialogs, FileSearchListsWhatTheToolListsAndOpensRows)
{
    MCDlgSearch dialog(services_);
    dialog.show();
    EXPECT_EQ(dialog.m_editFolder->text().toStdString(), root_.string() + "/");
    EXPECT_TRUE(dialog.m_btnSearch->isEnabled());
    EXPECT_FALSE(dialog.m_btnOpen->isEnabled());
    EXPECT_FALSE(dialog.m_btnPreview->isEnabled());
    EXPECT_TRUE(dialog.m_chkSubdirectories->isChecked());
    EXPECT_EQ(dialog.m_List->headerItem()->text(0), "Patient Name");

    dialog.m_btnSearch->click();
    EXPECT_EQ(dialog.m_editStatus->text(), "Finished!");
    EXPECT_EQ(Paths(*dialog.m_List), ToolSearch({}));
    // The fixed count matters beside the comparison above, which would also hold if both sides
    // found nothing.
    EXPECT_EQ(dialog.m_List->GetRowCount(), 4);

    // Neither the blanks around the pattern nor its lower case keep it from matching Doe^Jane,
    // Doe^John and Doe^Jim. Only Roe^Richard drops out, and the date limit removes none of the
    // three.
    dialog.m_editPatientName->setText(" doe^j* ");
    dialog.m_editDateTo->setText("2024.01.01");
    dialog.m_btnSearch->click();
    const auto found = Paths(*dialog.m_List);
    EXPECT_EQ(found, ToolSearch({"--patient", " doe^j* ", "--to", "2024.01.01"}));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(dialog.m_List->topLevelItemCount(), 3);
    SaveSearchScreenshot(dialog, "MCDlgSearch");

    // Three rows open three documents and the dialog stays.
    for (int i = 0; i < 3; ++i)
        dialog.m_List->topLevelItem(i)->setSelected(true);
    // Selecting rows from code is no mouse click, so the handler that updates the buttons and the
    // status is called directly. With several rows selected the status shows the path of the
    // first.
    dialog.OnListClick();
    EXPECT_EQ(dialog.m_editStatus->text().toStdString(), found[0]);
    ASSERT_TRUE(dialog.m_btnOpen->isEnabled());
    dialog.m_btnOpen->click();
    // The documents open in row order, from top to bottom.
    EXPECT_EQ(opened_, found);
    EXPECT_TRUE(dialog.isVisible());

    // A row whose file is no longer an image cannot be previewed.
    {
        // The temporary stream closes at the end of this statement, so the new content is on disk
        // before the preview reads the file.
        std::ofstream(found[0], std::ios::trunc) << "not an image";
    }
    dialog.m_btnPreview->click();
    ASSERT_FALSE(prompts().transcript().empty());
    EXPECT_EQ(prompts().transcript().back().text, "Unknown file format    ");
}

TEST_F(SearchDialogs, SearchAndCloseStopARunningSearch)
{
    MCDlgSearch dialog(services_);
    dialog.show();
    // The second press of "Search" comes from within the first: the outer click returns only when
    // the search has ended, here with 1 of the 4 possible rows.
    PressDuringSearch(dialog, dialog.m_btnSearch, 1);
    dialog.m_btnSearch->click();
    EXPECT_FALSE(dialog.IsSearching());
    EXPECT_EQ(dialog.m_editStatus->text(), "Finished!");
    EXPECT_EQ(dialog.m_List->GetRowCount(), 1);

    // While a search runs, "Close" only ends the search and the dialog stays. The same button
    // closes the dialog at the end of this test, when nothing is running.
    PressDuringSearch(dialog, dialog.m_btnClose, 2);
    dialog.m_btnSearch->click();
    EXPECT_EQ(dialog.m_List->GetRowCount(), 2);
    EXPECT_EQ(dialog.m_editStatus->text(), "Finished!");
    EXPECT_TRUE(dialog.isVisible());
    // Esc stops like "Close".
    PressDuringSearch(dialog, nullptr, 3);
    dialog.m_btnSearch->click();
    EXPECT_EQ(dialog.m_List->GetRowCount(), 3);
    EXPECT_TRUE(dialog.isVisible());
    dialog.m_btnClose->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SearchDialogs, BrowseStoresTheFolderAsTheLastUsed)
{
    MCDlgSearch dialog(services_);
    dialog.show();
    // The answer has no trailing slash; the dialog adds one both to its folder box and to the
    // stored folder.
    prompts().queueAnswer((root_ / "Sub").string());
    dialog.m_btnBrowse->click();
    EXPECT_EQ(dialog.m_editFolder->text().toStdString(), (root_ / "Sub").string() + "/");
    EXPECT_EQ(stored_, (root_ / "Sub").string() + "/");
    // A cancelled browse must leave the stored folder as it was.
    prompts().queueAnswer("cancel");
    dialog.m_btnBrowse->click();
    EXPECT_EQ(stored_, (root_ / "Sub").string() + "/");
    // The tag search reads the last folder but never writes it.
    stored_.clear();
    header::MCDlgSearchForTag tags(services_);
    tags.show();
    prompts().queueAnswer(root_.string());
    tags.m_btnBrowse->click();
    EXPECT_EQ(tags.m_editFolder->text().toStdString(), root_.string() + "/");
    EXPECT_TRUE(stored_.empty());
}

// A folder typed into the folder box and confirmed with Enter is the folder searched; Enter does
// not press the default "Browse..." over it.
TEST_F(SearchDialogs, AFolderTypedAndConfirmedWithEnterIsTheOneSearched)
{
    MCDlgSearch files(services_);
    header::MCDlgSearchForTag tags(services_);
    // The two dialogs have different types and a braced list needs one, so both go in as QDialog
    // and are cast to the base class that holds the folder box.
    for (QDialog* d : {static_cast<QDialog*>(&files), static_cast<QDialog*>(&tags)}) {
        auto* search = static_cast<header::MCSearchDialog*>(d);
        d->show();
        // Without an active window the folder box would not get the focus that the typing relies
        // on.
        QApplication::setActiveWindow(d);
        search->m_editFolder->setFocus();
        search->m_editFolder->clear();
        // The local name hides the function of the same name, which is why the calls in this loop
        // are qualified with ui.
        const std::size_t prompts = ui::prompts().transcript().size();
        QTest::keyClicks(search->m_editFolder, QString::fromStdString((root_ / "Sub").string()));
        QTest::keyClick(search->m_editFolder, Qt::Key_Return);
        // No answer is queued here, so an unchanged transcript is the proof that Enter did not
        // reach the "Browse..." button.
        EXPECT_EQ(ui::prompts().transcript().size(), prompts) << "the folder browser opened";
        EXPECT_EQ(search->m_editFolder->text().toStdString(), (root_ / "Sub").string() + "/");
        EXPECT_TRUE(d->isVisible());
    }
    // Confirming with Enter stores the folder just as browsing does, slash included.
    EXPECT_EQ(stored_, (root_ / "Sub").string() + "/");
    files.m_btnSearch->click();
    // Below Sub lie im_B, Im_c, Im_d and the dicomdir, which is not listed.
    EXPECT_EQ(files.m_List->GetRowCount(), 3);
}

TEST_F(SearchDialogs, TagSearchEditsEnableValueAndSearch)
{
    header::MCDlgSearchForTag dialog(services_);
    dialog.show();
    // The folder is already filled in from the services, but without an element there is nothing
    // to search for.
    for (QPushButton* b :
         {dialog.m_btnValue, dialog.m_btnSearch, dialog.m_btnOpen, dialog.m_btnPreview, dialog.m_btnClear})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_EQ(dialog.m_List->headerItem()->text(0), "Value");
    // A group alone is not enough; both boxes must be filled before "Search" and the value button
    // come on, and emptying one turns them off again.
    QTest::keyClicks(dialog.m_editGroup, "0010");
    EXPECT_FALSE(dialog.m_btnSearch->isEnabled());
    QTest::keyClicks(dialog.m_editElement, "0010");
    EXPECT_TRUE(dialog.m_btnValue->isEnabled());
    EXPECT_TRUE(dialog.m_btnSearch->isEnabled());
    dialog.m_editElement->clear();
    EXPECT_FALSE(dialog.m_btnValue->isEnabled());
    EXPECT_FALSE(dialog.m_btnSearch->isEnabled());

    // The picker opens on the typed pair and writes the picked one back in full.
    dialog.m_editGroup->setText("28");
    dialog.m_editElement->setText("10");
    // Accepting the picker unchanged is enough to see the effect: 28 and 10 come back padded to
    // four digits as 0028 and 0010.
    prompts().queueAnswer("ok");
    dialog.m_btnFromList->click();
    EXPECT_EQ(dialog.m_editGroup->text(), "0028");
    EXPECT_EQ(dialog.m_editElement->text(), "0010");
    EXPECT_TRUE(dialog.m_btnSearch->isEnabled());
}

TEST_F(SearchDialogs, TagSearchValueEntryByRepresentation)
{
    header::MCDlgSearchForTag dialog(services_);
    dialog.show();
    dialog.m_editGroup->setText("0028");
    dialog.m_editElement->setText("0010");
    // The answer names a control of the value dialog and the text to put in it. The control
    // depends on the element: 33003 here, 33009 for the patient name in the next test.
    prompts().queueAnswer("33003=512");
    dialog.m_btnValue->click();
    EXPECT_EQ(dialog.m_editValue->text(), "512");
    EXPECT_TRUE(dialog.m_btnClear->isEnabled());
    prompts().queueAnswer("cancel");
    dialog.m_btnValue->click();
    EXPECT_EQ(dialog.m_editValue->text(), "512");

    // Pixel Data has no value dialog: nothing opens and the value stays empty.
    const auto shown = prompts().transcript().size();
    // Changing the element drops the 512 entered for the old one, since a value belongs to the
    // element it was entered for.
    dialog.m_editGroup->setText("7FE0");
    EXPECT_TRUE(dialog.m_editValue->text().isEmpty());
    dialog.m_btnValue->click();
    // Counting the prompts before and after shows that the click opened no dialog at all.
    EXPECT_EQ(prompts().transcript().size(), shown);
    EXPECT_TRUE(dialog.m_editValue->text().isEmpty());
    dialog.m_btnClear->click();
}

TEST_F(SearchDialogs, TagSearchListsTheElementsValue)
{
    header::MCDlgSearchForTag dialog(services_);
    dialog.show();
    dialog.m_editGroup->setText("0010");
    dialog.m_editElement->setText("0010");
    dialog.m_btnSearch->click();
    // Without a value the search lists the files with the element, so all four images appear, each
    // row carrying the value found.
    EXPECT_EQ(Paths(*dialog.m_List), ToolSearch({"--tag", "0010,0010"}));
    EXPECT_EQ(dialog.m_List->GetRowCount(), 4);
    EXPECT_EQ(dialog.m_List->Row(0).value, "Doe^Jane");

    // The value typed is upper-cased into a pattern that compares with the names as written:
    // doe^j* finds none of the Doe^J names, d*j* finds all three.
    prompts().queueAnswer("33009=doe^j*");
    // The pattern becomes DOE^J*, and Doe^Jane already differs from it at the second letter. The
    // edit box keeps the text as typed.
    dialog.m_btnValue->click();
    EXPECT_EQ(dialog.m_editValue->text(), "doe^j*");
    dialog.m_btnSearch->click();
    EXPECT_EQ(dialog.m_List->GetRowCount(), 0);
    // This one becomes D*J*: the star covers "oe^", and the capital D and J match the names as
    // written. Roe^Richard fails at its first letter.
    prompts().queueAnswer("33009=d*j*");
    dialog.m_btnValue->click();
    dialog.m_btnSearch->click();
    const auto found = Paths(*dialog.m_List);
    EXPECT_EQ(found, ToolSearch({"--tag", "0010,0010", "--value", "d*j*"}));
    EXPECT_EQ(found.size(), 3u);
    // The criteria do not keep the element once the search is over; the group is back at -1.
    EXPECT_EQ(dialog.m_List->m_Criteria.searchedGroup, -1);
    EXPECT_EQ(dialog.m_List->topLevelItem(0)->text(0), "Doe^Jane");
    SaveSearchScreenshot(dialog, "MCDlgSearchForTag");
}

TEST_F(SearchDialogs, ListThumbnailsAndTheCancelWindow)
{
    // Images with pixels, for the pictures.
    const fs::path pictures = folders_.root() / "pictures";
    fs::create_directories(pictures / "Sub");
    const std::string samples = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
    // copy_file throws when a sample is not installed, which gtest reports as a failure of this
    // test.
    fs::copy_file(samples + "CT_small.dcm", pictures / "ct.dcm");
    fs::copy_file(samples + "MR_small.dcm", pictures / "Sub" / "mr.dcm");
    media::MCFileList list;
    list.SetThumbnailSize(32);
    list.InsertColumns();
    // With thumbnails on, "Icon" takes column 0, where the dialog's own list has the patient name.
    // The column numbers used below, 4 for the modality and 6 for the file name, count from there.
    EXPECT_EQ(list.columnCount(), 7);
    EXPECT_EQ(list.headerItem()->text(0), "Icon");
    EXPECT_EQ(list.columnWidth(0), 68);
    EXPECT_EQ(list.headerItem()->text(6), "File Name");
    std::string last;
    list.m_StatusTarget = [&](const std::string& text) { last = text; };
    list.Search(pictures.string(), true, true);
    EXPECT_EQ(last, "Finished!");
    ASSERT_EQ(list.GetRowCount(), 2);
    EXPECT_EQ(list.Row(1).thumbnail.size(), QSize(32, 32));
    EXPECT_FALSE(list.topLevelItem(1)->icon(0).isNull());
    EXPECT_EQ(list.topLevelItem(0)->text(4), "CT");
    EXPECT_EQ(list.topLevelItem(1)->text(6), "mr.dcm");
    // An index outside the rows, on either side of 0 and 1, gives an empty path instead of reading
    // past the list.
    EXPECT_TRUE(list.GetFilePath(-1).empty());
    EXPECT_TRUE(list.GetFilePath(2).empty());
    // Switching the pictures off takes the icons from rows that are already listed, not just from
    // later ones.
    list.ToggleThumbnails();
    EXPECT_FALSE(list.HasThumbnails());
    EXPECT_TRUE(list.topLevelItem(0)->icon(0).isNull());
    list.ToggleThumbnails();
    EXPECT_TRUE(list.HasThumbnails());

    // "Cancel" of the wait window ends the walk; the rows so far stay.
    list.ClearRows();
    list.clear();
    EXPECT_EQ(list.GetRowCount(), 0);
    list.m_StatusTarget = [&](const std::string& text) {
        last = text;
        // The window pointer is tested before use, and the button is the timer's receiver, so Qt
        // drops the click if the button is destroyed first.
        if (list.GetRowCount() == 1 && list.CancelWindow())
            QTimer::singleShot(0, list.CancelWindow()->m_btnCancel, &QPushButton::click);
    };
    list.Search(root_.string(), true, false);
    EXPECT_EQ(list.GetRowCount(), 1);
    EXPECT_EQ(last, "Finished!");
    EXPECT_TRUE(list.IsStopped());
}

TEST_F(SearchDialogs, OpenFilesMakesADocumentPerSelectedRow)
{
    const fs::path pictures = folders_.root() / "three";
    fs::create_directories(pictures);
    const std::string samples = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
    for (const char* name : {"CT_small.dcm", "MR_small.dcm", "liver_1frame.dcm"})
        fs::copy_file(samples + name, pictures / name);
    // This test needs the real program, because its openFile opens each path as a document instead
    // of noting it.
    app_ = std::make_unique<viewer::CZeltoDICOMApp>();
    ASSERT_TRUE(app_->InitInstance({"ZeltoViewer"}, false));
    std::vector<viewer::CZeltoDICOMDoc*> documents;
    services_.lastFolder = pictures.string();
    // The callback refers to the local vector, so it must not be called after this test body ends.
    services_.openFile = [&](const std::string& path) { documents.push_back(app_->OpenDocumentFile(path)); };
    MCDlgSearch dialog(services_);
    dialog.show();
    dialog.m_btnSearch->click();
    ASSERT_EQ(dialog.m_List->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i)
        dialog.m_List->topLevelItem(i)->setSelected(true);
    dialog.OnListClick();
    dialog.m_btnOpen->click();
    ASSERT_EQ(documents.size(), 3u);
    // The count alone would not do: a file that failed to open would still add an entry, but a
    // null one.
    for (viewer::CZeltoDICOMDoc* document : documents)
        EXPECT_NE(document, nullptr);
    EXPECT_TRUE(dialog.isVisible());
    dialog.m_btnClose->click();
}

TEST_F(SearchDialogs, ToolOpensBothDialogsAndSearches)
{
    const fs::path shots = folders_.root() / "shots";
    fs::create_directories(shots);
    // The tool runs as a child process and takes the folder from the environment. The pictures
    // checked below are written by it, not by the helper of this file.
    tavren::test::ScopedEnv env("TAVREN_SCREENSHOT_DIR", shots.string());
    const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
    std::string out;
    // Controls are set by their numbers: 1405 and 1406 together give the element 0010,0010, and
    // the state printed afterwards shows that the search ran to its end.
    ASSERT_EQ(tavren::test::RunProgram({zvtool, "run", "--dialog", "searchtag", "--path", root_.string(), "--select",
                                        "1405=0010", "1406=0010", "--state"},
                                       &out),
              0)
        << out;
    EXPECT_NE(out.find("Finished!"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(shots / "MCDlgSearchForTag.png"));
    out.clear();
    ASSERT_EQ(
        tavren::test::RunProgram(
            {zvtool, "run", "--dialog", "search", "--path", root_.string(), "--select", "1102=roe*", "--state"}, &out),
        0)
        << out;
    EXPECT_NE(out.find("Finished!"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(shots / "MCDlgSearch.png"));
    // A value-entry dialog by its class, on a fresh element of the number given.
    out.clear();
    ASSERT_EQ(tavren::test::RunProgram({zvtool, "run", "--dialog", "MCDlgTagUS", "--select", "0028,0010", "--answer",
                                        "33003=512", "--state"},
                                       &out),
              0)
        << out;
    EXPECT_NE(out.find("\"512\""), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(shots / "MCDlgTagUS.png"));
    // The same dialog without an element number has nothing to work on, so the tool must report
    // failure through its exit code.
    EXPECT_NE(tavren::test::RunProgram({zvtool, "run", "--dialog", "MCDlgTagUS"}), 0);
    // A search without a valid element is refused.
    EXPECT_NE(tavren::test::RunProgram({zvtool, "run", "--dialog", "searchtag", "--path", root_.string()}), 0);
}

}  // namespace
}  // namespace tavren::ui
