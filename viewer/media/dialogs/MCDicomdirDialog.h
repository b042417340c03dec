#pragma once
// What the two DICOMDIR browsers share: the study list built from the opened DICOMDIR and its
// tree, the preview of a series' file, the image number with its slider, the memory required
// against the memory available (the figure blinks every 330 ms while it is not below it), the
// "Calculate memory required" box kept under "Settings"/"Calculate Memory", and the busy flag
// that makes the buttons and closing inert while a long step lets events through.
//
// Documents are made by the application: the opener hands in how (the dialogs link no
// application object).

#include "platform/ui/ScriptRunner.h"
#include "viewer/media/MCStudyList.h"

#include <QDialog>
#include <QImage>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QGridLayout;
class QJsonArray;
class QLabel;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

namespace tavren::imaging {
class MCDicomFile;
}
namespace tavren::ui {
class MCSliderButton;
}
namespace tavren::viewer {
class CZeltoDICOMDoc;
class MCSeriesProgress;
}

namespace tavren::media {

class MCCopyToFolder;
class MCPreviewButton;
class MCTreeDicomDir;
struct MCTreeItemRecord;

// How the media dialogs open documents.
struct MCDocumentOpener {
    // A new document window holding series (patient, study, series) of the list, with a copy of the
    // whole list or of just that series; none when nothing was loaded.
    std::function<viewer::CZeltoDICOMDoc*(const MCStudyList& list, std::uint32_t patient, std::uint32_t study,
                                          std::uint32_t series, viewer::MCSeriesProgress* progress, bool wholeList)>
        openSeries;
    // A file opened as a document of its own.
    std::function<viewer::CZeltoDICOMDoc*(const std::string& path)> openFile;
};

// "%.2fMB"
QString MegabyteText(double megabytes);
// "Memory required:" above "Memory available:", each with its figure beside it.
QGridLayout* MemoryGrid(QWidget* owner, QLabel* required, QLabel* available);
// The list's rows for a script, each its cells joined by tabs.
QJsonArray RowTexts(const QTreeWidget* list);
// The megabytes a series or file record of a DICOMDIR tree needs; its series' sizes are worked out,
// under the wait cursor, when not yet known. 0 for any other level.
double RecordMemoryMB(const MCTreeItemRecord& record);

class MCDicomdirDialog : public QDialog, public ui::ScriptDumpable {
    Q_OBJECT
public:
    ~MCDicomdirDialog() override;

    // False (and exec gives -1 at once) without a DICOMDIR or a folder. Runs once.
    virtual bool OnInitDialog() = 0;
    int exec() override;

    const MCStudyList& StudyList() const { return m_StudyList; }
    MCTreeDicomDir* Tree() const { return m_Tree; }
    QLabel* RequiredText() const { return m_txtRequired; }
    QLabel* AvailableText() const { return m_txtAvailable; }
    const QImage& PreviewPicture() const { return m_Preview; }
    double MemoryRequired() const { return m_dMemoryRequired; }
    bool IsBlinking() const { return m_Blink.isActive(); }
    bool IsBusy() const { return m_bBusy; }
    std::int32_t ImageNumber() const { return m_nImageNumber; }
    // Runs after every file a copy handles (tests press the wait window's Cancel there).
    std::function<void()> m_AfterCopyFile;

public slots:
    void OnTimer();
    void OnCalculateMemory();
    void OnSliderValue(int value, int id);
    void OnImageNumberEdited(const QString& text);
    void OnHelp();

protected:
    MCDicomdirDialog(std::string folder, imaging::MCDicomFile* dicomdir, MCDocumentOpener opener, QWidget* parent,
                     int helpContext);
    // The controls both dialogs have; the caller lays them out.
    void CreateCommonControls();
    // The preview, its switch, the image number and the memory figures, added to `column` in that order.
    void AddPreviewColumn(QVBoxLayout* column);
    // The memory available shown and the "Calculate memory required" box set from the settings.
    void ReadCalculateMemory();
    // The required figure shown, blinking while the memory available is not above it.
    void StartBlink();
    void ShowMemoryAvailable();
    // The preview of file `index` of `series` (none: the placeholder), when show preview is on.
    void ShowPreview(MCSeriesEntry* series, std::int32_t index);
    void SetImageRange(std::int32_t maximum);
    void SetImageNumber(std::int32_t number);
    virtual void RefreshPreview() = 0;
    void reject() override;
    void done(int result) override;
    QPushButton* AddButton(int id, const char* text);
    // The folder chooser under `title` from the DICOMDIR's folder; then, busy, a copy that stops at
    // the first failure is checked against the list's root and `copy` runs with it there.
    void CopyToChosenFolder(const char* title,
                            const std::function<void(MCCopyToFolder& copy, const std::string& destination)>& copy);

    // Runs `work` (a read of the DICOMDIR's files) away from the windows, under a wait window
    // with Cancel once it takes longer than a moment, the dialog busy meanwhile; false when the
    // user pressed Cancel.
    bool ReadAway(const std::function<void()>& work);
    // The study list built from the opened DICOMDIR, its files' headers read away from the
    // windows; false when the user cancelled the read (the list is then left empty).
    bool BuildStudyList();

    struct Busy {
        explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
        ~Busy() { flag_ = false; }
        bool& flag_;
    };

    std::string m_strFolder;  // ends in "/"
    imaging::MCDicomFile* m_pDicomdir;
    MCDocumentOpener m_Opener;
    MCStudyList m_StudyList;
    QImage m_Preview;
    bool m_bShowPreview = true;
    double m_dMemoryRequired = 0;
    bool m_bCalculateMemory = true;
    std::int32_t m_nImageNumber = 0;
    bool m_bBusy = false;
    bool m_bInitialised = false;
    int m_nHelpContext;
    QTimer m_Blink;  // timer 1

    MCTreeDicomDir* m_Tree = nullptr;              // 1476
    MCPreviewButton* m_btnPreview = nullptr;       // 1228
    QCheckBox* m_chkShowPreview = nullptr;         // 1240
    ui::MCSliderButton* m_editImageNumber = nullptr;  // 1691
    QCheckBox* m_chkCalculateMemory = nullptr;     // 1604
    QLabel* m_txtRequired = nullptr;               // 1635
    QLabel* m_txtAvailable = nullptr;              // 1634
};

}  // namespace tavren::media
