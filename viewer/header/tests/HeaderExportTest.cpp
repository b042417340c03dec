/*
 * Checks the text export of DICOM headers at two levels: in process through HeaderExportName and
 * WriteHeaderText, and end to end by running the export-header command of zvtool. The tool's
 * output is decoded again and compared with the tags that MCDicom reads from the same input. Input
 * is taken or derived from the pydicom sample files, and what a test writes goes to its own
 * temporary folder.
 */
#include "viewer/header/HeaderExport.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavren::header {
namespace {

const std::string kExportFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

// A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// CT_small with a Latin-1 Specific Character Set and a name that needs it.
std::string LatinFixture(const std::filesystem::path& dir) {
    dicom::MCDicom ds;
    if (!ds.OpenDirect(kExportFiles + "CT_small.dcm")) return {};
    dicom::MCDicomTag cs, name;
    cs.ConstructFromText(0x0008, 0x0005, "ISO_IR 100", "");
    name.ConstructFromText(0x0010, 0x0010, "M\xC3\xBCller^J\xC3\xB6rg", "ISO_IR 100");
    ds.SetTag(&cs);
    ds.SetTag(&name);
    const std::string out = (dir / "latin.dcm").string();
    return ds.SaveFile(out) ? out : std::string();
}

TEST(HeaderExport, ProposedNames) {
    // Only the last extension is dropped, so "a.b.c.dcm" keeps "a.b.c". A lone leading dot does
    // not start an extension, and a trailing dot goes away with its empty extension.
    const struct {
        const char* file;
        const char* name;
    } cases[] = {{"a.b.c.dcm", "a.b.c-Header.txt"}, {"image", "image-Header.txt"}, {".dcm", ".dcm-Header.txt"},
                 {"x.", "x-Header.txt"}};
    for (const auto& c : cases) EXPECT_EQ(HeaderExportName(c.file), c.name) << c.file;
}

TEST(HeaderExport, ToolWritesUtf16LinesInTagOrder) {
    test::TempDir dir;
    const std::string tool = TAVREN_BINARY_DIR "/bin/zvtool";
    const std::string latin = LatinFixture(dir.path());
    ASSERT_FALSE(latin.empty());
    // Leading tabs give the nesting depth. The regex runs over UTF-8 chars, so the 48-wide column
    // is counted in bytes. The VR may be empty, and FFFFFFFF is the undefined length.
    const std::regex line(R"(^\t*\([0-9A-F]{4},[0-9A-F]{4}\)\t.{48}\tVR: \S*\tLength: (\d+|FFFFFFFF)\t .*)");
    for (const std::string& file : {kExportFiles + "CT_small.dcm", kExportFiles + "MR_small_implicit.dcm",
                                    kExportFiles + "nested_priv_SQ.dcm", latin}) {
        const auto out = dir / "out.txt";
        ASSERT_EQ(std::system((tool + " export-header " + file + " " + out.string()).c_str()), 0) << file;
        const std::string bytes = ReadBytes(out);
        ASSERT_GE(bytes.size(), 4u);
        ASSERT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << file;
        ASSERT_EQ(bytes.size() % 2, 0u);
        // Skips the two BOM bytes and counts UTF-16 units, not bytes: 10 bytes give 10 / 2 - 1 = 4
        // units.
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2), qsizetype(bytes.size() / 2 - 1));
        ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n")));
        // Without chopping the final CRLF, the split would yield an empty last line that fails the
        // pattern.
        const QStringList lines = text.chopped(2).split(QStringLiteral("\r\n"));
        dicom::MCDicom ds;
        ASSERT_TRUE(ds.OpenDirect(file));
        std::vector<std::string> top;
        int maxDepth = 0;
        for (const QString& l : lines) {
            const std::string u = l.toStdString();
            EXPECT_FALSE(u.find('\n') != std::string::npos || u.find('\r') != std::string::npos) << file;
            EXPECT_TRUE(std::regex_match(u, line)) << file << ": " << u;
            const std::size_t tabs = u.find_first_not_of('\t');
            maxDepth = std::max(maxDepth, int(tabs));
            // Eleven characters are exactly "(gggg,eeee)". Only lines without a leading tab count
            // as top level, so nested elements stay out of the comparison.
            if (tabs == 0) top.push_back(u.substr(0, 11));
        }
        std::vector<std::string> expected;
        // Comparing whole vectors checks order as well as completeness: a missing, extra or
        // swapped top-level line fails.
        for (const auto& t : ds.Tags()) {
            char tag[16];
            std::snprintf(tag, sizeof tag, "(%04X,%04X)", t->group, t->element);
            expected.push_back(tag);
        }
        EXPECT_EQ(top, expected) << file;
        if (file.find("nested") != std::string::npos) {
            EXPECT_GE(maxDepth, 2);
        }
        if (file == latin) {
            EXPECT_TRUE(text.contains(QString::fromUtf8("M\xC3\xBCller^J\xC3\xB6rg")));
        }
    }
}

TEST(HeaderExport, CutFileGivesErrorAndNoOutput) {
    test::TempDir dir;
    const std::string tool = TAVREN_BINARY_DIR "/bin/zvtool";
    const std::string whole = ReadBytes(kExportFiles + "nested_priv_SQ.dcm");
    const auto cut = dir / "cut.dcm";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(cut, std::ios::binary).write(whole.data(), std::streamsize(whole.size() * 2 / 3));
    const auto out = dir / "cut.txt";
    EXPECT_NE(std::system((tool + " export-header " + cut.string() + " " + out.string() + " 2>/dev/null").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A read-only file is replaced; a file that cannot be made writes nothing. Permission bits stop
// no one when the tests run as root: there the replacing write runs in a child as "nobody", who
// owns the folder and the read-only file.
TEST(HeaderExport, ReadOnlyFileIsReplacedAndAFailedWriteLeavesNothing) {
    test::TempDir dir;
    dicom::MCDicom ds;
    ASSERT_TRUE(ds.OpenDirect(kExportFiles + "CT_small.dcm"));
    EXPECT_FALSE(WriteHeaderText((dir / "missing" / "x.txt").string(), ds));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    const auto old = dir / "old-Header.txt";
    std::ofstream(old) << "old";
    // Replaces the whole mode, leaving owner read as the only bit.
    std::filesystem::permissions(old, std::filesystem::perms::owner_read);
    const bool root = ::geteuid() == 0;
    const passwd* nobody = root ? ::getpwnam("nobody") : nullptr;
    if (root && !nobody) GTEST_SKIP() << "running as root without a \"nobody\" user";
    if (root) {
        ASSERT_EQ(::chown(dir.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(::chown(old.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group has to change first, because after setuid the process may no longer change
            // it. _exit skips destructors and exit handlers, so the child cannot delete the
            // parent's temporary folder.
            const bool dropped = ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0;
            ::_exit(dropped && WriteHeaderText(old.string(), ds) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        EXPECT_TRUE(WriteHeaderText(old.string(), ds));
    }
    // "old" is three bytes, so a size above 100 shows that the content was replaced.
    EXPECT_GT(std::filesystem::file_size(old), 100u);
    EXPECT_NE(std::filesystem::status(old).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
}

}  // namespace
}  // namespace tavren::header
