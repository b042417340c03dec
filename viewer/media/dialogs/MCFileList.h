#pragma once
// The result list of the file searches: one row per DICOM image found under a folder, with its
// patient name, study ID and date, modality, frame count and file name, the searched element's
// value in tag-search mode and, on request, a thumbnail. The owner dialog sets the criteria,
// clears the rows and runs Search; the walk itself is the widget-free FileSearch, and the list
// lets window messages run after each file so that the owner's buttons can stop it.

#include "viewer/media/FileSearch.h"

#include <QDialog>
#include <QImage>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPushButton;

namespace tavren::media {

// "Please wait..." with a "Cancel" that stops the search of the list that opened it.
class MCDlgCancel : public QDialog {
    Q_OBJECT
public:
    explicit MCDlgCancel(QWidget* parent);
    QPushButton* m_btnCancel = nullptr;  // 2

signals:
    void Cancelled();

protected:
    void reject() override;
};

struct MCFileListRow {
    std::string patientName;
    std::string studyID;
    std::string studyDate;
    std::string modality;
    std::string frames;
    std::string value;
    std::string path;
    QImage thumbnail;     // null without thumbnails
    QImage secondBitmap;  // one the owner may attach
};

class MCFileList : public QTreeWidget {
    Q_OBJECT
public:
    explicit MCFileList(QWidget* parent = nullptr);
    ~MCFileList() override;

    // Extended styles and the columns: "Icon" while thumbnails are on, "Value" in tag-search
    // mode, then the fixed six.
    void InsertColumns();
    // Returns when the walk ends or the stop flag is set; ends with "Finished!". Never throws.
    void Search(const std::string& folder, bool subfolders, bool thumbnails);
    void AddRow(const MCFileListRow& row, int index);
    void ClearRows();
    // The path of row `index`; empty outside 0 .. row count - 1.
    std::string GetFilePath(int index) const;
    void SetThumbnailSize(int size);
    void ToggleThumbnails();
    void SetStatusText(const std::string& text);
    void Stop() { m_Search.Stop(); }
    bool IsStopped() const { return !m_Search.IsRunning(); }
    bool HasThumbnails() const { return m_bThumbnails; }
    int GetRowCount() const { return static_cast<int>(m_Rows.size()); }
    const MCFileListRow& Row(int index) const { return m_Rows[static_cast<std::size_t>(index)]; }
    int FilesExamined() const { return m_Search.FilesExamined(); }
    // The rows of the selected items, in list order.
    std::vector<int> SelectedRows() const;
    MCDlgCancel* CancelWindow() const { return m_pCancel; }

    // Where progress texts go (the owner's status text and its control).
    std::function<void(const std::string&)> m_StatusTarget;
    FileSearchCriteria m_Criteria;
    int m_nThumbnailSize = 64;

private:
    void TakeRow(const FileSearchRow& found, imaging::MCDicomFile& file);

    FileSearch m_Search;
    std::vector<MCFileListRow> m_Rows;
    bool m_bThumbnails = false;
    bool m_bThumbnailsInSearch = false;
    MCDlgCancel* m_pCancel = nullptr;
};

}  // namespace tavren::media
