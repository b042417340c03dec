#pragma once
// "DICOM Hexadecimal Viewer": a DICOM file as a tree of its elements, its raw bytes in a read-only
// hex window and the selected element's properties. Selecting an element highlights its bytes
// (header and value); clicking a byte selects the element that holds it. The file is read on a
// worker under the wait window: its bytes a page at a time as they are shown and its elements
// with their long values left in the file, so that a file of any size costs what is shown.

#include "viewer/header/RecentFileList.h"
#include "viewer/header/TagRanges.h"

#include "MCDicom.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavren::ui {
class MCDropFilesCombo;
class MCHexFile;
class MCWndHexEditor;
}

namespace tavren::header {

class MCDlgHexViewer : public QDialog {
    Q_OBJECT
public:
    explicit MCDlgHexViewer(QWidget* parent = nullptr);
    ~MCDlgHexViewer() override;

    struct TagItem {
        QTreeWidgetItem* item;
        TagRange range;
    };

    ui::MCDropFilesCombo* FileBox() const { return fileBox_; }
    QTreeWidget* Tree() const { return tree_; }
    QTreeWidget* Properties() const { return properties_; }
    ui::MCWndHexEditor* Editor() const { return editor_; }
    QLabel* SizeText() const { return size_; }
    const std::vector<TagItem>& ItemMap() const { return itemMap_; }
    QTreeWidgetItem* RootItem() const { return root_; }
    const RecentFileList& Recent() const { return recent_; }

    // Chooses a path in the file box as "Browse..." does, then loads it.
    void ChooseFile(const std::string& path);

public slots:
    void LoadFile();
    void OnBrowse();
    void ShowTagProperties();
    void SelectTagAtCaret();
    void OnHelp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildTagTree();
    void ClearFile();
    void SetValue(int row, const QString& text);
    void RefillFileBox();

    QTreeWidget* tree_;
    QTreeWidget* properties_;
    ui::MCDropFilesCombo* fileBox_;
    QLabel* size_;
    // The file's bytes, read where they are shown.
    std::shared_ptr<ui::MCHexFile> file_;
    std::unique_ptr<dicom::MCDicom> dicom_;
    RecentFileList recent_{"Recent DICOM HEX File"};
    ui::MCWndHexEditor* editor_ = nullptr;
    std::string path_;
    std::vector<TagItem> itemMap_;
    QTreeWidgetItem* root_ = nullptr;
};

}  // namespace tavren::header
