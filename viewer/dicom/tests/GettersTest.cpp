#include <gtest/gtest.h>

#include "MCDicom.h"
#include "TestUtil.h"

using namespace tavren::dicom;
using test::Raw;
using test::U16;

using test::Put;

TEST(Getters, TextAttributes) {
    MCDicom ds;
    Put(ds, 0x0010, 0x0040, "CS", "MALE");
    EXPECT_EQ(ds.GetPatientSex(), "O ");
    Put(ds, 0x0010, 0x0040, "CS", "M ");
    EXPECT_EQ(ds.GetPatientSex(), "M ");
    Put(ds, 0x0008, 0x0021, "DA", "20240102");
    EXPECT_EQ(ds.GetAcquisitionDate(), "20240102");
    Put(ds, 0x0008, 0x0022, "DA", "");
    EXPECT_EQ(ds.GetAcquisitionDate(), "");
    Put(ds, 0x0008, 0x0060, "CS", "us");
    EXPECT_TRUE(ds.IsModalityUS());
    EXPECT_EQ(ds.GetStudyDescription(), "");
}

TEST(Getters, PixelSpacingByModality) {
    struct Case {
        const char* modality;
        const char* imager;
        const char* spacing;
        bool ok;
        double row, col;
    } cases[] = {
        {"DX", "0.143\\0.143", "0.2\\0.2", true, 0.143, 0.143},
        {"CT", nullptr, "0.5", true, 0.5, 0.5},
        {"CT", nullptr, "0\\0.7", false, 0.0, 0.7},
        {"MR", nullptr, "20000\\1", false, 0.0, 1.0},
        {"MG", nullptr, "0.2\\0.2", false, -1, -1},  // imager spacing absent: outputs untouched
    };
    for (const auto& c : cases) {
        MCDicom ds;
        Put(ds, 0x0008, 0x0060, "CS", c.modality);
        if (c.imager) Put(ds, 0x0018, 0x1164, "DS", c.imager);
        Put(ds, 0x0028, 0x0030, "DS", c.spacing);
        double r = -1, col = -1;
        EXPECT_EQ(ds.GetPixelSpacing(r, col), c.ok) << c.spacing;
        EXPECT_DOUBLE_EQ(r, c.row) << c.spacing;
        EXPECT_DOUBLE_EQ(col, c.col) << c.spacing;
    }
    MCDicom ds;
    double t = 0;
    EXPECT_FALSE(ds.GetSliceThickness(t));
    Put(ds, 0x0018, 0x0050, "DS", "2.5 ");
    EXPECT_TRUE(ds.GetSliceThickness(t));
    EXPECT_DOUBLE_EQ(t, 2.5);
}

TEST(Getters, OrientationLabels) {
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
        std::string l = "x", r = "x", t = "x", b = "x";
        EXPECT_TRUE(ds.GetOrientationLabels(l, r, t, b)) << c.orientation;
        EXPECT_EQ(l + "|" + r + "|" + t + "|" + b,
                  std::string(c.left) + "|" + c.right + "|" + c.top + "|" + c.bottom);
    }
    MCDicom none;
    std::string l = "x", r, t, b;
    EXPECT_FALSE(none.GetOrientationLabels(l, r, t, b));
    EXPECT_EQ(l, "x");
}

TEST(Getters, VoiLutDescriptors) {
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
    for (int i = 0; i < 4096; ++i) lut += U16(uint16_t(i * 16));
    std::vector<int32_t> table;
    int first = 99;
    auto a = withLut("US", U16(4096) + U16(0) + U16(12), "OW", &lut);
    ASSERT_TRUE(a->GetVoiLut(table, first));
    EXPECT_EQ(table.size(), 4096u);
    EXPECT_EQ(table[4095], 4095 * 16);
    EXPECT_EQ(first, 0);

    auto b = withLut("SS", U16(2) + U16(uint16_t(-1024)) + U16(16), "SS", nullptr);
    ASSERT_TRUE(b->GetVoiLut(table, first));
    EXPECT_EQ(first, -1024);
    EXPECT_EQ(table, (std::vector<int32_t>{2, -1024, 16}));  // no LUT Data: the descriptor itself

    EXPECT_FALSE(withLut("US", std::string(8, '\0'), "OW", &lut)->HasVoiLut());
    EXPECT_FALSE(withLut("OW", U16(1) + U16(0) + U16(8), "OW", &lut)->HasVoiLut());
    EXPECT_FALSE(withLut("US", U16(1) + U16(0) + U16(8), "LO", &lut)->HasVoiLut());
    MCDicom empty;
    EXPECT_FALSE(empty.HasVoiLut());
}
