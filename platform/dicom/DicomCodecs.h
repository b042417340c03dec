#pragma once

namespace tavren::dicom {

// Registers the JPEG, JPEG-LS, RLE and JPEG 2000 codecs with the toolkit once
// per process; every entry point of the layer calls it, so callers need not.
void registerDicomCodecs();

}  // namespace tavren::dicom
