#pragma once
// "Open Series": the series found directly in one folder (the folder the viewer was started on),
// opened as documents, previewed, or copied with their folders into another folder, which then
// gets a DICOMDIR of its own. The first file that fails to copy ends the copying.

#include "viewer/media/dialogs/MCSeriesListDialog.h"

namespace tavren::media {

class MCDlgOpenSeries : public MCSeriesListDialog {
    Q_OBJECT
public:
    MCDlgOpenSeries(const std::string& folder, MCDocumentOpener opener, QWidget* parent = nullptr);

    // Runs once; exec runs it first.
    bool OnInitDialog();
    int exec() override;
    const std::string& Folder() const { return m_strFolder; }

public slots:
    void OnRowClick();
    void OnOpen();
    void OnPreview();
    void OnCopyToFolder();

private:
    std::string m_strFolder;  // ends in "/"
    bool m_bInitialised = false;
};

}  // namespace tavren::media
