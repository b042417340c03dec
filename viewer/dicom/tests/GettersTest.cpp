/*
 * Checks what MCDicom reads out of a data set: text attributes, spacing, thickness, orientation
 * labels, VOI LUT and window. The tests build their data sets in memory, with Put for top-level
 * elements and nested MCDicomTag trees for sequences, then compare a getter's result and its
 * output arguments. Several outputs start from marker values, so that one written and one left
 * alone can be told apart. The helpers build the shared (5200,9229) and per-frame (5200,9230)
 * functional groups on which the lookup order of enhanced images is tested. FormatDecimalString is
 * checked on its own, without a data set.
 */
#include <gtest/gtest.h>

#include "MCDicom.h"
#include "TestUtil.h"

#include <tuple>
#include <vector>

using namespace tavren::dicom;
using test::Raw;
using test::U16;

using test::Put;

TEST(Getters, TextAttributes) {
    MCDicom ds;
    // "MALE" is not an accepted code and reads as "O ", while "M " comes back unchanged with its
    // pad blank.
    Put(ds, 0x0010, 0x0040, "CS", "MALE");
    EXPECT_EQ(ds.GetPatientSex(), "O ");
    Put(ds, 0x0010, 0x0040, "CS", "M ");
    EXPECT_EQ(ds.GetPatientSex(), "M ");
    Put(ds, 0x0008, 0x0021, "DA", "20240102");
    EXPECT_EQ(ds.GetAcquisitionDate(), "20240102");
    // Presence decides, not content: (0008,0021) answers only while (0008,0022) is absent, and an
    // empty (0008,0022) already hides it.
    Put(ds, 0x0008, 0x0022, "DA", "");
    EXPECT_EQ(ds.GetAcquisitionDate(), "");
    // The modality is compared without regard to case.
    Put(ds, 0x0008, 0x0060, "CS", "us");
    EXPECT_TRUE(ds.IsModalityUS());
    EXPECT_EQ(ds.GetStudyDescription(), "");
}

namespace {

// A functional group item holding a Pixel Measures item with this Pixel Spacing (none: empty).
std::unique_ptr<MCDicomTag> GroupItem(const char* spacing) {
    auto item = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    // With an undefined length, no byte count has to match the children added below.
    item->longLength = kUndefinedLength;
    // The bare item still takes a place in the sequence, so a frame can have an item and yet no
    // spacing of its own.
    if (!spacing) return item;
    auto measures = std::make_unique<MCDicomTag>(0x0028, 0x9110);
    measures->SetOwnVR("SQ");
    measures->longLength = kUndefinedLength;
    auto inner = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    inner->longLength = kUndefinedLength;
    auto pair = std::make_unique<MCDicomTag>();
    pair->ConstructFromText(0x0028, 0x0030, spacing, "");
    // Ownership moves outwards from here, pair to inner to measures to item; a pointer is empty
    // once moved, so a child has to be complete before its parent takes it.
    inner->AddItem(std::move(pair));
    measures->AddItem(std::move(inner));
    item->AddItem(std::move(measures));
    return item;
}

// The position in items is the frame index when element is 0x9230: {"0.3\\0.2", nullptr} gives
// frame 0 a spacing and frame 1 none.
void PutGroups(MCDicom& ds, uint16_t element, std::initializer_list<const char*> items) {
    auto sequence = std::make_unique<MCDicomTag>(0x5200, element);
    sequence->SetOwnVR("SQ");
    sequence->longLength = kUndefinedLength;
    for (const char* spacing : items) sequence->AddItem(GroupItem(spacing));
    ds.AttachTag(std::move(sequence));
}

}  // namespace

// Pixel Spacing is the spacing in the patient and comes first wherever it is held; Imager Pixel
// Spacing of a projection image only stands in where there is none.
TEST(Getters, PixelSpacingWhereTheDataSetHoldsIt) {
    using Source = MCDicom::SpacingSource;
    // A null string leaves that element out of the data set. Row comes before column, as in the
    // stored text, so "0.4\\0.2" gives row 0.4 and col 0.2, and a single value serves for both. A
    // zero or out-of-bounds value makes the pair unusable: "0\\0" falls back to an imager spacing
    // if there is one, else the call fails.
    struct Case {
        const char* what;
        const char* modality;
        const char* imager;
        const char* spacing;
        const char* shared;    // shared Pixel Measures
        const char* ownFirst;  // the first frame's own Pixel Measures (a second frame has none)
        uint32_t frame;
        bool ok;
        double row, col;
        Source source;
    } cases[] = {
        {"calibrated DX", "DX", "0.5\\0.25", "0.4\\0.2", nullptr, nullptr, 0, true, 0.4, 0.2, Source::PixelSpacing},
        {"XA, imager only", "XA", "0.15\\0.15", nullptr, nullptr, nullptr, 0, true, 0.15, 0.15,
         Source::ImagerPixelSpacing},
        {"CR, imager only", "cr ", "0.2\\0.1", nullptr, nullptr, nullptr, 0, true, 0.2, 0.1,
         Source::ImagerPixelSpacing},
        {"MG, Pixel Spacing only", "MG", nullptr, "0.2\\0.2", nullptr, nullptr, 0, true, 0.2, 0.2,
         Source::PixelSpacing},
        {"one value", "CT", nullptr, "0.5", nullptr, nullptr, 0, true, 0.5, 0.5, Source::PixelSpacing},
        {"a zero value", "CT", nullptr, "0\\0.7", nullptr, nullptr, 0, false, -1, -1, Source::None},
        {"out of bounds", "MR", nullptr, "20000\\1", nullptr, nullptr, 0, false, -1, -1, Source::None},
        {"unusable Pixel Spacing", "DX", "0.3\\0.3", "0\\0", nullptr, nullptr, 0, true, 0.3, 0.3,
         Source::ImagerPixelSpacing},
        {"secondary capture", "OT", nullptr, nullptr, nullptr, nullptr, 0, false, -1, -1, Source::None},
        {"enhanced, shared", "MR", nullptr, nullptr, "0.4\\0.4", nullptr, 0, true, 0.4, 0.4, Source::PixelMeasures},
        {"enhanced, a frame's own", "MR", nullptr, nullptr, "0.4\\0.4", "0.3\\0.2", 0, true, 0.3, 0.2,
         Source::PixelMeasures},
        {"enhanced, a frame without its own", "MR", nullptr, nullptr, "0.4\\0.4", "0.3\\0.2", 1, true, 0.4, 0.4,
         Source::PixelMeasures},
        {"enhanced, past the items", "MR", nullptr, nullptr, "0.4\\0.4", "0.3\\0.2", 7, true, 0.4, 0.4,
         Source::PixelMeasures},
        {"enhanced XA", "XA", "0.5\\0.5", nullptr, "0.35\\0.35", nullptr, 0, true, 0.35, 0.35, Source::PixelMeasures},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MCDicom ds;
        Put(ds, 0x0008, 0x0060, "CS", c.modality);
        if (c.imager) Put(ds, 0x0018, 0x1164, "DS", c.imager);
        if (c.spacing) Put(ds, 0x0028, 0x0030, "DS", c.spacing);
        if (c.shared) PutGroups(ds, 0x9229, {c.shared});
        // Two items are made, so frame 1 meets an empty item and frame 7 lies past the end; both
        // have to fall back to the shared spacing.
        if (c.ownFirst) PutGroups(ds, 0x9230, {c.ownFirst, nullptr});
        // On failure the distances are expected to be -1 still, but source has to change from
        // PixelSpacing to None, so it is written even when the call returns false.
        double r = -1, col = -1;
        Source source = Source::PixelSpacing;
        EXPECT_EQ(ds.GetPixelSpacing(r, col, c.frame, &source), c.ok);
        EXPECT_DOUBLE_EQ(r, c.row);
        EXPECT_DOUBLE_EQ(col, c.col);
        EXPECT_EQ(source, c.source);
    }
}

TEST(Getters, SliceThickness) {
    MCDicom ds;
    double t = 0;
    EXPECT_FALSE(ds.GetSliceThickness(t));
    // The trailing pad blank must not spoil the number.
    Put(ds, 0x0018, 0x0050, "DS", "2.5 ");
    EXPECT_TRUE(ds.GetSliceThickness(t));
    EXPECT_DOUBLE_EQ(t, 2.5);
}

// A value is written in the form asked for where it fits a Decimal String's 16 characters and
// keeps a digit of its own; else in the most significant digits that fit, never as 0.
TEST(Getters, DecimalStringsFitTheirLengthAndKeepTheirValue) {
    // 1234567890.5 under "%f" would be 1234567890.500000, 17 characters, so the shorter form is
    // expected. 0.0000123 would fit as 0.000012 but lose a digit, hence 1.23e-05, whereas
    // 0.1234567890123456789 may round to 0.123457. The largest double comes out at exactly 16
    // characters.
    const struct {
        double value;
        const char* format;
        const char* text;
    } cases[] = {
        {0.5, "%f", "0.500000"},
        {1.5, "%E", "1.500000E+00"},
        {0, "%f", "0.000000"},
        {1e30, "%f", "1e+30"},
        {1e-300, "%f", "1e-300"},
        {-3e-7, "%f", "-3e-07"},
        {1234567890.5, "%f", "1234567890.5"},
        {0.1234567890123456789, "%f", "0.123457"},
        {0.0000123, "%f", "1.23e-05"},
        {0.0000015, "%f", "1.5e-06"},
        {1.7976931348623157e308, "%f", "1.797693135e+308"},
    };
    for (const auto& c : cases) {
        const std::string text = FormatDecimalString(c.value, c.format);
        EXPECT_LE(text.size(), 16u) << c.value;
        EXPECT_EQ(text, c.text) << c.value;
        // Zero is left out because it rightly reads back as 0; another value that did so would
        // have been lost in writing.
        if (c.value != 0) EXPECT_NE(ParseDecimalString(text.c_str()), 0.0) << c.value;
    }
}

TEST(Getters, OrientationLabels) {
    // The first three cosines point along a row towards the right edge, the last three down a
    // column towards the bottom; left and top get the opposite letters. For 1\0\0 the row runs to
    // the patient's left, so right is L and left is R. Patient Orientation names right and bottom
    // directly, and is used when the six cosines are not complete.
    struct Case {
        const char* orientation;
        const char* patient;
        const char *left, *right, *top, *bottom;
    } cases[] = {
        {"1\\0\\0\\0\\1\\0", nullptr, "R", "L", "A", "P"},                   // axial
        {"0\\1\\0\\0\\0\\-1", nullptr, "A", "P", "H", "F"},                  // sagittal
        {"0.7071\\0.7071\\0\\0\\0\\-1", nullptr, "RA", "LP", "H", "F"},     // oblique
        {"1\\0.0015\\0\\0\\1\\0", nullptr, "R", "L", "A", "P"},             // 0.0015 counts as 0
        {"1\\0\\0\\0\\1", "L\\P", "R", "L", "A", "P"},                      // five values: patient orientation
        {nullptr, "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        MCDicom ds;
        if (c.orientation) Put(ds, 0x0020, 0x0037, "DS", c.orientation);
        if (c.patient) Put(ds, 0x0020, 0x0020, "CS", c.patient);
        // The marker shows that an empty Patient Orientation succeeds and clears the labels,
        // unlike a data set with neither element.
        std::string l = "x", r = "x", t = "x", b = "x";
        EXPECT_TRUE(ds.GetOrientationLabels(l, r, t, b)) << c.orientation;
        EXPECT_EQ(l + "|" + r + "|" + t + "|" + b,
                  std::string(c.left) + "|" + c.right + "|" + c.top + "|" + c.bottom);
    }
    MCDicom none;
    std::string l = "x", r, t, b;
    // With nothing to go by, the call fails and leaves the caller's strings alone.
    EXPECT_FALSE(none.GetOrientationLabels(l, r, t, b));
    EXPECT_EQ(l, "x");
}

TEST(Getters, VoiLutDescriptors) {
    // Builds a data set with a one-item VOI LUT sequence; a null data pointer leaves LUT Data out,
    // leaving only the descriptor.
    auto withLut = [](const char* descVR, const std::string& desc, const char* dataVR, const std::string* data) {
        auto ds = std::make_unique<MCDicom>();
        auto seq = std::make_unique<MCDicomTag>(0x0028, 0x3010);
        seq->SetOwnVR("SQ");
        auto item = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
        item->AddItem(Raw(0x0028, 0x3002, descVR, desc));
        if (data) item->AddItem(Raw(0x0028, 0x3006, dataVR, *data));
        seq->AddItem(std::move(item));
        ds->AttachTag(std::move(seq));
        return ds;
    };
    std::string lut;
    // The last entry is 4095 * 16 = 65520, which fits 16 bits only unsigned, so a signed reading
    // of the table would show as a negative number.
    for (int i = 0; i < 4096; ++i) lut += U16(uint16_t(i * 16));
    std::vector<int32_t> table;
    int first = 99;
    // The descriptor's three words are the number of entries, the first input value mapped and the
    // bits per entry.
    auto a = withLut("US", U16(4096) + U16(0) + U16(12), "OW", &lut);
    ASSERT_TRUE(a->GetVoiLut(table, first));
    EXPECT_EQ(table.size(), 4096u);
    EXPECT_EQ(table[4095], 4095 * 16);
    EXPECT_EQ(first, 0);

    // -1024 is stored as the word 64512; the SS descriptor has to be read as signed to get it
    // back.
    auto b = withLut("SS", U16(2) + U16(uint16_t(-1024)) + U16(16), "SS", nullptr);
    ASSERT_TRUE(b->GetVoiLut(table, first));
    EXPECT_EQ(first, -1024);
    EXPECT_EQ(table, (std::vector<int32_t>{2, -1024, 16}));  // no LUT Data: the descriptor itself

    // A LUT sequence alone is not enough. These three have one and still count as having no LUT: a
    // descriptor of eight zero bytes, a descriptor with VR OW, and LUT Data with VR LO.
    EXPECT_FALSE(withLut("US", std::string(8, '\0'), "OW", &lut)->HasVoiLut());
    EXPECT_FALSE(withLut("OW", U16(1) + U16(0) + U16(8), "OW", &lut)->HasVoiLut());
    EXPECT_FALSE(withLut("US", U16(1) + U16(0) + U16(8), "LO", &lut)->HasVoiLut());
    MCDicom empty;
    EXPECT_FALSE(empty.HasVoiLut());
}

namespace {

// A functional group item holding one macro: sequence (0xSG,0xSE) with one item of these text elements.
std::unique_ptr<MCDicomTag> MacroItem(uint16_t sg, uint16_t se,
                                      std::initializer_list<std::tuple<uint16_t, uint16_t, const char*>> values) {
    auto item = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    item->longLength = kUndefinedLength;
    auto macro = std::make_unique<MCDicomTag>(sg, se);
    macro->SetOwnVR("SQ");
    macro->longLength = kUndefinedLength;
    auto inner = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    inner->longLength = kUndefinedLength;
    for (const auto& [g, e, text] : values) {
        auto el = std::make_unique<MCDicomTag>();
        el->ConstructFromText(g, e, text, "");
        inner->AddItem(std::move(el));
    }
    macro->AddItem(std::move(inner));
    item->AddItem(std::move(macro));
    return item;
}

// Takes a vector rather than an initializer list, whose elements are const and could not be moved
// out as unique pointers. The items' order is again the frame order.
void PutGroupItems(MCDicom& ds, uint16_t element, std::vector<std::unique_ptr<MCDicomTag>> items) {
    auto sequence = std::make_unique<MCDicomTag>(0x5200, element);
    sequence->SetOwnVR("SQ");
    sequence->longLength = kUndefinedLength;
    for (auto& item : items) sequence->AddItem(std::move(item));
    ds.AttachTag(std::move(sequence));
}

}  // namespace

// An enhanced image keeps its orientation in Plane Orientation and its window in Frame VOI LUT:
// the frame's own functional group item first, then the shared one; the top level wins over both.
TEST(Getters, EnhancedOrientationAndWindowFromTheFunctionalGroups) {
    const auto orientation = [](const char* text) {
        return MacroItem(0x0020, 0x9116, {{0x0020, 0x0037, text}});
    };
    const auto window = [](const char* centre, const char* width) {
        return MacroItem(0x0028, 0x9132, {{0x0028, 0x1050, centre}, {0x0028, 0x1051, width}});
    };
    {
        MCDicom ds;
        std::vector<std::unique_ptr<MCDicomTag>> shared, perFrame;
        shared.push_back(orientation("1\\0\\0\\0\\1\\0"));
        perFrame.push_back(orientation("0\\1\\0\\0\\0\\-1"));
        // Holds the second frame's place without a macro, so frame 1 has to go on to the shared
        // group.
        perFrame.push_back(std::make_unique<MCDicomTag>(0xFFFE, 0xE000));
        PutGroupItems(ds, 0x9229, std::move(shared));
        PutGroupItems(ds, 0x9230, std::move(perFrame));
        std::string l, r, t, b;
        ASSERT_TRUE(ds.GetOrientationLabels(l, r, t, b, 0));
        EXPECT_EQ(l + r + t + b, "APHF");  // the first frame's own sagittal plane
        ASSERT_TRUE(ds.GetOrientationLabels(l, r, t, b, 1));
        EXPECT_EQ(l + r + t + b, "RLAP");  // the second has none of its own: the shared axial one
        // The row now runs to the patient's right, which swaps L and R against the axial plane.
        // LRAP matches neither group, so it can only come from the top level.
        Put(ds, 0x0020, 0x0037, "DS", "-1\\0\\0\\0\\1\\0");
        ASSERT_TRUE(ds.GetOrientationLabels(l, r, t, b, 0));
        EXPECT_EQ(l + r + t + b, "LRAP");
    }
    {
        MCDicom ds;
        std::vector<std::unique_ptr<MCDicomTag>> shared;
        shared.push_back(window("600", "1600"));
        PutGroupItems(ds, 0x9229, std::move(shared));
        // The window fields are results of this call, so it is repeated after each change to the
        // data set before they are read.
        ds.UpdateImageAttributes();
        EXPECT_TRUE(ds.windowGiven);
        EXPECT_EQ(ds.windowCenter, 600);
        EXPECT_EQ(ds.windowWidth, 1600);
        std::vector<std::unique_ptr<MCDicomTag>> perFrame;
        perFrame.push_back(window("40", "400"));
        // Width 400 replaces the shared 1600. The call takes no frame number; the item used here
        // is the first frame's.
        PutGroupItems(ds, 0x9230, std::move(perFrame));
        ds.UpdateImageAttributes();
        EXPECT_EQ(ds.windowWidth, 400);
        // Both window values go in at the top level before the update, and 80 then wins over 400
        // and 1600.
        Put(ds, 0x0028, 0x1051, "DS", "80");
        Put(ds, 0x0028, 0x1050, "DS", "20");
        ds.UpdateImageAttributes();
        EXPECT_EQ(ds.windowWidth, 80);
    }
}
