/*
 * Writes archive studies into one staging folder on disk and burns that folder as a disc. The
 * constructor builds the controls and ends in Form_Load, which reads the options and the folder;
 * after that a caller picks the disc type and calls CreateStudy, which refuses re-entry and leaves
 * the work to createStudy. That one locks the folder, asks before replacing a study, and writes.
 * NewCD empties the folder under a lock of its own or under the one createStudy holds, which
 * holdingStaging_ tells it. After a change the grid is read again from disk rather than kept in
 * step by hand.
 */
#include "client/output/export/frmBurnManager.h"

#include "client/core/ClientError.h"
#include "client/core/FlexGrid.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/output/export/ArchiveStudyExport.h"
#include "platform/burn/DiscBurner.h"
#include "platform/burn/FolderLock.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include <filesystem>

namespace tavren::client {

namespace {

template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The hourglass for as long as one handler runs.
struct Hourglass {
    // Qt keeps override cursors on a stack, so each set needs one restore. A handler that shows a
    // message restores first and sets again afterwards, which leaves exactly one cursor for the
    // destructor to take off.
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
};

void pumpEvents() { QCoreApplication::processEvents(); }

}  // namespace

frmBurnManager::frmBurnManager(QWidget* parent) : ClientForm(QStringLiteral("frmBurnManager"), parent)
{
    setWindowTitle(QStringLiteral("Export Manager"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(TwipsToPixels(11520), TwipsToPixels(6720));

    Frame1 = named(new QGroupBox(QStringLiteral("CD Type"), this), "Frame1");
    PlaceTwips(Frame1, 120, 120, 3000, 900);
    optOnePatient = named(new QRadioButton(QStringLiteral("One Patient"), Frame1), "optOnePatient");
    optMultiPatient = named(new QRadioButton(QStringLiteral("Multi-Patient"), Frame1), "optMultiPatient");
    PlaceTwips(optOnePatient, 120, 240, 2700, 285);
    PlaceTwips(optMultiPatient, 120, 540, 2700, 285);
    optOnePatient->setChecked(true);
    // A disabled group box locks its buttons for the user, but setChecked still works, so code
    // changes the disc type through setOnePatient and setMultiPatient.
    Frame1->setEnabled(false);

    fraOptions = named(new QGroupBox(QStringLiteral("Options"), this), "fraOptions");
    PlaceTwips(fraOptions, 120, 1140, 3000, 1260);
    chkUseJPEG = named(new QCheckBox(QStringLiteral("with JPEG "), fraOptions), "chkUseJPEG");
    chkAnonymize = named(new QCheckBox(QStringLiteral("Anonymize"), fraOptions), "chkAnonymize");
    chkAnonymize->setToolTip(QStringLiteral("Make Anonymous"));
    chkIncludeResult = named(new QCheckBox(QStringLiteral("Include Result"), fraOptions), "chkIncludeResult");
    PlaceTwips(chkUseJPEG, 120, 240, 2700, 285);
    PlaceTwips(chkAnonymize, 120, 540, 2700, 285);
    PlaceTwips(chkIncludeResult, 120, 840, 2700, 285);
    chkUseJPEG->setChecked(true);

    Frame2 = named(new QGroupBox(QStringLiteral("Include Viewer"), this), "Frame2");
    PlaceTwips(Frame2, 120, 2520, 3000, 1860);
    chkIncludeViewerTAVREN = named(new QCheckBox(QStringLiteral("TAVREN"), Frame2), "chkIncludeViewerTAVREN");
    chkIncludeFreeViewer1 = named(new QCheckBox(QStringLiteral("MD"), Frame2), "chkIncludeFreeViewer1");
    chkIncludeFreeViewer2 = named(new QCheckBox(QStringLiteral("Zeltoe"), Frame2), "chkIncludeFreeViewer2");
    chkIncludeViewerEZ = named(new QCheckBox(QStringLiteral("EZ"), Frame2), "chkIncludeViewerEZ");
    chkIncludeViewerEZ->setToolTip(QStringLiteral("located in series folder"));
    int top = 240;
    for (QCheckBox* box : {chkIncludeViewerTAVREN, chkIncludeFreeViewer1, chkIncludeFreeViewer2, chkIncludeViewerEZ}) {
        PlaceTwips(box, 120, top, 2700, 285);
        top += 300;
    }
    auto* setUnder = new QLabel(QStringLiteral("Set under Options."), Frame2);
    PlaceTwips(setUnder, 120, top, 2700, 285);
    Frame2->setEnabled(false);

    cmdAddStudy = named(new QPushButton(QStringLiteral("&Add Study..."), this), "cmdAddStudy");
    cmdAddStudy->setDefault(true);
    PlaceTwips(cmdAddStudy, 120, 4560, 3000, 495);

    lblPath = named(new QLineEdit(this), "lblPath");
    lblPath->setReadOnly(true);
    PlaceTwips(lblPath, 3360, 120, 7920, 315);
    Grid1 = named(new FlexGrid(this), "Grid1");
    Grid1->setFixedRows(0);
    Grid1->setCols(1);
    PlaceTwips(Grid1, 3360, 540, 7920, 5160);

    cmdBurnCD = named(new QPushButton(QStringLiteral("&Burn CD..."), this), "cmdBurnCD");
    cmdNewMultiCD = named(new QPushButton(QStringLiteral("&New Multi-CD"), this), "cmdNewMultiCD");
    cmdRefresh = named(new QPushButton(QStringLiteral("&Refresh"), this), "cmdRefresh");
    cmdOpenFolder = named(new QPushButton(QStringLiteral("&Open Folder"), this), "cmdOpenFolder");
    cmdCopyToUSB = named(new QPushButton(QStringLiteral("Copy to &USB"), this), "cmdCopyToUSB");
    cmdCopyToUSB->setEnabled(false);
    cmdCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "cmdCancel");
    int left = 3360;
    // Six buttons 1260 wide, 72 apart: the last starts at 3360 + 5 * 1332 = 10020 and ends at
    // 11280, level with the grid's right edge (3360 + 7920).
    for (QPushButton* b : {cmdBurnCD, cmdNewMultiCD, cmdRefresh, cmdOpenFolder, cmdCopyToUSB, cmdCancel}) {
        PlaceTwips(b, left, 5880, 1260, 495);
        left += 1332;
    }

    fraLoad = named(new QGroupBox(QStringLiteral("Loading"), this), "fraLoad");
    PlaceTwips(fraLoad, 4800, 2400, 3000, 1200);
    auto* loading = new QLabel(QStringLiteral("Loading.."), fraLoad);
    PlaceTwips(loading, 240, 480, 2400, 285);
    fraLoad->hide();

    burner_ = new burn::Burner(this);
    connect(burner_, &burn::Burner::LogLine, this, [](const QString& line) { LogMessage(line); });
    connect(burner_, &burn::Burner::Finished, this, &frmBurnManager::burnFinished);

    connect(cmdRefresh, &QPushButton::clicked, this, &frmBurnManager::cmdRefresh_Click);
    connect(cmdBurnCD, &QPushButton::clicked, this, &frmBurnManager::cmdBurnCD_Click);
    connect(cmdNewMultiCD, &QPushButton::clicked, this, &frmBurnManager::cmdNewMultiCD_Click);
    connect(cmdOpenFolder, &QPushButton::clicked, this, &frmBurnManager::cmdOpenFolder_Click);
    connect(cmdAddStudy, &QPushButton::clicked, this, &frmBurnManager::cmdAddStudy_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmBurnManager::cmdCancel_Click);
    // clicked fires for the user's clicks and not for setChecked, so Form_Load can set these boxes
    // without storing the options again.
    connect(chkUseJPEG, &QCheckBox::clicked, this, &frmBurnManager::chkUseJPEG_Click);
    connect(chkAnonymize, &QCheckBox::clicked, this, &frmBurnManager::chkAnonymize_Click);
    connect(chkIncludeResult, &QCheckBox::clicked, this, &frmBurnManager::chkIncludeResult_Click);

    // Last, because it shows the window and runs events: the controls and connections must be
    // there by then.
    Form_Load();
}

frmBurnManager::~frmBurnManager() = default;

void frmBurnManager::Form_Load()
{
    try {
        options_ = LoadExportOptions(ExportWindow::Manager);
        chkUseJPEG->setChecked(options_.UseJPEG);
        chkAnonymize->setChecked(options_.Anonymize);
        chkIncludeResult->setChecked(options_.IncludeResult);
        chkIncludeViewerTAVREN->setChecked(options_.IncludeViewerTAVREN);
        chkIncludeFreeViewer1->setChecked(options_.IncludeFreeViewer1);
        chkIncludeFreeViewer2->setChecked(options_.IncludeFreeViewer2);
        chkIncludeViewerEZ->setChecked(options_.IncludeViewerEZ);
        show();
        pumpEvents();
        // A drive-form setting ("D:\CDBurn") goes through the drive map like every folder setting.
        staging_ = NativeFolder(burn::Burner::StagingFolder());
        lblPath->setText(staging_);
        lblPath->setToolTip(staging_);
        MakePath(staging_ + QLatin1Char('/'));
        Grid1->setColWidth(0, 5000);
        cmdRefresh_Click();
    } catch (const std::exception& e) {
        LogMessage(ErrorDescription(e));
    }
}

// Takes the folder as given, without the drive map that Form_Load applies. A missing folder
// empties the grid here, because cmdRefresh_Click would put up its own message.
void frmBurnManager::UseStagingFolder(const QString& folder)
{
    staging_ = folder;
    lblPath->setText(staging_);
    lblPath->setToolTip(staging_);
    MakePath(staging_ + QLatin1Char('/'));
    // A folder that could not be made is said by the study written into it, with the reason.
    if (QDir(staging_).exists())
        cmdRefresh_Click();
    else
        Grid1->setRows(0);
}

void frmBurnManager::setOnePatient() { optOnePatient->setChecked(true); }

void frmBurnManager::setMultiPatient() { optMultiPatient->setChecked(true); }

void frmBurnManager::Show()
{
    show();
    raise();
    activateWindow();
}

// Lists the sub-folders directly in the staging folder, by name; files beside them are not shown.
// The grid is emptied first, so a missing folder leaves no old rows.
void frmBurnManager::cmdRefresh_Click()
{
    try {
        Hourglass wait;
        Grid1->setRows(0);
        const QDir folder(staging_);
        // An empty path needs its own test: QDir reads it as the working directory, which exists,
        // and the grid would list that.
        if (staging_.trimmed().isEmpty() || !folder.exists()) {
            QApplication::restoreOverrideCursor();
            ui::prompts().message("Folder not found.", {}, ui::MsgIcon::None, this);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            return;
        }
        QStringList names = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names)
            if (!name.trimmed().isEmpty())
                Grid1->AddItem(name);
    } catch (const std::exception& e) {
        LogMessage(ErrorDescription(e));
    }
}

// Empties the staging folder and lists it again. Failure goes to the log alone, so a caller that
// depends on an empty folder has to look for itself, as createStudy does.
void frmBurnManager::NewCD()
{
    try {
        Hourglass wait;
        QString why;
        // Only the staging folder read at load is ever emptied, and never a folder that holds the
        // home or data folder; never while another export writes into it or a burn reads it.
        burn::FolderLock hold(staging_);
        // Read from the left: when createStudy holds the folder already, no second lock is tried;
        // otherwise a failed lock skips the emptying. Either failure leaves its reason in why.
        if ((!holdingStaging_ && !hold.lock(&why)) || !EmptyStagingFolder(staging_, &why))
            LogMessage(why);
    } catch (const std::exception& e) {
        LogMessage(ErrorDescription(e));
    }
    cmdRefresh_Click();
}

void frmBurnManager::cmdNewMultiCD_Click()
{
    setMultiPatient();
    NewCD();
}

// Writes one study and blocks until it is done. LastStudyComplete then tells whether it was
// written whole, and StagingKept whether the user kept the study already there. Both are cleared
// at the start, so an early return or an exception reads as not complete.
void frmBurnManager::CreateStudy(const QString& addSTUDYUID, const QString& PatName, const QString& PatID)
{
    // Events run while a study is written: a second study waits for none and is refused.
    if (writing_) {
        LogMessage(QStringLiteral("A study is being written already: ") + addSTUDYUID);
        return;
    }
    writing_ = true;
    lastComplete_ = false;
    stagingKept_ = false;
    fraLoad->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        createStudy(addSTUDYUID, PatName, PatID);
    } catch (const std::exception& e) {
        lastComplete_ = false;
        QApplication::restoreOverrideCursor();
        ui::prompts().message((ErrorDescription(e) + QStringLiteral(" while CreateStudy")).toStdString(), {},
                              ui::MsgIcon::None, this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // A staging folder that could not be made was said once already.
    if (QDir(staging_).exists())
        cmdRefresh_Click();
    else
        Grid1->setRows(0);
    fraLoad->hide();
    QApplication::restoreOverrideCursor();
    // Dropped last: until the list is read and the frame hidden, another call is still refused.
    writing_ = false;
}

// Throws, or returns with lastComplete_ still false, when nothing can be written. The order
// matters: make the folder, lock it, ask about a study in it, empty it if told to, then choose the
// target and write.
void frmBurnManager::createStudy(const QString& studyUID, const QString& patName, const QString& patID)
{
    studyUID_ = studyUID;
    pumpEvents();
    if (staging_.trimmed().isEmpty())
        throw ClientError(QStringLiteral("Folder not found."));
    // Read once, so the check and the target folder agree even if events change the buttons
    // meanwhile.
    const bool multi = !optOnePatient->isChecked();
    {
        // The folder is made before it is held (its hold lies beside it); one that cannot be made
        // is said as the export says it, and nothing is written.
        std::error_code ec;
        std::filesystem::create_directories(staging_.toStdString(), ec);
        // create_directories also returns false for a folder that already exists, so the error
        // code decides and not the result.
        if (ec) {
            QApplication::restoreOverrideCursor();
            ui::prompts().message((QStringLiteral("Cannot create ") + staging_ + QStringLiteral(": ") +
                                   QString::fromStdString(ec.message()) + QStringLiteral(". The export stopped."))
                                      .toStdString(),
                                  {}, ui::MsgIcon::None, this);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            return;
        }
    }
    // From the look at what the folder holds to the last file written, no other export (another
    // window, program or workstation) writes into it, empties it or burns it.
    burn::FolderLock hold(staging_);
    QString held;
    if (!hold.lock(&held))
        throw ClientError(held);
    holdingStaging_ = true;
    // Clears the flag on each way out, exceptions included. Declared after hold, it is destroyed
    // before it, so the flag is down by the time the lock goes; a flag left up would let NewCD
    // empty the folder without a lock.
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{holdingStaging_};
    if (StagingHoldsStudy(staging_, multi)) {
        // A One Patient disc holds one study, and a Multi-Patient one none beside the patients'
        // folders: the study already there goes only when asked to, never file by file.
        QApplication::restoreOverrideCursor();
        const auto answer = ui::prompts().messageBox(
            {kStagingHoldsStudyQuestion, "Export Manager", ui::MsgButtons::YesNo, ui::MsgIcon::Question, 1}, this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Any answer but Yes keeps the folder as it is, and stagingKept_ lets the caller tell this
        // choice from a failure.
        if (answer != ui::MsgResult::Yes) {
            stagingKept_ = true;
            return;
        }
        NewCD();
        // NewCD only logs a failure, so the folder is looked at again; a study still there means
        // nothing is written over it.
        if (StagingHoldsStudy(staging_, multi))
            return;
    }
    QString root = staging_;
    // Stays false for One Patient, where root is the staging folder itself, so the clean-up at the
    // end leaves that alone.
    bool madeRoot = false;
    if (multi) {
        // Two studies written within one second would share a folder and the second DICOMDIR
        // would replace the first: the later one takes the next free second. The folder is made
        // here, where an existing one is refused, so that no two exports ever take one name.
        QDateTime when = QDateTime::currentDateTime();
        // create_directory gives false without an error for a folder that exists, and the loop
        // goes on with the next second: if the name for 10:15:30 is taken, the one for 10:15:31 is
        // tried. A real error, or a long run of taken names, ends it with an exception.
        for (int tries = 0; !madeRoot; ++tries) {
            root = staging_ + QLatin1Char('/') + MultiPatientFolderName(patID, patName, when, options_.Anonymize);
            when = when.addSecs(1);
            std::error_code ec;
            madeRoot = std::filesystem::create_directory(root.toStdString(), ec);
            if (ec || tries > 1000)
                throw ClientError(QStringLiteral("Cannot create ") + root + QStringLiteral(": ") +
                                  (ec ? QString::fromStdString(ec.message()) : QStringLiteral("no free name")));
        }
    }
    ArchiveExportHooks hooks;
    bool failed = false;
    // Any message sent through this hook marks the study as not whole, whatever WriteArchiveStudy
    // returns.
    hooks.Message = [this, &failed](const QString& text) {
        failed = true;
        QApplication::restoreOverrideCursor();
        ui::prompts().message(text.toStdString(), {}, ui::MsgIcon::None, this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    };
    // The call must stand on the left: failed is read only after the hooks have run.
    lastComplete_ = WriteArchiveStudy(root, studyUID, options_, hooks) && !failed;
    // A study that wrote nothing leaves no empty patient folder behind.
    if (madeRoot)
        QDir().rmdir(root);
}

// Starts the burn; its outcome comes through the Finished signal to burnFinished.
void frmBurnManager::cmdBurnCD_Click()
{
    if (!burner_->burnFolder(staging_))
        ui::prompts().message("A disc is being written already.", {}, ui::MsgIcon::None, this);
}

void frmBurnManager::burnFinished(bool, const QString& message)
{
    ui::prompts().message(message.toStdString(), "Export Manager", ui::MsgIcon::None, this);
}

void frmBurnManager::cmdOpenFolder_Click()
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(staging_)))
        LogMessage(QStringLiteral("Cannot open the folder ") + staging_);
}

// Opens the search window in its burn mode, with the property set before show so that it is there
// when the window appears.
void frmBurnManager::cmdAddStudy_Click()
{
    if (QWidget* search = NewForm(QStringLiteral("frmSearchExamAdv"))) {
        search->setProperty("BurnCDMode", true);
        search->show();
    } else {
        LogMessage(QStringLiteral("Window not available: frmSearchExamAdv"));
    }
}

void frmBurnManager::cmdCancel_Click() { UnloadForm(this); }

// The option is kept in two places: options_, which the next study is written with, and the stored
// settings. This and the two handlers below change both.
void frmBurnManager::chkUseJPEG_Click()
{
    options_.UseJPEG = chkUseJPEG->isChecked();
    StoreExportOption(QStringLiteral("chkUseJPEG"), options_.UseJPEG);
}

void frmBurnManager::chkAnonymize_Click()
{
    options_.Anonymize = chkAnonymize->isChecked();
    StoreExportOption(QStringLiteral("chkAnonymize"), options_.Anonymize);
}

void frmBurnManager::chkIncludeResult_Click()
{
    options_.IncludeResult = chkIncludeResult->isChecked();
    StoreExportOption(QStringLiteral("chkIncludeResult"), options_.IncludeResult);
}

// Must run before frmBurnManager is asked for by name; the factory function makes a new window
// each time.
void RegisterBurnManagerForms()
{
    RegisterFormType(QStringLiteral("frmBurnManager"), [] { return new frmBurnManager; });
}

}  // namespace tavren::client
