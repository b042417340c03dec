#pragma once
// "DICOM Tags": one file's top-level header elements in a six-column list, narrowed by tabs (All,
// Patient, Study, Physician, Image) and two filters, with a text export and double-click views.
// Read-only. Document mode lists a private copy of the document's current file; file mode lists
// the opener's own file object.

#include "viewer/imaging/MCDicomFile.h"

#include <QDialog>

#include <memory>
#include <string>

class QCheckBox;
class QPushButton;
class QTabBar;
class QTreeWidget;

namespace tavren::header {

class MCDlgListTags : public QDialog {
    Q_OBJECT
public:
    // With `documentFile` (the document's current file) the dialog lists a copy of it and proposes
    // export names from `documentPath`; without, the opener sets m_pDicomFile.
    MCDlgListTags(QWidget* parent = nullptr, const imaging::MCDicomFile* documentFile = nullptr,
                  std::string documentPath = {});
    ~MCDlgListTags() override;

    bool OnInitDialog();
    int exec() override;
    void FillList();

    static bool IsStudyTag(std::uint16_t group, std::uint16_t element);
    static bool IsPhysicianTag(std::uint16_t group, std::uint16_t element);

    QTreeWidget* List() const { return list_; }
    QTabBar* Tabs() const { return tabs_; }
    QCheckBox* HideZeroLength() const { return hideZero_; }
    QCheckBox* HidePrivate() const { return hidePrivate_; }
    QPushButton* ExportButton() const { return export_; }
    QPushButton* HelpButton() const { return help_; }
    // The name the export proposes (folder and "%s-Header.txt"); empty with no file.
    std::string ProposedExportPath() const;

    std::string m_strValue;
    int m_nGroup = -1;
    int m_nElement = -1;
    imaging::MCDicomFile* m_pDicomFile = nullptr;
    std::string m_strTitle;
    int m_nTab = 0;

public slots:
    // The tab chosen from outside (0 All .. 4 Image), as a queued command would.
    void SelectTab(int tab);
    void OnTabChanged(int tab);
    void OnFilterChanged();
    void OnDoubleClick();
    void OnHelp();
    void ExportText();
    void accept() override;

private:
    std::unique_ptr<imaging::MCDicomFile> copy_;
    std::string documentPath_;
    bool documentMode_;
    bool initialised_ = false;
    QTreeWidget* list_;
    QTabBar* tabs_;
    QCheckBox* hideZero_;
    QCheckBox* hidePrivate_;
    QPushButton* export_;
    QPushButton* help_;
};

}  // namespace tavren::header
