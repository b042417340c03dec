/*
 * Builds the preview dialog in its constructor, loads it in OnInitDialog and afterwards turns the
 * controls' signals into calls on the print view. The view is created only once the printer and
 * the document have passed their checks, so slots that use it test its pointer first. Content
 * choices are set on the view, which then counts its pages again, while header and footer choices
 * go to the user options and ask the view for a redraw. Page changes come back through a callback
 * that refreshes the page indicator and the page commands.
 */
#include "viewer/ui/printing/MCDlgPrintPreview.h"

#include "platform/print/Printers.h"
#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/ui/printing/MCComboPrinters.h"
#include "viewer/ui/printing/MCPrintView.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace tavren::viewer::printing {

namespace {

// Hands the same pointer back, so a control can be created, named and assigned in one expression.
template <class W>
W* Named(W* w, const char* id) {
  w->setObjectName(QString::fromLatin1(id));
  return w;
}

// Header and footer choices go straight into the settings object, which the view reads at every
// draw; without one (a test that set none) there is nothing to keep them in.
void Store(std::uint8_t MCUserOptions::*flag, bool on) {
  // Written as exactly 1 or 0, because OnInitDialog ticks a box only for the value 1.
  if (MCUserOptions* o = UserOptions()) o->*flag = on ? 1 : 0;
}

}  // namespace

MCDlgPrintPreview::MCDlgPrintPreview(CZeltoDICOMDoc* document, QWidget* parent)
    : QDialog(parent), m_pDocument(document) {
  setObjectName(QStringLiteral("MCDlgPrintPreview"));
  setWindowTitle(QStringLiteral("Print preview"));
  auto* top = new QVBoxLayout(this);

  m_toolBar = new QToolBar(QStringLiteral("Standard"), this);
  m_toolBar->setObjectName(QStringLiteral("Standard"));
  const auto tool = [this](int id, QStyle::StandardPixmap icon, const char* status, const char* tip) {
    QAction* a = m_toolBar->addAction(style()->standardIcon(icon), QString::fromLatin1(tip));
    a->setObjectName(QString::number(id));
    a->setToolTip(QString::fromLatin1(tip));
    a->setStatusTip(QString::fromLatin1(status));
    return a;
  };
  m_actFirst = tool(33251, QStyle::SP_MediaSkipBackward, "View the first page", "First Page");
  m_actPrevious = tool(33253, QStyle::SP_MediaSeekBackward, "View the previous page", "View Previous");
  // The tool bar shows its entries in the order they are added, so the page field has to be added
  // between the previous and the next command.
  m_editPage = Named(new QLineEdit(m_toolBar), "33254");
  m_editPage->setReadOnly(true);
  m_editPage->setFixedWidth(40);
  m_editPage->setToolTip(QStringLiteral("Current page / Total pages"));
  m_toolBar->addWidget(m_editPage);
  m_actNext = tool(33255, QStyle::SP_MediaSeekForward, "View the next page", "View Next");
  m_actLast = tool(33256, QStyle::SP_MediaSkipForward, "View the last page", "View Last");
  top->setMenuBar(m_toolBar);

  auto* body = new QHBoxLayout;
  top->addLayout(body, 1);
  // An empty frame that keeps the room for the print view. OnInitDialog finds it by the name
  // "1000" and lays the view into it, so the name must match that lookup.
  auto* place = Named(new QFrame(this), "1000");
  place->setFrameShape(QFrame::NoFrame);
  place->setMinimumSize(420, 560);
  body->addWidget(place, 1);
  auto* side = new QVBoxLayout;
  body->addLayout(side);

  auto* printer = new QGroupBox(QStringLiteral("Printer"), this);
  auto* printerRows = new QGridLayout(printer);
  m_cmbPrinters = new MCComboPrinters(printer);
  printerRows->addWidget(m_cmbPrinters, 0, 0, 1, 2);
  auto* properties = Named(new QPushButton(QStringLiteral("Properties..."), printer), "1003");
  auto* print = Named(new QPushButton(QStringLiteral("Print"), printer), "1057");
  printerRows->addWidget(properties, 1, 0);
  printerRows->addWidget(print, 1, 1);
  side->addWidget(printer);

  auto* content = new QGroupBox(QStringLiteral("Content"), this);
  auto* contentRows = new QGridLayout(content);
  m_chkPrintFileHeader = Named(new QCheckBox(QStringLiteral("Print file's header"), content), "1604");
  m_chkPrintImages = Named(new QCheckBox(QStringLiteral("Print images"), content), "1605");
  m_radAllImages = Named(new QRadioButton(QStringLiteral("All Images"), content), "1543");
  m_radCurrentImage = Named(new QRadioButton(QStringLiteral("Current Image"), content), "1544");
  m_radFrom = Named(new QRadioButton(QStringLiteral("From"), content), "1545");
  m_cmbFrom = Named(new QComboBox(content), "1696");
  m_cmbTo = Named(new QComboBox(content), "1697");
  m_cmbImagesPerPage = Named(new QComboBox(content), "1695");
  m_cmbImagesPerPage->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("6")});
  m_rangeGroup = new QButtonGroup(this);
  m_rangeGroup->addButton(m_radAllImages, 0);
  m_rangeGroup->addButton(m_radCurrentImage, 1);
  m_rangeGroup->addButton(m_radFrom, 2);
  // These starting ticks are not sent to the print view, which does not exist yet. OnInitDialog
  // later sends it only the choice of all images, so the two check boxes have to agree with the
  // view's own defaults.
  m_chkPrintFileHeader->setChecked(true);
  m_chkPrintImages->setChecked(true);
  m_radAllImages->setChecked(true);
  contentRows->addWidget(m_chkPrintFileHeader, 0, 0, 1, 4);
  contentRows->addWidget(m_chkPrintImages, 1, 0, 1, 4);
  contentRows->addWidget(m_radAllImages, 2, 0, 1, 4);
  contentRows->addWidget(m_radCurrentImage, 3, 0, 1, 4);
  contentRows->addWidget(m_radFrom, 4, 0);
  contentRows->addWidget(m_cmbFrom, 4, 1);
  contentRows->addWidget(new QLabel(QStringLiteral("To"), content), 4, 2);
  contentRows->addWidget(m_cmbTo, 4, 3);
  contentRows->addWidget(m_cmbImagesPerPage, 5, 0);
  contentRows->addWidget(new QLabel(QStringLiteral("Image(s) per page"), content), 5, 1, 1, 3);
  side->addWidget(content);

  // Builds one band's group box and fills the caller's array in the order text, date, page number,
  // which OnInitDialog relies on when it loads the flags by index. The ids run in another order,
  // with the edit field second: "1722" names the header's edit field and "1717" its date box.
  const auto band = [this, side](const char* title, QCheckBox** checks, QLineEdit** edit, const char* ids[4]) {
    auto* box = new QGroupBox(QString::fromLatin1(title), this);
    auto* rows = new QGridLayout(box);
    checks[0] = Named(new QCheckBox(QStringLiteral("Print Text"), box), ids[0]);
    *edit = Named(new QLineEdit(box), ids[1]);
    checks[1] = Named(new QCheckBox(QStringLiteral("Print Date"), box), ids[2]);
    checks[2] = Named(new QCheckBox(QStringLiteral("Print Page Number"), box), ids[3]);
    rows->addWidget(checks[0], 0, 0);
    rows->addWidget(*edit, 0, 1);
    rows->addWidget(checks[1], 1, 0);
    rows->addWidget(checks[2], 1, 1);
    side->addWidget(box);
  };
  const char* headerIds[4] = {"1716", "1722", "1717", "1718"};
  const char* footerIds[4] = {"1719", "1168", "1720", "1721"};
  band("Header", m_chkHeader, &m_editHeader, headerIds);
  band("Footer", m_chkFooter, &m_editFooter, footerIds);
  side->addStretch(1);

  auto* buttons = new QDialogButtonBox(this);
  // Close has the accept role, so leaving by it makes exec return Accepted. There is nothing to
  // confirm or undo at that point, as the header and footer choices were stored when they were
  // made.
  m_btnClose = Named(buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole), "1");
  m_btnClose->setDefault(true);
  auto* help = Named(buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole), "1367");
  side->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(help, &QPushButton::clicked, this, &MCDlgPrintPreview::OnHelp);
  connect(properties, &QPushButton::clicked, this, &MCDlgPrintPreview::OnProperties);
  connect(print, &QPushButton::clicked, this, &MCDlgPrintPreview::OnPrint);
  // MCComboPrinters connected its own slot to this signal in its constructor, and Qt runs slots in
  // the order of connection. The new printer is therefore already chosen when this slot paginates
  // for it.
  connect(m_cmbPrinters, qOverload<int>(&QComboBox::activated), this, &MCDlgPrintPreview::OnSelChangePrinter);
  // The clicked signal is not raised by setChecked, so loading the boxes in code runs none of
  // these slots. The currentIndexChanged and textChanged signals used for the other combos and the
  // edit fields are raised by changes in code too, and have to be blocked while those controls are
  // loaded.
  connect(m_chkPrintFileHeader, &QCheckBox::clicked, this, &MCDlgPrintPreview::OnPrintFileHeader);
  connect(m_chkPrintImages, &QCheckBox::clicked, this, &MCDlgPrintPreview::OnPrintImages);
  connect(m_cmbImagesPerPage, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &MCDlgPrintPreview::OnSelChangeImagesPerPage);
  connect(m_radAllImages, &QRadioButton::clicked, this, &MCDlgPrintPreview::OnAllImages);
  connect(m_radCurrentImage, &QRadioButton::clicked, this, &MCDlgPrintPreview::OnCurrentImage);
  connect(m_radFrom, &QRadioButton::clicked, this, &MCDlgPrintPreview::OnFromImage);
  connect(m_cmbFrom, qOverload<int>(&QComboBox::currentIndexChanged), this, &MCDlgPrintPreview::OnSelChangeFrom);
  connect(m_cmbTo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MCDlgPrintPreview::OnSelChangeTo);
  connect(m_chkHeader[0], &QCheckBox::clicked, this, &MCDlgPrintPreview::OnHeaderText);
  connect(m_chkHeader[1], &QCheckBox::clicked, this, &MCDlgPrintPreview::OnHeaderDate);
  connect(m_chkHeader[2], &QCheckBox::clicked, this, &MCDlgPrintPreview::OnHeaderPageNumber);
  connect(m_chkFooter[0], &QCheckBox::clicked, this, &MCDlgPrintPreview::OnFooterText);
  connect(m_chkFooter[1], &QCheckBox::clicked, this, &MCDlgPrintPreview::OnFooterDate);
  connect(m_chkFooter[2], &QCheckBox::clicked, this, &MCDlgPrintPreview::OnFooterPageNumber);
  connect(m_editHeader, &QLineEdit::textChanged, this, &MCDlgPrintPreview::OnChangeHeader);
  connect(m_editFooter, &QLineEdit::textChanged, this, &MCDlgPrintPreview::OnChangeFooter);
  connect(m_actFirst, &QAction::triggered, this, &MCDlgPrintPreview::OnFirstPage);
  connect(m_actPrevious, &QAction::triggered, this, &MCDlgPrintPreview::OnPreviousPage);
  connect(m_actNext, &QAction::triggered, this, &MCDlgPrintPreview::OnNextPage);
  connect(m_actLast, &QAction::triggered, this, &MCDlgPrintPreview::OnLastPage);
  UpdatePageIndicator();
}

// Does its work once: a second call returns the first result without loading again or repeating a
// message. The result turns true only at the very end, so a failed check or an exception leaves it
// false for good.
bool MCDlgPrintPreview::OnInitDialog() {
  if (m_bInitTried) return m_bInitDone;
  m_bInitTried = true;
  try {
    const MCUserOptions& o = CurrentOptions();
    // The order matches the check box arrays, the header's three and then the footer's three: i =
    // 1 reads flags[1] for the header's date and flags[4] for the footer's date.
    const std::uint8_t flags[6] = {o.printHeader, o.printHeaderDate, o.printHeaderPageNum,
                                   o.printFooter, o.printFooterDate, o.printFooterPageNum};
    for (int i = 0; i < 3; ++i) {
      const QSignalBlocker a(m_chkHeader[i]), b(m_chkFooter[i]);
      m_chkHeader[i]->setChecked(flags[i] == 1);
      m_chkFooter[i]->setChecked(flags[3 + i] == 1);
    }
    {
      // Unblocked, setText would run OnChangeHeader and OnChangeFooter, which write the text just
      // loaded back into the user options.
      const QSignalBlocker a(m_editHeader), b(m_editFooter);
      m_editHeader->setText(QString::fromStdString(o.GetHeader()));
      m_editFooter->setText(QString::fromStdString(o.GetFooter()));
    }
    // An edit field is open only while its text is to be printed; OnHeaderText and OnFooterText
    // keep this rule once the dialog runs.
    m_editHeader->setEnabled(m_chkHeader[0]->isChecked());
    m_editFooter->setEnabled(m_chkFooter[0]->isChecked());

    if (!print::ChosenPrinter()) {
      ui::prompts().message(kNoPrinterText, {}, ui::MsgIcon::Critical, this);
      return false;
    }
    // Comes after the printer check, so when both are missing only the printer's message appears.
    if (!m_pDocument || !m_pDocument->GetCurrentBitmap()) {
      ui::prompts().message(kNoFileText, {}, ui::MsgIcon::Critical, this);
      return false;
    }
    QWidget* place = findChild<QWidget*>(QStringLiteral("1000"));
    // The frame becomes the view's parent and deletes it, so the dialog keeps a plain pointer.
    m_pPrintView = new MCPrintView(m_pDocument, place);
    auto* fill = new QVBoxLayout(place);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_pPrintView);
    // Set before the first pagination so that the indicator follows from the start.
    // SelectAllImages then paginates a second time, because OnInitialUpdate counted with the image
    // range the view started with.
    m_pPrintView->SetPagesChanged([this] { UpdatePageIndicator(); });
    m_pPrintView->OnInitialUpdate();
    m_pPrintView->SelectAllImages();

    // Adding the first item already changes a combo's current index. Unblocked, that would run the
    // From and To slots and apply half-filled ranges to the view in place of all images.
    const QSignalBlocker a(m_cmbFrom), b(m_cmbTo), c(m_cmbImagesPerPage);
    for (std::int32_t i = 1; i <= m_pDocument->GetFrameCount(); ++i) {
      m_cmbFrom->addItem(QString::number(i));
      m_cmbTo->addItem(QString::number(i));
    }
    // The items show numbers from 1 while their indexes count from 0, so an index is the frame
    // position that SelectImageRange takes. Five frames give From "1" at index 0 and To "5" at
    // index 4.
    m_cmbFrom->setCurrentIndex(0);
    m_cmbTo->setCurrentIndex(m_cmbTo->count() - 1);
    m_cmbImagesPerPage->setCurrentIndex(0);
    m_bInitDone = true;
    UpdatePageIndicator();
    return true;
  } catch (const std::exception& e) {
    ui::prompts().message(e.what(), {}, ui::MsgIcon::Critical, this);
    return false;
  }
}

// The value -1 is neither Rejected (0) nor Accepted (1), so a caller can tell a dialog that never
// opened from one that was closed.
int MCDlgPrintPreview::exec() {
  if (!OnInitDialog()) return -1;
  return QDialog::exec();
}

// The view counts pages from 0 and the indicator from 1: page 2 of 7 shows "3/7" with all four
// commands enabled. Without a view, or with no pages, it shows "1/0" and disables them all, since
// 0 is neither above 0 nor below -1.
void MCDlgPrintPreview::UpdatePageIndicator() {
  const std::int32_t page = m_pPrintView ? m_pPrintView->GetCurrentPage() : 0;
  const std::int32_t count = m_pPrintView ? m_pPrintView->GetPageCount() : 0;
  m_editPage->setText(QStringLiteral("%1/%2").arg(page + 1).arg(count));
  m_actFirst->setEnabled(page > 0);
  m_actPrevious->setEnabled(page > 0);
  m_actNext->setEnabled(page < count - 1);
  m_actLast->setEnabled(page < count - 1);
}

// To be called after the view has paginated, as it only reads the page and the count and changes
// neither.
void MCDlgPrintPreview::ContentChanged() {
  UpdatePageIndicator();
  m_btnClose->setFocus();
}

void MCDlgPrintPreview::OnPrintFileHeader() {
  if (!m_pPrintView) return;
  // The flag has to reach the view before Paginate, because the number of header pages depends on
  // it.
  m_pPrintView->SetPrintFileHeader(m_chkPrintFileHeader->isChecked());
  m_pPrintView->Paginate();
  ContentChanged();
}

void MCDlgPrintPreview::OnPrintImages() {
  if (!m_pPrintView) return;
  // With this box and the file header's both clear, a DICOM document has 0 pages: the indicator
  // reads "1/0" and Print reports that there is no page to print.
  m_pPrintView->SetPrintImages(m_chkPrintImages->isChecked());
  m_pPrintView->Paginate();
  ContentChanged();
}

void MCDlgPrintPreview::OnSelChangeImagesPerPage() {
  if (!m_pPrintView) return;
  const int selection = m_cmbImagesPerPage->currentIndex();
  // Maps the position in the list to the number it shows, so it must be kept in step with the
  // items "1", "2" and "6" added in the constructor. Any index other than 0 or 1 gives 6.
  m_pPrintView->SetImagesPerPage(selection == 0 ? 1 : selection == 1 ? 2 : 6);
  m_pPrintView->Paginate();
  ContentChanged();
}

void MCDlgPrintPreview::OnAllImages() {
  if (!m_pPrintView) return;
  // The view's selection methods paginate by themselves, so no separate Paginate is needed here.
  m_pPrintView->SelectAllImages();
  ContentChanged();
}

void MCDlgPrintPreview::OnCurrentImage() {
  if (!m_pPrintView) return;
  m_pPrintView->SelectCurrentImage();
  ContentChanged();
}

// Shared by the From button and both combos, so a changed end of the range is applied to the view
// at once.
void MCDlgPrintPreview::OnFromImage() {
  ApplyRange();
  ContentChanged();
}

void MCDlgPrintPreview::ApplyRange() {
  if (m_pPrintView) m_pPrintView->SelectImageRange(m_cmbFrom->currentIndex(), m_cmbTo->currentIndex());
}

// Keeps From at or before To by moving To along: with 3 to 5 set, choosing 7 for From makes the
// range 7 to 7. The blocker stops OnSelChangeTo from running as well, so the range is applied
// once.
void MCDlgPrintPreview::OnSelChangeFrom() {
  if (m_cmbTo->currentIndex() < m_cmbFrom->currentIndex()) {
    const QSignalBlocker quiet(m_cmbTo);
    m_cmbTo->setCurrentIndex(m_cmbFrom->currentIndex());
  }
  OnFromImage();
}

// The mirror of OnSelChangeFrom: with 3 to 5 set, choosing 2 for To pulls From down and leaves 2
// to 2.
void MCDlgPrintPreview::OnSelChangeTo() {
  if (m_cmbTo->currentIndex() < m_cmbFrom->currentIndex()) {
    const QSignalBlocker quiet(m_cmbFrom);
    m_cmbFrom->setCurrentIndex(m_cmbTo->currentIndex());
  }
  OnFromImage();
}

// Another printer can bring another paper size and other margins, so the page is measured and
// counted anew, which also returns the preview to its first page.
void MCDlgPrintPreview::OnSelChangePrinter() {
  if (m_pPrintView) m_pPrintView->Paginate();
  UpdatePageIndicator();
}

void MCDlgPrintPreview::OnProperties() {
  m_cmbPrinters->ShowProperties();
  // Runs whether the set-up was accepted or cancelled, as ShowProperties does not report which.
  OnSelChangePrinter();
}

void MCDlgPrintPreview::OnPrint() {
  if (!m_pPrintView) return;
  auto printer = print::ChosenPrinter();
  if (!printer) {
    ui::prompts().message(kNoPrinterText, {}, ui::MsgIcon::Critical, this);
    return;
  }
  QString error;
  try {
    // PrintPages also returns false when the user cancels the choice of an output file. It leaves
    // the error empty then, and no message appears.
    if (!m_pPrintView->PrintPages(*printer, &error) && !error.isEmpty())
      ui::prompts().message(error.toStdString(), {}, ui::MsgIcon::Critical, this);
  } catch (const std::exception& e) {
    ui::prompts().message(e.what(), {}, ui::MsgIcon::Critical, this);
  }
  // The job counted the pages for the printer; the preview goes on with its own count.
  m_pPrintView->Recount();
}

void MCDlgPrintPreview::OnHeaderText() {
  Store(&MCUserOptions::printHeader, m_chkHeader[0]->isChecked());
  // The tick also opens or closes the edit field. The update call schedules a repaint, in which
  // DrawPageFrame reads the options again.
  m_editHeader->setEnabled(m_chkHeader[0]->isChecked());
  if (m_pPrintView) m_pPrintView->update();
}

void MCDlgPrintPreview::OnHeaderDate() {
  Store(&MCUserOptions::printHeaderDate, m_chkHeader[1]->isChecked());
  if (m_pPrintView) m_pPrintView->update();
}

void MCDlgPrintPreview::OnHeaderPageNumber() {
  Store(&MCUserOptions::printHeaderPageNum, m_chkHeader[2]->isChecked());
  if (m_pPrintView) m_pPrintView->update();
}

void MCDlgPrintPreview::OnFooterText() {
  Store(&MCUserOptions::printFooter, m_chkFooter[0]->isChecked());
  m_editFooter->setEnabled(m_chkFooter[0]->isChecked());
  if (m_pPrintView) m_pPrintView->update();
}

void MCDlgPrintPreview::OnFooterDate() {
  Store(&MCUserOptions::printFooterDate, m_chkFooter[1]->isChecked());
  if (m_pPrintView) m_pPrintView->update();
}

void MCDlgPrintPreview::OnFooterPageNumber() {
  Store(&MCUserOptions::printFooterPageNum, m_chkFooter[2]->isChecked());
  if (m_pPrintView) m_pPrintView->update();
}

// The textChanged signal comes with each edit, so the stored text and the preview follow the
// typing.
void MCDlgPrintPreview::OnChangeHeader() {
  if (MCUserOptions* o = UserOptions()) o->header = m_editHeader->text().toStdString();
  if (m_pPrintView) m_pPrintView->update();
}

void MCDlgPrintPreview::OnChangeFooter() {
  if (MCUserOptions* o = UserOptions()) o->footer = m_editFooter->text().toStdString();
  if (m_pPrintView) m_pPrintView->update();
}

void MCDlgPrintPreview::OnFirstPage() {
  // A real change of page already refreshes the indicator through the view's callback; the call
  // below also covers the case where nothing moved.
  if (m_pPrintView && m_pPrintView->GetCurrentPage() > 0) m_pPrintView->SetCurrentPage(0);
  UpdatePageIndicator();
}

void MCDlgPrintPreview::OnPreviousPage() {
  if (m_pPrintView && m_pPrintView->GetCurrentPage() > 0)
    m_pPrintView->SetCurrentPage(m_pPrintView->GetCurrentPage() - 1);
  UpdatePageIndicator();
}

void MCDlgPrintPreview::OnNextPage() {
  // With 7 pages the last step goes from 5 to 6. With none, 0 < -1 is false and the page stays.
  if (m_pPrintView && m_pPrintView->GetCurrentPage() < m_pPrintView->GetPageCount() - 1)
    m_pPrintView->SetCurrentPage(m_pPrintView->GetCurrentPage() + 1);
  UpdatePageIndicator();
}

void MCDlgPrintPreview::OnLastPage() {
  // With 0 pages the test 0 != -1 passes, and max turns the target -1 into 0, which SetCurrentPage
  // ignores because it is the current page.
  if (m_pPrintView && m_pPrintView->GetCurrentPage() != m_pPrintView->GetPageCount() - 1)
    m_pPrintView->SetCurrentPage(std::max(m_pPrintView->GetPageCount() - 1, 0));
  UpdatePageIndicator();
}

// The sum, 131373, goes to the help service as decimal text.
void MCDlgPrintPreview::OnHelp() { ui::help().show(std::to_string(0x20000 + 301), this); }

}  // namespace tavren::viewer::printing
