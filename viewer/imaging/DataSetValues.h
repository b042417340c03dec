#pragma once
// Short forms for setting one text or one US value in a data set, as the save path and the
// tests that build small data sets need them.

#include "MCDicom.h"
#include "platform/dicom/DicomTags.h"

#include <cstdint>

namespace tavren::imaging {

inline void SetTextValue(dicom::MCDicom& ds, std::uint16_t group, std::uint16_t element, const char* text)
{
    dicom::MCDicomTag el;
    el.ConstructFromText(group, element, text, "");
    ds.SetTag(&el);
}

inline void SetTextValue(dicom::MCDicom& ds, dicom::DicomTag tag, const char* text)
{
    SetTextValue(ds, tag.group, tag.element, text);
}

inline void SetUSValue(dicom::MCDicom& ds, std::uint16_t group, std::uint16_t element, std::uint16_t value)
{
    dicom::MCDicomTag el(group, element);
    el.SetUInt16Value(&value);
    ds.SetTag(&el);
}

inline void SetUSValue(dicom::MCDicom& ds, dicom::DicomTag tag, std::uint16_t value)
{
    SetUSValue(ds, tag.group, tag.element, value);
}

}  // namespace tavren::imaging
