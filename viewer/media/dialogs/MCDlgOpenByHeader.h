#pragma once
// "Open File" by header: the user walks the volumes and folders in a tree and sees, for the file
// selected, its DICOM header as a table (all elements, or those of the patient, study, physician
// or image), a preview of its first frame and its memory need beside the memory available; opens
// it as a document (the dialog stays open) or exports its header as text. Only image files load:
// a folder, a DICOMDIR, a waveform or anything unreadable leaves the dialog with nothing loaded.
// The memory need blinks every 330 ms while it is not below the memory available.

#include "viewer/media/dialogs/MCDicomdirDialog.h"

#include <QDialog>
#include <QImage>
#include <QTimer>

#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabBar;
class QTreeWidget;

namespace tavren::imaging {
class MCDicomFile;
}

namespace tavren::media {

class MCDirTreeCtrl;
class MCPreviewButton;

class MCDlgOpenByHeader : public QDialog {
    Q_OBJECT
public:
    // `lastFolder`: where the tree opens; `opener` opens a file as a document.
    MCDlgOpenByHeader(std::string lastFolder, MCDocumentOpener opener, QWidget* parent = nullptr);
    ~MCDlgOpenByHeader() override;

    const imaging::MCDicomFile* LoadedFile() const { return m_pFile.get(); }
    const QString& SelectedPath() const { return m_strSelectedPath; }
    bool Blinking() const { return m_Blink.isActive(); }
    // The name the export proposes for a file name: "%s-Header.txt".
    static std::string ExportFileName(const std::string& fileName);

    MCDirTreeCtrl* m_Tree = nullptr;           // 1237
    QCheckBox* m_chkShowPreview = nullptr;     // 1240
    MCPreviewButton* m_btnPreview = nullptr;   // 1228
    QTabBar* m_Tabs = nullptr;                 // 1011
    QTreeWidget* m_List = nullptr;             // 1010
    QCheckBox* m_chkHideZeroLength = nullptr;  // 1058
    QCheckBox* m_chkHidePrivate = nullptr;     // 1087
    QLabel* m_txtRequired = nullptr;           // 1635
    QLabel* m_txtAvailable = nullptr;          // 1634
    QPushButton* m_btnOpenFile = nullptr;      // 1
    QPushButton* m_btnExport = nullptr;        // 1165
    QPushButton* m_btnClose = nullptr;         // 2
    QPushButton* m_btnHelp = nullptr;          // 1367

public slots:
    void OnSelChangedTree();
    void OnSelChangeTab(int index);
    void OnHideFields();
    void OnShowPreview();
    void OnOpenFile();
    void OnExportText();
    void OnHelp();
    void OnTimer();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog(const std::string& lastFolder);
    void LoadSelectedPath();
    void FillList();
    void ShowAvailableMemory();

    MCDocumentOpener m_Opener;
    bool m_bHideZeroLength = false;
    bool m_bHidePrivate = false;
    QString m_strSelectedPath;
    std::unique_ptr<imaging::MCDicomFile> m_pFile;
    QImage m_Preview;
    int m_nTab = 0;
    double m_dMemoryNeed = 0;
    QTimer m_Blink;
};

}  // namespace tavren::media
