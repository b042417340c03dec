#pragma once
// The viewer's open dialog for image and DICOM files: the file dialog with a panel on its right
// that previews the first selected file (a 128 x 128 picture, "Enable Icons" to switch previews
// off, "View Header..." for the DICOM header) and tells its patient name, study ID, study date,
// modality, frames and size, the memory opening the selection would take and the memory
// available. Always several files may be chosen; the favourite-folders button is there too.
//
// The panel follows the file name box: every change of the selection or the typed name previews
// its first file again. Only that file's frame 0 is decoded; the other DICOM files of a selection
// are read header-only for the memory estimate. The figure blinks while the memory required is not
// below the memory available. "Enable Icons" is written to "Settings"/"ShowPreview" when the
// dialog goes, whatever its result.

#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/dialogs/MCFileDialogBase.h"

#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace tavren::media {

class MCFileDialog;

// "Enable Icons": writes its state to the profile when it goes.
class CMyCheckButton : public QCheckBox {
    Q_OBJECT
public:
    explicit CMyCheckButton(const QString& text, QWidget* parent = nullptr);
    ~CMyCheckButton() override;
};

// "View Header...": lists the header of the dialog's kept file.
class CHeaderButton : public QPushButton {
    Q_OBJECT
public:
    explicit CHeaderButton(const QString& text, QWidget* parent = nullptr);
    MCFileDialog* m_pDialog = nullptr;

public slots:
    void OnLButtonUp();
};

class MCFileDialog : public MCFileDialogBase {
    Q_OBJECT
public:
    explicit MCFileDialog(const std::string& fileName = {}, unsigned flags = kOfnHideReadOnly | kOfnAllowMultiSelect,
                          const std::string& filter = {}, QWidget* parent = nullptr);
    ~MCFileDialog() override;

    // The 128 x 128 picture shown while nothing is previewed.
    static QImage PlaceholderPicture();

    const QImage& PreviewPicture() const { return m_Preview; }
    const std::vector<std::string>& Names() const { return m_Names; }
    // The file whose header the dialog last tried to read, and its path when it was read.
    imaging::MCDicomFile* KeptFile() const { return m_pKeptFile.get(); }
    const std::string& KeptPath() const { return m_strKeptPath; }
    double MemoryRequired() const { return m_dMemoryRequired; }
    bool IsBlinking() const { return m_Blink.isActive(); }
    QLabel* Text(int id) const;

    CMyCheckButton* m_chkEnableIcons = nullptr;  // 1753
    QPushButton* m_btnPicture = nullptr;         // 1228
    CHeaderButton* m_btnHeader = nullptr;        // 1748

public slots:
    void OnFileNameChange();
    void OnFolderChange();
    void OnEnableIcons();
    void OnTimer();
    void ResetPreviewInfo();

protected:
    void done(int result) override;

private:
    void OnInitDialog();
    void ParseFileNames();
    std::string FullPath(const std::string& name) const;
    bool PreviewImageFile(const std::string& path);
    // What the preview of a DICOM file reads away from the windows: its header (kept for "View
    // Header") and, with the icons on, frame 0 from a file object of its own.
    struct DicomPreviewRead;
    static void ReadDicomFrame(const std::string& path, bool icons, double availableMB, DicomPreviewRead& read);
    void PreviewDicom(const std::string& path, DicomPreviewRead& read);
    void PreviewJpeg2000(const std::string& path);
    void ShowFileSizeAndDate(const std::string& path);
    void SetPicture(const QImage& picture);

    QImage m_Preview;
    std::vector<std::string> m_Names;
    std::unique_ptr<imaging::MCDicomFile> m_pKeptFile;
    std::string m_strKeptPath;
    double m_dMemoryRequired = 0;
    QTimer m_Blink;  // timer 1
};

// The open dialog as the header tools' file chooser: "All Files", started on `current` (its
// folder and file name), one file chosen; its path, or nothing when cancelled.
std::optional<std::string> ChooseFileWithPreview(const std::string& current, unsigned flags, QWidget* parent);
// Makes it and the simple dialog the header tools' file dialogs (the program does this once at
// start).
void InstallHeaderToolsFileChooser();

}  // namespace tavren::media
