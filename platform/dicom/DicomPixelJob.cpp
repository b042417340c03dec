#include "DicomPixelJob.h"

#include "DicomNetUtil.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>

namespace tavren::dicom {

namespace {

// Besides the Image Pixel attributes (group 0028), what the codecs look at or change.
const DcmTagKey kAlsoCopied[] = {DCM_SpecificCharacterSet, DCM_ImageType,          DCM_SOPClassUID,
                                 DCM_SOPInstanceUID,       DCM_DerivationDescription, DCM_DerivationCodeSequence,
                                 DCM_PixelData};

bool copied(const DcmTagKey& key) {
  if (key.getGroup() == 0x0028) return true;
  for (const auto& k : kAlsoCopied)
    if (k == key) return true;
  return false;
}

}  // namespace

std::shared_ptr<DicomPixelJob> DicomPixelJob::start(DcmDataset& ds, E_TransferSyntax target) {
  if (target == EXS_Unknown || !ds.tagExists(DCM_PixelData)) return nullptr;
  if (ds.getCurrentXfer() == target) return nullptr;
  auto job = std::make_shared<DicomPixelJob>();
  job->target_ = target;
  for (unsigned long i = 0; i < ds.card(); ++i) {
    DcmElement* e = ds.getElement(i);
    if (!e || !copied(e->getTag())) continue;
    auto* copy = OFstatic_cast(DcmElement*, e->clone());
    if (!copy || job->scratch_.insert(copy, OFTrue).bad()) {
      delete copy;
      return nullptr;
    }
    job->copied_.push_back(e->getTag());
  }
  job->scratch_.updateOriginalXfer();
  return job;
}

void DicomPixelJob::convert() {
  const bool ok = convertDataSet(&scratch_, target_, 0);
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
  convert();
}

bool DicomPixelJob::takeInto(DcmDataset& ds, E_TransferSyntax target) {
  if (target != target_) return false;
  runIfIdle();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return state_ == State::Done; });
    if (!ok_) return false;
  }
  // The converted attributes replace the received ones; what the codec removed goes too.
  for (const auto& key : copied_) {
    DcmElement* converted = nullptr;
    if (scratch_.findAndGetElement(key, converted).good() && converted) {
      scratch_.remove(converted);
      if (ds.insert(converted, OFTrue).bad()) {
        delete converted;
        return false;
      }
    } else {
      delete ds.remove(key);
    }
  }
  while (scratch_.card() > 0) {
    DcmElement* added = scratch_.remove(0UL);
    if (!added) break;
    if (ds.insert(added, OFTrue).bad()) delete added;
  }
  return true;
}

}  // namespace tavren::dicom
