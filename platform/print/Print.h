#pragma once
// Printing on paper: documents laid out with QTextDocument go to the system's default printer
// without a dialog, or, while a PDF file is chosen for the process (tools and tests), into that
// file. Copies the printer cannot make itself are printed one after the other.

#include <QString>

#include <memory>

class QPrinter;
class QTextDocument;

namespace tavren::print {

// While set, every printer of the process is a PDF writer into this file; "" goes back to the
// default printer.
void SetPdfOutput(const QString& file);
QString PdfOutput();

// The printer of the process: the PDF writer when a file is chosen, else the system's default
// printer. Nothing (with the reason) when no printer is installed.
std::unique_ptr<QPrinter> DefaultPrinter(QString* error = nullptr);

// Prints every page of the document Copies times (at least once) on the printer. False with
// the reason when the printer refused the job.
bool PrintDocument(const QTextDocument& document, QPrinter& printer, int copies, QString* error = nullptr);
// The same on DefaultPrinter().
bool PrintDocument(const QTextDocument& document, int copies, QString* error = nullptr);

}  // namespace tavren::print
