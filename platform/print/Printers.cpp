/*
 * Decides which printers are on offer, remembers which one the user picked, and prepares a
 * QPrinter for a job. The calls go through Printers(), which selects a source anew each time, so
 * the list can change between two calls. The choice and its page set-up are kept once for the
 * process and are checked against the current list before use. Output file, output check and page
 * range are separate steps that work on a QPrinter the caller already holds.
 */
#include "Printers.h"

#include "Print.h"
#include "platform/ui/PromptService.h"

#include <QDir>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <optional>

namespace tavren::print {

namespace {

class CupsPrinters : public PrinterSource {
 public:
  QVector<PrinterEntry> printers() const override {
    QVector<PrinterEntry> out;
    // Only names are asked for, so the port stays empty.
    for (const QString& name : QPrinterInfo::availablePrinterNames()) out.push_back({name, {}});
    return out;
  }
  QString defaultPrinterName() const override { return QPrinterInfo::defaultPrinterName(); }
  std::unique_ptr<QPrinter> makePrinter(const QString& name) const override {
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull()) return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  }
  QString spooler() const override { return QStringLiteral("CUPS"); }
};

// Writes into the process's PDF file; without one, into the file the user names when a job starts.
class PdfPrinter : public PrinterSource {
 public:
  QVector<PrinterEntry> printers() const override { return {{QString::fromLatin1(kPdfPrinterName), PdfOutput()}}; }
  QString defaultPrinterName() const override { return QString::fromLatin1(kPdfPrinterName); }
  std::unique_ptr<QPrinter> makePrinter(const QString& name) const override {
    if (name != QLatin1String(kPdfPrinterName)) return nullptr;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(PdfOutput());
    // The same paper whatever the locale, so a file printed twice comes out the same.
    printer->setPageSize(QPageSize(QPageSize::A4));
    return printer;
  }
  QString spooler() const override { return QStringLiteral("PDF"); }
};

// Puts the PDF printer in place of a source whose list is empty. The list is looked at again on
// every call, so a printer that appears later takes over without a restart.
class PdfWhenNone : public PrinterSource {
 public:
  explicit PdfWhenNone(std::unique_ptr<PrinterSource> system) : system_(std::move(system)) {}
  QVector<PrinterEntry> printers() const override { return use().printers(); }
  QString defaultPrinterName() const override { return use().defaultPrinterName(); }
  std::unique_ptr<QPrinter> makePrinter(const QString& name) const override { return use().makePrinter(name); }
  QString spooler() const override { return use().spooler(); }

 private:
  // The reference points into this object or to the source it owns, so it must not outlive either.
  const PrinterSource& use() const {
    if (system_->printers().isEmpty()) return pdf_;
    return *system_;
  }
  std::unique_ptr<PrinterSource> system_;
  PdfPrinter pdf_;
};

// An empty name means that nothing was chosen. The layout belongs to that name alone and is
// dropped when another printer is chosen.
struct Choice {
  std::unique_ptr<PrinterSource> injected;
  QString name;
  std::optional<QPageLayout> layout;  // the user's page set-up of `name`
};

Choice& choice() {
  static Choice c;
  return c;
}

bool Lists(const PrinterSource& source, const QString& name) {
  for (const PrinterEntry& e : source.printers())
    if (e.name == name) return true;
  return false;
}

}  // namespace

// The built-in sources live until the process ends, but a reference to an injected one dangles
// once SetPrinterSource replaces it, so callers should not keep the result.
const PrinterSource& Printers() {
  static const std::unique_ptr<PrinterSource> system = WithPdfWhenNone(std::make_unique<CupsPrinters>());
  static const PdfPrinter pdf;
  if (choice().injected) return *choice().injected;
  if (!PdfOutput().isEmpty()) return pdf;
  return *system;
}

void SetPrinterSource(std::unique_ptr<PrinterSource> source) {
  choice().injected = std::move(source);
  // The old choice was made from the previous source's list.
  ResetChosenPrinter();
}

std::unique_ptr<PrinterSource> WithPdfWhenNone(std::unique_ptr<PrinterSource> system) {
  return std::make_unique<PdfWhenNone>(std::move(system));
}

bool ChooseOutputFile(QPrinter& printer, QWidget* parent) {
  if (printer.outputFormat() != QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) return true;
  ui::FileRequest request;
  request.caption = "Print to PDF File";
  // The request's folder carries a whole path with a suggested file name: a job named "report"
  // gives report.pdf in the home folder.
  request.folder =
      (QDir::homePath() + QStringLiteral("/") +
       (printer.docName().isEmpty() ? QStringLiteral("print") : printer.docName()) + QStringLiteral(".pdf"))
          .toStdString();
  request.filter = "PDF files (*.pdf);;All files (*)";
  const std::optional<std::string> file = ui::prompts().saveFileName(request, parent);
  // An empty name counts as cancelling, and the printer is left without a file.
  if (!file || file->empty()) return false;
  printer.setOutputFileName(QString::fromStdString(*file));
  return true;
}

QString OutputProblem(const QPrinter& printer) {
  if (printer.outputFormat() != QPrinter::PdfFormat) return {};
  const QString name = printer.outputFileName();
  if (name.isEmpty()) return QStringLiteral("No PDF file is named for the printout.");
  // Created and removed again, so that the reason is the file system's own ("No such file or
  // directory", "Permission denied") and not the painter's.
  QFile file(name);
  // Has to be read before the open, which creates the file if it is not there.
  const bool existed = file.exists();
  // Append mode keeps the content of an existing file; opening for writing alone would empty it
  // during a mere check.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
    return QStringLiteral("The PDF file %1 cannot be written: %2.")
        .arg(QDir::toNativeSeparators(name), file.errorString());
  file.close();
  // Only a file made by this check is removed, not one that was there before.
  if (!existed) file.remove();
  return {};
}

QString ChosenPrinterName() {
  const PrinterSource& source = Printers();
  // A choice the source no longer lists (the PDF file was dropped, a queue removed) gives way to
  // the default printer.
  if (!choice().name.isEmpty() && Lists(source, choice().name)) return choice().name;
  QString name = source.defaultPrinterName();
  // A default that is missing from the list gives way to the first printer listed, and an empty
  // list gives an empty name.
  if (name.isEmpty() || !Lists(source, name)) {
    const auto all = source.printers();
    name = all.isEmpty() ? QString() : all.front().name;
  }
  return name;
}

bool ChoosePrinter(const QString& name) {
  if (name.isEmpty() || !Lists(Printers(), name)) return false;
  choice().name = name;
  // Choosing the same printer again also drops its page set-up.
  choice().layout.reset();
  return true;
}

std::unique_ptr<QPrinter> ChosenPrinter(QString* error) {
  const QString name = ChosenPrinterName();
  std::unique_ptr<QPrinter> printer = name.isEmpty() ? nullptr : Printers().makePrinter(name);
  if (!printer) {
    if (error) *error = QStringLiteral("No printer is installed.");
    return nullptr;
  }
  // The name can be a fallback when the chosen printer is gone; the set-up made for the other
  // printer is then not applied.
  if (choice().layout && name == choice().name) printer->setPageLayout(*choice().layout);
  return printer;
}

void SetChosenPageLayout(const QPageLayout& layout) {
  // Ties the set-up to the printer in use now, since ChosenPrinter applies it only when the names
  // match. From here on that printer counts as chosen, even if the default changes.
  if (choice().name.isEmpty()) choice().name = ChosenPrinterName();
  choice().layout = layout;
}

void ResetChosenPrinter() {
  choice().name.clear();
  choice().layout.reset();
}

bool RunPrintDialog(QPrinter& printer, int minPage, int maxPage, QWidget* parent) {
  // Clears a range left from an earlier job, so that the paths which set none mean every page.
  printer.setFromTo(0, 0);
  ui::PromptService& prompts = ui::prompts();
  ui::PromptRecord record{ui::PromptKind::Dialog, "Print", "Print", "ok", false};
  if (auto answer = prompts.takeAnswer()) {
    record.scripted = true;
    record.answer = *answer;
    const QString text = QString::fromStdString(*answer).trimmed().toLower();
    if (text == QLatin1String("cancel")) {
      prompts.record(record);
      return false;
    }
    int from = 0, to = 0;
    // "from=2;to=4" is split into two pairs. "ok" has no number and leaves both at 0, as does a
    // value that is not a number, and 0 is taken as not given.
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString key = part.section(QLatin1Char('='), 0, 0).trimmed();
      const int value = part.section(QLatin1Char('='), 1).trimmed().toInt();
      if (key == QLatin1String("from")) from = value;
      if (key == QLatin1String("to")) to = value;
    }
    if (from > 0 || to > 0) {
      // With pages 1 to 5, "from=3" gives 3 to 5. "from=9;to=2" is clamped to 5 and 2 and then put
      // in order as 2 to 5.
      from = std::clamp(from > 0 ? from : minPage, minPage, maxPage);
      to = std::clamp(to > 0 ? to : maxPage, minPage, maxPage);
      printer.setFromTo(std::min(from, to), std::max(from, to));
    }
    prompts.record(record);
    return true;
  }
  // Scripted runs with no answer waiting must not open a dialog, which would block with nobody
  // there to close it.
  if (prompts.scripted()) {
    prompts.record(record);
    return true;
  }
  QPrintDialog dialog(&printer, parent);
  dialog.setMinMax(minPage, maxPage);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Any selection other than a page range is turned back into 0 and 0, so callers read one form
  // for every page.
  if (accepted && printer.printRange() != QPrinter::PageRange) printer.setFromTo(0, 0);
  record.answer = accepted ? "ok" : "cancel";
  prompts.record(record);
  return accepted;
}

}  // namespace tavren::print
