/*
 * Burns folder trees to disc through two windows built on one shared base. A BurnFolder tree pairs
 * names on the disc with source files; startBurn links or copies it into a temporary stage while
 * holding the source folder's lock, then hands the stage to the burner. From there the burner's
 * signals drive the window through the On... handlers and end in OnDoneBurn, which frees the
 * buttons again. frmBurnCDNew burns the tree that LoadBurnFolder or AddSeries filled beforehand,
 * while frmBurnCD reads its folder when Burn is pressed.
 */
#include "client/output/export/frmBurnCD.h"

#include "client/core/ClientError.h"
#include "client/core/Exam.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "platform/burn/DiscBurner.h"
#include "platform/burn/FolderLock.h"
#include "platform/settings/Settings.h"
#include "platform/ui/PromptService.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tavren::client {

namespace {

namespace fs = std::filesystem;

// Returns the widget it was given, so that a member can be created, named and assigned in one
// expression.
template <class T>
T* burnNamed(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Writes the folder's files straight into target and each subfolder under its own name: a file
// a.dcm in subfolder S1 lands at target/S1/a.dcm. The Name of the top folder is not used, so it
// does not appear on the disc. The first failure ends the whole walk and leaves what was staged so
// far; startBurn then drops the stage.
bool stageInto(const BurnFolder& folder, const fs::path& target, QString* why)
{
    std::error_code ec;
    // A folder that exists already is no error here, which the top call needs: its target is the
    // temporary folder that startBurn has just made.
    fs::create_directories(target, ec);
    if (ec) {
        *why = QStringLiteral("Cannot make the folder %1: %2").arg(QString::fromStdString(target.string()),
                                                                  QString::fromStdString(ec.message()));
        return false;
    }
    for (const auto& [name, source] : folder.Files) {
        const fs::path from = source.toStdString();
        const fs::path to = target / name.toStdString();
        // A hard link takes no time or space for the image data, but works only within one file
        // system. Where it fails, for instance with the temporary folder on another volume, the
        // file is copied, and only a failed copy counts as an error.
        fs::create_hard_link(from, to, ec);
        if (ec) {
            ec.clear();
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        }
        if (ec) {
            *why = QStringLiteral("Cannot stage %1: %2").arg(source, QString::fromStdString(ec.message()));
            return false;
        }
    }
    // The recursive call makes the subfolder itself, so an empty one is staged too.
    for (const BurnFolder& sub : folder.Folders)
        if (!stageInto(sub, target / sub.Name.toStdString(), why)) return false;
    return true;
}

// Whether the tree carries a file anywhere: a disc of none would carry nothing.
bool holdsFile(const BurnFolder& folder)
{
    return !folder.Files.empty() || std::any_of(folder.Folders.begin(), folder.Folders.end(), holdsFile);
}

}  // namespace

// The part after the last backslash, provided a dot follows it: "c:\temp\a.dcm" gives "a.dcm".
// "c:\temp\a" and "c:\v1.2\a" give an empty text, as does a path without a backslash.
QString NameFromPath(const QString& strPath)
{
    const qsizetype slash = strPath.lastIndexOf(QLatin1Char('\\'));
    const qsizetype dot = strPath.lastIndexOf(QLatin1Char('.'));
    if (slash < 0 || dot < slash) return {};
    return strPath.mid(slash + 1);
}

// Adds the disk folder's content to the tree, hidden entries included, in name order and at every
// depth. It appends to what the folder holds already and leaves its Name to the caller. A disk
// folder that does not exist adds nothing, which startBurn later refuses as a tree without a file.
void FillBurnFolder(BurnFolder& folder, const QString& diskFolder)
{
    const QDir dir(diskFolder);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        folder.Files.emplace_back(file.fileName(), file.absoluteFilePath());
    // NoDotAndDotDot is essential: with "." in the list the recursion would never end.
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        BurnFolder child;
        child.Name = sub.fileName();
        FillBurnFolder(child, sub.absoluteFilePath());
        folder.Folders.push_back(std::move(child));
    }
}

// Turns an exception from the path handling into false with its text, so that startBurn has one
// kind of failure to deal with and still drops its stage.
bool StageBurnFolder(const BurnFolder& folder, const QString& target, QString* why)
{
    try {
        return stageInto(folder, fs::path(target.toStdString()), why);
    } catch (const std::exception& e) {
        *why = QString::fromStdString(e.what());
        return false;
    }
}

// Writers come first and the ImageDevice setting, when there is one, last. The order matters to
// frmBurnCD, which offers the next-to-last entry: with one writer and an image device that is the
// writer.
QStringList BurnDevices()
{
    QStringList devices;
    for (const std::string& drive : burn::writableDrives()) devices << QString::fromStdString(drive);
    const QString image = QString::fromStdString(GetSetting("PACS", "Burn", "ImageDevice")).trimmed();
    if (!image.isEmpty()) devices << image;
    return devices;
}

// Each "\r" ends a row and "\n" is dropped, so "a\r\n\r\nb" gives "a", an empty row and "b". Text
// after the last "\r" becomes a row only if it is not blank, so an empty text gives no row at all.
QStringList SplitBurnText(const QString& text)
{
    QStringList rows;
    QString piece;
    for (const QChar c : text) {
        if (c == QLatin1Char('\r')) {
            rows << piece.trimmed();
            piece.clear();
        } else if (c != QLatin1Char('\n')) {
            piece += c;
        }
    }
    if (!piece.trimmed().isEmpty()) rows << piece.trimmed();
    return rows;
}

// Three of the flags are read in reverse: track-at-once, closing the disc and ejecting are on
// unless DiscAtOnce, CloseSessionOnly or KeepDiscIn turns them off. Underrun protection is off
// unless its flag is set. The Write flag changes nothing here, and waiting for a disc is always
// on.
burn::BurnOptions BurnOptionsFor(int flags, int speed)
{
    burn::BurnOptions options;
    options.speed = speed;
    options.trackAtOnce = !(flags & BurnFlags::DiscAtOnce);
    options.closeDisc = !(flags & BurnFlags::CloseSessionOnly);
    options.underrunProof = flags & BurnFlags::UnderrunProtection;
    options.eject = !(flags & BurnFlags::KeepDiscIn);
    options.waitForDisc = true;
    return options;
}

BurnWindowBase::BurnWindowBase(const QString& name, QWidget* parent) : ClientForm(name, parent)
{
    // The window is the burner's parent and so deletes it. It is also the context object of the
    // connections below, which Qt drops when the window goes.
    burner_ = new burn::Burner(this);
    connect(burner_, &burn::Burner::Progress, this, [this](int percent) { OnProgress(percent); });
    connect(burner_, &burn::Burner::LogLine, this, [this](const QString& line) {
        // Kept before the line is shown, because reportText(1) gives it back in the closing
        // report.
        lastLine_ = line;
        OnAddLogLine(0, line);
        // libburn's own fatal errors, as its message queue names them.
        if (line.startsWith(QLatin1String("libburn FATAL")) || line.startsWith(QLatin1String("libburn ABORT")))
            OnMegaFatal();
    });
    connect(burner_, &burn::Burner::MediaWaiting, this, [this](const QString& text) { OnWaitCD(0, text); });
    connect(burner_, &burn::Burner::MediaReminder, this, [this] { OnWaitCDReminder(); });
    connect(burner_, &burn::Burner::MediaArrived, this, [this] { OnDoneWaitForMedia(true); });
    // Runs when a burn ends, well or badly. Exceptions are caught inside the slot because Qt does
    // not support one passing through its signal delivery.
    connect(burner_, &burn::Burner::Finished, this, [this](bool ok, const QString& message) {
        try {
            // The burner never blanks a disc: a used rewritable one ends the burn.
            if (!ok && message.contains(QLatin1String("is not blank"))) OnAddLogLine(0, QStringLiteral("CD-RW not empty!"));
            // The temporary folder goes first, since OnDoneBurn enables the Burn button and the
            // next burn makes a stage of its own.
            stage_.reset();
            OnDoneBurn(ok ? 0 : 1);
        } catch (const std::exception& e) {
            LogMessage(ErrorDescription(e));
        }
    });
}

BurnWindowBase::~BurnWindowBase() = default;

bool BurnWindowBase::Burning() const { return burner_->running(); }

// True means only that the burn has started; its result comes later through Finished. On false,
// why holds the reason, no stage is left, and the caller runs OnDoneBurn(1) itself to reset its
// window. The content burned is root, while diskFolder serves only for the lock.
bool BurnWindowBase::startBurn(const BurnFolder& root, const QString& diskFolder, const QString& device,
                               const QString& label, const burn::BurnOptions& options, QString* why)
{
    if (device.isEmpty()) {
        *why = QStringLiteral("No CD/DVD writer found.");
        return false;
    }
    if (!holdsFile(root)) {
        *why = QStringLiteral("Nothing to burn: the disc would hold no file. No disc image was written.");
        return false;
    }
    // Keeps the last log line of an earlier burn out of this one's report.
    lastLine_.clear();
    // QTemporaryDir replaces the XXXXXX with characters that make the name unique, and removes the
    // folder with its content when stage_ is reset.
    stage_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tavren-burn-XXXXXX"));
    if (!stage_->isValid()) {
        *why = stage_->errorString();
        stage_.reset();
        return false;
    }
    // An export that writes straight into this folder holds the same lock, so staging does not
    // pick up a half-written one. If the lock is refused, the condition below stops before
    // anything is staged, and why carries the lock's reason.
    burn::FolderLock hold(diskFolder);
    if (!hold.lock(why) || !StageBurnFolder(root, stage_->path(), why)) {
        stage_.reset();
        return false;
    }
    // The burner is given the stage and not the source folder, so the lock need not last for the
    // whole burn.
    hold.unlock();
    if (!burner_->burnFolder(stage_->path(), device, label, options)) {
        *why = QString::fromStdString(burner_->lastOutcome().message);
        stage_.reset();
        return false;
    }
    return true;
}

// 1 gives the last line the burner logged, any other number the message of its last outcome. Both
// windows show the two in that order when a burn ends.
QString BurnWindowBase::reportText(int which) const
{
    return which == 1 ? lastLine_ : QString::fromStdString(burner_->lastOutcome().message);
}

// ---------------------------------------------------------------- "Burn CD"

frmBurnCDNew::frmBurnCDNew(QWidget* parent) : BurnWindowBase(QStringLiteral("frmBurnCDNew"), parent)
{
    setWindowTitle(QStringLiteral("Burn CD"));
    // Sizes are in twips, and each widget is placed relative to its parent. The group boxes start
    // at 120 and are 6360 wide, which leaves a right margin of 120 in the 6600.
    setFixedSize(TwipsToPixels(6600), TwipsToPixels(6300));

    fraDevices = burnNamed(new QGroupBox(QStringLiteral("Available Devices"), this), "fraDevices");
    PlaceTwips(fraDevices, 120, 120, 6360, 735);
    AvailableDevices = burnNamed(new QComboBox(fraDevices), "AvailableDevices");
    PlaceTwips(AvailableDevices, 120, 300, 6120, 315);

    fraProgress = burnNamed(new QGroupBox(QStringLiteral("Progress"), this), "fraProgress");
    PlaceTwips(fraProgress, 120, 960, 6360, 735);
    ProgressBar = burnNamed(new QProgressBar(fraProgress), "ProgressBar");
    ProgressBar->setRange(0, 100);
    PlaceTwips(ProgressBar, 120, 300, 6120, 315);

    fraControl = burnNamed(new QGroupBox(QStringLiteral("Burn Control"), this), "fraControl");
    PlaceTwips(fraControl, 120, 1800, 6360, 735);
    Burn = burnNamed(new QPushButton(QStringLiteral("Burn"), fraControl), "Burn");
    btnAbort = burnNamed(new QPushButton(QStringLiteral("Abort"), fraControl), "btnAbort");
    PlaceTwips(Burn, 120, 270, 1215, 375);
    PlaceTwips(btnAbort, 1440, 270, 1215, 375);
    // Burn and Abort are enabled in turn: Burn_Click swaps them and OnDoneBurn swaps them back.
    btnAbort->setEnabled(false);

    edtMessages = burnNamed(new QPlainTextEdit(this), "edtMessages");
    edtMessages->setReadOnly(true);
    edtMessages->setLineWrapMode(QPlainTextEdit::NoWrap);
    edtMessages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edtMessages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PlaceTwips(edtMessages, 120, 2640, 6360, 3480);

    connect(Burn, &QPushButton::clicked, this, &frmBurnCDNew::Burn_Click);
    connect(btnAbort, &QPushButton::clicked, this, &frmBurnCDNew::btnAbort_Click);
    // Comes last because it fills the widgets made above.
    Form_Load();
}

void frmBurnCDNew::Form_Load()
{
    try {
        ProgressBar->setValue(0);
        log_.clear();
        edtMessages->clear();
        const QStringList devices = BurnDevices();
        AvailableDevices->addItems(devices);
        if (devices.isEmpty()) {
            Burn->setEnabled(false);
            log(QStringLiteral("No CD/DVD writer found."));
        } else {
            AvailableDevices->setCurrentIndex(0);
        }
    } catch (const std::exception& e) {
        LogMessage(ErrorDescription(e));
    }
}

// log_ holds the full text and the box is rewritten from it each time. Setting the text puts the
// view back at the top, hence the scroll to the newest line.
void frmBurnCDNew::log(const QString& text)
{
    log_ += text + QStringLiteral("\r\n");
    edtMessages->setPlainText(log_);
    edtMessages->verticalScrollBar()->setValue(edtMessages->verticalScrollBar()->maximum());
}

// valStudyID and valDirPath must be set before the call. The files are added to whatever root_
// holds already.
void frmBurnCDNew::LoadBurnFolder()
{
    try {
        root_.Name = valStudyID;
        FillBurnFolder(root_, NativeFolder(valDirPath));
    } catch (const std::exception& e) {
        LogMessage(ErrorDescription(e));
    }
}

// Adds the files lying directly in valDirPath, without its subfolders, as one more folder of the
// disc. Series 3 becomes folder "3X"; without an Exam the name is just "X". The note about it goes
// above the text in the box, where log() adds below.
void frmBurnCDNew::AddSeries()
{
    try {
        const QString number = Exam ? Exam->SeriesNum : QString();
        BurnFolder series;
        series.Name = number + QLatin1Char('X');
        const QString folder = NativeFolder(valDirPath);
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
            series.Files.emplace_back(file.fileName(), file.absoluteFilePath());
        root_.Folders.push_back(std::move(series));
        edtMessages->setPlainText(QStringLiteral("added series: ") + number + QStringLiteral("\r\n") +
                                  edtMessages->toPlainText());
    } catch (const std::exception& e) {
        LogMessage(ErrorDescription(e));
    }
}

void frmBurnCDNew::Burn_Click()
{
    try {
        if (Burning()) return;
        const QStringList devices = BurnDevices();
        const int index = AvailableDevices->currentIndex();
        // The device list is read anew at each press, so the chosen index is checked against its
        // present length; -1 means that nothing is chosen.
        if (index < 0 || index >= devices.size()) return;
        Burn->setEnabled(false);
        btnAbort->setEnabled(true);
        QString why;
        // With these two flags the burn runs track-at-once at speed 4, leaves the disc open for
        // further sessions, ejects it at the end and asks for no underrun protection.
        const burn::BurnOptions options = BurnOptionsFor(BurnFlags::Write | BurnFlags::CloseSessionOnly, 4);
        // A failed start is closed here by OnDoneBurn(1). After a good start the Finished signal
        // brings that call.
        if (!startBurn(root_, NativeFolder(valDirPath), devices.at(index), QStringLiteral("tavrenpacs"), options, &why)) {
            log(why);
            OnDoneBurn(1);
        }
    } catch (const std::exception& e) {
        LogMessage(ErrorDescription(e));
    }
}

// Leaves the buttons as they are; they change back in OnDoneBurn once the burner reports its end.
void frmBurnCDNew::btnAbort_Click() { Burner().abort(); }

void frmBurnCDNew::OnAddLogLine(int, const QString& Text) { log(Text); }

void frmBurnCDNew::OnProgress(int ProgressInPercent) { ProgressBar->setValue(ProgressInPercent); }

void frmBurnCDNew::OnMegaFatal() { log(QStringLiteral("A mega fatal error has occurred.")); }

void frmBurnCDNew::OnWaitCD(int, const QString& WaitCDLocalizedText) { log(WaitCDLocalizedText); }

void frmBurnCDNew::OnWaitCDReminder() { log(QStringLiteral("Still waiting for CD...")); }

void frmBurnCDNew::OnDoneWaitForMedia(bool) { log(QStringLiteral("Done waiting for media.")); }

// Closes the log with a blank line, the last burner line, the outcome message and the verdict:
// "Burn finished successfully!" for 0, "Burn finished NOT (1)successfully!" for 1. Also reached
// when a burn could not be started.
void frmBurnCDNew::OnDoneBurn(int StatusCode)
{
    QString text = QStringLiteral("\r\n") + reportText(1) + QStringLiteral("\r\n") + reportText(2) +
                   QStringLiteral("\r\n") + QStringLiteral("Burn finished ");
    text += StatusCode == 0 ? QStringLiteral("successfully!")
                            : QStringLiteral("NOT (%1)successfully!").arg(StatusCode);
    log_ += text + QStringLiteral("\r\n");
    edtMessages->setPlainText(log_);
    btnAbort->setEnabled(false);
    Burn->setEnabled(true);
    ProgressBar->setValue(0);
}

// ---------------------------------------------------------------- "BURN CD"

frmBurnCD::frmBurnCD(QWidget* parent) : BurnWindowBase(QStringLiteral("frmBurnCD"), parent)
{
    setWindowTitle(QStringLiteral("BURN CD"));
    // Set before the window is first shown, because Qt hides a visible window when its flags
    // change.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(TwipsToPixels(6840), TwipsToPixels(6600));

    txtBurnWhat = burnNamed(new QLineEdit(this), "txtBurnWhat");
    txtBurnWhat->setReadOnly(true);
    PlaceTwips(txtBurnWhat, 120, 120, 6600, 315);
    lst_AvailableDevices = burnNamed(new QListWidget(this), "lst_AvailableDevices");
    PlaceTwips(lst_AvailableDevices, 120, 540, 6600, 900);
    lst_Messages = burnNamed(new QListWidget(this), "lst_Messages");
    PlaceTwips(lst_Messages, 120, 1560, 6600, 2880);

    fme_Progress = burnNamed(new QGroupBox(QStringLiteral("Progress"), this), "fme_Progress");
    PlaceTwips(fme_Progress, 120, 4560, 6600, 735);
    pgs_Burn = burnNamed(new QProgressBar(fme_Progress), "pgs_Burn");
    pgs_Burn->setRange(0, 100);
    PlaceTwips(pgs_Burn, 120, 300, 6360, 315);

    fraControl = burnNamed(new QGroupBox(QStringLiteral("Burn Control"), this), "fraControl");
    PlaceTwips(fraControl, 120, 5400, 6600, 735);
    cmd_Burn = burnNamed(new QPushButton(QStringLiteral("Burn"), fraControl), "cmd_Burn");
    cmd_Abort = burnNamed(new QPushButton(QStringLiteral("Abort"), fraControl), "cmd_Abort");
    PlaceTwips(cmd_Burn, 120, 270, 1215, 375);
    PlaceTwips(cmd_Abort, 1440, 270, 1215, 375);
    cmd_Abort->setEnabled(false);
    // Abort is seen only while a burn runs: cmd_Burn_Click shows it and toIdle hides it again.
    cmd_Abort->hide();

    connect(cmd_Burn, &QPushButton::clicked, this, &frmBurnCD::cmd_Burn_Click);
    connect(cmd_Abort, &QPushButton::clicked, this, &frmBurnCD::cmd_Abort_Click);
    Form_Load();
}

void frmBurnCD::Form_Load()
{
    try {
        const burn::LibraryVersion have = burn::libraryVersion();
        const burn::LibraryVersion need = burn::requiredLibraryVersion();
        // An older libburn brings up a message only; the window still loads and can burn.
        if (have.below(need))
            ui::prompts().message(QStringLiteral("libburn Version %1.%2.%3 Or Greater Required!")
                                      .arg(need.major)
                                      .arg(need.minor)
                                      .arg(need.micro)
                                      .toStdString(),
                                  {}, ui::MsgIcon::None, this);
        fme_Progress->hide();
        lst_Messages->clear();
        // The list is kept so that a row number chosen later still means the device shown in that
        // row.
        devices_ = BurnDevices();
        lst_AvailableDevices->addItems(devices_);
        if (devices_.isEmpty()) {
            cmd_Burn->setEnabled(false);
            addMessage(QStringLiteral("No CD/DVD writer found."));
        } else {
            // The next-to-last entry is the one offered; a list of one has none and offers its
            // only entry.
            lst_AvailableDevices->setCurrentRow(devices_.size() >= 2 ? static_cast<int>(devices_.size()) - 2 : 0);
        }
    } catch (const std::exception& e) {
        ui::prompts().message(ErrorDescription(e).toStdString(), {}, ui::MsgIcon::None, this);
    }
}

QStringList frmBurnCD::Messages() const
{
    QStringList rows;
    for (int i = 0; i < lst_Messages->count(); ++i) rows << lst_Messages->item(i)->text();
    return rows;
}

// Making the new row current scrolls the list to it. The repaint draws it at once, even while the
// code that reports it has not yet returned to the event loop.
void frmBurnCD::addMessage(const QString& text)
{
    lst_Messages->addItem(text);
    lst_Messages->setCurrentRow(lst_Messages->count() - 1);
    lst_Messages->repaint();
}

// An empty text adds no row here, whereas addMessage would add a blank one.
void frmBurnCD::addSplit(const QString& text)
{
    for (const QString& row : SplitBurnText(text)) addMessage(row);
}

// Undoes what cmd_Burn_Click set up. Each end of a burn comes through here, directly or by way of
// closingSteps.
void frmBurnCD::toIdle()
{
    cmd_Abort->hide();
    cmd_Abort->setEnabled(false);
    cmd_Burn->setEnabled(true);
    pgs_Burn->setValue(0);
    fme_Progress->hide();
    repaint();
}

// The ending for an abort, a missing source folder or an exception: the error text, blank if there
// is none, then the burner's outcome message, then the idle state.
void frmBurnCD::closingSteps(const QString& errorText)
{
    addMessage(errorText);
    addMessage(reportText(2));
    toIdle();
}

void frmBurnCD::cmd_Burn_Click()
{
    try {
        if (Burning()) return;
        // Cleared for each burn, or an abort of the previous one would send this one's end through
        // closingSteps.
        abort_ = false;
        cmd_Abort->show();
        cmd_Abort->setEnabled(true);
        cmd_Burn->setEnabled(false);
        fme_Progress->show();
        lst_Messages->clear();
        // Reading and staging the folder below keep the event loop waiting, so the changed buttons
        // and the emptied list are drawn now.
        repaint();
        const int row = lst_AvailableDevices->currentRow();
        // Without a valid row the device stays empty, and startBurn refuses it with a reason.
        const QString device = row >= 0 && row < devices_.size() ? devices_.at(row) : QString();
        const QString folder = NativeFolder(DirPath);
        // The blank test is needed because QDir takes an empty path for the current folder, which
        // exists and would be burned.
        if (DirPath.trimmed().isEmpty() || !QDir(folder).exists()) {
            ui::prompts().message("Error - Source Folder Does Not Exist!", {}, ui::MsgIcon::None, this);
            closingSteps({});
            return;
        }
        BurnFolder root;
        root.Name = QStringLiteral("TAVRENPACS");
        FillBurnFolder(root, folder);
        // Buffer-underrun protection only where the drive has it.
        const int flags = BurnFlags::Write | BurnFlags::CloseSessionOnly |
                          (!device.isEmpty() && burn::driveUnderrunProof(device.toStdString())
                               ? BurnFlags::UnderrunProtection
                               : 0);
        QString why;
        // The reason may hold several lines and is split into rows. OnDoneBurn(1) then ends the
        // attempt, as Finished would after a start.
        if (!startBurn(root, folder, device, QStringLiteral("TavrenPACS"), BurnOptionsFor(flags, 0), &why)) {
            addSplit(why);
            OnDoneBurn(1);
        }
    } catch (const std::exception& e) {
        // Unlike a mere log entry, this also gives the buttons back after an exception in the
        // middle of the start.
        closingSteps(ErrorDescription(e));
    }
}

void frmBurnCD::cmd_Abort_Click()
{
    try {
        ui::MessageRequest ask;
        ask.text = "Abort May Cause CD To Become Non-Read/Writeable! Abort Anyway?";
        ask.buttons = ui::MsgButtons::YesNo;
        ask.icon = ui::MsgIcon::Exclamation;
        // Any answer but Yes, closing the question included, lets the burn go on.
        if (ui::prompts().messageBox(ask, this) != ui::MsgResult::Yes) return;
        Burner().abort();
        // Tells OnDoneBurn to end through closingSteps. The window stays in its burning state
        // until that call comes.
        abort_ = true;
        addMessage(QString());
        addMessage(QStringLiteral("Abort Pressed!"));
    } catch (const std::exception& e) {
        LogMessage(ErrorDescription(e));
    }
}

void frmBurnCD::OnAddLogLine(int, const QString& Text) { addSplit(Text); }

void frmBurnCD::OnProgress(int ProgressInPercent) { pgs_Burn->setValue(ProgressInPercent); }

void frmBurnCD::OnMegaFatal() { addMessage(QStringLiteral("A fatal error has occurred.")); }

void frmBurnCD::OnWaitCD(int, const QString& WaitCDLocalizedText) { addSplit(WaitCDLocalizedText); }

void frmBurnCD::OnWaitCDReminder() { addMessage(QStringLiteral("Still waiting for CD...")); }

void frmBurnCD::OnDoneWaitForMedia(bool) { addMessage(QStringLiteral("Done waiting for media.")); }

// Shows the last burner line, the outcome message and the verdict, for instance "Burn not finished
// successfully: 1". After an abort, closingSteps adds a blank row and the outcome message once
// more before the window goes idle.
void frmBurnCD::OnDoneBurn(int StatusCode)
{
    addSplit(reportText(1));
    addSplit(reportText(2));
    addMessage(StatusCode == 0 ? QStringLiteral("Burn finished successfully")
                               : QStringLiteral("Burn not finished successfully: %1").arg(StatusCode));
    if (abort_)
        closingSteps({});
    else
        toIdle();
}

// Registers both windows under the same names their constructors pass to the base class. Each call
// of a factory makes a new window without a parent.
void RegisterBurnCDForms()
{
    RegisterFormType(QStringLiteral("frmBurnCDNew"), [] { return new frmBurnCDNew; });
    RegisterFormType(QStringLiteral("frmBurnCD"), [] { return new frmBurnCD; });
}

}  // namespace tavren::client
