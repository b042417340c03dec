// The print preview on a six-frame document with a PDF printer, the image view's print commands,
// the printer list and what the page painter lays out for the bands.
#include "viewer/ui/printing/tests/PrintFixture.h"

#include "platform/settings/Settings.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/ui/printing/MCComboPrinters.h"
#include "viewer/ui/printing/MCDlgPrintPreview.h"
#include "viewer/ui/printing/MCPrintView.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace tavren::viewer::printing::test {
namespace {

// A print system with the given queues; each prints into the test's PDF file, the ones whose name
// ends in "L" in landscape.
class FakePrinters : public print::PrinterSource {
 public:
  explicit FakePrinters(QVector<print::PrinterEntry> list, QString def = {}) : list_(std::move(list)), def_(std::move(def)) {}
  QVector<print::PrinterEntry> printers() const override { return list_; }
  QString defaultPrinterName() const override { return def_; }
  std::unique_ptr<QPrinter> makePrinter(const QString& name) const override {
    for (const auto& e : list_)
      if (e.name == name) {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(print::PdfOutput());
        p->setPageOrientation(name.endsWith(QLatin1Char('L')) ? QPageLayout::Landscape : QPageLayout::Portrait);
        return p;
      }
    return nullptr;
  }
  QString spooler() const override { return QStringLiteral("CUPS"); }

 private:
  QVector<print::PrinterEntry> list_;
  QString def_;
};

class PrintPreview : public PrintTest {
 protected:
  // The dialog on the document, shown at a fixed size.
  std::unique_ptr<MCDlgPrintPreview> Preview(CZeltoDICOMDoc* doc) {
    auto dialog = std::make_unique<MCDlgPrintPreview>(doc);
    if (!dialog->OnInitDialog()) return nullptr;
    dialog->resize(1000, 760);
    dialog->show();
    QCoreApplication::processEvents();
    return dialog;
  }
  static QString Indicator(const MCDlgPrintPreview& d) { return d.m_editPage->text(); }
};

TEST_F(PrintPreview, FromAndToHoldTheFramesAndPushEachOtherWhileAllImagesStaysSet) {
  OPEN_OR_SKIP(doc, );
  auto d = Preview(doc.get());
  ASSERT_TRUE(d);
  ASSERT_EQ(d->m_cmbFrom->count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(d->m_cmbFrom->itemText(i), QString::number(i + 1));
    EXPECT_EQ(d->m_cmbTo->itemText(i), QString::number(i + 1));
  }
  EXPECT_EQ(d->m_cmbFrom->currentText(), "1");
  EXPECT_EQ(d->m_cmbTo->currentText(), "6");
  MCPrintView* view = d->GetPrintView();
  EXPECT_EQ(view->GetFirstImage(), 0);
  EXPECT_EQ(view->GetLastImage(), 5);
  const std::int32_t header = view->GetHeaderPages();
  ASSERT_GE(header, 1);
  EXPECT_EQ(view->GetPageCount(), header + 6);

  struct Step {
    QComboBox* box;
    int index;
    int from, to;  // combo selections afterwards
  } steps[] = {
      {d->m_cmbFrom, 3, 3, 5},  // From 4: To stays on 6
      {d->m_cmbTo, 1, 1, 1},    // To 2 below From 4: From moves down to 2
      {d->m_cmbFrom, 4, 4, 4},  // From 5 above To 2: To moves up to 5
      {d->m_cmbTo, 5, 4, 5},
  };
  for (const Step& s : steps) {
    d->OnNextPage();
    s.box->setCurrentIndex(s.index);
    EXPECT_EQ(d->m_cmbFrom->currentIndex(), s.from);
    EXPECT_EQ(d->m_cmbTo->currentIndex(), s.to);
    // The range applies at once, the radio buttons staying as they were.
    EXPECT_TRUE(d->m_radAllImages->isChecked());
    EXPECT_EQ(view->GetFirstImage(), s.from);
    EXPECT_EQ(view->GetLastImage(), s.to);
    EXPECT_EQ(Indicator(*d), QStringLiteral("1/%1").arg(header + s.to - s.from + 1));
  }
  d->m_radCurrentImage->click();
  EXPECT_EQ(view->GetFirstImage(), 0);
  EXPECT_EQ(view->GetLastImage(), 0);
  d->m_radAllImages->click();
  EXPECT_EQ(view->GetLastImage(), 5);
}

TEST_F(PrintPreview, ContentChangesReturnToPageOneAndNothingToPrintReadsOneOfNone) {
  OPEN_OR_SKIP(doc, );
  auto d = Preview(doc.get());
  ASSERT_TRUE(d);
  MCPrintView* view = d->GetPrintView();
  const std::int32_t header = view->GetHeaderPages();
  d->m_actLast->trigger();
  EXPECT_EQ(Indicator(*d), QStringLiteral("%1/%1").arg(header + 6));
  EXPECT_FALSE(d->m_actNext->isEnabled());
  EXPECT_TRUE(d->m_actFirst->isEnabled());
  Shoot(d.get(), "MCDlgPrintPreview-images");

  d->m_cmbImagesPerPage->setCurrentIndex(2);  // six per page
  EXPECT_EQ(view->GetImagesPerPage(), 6);
  EXPECT_EQ(Indicator(*d), QStringLiteral("1/%1").arg(header + 1));
  d->m_actLast->trigger();
  d->m_chkPrintFileHeader->click();
  EXPECT_EQ(Indicator(*d), "1/1");
  d->m_chkPrintImages->click();
  EXPECT_EQ(Indicator(*d), "1/0");
  EXPECT_EQ(view->GetPageCount(), 0);
  for (QAction* a : {d->m_actFirst, d->m_actPrevious, d->m_actNext, d->m_actLast}) EXPECT_FALSE(a->isEnabled());
  d->m_chkPrintFileHeader->click();
  EXPECT_EQ(Indicator(*d), QStringLiteral("1/%1").arg(header));
}

TEST_F(PrintPreview, HeaderTypedInTheDialogShowsInThePreviewAndTheNextPrintout) {
  OPEN_OR_SKIP(doc, );
  auto d = Preview(doc.get());
  ASSERT_TRUE(d);
  MCPrintView* view = d->GetPrintView();
  view->grab();
  const Rect plain = view->GetContentRect();
  EXPECT_FALSE(d->m_editHeader->isEnabled());
  d->m_chkHeader[0]->click();
  EXPECT_TRUE(d->m_editHeader->isEnabled());
  QTest::keyClicks(d->m_editHeader, "WARD 7 FILMS");
  d->m_chkFooter[2]->click();
  EXPECT_EQ(options_.printHeader, 1);
  EXPECT_EQ(options_.header, "WARD 7 FILMS");
  EXPECT_EQ(options_.printFooterPageNum, 1);
  view->grab();
  // The header band takes its share off the top and the footer band off the bottom.
  EXPECT_GT(view->GetContentRect().top, plain.top);
  EXPECT_LT(view->GetContentRect().bottom, plain.bottom);
  Shoot(d.get(), "MCDlgPrintPreview");

  // The view's own print, without the preview, takes the choices from the settings and prints the
  // file header and the first image only.
  d.reset();
  std::int32_t headerPages = 0;
  {
    MCPrintView counted(doc.get());
    counted.OnInitialUpdate();
    auto printer = print::ChosenPrinter();
    QString error;
    ASSERT_TRUE(printer && counted.PrintPages(*printer, &error)) << error.toStdString();
    headerPages = counted.GetHeaderPages();  // as the printer counts them
  }
  CZeltoDICOMView imageView(doc.get());
  ui::prompts().queueAnswer("ok");
  ASSERT_TRUE(imageView.Commands().dispatch(ID_FILE_PRINT_DIRECT));
  const int pages = PdfPages(pdf_);
  ASSERT_GE(headerPages, 1);
  EXPECT_EQ(pages, headerPages + 1);
  for (int p = 1; p <= pages; ++p) {
    const QString text = PdfText(pdf_, p);
    EXPECT_TRUE(text.contains("WARD 7 FILMS")) << p;
    // pdftotext reads "- N -" with or without its blanks.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("-\\s*%1\\s*-").arg(p)))) << p;
  }
}

TEST_F(PrintPreview, PrintWritesEveryPageAndTheViewsPrintHonoursTheDialogRange) {
  OPEN_OR_SKIP(doc, );
  {
    auto d = Preview(doc.get());
    ASSERT_TRUE(d);
    d->m_cmbImagesPerPage->setCurrentIndex(1);  // two per page
    const std::int32_t header = d->GetPrintView()->GetHeaderPages();
    d->findChild<QPushButton*>("1057")->click();
    EXPECT_EQ(PdfPages(pdf_), header + 3);
    EXPECT_TRUE(PdfText(pdf_, 1).contains("0010,0010"));
    // The preview keeps its own count after the job.
    EXPECT_EQ(Indicator(*d).section('/', 1).toInt(), header + 3);
  }
  CZeltoDICOMView imageView(doc.get());
  for (int id : {ID_FILE_PRINT, ID_FILE_PRINT_DIRECT, ID_FILE_PRINT_PREVIEW}) {
    ui::CommandUI ui(id);
    imageView.Commands().update(ui);
    EXPECT_TRUE(ui.enabled()) << id;
  }
  ui::prompts().queueAnswer("from=2;to=2");
  ASSERT_TRUE(imageView.Commands().dispatch(ID_FILE_PRINT));
  EXPECT_EQ(PdfPages(pdf_), 1);
  EXPECT_FALSE(PdfText(pdf_).contains("0010,0010"));  // page 1 held the table
}

TEST_F(PrintPreview, NoPrinterOrNoDocumentEndsTheDialogWithItsMessage) {
  OPEN_OR_SKIP(doc, );
  {
    MCDlgPrintPreview missing(nullptr);
    EXPECT_EQ(missing.exec(), -1);
    EXPECT_TRUE(Prompted(kNoFileText));
    EXPECT_FALSE(PrintDocument(nullptr, nullptr));
    EXPECT_TRUE(Prompted(kNoImageText));
  }
  print::SetPrinterSource(std::make_unique<FakePrinters>(QVector<print::PrinterEntry>{}));
  MCDlgPrintPreview none(doc.get());
  EXPECT_EQ(none.exec(), -1);
  EXPECT_TRUE(Prompted(kNoPrinterText));
  EXPECT_EQ(none.m_cmbPrinters->count(), 0);
  EXPECT_EQ(none.m_cmbPrinters->currentIndex(), -1);
  EXPECT_FALSE(PrintDocument(nullptr, doc.get()));
  EXPECT_EQ(std::string(kNoPrinterText), "Please install a printer first!      ");
  EXPECT_EQ(std::string(kNoFileText), "Please select a file first!      ");
}

// A machine whose print system lists no printer offers a PDF printer: the preview lays out its
// pages, and Print asks for the file and writes every page into it; a cancelled file choice
// writes nothing and says nothing. A print system with printers lists only its own.
TEST_F(PrintPreview, WithoutAnyPrinterThePreviewShowsThePagesAndPrintWritesAPdfFile) {
  OPEN_OR_SKIP(doc, );
  print::SetPdfOutput({});
  print::SetPrinterSource(print::WithPdfWhenNone(
      std::make_unique<FakePrinters>(QVector<print::PrinterEntry>{{"Ward", {}}}, QStringLiteral("Ward"))));
  EXPECT_EQ(print::ChosenPrinterName(), "Ward");
  print::SetPrinterSource(print::WithPdfWhenNone(std::make_unique<FakePrinters>(QVector<print::PrinterEntry>{})));
  auto d = Preview(doc.get());
  ASSERT_TRUE(d);
  EXPECT_FALSE(Prompted(kNoPrinterText));
  ASSERT_EQ(d->m_cmbPrinters->count(), 1);
  EXPECT_EQ(d->m_cmbPrinters->currentText(), QString::fromLatin1(print::kPdfPrinterName));
  const std::int32_t pages = d->GetPrintView()->GetPageCount();
  ASSERT_GE(pages, 7);  // the header table and six images

  const std::size_t before = ui::prompts().transcript().size();
  ui::prompts().queueAnswer("cancel");
  d->OnPrint();
  EXPECT_EQ(ui::prompts().transcript().size(), before + 1) << "only the file dialog";
  const std::string chosen = (folders_.root() / "chosen.pdf").string();
  ui::prompts().queueAnswer(chosen);
  d->OnPrint();
  EXPECT_EQ(PdfPages(chosen), pages);
  EXPECT_TRUE(PdfText(chosen, 1).contains("0010,0010"));
}

// Header and footer bands on: the table and the images stand between them, inside the page.
TEST_F(PrintPreview, TheTableAndTheImagesStayBetweenTheBands) {
  OPEN_OR_SKIP(doc, );
  const auto rowsPerPage = [&] {
    MCPrintView view(doc.get());
    view.OnInitialUpdate();
    auto printer = print::ChosenPrinter();
    QString error;
    return printer && view.PrintPages(*printer, &error) ? view.GetHeaderRowsPerPage() : 0;
  };
  const std::int32_t rowsWithoutBands = rowsPerPage();
  options_.printHeader = options_.printHeaderDate = options_.printFooterPageNum = 1;
  options_.header = "HEADER";
  EXPECT_LT(rowsPerPage(), rowsWithoutBands);
  for (const int perPage : {1, 2, 6}) {
    MCPrintView view(doc.get());
    view.OnInitialUpdate();
    view.SetImagesPerPage(perPage);
    view.SelectAllImages();
    auto printer = print::ChosenPrinter();
    ASSERT_TRUE(printer);
    QString error;
    ASSERT_TRUE(view.PrintPages(*printer, &error)) << error.toStdString();
    const Rect content = view.GetContentRect();
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    ASSERT_FALSE(view.GetLastCells().empty());
    for (const ImageCell& cell : view.GetLastCells()) {
      EXPECT_GE(cell.cell.top, content.top) << perPage;
      EXPECT_LE(cell.cell.bottom, content.bottom) << perPage;
      EXPECT_LE(cell.cell.bottom, page.height()) << perPage;
    }
  }
}

// A PDF file that cannot be written is named with the reason, before any page is drawn.
TEST_F(PrintPreview, AnUnwritablePdfFileSaysWhichAndWhy) {
  OPEN_OR_SKIP(doc, );
  const std::string missing = (folders_.root() / "no" / "such" / "p.pdf").string();
  print::SetPdfOutput(QString::fromStdString(missing));
  MCPrintView view(doc.get());
  view.OnInitialUpdate();
  auto printer = print::ChosenPrinter();
  ASSERT_TRUE(printer);
  QString error;
  EXPECT_FALSE(view.PrintPages(*printer, &error));
  EXPECT_TRUE(error.contains(QString::fromStdString(missing))) << error.toStdString();
  EXPECT_TRUE(error.contains("cannot be written")) << error.toStdString();
}

TEST_F(PrintPreview, ThePrinterListPreselectsByNameAndAChoiceWritesPrinterConfig) {
  print::SetPrinterSource(std::make_unique<FakePrinters>(
      QVector<print::PrinterEntry>{{"Ward", "usb://a"}, {"Ward 2 with a name longer than thirty-one L", {}}, {"Lab", {}}},
      QStringLiteral("Ward")));
  MCComboPrinters combo;
  ASSERT_EQ(combo.count(), 3);
  // Both "Ward" names begin with the current name; the search starts at the second item.
  EXPECT_EQ(combo.currentIndex(), 1);
  EXPECT_EQ(combo.Printers().GetPrinterName(7), "Error");
  EXPECT_EQ(combo.Printers().GetPortName(-1), "Error");
  EXPECT_FALSE(combo.Printers().SelectPrinter(7));
  EXPECT_FALSE(QuerySetting(kProfileApp, kPrinterConfigSection, "PrinterName"));

  struct Case {
    int index;
    const char *name, *port, *landscape;
  } cases[] = {{1, "Ward 2 with a name longer than thirty-one L", "", "2"}, {0, "Ward", "usb://a", "1"}};
  for (const Case& c : cases) {
    combo.setCurrentIndex(c.index);
    combo.OnCloseUp();
    EXPECT_EQ(print::ChosenPrinterName().toStdString(), c.name);
    EXPECT_EQ(GetSetting(kProfileApp, kPrinterConfigSection, "PrinterName", "?"), c.name);
    EXPECT_EQ(GetSetting(kProfileApp, kPrinterConfigSection, "Spooler", "?"), "CUPS");
    EXPECT_EQ(GetSetting(kProfileApp, kPrinterConfigSection, "Port", "?"), c.port);
    EXPECT_EQ(GetSetting(kProfileApp, kPrinterConfigSection, "Landscape", "?"), c.landscape);
  }
  // The page set-up dialog of the chosen printer: cancelled, nothing changes.
  combo.ShowProperties();
  EXPECT_EQ(print::ChosenPrinter()->pageLayout().orientation(), QPageLayout::Portrait);
  // A set-up changed in the properties holds for the next printout; the profile keeps the choice.
  QPageLayout layout = print::ChosenPrinter()->pageLayout();
  layout.setOrientation(QPageLayout::Landscape);
  print::SetChosenPageLayout(layout);
  EXPECT_EQ(print::ChosenPrinter()->pageLayout().orientation(), QPageLayout::Landscape);
  EXPECT_EQ(GetSetting(kProfileApp, kPrinterConfigSection, "Landscape", "?"), "1");
}

TEST_F(PrintPreview, TheBandsMoveTheTableDownAndKeepTheImageBetweenThem) {
  auto one = tavren::test::OpenGeneratedDocument(folders_.root() / "one.dcm", {"--rows", "64", "--cols", "96", "--bits", "8"});
  if (!one) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  MCPrintView view(one.get());
  view.resize(600, 800);
  view.OnInitialUpdate();
  view.SelectAllImages();
  view.SetPrintFileHeader(false);
  view.Paginate();
  ASSERT_EQ(view.GetPageCount(), 1);
  const auto layout = [&view] {
    view.grab();
    EXPECT_EQ(view.GetLastCells().size(), 1u);
    return std::pair{view.GetContentRect(), view.GetLastCells().empty() ? Rect{} : view.GetLastCells()[0].cell};
  };
  const auto [plainContent, plainCell] = layout();
  EXPECT_LE(plainCell.bottom, plainContent.bottom);
  options_.printFooter = 1;
  options_.footer = "foot";
  const auto [footContent, footCell] = layout();
  EXPECT_LT(footContent.bottom, plainContent.bottom);
  EXPECT_LE(footCell.bottom, footContent.bottom);
  options_.printFooter = 0;
  options_.printHeaderDate = 1;
  const auto [headContent, headCell] = layout();
  const std::int32_t band = headContent.top - plainContent.top;
  EXPECT_GT(view.GetLineHeight(), 0);
  EXPECT_EQ(band, BandHeight(view.GetLineHeight()));
  EXPECT_GE(headCell.top, headContent.top);
  EXPECT_LE(headCell.bottom, headContent.bottom);

  // A preview too small for one table row still shows one row a page.
  view.SetPrintFileHeader(true);
  view.resize(12, 12);
  view.Paginate();
  EXPECT_EQ(view.GetHeaderRowsPerPage(), 1);
  EXPECT_GT(view.GetHeaderPages(), 20);
}

}  // namespace
}  // namespace tavren::viewer::printing::test
