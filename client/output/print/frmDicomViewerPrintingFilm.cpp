// The print layout window's "Print to FILM (DICOM)" frame: the film printer's boxes and its two
// routes, which run as FilmJob over the layout's image list.
#include "client/output/print/FilmJob.h"
#include "client/output/print/frmDicomViewerPrinting.h"

#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tavren::client {

// Builds the tab and returns it without a parent for the caller to place. The boxes start with the
// first list entries or empty, and ShowFilm later fills them from the layout.
QWidget* frmDicomViewerPrinting::BuildFilmTab()
{
    auto* tab = new QWidget;
    auto* frame = new QGroupBox(QStringLiteral("Print to FILM (DICOM)"));
    auto* tabLayout = new QVBoxLayout(frame);
    (new QVBoxLayout(tab))->addWidget(frame);
    auto* form = new QFormLayout;
    // The boxes are editable so that a term outside the offered list can be typed or loaded. That
    // is why ShowFilm sets the edit text and ReadFilm reads the current text, rather than a list
    // index, which such a term would not have.
    const auto combo = [](const char* name, const QStringList& items) {
        auto* c = new QComboBox;
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(true);
        c->addItems(items);
        return c;
    };
    // A DICOM display format gives columns, then rows: STANDARD\2,3 is two across and three down,
    // six images to a film box. The doubled backslash in the source is a single one in the value.
    PrintFormat = combo("PrintFormat", {"STANDARD\\1,1", "STANDARD\\2,2", "STANDARD\\3,3", "STANDARD\\4,4",
                                        "STANDARD\\1,2", "STANDARD\\2,3", "STANDARD\\3,4", "STANDARD\\4,5",
                                        "STANDARD\\2,1", "STANDARD\\3,2", "STANDARD\\4,3", "STANDARD\\5,4"});
    // The terms a DICOM printer takes, in upper case.
    FilmSize = combo("FilmSize", {"3INX5IN", "3INX6IN", "4INX6IN", "8INX10IN", "10INX12IN", "14INX17IN"});
    Magnification = combo("Magnification", {"NONE", "CUBIC", "BILINEAR"});
    PrintOrientation = combo("PrintOrientation", {"PORTRAIT", "LANDSCAPE"});
    form->addRow(QStringLiteral("Print Format"), PrintFormat);
    form->addRow(QStringLiteral("Film Size"), FilmSize);
    form->addRow(QStringLiteral("Magnifaction Type"), Magnification);
    // The orientation box is hidden but still in use: ShowFilm and ReadFilm carry its value to and
    // from the layout.
    form->addRow(PrintOrientation);
    PrintOrientation->hide();
    tabLayout->addLayout(form);
    const auto check = [](const char* name, const QString& caption, bool on) {
        auto* c = new QCheckBox(caption);
        c->setObjectName(QString::fromLatin1(name));
        c->setChecked(on);
        return c;
    };
    chkRealSize = check("chkRealSize", QStringLiteral("Real Size"), false);
    chkRawPrint = check("chkRawPrint", QStringLiteral("RAW (pre-formatted)"), false);
    chkPrintLabels = check("chkPrintLabels", QStringLiteral("Print Labels"), true);
    for (QWidget* w : std::initializer_list<QWidget*>{chkRealSize, chkRawPrint, chkPrintLabels})
        tabLayout->addWidget(w);

    chkFilmPrinterSettings = new QPushButton(QStringLiteral("Film Printer Settings..."));
    chkFilmPrinterSettings->setObjectName(QStringLiteral("chkFilmPrinterSettings"));
    // Being checkable, the button keeps its pressed state, which chkFilmPrinterSettings_Click
    // reads to show or hide the frame. The frame starts hidden to match the unpressed button.
    chkFilmPrinterSettings->setCheckable(true);
    tabLayout->addWidget(chkFilmPrinterSettings);
    fraSettings = new QGroupBox(QStringLiteral("Settings"));
    fraSettings->setObjectName(QStringLiteral("fraSettings"));
    auto* settings = new QFormLayout(fraSettings);
    const auto edit = [](const char* name) {
        auto* e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    txtPrintNode = edit("txtPrintNode");
    txtPrintPort = edit("txtPrintPort");
    txtPrintAE = edit("txtPrintAE");
    txtPrintCallingAE = edit("txtPrintCallingAE");
    settings->addRow(QStringLiteral("Print IP:"), txtPrintNode);
    settings->addRow(QStringLiteral("Print Port:"), txtPrintPort);
    settings->addRow(QStringLiteral("Called AE:"), txtPrintAE);
    settings->addRow(QStringLiteral("Calling AE:"), txtPrintCallingAE);
    fraSettings->hide();
    tabLayout->addWidget(fraSettings);

    cmdPrintDICOM = new QPushButton(QStringLiteral("Print to Film"));
    cmdPrintDICOM->setObjectName(QStringLiteral("cmdPrintDICOM"));
    cmdPrintDICOMFilmBox = new QPushButton(QStringLiteral("Print to FilmBox"));
    cmdPrintDICOMFilmBox->setObjectName(QStringLiteral("cmdPrintDICOMFilmBox"));
    tabLayout->addWidget(cmdPrintDICOM);
    tabLayout->addWidget(cmdPrintDICOMFilmBox);
    tabLayout->addStretch();

    connect(chkFilmPrinterSettings, &QPushButton::clicked, this, &frmDicomViewerPrinting::chkFilmPrinterSettings_Click);
    connect(cmdPrintDICOM, &QPushButton::clicked, this, &frmDicomViewerPrinting::cmdPrintDICOM_Click);
    connect(cmdPrintDICOMFilmBox, &QPushButton::clicked, this, &frmDicomViewerPrinting::cmdPrintDICOMFilmBox_Click);
    return tab;
}

// Copies the layout's film settings into the boxes; ReadFilm is the way back. A setting added to
// one needs its line in the other, or it is lost between the window and the job.
void frmDicomViewerPrinting::ShowFilm()
{
    const PrintLayout::FilmBoxes& f = layout_.Film;
    txtPrintNode->setText(f.txtPrintNode);
    txtPrintPort->setText(f.txtPrintPort);
    txtPrintAE->setText(f.txtPrintAE);
    txtPrintCallingAE->setText(f.txtPrintCallingAE);
    PrintFormat->setEditText(f.PrintFormat);
    // A setting in an older spelling shows as the term it goes to the printer as.
    FilmSize->setEditText(FilmSizeTerm(f.FilmSize));
    PrintOrientation->setEditText(f.PrintOrientation);
    Magnification->setEditText(MagnificationTerm(f.Magnification));
    chkRealSize->setChecked(f.chkRealSize);
    chkRawPrint->setChecked(f.chkRawPrint);
    chkPrintLabels->setChecked(f.chkPrintLabels);
}

// Copies the boxes into the layout. It must run before a FilmJob starts, since the job is given
// the layout and not the window. The port is kept as text, so a port that is no number is left for
// the job to report.
void frmDicomViewerPrinting::ReadFilm()
{
    PrintLayout::FilmBoxes& f = layout_.Film;
    f.txtPrintNode = txtPrintNode->text();
    f.txtPrintPort = txtPrintPort->text();
    f.txtPrintAE = txtPrintAE->text();
    f.txtPrintCallingAE = txtPrintCallingAE->text();
    f.PrintFormat = PrintFormat->currentText();
    f.FilmSize = FilmSize->currentText();
    f.PrintOrientation = PrintOrientation->currentText();
    f.Magnification = Magnification->currentText();
    f.chkRealSize = chkRealSize->isChecked();
    f.chkRawPrint = chkRawPrint->isChecked();
    f.chkPrintLabels = chkPrintLabels->isChecked();
}

void frmDicomViewerPrinting::chkFilmPrinterSettings_Click()
{
    fraSettings->setVisible(chkFilmPrinterSettings->isChecked());
}

namespace {

// Gives the film job its question, message and busy cursor as callbacks, so the job itself needs
// no window and the tests can pass their own. The callbacks hold a plain pointer to the window, so
// they must not outlive it.
FilmJobUi WindowFilmUi(QWidget* window)
{
    FilmJobUi ui;
    // Any answer other than Yes counts as a no.
    ui.Ask = [window](const QString& question) {
        return ui::prompts().messageBox({question.toStdString(), std::string(), ui::MsgButtons::YesNo,
                                         ui::MsgIcon::Question},
                                        window) == ui::MsgResult::Yes;
    };
    ui.Message = [window](const QString& text) {
        ui::prompts().message(text.toStdString(), {}, ui::MsgIcon::None, window);
    };
    // Qt keeps override cursors on a stack, so every call with true needs one with false, or the
    // wait cursor stays.
    ui.Busy = [](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    return ui;
}

}  // namespace

// Reads the boxes first, or the job would run on the settings last stored in the layout. The job
// is a temporary that lives until its route returns.
void frmDicomViewerPrinting::cmdPrintDICOM_Click()
{
    ReadFilm();
    FilmJob(layout_, WindowFilmUi(this)).PrintToFilm();
}

// Follows the same order as cmdPrintDICOM_Click, boxes first and then the job, but takes the film
// box route.
void frmDicomViewerPrinting::cmdPrintDICOMFilmBox_Click()
{
    ReadFilm();
    FilmJob(layout_, WindowFilmUi(this)).PrintToFilmBox();
}

}  // namespace tavren::client
