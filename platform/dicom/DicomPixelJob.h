#pragma once

// Converts a received image's pixels, and writes its file into memory, on the network worker
// while the owner's thread handles the image. The job works on its own copy of the image, so
// the two threads never share a toolkit object. When the owner writes the image in that
// syntax it takes the file as it is if it has not changed the image meanwhile; otherwise it
// takes the converted pixels (and the attributes the codec wrote) and writes the file itself.
// When the worker has not begun, the owner does the work. Included only by the layer's sources.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace tavren::dicom {

class DicomPixelJob {
 public:
  // Nothing when the data set has no pixels or already holds them in `target`.
  static std::shared_ptr<DicomPixelJob> start(DcmDataset& ds, E_TransferSyntax target);

  // Does the work unless another thread has begun; returns at once when one has.
  void runIfIdle();
  // Waits for the work (or does it). When it is for `target` and succeeded: hands out the file
  // when asked for (once; `ds` is left as it was and the job stays for a later write), else
  // moves the converted pixels into `ds` and returns true. False when `ds` was left as it was.
  bool takeInto(DcmDataset& ds, E_TransferSyntax target, std::string* file);

 private:
  enum class State { Idle, Running, Done };
  void work();

  std::mutex mutex_;
  std::condition_variable done_;
  std::atomic<State> state_{State::Idle};
  bool ok_ = false;
  E_TransferSyntax target_ = EXS_Unknown;
  DcmFileFormat copy_;
  std::string file_;
};

}  // namespace tavren::dicom
