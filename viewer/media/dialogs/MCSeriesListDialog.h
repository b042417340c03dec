#pragma once
// What the two series lists share ("Open Series" on one folder, "Open Study/Series" beside a
// folder tree): one row per series of the folder in depth-first order, so that a row index is the
// running series index of the study list; the memory the selection needs against the memory
// available (the figure blinks every 330 ms while it is not below it); the busy flag that makes
// the buttons, and closing where it is guarded, inert while a long step lets events through.
// The folder is searched without its subfolders.

#include "platform/ui/ScriptRunner.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/media/dialogs/MCDicomdirDialog.h"

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace tavren::media {

class MCSeriesListDialog : public QDialog, public ui::ScriptDumpable {
    Q_OBJECT
public:
    ~MCSeriesListDialog() override;

    MCStudyList& StudyList() { return m_StudyList; }
    QTreeWidget* SeriesList() const { return m_List; }
    QLabel* RequiredText() const { return m_txtRequired; }
    QLabel* AvailableText() const { return m_txtAvailable; }
    double MemoryNeed() const { return m_dMemoryNeed; }
    bool IsBlinking() const { return m_Blink.isActive(); }
    bool IsBusy() const { return m_bBusy; }
    QJsonObject scriptState() const override;
    // Runs after every file a copy handles (tests press Close there).
    std::function<void()> m_AfterCopyFile;

    QPushButton* m_btnOpen = nullptr;     // 1
    QPushButton* m_btnPreview = nullptr;  // 1228
    QPushButton* m_btnCopy = nullptr;     // 1617
    QPushButton* m_btnClose = nullptr;    // 2

public slots:
    void OnTimer();

protected:
    MCSeriesListDialog(MCDocumentOpener opener, QWidget* parent);
    void CreateListControls();
    // The memory figures on the left, then `buttons` on the right, in that order.
    QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons);
    // Clears the rows and buttons, then lists the series found directly in `folder` (ending in "/").
    void FillList(const std::string& folder);
    void EnableButtons(bool enable);
    void ShowMemoryAvailable();
    // The required figure for the current need; blinking while the memory available is not above it.
    void ShowMemoryNeed();
    // The selected rows in order.
    std::vector<int> SelectedRows() const;
    int FocusedOrFirstSelectedRow() const;
    // A document for the series at running index `row`.
    void OpenRow(int row);
    void PreviewRow(int row);
    // The folder chooser from `start`; then, busy, a copy that stops at the first failure is checked
    // against the list's root and `copy` runs with it there, and the list takes the focus back.
    void CopyToChosenFolder(const std::string& start,
                            const std::function<void(MCCopyToFolder& copy, const std::string& destination)>& copy);
    void done(int result) override;

    struct Busy {
        explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
        ~Busy() { flag_ = false; }
        bool& flag_;
    };

    MCDocumentOpener m_Opener;
    MCStudyList m_StudyList;
    double m_dMemoryNeed = 0;
    bool m_bBusy = false;
    QTimer m_Blink;  // timer 1
    QTreeWidget* m_List = nullptr;     // 1373
    QLabel* m_txtRequired = nullptr;   // 1635
    QLabel* m_txtAvailable = nullptr;  // 1634
};

}  // namespace tavren::media
