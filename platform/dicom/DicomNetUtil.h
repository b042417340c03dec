#pragma once

// Toolkit helpers shared by the listener and the outgoing side.

#include "DicomTypes.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace tavren::dicom {

// The socket of an association, or -1.
int associationSocket(T_ASC_Association* assoc);

// Nagle's algorithm makes a peer sending many small images wait on delayed
// acknowledgements; every association turns it off on its socket.
void disableNagle(T_ASC_Association* assoc);

// A peer that keeps Nagle's algorithm writes its answer in two parts, the second held back until
// the first is acknowledged: the next data that arrives is acknowledged at once rather than after
// the delayed-acknowledgement wait (some 40 ms an answer). Set again before each answer awaited.
void acknowledgeAtOnce(T_ASC_Association* assoc);

// A blocking read on the association gives up after `seconds` of silence (the read fails and
// the association is aborted), as a non-blocking one with that timeout would.
void setReceiveTimeout(T_ASC_Association* assoc, int seconds);

// Aborts the association without waiting for the peer to close its end, as the toolkit would
// (up to its ACSE timeout): a peer that has gone silent never does, and the association's
// worker and slot would wait on it long after the association was over.
OFCondition abortAssociationNow(T_ASC_Association* assoc);

// Transfer syntaxes accepted for storage, in order of preference.
const std::vector<std::string>& storageTransferSyntaxes();
// Uncompressed syntaxes, for the query, retrieve and verification services.
const std::vector<std::string>& uncompressedTransferSyntaxes();

// Storage classes an association proposes before it knows the files.
const std::vector<std::string>& commonStorageSopClasses();
// Every storage class the toolkit knows, the common ones first and then those a radiology study
// most likely holds beside them (dose reports, the enhanced and tomosynthesis images): a peer
// that sends what it chooses (a C-GET) gets as many of them as an association has room for.
const std::vector<std::string>& retrievableStorageSopClasses();

// Brings the pixel data into the given syntax (through the uncompressed form
// where needed). False when the data set cannot be written in it, with the codec's reason in
// `why` when one was given.
bool convertDataSet(DcmDataset* ds, E_TransferSyntax target, int quality, std::string* why = nullptr);

// The Part 10 file of `file` in the given syntax (a new meta header), as bytes. False with the
// toolkit's reason.
bool fileBytes(DcmFileFormat& file, E_TransferSyntax xfer, std::string& bytes, std::string* error);
// The same handed to `sink` a piece at a time, values the toolkit left in their file read from
// there a piece at a time too: the whole file is never in memory. A sink that fails (false)
// ends the writing; false then too, without a reason of the toolkit's.
bool writeFileBytes(DcmFileFormat& file, E_TransferSyntax xfer, const std::function<bool(const char*, std::size_t)>& sink,
                    std::string* error);
// The same for any object written by `write` (its own write to the stream, with the cache).
bool writeObjectBytes(DcmObject& object, const std::function<OFCondition(DcmOutputStream&, DcmWriteCache*)>& write,
                      const std::function<bool(const char*, std::size_t)>& sink, std::string* error);

// The bytes a conversion of the data set's pixels holds in memory: the larger of their stored
// length and their decoded size (rows, columns, samples, bytes per sample and frames).
uint64_t pixelBytesInMemory(DcmDataset* ds);
// Whether bringing pixels from one syntax into another codes them again (rather than only
// writing them with other value representations).
bool recodesPixels(E_TransferSyntax from, E_TransferSyntax to);
// Why pixels of that many bytes are not converted, or empty when they may be.
std::string tooLargeToConvert(uint64_t pixelBytes);

// A status detail data set holding the Error Comment, or null when empty.
std::unique_ptr<DcmDataset> makeStatusDetail(const std::string& errorComment);

// Answers the C-STORE request `req` with `status` and, where given, its Error Comment.
OFCondition sendStoreAnswer(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, const T_DIMSE_C_StoreRQ& req,
                            unsigned short status, const std::string& errorComment);

std::string conditionText(const OFCondition& cond);

}  // namespace tavren::dicom
