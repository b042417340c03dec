#include "DicomCodecs.h"

#include "Jpeg2000Codec.h"
#include "JpegLosslessCodec.h"
#include "RleLosslessCodec.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrleerg.h>
// Colour images reach the toolkit's JPEG encoder through its image classes, which know colour
// only once this header's registration object exists in the program. Nothing else pulls the
// colour library in, so without it RGB frames were refused or not, depending on what the linker
// happened to keep.
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdlib>
#include <mutex>

namespace tavren::dicom {

void registerDicomCodecs() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The first codec that takes a conversion does it: the lossless JPEG syntaxes go to our
    // own codec, the toolkit's JPEG builds keep the lossy ones. The archive keys images on
    // their SOP Instance UID, so a conversion never makes a new one.
    JpegLosslessCodec::registerCodec();
    DJDecoderRegistration::registerCodecs();
    DJEncoderRegistration::registerCodecs(ECC_lossyYCbCr, EUC_never);
    DJLSDecoderRegistration::registerCodecs();
    DJLSEncoderRegistration::registerCodecs(0, 0, 0, 0, OFTrue, 0, OFTrue, EJLSUC_never);
    RleLosslessCodec::registerCodec();
    DcmRLEEncoderRegistration::registerCodecs(OFFalse);
    Jpeg2000Codec::registerCodec();
    // The toolkit reads this when it sets up a connection; the layer also
    // sets the socket option itself, this covers any socket it opens first.
    ::setenv("TCP_NODELAY", "1", 1);
    // The layer reports through its own log callbacks; the toolkit's console
    // logger keeps to warnings and errors.
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
  });
}

}  // namespace tavren::dicom
