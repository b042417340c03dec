#pragma once
// Small synthetic images written with the viewer's DICOM core.

#include "client/imaging/DicomImage.h"
#include "platform/testing/DrawnShapes.h"
#include "platform/testing/TestSupport.h"

#include "MCDicom.h"
#include "viewer/dicom/MCFrameDataTag.h"
#include "viewer/imaging/DataSetValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstdint>
#include <cstdlib>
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
    // An enhanced image: spacing and orientation in the shared functional groups, the position in
    // each frame's, one millimetre further along z per frame.
    bool functionalGroups = false;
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

inline std::unique_ptr<dicom::MCDicomTag> Sequence(std::uint16_t group, std::uint16_t element,
                                                   std::vector<std::unique_ptr<dicom::MCDicomTag>> items)
{
    auto sequence = std::make_unique<dicom::MCDicomTag>(group, element);
    sequence->SetOwnVR("SQ");
    sequence->longLength = dicom::kUndefinedLength;
    for (auto& item : items)
        sequence->AddItem(std::move(item));
    return sequence;
}

// An item holding the given elements.
inline std::unique_ptr<dicom::MCDicomTag> Item(std::vector<std::unique_ptr<dicom::MCDicomTag>> elements)
{
    auto item = std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000);
    item->longLength = dicom::kUndefinedLength;
    for (auto& el : elements)
        item->AddItem(std::move(el));
    return item;
}

// A one-item sequence holding one text element.
inline std::unique_ptr<dicom::MCDicomTag> Macro(std::uint16_t group, std::uint16_t element, std::uint16_t valueGroup,
                                                std::uint16_t valueElement, const std::string& text)
{
    auto value = std::make_unique<dicom::MCDicomTag>();
    value->ConstructFromText(valueGroup, valueElement, text, "");
    std::vector<std::unique_ptr<dicom::MCDicomTag>> one, item;
    one.push_back(std::move(value));
    item.push_back(Item(std::move(one)));
    return Sequence(group, element, std::move(item));
}

struct Fixture;
inline void WriteFunctionalGroups(dicom::MCDicom& ds, const Fixture& f);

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
    if (f.functionalGroups)
        WriteFunctionalGroups(ds, f);
    else if (f.spacing)
        SetText(ds, 0x0028, 0x0030, Join(f.spacing->data(), 2));
    if (f.rescale) {
        SetText(ds, 0x0028, 0x1053, Join(&(*f.rescale)[0], 1));
        SetText(ds, 0x0028, 0x1052, Join(&(*f.rescale)[1], 1));
    }
    if (f.orientation && !f.functionalGroups)
        SetText(ds, 0x0020, 0x0037, Join(f.orientation->data(), 6));
    if (f.position && !f.functionalGroups)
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

inline void WriteFunctionalGroups(dicom::MCDicom& ds, const Fixture& f)
{
    std::vector<std::unique_ptr<dicom::MCDicomTag>> shared, perFrame, one;
    if (f.spacing)
        shared.push_back(Macro(0x0028, 0x9110, 0x0028, 0x0030, Join(f.spacing->data(), 2)));
    if (f.orientation)
        shared.push_back(Macro(0x0020, 0x9116, 0x0020, 0x0037, Join(f.orientation->data(), 6)));
    one.push_back(Item(std::move(shared)));
    ds.AttachTag(Sequence(0x5200, 0x9229, std::move(one)));
    for (int k = 0; f.position && k < std::max(1, f.frames); ++k) {
        std::array<double, 3> position = *f.position;
        position[2] += k;
        std::vector<std::unique_ptr<dicom::MCDicomTag>> groups;
        groups.push_back(Macro(0x0020, 0x9113, 0x0020, 0x0032, Join(position.data(), 3)));
        perFrame.push_back(Item(std::move(groups)));
    }
    ds.AttachTag(Sequence(0x5200, 0x9230, std::move(perFrame)));
}

// A `width` x `height` image of a centred ellipse of half widths `ax` columns and `ay` rows (1000
// inside, 0 around): a circle when the pixels' shape makes the two half widths equal lengths.
inline Fixture EllipseFixture(int width, int height, double ax, double ay)
{
    Fixture f;
    f.width = width;
    f.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = (x - (width - 1) / 2.0) / ax, v = (y - (height - 1) / 2.0) / ay;
            f.pixels.push_back(u * u + v * v <= 1 ? 1000 : 0);
        }
    return f;
}

// The bounding box of the largest bright patch of a picture of an EllipseFixture that stays clear
// of the picture's edges (the ellipse, not the paper around a page); empty when there is none.
inline QRect DrawnEllipse(const QImage& picture)
{
    for (const QRect& box : tavren::test::DrawnPatches(picture, [](QRgb c) { return qGray(c) > 128; }))
        if (box.left() > 0 && box.top() > 0 && box.right() < picture.width() - 1 && box.bottom() < picture.height() - 1)
            return box;
    return {};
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

enum class Harm { Cut, Zeroed, MiddleInverted, MiddleZeroed };

// The image's one fragment cut to half its length or overwritten with zeros, whole or in its
// middle third; or its middle third turned over bit by bit.
inline bool Damage(const std::string& from, const std::string& to, Harm harm)
{
    dicom::MCDicom ds;
    if (!ds.OpenDirect(from))
        return false;
    auto* pixels = static_cast<dicom::MCFrameDataTag*>(const_cast<dicom::MCDicomTag*>(ds.FindTag(0x7FE0, 0x0010)));
    if (!pixels || pixels->GetChildCount() != 2)
        return false;
    dicom::MCDicomTag* fragment = pixels->GetChild(1);
    std::vector<std::uint8_t> bytes(fragment->value.begin(), fragment->value.end());
    const std::size_t third = bytes.size() / 3;
    if (harm == Harm::Cut)
        bytes.resize(bytes.size() / 2 + bytes.size() / 2 % 2);
    else if (harm == Harm::Zeroed)
        std::fill(bytes.begin(), bytes.end(), 0);
    else
        for (std::size_t i = third; i < 2 * third; ++i)
            bytes[i] = harm == Harm::MiddleInverted ? static_cast<std::uint8_t>(bytes[i] ^ 0xFF) : 0;
    fragment->SetValueBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return ds.SaveFile(to);
}

// A 64x64 ramp compressed by the encoder command (with its options, e.g. "dcmcrle") into
// `whole`, and that file damaged into `damaged`. False when a step failed.
inline bool WriteDamaged(const std::string& plain, const char* encoder, Harm harm, const std::string& whole,
                         const std::string& damaged)
{
    Fixture f;
    f.width = f.height = 64;
    // Damage inside a stream wants a picture with texture, whose codes are many and long: in a
    // smooth ramp's few short codes any change soon makes a code no table holds.
    const bool textured = harm == Harm::MiddleInverted || harm == Harm::MiddleZeroed;
    for (int i = 0; i < 64 * 64; ++i) {
        const int x = i % 64, y = i / 64;
        f.pixels.push_back(static_cast<std::int16_t>(textured ? (x * 7 + y * 13 + x * y % 29 * 5) % 256 : 40 * x + 7 * y));
    }
    WriteFixture(plain, f);
    return std::system((std::string(encoder) + " '" + plain + "' '" + whole + "'").c_str()) == 0 &&
           Damage(whole, damaged, harm);
}

}  // namespace tavren::client::test
