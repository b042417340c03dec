// The page job on a recording target: where headers, cells, numbers and inlets go.

#include "client/output/print/PageJob.h"
#include "client/output/print/tests/PrintFixture.h"

#include <QBuffer>

#include <algorithm>

namespace tavren::client::test {
namespace {

using PageJobTest = PrintTest;
using Op = RecordingTarget::Op;

// Ops of one kind on one page.
std::vector<Op> OnPage(const std::vector<Op>& ops, int page)
{
    // The copy keeps drawing order, so on a page with a header, entries 0, 1 and 2 are the
    // company, patient and exam lines.
    std::vector<Op> out;
    for (const Op& op : ops)
        if (op.page == page)
            out.push_back(op);
    return out;
}

TEST_F(PageJobTest, CellsFillRowsUnderTheHeaderPageByPage)
{
    // Five images on a 2 x 2 grid need two pages: four cells on the first, one on the second.
    Feed(5);
    caller.exam.Name_Last = "DOE";
    caller.exam.Name_First = "JANE";
    caller.exam.PatientID = "P44";
    PrintLayout layout(&caller);
    layout.Load();
    layout.AddAllImages();
    layout.SetShowHeader(true);
    layout.SetGrid(2, 2);
    // The layout keeps the cell size as text. Two columns of 5737.5 span 11475 and two rows of
    // 6825 span 13650, and the rows start below the header.
    ASSERT_EQ(layout.txtIMGW, "5737.5");
    ASSERT_EQ(layout.txtIMGH, "6825");
    PageHeaderData header;
    header.CompanyName = "ACME";
    // The logo's 10 x 10 size is what tells it apart from the images when the recorded pictures
    // are filtered below, so no fed image may have that size.
    header.Logo = QImage(10, 10, QImage::Format_RGB32);
    PageJob job(layout, header);
    RecordingTarget target;
    QString message;
    ASSERT_TRUE(job.Run(target, &message)) << message.toStdString();
    EXPECT_EQ(job.PagesStarted(), 2);

    // Square images in 5737.5 x 6825 cells: drawn 5737.5 wide, centred down the cell.
    std::vector<Op> cells;
    for (const Op& op : target.Pictures())
        if (op.pictureSize != QSize(10, 10))
            cells.push_back(op);
    ASSERT_EQ(cells.size(), 5u);
    // A square picture fills the cell's width and leaves 6825 - 5737.5 = 1087.5 of its height
    // free; half of that, 543.75, lies above it.
    const double drop = (6825 - 5737.5) / 2;
    // The first row starts at 1000, under the header, and the second at 1000 + 6825 = 7825. The
    // fifth image begins again at 1000 because it opens page two.
    const double tops[] = {1000, 1000, 7825, 7825, 1000};
    const double lefts[] = {0, 5737.5, 0, 5737.5, 0};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(cells[i].box.left(), lefts[i]) << i;
        EXPECT_DOUBLE_EQ(cells[i].box.top(), tops[i] + drop) << i;
    }
    EXPECT_EQ(cells[4].page, 2);

    // Each page has its header: logo, company line, patient line, exam line.
    for (int page : {1, 2}) {
        const auto texts = OnPage(target.Texts(), page);
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(texts[0].text, "ACME,  | ");
        EXPECT_EQ(texts[0].box.topLeft(), QPointF(1400, 50));
        EXPECT_EQ(texts[0].font, "Arial");
        EXPECT_EQ(texts[1].text, "DOE, JANE  (ID:P44) BDate: ");
        EXPECT_EQ(texts[2].text, " - , Trans. Date: ");
        // The logo has to be the first picture drawn on each page, and it is scaled from 10 x 10
        // up to its 1000 x 1000 box.
        EXPECT_EQ(OnPage(target.Pictures(), page).front().box, QRectF(0, 50, 1000, 1000));
    }
    // Instance numbers in light grey at each cell's corner.
    const auto texts = target.Texts();
    const auto number = std::find_if(texts.begin(), texts.end(), [](const Op& op) { return op.text == "4"; });
    ASSERT_NE(number, texts.end());
    // Image 4 sits in column two, row two. Its number is placed at the corner of the cell, not of
    // the picture, which starts 543.75 lower.
    EXPECT_EQ(number->box.topLeft(), QPointF(5737.5, 7825));
    EXPECT_EQ(number->colour, QColor(200, 200, 200));
}

// A sheet names every patient whose images it holds, at the top and at each of their images; empty
// fields keep their separators; the birth date prints as the page's other dates.
TEST_F(PageJobTest, EachPatientOfASheetIsNamedAndEmptyFieldsKeepTheirSeparators)
{
    // Every call writes its own file, with its own SOP Instance UID, instance number and file
    // name, and adds it to the caller's viewer. The order of the calls is therefore the order of
    // the cells.
    const auto image = [&](int instance, const char* name, const char* id, const char* born) {
        Fixture f;
        f.width = f.height = 16;
        f.spacing = std::array<double, 2>{1, 1};
        f.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.44.8." + std::to_string(instance);
        f.texts = {{0x0020, 0x0013, std::to_string(instance)},
                   {0x0010, 0x0010, name},
                   {0x0010, 0x0020, id},
                   {0x0010, 0x0030, born}};
        caller.viewer.Add(OpenFixture(images_, f, ("p" + std::to_string(instance) + ".dcm").c_str()));
    };
    image(1, "DOE^JANE", "P44", "19600214");
    image(2, "ROE^RICHARD", "P45", "19710301");
    image(3, "", "", "");  // names no patient: the exam's
    image(4, "POE^PAT", "P46", "");
    // As the fifth image on a 2 x 2 grid this one goes alone to page two, which gives the test a
    // sheet with a single patient.
    image(5, "ROE^RICHARD", "P45", "19710301");
    caller.exam.Name_Last = "DOE";
    caller.exam.Name_First = "JANE";
    caller.exam.PatientID = "P44";
    // The exam holds the birth date here as month/day/year text. Image 3 names no patient, so its
    // line shows this date, rewritten as 1960-02-14.
    caller.exam.Age = "2/14/1960";
    caller.exam.ExamName = "CHEST";
    caller.exam.StudyDate = QDateTime(QDate(2024, 3, 7), QTime(10, 0));
    PrintLayout layout(&caller);
    layout.Load();
    layout.AddAllImages();
    layout.SetShowHeader(true);
    layout.SetGrid(2, 2);
    PageHeaderData header;
    header.CopmanyInfo3 = "Main St";
    PageJob job(layout, header);
    RecordingTarget target;
    QString message;
    ASSERT_TRUE(job.Run(target, &message)) << message.toStdString();

    const auto page1 = OnPage(target.Texts(), 1), page2 = OnPage(target.Texts(), 2);
    ASSERT_GE(page1.size(), 3u);
    EXPECT_EQ(page1[0].text, ",  | Main St");
    // Images 1 and 3 both stand for DOE, so four images give three names, in order of first
    // appearance. POE has no birth date, and the line ends right after its label.
    EXPECT_EQ(page1[1].text,
              "DOE, JANE  (ID:P44) BDate: 1960-02-14; ROE, RICHARD  (ID:P45) BDate: 1971-03-01; "
              "POE, PAT  (ID:P46) BDate: ");
    EXPECT_EQ(page1[2].text, " - CHEST, Trans. Date: 2024-03-07 10:00:00");
    // Under each instance number of the mixed sheet, whose image it is.
    const auto below = [](const std::vector<Op>& texts, const char* number) {
        const auto at = std::find_if(texts.begin(), texts.end(), [&](const Op& op) { return op.text == number; });
        return at == texts.end() || at + 1 == texts.end() ? QString() : (at + 1)->text;
    };
    EXPECT_EQ(below(page1, "2"), "ROE, RICHARD  (ID:P45) BDate: 1971-03-01");
    EXPECT_EQ(below(page1, "3"), "DOE, JANE  (ID:P44) BDate: 1960-02-14");
    // The second sheet holds one patient: named at the top only.
    ASSERT_GE(page2.size(), 4u);
    EXPECT_EQ(page2[1].text, "ROE, RICHARD  (ID:P45) BDate: 1971-03-01");
    // The number being the last text proves that no patient line follows it.
    EXPECT_EQ(page2.back().text, "5");
}

TEST_F(PageJobTest, WithoutHeaderCellsStartAtTheTopAndPicturesKeepTheirShape)
{
    // The tall image is added before the fed ones, so it takes page one, and its instance number 7
    // makes its text easy to find.
    caller.viewer.Add(Image(512, 1024, 7));
    Feed(2);
    PrintLayout layout(&caller);
    layout.Load();
    layout.AddAllImages();
    layout.SetGrid(1, 1);
    layout.txtIMGW = "2000";
    layout.txtIMGH = "2000";
    PageJob job(layout, {});
    RecordingTarget target;
    ASSERT_TRUE(job.Run(target, nullptr));
    EXPECT_EQ(job.PagesStarted(), 3);
    const auto pictures = target.Pictures();
    ASSERT_EQ(pictures.size(), 3u);
    // 512 x 1024 scaled to a height of 2000 is 1000 wide, which leaves (2000 - 1000) / 2 = 500 on
    // either side.
    EXPECT_EQ(pictures[0].box, QRectF(500, 0, 1000, 2000));
    EXPECT_EQ(pictures[1].box, QRectF(0, 0, 2000, 2000));
    EXPECT_EQ(pictures[2].page, 3);
    EXPECT_EQ(target.Texts().front().text, "7");
    // The number stays at the cell's corner, although the picture itself starts at 500.
    EXPECT_EQ(target.Texts().front().box.topLeft(), QPointF(0, 0));
}

TEST_F(PageJobTest, CtInletShowsTheScoutInTheCellCornerAndImageOneKeepsItsLabels)
{
    caller.exam.Modality = "CT";
    // A sagittal scout and an axial slice through it.
    caller.viewer.Add(Image(64, 64, 1, std::array<double, 3>{0, -32, 32}, std::array<double, 6>{0, 1, 0, 0, 0, -1}));
    // The scout lies in the plane x = 0 with its rows running down from z = 32, and this slice
    // lies in z = 0. The planes cross, so a reference line can be drawn on the scout.
    caller.viewer.Add(Image(64, 64, 2, std::array<double, 3>{-32, -32, 0}, std::array<double, 6>{1, 0, 0, 0, 1, 0}));
    PrintLayout layout(&caller);
    layout.Load();
    layout.AddAllImages();
    layout.DoneInitialAdd();
    layout.SetPrintWSlice(true);
    layout.SetGrid(2, 1);
    layout.txtIMGW = "2000";
    layout.txtIMGH = "3000";
    const auto scout = layout.Images().Item(1);
    const int labelsBefore = scout->Labels().Count();
    // Without labels to begin with, the check after the job that they came back would prove
    // nothing.
    ASSERT_GT(labelsBefore, 0);
    PageJob job(layout, {});
    RecordingTarget target;
    ASSERT_TRUE(job.Run(target, nullptr));
    const auto pictures = target.Pictures();
    ASSERT_EQ(pictures.size(), 3u);  // image 1 has no inlet
    const QRectF cell2 = pictures[1].box;
    // The square picture is 2000 wide in a cell of 2000 x 3000, so it starts (3000 - 2000) / 2 =
    // 500 down. Column two begins at x = 2000.
    EXPECT_EQ(cell2, QRectF(2000, 500, 2000, 2000));
    const QRectF inlet = pictures[2].box;
    // The inlet is a third of the picture's 2000 on each side. Thirds are not exact in floating
    // point, hence the tolerance.
    EXPECT_NEAR(inlet.width(), 2000.0 / 3, 1e-9);
    EXPECT_NEAR(inlet.height(), 2000.0 / 3, 1e-9);
    EXPECT_NEAR(inlet.right(), 2000 + 2000, 1e-9);
    EXPECT_NEAR(inlet.bottom(), 0 + 2000, 1e-9);
    // The scout gets its own labels back after the job.
    EXPECT_EQ(scout->Labels().Count(), labelsBefore);
    // An equal count could still hide a reference line that took the place of another label, so
    // the types are checked too.
    for (const auto& l : scout->Labels().All())
        EXPECT_NE(l->LabelType, DicomLabel::ReferenceLine);
}

TEST_F(PageJobTest, AdditionalElementsLineAndItsRoom)
{
    Feed(1);
    PrintLayout layout(&caller);
    layout.Load();
    layout.AddAllImages();
    layout.SetShowHeader(true);
    // Entries are group and element in hexadecimal: 10,40 is (0010,0040), Patient's Sex. It is the
    // only one of the four that yields text; the others leave no separator behind.
    layout.SetAddElement(0, "10,40");
    layout.SetAddElement(1, "0,10");
    layout.SetAddElement(2, "zz,yy");
    layout.SetAddElement(3, "10,99");  // absent from the image
    PageJob job(layout, {});
    EXPECT_EQ(job.AdditionalElementsLine(), "Patient's Sex: F  ");
    RecordingTarget target;
    ASSERT_TRUE(job.Run(target, nullptr));
    const auto texts = target.Texts();
    ASSERT_GE(texts.size(), 5u);
    // The extra line is the fourth text, under the three usual header lines and at the same left
    // edge. It moves the first cell down from 1000 to 1300.
    EXPECT_EQ(texts[3].box.topLeft(), QPointF(1400, 950));
    EXPECT_EQ(texts[4].box.topLeft(), QPointF(0, 1300));  // the instance number under the taller header
}

TEST_F(PageJobTest, HeightZeroAndMaxPages)
{
    Feed(9);
    PrintLayout layout(&caller);
    layout.Load();
    layout.AddAllImages();
    layout.SetGrid(2, 2);
    // Nine images at four to a page need three pages. An empty, zero or non-numeric limit means no
    // limit, while 2 and 1 cut the job short.
    struct Case {
        const char* maxPages;
        int pages;
    } cases[] = {{"", 3}, {"0", 3}, {"x", 3}, {"2", 2}, {"1", 1}};
    for (const Case& c : cases) {
        layout.txtMaxPages = c.maxPages;
        PageJob job(layout, {});
        RecordingTarget target;
        ASSERT_TRUE(job.Run(target, nullptr));
        EXPECT_EQ(job.PagesStarted(), c.pages) << c.maxPages;
    }
    layout.txtIMGH = "0";
    PageJob job(layout, {});
    RecordingTarget target;
    QString message;
    // A height of zero is refused before anything is drawn, so the target records no operation at
    // all.
    EXPECT_FALSE(job.Run(target, &message));
    EXPECT_EQ(message, "ENTER HEIGHT.");
    EXPECT_TRUE(target.ops.empty());
}

TEST_F(PageJobTest, PhotoBytesDecodeInMemory)
{
    QImage photo(32, 24, QImage::Format_RGB32);
    photo.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "JPEG"));
    // JPEG is lossy, so the size is compared and not the pixels.
    EXPECT_EQ(PhotoFromBytes(bytes).size(), QSize(32, 24));
    // Bytes that are no picture give a null image, which callers can test for.
    EXPECT_TRUE(PhotoFromBytes("not a picture").isNull());
}

}  // namespace
}  // namespace tavren::client::test
