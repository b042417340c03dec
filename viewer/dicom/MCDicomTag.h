#pragma once
// One data element of a data set: a value, a sequence of items, an item of elements, or the
// offset table and fragments of encapsulated Pixel Data.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "VRPadding.h"

namespace tavren::dicom {

// The failure raised by this library (allocation failures, file creation on save).
class MCDicomError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr uint32_t kUndefinedLength = 0xFFFFFFFFu;

class MCDicomTag {
public:
    MCDicomTag() = default;
    MCDicomTag(uint16_t group, uint16_t element) { ConstructForTag(group, element); }
    virtual ~MCDicomTag() = default;
    MCDicomTag(const MCDicomTag&) = delete;
    MCDicomTag& operator=(const MCDicomTag&) = delete;

    // Construction
    void ConstructForTag(uint16_t group, uint16_t element);
    bool ConstructWithValue(uint16_t group, uint16_t element, uint32_t length, const void* bytes);
    // Encodes UTF-8 text under the Specific Character Set `charset`, trimmed unless that empties it.
    bool ConstructFromText(uint16_t group, uint16_t element, std::string_view text, std::string_view charset,
                           bool keepMultipleValues = false);
    void CopyConstruct(const MCDicomTag& other) { CopyFrom(other); }
    virtual void Clear();

    // Value and lengths
    bool SetTagAndValue(uint16_t group, uint16_t element, uint32_t length, const void* bytes,
                        bool keepMultipleValues = false);
    void SetValueBytes(const void* bytes, uint32_t length);
    void SetLength(uint32_t length);
    // Brings a value of odd defined length to even length with `pad`, as every written value must be.
    void PadToEvenLength(uint8_t pad);
    bool AllocateValue(const void* bytes);
    void SetUInt16Value(const uint16_t* v);
    // The value length: long length when non-zero, else short length (may be undefined).
    uint32_t GetLength() const { return longLength != 0 ? longLength : shortLength; }
    // The value length as a byte count: the undefined length counts as none.
    uint32_t GetDataLength() const { return GetLength() == kUndefinedLength ? 0 : GetLength(); }
    bool IsUndefinedLength() const { return GetLength() == kUndefinedLength; }
    bool HasValue() const { return !value.empty(); }
    // Value bytes followed by one zero byte (zeros when there are no bytes).
    std::string GetValueString() const;

    // Dictionary
    void LookupVR();
    void LookupDescription();
    std::string GetVR() const;
    std::string GetVRText() const { return GetVR(); }
    std::string GetDescription() const;
    std::string GetDescriptionText() const;
    std::string_view OwnVR() const { return std::string_view(vr, vr[0] ? (vr[1] ? 2 : 1) : 0); }
    void SetOwnVR(std::string_view code);

    // Numbers
    int32_t GetInteger() const;
    // Like GetInteger, but a 2-byte binary value reads unsigned (US rows, columns and the like).
    int32_t GetUnsigned() const;
    double GetFloat() const;
    int32_t GetIntegerFromText() const;
    double GetDecimal() const;

    // Children
    bool AddItem(std::unique_ptr<MCDicomTag> child);
    bool SetChild(const MCDicomTag* element);
    MCDicomTag* GetChild(int index) const;
    int GetChildCount() const { return static_cast<int>(children.size()); }
    static void SetParents(std::vector<std::unique_ptr<MCDicomTag>>& kids, MCDicomTag* parent);
    // First element of item `itemIndex` with the given numbers (sequence access).
    MCDicomTag* FindInItem(int itemIndex, uint16_t element, uint16_t group) const;

    // Copy and comparison
    virtual void CopyFrom(const MCDicomTag& other);
    static bool IsEqual(const MCDicomTag* a, const MCDicomTag* b);

    // Fits the value to its VR (odd padding, maximum length, character rules).
    // `padChar` < 0 takes the padding byte from `table` (the element's own table when null).
    void PadValue(const MCVRPadding* table = nullptr, int padChar = -1, bool keepMultipleValues = false);

    // Display
    std::string GetDisplayVR();
    void GuessVR();
    // The value as UTF-8 display text under the data set's Specific Character Set.
    std::string GetValueText(std::string_view charset);
    // For a value whose bytes are not held (a reader of elements left it in the file): its length
    // and where it lies, "(N bytes at offset M, left in the file)"; empty for a value held.
    std::string ValueInFileText() const;
    // Text dump of the element and its descendants, one line per element, CR LF line ends.
    static void WriteText(std::string& out, MCDicomTag* element, int depth, std::string_view charset);

    virtual bool IsFrameData() const { return false; }

    uint16_t group = 0;
    uint16_t element = 0;
    char vr[3] = {0, 0, 0};
    char guessedVR[3] = {0, 0, 0};
    uint16_t shortLength = 0;
    uint32_t longLength = 0;
    std::vector<uint8_t> value;  // empty: no value bytes
    std::string description;
    uint64_t valueOffset = 0;
    std::vector<std::unique_ptr<MCDicomTag>> children;
    MCDicomTag* parent = nullptr;
    MCVRPadding padding;

protected:
    void CopyElementPart(const MCDicomTag& other);
    void StoreLengthInUse(uint32_t length);
};

int32_t ParseIntegerString(const char* text);
double ParseDecimalString(const char* text);
// `value` as one Decimal String value in the C locale: by `format` ("%f", "%e" or "%E"), else,
// where that text would pass the value's 16 characters or round a value other than 0 to 0, by
// the most significant digits that fit.
std::string FormatDecimalString(double value, const char* format);

}  // namespace tavren::dicom
