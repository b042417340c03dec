#pragma once
// The keys of a worklist query matched against one registration, as the suite's archive matches
// its query keys: an absent or empty key, and a key of stars only, match every registration; "*"
// stands for any run of characters and "?" for one; case and leading and trailing blanks do not
// count; a "\" between values matches any of them. A person name with a wildcard and no "^" is
// matched against the whole name ("BROWN*" finds BROWN^ALICE); otherwise each component of the
// key against the same component of the name, an empty component matching any. Dates and times
// match a single value or a range ("a-b", "a-", "-b"), ends included.
//
// Matched: Patient ID, Patient's Name and Accession Number at the top level; the Scheduled
// Procedure Step Start Date and Time at the top level and in the step item, against the moment
// the answer carries. A registration records no modality, station or performing physician: those
// keys select nothing, as the worklist server answers an order whose modality it does not hold.

#include "RegistrationData.h"

#include "platform/dicom/DicomDataSet.h"

#include <QDateTime>
#include <QString>

namespace tavren::client {

// One text key against one value; see above.
bool WorklistTextKeyMatches(const QString& key, const QString& value);
// One person-name key against a name as DICOM writes it (components joined by "^").
bool WorklistNameKeyMatches(const QString& key, const QString& name);

// Whether the registration answers the request (`requestItem`: the request's first Scheduled
// Procedure Step item) when stamped with `scheduled`. False with `error` set when a date or time
// key is no date or time.
bool RegistrationAnswersKeys(const RegistrationRow& row, const QString& answeredName,
                             const dicom::DicomDataSet& request, const dicom::DicomDataSet& requestItem,
                             const QDateTime& scheduled, QString* error);

}  // namespace tavren::client
