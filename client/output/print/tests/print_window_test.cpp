// The print layout window and its preview, driven through their controls.

#include "client/core/Forms.h"
#include "client/imaging/DicomViewer.h"
#include "client/output/print/frmDicomViewerPrinting.h"
#include "client/output/print/frmDicomViewerPrintingPreview.h"
#include "client/output/print/tests/PrintFixture.h"
#include "platform/print/Print.h"
#include "platform/ui/Mnemonics.h"
#include "platform/ui/PromptService.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPicture>
#include <QPushButton>
#include <QTabWidget>

#include <cstdlib>

namespace tavren::client::test {
namespace {

// Does nothing unless the variable is set, so the calls can stay in the tests without writing
// files in a normal run.
void Grab(QWidget* window, const char* name)
{
    // For checking the layout by eye: TAVREN_SCREENSHOT_DIR=/tmp writes /tmp/<name>.png.
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
        window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + ".png");
}

class PrintWindowTest : public PrintTest {
protected:
    void SetUp() override
    {
        PrintTest::SetUp();
        // The scripted service records messages in place of showing a box that would wait for a
        // click. A new one for each test starts with an empty transcript.
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
    }
    // The texts come in the order they were raised, so the last entry belongs to the most recent
    // action.
    QStringList Messages() const
    {
        QStringList out;
        for (const auto& r : ui::prompts().transcript())
            out << QString::fromStdString(r.text);
        return out;
    }
    // A CT study's images added as the exam viewer adds them all; the window shown at `size`
    // (its own size when empty).
    frmDicomViewerPrinting* OpenCtWindow(int images, QSize size = {})
    {
        // The CT modality is what gives the window its first grid of four columns, the hint and
        // the reference image that the tests look for. It has to be set before the images are
        // added.
        caller.exam.Modality = "CT";
        caller.exam.Name_Last = "DOE";
        caller.exam.Name_First = "JANE";
        caller.exam.PatientID = "P44";
        Feed(images, 64, 64);
        // The window has no parent and is returned as a plain pointer, so the test that opens it
        // must delete it, and before the caller object it points to is gone.
        auto* window = new frmDicomViewerPrinting(&caller);
        if (size.isValid())
            window->resize(size);
        window->show();
        window->AddAllImages();
        window->DoneInitialAdd();
        return window;
    }
};

// Follows one study through the window: paging, preview, removal and closing. On the 2x2 grid nine
// images make three pages, and removing one leaves eight, which fit on two.
TEST_F(PrintWindowTest, NineImagesPreviewOnThreePagesAndPagingStopsAtTheLast)
{
    auto* window = OpenCtWindow(9, QSize(1100, 800));
    // Tab 1 is Print to Paper, so the window opens there and not on the first tab.
    EXPECT_EQ(window->SSTab1->currentIndex(), 1);
    EXPECT_EQ(window->txtImgCol->text(), "4");
    EXPECT_TRUE(window->lblCTInst->isVisibleTo(window));
    EXPECT_EQ(window->txtRefImg->text(), "2");
    EXPECT_TRUE(window->chkPrintWSlice->isEnabled());
    window->lblSize[12]->click();  // 2x2
    EXPECT_EQ(window->lblPages->text(), "3");
    EXPECT_EQ(window->lblImageCount->text(), "9");
    EXPECT_EQ(window->PrintViewer->Columns(), 2);
    window->cmdNextPage->click();
    window->cmdNextPage->click();
    // The third click finds no page after the third. The viewer stays on image 2 x 4 + 1 = 9, the
    // first and only one there.
    window->cmdNextPage->click();
    EXPECT_EQ(window->txtPage->text(), "3");
    EXPECT_EQ(window->PrintViewer->CurrentIndex(), 9);
    Grab(window, "frmDicomViewerPrinting");

    window->cmdPreview->click();
    frmDicomViewerPrintingPreview* preview = window->Preview();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->PageCount(), 3);
    EXPECT_EQ(preview->lblPageCount->text(), "3");
    // Four clicks are more than three pages allow, so the preview too must stop at its last page.
    for (int i = 0; i < 4; ++i)
        preview->cmdNext->click();
    EXPECT_EQ(preview->PageShown(), 3);
    preview->cmdPrev->click();
    EXPECT_EQ(preview->PageShown(), 2);
    Grab(preview, "frmDicomViewerPrintingPreview");

    // Removing an image by double-click: its tile is found at the last press.
    window->cmdPrevPage->click();
    // Two steps lead from page 3 back to page 1, where the first tile shows image 1.
    window->cmdPrevPage->click();
    const QRect tile = window->PrintViewer->TileRect(1);
    // The double-click signal carries no position. The press has to come first, since the window
    // remembers from it which tile is meant.
    emit window->PrintViewer->MouseDown(1, 0, tile.center().x(), tile.center().y());
    emit window->PrintViewer->DblClick();
    EXPECT_EQ(window->lblImageCount->text(), "8");
    EXPECT_EQ(window->lblPages->text(), "2");

    window->close();
    EXPECT_FALSE(caller.printingLoaded);
    // Closing the window has to take the preview with it; either a missing preview or a hidden one
    // is accepted.
    EXPECT_FALSE(window->Preview() && window->Preview()->isVisible());
    // Closing only hides the window and reports to the caller; the object lives on, which the
    // check above relies on, and is deleted here.
    delete window;
}


// The lit part of a tile of the rendered viewer: its images are black, so what shows is labels.
QRect LitArea(const QImage& shown, const QRect& tile)
{
    // This starts as an empty rectangle and grows by each lit pixel, so an empty result means that
    // nothing was lit at all.
    QRect lit;
    // Two pixels on every side are left out, so that whatever is drawn along a tile's edge does
    // not count as a label. A tile from 0 to 99 is searched from 2 to 97.
    for (int y = tile.top() + 2; y < tile.bottom() - 1; ++y)
        for (int x = tile.left() + 2; x < tile.right() - 1; ++x)
            if (qGray(shown.pixel(x, y)) > 128)
                lit |= QRect(x, y, 1, 1);
    return lit;
}

// The window must fit with 16 pixels of the width and 40 of the height kept free, which leaves
// 1008 by 728. Label size is then judged by the area that is lit in a tile.
TEST_F(PrintWindowTest, FitsA1024By768ScreenAndItsTilesShowTheLabelsAsTheyPrint)
{
    auto* window = OpenCtWindow(24);
    // The CT hint shown makes the window its tallest; the screen keeps room for a window frame.
    ASSERT_TRUE(window->lblCTInst->isVisibleTo(window));
    const QSize least = window->minimumSizeHint();
    EXPECT_LE(least.width(), 1024 - 16);
    EXPECT_LE(least.height(), 768 - 40);
    // The two limits are the same size, so the window ends up at exactly 1008 by 728, whatever its
    // minimum is.
    window->resize(least.expandedTo(QSize(1024 - 16, 768 - 40)).boundedTo(QSize(1024 - 16, 768 - 40)));
    // Shortcut letters are checked with each tab in front, as a clash may only show among the
    // controls visible together.
    for (int tab = 0; tab < window->SSTab1->count(); ++tab) {
        window->SSTab1->setCurrentIndex(tab);
        EXPECT_TRUE(ui::MnemonicProblems(window).isEmpty()) << ui::MnemonicProblems(window).join('\n').toStdString();
    }
    window->SSTab1->setCurrentIndex(1);

    // Sixteen tiles to a page: the labels of a tile take their share of the printed cell, a
    // corner of it, not the whole tile.
    window->lblSize[4]->click();  // 4x4
    ASSERT_EQ(window->PrintViewer->Columns(), 4);
    Grab(window, "frmDicomViewerPrinting-1024x768");
    const QImage shown = window->PrintViewer->Render();
    // The sample takes the first tile, one inside the grid (6 is row 2, column 2) and the last, so
    // that a wrong offset in one row or column would be noticed.
    for (int index : {1, 6, 16}) {
        const QRect tile = window->PrintViewer->TileRect(index);
        const QRect lit = LitArea(shown, tile);
        // An empty area has width and height 0 and would pass both comparisons below, so this
        // check has to come first.
        ASSERT_FALSE(lit.isEmpty()) << index;  // the labels are there
        EXPECT_LT(lit.width(), tile.width() / 2) << index << ": " << lit.width() << " of " << tile.width();
        EXPECT_LT(lit.height(), tile.height() / 2) << index << ": " << lit.height() << " of " << tile.height();
    }
    delete window;
}

// The paper boxes must follow the DPI while it is being typed: Letter goes from 11475 at 1350 to
// 8.5 x 1440 = 12240, without waiting for the box to lose the focus.
TEST_F(PrintWindowTest, TabsAndADpiTypedInRedrawThePaperAtOnce)
{
    Feed(1);
    frmDicomViewerPrinting window(&caller);
    const QStringList tabs = {"Adjust", "Print to Paper", "Print to Film", "Options"};
    ASSERT_EQ(window.SSTab1->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(window.SSTab1->tabText(i), tabs[i]);
    EXPECT_EQ(window.txtPaperW->text(), "11475");
    window.txtDPI->setText("1440");
    // Setting the text from code does not raise textEdited, which Qt sends only for typing, so the
    // signal is sent by hand.
    emit window.txtDPI->textEdited("1440");
    EXPECT_EQ(window.txtPaperW->text(), "12240");
    EXPECT_EQ(window.txtPaperH->text(), "15840");
}

TEST_F(PrintWindowTest, PreviewPageFollowsADragInTheAreaToItsRight)
{
    frmDicomViewerPrintingPreview preview;
    preview.resize(700, 500);
    preview.SetPages(1);
    std::vector<QPicture> pages(1);
    // The page is empty, as only its position matters. Its height of 40000 twips makes it much
    // taller than the window, so there is room to move it.
    preview.SetPictures(std::move(pages), 12240, 40000);
    preview.show();
    EXPECT_EQ(preview.lblDrag->text(), "Mouse drag area to the right move preview up.");
    const double top = preview.PageTop();
    // Sends a mouse move straight to the drag area and returns after it was handled, so the new
    // position can be read at once. The height is the area's own, and the buttons are those held
    // during the move.
    const auto drag = [&](Qt::MouseButtons buttons, int y) {
        const QPointF at(preview.fraDrag->width() / 2.0, y);
        QMouseEvent move(QEvent::MouseMove, at, preview.fraDrag->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(preview.fraDrag, &move);
    };
    // Without the left button nothing moves; with it the page's top goes to 500 - Y twips.
    drag(Qt::NoButton, 300);
    EXPECT_EQ(preview.PageTop(), top);
    drag(Qt::LeftButton, 300);
    // The page follows the mouse position as measured in the whole preview and in twips, so the
    // point is first mapped from the drag area to the window. Two pixels of tolerance cover
    // rounding.
    const double y = PixelsToTwips(preview.fraDrag->mapTo(&preview, QPoint(0, 300)).y());
    EXPECT_NEAR(preview.PageTop(), 500 - y, 2 * kTwipsPerPixel);
    // Further down moves the page further up by as much.
    drag(Qt::LeftButton, 400);
    // A hundred pixels further down lift the page by the same distance, which shows that the move
    // is proportional and does not add up from one event to the next.
    EXPECT_NEAR(preview.PageTop(), 500 - y - PixelsToTwips(100), 2 * kTwipsPerPixel);
}

// Shows the messages of three prints in turn: without a PDF name, with a cell height of 0, and
// with a height a preset has filled in again.
TEST_F(PrintWindowTest, PrintWithoutPrinterShowsWhyAndHeightZeroAsks)
{
    Feed(2);
    frmDicomViewerPrinting window(&caller);
    window.AddAllImages();
    window.DoneInitialAdd();
    // An empty name sends the print to a printer and not to a file. Emptying PRINTER as well keeps
    // a printer named there from being used.
    print::SetPdfOutput(QString());
    qputenv("PRINTER", "");
    window.cmdPrint->click();
    const QStringList first = Messages();
    ASSERT_FALSE(first.isEmpty());
    // A machine with a default printer may finish the print, so that message is accepted; anything
    // else must mention the printer.
    if (first.last() != "Done Printing.") {
        EXPECT_TRUE(first.last().contains("printer", Qt::CaseInsensitive)) << first.last().toStdString();
    }

    const QString pdf = QString::fromStdString((images_ / "w.pdf").string());
    print::SetPdfOutput(pdf);
    window.txtIMGH->setText("0");
    // As with the DPI box, the signal is sent by hand so that the window takes in the 0 as if it
    // had been typed.
    emit window.txtIMGH->textEdited("0");
    window.cmdPrint->click();
    EXPECT_EQ(Messages().last(), "ENTER HEIGHT.");
    // A preset calculates the cell size anew and so replaces the 0; the same print then goes
    // through to the PDF.
    window.lblSize[0]->click();
    window.cmdPrint->click();
    EXPECT_EQ(Messages().last(), "Done Printing.");
    // The PDF name is set for the program and not for this window, so it would stay in force for
    // later tests if it were not cleared.
    print::SetPdfOutput(QString());
}

}  // namespace
}  // namespace tavren::client::test
