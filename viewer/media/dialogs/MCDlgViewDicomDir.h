#pragma once
// "View DICOMDIR/Folder Contents": the patients, studies, series and images of the study list a
// document was loaded from (a DICOMDIR or a searched folder), with the memory a series or image
// would take against the memory available. A series opens in this document or in a new one; a
// patient, study, series or single image is copied to a folder of the user's choice, which then
// gets a DICOMDIR of its own. A file that fails to copy does not stop the others here.

#include "platform/ui/ScriptRunner.h"
#include "viewer/media/dialogs/MCDicomdirDialog.h"

#include <QDialog>
#include <QTimer>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::media {

class MCTreeDicomDir;

class MCDlgViewDicomDir : public QDialog, public ui::ScriptDumpable {
    Q_OBJECT
public:
    MCDlgViewDicomDir(viewer::CZeltoDICOMDoc* document, MCDocumentOpener opener, QWidget* parent = nullptr);
    ~MCDlgViewDicomDir() override;

    bool OnInitDialog();
    int exec() override;
    QJsonObject scriptState() const override;

    MCTreeDicomDir* Tree() const { return m_Tree; }
    QLabel* RequiredText() const { return m_txtRequired; }
    QLabel* AvailableText() const { return m_txtAvailable; }
    double MemoryRequired() const { return m_dMemoryRequired; }
    bool IsBlinking() const { return m_Blink.isActive(); }
    bool IsBusy() const { return m_bBusy != 0; }
    // Runs after every file a copy handles (tests press the wait window's Cancel or Close there).
    std::function<void()> m_AfterCopyFile;

    QPushButton* m_btnOpen = nullptr;       // 1506
    QPushButton* m_btnOpenNew = nullptr;    // 361
    QPushButton* m_btnCopy = nullptr;       // 1617
    QPushButton* m_btnClose = nullptr;      // 2
    QPushButton* m_btnHelp = nullptr;       // 1367
    QCheckBox* m_chkCalculateMemory = nullptr;  // 1604

public slots:
    void OnSelChanged();
    void OnOpen();
    void OnOpenInNewWindow();
    void OnCopyToFolder();
    void OnCalculateMemory();
    void OnHelp();
    void OnTimer();

protected:
    void accept() override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CopySelection();

    viewer::CZeltoDICOMDoc* m_pDocument;
    MCDocumentOpener m_Opener;
    MCStudyList* m_pStudyList = nullptr;
    double m_dMemoryRequired = 0;
    MCTreeDicomDir* m_Tree = nullptr;  // 1476
    QLabel* m_txtAvailable = nullptr;  // 1634
    QLabel* m_txtRequired = nullptr;   // 1635
    int m_nCalculateMemory = 1;
    int m_bBusy = 0;
    bool m_bInitialised = false;
    QTimer m_Blink;  // timer 1
};

}  // namespace tavren::media
