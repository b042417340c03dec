/*
 * Finds the optical discs among the mounted volumes and passes the DICOMDIRs of one of them to the
 * caller's callback. A volume source supplies the volumes, IsOpticalDisc filters them, and
 * FindCDDrives keeps the result as the drive table that the combo box and GetDrive both index.
 * OpenDicomCDRom drives the sequence: FindCDDrives has to come first, and OnInitDialog and the
 * modal loop follow only when the table holds more than one disc. Failures that arrive as standard
 * exceptions end as an empty table or a false result.
 */
#include "viewer/media/dialogs/MCDlgOpenCDRom.h"

#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStorageInfo>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace tavren::media {
namespace {

const char* const kNoCDDrive = "CD-Rom drive was not found, or the drive is empty.    ";
const char* const kNoDicomdirOnCD = "The CD-Rom does not contain a DICOMDIR file.    ";

}  // namespace

std::vector<MCVolume> MCMountedVolumes::Volumes() const {
    std::vector<MCVolume> out;
    // Volumes that are not ready are listed too and carry ready = false, because sorting them out
    // is left to IsOpticalDisc. Qt reports -1 bytes for an invalid volume, which the size test
    // there rejects as well.
    for (const QStorageInfo& info : QStorageInfo::mountedVolumes())
        out.push_back({info.rootPath(), info.name(), QString::fromUtf8(info.fileSystemType()),
                       QString::fromUtf8(info.device()), info.bytesTotal(), info.isValid() && info.isReady()});
    return out;
}

// Fills in just what IsOpticalDisc checks: the iso9660 type makes the volume optical, and a size
// of 1 is the smallest that passes the test for more than 0. Label and device stay empty.
void MCListedVolumes::AddDisc(const QString& root) {
    MCVolume disc;
    disc.rootPath = root;
    disc.fileSystemType = QStringLiteral("iso9660");
    disc.bytesTotal = 1;
    disc.ready = true;
    volumes_.push_back(disc);
}

// Either the file system or the device path is enough to count as optical, so a disc at /dev/sr0
// passes with another file system, and an iso9660 image mounted from a loop device passes too. The
// type is compared in lower case, the device path as it is.
bool IsOpticalDisc(const MCVolume& volume) {
    const QString type = volume.fileSystemType.toLower();
    const QString device = volume.device;
    const bool optical = type == QLatin1String("iso9660") || type == QLatin1String("udf") ||
                         device.startsWith(QLatin1String("/dev/sr")) || device.startsWith(QLatin1String("/dev/scd")) ||
                         device.startsWith(QLatin1String("/dev/cdrom")) || device.startsWith(QLatin1String("/dev/dvd"));
    return optical && volume.ready && volume.bytesTotal > 0;
}

MCDlgOpenCDRom::MCDlgOpenCDRom(const MCVolumeSource& volumes, QWidget* parent) : QDialog(parent), m_Volumes(volumes) {
    setObjectName(QStringLiteral("MCDlgOpenCDRom"));
    setWindowTitle(QStringLiteral("Select CD-Rom Drive"));
    auto* group = new QGroupBox(QStringLiteral(" CD-Rom "), this);
    m_cmbDrives = new QComboBox(group);
    m_cmbDrives->setObjectName(QStringLiteral("1552"));
    m_cmbDrives->setMinimumWidth(240);
    (new QVBoxLayout(group))->addWidget(m_cmbDrives);
    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("1"));
    m_btnOK->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("2"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    buttons->addStretch();
    auto* top = new QHBoxLayout(this);
    top->addWidget(group, 1);
    top->addLayout(buttons);
    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_cmbDrives, qOverload<int>(&QComboBox::currentIndexChanged), this, &MCDlgOpenCDRom::OnSelChangeDrives);
}

// Discs beyond kMaxDrives are dropped without notice. If the source throws, the table is emptied,
// so the caller sees a count of 0, the same as when no disc is present.
void MCDlgOpenCDRom::FindCDDrives() {
    try {
        m_Drives.clear();
        for (const MCVolume& volume : m_Volumes.Volumes())
            if (IsOpticalDisc(volume) && DriveCount() < kMaxDrives) m_Drives.push_back(volume);
    } catch (const std::exception&) {
        m_Drives.clear();
    }
}

// The range check also covers -1, the index of a combo box with no selection, so a missing choice
// gives an empty string and no access outside the table.
QString MCDlgOpenCDRom::GetDrive(int index) const {
    return index >= 0 && index < DriveCount() ? m_Drives[static_cast<size_t>(index)].rootPath : QString();
}

void MCDlgOpenCDRom::OnInitDialog() {
    m_cmbDrives->clear();
    // Entries are added in table order and none is skipped, so a combo box index is also an index
    // into m_Drives. Sorting or filtering here would make GetDrive return another disc than the
    // one shown.
    for (const MCVolume& drive : m_Drives)
        m_cmbDrives->addItem(QStringLiteral("%1 [%2]").arg(drive.rootPath, drive.label));
    if (m_cmbDrives->count() > 0) m_cmbDrives->setCurrentIndex(0);
    // Read back at the end because clearing and filling the box change its current index; an empty
    // table leaves -1.
    m_nSelected = m_cmbDrives->currentIndex();
}

void MCDlgOpenCDRom::OnSelChangeDrives() {
    m_nSelected = m_cmbDrives->currentIndex();
    setFocus();
}

bool OpenDicomCDRom(QWidget* parent, const MCVolumeSource& volumes,
                    const std::function<void(const std::string& root, const FileNameList& dicomdirs)>& openDisc) {
    try {
        MCDlgOpenCDRom dlg(volumes, parent);
        dlg.FindCDDrives();
        QString root;
        if (dlg.DriveCount() == 0) {
            ui::prompts().message(kNoCDDrive, {}, ui::MsgIcon::Information, parent);
            return false;
        }
        if (dlg.DriveCount() == 1) {
            root = dlg.GetDrive(0);
        } else {
            dlg.OnInitDialog();
            // Cancelling the choice counts as nothing opened and shows no message.
            if (dlg.exec() != QDialog::Accepted) return false;
            root = dlg.GetDrive(dlg.m_nSelected);
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FileNameList bare;
        const FileNameList dicomdirs = FindFileSetDicomdirs(root.toStdString(), kMaxDiscDepth, &bare);
        // Restored before the message boxes below, so that they do not appear under the wait
        // cursor.
        QApplication::restoreOverrideCursor();
        if (dicomdirs.empty()) {
            ui::prompts().message(kNoDicomdirOnCD, {}, ui::MsgIcon::Information, parent);
            return false;
        }
        if (openDisc) openDisc(root.toStdString(), dicomdirs);
        // A patient folder of the disc without a DICOMDIR is named, not left out unseen.
        if (!bare.empty()) {
            std::string text = "These folders of the disc hold images but no DICOMDIR; their images are not shown:";
            // Each name is copied because its separators are rewritten for display. With root
            // /media/cd, the name PAT1\IMG is shown as /media/cd/PAT1/IMG; a root that already
            // ends in a slash gets no second one.
            for (std::string name : bare) {
                std::replace(name.begin(), name.end(), '\\', '/');
                text += "\n" + root.toStdString() + (root.endsWith('/') ? "" : "/") + name;
            }
            ui::prompts().message(text, {}, ui::MsgIcon::Exclamation, parent);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tavren::media
