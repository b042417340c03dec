#pragma once
// "Open DICOMDIR": one DICOMDIR as a tree of patients, studies, series and files, the elements of
// the directory record behind the selected item, a preview of the selected series or file and the
// memory opening it would take. From here a series opens into a new document (with a copy of the
// whole list), one file opens as a document, a file's header is listed, the DICOMDIR is exported
// as text, and a patient, study, series or file is copied to another folder, which then gets a
// DICOMDIR of its own. The opened DICOMDIR belongs to the caller.

#include "viewer/media/dialogs/MCDicomdirDialog.h"

class QTreeWidget;

namespace tavren::media {

class MCDlgOpenDicomdir : public MCDicomdirDialog {
    Q_OBJECT
public:
    MCDlgOpenDicomdir(const std::string& folder, imaging::MCDicomFile* dicomdir, MCDocumentOpener opener,
                      QWidget* parent = nullptr);

    bool OnInitDialog() override;
    QTreeWidget* RecordList() const { return m_List; }
    QJsonObject scriptState() const override;

    QPushButton* m_btnOpenSeries = nullptr;     // 1478
    QPushButton* m_btnPreviewSeries = nullptr;  // 1481
    QPushButton* m_btnOpenFile = nullptr;       // 1479
    QPushButton* m_btnViewHeader = nullptr;     // 1480
    QPushButton* m_btnExport = nullptr;         // 1165
    QPushButton* m_btnCopy = nullptr;           // 1617
    QPushButton* m_btnDone = nullptr;           // 1
    QPushButton* m_btnHelp = nullptr;           // 1367

public slots:
    void OnSelChanged();
    void OnShowPreview();
    void OnOpenSeries();
    void OnPreviewSeries();
    void OnOpenFile();
    void OnViewHeader();
    void OnListDoubleClick();
    void OnExportText();
    void OnCopyToFolder();

protected:
    void RefreshPreview() override;

private:
    void ListElements(const dicom::MCDicom* ds);
    void UpdateButtons();
    MCSeriesEntry* SelectedSeries() const;

    QTreeWidget* m_List = nullptr;  // 1010
};

}  // namespace tavren::media
