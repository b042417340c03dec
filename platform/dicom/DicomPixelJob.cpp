#include "DicomPixelJob.h"

#include "DicomNetUtil.h"
#include "DicomSpinWait.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>

#include <vector>

namespace tavren::dicom {

namespace {

// What the codecs read or write besides the Image Pixel attributes (group 0028).
const DcmTagKey kCodecAttributes[] = {DCM_SpecificCharacterSet, DCM_ImageType,          DCM_SOPClassUID,
                                      DCM_SOPInstanceUID,       DCM_DerivationDescription, DCM_DerivationCodeSequence,
                                      DCM_PixelData};

bool codecAttribute(const DcmTagKey& key) {
  if (key.getGroup() == 0x0028) return true;
  for (const auto& k : kCodecAttributes)
    if (k == key) return true;
  return false;
}

}  // namespace

std::shared_ptr<DicomPixelJob> DicomPixelJob::start(DcmDataset& ds, E_TransferSyntax target) {
  if (target == EXS_Unknown || !ds.tagExists(DCM_PixelData)) return nullptr;
  if (ds.getCurrentXfer() == target) return nullptr;
  // Pixels too large to convert in memory are left to the owner's write, which keeps them as
  // they are.
  if (!tooLargeToConvert(pixelBytesInMemory(&ds)).empty()) return nullptr;
  auto job = std::make_shared<DicomPixelJob>();
  job->target_ = target;
  *job->copy_.getDataset() = ds;
  return job;
}

void DicomPixelJob::work() {
  DcmDataset* ds = copy_.getDataset();
  bool ok = false;
  try {
    ok = convertDataSet(ds, target_, 0) && fileBytes(copy_, target_, file_, nullptr);
  } catch (...) {
    // The owner converts by itself.
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ok_ = ok;
    state_ = State::Done;
  }
  done_.notify_all();
}

void DicomPixelJob::runIfIdle() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Idle) return;
    state_ = State::Running;
  }
  work();
}

bool DicomPixelJob::takeInto(DcmDataset& ds, E_TransferSyntax target, std::string* file) {
  if (target != target_) return false;
  runIfIdle();
  {
    // The worker is at it and may be about done with a small image.
    spinBriefly([&] { return state_.load() == State::Done; });
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return state_ == State::Done; });
    if (!ok_) return false;
  }
  if (file && !file_.empty()) {
    // The file as it stands; the image itself takes the converted pixels only if it is
    // written again.
    *file = std::move(file_);
    file_.clear();
    return false;
  }
  // The codec's attributes replace the received ones (also those it removed), so that the
  // image is written as converting it in place would have written it.
  DcmDataset& converted = *copy_.getDataset();
  std::vector<DcmTagKey> received;
  for (unsigned long i = 0; i < ds.card(); ++i)
    if (DcmElement* e = ds.getElement(i); e && codecAttribute(e->getTag())) received.push_back(e->getTag());
  for (const auto& key : received)
    if (!converted.tagExists(key)) delete ds.remove(key);
  for (unsigned long i = 0; i < converted.card();) {
    DcmElement* e = converted.getElement(i);
    if (!e || !codecAttribute(e->getTag())) {
      ++i;
      continue;
    }
    converted.remove(e);
    if (ds.insert(e, OFTrue).bad()) delete e;
  }
  return true;
}

}  // namespace tavren::dicom
