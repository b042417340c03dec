#pragma once
// The rules behind result entry's printing and HIS hand-off, without widgets: the copies box,
// the report's two detail lines taken from the image, and the HIS revenue of a modality.

#include <QString>

#include <cstdint>
#include <utility>

namespace tavren::client {
class DicomImage;
}

namespace tavren::client::resultentry {

// The number of copies a copies text asks for: its leading number rounded half to even ("2.5"
// gives 2, "3.5" gives 4, "abc" gives 0). Throws ClientError beyond the range of a copy count.
std::int16_t PrintCopies(const QString& copiesText);

// The copies box after "-", "+" and leaving it: the box holds 1 or more; a fraction typed in
// stays until it is printed.
QString CopiesMinus(const QString& copiesText);
QString CopiesPlus(const QString& copiesText);
QString CopiesLeft(const QString& copiesText);

// Details1 and Details2 of the result report: the first two comma-separated parts of the image's
// Patient's Address; without an address part, the first Medical Alert. No image gives two
// empty lines.
std::pair<QString, QString> ReportDetails(const DicomImage* image);
std::pair<QString, QString> ReportDetails(const QString& patientAddress, const QString& firstMedicalAlert);

// The RevenueID (as text) of the first HIS revenue row whose DICOMModality contains the modality,
// or "" when none does. Throws ClientError when the table cannot be read.
QString RevenueIDOfModality(const QString& modality);

}  // namespace tavren::client::resultentry
