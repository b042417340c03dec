// zvtool: the viewer's DICOM core on the command line, for scripts and checks.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "MCDicom.h"

using namespace tavren::dicom;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: zvtool tags FILE\n"
                 "       zvtool dump FILE\n"
                 "       zvtool resave IN OUT\n");
    return 2;
}

bool Load(MCDicom& ds, const std::string& path) {
    if (ds.OpenDirect(path)) return true;
    std::fprintf(stderr, "zvtool: cannot read %s as DICOM\n", path.c_str());
    return false;
}

void PrintTags(const MCDicomTag* el, int depth) {
    std::string vr = el->GetVR();
    if (vr.empty()) vr = "--";
    char line[96];
    if (el->IsUndefinedLength())
        std::snprintf(line, sizeof line, "%d (%04x,%04x) %s u\n", depth, el->group, el->element, vr.c_str());
    else
        std::snprintf(line, sizeof line, "%d (%04x,%04x) %s %u\n", depth, el->group, el->element, vr.c_str(),
                      el->GetLength());
    std::fputs(line, stdout);
    for (const auto& c : el->children)
        if (c) PrintTags(c.get(), depth + 1);
}

int Tags(const std::string& path) {
    MCDicom ds;
    if (!Load(ds, path)) return 1;
    for (const auto& t : ds.Tags()) PrintTags(t.get(), 0);
    return 0;
}

int Dump(const std::string& path) {
    MCDicom ds;
    if (!Load(ds, path)) return 1;
    std::string out;
    const std::string charset = ds.GetSpecificCharacterSet();
    for (const auto& t : ds.Tags()) MCDicomTag::WriteText(out, t.get(), -1, charset);
    // The dump file of the program ends its lines with CR LF; on a terminal plain LF reads better.
    std::string lf;
    lf.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) lf += out[i];
    std::fwrite(lf.data(), 1, lf.size(), stdout);
    return 0;
}

int Resave(const std::string& in, const std::string& out) {
    MCDicom ds;
    if (!Load(ds, in)) return 1;
    try {
        ds.SaveFile(out);
    } catch (const MCDicom::MCError& e) {
        std::fprintf(stderr, "zvtool: %s: %s\n", out.c_str(), e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string verb = argv[1];
    try {
        if (verb == "tags" && argc == 3) return Tags(argv[2]);
        if (verb == "dump" && argc == 3) return Dump(argv[2]);
        if (verb == "resave" && argc == 4) return Resave(argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zvtool: %s\n", e.what());
        return 1;
    }
    return Usage();
}
