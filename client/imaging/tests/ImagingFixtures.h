#pragma once
// Small synthetic images written with the viewer's DICOM core.

#include "client/imaging/DicomImage.h"
#include "platform/testing/TestSupport.h"

#include "MCDicom.h"
#include "viewer/imaging/DataSetValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tavren::client::test {

struct Fixture {
    int width = 20;
    int height = 20;
    std::vector<std::int16_t> pixels;  // row by row; zeros when empty
    std::optional<std::array<double, 2>> spacing;  // row, column
    std::optional<std::array<double, 2>> rescale;  // slope, intercept
    std::optional<std::array<double, 6>> orientation;
    std::optional<std::array<double, 3>> position;
    bool referencedSequence = false;
    int frames = 1;  // pixels hold the frames one after the other
    std::optional<double> frameTime;  // milliseconds
    std::string sopInstanceUid = "1.2.826.0.1.3680043.2.1143.44.1.1.1";
    // Further text elements (group, element, value), written last so they replace the defaults.
    std::vector<std::tuple<std::uint16_t, std::uint16_t, std::string>> texts;
};

inline void SetText(dicom::MCDicom& ds, std::uint16_t group, std::uint16_t element, const std::string& text)
{
    dicom::MCDicomTag el;
    el.ConstructFromText(group, element, text, "", true);
    ds.SetTag(&el);
}

inline std::string Join(const double* v, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v[i]);
        out += (i ? "\\" : "") + std::string(b);
    }
    return out;
}

inline void WriteFixture(const std::string& path, const Fixture& f)
{
    dicom::MCDicom ds;
    SetText(ds, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
    SetText(ds, 0x0008, 0x0018, f.sopInstanceUid);
    SetText(ds, 0x0008, 0x0060, "OT");
    SetText(ds, 0x0010, 0x0010, "DOE^JANE");
    SetText(ds, 0x0010, 0x0020, "P44");
    SetText(ds, 0x0020, 0x000D, "1.2.826.0.1.3680043.2.1143.44");
    SetText(ds, 0x0020, 0x000E, "1.2.826.0.1.3680043.2.1143.44.1");
    imaging::SetUSValue(ds, 0x0028, 0x0002, 1);
    SetText(ds, 0x0028, 0x0004, "MONOCHROME2");
    imaging::SetUSValue(ds, 0x0028, 0x0010, static_cast<std::uint16_t>(f.height));
    imaging::SetUSValue(ds, 0x0028, 0x0011, static_cast<std::uint16_t>(f.width));
    imaging::SetUSValue(ds, 0x0028, 0x0100, 16);
    imaging::SetUSValue(ds, 0x0028, 0x0101, 16);
    imaging::SetUSValue(ds, 0x0028, 0x0102, 15);
    imaging::SetUSValue(ds, 0x0028, 0x0103, 1);
    if (f.frames > 1)
        SetText(ds, 0x0028, 0x0008, std::to_string(f.frames));
    if (f.frameTime)
        SetText(ds, 0x0018, 0x1063, Join(&*f.frameTime, 1));
    if (f.spacing)
        SetText(ds, 0x0028, 0x0030, Join(f.spacing->data(), 2));
    if (f.rescale) {
        SetText(ds, 0x0028, 0x1053, Join(&(*f.rescale)[0], 1));
        SetText(ds, 0x0028, 0x1052, Join(&(*f.rescale)[1], 1));
    }
    if (f.orientation)
        SetText(ds, 0x0020, 0x0037, Join(f.orientation->data(), 6));
    if (f.position)
        SetText(ds, 0x0020, 0x0032, Join(f.position->data(), 3));
    if (f.referencedSequence) {
        auto sequence = std::make_unique<dicom::MCDicomTag>(0x0008, 0x1140);
        sequence->SetOwnVR("SQ");
        sequence->longLength = dicom::kUndefinedLength;
        for (const char* uid : {"1.2.3.1", "1.2.3.2"}) {
            auto item = std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000);
            item->longLength = dicom::kUndefinedLength;
            auto ref = std::make_unique<dicom::MCDicomTag>();
            ref->ConstructFromText(0x0008, 0x1155, uid, "");
            item->AddItem(std::move(ref));
            sequence->AddItem(std::move(item));
        }
        ds.AttachTag(std::move(sequence));
    }
    for (const auto& [group, element, text] : f.texts)
        SetText(ds, group, element, text);
    std::vector<std::int16_t> pixels = f.pixels;
    pixels.resize(static_cast<std::size_t>(f.width) * f.height * std::max(1, f.frames), 0);
    auto data = std::make_unique<dicom::MCDicomTag>(0x7FE0, 0x0010);
    data->SetOwnVR("OW");
    data->SetValueBytes(pixels.data(), static_cast<std::uint32_t>(pixels.size() * 2));
    ds.AttachTag(std::move(data));
    ds.part10 = true;
    std::memcpy(ds.magic, "DICM", 4);
    ds.explicitVR = true;
    ds.littleEndian = true;
    ds.WriteMetaInformation("1.2.840.10008.1.2.1", "1.2.840.10008.5.1.4.1.1.7", f.sopInstanceUid);
    ds.SaveFile(path);
}

// Writes the fixture into the folder and opens it.
inline std::shared_ptr<DicomImage> OpenFixture(const tavren::test::TempDir& dir, const Fixture& f, const char* name)
{
    const std::string path = (dir / name).string();
    WriteFixture(path, f);
    std::string error;
    auto image = DicomImage::Open(path, &error);
    EXPECT_TRUE(image) << error;
    return image;
}

}  // namespace tavren::client::test
