#pragma once
// Whether a file is the image a road takes it for. Every road that copies or receives an image
// (the fetch by copy or by retrieve into the get folder and the cache, the exports) asks here
// before it counts the file as that image: a file cut short (where an element ends it still reads,
// as an image without its pixels or without its UIDs), a pipe, a link loop, or the file of another
// image in its place is no image of the row that named it.

#include <QString>

#include <string>

namespace tavren::dicom {
class DicomDataSet;
}

namespace tavren::client {

// What the archive's index says a file holds: a file read with other values is another image
// than the row that named it. An empty value is not compared. Keeper names where the values come
// from, as the failure says it ("... where the archive's index has ...").
struct ImageIdentity {
  QString PatientID, StudyUID, SeriesUID, InstanceUID;
  QString Keeper = QStringLiteral("the archive's index");
};

// A text value as the index keeps it: without the blanks (and, in a UID, the NUL) that pad it.
QString UnpaddedText(const std::string& value);

// What of the data set's identity differs from Expected ("Patient ID \"B\" where the archive's
// index has \"A\""); empty when nothing does. Case counts: the archive keys its patients so.
QString IdentityDifference(const dicom::DicomDataSet& data, const ImageIdentity& expected);

// Why a file is not a whole image, in the viewer's words; empty for one that reads whole and for
// one that is not there at all (whose road says "not found" itself). A pipe would block a copy, a
// link loop or a device never gives the image, and a file cut short or with fewer pixels than it
// declares would be taken for the image.
QString ImageFileProblem(const QString& file);
// The same, and also why it is not the image Expected names ("it holds SOP Instance UID ...").
QString ImageFileProblem(const QString& file, const ImageIdentity& expected);

}  // namespace tavren::client
