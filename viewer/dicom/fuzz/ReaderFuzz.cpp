// Feeds arbitrary bytes to every reading mode and writes back what was read.
#include <cstdint>
#include <cstdio>

#include "MCDicom.h"

using namespace tavren::dicom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    for (int mode = 0; mode < 4; ++mode) {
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
        if (ok && mode == 0) {
            MemorySink sink;
            ds.WriteToSink(sink);
            std::string text;
            const std::string charset = ds.GetSpecificCharacterSet();
            for (const auto& t : ds.Tags()) MCDicomTag::WriteText(text, t.get(), -1, charset);
        }
    }
    return 0;
}
