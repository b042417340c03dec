/*
 * Defines a two-number tag value and a table of compile-time constants built from it, kept in
 * ascending order of group and then element. The constants are inline, so the source files that
 * include the header share one object per tag. A constant carries no value type or multiplicity:
 * the code that reads an attribute has to know both.
 */
#pragma once
// The attributes the suite reads and writes by name, each tag written once. Code above the DICOM
// layer names a tag here (`tags::PatientID`) rather than spelling its group and element; the
// data set, the query and the helpers that take a tag take a DicomTag. Add a tag here when a
// new one is needed. Plain C++: the viewer's cores may use it too.

#include <cstdint>

namespace tavren::dicom {

// An aggregate, filled by position as group, then element. Swapped numbers still compile and may
// name another attribute: {0x0010, 0x0020} is PatientID, {0x0020, 0x0010} is StudyID. A constant
// above 0xFFFF in the braces does not compile.
struct DicomTag {
  std::uint16_t group = 0;
  std::uint16_t element = 0;
  // Compares both numbers, and != follows from it. No ordering is defined, so a std::map keyed by
  // tag needs its own comparator.
  friend constexpr bool operator==(DicomTag, DicomTag) = default;
};

namespace tags {

inline constexpr DicomTag ReferencedFileID{0x0004, 0x1500};
// Governs how the text values of the data set are decoded; changing it without converting them
// garbles names.
inline constexpr DicomTag SpecificCharacterSet{0x0008, 0x0005};
inline constexpr DicomTag ImageType{0x0008, 0x0008};
inline constexpr DicomTag InstanceCreationDate{0x0008, 0x0012};
inline constexpr DicomTag InstanceCreationTime{0x0008, 0x0013};
inline constexpr DicomTag SOPClassUID{0x0008, 0x0016};
inline constexpr DicomTag SOPInstanceUID{0x0008, 0x0018};
inline constexpr DicomTag StudyDate{0x0008, 0x0020};
inline constexpr DicomTag SeriesDate{0x0008, 0x0021};
inline constexpr DicomTag AcquisitionDate{0x0008, 0x0022};
inline constexpr DicomTag ContentDate{0x0008, 0x0023};
inline constexpr DicomTag AcquisitionDateTime{0x0008, 0x002A};
inline constexpr DicomTag StudyTime{0x0008, 0x0030};
inline constexpr DicomTag SeriesTime{0x0008, 0x0031};
inline constexpr DicomTag AcquisitionTime{0x0008, 0x0032};
inline constexpr DicomTag ContentTime{0x0008, 0x0033};
inline constexpr DicomTag AccessionNumber{0x0008, 0x0050};
// Belongs to a query or retrieve identifier, not to a stored image.
inline constexpr DicomTag QueryRetrieveLevel{0x0008, 0x0052};
inline constexpr DicomTag Modality{0x0008, 0x0060};
inline constexpr DicomTag ModalitiesInStudy{0x0008, 0x0061};
inline constexpr DicomTag ConversionType{0x0008, 0x0064};
inline constexpr DicomTag Manufacturer{0x0008, 0x0070};
inline constexpr DicomTag InstitutionName{0x0008, 0x0080};
inline constexpr DicomTag ReferringPhysicianName{0x0008, 0x0090};
inline constexpr DicomTag CodeMeaning{0x0008, 0x0104};
inline constexpr DicomTag StationName{0x0008, 0x1010};
inline constexpr DicomTag StudyDescription{0x0008, 0x1030};
inline constexpr DicomTag SeriesDescription{0x0008, 0x103E};
inline constexpr DicomTag PerformingPhysicianName{0x0008, 0x1050};
inline constexpr DicomTag OperatorsName{0x0008, 0x1070};
inline constexpr DicomTag ManufacturerModelName{0x0008, 0x1090};
inline constexpr DicomTag ReferencedStudySequence{0x0008, 0x1110};
inline constexpr DicomTag ReferencedSOPInstanceUID{0x0008, 0x1155};
inline constexpr DicomTag PatientName{0x0010, 0x0010};
inline constexpr DicomTag PatientID{0x0010, 0x0020};
inline constexpr DicomTag PatientBirthDate{0x0010, 0x0030};
inline constexpr DicomTag PatientSex{0x0010, 0x0040};
inline constexpr DicomTag OtherPatientIDs{0x0010, 0x1000};
inline constexpr DicomTag PatientAge{0x0010, 0x1010};
inline constexpr DicomTag PatientWeight{0x0010, 0x1030};
inline constexpr DicomTag PatientAddress{0x0010, 0x1040};
inline constexpr DicomTag BodyPartExamined{0x0018, 0x0015};
inline constexpr DicomTag SliceThickness{0x0018, 0x0050};
// Measured from centre to centre, so it can differ from SliceThickness: 5 mm slices spaced 6 mm
// apart leave a 1 mm gap.
inline constexpr DicomTag SpacingBetweenSlices{0x0018, 0x0088};
inline constexpr DicomTag ProtocolName{0x0018, 0x1030};
inline constexpr DicomTag PatientPosition{0x0018, 0x5100};
inline constexpr DicomTag StudyInstanceUID{0x0020, 0x000D};
inline constexpr DicomTag SeriesInstanceUID{0x0020, 0x000E};
inline constexpr DicomTag StudyID{0x0020, 0x0010};
inline constexpr DicomTag SeriesNumber{0x0020, 0x0011};
inline constexpr DicomTag AcquisitionNumber{0x0020, 0x0012};
inline constexpr DicomTag InstanceNumber{0x0020, 0x0013};
inline constexpr DicomTag PatientOrientation{0x0020, 0x0020};
inline constexpr DicomTag ImagePositionPatient{0x0020, 0x0032};
inline constexpr DicomTag ImageOrientationPatient{0x0020, 0x0037};
inline constexpr DicomTag FrameOfReferenceUID{0x0020, 0x0052};
inline constexpr DicomTag Laterality{0x0020, 0x0060};
inline constexpr DicomTag SliceLocation{0x0020, 0x1041};
inline constexpr DicomTag NumberOfSeriesRelatedInstances{0x0020, 0x1209};
inline constexpr DicomTag SamplesPerPixel{0x0028, 0x0002};
inline constexpr DicomTag PhotometricInterpretation{0x0028, 0x0004};
// Matters only when SamplesPerPixel is above 1: 0 stores RGBRGB, 1 stores each colour as its own
// plane. A codec may change it along with the pixel layout, so the two must be kept in step.
inline constexpr DicomTag PlanarConfiguration{0x0028, 0x0006};
// Held as text, and commonly absent from single-frame images.
inline constexpr DicomTag NumberOfFrames{0x0028, 0x0008};
inline constexpr DicomTag Rows{0x0028, 0x0010};
inline constexpr DicomTag Columns{0x0028, 0x0011};
// The distance between rows comes first, then that between columns: 0.5\0.25 means pixels 0.5 mm
// high and 0.25 mm wide.
inline constexpr DicomTag PixelSpacing{0x0028, 0x0030};
inline constexpr DicomTag BitsAllocated{0x0028, 0x0100};
inline constexpr DicomTag BitsStored{0x0028, 0x0101};
// Counted from zero: 12 bits stored from bit 0 upwards give 11.
inline constexpr DicomTag HighBit{0x0028, 0x0102};
// 1 means two's complement: with 12 bits stored, 0xFFF is -1 rather than 4095.
inline constexpr DicomTag PixelRepresentation{0x0028, 0x0103};
inline constexpr DicomTag RequestingPhysician{0x0032, 0x1032};
inline constexpr DicomTag RequestedProcedureDescription{0x0032, 0x1060};
inline constexpr DicomTag AdmissionID{0x0038, 0x0010};
inline constexpr DicomTag CurrentPatientLocation{0x0038, 0x0300};
inline constexpr DicomTag ScheduledProcedureStepStartDate{0x0040, 0x0002};
inline constexpr DicomTag ScheduledProcedureStepStartTime{0x0040, 0x0003};
inline constexpr DicomTag ScheduledProcedureStepDescription{0x0040, 0x0007};
// In a worklist entry the step's start date, start time and description sit inside this sequence's
// item, so a lookup at the top level misses them.
inline constexpr DicomTag ScheduledProcedureStepSequence{0x0040, 0x0100};
inline constexpr DicomTag RequestedProcedureID{0x0040, 0x1001};
inline constexpr DicomTag RequestedProcedurePriority{0x0040, 0x1003};
inline constexpr DicomTag PatientTransportArrangements{0x0040, 0x1004};
inline constexpr DicomTag ConfidentialityConstraintOnPatientDataDescription{0x0040, 0x3001};
// The high group number places it after the other attributes here, so a header can be read without
// its pixels.
inline constexpr DicomTag PixelData{0x7FE0, 0x0010};

}  // namespace tags

}  // namespace tavren::dicom
