/*
 * Prints a QTextDocument without a dialog, on the system's default printer or into a PDF file. The
 * file name is held once for the whole process and is read each time DefaultPrinter builds a
 * printer, so it must be set before that call. PrintDocument then lays out a copy of the document
 * for that printer and paints it page by page.
 */
#include "Print.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>

namespace tavren::print {

namespace {

QString& pdfOutput() {
  static QString file;
  return file;
}

}  // namespace

void SetPdfOutput(const QString& file) { pdfOutput() = file; }
QString PdfOutput() { return pdfOutput(); }

std::unique_ptr<QPrinter> DefaultPrinter(QString* error) {
  if (!pdfOutput().isEmpty()) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdfOutput());
    return printer;
  }
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) {
    if (error) *error = QStringLiteral("No printer is installed.");
    return nullptr;
  }
  return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

bool PrintDocument(const QTextDocument& document, QPrinter& printer, int copies, QString* error) {
  // Zero or a negative count still prints one copy.
  if (copies < 1) copies = 1;
  const bool pdf = printer.outputFormat() == QPrinter::PdfFormat;
  // An old file has to go first, or the size check at the end could take it for this job's output.
  if (pdf) QFile::remove(printer.outputFileName());
  // A printer that makes its own copies gets one run of the pages; the others (the PDF writer)
  // get the pages again for each copy.
  printer.setCopyCount(copies);
  const int runs = printer.supportsMultipleCopies() ? 1 : copies;
  printer.setFromTo(0, 0);
  QPainter painter;
  if (!painter.begin(&printer)) {
    if (error) *error = QStringLiteral("The printer did not take the job.");
    return false;
  }
  // Laid out again on the printer's own resolution and page.
  std::unique_ptr<QTextDocument> doc(document.clone());
  // Done on the clone, because the caller's document is const and its own layout must stay as it
  // is.
  doc->documentLayout()->setPaintDevice(&printer);
  const QSizeF page = printer.pageRect(QPrinter::DevicePixel).size();
  doc->setPageSize(page);
  const int pages = doc->pageCount();
  bool first = true;
  for (int run = 0; run < runs; ++run)
    for (int p = 0; p < pages; ++p) {
      // begin() has already opened the first page, so 2 copies of 3 pages need 5 calls, not 6.
      if (!first) printer.newPage();
      first = false;
      painter.save();
      // The pages lie below one another in the layout. With a height of 1000, page index 2 covers
      // 2000 to 3000 and is moved up by 2000 to the top of the sheet.
      painter.translate(0, -p * page.height());
      doc->drawContents(&painter, QRectF(QPointF(0, p * page.height()), page));
      painter.restore();
    }
  painter.end();
  // Checked after end(), which finishes the output. A missing PDF file has size 0 and so counts as
  // a failure too.
  if (printer.printerState() == QPrinter::Error || (pdf && !QFileInfo(printer.outputFileName()).size())) {
    if (error) *error = QStringLiteral("The printer did not take the job.");
    return false;
  }
  return true;
}

bool PrintDocument(const QTextDocument& document, int copies, QString* error) {
  auto printer = DefaultPrinter(error);
  return printer && PrintDocument(document, *printer, copies, error);
}

}  // namespace tavren::print
