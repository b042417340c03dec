#pragma once
// The printers a program may choose from and the one it prints on. The list comes from the print
// system (CUPS through Qt); while a PDF file is chosen for the process (SetPdfOutput: tools, tests)
// the list holds one PDF printer writing into that file. Where the print system lists no printer
// at all, the list holds the PDF printer too, which asks for its file when a job starts: page
// set-up, preview and printing then work on any machine. The chosen printer keeps its page set-up
// (orientation, paper) for the rest of the run.

#include <QPageLayout>
#include <QString>
#include <QVector>

#include <memory>

class QPrinter;
class QWidget;

namespace tavren::print {

struct PrinterEntry {
  QString name;
  QString port;  // empty where the print system names none
};

class PrinterSource {
 public:
  virtual ~PrinterSource() = default;
  virtual QVector<PrinterEntry> printers() const = 0;
  // The system's default printer, "" when there is none.
  virtual QString defaultPrinterName() const = 0;
  // A printer for one of the names listed; nothing for any other name.
  virtual std::unique_ptr<QPrinter> makePrinter(const QString& name) const = 0;
  // The print system's name ("CUPS"; "PDF" for the PDF writer).
  virtual QString spooler() const = 0;
};

// The name the PDF printer (A4) is listed under.
inline constexpr const char* kPdfPrinterName = "PDF";

// The process's source: an injected one (tests), else the PDF printer while SetPdfOutput names a
// file, else the print system's printers with the PDF printer in their place when there are none.
const PrinterSource& Printers();
// Replaces the source (nullptr goes back to the built-in ones).
void SetPrinterSource(std::unique_ptr<PrinterSource> source);
// `system`, or the PDF printer (A4, its file asked when a job starts) while `system` lists no
// printer: what the process's source does with the print system's list.
std::unique_ptr<PrinterSource> WithPdfWhenNone(std::unique_ptr<PrinterSource> system);

// A job about to start on a PDF printer that has no file yet asks the user for one (a save
// dialog through the prompt service). False when the user cancels; true at once for any other
// printer.
bool ChooseOutputFile(QPrinter& printer, QWidget* parent = nullptr);
// Whether the job's output can be written: for a PDF printer, its file can be created in its
// folder; "" when it can, else the reason, naming the file. Printers of the print system pass.
QString OutputProblem(const QPrinter& printer);

// The printer chosen for the run: the name chosen with ChoosePrinter, else the source's default
// printer; "" when there is no printer at all.
QString ChosenPrinterName();
// Makes `name` the chosen printer with its own default page set-up; false when the source does
// not list it (nothing changes).
bool ChoosePrinter(const QString& name);
// A printer for the chosen one with the page set-up of the run; nothing (with the reason) when no
// printer is installed.
std::unique_ptr<QPrinter> ChosenPrinter(QString* error = nullptr);
// The page set-up of the chosen printer changed by the user (orientation, paper).
void SetChosenPageLayout(const QPageLayout& layout);
// Forgets the choice and its page set-up.
void ResetChosenPrinter();

// The print dialog over pages min..max (1-based). An answer queued on the prompt service is taken
// first: "ok" prints every page, "cancel" prints nothing, "from=N;to=M" prints that range; an
// unanswered dialog under scripted prompts prints every page; otherwise the system's print dialog
// runs. True when the job should go ahead; the range is left on the printer (fromPage/toPage,
// 0 and 0 for every page).
bool RunPrintDialog(QPrinter& printer, int minPage, int maxPage, QWidget* parent = nullptr);

}  // namespace tavren::print
