#pragma once

// The print service user: one association to a film printer carrying the normalised requests
// of Basic Grayscale Print Management (N-GET, N-CREATE, N-SET, N-ACTION, N-DELETE). Each call
// blocks until its answer came or the timeout passed; nothing waits longer. Use one object from
// one thread; an object dropped while open aborts its association.

#include "DicomDataSet.h"
#include "DicomTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavren::dicom {

namespace PrintSopClass {
inline constexpr const char* GrayscaleMeta = "1.2.840.10008.5.1.1.9";
inline constexpr const char* Printer = "1.2.840.10008.5.1.1.16";
inline constexpr const char* PrinterInstance = "1.2.840.10008.5.1.1.17";  // the well-known printer
inline constexpr const char* FilmSession = "1.2.840.10008.5.1.1.1";
inline constexpr const char* FilmBox = "1.2.840.10008.5.1.1.2";
inline constexpr const char* GrayscaleImageBox = "1.2.840.10008.5.1.1.4";
}  // namespace PrintSopClass

// The answer to one normalised request. Without an answer (no association, a dropped or silent
// peer) answered is false, status is UnableToProcess and errorComment says why.
struct DicomNAnswer {
  bool answered = false;
  uint16_t status = Status::UnableToProcess;
  std::string errorComment;         // the peer's Error Comment (0000,0902), or our reason
  // The attributes the peer names with its status: its Offending Element (0000,0901) and
  // Attribute Identifier List (0000,1005), each as (group << 16 | element); empty when it named none.
  std::vector<uint32_t> attributeIdentifiers;
  std::string affectedInstanceUid;  // the answer's, else the instance the request named
  DicomDataSet dataSet;             // the answer's attribute list; empty when it sent none
  bool ok() const { return answered && !isFailureStatus(status); }
};

class DicomPrintConnection {
 public:
  // Every wait (connect, association, each answer) gives up after timeoutSeconds.
  explicit DicomPrintConnection(int timeoutSeconds = 30);
  ~DicomPrintConnection();
  DicomPrintConnection(const DicomPrintConnection&) = delete;
  DicomPrintConnection& operator=(const DicomPrintConnection&) = delete;

  // A context the next open proposes, with its transfer syntaxes in the caller's order. Without
  // any, open proposes the Grayscale Meta SOP Class in implicit, explicit little and explicit big
  // endian.
  void addPresentationContext(const std::string& abstractSyntax, const std::vector<std::string>& transferSyntaxes);

  // Code 0 once the printer accepted the association; otherwise UnableToProcess with the
  // reason (refused, nothing listening, no context accepted).
  DicomStatus open(const DicomNode& printer, const std::string& callingAe);
  bool isOpen() const;

  // attributes: (group << 16 | element) of each attribute asked for; none: all of them.
  DicomNAnswer nGet(const std::string& sopClass, const std::string& sopInstance,
                    const std::vector<uint32_t>& attributes = {});
  // An empty sopInstance gets a new UID of the suite's root, named in the answer.
  DicomNAnswer nCreate(const std::string& sopClass, const std::string& sopInstance, const DicomDataSet& attributes);
  DicomNAnswer nSet(const std::string& sopClass, const std::string& sopInstance, const DicomDataSet& modifications);
  // actionInformation may be empty (a film box's print action carries none).
  DicomNAnswer nAction(const std::string& sopClass, const std::string& sopInstance, uint16_t actionTypeId,
                       const DicomDataSet& actionInformation = DicomDataSet());
  DicomNAnswer nDelete(const std::string& sopClass, const std::string& sopInstance);

  // An orderly release; the association is gone afterwards either way.
  DicomStatus release();
  void abort();

  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
};

}  // namespace tavren::dicom
