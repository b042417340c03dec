#pragma once

// Toolkit side of DicomDataSet; included only by the layer's own sources.

#include "DicomDataSet.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include <memory>
#include <string>

#include "DicomPixelJob.h"
#include "DicomReceivedFile.h"

namespace tavren::dicom {

struct DicomDataSet::Impl {
  std::unique_ptr<DcmFileFormat> file = std::make_unique<DcmFileFormat>();
  DcmDataset* dataset() const { return file->getDataset(); }
  // Takes over a data set that the network layer received.
  void adopt(DcmDataset* received) { file = std::make_unique<DcmFileFormat>(received, OFFalse); }
  // The pixels being converted on the network worker, taken over at the first write in that
  // syntax.
  std::shared_ptr<DicomPixelJob> pixelJob;
  // Changes through setString/remove; the job's file holds the image as it was at changesAtJob.
  unsigned changes = 0;
  unsigned changesAtJob = 0;
  // A received image's data set as its bytes came over the network, in memory or in the file
  // they were written to as they came, with the transfer syntax and the SOP class and instance its
  // command named.
  std::shared_ptr<const DicomReceivedFile> received;
  // The file the data set's large values stay in until they are needed (the toolkit reads them
  // from it by name): kept for as long as this data set, or a copy of it, may read them.
  std::shared_ptr<const DicomReceivedFile> backing;
  // Why the last write could not bring the pixels into the syntax asked for (they were written
  // as they were); empty when it could.
  std::string conversionFailure;
};

// The Specific Character Set the item declares, trimmed; empty when none.
std::string trimmedCharset(DcmItem* item);
// The element's value as UTF-8 text, decoded by the character set that
// charsetHolder declares; empty for binary values.
std::string elementText(DcmElement* elem, DcmItem* charsetHolder);
// True when a text value of the item (or of its items) holds a byte above 127.
bool hasNonAsciiText(DcmItem* item);

}  // namespace tavren::dicom
