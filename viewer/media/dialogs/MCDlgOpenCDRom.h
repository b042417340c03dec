#pragma once
// "Select CD-Rom Drive": the optical discs that are mounted, and the choice of one when there are
// several. The Open DICOM CD-Rom command (OpenDicomCDRom) uses it: no disc gives a message, one
// disc is taken at once, several are offered here; the chosen disc is searched for its DICOMDIRs,
// which the caller's opener opens.
//
// An optical volume is a mounted volume whose file system is iso9660 or udf, or whose device is an
// optical drive, and that reports a size other than 0 (a drive without a disc reports none). The
// volumes come through MCVolumeSource, so that tests hand in their own.

#include "viewer/media/FolderSearch.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;

namespace tavren::media {

struct MCVolume {
    QString rootPath;        // where it is mounted
    QString label;           // the volume name, empty when it has none
    QString fileSystemType;  // "iso9660", "udf", "ext4"...
    QString device;          // "/dev/sr0"...
    std::int64_t bytesTotal = 0;
    bool ready = false;
};

class MCVolumeSource {
public:
    virtual ~MCVolumeSource() = default;
    virtual std::vector<MCVolume> Volumes() const = 0;
};

// The machine's mounted volumes (QStorageInfo).
class MCMountedVolumes : public MCVolumeSource {
public:
    std::vector<MCVolume> Volumes() const override;
};

// Folders that stand for discs in their drives, in place of the machine's volumes (scripts and
// tests): each an ISO 9660 volume that is ready.
class MCListedVolumes : public MCVolumeSource {
public:
    void AddDisc(const QString& root);
    std::vector<MCVolume> Volumes() const override { return volumes_; }

private:
    std::vector<MCVolume> volumes_;
};

// Whether a volume is an optical disc in its drive.
bool IsOpticalDisc(const MCVolume& volume);

class MCDlgOpenCDRom : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxDrives = 26;

    explicit MCDlgOpenCDRom(const MCVolumeSource& volumes, QWidget* parent = nullptr);

    // Fills the drive table with the optical discs, in the order the source gives them.
    void FindCDDrives();
    // The root at index, empty outside 0 to count-1.
    QString GetDrive(int index) const;
    int DriveCount() const { return static_cast<int>(m_Drives.size()); }
    // Fills the list from the drive table and selects its first entry.
    void OnInitDialog();

    int m_nSelected = -1;
    QComboBox* m_cmbDrives = nullptr;  // 1552
    QPushButton* m_btnOK = nullptr;    // 1
    QPushButton* m_btnCancel = nullptr;  // 2

public slots:
    void OnSelChangeDrives();

private:
    const MCVolumeSource& m_Volumes;
    std::vector<MCVolume> m_Drives;
};

// The Open DICOM CD-Rom command: finds the discs, lets the user pick one when there are several,
// and hands the disc's root and the DICOMDIRs of its file sets found on it (FindFileSetDicomdirs:
// the root's own, or one per patient folder of a multi-patient disc) to `openDisc`; false when
// nothing was opened.
bool OpenDicomCDRom(QWidget* parent, const MCVolumeSource& volumes,
                    const std::function<void(const std::string& root, const FileNameList& dicomdirs)>& openDisc);

}  // namespace tavren::media
