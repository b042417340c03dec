#pragma once
// "Print preview": the active document's pages one at a time in a print view, beside the controls
// that choose the printer, what is printed (file header, images, which images, how many per page)
// and the page header and footer. The header and footer choices go straight into the settings
// object, which the view reads at every draw; the content choices live in the view and start from
// their defaults at every opening. "Print" prints every page on the chosen printer without a
// further dialog. Each control's object name is its control id; the tool bar's page commands are
// named by their command ids and the page indicator is "33254".

#include <QDialog>

#include <cstdint>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolBar;

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::viewer::printing {

class MCComboPrinters;
class MCPrintView;

class MCDlgPrintPreview : public QDialog {
  Q_OBJECT
 public:
  explicit MCDlgPrintPreview(CZeltoDICOMDoc* document, QWidget* parent = nullptr);

  // Loads the header and footer choices, checks the printer and the document, and sets the print
  // view on every frame; false (after its message) when the dialog cannot run.
  bool OnInitDialog();
  // -1 when OnInitDialog failed.
  int exec() override;

  MCPrintView* GetPrintView() const { return m_pPrintView; }

  MCComboPrinters* m_cmbPrinters = nullptr;      // 1002
  QComboBox* m_cmbImagesPerPage = nullptr;       // 1695
  QCheckBox* m_chkPrintFileHeader = nullptr;     // 1604
  QCheckBox* m_chkPrintImages = nullptr;         // 1605
  QRadioButton* m_radAllImages = nullptr;        // 1543
  QRadioButton* m_radCurrentImage = nullptr;     // 1544
  QRadioButton* m_radFrom = nullptr;             // 1545
  QComboBox* m_cmbFrom = nullptr;                // 1696
  QComboBox* m_cmbTo = nullptr;                  // 1697
  QCheckBox* m_chkHeader[3] = {};                // 1716 text, 1717 date, 1718 page number
  QCheckBox* m_chkFooter[3] = {};                // 1719 text, 1720 date, 1721 page number
  QLineEdit* m_editHeader = nullptr;             // 1722
  QLineEdit* m_editFooter = nullptr;             // 1168
  QLineEdit* m_editPage = nullptr;               // 33254, the page indicator
  QPushButton* m_btnClose = nullptr;             // 1
  QAction* m_actFirst = nullptr;                 // 33251
  QAction* m_actPrevious = nullptr;              // 33253
  QAction* m_actNext = nullptr;                  // 33255
  QAction* m_actLast = nullptr;                  // 33256

 public slots:
  void OnPrintFileHeader();
  void OnPrintImages();
  void OnSelChangeImagesPerPage();
  void OnAllImages();
  void OnCurrentImage();
  void OnFromImage();
  void OnSelChangeFrom();
  void OnSelChangeTo();
  void OnSelChangePrinter();
  void OnProperties();
  void OnPrint();
  void OnHeaderText();
  void OnHeaderDate();
  void OnHeaderPageNumber();
  void OnFooterText();
  void OnFooterDate();
  void OnFooterPageNumber();
  void OnChangeHeader();
  void OnChangeFooter();
  void OnFirstPage();
  void OnPreviousPage();
  void OnNextPage();
  void OnLastPage();
  void OnHelp();

 private:
  // The range of the From and To combos (whichever radio button is set).
  void ApplyRange();
  // After a content change: the view back on page 1, the indicator, the focus on Close.
  void ContentChanged();
  void UpdatePageIndicator();

  CZeltoDICOMDoc* m_pDocument = nullptr;
  MCPrintView* m_pPrintView = nullptr;
  QToolBar* m_toolBar = nullptr;
  QButtonGroup* m_rangeGroup = nullptr;
  bool m_bInitTried = false;
  bool m_bInitDone = false;
};

}  // namespace tavren::viewer::printing
