/*
 * Turns one raw frame into a JPEG-LS stream by way of a DICOM data set. The samples, cut to their
 * stored precision, go into a scratch data set, the toolkit recodes that set in a JPEG-LS transfer
 * syntax, and the single fragment it makes is copied out. The encoder must be registered before
 * the recoding, so an accepted call passes through the once-only registration first.
 */
#include "viewer/imaging/codecs/JpegLsCodec.h"

#include <cstring>
#include <mutex>
#include <new>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmjpls/djencode.h"
#include "dcmtk/dcmjpls/djrparam.h"

namespace tavren::imaging {

namespace {

void RegisterEncoder()
{
    // Callers that arrive together wait here until the first registration has finished.
    static std::once_flag once;
    // The toolkit keeps one registration per process: these are the values the network layer
    // registers with (no new UIDs, one fragment a frame, offset table), so whichever side comes
    // first, both get the same encoder.
    std::call_once(once, [] { DJLSEncoderRegistration::registerCodecs(0, 0, 0, 0, OFTrue, 0, OFTrue, EJLSUC_never); });
}

}  // namespace

bool JpegLsEncodeMemory(const std::uint8_t* pixels, int width, int height, int samples, int bitsAllocated,
                        int bitsStored, int nearLossless, std::vector<std::uint8_t>& out)
{
    out.clear();
    // Rows and Columns are 16-bit attributes, so a side above 65535 would be cut by the casts
    // below.
    if (!pixels || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || (samples != 1 && samples != 3) ||
        (bitsAllocated != 8 && bitsAllocated != 16) || bitsStored < 2 || bitsStored > bitsAllocated ||
        nearLossless < 0 || nearLossless > 255)
        return false;
    try {
        RegisterEncoder();
        // Widened before multiplying: 65535 x 65535 x 3 is 12884508675, more than 32 bits hold.
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                  static_cast<std::size_t>(samples);
        // A scratch data set holding the frame natively; the toolkit codes whole data sets.
        DcmDataset scratch;
        scratch.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(height));
        scratch.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(width));
        scratch.putAndInsertUint16(DCM_SamplesPerPixel, static_cast<Uint16>(samples));
        scratch.putAndInsertString(DCM_PhotometricInterpretation, samples == 3 ? "RGB" : "MONOCHROME2");
        if (samples == 3)
            scratch.putAndInsertUint16(DCM_PlanarConfiguration, 0);
        scratch.putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(bitsAllocated));
        scratch.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(bitsStored));
        scratch.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bitsStored - 1));
        // Signed samples are coded as their stored bit patterns.
        scratch.putAndInsertUint16(DCM_PixelRepresentation, 0);
        // For 12 stored bits this is 0x0FFF, so a signed -1 held as 0xFFFF goes in as 0x0FFF; for
        // 16 bits nothing changes.
        const unsigned mask = (1u << bitsStored) - 1u;
        if (bitsAllocated == 8) {
            std::vector<Uint8> bytes(pixels, pixels + count);
            for (Uint8& b : bytes)
                b = static_cast<Uint8>(b & mask);
            scratch.putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(count));
        } else {
            std::vector<Uint16> words(count);
            // Copied bytewise because `pixels` need not be aligned for 16-bit reads.
            std::memcpy(words.data(), pixels, count * sizeof(Uint16));
            for (Uint16& w : words)
                w = static_cast<Uint16>(w & mask);
            scratch.putAndInsertUint16Array(DCM_PixelData, words.data(), static_cast<unsigned long>(count));
        }
        const DJLSRepresentationParameter parameter(static_cast<Uint16>(nearLossless), nearLossless == 0);
        const E_TransferSyntax syntax = nearLossless == 0 ? EXS_JPEGLSLossless : EXS_JPEGLSLossy;
        if (scratch.chooseRepresentation(syntax, &parameter).bad())
            return false;
        DcmElement* element = nullptr;
        if (scratch.findAndGetElement(DCM_PixelData, element).bad() || !element)
            return false;
        // Item 0 is the offset table and item 1 the frame's data, so two items mean an unsplit
        // frame. The lookup uses the parameter the representation was made with.
        DcmPixelSequence* fragments = nullptr;
        if (static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(syntax, &parameter, fragments).bad() ||
            !fragments || fragments->card() != 2)
            return false;
        DcmPixelItem* item = nullptr;
        Uint8* bytes = nullptr;
        if (fragments->getItem(item, 1).bad() || !item || item->getUint8Array(bytes).bad() || !bytes)
            return false;
        // The item's bytes belong to `scratch` and go with it on return, hence the copy.
        out.assign(bytes, bytes + item->getLength());
        return !out.empty();
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

}  // namespace tavren::imaging
