#pragma once
// Printing tests: the program's settings and folders in a temporary place, every printer a PDF file
// read back with pdfinfo and pdftotext, and a six-frame document.

#include "platform/print/Print.h"
#include "platform/print/Printers.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/tests/DocumentFixture.h"
#include "viewer/app/tests/ProgramFixture.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <string>

namespace tavren::viewer::printing::test {

// The page count pdfinfo reads from a PDF file (0 when it cannot).
inline int PdfPages(const std::string& file) {
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {QString::fromStdString(file)});
  if (!p.waitForFinished(30000)) return 0;
  const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
  return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The text of one page (from 1), or of every page with 0.
inline QString PdfText(const std::string& file, int page = 0) {
  QStringList args;
  if (page > 0) args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
  args << QStringLiteral("-layout") << QString::fromStdString(file) << QStringLiteral("-");
  QProcess p;
  p.start(QStringLiteral("pdftotext"), args);
  if (!p.waitForFinished(30000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

inline void Shoot(QWidget* w, const QString& name) {
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

class PrintTest : public viewer::ProgramTest {
 protected:
  void SetUp() override {
    viewer::ProgramTest::SetUp();
    if (QProcess::execute(QStringLiteral("pdfinfo"), {QStringLiteral("-v")}) < 0)
      TAVREN_MISSING_TOOL() << "poppler-utils missing";
    pdf_ = (folders_.root() / "out.pdf").string();
    print::SetPrinterSource(nullptr);
    print::SetPdfOutput(QString::fromStdString(pdf_));
    options_ = MCUserOptions::Defaults();
    SetUserOptions(&options_);
  }
  void TearDown() override {
    SetUserOptions(nullptr);
    print::SetPdfOutput({});
    print::SetPrinterSource(nullptr);
    viewer::ProgramTest::TearDown();
  }
  // Six frames of 96 x 64 and a Patient Comments value of 300 characters.
  std::unique_ptr<CZeltoDICOMDoc> Open() {
    return tavren::test::OpenGeneratedDocument(
        folders_.root() / "six.dcm",
        {"--frames", "6", "--rows", "64", "--cols", "96", "--bits", "8", "--set", "0010,4000,LT," + std::string(300, 'X')});
  }
  bool Prompted(const std::string& text) const {
    for (const ui::PromptRecord& r : ui::prompts().transcript())
      if (r.text == text) return true;
    return false;
  }

  std::string pdf_;
  MCUserOptions options_;
};

}  // namespace tavren::viewer::printing::test
