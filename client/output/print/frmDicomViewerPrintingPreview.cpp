/*
 * Shows the recorded pages of a paper job one at a time on a white sheet inside a scroll area.
 * SetPages must come first, because it makes the empty page slots that SetPictures fills and does
 * not extend. The text in txtPage is the one record of the shown page: the buttons change the
 * text, and its change signal makes txtPage_Change point the sheet at a slot of pictures_. That
 * pointer reaches into the vector, so it must be set again whenever the vector is refilled. Drags
 * beside the page end in DragPage, which moves the scroll bar.
 */
#include "client/output/print/frmDicomViewerPrintingPreview.h"

#include "client/core/Forms.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::client {

// One page on a white sheet, scaled from twips to the screen.
class PreviewPage : public QWidget {
public:
    using QWidget::QWidget;
    // Not owned: it points into the window's pictures_. Null paints a blank sheet.
    const QPicture* picture = nullptr;
    // The starting paper is 8.5 by 11 inches at 1440 twips to the inch: 12240 / 1440 = 8.5 and
    // 15840 / 1440 = 11.
    double paperW = 12240, paperH = 15840;

    // Sizes the sheet for the current paper, and must be called after paperW or paperH changes. At
    // 96 dots per inch, 12240 by 15840 twips become 816 by 1056 pixels.
    void Fit()
    {
        const double scale = logicalDpiX() / 1440.0;
        setFixedSize(qMax(1, qRound(paperW * scale)), qMax(1, qRound(paperH * scale)));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (!picture)
            return;
        // This has to be the same scale as in Fit, or the drawing would not match the sheet's
        // edges.
        const double scale = logicalDpiX() / 1440.0;
        painter.scale(scale, scale);
        painter.drawPicture(0, 0, *picture);
    }
};

namespace {

// The free area beside the page: a move with the left button held drags the page.
class PreviewDragArea : public QWidget {
public:
    explicit PreviewDragArea(frmDicomViewerPrintingPreview* preview) : QWidget(preview), preview_(preview) {}

protected:
    void mousePressEvent(QMouseEvent* event) override { drag(event); }
    void mouseMoveEvent(QMouseEvent* event) override { drag(event); }

private:
    void drag(QMouseEvent* event)
    {
        // A move event names no single button, so the set of held buttons is tested instead. A
        // press comes through here too, so the page already jumps before the mouse moves.
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // DragPage expects a height from the top of the window, not of this area, so the point is
        // mapped first.
        const QPoint inWindow = mapTo(preview_, event->position().toPoint());
        preview_->DragPage(PixelsToTwips(inWindow.y()));
    }

    frmDicomViewerPrintingPreview* preview_;
};

}  // namespace

frmDicomViewerPrintingPreview::frmDicomViewerPrintingPreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmDicomViewerPrintingPreview"));
    setWindowTitle(QStringLiteral("Preview"));
    // Closing deletes the window, so a pointer kept by its opener is dangling after that.
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(0x40, 0x40, 0x40));
    setPalette(dark);
    setAutoFillBackground(true);

    auto* bar = new QHBoxLayout;
    cmdPrev = new QPushButton(QStringLiteral("<"));
    cmdNext = new QPushButton(QStringLiteral(">"));
    txtPage = new QLineEdit(QStringLiteral("1"));
    txtPage->setMaximumWidth(50);
    lblPageCount = new QLabel(QStringLiteral("0"));
    cmdClose = new QPushButton(QStringLiteral("&Close"));
    for (QWidget* w : std::initializer_list<QWidget*>{cmdPrev, txtPage, cmdNext, lblPageCount})
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(cmdClose);
    page_ = new PreviewPage;
    scroll_ = new QScrollArea;
    scroll_->setWidget(page_);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setPalette(dark);
    fraDrag = new PreviewDragArea(this);
    fraDrag->setObjectName(QStringLiteral("fraDrag"));
    fraDrag->setFixedWidth(TwipsToPixels(2400));
    lblDrag = new QLabel(QStringLiteral("Mouse drag area to the right move preview up."), fraDrag);
    lblDrag->setObjectName(QStringLiteral("lblDrag"));
    lblDrag->setWordWrap(true);
    lblDrag->setStyleSheet(QStringLiteral("color: white;"));
    // Lets presses on the hint text fall through to the drag area beneath it.
    lblDrag->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* dragLayout = new QVBoxLayout(fraDrag);
    dragLayout->addWidget(lblDrag);
    dragLayout->addStretch();
    auto* pageRow = new QHBoxLayout;
    pageRow->addWidget(scroll_, 1);
    pageRow->addWidget(fraDrag);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addLayout(pageRow, 1);

    connect(cmdPrev, &QPushButton::clicked, this, &frmDicomViewerPrintingPreview::cmdPrev_Click);
    connect(cmdNext, &QPushButton::clicked, this, &frmDicomViewerPrintingPreview::cmdNext_Click);
    connect(txtPage, &QLineEdit::textChanged, this, &frmDicomViewerPrintingPreview::txtPage_Change);
    connect(cmdClose, &QPushButton::clicked, this, &frmDicomViewerPrintingPreview::cmdClose_Click);
}

// Starts a new job with blank pages; a negative count becomes 0.
void frmDicomViewerPrintingPreview::SetPages(int PageCount)
{
    pageCount_ = qMax(0, PageCount);
    lblPageCount->setText(QString::number(pageCount_));
    pictures_.assign(static_cast<std::size_t>(pageCount_), QPicture());
    txtPage->setText(QStringLiteral("1"));
    // When the box already reads "1", setText emits no signal, and the sheet would keep a pointer
    // into the old pictures. Hence the direct call.
    txtPage_Change();
}

// Moves the pages into the slots by position, and drops pages beyond the last slot. With 5 slots
// and 3 pages, pages 4 and 5 stay blank. A paper size of zero or less keeps the size in use.
void frmDicomViewerPrintingPreview::SetPictures(std::vector<QPicture> pages, double paperW, double paperH)
{
    // A job stopped early keeps the pages it did not draw empty.
    for (std::size_t i = 0; i < pages.size() && i < pictures_.size(); ++i)
        pictures_[i] = std::move(pages[i]);
    page_->paperW = paperW > 0 ? paperW : page_->paperW;
    page_->paperH = paperH > 0 ? paperH : page_->paperH;
    page_->Fit();
    txtPage_Change();
}

// Reads 0 for an empty box or text that is no number, so "<" then does nothing and ">" goes to
// page 1 if there is one.
int frmDicomViewerPrintingPreview::PageShown() const { return txtPage->text().toInt(); }

void frmDicomViewerPrintingPreview::DragPage(double Y)
{
    // The page scrolls inside its area: its top follows as far as the scroll range allows.
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int viewportTop = scroll_->viewport()->mapTo(this, QPoint(0, 0)).y();
    // A larger Y gives a higher page top, so dragging down moves the page up. With the viewport at
    // 40 pixels and a wanted top of -100, the bar goes to 140, cut to its range.
    const int wantedTop = TwipsToPixels(500 - Y);
    bar->setValue(std::clamp(viewportTop - wantedTop, bar->minimum(), bar->maximum()));
}

double frmDicomViewerPrintingPreview::PageTop() const { return PixelsToTwips(page_->mapTo(this, QPoint(0, 0)).y()); }

void frmDicomViewerPrintingPreview::cmdPrev_Click()
{
    if (PageShown() > 1)
        txtPage->setText(QString::number(PageShown() - 1));
}

void frmDicomViewerPrintingPreview::cmdNext_Click()
{
    if (PageShown() < pageCount_)
        txtPage->setText(QString::number(PageShown() + 1));
}

// Page numbers start at 1 and slots at 0, so page 3 is slot 2. A number outside the pages shows a
// blank sheet.
void frmDicomViewerPrintingPreview::txtPage_Change()
{
    const int page = PageShown();
    page_->picture = page >= 1 && page <= static_cast<int>(pictures_.size()) ? &pictures_[static_cast<std::size_t>(page - 1)] : nullptr;
    page_->update();
}

void frmDicomViewerPrintingPreview::cmdClose_Click() { close(); }

}  // namespace tavren::client
