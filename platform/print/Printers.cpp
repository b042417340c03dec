#include "Printers.h"

#include "Print.h"
#include "platform/ui/PromptService.h"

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

class PdfPrinter : public PrinterSource {
 public:
  QVector<PrinterEntry> printers() const override { return {{QString::fromLatin1(kPdfPrinterName), PdfOutput()}}; }
  QString defaultPrinterName() const override { return QString::fromLatin1(kPdfPrinterName); }
  std::unique_ptr<QPrinter> makePrinter(const QString& name) const override {
    if (name != QLatin1String(kPdfPrinterName) || PdfOutput().isEmpty()) return nullptr;
    auto printer = DefaultPrinter();
    // The same paper whatever the locale, so a file printed twice comes out the same.
    printer->setPageSize(QPageSize(QPageSize::A4));
    return printer;
  }
  QString spooler() const override { return QStringLiteral("PDF"); }
};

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

const PrinterSource& Printers() {
  static const CupsPrinters cups;
  static const PdfPrinter pdf;
  if (choice().injected) return *choice().injected;
  if (!PdfOutput().isEmpty()) return pdf;
  return cups;
}

void SetPrinterSource(std::unique_ptr<PrinterSource> source) {
  choice().injected = std::move(source);
  ResetChosenPrinter();
}

QString ChosenPrinterName() {
  const PrinterSource& source = Printers();
  // A choice the source no longer lists (the PDF file was dropped, a queue removed) gives way to
  // the default printer.
  if (!choice().name.isEmpty() && Lists(source, choice().name)) return choice().name;
  QString name = source.defaultPrinterName();
  if (name.isEmpty() || !Lists(source, name)) {
    const auto all = source.printers();
    name = all.isEmpty() ? QString() : all.front().name;
  }
  return name;
}

bool ChoosePrinter(const QString& name) {
  if (name.isEmpty() || !Lists(Printers(), name)) return false;
  choice().name = name;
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
  if (choice().layout && name == choice().name) printer->setPageLayout(*choice().layout);
  return printer;
}

void SetChosenPageLayout(const QPageLayout& layout) {
  if (choice().name.isEmpty()) choice().name = ChosenPrinterName();
  choice().layout = layout;
}

void ResetChosenPrinter() {
  choice().name.clear();
  choice().layout.reset();
}

bool RunPrintDialog(QPrinter& printer, int minPage, int maxPage, QWidget* parent) {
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
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString key = part.section(QLatin1Char('='), 0, 0).trimmed();
      const int value = part.section(QLatin1Char('='), 1).trimmed().toInt();
      if (key == QLatin1String("from")) from = value;
      if (key == QLatin1String("to")) to = value;
    }
    if (from > 0 || to > 0) {
      from = std::clamp(from > 0 ? from : minPage, minPage, maxPage);
      to = std::clamp(to > 0 ? to : maxPage, minPage, maxPage);
      printer.setFromTo(std::min(from, to), std::max(from, to));
    }
    prompts.record(record);
    return true;
  }
  if (prompts.scripted()) {
    prompts.record(record);
    return true;
  }
  QPrintDialog dialog(&printer, parent);
  dialog.setMinMax(minPage, maxPage);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  if (accepted && printer.printRange() != QPrinter::PageRange) printer.setFromTo(0, 0);
  record.answer = accepted ? "ok" : "cancel";
  prompts.record(record);
  return accepted;
}

}  // namespace tavren::print
