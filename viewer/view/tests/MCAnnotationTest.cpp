/*
 * Checks how annotation records measure, place, hit-test and move themselves, and how the list
 * turns changes into states that can be undone. Every test gets a fresh 100 x 80 list from the
 * fixture, whose fixed text measurer makes label sizes predictable. The measurer and the font
 * settings are set through free functions rather than on the list, so the fixture resets them
 * after each test. A pointer returned by an Add call names a record of the state made by that
 * call; adding more records copies it into a newer state.
 */
#include "viewer/view/MCAnnotationList.h"
#include "viewer/dicom/MCDicomTag.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavren::view {
namespace {

// Every character 6 pixels wide, one line 10 high, whatever the font.
class AnnotationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixed sizes make the expected rectangles independent of installed fonts: "abc" measures
        // 18 x 10.
        SetAnnotationTextMeasurer([](const std::string& text, const MCAnnotationFont&, std::int32_t) {
            return MCTextSize{static_cast<std::int32_t>(text.size()) * 6, 10};
        });
        list.SetImageSize(100, 80);
    }
    void TearDown() override
    {
        // Left in place, the fake measurer and any faces or colours set by one test would carry
        // over into the next.
        SetAnnotationTextMeasurer(nullptr);
        SetAnnotationFontSettings({});
    }
    MCAnnotationList list;
};

TEST_F(AnnotationTest, MeasurementLabels)
{
    EXPECT_EQ(list.AddDistance(0, 0, 3, 4)->Text(), "5.00");
    EXPECT_EQ(list.AddDistance(0, 0, 1, 1)->Text(), "1.00");  // 1.414 goes to the nearest integer

    struct Case {
        std::int32_t x3, y3;
        const char* label;
    };
    // The first point is the vertex: from (10, 10) the arms run to (20, 10) and to the third
    // point. A third point at (20, 20) or (20, 0) gives 45 either way, so the label has no sign.
    for (const Case& c : {Case{10, 0, "90.00\u00B0"}, Case{20, 20, "45.00\u00B0"}, Case{20, 0, "45.00\u00B0"}}) {
        MCAnnotation* angle = list.AddAngle(10, 10, 20, 10, c.x3, c.y3);
        EXPECT_EQ(angle->Text(), c.label);
        // The width counts bytes, not characters: in UTF-8 the degree sign takes two, so "90.00"
        // with its sign is 7 bytes and 42 pixels wide.
        EXPECT_EQ(angle->m_rcText, (MCTextRect{0, 0, 6 * static_cast<std::int32_t>(angle->Text().size()), 10}));
    }
}

TEST_F(AnnotationTest, LineAnglesAndTheDistanceLabelDirection)
{
    EXPECT_EQ(LineAngle(0, 0, 10, 0), 0);
    // Image y grows downwards, so a line going up has a positive angle. The factors are half of
    // 3.14159 and 180 / 3.14159.
    EXPECT_DOUBLE_EQ(LineAngle(0, 0, 0, -10), 1.570795 * 57.295827908797776);
    EXPECT_GT(LineAngle(0, 0, -10, 0), 180);  // the true circle constant times the short factor
    EXPECT_LT(LineAngle(0, 0, -10, 0), 180.001);

    // Drawn right to left, the label follows the reversed line.
    MCAnnotation* d = list.AddDistance(50, 10, 10, 10);
    // The line runs from x = 50 to x = 10, an angle of about 180, which would put the label upside
    // down.
    EXPECT_EQ(d->m_pFont->m_dAngle, 0);
    // Straight up stays +90.
    d = list.AddDistance(10, 50, 10, 10);
    EXPECT_DOUBLE_EQ(d->m_pFont->m_dAngle, 1.570795 * 57.295827908797776);
}

TEST_F(AnnotationTest, BandAndHitTest)
{
    MCAnnotation* d = list.AddDistance(20, 20, 60, 20);
    // The list measures no label yet: the band has no width until the label's height gives one.
    EXPECT_EQ(d->m_ptBand[0], d->m_ptBand[3]);
    ASSERT_TRUE(d->UpdateLineBand(12));
    // A width of 12 reaches 6 to each side of the line: 20 - 6 = 14 and 20 + 6 = 26. Corners 0 and
    // 2 lie diagonally opposite.
    EXPECT_EQ(d->m_ptBand[0], (MCPoint{20, 14}));
    EXPECT_EQ(d->m_ptBand[2], (MCPoint{60, 26}));

    // Coincident points keep the old band.
    const auto band = d->m_ptBand;
    // A line without length has no direction to lay a band along, so the update reports false.
    d->m_pPoints[1] = d->m_pPoints[0];
    EXPECT_FALSE(d->UpdateLineBand(30));
    EXPECT_EQ(d->m_ptBand, band);

    MCAnnotation* arrow = list.AddArrow(10, 60, 10, 70);
    arrow->UpdateLineBand(2);  // a narrow band so only the end points hit off the line
    struct Case {
        std::int32_t x, y;
        bool hit;
    };
    // The ends are (10, 60) and (10, 70). Points 3 pixels off an end on both axes hit, points 4
    // off miss, and (10, 65) hits through the band.
    for (const Case& c : {Case{13, 57, true}, Case{14, 56, false}, Case{7, 73, true}, Case{6, 74, false},
                          Case{10, 65, true}}) {
        EXPECT_EQ(arrow->HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
    }

    MCAnnotation* text = list.AddText("abc");  // 18 x 10
    text->m_rcText = {0, 0, 18, 10};
    text->m_ptPos = {40, 40};
    EXPECT_TRUE(text->HitTest(40, 40));
    // The right and bottom edges count as inside: 40 + 18 = 58 and 40 + 10 = 50.
    EXPECT_TRUE(text->HitTest(58, 50));
    EXPECT_FALSE(text->HitTest(59, 50));
    // The result is the kind of the record found, not its index or serial; 0 means nothing was
    // hit.
    EXPECT_EQ(list.FindMeasurementAt(58, 50), kAnnotationText);
    EXPECT_EQ(list.FindMeasurementAt(90, 5), 0);
}

TEST_F(AnnotationTest, MovingStaysInsideTheImage)
{
    MCAnnotation* line = list.AddArrow(10, 10, 90, 10);
    EXPECT_FALSE(line->MoveBy(0, 0));
    EXPECT_TRUE(line->MoveBy(9, 0));  // x = 99, the last column
    EXPECT_FALSE(line->MoveBy(1, 0));  // x = 100 is refused whole
    // Moves add up in the offset, and a refused move leaves it as it was.
    EXPECT_EQ(line->m_ptPos, (MCPoint{9, 0}));

    MCAnnotation* text = list.AddText("ab");
    text->m_rcText = {0, 0, 12, 10};
    // The far edges land on the last column and row: 87 + 12 = 99 and 69 + 10 = 79. One more to
    // the right, or 88 back to x = -1, is refused.
    EXPECT_TRUE(text->MoveBy(87, 69));
    EXPECT_FALSE(text->MoveBy(1, 0));
    EXPECT_FALSE(text->MoveBy(-88, 0));

    // An angle moves its label only.
    MCAnnotation* angle = list.AddAngle(10, 10, 20, 10, 10, 0);
    ASSERT_TRUE(angle->MoveBy(5, 5));
    EXPECT_EQ(angle->Point(1), (MCPoint{20, 10}));
}

TEST_F(AnnotationTest, UndoRedoAndTruncation)
{
    list.AddArrow(1, 1, 5, 5);
    list.AddArrow(2, 2, 6, 6);
    EXPECT_EQ(list.GetCount(), 2);
    list.Undo();
    list.Undo();
    EXPECT_EQ(list.GetCount(), 0);
    list.Undo();  // nothing further
    // Index -1 stands before the first state, where the list is empty; the history itself is kept,
    // so Redo can return to state 0.
    EXPECT_EQ(list.m_nSnapshotIndex, -1);
    list.Redo();
    EXPECT_EQ(list.GetCount(), 1);
    list.AddText("new");  // drops the redo state
    // State 0 stays, the undone state 1 is dropped and the text's state takes its place.
    EXPECT_EQ(list.SnapshotCount(), 2);
    list.Redo();
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(1)->m_nKind, kAnnotationText);

    // Records of different states are distinct.
    list.Undo();
    // GetAt now reads state 0, while state 1 still owns its own copy of the same arrow.
    EXPECT_NE(list.GetAt(0), list.m_ppSnapshots[1]->m_ppItems[0].get());
}

TEST_F(AnnotationTest, EveryChangeCommitsAndRemoveSelectsTheLast)
{
    list.AddText("a");
    list.AddText("b");
    list.AddText("c");
    const std::int32_t states = list.SnapshotCount();
    // Even a removal that matches nothing adds a state, and it leaves the last record selected.
    list.Remove(-5);  // no record bears it
    EXPECT_EQ(list.SnapshotCount(), states + 1);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_TRUE(list.GetAt(2)->m_bSelected);
    EXPECT_FALSE(list.GetAt(0)->m_bSelected);

    // With the last record deselected, the three commands below still add one state each: 1 from
    // Remove plus 3 makes 4.
    list.GetAt(2)->m_bSelected = false;
    list.SetColor(0x123456);
    list.MoveSelectedText(1, 1);
    list.SetSelectedLine(1, 1, 2, 2);
    EXPECT_EQ(list.SnapshotCount(), states + 4);

    list.GetAt(0)->m_bSelected = true;
    list.Remove(list.GetAt(0)->m_nSerial);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(0)->Text(), "b");
}

TEST_F(AnnotationTest, Serials)
{
    // The counter is shared by all records and raised before use, so starting from 0 the first
    // serial is 1.
    MCAnnotation::s_nAnnotationSerial = 0;
    MCAnnotation first(kAnnotationArrow);
    EXPECT_EQ(first.m_nSerial, 1);

    MCAnnotation* a = list.AddArrow(1, 1, 5, 5);
    MCAnnotationList other;
    other.SetImageSize(100, 80);
    other.AddText("x");
    other.AddCopy(*a);
    // A copy put into another list keeps its source's serial, so a serial is not unique across
    // lists.
    EXPECT_EQ(other.GetAt(1)->m_nSerial, a->m_nSerial);
    EXPECT_TRUE(other.GetAt(1)->m_bSelected);
    EXPECT_FALSE(other.GetAt(0)->m_bSelected);

    MCAnnotation target(kAnnotationText);
    const std::int32_t serial = target.m_nSerial;
    // Unlike AddCopy, Assign takes over the content but leaves the target its own serial.
    target.Assign(*a);
    EXPECT_EQ(target.m_nSerial, serial);
    EXPECT_EQ(target.m_nKind, kAnnotationArrow);
}

TEST_F(AnnotationTest, ReplaceKeepsTheEditedSerialAndSharesTheElement)
{
    MCAnnotation* t = list.AddText("old");
    t->m_bSelected = true;
    MCAnnotation edited(kAnnotationText);
    // The edited record has a serial of its own, so after Replace the old serial is no longer in
    // the current state.
    edited.Assign(*t);
    edited.SetText("new");
    edited.m_pHeaderTag = std::make_shared<const dicom::MCDicomTag>(0x0010, 0x0010);
    list.Replace(edited, 18, 10);
    EXPECT_EQ(list.GetAt(0)->Text(), "new");
    EXPECT_EQ(list.GetAt(0)->m_nSerial, edited.m_nSerial);
    EXPECT_EQ(list.GetAt(0)->m_rcText, (MCTextRect{0, 0, 18, 10}));
    // Copies refer to the one element.
    MCAnnotationList other;
    other.AddCopy(*list.GetAt(0));
    EXPECT_EQ(other.GetAt(0)->m_pHeaderTag.get(), edited.m_pHeaderTag.get());
}

TEST_F(AnnotationTest, NewTextAndColourWords)
{
    SetAnnotationFontSettings({0, 40, 12, "Face A", "Face M", 0x0000FF, 0x00FF00, 0xFF0000, 2});
    // The list's default of 22 decides the size of new text, not the 12 in the settings.
    list.m_nDefaultFontSize = 22;
    MCAnnotation* t = list.AddText("hello");
    EXPECT_EQ(t->m_pFont->m_szFace, "Face A");
    EXPECT_EQ(t->m_nColor, 0x00FF00u);  // pure green
    EXPECT_EQ(t->m_nFontSize, 22);
    EXPECT_EQ(t->m_pFont->m_nWeight, 400);
    MCAnnotation* d = list.AddDistance(1, 1, 9, 9);
    EXPECT_EQ(d->m_pFont->m_szFace, "Face M");
    EXPECT_EQ(d->m_nLineWidth, 2);
    // Settings hold red in the low byte, records hold it in the high one. Green reads the same
    // both ways, so only the arrow and the angle show the swap.
    EXPECT_EQ(MCAnnotation(kAnnotationArrow).m_nColor, 0xFF0000u);  // red COLORREF 0x0000FF
    EXPECT_EQ(MCAnnotation(kAnnotationAngle).m_nColor, 0x0000FFu);
    EXPECT_EQ(SwapRedBlue(0x00112233), 0x00332211u);
}

}  // namespace
}  // namespace tavren::view
