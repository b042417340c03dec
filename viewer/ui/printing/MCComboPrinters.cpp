/*
 * Copies the print system's printer list into two parallel string lists and lets a combo box pick
 * from them by position. Row i of the combo is index i of the enumeration, because Fill adds the
 * names in list order, so a choice travels as a bare index to SelectPrinter. There the printer is
 * made the chosen one first, and the profile is written only after that has worked. The list is
 * read once at construction, so a repeated Fill shows the same names and only looks up the current
 * printer anew.
 */
#include "viewer/ui/printing/MCComboPrinters.h"

#include "platform/print/Printers.h"
#include "platform/settings/Settings.h"
#include "viewer/app/MCUserOptions.h"

#include <QPageSetupDialog>
#include <QPrinter>

namespace tavren::viewer::printing {

MCEnumPrinters::MCEnumPrinters() {
  for (const print::PrinterEntry& e : print::Printers().printers()) {
    m_names << e.name;
    m_ports << e.port;
    ++m_nCount;
  }
}

QString MCEnumPrinters::GetPrinterName(std::int32_t index) const {
  return index >= 0 && index < m_names.size() ? m_names[index] : QStringLiteral("Error");
}

QString MCEnumPrinters::GetPortName(std::int32_t index) const {
  return index >= 0 && index < m_ports.size() ? m_ports[index] : QStringLiteral("Error");
}

bool MCEnumPrinters::SelectPrinter(std::int32_t index) {
  const QString name = GetPrinterName(index);
  const QString port = GetPortName(index);
  // The range is tested before ChoosePrinter is called, so the placeholder "Error" from the two
  // lookups is never passed on as a printer's name.
  if (index < 0 || index >= m_nCount || !print::ChoosePrinter(name)) return false;
  const auto printer = print::ChosenPrinter();
  if (!printer) return false;
  const int landscape = printer->pageLayout().orientation() == QPageLayout::Landscape ? 2 : 1;
  SaveSetting(kProfileApp, kPrinterConfigSection, "PrinterName", name.toStdString());
  SaveSetting(kProfileApp, kPrinterConfigSection, "Spooler", print::Printers().spooler().toStdString());
  SaveSetting(kProfileApp, kPrinterConfigSection, "Port", port.toStdString());
  WriteProfileInt(kPrinterConfigSection, "Landscape", landscape);
  return true;
}

void MCEnumPrinters::ShowPrinterProperties(const QString& printerName, QWidget* parent) {
  if (printerName.isEmpty()) return;
  auto printer = print::ChosenPrinter();
  if (!printer) return;
  QPageSetupDialog dialog(printer.get(), parent);
  if (dialog.exec() == QDialog::Accepted) print::SetChosenPageLayout(printer->pageLayout());
}

MCComboPrinters::MCComboPrinters(QWidget* parent) : QComboBox(parent) {
  setObjectName(QStringLiteral("1002"));
  connect(this, qOverload<int>(&QComboBox::activated), this, &MCComboPrinters::OnCloseUp);
  Fill();
}

void MCComboPrinters::Fill() {
  const QSignalBlocker quiet(this);
  clear();
  for (std::int32_t i = 0; i < m_printers.GetCount(); ++i) addItem(m_printers.GetPrinterName(i));
  QString current = print::ChosenPrinterName();
  // The current name as the device mode holds it, at most 31 characters.
  current = current.isEmpty() ? QStringLiteral("Failed") : current.left(31);
  // Adding the first item to an empty combo selects it, so the selection is cleared here to leave
  // nothing selected when no name matches.
  setCurrentIndex(-1);
  const int n = count();
  // With three items the order is 1, 2, 0; an empty list skips the loop, so the modulo never
  // divides by zero.
  for (int k = 1; k <= n; ++k) {
    const int i = k % n;
    if (itemText(i).startsWith(current, Qt::CaseInsensitive)) {
      setCurrentIndex(i);
      break;
    }
  }
}

void MCComboPrinters::OnCloseUp() {
  if (currentIndex() >= 0) m_printers.SelectPrinter(currentIndex());
  if (QWidget* parent = parentWidget()) parent->setFocus();
}

void MCComboPrinters::ShowProperties() { m_printers.ShowPrinterProperties(currentText(), window()); }

}  // namespace tavren::viewer::printing
