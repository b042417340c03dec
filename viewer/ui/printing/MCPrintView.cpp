/*
 * Splits a document into pages, the table of its file header first and its images after it, and
 * draws them with the same code for the preview and for paper. GetPageMetrics takes the page from
 * a printer, CountPages works out the pages, and OnDraw draws the one in m_nCurrentPage. The
 * printing flag decides whether the painter's device or the widget supplies resolution and font
 * sizes. Preview and print job share the same counters, so a job leaves the printer's counts
 * behind and a preview that goes on has to call Recount.
 */
#include "viewer/ui/printing/MCPrintView.h"

#include "platform/print/Print.h"
#include "platform/print/Printers.h"
#include "platform/ui/FontMap.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace tavren::viewer::printing {

namespace {

// Sizes are in pixels because the callers have already scaled them for their device. The floor of
// 1 is needed because Qt does not accept a pixel size of 0 or less.
QFont ArialPixels(std::int32_t pixels, int weight) {
  QFont font = ui::FormFont(QStringLiteral("Arial"), 0, false);
  font.setPixelSize(std::max(pixels, 1));
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

// Right and bottom lie just outside the area, while QRect's corner points belong to it: left 10
// and right 20 give a width of 10.
QRect ToQRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void Cell(QPainter& p, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, Qt::Alignment align,
          const QString& text) {
  // A text wider than its cell (a long UID) ends in an ellipsis inside the cell.
  const QString shown = p.fontMetrics().elidedText(QString::fromStdString(CellText(text.toStdString())),
                                                   Qt::ElideRight, std::max(right - left, 0));
  // TextDontClip leaves the height unchecked, so only the width is held to the cell, by the
  // ellipsis above.
  p.drawText(ToQRect(left, top, right, bottom), int(align | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip),
             shown);
}

// The height the header and footer bands take off a page's content, each when it is on, for the
// bold 10-point line at scale s on the device.
std::int32_t BandsHeight(double s, const QPaintDevice* device) {
  const MCUserOptions& o = CurrentOptions();
  const bool header = o.printHeader || o.printHeaderDate || o.printHeaderPageNum;
  const bool footer = o.printFooter || o.printFooterDate || o.printFooterPageNum;
  if (!header && !footer) return 0;
  const QFont bold = ArialPixels(FontPixels(s, 10, device->logicalDpiY()), 700);
  // DrawPageFrame takes the same BandHeight, from the same bold font, off the content area for
  // each band. The two must stay alike, or the rows counted for a page would not match the room
  // left for them.
  const std::int32_t band = BandHeight(QFontMetrics(bold, const_cast<QPaintDevice*>(device)).height());
  return (header ? band : 0) + (footer ? band : 0);
}

// Put together from the numbers, so the form is year/month/day with leading zeros whatever the
// system's locale.
QString Today() {
  const QDate d = QDate::currentDate();
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", d.year(), d.month(), d.day());
  return QString::fromLatin1(text);
}

// The pointer leads into the document's own data set, so it must not be deleted or kept longer
// than that set. Callers have to test for null.
dicom::MCDicom* WorkingDataSet(CZeltoDICOMDoc* doc) {
  return doc && doc->m_ImageList.workDataset ? &doc->m_ImageList.workDataset->dicom : nullptr;
}

}  // namespace

MCPrintView::MCPrintView(CZeltoDICOMDoc* document, QWidget* parent) : QWidget(parent), m_pDocument(document) {
  setObjectName(QStringLiteral("MCPrintView"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void MCPrintView::OnInitialUpdate() { Paginate(); }

// Takes the page as it is, without a range check, so callers keep it between 0 and the count less
// one. Setting the current page again does nothing and raises no callback.
void MCPrintView::SetCurrentPage(std::int32_t page) {
  if (page == m_nCurrentPage) return;
  m_nCurrentPage = page;
  update();
  if (m_pagesChanged) m_pagesChanged();
}

// Starts over from the chosen printer and returns to the first page. The counters are zeroed
// first, so without a printer the view ends with 0 pages and not with old ones.
void MCPrintView::Paginate() {
  m_nPageCount = m_nCurrentPage = m_nHeaderRowsPerPage = m_nHeaderPages = m_nImagePages = 0;
  if (auto printer = print::ChosenPrinter()) {
    GetPageMetrics(*printer);
    // Needs the metrics taken just before. With printing false the widget is the measuring device,
    // and the printer passed along is not used.
    CountPages(false, printer.get());
  }
  update();
  if (m_pagesChanged) m_pagesChanged();
}

// Counts again from the metrics already held and keeps the page if it still exists: on page 6, a
// new count of 4 leads to page 3. The page is saved first because CountPages sets it to 0 for a
// document that is not DICOM.
void MCPrintView::Recount() {
  if (!m_bHasMetrics) return;
  const std::int32_t page = m_nCurrentPage;
  CountPages(false, nullptr);
  m_nCurrentPage = std::clamp(page, 0, std::max(m_nPageCount - 1, 0));
  update();
  if (m_pagesChanged) m_pagesChanged();
}

void MCPrintView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The preview's scale follows the widget's size, and the rows that fit on a header page depend
  // on it. Before the first pagination Recount has no metrics and returns at once.
  Recount();
}

void MCPrintView::SelectAllImages() {
  if (!m_pDocument) return;
  m_nFirstImage = 0;
  // Both ends are frame positions counted from 0 and belong to the range: 5 frames give 0 to 4.
  m_nLastImage = m_pDocument->GetFrameCount() - 1;
  Paginate();
}

void MCPrintView::SelectCurrentImage() {
  if (!m_pDocument) return;
  // A hidden current frame gives way to the first visible one.
  m_nFirstImage = m_nLastImage = m_pDocument->GetCurrentFrameIndex();
  Paginate();
}

void MCPrintView::SelectImageRange(std::int32_t from, std::int32_t to) {
  if (!m_pDocument) return;
  // The floor of 0 keeps the limits of clamp in order for a document without frames. With 5
  // frames, the ends 7 and 2 become 4 and 2 and are then stored as 2 to 4; an end of -1, from a
  // combo with no selection, becomes 0.
  const std::int32_t top = std::max(m_pDocument->GetFrameCount() - 1, 0);
  from = std::clamp(from, 0, top);
  to = std::clamp(to, 0, top);
  m_nFirstImage = std::min(from, to);
  m_nLastImage = std::max(from, to);
  Paginate();
}

void MCPrintView::GetPageMetrics(QPrinter& printer) {
  // The painter's origin on a printer is the corner of the printable area, as the paint rectangle
  // of the page layout places it on the paper.
  const int res = printer.resolution();
  const QRect paint = printer.pageLayout().paintRectPixels(res);
  // The namespace has to be written out, because inside the class the member of the same name
  // hides the free function.
  m_page = printing::GetPageMetrics({res, res, paint.width(), paint.height(), paint.left(), paint.top()});
  m_bHasMetrics = true;
}

// Fits the page to its target, which is the paper itself when printing and the widget's area in
// the preview. The paper and margins handed out are in device pixels before scaling, so callers
// multiply them by the returned scale. Either output may be null.
Fit MCPrintView::DeviceFit(QPainter& painter, bool printing, Rect* paperOut, Margins* marginOut) const {
  const QPaintDevice* device = printing ? painter.device() : this;
  Rect paper;
  Margins margin;
  ToDevicePixels(device->logicalDpiX(), device->logicalDpiY(), m_page, paper, margin);
  if (paperOut) *paperOut = paper;
  if (marginOut) *marginOut = margin;
  return printing ? FitPage(paper.Width(), paper.Height(), paper) : FitPage(width(), height(), paper);
}

// Works out rows per page, header pages and image pages for one device. A document that is not
// DICOM is a single image page, and without a document or a working data set the total is 0.
void MCPrintView::CountPages(bool printing, QPrinter* printer) {
  m_nPageCount = 0;
  if (!m_pDocument) return;
  if (!m_pDocument->IsDicom()) {
    m_nPageCount = 1;
    m_nCurrentPage = m_nHeaderPages = m_nHeaderRowsPerPage = 0;
    m_nImagePages = 1;
    return;
  }
  dicom::MCDicom* ds = WorkingDataSet(m_pDocument);
  if (!ds) return;
  const QPaintDevice* device = printing && printer ? static_cast<QPaintDevice*>(printer) : this;
  const std::int32_t dpiY = device->logicalDpiY();
  Rect paper;
  Margins margin;
  ToDevicePixels(device->logicalDpiX(), dpiY, m_page, paper, margin);
  // Two points in device pixels, cut to a whole number: 2 at 96 dpi and 16 at 600 dpi.
  // DrawHeaderTable adds the same gap to its rows, so a change here must be made there too.
  const std::int32_t gap = 2 * dpiY / 72;
  // The table stands between the header and the footer band.
  if (printing && printer) {
    // The printer's count takes the printable height less the top margin.
    const QFontMetrics fm(ArialPixels(FontPixels(1.0, 9, dpiY), QFont::Normal), printer);
    m_nHeaderRowsPerPage = RowsPerPage(margin.height - margin.top - BandsHeight(1.0, printer), fm.height() + gap);
  } else {
    // Page height and font shrink by this scale, but the gap between rows does not, so a small
    // preview can hold fewer rows on a page than a large one.
    const double d = FitPage(width(), height(), paper).s;
    const QFontMetrics fm(ArialPixels(FontPixels(d, 9, dpiY), QFont::Normal), this);
    m_nHeaderRowsPerPage = RowsPerPage(Round(margin.height * d) - BandsHeight(d, this), fm.height() + gap);
  }
  m_nHeaderPages = m_bPrintFileHeader ? PagesFor(ds->GetTagCount(), m_nHeaderRowsPerPage) : 0;
  // Both ends count, so images 2 to 6 are 6 - 2 + 1 = 5 images to share out. A cleared box takes
  // its kind of page out of the total.
  m_nImagePages = m_bPrintImages ? PagesFor(m_nLastImage - m_nFirstImage + 1, m_nImagesPerPage) : 0;
  m_nPageCount = m_nHeaderPages + m_nImagePages;
}

void MCPrintView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // WA_OpaquePaintEvent tells Qt not to clear the widget, so its whole area has to be filled
  // before the page is drawn.
  painter.fillRect(rect(), palette().color(QPalette::Dark));
  try {
    OnDraw(painter, false);
  } catch (const std::exception&) {
    // A page that cannot be drawn stays blank; the next paint tries again.
  }
}

// DrawPageFrame must come first, as it sets m_rcContent, which the other two draw into. A page
// holds either the table or images: with 3 header pages, pages 0 to 2 are table pages and from
// page 3 on the images follow.
void MCPrintView::OnDraw(QPainter& painter, bool printing) {
  painter.save();
  DrawPageFrame(painter, printing);
  DrawHeaderTable(painter, printing, m_nCurrentPage);
  DrawImages(painter, printing, m_nCurrentPage);
  painter.restore();
}

void MCPrintView::DrawPageFrame(QPainter& p, bool printing) {
  Rect P;
  Margins M;
  const Fit f = DeviceFit(p, printing, &P, &M);
  m_rcContent = ContentRect(f, M);
  // A reference, so the header and footer below shrink m_rcContent itself and the table and images
  // keep clear of them.
  Rect& c = m_rcContent;
  const QPaintDevice* device = printing ? p.device() : this;
  const std::int32_t pt = Point(device->logicalDpiY());
  // The outline of the sheet and the dashed frame of its printable part are for the screen only
  // and are left out on paper.
  if (!printing) {
    QPen pen(QColor(128, 0, 0), pt, Qt::SolidLine);
    p.setPen(pen);
    p.setBrush(Qt::white);
    p.drawRect(ToQRect(f.ox + Round(P.left * f.s), f.oy + Round(P.top * f.s), f.ox + Round(P.right * f.s),
                       f.oy + Round(P.bottom * f.s)));
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.drawRect(ToQRect(c.left, c.top, c.right, c.bottom));
  }
  const MCUserOptions& o = CurrentOptions();
  const QString header = QString::fromStdString(o.GetHeader());
  const QString footer = QString::fromStdString(o.GetFooter());
  const QString pageText = QStringLiteral("- %1 -").arg(m_nCurrentPage + 1);
  const QString date = Today();
  const std::int32_t px = FontPixels(f.s, 10, device->logicalDpiY());
  const QFont bold = ArialPixels(px, 700), semibold = ArialPixels(px, 600);
  const std::int32_t h = QFontMetrics(bold, const_cast<QPaintDevice*>(device)).height();
  m_nLineHeight = h;
  // The fraction is cut off: a line height of 17 gives 21.
  const std::int32_t line = static_cast<std::int32_t>(1.25 * h);
  const QPen rule(Qt::black, pt, Qt::SolidLine);
  // Draws one band's row: the own text on the left in bold, the page number in the middle and the
  // date on the right, both in semibold.
  const auto texts = [&](std::int32_t top, std::int32_t bottom, bool text, const QString& own, bool number, bool day) {
    p.setPen(Qt::black);
    if (text) {
      p.setFont(bold);
      Cell(p, c.left, top, c.right, bottom, Qt::AlignLeft, own);
    }
    p.setFont(semibold);
    if (number) Cell(p, c.left, top, c.right, bottom, Qt::AlignHCenter, pageText);
    if (day) Cell(p, c.left, top, c.right, bottom, Qt::AlignRight, date);
  };
  if (o.printHeader || o.printHeaderDate || o.printHeaderPageNum) {
    texts(c.top, c.top + line, o.printHeader, header, o.printHeaderPageNum, o.printHeaderDate);
    p.setPen(rule);
    p.drawLine(c.left, c.top + line, c.right, c.top + line);
    c.top += BandHeight(h);
  }
  if (o.printFooter || o.printFooterDate || o.printFooterPageNum) {
    p.setPen(rule);
    p.drawLine(c.left, c.bottom - line, c.right, c.bottom - line);
    // From here on c.bottom is the lower edge of the content, so adding BandHeight(h) gives the
    // old edge back. The text starts half a line below the new edge, while the header above drew
    // its text before moving c.top.
    c.bottom -= BandHeight(h);
    texts(c.bottom + static_cast<std::int32_t>(0.5 * h), c.bottom + BandHeight(h), o.printFooter, footer,
          o.printFooterPageNum, o.printFooterDate);
  }
}

void MCPrintView::DrawHeaderTable(QPainter& p, bool printing, std::int32_t page) {
  dicom::MCDicom* ds = WorkingDataSet(m_pDocument);
  if (!m_pDocument || !m_pDocument->IsDicom() || !m_bPrintFileHeader || !ds || page >= m_nHeaderPages) return;
  const QPaintDevice* device = printing ? p.device() : this;
  const std::int32_t dpiY = device->logicalDpiY();
  const double s = DeviceFit(p, printing).s;
  const QFont font = ArialPixels(FontPixels(s, 9, dpiY), QFont::Normal);
  const QFontMetrics fm(font, const_cast<QPaintDevice*>(device));
  // Column edges are measured from sample texts and kept as offsets from the left side of the
  // content, so they do not shift with the values on a page. The last column takes the width that
  // is left.
  const std::int32_t c1 = fm.horizontalAdvance(QStringLiteral("0x0000,0x0000"));
  const std::int32_t c2 = c1 + fm.horizontalAdvance(QString(30, QLatin1Char('A')));
  const std::int32_t c3 = c2 + fm.horizontalAdvance(QStringLiteral(" WW"));
  const std::int32_t c4 = c3 + fm.horizontalAdvance(QStringLiteral(" 000000000"));
  // The two points between rows are not scaled.
  const std::int32_t r = fm.height() + 2 * dpiY / 72;
  const std::int32_t pt = Point(dpiY);

  const auto& tags = ds->Tags();
  const std::int32_t n = static_cast<std::int32_t>(tags.size());
  // With 40 rows to a page, page 2 starts at entry 80. If there are 95 entries the end is cut from
  // 120 to 95, and the table is closed after 15 rows.
  const std::int32_t from = page * m_nHeaderRowsPerPage;
  const std::int32_t to = std::min((page + 1) * m_nHeaderRowsPerPage, n);
  const std::int32_t rows = std::max(to - from, 0);
  const Rect& c = m_rcContent;
  const std::int32_t bottom = c.top + rows * r;
  p.setPen(QPen(Qt::black, pt, Qt::SolidLine));
  p.setBrush(Qt::NoBrush);
  p.drawRect(ToQRect(c.left, c.top, c.right, bottom));
  for (std::int32_t k = 0; k < rows; ++k) p.drawLine(c.left, c.top + k * r, c.right, c.top + k * r);
  for (std::int32_t x : {c1, c2, c3, c4}) p.drawLine(c.left + x, c.top, c.left + x, bottom);

  p.setFont(font);
  p.setPen(Qt::black);
  const std::string charset = ds->GetSpecificCharacterSet();
  char number[32];
  for (std::int32_t k = 0; k < rows; ++k) {
    dicom::MCDicomTag* e = tags[static_cast<std::size_t>(from + k)].get();
    // The row of a missing entry stays empty but keeps its place, so the rows below it do not move
    // up.
    if (!e) continue;
    // Shifted down by the width of the ruling, so the text starts below the line and not on it.
    const std::int32_t top = c.top + k * r + pt, low = c.top + (k + 1) * r + pt;
    std::snprintf(number, sizeof number, "%04X,%04X", e->group, e->element);
    Cell(p, c.left, top, c.left + c1, low, Qt::AlignHCenter, QString::fromLatin1(number));
    Cell(p, c.left + c1, top, c.left + c2, low, Qt::AlignLeft, QStringLiteral(" ") + QString::fromStdString(e->GetDescriptionText()));
    Cell(p, c.left + c2, top, c.left + c3, low, Qt::AlignHCenter, QString::fromStdString(e->GetVRText()));
    std::snprintf(number, sizeof number, " %d", static_cast<std::int32_t>(e->GetLength()));
    Cell(p, c.left + c3, top, c.left + c4, low, Qt::AlignLeft, QString::fromLatin1(number));
    Cell(p, c.left + c4, top, c.right, low, Qt::AlignLeft, QString::fromStdString(ValueCellText(e->GetValueText(charset))));
  }
}

void MCPrintView::DrawImages(QPainter& p, bool printing, std::int32_t page) {
  // Emptied before the early returns, so a page without images does not keep the cells of the page
  // drawn before it.
  m_lastCells.clear();
  if (!m_pDocument || page < m_nHeaderPages || !m_bPrintImages) return;
  const imaging::MCBitmap* current = m_pDocument->GetCurrentBitmap();
  if (!current) return;
  Margins M;
  const double d = DeviceFit(p, printing, nullptr, &M).s;
  const QPaintDevice* device = printing ? p.device() : this;
  ImagePageInput in;
  in.frameCount = m_pDocument->GetFrameCount();
  in.imagesPerPage = m_nImagesPerPage;
  in.firstImage = m_nFirstImage;
  in.lastImage = m_nLastImage;
  // Image pages count from 0 behind the header pages: with 3 header pages, page 4 is image page 1.
  in.imagePage = page - m_nHeaderPages;
  // Between the header and the footer band, so that no image runs over the footer or off the page.
  in.left = m_rcContent.left;
  in.top = m_rcContent.top;
  in.areaWidth = Round(M.width * d);
  in.areaHeight = std::min(Round(M.height * d), m_rcContent.Height());
  // Half a centimetre turned into pixels and cut to a whole number, 18 at 96 dpi and 118 at 600
  // dpi. It is not scaled with the preview.
  in.gapX = static_cast<std::int32_t>(device->logicalDpiX() * 0.5 / 2.54);
  in.gapY = static_cast<std::int32_t>(device->logicalDpiY() * 0.5 / 2.54);
  // Cells take the frame's shape as drawn (pixels that are not square included): the frames are
  // drawn into them whole.
  const QSize shown = imaging::ShownSizeWithPixelAspect(QSize(current->GetWidth(), current->GetHeight()),
                                                        m_pDocument->GetPixelAspect());
  in.frameWidth = static_cast<std::uint32_t>(shown.width());
  in.frameHeight = static_cast<std::uint32_t>(shown.height());
  m_lastCells = LayoutImages(in);
  for (const ImageCell& cell : m_lastCells) {
    // A frame that cannot be rendered leaves its cell empty.
    const QImage frame = m_pDocument->RenderFrame(cell.position);
    if (frame.isNull()) continue;
    // The picture has the shape of its own frame, which an enhanced image's Pixel Measures may
    // make another than the current frame's the cells were laid out for: fitted whole, centred.
    const QRect box = ToQRect(cell.cell.left, cell.cell.top, cell.cell.right, cell.cell.bottom);
    // Takes the largest size of the frame's shape that fits the cell: a frame of 200 by 100 in a
    // cell of 300 by 300 is drawn as 300 by 150.
    QRect fitted(QPoint(0, 0), frame.size().scaled(box.size(), Qt::KeepAspectRatio));
    fitted.moveCenter(box.center());
    p.drawImage(fitted, frame);
  }
}

// False with an empty error means that the user cancelled; other failures put their reason into
// the error. The page counts are those of the printer afterwards, whatever the result.
bool MCPrintView::PrintPages(QPrinter& printer, QString* error) {
  GetPageMetrics(printer);
  CountPages(true, &printer);
  const std::int32_t saved = m_nCurrentPage;
  std::int32_t from = printer.fromPage(), to = printer.toPage();
  // Qt reports 0 and 0 when no range was chosen, which stands for all pages here. Pages count from
  // 1: of 8 pages, 3 to 20 becomes 3 to 8, while 9 to 12 leaves nothing and ends in the error
  // below.
  if (from <= 0 && to <= 0) from = 1, to = m_nPageCount;
  from = std::max(from, 1);
  to = std::min(to, m_nPageCount);
  if (from > to) {
    if (error) *error = QStringLiteral("There is no page to print.");
    return false;
  }
  const bool pdf = printer.outputFormat() == QPrinter::PdfFormat;
  printer.setDocName(QStringLiteral("ZeltoViewer"));
  // The PDF printer of a machine without printers asks for its file now; a cancel is no failure.
  if (!print::ChooseOutputFile(printer, this)) return false;
  // Asked after the output file has been chosen, so that it looks at the printer as the job will
  // use it.
  if (const QString problem = print::OutputProblem(printer); !problem.isEmpty()) {
    if (error) *error = problem;
    return false;
  }
  // An old file of that name has to go first, or the size test at the end could take it for the
  // output of this job.
  if (pdf) QFile::remove(printer.outputFileName());
  QPainter painter;
  if (!painter.begin(&printer)) {
    if (error) *error = QStringLiteral("The printer did not take the job.");
    return false;
  }
  for (std::int32_t page = from; page <= to; ++page) {
    // QPainter::begin has already opened the first page, so a new one is started only between
    // pages; one before the first would put out an empty sheet.
    if (page > from) printer.newPage();
    // OnDraw takes its page from this member. It is set directly, since SetCurrentPage would
    // repaint the preview and raise the callback for each printed page.
    m_nCurrentPage = page - 1;
    OnDraw(painter, true);
  }
  // Ends the job and finishes the output file, so the printer's state and the file's size can be
  // judged only after it.
  painter.end();
  m_nCurrentPage = saved;
  if (printer.printerState() == QPrinter::Error || (pdf && !QFileInfo(printer.outputFileName()).size())) {
    if (error) *error = QStringLiteral("The printer did not take the job.");
    return false;
  }
  return true;
}

bool MCPrintView::OnFilePrint(QPrinter& printer, QString* error) {
  // The dialog offers the pages as the printer will print them.
  GetPageMetrics(printer);
  CountPages(true, &printer);
  // With no pages the dialog still offers 1 to 1, and PrintPages then reports that there is
  // nothing to print. PrintPages also measures and counts again, so the printer's set-up as it
  // stands after the dialog is what holds.
  if (!print::RunPrintDialog(printer, 1, std::max(m_nPageCount, 1), this)) return false;
  return PrintPages(printer, error);
}

// Prints without a preview on screen: a hidden print view does the layout and is gone when the
// call returns. A cancelled dialog gives false without a message, because the error stays empty.
bool PrintDocument(QWidget* view, CZeltoDICOMDoc* document) {
  try {
    auto printer = print::ChosenPrinter();
    if (!printer) {
      ui::prompts().message(kNoPrinterText, {}, ui::MsgIcon::Critical, view);
      return false;
    }
    if (!document || !document->GetCurrentBitmap()) {
      ui::prompts().message(kNoImageText, {}, ui::MsgIcon::Critical, view);
      return false;
    }
    MCPrintView printView(document, view);
    printView.hide();
    // The view's defaults: the file header and the image at the first position.
    printView.OnInitialUpdate();
    QString error;
    if (printView.OnFilePrint(*printer, &error)) return true;
    if (!error.isEmpty()) ui::prompts().message(error.toStdString(), {}, ui::MsgIcon::Critical, view);
    return false;
  } catch (const std::exception& e) {
    ui::prompts().message(e.what(), {}, ui::MsgIcon::Critical, view);
    return false;
  }
}

}  // namespace tavren::viewer::printing
