#pragma once
// "Open Study/Series": a folder tree beside the series list; choosing a folder lists the series
// found directly in it. One instance lives for the whole run, modeless, owned by the main window;
// Close hides it. A series opens as a document, is previewed, or is copied with its folders into
// another folder, which then gets a DICOMDIR of its own. The process's current folder is never
// changed: the dialog keeps the chosen folder itself.

#include "viewer/media/dialogs/MCSeriesListDialog.h"

class QCheckBox;
class QFileSystemModel;
class QTreeView;

namespace tavren::media {

class MCDlgOpenStudy : public MCSeriesListDialog {
    Q_OBJECT
public:
    explicit MCDlgOpenStudy(MCDocumentOpener opener, QWidget* parent = nullptr);

    // The one dialog of `mainWindow`, made on the first call, shown and raised.
    static MCDlgOpenStudy* ShowFor(QWidget* mainWindow, MCDocumentOpener opener);

    // Runs once; ShowFor runs it first.
    bool OnInitDialog();
    // Chooses `folder` in the tree, which lists its series.
    bool SelectFolder(const std::string& folder);
    const std::string& SelectedFolder() const { return m_strSelectedFolder; }
    // The start folder of the tree (the user's home folder).
    static std::string StartFolder();

    QTreeView* m_Tree = nullptr;                // 1237
    QPushButton* m_btnUpdateTree = nullptr;     // 1239
    QCheckBox* m_chkOpenOnStartup = nullptr;    // 1380
    QPushButton* m_btnHelp = nullptr;           // 1367

public slots:
    void OnFolderChosen();
    void OnRowClick();
    void OnOpen();
    void OnPreview();
    void OnCopyToFolder();
    void OnUpdateTree();
    void OnOpenOnStartup();
    void OnHelp();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int FirstSelectedRow() const;
    void StoreOpenOnStartup();

    QFileSystemModel* m_Folders = nullptr;
    std::string m_strSelectedFolder;  // ends in "/"
    bool m_bBlinkStarted = false;     // once a row click starts the blink, every show restarts it
    bool m_bInitialised = false;
};

}  // namespace tavren::media
