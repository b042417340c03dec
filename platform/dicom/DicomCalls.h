#pragma once

// Single DICOM calls that open an association of their own, do one thing and
// close it again, blocking the caller; every wait is bounded by the timeout.

#include "DicomTypes.h"

#include <string>

namespace tavren::dicom {

// A verification (C-ECHO). Code 0 on success; otherwise the peer's status, or
// UnableToProcess when no association came about, with the reason.
DicomStatus DicomVerify(const DicomNode& node, const std::string& callingAe, int timeoutSeconds = 10);

// Stores one file, or one data set held in memory (the caller's copy is left
// as it is), and returns the peer's status with its Error Comment, or
// UnableToProcess with the reason when it could not be sent.
DicomStatus DicomSendFile(const DicomNode& node, const std::string& callingAe, const std::string& path,
                          int timeoutSeconds = 30);
DicomStatus DicomSendDataSet(const DicomNode& node, const std::string& callingAe, const DicomDataSet& dataSet,
                             int timeoutSeconds = 30);

// The name the toolkit gives a UID ("MRImageStorage"), or the UID itself when it names none.
std::string DicomUidName(const std::string& uid);

// A new UID under the suite's configured root.
std::string DicomNewUID();
// The suite's configured UID root, for UIDs a caller derives itself.
std::string DicomUIDRoot();
// 96 bits of the SHA-256 digest of `seed` as one decimal UID component: what a caller appends to
// the root where the same thing must get the same UID at every query and after every restart.
std::string DicomDigestComponent(const std::string& seed);

}  // namespace tavren::dicom
