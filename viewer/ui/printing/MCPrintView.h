#pragma once
// The page painter of the viewer's printouts. One page carries an optional header band and footer
// band and, between them, a slice of the file header as a ruled table or up to 1, 2 or 6 frames of
// the document. The same drawing serves the print preview (the view inside the preview dialog
// draws the current page scaled into its client area, grey beside the page) and the printer (every
// page drawn at 99 % of the printable area). The geometry comes from the chosen printer's page
// set-up; the header and footer choices are read from the settings object at every draw.

#include "viewer/ui/printing/PrintGeometry.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QPainter;
class QPrinter;

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::viewer::printing {

// The messages of the print commands and the preview, blanks as they stand.
inline constexpr const char* kNoPrinterText = "Please install a printer first!      ";   // 33783
inline constexpr const char* kNoFileText = "Please select a file first!      ";          // 33784
inline constexpr const char* kNoPreviewText = "Failed to create print preview    ";      // 33785
inline constexpr const char* kNoImageText = "Please select an image first!      ";       // 33786

class MCPrintView : public QWidget {
  Q_OBJECT
 public:
  explicit MCPrintView(CZeltoDICOMDoc* document, QWidget* parent = nullptr);

  CZeltoDICOMDoc* GetDocument() const { return m_pDocument; }
  void SetDocument(CZeltoDICOMDoc* document) { m_pDocument = document; }

  void OnInitialUpdate();
  // Page geometry and counts again from the chosen printer; back to the first page.
  void Paginate();
  // The preview's counts again for the view's present size, staying on the current page where it
  // still exists (after a resize, and after a print job counted the pages for the printer).
  void Recount();
  // Called whenever the page count or the current page changed.
  void SetPagesChanged(std::function<void()> callback) { m_pagesChanged = std::move(callback); }
  void SelectAllImages();
  void SelectCurrentImage();
  void SelectImageRange(std::int32_t from, std::int32_t to);
  // Draws the current page on the painter's device: the preview's client area when not printing,
  // else the printer's printable area.
  void OnDraw(QPainter& painter, bool printing);

  // The print job on `printer`: the pages are counted again for it, then pages from..to of the
  // printer's range (1-based; 0 and 0 for every page) are drawn. The current page comes back
  // afterwards. False with the reason when the printer refused the job.
  bool PrintPages(QPrinter& printer, QString* error = nullptr);
  // The print command (57607): the print dialog over pages 1..page count, then the job.
  bool OnFilePrint(QPrinter& printer, QString* error = nullptr);

  std::int32_t GetPageCount() const { return m_nPageCount; }
  std::int32_t GetCurrentPage() const { return m_nCurrentPage; }
  void SetCurrentPage(std::int32_t page);
  std::int32_t GetHeaderRowsPerPage() const { return m_nHeaderRowsPerPage; }
  std::int32_t GetHeaderPages() const { return m_nHeaderPages; }
  std::int32_t GetImagePages() const { return m_nImagePages; }
  std::int32_t GetImagesPerPage() const { return m_nImagesPerPage; }
  void SetImagesPerPage(std::int32_t n) { m_nImagesPerPage = n; }
  bool GetPrintFileHeader() const { return m_bPrintFileHeader; }
  void SetPrintFileHeader(bool on) { m_bPrintFileHeader = on; }
  bool GetPrintImages() const { return m_bPrintImages; }
  void SetPrintImages(bool on) { m_bPrintImages = on; }
  std::int32_t GetFirstImage() const { return m_nFirstImage; }
  std::int32_t GetLastImage() const { return m_nLastImage; }
  const PageMm& GetPage() const { return m_page; }
  // What the last draw laid out: the content rectangle (after the bands) and the image cells.
  const Rect& GetContentRect() const { return m_rcContent; }
  const std::vector<ImageCell>& GetLastCells() const { return m_lastCells; }
  // The height of a band's line (the bold font's "W") at the last draw.
  std::int32_t GetLineHeight() const { return m_nLineHeight; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void GetPageMetrics(QPrinter& printer);
  void CountPages(bool printing, QPrinter* printer);
  void DrawPageFrame(QPainter& painter, bool printing);
  void DrawHeaderTable(QPainter& painter, bool printing, std::int32_t page);
  void DrawImages(QPainter& painter, bool printing, std::int32_t page);
  // The fit of this device: into the client area, or the printable area itself when printing.
  Fit DeviceFit(QPainter& painter, bool printing, Rect* paper = nullptr, Margins* margin = nullptr) const;

  CZeltoDICOMDoc* m_pDocument = nullptr;
  PageMm m_page;
  Rect m_rcContent;
  std::int32_t m_nPageCount = 0;
  std::int32_t m_nCurrentPage = 0;
  std::int32_t m_nHeaderRowsPerPage = 0;
  std::int32_t m_nHeaderPages = 0;
  std::int32_t m_nImagesPerPage = 1;
  std::int32_t m_nImagePages = 0;
  bool m_bPrintFileHeader = true;
  bool m_bPrintImages = true;
  std::int32_t m_nFirstImage = 0;
  std::int32_t m_nLastImage = 0;
  std::vector<ImageCell> m_lastCells;
  std::int32_t m_nLineHeight = 0;
  bool m_bHasMetrics = false;
  std::function<void()> m_pagesChanged;
};

// The image view's Print and Print Direct: a print view on the document prints every frame with
// the file header, one frame per page, on the chosen printer after the print dialog. The messages
// above when there is no printer or no image. False when nothing was printed.
bool PrintDocument(QWidget* view, CZeltoDICOMDoc* document);

}  // namespace tavren::viewer::printing
