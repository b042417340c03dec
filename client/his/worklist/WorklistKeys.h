#pragma once
// The keys of a worklist query matched against one registration: the Patient ID and Accession
// Number with case, the Patient's Name without, each as platform/dicom/DicomKeyMatch.h tells.
// Dates and times match a single value or a range ("a-b", "a-", "-b"), ends included.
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

// Whether the registration answers the request (`requestItem`: the request's first Scheduled
// Procedure Step item) when stamped with `scheduled`. False with `error` set when a date or time
// key is no date or time.
bool RegistrationAnswersKeys(const RegistrationRow& row, const QString& answeredName,
                             const dicom::DicomDataSet& request, const dicom::DicomDataSet& requestItem,
                             const QDateTime& scheduled, QString* error);

}  // namespace tavren::client
