#pragma once
// "Open DICOMDIR" for several series at once: the tree shows patients and studies only, and the
// series of the chosen study stand in a list where several can be selected to be opened (each
// into a new document holding just that series), estimated together or copied to another folder.

#include "viewer/media/dialogs/MCDicomdirDialog.h"

class QTreeWidget;

namespace tavren::media {

inline constexpr const char* kNoDescription = "No description";

class MCDlgOpenDicomdirNew : public MCDicomdirDialog {
    Q_OBJECT
public:
    MCDlgOpenDicomdirNew(const std::string& folder, imaging::MCDicomFile* dicomdir, MCDocumentOpener opener,
                         QWidget* parent = nullptr);

    bool OnInitDialog() override;
    QTreeWidget* SeriesList() const { return m_List; }
    // The focused selected row's series, else the first selected row's; none without a selection.
    MCSeriesEntry* CurrentSeries() const;
    QJsonObject scriptState() const override;

    QPushButton* m_btnOpenSeries = nullptr;     // 1478
    QPushButton* m_btnPreviewSeries = nullptr;  // 1481
    QPushButton* m_btnCopy = nullptr;           // 1617
    QPushButton* m_btnDone = nullptr;           // 1
    QPushButton* m_btnHelp = nullptr;           // 1367

public slots:
    void OnSelChanged();
    void OnListClick();
    void OnShowPreview();
    void OnRecalculateMemory();
    void OnOpenSeries();
    void OnPreviewSeries();
    void OnCopyToFolder();

protected:
    void RefreshPreview() override;

private:
    void FillSeriesList(MCStudyEntry* study);
    void UpdateButtons();
    void EstimateMemory();
    std::vector<const MCSeriesEntry*> SelectedSeries() const;

    QTreeWidget* m_List = nullptr;  // 1010
};

}  // namespace tavren::media
