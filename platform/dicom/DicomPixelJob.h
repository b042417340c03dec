#pragma once

// Converts a received image's pixels on the network worker while the owner's thread handles
// the rest of the image. The job works on its own copy of the pixels and of the attributes
// that describe them (and that the codecs read or write), so the two threads never share a
// toolkit object. The owner takes the result over when it writes the image in that syntax, or
// converts by itself when the worker has not begun. Included only by the layer's own sources.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace tavren::dicom {

class DicomPixelJob {
 public:
  // Nothing when the data set has no pixels or already holds them in `target`.
  static std::shared_ptr<DicomPixelJob> start(DcmDataset& ds, E_TransferSyntax target);

  // Converts unless another thread has begun; returns at once when one has.
  void runIfIdle();
  // Waits for the conversion (or runs it) and, when it is for `target` and succeeded, moves
  // its result into `ds`. False when `ds` was left as it was.
  bool takeInto(DcmDataset& ds, E_TransferSyntax target);

 private:
  enum class State { Idle, Running, Done };
  void convert();

  std::mutex mutex_;
  std::condition_variable done_;
  State state_ = State::Idle;
  bool ok_ = false;
  E_TransferSyntax target_ = EXS_Unknown;
  DcmDataset scratch_;
  std::vector<DcmTagKey> copied_;
};

}  // namespace tavren::dicom
