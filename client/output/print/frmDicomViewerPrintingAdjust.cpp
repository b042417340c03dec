// The print layout window's adjust panel: a second viewer showing the images as they would print
// after the crop, shift and zoom steps, whose rules live in PrintLayout.
#include "client/imaging/DicomViewer.h"
#include "client/output/print/PageJob.h"
#include "client/output/print/frmDicomViewerPrinting.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::client {

// Builds the panel hidden and without a parent, so the caller has to place the returned box in a
// layout. The chkAdjust and chkChangeAll boxes are connected here but not created here, so they
// must exist before this runs.
QWidget* frmDicomViewerPrinting::BuildAdjustPanel()
{
    fraAdjust = new QGroupBox(QStringLiteral("Adjustments"));
    fraAdjust->setObjectName(QStringLiteral("fraAdjust"));
    auto* panel = new QVBoxLayout(fraAdjust);
    auto* current = new QHBoxLayout;
    lblcurrImg = new QLabel(QStringLiteral("1"));
    lblcurrImg->setObjectName(QStringLiteral("lblcurrImg"));
    cmdPrev = new QPushButton(QStringLiteral("<"));
    cmdPrev->setObjectName(QStringLiteral("cmdPrev"));
    cmdNext = new QPushButton(QStringLiteral(">"));
    cmdNext->setObjectName(QStringLiteral("cmdNext"));
    current->addWidget(new QLabel(QStringLiteral("Img:")));
    current->addWidget(lblcurrImg);
    current->addWidget(cmdPrev);
    current->addWidget(cmdNext);
    current->addStretch();
    panel->addLayout(current);

    auto* steps = new QGridLayout;
    // Lays out one grid row: caption, "+" button, "-" button and a hidden edit for the current
    // image's value. The button at index 0 is "+" and the one at index 1 is "-"; the click
    // handlers pass that index to adjustSign. The index also ends the object name, as in
    // cmdZoomAdd_0 and cmdZoomAdd_1.
    const auto row = [&](int r, const char* caption, const char* name, std::array<QPushButton*, 2>& buttons,
                         QLineEdit*& mirror, const char* mirrorName) {
        steps->addWidget(new QLabel(QString::fromLatin1(caption)), r, 0);
        for (int i = 0; i < 2; ++i) {
            buttons[static_cast<std::size_t>(i)] = new QPushButton(i == 0 ? QStringLiteral("+") : QStringLiteral("-"));
            buttons[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i));
            steps->addWidget(buttons[static_cast<std::size_t>(i)], r, 1 + i);
        }
        mirror = new QLineEdit(QStringLiteral("0"));
        mirror->setObjectName(QString::fromLatin1(mirrorName));
        mirror->hide();
        steps->addWidget(mirror, r, 3);
    };
    row(0, "Zoom:", "cmdZoomAdd", cmdZoomAdd, txtZoomPlus, "txtZoomPlus");
    row(1, "Crop top/bot:", "cmdCropTopPlus", cmdCropTopPlus, txtCropTop, "txtCropTop");
    row(2, "Crop Sides:", "cmdCropSidesPlus", cmdCropSidesPlus, txtCropSides, "txtCropSides");
    row(3, "Left:", "txtPlusLeft", txtPlusLeft, txtLeft, "txtLeft");
    row(4, "Top:", "txtPlusTop", txtPlusTop, txtTop, "txtTop");
    panel->addLayout(steps);

    auto* buttons = new QHBoxLayout;
    cmdDone = new QPushButton(QStringLiteral("Apply"));
    cmdDone->setObjectName(QStringLiteral("cmdDone"));
    cmdReset = new QPushButton(QStringLiteral("Reset"));
    cmdReset->setObjectName(QStringLiteral("cmdReset"));
    cmdRefresh = new QPushButton(QStringLiteral("Refresh"));
    cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));
    buttons->addWidget(cmdDone);
    buttons->addWidget(cmdReset);
    buttons->addWidget(cmdRefresh);
    panel->addLayout(buttons);
    PrintViewerA = new DicomViewer;
    PrintViewerA->setObjectName(QStringLiteral("PrintViewerA"));
    PrintViewerA->setMinimumSize(300, 300);
    PrintViewerA->SetLabelPictureSide(kCellPictureSide);
    panel->addWidget(PrintViewerA, 1);
    fraAdjust->hide();

    // Each lambda takes i by value, which fixes the button's index when it is connected. A
    // reference would dangle once the loop is over.
    for (int i = 0; i < 2; ++i) {
        connect(cmdZoomAdd[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { cmdZoomAdd_Click(i); });
        connect(cmdCropTopPlus[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { cmdCropTopPlus_Click(i); });
        connect(cmdCropSidesPlus[static_cast<std::size_t>(i)], &QPushButton::clicked, this,
                [this, i] { cmdCropSidesPlus_Click(i); });
        connect(txtPlusLeft[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { txtPlusLeft_Click(i); });
        connect(txtPlusTop[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { txtPlusTop_Click(i); });
    }
    connect(cmdDone, &QPushButton::clicked, this, &frmDicomViewerPrinting::cmdDone_Click);
    connect(cmdReset, &QPushButton::clicked, this, &frmDicomViewerPrinting::cmdReset_Click);
    connect(cmdRefresh, &QPushButton::clicked, this, &frmDicomViewerPrinting::cmdRefresh_Click);
    connect(cmdPrev, &QPushButton::clicked, this, &frmDicomViewerPrinting::cmdPrev_Click);
    connect(cmdNext, &QPushButton::clicked, this, &frmDicomViewerPrinting::cmdNext_Click);
    // A press makes the image under it current; the wheel steps through the images.
    connect(PrintViewerA, &DicomViewer::MouseDown, this, [this](int, int, int x, int y) {
        // Only an index above 0 counts as a hit, because image numbers start at 1; a press beside
        // the images changes nothing.
        if (const int index = PrintViewerA->ImageIndex(x, y); index > 0)
            ChangeImage(index, 0);
    });
    // A negative delta steps forward and a positive one back, so -120 gives direction 1 and 120
    // gives -1.
    connect(PrintViewerA, &DicomViewer::MouseWheel, this, [this](int delta) { ChangeImage(0, delta < 0 ? 1 : -1); });
    // The clicked signal comes from the user's clicks and not from setChecked, so code that sets
    // this box itself must call chkAdjust_Click afterwards, as cmdDone_Click does.
    connect(chkAdjust, &QCheckBox::clicked, this, &frmDicomViewerPrinting::chkAdjust_Click);
    connect(chkChangeAll, &QCheckBox::clicked, this, &frmDicomViewerPrinting::chkChangeAll_Click);
    return fraAdjust;
}

// Has the layout make its adjust images anew, then shows them. The step buttons skip this and call
// ShowAdjustView alone. Override cursors stack, so the set and the restore must stay paired.
void frmDicomViewerPrinting::RebuildAdjustView()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    layout_.RebuildAdjustView();
    QApplication::restoreOverrideCursor();
    ShowAdjustView();
}

// Refills the adjust viewer from the layout's list, which is numbered from 1. The viewer is
// cleared first, or each step would append the whole set again.
void frmDicomViewerPrinting::ShowAdjustView()
{
    DicomImages& shown = PrintViewerA->Images();
    shown.Clear();
    for (int i = 1; i <= layout_.AdjustImages().Count(); ++i)
        shown.Add(layout_.AdjustImages().Item(i));
    // std::clamp needs its upper bound to be no less than its lower one, so an empty viewer must
    // skip this. With 4 images the text "7" selects image 4, and text that is no number reads as 0
    // and selects image 1.
    if (shown.Count() > 0)
        PrintViewerA->SetCurrentIndex(std::clamp(layout_.lblcurrImg.toInt(), 1, shown.Count()));
    PrintViewerA->Refresh();
    ShowImageAdjustments(layout_.lblcurrImg.toInt());
}

// Writes one image's five step values into the hidden edits. The current-image label is taken from
// the layout's own text, not from the index argument.
void frmDicomViewerPrinting::ShowImageAdjustments(int index)
{
    const PrintAdjustments& a = layout_.Adjustments;
    // The image number is used directly as the position in the list, so image 1 reads entry 1, not
    // entry 0. An index outside the list, as before any values exist, shows 0 instead of reading
    // past the end.
    const auto at = [index](const std::vector<int>& v) {
        return QString::number(index >= 0 && index < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(index)] : 0);
    };
    txtZoomPlus->setText(at(a.zoom));
    txtCropTop->setText(at(a.cropTopBottom));
    txtCropSides->setText(at(a.cropSides));
    txtLeft->setText(at(a.left));
    txtTop->setText(at(a.top));
    lblcurrImg->setText(layout_.lblcurrImg);
}

// Swaps the two viewers so that one of them is on view at a time. Opening the panel rebuilds the
// adjust images first, and closing it draws the layout again so that the normal viewer does not
// keep an old picture.
void frmDicomViewerPrinting::chkAdjust_Click()
{
    if (chkAdjust->isChecked()) {
        RebuildAdjustView();
        fraAdjust->show();
        PrintViewer->hide();
    } else {
        fraAdjust->hide();
        PrintViewer->show();
        ShowLayout();
    }
}

// Copies the box into the layout, which holds the flag for its own rules. Nothing is redrawn, so
// images already shown stay as they are.
void frmDicomViewerPrinting::chkChangeAll_Click() { layout_.chkChangeAll = chkChangeAll->isChecked(); }

namespace {
// Turns a button index into a step direction: 0, the "+" button, gives 1 and 1, the "-" button,
// gives -1.
int adjustSign(int index) { return index == 0 ? 1 : -1; }
}  // namespace

// The five step handlers share one pattern: hand the layout the list to change and the direction,
// then refill the viewer from the result.
void frmDicomViewerPrinting::cmdZoomAdd_Click(int Index)
{
    layout_.StepZoom(layout_.Adjustments.zoom, adjustSign(Index));
    ShowAdjustView();
}

// Vertical values, this crop and the top shift, step by height; the side crop and the left shift
// step by width. A new handler must pick the step that fits its axis.
void frmDicomViewerPrinting::cmdCropTopPlus_Click(int Index)
{
    layout_.StepByHeight(layout_.Adjustments.cropTopBottom, adjustSign(Index));
    ShowAdjustView();
}

void frmDicomViewerPrinting::cmdCropSidesPlus_Click(int Index)
{
    layout_.StepByWidth(layout_.Adjustments.cropSides, adjustSign(Index));
    ShowAdjustView();
}

void frmDicomViewerPrinting::txtPlusLeft_Click(int Index)
{
    layout_.StepByWidth(layout_.Adjustments.left, adjustSign(Index));
    ShowAdjustView();
}

void frmDicomViewerPrinting::txtPlusTop_Click(int Index)
{
    layout_.StepByHeight(layout_.Adjustments.top, adjustSign(Index));
    ShowAdjustView();
}

// Applies the adjustments and goes back to the layout viewer. When the layout reports that it
// applied nothing, the layout is still redrawn but the adjust panel stays open.
void frmDicomViewerPrinting::cmdDone_Click()
{
    // An empty adjust viewer leaves the layout viewer cleared, and the box and panel as they were.
    if (!layout_.ApplyAdjustments()) {
        ShowLayout();
        return;
    }
    ShowAdjustView();
    // Unchecking by code emits no clicked signal, so the handler is called by hand. Without that
    // call the box would be clear while the panel stayed open.
    chkAdjust->setChecked(false);
    chkAdjust_Click();
}

void frmDicomViewerPrinting::cmdReset_Click()
{
    layout_.ResetAdjustments();
    ShowAdjustView();
}

void frmDicomViewerPrinting::cmdRefresh_Click() { RebuildAdjustView(); }

// The layout decides which image becomes current, from a number or a direction. The window
// compares the number before and after, so a request that changes nothing costs no redraw. The
// images themselves are unchanged here, so the viewer is not refilled.
void frmDicomViewerPrinting::ChangeImage(int NewImg, int Direction, bool /*NoEvent*/)
{
    const int before = layout_.CurrentAdjustImage();
    layout_.ChangeImage(NewImg, Direction);
    if (layout_.CurrentAdjustImage() == before)
        return;
    ShowImageAdjustments(layout_.CurrentAdjustImage());
    PrintViewerA->SetCurrentIndex(layout_.CurrentAdjustImage());
    PrintViewerA->Refresh();
}

void frmDicomViewerPrinting::cmdPrev_Click() { PreviousImage(); }

void frmDicomViewerPrinting::cmdNext_Click() { NextImage(); }

// Takes a typed image number if it lies between 1 and the image count, ignoring spaces around it.
// With 5 images " 3 " selects image 3, while "9", "abc" and an empty box fall back to 1. QLineEdit
// emits no textChanged when the same text is set again, so the fallback cannot trigger itself
// endlessly.
void frmDicomViewerPrinting::txtImgIndex_Change()
{
    bool ok = false;
    const int index = txtImgIndex->text().trimmed().toInt(&ok);
    if (ok && index >= 1 && index <= layout_.AdjustImages().Count()) {
        ChangeImage(index, 0);
        return;
    }
    // Any other text becomes "1", and with it image 1.
    txtImgIndex->setText(QStringLiteral("1"));
    ChangeImage(1, 0);
}

}  // namespace tavren::client
