#pragma once
// "Compare Files": two DICOM files side by side, their top-level elements merged by tag number
// and coloured by difference, with a recent-path list per side, value and sequence comparisons on
// double-click, and the HTML report.

#include "viewer/header/FileComparison.h"
#include "viewer/header/MCTagList.h"
#include "viewer/header/RecentFileList.h"

#include <QDialog>

#include <memory>
#include <string>

class QPushButton;

namespace tavren::ui {
class MCDropFilesCombo;
}

namespace tavren::header {

class MCDlgCompareFiles : public QDialog {
    Q_OBJECT
public:
    explicit MCDlgCompareFiles(QWidget* parent = nullptr);
    ~MCDlgCompareFiles() override;

    ui::MCDropFilesCombo* LeftCombo() const { return m_cbLeft; }
    ui::MCDropFilesCombo* RightCombo() const { return m_cbRight; }
    MCTagList* List() const { return m_list; }
    QPushButton* ExportButton() const { return export_; }
    const RecentFileList& RecentLeft() const { return m_recentLeft; }
    const RecentFileList& RecentRight() const { return m_recentRight; }
    MCDicomFile* LeftFile() const { return m_pLeftFile.get(); }
    MCDicomFile* RightFile() const { return m_pRightFile.get(); }

    // Chooses a path in a side's box as "..." does, then compares.
    void ChooseFile(bool left, const std::string& path);

public slots:
    void Compare();
    void BrowseLeft();
    void BrowseRight();
    void OnListClick(QTreeWidgetItem* item);
    void OnListDoubleClick();
    // A right click only clears the selection, which would hide the colours.
    void OnListRightClick();
    void SaveReport();
    void OnHelp();

private:
    void FillList();
    void FillCombo(ui::MCDropFilesCombo* combo, const RecentFileList& recent);
    // Reads one side; false (and that side empty) when it cannot be read.
    void LoadSide(const std::string& path, std::unique_ptr<MCDicomFile>& file, RecentFileList& recent,
                  ui::MCDropFilesCombo* combo);

    ui::MCDropFilesCombo* m_cbRight;
    ui::MCDropFilesCombo* m_cbLeft;
    MCTagList* m_list;
    QPushButton* export_;
    QPushButton* close_;
    int m_nClickedRow = -1;
    std::unique_ptr<MCDicomFile> m_pLeftFile;
    std::unique_ptr<MCDicomFile> m_pRightFile;
    RecentFileList m_recentLeft{"Recent Compare List1"};
    RecentFileList m_recentRight{"Recent Compare List2"};
    std::string m_strLeftPath;
    std::string m_strRightPath;
};

}  // namespace tavren::header
