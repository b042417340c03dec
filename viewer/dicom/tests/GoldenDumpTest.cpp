// Text dumps of pydicom's character-set fixtures against reviewed golden files, and the decoded
// names against what pydicom decodes.
#include "platform/testing/TestSupport.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "MCDicom.h"

using namespace tavren::dicom;
namespace fs = std::filesystem;

namespace {
std::string Shell(const std::string& cmd) {
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string CharsetFiles() {
    std::string dir = Shell(TAVREN_TEST_PYTHON " -c 'import pydicom.data as d; print(d.__path__[0])' 2>/dev/null");
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
    return dir.empty() ? dir : dir + "/charset_files";
}

std::string Dump(const MCDicom& ds) {
    std::string out;
    const std::string charset = ds.GetSpecificCharacterSet();
    for (const auto& t : ds.Tags()) MCDicomTag::WriteText(out, t.get(), -1, charset);
    return out;
}

// pydicom leaves out the pad blank and empty trailing groups of a name.
std::string Normalised(std::string name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '=')) name.pop_back();
    return name;
}
}  // namespace

TEST(GoldenDump, CharacterSetFixtures) {
    const std::string dir = CharsetFiles();
    if (dir.empty() || !fs::exists(dir)) TAVREN_MISSING_TOOL() << "pydicom's charset files are not installed";
    const std::string golden = std::string(TAVREN_SOURCE_DIR) + "/viewer/dicom/tests/golden/";
    // Latin-1, UTF-8, Japanese ISO 2022 (three groups), Korean (whole value and per group)
    for (const char* name : {"chrFren", "chrX1", "chrH31", "chrKoreanMulti", "chrI2", "chrSQEncoding1"}) {
        MCDicom ds;
        ASSERT_TRUE(ds.OpenDirect(dir + "/" + name + ".dcm")) << name;
        std::ifstream in(golden + name + ".txt", std::ios::binary);
        ASSERT_TRUE(in) << name;
        const std::string expected((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(Dump(ds), expected) << name;

        const std::string theirs = Shell(TAVREN_TEST_PYTHON " -c \"import pydicom; d = pydicom.dcmread('" + dir + "/" +
                                       name + ".dcm'); print(str(d.PatientName) if 'PatientName' in d else "
                                       "str(d[0x00321064][0].PatientName), end='')\" 2>/dev/null");
        if (theirs.empty()) continue;
        std::string ours = ds.GetPatientName();
        if (!ds.FindTag(0x0010, 0x0010)) {
            // The name lives in a sequence item with its own character set.
            MCDicomTag* seq = ds.FindTag(0x0032, 0x1064);
            MCDicomTag* own = seq->FindInItem(0, 0x0005, 0x0008);
            const std::string set = own ? own->GetValueText("") : ds.GetSpecificCharacterSet();
            ours = seq->FindInItem(0, 0x0010, 0x0010)->GetValueText(set);
        }
        EXPECT_EQ(Normalised(ours), theirs) << name;
    }
}
