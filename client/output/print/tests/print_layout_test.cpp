// The print layout window's state: stored settings, paper and cell sizes, modality defaults,
// pages and removal.

#include "client/core/ClientState.h"
#include "client/core/IniStore.h"
#include "client/core/LogRoutines.h"
#include "client/core/StartUp.h"
#include "client/output/print/FilmJob.h"
#include "client/output/print/PageJob.h"
#include "client/output/print/tests/PrintFixture.h"
#include "platform/settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>

namespace tavren::client::test {
namespace {

using PrintLayoutTest = PrintTest;

// With an empty store, Load falls back to a DPI of 1350 and Letter paper, and the size boxes hold
// inches times DPI: 8.5 x 1350 = 11475 and 11 x 1350 = 14850. Many later expectations in these
// tests build on these two numbers.
TEST_F(PrintLayoutTest, LoadWithNothingStoredGivesLetterPortraitAt1350)
{
    PrintLayout layout(&caller);
    layout.Load();
    EXPECT_EQ(layout.txtDPI, "1350");
    EXPECT_EQ(layout.PaperSize, 0);
    EXPECT_FALSE(layout.Landscape);
    EXPECT_EQ(layout.txtPaperW, "11475");
    EXPECT_EQ(layout.txtPaperH, "14850");
    EXPECT_FALSE(layout.chkShowHeader);
    EXPECT_TRUE(layout.chkPrintShowLabels);
    // The load itself stores nothing but the element boxes.
    EXPECT_FALSE(QuerySetting("PACS", "Viewer", "PaperSize"));
    // GetSetting gives back its last argument when the key is missing, so an empty answer instead
    // of "x" proves that Load did store the element box, as an empty string.
    EXPECT_EQ(GetSetting("PACS", "Viewer", "AddElement0", "x"), "");
}

// Every case is a paper size in inches multiplied by the DPI, with the two sides swapped for
// landscape. Letter at 1440 gives 8.5 x 1440 = 12240 and 11 x 1440 = 15840, so the landscape case
// expects 15840 first. Paper 1 is 11.693 x 16.535 inches and paper 2 is 12 x 18 inches, which at
// 1440 gives 17280 by 25920.
TEST_F(PrintLayoutTest, PaperSizesByDpiAndOrientation)
{
    struct Case {
        const char* dpi;
        int paper;
        bool landscape;
        const char* width;
        const char* height;
    } cases[] = {{"1440", 0, true, "15840", "12240"},
                 {"1440", 1, false, "16837.92", "23810.4"},
                 {"1440", 2, false, "17280", "25920"},
                 {"1350", 0, false, "11475", "14850"}};
    for (const Case& c : cases) {
        // A new layout per case keeps the boxes of one case from reaching the next. The paper is
        // chosen last, after the DPI and the orientation that its size depends on.
        PrintLayout layout(&caller);
        layout.Load();
        layout.SetDPI(c.dpi);
        layout.ChooseOrientation(c.landscape);
        layout.ChoosePaper(c.paper);
        // The boxes are compared as text, so the number format counts too: whole values carry no
        // decimals, and 16837.92 keeps both of its own.
        EXPECT_EQ(layout.txtPaperW, c.width) << c.paper;
        EXPECT_EQ(layout.txtPaperH, c.height) << c.paper;
    }
    // A change of the DPI box recomputes the paper; only losing the focus stores it.
    EXPECT_FALSE(QuerySetting("PACS", "Main", "txtDPI"));
    PrintLayout layout(&caller);
    layout.Load();
    layout.SetDPI("1200");
    EXPECT_FALSE(QuerySetting("PACS", "Main", "txtDPI"));
    layout.StoreDPI();
    EXPECT_EQ(GetSetting("PACS", "Main", "txtDPI"), "1200");
    EXPECT_EQ(GetSetting("PACS", "Viewer", "PaperSize"), "0");
}

// A cell is the paper size divided by the grid. With the header on, 1200 is first taken off the
// height: (14850 - 1200) / 5 = 2730, while the width stays 11475 / 4 = 2868.75.
TEST_F(PrintLayoutTest, CellSizeKeepsRoomForTheHeaderOnlyWhileTheCallerIsVisible)
{
    Feed(3);
    PrintLayout layout(&caller);
    layout.Load();
    layout.AddAllImages();
    layout.SetGrid(4, 5);
    layout.SetShowHeader(true);
    EXPECT_EQ(layout.txtIMGW, "2868.75");
    EXPECT_EQ(layout.txtIMGH, "2730");
    EXPECT_EQ(GetSetting("PACS", "Viewer", "chkShowHeader"), "1");
    // With the caller hidden, switching the header off leaves the cell height alone. A
    // recalculation would have given 14850 / 5 = 2970 here instead of 2730.
    caller.visible = false;
    layout.SetShowHeader(false);
    EXPECT_EQ(layout.txtIMGH, "2730");
    caller.visible = true;
    // The preset recalculates the cell now that the caller is visible again, and the switch made
    // meanwhile does count: 14850 / 2 = 7425 has no header room left in it, and 11475 / 2 =
    // 5737.5.
    layout.ClickGridPreset(12);  // 2x2
    EXPECT_EQ(layout.txtIMGW, "5737.5");
    EXPECT_EQ(layout.txtIMGH, "7425");
}

// The exam's modality picks an option, and the option picks the first grid and switches. An empty
// modality falls to CR with one image a page, and one without an option of its own, such as NM,
// falls to Other with the 4x5 grid.
TEST_F(PrintLayoutTest, ModalityDecidesTheFirstFill)
{
    struct Case {
        const char* modality;
        const char* option;
        int columns, rows;
        bool inlet, changeAll, hint;
    } cases[] = {{"CT", "CT", 4, 5, true, true, true},   {"CR", "CR", 1, 1, false, false, false},
                 {"", "CR", 1, 1, false, false, false},   {"US", "US", 2, 3, false, true, false},
                 {"MR", "MR", 4, 5, true, true, false},   {"NM", "Other", 4, 5, false, true, false}};
    for (const Case& c : cases) {
        // The caller is declared before the layout that points to it, so it outlives the layout in
        // each round.
        FakePrintCaller fed;
        fed.exam.Modality = QString::fromLatin1(c.modality);
        fed.viewer.Add(Image(16, 16, 1));
        PrintLayout layout(&fed);
        layout.Load();
        layout.AddAllImages();
        // DoneInitialAdd follows the adding of the images; the option, grid and switches are read
        // only after both calls.
        layout.DoneInitialAdd();
        EXPECT_EQ(layout.ModalityOption, c.option) << c.modality;
        EXPECT_EQ(layout.Columns(), c.columns) << c.modality;
        EXPECT_EQ(layout.Rows(), c.rows) << c.modality;
        EXPECT_EQ(layout.SliceInletEnabled, c.inlet) << c.modality;
        EXPECT_EQ(layout.chkChangeAll, c.changeAll) << c.modality;
        EXPECT_EQ(layout.CTHintShown, c.hint) << c.modality;
        // The reference image depends on how many images there are: with a single one it is that
        // image, and it moves to the second as soon as a second is added.
        if (QString::fromLatin1(c.modality) == "CT") {
            EXPECT_EQ(layout.txtRefImg, "1");
            fed.current = Image(16, 16, 2);
            layout.AddCurrImage();
            EXPECT_EQ(layout.txtRefImg, "2");
        }
    }
}

// Without an exam there is no modality to read, so the fill takes the same CR option as an empty
// modality does, with one column. Auto orientation works from the images alone: 40 by 20 pictures
// are wider than high, which turns the paper and makes its width 14850.
TEST_F(PrintLayoutTest, CallerWithoutExamUsesTheCrRowAndHasNoFlag)
{
    caller.hasExam = false;
    Feed(2, 40, 20);
    PrintLayout layout(&caller);
    layout.Load();
    // Auto orientation is switched on before the images come in, so that the first fill can
    // already turn the paper.
    layout.SetAutoOrient(true);
    layout.AddAllImages();
    layout.DoneInitialAdd();
    EXPECT_EQ(layout.ModalityOption, "CR");
    EXPECT_EQ(layout.Columns(), 1);
    EXPECT_EQ(layout.lblOrientation, "Landscape");
    EXPECT_TRUE(layout.Landscape);
    EXPECT_EQ(layout.txtPaperW, "14850");
    layout.Unload();
}

// A 4x5 grid holds 20 images, so 21 images need a second page for the last one. Paging is held
// between 1 and the page count, and a removal that empties the last page brings the page number
// back with it.
TEST_F(PrintLayoutTest, PagesFollowTheGridAndRemoval)
{
    Feed(21);
    PrintLayout layout(&caller);
    layout.Load();
    layout.AddAllImages();
    layout.SetGrid(4, 5);
    EXPECT_EQ(layout.lblPages, "2");
    EXPECT_EQ(layout.lblImageCount, "21");
    layout.NextPage();
    // This second step has no page to go to and must leave the page at 2. The first image shown
    // there is (2 - 1) x 20 + 1 = 21.
    layout.NextPage();
    EXPECT_EQ(layout.txtPage, "2");
    EXPECT_EQ(layout.FirstImageShown(), 21);
    // Twenty images are left and fill exactly one page, so the page shown drops from 2 to 1.
    ASSERT_TRUE(layout.RemoveImage(3));
    EXPECT_EQ(layout.lblPages, "1");
    EXPECT_EQ(layout.txtPage, "1");
    // Image numbers run from 1 to the current count; 21 was valid before the removal and is now
    // past the end, so it is refused.
    EXPECT_FALSE(layout.RemoveImage(21));
    layout.PrevPage();
    EXPECT_EQ(layout.txtPage, "1");
}

// Adjustments are kept in parallel lists indexed by image number. Removing an image has to take
// out the same slot in each list, or the later images would show their neighbour's zoom and
// offset.
TEST_F(PrintLayoutTest, RemovingAnImageKeepsTheOthersAdjustments)
{
    Feed(3);
    PrintLayout layout(&caller);
    layout.Load();
    layout.AddAllImages();
    // Image numbers start at 1, so slot 0 is a filler and three images need four entries.
    ASSERT_EQ(layout.Adjustments.zoom.size(), 4u);
    for (int i = 1; i <= 3; ++i) {
        layout.Adjustments.zoom[static_cast<std::size_t>(i)] = i * 10;
        layout.Adjustments.left[static_cast<std::size_t>(i)] = i;
    }
    ASSERT_TRUE(layout.RemoveImage(2));
    // Slot 2 is gone and image 3 is now image 2, still with its own zoom of 30. The filler in slot
    // 0 stays.
    EXPECT_EQ(layout.Adjustments.zoom, (std::vector<int>{0, 10, 30}));
    EXPECT_EQ(layout.Adjustments.left, (std::vector<int>{0, 1, 3}));
    // A later add drops every adjustment.
    caller.current = Image(16, 16, 9);
    layout.AddCurrImage();
    EXPECT_EQ(layout.Adjustments.zoom, (std::vector<int>{0, 0, 0, 0}));
}

// Unload compares only the width box with what was loaded to decide whether custom paper is
// stored. Once the width differs, both width and height are written.
TEST_F(PrintLayoutTest, CustomPaperIsStoredAtUnloadOnlyWhenItsWidthChanged)
{
    ASSERT_TRUE(SaveSetting("PACS", "Viewer", "PaperSize", "3"));
    {
        // Paper 3 is the custom size. With no PaperW or PaperH stored it starts at 12750 by 16500,
        // which is not the Letter size at this DPI.
        PrintLayout layout(&caller);
        layout.Load();
        EXPECT_EQ(layout.txtPaperW, "12750");
        EXPECT_EQ(layout.txtPaperH, "16500");
        // The width is set to the value it already has and only the height differs, so Unload
        // writes neither of them.
        layout.SetPaperBox("12750", "9999");
        layout.Unload();
        EXPECT_FALSE(QuerySetting("PACS", "Viewer", "PaperH"));
        EXPECT_FALSE(caller.printingLoaded);
    }
    PrintLayout layout(&caller);
    layout.Load();
    layout.SetPaperBox("10000", "9000");
    layout.Unload();
    EXPECT_EQ(GetSetting("PACS", "Viewer", "PaperW"), "10000");
    EXPECT_EQ(GetSetting("PACS", "Viewer", "PaperH"), "9000");
    // Choosing Custom after Letter starts from the Letter size.
    ASSERT_TRUE(SaveSetting("PACS", "Viewer", "PaperSize", "0"));
    // The store still holds 10000 by 9000 from the layout before, yet the choice keeps the size on
    // screen and does not go back to the stored one.
    PrintLayout letter(&caller);
    letter.Load();
    letter.ChoosePaper(3);
    EXPECT_EQ(letter.txtPaperW, "11475");
    EXPECT_EQ(letter.txtPaperH, "14850");
}

// Each option is stored with the opposite of its default, so a key that Load failed to read would
// show up as the default. The labels are on by default and are therefore stored as "0".
TEST_F(PrintLayoutTest, StoredOptionsAreReadBack)
{
    for (const char* key : {"chkPrintWSlice", "chkAutoOrient", "chkShowHeader", "chkwPhoto"})
        ASSERT_TRUE(SaveSetting("PACS", "Viewer", key, "1"));
    ASSERT_TRUE(SaveSetting("PACS", "Viewer", "chkPrintShowLabels", "0"));
    ASSERT_TRUE(SaveSetting("PACS", "Viewer", "AddElement2", "10,40"));
    // A DPI of 0 would make every paper size zero, so Load takes the default 1350 in its place.
    ASSERT_TRUE(SaveSetting("PACS", "Main", "txtDPI", "0"));
    PrintLayout layout(&caller);
    layout.Load();
    EXPECT_TRUE(layout.chkPrintWSlice && layout.chkAutoOrient && layout.chkShowHeader && layout.chkwPhoto);
    EXPECT_FALSE(layout.chkPrintShowLabels);
    EXPECT_EQ(layout.txtAddElement[2], "10,40");
    EXPECT_EQ(layout.txtDPI, "1350");
}

}  // namespace
}  // namespace tavren::client::test

namespace tavren::client::test {
namespace {

// The node and title come from the client's settings in memory and the film size from the store.
// What has no value falls back to a default: an empty format and CUBIC magnification.
TEST_F(PrintLayoutTest, FilmBoxesAreFilledAtLoad)
{
    ASSERT_TRUE(SaveSetting("TAVRENPACS", "MAIN", "FilmSize", "14INx17IN"));
    Client().Settings.PrintNode = "film-host";
    Client().Settings.PrintAE = "FILMER";
    PrintLayout layout(&caller);
    layout.Load();
    // The client state is shared by the whole program, so it is put back for the tests that
    // follow. The film boxes keep their values after it, since the layout took its own copy at
    // Load.
    ResetClientState();
    EXPECT_EQ(layout.Film.txtPrintNode, "film-host");
    EXPECT_EQ(layout.Film.txtPrintAE, "FILMER");
    EXPECT_EQ(layout.Film.FilmSize, "14INx17IN");
    EXPECT_EQ(layout.Film.PrintFormat, "");
    EXPECT_EQ(layout.Film.Magnification, "CUBIC");
}

// The film keys are read where they live, whatever INI file the client last used. Without the
// institution file they keep their defaults without a word; a file there that cannot be read is
// an error the film runs refuse with, while paper, which uses none of them, still prints.
TEST_F(PrintLayoutTest, FilmSettingsReadTheInstitutionFileAndRefuseOneThatCannotBeRead)
{
    QStringList log;
    // The sink writes into the local list by reference, so it has to be replaced before this test
    // returns; the end of the test does that.
    SetLogSink([&](const QString& line) { log << line; });
    const QString ini = ProgramFolder() + "/tavrenpacs.ini";
    ASSERT_TRUE(QDir().mkpath(ProgramFolder()));
    QString error;
    // Each call runs one complete Load. The log is emptied first so that the checks see only that
    // load's lines, and the error is copied out because the layout ends with the call.
    const auto load = [&] {
        log.clear();
        PrintLayout layout(&caller);
        layout.Load();
        error = layout.FilmSettingsError;
        return layout.Film;
    };
    // Every key in the store: no file is needed.
    for (const char* key : {"FilmSize", "PrintOrientation", "PrintFormat"})
        ASSERT_TRUE(SaveSetting("TAVRENPACS", "MAIN", key, "STORED"));
    EXPECT_EQ(load().PrintFormat, "STORED");
    EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString();

    // A key the store lacks comes from the file; the client's own INI file stays its current one.
    ASSERT_TRUE(DeleteSetting("TAVRENPACS", "MAIN", "PrintFormat"));
    {
        // The file object lives in a block of its own, so it is closed and its text written out
        // before the next load reads it. FilmSize and PrintOrientation are still in the store,
        // which leaves PrintFormat as the only key the file has to supply.
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PrintFormat = STANDARD\\2,2\r\n");
    }
    // A different current file name shows two things: the lookup does not depend on it, and
    // reading the institution file does not change it.
    CurrentINIFile() = "elsewhere.ini";
    EXPECT_EQ(load().PrintFormat, "STANDARD\\2,2");
    EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString();
    EXPECT_EQ(CurrentINIFile(), "elsewhere.ini");

    // Without the file the key keeps its default, and that is no news.
    ASSERT_TRUE(QFile::remove(ini));
    EXPECT_EQ(load().PrintFormat, "");
    EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString();
    EXPECT_EQ(error, "");

    // One that is there but cannot be read is named with the reason, and nothing goes on film.
    ASSERT_TRUE(QDir().mkpath(ini));
    // A directory now stands under the file's name, so the path exists but cannot be read as a
    // file. This does not depend on file permissions, which a privileged user would pass.
    EXPECT_EQ(load().PrintFormat, "");
    EXPECT_TRUE(error.startsWith("Print: the film settings cannot be read: Cannot read " + ini + ": "))
        << error.toStdString();
    {
        Feed(1);
        PrintLayout layout(&caller);
        layout.Load();
        layout.AddAllImages();
        QPrinter printer;
        // Output to a PDF file makes the paper run work on a machine without a printer.
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = ProgramFolder() + "/paper.pdf";
        printer.setOutputFileName(pdf);
        QString message;
        EXPECT_TRUE(PrintOnPrinter(layout, {}, printer, &message)) << message.toStdString();
        EXPECT_TRUE(QFileInfo(pdf).size() > 0);
        QStringList shown;
        FilmJobUi ui;
        ui.Message = [&](const QString& text) { shown << text; };
        // Node and format are filled in, so neither of them being empty can be what stops the film
        // job.
        layout.Film.txtPrintNode = "127.0.0.1";
        layout.Film.PrintFormat = "STANDARD\\1,1";
        FilmJob job(layout, ui);
        EXPECT_FALSE(job.PrintToFilmBox());
        // Exactly one message is shown, and it is the error kept by Load, so the film run stops
        // before it has anything else to report.
        EXPECT_EQ(shown, QStringList{layout.FilmSettingsError});
    }
    ASSERT_TRUE(QDir(ini).removeRecursively());
    SetLogSink({});
    CurrentINIFile().clear();
}

}  // namespace
}  // namespace tavren::client::test
