// Reading pydicom's bundled files: the element list agrees with dcmdump, resaving keeps every
// element, and damaged copies are refused or read without faults.
#include "platform/testing/TestSupport.h"
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <tuple>

#include "ByteBuilder.h"
#include "MCDicom.h"
#include "TestUtil.h"

using namespace tavren::dicom;
namespace fs = std::filesystem;

namespace {
using Row = std::tuple<int, uint16_t, uint16_t, std::string>;  // depth, group, element, length

// Asks the Python interpreter for the package directory and returns its first output line without
// the line end. An empty string stands for every failure.
std::string PydicomData() {
    std::FILE* p = popen(TAVREN_TEST_PYTHON " -c 'import pydicom.data as d; print(d.__path__[0])' 2>/dev/null", "r");
    if (!p) return {};
    char buf[512] = {0};
    // fgets returns null when nothing was printed, for example because the import failed.
    std::string out = std::fgets(buf, sizeof buf, p) ? buf : "";
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

bool HaveDcmdump() { return std::system("dcmdump --version >/dev/null 2>&1") == 0; }

// The element list dcmdump prints, without delimitation items; nullopt when dcmdump refuses.
std::optional<std::vector<Row>> Dcmdump(const std::string& path) {
    std::string cmd = "dcmdump -q -M '" + path + "' 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    std::string text;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
    // A failing exit status throws away whatever was printed, so that a partial list is never
    // compared.
    if (pclose(p) != 0) return std::nullopt;
    std::vector<Row> rows;
    // Holds the start of an element whose "#" column has not been reached yet.
    std::string pending;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(start, end - start);
        start = end + 1;
        // A value holding line breaks continues on the next lines until the "#" column.
        if (!pending.empty()) {
            pending += " " + l;
            if (l.find('#') == std::string::npos) continue;
            l = pending;
            pending.clear();
        } else if (l.find_first_not_of(' ') != std::string::npos && l[l.find_first_not_of(' ')] == '(' &&
                   l.find('#') == std::string::npos) {
            pending = l;
            continue;
        }
        // "  (gggg,eeee) VR value   # length, multiplicity name"
        const std::size_t indent = l.find_first_not_of(' ');
        // "(gggg,eeee)" has its comma 5 and its closing bracket 10 characters after the opening
        // one. Lines without this shape are passed over.
        if (indent == std::string::npos || l.size() < indent + 12 || l[indent] != '(' || l[indent + 5] != ',' ||
            l[indent + 10] != ')')
            continue;
        // Searched from the end because the value itself may contain a "#".
        const std::size_t hash = l.rfind('#');
        const std::size_t comma = hash == std::string::npos ? std::string::npos : l.find(',', hash);
        if (comma == std::string::npos) continue;
        std::string length = l.substr(hash + 1, comma - hash - 1);
        length.erase(0, length.find_first_not_of(' '));
        uint16_t g = uint16_t(std::stoul(l.substr(indent + 1, 4), nullptr, 16));
        uint16_t e = uint16_t(std::stoul(l.substr(indent + 6, 4), nullptr, 16));
        if (g == 0xFFFE && (e == 0xE00D || e == 0xE0DD)) continue;
        // dcmdump indents by two spaces per level, so half the indent is the depth. Its "u/l"
        // becomes the "u" that Collect writes for an undefined length.
        rows.emplace_back(int(indent / 2), g, e, length == "u/l" ? "u" : length);
    }
    return rows;
}

// Lists a parent before its children, which is the order dcmdump prints, so both lists can be
// compared row by row.
void Collect(const MCDicomTag* t, int depth, std::vector<Row>& rows) {
    rows.emplace_back(depth, t->group, t->element, t->IsUndefinedLength() ? "u" : std::to_string(t->GetLength()));
    for (const auto& c : t->children) Collect(c.get(), depth + 1, rows);
}

std::vector<Row> Ours(const MCDicom& ds) {
    std::vector<Row> rows;
    for (const auto& t : ds.Tags()) Collect(t.get(), 0, rows);
    return rows;
}

// DCMTK pads odd value lengths as it loads them; the file holds the odd length.
void AllowOddPadding(std::vector<Row>& theirs, const std::vector<Row>& ours) {
    // Rows are paired by position, up to the end of the shorter list.
    for (std::size_t i = 0; i < theirs.size() && i < ours.size(); ++i) {
        auto& [d, g, e, len] = theirs[i];
        const std::string& mine = std::get<3>(ours[i]);
        // Only a difference of exactly one above an odd length is forgiven: 5 here against 6
        // there. The tests for "u" have to come first, as stoul throws on it.
        if (len != "u" && mine != "u" && std::stoul(mine) % 2 == 1 && std::stoul(len) == std::stoul(mine) + 1)
            len = mine;
    }
}

class Fixtures : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = PydicomData();
        if (data_.empty() || !fs::exists(data_ + "/test_files"))
            TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
    }
    // Has no trailing slash; the tests add one before each name.
    std::string data_;
};

// Includes files that are meant to be refused, because agreeing on a refusal is tested as well.
const char* kRepresentative[] = {
    "test_files/CT_small.dcm",          "test_files/MR_small_bigendian.dcm", "test_files/MR_small_implicit.dcm",
    "test_files/ExplVR_BigEndNoMeta.dcm", "test_files/ExplVR_LitEndNoMeta.dcm", "test_files/JPEG2000.dcm",
    "test_files/MR_small_RLE.dcm",      "test_files/priv_SQ.dcm",            "test_files/nested_priv_SQ.dcm",
    "test_files/UN_sequence.dcm",       "test_files/image_dfl.dcm",          "test_files/SC_rgb_small_odd.dcm",
    "test_files/rtplan.dcm",            "test_files/meta_missing_tsyntax.dcm", "test_files/MR_truncated.dcm",
    "test_files/no_meta.dcm",           "test_files/test-SR.dcm",            "test_files/dicomdirtests/DICOMDIR", "test_files/dicomdirtests/DICOMDIR-nooffset",
    "charset_files/chrSQEncoding.dcm", "charset_files/chrX1.dcm", "test_files/waveform_ecg.dcm",
};
}  // namespace

TEST_F(Fixtures, ElementListsMatchDcmdump) {
    if (!HaveDcmdump()) TAVREN_MISSING_TOOL() << "dcmdump is not installed";
    int compared = 0;
    for (const char* name : kRepresentative) {
        const std::string path = data_ + "/" + name;
        // A file that is not installed is passed over here; the minimum count at the end keeps the
        // test from succeeding on too few.
        if (!fs::exists(path)) continue;
        auto theirs = Dcmdump(path);
        MCDicom ds;
        const bool read = ds.OpenDirect(path);
        // Both readers have to accept the file or both refuse it. A refused file does not add to
        // the count.
        ASSERT_EQ(read, theirs.has_value()) << name;
        if (!read) continue;
        std::vector<Row> ours = Ours(ds);
        AllowOddPadding(*theirs, ours);
        EXPECT_EQ(ours.size(), theirs->size()) << name;
        for (std::size_t i = 0; i < ours.size() && i < theirs->size(); ++i) {
            // Only the first difference is reported, since one extra or missing row shifts all
            // that follow.
            if (ours[i] == (*theirs)[i]) continue;
            ADD_FAILURE() << name << " row " << i << ": " << std::get<1>(ours[i]) << "," << std::get<2>(ours[i]) << " "
                          << std::get<3>(ours[i]) << " vs dcmdump " << std::get<1>((*theirs)[i]) << ","
                          << std::get<2>((*theirs)[i]) << " " << std::get<3>((*theirs)[i]);
            break;
        }
        ++compared;
    }
    EXPECT_GE(compared, 15);
}

TEST_F(Fixtures, ResavedCopiesReadBackTheSame) {
    if (std::system("command -v dcmftest >/dev/null 2>&1") != 0) TAVREN_MISSING_TOOL() << "dcmftest is not installed";
    std::string missing;
    for (const char* name : kRepresentative) {
        const std::string path = data_ + "/" + name;
        if (!fs::exists(path)) {
            // Collected and reported after the loop, so that the files which are present get
            // compared first.
            missing += std::string(" ") + name;
            continue;
        }
        MCDicom ds;
        if (!ds.OpenDirect(path)) {
            // A file cut short, and one with neither preamble nor meta header, are refused, as
            // dcmdump refuses them (see ElementListsMatchDcmdump); every other one is compared.
            const std::string n = name;
            if (n != "test_files/MR_truncated.dcm" && n != "test_files/no_meta.dcm") ADD_FAILURE() << name << " does not open";
            continue;
        }
        MemorySink sink;
        ASSERT_TRUE(ds.WriteToSink(sink)) << name;
        // After the write: defined item lengths are the ones written (a directory item that ran past
        // the end of its file is written with its true length).
        std::vector<Row> before;
        for (const auto& t : ds.Tags())
            if (t->element != 0) Collect(t.get(), 0, before);
        // dcmftest recognises only files with the preamble and the DICM mark, so datasets without
        // them skip this check.
        if (ds.part10) {
            const std::string copy = test::TempPath("resaved.dcm");
            std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(sink.bytes.data()),
                                                        std::streamsize(sink.bytes.size()));
            EXPECT_EQ(std::system(("dcmftest '" + copy + "' >/dev/null 2>&1").c_str()), 0) << name;
            fs::remove(copy);
        }
        MCDicom back;
        // The written bytes are read back from memory, which lets datasets without a meta header
        // take the same path.
        std::FILE* f = test::MemoryFile(std::string(sink.bytes.begin(), sink.bytes.end()));
        ASSERT_TRUE(back.ReadFromFileDirect(f)) << name;
        std::fclose(f);
        std::vector<Row> after;
        for (const auto& t : back.Tags())
            if (t->element != 0) Collect(t.get(), 0, after);
        // Group lengths inside items may be added or dropped; compare without them.
        auto strip = [](std::vector<Row>& rows) {
            // Group lengths at the top level were left out above; this removes those nested in
            // sequences, where Collect has listed them.
            rows.erase(std::remove_if(rows.begin(), rows.end(), [](const Row& r) { return std::get<2>(r) == 0; }),
                       rows.end());
        };
        strip(before);
        strip(after);
        EXPECT_EQ(after, before) << name;
    }
    if (!missing.empty()) TAVREN_MISSING_TOOL() << "pydicom's sample files are missing:" << missing;
}

// The results of the reads are ignored on purpose: a damaged file may be refused or partly read,
// and the test passes as long as no reader brings the process down.
TEST_F(Fixtures, DamagedCopiesAreRefusedOrReadSafely) {
    const char* names[] = {"test_files/CT_small.dcm", "test_files/rtplan.dcm", "test_files/JPEG2000.dcm",
                           "test_files/image_dfl.dcm", "test_files/nested_priv_SQ.dcm",
                           "test_files/ExplVR_BigEndNoMeta.dcm", "test_files/dicomdirtests/DICOMDIR"};
    // The fixed seed yields the same damage on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    int reads = 0;
    for (const char* name : names) {
        std::ifstream in(data_ + "/" + name, std::ios::binary);
        if (!in) continue;
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Sends one damaged copy through five ways of reading. Each gets a new dataset and a newly
        // opened file, so neither the position nor leftovers of one read affect the next.
        auto tryAll = [&](const std::string& copy) {
            for (int mode = 0; mode < 5; ++mode) {
                MCDicom ds;
                std::FILE* f = test::MemoryFile(copy);
                switch (mode) {
                case 0: ds.ReadFromFileDirect(f); break;
                case 1: ds.ReadFromMemory(f); break;
                case 2: ds.ReadHeaderFromFile(f); break;
                case 3: ds.ReadFromFileLazy(f); break;
                default: ds.ReadRawHeader(f); break;
                }
                // The dataset is still alive here and is destroyed after its file has been closed.
                std::fclose(f);
                ++reads;
            }
        };
        // Gives about 60 cuts whatever the size: 6000 bytes are cut every 100. At least 1 is
        // needed, because a step of 0 for a tiny file would never end the loop.
        const std::size_t step = std::max<std::size_t>(1, bytes.size() / 60);
        for (std::size_t cut = 0; cut < bytes.size(); cut += step) tryAll(bytes.substr(0, cut));
        for (int i = 0; i < 60; ++i) {
            std::string copy = bytes;
            // Flips one bit at each of four random places and leaves the size alone.
            for (int k = 0; k < 4; ++k) copy[rng() % copy.size()] ^= char(1u << (rng() % 8));
            tryAll(copy);
        }
        for (int i = 0; i < 20; ++i) {
            std::string copy = bytes;
            // 132 passes the preamble and the DICM mark. The remainder is below size - 136, so for
            // 1000 bytes the last start is 995 and the last byte written is 998. The file must be
            // longer than 136 bytes.
            std::size_t at = 132 + rng() % (copy.size() - 136);
            for (int k = 0; k < 4; ++k) copy[at + k] = char(0xFF);  // an enormous length somewhere
            tryAll(copy);
        }
    }
    // Each file accounts for about 140 copies read in five ways, some 700 reads, so at least two
    // of the files must have been found.
    EXPECT_GT(reads, 1000);
}
