/*
 * Checks the HTML export of a DICOM file, from the encoding of single values up to the finished
 * page and its images. Two tables pin down the character references, one form closed by a
 * semicolon and one without. The DicomHtmlReport fixture then prepares a small CT file with known
 * contents, and its tests call WriteDicomHtml, read the page back as raw text and look for exact
 * pieces. Python's HTML parser gives a second view of the table rows, and failures are caught
 * through the error box route.
 */
#include "viewer/app/DicomHtml.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/app/tests/AppFixtures.h"
#include "viewer/imaging/MCDicomFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace tavren::viewer {
namespace {

// Binary mode keeps the line ends as written, which the CR LF check relies on. A file that cannot
// be opened gives an empty string, so callers test for that first.
std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DicomHtml, ValueTextIsWellFormed) {
  const struct {
    const char* text;
    const char* html;
  } cases[] = {
      {"Ab", "&#65;&#98;"},  // ASCII too
      {"", "&nbsp;"},
      {"O'N<&>\"", "&#79;&#39;&#78;&#60;&#38;&#62;&#34;"},
      // One closed reference for a character outside the basic plane, not two UTF-16 halves.
      {"\xF0\x9F\x98\x80\xC3\xA9", "&#128512;&#233;"},
      {"a\nb\x7F", "&#97;&#10;&#98;&#127;"},
      {"\xE9t", "&#233;&#116;"},  // a byte that is no UTF-8 stands for itself
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlValueText(c.text), c.html) << c.text;
  EXPECT_EQ(HtmlEscape("<b>&\"'"), "&lt;b&gt;&amp;&quot;&#39;");
}

// Decodes like HtmlValueText but leaves out the closing semicolon, even on the blank for an empty
// value, so the two functions cannot replace one another.
TEST(DicomHtml, ReportValuesAreOneReferenceACharacter) {
  const struct {
    const char* text;
    const char* html;
  } cases[] = {
      {"Ab", "&#65&#98"},  // ASCII too
      {"", "&nbsp"},
      {"<&", "&#60&#38"},
      // One reference for a character outside the basic plane, not two UTF-16 halves.
      {"\xF0\x9F\x98\x80\xC3\xA9", "&#128512&#233"},
      {"\xE9t", "&#233&#116"},  // a byte that is no UTF-8 stands for itself
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlCharacterReferences(c.text), c.html) << c.text;
}

class DicomHtmlReport : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGuiApplication();
    const auto source = test::PydicomTestFile("CT_small.dcm");
    if (source.empty()) TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
    // The one sequence of the file, written with an undefined length.
    path_ = dir_ / "ct.dcm";
    // Each edit feeds a check on the page: the undefined length shows as FFFFFFFF, the deleted
    // StudyID as a blank value, and the name Ab as two known references.
    ASSERT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                                "import pydicom,sys; d=pydicom.dcmread(sys.argv[1]);"
                                "d[0x00101002].is_undefined_length=True; del d.StudyID; d.PatientName='Ab'; d.save_as(sys.argv[2])",
                                source.string(), path_.string()}),
              0);
    ASSERT_TRUE(file_.OpenDirect(path_.string(), false));
    frame_ = QImage(8, 6, QImage::Format_RGB888);
    frame_.fill(Qt::gray);
  }

  // Members are destroyed in reverse order, so file_ goes before dir_, the folder that holds its
  // file.
  test::TempDir dir_;
  std::filesystem::path path_;
  imaging::MCDicomFile file_;
  QImage frame_;
};

TEST_F(DicomHtmlReport, RowsFramesAndNames) {
  const auto out = dir_ / "out";
  std::filesystem::create_directory(out);
  // The null image in the middle is skipped and uses up no number: three images give frames 0001
  // and 0002, and the third image is the one named 0002.
  WriteDicomHtml(out.string() + "/", "study.1", &file_, {frame_, QImage(), frame_}, 90);
  const std::string page = ReadText(out / "study.1.html");
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.rfind("<HTML>\r\n<HEAD>\r\n<TITLE>study.1</TITLE>\r\n", 0), 0u);
  // Every CR LF contains one LF, so equal counts mean that no LF stands alone.
  EXPECT_EQ(Count(page, "\n"), Count(page, "\r\n"));  // every line ends in CR LF
  EXPECT_NE(page.find("Patient Name: &#65;&#98;<BR>\r\nStudy ID: &nbsp;<BR>\r\n"), std::string::npos);
  EXPECT_NE(page.find("<TD>FFFFFFFF</TD>"), std::string::npos);
  EXPECT_EQ(Count(page, "Frame : "), 2u);
  EXPECT_NE(page.find("Frame : 0002"), std::string::npos);
  EXPECT_NE(page.find("<IMG SRC=\"study.1_files/study.1_0002.jpg\">"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(out / "study.1_files" / "study.1_0001.jpg"));
  EXPECT_TRUE(std::filesystem::exists(out / "study.1_files" / "study.1_0002.jpg"));
  EXPECT_FALSE(std::filesystem::exists(out / "study.1_files" / "study.1_0003.jpg"));
  struct stat st {};
  ASSERT_EQ(::stat((out / "study.1.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IWOTH, 0u);

  // A parser sees one row per top-level element, alternating, after the heading row.
  std::string colours;
  ASSERT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                              "import sys, html.parser\n"
                              "class P(html.parser.HTMLParser):\n"
                              "  def handle_starttag(self, tag, attrs):\n"
                              "    if tag == 'tr': print(dict(attrs).get('bgcolor', '-'))\n"
                              "P().feed(open(sys.argv[1], encoding='utf-8').read())\n",
                              (out / "study.1.html").string()},
                             &colours),
            0);
  std::istringstream lines(colours);
  std::vector<std::string> rows{std::istream_iterator<std::string>(lines), std::istream_iterator<std::string>()};
  const std::size_t elements = file_.dicom.Tags().size();
  // The two frame tables add two rows each, so a file with 50 elements would give 1 + 50 + 4 = 55
  // rows.
  ASSERT_EQ(rows.size(), 1 + elements + 2 * 2);  // heading, elements, two rows per frame table
  EXPECT_EQ(rows[0], "#96aeff");
  EXPECT_EQ(rows[1], "#e8e8e8");
  EXPECT_EQ(rows[2], "#c8ffd2");
  // The heading takes index 0, so the last element sits at index elements. Odd rows have the first
  // colour and even rows the second.
  EXPECT_EQ(rows[elements], elements % 2 ? "#e8e8e8" : "#c8ffd2");
}

TEST_F(DicomHtmlReport, NameIsEscapedAndAMissingFolderIsReported) {
  // No slash is added to the folder here, unlike in the test above; the page must still land
  // inside it.
  WriteDicomHtml(dir_.path().string(), "<b>", &file_, {}, 90);
  const std::string page = ReadText(dir_ / "<b>.html");
  EXPECT_NE(page.find("<TITLE>&lt;b&gt;</TITLE>"), std::string::npos);
  EXPECT_NE(page.find("File: &lt;b&gt;</FONT>"), std::string::npos);

  std::vector<std::string> boxes;
  // The route holds a reference to the local boxes, so it has to be cleared before the test
  // returns.
  SetErrorBoxRoute([&](const std::string& text) { boxes.push_back(text); });
  WriteDicomHtml((dir_ / "missing" / "deeper").string(), "x", &file_, {frame_}, 90);
  WriteDicomHtml(dir_.path().string(), "none", nullptr, {frame_}, 90);
  SetErrorBoxRoute(nullptr);
  // Two calls, one message: the missing folder is reported, while the null file writes no page and
  // stays silent.
  EXPECT_EQ(boxes, std::vector<std::string>{"I cannot create file   "});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.html"));
}

}  // namespace
}  // namespace tavren::viewer
