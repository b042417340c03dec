// The deep comparison of two elements that the file comparison and its report colour by.
#include "viewer/imaging/MCDicomFile.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "MCFrameDataTag.h"

#include <cstring>

namespace tavren::imaging {

namespace {

bool SameBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::uint32_t length) {
    // A value shorter than its length field (a lenient read) is compared as far as both reach,
    // and then only when both hold the same number of bytes.
    if (a.size() != b.size()) return false;
    const std::size_t n = std::min<std::size_t>(length, a.size());
    return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

bool SameFrames(const dicom::MCFrameDataTag& a, const dicom::MCFrameDataTag& b) {
    if (a.GetFrameCount() != b.GetFrameCount()) return false;
    for (std::uint32_t i = 0; i < a.GetFrameCount(); ++i) {
        const std::uint32_t n = a.GetFrameLength(i);
        if (n != b.GetFrameLength(i)) return false;
        if (n && std::memcmp(a.GetFrame(i), b.GetFrame(i), n) != 0) return false;
    }
    return true;
}

}  // namespace

bool MCDicomFile::CompareTags(MCDicomFile* leftFile, const dicom::MCDicomTag* left, MCDicomFile* rightFile,
                              const dicom::MCDicomTag* right) {
    if (!leftFile || !left || !rightFile || !right) return false;
    if (left->group != right->group || left->element != right->element) return false;
    if (!dicom::VREquals(left->GetVR(), right->GetVR())) return false;
    if (left->GetLength() != right->GetLength()) return false;
    if (left->GetChildCount() != right->GetChildCount()) return false;
    for (int i = 0; i < left->GetChildCount(); ++i)
        if (!CompareTags(leftFile, left->GetChild(i), rightFile, right->GetChild(i))) return false;
    if (left->GetDataLength() != 0 && left->HasValue() && right->HasValue())
        return SameBytes(left->value, right->value, left->GetDataLength());
    // Native Pixel Data is held frame by frame rather than as one value.
    if (left->IsFrameData() && right->IsFrameData())
        return SameFrames(static_cast<const dicom::MCFrameDataTag&>(*left),
                          static_cast<const dicom::MCFrameDataTag&>(*right));
    return true;
}

}  // namespace tavren::imaging
