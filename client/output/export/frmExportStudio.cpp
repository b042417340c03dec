/*
 * Exports patients from the local image folder to one of four targets, chosen by the tab in front:
 * the CD staging folder, a USB path, a folder for mail, or a remote storage node.
 * cmdAddStudy_Click is the hub: it takes the selected patient and the boxes as they stand and
 * calls the exporter for that tab. The CD tab works under a folder lock, and holdingStaging_ tells
 * NewCD that the lock is held. burnerSetUp reads the staging folder from the settings again before
 * CD work. Mail is a second step, which packs what the Email tab wrote.
 */
#include "client/output/export/frmExportStudio.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/Exam.h"
#include "client/core/FlexGrid.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/output/export/ArchiveStudyExport.h"
#include "client/output/export/ExportStudio.h"
#include "client/output/export/LocalPatientExport.h"
#include "client/output/mail/frmEMAIL.h"
#include "platform/burn/DiscBurner.h"
#include "platform/burn/FolderLock.h"
#include "platform/settings/Settings.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTabWidget>
#include <QUrl>

namespace tavren::client {

namespace {

constexpr const char* kStudioCaption = "Export Studio";

// The object name does work later: chkBox_Click stores a box's state under it, so renaming a box
// changes the setting it writes.
template <class T>
T* studioControl(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* studioLabel(QWidget* parent, const QString& text, int left, int top, int width)
{
    auto* label = new QLabel(text, parent);
    PlaceTwips(label, left, top, width, 285);
    return label;
}

// The wait pointer for as long as one handler works; Pause lets a message box show the arrow.
struct StudioHourglass {
    StudioHourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~StudioHourglass() { QApplication::restoreOverrideCursor(); }
};

void openFolderOf(const QString& text)
{
    const QString folder = NativeFolder(text.trimmed());
    if (folder.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        LogMessage(QStringLiteral("Cannot open the folder ") + text);
}

// Design measures in twips.
constexpr int kListTop = 720;
constexpr int kListLeft = 120;
constexpr int kListWidth = 3600;
// The columns stand 120 twips apart: 120 + 3600 + 120 = 3840 for the buttons, and 3840 + 1800 +
// 120 = 5760 for the tabs. resizeEvent uses kListTop, kTabLeft and kGridTop again, so a change
// here reaches both layouts.
constexpr int kButtonsLeft = 3840;
constexpr int kTabLeft = 5760;
constexpr int kGridTop = 2760;

}  // namespace

frmExportStudio::frmExportStudio(QWidget* parent) : ClientForm(QStringLiteral("frmExportStudio"), parent)
{
    setWindowTitle(QLatin1String(kStudioCaption));
    setWindowFlags(Qt::Window);
    // The window is still hidden, so Qt holds the resize event back until Form_Load shows it; by
    // then the controls that resizeEvent touches exist.
    resize(TwipsToPixels(15360), TwipsToPixels(9600));

    Text1 = studioControl(new QLabel(QStringLiteral("Note: You can only Burn/Export locally saved images.  To add images "
                                                    "to Local Images, click Get Selected Study on the Search window."),
                                     this),
                          "Text1");
    PlaceTwips(Text1, 120, 60, 15000, 285);
    lblFolder = studioControl(new QLabel(QStringLiteral("Local Images: "), this), "lblFolder");
    PlaceTwips(lblFolder, 120, 390, 15000, 285);

    grdPatients = studioControl(new FlexGrid(this), "grdPatients");
    grdPatients->setFixedRows(0);
    grdPatients->setCols(2);
    grdPatients->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdPatients->setSelectionMode(QAbstractItemView::SingleSelection);
    PlaceTwips(grdPatients, kListLeft, kListTop, kListWidth, 7000);

    cmdAddStudy = studioControl(new QPushButton(QStringLiteral("&Add ------>"), this), "cmdAddStudy");
    cmdAddStudy->setDefault(true);
    cmdRefreshPatients = studioControl(new QPushButton(QStringLiteral("Refresh"), this), "cmdRefreshPatients");
    cmdClearCache = studioControl(new QPushButton(QStringLiteral("Clear Image Cache"), this), "cmdClearCache");
    cmdClearCache->setToolTip(QStringLiteral("Delete locally saved image cache"));
    cmdOpenCacheFolder = studioControl(new QPushButton(QStringLiteral("&Open Folder"), this), "cmdOpenCacheFolder");
    cmdSend = studioControl(new QPushButton(QStringLiteral("Transmit Selected"), this), "cmdSend");
    cmdSend->setEnabled(false);
    cmdCancel = studioControl(new QPushButton(QStringLiteral("&Close"), this), "cmdCancel");
    int top = kListTop;
    for (QPushButton* b : {cmdAddStudy, cmdRefreshPatients, cmdClearCache, cmdOpenCacheFolder, cmdSend, cmdCancel}) {
        PlaceTwips(b, kButtonsLeft, top, 1800, 495);
        top += 570;
    }

    fraOptions = studioControl(new QGroupBox(QStringLiteral("Options"), this), "fraOptions");
    PlaceTwips(fraOptions, kButtonsLeft, 4320, 1800, 1500);
    chkwDICOM = studioControl(new QCheckBox(QStringLiteral("with DICOM"), fraOptions), "chkwDICOM");
    chkUseJPEG = studioControl(new QCheckBox(QStringLiteral("with JPEG "), fraOptions), "chkUseJPEG");
    chkAnonymize = studioControl(new QCheckBox(QStringLiteral("Anonymize"), fraOptions), "chkAnonymize");
    chkIncludeResult = studioControl(new QCheckBox(QStringLiteral("Include Result"), fraOptions), "chkIncludeResult");
    chkwDICOM->setChecked(true);
    chkUseJPEG->setChecked(true);
    // Shown checked and locked, since currentOptions passes UseJPEG as true without reading the
    // box.
    chkUseJPEG->setEnabled(false);
    top = 270;
    for (QCheckBox* box : {chkwDICOM, chkUseJPEG, chkAnonymize, chkIncludeResult}) {
        PlaceTwips(box, 120, top, 1600, 285);
        top += 290;
    }

    Frame2 = studioControl(new QGroupBox(QStringLiteral("Include Viewer"), this), "Frame2");
    PlaceTwips(Frame2, kButtonsLeft, 5940, 1800, 1800);
    chkIncludeViewerTAVREN = studioControl(new QCheckBox(QStringLiteral("TAVREN"), Frame2), "chkIncludeViewerTAVREN");
    chkIncludeFreeViewer1 = studioControl(new QCheckBox(QStringLiteral("MD"), Frame2), "chkIncludeFreeViewer1");
    chkIncludeFreeViewer2 = studioControl(new QCheckBox(QStringLiteral("Zeltoe"), Frame2), "chkIncludeFreeViewer2");
    chkIncludeViewerEZ = studioControl(new QCheckBox(QStringLiteral("EZ"), Frame2), "chkIncludeViewerEZ");
    chkKPACS = studioControl(new QCheckBox(QStringLiteral("KPACS"), Frame2), "chkKPACS");
    top = 270;
    for (QCheckBox* box :
         {chkIncludeViewerTAVREN, chkIncludeFreeViewer1, chkIncludeFreeViewer2, chkIncludeViewerEZ, chkKPACS}) {
        PlaceTwips(box, 120, top, 1600, 285);
        top += 290;
    }

    SSTab1 = studioControl(new QTabWidget(this), "SSTab1");
    PlaceTwips(SSTab1, kTabLeft, kListTop, 6000, 7000);
    auto* cd = new QWidget;
    auto* usb = new QWidget;
    auto* email = new QWidget;
    auto* transmit = new QWidget;
    // The order of the tabs is what currentIndex returns, and the switches below compare it with
    // TabCD, TabUSB, TabEmail and TabTransmit. A tab put in between would send an export to the
    // wrong target.
    SSTab1->addTab(cd, QStringLiteral("CD"));
    SSTab1->addTab(usb, QStringLiteral("USB"));
    SSTab1->addTab(email, QStringLiteral("Email"));
    SSTab1->addTab(transmit, QStringLiteral("Transmit"));

    lblPath = studioControl(new QLineEdit(cd), "lblPath");
    lblPath->setReadOnly(true);
    PlaceTwips(lblPath, 120, 120, 5400, 315);
    fraCDType = studioControl(new QGroupBox(QStringLiteral("CD Type"), cd), "fraCDType");
    PlaceTwips(fraCDType, 120, 540, 3000, 900);
    optOnePatient = studioControl(new QRadioButton(QStringLiteral("One Patient"), fraCDType), "optOnePatient");
    optMultiPatient = studioControl(new QRadioButton(QStringLiteral("Multi-Patient"), fraCDType), "optMultiPatient");
    PlaceTwips(optOnePatient, 120, 240, 2700, 285);
    PlaceTwips(optMultiPatient, 120, 540, 2700, 285);
    optOnePatient->setChecked(true);
    cmdNewCD = studioControl(new QPushButton(QStringLiteral("&New Single Patient CD"), cd), "cmdNewCD");
    cmdNewMultiCD = studioControl(new QPushButton(QStringLiteral("New &Multi-CD"), cd), "cmdNewMultiCD");
    cmdBurnCD = studioControl(new QPushButton(QStringLiteral("&Burn CD..."), cd), "cmdBurnCD");
    cmdRefresh = studioControl(new QPushButton(QStringLiteral("&Refresh"), cd), "cmdRefresh");
    // Made without a parent; the setParent calls below put each button on its page, which then
    // owns and deletes it.
    for (int i = 0; i < 3; ++i)
        cmdOpenFolder[i] = studioControl(new QPushButton(QStringLiteral("&Open Folder")), "cmdOpenFolder");
    cmdOpenFolder[0]->setParent(cd);
    PlaceTwips(cmdNewCD, 120, 1560, 2280, 495);
    PlaceTwips(cmdNewMultiCD, 2520, 1560, 1560, 495);
    PlaceTwips(cmdBurnCD, 4200, 1560, 1320, 495);
    PlaceTwips(cmdRefresh, 120, 2130, 1320, 495);
    PlaceTwips(cmdOpenFolder[0], 1560, 2130, 1320, 495);
    Grid1 = studioControl(new FlexGrid(cd), "Grid1");
    Grid1->setFixedRows(0);
    Grid1->setCols(1);
    PlaceTwips(Grid1, 120, kGridTop, 5400, 4000);

    studioLabel(usb, QStringLiteral("USB Path:"), 120, 480, 1100);
    txtUSBPath = studioControl(new QLineEdit(usb), "txtUSBPath");
    PlaceTwips(txtUSBPath, 1260, 450, 4200, 315);
    cmdOpenFolder[1]->setParent(usb);
    PlaceTwips(cmdOpenFolder[1], 1260, 960, 1500, 495);
    txtUSBPath->installEventFilter(this);

    studioLabel(email, QStringLiteral("Path:"), 120, 480, 1100);
    txtTempAttach = studioControl(new QLineEdit(email), "txtTempAttach");
    PlaceTwips(txtTempAttach, 1260, 450, 4200, 315);
    studioLabel(email, QStringLiteral("File:"), 120, 900, 1100);
    txtZipFile = studioControl(new QLineEdit(email), "txtZipFile");
    PlaceTwips(txtZipFile, 1260, 870, 4200, 315);
    chkZIPEmail = studioControl(new QCheckBox(QStringLiteral("Compress (ZIP)"), email), "chkZIPEmail");
    PlaceTwips(chkZIPEmail, 1260, 1290, 2400, 285);
    cmdEMail = studioControl(new QPushButton(QStringLiteral("e-Mail"), email), "cmdEMail");
    PlaceTwips(cmdEMail, 1260, 1710, 1500, 495);
    cmdOpenFolder[2]->setParent(email);
    PlaceTwips(cmdOpenFolder[2], 2880, 1710, 1500, 495);

    auto* entity = new QGroupBox(QStringLiteral("This Entity"), transmit);
    PlaceTwips(entity, 120, 240, 5400, 800);
    studioLabel(entity, QStringLiteral("This Application Entitiy Title:"), 120, 330, 2700);
    AEName = studioControl(new QLineEdit(entity), "AEName");
    PlaceTwips(AEName, 2880, 300, 2400, 315);
    auto* remote = new QGroupBox(QStringLiteral("Remote SCP Storage"), transmit);
    PlaceTwips(remote, 120, 1200, 5400, 1560);
    studioLabel(remote, QStringLiteral("Node Name or IP Address:"), 120, 330, 2700);
    StorageNode = studioControl(new QLineEdit(remote), "StorageNode");
    PlaceTwips(StorageNode, 2880, 300, 2400, 315);
    studioLabel(remote, QStringLiteral("Port Number:"), 120, 750, 2700);
    StoragePort = studioControl(new QLineEdit(remote), "StoragePort");
    PlaceTwips(StoragePort, 2880, 720, 2400, 315);
    studioLabel(remote, QStringLiteral("AE Name:"), 120, 1170, 2700);
    StorageAE = studioControl(new QLineEdit(remote), "StorageAE");
    PlaceTwips(StorageAE, 2880, 1140, 2400, 315);

    fraLoad = studioControl(new QGroupBox(QStringLiteral("Loading"), this), "fraLoad");
    PlaceTwips(fraLoad, 6600, 3600, 3000, 1200);
    studioLabel(fraLoad, QStringLiteral("Loading.."), 240, 480, 1800);
    auto* blink = new QFrame(fraLoad);
    blink->setObjectName(QStringLiteral("shpBlink"));
    blink->setFrameShape(QFrame::Box);
    blink->setStyleSheet(QStringLiteral("background: red"));
    PlaceTwips(blink, 2280, 480, 240, 240);
    fraLoad->hide();

    burner_ = new burn::Burner(this);
    connect(burner_, &burn::Burner::LogLine, this, [](const QString& line) { LogMessage(line); });
    connect(burner_, &burn::Burner::Finished, this, [this](bool, const QString& message) { tell(message); });

    connect(cmdAddStudy, &QPushButton::clicked, this, &frmExportStudio::cmdAddStudy_Click);
    connect(cmdRefreshPatients, &QPushButton::clicked, this, &frmExportStudio::cmdRefreshPatients_Click);
    connect(cmdClearCache, &QPushButton::clicked, this, &frmExportStudio::cmdClearCache_Click);
    connect(cmdOpenCacheFolder, &QPushButton::clicked, this, &frmExportStudio::cmdOpenCacheFolder_Click);
    connect(cmdSend, &QPushButton::clicked, this, &frmExportStudio::cmdSend_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmExportStudio::cmdCancel_Click);
    connect(cmdNewCD, &QPushButton::clicked, this, &frmExportStudio::cmdNewCD_Click);
    connect(cmdNewMultiCD, &QPushButton::clicked, this, &frmExportStudio::cmdNewMultiCD_Click);
    connect(cmdBurnCD, &QPushButton::clicked, this, &frmExportStudio::cmdBurnCD_Click);
    connect(cmdRefresh, &QPushButton::clicked, this, &frmExportStudio::cmdRefresh_Click);
    connect(cmdEMail, &QPushButton::clicked, this, &frmExportStudio::cmdEMail_Click);
    for (int i = 0; i < 3; ++i)
        connect(cmdOpenFolder[i], &QPushButton::clicked, this, [this, i] { cmdOpenFolder_Click(i); });
    // One handler serves the boxes because the box's own name is its setting. clicked ignores
    // setChecked, so loading the options in Form_Load stores nothing.
    for (QCheckBox* box : {chkwDICOM, chkUseJPEG, chkAnonymize, chkIncludeResult, chkIncludeViewerTAVREN,
                           chkIncludeFreeViewer1, chkIncludeFreeViewer2, chkIncludeViewerEZ, chkKPACS, chkZIPEmail})
        connect(box, &QCheckBox::clicked, this, [this, box] { chkBox_Click(box); });

    // Must stay last: it shows the window and runs events, which can reach the slots connected
    // above.
    Form_Load();
}

frmExportStudio::~frmExportStudio() = default;

// Fills the controls from the settings, shows the window maximized and then lists the patients.
// Each step swallows its own exception, so a bad setting costs the controls of that step and not
// the whole window.
void frmExportStudio::Form_Load()
{
    // Every step on its own: a failing one leaves its control as designed.
    const auto step = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception&) {
        }
    };
    const ClientState& s = Client();
    step([&] { lblFolder->setText(lblFolder->text() + QLatin1Char(' ') + s.Settings.txtLocalFolder); });
    step([&] { txtUSBPath->setText(QString::fromStdString(GetSetting("PACS", "MAIN", "txtUSBPath", "F:\\"))); });
    step([&] {
        const ExportOptions o = LoadExportOptions(ExportWindow::Studio);
        chkUseJPEG->setChecked(true);
        chkAnonymize->setChecked(o.Anonymize);
        chkIncludeResult->setChecked(o.IncludeResult);
        chkIncludeViewerTAVREN->setChecked(o.IncludeViewerTAVREN);
        chkIncludeFreeViewer1->setChecked(o.IncludeFreeViewer1);
        chkIncludeFreeViewer2->setChecked(o.IncludeFreeViewer2);
        chkIncludeViewerEZ->setChecked(o.IncludeViewerEZ);
        chkKPACS->setChecked(o.KPACS);
        chkZIPEmail->setChecked(o.ZIPEmail);
    });
    // Starting values: the user can edit these fields, the exports read them as they stand, and
    // nothing in this window stores them.
    step([&] {
        AEName->setText(s.Options.text(QStringLiteral("AEName")));
        StorageNode->setText(s.Options.text(QStringLiteral("StorageNode")));
        StoragePort->setText(s.Options.text(QStringLiteral("StoragePort")));
        StorageAE->setText(s.Options.text(QStringLiteral("StorageAE")));
        txtTempAttach->setText(s.Options.text(QStringLiteral("txtTempAttachPath")));
    });
    step([&] {
        grdPatients->setColWidth(0, 0);
        grdPatients->setColWidth(1, 4200);
        grdPatients->setRows(0);
        Grid1->setColWidth(0, 4200);
    });
    showMaximized();
    // Lets the window appear and take its size before the local folder is read.
    QCoreApplication::processEvents();
    FillPatients();
}

// Reads the local folder again and selects the first patient, so Add has something to work on at
// once; the previous selection is not kept. A failure leaves the rows added so far, without a
// message.
void frmExportStudio::FillPatients()
{
    try {
        grdPatients->setRows(0);
        // The tab skips column 0, which Form_Load hides, and the blank indents the name: "ABC"
        // becomes an empty cell and " ABC". Readers of column 1 therefore trim.
        for (const QString& name : StudioPatients(Client().Settings.txtLocalFolder))
            grdPatients->AddItem(QStringLiteral("\t ") + name);
        if (grdPatients->Rows() > 0)
            grdPatients->setRow(0);
    } catch (const std::exception&) {
        // The list shows what it could read.
    }
}

// Gives the name in the selected row, or an empty string when the list is empty, which the CD tab
// takes as nothing to write.
QString frmExportStudio::SelectedPatient() const
{
    if (grdPatients->Rows() == 0)
        return {};
    // The empty list has to be ruled out first, since clamp needs its upper bound at or above 0.
    // With 3 rows, -1 becomes 0 and 5 becomes 2.
    const int row = std::clamp(grdPatients->Row(), 0, grdPatients->Rows() - 1);
    return grdPatients->TextMatrix(row, 1).trimmed();
}

// Selects the first row with this name, compared trimmed on both sides. When none matches, the
// selection stays where it was and the result is false.
bool frmExportStudio::SelectPatient(const QString& name)
{
    for (int row = 0; row < grdPatients->Rows(); ++row)
        if (grdPatients->TextMatrix(row, 1).trimmed() == name.trimmed()) {
            grdPatients->setRow(row);
            return true;
        }
    return false;
}

// Taken from the boxes at the moment of the export and not from the stored settings, so a box
// counts even if storing it failed.
ExportOptions frmExportStudio::currentOptions() const
{
    ExportOptions o;
    o.wDICOM = chkwDICOM->isChecked();
    o.UseJPEG = true;
    o.Anonymize = chkAnonymize->isChecked();
    o.IncludeResult = chkIncludeResult->isChecked();
    o.IncludeViewerTAVREN = chkIncludeViewerTAVREN->isChecked();
    o.IncludeFreeViewer1 = chkIncludeFreeViewer1->isChecked();
    o.IncludeFreeViewer2 = chkIncludeFreeViewer2->isChecked();
    o.IncludeViewerEZ = chkIncludeViewerEZ->isChecked();
    o.KPACS = chkKPACS->isChecked();
    o.ZIPEmail = chkZIPEmail->isChecked();
    return o;
}

void frmExportStudio::tell(const QString& text)
{
    ui::prompts().message(text.toStdString(), kStudioCaption, ui::MsgIcon::None, this);
}

bool frmExportStudio::confirm(const QString& question)
{
    return ui::prompts().messageBox({question.toStdString(), kStudioCaption, ui::MsgButtons::YesNo,
                                     ui::MsgIcon::Question, 1},
                                    this) == ui::MsgResult::Yes;
}

// Runs the export the front tab stands for and blocks until it ends. lastWhole_ or, for Transmit,
// lastTransmit_ keeps the outcome; an exception is logged without a message.
void frmExportStudio::cmdAddStudy_Click()
{
    const QString patient = SelectedPatient();
    ExportProgress progress;
    auto* blink = fraLoad->findChild<QFrame*>(QStringLiteral("shpBlink"));
    progress.Loading = [this](bool on) { fraLoad->setVisible(on); };
    // Each finished image flips the square, so it blinks at the pace of the export: hidden, shown,
    // hidden. The pointer is null when the square is not found by its name, which the test covers.
    progress.ImageDone = [blink] {
        if (blink)
            blink->setVisible(!blink->isVisible());
    };
    // Cleared first, so a refused lock, a "No" or an exception leaves it false. The Transmit tab
    // does not set it.
    lastWhole_ = false;
    try {
        switch (SSTab1->currentIndex()) {
        case TabCD: {
            // Sets staging_ and lblPath from the settings before the lock is taken, so that the
            // lock, the check and the export mean one folder.
            burnerSetUp();
            // From the look at what the staging folder holds to the last file written, no other
            // export (another window, program or workstation) writes into it, empties it or burns it.
            burn::FolderLock hold(staging_);
            QString held;
            // With no patient selected nothing is locked or written, and the list is still
            // refreshed below.
            if (patient.isEmpty()) {
            } else if (!hold.lock(&held)) {
                LogMessage(held);
                tell(held);
            } else {
                // Tells NewCD, reached through stagingReadyForPatient, that the folder is locked
                // already. It is set only after the lock succeeded and must be cleared before the
                // lock goes.
                holdingStaging_ = true;
                if (stagingReadyForPatient())
                    ExportPatient(lblPath->text(), optMultiPatient->isChecked(), patient, currentOptions(), progress,
                                  nullptr, &lastWhole_, true);
                holdingStaging_ = false;
            }
            // Given back before the refresh, which can stop at a message box: others need not wait
            // for the user to answer it.
            hold.unlock();
            refreshCDList();
            break;
        }
        case TabUSB:
            // The fixed true stands where the CD tab passes its disc type: USB and mail exports go
            // the Multi-Patient way. They take no staging lock.
            ExportPatient(txtUSBPath->text(), true, patient, currentOptions(), progress, nullptr, &lastWhole_);
            break;
        case TabEmail: {
            txtZipFile->setText(patient);
            // An anonymous export is written under its anonymous name: that folder is the one
            // to pack (and the patient's name stays out of the attachment's name).
            const QString written =
                ExportPatient(txtTempAttach->text(), true, patient, currentOptions(), progress, nullptr, &lastWhole_);
            if (!written.isEmpty())
                txtZipFile->setText(written);
            break;
        }
        case TabTransmit:
            transmitSelected();
            break;
        }
    } catch (const std::exception& e) {
        // The flag has no guard object, so it is cleared here for the way out by exception. Left
        // true, it would let a later NewCD empty the folder without a lock.
        holdingStaging_ = false;
        LogMessage(ErrorDescription(e));
    }
}

// Answers whether a patient may be written into the staging folder, emptying it first if the user
// agrees. The caller must hold the lock and have set holdingStaging_, because NewCD depends on it.
bool frmExportStudio::stagingReadyForPatient()
{
    // One patient's files never go over another's: the study already there goes only when asked
    // to, and "No" changes nothing.
    const bool multi = optMultiPatient->isChecked();
    if (!StagingHoldsStudy(staging_, multi))
        return true;
    if (!confirm(QLatin1String(kStagingHoldsStudyQuestion)))
        return false;
    NewCD();
    // NewCD reports failure only in the log, so the folder is checked again; when the study is
    // still there the export is called off.
    return !StagingHoldsStudy(staging_, multi);
}

// Sends the selected patient's local images to the node in the Transmit fields; an empty list ends
// it silently. Of the option boxes, Anonymize alone is handed on.
void frmExportStudio::transmitSelected()
{
    if (grdPatients->Rows() == 0)
        return;
    // Filled by position, and not in the order on screen: remote node, port, this application's
    // title, then the remote one. Swapping the last two would still compile and would exchange the
    // names of caller and receiver.
    const StudioNode node{StorageNode->text(), StoragePort->text(), AEName->text(), StorageAE->text()};
    QString why;
    {
        StudioHourglass wait;
        TransmitPatient(Client().Settings.txtLocalFolder, SelectedPatient(), node, chkAnonymize->isChecked(), &why, {},
                        &lastTransmit_);
    }
    // The end of every send says how many images went where, and each one that did not.
    LogMessage(why);
    tell(why);
}

void frmExportStudio::cmdRefreshPatients_Click() { FillPatients(); }

void frmExportStudio::cmdClearCache_Click()
{
    // A copy, so the folder cleared is the one read here even if the events below change the
    // settings.
    const QString local = Client().Settings.txtLocalFolder;
    QString why;
    bool cleared = false;
    try {
        StudioHourglass wait;
        QCoreApplication::processEvents();
        cleared = ClearLocalImages(local, &why);
    } catch (const std::exception& e) {
        why = ErrorDescription(e);
    }
    // Listed again in both cases, because a failed run may have deleted part of the images.
    FillPatients();
    if (!cleared) {
        LogMessage(why);
        tell(why);
        return;
    }
    tell(QStringLiteral("Done."));
}

void frmExportStudio::cmdOpenCacheFolder_Click() { openFolderOf(Client().Settings.txtLocalFolder); }

// Only brings the tab to the front; the sending starts with Add while that tab is shown.
void frmExportStudio::cmdSend_Click() { SSTab1->setCurrentIndex(TabTransmit); }

void frmExportStudio::cmdCancel_Click() { UnloadForm(this); }

// Takes the staging folder from the settings and makes it if needed. The CD actions call it first,
// so a changed setting counts without reopening the window. It returns nothing: after a failure
// staging_ may still hold the earlier folder, and callers go on with that.
void frmExportStudio::burnerSetUp()
{
    try {
        // A drive-form setting ("D:\CDBurn") goes through the drive map like every folder setting.
        const QString folder = NativeFolder(burn::Burner::StagingFolder());
        if (folder.isEmpty()) {
            LogMessage(QStringLiteral("Path not found: ") + burn::Burner::StagingFolder());
            return;
        }
        staging_ = folder;
        lblPath->setText(staging_);
        lblPath->setToolTip(staging_);
        MakePath(staging_ + QLatin1Char('/'));
    } catch (const std::exception& e) {
        LogMessage(ErrorDescription(e));
    }
}

// Shows the sub-folders of the staging folder, not the files beside them. It uses staging_ as it
// is; callers run burnerSetUp first.
void frmExportStudio::refreshCDList()
{
    try {
        StudioHourglass wait;
        Grid1->setRows(0);
        const QDir folder(staging_);
        // The blank path is tested by itself because QDir would take an empty one as the working
        // directory and list that.
        if (staging_.trimmed().isEmpty() || !folder.exists()) {
            QApplication::restoreOverrideCursor();
            tell(QStringLiteral("Folder not found."));
            QApplication::setOverrideCursor(Qt::WaitCursor);
            return;
        }
        for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (!name.trimmed().isEmpty())
                Grid1->AddItem(name);
    } catch (const std::exception& e) {
        LogMessage(ErrorDescription(e));
    }
}

// Empties the staging folder whatever the disc type. The two New buttons reach it without a lock,
// so it takes one; from stagingReadyForPatient the lock is held already.
void frmExportStudio::NewCD()
{
    burnerSetUp();
    try {
        QString why;
        // Only the burner's staging folder is ever emptied, and never one that holds the home or
        // data folder; never while another export writes into it or a burn reads it.
        burn::FolderLock hold(staging_);
        // A held folder skips the lock, and a failed lock skips the emptying. why has the reason
        // from whichever step failed.
        if ((!holdingStaging_ && !hold.lock(&why)) || !EmptyStagingFolder(staging_, &why))
            LogMessage(why);
    } catch (const std::exception& e) {
        LogMessage(ErrorDescription(e));
    }
    refreshCDList();
}

void frmExportStudio::cmdNewCD_Click()
{
    burnerSetUp();
    optOnePatient->setChecked(true);
    NewCD();
}

void frmExportStudio::cmdNewMultiCD_Click()
{
    burnerSetUp();
    optMultiPatient->setChecked(true);
    NewCD();
}

// Burns the whole staging folder as it lies there, whichever patient is selected. The end is
// reported through the burner's Finished signal.
void frmExportStudio::cmdBurnCD_Click()
{
    burnerSetUp();
    if (!burner_->burnFolder(staging_))
        tell(QStringLiteral("A disc is being written already."));
}

void frmExportStudio::cmdRefresh_Click()
{
    burnerSetUp();
    refreshCDList();
}

void frmExportStudio::cmdOpenFolder_Click(int)
{
    // The tab in front decides, whichever of the three buttons was pressed.
    switch (SSTab1->currentIndex()) {
    case TabCD:
        burnerSetUp();
        openFolderOf(lblPath->text());
        break;
    case TabUSB:
        openFolderOf(txtUSBPath->text());
        break;
    case TabEmail:
        openFolderOf(txtTempAttach->text());
        break;
    default:
        break;
    }
}

// Packs the folder named in the Email fields and returns the archive's path, or an empty string
// after telling the reason. txtZipFile has to name what was exported, which is why
// cmdAddStudy_Click sets it.
QString frmExportStudio::PackAttachment()
{
    const QString attach = Client().Options.text(QStringLiteral("txtTempAttachPath"));
    QString archive, why;
    bool packed = false;
    try {
        StudioHourglass wait;
        packed = PackExportFolder(attach, txtTempAttach->text(), txtZipFile->text(), &archive, &why);
    } catch (const std::exception& e) {
        why = ErrorDescription(e);
    }
    if (!packed) {
        LogMessage(why);
        tell(why);
        return {};
    }
    return archive;
}

void frmExportStudio::cmdEMail_Click()
{
    // The mail opens only on a complete archive: the packing runs to its end first.
    const QString archive = PackAttachment();
    if (archive.isEmpty())
        return;
    // Kept before the mail window is looked for, so the archive is known even if that window is
    // not available.
    lastArchive_ = archive;
    try {
        auto* mail = DefaultFormAs<frmEMAIL>(QStringLiteral("frmEMAIL"));
        if (!mail) {
            tell(QStringLiteral("Window not available: frmEMAIL"));
            return;
        }
        // An exam made on the spot: the mail opens without the data of a loaded exam, and the
        // archive is added afterwards.
        mail->OpenFor(std::make_shared<clsExam>());
        mail->AddAttachment(archive);
    } catch (const std::exception& e) {
        tell(ErrorDescription(e));
    }
}

// Runs each time the field loses focus, changed or not. A failed save is logged, and the typed
// path still serves this session because exports read the field.
void frmExportStudio::txtUSBPath_LostFocus()
{
    std::string why;
    if (!SaveSetting("PACS", "MAIN", "txtUSBPath", txtUSBPath->text().toStdString(), &why))
        LogMessage(QStringLiteral("Cannot store txtUSBPath: ") + QString::fromStdString(why));
}

void frmExportStudio::chkBox_Click(QCheckBox* box) { StoreExportOption(box->objectName(), box->isChecked()); }

void frmExportStudio::CreateStudy(const QString& addSTUDYUID, const QString&, const QString&)
{
    // Only the UID is noted; no file is written here.
    studyUID_ = addSTUDYUID;
}

// Watches txtUSBPath for the loss of focus. The event is passed on: returning true here would keep
// it from the field, which needs it to end editing.
bool frmExportStudio::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtUSBPath && event->type() == QEvent::FocusOut)
        txtUSBPath_LostFocus();
    return ClientForm::eventFilter(watched, event);
}

// Sizes the stretching controls from the new window size; positions stay as the constructor set
// them. The minimums keep sizes from going negative in a small window.
void frmExportStudio::resizeEvent(QResizeEvent* event)
{
    ClientForm::resizeEvent(event);
    const int width = PixelsToTwips(event->size().width());
    const int height = PixelsToTwips(event->size().height());
    // A window 9600 twips high gives 9600 - 720 - 800 = 8080; below 3020 the minimum of 1500
    // holds.
    const int listHeight = std::max(height - kListTop - 800, 1500);
    Text1->resize(TwipsToPixels(std::max(width - 240, 0)), Text1->height());
    lblFolder->resize(TwipsToPixels(std::max(width - 240, 0)), lblFolder->height());
    grdPatients->resize(grdPatients->width(), TwipsToPixels(listHeight));
    const int tabWidth = std::max(width - kTabLeft - 500, 5700);
    SSTab1->resize(TwipsToPixels(tabWidth), TwipsToPixels(listHeight));
    // The tab's own band (about 400 twips) lies above its pages.
    lblPath->resize(TwipsToPixels(tabWidth - 360), lblPath->height());
    // With a list height of 8080 the grid gets 8080 - 2760 - 300 - 400 = 4620; at the minimum of
    // 1500 the difference is negative and 600 is used.
    Grid1->resize(TwipsToPixels(tabWidth - 360), TwipsToPixels(std::max(listHeight - kGridTop - 300 - 400, 600)));
}

// Makes the window known under its name, so it has to run before the factory is asked for
// frmExportStudio.
void RegisterExportStudioForms()
{
    RegisterFormType(QStringLiteral("frmExportStudio"), [] { return new frmExportStudio; });
}

}  // namespace tavren::client
