#pragma once
// The attributes of an image as the client reads them: by group and element, with one value,
// several values or, for a sequence, the data sets of its items. Every object here keeps the
// image's data set alive, so an attribute read from an image stays valid after the image goes.

#include "platform/dicom/DicomTags.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

namespace tavren::dicom {
class MCDicom;
class MCDicomTag;
}  // namespace tavren::dicom

namespace tavren::client {

class DicomDataSets;
class DicomAttributes;

// One attribute; an absent one answers Exists() false and an empty value.
class DicomAttribute {
public:
    DicomAttribute() = default;
    DicomAttribute(std::shared_ptr<const void> owner, const dicom::MCDicomTag* tag, std::uint16_t group,
                   std::uint16_t element, std::string charset);

    std::uint16_t Group() const { return group_; }
    std::uint16_t Element() const { return element_; }
    bool Exists() const { return tag_ != nullptr; }
    bool IsSequence() const;
    bool IsMultiValued() const { return ValueCount() > 1; }
    int ValueCount() const;
    // Text VRs give text, number VRs numbers, OB/OW/UN the bytes; several values give a list.
    // A sequence gives nothing here: its items are in DataSets().
    QVariant Value() const;
    // Value `index` (1-based) of a multi-valued element; empty past the last.
    QVariant ValueAt(int index) const;
    DicomDataSets DataSets() const;
    // The data dictionary's description of the tag.
    QString Description() const;

private:
    QVariantList Values() const;

    std::shared_ptr<const void> owner_;
    const dicom::MCDicomTag* tag_ = nullptr;
    std::uint16_t group_ = 0;
    std::uint16_t element_ = 0;
    std::string charset_;
};

// The elements of a data set (the image's, or an item of a sequence).
class DicomAttributes {
public:
    DicomAttributes() = default;
    DicomAttributes(std::shared_ptr<const void> owner, const dicom::MCDicom* dataSet, const dicom::MCDicomTag* item,
                    std::string charset);

    int Count() const;
    // Element `index` (1-based) in tag order.
    DicomAttribute ItemAt(int index) const;
    DicomAttribute Item(std::uint16_t group, std::uint16_t element) const;
    DicomAttribute Item(dicom::DicomTag tag) const { return Item(tag.group, tag.element); }
    bool Exists(std::uint16_t group, std::uint16_t element) const { return Item(group, element).Exists(); }

private:
    std::shared_ptr<const void> owner_;
    const dicom::MCDicom* dataSet_ = nullptr;
    const dicom::MCDicomTag* item_ = nullptr;
    std::string charset_;
};

class DicomDataSet {
public:
    DicomDataSet() = default;
    explicit DicomDataSet(DicomAttributes attributes) : attributes_(std::move(attributes)) {}
    const DicomAttributes& Attributes() const { return attributes_; }

private:
    DicomAttributes attributes_;
};

class DicomDataSets {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // Item `index` from 1; an empty data set past the last.
    DicomDataSet Item(int index) const;
    void Add(DicomDataSet set) { items_.push_back(std::move(set)); }

private:
    std::vector<DicomDataSet> items_;
};

}  // namespace tavren::client

Q_DECLARE_METATYPE(tavren::client::DicomDataSets)
