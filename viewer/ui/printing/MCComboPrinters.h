#pragma once
// The printers to choose from and the drop-down list of the print preview. `MCEnumPrinters` takes
// the list once from the print system and turns a chosen printer into the run's printer, recording
// it in the profile section "PrinterConfig" ("PrinterName", "Spooler", "Port", "Landscape" 1
// portrait or 2 landscape). `MCComboPrinters` shows the list with the current printer preselected,
// applies a choice as it is made, and opens the page set-up of the printer ("Properties...").

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace tavren::viewer::printing {

inline constexpr const char* kPrinterConfigSection = "PrinterConfig";

class MCEnumPrinters {
 public:
  MCEnumPrinters();
  virtual ~MCEnumPrinters() = default;

  std::int32_t GetCount() const { return m_nCount; }
  // The name or port at `index`, "Error" outside the list.
  QString GetPrinterName(std::int32_t index) const;
  QString GetPortName(std::int32_t index) const;
  // Makes the printer at `index` the run's printer with its default page set-up and writes
  // "PrinterConfig"; false (nothing changed) when it cannot be made.
  bool SelectPrinter(std::int32_t index);
  // The page set-up dialog of the run's printer (orientation, paper); an accepted change holds for
  // the next preview and printout. "PrinterConfig" is not written again. Nothing for an empty name.
  void ShowPrinterProperties(const QString& printerName, QWidget* parent);

 private:
  std::int32_t m_nCount = 0;
  QStringList m_names;
  QStringList m_ports;
};

class MCComboPrinters : public QComboBox {
  Q_OBJECT
 public:
  explicit MCComboPrinters(QWidget* parent = nullptr);

  MCEnumPrinters& Printers() { return m_printers; }
  // Fills the list in the print system's order and selects the current printer: the first item,
  // searched from the second one on and the first one last, that begins with its name.
  void Fill();
  void ShowProperties();

 public slots:
  // The list closed on a choice: it becomes the run's printer.
  void OnCloseUp();

 private:
  MCEnumPrinters m_printers;
};

}  // namespace tavren::viewer::printing
