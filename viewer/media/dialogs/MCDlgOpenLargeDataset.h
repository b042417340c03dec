#pragma once
// "Open Large Dataset": a DICOMDIR as a tree of patients, studies, series and images, and for the
// chosen series a proposal of how much of it to open against the memory available: a range of
// files thinned to one in N, sub-series cut from it, a subset of one file in N, or the whole
// series. Each open works on a copy of the list and makes a new document; the dialog stays open.
// CTRL and SHIFT held while clicking an image set the first and the last file of the range.

#include "viewer/media/LargeDataset.h"
#include "viewer/media/dialogs/MCDicomdirDialog.h"

class QLineEdit;
class QRadioButton;

namespace tavren::media {
struct MCTreeItemRecord;
}

namespace tavren::media {

inline constexpr const char* kSelectFromTo = "Please select \"From\" and \"To\" files    ";
inline constexpr const char* kSelectNumberOfFiles = "Please select number of files    ";

class MCDlgOpenLargeDataset : public MCDicomdirDialog {
    Q_OBJECT
public:
    enum Method { kOpenRange = 0, kOpenSubseries = 1, kOpenSubset = 2, kOpenComplete = 3 };

    MCDlgOpenLargeDataset(const std::string& folder, imaging::MCDicomFile* dicomdir, MCDocumentOpener opener,
                          QWidget* parent = nullptr);

    bool OnInitDialog() override;
    QJsonObject scriptState() const override;
    // The list the tree shows (tests set the series' sizes in it).
    MCStudyList& EditableStudyList() { return m_StudyList; }
    int OpenMethod() const;

    QRadioButton* m_radRange = nullptr;      // 1676
    QRadioButton* m_radSubseries = nullptr;  // 1677
    QRadioButton* m_radSubset = nullptr;     // 1678
    QRadioButton* m_radComplete = nullptr;   // 1675
    QLineEdit* m_editFrom = nullptr;           // 1679
    QLineEdit* m_editTo = nullptr;             // 1168
    QLineEdit* m_editRangeStep = nullptr;      // 1688
    QLineEdit* m_editSubseriesSize = nullptr;  // 1682
    QLineEdit* m_editSubseriesStep = nullptr;  // 1692
    QLineEdit* m_editSubsetStep = nullptr;     // 1685
    QPushButton* m_btnOpen = nullptr;          // 1506
    QPushButton* m_btnClose = nullptr;         // 2
    QPushButton* m_btnHelp = nullptr;          // 1367

public slots:
    void OnSelChanged();
    void OnShowPreview();
    void OnMethodChanged();
    void OnCalculateMemoryChanged();
    void OnFromChanged();
    void OnToChanged();
    void OnRangeStepChanged();
    void OnSubseriesSizeChanged();
    void OnSubsetStepChanged();
    void OnSubseriesStepChanged();
    void OnOpen();

protected:
    void RefreshPreview() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The selected series or file item, and its series.
    const MCTreeItemRecord* SelectedItem() const;
    MCSeriesEntry* SelectedSeries() const;
    bool IsSeriesItem() const;
    LargeDatasetFigures FiguresOf(MCSeriesEntry& series) const;
    void SetEnableStates();
    void EstimateMemory();
    // `value` written back into `edit`, selected whole.
    static void Correct(QLineEdit* edit, std::int32_t value);
    static std::int32_t Number(const QLineEdit* edit);
    bool OpenChoice(MCStudyList& copy, const MCTreeItemRecord& item);

    QList<QWidget*> m_RangeGroup;
    QList<QWidget*> m_SubseriesGroup;
    QList<QWidget*> m_SubsetGroup;
    QWidget* m_lblImageNumber = nullptr;     // 1442
    MCSeriesEntry* m_pLastSeries = nullptr;  // the series of the last image item handled
    Qt::KeyboardModifiers m_ClickModifiers;  // of the press that changed the selection
    bool m_bClicked = false;
};

}  // namespace tavren::media
