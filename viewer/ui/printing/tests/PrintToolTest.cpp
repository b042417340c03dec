// `zvtool print` and `zvtool run --print-to` on a six-frame file: the pages they write, read back
// with pdfinfo and pdftotext.
#include "viewer/ui/printing/tests/PrintFixture.h"

#include <QDate>
#include <QImage>

namespace tavren::viewer::printing::test {
namespace {

class PrintTool : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    six_ = tavren::test::MakeImage(folders_.root() / "six.dcm", {"--frames", "6", "--rows", "64", "--cols", "96", "--bits",
                                                                  "8", "--set", "0010,4000,LT," + std::string(300, 'X')});
    if (six_.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  }
  // zvtool print FILE out.pdf ARGS...; the page count written (0 when it failed).
  int Print(const std::filesystem::path& file, std::vector<std::string> args = {}) {
    std::vector<std::string> all = {std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "print", file.string(), pdf_};
    all.insert(all.end(), args.begin(), args.end());
    std::filesystem::remove(pdf_);
    return tavren::test::RunProgram(all) == 0 ? PdfPages(pdf_) : 0;
  }
  std::filesystem::path six_;
};

TEST_F(PrintTool, HeaderPagesComeFirstThenOneTwoOrSixFramesAPage) {
  const int one = Print(six_);
  const int header = one - 6;
  ASSERT_GE(header, 1);
  const QString first = PdfText(pdf_, 1);
  for (const char* text : {"0010,0010", "Patient's Name", "TEST^PATIENT", "0028,0010", "Rows"})
    EXPECT_TRUE(first.contains(QLatin1String(text))) << text;
  // A value too long to show never prints in full.
  EXPECT_FALSE(PdfText(pdf_).contains(QString(40, QLatin1Char('X'))));
  EXPECT_EQ(Print(six_, {"--per-page", "2"}), header + 3);
  EXPECT_EQ(Print(six_, {"--per-page", "6"}), header + 1);
  EXPECT_EQ(Print(six_, {"--per-page", "6", "--no-images"}), header);
  EXPECT_EQ(Print(six_, {"--no-header-table"}), 6);
  EXPECT_FALSE(PdfText(pdf_, 1).contains("0010,0010"));
  EXPECT_NE(tavren::test::RunProgram({std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "print", six_.string(), pdf_,
                                      "--per-page", "3"}),
            0);
}

TEST_F(PrintTool, EveryPageCarriesBothBandsWithPageNumberAndDate) {
  const int pages = Print(six_, {"--per-page", "2", "--header", "HEADER LINE", "--footer", "FOOTER LINE", "--date",
                                 "--page-number"});
  ASSERT_GE(pages, 4);
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
  for (int p = 1; p <= pages; ++p) {
    const QString text = PdfText(pdf_, p);
    EXPECT_TRUE(text.contains("HEADER LINE")) << p;
    EXPECT_TRUE(text.contains("FOOTER LINE")) << p;
    EXPECT_TRUE(text.contains(today)) << p;
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("-\\s*%1\\s*-").arg(p)))) << p;
  }
}

// A UID longer than its cell ends inside the table; a file that cannot be written is named with
// the reason, and no painter's warning stands in for it.
TEST_F(PrintTool, LongValuesStayInTheTableAndAnUnwritableFileSaysWhy) {
  const std::string uid = "1.2.826.0.1.3680043.8.498.12345678901234567890123456789012345678";
  const auto file = tavren::test::MakeImage(folders_.root() / "uid.dcm", {"--set", "0020,000D,UI," + uid});
  ASSERT_FALSE(file.empty());
  ASSERT_GE(Print(file), 2);
  const QString text = PdfText(pdf_);
  EXPECT_TRUE(text.contains(QString::fromStdString(uid.substr(0, 20)))) << text.toStdString();
  EXPECT_FALSE(text.contains(QString::fromStdString(uid))) << "the whole UID ran past the table";

  const std::string missing = (folders_.root() / "no" / "such" / "p.pdf").string();
  std::string out;
  EXPECT_EQ(tavren::test::RunProgram({"/bin/sh", "-c", "\"$0\" print \"$1\" \"$2\" 2>&1",
                                      std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", six_.string(), missing},
                                     &out),
            1);
  EXPECT_NE(out.find("The PDF file " + missing + " cannot be written: "), std::string::npos) << out;
  EXPECT_EQ(out.find("QPainter"), std::string::npos) << out;
}

TEST_F(PrintTool, APictureIsOnePageWhateverIsChosen) {
  const auto png = folders_.root() / "picture.png";
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));
  EXPECT_EQ(Print(png), 1);
  EXPECT_EQ(Print(png, {"--per-page", "6", "--no-images", "--no-header-table"}), 1);
}

TEST_F(PrintTool, TheProgramsPrintCommandWritesThePagesOfPrint) {
  // The view's print gives the file header and the first image: as many pages, with the same
  // texts, as the whole table with all six images on one page.
  ASSERT_GE(Print(six_, {"--per-page", "6"}), 2);
  const QString printed = PdfText(pdf_);
  const auto run = (folders_.root() / "run.pdf").string();
  ASSERT_EQ(tavren::test::RunProgram({std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "run", six_.string(), "--print-to",
                                      run, "--cmd", "57608"}),
            0);
  EXPECT_EQ(PdfPages(run), PdfPages(pdf_));
  EXPECT_EQ(PdfText(run), printed);
}

}  // namespace
}  // namespace tavren::viewer::printing::test
