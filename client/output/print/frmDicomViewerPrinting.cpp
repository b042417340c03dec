/*
 * Builds the print layout window in code and keeps it in step with a PrintLayout model. An edit
 * arrives through a Qt signal, its handler stores the value in layout_ or calls one of its
 * methods, and most handlers then call ShowLayout, which copies the model back into the widgets.
 * The public methods for adding and rotating images take the same path. Printing and preview get
 * layout_ and Header, not the widgets, so an edit counts only once its handler has stored it.
 * BuildControls must run before the first ShowLayout, which uses the widgets unchecked.
 */
#include "client/output/print/frmDicomViewerPrinting.h"

#include "client/core/LogRoutines.h"
#include "client/imaging/DicomViewer.h"
#include "client/output/print/PageJob.h"
#include "client/output/print/frmDicomViewerPrintingPreview.h"
#include "platform/print/Print.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavren::client {

namespace {

// The position in this table is what lblSize_Click passes to ClickGridPreset, so reordering the
// captions changes which preset a button picks. The count must stay equal to the 14 buttons that
// BuildControls creates.
const char* const kGridCaptions[] = {"1x1", "1x2", "2x4", "3x5", "4x4", "4x5", "4x6 ",
                                     "5x5", "5x6", "3x3", "3x4", "2x3", "2x2", "2x1"};

// The hourglass for the length of a job.
struct BusyCursor {
    // Qt keeps override cursors on a stack, so each push needs exactly one pop. Tying the pop to
    // the destructor covers the early returns in cmdPrint_Click as well.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// The box is returned without a parent. The layout it is added to hands it to that layout's
// widget, which then deletes it.
QLineEdit* box(const QString& name, const QString& text = {})
{
    auto* edit = new QLineEdit(text);
    edit->setObjectName(name);
    return edit;
}

QCheckBox* check(const QString& name, const QString& caption)
{
    auto* c = new QCheckBox(caption);
    c->setObjectName(name);
    return c;
}

}  // namespace

// Load fills layout_ first, so the printer's resolution replaces the loaded print quality and
// ShowLayout at the end sees the final values. The caller's pointer goes to layout_ and is not
// kept here.
frmDicomViewerPrinting::frmDicomViewerPrinting(PrintCaller* prtViewerfrm, QWidget* parent)
    : QWidget(parent), layout_(prtViewerfrm)
{
    setObjectName(QStringLiteral("frmDicomViewerPrinting"));
    setWindowTitle(QStringLiteral("Print Image"));
    BuildControls();
    layout_.Load();
    QString why;
    // A missing printer is no error at this point: the loaded print quality stays and the reason
    // in why is dropped. cmdPrint_Click looks the printer up again and reports the reason then. A
    // printer at 600 dpi puts "600" in the model.
    if (const std::unique_ptr<QPrinter> printer = print::DefaultPrinter(&why))
        layout_.txtPrintQuality = QString::number(printer->resolution());
    // This replaces the whole header, so the photo has to be loaded after it or it would be
    // overwritten.
    Header = ClientHeaderData();
    if (layout_.chkwPhoto)
        Header.Photo = LoadPatientPhoto(layout_.Exam().PatientID);
    ShowLayout();
    // Tab indexes follow the order of the addTab calls in BuildControls: 0 is Adjust, 1 Print to
    // Paper, 2 Print to Film and 3 Options. Inserting a tab before the paper tab means changing
    // this number.
    SSTab1->setCurrentIndex(1);
}

// A window destroyed without a close event still has to unload its layout; unloaded_ tells the two
// cases apart. The preview has no parent, so it would not go away with this window and is closed
// here. preview_ is a QPointer and reads as null if the preview has already been deleted.
frmDicomViewerPrinting::~frmDicomViewerPrinting()
{
    if (!unloaded_)
        layout_.Unload();
    if (preview_)
        preview_->close();
}

// Creates the widgets, then connects them at the end. The connections use textEdited, clicked,
// idClicked and editingFinished rather than textChanged or toggled, because setText and setChecked
// do not emit these. That is what lets ShowLayout write to the controls without starting the
// handlers again.
void frmDicomViewerPrinting::BuildControls()
{
    auto* main = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    main->addLayout(left);
    SSTab1 = new QTabWidget;
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    left->addWidget(SSTab1);

    // Adjust: orientation; the adjust panel itself comes with the adjustment work.
    auto* adjust = new QWidget;
    auto* adjustLayout = new QVBoxLayout(adjust);
    auto* orientation = new QGroupBox(QStringLiteral("Orientation"));
    // Both radio buttons get the group box as parent through this layout, and Qt makes sibling
    // radio buttons exclusive by default, so no QButtonGroup is needed for the pair.
    auto* orientationLayout = new QVBoxLayout(orientation);
    optPortrait = new QRadioButton(QStringLiteral("Portrait"));
    optPortrait->setObjectName(QStringLiteral("optPortrait"));
    optLandscape = new QRadioButton(QStringLiteral("Landscape"));
    optLandscape->setObjectName(QStringLiteral("optLandscape"));
    orientationLayout->addWidget(optPortrait);
    orientationLayout->addWidget(optLandscape);
    chkAutoOrient = check(QStringLiteral("chkAutoOrient"), QStringLiteral("Auto-Orientation"));
    chkAutoOrient->setToolTip(QStringLiteral("Make Landscape if image is wide"));
    chkAdjust = check(QStringLiteral("chkAdjust"), QStringLiteral("Adjust Position / Crop..."));
    chkChangeAll = check(QStringLiteral("chkChangeAll"), QStringLiteral("Change All"));
    adjustLayout->addWidget(orientation);
    adjustLayout->addWidget(chkAutoOrient);
    adjustLayout->addWidget(chkAdjust);
    adjustLayout->addWidget(chkChangeAll);
    adjustLayout->addStretch();
    SSTab1->addTab(adjust, QStringLiteral("Adjust"));

    // Print to Paper.
    auto* paperTab = new QWidget;
    auto* paperLayout = new QVBoxLayout(paperTab);
    auto* paper = new QGroupBox(QStringLiteral("Paper Size"));
    auto* paperGrid = new QGridLayout(paper);
    const QString captions[] = {QStringLiteral("8.5\"x11\" Letter"), QStringLiteral("11.6\"x16.5\" A3"),
                                QStringLiteral("12\"x18\""), QStringLiteral("Custom:")};
    // The group supplies the ids 0 to 3 that idClicked hands to optPaperSize_Click. ShowLayout
    // uses the same numbers the other way round, as indexes into optPaperSize, so captions, ids
    // and the model's PaperSize must agree; 3 is the custom size.
    auto* paperGroup = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        optPaperSize[i] = new QRadioButton(captions[i]);
        optPaperSize[i]->setObjectName(QStringLiteral("optPaperSize_%1").arg(i));
        paperGroup->addButton(optPaperSize[i], i);
        paperGrid->addWidget(optPaperSize[i], i, 0);
    }
    // The starting text lasts only until the constructor's ShowLayout puts the model's value in
    // its place. To change a default, change the model, not this string.
    txtDPI = box(QStringLiteral("txtDPI"), QStringLiteral("1440"));
    txtPaperW = box(QStringLiteral("txtPaperW"));
    txtPaperH = box(QStringLiteral("txtPaperH"));
    auto* paperBoxes = new QFormLayout;
    paperBoxes->addRow(QStringLiteral("DPI:"), txtDPI);
    paperBoxes->addRow(QStringLiteral("Paper W:"), txtPaperW);
    paperBoxes->addRow(QStringLiteral("Height:"), txtPaperH);
    // Column 1, spanning the four rows of radio buttons, so the boxes stand beside the paper
    // sizes.
    paperGrid->addLayout(paperBoxes, 0, 1, 4, 1);
    paperLayout->addWidget(paper);

    auto* gridBox = new QGroupBox(QStringLiteral("Image Grid"));
    auto* gridLayout = new QGridLayout(gridBox);
    for (int i = 0; i < 14; ++i) {
        lblSize[i] = new QPushButton(QString::fromLatin1(kGridCaptions[i]));
        lblSize[i]->setObjectName(QStringLiteral("lblSize_%1").arg(i));
        lblSize[i]->setFlat(true);
        // As narrow as their captions: seven of them at a push button's usual width made the
        // window wider than a 1024-pixel screen.
        lblSize[i]->setMinimumWidth(lblSize[i]->fontMetrics().horizontalAdvance(QStringLiteral("4x6 ")) + 16);
        // Two rows of seven: index 9, "3x3", lands in row 1, column 2. The form with the
        // reference, column and row boxes goes into grid row 2 below, across all seven columns, so
        // a third row of presets would collide with it.
        gridLayout->addWidget(lblSize[i], i / 7, i % 7);
        // The lambda captures i by value; a reference would dangle once the loop has ended.
        connect(lblSize[i], &QPushButton::clicked, this, [this, i] { lblSize_Click(i); });
    }
    txtRefImg = box(QStringLiteral("txtRefImg"), QStringLiteral("1"));
    txtImgCol = box(QStringLiteral("txtImgCol"), QStringLiteral("4"));
    txtImgRow = box(QStringLiteral("txtImgRow"), QStringLiteral("6"));
    auto* gridBoxes = new QFormLayout;
    gridBoxes->addRow(QStringLiteral("Reference Img#"), txtRefImg);
    gridBoxes->addRow(QStringLiteral("Columns:"), txtImgCol);
    gridBoxes->addRow(QStringLiteral("Rows:"), txtImgRow);
    gridLayout->addLayout(gridBoxes, 2, 0, 1, 7);
    paperLayout->addWidget(gridBox);

    auto* pages = new QHBoxLayout;
    txtPage = box(QStringLiteral("txtPage"), QStringLiteral("1"));
    cmdPrevPage = new QPushButton(QStringLiteral("<"));
    cmdNextPage = new QPushButton(QStringLiteral(">"));
    lblPages = new QLabel;
    lblPages->setObjectName(QStringLiteral("lblPages"));
    pages->addWidget(new QLabel(QStringLiteral("Page:")));
    pages->addWidget(cmdPrevPage);
    pages->addWidget(txtPage);
    pages->addWidget(cmdNextPage);
    pages->addWidget(new QLabel(QStringLiteral("Pages:")));
    pages->addWidget(lblPages);
    paperLayout->addLayout(pages);

    auto* image = new QGroupBox(QStringLiteral("Image"));
    auto* imageLayout = new QFormLayout(image);
    txtIMGW = box(QStringLiteral("txtIMGW"), QStringLiteral("4000"));
    txtIMGH = box(QStringLiteral("txtIMGH"), QStringLiteral("4000"));
    lblOrientation = new QLabel(QStringLiteral("Orientation"));
    lblOrientation->setObjectName(QStringLiteral("lblOrientation"));
    imageLayout->addRow(QStringLiteral("Img. Width:"), txtIMGW);
    imageLayout->addRow(QStringLiteral("Height:"), txtIMGH);
    imageLayout->addRow(lblOrientation);
    paperLayout->addWidget(image);

    auto* job = new QFormLayout;
    txtPrintQuality = box(QStringLiteral("txtPrintQuality"));
    txtPrintQuality->setToolTip(QStringLiteral("Actual DPI"));
    txtMaxPages = box(QStringLiteral("txtMaxPages"));
    job->addRow(QStringLiteral("Print Quality:"), txtPrintQuality);
    job->addRow(QStringLiteral("Max Pages:"), txtMaxPages);
    paperLayout->addLayout(job);
    cmdPreview = new QPushButton(QStringLiteral("Print Preview"));
    cmdPreview->setObjectName(QStringLiteral("cmdPreview"));
    cmdPrint = new QPushButton(QStringLiteral("&Print "));
    cmdPrint->setObjectName(QStringLiteral("cmdPrint"));
    cmdPrint->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdPreview);
    buttons->addWidget(cmdPrint);
    paperLayout->addLayout(buttons);
    paperLayout->addStretch();
    SSTab1->addTab(paperTab, QStringLiteral("Print to Paper"));

    SSTab1->addTab(BuildFilmTab(), QStringLiteral("Print to Film"));

    // Options.
    auto* optionsTab = new QWidget;
    auto* optionsLayout = new QVBoxLayout(optionsTab);
    auto* options = new QGroupBox(QStringLiteral("Options"));
    auto* optionsBox = new QVBoxLayout(options);
    chkShowHeader = check(QStringLiteral("chkShowHeader"), QStringLiteral("Print Header"));
    chkPrintWSlice = check(QStringLiteral("chkPrintWSlice"), QStringLiteral("Print Slice Inlet"));
    chkwPhoto = check(QStringLiteral("chkwPhoto"), QStringLiteral("Show Patient Photo"));
    chkPrintShowLabels = check(QStringLiteral("chkPrintShowLabels"), QStringLiteral("Show Image Labels"));
    for (QWidget* w : std::initializer_list<QWidget*>{chkShowHeader, chkPrintWSlice, chkwPhoto, chkPrintShowLabels})
        optionsBox->addWidget(w);
    optionsLayout->addWidget(options);
    auto* elements = new QGroupBox(QStringLiteral("Display Additional headings"));
    auto* elementsLayout = new QFormLayout(elements);
    const char* tips[] = {"10,40", "10,1010", "8,90", "8,90"};
    for (int i = 0; i < 4; ++i) {
        txtAddElement[i] = box(QStringLiteral("txtAddElement_%1").arg(i));
        txtAddElement[i]->setMaxLength(16);
        txtAddElement[i]->setToolTip(QString::fromLatin1(tips[i]));
        // The caption counts from 1 while the handler and the model's array count from 0, so
        // "Element 1:" is index 0.
        elementsLayout->addRow(QStringLiteral("Element %1:").arg(i + 1), txtAddElement[i]);
        connect(txtAddElement[i], &QLineEdit::textEdited, this, [this, i] { txtAddElement_Change(i); });
    }
    optionsLayout->addWidget(elements);
    txtImgIndex = box(QStringLiteral("txtImgIndex"), QStringLiteral("1"));
    auto* select = new QFormLayout;
    select->addRow(QStringLiteral("Select Image:"), txtImgIndex);
    optionsLayout->addLayout(select);
    connect(txtImgIndex, &QLineEdit::textEdited, this, &frmDicomViewerPrinting::txtImgIndex_Change);
    picLogo = new QLabel;
    picLogo->setObjectName(QStringLiteral("picLogo"));
    picPhoto = new QLabel;
    picPhoto->setObjectName(QStringLiteral("picPhoto"));
    auto* pictures = new QHBoxLayout;
    pictures->addWidget(picLogo);
    pictures->addWidget(picPhoto);
    optionsLayout->addLayout(pictures);
    optionsLayout->addStretch();
    SSTab1->addTab(optionsTab, QStringLiteral("Options"));

    lblCTInst = new QLabel(QStringLiteral("Add Scout image first, then add other images.  Change Reference Image to 2."));
    lblCTInst->setObjectName(QStringLiteral("lblCTInst"));
    lblCTInst->setWordWrap(true);
    lblCTInst->hide();
    left->addWidget(lblCTInst);
    auto* count = new QHBoxLayout;
    count->addWidget(new QLabel(QStringLiteral("Total Images:")));
    lblImageCount = new QLabel(QStringLiteral("0"));
    lblImageCount->setObjectName(QStringLiteral("lblImageCount"));
    count->addWidget(lblImageCount);
    left->addLayout(count);
    cmdClose = new QPushButton(QStringLiteral("&Close"));
    cmdClose->setObjectName(QStringLiteral("cmdCancel_1"));
    left->addWidget(cmdClose);

    auto* right = new QVBoxLayout;
    PrintViewer = new DicomViewer;
    PrintViewer->setObjectName(QStringLiteral("PrintViewer"));
    PrintViewer->setMinimumSize(400, 500);
    // The tiles show the cells as they print: labels at their share of the cell.
    PrintViewer->SetLabelPictureSide(kCellPictureSide);
    right->addWidget(PrintViewer, 1);
    right->addWidget(BuildAdjustPanel(), 1);
    right->addWidget(new QLabel(QStringLiteral("Double - click an image to remove it.")));
    main->addLayout(right, 1);

    connect(paperGroup, &QButtonGroup::idClicked, this, &frmDicomViewerPrinting::optPaperSize_Click);
    connect(optPortrait, &QRadioButton::clicked, this, &frmDicomViewerPrinting::optOrientation_Click);
    connect(optLandscape, &QRadioButton::clicked, this, &frmDicomViewerPrinting::optOrientation_Click);
    connect(txtDPI, &QLineEdit::textEdited, this, &frmDicomViewerPrinting::txtDPI_Change);
    // The DPI box has two handlers. Each keystroke updates the layout through SetDPI, while
    // StoreDPI waits for the end of editing, so it is not called for the "14" on the way to
    // "1440".
    connect(txtDPI, &QLineEdit::editingFinished, this, &frmDicomViewerPrinting::txtDPI_LostFocus);
    connect(txtImgCol, &QLineEdit::textEdited, this, &frmDicomViewerPrinting::txtImgCol_Change);
    // For columns the cell size is worked out only when editing ends; txtImgCol_Change updates
    // just the page count while the user types. The row box does both on each keystroke.
    connect(txtImgCol, &QLineEdit::editingFinished, this, [this] { layout_.ComputeCellSize(); ShowLayout(); });
    connect(txtImgRow, &QLineEdit::textEdited, this, &frmDicomViewerPrinting::txtImgRow_Change);
    connect(txtRefImg, &QLineEdit::textEdited, this, &frmDicomViewerPrinting::txtRefImg_Change);
    connect(txtPaperW, &QLineEdit::textEdited, this, &frmDicomViewerPrinting::txtPaper_Change);
    connect(txtPaperH, &QLineEdit::textEdited, this, &frmDicomViewerPrinting::txtPaper_Change);
    connect(txtIMGW, &QLineEdit::textEdited, this, &frmDicomViewerPrinting::txtIMG_Change);
    connect(txtIMGH, &QLineEdit::textEdited, this, &frmDicomViewerPrinting::txtIMG_Change);
    connect(txtMaxPages, &QLineEdit::textEdited, this, &frmDicomViewerPrinting::txtMaxPages_Change);
    // The quality is taken over only when editing ends, so the model keeps the previous value
    // while a number is half typed.
    connect(txtPrintQuality, &QLineEdit::editingFinished, this, &frmDicomViewerPrinting::txtPrintQuality_LostFocus);
    connect(txtPage, &QLineEdit::textEdited, this, &frmDicomViewerPrinting::txtPage_Change);
    connect(cmdPrevPage, &QPushButton::clicked, this, &frmDicomViewerPrinting::cmdPrevPage_Click);
    connect(cmdNextPage, &QPushButton::clicked, this, &frmDicomViewerPrinting::cmdNextPage_Click);
    connect(cmdPreview, &QPushButton::clicked, this, &frmDicomViewerPrinting::cmdPreview_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &frmDicomViewerPrinting::cmdPrint_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmDicomViewerPrinting::cmdCancel_Click);
    connect(chkShowHeader, &QCheckBox::clicked, this, &frmDicomViewerPrinting::chkShowHeader_Click);
    connect(chkPrintWSlice, &QCheckBox::clicked, this, &frmDicomViewerPrinting::chkPrintWSlice_Click);
    connect(chkAutoOrient, &QCheckBox::clicked, this, &frmDicomViewerPrinting::chkAutoOrient_Click);
    connect(chkPrintShowLabels, &QCheckBox::clicked, this, &frmDicomViewerPrinting::chkPrintShowLabels_Click);
    connect(chkwPhoto, &QCheckBox::clicked, this, &frmDicomViewerPrinting::chkwPhoto_Click);
    // DblClick is handled without a position, so the last mouse press is remembered here for
    // PrintViewer_DblClick to look up the tile under it.
    connect(PrintViewer, &DicomViewer::MouseDown, this, [this](int, int, int x, int y) { lastX_ = x; lastY_ = y; });
    connect(PrintViewer, &DicomViewer::DblClick, this, &frmDicomViewerPrinting::PrintViewer_DblClick);
}

// Copies the model into the controls and refills the grid viewer. Handlers must store their edit
// in layout_ before calling this, otherwise the old model value overwrites what the user just
// typed.
void frmDicomViewerPrinting::ShowLayout()
{
    const PrintLayout& l = layout_;
    // Signals of these boxes stay off until the function returns, when the blockers restore them.
    // The boxes not listed rely on setText emitting neither textEdited nor editingFinished.
    const QSignalBlocker blockers[] = {QSignalBlocker(txtDPI), QSignalBlocker(txtPaperW), QSignalBlocker(txtPaperH),
                                       QSignalBlocker(txtRefImg), QSignalBlocker(txtImgCol), QSignalBlocker(txtImgRow),
                                       QSignalBlocker(txtPage), QSignalBlocker(txtIMGW), QSignalBlocker(txtIMGH)};
    auto set = [](QLineEdit* edit, const QString& text) {
        // setText moves the cursor to the end, and this runs after each keystroke in many boxes.
        // Typing 1 before the 4 in the column box stores "14"; the box already reads "14", so it
        // is left alone and the cursor stays behind the 1.
        if (edit->text() != text)
            edit->setText(text);
    };
    set(txtDPI, l.txtDPI);
    ShowFilm();
    set(txtPaperW, l.txtPaperW);
    set(txtPaperH, l.txtPaperH);
    set(txtRefImg, l.txtRefImg);
    set(txtImgCol, l.txtImgCol);
    set(txtImgRow, l.txtImgRow);
    set(txtPage, l.txtPage);
    set(txtIMGW, l.txtIMGW);
    set(txtIMGH, l.txtIMGH);
    set(txtMaxPages, l.txtMaxPages);
    set(txtPrintQuality, l.txtPrintQuality);
    for (int i = 0; i < 4; ++i)
        set(txtAddElement[i], l.txtAddElement[static_cast<std::size_t>(i)]);
    // PaperSize must be within 0 to 3, since the array access is not range checked. Checking one
    // button clears the others through the exclusive group.
    optPaperSize[static_cast<std::size_t>(l.PaperSize)]->setChecked(true);
    (l.Landscape ? optLandscape : optPortrait)->setChecked(true);
    chkAutoOrient->setChecked(l.chkAutoOrient);
    chkShowHeader->setChecked(l.chkShowHeader);
    chkPrintWSlice->setChecked(l.chkPrintWSlice);
    chkPrintWSlice->setEnabled(l.SliceInletEnabled);
    chkwPhoto->setChecked(l.chkwPhoto);
    chkPrintShowLabels->setChecked(l.chkPrintShowLabels);
    chkChangeAll->setChecked(l.chkChangeAll);
    lblCTInst->setVisible(l.CTHintShown);
    lblPages->setText(l.lblPages);
    // An empty count in the model is shown as 0, and an empty orientation on the next line falls
    // back to the plain caption.
    lblImageCount->setText(l.lblImageCount.isEmpty() ? QStringLiteral("0") : l.lblImageCount);
    lblOrientation->setText(l.lblOrientation.isEmpty() ? QStringLiteral("Orientation") : l.lblOrientation);
    // An empty pixmap clears the label when there is no logo. Otherwise the logo is fitted into 96
    // by 96 with its proportions kept: 400x200 becomes 96x48.
    picLogo->setPixmap(Header.Logo.isNull() ? QPixmap() : QPixmap::fromImage(Header.Logo.scaled(96, 96, Qt::KeepAspectRatio)));
    ShowPhoto();

    // The grid viewer shows the list the jobs print.
    DicomImages& shown = PrintViewer->Images();
    // The viewer's list is emptied and rebuilt in the layout's order. Equal order is what lets
    // PrintViewer_DblClick pass the viewer's index straight to RemoveImage. Image indexes start at
    // 1.
    shown.Clear();
    for (int i = 1; i <= l.Images().Count(); ++i)
        shown.Add(l.Images().Item(i));
    // A column or row count of zero or less leaves the viewer with its previous grid.
    if (l.Columns() > 0 && l.Rows() > 0) {
        PrintViewer->SetColumns(l.Columns());
        PrintViewer->SetRows(l.Rows());
    }
    // The first image to show may lie past the end of the list, for example after removals: 25
    // with 20 images is cut to 20. With no images there is no index to set, so the call is
    // skipped.
    if (l.Images().Count() > 0)
        PrintViewer->SetCurrentIndex(std::min(l.FirstImageShown(), l.Images().Count()));
    PrintViewer->Refresh();
}

// The photo needs both the option and a loaded picture; otherwise the label is hidden and keeps
// its old pixmap. The picture is fitted into 128 by 96, so 300x400 becomes 72x96.
void frmDicomViewerPrinting::ShowPhoto()
{
    const bool shown = layout_.chkwPhoto && !Header.Photo.isNull();
    picPhoto->setVisible(shown);
    if (shown)
        picPhoto->setPixmap(QPixmap::fromImage(Header.Photo.scaled(128, 96, Qt::KeepAspectRatio)));
}

void frmDicomViewerPrinting::Message(const QString& text) { ui::prompts().message(text.toStdString(), {}, ui::MsgIcon::None, this); }

void frmDicomViewerPrinting::AddAllImages()
{
    layout_.AddAllImages();
    ShowLayout();
}

// Each call refreshes the whole window and refills the viewer, so the cost of adding images one by
// one grows with the list. Going from empty to 20 images in single steps means 210 additions to
// the viewer, against 20 when AddAllImages brings them in with one refresh.
void frmDicomViewerPrinting::AddImage(const std::shared_ptr<DicomImage>& DImage)
{
    layout_.AddImage(DImage);
    ShowLayout();
}

void frmDicomViewerPrinting::AddCurrImage()
{
    layout_.AddCurrImage();
    ShowLayout();
}

void frmDicomViewerPrinting::RefreshDisp()
{
    layout_.RefreshDisp();
    ShowLayout();
}

void frmDicomViewerPrinting::DoneInitialAdd()
{
    layout_.DoneInitialAdd();
    ShowLayout();
}

void frmDicomViewerPrinting::SETRotation(int RotateVal)
{
    layout_.SETRotation(RotateVal);
    ShowLayout();
}

// The default printer is fetched anew for each job, so a change of default since the window opened
// takes effect. The printer object belongs to this function and lives until it returns.
void frmDicomViewerPrinting::cmdPrint_Click()
{
    BusyCursor busy;
    QString why;
    std::unique_ptr<QPrinter> printer = print::DefaultPrinter(&why);
    if (!printer) {
        Message(why);
        return;
    }
    QString message;
    // A false result with text is reported, and one without text ends quietly. The "Done" message
    // appears only after a true result.
    if (!PrintOnPrinter(layout_, Header, *printer, &message)) {
        if (!message.isEmpty())
            Message(message);
        return;
    }
    Message(QStringLiteral("Done Printing."));
}

// Shows the preview window first, then prepares the pages and hands them over, so the user sees a
// window during the wait.
void frmDicomViewerPrinting::cmdPreview_Click()
{
    BusyCursor busy;
    // Lets pending repaints through before the long work starts. It also delivers queued clicks
    // and keys, so other handlers of this window can run at this point; nothing from layout_
    // should be read before it and relied on afterwards.
    QApplication::processEvents();
    // Every preview starts from a fresh window.
    if (preview_)
        preview_->close();
    // Created without a parent, so it is a separate top-level window, and the destructor and
    // closeEvent have to close it themselves.
    preview_ = new frmDicomViewerPrintingPreview;
    preview_->SetPages(layout_.PageCount());
    // The size the window returns to when the user leaves the maximized state.
    preview_->resize(900, 1000);
    preview_->showMaximized();
    std::vector<QPicture> pages;
    QString message;
    // The result is not tested until the pictures have been handed over, so pages made before a
    // failure are still shown and the message follows.
    const bool done = PreparePreview(layout_, Header, pages, &message);
    preview_->SetPictures(std::move(pages), layout_.txtPaperW.toDouble(), layout_.txtPaperH.toDouble());
    if (!done && !message.isEmpty())
        Message(message);
}

void frmDicomViewerPrinting::optPaperSize_Click(int Index)
{
    layout_.ChoosePaper(Index);
    ShowLayout();
}

// Serves both radio buttons. They exclude each other, so an unchecked Landscape means Portrait.
void frmDicomViewerPrinting::optOrientation_Click()
{
    layout_.ChooseOrientation(optLandscape->isChecked());
    ShowLayout();
}

void frmDicomViewerPrinting::txtDPI_Change()
{
    layout_.SetDPI(txtDPI->text());
    ShowLayout();
}

void frmDicomViewerPrinting::txtDPI_LostFocus() { layout_.StoreDPI(); }

void frmDicomViewerPrinting::lblSize_Click(int Index)
{
    layout_.ClickGridPreset(Index);
    ShowLayout();
}

void frmDicomViewerPrinting::txtImgCol_Change()
{
    layout_.txtImgCol = txtImgCol->text();
    layout_.UpdatePageCount();
    ShowLayout();
}

// The text is stored first because the two calculations take no arguments and work from the
// model's own state.
void frmDicomViewerPrinting::txtImgRow_Change()
{
    layout_.txtImgRow = txtImgRow->text();
    layout_.ComputeCellSize();
    layout_.UpdatePageCount();
    ShowLayout();
}

void frmDicomViewerPrinting::txtRefImg_Change()
{
    layout_.SetRefImg(txtRefImg->text());
    ShowLayout();
}

// Passes both boxes whichever was edited, so the model gets width and height as a pair.
void frmDicomViewerPrinting::txtPaper_Change()
{
    layout_.SetPaperBox(txtPaperW->text(), txtPaperH->text());
    ShowLayout();
}

// No refresh is needed, as the two boxes already show what is stored. The same holds for the
// maximum pages and print quality handlers.
void frmDicomViewerPrinting::txtIMG_Change()
{
    layout_.txtIMGW = txtIMGW->text();
    layout_.txtIMGH = txtIMGH->text();
}

void frmDicomViewerPrinting::txtMaxPages_Change() { layout_.txtMaxPages = txtMaxPages->text(); }

void frmDicomViewerPrinting::txtPrintQuality_LostFocus() { layout_.txtPrintQuality = txtPrintQuality->text(); }

// toInt gives 0 for an empty box or text that is no number, so SetPage has to cope with 0 whenever
// the user clears the box to type a new page.
void frmDicomViewerPrinting::txtPage_Change()
{
    layout_.SetPage(txtPage->text().toInt());
    ShowLayout();
}

void frmDicomViewerPrinting::cmdPrevPage_Click()
{
    layout_.PrevPage();
    ShowLayout();
}

void frmDicomViewerPrinting::cmdNextPage_Click()
{
    layout_.NextPage();
    ShowLayout();
}

// Indexes start at 1, and a result of zero or less means there is no image to remove. The window
// is refreshed only if the layout really removed something.
void frmDicomViewerPrinting::PrintViewer_DblClick()
{
    const int index = PrintViewer->ImageIndex(lastX_, lastY_);
    if (index > 0 && layout_.RemoveImage(index))
        ShowLayout();
}

void frmDicomViewerPrinting::chkShowHeader_Click()
{
    layout_.SetShowHeader(chkShowHeader->isChecked());
    ShowLayout();
}

void frmDicomViewerPrinting::chkPrintWSlice_Click() { layout_.SetPrintWSlice(chkPrintWSlice->isChecked()); }

void frmDicomViewerPrinting::chkAutoOrient_Click()
{
    layout_.SetAutoOrient(chkAutoOrient->isChecked());
    ShowLayout();
}

void frmDicomViewerPrinting::chkPrintShowLabels_Click()
{
    layout_.SetPrintShowLabels(chkPrintShowLabels->isChecked());
    ShowLayout();
}

// The photo is loaded before the option is switched on, so Header is ready for the next job.
// Clearing the option leaves the picture in Header and only the flag hides it; ticking it again
// loads it afresh. Only the photo label depends on this here, so ShowPhoto replaces the full
// refresh.
void frmDicomViewerPrinting::chkwPhoto_Click()
{
    if (chkwPhoto->isChecked())
        Header.Photo = LoadPatientPhoto(layout_.Exam().PatientID);
    layout_.SetwPhoto(chkwPhoto->isChecked());
    ShowPhoto();
}

// Index must be 0 to 3, as given by the connections in BuildControls; the array access does not
// check it.
void frmDicomViewerPrinting::txtAddElement_Change(int Index)
{
    layout_.SetAddElement(Index, txtAddElement[static_cast<std::size_t>(Index)]->text());
}

// close() ends in closeEvent, so the button and the window's own close control share the same
// cleanup.
void frmDicomViewerPrinting::cmdCancel_Click() { close(); }

// The flag is set before Unload, so neither a second close event nor the destructor unloads the
// layout again. The event is accepted in all cases: closing cannot be refused here.
void frmDicomViewerPrinting::closeEvent(QCloseEvent* event)
{
    if (!unloaded_) {
        unloaded_ = true;
        layout_.Unload();
    }
    if (preview_)
        preview_->close();
    event->accept();
}

// Builds the title when the window is activated rather than once in the constructor, so it follows
// the exam the layout holds at that time. The form is "Print Image Last, First Middle (ID:...)".
void frmDicomViewerPrinting::changeEvent(QEvent* event)
{
    // ActivationChange arrives on losing focus as well as on gaining it; isActiveWindow keeps only
    // the second case.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        const clsExam& exam = layout_.Exam();
        setWindowTitle(QStringLiteral("Print Image ") + exam.Name_Last + QStringLiteral(", ") + exam.Name_First +
                       QStringLiteral(" ") + exam.Name_Middle + QStringLiteral(" (ID:") + exam.PatientID + QStringLiteral(")"));
    }
    // The base class still has to see the event, whichever type it is, for Qt's own handling of
    // font, style and enabled changes.
    QWidget::changeEvent(event);
}

}  // namespace tavren::client
