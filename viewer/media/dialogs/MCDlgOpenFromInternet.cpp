/*
 * Downloads one file from a typed or recent address and remembers the address once that succeeded.
 * While the address changes, FollowAddress keeps the name of the local file in step with it, and
 * m_strNameFromAddress tells such a name from one typed by the user. OnDownload settles the local
 * path, asks before overwriting and starts the transfer, whose progress reports update the window
 * and let its events run. Because of those events m_bBusy bars a second start, and m_bCancel
 * carries the wish to stop into the next report. OnOK is reached only from a completed download.
 */
#include "viewer/media/dialogs/MCDlgOpenFromInternet.h"

#include "platform/settings/Settings.h"
#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/dicom/MCDicom.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace tavren::media {
namespace {

const char* const kRecentSection = "Recent URL List";
const char* const kEnterURL = "Please enter a URL    ";
const char* const kOverwrite = "Local file already exists.    \nOverwrite existing file?";
const char* const kCompleted = "Download completed successfully!";
constexpr int kInternetHelpContext = 0x20182;

// Slots count from 0 and keys from 1, so slot 0 is stored as "URL1" and slot 7 as "URL8".
std::string RecentKey(int slot) { return "URL" + std::to_string(slot + 1); }

bool EndsWithSeparator(const QString& path) {
    return path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'));
}

// An empty folder stays empty: adding a slash would turn a relative name into one at the root.
QString WithSeparator(QString folder) {
    if (!folder.isEmpty() && !EndsWithSeparator(folder)) folder += QLatin1Char('/');
    return folder;
}

QString FolderOf(const QString& path) {
    return QString::fromStdString(dicom::GetFolderOfPath(path.toStdString()));
}

}  // namespace

QString MCBindStatusCallback::SizeText(std::uint64_t count) {
    // Zero is answered first because it has no logarithm.
    if (count == 0) return QStringLiteral("0 Bytes");
    // Each step of 10 in the base 2 logarithm is a factor of 1024. For 1536 the logarithm rounds
    // down to 10, which gives unit 1 and "1.50 KBytes".
    const int unit = static_cast<int>(std::floor(std::log2(static_cast<double>(count)))) / 10;
    const double value = static_cast<double>(count);
    if (unit == 0) return QString::asprintf("%.2f Bytes", value);
    if (unit == 1) return QString::asprintf("%.2f KBytes", value / 1024.0);
    // Larger units are not used, so 5 gigabytes read "5120.00 MBytes".
    return QString::asprintf("%.2f MBytes", value / 1048576.0);
}

QString MCBindStatusCallback::StatusText(std::uint64_t transferred, std::uint64_t total) {
    if (total) return QStringLiteral("Downloaded %1 of %2").arg(SizeText(transferred), SizeText(total));
    return QStringLiteral("Downloaded %1(total size unknown)").arg(SizeText(transferred));
}

int MCBindStatusCallback::Percent(std::uint64_t transferred, std::uint64_t total) {
    // The division drops the fraction: 999 of 1000 gives 99, and 100 appears only when everything
    // has arrived.
    return total ? static_cast<int>(transferred * 100 / total) : 0;
}

// Called by the running transfer through the lambda in OnDownload. An exception is turned into
// false and so stops the transfer rather than passing through the downloader.
bool MCBindStatusCallback::OnProgress(std::uint64_t transferred, std::uint64_t total) {
    try {
        if (!m_pDialog || m_pDialog->m_bCancel) return false;
        m_pDialog->m_txtStatus->setText(StatusText(transferred, total));
        m_pDialog->m_Progress->setValue(Percent(transferred, total));
        // The window stays alive during the transfer, so that Close can stop it.
        QApplication::processEvents();
        // The events just handled may have closed the dialog or even destroyed it. QPointer turns
        // null in the second case, so both are tested again here.
        return m_pDialog && !m_pDialog->m_bCancel;
    } catch (const std::exception&) {
        return false;
    }
}

// Ends by calling OnInitDialog, so the dialog is ready to show once constructed. The signals are
// connected before that, and filling the address box therefore already runs OnEditChangeURL.
MCDlgOpenFromInternet::MCDlgOpenFromInternet(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MCDlgOpenFromInternet"));
    setWindowTitle(QStringLiteral("Open a file from Internet"));

    m_cmbURL = new QComboBox(this);
    m_cmbURL->setObjectName(QStringLiteral("1238"));
    m_cmbURL->setEditable(true);
    // Enter must not add the typed text to the box, as only the address of a completed download
    // joins the recent list.
    m_cmbURL->setInsertPolicy(QComboBox::NoInsert);
    m_cmbURL->setMinimumWidth(360);
    // A long address, recent or typed, scrolls inside the box: it never widens the dialog.
    m_cmbURL->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_cmbURL->setMinimumContentsLength(40);
    m_editLocalFile = new QLineEdit(this);
    m_editLocalFile->setObjectName(QStringLiteral("1001"));
    m_btnBrowse = new QPushButton(QStringLiteral("..."), this);
    m_btnBrowse->setObjectName(QStringLiteral("1372"));
    m_btnDownload = new QPushButton(QStringLiteral("Download"), this);
    m_btnDownload->setObjectName(QStringLiteral("1002"));
    // Enter in a field starts the download.
    m_btnDownload->setDefault(true);
    m_btnClose = new QPushButton(QStringLiteral("Close"), this);
    m_btnClose->setObjectName(QStringLiteral("2"));
    m_btnHelp = new QPushButton(QStringLiteral("Help..."), this);
    m_btnHelp->setObjectName(QStringLiteral("1367"));
    m_txtStatus = new QLabel(this);
    m_txtStatus->setObjectName(QStringLiteral("1006"));
    // Nor does the status line as its text grows.
    m_txtStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_txtStatus->setMinimumWidth(0);
    m_Progress = new QProgressBar(this);
    m_Progress->setObjectName(QStringLiteral("1004"));

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("Enter URL of a file to download:"), this), 0, 0, 1, 2);
    fields->addWidget(m_cmbURL, 1, 0, 1, 2);
    fields->addWidget(new QLabel(QStringLiteral("Enter the filename to save the file as:"), this), 2, 0, 1, 2);
    fields->addWidget(m_editLocalFile, 3, 0);
    fields->addWidget(m_btnBrowse, 3, 1);
    auto* group = new QGroupBox(QStringLiteral("Download progress"), this);
    auto* progress = new QGridLayout(group);
    progress->addWidget(new QLabel(QStringLiteral("Download status:"), group), 0, 0);
    progress->addWidget(m_txtStatus, 0, 1);
    progress->addWidget(m_Progress, 1, 0, 1, 2);
    progress->setColumnStretch(1, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_btnDownload);
    buttons->addWidget(m_btnClose);
    buttons->addWidget(m_btnHelp);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addWidget(group);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 1);
    top->addLayout(buttons);

    // activated is sent only when the user picks an entry, while editTextChanged below also
    // follows changes made by code.
    connect(m_cmbURL, qOverload<int>(&QComboBox::activated), this, &MCDlgOpenFromInternet::OnSelChangeURL);
    connect(m_cmbURL, &QComboBox::editTextChanged, this, &MCDlgOpenFromInternet::OnEditChangeURL);
    connect(m_btnBrowse, &QPushButton::clicked, this, &MCDlgOpenFromInternet::OnBrowse);
    connect(m_btnDownload, &QPushButton::clicked, this, &MCDlgOpenFromInternet::OnDownload);
    connect(m_btnClose, &QPushButton::clicked, this, &MCDlgOpenFromInternet::OnClose);
    connect(m_btnHelp, &QPushButton::clicked, this, &MCDlgOpenFromInternet::OnHelp);
    OnInitDialog();
}

void MCDlgOpenFromInternet::OnInitDialog() {
    try {
        for (int slot = 0; slot < kRecentCount; ++slot)
            m_strRecent[slot] = QString::fromStdString(GetSetting(viewer::kProfileApp, kRecentSection, RecentKey(slot)));
        // The newest address, in the highest filled slot, comes first.
        for (int slot = kRecentCount - 1; slot >= 0; --slot)
            if (!m_strRecent[slot].isEmpty()) m_cmbURL->addItem(m_strRecent[slot]);
        // Adding the first entry to an empty box makes it the current one, so the choice is undone
        // to start with an empty address.
        m_cmbURL->setCurrentIndex(-1);
        // The range matches the result of Percent.
        m_Progress->setRange(0, 100);
        m_Progress->setValue(0);
        m_cmbURL->setFocus();
        // This has to follow the filling of the box, because the text changes there can reach
        // FollowAddress, which writes m_strLocalFile as well.
        m_strLocalFile = WithSeparator(QString::fromStdString(dicom::GetCurrentFolder()));
        UpdateData(false);
    } catch (const std::exception&) {
    }
}

// With save true the boxes are copied into the members, with false the members into the boxes.
// Text typed since the last save is lost if false is used first.
void MCDlgOpenFromInternet::UpdateData(bool save) {
    if (save) {
        m_strURL = m_cmbURL->currentText();
        m_strLocalFile = m_editLocalFile->text();
    } else {
        // A changed address runs FollowAddress from within this call and may alter m_strLocalFile.
        // The file box is filled afterwards and so shows the latest value.
        m_cmbURL->setEditText(m_strURL);
        m_editLocalFile->setText(m_strLocalFile);
    }
}

// For "/a/b/scan%201.dcm?x=1#top" the cuts leave "/a/b/scan%201.dcm", the part after the last
// slash is "scan%201.dcm", and decoding gives "scan 1.dcm".
std::optional<QString> MCDlgOpenFromInternet::LocalNameFromAddress(const QString& address, QString* reason) {
    QString path = address.trimmed();
    for (const QChar stop : {QLatin1Char('#'), QLatin1Char('?')}) {
        const qsizetype at = path.indexOf(stop);
        if (at >= 0) path.truncate(at);
    }
    // Without any separator both searches give -1, and the part from position 0, the whole text,
    // is the name.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // Decoding comes after the split and before the checks. A name such as "a%2Fb" thus becomes
    // "a/b" and is refused below, where the undecoded form would have passed.
    const QString name = QUrl::fromPercentEncoding(path.mid(slash + 1).toUtf8());
    QString why;
    if (name.isEmpty())
        why = QStringLiteral("The address names no file.");
    else if (name == QLatin1String(".") || name == QLatin1String(".."))
        why = QStringLiteral("The address ends in \"%1\", which names no file.").arg(name);
    else if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        why = QStringLiteral("The file name the address gives holds a folder separator.");
    if (why.isEmpty()) return name;
    // The reason is written only on a refusal, so a caller's string keeps its content when a name
    // is found.
    if (reason) *reason = why;
    return std::nullopt;
}

// Works on its own copy of the array and returns it, which lets OnOK compare the result with the
// old list to see whether anything changed.
std::array<QString, MCDlgOpenFromInternet::kRecentCount> MCDlgOpenFromInternet::AddRecentAddress(
    std::array<QString, kRecentCount> held, const QString& address) {
    for (const QString& entry : held)
        if (entry.compare(address, Qt::CaseInsensitive) == 0) return held;
    for (QString& slot : held) {
        if (slot.isEmpty()) {
            slot = address;
            return held;
        }
    }
    for (int i = 0; i + 1 < kRecentCount; ++i) held[i] = held[i + 1];
    held[kRecentCount - 1] = address;
    return held;
}

// Picking a recent address replaces the file name even if the user typed it, unlike typing an
// address, where FollowAddress spares such a name. The folder is kept.
void MCDlgOpenFromInternet::OnSelChangeURL() {
    try {
        UpdateData(true);
        const int index = m_cmbURL->currentIndex();
        if (index >= 0) {
            m_strURL = m_cmbURL->itemText(index);
            m_cmbURL->setEditText(m_strURL);
        }
        m_cmbURL->setFocus();
        if (!m_strURL.isEmpty()) m_cmbURL->lineEdit()->selectAll();
        // An address that gives no name leaves just the folder in the file box; the reason is
        // shown only when a download is tried.
        m_strNameFromAddress = LocalNameFromAddress(m_strURL).value_or(QString());
        m_strLocalFile = WithSeparator(FolderOf(m_strLocalFile)) + m_strNameFromAddress;
        UpdateData(false);
    } catch (const std::exception&) {
    }
}

void MCDlgOpenFromInternet::FollowAddress(const QString& address) {
    const QString local = m_editLocalFile->text();
    const QString name = QString::fromStdString(dicom::GetFileNameOfPath(local.toStdString()));
    // A text that GetFileNameOfPath returns unchanged, or that ends in a separator, counts as
    // having no name yet.
    const bool noName = name == local || EndsWithSeparator(local);
    // A name the user typed stays; one an earlier address gave goes with that address.
    if (!noName && name != m_strNameFromAddress) return;
    const QString follows = LocalNameFromAddress(address).value_or(QString());
    // Keeping the name is what allows the next address to replace it: after "a.dcm" came from an
    // address, "D:/x/a.dcm" turns into "D:/x/b.dcm" when the address changes to one ending in
    // "b.dcm", but "D:/x/own.dcm" stays.
    m_strNameFromAddress = follows;
    m_strLocalFile = WithSeparator(FolderOf(local)) + follows;
    m_editLocalFile->setText(m_strLocalFile);
}

void MCDlgOpenFromInternet::OnEditChangeURL(const QString& address) {
    try {
        FollowAddress(address);
    } catch (const std::exception&) {
    }
}

void MCDlgOpenFromInternet::OnBrowse() {
    try {
        // Takes over what was typed, so the folder request starts from the path now in the box.
        UpdateData(true);
        ui::FileRequest request;
        request.caption = "Select folder";
        request.folder = FolderOf(m_strLocalFile).toStdString();
        const auto chosen = ui::prompts().folderName(request, this);
        if (!chosen) return;
        // The box now holds a folder without a file name. The next change of the address, or
        // OnDownload at the latest, adds the name again.
        m_strLocalFile = WithSeparator(QString::fromStdString(*chosen));
        m_editLocalFile->setText(m_strLocalFile);
    } catch (const std::exception&) {
    }
}

// The code is padded to eight hexadecimal digits, so 5 appears as 0x00000005. The cast fits the
// argument to the long format.
void MCDlgOpenFromInternet::ShowFailure(std::uint32_t code, const QString& message) {
    const QString text =
        QString::asprintf("Download failed.  Error = 0x%08lX\n\n", static_cast<unsigned long>(code)) +
        (message.isEmpty() ? QStringLiteral("No message available.") : message);
    // A failure is shown as one, not as a plain note the eye passes over.
    ui::prompts().message(text.toStdString(), {}, ui::MsgIcon::Critical, this);
}

void MCDlgOpenFromInternet::OnDownload() {
    // A click that comes while the progress lets events run must not start a second transfer.
    if (m_bBusy) return;
    try {
        // The address as it stands now names the file, whatever the box held when it was typed.
        FollowAddress(m_cmbURL->currentText());
        UpdateData(true);
        if (m_strURL.isEmpty()) {
            ui::prompts().message(kEnterURL, {}, ui::MsgIcon::None, this);
            return;
        }
        const QString name = QString::fromStdString(dicom::GetFileNameOfPath(m_strLocalFile.toStdString()));
        // The file box holds no name, so the address must supply one. If it can't, the user sees
        // the reason and nothing is fetched.
        if (name == m_strLocalFile || EndsWithSeparator(m_strLocalFile)) {
            QString reason;
            const auto fromAddress = LocalNameFromAddress(m_strURL, &reason);
            if (!fromAddress) {
                ShowFailure(net::kDownloadBadAddress, reason);
                return;
            }
            m_strNameFromAddress = *fromAddress;
            m_strLocalFile = WithSeparator(FolderOf(m_strLocalFile)) + *fromAddress;
            m_editLocalFile->setText(m_strLocalFile);
        }
        // Any answer but Yes returns before m_bBusy is set, so the dialog stays open and ready for
        // another name.
        if (QFileInfo::exists(m_strLocalFile)) {
            ui::MessageRequest ask;
            // The file is named: it may not be the one the address gives.
            ask.text = std::string(kOverwrite) + "\n\n" + m_strLocalFile.toStdString();
            ask.buttons = ui::MsgButtons::YesNo;
            ask.icon = ui::MsgIcon::Question;
            if (ui::prompts().messageBox(ask, this) != ui::MsgResult::Yes) return;
        }
        // The boxes are read once more, so the transfer uses what they show at its start.
        UpdateData(true);
        // The flag is set before the transfer because its first progress report may already let
        // another click through.
        m_bBusy = true;
        m_btnDownload->setEnabled(false);
        MCBindStatusCallback receiver(this);
        const net::DownloadResult result = net::DownloadToFile(
            m_strURL, m_strLocalFile, [&](std::uint64_t done, std::uint64_t total) { return receiver.OnProgress(done, total); });
        // The state is reset before any message is shown, so the user can try again after a
        // failure.
        m_bBusy = false;
        m_btnDownload->setEnabled(true);
        if (!result.ok) {
            ShowFailure(result.code, result.message);
            return;
        }
        ui::prompts().message(kCompleted, {}, ui::MsgIcon::Information, this);
        OnOK();
    } catch (const std::exception& e) {
        // An exception can leave the transfer with the flag set and the button disabled; without
        // this reset no further download could start.
        m_bBusy = false;
        m_btnDownload->setEnabled(true);
        ShowFailure(net::kDownloadFailed, QString::fromUtf8(e.what()));
    }
}

// Records the address and closes the dialog. The scheme and login changes concern the recent list
// only, as the transfer has already used the address as typed.
void MCDlgOpenFromInternet::OnOK() {
    QString address = m_strURL.trimmed();
    if (!address.contains(QLatin1String("http://")) && !address.contains(QLatin1String("https://")) &&
        !address.contains(QLatin1String("ftp://")))
        address = QStringLiteral("http://") + address;
    // The login is removed before the comparison with the list, so the same address with and
    // without a login takes one slot.
    address = net::AddressWithoutLogin(address);
    const auto updated = AddRecentAddress(m_strRecent, address);
    if (updated != m_strRecent) {
        m_strRecent = updated;
        // When the oldest entry drops out, every slot moves, so all are written and not just the
        // last one.
        for (int slot = 0; slot < kRecentCount; ++slot)
            SaveSetting(viewer::kProfileApp, kRecentSection, RecentKey(slot), m_strRecent[slot].toStdString());
    }
    accept();
}

// Close takes the same way as Escape, through the override below that sets the cancel flag.
void MCDlgOpenFromInternet::OnClose() { reject(); }

void MCDlgOpenFromInternet::reject() {
    // A running transfer stops at its next progress report.
    m_bCancel = true;
    // The flag is set before the dialog is hidden, since a transfer may still be running further
    // up the call stack and reads it in OnProgress.
    QDialog::reject();
}

// The context goes to the help service as decimal text, "131458".
void MCDlgOpenFromInternet::OnHelp() { ui::help().show(std::to_string(kInternetHelpContext), this); }

}  // namespace tavren::media
