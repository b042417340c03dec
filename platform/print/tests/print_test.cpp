// Documents printed into a PDF file, read back with pdftotext; the preview control's pages.
#include "platform/print/Print.h"
#include "platform/print/ReportViewer.h"
#include "platform/print/tests/PdfText.h"
#include "platform/ui/tests/UiTestApp.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>

using namespace tavren;

namespace {

// Each test gets its own temporary folder and prints to out.pdf in it.
class Print : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureApplication();
    // QProcess::execute gives a negative value when the program cannot be started or crashes; an
    // ordinary exit code is zero or more.
    if (QProcess::execute(QStringLiteral("pdftotext"), {QStringLiteral("-v")}) < 0)
      TAVREN_MISSING_TOOL() << "pdftotext missing";
    ASSERT_TRUE(dir_.isValid());
    print::SetPdfOutput(dir_.filePath(QStringLiteral("out.pdf")));
  }
  // The output path is set through a free function and would outlive the fixture, so it is cleared
  // after each test.
  void TearDown() override { print::SetPdfOutput({}); }
  QTemporaryDir dir_;
};

TEST_F(Print, EveryCopyOfEveryPageGoesToThePdfWriter) {
  QTextDocument doc;
  doc.setPlainText(QStringLiteral("O'NEIL's result <b>as typed</b>"));
  // A request for 0 copies still prints one. The file is reused, so the counts 1, 1 and 3 also
  // show that each print replaces the last.
  for (const auto& [copies, expected] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{3, 3}}) {
    QString why;
    ASSERT_TRUE(print::PrintDocument(doc, copies, &why)) << why.toStdString();
    EXPECT_EQ(print::test::PdfText(print::PdfOutput()).count(QStringLiteral("O'NEIL's result <b>as typed</b>")), expected) << copies;
  }
}

TEST_F(Print, AnUnwritableFileIsAFailure) {
  // The parent folders do not exist, so the file cannot be created.
  print::SetPdfOutput(dir_.filePath(QStringLiteral("missing/folder/out.pdf")));
  QTextDocument doc;
  doc.setPlainText(QStringLiteral("x"));
  QString why;
  EXPECT_FALSE(print::PrintDocument(doc, 1, &why));
  EXPECT_FALSE(why.isEmpty());
}

TEST_F(Print, ViewerLaysOutThePagesOfItsSource) {
  QTextDocument doc;
  QString text;
  // Enough lines to run past one page.
  for (int i = 0; i < 400; ++i) text += QStringLiteral("line %1\n").arg(i);
  doc.setPlainText(text);
  print::ReportViewer viewer;
  viewer.resize(800, 600);
  viewer.setReportSource(doc);
  viewer.show();
  viewer.viewReport();
  EXPECT_GT(viewer.pageCount(), 1);
}

}  // namespace
