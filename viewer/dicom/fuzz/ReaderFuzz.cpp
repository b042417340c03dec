// Feeds arbitrary bytes to every reading mode and writes back what was read; then reads them as
// a file on disk, with the Pixel Data's fragments read from the file and left there for a caller.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "MCDicom.h"

using namespace tavren::dicom;

// Runs the input through four reading modes over a memory stream, then through two opens of a real
// file, with a fresh data set each time so that no state carries over. A refused read is a normal
// outcome, and the result is 0 on every path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    for (int mode = 0; mode < 4; ++mode) {
        // Casting away const is acceptable because the stream is opened for reading only.
        std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (!f) return 0;
        MCDicom ds;
        bool ok = false;
        switch (mode) {
        case 0: ok = ds.ReadFromFileDirect(f); break;
        case 1: ok = ds.ReadFromMemory(f); break;
        case 2: ok = ds.ReadFromFileLazy(f); break;
        default: ok = ds.ReadRawHeader(f); break;
        }
        std::fclose(f);
        // Only a successful direct read goes on to be written out and rendered as text.
        if (ok && mode == 0) {
            MemorySink sink;
            ds.WriteToSink(sink);
            std::string text;
            const std::string charset = ds.GetSpecificCharacterSet();
            for (const auto& t : ds.Tags()) MCDicomTag::WriteText(text, t.get(), -1, charset);
        }
    }
    // The process id keeps fuzzers running side by side off each other's file. The name is made
    // once, and each input overwrites the file.
    static const std::string path = "/tmp/viewer_dicom_reader_fuzz_" + std::to_string(::getpid()) + ".dcm";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    const bool written = std::fwrite(data, 1, size, out) == size;
    std::fclose(out);
    if (!written) return 0;
    for (bool defer : {false, true}) {
        MCDicom ds;
        ds.deferFragments = defer;
        // Goes on to the next pass instead of returning, so the file is still removed at the end.
        if (!ds.OpenDirect(path)) continue;
        if (const MCDicomTag* pixels = ds.FindTag(0x7FE0, 0x0010)) {
            std::vector<uint8_t> scratch;
            volatile uint8_t seen = 0;
            for (const auto& item : pixels->children) {
                const uint8_t* bytes = nullptr;
                std::size_t length = 0;
                // Touching the last byte shows whether the reported length really lies within
                // readable memory, and the volatile target keeps the compiler from dropping the
                // read.
                if (ds.FragmentBytes(item.get(), scratch, bytes, length) && length > 0) seen = seen ^ bytes[length - 1];
            }
        }
        ds.LoadDeferredFragments();
        MemorySink sink;
        ds.WriteToSink(sink);
    }
    std::remove(path.c_str());
    return 0;
}
