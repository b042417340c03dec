#pragma once

// Every command and data set that comes from a peer, on any association of this layer, is taken
// in as bytes and checked (DataSetScan) before the toolkit parses it: its parser follows a data
// set's nesting on the stack of the thread that reads it, and a peer's command or answer nested a
// hundred thousand levels deep would end the whole program, listener and requester alike. Nothing
// here calls the toolkit's own DIMSE receive routines, which parse as they read.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrma.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <functional>
#include <memory>
#include <string>

namespace tavren::dicom {

// Why a data set that arrived whole is not used: `problem` follows "the data set cannot be read: ",
// `comment` is an Error Comment of at most 64 characters. Both empty when it was read.
struct DicomUnreadable {
  std::string problem;
  std::string comment;
  bool any() const { return !problem.empty(); }
};

// The next command on the association, as the toolkit's DIMSE_receiveCommand gives it (the same
// conditions for a timeout, a release or an abort by the peer), read as bytes and checked first.
// A command that fails the check or cannot be parsed gives DIMSE_PARSEFAILED, whose text (and
// *problem) says why; the association is then out of step and is to be aborted. statusDetail,
// where asked for, gets the status detail elements of a response (Error Comment, Offending
// Element, Error ID, Attribute Identifier List), or null when it has none.
OFCondition receiveCheckedCommand(T_ASC_Association* assoc, T_DIMSE_BlockingMode blocking, int timeoutSeconds,
                                  T_ASC_PresentationContextID* presId, T_DIMSE_Message* msg,
                                  DcmDataset** statusDetail = nullptr, std::string* problem = nullptr);

// The data set that follows a command. A bad condition: nothing usable arrived (the association
// failed). A good one with a null data set: it arrived whole but fails the check or cannot be
// parsed, as `unreadable` says; the association is still in step. The bytes as they arrived and
// their transfer syntax land in `bytes` and `transferSyntax` where those are given.
OFCondition receiveCheckedDataSet(T_ASC_Association* assoc, T_DIMSE_BlockingMode blocking, int timeoutSeconds,
                                  T_ASC_PresentationContextID* presId, std::unique_ptr<DcmDataset>& dataSet,
                                  DicomUnreadable& unreadable, std::string* bytes = nullptr,
                                  std::string* transferSyntax = nullptr);

// A data set received as bytes in the given syntax: checked, then parsed; null with the reason in
// `unreadable` when it fails either.
std::unique_ptr<DcmDataset> parseCheckedDataSet(const std::string& bytes, const std::string& transferSyntax,
                                                DicomUnreadable& unreadable);

class DicomReceivedFile;

// A received data set (see DicomReceivedFile): one held in memory as parseCheckedDataSet reads it;
// one kept in its file checked there the same way, then parsed from the file with every value of
// more than a few kilobytes (the pixels among them) left in it, read from it when it is needed.
// Null with the reason in `unreadable` when it fails either.
std::unique_ptr<DcmFileFormat> parseReceivedFile(const DicomReceivedFile& file, DicomUnreadable& unreadable);

// A request whose C-CANCEL may come between the responses to sub-operations sent on the same
// association (a C-GET's C-STOREs): the request's message ID, and whether its cancel came.
struct DicomCancelWatch {
  DIC_US messageId = 0;
  bool seen = false;
};

// Waits for the response of the given kind to request `messageId`; a data set that comes with it
// is checked and dropped. A response of another kind, or to another request, is a failure whose
// text says so. With `cancel`, a C-CANCEL of the watched request that comes first is noted
// there and the response still awaited.
OFCondition receiveCheckedResponse(T_ASC_Association* assoc, int timeoutSeconds, T_DIMSE_Command expected,
                                   DIC_US messageId, T_DIMSE_Message& response,
                                   std::unique_ptr<DcmDataset>& statusDetail, DicomCancelWatch* cancel = nullptr);

// Sends a C-ECHO and waits for its answer: its status and its Error Comment, where it gave one.
OFCondition checkedEcho(T_ASC_Association* assoc, int timeoutSeconds, DIC_US& status, std::string& errorComment);

// Whether the peer has sent the C-CANCEL of request `messageId` on the context, as the toolkit's
// DIMSE_checkForCancelRQ tells it (a good condition when it has), without waiting for one.
OFCondition checkedCancel(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, DIC_US messageId);

// A stream for the toolkit's receive into a file that hands each piece it writes to `sink`.
std::unique_ptr<DcmOutputStream> sinkStream(std::function<void(const char*, std::size_t)> sink);
// One that appends what it writes to `out`.
std::unique_ptr<DcmOutputStream> appendingStream(std::string& out);

}  // namespace tavren::dicom
