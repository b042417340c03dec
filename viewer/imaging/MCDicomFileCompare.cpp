// The deep comparison of two elements that the file comparison and its report colour by.
#include "viewer/imaging/MCDicomFile.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "MCFrameDataTag.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavren::imaging {

namespace {

bool SameBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::uint32_t length) {
    // A value shorter than its length field (a lenient read) is compared as far as both reach,
    // and then only when both hold the same number of bytes.
    if (a.size() != b.size()) return false;
    const std::size_t n = std::min<std::size_t>(length, a.size());
    return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

// Values a reader left in their files (MCDicom::leaveLargeValues) are read a piece at a time, so
// comparing two files of several GiB holds a piece of each.
bool SameValueBytes(const dicom::MCDicom& leftSet, const dicom::MCDicomTag& left, const dicom::MCDicom& rightSet,
                    const dicom::MCDicomTag& right, std::uint64_t length) {
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    std::vector<std::uint8_t> a(static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece))), b(a.size());
    for (std::uint64_t at = 0; at < length;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(a.size(), length - at));
        if (!leftSet.ValueBytes(&left, at, a.data(), n) || !rightSet.ValueBytes(&right, at, b.data(), n) ||
            std::memcmp(a.data(), b.data(), n) != 0)
            return false;
        at += n;
    }
    return true;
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
    if (leftFile->dicom.IsValueInFile(left) || rightFile->dicom.IsValueInFile(right))
        return SameValueBytes(leftFile->dicom, *left, rightFile->dicom, *right, left->GetDataLength());
    if (left->GetDataLength() != 0 && left->HasValue() && right->HasValue())
        return SameBytes(left->value, right->value, left->GetDataLength());
    // Native Pixel Data is held frame by frame rather than as one value.
    if (left->IsFrameData() && right->IsFrameData())
        return SameFrames(static_cast<const dicom::MCFrameDataTag&>(*left),
                          static_cast<const dicom::MCFrameDataTag&>(*right));
    return true;
}

}  // namespace tavren::imaging
