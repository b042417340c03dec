#pragma once
// What the two file-search dialogs share: the folder box (typed, or chosen with "Browse..."), the
// result list, the status line, "Search Subdirectories" and the hidden "Load Icons", and the
// buttons "Search", "Open File(s)", "Preview File...", "Close" and "Help...". A search runs on the user-interface
// thread with messages pumped after each file, so "Search", "Close" and Esc stay live and stop it.
// Each control's object name is its control id.

#include "viewer/media/dialogs/MCFileList.h"

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QLayout;
class QPushButton;

namespace tavren::ui {
class MCEditDisabled;
}

namespace tavren::header {

// How the search dialogs reach the application: the last used folder (read at the start,
// written after "Browse..." where the dialog stores it) and the opening of a file as a document.
struct MCSearchServices {
    std::string lastFolder;
    std::function<void(const std::string&)> setLastFolder;
    std::function<void(const std::string&)> openFile;
};

class MCSearchDialog : public QDialog {
    Q_OBJECT
public:
    ~MCSearchDialog() override;

    bool IsSearching() const { return !m_List->IsStopped(); }

    ui::MCEditDisabled* m_editFolder = nullptr;  // 1100
    QPushButton* m_btnBrowse = nullptr;          // 359
    QCheckBox* m_chkSubdirectories = nullptr;    // 1103
    QCheckBox* m_chkLoadIcons = nullptr;         // 1104, hidden
    media::MCFileList* m_List = nullptr;         // 1174
    ui::MCEditDisabled* m_editStatus = nullptr;  // 1407
    QPushButton* m_btnSearch = nullptr;          // 1092
    QPushButton* m_btnOpen = nullptr;            // 1
    QPushButton* m_btnPreview = nullptr;         // 1228
    QPushButton* m_btnClose = nullptr;           // 2
    QPushButton* m_btnHelp = nullptr;            // 1367

    QString m_strFolder;
    QString m_strStatus;
    int m_bLoadIcons = 0;
    int m_bSearchSubdirectories = 1;

public slots:
    void OnBrowse();
    void OnSearch();
    void OnOK();
    void OnPreview();
    void OnLoadIcons();
    void OnHelp();
    void OnListClick();
    void OnListDoubleClick();
    void reject() override;

protected:
    // Enter in the folder box takes the typed folder instead of pressing the default "Browse...".
    bool eventFilter(QObject* watched, QEvent* event) override;
    MCSearchDialog(MCSearchServices services, int helpContext, QWidget* parent);
    // The criteria of this dialog into the list's, before a search; false to search nothing.
    virtual void SetListCriteria() = 0;
    // After a search.
    virtual void ResetListCriteria() {}
    // After "Browse..." chose a folder, or Enter confirmed one typed into the folder box.
    virtual void OnFolderChosen() {}
    // Members to controls (false) or controls to members (true).
    virtual void UpdateData(bool save);
    // The path of the first selected row into the status line; the row buttons follow the selection.
    void ShowSelection();
    // The common start: folder, thumbnails, status target, idle list.
    void InitCommon();
    // The window: folder row, the dialog's own criteria, the list, the status line, the buttons.
    void BuildLayout(QLayout* criteria);

    MCSearchServices m_Services;

private:
    // The folder box's text as the folder, with the separator "Browse..." also ends it with.
    void TakeTypedFolder();

    int m_nHelpContext;
};

}  // namespace tavren::header
