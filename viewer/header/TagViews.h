#pragma once
// What the header lists decide without a window: which tab and filter admit an element, which
// view a double-click opens, and the values the numeric view lists.

#include "MCDicomTag.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavren::header {

enum HeaderTab { kTabAll = 0, kTabPatient = 1, kTabStudy = 2, kTabPhysician = 3, kTabImage = 4 };

bool IsStudyTag(std::uint16_t group, std::uint16_t element);
bool IsPhysicianTag(std::uint16_t group, std::uint16_t element);
bool IsImageLevelTag(std::uint16_t group, std::uint16_t element);
// Elements 0000 and 0001 are on no tab but "All".
bool TabAdmits(int tab, std::uint16_t group, std::uint16_t element);
// "Hide zero length fields" passes an undefined length; "Hide private fields" drops odd groups.
bool FiltersAdmit(const dicom::MCDicomTag& tag, bool hideZeroLength, bool hidePrivate);

// The Length column: "FFFFFFFF" for the undefined length, else the decimal length.
std::string LengthText(const dicom::MCDicomTag& tag);

enum class TagView { None, Sequence, Binary, Numeric };
// The view a double-click opens. `implicitVR`: the data set's encoding (an undefined length there
// marks a sequence); `textNumbers`: IS and DS count as numeric (the header list, not the item list).
TagView RouteTag(const dicom::MCDicomTag& tag, bool implicitVR, bool textNumbers);

struct NumericValues {
    std::string caption;  // "Signed Short" ...
    std::vector<std::string> items;
};
// The numeric view of an element; nothing for an element whose VR is not numeric.
std::optional<NumericValues> NumericValuesOf(dicom::MCDicomTag* tag);

// The value the header list hands back on OK: at most 511 characters, a leading double quote and
// then a trailing one dropped.
std::string ChosenValue(const std::string& valueText);

}  // namespace tavren::header
