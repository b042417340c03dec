/*
 * Turns the tags of a parsed DICOM data set into Qt values. A DicomAttributes reads from a whole
 * data set or from the children of one sequence item and hands out DicomAttribute objects, which
 * decode the tag's bytes by VR anew on each request. The tag pointers are bare, so the owner
 * pointer is handed on from object to object, down through DataSets(), to keep the parsed data
 * alive. The character set travels the same way.
 */
#include "client/imaging/DicomAttributes.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "MCDicom.h"
#include "platform/text/ValueText.h"

#include <cstring>

namespace tavren::client {

namespace {

// Reads the bytes as packed T values in the host's byte order. A tail shorter than T is dropped: 5
// bytes read as 16-bit numbers give 2 values.
template <typename T>
QVariantList Numbers(const std::vector<std::uint8_t>& bytes)
{
    QVariantList out;
    for (std::size_t at = 0; at + sizeof(T) <= bytes.size(); at += sizeof(T)) {
        T v;
        // Copied rather than cast, since the byte buffer need not be aligned for T.
        std::memcpy(&v, bytes.data() + at, sizeof(T));
        if constexpr (std::is_floating_point_v<T>)
            out.push_back(static_cast<double>(v));
        else
            out.push_back(static_cast<qlonglong>(v));
    }
    return out;
}

// A tag without a VR counts as UN.
std::string VrOf(const dicom::MCDicomTag* tag)
{
    std::string vr = tag->GetVR();
    return vr.empty() ? std::string("UN") : vr;
}

// The Specific Character Set an item declares, else the enclosing one.
std::string ItemCharset(const dicom::MCDicomTag* item, const std::string& outer)
{
    for (const auto& c : item->children)
        if (c && c->group == 0x0008 && c->element == 0x0005)
            return c->GetValueString().c_str();
    return outer;
}

}  // namespace

DicomAttribute::DicomAttribute(std::shared_ptr<const void> owner, const dicom::MCDicomTag* tag, std::uint16_t group,
                               std::uint16_t element, std::string charset)
    : owner_(std::move(owner)), tag_(tag), group_(group), element_(element), charset_(std::move(charset))
{
}

bool DicomAttribute::IsSequence() const { return tag_ && dicom::VREquals(VrOf(tag_), "SQ"); }

QVariantList DicomAttribute::Values() const
{
    QVariantList out;
    if (!tag_ || IsSequence())
        return out;
    const std::string vr = VrOf(tag_);
    const std::vector<std::uint8_t>& bytes = tag_->value;
    using dicom::VREquals;
    if (dicom::IsTextVR(vr)) {
        const std::string raw(bytes.begin(), bytes.end());
        // Decoded before the split: in some multi-byte character sets the second byte of a
        // character can equal a backslash, and splitting the raw bytes would cut it in two.
        const QString text = QString::fromStdString(dicom::DecodeValueText(raw, charset_));
        // Long texts keep their backslashes: only the short text VRs carry several values.
        const bool multi = !(VREquals(vr, "LT") || VREquals(vr, "ST") || VREquals(vr, "UT"));
        const QStringList parts = multi ? text.split(QLatin1Char('\\')) : QStringList{text};
        for (const QString& p : parts) {
            const QString trimmed = p.trimmed();
            // An empty part stays an empty text instead of becoming 0, so the places of the others
            // hold: 1\\3 gives 1, an empty text and 3.
            if (VREquals(vr, "IS") && !trimmed.isEmpty())
                out.push_back(trimmed.toLongLong());
            else if (VREquals(vr, "DS") && !trimmed.isEmpty())
                out.push_back(trimmed.toDouble());
            else
                out.push_back(VREquals(vr, "UI") ? QString(trimmed).remove(QChar(0)) : trimmed);
        }
        // Splitting an empty text still yields one empty part. It is dropped when the element has
        // no bytes, so the count is 0; a value of spaces alone keeps its one empty text.
        if (out.size() == 1 && out.front().toString().isEmpty() && bytes.empty())
            out.clear();
        return out;
    }
    // An AT value comes out as two numbers, group then element, so a single tag reference counts
    // as 2 values.
    if (VREquals(vr, "US") || VREquals(vr, "AT"))
        return Numbers<std::uint16_t>(bytes);
    if (VREquals(vr, "SS"))
        return Numbers<std::int16_t>(bytes);
    if (VREquals(vr, "UL"))
        return Numbers<std::uint32_t>(bytes);
    if (VREquals(vr, "SL"))
        return Numbers<std::int32_t>(bytes);
    if (VREquals(vr, "FL") || VREquals(vr, "OF"))
        return Numbers<float>(bytes);
    if (VREquals(vr, "FD") || VREquals(vr, "OD"))
        return Numbers<double>(bytes);
    // The remaining VRs give their bytes undecoded, as one value whatever their length.
    if (!bytes.empty())
        out.push_back(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    return out;
}

int DicomAttribute::ValueCount() const { return static_cast<int>(Values().size()); }

// The type of the result depends on the count: an invalid QVariant for none, the bare value for
// one, a list for more.
QVariant DicomAttribute::Value() const
{
    const QVariantList values = Values();
    if (values.isEmpty())
        return {};
    if (values.size() == 1)
        return values.front();
    return values;
}

QVariant DicomAttribute::ValueAt(int index) const
{
    const QVariantList values = Values();
    // Index 1 is the first value; 0, a negative index or one past the end gives an invalid
    // QVariant.
    return index >= 1 && index <= values.size() ? values.at(index - 1) : QVariant();
}

DicomDataSets DicomAttribute::DataSets() const
{
    DicomDataSets sets;
    if (!IsSequence())
        return sets;
    for (const auto& item : tag_->children)
        if (item && item->group == 0xFFFE && item->element == 0xE000)
            sets.Add(DicomDataSet(DicomAttributes(owner_, nullptr, item.get(), ItemCharset(item.get(), charset_))));
    return sets;
}

QString DicomAttribute::Description() const
{
    // A tag that is present describes itself; an absent one is looked up by its numbers, and an
    // unknown one gives an empty text.
    if (tag_)
        return QString::fromStdString(tag_->GetDescription());
    return QString::fromStdString(dicom::LookupTagName(group_, element_).value_or(std::string()));
}

DicomAttributes::DicomAttributes(std::shared_ptr<const void> owner, const dicom::MCDicom* dataSet,
                                 const dicom::MCDicomTag* item, std::string charset)
    : owner_(std::move(owner)), dataSet_(dataSet), item_(item), charset_(std::move(charset))
{
}

int DicomAttributes::Count() const
{
    // The data set takes precedence over the item; with neither, the count is 0.
    if (dataSet_)
        return dataSet_->GetTagCount();
    return item_ ? item_->GetChildCount() : 0;
}

DicomAttribute DicomAttributes::ItemAt(int index) const
{
    const dicom::MCDicomTag* tag = nullptr;
    // The range check also guards the pointers: with neither source set, Count() is 0 and item_ is
    // not followed.
    if (index >= 1 && index <= Count())
        tag = dataSet_ ? dataSet_->GetTagAt(index - 1) : item_->GetChild(index - 1);
    if (!tag)
        return {};
    return DicomAttribute(owner_, tag, tag->group, tag->element, charset_);
}

DicomAttribute DicomAttributes::Item(std::uint16_t group, std::uint16_t element) const
{
    const dicom::MCDicomTag* tag = nullptr;
    if (dataSet_) {
        tag = dataSet_->FindTag(group, element);
    } else if (item_) {
        for (const auto& c : item_->children)
            if (c && c->group == group && c->element == element) {
                tag = c.get();
                break;
            }
    }
    // The numbers asked for are kept even when nothing was found, so an absent attribute still
    // answers Group(), Element() and Description(). ItemAt() gives a blank attribute instead.
    return DicomAttribute(owner_, tag, group, element, charset_);
}

DicomDataSet DicomDataSets::Item(int index) const
{
    return index >= 1 && index <= Count() ? items_[static_cast<std::size_t>(index - 1)] : DicomDataSet();
}

}  // namespace tavren::client
